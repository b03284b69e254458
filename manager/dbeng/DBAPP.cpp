// The applications database "QXBAPP".
#include "DBAPP.h"

#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyAppId = DBENG_KEY_DESC(keKeyTypeLong, keAppIdKeyLen);
TIndexKeyDesc s_keyAppVolName = DBENG_KEY_DESC(keKeyTypeString, keAppVolNameKeyLen);
TIndexKeyDesc s_keyAppName = DBENG_KEY_DESC(keKeyTypeString, keAppNameKeyLen);
}  // namespace

// The positions are the index numbers keAppIdxId, keAppIdxVolName and keAppIdxName (0, 1, 2), so
// U32FreeAppId would search a different index if the entries were reordered.
TIndexInfo aAppIndexInfo[] = {
    {&s_keyAppId, nullptr, GenAppIdKey},
    {&s_keyAppVolName, GenAppVolNameKey, nullptr},
    {&s_keyAppName, GenAppNameKey, nullptr},
    {nullptr, nullptr, nullptr},
};

int GenAppIdKey(void* pvoid, int, i32* pl) {
  return GenU32FieldKey(pvoid, pl, &CRecApp::u32AppId);
}

// The volume key immediately followed by the application name.
int GenAppVolNameKey(void* pvoid, int, char* achBuf, int nBufLen) {
  if (!TStringKeyArgs(pvoid, achBuf, nBufLen))
    return 0;
  const CRecApp* pRec = static_cast<const CRecApp*>(pvoid);
  char* pchEnd = SzCopyKeyField(achBuf, nBufLen + 1, pRec->achVolKey, sizeof(pRec->achVolKey));
  // The end of the volume key is where the name starts. With nBufLen 97 and a 32-character volume
  // key, cch is 32 and 66 bytes are left, enough for 65 name characters and the terminator.
  int cch = static_cast<int>(pchEnd - achBuf);
  SzCopyKeyField(pchEnd, nBufLen - cch + 1, pRec->achName, sizeof(pRec->achName));
  return 0;
}

int GenAppNameKey(void* pvoid, int, char* achBuf, int nBufLen) {
  return GenTextFieldKey(pvoid, achBuf, nBufLen, &CRecApp::achName);
}

CDbApp::CDbApp(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDbCatalogue(pErrMgr, kszDatabaseName, aAppIndexInfo, keRecAppSize, iOpenMode) {}

CDbApp::~CDbApp() = default;

zN16 CDbApp::EInsert(void* pRec) {
  return EInsertFixedRec(this, pRec);
}

u32 CDbApp::U32FreeAppId(u32 u32From) {
  CRecApp app;
  u32 u32Id = u32From;
  // The cast to i32 matches the signed value that GenAppIdKey stores. With ids 100 and 101 taken,
  // a search from 100 returns 102.
  while (EReadFirstExactMatch(static_cast<i32>(u32Id), &app, keAppIdxId, 0xFFFF, nullptr) == 0)
    ++u32Id;
  return u32Id;
}

zN16 CDbApp::statEInitIndexInfo() {
  return EInitIndexTable(aAppIndexInfo);
}
