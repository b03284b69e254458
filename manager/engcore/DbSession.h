// The catalogue session: a program's access to one of the five catalogue
// databases, chosen by its number, open from construction to destruction.
// Records are the fixed images of DBREC.h, allocated by the caller.
#pragma once

#include "DBREC.h"
#include "ztypes.h"

#ifndef ENGCORE_API
#define ENGCORE_API __attribute__((visibility("default")))
#endif

class CErrorMgr;
class CDbCatalogue;

// Every operation returns a 16-bit result, 0 = success; the record database's
// results pass through unchanged. Operations on one index form a cursor: EGet
// and EGetNearest position it, EGetNext and EGetPrev move it, EWrite and
// EDelete act on the record it stands on.
//
// The two EGet forms with a search value take a text or a 32-bit number; a
// literal 0 would match both, so callers write the number's type (0u,
// (u32)u32Slot).
class ENGCORE_API CDbSession {
 public:
  // Builds and opens database u16Db (keDbCfg ... keDbPlay) with open mode
  // keOpenExisting; the result goes to *pu16eError (eCErrBadDatabase for
  // another number). A session whose result is not 0 is only to be deleted.
  CDbSession(CErrorMgr* pErrMgr, u16 u16Db, u16* pu16eError);
  ~CDbSession();
  CDbSession(const CDbSession&) = delete;
  CDbSession& operator=(const CDbSession&) = delete;

  // First record whose text key equals kszSearchValue.
  u16 EGet(u16 iIndex, void* pRec, const char* kszSearchValue);
  // First record whose long key equals u32Value.
  u16 EGet(u16 iIndex, void* pRec, u32 u32Value);
  // First record in index order.
  u16 EGet(u16 iIndex, void* pRec);
  // First record whose text key begins with kszSearchValue.
  u16 EGetNearest(u16 iIndex, void* pRec, const char* kszSearchValue);
  // Next and previous record in index order.
  u16 EGetNext(u16 iIndex, void* pRec);
  u16 EGetPrev(u16 iIndex, void* pRec);

  // Inserts the record into every index. On keDbApp the record's
  // u32AppId is set first: the current time in seconds, or the next value
  // above it that no application record has yet.
  u16 EInsert(void* pRec);
  // Replaces the current record of the index by pRec in its own place, in one
  // step as readers see it: a failure leaves the old record. When another
  // program replaced the record since it was read without changing its key
  // in this index, that program's version is overwritten (the last writer
  // wins); when it deleted the record, or changed that key, nothing is
  // written: eDErrNoCurrentRec.
  u16 EWrite(u16 iIndex, void* pRec);

  // Holds the database's lock against the inserts and deletes of other
  // programs and sessions until UnlockWrites, so that a record that is read
  // and then written cannot change in between: 0, or eIErrBusy when another
  // holder kept it for 5 seconds. Each 0 takes one UnlockWrites.
  u16 ELockWrites();
  void UnlockWrites();
  // Deletes the current record of the index from every index.
  u16 EDelete(u16 iIndex);

 private:
  u16 m_u16Db;
  CDbCatalogue* m_pDb;
};
