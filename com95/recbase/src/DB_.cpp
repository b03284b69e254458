// CDatabase, the abstract database, and CDBCloser.
#include "DB_.h"

#include <w95/assert.h>

#include <cstring>
#include <new>

#include "DB_DAT.h"
#include "DB_IDX.h"
#include "PCH.h"

// Joins one data file and a null-ended table of indexes into a single database. Both pointers
// start null here, and EOpen answers eDErrOpen until they are filled in. Reads name an index by
// number, which prtGetpIndex checks before the call goes on to that index. CDBCloser ties an open
// to a scope: its constructor opens and its destructor closes. Bad constructor arguments only
// clear m_tValid, so callers must ask GettValid.
CDatabase::CDatabase(CErrorMgr* pErrMgr, const char* kszDatabaseName, TIndexInfo* aIndexInfo,
                     u16 u16RecSize, int)
    : m_tShowLogMessage(1),
      m_nOpenCount(0),
      m_pchLastOpenFile(new CPch("")),
      m_iLastOpenLine(0),
      m_pDBData(0),
      m_pErrMgr(pErrMgr),
      m_apDBIndex(0),
      m_tValid(1),
      m_tOpen(0),
      m_u16RecSize(u16RecSize) {
  // Set first, so that a refused name still leaves a terminated, empty string.
  m_szDatabaseName[0] = '\0';
  zAssert(aIndexInfo != 0);
  if (aIndexInfo) zAssert(!aIndexInfo[0].TIsEndMarker());
  if (!aIndexInfo || aIndexInfo[0].TIsEndMarker()) m_tValid = 0;
  if (kszDatabaseName && strlen(kszDatabaseName) <= keMaxDatabaseNameLen) {
    strcpy(m_szDatabaseName, kszDatabaseName);
  } else {
    zAssert(kszDatabaseName && strlen(kszDatabaseName) <= keMaxDatabaseNameLen);
    m_tValid = 0;
  }
}

// The close has to come before the deletes because it calls into the data file and the indexes.
// Both belong to this object, as does the table that holds the index pointers.
CDatabase::~CDatabase() {
  // With no open outstanding, the close below still lowers the count, from 0 to -1.
  if (m_nOpenCount == 0) m_tShowLogMessage = 0;
  CDatabase::EClose(__FILE__, __LINE__);
  delete m_pDBData;
  m_pDBData = 0;
  if (m_apDBIndex) {
    for (int i = 0; m_apDBIndex[i]; ++i) delete m_apDBIndex[i];
    delete[] m_apDBIndex;
    m_apDBIndex = 0;
  }
  delete m_pchLastOpenFile;
}

void CDatabase::prtLogOpen(const char* kszFile, int iLine) {
  *m_pchLastOpenFile = CPch(kszFile ? kszFile : "");
  m_iLastOpenLine = iLine;
  ++m_nOpenCount;
}

void CDatabase::prtLogClose(const char*, int) { --m_nOpenCount; }

// Opens the data file, then the indexes in table order, and returns the first error at once.
// m_tOpen is set only after the last index has opened. The attempt is logged before any check, so
// a failed open raises m_nOpenCount too.
zN16 CDatabase::EOpen(const char* kszFile, int iLine) {
  prtLogOpen(kszFile, iLine);
  if (!m_pDBData || !m_apDBIndex) return eDErrOpen;
  zN16 e = m_pDBData->EOpen(2);
  if (e) return e;
  for (int i = 0; m_apDBIndex[i]; ++i) {
    e = m_apDBIndex[i]->EOpen(0x42);
    if (e) return e;
  }
  m_tOpen = 1;
  return 0;
}

// Goes on after a failure so that every index still gets its close; any failure is reported as
// eErrGeneral, whatever the file itself answered. Null members are skipped, which lets the
// destructor call this on a database that was never filled in.
zN16 CDatabase::EClose(const char* kszFile, int iLine) {
  prtLogClose(kszFile, iLine);
  m_tOpen = 0;
  zN16 eResult = 0;
  if (m_pDBData && m_pDBData->EClose()) eResult = eErrGeneral;
  if (m_apDBIndex)
    for (int i = 0; m_apDBIndex[i]; ++i)
      if (m_apDBIndex[i]->EClose()) eResult = eErrGeneral;
  return eResult;
}

int CDatabase::GettValid() {
  if (!m_tValid || !m_pDBData || !m_pDBData->GettValid() || !m_apDBIndex) return 0;
  for (int i = 0; m_apDBIndex[i]; ++i)
    if (!m_apDBIndex[i]->GettValid()) return 0;
  return 1;
}

// An index number outside the table also answers 0, so 0 does not prove that the index uses long
// keys.
int CDatabase::TIndexUsesStringKeys(int iIndex) {
  CDBIndex* p = prtGetpIndex(iIndex);
  return p ? p->TUsesStringKeys() : 0;
}

int CDatabase::TIndexUsesLongIntKeys(int iIndex) {
  CDBIndex* p = prtGetpIndex(iIndex);
  return p ? p->TUsesLongIntKeys() : 0;
}

// The table stores no length; the count is found by walking to the null entry, which must
// therefore always be there.
int CDatabase::prtGetnIndexes() const {
  if (!m_apDBIndex) return 0;
  int n = 0;
  while (m_apDBIndex[n]) ++n;
  return n;
}

CDBIndex* CDatabase::prtGetpIndex(int i) {
  zAssert(m_apDBIndex != 0);
  if (!m_apDBIndex) return 0;
  zAssert((zN16) i >= 0);
  zAssert((zN16) i < prtGetnIndexes());
  // Tests the full int, where the assertions above see only the value narrowed to zN16: 65536
  // narrows to 0 there but is refused here.
  if (i < 0 || i >= prtGetnIndexes()) return 0;
  CDBIndex* pDBIndex = m_apDBIndex[i];
  zAssert(pDBIndex != 0);
  return pDBIndex;
}

// Once stored, the index is deleted by the destructor. If the allocation fails, the old table
// stays as it was and the new index is not taken over.
zN16 CDatabase::prtEAppendIndexPtr(CDBIndex* pDBIndex) {
  int n = prtGetnIndexes();
  // One slot for the new index and one for the null: with n = 2 the table gets 4 slots, the new
  // index in slot 2 and the null in slot 3.
  CDBIndex** ap = new (std::nothrow) CDBIndex*[n + 2];
  if (!ap) return eErrGeneral;
  for (int i = 0; i < n; ++i) ap[i] = m_apDBIndex[i];
  ap[n] = pDBIndex;
  ap[n + 1] = 0;
  delete[] m_apDBIndex;
  m_apDBIndex = ap;
  return 0;
}

void CDatabase::AssertValid() { zAssert(m_pDBData != 0); }

// Reads are forwarded to the index; an index number outside the table (which
// the assertions report) answers eErrGeneral.
#define RB_FORWARD(call)                   \
  CDBIndex* pDBIndex = prtGetpIndex(iIndex); \
  if (!pDBIndex) return eErrGeneral;       \
  return pDBIndex->call

zN16 CDatabase::EReadFirstExactMatch(i32 lKey, void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                     u16* pu16ActualRecSize) {
  // The macro uses iIndex by name and declares a local, so it needs a parameter so named and fits
  // once in a function.
  RB_FORWARD(EReadFirstExactMatch(lKey, pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadFirstExactMatch(const char* kszKey, void* pvoidRecord, int iIndex,
                                     u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  RB_FORWARD(EReadFirstExactMatch(kszKey, pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, int iIndex,
                                       u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  RB_FORWARD(EReadFirstPartialMatch(kszPrefix, pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadFirstRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                              u16* pu16ActualRecSize) {
  RB_FORWARD(EReadFirstRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadLastRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                             u16* pu16ActualRecSize) {
  RB_FORWARD(EReadLastRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadNextExactMatch(i32, void*, int, u16, u16*) { return eErrNotImplemented; }

zN16 CDatabase::EReadNextExactMatch(const char*, void*, int, u16, u16*) {
  return eErrNotImplemented;
}

zN16 CDatabase::EReadNextRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                             u16* pu16ActualRecSize) {
  RB_FORWARD(EReadNextRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EReadPrevRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                             u16* pu16ActualRecSize) {
  RB_FORWARD(EReadPrevRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EBlkReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, int iIndex,
                                          u16 u16MaxRecSize, u16* pu16ActualRecSize) {
  RB_FORWARD(EBlkReadFirstPartialMatch(kszPrefix, pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EBlkReadNextPartialMatch(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                         u16* pu16ActualRecSize) {
  RB_FORWARD(EBlkReadNextPartialMatch(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

zN16 CDatabase::EBlkReadNextRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                u16* pu16ActualRecSize) {
  RB_FORWARD(EBlkReadNextRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize));
}

// Reads the record at the index's current position; the kind of database decides which size
// arguments count.
zN16 CDatabase::EReadRecord(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize) {
  zAssert(pvoidRecord != 0);
  CDBIndex* pDBIndex = prtGetpIndex(iIndex);
  if (!pDBIndex || !pvoidRecord) return eErrGeneral;
  if (TIsFixedRecSize()) {
    // Fixed-length callers pass a size that is negative as a zN16, such as 0xFFFF, which becomes
    // -1. The size is not passed on, so pvoidRecord must have room for a whole record.
    zAssert((zN16)u16MaxRecSize < 0);
    return pDBIndex->EReadFixedLenRec(pvoidRecord);
  }
  zAssert((zN16)u16MaxRecSize > 0);
  zAssert(pu16ActualRecSize != 0);
  // Variable-length reads need a limit from 1 to 32767 and a place for the actual size.
  if (!pu16ActualRecSize || (zN16)u16MaxRecSize <= 0) return eErrGeneral;
  return pDBIndex->EReadVarLenRec(pvoidRecord, u16MaxRecSize, pu16ActualRecSize);
}

// m_eResult starts as eErrGeneral, so a null database counts as a failed open.
CDBCloser::CDBCloser(CDatabase* pDatabase, const char* kszFile, int iLine)
    : m_pDatabase(pDatabase),
      m_tOn(1),
      m_pchFile(new CPch(kszFile ? kszFile : "")),
      m_iLine(iLine),
      m_eResult(eErrGeneral) {
  zAssert(pDatabase != 0);
  if (!m_pDatabase) {
    m_tOn = 0;
    return;
  }
  m_eResult = m_pDatabase->EOpen(m_pchFile->Getpch(), m_iLine);
  // A failed open turns the closer off, and the destructor then makes no EClose call.
  if (m_eResult) m_tOn = 0;
}

// Logs the close under the file and line given at construction, so m_pchFile can be deleted only
// afterwards.
CDBCloser::~CDBCloser() {
  if (m_tOn && m_pDatabase) m_pDatabase->EClose(m_pchFile->Getpch(), m_iLine);
  delete m_pchFile;
}

extern "C" int LibMain(void) { return 1; }
extern "C" int WEP(int) { return 1; }
