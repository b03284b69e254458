// The player model: start-up, the window position, the rescan prompt, the
// catalogue tables, playlists, renaming, modes and volume.
#include "player_fixture.h"

#include <w95/registry.h>

#include <algorithm>
#include <cstring>

#include "CDTIME.h"

namespace playertest {
namespace {

using ModelTest = PlayerTest;

// Messages posted to the (absent) main window: the thread's queue.
std::vector<MSG> TakeMessages() {
  std::vector<MSG> v;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) v.push_back(msg);
  return v;
}

bool Destroyed(const std::vector<MSG>& v) {
  return std::any_of(v.begin(), v.end(), [](const MSG& m) { return m.message == WM_DESTROY; });
}

TEST_F(ModelTest, StartWithoutCatalogueVolumesAsksToScanAndEnds) {
  {
    u16 e = 0;
    CManagerEng eng(&m_errMgr, 0xFFFF, "", keModeManager, &e);  // creates empty catalogue files
    ASSERT_EQ(e, 0);
  }
  EXPECT_EQ(Start(""), 0);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0],
            "You must run Vellicor Manager and\nscan the cartridge before running\nthe audio player.");
  auto msgs = TakeMessages();
  EXPECT_TRUE(Destroyed(msgs));
}

TEST_F(ModelTest, StartWithoutCatalogueFilesOrChangerEnds) {
  // No catalogue files: the player-mode engine does not create them.
  EXPECT_EQ(Start(""), 0);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_TRUE(Destroyed(TakeMessages()));
  PlayModelReset();
  g_warnings.clear();
  // A catalogue but no changer.
  Scan();
  std::remove((m_machine.Dir() + "/changer/changer.ini").c_str());
  EXPECT_EQ(Start(""), 0);
  EXPECT_EQ(g_warnings, (std::vector<std::string>{"Unable to find the CD changer."}));
  EXPECT_TRUE(Destroyed(TakeMessages()));
}

TEST_F(ModelTest, RescanPromptLatch) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_TRUE(TakeRescanPrompts().empty());
  // Two prompts in a row: one is posted.
  PostPlayerNotify(nullptr, WM_USER, PLAYCMD_RESCAN_PROMPT, 0);
  PostPlayerNotify(nullptr, WM_USER, PLAYCMD_RESCAN_PROMPT, 1);
  EXPECT_EQ(TakeRescanPrompts(), (std::vector<LPARAM>{0}));
  // Declined: the next one is posted again.
  EXPECT_EQ(PlayControl(0, 0), 1);
  PostPlayerNotify(nullptr, WM_USER, PLAYCMD_RESCAN_PROMPT, 0);
  EXPECT_EQ(TakeRescanPrompts().size(), 1u);
  // Accepted: the scan catalogues a new disc in slot 5 and the queue holds
  // it; no prompt is posted any more in this run.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, "audio1.cue", &err)) << err;
  EXPECT_EQ(PlayControl(0, 1), 1);
  EXPECT_FALSE(VolKey(5).empty());
  TQueueTrack t;
  int cSlot5 = 0;
  for (u16 i = 0; Eng()->ECopyItem(i, &t) == 0; i++) cSlot5 += t.u16Slot == 5;
  EXPECT_EQ(cSlot5, 3);
  PostPlayerNotify(nullptr, WM_USER, PLAYCMD_RESCAN_PROMPT, 0);
  EXPECT_TRUE(TakeRescanPrompts().empty());
}

TEST_F(ModelTest, StartOnASlotWithoutVolumeAsksForARescan) {
  Scan();
  // The catalogue loses the volume of the slot the drive holds (slot 4).
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    ASSERT_EQ(e, 0);
    CRecVol v;
    ASSERT_EQ(s.EGet(keVolIdxSlot, &v, (u32)4), 0);
    ASSERT_EQ(s.EDelete(keVolIdxSlot), 0);
  }
  EXPECT_EQ(Start(""), 1);
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_EQ(TakeRescanPrompts(), (std::vector<LPARAM>{0}));
  EXPECT_TRUE(Eng()->THasQueue());
}

class OtherPlayerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    Scan();
    ASSERT_TRUE(m_machine.CopyProgram(PLAYER_RECORDER, "c:\\tools\\recorder.exe"));
    ASSERT_TRUE(m_machine.CopyProgram((w95test::BinDir() + "/libw95.so").c_str(), "c:\\windows\\system\\libw95.so"));
  }
  void SetCommand(const std::string& command) {
    u16 e = 0;
    CManagerEng eng(&m_errMgr, 0xFFFF, "", keModeManager, &e);
    u32 err = 0;
    char achName[] = "AudioPlayer";
    ASSERT_EQ(eng.ESetRegMachineValue(achName, REG_SZ, (u8*)command.c_str(), (u32)command.size() + 1, &err), 1);
  }
  // The recorder writes its line, then the line's end: a record is there
  // once the file ends with a line end.
  static bool Recorded(void* p) {
    std::string s = static_cast<w95test::TempMachine*>(p)->ReadFile("c:\\rec\\cmdline.txt");
    return !s.empty() && s.back() == '\n';
  }
  // Waits for the recorder's whole line (the bound only ends a test whose
  // recorder never ran).
  std::string WaitRecord() {
    w95test::WaitFor(300000, &Recorded, &m_machine);
    return m_machine.ReadFile("c:\\rec\\cmdline.txt");
  }
};

TEST_F(OtherPlayerTest, DriveOutsideTheChangerStartsTheAudioPlayerCommand) {
  SetCommand("c:\\tools\\recorder.exe /play %1 /after");
  EXPECT_EQ(Start("d:\\track01.cda"), 0);
  EXPECT_TRUE(g_warnings.empty());  // no message: the other player runs
  EXPECT_TRUE(Destroyed(TakeMessages()));
  // The whole argument, quoted, in place of %1; what followed it is dropped.
  EXPECT_EQ(WaitRecord(), "c:\\tools\\recorder.exe /play \"d:\\track01.cda\"\n");
}

TEST_F(OtherPlayerTest, ArgumentWithShellCharactersIsOnlyText) {
  SetCommand("c:\\tools\\recorder.exe %1");
  EXPECT_EQ(Start("d:\\x;touch c:\\pwned|&$(id)"), 0);
  EXPECT_EQ(WaitRecord(), "c:\\tools\\recorder.exe \"d:\\x;touch c:\\pwned|&$(id)\"\n");
  EXPECT_TRUE(m_machine.ReadFile("c:\\pwned").empty());
}

TEST_F(OtherPlayerTest, ArgumentThatCannotBeQuotedIsNotHandedOn) {
  SetCommand("c:\\tools\\recorder.exe %1");
  // A quote would end the quoting; a control character is no part of a path.
  for (const char* ksz : {"d:\\a\" /x \"b", "d:\\a\tb", "d:\\a\nc:\\b"}) {
    EXPECT_EQ(Start(ksz), 0) << ksz;
    EXPECT_TRUE(g_warnings.empty());
    EXPECT_TRUE(Destroyed(TakeMessages()));
    PlayModelReset();
  }
  // A start that is handed on after them records the only line.
  EXPECT_EQ(Start("d:\\ok"), 0);
  EXPECT_EQ(WaitRecord(), "c:\\tools\\recorder.exe \"d:\\ok\"\n");
}

// A command that quotes its "%1" itself gets no second pair of quotes.
TEST_F(OtherPlayerTest, CommandQuotingItsArgumentKeepsOnePair) {
  SetCommand("c:\\tools\\recorder.exe /play \"%1\" /after");
  EXPECT_EQ(Start("d:\\My Album\\Track01.cda"), 0);
  EXPECT_EQ(WaitRecord(), "c:\\tools\\recorder.exe /play \"d:\\My Album\\Track01.cda\"\n");
}

TEST_F(OtherPlayerTest, RegistryReadFailureStillEndsAsOtherPlayer) {
  // A command longer than the 260-byte buffer cannot be read.
  SetCommand("c:\\tools\\recorder.exe " + std::string(300, 'x') + " %1");
  EXPECT_EQ(Start("d:\\"), 0);
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_TRUE(Destroyed(TakeMessages()));
  EXPECT_FALSE(w95test::WaitFor(500, &Recorded, &m_machine));
}

TEST_F(ModelTest, WindowPositionIsSavedInTheSettingsRecord) {
  Scan();
  i32 x = 1, y = 1;
  ASSERT_EQ(PlayStartup(nullptr, nullptr, "", &x, &y), 1);
  EXPECT_EQ(x, kxNoWindowPos);
  EXPECT_EQ(y, 0);
  PlaySaveWindowPos(120, -45);
  PlaySaveWindowPos(130, 55);  // replaces, never adds
  PlayModelReset();
  ASSERT_EQ(PlayStartup(nullptr, nullptr, "", &x, &y), 1);
  EXPECT_EQ(x, 130);
  EXPECT_EQ(y, 55);
  u16 e = 0;
  CDbSession cfg(&m_errMgr, keDbCfg, &e);
  ASSERT_EQ(e, 0);
  CRecCfg rec;
  int c = 0;
  for (u16 r = cfg.EGet(0, &rec, kszCfgKeyAudioXY); r == 0 && std::strcmp(rec.achKey, kszCfgKeyAudioXY) == 0;
       r = cfg.EGetNext(0, &rec)) {
    c++;
    i32 rx, ry;
    std::memcpy(&rx, reinterpret_cast<u8*>(&rec) + 36, 4);
    std::memcpy(&ry, reinterpret_cast<u8*>(&rec) + 40, 4);
    EXPECT_EQ(rx, 130);
    EXPECT_EQ(ry, 55);
  }
  EXPECT_EQ(c, 1);
}

TEST_F(ModelTest, VolumeStepsAreEighths) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  EXPECT_EQ(PlaySetVolume(31), 0);
  u16 v = 0;
  ASSERT_EQ(Eng()->EGetVolume(&v), 0);
  EXPECT_EQ(v, 248);
  EXPECT_EQ(PlayGetVolume(), 31);
  ASSERT_EQ(Eng()->ESetVolume(255), 0);
  EXPECT_EQ(PlayGetVolume(), 31);
  PlaySetVolume(4);
  EXPECT_EQ(PlayGetVolume(), 4);
}

TEST_F(ModelTest, GetNewMapsTheEngineModes) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  struct {
    i32 mode, sub;
    i32 ui;
    u32 subNew;
  } cases[] = {
      {keModeNormal, keSubModeAll, keModePlain, 0},   {keModeNormal, keSubModeOne, keModePlain, 1},
      {keModeShuffle, keSubModeAll, keModePlain, 2},  {keModeShuffle, keSubModeOne, keModePlain, 3},
      {keModeProgram, keSubModeAll, keModePlaylist, 0},
  };
  for (auto& c : cases) {
    PlaySetMode(c.mode, c.sub);
    u32 s = 99;
    EXPECT_EQ(GetNew(&s), c.ui) << c.mode << "/" << c.sub;
    EXPECT_EQ(s, c.subNew) << c.mode << "/" << c.sub;
  }
  EXPECT_TRUE(g_warnings.empty());
  EXPECT_EQ(g_nWaitDepth, 0);
  // Values no caller sets: a warning, the sub-mode left as it was.
  Eng()->ELoadByDevice(keModeShuffle, 5, 0);
  u32 s = 77;
  EXPECT_EQ(GetNew(&s), keModePlain);
  EXPECT_EQ(s, 77u);
  Eng()->ELoadByDevice(9, keSubModeAll, 0);
  EXPECT_EQ(GetNew(&s), keModePlaylist);
  EXPECT_EQ(g_warnings, (std::vector<std::string>{"GetNew: keModeShuffle/eSubMode", "GetNew: eMode"}));
}

TEST_F(ModelTest, SetModeReloadsOnSubModeChangeExceptInProgramMode) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  PlaySetMode(keModeNormal, keSubModeAll);
  i32 sub = -1;
  EXPECT_EQ(PlayGetMode(&sub), keModeNormal);
  EXPECT_EQ(sub, keSubModeAll);
  PlaySetMode(keModeProgram, keSubModeAll);
  u16 cBefore = Eng()->CQueueItems();
  EXPECT_EQ(cBefore, 0);  // no playlist yet: an empty playlist queue
  EXPECT_TRUE(Eng()->THasQueue());
  PlaySetMode(keModeProgram, keSubModeOne);
  EXPECT_EQ(PlayGetMode(&sub), keModeProgram);
  EXPECT_EQ(sub, keSubModeAll);  // ignored
}

// The catalogue tables and playlists, in program mode over the sample
// changer (scanned: one cartridge "Current CDs" of five CDs).
class CatalogueTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    Scan();
    ASSERT_EQ(Start(""), 1);
  }
  // The cartridge and CD numbers of the slot's CD in the tables.
  bool Find(u16 u16Slot, short* pc, short* pd) {
    std::string key = VolKey(u16Slot);
    short c = 0, nc;
    while (PlayNextCartridge(c, &nc)) {
      c = nc;
      short d = 0, nd;
      while (PlayNextDisc(d, c, &nd)) {
        d = nd;
        CRecVol v;
        SlotVolume(u16Slot, &v);
        if (std::string(PlayGetDiscTitle(c, d, nullptr)) == v.achAlias && PlayGetTrackCount(c, d) == (short)v.u32cAudioTracks) {
          *pc = c;
          *pd = d;
          return true;
        }
      }
    }
    return false;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    short i = 0, n;
    while (PlayNextPlaylist(i, &n)) v.push_back(PlayGetPlaylistName(i = n));
    return v;
  }
  std::vector<std::pair<u16, u16>> QueueSlotsTracks() {
    std::vector<std::pair<u16, u16>> v;
    TQueueTrack t;
    for (u16 i = 0; Eng()->ECopyItem(i, &t) == 0; i++) v.push_back({t.u16Slot, t.u16Track});
    return v;
  }
};

TEST_F(CatalogueTest, TablesListCartridgesCdsAndTracks) {
  // Built only on demand (program mode, stop), null before.
  EXPECT_EQ(std::string(PlayGetCartridgeName(1)), "");
  PlaySetMode(keModeProgram, keSubModeAll);
  short n;
  ASSERT_EQ(PlayNextCartridge(0, &n), 1);
  EXPECT_EQ(PlayNextCartridge(1, &n), 0);
  EXPECT_EQ(PlayGetDiscCount(1), 5);
  EXPECT_EQ(std::string(PlayGetCartridgeName(1)), "Current CDs");
  EXPECT_EQ(PlayIsCartridgePresent(1), 1);
  EXPECT_EQ(PlayIsDiscPresent(1, 3), 1);
  int cTracks = 0;
  for (short d = 1; d <= 5; d++) {
    short tHas = 7;
    PlayGetDiscTitle(1, d, &tHas);
    EXPECT_EQ(tHas, PlayGetTrackCount(1, d) != 0 ? 1 : 0);
    cTracks += PlayGetTrackCount(1, d);
  }
  EXPECT_EQ(cTracks, 7);
  short c = 0, d = 0;
  ASSERT_TRUE(Find(1, &c, &d));
  EXPECT_EQ(std::string(PlayGetTrackTitle(c, d, 2)), "Track 2");
  // Numbers out of range read as nothing.
  EXPECT_EQ(std::string(PlayGetTrackTitle(c, d, 4)), "");
  EXPECT_EQ(std::string(PlayGetTrackTitle(2, 1, 1)), "");
  EXPECT_EQ(PlayGetDiscCount(0), 0);
  EXPECT_EQ(PlayGetDiscCount(-3), 0);
  // Play frees the tables; the cartridge count stays for the iterator.
  PlayCommand(keOperPlay);
  EXPECT_EQ(PlayGetDiscCount(1), 0);
  EXPECT_EQ(PlayNextCartridge(0, &n), 1);
  // A stopped poll in program mode builds them again.
  Poll();
  EXPECT_EQ(PlayGetDiscCount(1), 5);
}

TEST_F(CatalogueTest, MissingTrackRecordsLeaveNoHolesInQueueOrTables) {
  // Track 2 of the CD in slot 1 disappears from the catalogue.
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbTrack, &e);
    ASSERT_EQ(e, 0);
    char achKey[kcbRecKeyBuf];
    FormatTrackKey(achKey, VolKey(1).c_str(), 2);
    CRecTrack t;
    ASSERT_EQ(s.EGet(0, &t, achKey), 0);
    ASSERT_EQ(s.EDelete(0), 0);
  }
  PlaySetMode(keModeNormal, keSubModeAll);
  // The CD keeps the tracks it has; the item counted for the missing one is
  // not left zero-filled (a playable item of slot 0 from 00:00:00).
  TQueueTrack t;
  u16 cSlot1 = 0, cItems = 0;
  for (u16 i = 0; Eng()->ECopyItem(i, &t) == 0; i++, cItems++) {
    EXPECT_FALSE(t.u32rbStart != krbNotAudio && t.u32rbStart == 0 && t.u32rbEnd == 0) << "zero-filled item " << i;
    if (t.u16Slot == 1) cSlot1++;
  }
  EXPECT_EQ(cSlot1, 2);
  EXPECT_EQ(cItems, 8);
  PlaySetMode(keModeProgram, keSubModeAll);
  // The CD shows the two tracks it has.
  bool tFound = false;
  for (short k = 1; k <= PlayGetDiscCount(1); k++)
    if (PlayGetTrackCount(1, k) == 2 && std::string(PlayGetTrackTitle(1, k, 2)) == "Track 3") tFound = true;
  EXPECT_TRUE(tFound);
}

TEST_F(CatalogueTest, PlaylistsAreSavedSelectedAndDeleted) {
  PlaySetMode(keModeProgram, keSubModeAll);
  EXPECT_TRUE(Names().empty());
  short c1, d1, c4, d4;
  ASSERT_TRUE(Find(1, &c1, &d1));
  ASSERT_TRUE(Find(4, &c4, &d4));
  PlayAddPlaylist("Evening");
  PlaySelectPlaylist("EVENING");  // names compare without case
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Evening");
  short carts[] = {c4, c1, c1, 0}, cds[] = {d4, d1, d1, 0}, tracks[] = {2, 3, 1, 0};
  PlaySavePlaylist(carts, cds, tracks);
  auto recs = PlaylistRecords();
  ASSERT_EQ(recs.size(), 3u);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_STREQ(recs[i].achPlaylist, "Evening");
    EXPECT_EQ(recs[i].u32Entry, i);
  }
  EXPECT_EQ(recs[0].u32Track, 2u);
  EXPECT_EQ(std::string(recs[0].achVolKey), VolKey(4));
  // The queue is the playlist, in order.
  EXPECT_EQ(QueueSlotsTracks(), (std::vector<std::pair<u16, u16>>{{4, 2}, {1, 3}, {1, 1}}));
  EXPECT_EQ(Eng()->GetMode(), keModeProgram);
  EXPECT_EQ(Eng()->CItems(0), 3);
  // The window finds each item in its tree.
  short c, d, t;
  ASSERT_EQ(PlayLocateItem(nullptr, 1, &c, &d, &t), 1);
  EXPECT_EQ(c, c1);
  EXPECT_EQ(d, d1);
  EXPECT_EQ(t, 3);
  EXPECT_EQ(PlayLocateItem(nullptr, 3, &c, &d, &t), 0);

  // A rebuild lists it; a second stored name differing only in case is a
  // playlist of its own. (Names are read in the index's order, where
  // "EVENING" comes before "Evening".)
  AddPlaylistEntry("EVENING", 0, VolKey(1).c_str(), 2);
  AddPlaylistEntry("Morning", 0, VolKey(1).c_str(), 1);
  PlayLoadCatalogue();
  EXPECT_EQ(Names(), (std::vector<std::string>{"EVENING", "Evening", "Morning"}));

  // Saving with no entries deletes the playlist.
  PlaySelectPlaylist("Morning");
  short none[] = {0};
  PlaySavePlaylist(none, none, none);
  PlayLoadCatalogue();
  EXPECT_EQ(Names(), (std::vector<std::string>{"EVENING", "Evening"}));
  // Deleting takes the entries of the name as written.
  PlayDeletePlaylist("Evening");
  EXPECT_EQ(Names(), (std::vector<std::string>{"EVENING"}));
  EXPECT_EQ(PlaylistRecords().size(), 1u);
  PlayDeletePlaylist("EVENING");
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "");
}

TEST_F(CatalogueTest, PlaylistNamesAndSavesSurviveFreedTablesAndBadNumbers) {
  AddPlaylistEntry("Old", 0, VolKey(1).c_str(), 1);
  PlaySetMode(keModeProgram, keSubModeAll);
  ASSERT_EQ(Names(), (std::vector<std::string>{"Old"}));
  PlayCommand(keOperPlay);  // frees the tables
  PlayAddPlaylist("New");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Old", "New"}));
  PlayCommand(keOperStop);
  PlayAddPlaylist("New");
  PlaySelectPlaylist("New");
  short c1, d1;
  ASSERT_TRUE(Find(1, &c1, &d1));
  // An entry naming no CD of the tables is left out, without a gap in the
  // numbering that would hide the entries after it.
  short carts[] = {c1, 9, c1, 0}, cds[] = {d1, 1, d1, 0}, tracks[] = {1, 1, 2, 0};
  PlaySavePlaylist(carts, cds, tracks);
  std::vector<u32> entries;
  for (auto& r : PlaylistRecords())
    if (std::strcmp(r.achPlaylist, "New") == 0) entries.push_back(r.u32Entry);
  EXPECT_EQ(entries, (std::vector<u32>{0, 1}));
  EXPECT_EQ(QueueSlotsTracks(), (std::vector<std::pair<u16, u16>>{{1, 1}, {1, 2}}));
}

TEST_F(CatalogueTest, PlaylistQueueSkipsEntriesItCannotPlayHere) {
  std::string k1 = VolKey(1), k4 = VolKey(4);
  AddPlaylistEntry("Mix", 0, k1.c_str(), 1);
  AddPlaylistEntry("Mix", 1, "00000000000000000000000000000000", 1);  // not catalogued
  AddPlaylistEntry("Mix", 2, k4.c_str(), 9);                           // no such track
  AddPlaylistEntry("Mix", 3, k4.c_str(), 1);
  AddPlaylistEntry("Mix", 6, k1.c_str(), 2);  // after a gap: never read
  // A CD out of the changer.
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    CRecVol v;
    ASSERT_EQ(s.EGet(keVolIdxSlot, &v, (u32)3), 0);
    v.u32GlobalSlot = 0xFFFF;
    ASSERT_EQ(s.EWrite(keVolIdxSlot, &v), 0);
    AddPlaylistEntry("Mix", 4, std::string(v.achKey).c_str(), 1);
  }
  ASSERT_EQ(Eng()->ELoadByPlaylist(0, "Mix"), 0);
  EXPECT_EQ(QueueSlotsTracks(), (std::vector<std::pair<u16, u16>>{{1, 1}, {4, 1}}));
  // "No slot" never mounts the volume that happens to be out of the changer.
  size_t cLoads = Loads();
  EXPECT_EQ(Eng()->ESwitchSlot(0xFFFF), eCErrNotFound);
  EXPECT_EQ(Loads(), cLoads);
  // Stopped in program mode the poll shows no titles and the queue's length.
  TPoll p = Poll();
  EXPECT_EQ(p.status, keStatusStopped);
  EXPECT_EQ(p.number, 2);
  EXPECT_EQ(p.cd, "");
  EXPECT_EQ(p.track, "");
  // On another device number nothing of it plays.
  ASSERT_EQ(Eng()->ELoadByPlaylist(1, "Mix"), 0);
  EXPECT_EQ(Eng()->CQueueItems(), 0);
}

TEST_F(CatalogueTest, PlaylistQueueEditsStayWithinItsRoom) {
  std::string k1 = VolKey(1);
  ASSERT_EQ(Eng()->ELoadByPlaylist(0, ""), 0);
  EXPECT_EQ(Eng()->ERemoveItem(0), 0);  // empty: nothing
  EXPECT_EQ(Eng()->EInsertTrack(1, k1.c_str(), 1), 1);  // past the end
  for (u16 i = 0; i < kcPlaylistQueueItems; i++) ASSERT_EQ(Eng()->EInsertTrack(i, k1.c_str(), (u16)(i % 3 + 1)), 0);
  EXPECT_EQ(Eng()->CQueueItems(), 1000);
  EXPECT_EQ(Eng()->EInsertTrack(0, k1.c_str(), 1), 1);
  EXPECT_EQ(Eng()->CQueueItems(), 1000);
  EXPECT_EQ(Eng()->ERemoveItem(1000), 1);
  EXPECT_EQ(Eng()->ERemoveItem(0), 0);
  EXPECT_EQ(Eng()->EInsertTrack(999, k1.c_str(), 3), 0);
  TQueueTrack t;
  ASSERT_EQ(Eng()->ECopyItem(999, &t), 0);
  EXPECT_EQ((u16)t.u16Track, 3);
  EXPECT_EQ(Eng()->ECopyItem(1000, &t), 1);
  // A device queue has no room: edits are refused.
  Eng()->ELoadByDevice(keModeNormal, keSubModeAll, 0);
  u16 c = Eng()->CQueueItems();
  EXPECT_EQ(Eng()->EInsertTrack(0, k1.c_str(), 1), 1);
  EXPECT_EQ(Eng()->ERemoveItem(0), 1);
  EXPECT_EQ(Eng()->CQueueItems(), c);
}

TEST_F(CatalogueTest, RenamingWritesTheCatalogue) {
  PlaySetMode(keModeProgram, keSubModeAll);
  short c, d;
  ASSERT_TRUE(Find(4, &c, &d));
  EXPECT_EQ(PlayRename(c, d, 1, "Morning Tone"), 1);
  EXPECT_EQ(PlayRename(c, d, 0, "Tones"), 1);
  EXPECT_EQ(PlayRename(c, 0, 0, "Shelf A"), 1);
  EXPECT_EQ(std::string(PlayGetTrackTitle(c, d, 1)), "Morning Tone");
  EXPECT_EQ(std::string(PlayGetDiscTitle(c, d, nullptr)), "Tones");
  EXPECT_EQ(std::string(PlayGetCartridgeName(c)), "Shelf A");
  EXPECT_EQ(PlayRename(c, d, 9, "x"), 0);
  EXPECT_EQ(PlayRename(9, 0, 0, "x"), 0);
  // In the catalogue: every CD of the cartridge, the alias, the track.
  PlayLoadCatalogue();
  EXPECT_EQ(std::string(PlayGetTrackTitle(c, d, 1)), "Morning Tone");
  EXPECT_EQ(std::string(PlayGetDiscTitle(c, d, nullptr)), "Tones");
  for (u16 s : {0, 1, 2, 3, 4}) {
    CRecVol v;
    ASSERT_TRUE(SlotVolume(s, &v));
    EXPECT_STREQ(v.achCartName, "Shelf A");
  }
  // The next queue shows the new titles.
  PlaySetMode(keModeNormal, keSubModeOne);
  Eng()->SelectSlot(4);
  char achCd[64], achTrack[64];
  Eng()->GetCdTitle(achCd);
  Eng()->GetTrackTitle(achTrack);
  EXPECT_STREQ(achCd, "Tones");
  EXPECT_STREQ(achTrack, "Morning Tone");
}

TEST_F(CatalogueTest, EmptyCatalogueGivesEmptyTables) {
  // Every volume, track and playlist gone.
  for (u16 db : {(u16)keDbVol, (u16)keDbTrack}) {
    u16 e = 0;
    CDbSession s(&m_errMgr, db, &e);
    ASSERT_EQ(e, 0);
    std::vector<char> rec(6400);
    while (s.EGet(0, rec.data()) == 0) ASSERT_EQ(s.EDelete(0), 0);
  }
  PlaySetMode(keModeProgram, keSubModeAll);
  short n;
  EXPECT_EQ(PlayNextCartridge(0, &n), 0);
  EXPECT_EQ(PlayNextPlaylist(0, &n), 0);
  // The tables exist: a stopped poll does not rebuild them again and again
  // (a rebuild would list the playlist written behind the tables' back).
  AddPlaylistEntry("Behind", 0, "00000000000000000000000000000000", 1);
  EXPECT_EQ(Poll().status, keStatusStopped);
  EXPECT_EQ(PlayNextPlaylist(0, &n), 0);
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "");
  // Freed, the next stopped poll builds them.
  PlayCommand(keOperPlay);
  EXPECT_EQ(Poll().status, keStatusStopped);
  EXPECT_EQ(PlayNextPlaylist(0, &n), 1);
}

TEST_F(CatalogueTest, DevicesByName) {
  EXPECT_EQ(PlayGetDeviceCount(), 1);
  char ach[80];
  PlayGetDeviceName(0, ach);
  EXPECT_STREQ(ach, "Sample Changer");
  PlayGetDeviceName(1, ach);
  EXPECT_STREQ(ach, "INVALID DEVICE");
  EXPECT_STREQ(PlayGetCurrentDeviceName(), "Sample Changer");
  PlaySetMode(keModeProgram, keSubModeAll);
  AddPlaylistEntry("Mix", 0, VolKey(1).c_str(), 1);
  PlayLoadCatalogue();
  PlaySelectDevice(0);  // reloads the current playlist on the device
  EXPECT_EQ(QueueSlotsTracks(), (std::vector<std::pair<u16, u16>>{{1, 1}}));
}

}  // namespace
}  // namespace playertest
