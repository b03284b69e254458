// The playlist database "QXBPLAY".
#include "DBPLAY.h"

#include <w95/assert.h>

#include "CDTIME.h"
#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyPlay = DBENG_KEY_DESC(keKeyTypeString, kePlayKeyLen);
}  // namespace

TIndexInfo aPlayIndexInfo[] = {
    {&s_keyPlay, GenPlayKey, nullptr},
    {nullptr, nullptr, nullptr},
};

// The playlist name followed by the entry number; formatted within the key
// buffer of nBufLen + 1 bytes.
int GenPlayKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  if (pvoid == nullptr || achBuf == nullptr)
    return 0;
  FormatPlayRecKey(achBuf, static_cast<const CRecPlay*>(pvoid), nBufLen + 1);
  return 0;
}

CDbPlay::CDbPlay(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDbCatalogue(pErrMgr, kszDatabaseName, aPlayIndexInfo, keRecPlaySize, iOpenMode) {}

CDbPlay::~CDbPlay() = default;

zN16 CDbPlay::EInsert(void* pRec) {
  return EInsertFixedRec(this, pRec);
}

zN16 CDbPlay::statEInitIndexInfo() {
  return EInitIndexTable(aPlayIndexInfo);
}
