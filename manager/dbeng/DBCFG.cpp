// The settings database "QXBCFG".
#include "DBCFG.h"

#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyCfg = DBENG_KEY_DESC(keKeyTypeString, keCfgKeyLen);
}  // namespace

TIndexInfo aCfgIndexInfo[] = {
    {&s_keyCfg, GenCfgKey, nullptr},
    {nullptr, nullptr, nullptr},
};

// A template's achVolKey lies over achKey in the record image, so its name serves as the key here
// too. With nBufLen 33 a padded 32-character name fits whole, '_' characters included.
int GenCfgKey(void* pvoid, int, char* achBuf, int nBufLen) {
  return GenTextFieldKey(pvoid, achBuf, nBufLen, &CRecCfg::achKey);
}

CDbCfg::CDbCfg(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDbCatalogue(pErrMgr, kszDatabaseName, aCfgIndexInfo, keRecCfgSize, iOpenMode) {}

CDbCfg::~CDbCfg() = default;

zN16 CDbCfg::EInsert(void* pRec) {
  return EInsertFixedRec(this, pRec);
}

zN16 CDbCfg::statEInitIndexInfo() {
  return EInitIndexTable(aCfgIndexInfo);
}
