// Record database: results, open modes, index descriptions, the abstract
// database CDatabase and the open-and-close guard CDBCloser.
//
// Host adaptations: the index description entry TIndexInfo holds three
// pointers, which are 64-bit here (24 bytes instead of 12); long keys are
// signed 32-bit values (i32), as "long" was on the original platform.
#pragma once

#include <cstddef>

#include "ztypes.h"

class CPch;
class CErrorMgr;
class CDBData;
class CDBIndex;

// Results of the record database: 0 is success.
enum eDbResult : zN16 {
  eErrOk = 0,
  eErrGeneral = 1,
  eErrNotImplemented = -1,
  eDErrCreate = 1002,
  eDErrOpen = 1003,
  eDErrAlreadyOpen = 1004,
  eDErrNoIndex = 1005,
  eDErrInitData = 1006,
  eDErrAddIndex = 1007,
  eDErrNoCurrentRec = 1008,
  eIErrNotFound = 2000,
  eIErrNotOpen = 2001,
  eIErrAlreadyOpen = 2002,
  eIErrDuplicateKey = 2003,
  eIErrInsert = 2004,
  eIErrSeek = 2005,
  eIErrBadHandle = 2006,
  eIErrDiskFull = 2007,
  eIErrNoRecSize = 2008,
  eIErrBufferTooSmall = 2009,
  eIErrKeyTooLong = 2010,
  eIErrWrongKeyType = 2011,
  eIErrEmptyKey = 2012,
  eIErrBlkEnd = 2013,
  eIErrBlkMode = 2014,
  eIErrBlkNoFirst = 2015,
  eIErrNoMatch = 2016,
  eIErrLocNotFound = 2017,
  eIErrBusy = 2018,
};

// Open modes: the last argument of the CDatabaseCbt constructor.
enum eDbOpenMode : int {
  keOpenExisting = 0,
  keCreateNew = 1,
  keOpenOrCreate = 2,
};

enum : int { keMaxDatabaseNameLen = 260 };

// Key types of TIndexKeyDesc::lKeyType.
enum : i32 { keKeyTypeString = 0, keKeyTypeLong = 1 };

// Key generators supplied by the database's owner. Their results are not used.
// Text key: writes at most nBufLen characters and a terminator into achBuf.
typedef int (*TPfnGenStringKey)(void* pvoid, int i, char* achBuf, int nBufLen);
// Long key: stores the record's key where pl points.
typedef int (*TPfnGenLongKey)(void* pvoid, int i, i32* pl);

#pragma pack(push, 1)
// The description of one index's key.
struct TIndexKeyDesc {
  i32 lKeyType;       // 0 text keys, 1 long keys
  i32 lEngineParam1;  // handed to the B-tree library unchanged
  i32 lKeyLen;        // longest key text without terminator; 4 for long keys
  i32 lEngineParam2;  // handed to the B-tree library unchanged
  i32 tUnique;        // nonzero: no two entries with the same key
  i32 lReserved;      // 0, not read
};
#pragma pack(pop)
static_assert(offsetof(TIndexKeyDesc, lKeyType) == 0);
static_assert(offsetof(TIndexKeyDesc, lEngineParam1) == 4);
static_assert(offsetof(TIndexKeyDesc, lKeyLen) == 8);
static_assert(offsetof(TIndexKeyDesc, lEngineParam2) == 12);
static_assert(offsetof(TIndexKeyDesc, tUnique) == 16);
static_assert(offsetof(TIndexKeyDesc, lReserved) == 20);
static_assert(sizeof(TIndexKeyDesc) == 24);

#pragma pack(push, 1)
// One index's entry of a database's index table; the table ends with an
// entry whose three fields are all zero.
struct TIndexInfo {
  TIndexKeyDesc* pKeyDesc;
  TPfnGenStringKey pfnGenStringKey;
  TPfnGenLongKey pfnGenLongKey;

  int TIsEndMarker() const { return pKeyDesc == 0 && pfnGenStringKey == 0 && pfnGenLongKey == 0; }
};
#pragma pack(pop)
static_assert(offsetof(TIndexInfo, pKeyDesc) == 0);
static_assert(offsetof(TIndexInfo, pfnGenStringKey) == sizeof(void*));
static_assert(offsetof(TIndexInfo, pfnGenLongKey) == 2 * sizeof(void*));
static_assert(sizeof(TIndexInfo) == 3 * sizeof(void*));

// The abstract database: one data file and one index file per key.
class CDatabase {
 public:
  CDatabase(const CDatabase&) = delete;
  CDatabase& operator=(const CDatabase&) = delete;

  virtual ~CDatabase();
  virtual zN16 EOpen(const char* kszFile, int iLine);
  virtual zN16 EClose(const char* kszFile, int iLine);

 protected:
  virtual void prtLogOpen(const char* kszFile, int iLine);
  virtual void prtLogClose(const char* kszFile, int iLine);

 public:
  virtual zN16 EReadFirstExactMatch(i32 lKey, void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                    u16* pu16ActualRecSize);
  virtual zN16 EReadFirstExactMatch(const char* kszKey, void* pvoidRecord, int iIndex,
                                    u16 u16MaxRecSize, u16* pu16ActualRecSize);
  virtual zN16 EReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, int iIndex,
                                      u16 u16MaxRecSize, u16* pu16ActualRecSize);
  virtual zN16 EReadFirstRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                             u16* pu16ActualRecSize);
  virtual zN16 EReadLastRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize);
  virtual zN16 EReadNextExactMatch(i32 lKey, void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                   u16* pu16ActualRecSize);
  virtual zN16 EReadNextExactMatch(const char* kszKey, void* pvoidRecord, int iIndex,
                                   u16 u16MaxRecSize, u16* pu16ActualRecSize);
  virtual zN16 EReadNextRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize);
  virtual zN16 EReadPrevRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                            u16* pu16ActualRecSize);
  virtual zN16 EBlkReadFirstPartialMatch(const char* kszPrefix, void* pvoidRecord, int iIndex,
                                         u16 u16MaxRecSize, u16* pu16ActualRecSize);
  virtual zN16 EBlkReadNextPartialMatch(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                                        u16* pu16ActualRecSize);
  virtual zN16 EBlkReadNextRec(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                               u16* pu16ActualRecSize);
  virtual zN16 EInsertRec(void* pvoidRecord, u16 u16RecSize) = 0;
  virtual zN16 EDeleteRec(int iIndex) = 0;
  virtual zN16 EReadRecord(void* pvoidRecord, int iIndex, u16 u16MaxRecSize,
                           u16* pu16ActualRecSize);
  virtual zN16 EAddIndex(TIndexInfo* pIndexInfo) = 0;
  virtual void AssertValid();

  int GettValid();
  int GettOpen() const { return m_tOpen; }
  int NGetOpenCount() const { return m_nOpenCount; }
  void SetShowLogMessageFlag(int t) { m_tShowLogMessage = t; }
  int TIsFixedRecSize() const { return m_u16RecSize != 0; }
  int GetnRecSize() const { return m_u16RecSize; }
  u16 Getu16RecSize() const { return m_u16RecSize; }
  const char* GetkszDatabaseName() const { return m_szDatabaseName; }
  int TIndexUsesStringKeys(int iIndex);
  int TIndexUsesLongIntKeys(int iIndex);

 protected:
  CDatabase(CErrorMgr* pErrMgr, const char* kszDatabaseName, TIndexInfo* aIndexInfo,
            u16 u16RecSize, int iUnused);

  int prtGetnIndexes() const;
  CDBIndex* prtGetpIndex(int i);
  zN16 prtEAppendIndexPtr(CDBIndex* pDBIndex);

  int m_tShowLogMessage;
  int m_nOpenCount;
  CPch* m_pchLastOpenFile;  // owned; the source-file text of the latest EOpen
  int m_iLastOpenLine;
  CDBData* m_pDBData;
  CErrorMgr* m_pErrMgr;
  CDBIndex** m_apDBIndex;
  int m_tValid;
  int m_tOpen;
  char m_szDatabaseName[keMaxDatabaseNameLen + 1];
  u16 m_u16RecSize;
};

// Opens a database in its constructor and closes it in its destructor when
// the open succeeded.
class CDBCloser {
 public:
  CDBCloser(CDatabase* pDatabase, const char* kszFile, int iLine);
  ~CDBCloser();
  CDBCloser(const CDBCloser&) = delete;
  CDBCloser& operator=(const CDBCloser&) = delete;

  zN16 EGetResult() const { return m_eResult; }
  void On() { m_tOn = 1; }
  void Off() { m_tOn = 0; }

 private:
  CDatabase* m_pDatabase;
  int m_tOn;
  CPch* m_pchFile;  // owned copy of the source-file text
  int m_iLine;
  zN16 m_eResult;
};

extern "C" int LibMain(void);
extern "C" int WEP(int);
