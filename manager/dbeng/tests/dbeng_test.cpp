// Catalogue index tables and key generators.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include <w95/assert.h>

#include "DBENG.h"

namespace {

// Checks the index tables of the five catalogue databases, the generators that turn record images
// into keys, and the copying and clearing of the records themselves. One table of expected values
// drives the check of the index descriptions. Text keys go through GenKey, which watches for
// writes past the key buffer, while generators of long keys are called directly. Several tests
// fill fields to their full width without a terminator, because the generators have to stop at the
// field's end by themselves.
const char kszVolKey[] = "0123456789abcdef0123456789abcdef";

// One database: its table, the function that prepares it, and the key type and length expected at
// each index. cIndexes does not count the end marker.
struct TableCase {
  const char* kszName;
  TIndexInfo* aInfo;
  zN16 (*pfnInit)();
  struct Want {
    i32 lKeyType;
    i32 lKeyLen;
  } aWant[5];
  int cIndexes;
};

// Key type 0 is a text key and type 1 a 32-bit number, which is why each type 1 entry has length
// 4.
const TableCase kaTables[] = {
    {"QXBCFG", aCfgIndexInfo, CDbCfg::statEInitIndexInfo, {{0, 33}}, 1},
    {"QXBAPP", aAppIndexInfo, CDbApp::statEInitIndexInfo, {{1, 4}, {0, 97}, {0, 64}}, 3},
    {"QXBVOL", aVolIndexInfo, CDbVol::statEInitIndexInfo, {{0, 34}, {0, 34}, {1, 4}, {1, 4}}, 4},
    {"QXBTRACK", aTrackIndexInfo, CDbTrack::statEInitIndexInfo, {{0, 42}}, 1},
    {"QXBPLAY", aPlayIndexInfo, CDbPlay::statEInitIndexInfo, {{0, 42}}, 1},
};

TEST(CatalogueIndexTables, KeyDescriptionsAndGenerators) {
  for (const TableCase& t : kaTables) {
    SCOPED_TRACE(t.kszName);
    // The snapshot includes the end marker; the largest table needs five entries. It is taken
    // before the preparation so that the generators can be compared afterwards.
    TIndexInfo aBefore[6];
    std::memcpy(aBefore, t.aInfo, sizeof(TIndexInfo) * (t.cIndexes + 1));
    EXPECT_EQ(t.pfnInit(), 0);
    for (int i = 0; i < t.cIndexes; ++i) {
      const TIndexInfo& e = t.aInfo[i];
      // These two checks stop the test on failure, because the lines below read through pKeyDesc.
      ASSERT_FALSE(e.TIsEndMarker()) << i;
      ASSERT_NE(e.pKeyDesc, nullptr);
      EXPECT_EQ(e.pKeyDesc->lKeyType, t.aWant[i].lKeyType) << i;
      EXPECT_EQ(e.pKeyDesc->lKeyLen, t.aWant[i].lKeyLen) << i;
      EXPECT_EQ(e.pKeyDesc->lEngineParam1, 1024);
      EXPECT_EQ(e.pKeyDesc->lEngineParam2, 5);
      EXPECT_EQ(e.pKeyDesc->tUnique, 0);
      EXPECT_EQ(e.pKeyDesc->lReserved, 0);
      // Exactly the generator of the key type, unchanged by the preparation.
      EXPECT_EQ(e.pfnGenStringKey != nullptr, t.aWant[i].lKeyType == 0) << i;
      EXPECT_EQ(e.pfnGenLongKey != nullptr, t.aWant[i].lKeyType == 1) << i;
      EXPECT_EQ(e.pfnGenStringKey, aBefore[i].pfnGenStringKey);
      EXPECT_EQ(e.pfnGenLongKey, aBefore[i].pfnGenLongKey);
    }
    // The marker directly after the last expected index proves that the table has no further
    // entries.
    EXPECT_TRUE(t.aInfo[t.cIndexes].TIsEndMarker());
  }
}

// Runs a text generator into a buffer of nBufLen + 1 bytes followed by guard
// bytes; fails when anything past the buffer was written.
std::string GenKey(TPfnGenStringKey pfn, void* pRec, int nBufLen) {
  char ach[200];
  std::memset(ach, '#', sizeof(ach));
  pfn(pRec, 0, ach, nBufLen);
  // Index nBufLen still belongs to the buffer, as the place of the terminator, so the guard begins
  // one byte later.
  for (int i = nBufLen + 1; i < static_cast<int>(sizeof(ach)); ++i) {
    if (ach[i] != '#') {
      ADD_FAILURE() << "written past the key buffer at " << i;
      break;
    }
  }
  EXPECT_EQ(std::memchr(ach, 0, nBufLen + 1) != nullptr, true) << "no terminator";
  return std::string(ach);
}

TEST(CatalogueKeys, TextKeysAreCutToTheKeyLength) {
  CRecCfg cfg;
  // The constructor cleared the record, so the byte after the 35 filled ones still ends the text.
  // The key keeps 33 of them.
  std::memset(cfg.achKey, 'c', 35);
  EXPECT_EQ(GenKey(GenCfgKey, &cfg, 33), std::string(33, 'c'));

  CRecVol vol;
  std::memset(vol.achKey, 'k', 35);
  std::memset(vol.achAlias, 'a', 35);
  EXPECT_EQ(GenKey(GenVolKey, &vol, 34), std::string(34, 'k'));
  EXPECT_EQ(GenKey(GenVolAliasKey, &vol, 34), std::string(34, 'a'));

  CRecApp app;
  std::strcpy(app.achVolKey, kszVolKey);
  std::memset(app.achName, 'n', 67);
  EXPECT_EQ(GenKey(GenAppNameKey, &app, 64), std::string(64, 'n'));
  // The volume key and at most the first 65 characters of the name: 97.
  std::string strKey = GenKey(GenAppVolNameKey, &app, 97);
  EXPECT_EQ(strKey.size(), 97u);
  EXPECT_EQ(strKey, std::string(kszVolKey) + std::string(65, 'n'));
  // A short name is taken whole.
  std::strcpy(app.achName, "Encyclopedia");
  EXPECT_EQ(GenKey(GenAppVolNameKey, &app, 97), std::string(kszVolKey) + "Encyclopedia");
}

TEST(CatalogueKeys, TrackAndPlayKeys) {
  struct {
    u32 n;
    const char* kszDigits;
  } const aCase[] = {{7, "007"}, {123, "123"}, {1234, "1234"}};
  for (const auto& c : aCase) {
    CRecTrack track;
    std::strcpy(track.achVolKey, kszVolKey);
    track.u32Track = c.n;
    EXPECT_EQ(GenKey(GenTrackKey, &track, 42), std::string(kszVolKey) + c.kszDigits);
    CRecPlay play;
    // The playlist key is made of the playlist name and the entry number; the volume key is filled
    // in to show that it does not take part.
    std::strcpy(play.achVolKey, kszVolKey);
    std::strcpy(play.achPlaylist, "Favourites");
    play.u32Entry = c.n;
    EXPECT_EQ(GenKey(GenPlayKey, &play, 42), std::string("Favourites") + c.kszDigits);
  }
}

TEST(CatalogueKeys, ClearedRecordsGiveEmptyZeroAndNumberKeys) {
  CRecCfg cfg;
  CRecApp app;
  CRecVol vol;
  CRecTrack track;
  CRecPlay play;
  EXPECT_EQ(GenKey(GenCfgKey, &cfg, 33), "");
  EXPECT_EQ(GenKey(GenAppVolNameKey, &app, 97), "");
  EXPECT_EQ(GenKey(GenAppNameKey, &app, 64), "");
  EXPECT_EQ(GenKey(GenVolKey, &vol, 34), "");
  EXPECT_EQ(GenKey(GenVolAliasKey, &vol, 34), "");
  // The number is padded even when the text before it is empty, so this key is "000" and not an
  // empty string.
  EXPECT_EQ(GenKey(GenTrackKey, &track, 42), "000");
  EXPECT_EQ(GenKey(GenPlayKey, &play, 42), "000");
  // Starting from 99 tells a zero that was written from a variable that was left alone.
  i32 l = 99;
  EXPECT_EQ(GenAppIdKey(&app, 0, &l), 0);
  EXPECT_EQ(l, 0);
}

TEST(CatalogueKeys, LongKeysAreTheRecordsWords) {
  CRecApp app;
  app.u32AppId = 0x12345678;
  CRecVol vol;
  vol.u32GlobalSlot = 0xFFFF;
  vol.u32CartId = 0xFFFFFFFF;
  i32 l = 0;
  // A long generator both returns the key and stores it through the pointer, so each call is
  // checked twice.
  EXPECT_EQ(GenAppIdKey(&app, 0, &l), 0x12345678);
  EXPECT_EQ(l, 0x12345678);
  EXPECT_EQ(GenVolSlotKey(&vol, 0, &l), 0xFFFF);
  EXPECT_EQ(l, 0xFFFF);
  EXPECT_EQ(GenVolCartIdKey(&vol, 0, &l), -1);
  EXPECT_EQ(l, -1);
}

// Records come from shared files; a text field without a terminator in its
// width is read only within it, and the key stays within its buffer.
TEST(CatalogueKeys, UnterminatedFieldsStayWithinFieldAndBuffer) {
  CRecTrack track;
  std::memset(track.achVolKey, 'k', sizeof(track.achVolKey));
  // The other text field gets a different letter, so reading past the end of achVolKey would put a
  // 't' into the key.
  std::memset(track.achTitle, 't', sizeof(track.achTitle));
  track.u32Track = 2000000000;
  // The field gives 36 characters, which leaves six of the 42 for the number: 2000000000 is cut to
  // "200000".
  EXPECT_EQ(GenKey(GenTrackKey, &track, 42), std::string(36, 'k') + "200000");

  CRecPlay play;
  std::memset(play.achVolKey, 'v', sizeof(play.achVolKey));
  std::memset(play.achPlaylist, 'p', sizeof(play.achPlaylist));
  play.u32Entry = 0xFFFFFFFF;
  EXPECT_EQ(GenKey(GenPlayKey, &play, 42), std::string(36, 'p') + "-01");

  CRecApp app;
  std::memset(app.achVolKey, 'v', sizeof(app.achVolKey));
  std::memset(app.achName, 'n', sizeof(app.achName));
  std::memset(app.achCommand, 'c', sizeof(app.achCommand));
  // An unterminated volume key counts with its full width of 36, so 61 characters of the name fit
  // into the 97, against 65 after a 32-character key.
  EXPECT_EQ(GenKey(GenAppVolNameKey, &app, 97), std::string(36, 'v') + std::string(61, 'n'));
  EXPECT_EQ(GenKey(GenAppNameKey, &app, 64), std::string(64, 'n'));

  CRecVol vol;
  std::memset(static_cast<void*>(&vol), 'x', sizeof(vol));
  EXPECT_EQ(GenKey(GenVolKey, &vol, 34), std::string(34, 'x'));
}

TEST(CatalogueKeys, MissingArgumentsAreReportedAndNothingIsWritten) {
  CRecVol vol;
  char ach[8] = "keep";
  i32 l = 5;
  // The counter runs on through the whole program, so only its growth is compared. Each of the six
  // calls below lacks exactly one argument and must add one.
  int c0 = W95AssertCount();
  GenVolKey(nullptr, 0, ach, 4);
  GenVolKey(&vol, 0, nullptr, 4);
  GenVolKey(&vol, 0, ach, 0);
  GenVolSlotKey(nullptr, 0, &l);
  GenVolSlotKey(&vol, 0, nullptr);
  GenPlayKey(nullptr, 0, ach, 4);
  EXPECT_STREQ(ach, "keep");
  EXPECT_EQ(l, 5);
  EXPECT_EQ(W95AssertCount() - c0, 6);
}

TEST(CatalogueRecords, CopyAndClear) {
  CRecApp tmpl;
  // The fill byte is not zero, so a byte that the assignment or the copy constructor missed would
  // differ from the template.
  std::memset(static_cast<void*>(&tmpl), 0x5A, sizeof(tmpl));
  CRecApp app;
  app = tmpl;
  EXPECT_EQ(std::memcmp(&app, &tmpl, sizeof(app)), 0);
  CRecApp copy(tmpl);
  EXPECT_EQ(std::memcmp(&copy, &tmpl, sizeof(copy)), 0);
  CRecVol vol;
  const char* pb = reinterpret_cast<const char*>(&vol);
  for (size_t i = 0; i < sizeof(vol); ++i)
    ASSERT_EQ(pb[i], 0) << i;
}

// The settings record built from a key and data: the whole image is cleared,
// the key is cut to its field and the data to the data area.
TEST(CatalogueRecords, CfgFromKeyAndDataIsBounded) {
  // The guard follows the record, so data copied beyond the end of the image would change it.
  struct Guarded {
    CRecCfg rec;
    char achGuard[64];
  };
  static std::string strKey(100, 'K');
  static char abData[8000];
  std::memset(abData, 'd', sizeof(abData));

  Guarded g;
  Guarded* p = &g;
  std::memset(p->achGuard, '#', sizeof(p->achGuard));
  // Filling the storage with 'z' first makes every byte that the constructor fails to set or clear
  // visible.
  std::memset(static_cast<void*>(&p->rec), 'z', sizeof(p->rec));
  // Placement new runs the constructor on the prepared storage. The key of 100 characters must
  // shrink to 35 and a terminator, and the stated 65535 bytes to the data area, whose last byte is
  // then still 'd'.
  new (&p->rec) CRecCfg(strKey.c_str(), abData, 65535);
  EXPECT_EQ(std::string(p->rec.achKey), std::string(35, 'K'));
  EXPECT_EQ(p->rec.abData[0], 'd');
  EXPECT_EQ(p->rec.abData[sizeof(p->rec.abData) - 1], 'd');
  EXPECT_EQ(std::string(p->achGuard, sizeof(p->achGuard)), std::string(64, '#'));

  // Short data: everything after it is cleared, up to the end of the image.
  std::memset(static_cast<void*>(&p->rec), 'z', sizeof(p->rec));
  new (&p->rec) CRecCfg(kszCfgKeyAudioXY, "\x01\x02", 2);
  EXPECT_STREQ(p->rec.achKey, "Audio_XY_Coordinates____________");
  // The key has 32 characters and its terminator at index 32, so index 33 is zero only if the rest
  // of the field was cleared too.
  EXPECT_EQ(p->rec.achKey[33], 0);
  EXPECT_EQ(p->rec.abData[1], 2);
  for (size_t i = 2; i < sizeof(p->rec.abData); ++i)
    ASSERT_EQ(p->rec.abData[i], 0) << i;
}

}  // namespace
