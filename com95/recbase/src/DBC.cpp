// CDatabaseCbt, the database over the B-tree library, and the busy lock.
//
// Beyond the single-process busy lock, every insert, delete and index build
// holds the database's lock (an advisory lock on the data file), so that one
// record's entries in all its indexes change together as other programs and
// other database objects see them. Each insert and delete is journalled in
// index 0's file first; an operation that a program left half done when it
// ended is finished by the next one that takes the lock (or opens the
// database): a half-made insert gets its missing entries, a half-made delete
// loses the rest of its entries and its place.
#include "DBC.h"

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

enum : u16 { keNoteInsert = 1, keNoteDelete = 2 };

#pragma pack(push, 1)
// The journal note of an insert or delete in flight; the record follows.
struct TRecNote {
  i32 lLoc;     // the record's place (an insert's is filled in by the B-tree call)
  u16 u16Op;    // keNoteInsert or keNoteDelete
  u16 u16Len;   // length of the record bytes that follow
};
#pragma pack(pop)
static_assert(offsetof(TRecNote, lLoc) == 0);
static_assert(offsetof(TRecNote, u16Op) == 4);
static_assert(offsetof(TRecNote, u16Len) == 6);
static_assert(sizeof(TRecNote) == 8);

constexpr u16 ku16MaxVarRec = 0x7FFF;
constexpr size_t kcbMaxNote = 0xFFFF;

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

std::vector<char> MakeNote(u16 u16Op, i32 lLoc, const void* pvRecord, u16 cb) {
  std::vector<char> v;
  if (sizeof(TRecNote) + cb > kcbMaxNote) return v;  // too long to journal
  v.resize(sizeof(TRecNote) + cb);
  TRecNote note{lLoc, u16Op, cb};
  memcpy(v.data(), &note, sizeof note);
  memcpy(v.data() + sizeof note, pvRecord, cb);
  return v;
}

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
    : CDatabase(pErrMgr, kszDatabaseName, aIndexInfo, u16(nRecSize), 0), m_pDBDataCbt(0) {
  if (!m_tValid) return;  // no index table or a name too long: nothing is built
  char achData[keMaxDatabaseNameLen + 5];
  snprintf(achData, sizeof achData, "%s.DAT", m_szDatabaseName);
  m_pDBDataCbt = new CDBDataCbt(achData);
  m_pDBData = m_pDBDataCbt;
  if (!m_pDBDataCbt->GettValid()) {
    m_tValid = 0;
    return;
  }
  // A data file made anew takes all its index files anew with it: old ones
  // would point at nothing. Without index 0 the places of the records are
  // unknown, so the data file is made anew then too.
  char achIndex0[keMaxDatabaseNameLen + 5];
  snprintf(achIndex0, sizeof achIndex0, "%s.000", m_szDatabaseName);
  int tCreateData = iOpenMode == keCreateNew ||
                    (iOpenMode == keOpenOrCreate && (!FileExists(achData) || !FileExists(achIndex0)));
  int iIndexMode = tCreateData ? int(keCreateNew) : iOpenMode;

  m_apDBIndex = new CDBIndex*[2];
  m_apDBIndex[0] = 0;
  m_apDBIndex[1] = 0;
  CDBIndexCbt* pIndex0 = new CDBIndexCbt(this, m_pDBDataCbt, &aIndexInfo[0], 0, m_u16RecSize, 1, iIndexMode, 0);
  m_apDBIndex[0] = pIndex0;
  if (!pIndex0->GettValid()) {
    m_tValid = 0;
    return;
  }
  for (int i = 1; !aIndexInfo[i].TIsEndMarker(); ++i) {
    CDBIndexCbt* pIndex = new CDBIndexCbt(this, m_pDBDataCbt, &aIndexInfo[i], i, m_u16RecSize, 0, iIndexMode, 0);
    if (!pIndex->GettValid()) {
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
    if (m_pDBDataCbt->ECreate(pIndex0)) m_tValid = 0;
    for (int i = 0; m_apDBIndex[i]; ++i) prtGetpIndexCbt(i)->ClearCreated();
  }
  AssertValid();
}

CDatabaseCbt::~CDatabaseCbt() {}

void CDatabaseCbt::AssertValid() {
  CDatabase::AssertValid();
  zAssert((CDBData*)m_pDBDataCbt == m_pDBData);
}

CDBIndexCbt* CDatabaseCbt::prtGetpIndexCbt(int i) { return static_cast<CDBIndexCbt*>(prtGetpIndex(i)); }

zN16 CDatabaseCbt::EOpen(const char* kszFile, int iLine) {
  zN16 e = CDatabase::EOpen(kszFile, iLine);
  if (e) return e;
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  // The data file must be the one whose places index 0 keeps, and whole.
  e = pIndex0->ECheckData();
  if (e) {
    m_tOpen = 0;
    return e;
  }
  int tPending = 0;
  for (int i = 1; m_apDBIndex[i]; ++i) tPending |= prtGetpIndexCbt(i)->TCreated();
  if (!m_pDBDataCbt->TLock(5)) {
    if (!tPending) return 0;  // another program is at work; it finishes what is left
    m_tOpen = 0;
    return eIErrBusy;
  }
  CLockHold hold(m_pDBDataCbt);
  prtERecover();
  for (int i = 1; m_apDBIndex[i]; ++i) {
    CDBIndexCbt* pIndex = prtGetpIndexCbt(i);
    if (!pIndex->TCreated()) continue;
    e = prtEBuildIndex(pIndex);
    if (e) {
      m_tOpen = 0;
      return e;
    }
    pIndex->ClearCreated();
  }
  return 0;
}

// Reads the bytes at a record's place and compares them with a record.
static int TDataHolds(CDBDataCbt* pData, int tFixed, u16 u16RecSize, i32 lLoc, const char* pchRec, u16 cb) {
  int h = pData->Gethfile();
  if (h <= 0 || lLoc <= 0) return 0;
  long lPos = tFixed ? long(lLoc - 1) * u16RecSize : long(lLoc);
  if (!tFixed && btsizvar(h, lLoc) != cb) return 0;
  std::vector<char> v(cb);
  if (_lseek(h, lPos, SEEK_SET) != lPos || _read(h, v.data(), cb) != int(cb)) return 0;
  return memcmp(v.data(), pchRec, cb) == 0;
}

zN16 CDatabaseCbt::prtERecover() {
  CDBIndexCbt* pIndex0 = m_apDBIndex ? prtGetpIndexCbt(0) : 0;
  if (!pIndex0 || !pIndex0->Gethfile()) return 0;
  std::vector<char> v(kcbMaxNote);
  u16 cb = 0;
  zN16 e = pIndex0->ENoteGet(v.data(), u16(v.size()), &cb);
  if (e == eIErrNotFound) return 0;
  if (e) return e;
  TRecNote note{};
  if (cb >= sizeof note) memcpy(&note, v.data(), sizeof note);
  if (cb < sizeof note || sizeof note + note.u16Len != cb ||
      (note.u16Op != keNoteInsert && note.u16Op != keNoteDelete))
    return pIndex0->ENoteDel();
  char* pchRec = v.data() + sizeof note;
  int n = prtGetnIndexes();
  if (note.u16Op == keNoteInsert) {
    if (pIndex0->THasEntry(pchRec, note.lLoc) &&
        TDataHolds(m_pDBDataCbt, TIsFixedRecSize(), m_u16RecSize, note.lLoc, pchRec, note.u16Len)) {
      for (int i = 1; i < n; ++i) {
        CDBIndexCbt* p = prtGetpIndexCbt(i);
        if (!p->THasEntry(pchRec, note.lLoc)) p->EInsertKeyAt(pchRec, note.lLoc);
      }
    }
    return pIndex0->ENoteDel();
  }
  for (int i = 1; i < n; ++i) {
    CDBIndexCbt* p = prtGetpIndexCbt(i);
    if (p->THasEntry(pchRec, note.lLoc)) p->EDeleteEntry(pchRec, note.lLoc, 0);
  }
  if (pIndex0->THasEntry(pchRec, note.lLoc)) return pIndex0->EDeleteEntry(pchRec, note.lLoc, BTF_NOTEDEL);
  return pIndex0->ENoteDel();
}

// Fills an index with the key of every record that index 0 holds.
zN16 CDatabaseCbt::prtEBuildIndex(CDBIndexCbt* pIndex) {
  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  pIndex0->ResetState();
  int tFixed = TIsFixedRecSize();
  std::vector<char> v(tFixed ? m_u16RecSize : ku16MaxVarRec);
  u16 u16Max = tFixed ? 0xFFFF : ku16MaxVarRec;
  u16 cb = 0;
  zN16 e = pIndex0->EReadFirstRec(v.data(), u16Max, &cb);
  while (e == 0) {
    i32 lLoc = pIndex0->LGetFileLocation();
    if (!pIndex->THasEntry(v.data(), lLoc)) {
      e = pIndex->EInsertKeyAt(v.data(), lLoc);
      if (e) return e;
    }
    e = pIndex0->EReadNextRec(v.data(), u16Max, &cb);
  }
  return e == eIErrNotFound ? 0 : e;
}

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
  prtERecover();

  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  std::vector<char> vNote = MakeNote(keNoteInsert, 0, pvoidRecord, cb);
  zN16 e = pIndex0->EInsertPrimary(pvoidRecord, cb, vNote.empty() ? 0 : vNote.data(), u16(vNote.size()));
  if (e) return e;
  i32 lLoc = pIndex0->LGetFileLocation();
  int n = prtGetnIndexes();
  for (int i = 1; i < n; ++i) {
    CDBIndexCbt* p = prtGetpIndexCbt(i);
    p->SetFileLocation(lLoc);
    e = tFixed ? p->EInsertFixedLenRec(pvoidRecord) : p->EInsertVarLenRec(pvoidRecord, cb);
    if (e) {
      // Undo: the entries made so far go, and the place is freed.
      for (int j = i - 1; j >= 1; --j) prtGetpIndexCbt(j)->EDeleteEntry(pvoidRecord, lLoc, 0);
      pIndex0->EDeleteEntry(pvoidRecord, lLoc, BTF_NOTEDEL);
      return e;
    }
  }
  if (!vNote.empty()) pIndex0->ENoteDel();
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
  prtERecover();

  // The scratch buffer holds the record whatever its length.
  int tFixed = TIsFixedRecSize();
  u16 cb = tFixed ? m_u16RecSize : btsizvar(m_pDBDataCbt->Gethfile(), lBtloc);
  if (!tFixed && (cb == 0 || cb > ku16MaxVarRec)) return eIErrNoRecSize;
  std::vector<char> v(cb);
  u16 cbRead = 0;
  zN16 e = EReadRecord(v.data(), iIndex, tFixed ? 0xFFFF : cb, tFixed ? 0 : &cbRead);
  if (e) return e;

  CDBIndexCbt* pIndex0 = prtGetpIndexCbt(0);
  std::vector<char> vNote = MakeNote(keNoteDelete, lBtloc, v.data(), cb);
  if (!vNote.empty()) {
    e = pIndex0->ENotePut(vNote.data(), u16(vNote.size()));
    if (e) return e;
  }
  int n = prtGetnIndexes();
  for (int i = 1; i < n; ++i) {
    e = prtGetpIndexCbt(i)->EDeleteRec(v.data(), lBtloc);
    if (e) {
      for (int j = i - 1; j >= 1; --j) prtGetpIndexCbt(j)->EInsertKeyAt(v.data(), lBtloc);
      if (!vNote.empty()) pIndex0->ENoteDel();
      return e;
    }
  }
  e = pIndex0->EDeleteRecFlags(v.data(), lBtloc, vNote.empty() ? 0 : BTF_NOTEDEL);
  if (e) {
    for (int j = n - 1; j >= 1; --j) prtGetpIndexCbt(j)->EInsertKeyAt(v.data(), lBtloc);
    if (!vNote.empty()) pIndex0->ENoteDel();
    return e;
  }
  pIndex->SetFileLocation(lBtloc);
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
