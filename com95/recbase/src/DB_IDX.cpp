// CDBIndex, the abstract index.
#include "DB_IDX.h"

#include <w95/assert.h>

#include <cstring>

// Holds what an index takes from its description, namely the key generators, along with its number
// and block-reading state. A number outside 0 to 999 clears m_tValid.
CDBIndex::CDBIndex(CDatabase*, CDBData* pDBData, TIndexInfo* pIndexInfo, int iIndex, int tPrimary, int,
                   int)
    : m_iBlkMode(0),
      m_pDBData(pDBData),
      m_iBlkPos(0),
      m_pfnGenStringKey(pIndexInfo ? pIndexInfo->pfnGenStringKey : 0),
      m_pfnGenLongKey(pIndexInfo ? pIndexInfo->pfnGenLongKey : 0),
      m_iIndex(iIndex),
      m_tPrimary(tPrimary),
      m_tValid(1) {
  zAssert((zN16) iIndex >= 0);
  zAssert((zN16) iIndex < 1000);
  if (iIndex < 0 || iIndex >= 1000) m_tValid = 0;
}

CDBIndex::~CDBIndex() {
  m_iBlkMode = 0;
  m_iBlkPos = 0;
  zAssert(m_pDBData != 0);
}

void CDBIndex::ResetState() {
  m_iBlkMode = 0;
  m_iBlkPos = 0;
}

// The string generator wins if both are set. A long key is written into achKey as a raw i32,
// ignoring nKeyLen; with neither generator, achKey stays untouched.
void CDBIndex::prtGenerateKey(void* pvoidRecord, char* achKey, int nKeyLen) {
  if (m_pfnGenStringKey)
    m_pfnGenStringKey(pvoidRecord, 0, achKey, nKeyLen);
  else if (m_pfnGenLongKey)
    m_pfnGenLongKey(pvoidRecord, 0, reinterpret_cast<i32*>(achKey));
}

void CDBIndex::AssertValid() { zAssertText(m_pDBData != 0, "m_pDBData !=0"); }
