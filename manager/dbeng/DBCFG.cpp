// The settings database "QXBCFG".
#include "DBCFG.h"

#include <w95/assert.h>

#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyCfg = DBENG_KEY_DESC(keKeyTypeString, keCfgKeyLen);
}  // namespace

TIndexInfo aCfgIndexInfo[] = {
    {&s_keyCfg, GenCfgKey, nullptr},
    {nullptr, nullptr, nullptr},
};

int GenCfgKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  if (pvoid == nullptr || achBuf == nullptr || nBufLen <= 0)
    return 0;
  const CRecCfg* pRec = static_cast<const CRecCfg*>(pvoid);
  SzCopyKeyField(achBuf, nBufLen + 1, pRec->achKey, sizeof(pRec->achKey));
  return 0;
}

CDbCfg::CDbCfg(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDatabaseCbt(pErrMgr, kszDatabaseName, aCfgIndexInfo, keRecCfgSize, iOpenMode) {}

CDbCfg::~CDbCfg() = default;

zN16 CDbCfg::EInsert(void* pRec) {
  zAssertText(TIsFixedRecSize(), "tFixedSize");
  return EInsertRec(pRec, 0xFFFF);
}

zN16 CDbCfg::statEInitIndexInfo() {
  return EInitIndexTable(aCfgIndexInfo);
}
