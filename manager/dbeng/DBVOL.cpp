// The volumes database "QXBVOL".
#include "DBVOL.h"

#include "DBKEY.h"

namespace {
// Defines the four indexes of the volume database: two text indexes over the key and alias fields,
// and two 32-bit indexes over the global slot and cartridge id. Each generator derives one key
// from a record image, and the constructor hands the table to CDbCatalogue with the fixed record
// size.
TIndexKeyDesc s_keyVol = DBENG_KEY_DESC(keKeyTypeString, keVolKeyLen);
TIndexKeyDesc s_keyVolAlias = DBENG_KEY_DESC(keKeyTypeString, keVolAliasKeyLen);
TIndexKeyDesc s_keyVolSlot = DBENG_KEY_DESC(keKeyTypeLong, keVolSlotKeyLen);
TIndexKeyDesc s_keyVolCartId = DBENG_KEY_DESC(keKeyTypeLong, keVolCartIdKeyLen);
}  // namespace

// A text index fills the second member and leaves the third null; a long index does the reverse.
TIndexInfo aVolIndexInfo[] = {
    {&s_keyVol, GenVolKey, nullptr},
    {&s_keyVolAlias, GenVolAliasKey, nullptr},
    {&s_keyVolSlot, nullptr, GenVolSlotKey},
    {&s_keyVolCartId, nullptr, GenVolCartIdKey},
    {nullptr, nullptr, nullptr},
};

int GenVolKey(void* pvoid, int, char* achBuf, int nBufLen) {
  return GenTextFieldKey(pvoid, achBuf, nBufLen, &CRecVol::achKey);
}

int GenVolAliasKey(void* pvoid, int, char* achBuf, int nBufLen) {
  return GenTextFieldKey(pvoid, achBuf, nBufLen, &CRecVol::achAlias);
}

int GenVolSlotKey(void* pvoid, int, i32* pl) {
  return GenU32FieldKey(pvoid, pl, &CRecVol::u32GlobalSlot);
}

// The unsigned field comes out as a signed key, so a cartridge id of 0xFFFFFFFF is stored under
// -1.
int GenVolCartIdKey(void* pvoid, int, i32* pl) {
  return GenU32FieldKey(pvoid, pl, &CRecVol::u32CartId);
}

CDbVol::CDbVol(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDbCatalogue(pErrMgr, kszDatabaseName, aVolIndexInfo, keRecVolSize, iOpenMode) {}

CDbVol::~CDbVol() = default;

zN16 CDbVol::EInsert(void* pRec) {
  return EInsertFixedRec(this, pRec);
}

zN16 CDbVol::statEInitIndexInfo() {
  return EInitIndexTable(aVolIndexInfo);
}
