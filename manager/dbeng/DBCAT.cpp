// The base of the catalogue databases.
#include "DBCAT.h"

#include <w95/assert.h>

#include <vector>

int CDbCatalogue::TLockWrites(unsigned nSeconds) {
  if (m_pDBDataCbt == nullptr) return 0;
  return m_pDBDataCbt->TLock(nSeconds);
}

void CDbCatalogue::UnlockWrites() {
  if (m_pDBDataCbt != nullptr) m_pDBDataCbt->Unlock();
}

// Inserts pvNew, then deletes pvOld, the record at lOld, through index
// iIndex; when that delete fails the new record goes again. The new record's
// place goes to *plNew. A delete acts only on the entry the index stands on,
// so the index is put on each record's own entry (key and place) first.
zN16 CDbCatalogue::prtEInsertThenDelete(CDBIndexCbt* pIndex, int iIndex, i32 lOld, void* pvOld, void* pvNew,
                                        i32* plNew) {
  zN16 e = EInsertRec(pvNew, 0xFFFF);
  if (e != 0) return e;
  i32 lNew = prtGetpIndexCbt(0)->LGetFileLocation();
  e = pIndex->THasEntry(pvOld, lOld) ? EDeleteRec(iIndex) : (zN16)eDErrNoCurrentRec;
  if (e != 0) {
    // All or nothing: the new record goes again (when that fails too, both
    // stay, and nothing is lost).
    if (pIndex->THasEntry(pvNew, lNew)) EDeleteRec(iIndex);
    return e;
  }
  *plNew = lNew;
  return 0;
}

zN16 CDbCatalogue::EReplaceRec(int iIndex, void* pvNew) {
  zAssert(pvNew != nullptr);
  CDBIndexCbt* pIndex = prtGetpIndexCbt(iIndex);
  if (pvNew == nullptr || pIndex == nullptr || m_pDBDataCbt == nullptr || !TIsFixedRecSize()) return eErrGeneral;
  i32 lOld = pIndex->LGetFileLocation();
  if (lOld <= 0) return eDErrNoCurrentRec;
  CDbWriteHold hold(this, 5);
  if (!hold.THeld()) return eIErrBusy;

  std::vector<char> old(m_u16RecSize);
  zN16 e = EReadRecord(old.data(), iIndex, 0xFFFF, nullptr);
  if (e == eIErrNotFound) return eDErrNoCurrentRec;  // the entry went since it was read
  if (e != 0) return e;
  if (!pIndex->THasEntry(old.data(), lOld)) return eDErrNoCurrentRec;

  i32 lNew = 0;
  e = prtEInsertThenDelete(pIndex, iIndex, lOld, old.data(), pvNew, &lNew);
  if (e != 0) return e;
  // Records with equal keys follow the order of their places, which callers
  // show (the discs of a cartridge). The new record took a place after the
  // old one's: once more, so that it takes the old place back (the lowest
  // free one) and keeps its rank. Should that fail, the record is replaced
  // all the same, only in its new place.
  i32 lBack = 0;
  if (lNew > lOld && prtEInsertThenDelete(pIndex, iIndex, lNew, pvNew, pvNew, &lBack) == 0) lNew = lBack;
  for (int i = 0; i < prtGetnIndexes(); ++i) prtGetpIndexCbt(i)->THasEntry(pvNew, lNew);
  return 0;
}
