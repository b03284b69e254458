// The base of the five catalogue databases: what they add to the record
// database, a replacement of a record that never leaves less than it found
// and the database's lock held across a read and the write that follows it.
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
  // record). The new record is inserted first and the old one deleted only
  // then, so a failure leaves the old record (an index may hold both for a
  // moment: no catalogue index is unique). Among records with equal keys the
  // new one keeps the old one's rank whenever its old place can be had again.
  // When the old record cannot be deleted the new one is taken out again and
  // the delete's result returned: the old record stays in every case but
  // success. A record that is no longer where the index stood (another
  // program replaced or removed it since it was read) is not replaced:
  // eDErrNoCurrentRec. Afterwards every index stands on the new record, as
  // after an insert.
  zN16 EReplaceRec(int iIndex, void* pvNew);

 protected:
  zN16 prtEInsertThenDelete(CDBIndexCbt* pIndex, int iIndex, i32 lOld, void* pvOld, void* pvNew, i32* plNew);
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
