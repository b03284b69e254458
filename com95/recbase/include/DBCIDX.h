// Record database: an index over the B-tree library.
#pragma once

#include <cbtree/cbtree.h>

#include <vector>

#include "DB_IDX.h"

class CDatabaseCbt;
class CDBDataCbt;

class CDBIndexCbt : public CDBIndex {
 public:
  CDBIndexCbt(CDatabaseCbt* pDatabaseCbt, CDBDataCbt* pDBDataCbt, TIndexInfo* pIndexInfo,
              int iIndex, u16 u16RecSize, int tPrimary, int iOpenMode, int tEngineFlag);
  ~CDBIndexCbt() override;

  int TUsesStringKeys() override;
  int TUsesLongIntKeys() override;
  zN16 EOpen(unsigned uOpenFlags) override;
  zN16 EClose() override;
  zN16 EReadFirstExactMatch(i32 lKey, void* pvoidRecord, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize) override;
  zN16 EReadFirstExactMatch(const char* kszKey, void* pvoidRecord, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize) override;
  zN16 EReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                              u16* pu16ActualRecSize) override;
  zN16 EReadFirstRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  zN16 EReadLastRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  zN16 EReadNextRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  zN16 EReadPrevRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  zN16 EBlkReadFirstPartialMatch(i32 lPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                 u16* pu16ActualRecSize) override;
  zN16 EBlkReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                 u16* pu16ActualRecSize) override;
  zN16 EBlkReadNextPartialMatch(void* pvoidRecord, u16 u16MaxRecSize,
                                u16* pu16ActualRecSize) override;
  zN16 EBlkReadNextRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  zN16 EInsertFixedLenRec(void* pvoidRecord) override;
  zN16 EInsertVarLenRec(void* pvoidRecord, u16 u16RecSize) override;
  zN16 EDeleteRec(void* pvoidRecord, i32 lBtloc) override;
  zN16 EReadFixedLenRec(void* pvoidRecord) override;
  zN16 EReadVarLenRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) override;
  void ResetState() override;
  i32 LGetFileLocation() override;
  void SetFileLocation(i32 lBtloc) override;
  void AssertValid() override;
  virtual zN16 EReadCurrentFixedLenRec(void* pvoidRecord, u16 u16MaxRecSize,
                                       u16* pu16ActualRecSize);
  virtual zN16 EReadCurrentVarLenRec(void* pvoidRecord, u16 u16MaxRecSize,
                                     u16* pu16ActualRecSize);

  int TIsFixedRecSize() const;
  int GetnRecSize() const;
  u16 Getu16RecSize() const;
  btcommo* Getpbtcommo() const { return m_pbtcommo; }
  int Gethfile() const { return m_hfile; }
  int TUniqueKeys() const { return m_tUniqueKeys; }

  // 1 when this object created its index file (a missing one of
  // keOpenOrCreate), which the database then fills from index 0.
  int TCreated() const { return m_tCreated; }
  void ClearCreated() { m_tCreated = 0; }

  // The record database's own operations beyond the positioning calls:
  // journal of the operation in flight (kept in index 0's file; ENoteGet
  // answers 2000 when there is none), single entries by key and location,
  // the primary insert that journals in the same transaction, the delete
  // with B-tree flags, and the check of the data file against index 0.
  zN16 ENotePut(const void* pvNote, u16 cbNote);
  zN16 ENoteGet(void* pvNote, u16 cbRoom, u16* pcbNote);
  zN16 ENoteDel();
  int THasEntry(void* pvoidRecord, i32 lBtloc);
  zN16 EInsertKeyAt(void* pvoidRecord, i32 lBtloc);
  zN16 EDeleteEntry(void* pvoidRecord, i32 lBtloc, u16 uFlags);
  zN16 EInsertPrimary(void* pvoidRecord, u16 u16RecSize, void* pvNote, u16 cbNote);
  zN16 EDeleteRecFlags(void* pvoidRecord, i32 lBtloc, u16 uFlags);
  zN16 ECheckData();

  // The result of a failed set-up that created the file (2007 on a full
  // disk, else 1002), 0 otherwise.
  zN16 ESetupResult() const { return m_eSetup; }
  // The primary insert at the place that EPeekLoc named (the database's lock
  // held in between), writing the record there in the same transaction.
  zN16 EInsertPrimaryAt(void* pvoidRecord, u16 u16RecSize, i32 lLoc);
  zN16 EPeekLoc(u16 u16RecSize, i32* plLoc);
  zN16 ECount(u32* pn);
  // The entry on which the index stands (key and place), kept and put back.
  struct TPos {
    i32 lLoc;
    char achKey[BT_MAXKEYLEN + 1];
    unsigned long long ullIdent;
    int tIdentKnown;
  };
  void SavePos(TPos* pPos) const;
  void RestorePos(const TPos& pos);
  // 1 when the entry on which the index stands is still in the index.
  int THasCurrent();
  // THasEntry that leaves the index standing where it stood, block read included.
  int THasEntryKeep(void* pvoidRecord, i32 lBtloc);
  // 1 when the record's key for this index is the key of the current entry.
  int TKeyIsCurrent(void* pvoidRecord);
  // A positioning call and a read of the current record with no check of the
  // record against its entry (the database's own repairs), and the delete of
  // the entry on which the index stands.
  zN16 EStepRaw(u16 u16Op);
  zN16 EReadRaw(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize);
  zN16 EDeleteCurrentEntry();
  // The number that index 0 keeps with the record on which this index stands
  // (learnt by the read that found it, or by the insert that made it): a read
  // again answers not found when the record there now has another number.
  void SetIdent(unsigned long long ull) {
    m_ullIdent = ull;
    m_tIdentKnown = 1;
  }
  unsigned long long GetIdent() const { return m_tIdentKnown ? m_ullIdent : 0; }
  // Index 0: replaces the record of the entry (key of pvOld, lLoc) by pvNew at
  // the same place, in one commit (fixed-length records).
  zN16 EReplacePrimary(void* pvOld, void* pvNew, i32 lLoc);
  // Index 0: the record at lLoc when the last call found its replacement
  // pending (see btpendrec), else null.
  const void* PendingRecord(i32 lLoc) const { return btpendrec(m_pbtcommo, lLoc); }
  // 1 when the two records have the same key in this index.
  int TSameKey(void* pvA, void* pvB);
  // Stands on the entry of pvRecord at lLoc, whose number index 0 keeps as ull.
  void StandOn(void* pvRecord, i32 lLoc, unsigned long long ull);

 protected:
  virtual zN16 prtEBasicOp(u16 u16Op);
  zN16 prtEDelRecHelper(u16 uFlags = 0);

 private:
  void prtKey(void* pvoidRecord);
  int prtCall(u16 u16Op, u16 uFlags, int hData);
  zN16 prtEReadAt(u16 u16Op, void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize);
  zN16 prtEReadAtOnce(u16 u16Op, const TPos& start, void* pvoidRecord, u16 u16MaxRecSize,
                      u16* pu16ActualRecSize);
  zN16 prtEReadRaw(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize);
  zN16 prtEReadFixed(void* pvoidRecord);
  zN16 prtEReadFixedAt(long lPos, void* pvoidRecord, unsigned cb);
  zN16 prtEReadCurrent(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize);
  zN16 prtECheckText(const char* ksz);
  zN16 prtEReadVar(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize);
  zN16 prtEInsert(void* pvoidRecord, u16 u16RecSize, void* pvNote, u16 cbNote);
  zN16 prtEBlkReadEntry(void* pvoidRecord, u16 u16MaxRecSize);

 protected:
  CDBDataCbt* m_pDBDataCbt;
  CDatabaseCbt* m_pDatabaseCbt;
  btcommo* m_pbtcommo;
  int m_hfile;
  int m_tUniqueKeys;
  int m_tCreated;
  zN16 m_eSetup;
  long m_lBlkNext;  // data file position after the last fixed-length record read
  unsigned long long m_ullIdent;
  int m_tIdentKnown;
  std::vector<char> m_vBlkRec;  // a block read's record before it is confirmed
};
