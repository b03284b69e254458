// Record database: the database over the B-tree library, and the busy lock.
#pragma once

#include <vector>

#include "DBCDAT.h"
#include "DBCIDX.h"
#include "DB_.h"

class CDatabaseCbt : public CDatabase {
 public:
  CDatabaseCbt(CErrorMgr* pErrMgr, const char* kszDatabaseName, TIndexInfo* aIndexInfo,
               int nRecSize, int iOpenMode);
  ~CDatabaseCbt() override;

  zN16 EOpen(const char* kszFile, int iLine) override;
  zN16 EInsertRec(void* pvoidRecord, u16 u16RecSize) override;
  zN16 EDeleteRec(int iIndex) override;
  zN16 EAddIndex(TIndexInfo* pIndexInfo) override;
  // Replaces the record on which index iIndex stands by pvNew (fixed-length
  // records) at its own place, so that it keeps its rank among records with
  // equal keys: the other indexes take the new record's entries first, then
  // one commit of index 0 turns the old record into the new one for every
  // reader, then the old entries of the other indexes go. A failure before
  // that commit leaves the old record (and is returned); an old entry that
  // cannot go afterwards is never seen and is mended later. 1008 when the
  // record is no longer there (deleted, or another record in its place).
  // Afterwards every index stands on the new record.
  zN16 EReplaceCurrentRec(int iIndex, void* pvNew);
  void AssertValid() override;

  // Deletes the data file and the index files 000, 001, ... up to the first
  // missing one: 0, or 1 at the first failure.
  static zN16 statEDelete(const char* kszDatabaseName);
  // Copies them over the target's: 1 when every file was copied, 0 on failure.
  static zN16 statECopy(const char* kszSource, const char* kszTarget);

  // 1 when the record read through pIndex is the record of the entry on which
  // the index stands: its key for that index is the entry's, and (for an
  // index other than 0, or with tAsk0 for index 0 too) index 0 holds the
  // record at that place. A record whose replacement index 0 has committed
  // but not yet written into the data file is replaced in pvoidRecord.
  int TConfirms(CDBIndexCbt* pIndex, void* pvoidRecord, int tAsk0 = 0);
  CDBIndexCbt* GetpIndex0Cbt() { return m_apDBIndex && m_apDBIndex[0] ? prtGetpIndexCbt(0) : 0; }

 protected:
  CDBIndexCbt* prtGetpIndexCbt(int i);
  zN16 prtERecover();
  zN16 prtEBuildIndex(CDBIndexCbt* pIndex);
  zN16 prtECountsDiffer(int* ptDiffer, std::vector<u32>* pv = 0);
  zN16 prtEReconcile();
  zN16 prtERepairIndex(CDBIndexCbt* pIndex);
  void prtCloseFiles();

  CDBDataCbt* m_pDBDataCbt;
  zN16 m_eCreate;  // result of a failed making of the files, answered by EOpen
  int m_tMendWriteFailed;  // the last mend stopped at a write that failed
  TIndexInfo* m_aIndexInfo;

 private:
  // Sets up the index objects (making the files as iOpenMode asks); a failure
  // leaves m_eCreate and clears m_tValid.
  void prtMakeIndexes(int iOpenMode);
};

// Orders inserts, deletes and index builds within one process.
class CDBBusyLock {
 public:
  explicit CDBBusyLock(unsigned uTimeoutSeconds);
  ~CDBBusyLock();
  CDBBusyLock(const CDBBusyLock&) = delete;
  CDBBusyLock& operator=(const CDBBusyLock&) = delete;
  zN16 EGetResult() const { return m_eResult; }

 private:
  zN16 m_eResult;
};

extern int g_tDBBusy;
