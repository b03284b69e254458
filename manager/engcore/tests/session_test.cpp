// The catalogue session over real catalogue files on a temporary machine.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <w95/clock.h>
#include <w95/faults.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include "CDTIME.h"
#include "DBENG.h"
#include "ERRMGR.h"
#include "Mgreng.h"

namespace {

const char kszDir[] = "c:\\catalog";

std::string Key(char ch) {
  return std::string(32, ch);
}

CRecVol MakeVol(char chKey, const char* kszAlias, u32 u32Slot, u32 u32CartId) {
  CRecVol v;
  std::strcpy(v.achKey, Key(chKey).c_str());
  std::strcpy(v.achVolId, kszAlias);
  std::strcpy(v.achAlias, kszAlias);
  std::strcpy(v.achCartName, "New Cartridge");
  v.u32GlobalSlot = u32Slot;
  v.u32CartId = u32CartId;
  return v;
}

class CatalogueSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirectoryA(kszDir, nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(kszDir));
  }
  void TearDown() override { W95FaultsClear(); }

  // Creates the five catalogue databases empty, as the tray program's engine
  // does.
  void CreateCatalogue() {
    std::unique_ptr<CDatabaseCbt> apDb[] = {
        std::make_unique<CDbCfg>(&m_errMgr, "QXBCFG", keOpenOrCreate),
        std::make_unique<CDbApp>(&m_errMgr, "QXBAPP", keOpenOrCreate),
        std::make_unique<CDbVol>(&m_errMgr, "QXBVOL", keOpenOrCreate),
        std::make_unique<CDbTrack>(&m_errMgr, "QXBTRACK", keOpenOrCreate),
        std::make_unique<CDbPlay>(&m_errMgr, "QXBPLAY", keOpenOrCreate),
    };
    for (auto& p : apDb) {
      ASSERT_TRUE(p->GettValid()) << p->GetkszDatabaseName();
      ASSERT_EQ(p->EOpen("test", 0), 0) << p->GetkszDatabaseName();
      p->EClose("test", 0);
    }
  }

  std::unique_ptr<CDbSession> Open(u16 u16Db) {
    u16 e = 0xEEEE;
    auto p = std::make_unique<CDbSession>(&m_errMgr, u16Db, &e);
    EXPECT_EQ(e, 0) << "database " << u16Db;
    return p;
  }

  // The volume keys' first characters in the order of an index walk.
  static std::string WalkVol(CDbSession& s, u16 iIndex) {
    std::string str;
    CRecVol v;
    for (u16 e = s.EGet(iIndex, &v); e == 0; e = s.EGetNext(iIndex, &v))
      str += v.achKey[0];
    return str;
  }

  void FillVolumes(CDbSession& s) {
    CRecVol a = MakeVol('a', "Zeta", 2, keCartIdCurrentCds);
    CRecVol b = MakeVol('b', "Alpha", 0, keCartIdAvailableCds);
    CRecVol c = MakeVol('c', "Mid", 1, keCartIdCurrentCds);
    ASSERT_EQ(s.EInsert(&a), 0);
    ASSERT_EQ(s.EInsert(&b), 0);
    ASSERT_EQ(s.EInsert(&c), 0);
  }

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr{"ERROR.TXT", 0};
};

TEST_F(CatalogueSession, NumberOutsideTheCatalogueIsRefused) {
  u16 e = 0;
  {
    CDbSession s(&m_errMgr, 5, &e);
    EXPECT_EQ(e, eCErrBadDatabase);
  }
  u16 e2 = 0;
  CDbSession s2(&m_errMgr, 0xFFFF, &e2);
  EXPECT_EQ(e2, eCErrBadDatabase);
}

TEST_F(CatalogueSession, MissingFilesFailToOpenAndAreNotCreated) {
  for (u16 u16Db = keDbCfg; u16Db <= keDbPlay; ++u16Db) {
    u16 e = 0;
    auto p = std::make_unique<CDbSession>(&m_errMgr, u16Db, &e);
    EXPECT_NE(e, 0) << u16Db;
    p.reset();
  }
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("c:\\catalog\\*.*", &fd);
  int cFiles = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        ++cFiles;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  EXPECT_EQ(cFiles, 0);
}

TEST_F(CatalogueSession, VolumesByEveryIndex) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  FillVolumes(*s);

  CRecVol v;
  ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('b').c_str()), 0);
  EXPECT_STREQ(v.achAlias, "Alpha");
  ASSERT_EQ(s->EGet(keVolIdxAlias, &v, "Mid"), 0);
  EXPECT_EQ(v.achKey[0], 'c');
  ASSERT_EQ(s->EGet(keVolIdxSlot, &v, 0u), 0);  // slot 0: the number form
  EXPECT_EQ(v.achKey[0], 'b');
  ASSERT_EQ(s->EGet(keVolIdxCartId, &v, static_cast<u32>(keCartIdAvailableCds)), 0);
  EXPECT_EQ(v.achKey[0], 'b');
  ASSERT_EQ(s->EGetNearest(keVolIdxAlias, &v, "Ze"), 0);
  EXPECT_EQ(v.achKey[0], 'a');
  EXPECT_EQ(s->EGet(keVolIdxKey, &v, Key('z').c_str()), eIErrNotFound);
  EXPECT_EQ(s->EGet(keVolIdxSlot, &v, 7u), eIErrNotFound);

  EXPECT_EQ(WalkVol(*s, keVolIdxKey), "abc");
  EXPECT_EQ(WalkVol(*s, keVolIdxAlias), "bca");
  EXPECT_EQ(WalkVol(*s, keVolIdxSlot), "bca");
  EXPECT_EQ(WalkVol(*s, keVolIdxCartId), "acb");

  // The walk ends with the record database's end result.
  ASSERT_EQ(s->EGet(keVolIdxSlot, &v, 2u), 0);
  EXPECT_EQ(s->EGetNext(keVolIdxSlot, &v), eIErrNotFound);
  ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('c').c_str()), 0);
  ASSERT_EQ(s->EGetPrev(keVolIdxKey, &v), 0);
  EXPECT_EQ(v.achKey[0], 'b');
}

// No catalogue index is unique: names that agree in the key's 34 characters
// give one key, and both records stay reachable.
TEST_F(CatalogueSession, EqualKeysKeepBothRecords) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  std::string strName(34, 'N');
  CRecVol a = MakeVol('a', (strName + "1").c_str(), 3, 1);
  CRecVol b = MakeVol('b', (strName + "2").c_str(), 3, 1);
  ASSERT_EQ(s->EInsert(&a), 0);
  ASSERT_EQ(s->EInsert(&b), 0);
  CRecVol v;
  ASSERT_EQ(s->EGet(keVolIdxAlias, &v, strName.c_str()), 0);
  std::string str(1, v.achKey[0]);
  ASSERT_EQ(s->EGetNext(keVolIdxAlias, &v), 0);
  str += v.achKey[0];
  EXPECT_EQ(str, "ab");
  EXPECT_EQ(WalkVol(*s, keVolIdxSlot), "ab");
}

TEST_F(CatalogueSession, EachIndexKeepsItsOwnCursor) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  FillVolumes(*s);
  CRecVol v;
  std::string str;
  ASSERT_EQ(s->EGet(keVolIdxKey, &v), 0);  // a
  str += v.achKey[0];
  ASSERT_EQ(s->EGet(keVolIdxSlot, &v), 0);  // b
  str += v.achKey[0];
  ASSERT_EQ(s->EGetNext(keVolIdxKey, &v), 0);  // b
  str += v.achKey[0];
  ASSERT_EQ(s->EGetNext(keVolIdxSlot, &v), 0);  // c
  str += v.achKey[0];
  ASSERT_EQ(s->EGetNext(keVolIdxKey, &v), 0);  // c
  str += v.achKey[0];
  ASSERT_EQ(s->EGetNext(keVolIdxSlot, &v), 0);  // a
  str += v.achKey[0];
  EXPECT_EQ(str, "abbcca");

  // Two sessions on one database have separate cursors too.
  auto s2 = Open(keDbVol);
  ASSERT_EQ(s2->EGet(keVolIdxKey, &v), 0);
  ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('c').c_str()), 0);
  ASSERT_EQ(s2->EGetNext(keVolIdxKey, &v), 0);
  EXPECT_EQ(v.achKey[0], 'b');
}

TEST_F(CatalogueSession, ApplicationsByEveryIndexWithDistinctIds) {
  CreateCatalogue();
  const time_t t0 = 1000000000;
  ASSERT_TRUE(W95ClockSetTime(t0));
  auto s = Open(keDbApp);
  const char* kaszName[] = {"Atlas", "Chess", "Birds"};
  for (const char* ksz : kaszName) {
    CRecApp a;
    std::strcpy(a.achVolKey, Key(ksz[0] | 0x20).c_str());
    std::strcpy(a.achName, ksz);
    a.u32AppId = 77;  // replaced by the session
    ASSERT_EQ(s->EInsert(&a), 0);
  }
  // Three applications made within one second get three ids from the time.
  CRecApp a;
  for (u32 i = 0; i < 3; ++i) {
    ASSERT_EQ(s->EGet(keAppIdxId, &a, static_cast<u32>(t0) + i), 0) << i;
    EXPECT_STREQ(a.achName, kaszName[i]);
    EXPECT_EQ(a.u32AppId, static_cast<u32>(t0) + i);
  }
  // The clock at an id that is taken: the next free one above it.
  ASSERT_TRUE(W95ClockSetTime(t0 + 1));
  CRecApp d;
  std::strcpy(d.achVolKey, Key('d').c_str());
  std::strcpy(d.achName, "Dune");
  ASSERT_EQ(s->EInsert(&d), 0);
  EXPECT_EQ(d.u32AppId, static_cast<u32>(t0) + 3);
  // A free time is taken as it is.
  ASSERT_TRUE(W95ClockSetTime(t0 + 100));
  CRecApp e;
  std::strcpy(e.achVolKey, Key('e').c_str());
  std::strcpy(e.achName, "Eden");
  ASSERT_EQ(s->EInsert(&e), 0);
  EXPECT_EQ(e.u32AppId, static_cast<u32>(t0) + 100);

  ASSERT_EQ(s->EGet(keAppIdxVolName, &a, (Key('c') + "Chess").c_str()), 0);
  EXPECT_EQ(a.u32AppId, static_cast<u32>(t0) + 1);
  ASSERT_EQ(s->EGetNearest(keAppIdxVolName, &a, Key('b').c_str()), 0);
  EXPECT_STREQ(a.achName, "Birds");
  ASSERT_EQ(s->EGet(keAppIdxName, &a, "Dune"), 0);
  EXPECT_EQ(a.achVolKey[0], 'd');
  std::string strOrder;
  for (u16 r = s->EGet(keAppIdxName, &a); r == 0; r = s->EGetNext(keAppIdxName, &a))
    strOrder += a.achName[0];
  EXPECT_EQ(strOrder, "ABCDE");
}

TEST_F(CatalogueSession, TracksPlaylistsAndSettingsByKey) {
  CreateCatalogue();
  {
    auto s = Open(keDbTrack);
    for (char ch : {'y', 'x'}) {
      for (u32 n : {1u, 2u, 7u, 1234u}) {
        CRecTrack t;
        std::strcpy(t.achVolKey, Key(ch).c_str());
        t.u32Track = n;
        std::snprintf(t.achTitle, sizeof(t.achTitle), "Track %u", n);
        t.u32rbStart = FramesToMsf(n * 1000);
        ASSERT_EQ(s->EInsert(&t), 0);
      }
    }
    char achKey[44];
    FormatTrackKey(achKey, Key('x').c_str(), 7);
    EXPECT_EQ(std::string(achKey), Key('x') + "007");
    CRecTrack t;
    ASSERT_EQ(s->EGet(0, &t, achKey), 0);
    EXPECT_STREQ(t.achTitle, "Track 7");
    FormatTrackKey(achKey, Key('x').c_str(), 1234);
    ASSERT_EQ(s->EGet(0, &t, achKey), 0);
    EXPECT_EQ(t.u32Track, 1234u);
    // The tracks of one disc: the records whose key begins with its key.
    std::vector<u32> aTracks;
    for (u16 e = s->EGetNearest(0, &t, Key('x').c_str()); e == 0 && t.achVolKey[0] == 'x';
         e = s->EGetNext(0, &t))
      aTracks.push_back(t.u32Track);
    EXPECT_EQ(aTracks, (std::vector<u32>{1, 2, 7, 1234}));
  }
  {
    auto s = Open(keDbPlay);
    for (u32 i = 0; i < 3; ++i) {
      CRecPlay p;
      std::strcpy(p.achVolKey, Key('x').c_str());
      std::strcpy(p.achPlaylist, "Mix");
      p.u32Entry = i;
      p.u32Track = 10 + i;
      ASSERT_EQ(s->EInsert(&p), 0);
    }
    char achKey[44];
    FormatPlayKey(achKey, "Mix", 1);
    CRecPlay p;
    ASSERT_EQ(s->EGet(0, &p, achKey), 0);
    EXPECT_EQ(p.u32Track, 11u);
    FormatPlayKey(achKey, "Mix", 3);
    EXPECT_EQ(s->EGet(0, &p, achKey), eIErrNotFound);
  }
  {
    auto s = Open(keDbCfg);
    CRecCfg c;
    EXPECT_EQ(s->EGet(0, &c, kszCfgKeyAudioXY), eIErrNotFound);
    i32 ai[2] = {120, -40};
    CRecCfg xy(kszCfgKeyAudioXY, ai, sizeof(ai));
    ASSERT_EQ(s->EInsert(&xy), 0);
    CRecCfg tmpl(kszCfgKeyEnhancedApp, nullptr, 0);
    ASSERT_EQ(s->EInsert(&tmpl), 0);
    ASSERT_EQ(s->EGet(0, &c, kszCfgKeyAudioXY), 0);
    i32 aiRead[2];
    std::memcpy(aiRead, c.abData, sizeof(aiRead));
    EXPECT_EQ(aiRead[0], 120);
    EXPECT_EQ(aiRead[1], -40);
    ASSERT_EQ(s->EGet(0, &c, "Default_EnhancdedCD_Application_"), 0);
  }
}

TEST_F(CatalogueSession, WriteReplacesTheCurrentRecordInEveryIndex) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  FillVolumes(*s);
  CRecVol v;
  ASSERT_EQ(s->EGet(keVolIdxAlias, &v, "Zeta"), 0);
  std::strcpy(v.achAlias, "Omega");
  v.u32GlobalSlot = 9;
  ASSERT_EQ(s->EWrite(keVolIdxAlias, &v), 0);

  EXPECT_EQ(s->EGet(keVolIdxAlias, &v, "Zeta"), eIErrNotFound);
  ASSERT_EQ(s->EGet(keVolIdxAlias, &v, "Omega"), 0);
  EXPECT_EQ(v.achKey[0], 'a');
  ASSERT_EQ(s->EGet(keVolIdxSlot, &v, 9u), 0);
  EXPECT_EQ(v.achKey[0], 'a');
  EXPECT_EQ(s->EGet(keVolIdxSlot, &v, 2u), eIErrNotFound);
  EXPECT_EQ(WalkVol(*s, keVolIdxKey), "abc");

  // An index that stands on no record: the delete's result, nothing changes.
  auto s2 = Open(keDbVol);
  CRecVol w = MakeVol('w', "W", 5, 1);
  EXPECT_EQ(s2->EWrite(keVolIdxKey, &w), eDErrNoCurrentRec);
  EXPECT_EQ(WalkVol(*s2, keVolIdxKey), "abc");
}

// A failed insert after the delete must not lose the record being replaced.
// A failed write of an index file leaves the old record in every index; the
// data file's copy of the new record may fail and follow later, since the
// new record is kept with index 0's commit until it is there.
TEST_F(CatalogueSession, WriteKeepsTheOldRecordWhenTheInsertFails) {
  CreateCatalogue();
  struct {
    const char* kszRule;
    bool tWritten;
  } const aCases[] = {{"write:*\\QXBVOL.DAT:1:ENOSPC", true},
                      {"write:*QXBVOL.000:1:ENOSPC", false},
                      {"write:*QXBVOL.002:1:ENOSPC", false}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszRule);
    {
      auto s = Open(keDbVol);
      CRecVol v;
      while (s->EGet(keVolIdxKey, &v) == 0) ASSERT_EQ(s->EDelete(keVolIdxKey), 0);
      FillVolumes(*s);
      ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('c').c_str()), 0);
      std::strcpy(v.achAlias, "Changed");
      v.u32GlobalSlot = 8;
      ASSERT_TRUE(W95FaultsAdd(c.kszRule));
      u16 e = s->EWrite(keVolIdxKey, &v);
      W95FaultsClear();
      EXPECT_EQ(e == 0, c.tWritten) << e;
    }
    for (int iRound = 0; iRound < 2; ++iRound) {  // before and after the next write
      auto s = Open(keDbVol);
      CRecVol r;
      ASSERT_EQ(s->EGet(keVolIdxKey, &r, Key('c').c_str()), 0);
      EXPECT_STREQ(r.achAlias, c.tWritten ? "Changed" : "Mid");
      EXPECT_EQ(s->EGet(keVolIdxAlias, &r, "Mid"), c.tWritten ? eIErrNotFound : 0);
      EXPECT_EQ(s->EGet(keVolIdxAlias, &r, "Changed"), c.tWritten ? 0 : eIErrNotFound);
      ASSERT_EQ(s->EGet(keVolIdxSlot, &r, c.tWritten ? 8u : 1u), 0);
      EXPECT_EQ(r.achKey[0], 'c');
      EXPECT_EQ(WalkVol(*s, keVolIdxKey), "abc");
      EXPECT_EQ(WalkVol(*s, keVolIdxCartId), "acb");
      CRecVol extra = MakeVol('d', "Extra", 5, keCartIdAvailableCds);
      ASSERT_EQ(s->EInsert(&extra), 0);
      ASSERT_EQ(s->EGet(keVolIdxKey, &extra, Key('d').c_str()), 0);
      ASSERT_EQ(s->EDelete(keVolIdxKey), 0);
    }
  }
}

TEST_F(CatalogueSession, DeleteRemovesTheCurrentRecordFromEveryIndex) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  FillVolumes(*s);
  CRecVol v;
  ASSERT_EQ(s->EGet(keVolIdxSlot, &v, 1u), 0);
  ASSERT_EQ(s->EDelete(keVolIdxSlot), 0);
  EXPECT_EQ(s->EGet(keVolIdxKey, &v, Key('c').c_str()), eIErrNotFound);
  EXPECT_EQ(s->EGet(keVolIdxAlias, &v, "Mid"), eIErrNotFound);
  EXPECT_EQ(WalkVol(*s, keVolIdxKey), "ab");
  EXPECT_EQ(WalkVol(*s, keVolIdxAlias), "ba");
  EXPECT_EQ(WalkVol(*s, keVolIdxSlot), "ba");
  EXPECT_EQ(WalkVol(*s, keVolIdxCartId), "ab");
}

TEST_F(CatalogueSession, MissingRecordOrSearchValueChangesNothing) {
  CreateCatalogue();
  auto s = Open(keDbVol);
  FillVolumes(*s);
  CRecVol v;
  ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('a').c_str()), 0);
  int c0 = m_machine.AssertCount();
  EXPECT_NE(s->EGet(keVolIdxKey, nullptr, Key('a').c_str()), 0);
  EXPECT_NE(s->EGet(keVolIdxKey, &v, static_cast<const char*>(nullptr)), 0);
  EXPECT_NE(s->EGet(keVolIdxSlot, nullptr, 1u), 0);
  EXPECT_NE(s->EGet(keVolIdxKey, nullptr), 0);
  EXPECT_NE(s->EGetNearest(keVolIdxKey, &v, nullptr), 0);
  EXPECT_NE(s->EGetNext(keVolIdxKey, nullptr), 0);
  EXPECT_NE(s->EGetPrev(keVolIdxKey, nullptr), 0);
  EXPECT_NE(s->EWrite(keVolIdxKey, nullptr), 0);
  EXPECT_GE(m_machine.AssertCount() - c0, 7);
  // The cursor still stands on the record, and it is still there.
  ASSERT_EQ(s->EGetNext(keVolIdxKey, &v), 0);
  EXPECT_EQ(v.achKey[0], 'b');
  EXPECT_EQ(WalkVol(*s, keVolIdxKey), "abc");
}

// Fills an image with a byte pattern, keeping the text fields that form keys
// terminated.
void Pattern(void* pv, size_t cb, u8 u8Seed) {
  u8* pb = static_cast<u8*>(pv);
  for (size_t i = 0; i < cb; ++i)
    pb[i] = static_cast<u8>(u8Seed + i * 7 + (i >> 8));
}

// Each record as written is read back byte for byte by a later session, and
// lies in the data file as its image.
TEST_F(CatalogueSession, RecordsRoundTripThroughTheFiles) {
  CreateCatalogue();
  CRecVol vol;
  Pattern(&vol, sizeof(vol), 1);
  std::strcpy(vol.achKey, Key('v').c_str());
  vol.achAlias[35] = 0;
  vol.u32GlobalSlot = 0x0102;
  vol.u32Flags = 1;
  CRecApp app;
  Pattern(&app, sizeof(app), 2);
  std::strcpy(app.achVolKey, Key('v').c_str());
  app.achName[67] = 0;
  CRecCfg cfg;
  Pattern(&cfg, sizeof(cfg), 3);
  std::strcpy(cfg.achKey, kszCfgKeyDataApp);
  CRecTrack track;
  Pattern(&track, sizeof(track), 4);
  std::strcpy(track.achVolKey, Key('v').c_str());
  track.u32Track = 7;
  CRecPlay play;
  Pattern(&play, sizeof(play), 5);
  std::strcpy(play.achPlaylist, "Long drive");
  play.u32Entry = 0;

  struct Case {
    u16 u16Db;
    const char* kszFile;
    void* pRec;
    size_t cb;
    std::string strKey;
  } aCase[] = {
      {keDbVol, "c:\\catalog\\QXBVOL.DAT", &vol, sizeof(vol), Key('v')},
      {keDbApp, "c:\\catalog\\QXBAPP.DAT", &app, sizeof(app), ""},
      {keDbCfg, "c:\\catalog\\QXBCFG.DAT", &cfg, sizeof(cfg), kszCfgKeyDataApp},
      {keDbTrack, "c:\\catalog\\QXBTRACK.DAT", &track, sizeof(track), Key('v') + "007"},
      {keDbPlay, "c:\\catalog\\QXBPLAY.DAT", &play, sizeof(play), "Long drive000"},
  };
  for (Case& c : aCase) {
    SCOPED_TRACE(c.kszFile);
    {
      auto s = Open(c.u16Db);
      ASSERT_EQ(s->EInsert(c.pRec), 0);  // sets the application's id
    }
    std::vector<u8> ab(c.cb, 0xEE);
    auto s = Open(c.u16Db);
    if (c.u16Db == keDbApp)
      ASSERT_EQ(s->EGet(keAppIdxId, ab.data(), app.u32AppId), 0);
    else
      ASSERT_EQ(s->EGet(0, ab.data(), c.strKey.c_str()), 0);
    EXPECT_EQ(std::memcmp(ab.data(), c.pRec, c.cb), 0);
    std::string strFile = m_machine.ReadFile(c.kszFile);
    EXPECT_NE(strFile.find(std::string(static_cast<const char*>(c.pRec), c.cb)), std::string::npos);
  }
  // Fields at their offsets in the file's image.
  std::string strVol = m_machine.ReadFile("c:\\catalog\\QXBVOL.DAT");
  size_t o = strVol.find(Key('v'));
  ASSERT_NE(o, std::string::npos);
  EXPECT_EQ(static_cast<u8>(strVol[o + 152]), 0x02);
  EXPECT_EQ(static_cast<u8>(strVol[o + 153]), 0x01);
  EXPECT_EQ(static_cast<u8>(strVol[o + 184]), 0x01);
}

// The engine library keeps its own copy of the CD time helpers: they are not
// exported, so a program's own copy (with its own instance handle) is never
// bound to the library's, nor the other way round.
TEST(CatalogueLibrary, CdTimeHelpersStayInsideTheEngineLibrary) {
  void* h = dlopen("ENGCORE.dll", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(dlsym(h, "_ZN10CDbSession4EGetEtPv"), nullptr);
  EXPECT_EQ(dlsym(h, "_Z17GetModuleInstancev"), nullptr);
  EXPECT_EQ(dlsym(h, "_Z11MsfToFramesj"), nullptr);
  dlclose(h);
  HINSTANCE hMine = reinterpret_cast<HINSTANCE>(0x5678);
  SetModuleInstance(hMine);
  EXPECT_EQ(GetModuleInstance(), hMine);
  SetModuleInstance(nullptr);
}

// Under a lasting write failure (a full disk) a replacement fails and the
// record it was to replace stays whole in every index, in every database.
TEST_F(CatalogueSession, WriteUnderALastingWriteFailureKeepsTheOldRecord) {
  CreateCatalogue();
  struct {
    const char* kszName;
    u16 iIndex;
  } const aCases[] = {{"by key", keVolIdxKey}, {"by alias", keVolIdxAlias}, {"by slot", keVolIdxSlot}};
  auto s = Open(keDbVol);
  FillVolumes(*s);
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    CRecVol v;
    ASSERT_EQ(s->EGet(keVolIdxKey, &v, Key('c').c_str()), 0);
    if (c.iIndex == keVolIdxAlias) {
      ASSERT_EQ(s->EGet(keVolIdxAlias, &v, "Mid"), 0);
    } else if (c.iIndex == keVolIdxSlot) {
      ASSERT_EQ(s->EGet(keVolIdxSlot, &v, 1u), 0);
    }
    std::strcpy(v.achAlias, "Changed");
    v.u32GlobalSlot = 8;
    ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
    EXPECT_NE(s->EWrite(c.iIndex, &v), 0);
    W95FaultsClear();
    CRecVol r;
    ASSERT_EQ(s->EGet(keVolIdxKey, &r, Key('c').c_str()), 0);
    EXPECT_STREQ(r.achAlias, "Mid");
    EXPECT_EQ(s->EGet(keVolIdxAlias, &r, "Changed"), eIErrNotFound);
    EXPECT_EQ(WalkVol(*s, keVolIdxKey), "abc");
    EXPECT_EQ(WalkVol(*s, keVolIdxAlias), "bca");
    EXPECT_EQ(WalkVol(*s, keVolIdxSlot), "bca");
    EXPECT_EQ(WalkVol(*s, keVolIdxCartId), "acb");
  }
  // A track's title under the same failure.
  auto t = Open(keDbTrack);
  CRecTrack track;
  std::strcpy(track.achVolKey, Key('v').c_str());
  track.u32Track = 1;
  std::strcpy(track.achTitle, "Track 1");
  ASSERT_EQ(t->EInsert(&track), 0);
  ASSERT_EQ(t->EGet(0, &track, (Key('v') + "001").c_str()), 0);
  std::strcpy(track.achTitle, "Overture");
  ASSERT_TRUE(W95FaultsAdd("write:*QXBTRACK*:-1:ENOSPC"));
  EXPECT_NE(t->EWrite(0, &track), 0);
  W95FaultsClear();
  ASSERT_EQ(t->EGet(0, &track, (Key('v') + "001").c_str()), 0);
  EXPECT_STREQ(track.achTitle, "Track 1");
}

// Two sessions read the same record and both replace it: the volume keeps
// exactly one record, the last writer's. A record that another session
// deleted since it was read is not written again. After a write the cursor
// stands on the new record, as after an insert, and a replaced record keeps
// its rank among records with equal keys (the discs of a cartridge).
TEST_F(CatalogueSession, WritesOfOneRecordFromTwoSessionsLeaveOneRecord) {
  CreateCatalogue();
  auto s1 = Open(keDbVol);
  FillVolumes(*s1);
  auto s2 = Open(keDbVol);
  CRecVol v1, v2, r;
  ASSERT_EQ(s1->EGet(keVolIdxKey, &v1, Key('c').c_str()), 0);
  ASSERT_EQ(s2->EGet(keVolIdxKey, &v2, Key('c').c_str()), 0);
  std::strcpy(v1.achAlias, "First");
  std::strcpy(v2.achAlias, "Second");
  ASSERT_EQ(s1->EWrite(keVolIdxKey, &v1), 0);
  EXPECT_EQ(s2->EWrite(keVolIdxKey, &v2), 0);
  EXPECT_EQ(WalkVol(*s1, keVolIdxKey), "abc");
  ASSERT_EQ(s1->EGet(keVolIdxKey, &r, Key('c').c_str()), 0);
  EXPECT_STREQ(r.achAlias, "Second");
  EXPECT_EQ(s1->EGet(keVolIdxAlias, &r, "First"), eIErrNotFound);

  // Equal cartridge ids: a before c, by their places; renaming a keeps it so.
  EXPECT_EQ(WalkVol(*s1, keVolIdxCartId), "acb");
  ASSERT_EQ(s1->EGet(keVolIdxCartId, &v1, (u32)keCartIdCurrentCds), 0);
  ASSERT_EQ(v1.achKey[0], 'a');
  std::strcpy(v1.achAlias, "Renamed");
  ASSERT_EQ(s1->EWrite(keVolIdxCartId, &v1), 0);
  EXPECT_EQ(WalkVol(*s1, keVolIdxCartId), "acb");

  // Two writes in a row through one cursor.
  ASSERT_EQ(s2->EGet(keVolIdxAlias, &v2, "Second"), 0);
  std::strcpy(v2.achAlias, "Third");
  ASSERT_EQ(s2->EWrite(keVolIdxAlias, &v2), 0);
  std::strcpy(v2.achAlias, "Fourth");
  ASSERT_EQ(s2->EWrite(keVolIdxAlias, &v2), 0);
  EXPECT_EQ(WalkVol(*s1, keVolIdxKey), "abc");
  ASSERT_EQ(s1->EGet(keVolIdxKey, &r, Key('c').c_str()), 0);
  EXPECT_STREQ(r.achAlias, "Fourth");

  // Deleted by the other session meanwhile: nothing is written.
  ASSERT_EQ(s1->EGet(keVolIdxKey, &v1, Key('c').c_str()), 0);
  ASSERT_EQ(s1->EDelete(keVolIdxKey), 0);
  std::strcpy(v2.achAlias, "Fifth");
  EXPECT_EQ(s2->EWrite(keVolIdxAlias, &v2), eDErrNoCurrentRec);
  EXPECT_EQ(WalkVol(*s1, keVolIdxKey), "ab");
}

}  // namespace
