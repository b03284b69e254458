// The tracks database "QXBTRACK".
#include "DBTRACK.h"

#include <cstring>

#include "CDTIME.h"
#include "DBKEY.h"

namespace {
TIndexKeyDesc s_keyTrack = DBENG_KEY_DESC(keKeyTypeString, keTrackKeyLen);
}  // namespace

TIndexInfo aTrackIndexInfo[] = {
    {&s_keyTrack, GenTrackKey, nullptr},
    {nullptr, nullptr, nullptr},
};

// The volume key followed by the track number; formatted within the key
// buffer of nBufLen + 1 bytes.
int GenTrackKey(void* pvoid, int, char* achBuf, int nBufLen) {
  if (!TStringKeyArgs(pvoid, achBuf, nBufLen))
    return 0;
  std::memset(achBuf, 0, static_cast<size_t>(nBufLen));
  FormatTrackRecKey(achBuf, static_cast<const CRecTrack*>(pvoid), nBufLen + 1);
  return 0;
}

CDbTrack::CDbTrack(CErrorMgr* pErrMgr, const char* kszDatabaseName, int iOpenMode)
    : CDbCatalogue(pErrMgr, kszDatabaseName, aTrackIndexInfo, keRecTrackSize, iOpenMode) {}

CDbTrack::~CDbTrack() = default;

zN16 CDbTrack::EInsert(void* pRec) {
  return EInsertFixedRec(this, pRec);
}

zN16 CDbTrack::statEInitIndexInfo() {
  return EInitIndexTable(aTrackIndexInfo);
}
