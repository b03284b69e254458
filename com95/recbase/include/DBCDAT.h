// Record database: the data file over the B-tree library.
#pragma once

#include "DB_DAT.h"

class CDBDataCbt : public CDBData {
 public:
  explicit CDBDataCbt(const char* kszFilename);
  ~CDBDataCbt() override;

  // Creates the file empty and initialised for the B-tree library (index 0's
  // control block), leaving it closed: 0, 1002, 1004, 1005 or 1006.
  zN16 ECreate(CDBIndex* pDBIndex) override;
  // Opens the existing file: 0, 1003 or 1004.
  zN16 EOpen(unsigned uOpenFlags) override;
  zN16 EClose() override;

  int Gethfile() const { return m_hfile; }

  // The database's lock across inserts and deletes, shared with other
  // programs and other database objects on the same file: an advisory lock on
  // the data file. TLock waits up to nSeconds; 1 when held.
  int TLock(unsigned nSeconds);
  void Unlock();
  // The shared side of the same lock, held by a read from finding its entry
  // to reading its record, so that no insert or delete comes in between.
  int TReadLock(unsigned nSeconds);
  void ReadUnlock();
  // Reads cb bytes at lPos through a read-only map of the file: 1 read, 0
  // not there (past the end; the caller reads through the runtime), -1 the
  // read failed (errno tells why).
  int IReadMapped(long lPos, void* pv, unsigned cb);

 private:
  int m_hfile;      // C runtime handle, 0 while not open
  int m_fdLock;     // host descriptor that carries the lock, -1 when none
  int m_nLockDepth;
  int m_nReadDepth;
  int m_tReadHeld;  // the shared lock is this object's own (not inside the write lock)
  const char* m_pchMap;  // read-only map of the file's first m_cbMap bytes, or null
  size_t m_cbMap;
  void prtUnmap();
};
