// Record database: the abstract index.
#pragma once

#include "DB_.h"

// Finds, reads, inserts and deletes records through one key, leaving the storage to a derived
// class. A positioning read leaves the index standing on an entry, and the next and previous reads
// and the file location work from there. That makes the object stateful: CDatabaseCbt saves and
// restores the place around its repairs and deletes.
class CDBIndex {
 public:
  virtual ~CDBIndex();
  CDBIndex(const CDBIndex&) = delete;
  CDBIndex& operator=(const CDBIndex&) = delete;

  virtual int TUsesStringKeys() = 0;
  virtual int TUsesLongIntKeys() = 0;
  virtual zN16 EOpen(unsigned uOpenFlags) = 0;
  virtual zN16 EClose() = 0;
  virtual zN16 EReadFirstExactMatch(i32 lKey, void* pvoidRecord, u16 u16MaxRecSize,
                                    u16* pu16ActualRecSize) = 0;
  virtual zN16 EReadFirstExactMatch(const char* kszKey, void* pvoidRecord, u16 u16MaxRecSize,
                                    u16* pu16ActualRecSize) = 0;
  virtual zN16 EReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord,
                                      u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual zN16 EReadFirstRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual zN16 EReadLastRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  // Past the last entry CDatabaseCbt::EAddIndex expects 2000 (eIErrNotFound), which it takes as
  // the successful end of its walk; another nonzero result aborts the build.
  virtual zN16 EReadNextRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual zN16 EReadPrevRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual zN16 EBlkReadFirstPartialMatch(i32 lPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                         u16* pu16ActualRecSize) = 0;
  virtual zN16 EBlkReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord,
                                         u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual zN16 EBlkReadNextPartialMatch(void* pvoidRecord, u16 u16MaxRecSize,
                                        u16* pu16ActualRecSize) = 0;
  virtual zN16 EBlkReadNextRec(void* pvoidRecord, u16 u16MaxRecSize,
                               u16* pu16ActualRecSize) = 0;
  virtual zN16 EInsertFixedLenRec(void* pvoidRecord) = 0;
  virtual zN16 EInsertVarLenRec(void* pvoidRecord, u16 u16RecSize) = 0;
  virtual zN16 EDeleteRec(void* pvoidRecord, i32 lBtloc) = 0;
  virtual zN16 EReadFixedLenRec(void* pvoidRecord) = 0;
  virtual zN16 EReadVarLenRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) = 0;
  virtual void ResetState();
  // CDatabaseCbt::EDeleteRec takes zero or less as no current record and answers 1008.
  virtual i32 LGetFileLocation() = 0;
  // Must come before an insert into an index other than 0: the new entry points at this place,
  // where index 0 has or will get the record.
  virtual void SetFileLocation(i32 lBtloc) = 0;

 protected:
  // A constructor returns no result, so CDatabaseCbt checks GettValid() right after it and gives
  // up on the database when that is 0.
  CDBIndex(CDatabase* pDatabase, CDBData* pDBData, TIndexInfo* pIndexInfo, int iIndex,
           int tPrimary, int iUnused1, int iUnused2);
  virtual void prtGenerateKey(void* pvoidRecord, char* achKey, int nKeyLen);

 public:
  virtual void AssertValid();

  int GetiIndex() const { return m_iIndex; }
  int GettValid() const { return m_tValid; }
  int GettPrimary() const { return m_tPrimary; }

 protected:
  int m_iBlkMode;
  CDBData* m_pDBData;
  int m_iBlkPos;
  TPfnGenStringKey m_pfnGenStringKey;
  TPfnGenLongKey m_pfnGenLongKey;
  // Position in the database's index table; CDatabaseCbt::TConfirms skips the cross-check against
  // index 0 when this is 0.
  int m_iIndex;
  int m_tPrimary;
  int m_tValid;
};
