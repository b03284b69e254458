// The base of the five catalogue databases: what they add to the record
// database, a replacement of a record that is whole or not at all, and the
// database's lock held across a read and the write that follows it.
#pragma once

#include "DBC.h"

class CDbCatalogue : public CDatabaseCbt {
 public:
  using CDatabaseCbt::CDatabaseCbt;

  // Holds the database's lock against the inserts and deletes of other
  // programs and of other database objects on the same files, so that a
  // record that was read can be replaced before anyone else changes it.
  // Holds nest; each successful TLockWrites takes one UnlockWrites. Waits up
  // to nSeconds; 1 when held, 0 when another holder kept it.
  int TLockWrites(unsigned nSeconds);
  void UnlockWrites();

  // Replaces the record on which index iIndex stands by pvNew (a fixed-size
  // record) in its own place, so that it keeps its rank among records with
  // equal keys, in one step as readers see it (EReplaceCurrentRec): a failure
  // leaves the old record and is returned. The record found again is the one
  // at the index's entry (key and place) when the call comes: when another
  // program replaced it meanwhile without changing that key, its version is
  // overwritten (the last writer wins); when that program deleted it, or
  // changed its key in this index, nothing is written and the answer is
  // eDErrNoCurrentRec. Afterwards every index stands on the new record, as
  // after an insert.
  zN16 EReplaceRec(int iIndex, void* pvNew);
};

// Holds a catalogue database's lock for its own lifetime.
class CDbWriteHold {
 public:
  CDbWriteHold(CDbCatalogue* pDb, unsigned nSeconds) : m_pDb(pDb), m_tHeld(pDb != nullptr && pDb->TLockWrites(nSeconds)) {}
  ~CDbWriteHold() {
    if (m_tHeld) m_pDb->UnlockWrites();
  }
  CDbWriteHold(const CDbWriteHold&) = delete;
  CDbWriteHold& operator=(const CDbWriteHold&) = delete;
  bool THeld() const { return m_tHeld; }

 private:
  CDbCatalogue* m_pDb;
  bool m_tHeld;
};
