// Record database: the database over the B-tree library, and the busy lock.
#pragma once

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
  void AssertValid() override;

  // Deletes the data file and the index files 000, 001, ... up to the first
  // missing one: 0, or 1 at the first failure.
  static zN16 statEDelete(const char* kszDatabaseName);
  // Copies them over the target's: 1 when every file was copied, 0 on failure.
  static zN16 statECopy(const char* kszSource, const char* kszTarget);

 protected:
  CDBIndexCbt* prtGetpIndexCbt(int i);
  zN16 prtERecover();
  zN16 prtEBuildIndex(CDBIndexCbt* pIndex);

  CDBDataCbt* m_pDBDataCbt;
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
