// The volumes database "QXBVOL".
#include "DBVOL.h"

#include <w95/assert.h>

#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyVol = DBENG_KEY_DESC(keKeyTypeString, keVolKeyLen);
TIndexKeyDesc s_keyVolAlias = DBENG_KEY_DESC(keKeyTypeString, keVolAliasKeyLen);
TIndexKeyDesc s_keyVolSlot = DBENG_KEY_DESC(keKeyTypeLong, keVolSlotKeyLen);
TIndexKeyDesc s_keyVolCartId = DBENG_KEY_DESC(keKeyTypeLong, keVolCartIdKeyLen);
}  // namespace

TIndexInfo aVolIndexInfo[] = {
    {&s_keyVol, GenVolKey, nullptr},
    {&s_keyVolAlias, GenVolAliasKey, nullptr},
    {&s_keyVolSlot, nullptr, GenVolSlotKey},
    {&s_keyVolCartId, nullptr, GenVolCartIdKey},
    {nullptr, nullptr, nullptr},
};

int GenVolKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  if (pvoid == nullptr || achBuf == nullptr || nBufLen <= 0)
    return 0;
  const CRecVol* pRec = static_cast<const CRecVol*>(pvoid);
  SzCopyKeyField(achBuf, nBufLen + 1, pRec->achKey, sizeof(pRec->achKey));
  return 0;
}

int GenVolAliasKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  if (pvoid == nullptr || achBuf == nullptr || nBufLen <= 0)
    return 0;
  const CRecVol* pRec = static_cast<const CRecVol*>(pvoid);
  SzCopyKeyField(achBuf, nBufLen + 1, pRec->achAlias, sizeof(pRec->achAlias));
  return 0;
}

int GenVolSlotKey(void* pvoid, int, i32* pl) {
  zAssert(pvoid);
  zAssert(pl);
  if (pvoid == nullptr || pl == nullptr)
    return 0;
  *pl = static_cast<i32>(static_cast<const CRecVol*>(pvoid)->u32GlobalSlot);
  return *pl;
}

int GenVolCartIdKey(void* pvoid, int, i32* pl) {
  zAssert(pvoid);
  zAssert(pl);
  if (pvoid == nullptr || pl == nullptr)
    return 0;
  *pl = static_cast<i32>(static_cast<const CRecVol*>(pvoid)->u32CartId);
  return *pl;
}

CDbVol::CDbVol(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDatabaseCbt(pErrMgr, kszDatabaseName, aVolIndexInfo, keRecVolSize, iOpenMode) {}

CDbVol::~CDbVol() = default;

zN16 CDbVol::EInsert(void* pRec) {
  zAssertText(TIsFixedRecSize(), "tFixedSize");
  return EInsertRec(pRec, 0xFFFF);
}

zN16 CDbVol::statEInitIndexInfo() {
  return EInitIndexTable(aVolIndexInfo);
}
