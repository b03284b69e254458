// The applications database "QXBAPP".
#include "DBAPP.h"

#include <w95/assert.h>

#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyAppId = DBENG_KEY_DESC(keKeyTypeLong, keAppIdKeyLen);
TIndexKeyDesc s_keyAppVolName = DBENG_KEY_DESC(keKeyTypeString, keAppVolNameKeyLen);
TIndexKeyDesc s_keyAppName = DBENG_KEY_DESC(keKeyTypeString, keAppNameKeyLen);
}  // namespace

TIndexInfo aAppIndexInfo[] = {
    {&s_keyAppId, nullptr, GenAppIdKey},
    {&s_keyAppVolName, GenAppVolNameKey, nullptr},
    {&s_keyAppName, GenAppNameKey, nullptr},
    {nullptr, nullptr, nullptr},
};

int GenAppIdKey(void* pvoid, int, i32* pl) {
  zAssert(pvoid);
  zAssert(pl);
  if (pvoid == nullptr || pl == nullptr)
    return 0;
  *pl = static_cast<i32>(static_cast<const CRecApp*>(pvoid)->u32AppId);
  return *pl;
}

// The volume key immediately followed by the application name.
int GenAppVolNameKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  if (pvoid == nullptr || achBuf == nullptr || nBufLen <= 0)
    return 0;
  const CRecApp* pRec = static_cast<const CRecApp*>(pvoid);
  char* pchEnd = SzCopyKeyField(achBuf, nBufLen + 1, pRec->achVolKey, sizeof(pRec->achVolKey));
  int cch = static_cast<int>(pchEnd - achBuf);
  SzCopyKeyField(pchEnd, nBufLen - cch + 1, pRec->achName, sizeof(pRec->achName));
  return 0;
}

int GenAppNameKey(void* pvoid, int, char* achBuf, int nBufLen) {
  zAssert(pvoid);
  zAssert(achBuf);
  zAssert(nBufLen > 0);
  if (pvoid == nullptr || achBuf == nullptr || nBufLen <= 0)
    return 0;
  const CRecApp* pRec = static_cast<const CRecApp*>(pvoid);
  SzCopyKeyField(achBuf, nBufLen + 1, pRec->achName, sizeof(pRec->achName));
  return 0;
}

CDbApp::CDbApp(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDatabaseCbt(pErrMgr, kszDatabaseName, aAppIndexInfo, keRecAppSize, iOpenMode) {}

CDbApp::~CDbApp() = default;

zN16 CDbApp::EInsert(void* pRec) {
  zAssertText(TIsFixedRecSize(), "tFixedSize");
  return EInsertRec(pRec, 0xFFFF);
}

u32 CDbApp::U32FreeAppId(u32 u32From) {
  CRecApp app;
  u32 u32Id = u32From;
  while (EReadFirstExactMatch(static_cast<i32>(u32Id), &app, keAppIdxId, 0xFFFF, nullptr) == 0)
    ++u32Id;
  return u32Id;
}

zN16 CDbApp::statEInitIndexInfo() {
  return EInitIndexTable(aAppIndexInfo);
}
