// CDBIndexCbt: an index file kept by the B-tree library.
#include "DBCIDX.h"

#include <errno.h>
#include <w95/assert.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "DBC.h"
#include "DBCDAT.h"
#include "TDOS.h"
#include "rbfile.h"

namespace {

// Callers set errno to 0 just before the read, so a read that comes back short without a system
// error leaves it 0 and gives eErrGeneral. prtEReadAtOnce and prtEReadCurrent take that pair,
// eErrGeneral with errno 0, as the sign of a place past the end of the data.
zN16 ReadFailure() { return errno == EBADF ? eIErrBadHandle : eErrGeneral; }

constexpr zN16 kBlkSkip = 0x7FFE;  // a block entry that no record confirms

// Result of an insert whose record write inside the B-tree call failed.
zN16 InsertFailure(int r, zN16 eOther) {
  if (r == BTERR_SEEK) return eIErrSeek;
  // errno tells the full disk from a lost handle, which holds only because the insert methods
  // clear it right before the B-tree call.
  if (r == BTERR_WRITE) return errno == ENOSPC ? eIErrDiskFull : errno == EBADF ? eIErrBadHandle : eErrGeneral;
  return eOther;
}

}  // namespace

CDBIndexCbt::CDBIndexCbt(CDatabaseCbt* pDatabaseCbt, CDBDataCbt* pDBDataCbt, TIndexInfo* pIndexInfo,
                         int iIndex, u16 u16RecSize, int tPrimary, int iOpenMode, int tEngineFlag)
    : CDBIndex(pDatabaseCbt, pDBDataCbt, pIndexInfo, iIndex, tPrimary, 0, 0),
      m_pDBDataCbt(pDBDataCbt),
      m_pDatabaseCbt(pDatabaseCbt),
      m_pbtcommo(0),
      m_hfile(0),
      m_tUniqueKeys(0),
      m_tCreated(0),
      m_eSetup(0),
      m_lBlkNext(0),
      m_ullIdent(0),
      m_tIdentKnown(0) {
  TIndexKeyDesc* pKeyDesc = pIndexInfo ? pIndexInfo->pKeyDesc : 0;
  m_tUniqueKeys = pKeyDesc ? pKeyDesc->tUnique : 0;
  m_pbtcommo = new btcommo();
  zAssert(m_pbtcommo);
  m_pbtcommo->btmode = tEngineFlag ? 2 : 1;
  m_pbtcommo->btreserved = 0;
  if (!m_tValid) return;

  char achIndexNo[8];
  snprintf(achIndexNo, sizeof achIndexNo, "%03d", iIndex);
  char achName[keMaxDatabaseNameLen + 1 + sizeof achIndexNo];
  const char* kszDb = pDatabaseCbt ? pDatabaseCbt->GetkszDatabaseName() : "";
  snprintf(achName, sizeof achName, "%s.%s", kszDb, achIndexNo);

  if (iOpenMode == keCreateNew && FileExists(achName)) DeleteFileChecked(achName);
  int r = pKeyDesc ? btcinit(m_pbtcommo, achName, achIndexNo, pKeyDesc->lEngineParam1, pKeyDesc->lKeyLen,
                             u16RecSize, pKeyDesc->lEngineParam2, pKeyDesc->lKeyType, 0)
                   : btrinit(achIndexNo, m_pbtcommo);
  if (r == -1) {
    zAssertText(0, "0");
    m_tValid = 0;
    return;
  }
  if (iOpenMode == keCreateNew || (iOpenMode == keOpenOrCreate && !FileExists(achName))) {
    errno = 0;
    if (creatbtr(m_pbtcommo) != 1) {
      m_eSetup = errno == ENOSPC ? eIErrDiskFull : eDErrCreate;
      zAssertText(0, "0");
      m_tValid = 0;
      return;
    }
    m_tCreated = 1;
  }
  AssertValid();
}

CDBIndexCbt::~CDBIndexCbt() {
  // Order matters: the block buffers and the open handle are both released through m_pbtcommo, so
  // btrterm and the delete must come last.
  ResetState();
  CDBIndexCbt::EClose();
  btrterm(m_pbtcommo);
  delete m_pbtcommo;
}

// Key type 0 is text and 1 is a four-byte integer. The typed lookups test this first and answer
// eIErrWrongKeyType before they touch the current position.
int CDBIndexCbt::TUsesStringKeys() { return m_pbtcommo->btkeytype == 0; }
int CDBIndexCbt::TUsesLongIntKeys() { return m_pbtcommo->btkeytype == 1; }
// A record size of 0 means variable length. It decides how btloc is read: as a record number from
// 1 for fixed records, as a byte offset for variable ones.
int CDBIndexCbt::TIsFixedRecSize() const { return GetnRecSize() != 0; }
int CDBIndexCbt::GetnRecSize() const { return m_pDatabaseCbt ? m_pDatabaseCbt->GetnRecSize() : 0; }
u16 CDBIndexCbt::Getu16RecSize() const { return m_pDatabaseCbt ? m_pDatabaseCbt->Getu16RecSize() : 0; }

zN16 CDBIndexCbt::EOpen(unsigned) {
  if (m_hfile) return eIErrAlreadyOpen;
  // An index whose constructor failed is refused here, so the B-tree library never gets a
  // half-prepared block to open.
  if (!m_tValid) return eDErrOpen;
  // The B-tree library holds the file open shared as the machine does with
  // the data file: while it is open, it cannot be deleted or replaced.
  int h = btopen(m_pbtcommo);
  if (h <= 0) return eDErrOpen;
  m_hfile = h;
  return 0;
}

zN16 CDBIndexCbt::EClose() {
  // Ends a block read while the B-tree block is still tied to the open file. On an index already
  // closed the rest does nothing and 0 is returned.
  ResetState();
  if (m_hfile) btclose(m_hfile, m_pbtcommo);
  m_hfile = 0;
  return 0;
}

void CDBIndexCbt::ResetState() {
  // Buffers exist only during a block read, so they are freed only then. The test stands before
  // the base class's reset so that it sees the mode of the read being ended.
  if (m_iBlkMode) {
    free_gtkey(m_pbtcommo);
    free_svkey(m_pbtcommo);
  }
  CDBIndex::ResetState();
}

i32 CDBIndexCbt::LGetFileLocation() { return m_pbtcommo->btloc; }
void CDBIndexCbt::SetFileLocation(i32 lBtloc) {
  m_pbtcommo->btloc = lBtloc;
  m_tIdentKnown = 0;
}

void CDBIndexCbt::AssertValid() {
  CDBIndex::AssertValid();
  // Exactly one of the two key generators must be set: the first test catches neither, the second
  // catches both.
  if (!m_pfnGenStringKey && !m_pfnGenLongKey) zAssertText(0, "m_pfnGenStringKey != 0");
  if (m_pfnGenStringKey && m_pfnGenLongKey) zAssertText(0, "0");
  zAssert(((CDBData*)m_pDBDataCbt) == m_pDBData);
}

// Only the key's own bytes and its terminator count (the rest of btkey is
// never read), so only they are cleared.
void CDBIndexCbt::prtKey(void* pvoidRecord) {
  // The extra byte is the terminator: a text key may fill all btkeylen bytes, and the memory past
  // the key must still end it.
  memset(m_pbtcommo->btkey, 0, size_t(m_pbtcommo->btkeylen) + 1);
  prtGenerateKey(pvoidRecord, m_pbtcommo->btkey, m_pbtcommo->btkeylen);
  // An integer key takes four bytes, so its terminator goes to index 4; a text key is ended at its
  // full length, and a shorter one already ends at the zeros set above.
  m_pbtcommo->btkey[m_pbtcommo->btkeytype == 1 ? 4 : m_pbtcommo->btkeylen] = '\0';
}

int CDBIndexCbt::prtCall(u16 u16Op, u16 uFlags, int hData) {
  // The operation and the flags are both set on each call, so a flag such as BTF_NOTEPUT or
  // BTF_ATLOC does not carry over into the next operation. Key, place and record pointers are
  // taken from the block as the caller left them.
  m_pbtcommo->btoptype = u16Op;
  m_pbtcommo->btflags = uFlags;
  return cbtree(hData, m_hfile, m_pbtcommo);
}

zN16 CDBIndexCbt::prtEBasicOp(u16 u16Op) {
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  int r = prtCall(u16Op, 0, m_pDBDataCbt->Gethfile());
  if (r == 0 && m_tPrimary) SetIdent(btentryid(m_pbtcommo));
  else m_tIdentKnown = 0;
  if (r == -1) return eIErrNotFound;
  return r ? eErrGeneral : 0;
}

// A positioning read: the index moves and the record of the entry it stands
// on is read. An entry that the record at its place does not confirm (left by
// an operation that could not finish, see CDatabaseCbt::TConfirms) is passed
// over in the direction of the read.
//
// No other program's insert or delete may come between finding the entry and
// reading its record. A record's place is written only by an insert into a
// place that a committed delete freed, and both commit in index 0: when index
// 0's newest commit is the same before the call and after the record was read
// and confirmed, the record read is the entry's. Otherwise the read is made
// again, and after a few tries under the shared side of the database's lock.
zN16 CDBIndexCbt::prtEReadAt(u16 u16Op, void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  // A retry must begin where the first try began. Standing on the fourth entry, BTNEXT moves to
  // the fifth; repeated without the restore it would return the sixth.
  TPos start;
  SavePos(&start);
  CDBIndexCbt* pIndex0 = m_pDatabaseCbt ? m_pDatabaseCbt->GetpIndex0Cbt() : 0;
  for (int attempt = 0;; ++attempt) {
    // Attempts 0, 1 and 2 run without the lock, and attempt 3 takes it and is the last. Without an
    // index 0 there is no commit number to compare, so the first attempt already locks.
    bool tLock = !pIndex0 || attempt >= 3;
    if (tLock && !m_pDBDataCbt->TReadLock(5)) return eIErrBusy;
    if (attempt > 0) RestorePos(start);
    unsigned long long ullBefore = 0, ullAfter = 1;
    if (!tLock && btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullBefore) != 0) tLock = true;
    zN16 e = prtEReadAtOnce(u16Op, start, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
    if (tLock) {
      m_pDBDataCbt->ReadUnlock();
      return e;
    }
    // Errors pass the same test as records: a "not found" may itself come from a commit made
    // during the search, so it too is returned only when the commit number did not change.
    if (btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullAfter) == 0 && ullAfter == ullBefore) return e;
  }
}

zN16 CDBIndexCbt::prtEReadAtOnce(u16 u16Op, const TPos& start, void* pvoidRecord, u16 u16MaxRecSize,
                                 u16* pu16ActualRecSize) {
  const char* achSought = start.achKey;
  size_t cbSought = m_pbtcommo->btkeytype == 1 ? 4 : strnlen(achSought, m_pbtcommo->btkeylen);
  zN16 e = prtEBasicOp(u16Op);
  u16 u16Step = (u16Op == BTPREV || u16Op == BTLAST) ? BTPREV : BTNEXT;
  while (e == 0) {
    errno = 0;
    e = prtEReadRaw(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
    // An entry of another index whose place lies past the records written
    // (an insert that did not end) is no record's either.
    bool tPastEnd = e == eErrGeneral && errno == 0 && !m_tPrimary;
    if (e && !tPastEnd) break;
    if (!e && (!m_pDatabaseCbt || m_pDatabaseCbt->TConfirms(this, pvoidRecord))) {
      CDBIndexCbt* pIndex0 = m_pDatabaseCbt ? m_pDatabaseCbt->GetpIndex0Cbt() : 0;
      if (pIndex0) SetIdent(btentryid(pIndex0->Getpbtcommo()));
      break;
    }
    e = prtEBasicOp(u16Step);
    if (e == 0 && (u16Op == BTFINDEQ || u16Op == BTFINDPFX)) {
      const char* k = m_pbtcommo->btkey;
      bool tSame = m_pbtcommo->btkeytype == 1 ? memcmp(k, achSought, 4) == 0
                   : u16Op == BTFINDPFX      ? strncmp(k, achSought, cbSought) == 0
                                             : strnlen(k, m_pbtcommo->btkeylen) == cbSought &&
                                              memcmp(k, achSought, cbSought) == 0;
      if (!tSame) e = eIErrNotFound;
    }
  }
  return e;
}

zN16 CDBIndexCbt::prtEReadRaw(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  // For fixed records the caller's buffer must hold a whole record: this path neither looks at
  // u16MaxRecSize nor sets pu16ActualRecSize.
  if (TIsFixedRecSize()) return prtEReadFixed(pvoidRecord);
  return prtEReadVar(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadFirstExactMatch(i32 lKey, void* pvoidRecord, u16 u16MaxRecSize,
                                       u16* pu16ActualRecSize) {
  if (!TUsesLongIntKeys()) return eIErrWrongKeyType;
  memset(m_pbtcommo->btkey, 0, sizeof m_pbtcommo->btkey);
  memcpy(m_pbtcommo->btkey, &lKey, 4);
  // No place left by an earlier call may go with the new key. Real places are above 0.
  m_pbtcommo->btloc = 0;
  return prtEReadAt(BTFINDEQ, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::prtECheckText(const char* ksz) {
  if (!ksz) return eIErrEmptyKey;
  size_t n = strlen(ksz);
  // The length is checked before btkey is touched, so a refused text leaves the current position
  // as it was. With a key length of 10, ten characters pass and eleven give eIErrKeyTooLong.
  if (n > m_pbtcommo->btkeylen) return eIErrKeyTooLong;
  if (n == 0) return eIErrEmptyKey;
  memset(m_pbtcommo->btkey, 0, sizeof m_pbtcommo->btkey);
  memcpy(m_pbtcommo->btkey, ksz, n);
  return 0;
}

zN16 CDBIndexCbt::EReadFirstExactMatch(const char* kszKey, void* pvoidRecord, u16 u16MaxRecSize,
                                       u16* pu16ActualRecSize) {
  if (!TUsesStringKeys()) return eIErrWrongKeyType;
  zN16 e = prtECheckText(kszKey);
  if (e) return e;
  m_pbtcommo->btloc = 0;
  return prtEReadAt(BTFINDEQ, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                         u16* pu16ActualRecSize) {
  if (!TUsesStringKeys()) {
    zAssertText(0, "eIErrWrongKeyType == 0");
    return eIErrWrongKeyType;
  }
  // An empty prefix is refused here, whereas EBlkReadFirstPartialMatch accepts one.
  zN16 e = prtECheckText(kszPrefix);
  if (e) return e;
  m_pbtcommo->btloc = 0;
  return prtEReadAt(BTFINDPFX, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadFirstRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  return prtEReadAt(BTFIRST, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadLastRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  return prtEReadAt(BTLAST, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadNextRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  // Next and previous start from the key and place now in the B-tree block. Code that changes
  // either for a test must put them back, as THasEntryKeep does, or the walk goes on from
  // elsewhere.
  return prtEReadAt(BTNEXT, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadPrevRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  return prtEReadAt(BTPREV, pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::prtEReadFixed(void* pvoidRecord) {
  zAssertText(pvoidRecord, "pvoidRecord");
  if (!pvoidRecord) return eErrGeneral;
  int h = m_pDBDataCbt->Gethfile();
  if (h <= 0) return eIErrBadHandle;
  unsigned cb = Getu16RecSize();
  // During a block read the record just after the last one it returned.
  long lPos = m_iBlkMode ? m_lBlkNext : long(m_pbtcommo->btloc - 1) * m_pbtcommo->btreclen;
  if (!m_iBlkMode && m_pbtcommo->btloc <= 0) return eIErrSeek;
  return prtEReadFixedAt(lPos, pvoidRecord, cb);
}

// Reads cb bytes at lPos of the data file: through its map, else the runtime.
zN16 CDBIndexCbt::prtEReadFixedAt(long lPos, void* pvoidRecord, unsigned cb) {
  int h = m_pDBDataCbt->Gethfile();
  if (h <= 0) return eIErrBadHandle;
  // Remembered for prtEReadFixed during a block read: a record of 100 bytes at 200 leaves 300
  // here, even when the read below fails.
  m_lBlkNext = lPos + long(cb);
  errno = 0;
  int iMapped = m_pDBDataCbt->IReadMapped(lPos, pvoidRecord, cb);
  // Above 0 the map has served the read, below 0 it met a fault whose errno is set, and 0 means it
  // could not serve the range, so the runtime reads the file instead.
  if (iMapped > 0) return 0;
  if (iMapped < 0) return ReadFailure();
  if (_lseek(h, lPos, SEEK_SET) != lPos) return eIErrSeek;
  // Cleared again because the attempt through the map may have set errno; otherwise a short read
  // would look like a system error.
  errno = 0;
  if (_read(h, pvoidRecord, cb) != int(cb)) return ReadFailure();
  return 0;
}

// Reads the record on which the index stands again, under the shared lock: the
// entry must still be there and the record at its place must be its own
// (another program may have deleted it and put another record there), else
// 2000 and nothing read is the answer.
zN16 CDBIndexCbt::prtEReadCurrent(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  if (m_iBlkMode) return prtEReadRaw(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
  if (!m_hfile) return eIErrNotOpen;
  CDBIndexCbt* pIndex0 = m_pDatabaseCbt ? m_pDatabaseCbt->GetpIndex0Cbt() : 0;
  // Read into a buffer of its own: a record that is not the entry's never
  // reaches the caller.
  int tFixed = TIsFixedRecSize();
  u16 u16Room = tFixed ? Getu16RecSize() : u16MaxRecSize;
  std::vector<char> scratch(u16Room ? u16Room : 1);
  for (int attempt = 0;; ++attempt) {
    bool tLock = !pIndex0 || attempt >= 3;  // as in prtEReadAt
    if (tLock && !m_pDBDataCbt->TReadLock(5)) return eIErrBusy;
    unsigned long long ullBefore = 0, ullAfter = 1;
    if (!tLock && btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullBefore) != 0) tLock = true;
    errno = 0;
    u16 cb = 0;
    zN16 e = THasCurrent() ? prtEReadRaw(scratch.data(), u16Room, &cb) : zN16(eIErrNotFound);
    if (e == eErrGeneral && errno == 0 && !m_tPrimary) e = eIErrNotFound;  // past the records written
    if (e == 0 && m_pDatabaseCbt && !m_pDatabaseCbt->TConfirms(this, scratch.data())) e = eIErrNotFound;
    // The same key at the same place may be another record's by now: one
    // that another program inserted after deleting this one.
    if (e == 0 && pIndex0 && m_tIdentKnown && btentryid(pIndex0->Getpbtcommo()) != m_ullIdent) e = eIErrNotFound;
    if (e == 0) {
      memcpy(pvoidRecord, scratch.data(), tFixed ? scratch.size() : cb);
      if (pu16ActualRecSize) *pu16ActualRecSize = cb;
    } else if (e == eIErrBufferTooSmall && pu16ActualRecSize) {
      *pu16ActualRecSize = 0;
    }
    if (tLock) {
      m_pDBDataCbt->ReadUnlock();
      return e;
    }
    if (btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullAfter) == 0 && ullAfter == ullBefore) return e;
  }
}

zN16 CDBIndexCbt::EReadFixedLenRec(void* pvoidRecord) {
  zAssertText(pvoidRecord, "pvoidRecord");
  if (!pvoidRecord) return eErrGeneral;
  // The size limit and the null pointer are mere fillers: the fixed-length path uses neither of
  // them.
  return prtEReadCurrent(pvoidRecord, 0xFFFF, 0);
}

zN16 CDBIndexCbt::EReadCurrentFixedLenRec(void* pvoidRecord, u16, u16*) {
  // Reads straight from the current place, without the entry check, the confirmation or the retry
  // that EReadFixedLenRec goes through.
  return prtEReadFixed(pvoidRecord);
}

zN16 CDBIndexCbt::prtEReadVar(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  if (!pvoidRecord || !pu16ActualRecSize) return eErrGeneral;
  *pu16ActualRecSize = 0;
  int h = m_pDBDataCbt->Gethfile();
  if (h <= 0) return eIErrBadHandle;
  u16 cb = btsizvar(h, m_pbtcommo->btloc);
  if (cb == 0) return eIErrNoRecSize;
  // The actual size is still 0 when the buffer is too small, so the caller learns of the failure
  // from the code alone and not from a length.
  if (cb > u16MaxRecSize) return eIErrBufferTooSmall;
  *pu16ActualRecSize = cb;
  if (!m_iBlkMode) {
    // For variable-length records btloc is itself the byte offset, with no record length to
    // multiply by.
    long lPos = m_pbtcommo->btloc;
    if (_lseek(h, lPos, SEEK_SET) != lPos) return eIErrSeek;
  }
  errno = 0;
  if (_read(h, pvoidRecord, cb) != int(cb)) return ReadFailure();
  return 0;
}

zN16 CDBIndexCbt::EReadVarLenRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  zAssertText(pvoidRecord, "pvoidRecord");
  zAssert((zN16) u16MaxRecSize > 0);
  zAssertText(pu16ActualRecSize, "pu16ActualRecSize");
  if (!pvoidRecord || !pu16ActualRecSize) return eErrGeneral;
  *pu16ActualRecSize = 0;
  return prtEReadCurrent(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EReadCurrentVarLenRec(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  zAssertText(pvoidRecord, "pvoidRecord");
  return prtEReadVar(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::prtEInsert(void* pvoidRecord, u16 u16RecSize, void* pvNote, u16 cbNote) {
  btcommo* p = m_pbtcommo;
  // The primary index inserts record and entry together and finds the place itself. Any other
  // index inserts only the entry, for the place already in btloc, so the caller must have set that
  // first.
  u16 u16Op = m_tPrimary ? (m_tUniqueKeys ? BTINSRECU : BTINSREC) : (m_tUniqueKeys ? BTINSKEYU : BTINSKEY);
  prtKey(pvoidRecord);
  if (!m_hfile) return eIErrNotOpen;
  int hData = m_pDBDataCbt->Gethfile();
  if (m_tPrimary && hData <= 0) return eIErrBadHandle;
  // With fixed records btreclen keeps the value from the setup, since offsets are computed from
  // it; only variable-length records bring their own size.
  if (!TIsFixedRecSize()) p->btreclen = u16RecSize;
  // The primary index writes the record into its new place before the entry
  // becomes visible, so that no entry ever points at a record not written.
  p->btrecdata = m_tPrimary ? pvoidRecord : 0;
  p->btnote = pvNote;
  p->btnotelen = cbNote;
  errno = 0;
  // The note goes in with the same B-tree call as the entry, so no second call is needed to store
  // it.
  int r = prtCall(u16Op, pvNote ? BTF_NOTEPUT : 0, hData);
  // The pointers belong to the caller and may not outlive this call, while the block is used again
  // by the next one, so they are dropped on success and failure alike.
  p->btrecdata = 0;
  p->btnote = 0;
  p->btnotelen = 0;
  if (r == 0) return 0;
  // Duplicates are an error only for unique keys; otherwise -2 falls through to the general
  // failure codes.
  if (m_tUniqueKeys && r == -2) return eIErrDuplicateKey;
  return InsertFailure(r, TIsFixedRecSize() ? eIErrInsert : eErrGeneral);
}

zN16 CDBIndexCbt::EInsertFixedLenRec(void* pvoidRecord) {
  zAssert(GetnRecSize() != 0);
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  return prtEInsert(pvoidRecord, Getu16RecSize(), 0, 0);
}

zN16 CDBIndexCbt::EInsertVarLenRec(void* pvoidRecord, u16 u16RecSize) {
  zAssert(GetnRecSize() == 0);
  ResetState();
  return prtEInsert(pvoidRecord, u16RecSize, 0, 0);
}

zN16 CDBIndexCbt::EInsertPrimary(void* pvoidRecord, u16 u16RecSize, void* pvNote, u16 cbNote) {
  ResetState();
  return prtEInsert(pvoidRecord, u16RecSize, pvNote, cbNote);
}

zN16 CDBIndexCbt::prtEDelRecHelper(u16 uFlags) {
  // Deletes the entry on which the index stands, so a successful search must come directly before
  // it.
  int r = prtCall(m_tPrimary ? BTDELREC : BTDELKEY, uFlags, m_pDBDataCbt->Gethfile());
  return r ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::EDeleteRec(void* pvoidRecord, i32 lBtloc) { return EDeleteRecFlags(pvoidRecord, lBtloc, 0); }

zN16 CDBIndexCbt::EDeleteRecFlags(void* pvoidRecord, i32 lBtloc, u16 uFlags) {
  zAssert(lBtloc > 0);
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  btcommo* p = m_pbtcommo;
  prtKey(pvoidRecord);
  // The two failures differ: eIErrNoMatch says that the key is not in the index, eIErrLocNotFound
  // below that the key exists but not for this place.
  if (prtCall(BTFINDEQ, 0, 0) != 0) return eIErrNoMatch;
  if (p->btloc == lBtloc) return prtEDelRecHelper(uFlags);
  // Entries of one key lie in the order of their places, so the entry of
  // this record among the duplicates is found at once instead of by walking
  // (and reading) every record with the same key.
  prtKey(pvoidRecord);
  // Say one key has entries at places 3, 8 and 12 and place 8 is to go. The first search stops at
  // 3, and this one asks for the key together with 8.
  p->btloc = lBtloc;
  if (prtCall(BTFINDENT, 0, 0) != 0) return eIErrLocNotFound;
  return prtEDelRecHelper(uFlags);
}

// Stands on the entry; index 0 learns the record's number with it, another
// index forgets the number it knew.
int CDBIndexCbt::THasEntry(void* pvoidRecord, i32 lBtloc) {
  ResetState();
  m_tIdentKnown = 0;
  if (!m_hfile) return 0;
  prtKey(pvoidRecord);
  m_pbtcommo->btloc = lBtloc;
  int t = prtCall(BTFINDENT, 0, 0) == 0;
  if (t && m_tPrimary) SetIdent(btentryid(m_pbtcommo));
  return t;
}

zN16 CDBIndexCbt::EInsertKeyAt(void* pvoidRecord, i32 lBtloc) {
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  prtKey(pvoidRecord);
  m_pbtcommo->btloc = lBtloc;
  errno = 0;
  // Adds just the entry, even on the primary index: the record at lBtloc must be written by
  // someone else.
  int r = prtCall(m_tUniqueKeys ? BTINSKEYU : BTINSKEY, 0, m_pDBDataCbt->Gethfile());
  if (r == 0) return 0;
  if (m_tUniqueKeys && r == -2) return eIErrDuplicateKey;
  return InsertFailure(r, eIErrInsert);
}

zN16 CDBIndexCbt::EDeleteEntry(void* pvoidRecord, i32 lBtloc, u16 uFlags) {
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  prtKey(pvoidRecord);
  m_pbtcommo->btloc = lBtloc;
  errno = 0;
  // One call does the search and the delete: the key and place set above name the entry, and -1
  // says that it is not there. EDeleteRecFlags searches first instead.
  int r = prtCall(m_tPrimary ? BTDELREC : BTDELKEY, uFlags, m_pDBDataCbt->Gethfile());
  if (r == -1) return eIErrLocNotFound;
  if (r == BTERR_WRITE) return errno == ENOSPC ? eIErrDiskFull : eErrGeneral;
  return r ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::ENotePut(const void* pvNote, u16 cbNote) {
  if (!m_hfile) return eIErrNotOpen;
  // The const is cast away only because the block's pointer also serves ENoteGet, which has the
  // library write through it.
  m_pbtcommo->btnote = const_cast<void*>(pvNote);
  m_pbtcommo->btnotelen = cbNote;
  int r = prtCall(BTNOTEPUT, 0, 0);
  m_pbtcommo->btnote = 0;
  m_pbtcommo->btnotelen = 0;
  return r ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::ENoteGet(void* pvNote, u16 cbRoom, u16* pcbNote) {
  if (!m_hfile) return eIErrNotOpen;
  m_pbtcommo->btnote = pvNote;
  // btnotelen works both ways: it goes in as the room in the buffer and comes back as the length
  // of the note, so it must be read before it is cleared below.
  m_pbtcommo->btnotelen = cbRoom;
  int r = prtCall(BTNOTEGET, 0, 0);
  *pcbNote = r == 0 ? m_pbtcommo->btnotelen : 0;
  m_pbtcommo->btnote = 0;
  m_pbtcommo->btnotelen = 0;
  if (r == -1) return eIErrNotFound;
  return r ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::ENoteDel() {
  if (!m_hfile) return eIErrNotOpen;
  return prtCall(BTNOTEDEL, 0, 0) ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::ECheckData() {
  if (!m_hfile) return eIErrNotOpen;
  int h = m_pDBDataCbt->Gethfile();
  if (h <= 0) return eDErrOpen;
  // A failed check gives the same code as a data file that is not open, so callers can treat both
  // as a failed open.
  return prtCall(BTDATCHECK, 0, h) ? eDErrOpen : 0;
}

zN16 CDBIndexCbt::EInsertPrimaryAt(void* pvoidRecord, u16 u16RecSize, i32 lLoc) {
  ResetState();
  btcommo* p = m_pbtcommo;
  u16 u16Op = m_tUniqueKeys ? BTINSRECU : BTINSREC;
  prtKey(pvoidRecord);
  if (!m_hfile) return eIErrNotOpen;
  int hData = m_pDBDataCbt->Gethfile();
  if (hData <= 0) return eIErrBadHandle;
  if (!TIsFixedRecSize()) p->btreclen = u16RecSize;
  p->btrecdata = pvoidRecord;
  // As prtEInsert does for the primary index, except that the caller chooses the place: BTF_ATLOC
  // makes the insert use this btloc.
  p->btloc = lLoc;
  errno = 0;
  int r = prtCall(u16Op, BTF_ATLOC, hData);
  p->btrecdata = 0;
  if (r == 0) return 0;
  if (m_tUniqueKeys && r == -2) return eIErrDuplicateKey;
  return InsertFailure(r, TIsFixedRecSize() ? eIErrInsert : eErrGeneral);
}

zN16 CDBIndexCbt::EReplacePrimary(void* pvOld, void* pvNew, i32 lLoc) {
  ResetState();
  if (!m_hfile) return eIErrNotOpen;
  if (!TIsFixedRecSize()) return eErrGeneral;
  int hData = m_pDBDataCbt->Gethfile();
  if (hData <= 0) return eIErrBadHandle;
  btcommo* p = m_pbtcommo;
  char achOld[BT_MAXKEYLEN + 1];
  prtKey(pvOld);
  memcpy(achOld, p->btkey, sizeof achOld);
  prtKey(pvNew);
  p->btkeyold = achOld;
  p->btrecdata = pvNew;
  p->btloc = lLoc;
  errno = 0;
  int r = prtCall(m_tUniqueKeys ? BTREPLRECU : BTREPLREC, 0, hData);
  p->btkeyold = 0;
  p->btrecdata = 0;
  if (r == 0) {
    SetIdent(btentryid(p));
    return 0;
  }
  if (r == -1) return eIErrLocNotFound;
  if (m_tUniqueKeys && r == -2) return eIErrDuplicateKey;
  return InsertFailure(r, eIErrInsert);
}

zN16 CDBIndexCbt::EPeekLoc(u16 u16RecSize, i32* plLoc) {
  if (!m_hfile) return eIErrNotOpen;
  // The place asked for depends on the size of the record to come, so a variable-length size must
  // be set before the question.
  if (!TIsFixedRecSize()) m_pbtcommo->btreclen = u16RecSize;
  return btpeekloc(m_hfile, m_pbtcommo, plLoc) ? eErrGeneral : 0;
}

zN16 CDBIndexCbt::ECount(u32* pn) {
  if (!m_hfile) return eIErrNotOpen;
  return btcount(m_hfile, pn) ? eErrGeneral : 0;
}

void CDBIndexCbt::SavePos(TPos* pPos) const {
  pPos->lLoc = m_pbtcommo->btloc;
  memcpy(pPos->achKey, m_pbtcommo->btkey, size_t(m_pbtcommo->btkeylen) + 1);
  pPos->ullIdent = m_ullIdent;
  pPos->tIdentKnown = m_tIdentKnown;
}

void CDBIndexCbt::RestorePos(const TPos& pos) {
  m_pbtcommo->btloc = pos.lLoc;
  memcpy(m_pbtcommo->btkey, pos.achKey, size_t(m_pbtcommo->btkeylen) + 1);
  m_ullIdent = pos.ullIdent;
  m_tIdentKnown = pos.tIdentKnown;
}

int CDBIndexCbt::THasCurrent() {
  if (!m_hfile || m_pbtcommo->btloc <= 0) return 0;
  TPos pos;
  SavePos(&pos);
  // Looks for the exact pair of key and place. The position is put back whatever the result, so a
  // reader can still step on from an entry that has since been deleted.
  int t = prtCall(BTFINDENT, 0, 0) == 0;
  RestorePos(pos);
  return t;
}

int CDBIndexCbt::THasEntryKeep(void* pvoidRecord, i32 lBtloc) {
  if (!m_hfile) return 0;
  TPos pos;
  SavePos(&pos);
  prtKey(pvoidRecord);
  m_pbtcommo->btloc = lBtloc;
  int t = prtCall(BTFINDENT, 0, 0) == 0;
  RestorePos(pos);
  return t;
}

// The record's key is made in a buffer of its own: the index's position is
// not touched.
int CDBIndexCbt::TKeyIsCurrent(void* pvoidRecord) {
  const btcommo* p = m_pbtcommo;
  char ach[sizeof p->btkey];
  memset(ach, 0, size_t(p->btkeylen) + 1);
  prtGenerateKey(pvoidRecord, ach, p->btkeylen);
  if (p->btkeytype == 1) return memcmp(ach, p->btkey, 4) == 0;
  ach[p->btkeylen] = '\0';
  size_t n = strnlen(ach, p->btkeylen);
  return strnlen(p->btkey, p->btkeylen) == n && memcmp(ach, p->btkey, n) == 0;
}

int CDBIndexCbt::TSameKey(void* pvA, void* pvB) {
  TPos pos;
  SavePos(&pos);
  prtKey(pvA);
  char ach[BT_MAXKEYLEN + 1];
  memcpy(ach, m_pbtcommo->btkey, sizeof ach);
  prtKey(pvB);
  int t = memcmp(ach, m_pbtcommo->btkey, m_pbtcommo->btkeytype == 1 ? 4 : size_t(m_pbtcommo->btkeylen) + 1) == 0;
  RestorePos(pos);
  return t;
}

void CDBIndexCbt::StandOn(void* pvRecord, i32 lLoc, unsigned long long ull) {
  ResetState();
  prtKey(pvRecord);
  m_pbtcommo->btloc = lLoc;
  SetIdent(ull);
}

// Moves one step without reading or confirming a record. With EReadRaw and EDeleteCurrentEntry a
// caller can visit and remove entries that the ordinary reads pass over.
zN16 CDBIndexCbt::EStepRaw(u16 u16Op) { return prtEBasicOp(u16Op); }

zN16 CDBIndexCbt::EReadRaw(void* pvoidRecord, u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  return prtEReadRaw(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EDeleteCurrentEntry() {
  if (!m_hfile) return eIErrNotOpen;
  // The key is not rebuilt from a record: the key and place as they stand name the entry, so
  // nothing may change them between the step and this call.
  int r = prtCall(m_tPrimary ? BTDELREC : BTDELKEY, 0, m_pDBDataCbt->Gethfile());
  if (r == -1) return eIErrLocNotFound;
  if (r == BTERR_WRITE) return errno == ENOSPC ? eIErrDiskFull : eErrGeneral;
  return r ? eErrGeneral : 0;
}

// Block reads.

// Reads the record of the block's entry at the block position. The block is
// what the index held when it was fetched: an entry counts only when index 0
// confirms its record now (as for every other read, see prtEReadAt), and one
// it does not is passed over (kBlkSkip).
zN16 CDBIndexCbt::prtEBlkReadEntry(void* pvoidRecord, u16 u16MaxRecSize) {
  btcommo* p = m_pbtcommo;
  char* pEntry = p->btkeyblk ? p->btkeyblk[m_iBlkPos] : 0;
  if (!pEntry) return 0x7FFF;  // the caller ends the read with its own result
  i32 lLoc;
  memcpy(&lLoc, pEntry, 4);
  int h = m_pDBDataCbt->Gethfile();
  long lPos = p->btreclen ? long(lLoc - 1) * p->btreclen : long(lLoc);
  if (h <= 0 || lLoc <= 0) {
    ResetState();
    return eIErrSeek;
  }
  unsigned cb = Getu16RecSize();
  if (cb == 0) return eIErrNoRecSize;
  if (cb > u16MaxRecSize) return eIErrBufferTooSmall;
  zAssertText(pvoidRecord, "pvoidRecord");
  if (!pvoidRecord) return eErrGeneral;
  CDBIndexCbt* pIndex0 = m_pDatabaseCbt ? m_pDatabaseCbt->GetpIndex0Cbt() : 0;
  if (m_vBlkRec.size() < cb) m_vBlkRec.resize(cb);
  char* v = m_vBlkRec.data();
  u16 u16Op = p->btoptype;  // the block read's own, kept across the checks
  for (int attempt = 0;; ++attempt) {
    bool tLock = !pIndex0 || attempt >= 3;
    if (tLock && !m_pDBDataCbt->TReadLock(5)) return eIErrBusy;
    unsigned long long ullBefore = 0, ullAfter = 1;
    if (!tLock && btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullBefore) != 0) tLock = true;
    errno = 0;
    zN16 e = prtEReadFixedAt(lPos, v, cb);
    // An entry whose place lies past the records written (an insert that did
    // not end) is no record's either.
    bool tPastEnd = e == eErrGeneral && errno == 0 && !m_tPrimary;
    if (tPastEnd) e = 0;
    int tConfirmed = 0;
    if (e == 0 && !tPastEnd) {
      // The index stands on the block's entry for the check, and where the
      // block read keeps it afterwards. A block of index 0 fetched in the
      // commit that is still its newest holds entries that index 0 holds:
      // the record's key is all there is to check.
      TPos pos;
      SavePos(&pos);
      memset(p->btkey, 0, size_t(p->btkeylen) + 1);
      memcpy(p->btkey, pEntry + 4, p->btkeytype == 1 ? 4 : p->btkeylen);
      p->btloc = lLoc;
      if (m_tPrimary && !tLock && ullBefore == btreadtxn(p)) {
        if (const void* pvPend = PendingRecord(lLoc)) memcpy(v, pvPend, cb);
        tConfirmed = TKeyIsCurrent(v);
      } else {
        tConfirmed = !m_pDatabaseCbt || m_pDatabaseCbt->TConfirms(this, v, 1);
      }
      RestorePos(pos);
      p->btoptype = u16Op;
    }
    if (tLock) m_pDBDataCbt->ReadUnlock();
    if (tLock || (btlasttxn(pIndex0->Gethfile(), pIndex0->Getpbtcommo(), &ullAfter) == 0 && ullAfter == ullBefore)) {
      m_lBlkNext = lPos + long(cb);
      if (e == eIErrSeek) ResetState();
      if (e) return e;
      ++m_iBlkPos;
      if (!tConfirmed) return kBlkSkip;
      memcpy(pvoidRecord, v, cb);
      return 0;
    }
  }
}

zN16 CDBIndexCbt::EBlkReadFirstPartialMatch(i32 lPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                            u16* pu16ActualRecSize) {
  if (!TUsesLongIntKeys()) return eIErrWrongKeyType;
  ResetState();
  m_iBlkMode = 1;
  m_pbtcommo->btoptype = GETKEYS;
  memset(m_pbtcommo->btkey, 0, sizeof m_pbtcommo->btkey);
  memcpy(m_pbtcommo->btkey, &lPrefix, 4);
  m_pbtcommo->btloc = 0;
  // Makes the block look used up, so that the shared code in EBlkReadNextPartialMatch fetches the
  // first one.
  m_iBlkPos = m_pbtcommo->btblkkeys;
  return EBlkReadNextPartialMatch(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EBlkReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, u16 u16MaxRecSize,
                                            u16* pu16ActualRecSize) {
  if (!TUsesStringKeys()) {
    zAssertText(0, "eIErrWrongKeyType == 0");
    return eIErrWrongKeyType;
  }
  if (!kszPrefix) kszPrefix = "";
  size_t n = strlen(kszPrefix);
  // Checked before the reset, so a prefix that is too long does not end a block read already
  // running.
  if (n > m_pbtcommo->btkeylen) return eIErrKeyTooLong;
  ResetState();
  m_iBlkMode = 1;
  m_pbtcommo->btoptype = GETKEYS;
  memset(m_pbtcommo->btkey, 0, sizeof m_pbtcommo->btkey);
  memcpy(m_pbtcommo->btkey, kszPrefix, n);
  m_pbtcommo->btloc = 0;
  m_iBlkPos = m_pbtcommo->btblkkeys;
  return EBlkReadNextPartialMatch(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

zN16 CDBIndexCbt::EBlkReadNextPartialMatch(void* pvoidRecord, u16 u16MaxRecSize, u16*) {
  if (m_iBlkMode != 1) {
    zAssertText(0, "0");
    return eIErrBlkNoFirst;
  }
  btcommo* p = m_pbtcommo;
  if (m_iBlkPos >= p->btblkkeys) {
    free_gtkey(p);
    p->btoptype = GETKEYS;
    zAssert(m_pbtcommo->btoptype == GETKEYS);
    int r = cbtree(0, m_hfile, p);
    if (r) {
      ResetState();
      return r == -2 ? eIErrNoMatch : eIErrNotFound;
    }
    m_iBlkPos = 0;
  }
  zN16 e = prtEBlkReadEntry(pvoidRecord, u16MaxRecSize);
  if (e == 0x7FFF) {
    ResetState();
    return eIErrNoMatch;
  }
  return e == kBlkSkip ? EBlkReadNextPartialMatch(pvoidRecord, u16MaxRecSize, 0) : e;
}

zN16 CDBIndexCbt::EBlkReadNextRec(void* pvoidRecord, u16 u16MaxRecSize, u16*) {
  btcommo* p = m_pbtcommo;
  if (m_iBlkMode == 1) {
    zAssertText(0, "0");
    ResetState();
    return eIErrBlkMode;
  }
  if (m_iBlkMode == 0) {
    ResetState();
    m_iBlkMode = 2;
    p->btoptype = GETNBLK;
    m_iBlkPos = p->btblkkeys;
  }
  if (m_iBlkPos >= p->btblkkeys) {
    free_gtkey(p);
    zAssert(m_pbtcommo->btoptype == GETNBLK);
    int r = cbgetblk(m_hfile, p);
    if (r) {
      ResetState();
      return r == -2 ? eIErrBlkEnd : eIErrNotFound;
    }
    m_iBlkPos = 0;
  }
  zN16 e = prtEBlkReadEntry(pvoidRecord, u16MaxRecSize);
  if (e == 0x7FFF) {
    ResetState();
    return eIErrBlkEnd;
  }
  return e == kBlkSkip ? EBlkReadNextRec(pvoidRecord, u16MaxRecSize, 0) : e;
}
