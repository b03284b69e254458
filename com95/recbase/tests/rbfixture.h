// Helpers shared by the record database tests: a volume-like record of 572
// bytes with a text key, a text alias key and two long keys, and a database
// class that lets the tests reach single index entries.
#pragma once

#include <gtest/gtest.h>
#include <w95/testing.h>

#include <w95/faults.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DBC.h"

namespace rbtest {

#pragma pack(push, 1)
struct TVolRec {
  char szKey[33];
  char szAlias[33];
  i32 lSlot;
  i32 lCart;
  u32 uSum;  // checksum of the bytes before it and the filler
  char achFill[572 - 78];
};
#pragma pack(pop)
static_assert(offsetof(TVolRec, szKey) == 0);
static_assert(offsetof(TVolRec, szAlias) == 33);
static_assert(offsetof(TVolRec, lSlot) == 66);
static_assert(offsetof(TVolRec, lCart) == 70);
static_assert(offsetof(TVolRec, uSum) == 74);
static_assert(offsetof(TVolRec, achFill) == 78);
static_assert(sizeof(TVolRec) == 572);

inline int GenKey(void* pv, int, char* ach, int n) {
  snprintf(ach, n + 1, "%s", static_cast<TVolRec*>(pv)->szKey);
  return 0;
}
inline int GenAlias(void* pv, int, char* ach, int n) {
  snprintf(ach, n + 1, "%s", static_cast<TVolRec*>(pv)->szAlias);
  return 0;
}
inline int GenSlot(void* pv, int, i32* pl) {
  *pl = static_cast<TVolRec*>(pv)->lSlot;
  return 0;
}
inline int GenCart(void* pv, int, i32* pl) {
  *pl = static_cast<TVolRec*>(pv)->lCart;
  return 0;
}

inline u32 Sum(const TVolRec& r) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&r);
  u32 s = 2166136261u;
  for (size_t i = 0; i < offsetof(TVolRec, uSum); ++i) s = (s ^ p[i]) * 16777619u;
  for (size_t i = offsetof(TVolRec, achFill); i < sizeof r; ++i) s = (s ^ p[i]) * 16777619u;
  return s;
}

inline TVolRec MakeRec(const std::string& key, const std::string& alias, i32 slot, i32 cart) {
  TVolRec r;
  memset(&r, 0, sizeof r);
  snprintf(r.szKey, sizeof r.szKey, "%s", key.c_str());
  snprintf(r.szAlias, sizeof r.szAlias, "%s", alias.c_str());
  r.lSlot = slot;
  r.lCart = cart;
  for (size_t i = 0; i < sizeof r.achFill; ++i) r.achFill[i] = char('a' + (i + key.size() + slot) % 26);
  r.uSum = Sum(r);
  return r;
}

inline TIndexKeyDesc g_kdKey{0, 1024, 32, 5, 0, 0};
inline TIndexKeyDesc g_kdAlias{0, 1024, 32, 5, 0, 0};
inline TIndexKeyDesc g_kdAliasUnique{0, 1024, 32, 5, 1, 0};
inline TIndexKeyDesc g_kdLong{1, 1024, 4, 5, 0, 0};

inline TIndexInfo g_aVolIndexes[] = {
    {&g_kdKey, GenKey, 0}, {&g_kdAlias, GenAlias, 0}, {&g_kdLong, 0, GenSlot}, {&g_kdLong, 0, GenCart}, {0, 0, 0}};

constexpr const char* kszDb = "c:\\db\\QXBVOL";

// A database whose protected members the tests may reach.
class CTestDb : public CDatabaseCbt {
 public:
  CTestDb(const char* ksz, TIndexInfo* a, int nRecSize, int iMode) : CDatabaseCbt(0, ksz, a, nRecSize, iMode) {}
  explicit CTestDb(int iMode = keOpenOrCreate) : CDatabaseCbt(0, kszDb, g_aVolIndexes, 572, iMode) {}
  CDBIndexCbt* Index(int i) { return prtGetpIndexCbt(i); }
  int NIndexes() const { return prtGetnIndexes(); }
  CDBDataCbt* Data() { return m_pDBDataCbt; }
};

// Every record of index 0, with its location.
struct TFound {
  TVolRec rec;
  i32 lLoc;
};
inline std::vector<TFound> All(CTestDb& db, int iIndex = 0, zN16* peEnd = nullptr) {
  std::vector<TFound> v;
  TVolRec r;
  zN16 e = db.EReadFirstRec(&r, iIndex, 0xFFFF, 0);
  while (e == 0) {
    v.push_back({r, db.Index(iIndex)->LGetFileLocation()});
    e = db.EReadNextRec(&r, iIndex, 0xFFFF, 0);
  }
  if (peEnd) *peEnd = e;
  return v;
}

// Entries as they lie in the file, those that reads pass over included: an
// entry of index i that the record at its place does not confirm (its key is
// not the record's, or index 0 does not hold that record there), and the
// difference between the index's count of entries and index 0's.
inline int RawDisagreements(CTestDb& db) {
  int n = 0;
  u32 n0 = 0;
  if (db.Index(0)->ECount(&n0) != 0) return 1000000;
  for (int i = 0; i < db.NIndexes(); ++i) {
    u32 ni = 0;
    if (db.Index(i)->ECount(&ni) != 0) return 1000000;
    n += ni > n0 ? int(ni - n0) : int(n0 - ni);
    TVolRec r;
    for (zN16 e = db.Index(i)->EStepRaw(BTFIRST); e == 0; e = db.Index(i)->EStepRaw(BTNEXT)) {
      CDBIndexCbt::TPos pos;
      db.Index(i)->SavePos(&pos);
      if (db.Index(i)->EReadRaw(&r, 0xFFFF, 0) != 0 || !db.TConfirms(db.Index(i), &r)) ++n;
      db.Index(i)->RestorePos(pos);
    }
  }
  return n;
}

// Number of records whose entries disagree between index 0 and the others:
// a record of index 0 missing from an index, or an entry of an index whose
// record index 0 does not hold (or whose key is not the record's), read as
// reads do and as the entries lie in the files.
inline int Disagreements(CTestDb& db) {
  std::vector<TFound> all = All(db);
  int n = RawDisagreements(db);
  for (auto& f : all) {
    for (int i = 1; i < db.NIndexes(); ++i)
      if (!db.Index(i)->THasEntry(&f.rec, f.lLoc)) {
        ++n;
        break;
      }
  }
  for (int i = 1; i < db.NIndexes(); ++i) {
    std::vector<TFound> vi = All(db, i);
    for (auto& f : vi)
      if (!db.Index(0)->THasEntry(&f.rec, f.lLoc) || !db.Index(i)->THasEntry(&f.rec, f.lLoc)) ++n;
  }
  return n;
}

// A temporary machine with the databases' folder c:\db and no fault rules
// before or after the test.
class DbFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m.HostPath("c:\\db"));
    W95FaultsClear();
  }
  void TearDown() override { W95FaultsClear(); }
  std::string Host(const char* ksz) { return m.HostPath(ksz); }
  w95test::TempMachine m{w95test::MachineOptions{kW95ClockAuto, false, false}};
};

}  // namespace rbtest
