// The catalogue session CDbSession.
#include <new>


#include <w95/assert.h>
#include <w95/clock.h>

#include "DBENG.h"
#include "Mgreng.h"

namespace {

const char kszUnknown[] = "unknown";
const u16 ku16AnySize = 0xFFFF;
// Answer to a missing record or search value (the record database's general
// failure): nothing is read or changed.
const u16 ku16eNoArgument = eErrGeneral;

// The record database's result as the session's unsigned result.
u16 U16Result(zN16 e) {
  return static_cast<u16>(e);
}

template <class TDb>
CDbCatalogue* PNewDb(CErrorMgr* pErrMgr, const char* kszName) {
  return new (std::nothrow) TDb(pErrMgr, kszName, keOpenExisting);
}

// The catalogue databases by number: file name and class.
struct zDbKind {
  const char* kszName;
  CDbCatalogue* (*pfnNew)(CErrorMgr* pErrMgr, const char* kszName);
};
const zDbKind kaDbKinds[] = {
    {"QXBCFG", &PNewDb<CDbCfg>},      // keDbCfg
    {"QXBAPP", &PNewDb<CDbApp>},      // keDbApp
    {"QXBVOL", &PNewDb<CDbVol>},      // keDbVol
    {"QXBTRACK", &PNewDb<CDbTrack>},  // keDbTrack
    {"QXBPLAY", &PNewDb<CDbPlay>},    // keDbPlay
};
static_assert(keDbCfg == 0 && keDbApp == 1 && keDbVol == 2 && keDbTrack == 3 && keDbPlay == 4 &&
              sizeof(kaDbKinds) / sizeof(kaDbKinds[0]) == keDbPlay + 1);

// What every read checks first: the database exists (else
// eCErrBadDatabase) and the record buffer is given (else an assertion and
// ku16eNoArgument). 0 when the read may go on.
u16 ECheckRead(const CDatabaseCbt* pDb, const void* pRec) {
  zAssert(pRec);
  if (pDb == nullptr)
    return eCErrBadDatabase;
  return pRec == nullptr ? ku16eNoArgument : 0;
}

// The same for a search, which also needs its search value.
u16 ECheckSearch(const CDatabaseCbt* pDb, const void* pRec, const char* kszSearchValue) {
  zAssert(pRec);
  zAssert(kszSearchValue);
  if (pDb == nullptr)
    return eCErrBadDatabase;
  return pRec == nullptr || kszSearchValue == nullptr ? ku16eNoArgument : 0;
}

}  // namespace

CDbSession::CDbSession(CErrorMgr* pErrMgr, u16 u16Db, u16* pu16eError) : m_u16Db(u16Db), m_pDb(nullptr) {
  zAssert(pErrMgr);
  zAssert(pu16eError);
  u16 u16eResult = 0;
  if (u16Db <= keDbPlay)
    m_pDb = kaDbKinds[u16Db].pfnNew(pErrMgr, kaDbKinds[u16Db].kszName);
  else
    u16eResult = eCErrBadDatabase;
  if (u16eResult == 0) {
    if (m_pDb == nullptr)
      u16eResult = eCErrUnavailable;  // no memory for the database object
    else
      u16eResult = U16Result(m_pDb->EOpen(kszUnknown, 0));
  }
  if (pu16eError != nullptr)
    *pu16eError = u16eResult;
}

CDbSession::~CDbSession() {
  if (m_u16Db <= keDbPlay && m_pDb != nullptr) {
    m_pDb->EClose(kszUnknown, 0);
    delete m_pDb;
  }
  m_pDb = nullptr;
}

u16 CDbSession::EGet(u16 iIndex, void* pRec, const char* kszSearchValue) {
  if (u16 e = ECheckSearch(m_pDb, pRec, kszSearchValue))
    return e;
  return U16Result(m_pDb->EReadFirstExactMatch(kszSearchValue, pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EGet(u16 iIndex, void* pRec, u32 u32Value) {
  if (u16 e = ECheckRead(m_pDb, pRec))
    return e;
  return U16Result(
      m_pDb->EReadFirstExactMatch(static_cast<i32>(u32Value), pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EGet(u16 iIndex, void* pRec) {
  if (u16 e = ECheckRead(m_pDb, pRec))
    return e;
  return U16Result(m_pDb->EReadFirstRec(pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EGetNearest(u16 iIndex, void* pRec, const char* kszSearchValue) {
  if (u16 e = ECheckSearch(m_pDb, pRec, kszSearchValue))
    return e;
  return U16Result(m_pDb->EReadFirstPartialMatch(kszSearchValue, pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EGetNext(u16 iIndex, void* pRec) {
  if (u16 e = ECheckRead(m_pDb, pRec))
    return e;
  return U16Result(m_pDb->EReadNextRec(pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EGetPrev(u16 iIndex, void* pRec) {
  if (u16 e = ECheckRead(m_pDb, pRec))
    return e;
  return U16Result(m_pDb->EReadPrevRec(pRec, iIndex, ku16AnySize, nullptr));
}

u16 CDbSession::EInsert(void* pRec) {
  if (m_pDb == nullptr)
    return eCErrBadDatabase;
  if (m_u16Db == keDbApp && pRec != nullptr) {
    // The id is the creation time in seconds; applications made within the
    // same second take the next value that no record has yet, so that a
    // lookup by id finds exactly one application.
    CRecApp* pApp = static_cast<CRecApp*>(pRec);
    pApp->u32AppId = static_cast<CDbApp*>(m_pDb)->U32FreeAppId(static_cast<u32>(W95Time(nullptr)));
  }
  return U16Result(m_pDb->EInsertRec(pRec, ku16AnySize));
}

u16 CDbSession::EWrite(u16 iIndex, void* pRec) {
  if (m_pDb == nullptr)
    return eCErrBadDatabase;
  if (pRec == nullptr)
    return ku16eNoArgument;  // the current record stays
  // One step as readers see it: a failure (a full disk) leaves the old record.
  return U16Result(m_pDb->EReplaceRec(iIndex, pRec));
}

u16 CDbSession::ELockWrites() {
  if (m_pDb == nullptr)
    return eCErrBadDatabase;
  return m_pDb->TLockWrites(5) ? 0 : static_cast<u16>(eIErrBusy);
}

void CDbSession::UnlockWrites() {
  if (m_pDb != nullptr)
    m_pDb->UnlockWrites();
}

u16 CDbSession::EDelete(u16 iIndex) {
  if (m_pDb == nullptr)
    return eCErrBadDatabase;
  return U16Result(m_pDb->EDeleteRec(iIndex));
}
