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

zN16 CDbCatalogue::EReplaceRec(int iIndex, void* pvNew) {
  zAssert(pvNew != nullptr);
  CDBIndexCbt* pIndex = prtGetpIndexCbt(iIndex);
  if (pvNew == nullptr || pIndex == nullptr || m_pDBDataCbt == nullptr || !TIsFixedRecSize()) return eErrGeneral;
  // Records with equal keys follow the order of their places, which callers
  // show (the discs of a cartridge): the new record takes the old one's place.
  return EReplaceCurrentRec(iIndex, pvNew);
}
