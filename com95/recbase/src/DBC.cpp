// CDatabaseCbt, the database over the B-tree library, and the busy lock.
//
// Beyond the single-process busy lock, every insert, delete and index build
// holds the database's lock (an advisory lock on the data file), and every
// read holds its shared side, so that one record's entries in all its indexes
// change together as other programs and other database objects see them.
//
// Index 0 decides whether a record exists: an insert puts the record's
// entries into the other indexes first and its entry into index 0 last (with
// the record written to its place in the same transaction); a delete takes
// the entry out of index 0 first (freeing the place in the same transaction)
// and out of the others afterwards. An entry of another index counts only
// when the record at its place has its key and index 0 holds that record at
// that place (TConfirms), so an operation that a program could not finish
// (killed, or a full disk that also failed the undo) never shows: reads pass
// over such entries. Each insert or delete changes an index by one entry, so
// an index whose count of entries differs from index 0's holds what such an
// operation left behind; the next insert, delete or open finds it by the
// counts and mends that index from index 0 (prtEReconcile).
#include "DBC.h"

#include <errno.h>
#include <w95/assert.h>
#include <w95/clock.h>
#include <w95/kernel.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "TDOS.h"
#include "rbfile.h"

int g_tDBBusy = 0;

namespace {

constexpr u16 ku16MaxVarRec = 0x7FFF;

// Releases the database's lock on every path.
class CLockHold {
 public:
  explicit CLockHold(CDBDataCbt* pData) : m_pData(pData) {}
  ~CLockHold() { m_pData->Unlock(); }
  CLockHold(const CLockHold&) = delete;
  CLockHold& operator=(const CLockHold&) = delete;

 private:
  CDBDataCbt* m_pData;
};

}  // namespace

CDBBusyLock::CDBBusyLock(unsigned uTimeoutSeconds) : m_eResult(0) {
  if (g_tDBBusy == 1) {
    // Waits on the machine's clock (bounded by as much real time), without
    // spinning the processor.
    time_t tStart = W95Time(nullptr);
    auto realEnd = std::chrono::steady_clock::now() + std::chrono::seconds(uTimeoutSeconds);
    while (g_tDBBusy == 1 && unsigned(W95Time(nullptr) - tStart) < uTimeoutSeconds &&
           std::chrono::steady_clock::now() < realEnd)
      Sleep(10);
  }
  if (g_tDBBusy == 1) {
    m_eResult = eIErrBusy;
    return;
  }
  g_tDBBusy = 1;
}

CDBBusyLock::~CDBBusyLock() { g_tDBBusy = 0; }

CDatabaseCbt::CDatabaseCbt(CErrorMgr* pErrMgr, const char* kszDatabaseName, TIndexInfo* aIndexInfo,
                           int nRecSize, int iOpenMode)
    : CDatabase(pErrMgr, kszDatabaseName, aIndexInfo, u16(nRecSize), 0),
      m_pDBDataCbt(0),
      m_eCreate(0),
      m_tMendWriteFailed(0),
      m_aIndexInfo(aIndexInfo) {
  if (!m_tValid) return;  // no index table or a name too long: nothing is built
  char achData[keMaxDatabaseNameLen + 5];
  snprintf(achData, sizeof achData, "%s.DAT", m_szDatabaseName);
  m_pDBDataCbt = new CDBDataCbt(achData);
  m_pDBData = m_pDBDataCbt;
  if (!m_pDBDataCbt->GettValid()) {
    m_tValid = 0;
    return;
  }
  prtMakeIndexes(iOpenMode);
}

void CDatabaseCbt::prtMakeIndexes(int iOpenMode) {
  TIndexInfo* aIndexInfo = m_aIndexInfo;
  char achData[keMaxDatabaseNameLen + 5];
  snprintf(achData, sizeof achData, "%s.DAT", m_szDatabaseName);
  // A data file made anew takes all its index files anew with it: old ones
  // would point at nothing. The data file is made last and its old one goes
  // first, so that a database whose making did not end has no data file and
  // is made anew by the next open. A data file whose index 0 is missing is
  // left as it is (its records' places are unknown): its open answers 1003.
  char achIndex0[keMaxDatabaseNameLen + 5];
  snprintf(achIndex0, sizeof achIndex0, "%s.000", m_szDatabaseName);
  int tDataExists = FileExists(achData);
  int tCreateData = iOpenMode == keCreateNew || (iOpenMode == keOpenOrCreate && !tDataExists);
  int iIndexMode = tCreateData ? int(keCreateNew) : iOpenMode;
  if (iOpenMode == keOpenOrCreate && tDataExists && !FileExists(achIndex0)) iIndexMode = keOpenExisting;
  if (tCreateData && tDataExists && !DeleteFileChecked(achData)) {
    m_eCreate = eDErrCreate;
    m_tValid = 0;
    return;
  }

  m_apDBIndex = new CDBIndex*[2];
  m_apDBIndex[0] = 0;
  m_apDBIndex[1] = 0;
  CDBIndexCbt* pIndex0 = new CDBIndexCbt(this, m_pDBDataCbt, &aIndexInfo[0], 0, m_u16RecSize, 1, iIndexMode, 0);
  m_apDBIndex[0] = pIndex0;
  if (!pIndex0->GettValid()) {
    m_eCreate = pIndex0->ESetupResult();
    m_tValid = 0;
    return;
  }
  for (int i = 1; !aIndexInfo[i].TIsEndMarker(); ++i) {
    CDBIndexCbt* pIndex = new CDBIndexCbt(this, m_pDBDataCbt, &aIndexInfo[i], i, m_u16RecSize, 0, iIndexMode, 0);
    if (!pIndex->GettValid()) {
      m_eCreate = pIndex->ESetupResult();
      delete pIndex;
      m_tValid = 0;
      return;
    }
    if (prtEAppendIndexPtr(pIndex)) {
      delete pIndex;
      m_tValid = 0;
      return;
    }
  }
  if (tCreateData) {
    m_eCreate = m_pDBDataCbt->ECreate(pIndex0);
    if (m_eCreate) m_tValid = 0;
  }
  for (int i = 0; m_apDBIndex[i]; ++i) prtGetpIndexCbt(i)->ClearCreated();
  AssertValid();
}

CDatabaseCbt::~CDatabaseCbt() {}

void CDatabaseCbt::AssertValid() {
  CDatabase::AssertValid();
  zAssert((CDBData*)m_pDBDataCbt == m_pDBData);
}

CDBIndexCbt* CDatabaseCbt::prtGetpIndexCbt(int i) { return static_cast<CDBIndexCbt*>(prtGetpIndex(i)); }

void CDatabaseCbt::prtCloseFiles() {
  m_tOpen = 0;
  if (m_pDBData) m_pDBData->EClose();
  if (m_apDBIndex)
    for (int i = 0; m_apDBIndex[i]; ++i) m_apDBIndex[i]->EClose();
}

zN16 CDatabaseCbt::EOpen(const char* kszFile, int iLine) {
  if (m_eCreate && !m_tOpen) {
    // The making of the files failed (a full disk): tried again, opening the
    // files that another object may have made meanwhile.
    if (m_apDBIndex) {
      for (int i = 0; m_apDBIndex[i]; ++i) delete m_apDBIndex[i];
      delete[] m_apDBIndex;
      m_apDBIndex = 0;
    }
    m_eCreate = 0;
    m_tValid = 1;
    prtMakeIndexes(keOpenOrCreate);
  }
  if (m_eCreate) {  // its result, not a missing file's
    prtLogOpen(kszFile, iLine);
    return m_eCreate;
  }
  zN16 e = CDatabase::EOpen(kszFile, iLine);
  // A failed open leaves every file closed, so that a later open can succeed.
  if (e) {
    if (e != eDErrAlreadyOpen) prtCloseFiles();
    return e;
  }
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  // The data file must be the one whose places index 0 keeps, and whole.
  e = pIndex0->ECheckData();
  if (e) {
    prtCloseFiles();
    return e;
  }
  int tMismatch = 0;
  e = prtECountsDiffer(&tMismatch);
  if (e == 0 && tMismatch) {
    // Another program at work may be in the middle of an operation; under the
    // lock the counts tell. Busy: that program mends what is left.
    if (!m_pDBDataCbt->TLock(5)) return 0;
    CLockHold hold(m_pDBDataCbt);
    m_tMendWriteFailed = 0;
    e = prtEReconcile();
    // A mend that cannot write (a full disk) waits for the next write or
    // open with room: reads pass over the entries it would remove, so the
    // database opens and reads meanwhile.
    if (e && m_tMendWriteFailed) e = 0;
  }
  if (e) {
    prtCloseFiles();
    return e;
  }
  return 0;
}

// A replacement committed in index 0 but not yet written into the data file
// gives the record instead of the data file (see EReplaceCurrentRec).
int CDatabaseCbt::TConfirms(CDBIndexCbt* pIndex, void* pvoidRecord, int tAsk0) {
  if (!pIndex) return 0;
  i32 lLoc = pIndex->LGetFileLocation();
  int tFixed = TIsFixedRecSize();
  if (pIndex->GetiIndex() == 0 && !tAsk0) {
    const void* pv = tFixed ? pIndex->PendingRecord(lLoc) : 0;
    if (pv) memcpy(pvoidRecord, pv, m_u16RecSize);
    return pIndex->TKeyIsCurrent(pvoidRecord);
  }
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  if (!pIndex0) return 0;
  int t = pIndex0->THasEntryKeep(pvoidRecord, lLoc);
  const void* pv = tFixed ? pIndex0->PendingRecord(lLoc) : 0;
  if (pv) {
    memcpy(pvoidRecord, pv, m_u16RecSize);
    t = pIndex0->THasEntryKeep(pvoidRecord, lLoc);
  }
  return t && pIndex->TKeyIsCurrent(pvoidRecord);
}

zN16 CDatabaseCbt::prtECountsDiffer(int* ptDiffer, std::vector<u32>* pv) {
  *ptDiffer = 0;
  int n = prtGetnIndexes();
  std::vector<u32> v(n, 0);
  for (int i = 0; i < n; ++i) {
    zN16 e = prtGetpIndexCbt(i)->ECount(&v[i]);
    if (e) return e;
    if (v[i] != v[0]) *ptDiffer = 1;
  }
  if (pv) *pv = v;
  return 0;
}

zN16 CDatabaseCbt::prtEReconcile() {
  int tDiffer = 0;
  std::vector<u32> v;
  zN16 e = prtECountsDiffer(&tDiffer, &v);
  if (e || !tDiffer) return e;
  int n = prtGetnIndexes();
  // The caller's places in every index stay as they were.
  std::vector<CDBIndexCbt::TPos> pos(n);
  for (int i = 0; i < n; ++i) prtGetpIndexCbt(i)->SavePos(&pos[i]);
  for (int i = 1; i < n && e == 0; ++i)
    if (v[i] != v[0]) e = prtERepairIndex(prtGetpIndexCbt(i));
  for (int i = 0; i < n; ++i) prtGetpIndexCbt(i)->RestorePos(pos[i]);
  return e;
}

// Mends one index from index 0: its entries that no record confirms go, and
// every record of index 0 gets its entry.
zN16 CDatabaseCbt::prtERepairIndex(CDBIndexCbt* pIndex) {
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  int tFixed = TIsFixedRecSize();
  std::vector<char> v(tFixed ? m_u16RecSize : ku16MaxVarRec);
  u16 u16Max = tFixed ? 0xFFFF : ku16MaxVarRec;
  u16 cb = 0;
  zN16 e = pIndex->EStepRaw(BTFIRST);
  while (e == 0) {
    zN16 eRead = pIndex->EReadRaw(v.data(), u16Max, &cb);
    if (eRead == eIErrBadHandle) return eRead;
    if (eRead || !TConfirms(pIndex, v.data())) {
      e = pIndex->EDeleteCurrentEntry();
      if (e) {
        m_tMendWriteFailed = 1;
        return e;
      }
    }
    e = pIndex->EStepRaw(BTNEXT);
  }
  if (e != eIErrNotFound) return e;
  e = pIndex0->EStepRaw(BTFIRST);
  while (e == 0) {
    e = pIndex0->EReadRaw(v.data(), u16Max, &cb);
    if (e) return e;
    CDBIndexCbt::TPos pos;
    pIndex0->SavePos(&pos);
    i32 lLoc = pos.lLoc;
    if (!pIndex->THasEntry(v.data(), lLoc)) {
      e = pIndex->EInsertKeyAt(v.data(), lLoc);
      if (e && e != eIErrDuplicateKey) {  // a unique key twice cannot be entered twice
        m_tMendWriteFailed = 1;
        return e;
      }
    }
    pIndex0->RestorePos(pos);
    e = pIndex0->EStepRaw(BTNEXT);
  }
  return e == eIErrNotFound ? 0 : e;
}

// Fills an index with the key of every record that index 0 holds.
zN16 CDatabaseCbt::prtEBuildIndex(CDBIndexCbt* pIndex) { return prtERepairIndex(pIndex); }

zN16 CDatabaseCbt::prtERecover() { return prtEReconcile(); }

zN16 CDatabaseCbt::EInsertRec(void* pvoidRecord, u16 u16RecSize) {
  CDBBusyLock busy(5);
  if (busy.EGetResult()) return eIErrBusy;
  zAssert(pvoidRecord != 0);
  if (!pvoidRecord || !m_apDBIndex || !m_pDBDataCbt) return eErrGeneral;
  int tFixed = TIsFixedRecSize();
  u16 cb;
  if (tFixed) {
    zAssert((zN16)u16RecSize < 0);
    cb = m_u16RecSize;
  } else {
    zAssert((zN16)u16RecSize > 0);
    if ((zN16)u16RecSize <= 0) return eErrGeneral;  // could never be read back
    cb = u16RecSize;
  }
  if (!m_pDBDataCbt->TLock(5)) return eIErrBusy;
  CLockHold hold(m_pDBDataCbt);
  zN16 e = prtEReconcile();
  if (e) return e;

  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  i32 lLoc = 0;
  e = pIndex0->EPeekLoc(cb, &lLoc);
  if (e) return e;
  int n = prtGetnIndexes();
  int i = 1;
  for (; i < n; ++i) {
    CDBIndexCbt* p = prtGetpIndexCbt(i);
    p->SetFileLocation(lLoc);
    e = tFixed ? p->EInsertFixedLenRec(pvoidRecord) : p->EInsertVarLenRec(pvoidRecord, cb);
    if (e) break;
  }
  if (e == 0) e = pIndex0->EInsertPrimaryAt(pvoidRecord, cb, lLoc);
  if (e) {
    // Undo: the entries made so far go. An undo that fails too (a full disk)
    // leaves entries that no record confirms: never seen, mended later.
    for (int j = (i < n ? i : n) - 1; j >= 1; --j) prtGetpIndexCbt(j)->EDeleteEntry(pvoidRecord, lLoc, 0);
    return e;
  }
  unsigned long long ullId = btentryid(pIndex0->Getpbtcommo());
  pIndex0->SetIdent(ullId);
  for (int j = 1; j < n; ++j) {
    prtGetpIndexCbt(j)->SetFileLocation(lLoc);
    prtGetpIndexCbt(j)->SetIdent(ullId);
  }
  return 0;
}

zN16 CDatabaseCbt::EReplaceCurrentRec(int iIndex, void* pvNew) {
  CDBBusyLock busy(5);
  if (busy.EGetResult()) return eIErrBusy;
  zAssert(pvNew != 0);
  CDBIndexCbt* pIndex = prtGetpIndexCbt(iIndex);
  if (!pvNew || !pIndex || !m_pDBDataCbt || !TIsFixedRecSize()) return eErrGeneral;
  i32 lLoc = pIndex->LGetFileLocation();
  if (lLoc <= 0) return eDErrNoCurrentRec;
  if (!m_pDBDataCbt->TLock(5)) return eIErrBusy;
  CLockHold hold(m_pDBDataCbt);
  zN16 e = prtEReconcile();
  if (e) return e;
  CDBIndexCbt::TPos pos;
  pIndex->SavePos(&pos);
  std::vector<char> old(m_u16RecSize);
  e = EReadRecord(old.data(), iIndex, 0xFFFF, 0);
  if (e == eIErrNotFound) return eDErrNoCurrentRec;
  if (e) return e;
  unsigned long long ullId = pIndex->GetIdent();

  int n = prtGetnIndexes();
  std::vector<int> added;
  for (int i = 1; i < n && e == 0; ++i) {
    CDBIndexCbt* p = prtGetpIndexCbt(i);
    if (p->TSameKey(old.data(), pvNew) || p->THasEntry(pvNew, lLoc)) continue;
    e = p->EInsertKeyAt(pvNew, lLoc);
    if (e == 0) added.push_back(i);
  }
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  if (e == 0) e = pIndex0->EReplacePrimary(old.data(), pvNew, lLoc);
  if (e) {
    // The new entries go again; one that cannot (a full disk) is never seen,
    // since the record at its place has the old key, and is mended later.
    for (int i : added) prtGetpIndexCbt(i)->EDeleteEntry(pvNew, lLoc, 0);
    pIndex->RestorePos(pos);
    return e == eIErrLocNotFound ? zN16(eDErrNoCurrentRec) : e;
  }
  ullId = btentryid(pIndex0->Getpbtcommo()) ? btentryid(pIndex0->Getpbtcommo()) : ullId;
  for (int i = 1; i < n; ++i) {
    CDBIndexCbt* p = prtGetpIndexCbt(i);
    if (!p->TSameKey(old.data(), pvNew)) p->EDeleteEntry(old.data(), lLoc, 0);
  }
  for (int i = 0; i < n; ++i) prtGetpIndexCbt(i)->StandOn(pvNew, lLoc, ullId);
  return 0;
}

zN16 CDatabaseCbt::EDeleteRec(int iIndex) {
  CDBBusyLock busy(5);
  if (busy.EGetResult()) return eIErrBusy;
  CDBIndexCbt* pIndex = prtGetpIndexCbt(iIndex);
  if (!pIndex || !m_pDBDataCbt) return eErrGeneral;
  i32 lBtloc = pIndex->LGetFileLocation();
  if (lBtloc <= 0) {
    zAssert((zN32) lBtloc > 0);
    return eDErrNoCurrentRec;
  }
  if (!m_pDBDataCbt->TLock(5)) return eIErrBusy;
  CLockHold hold(m_pDBDataCbt);
  zN16 e = prtEReconcile();
  if (e) return e;
  CDBIndexCbt::TPos pos;
  pIndex->SavePos(&pos);

  // The scratch buffer holds the record whatever its length. The read checks
  // that the entry the index stands on is still there and that the record at
  // its place is its own: another program may have deleted it meanwhile and
  // put another record into the place.
  int tFixed = TIsFixedRecSize();
  u16 cb = tFixed ? m_u16RecSize : btsizvar(m_pDBDataCbt->Gethfile(), lBtloc);
  if (!tFixed && cb > ku16MaxVarRec) return eIErrNoRecSize;
  if (!tFixed && cb == 0) return pIndex->THasCurrent() ? eIErrNoRecSize : eIErrNoMatch;
  std::vector<char> v(cb);
  u16 cbRead = 0;
  e = EReadRecord(v.data(), iIndex, tFixed ? 0xFFFF : cb, tFixed ? 0 : &cbRead);
  if (e == eIErrNotFound) return eIErrNoMatch;
  if (e) return e;

  // Index 0 first: from its commit on, the record is gone for every reader.
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  e = pIndex0->EDeleteEntry(v.data(), lBtloc, 0);
  if (e) {
    pIndex->RestorePos(pos);
    return e;
  }
  // An entry of another index that cannot go now (a full disk) is never seen
  // and goes at the next operation that can write: the record is deleted.
  int n = prtGetnIndexes();
  for (int i = 1; i < n; ++i) prtGetpIndexCbt(i)->EDeleteEntry(v.data(), lBtloc, 0);
  pIndex->RestorePos(pos);
  return 0;
}

zN16 CDatabaseCbt::EAddIndex(TIndexInfo* pIndexInfo) {
  CDBBusyLock busy(5);
  if (busy.EGetResult()) return eIErrBusy;
  if (!m_apDBIndex || !m_pDBDataCbt) return eDErrAddIndex;
  if (!m_pDBDataCbt->TLock(5)) return eIErrBusy;
  CLockHold hold(m_pDBDataCbt);
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  pIndex0->ResetState();
  int n = prtGetnIndexes();
  CDBIndexCbt* pNew = new CDBIndexCbt(this, m_pDBDataCbt, pIndexInfo, n, m_u16RecSize, 0, keCreateNew, 0);
  if (!pNew->GettValid() || prtEAppendIndexPtr(pNew)) {
    delete pNew;
    m_tValid = 0;
    return eDErrAddIndex;
  }
  pNew->ClearCreated();
  zN16 e = pNew->EOpen(0x42);
  if (e) return e;
  // The first read answers for an empty database (2000) and for a failure;
  // after it, only the end of index 0 ends the walk with success.
  int tFixed = TIsFixedRecSize();
  std::vector<char> v(tFixed ? m_u16RecSize : ku16MaxVarRec);
  u16 u16Max = tFixed ? 0xFFFF : ku16MaxVarRec;
  u16 cb = 0;
  e = pIndex0->EReadFirstRec(v.data(), u16Max, tFixed ? 0 : &cb);
  if (e) return e;
  for (;;) {
    i32 lLoc = pIndex0->LGetFileLocation();
    pNew->SetFileLocation(lLoc);
    e = tFixed ? pNew->EInsertFixedLenRec(v.data()) : pNew->EInsertVarLenRec(v.data(), cb);
    if (e == eIErrDuplicateKey) {
      // A unique index over keys that records share can never hold every
      // record: it goes again, file and all, rather than stay an index whose
      // entries never agree with index 0's (every later writer would mend it).
      char achName[keMaxDatabaseNameLen + 8];
      snprintf(achName, sizeof achName, "%s.%03d", m_szDatabaseName, n);
      delete pNew;
      m_apDBIndex[n] = 0;
      DeleteFileChecked(achName);
      char achLock[keMaxDatabaseNameLen + 16];
      snprintf(achLock, sizeof achLock, "%s-lock", achName);
      if (FileExists(achLock)) DeleteFileChecked(achLock);
      return e;
    }
    if (e) return e;
    e = pIndex0->EReadNextRec(v.data(), u16Max, tFixed ? 0 : &cb);
    if (e == eIErrNotFound) return 0;
    if (e) return e;
  }
}

zN16 CDatabaseCbt::statEDelete(const char* kszDatabaseName) {
  if (!kszDatabaseName || strlen(kszDatabaseName) > 255) return eErrGeneral;
  char ach[260];
  snprintf(ach, sizeof ach, "%s.DAT", kszDatabaseName);
  if (W95Remove(ach) != 0) return eErrGeneral;
  for (int n = 0; n < 1000; ++n) {
    snprintf(ach, sizeof ach, "%s.%03d", kszDatabaseName, n);
    if (!FileExists(ach)) return 0;
    if (W95Remove(ach) != 0) return eErrGeneral;
    char achLock[272];
    snprintf(achLock, sizeof achLock, "%s-lock", ach);
    if (FileExists(achLock)) W95Remove(achLock);
  }
  return 0;
}

zN16 CDatabaseCbt::statECopy(const char* kszSource, const char* kszTarget) {
  if (!kszSource || !kszTarget || strlen(kszSource) > 255 || strlen(kszTarget) > 255) return 0;
  char achFrom[260], achTo[260];
  snprintf(achFrom, sizeof achFrom, "%s.DAT", kszSource);
  snprintf(achTo, sizeof achTo, "%s.DAT", kszTarget);
  if (!CopyFileOver(achFrom, achTo)) return 0;
  for (int n = 0; n < 1000; ++n) {
    snprintf(achFrom, sizeof achFrom, "%s.%03d", kszSource, n);
    snprintf(achTo, sizeof achTo, "%s.%03d", kszTarget, n);
    if (!FileExists(achFrom)) return 1;
    if (!CopyFileOver(achFrom, achTo)) return 0;
  }
  return 1;
}
