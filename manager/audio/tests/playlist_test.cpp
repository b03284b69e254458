// Playlists keep their identity: the queue in playlist mode stays the
// current playlist through resumes, rescans, returning discs, play and
// saves; names are one by the lookup's rule and within the stored width; a
// save that fails says so. Also the queue kinds and the shuffle order.
#include "player_fixture.h"

#include <w95/clock.h>
#include <w95/faults.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>

namespace playertest {
namespace {

using Items = std::vector<std::pair<u16, u16>>;  // (slot, track) per queue item

class PlaylistTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    Scan();
    ASSERT_EQ(Start(""), 1);
    // "Rock": track 2 of the CD in slot 4, then tracks 3 and 1 of slot 1's.
    AddPlaylistEntry("Rock", 0, VolKey(4).c_str(), 2);
    AddPlaylistEntry("Rock", 1, VolKey(1).c_str(), 3);
    AddPlaylistEntry("Rock", 2, VolKey(1).c_str(), 1);
    PlaySetMode(keModeProgram, keSubModeAll);
    PlaySelectPlaylist("Rock");
    ASSERT_EQ(Queue(), kRock);
  }
  Items Queue() {
    Items v;
    TQueueTrack t;
    for (u16 i = 0; Eng()->ECopyItem(i, &t) == 0; i++) v.push_back({t.u16Slot, t.u16Track});
    return v;
  }
  // (entry, volume key, track) of a playlist's records.
  struct TEntry {
    u32 entry;
    std::string key;
    u32 track;
    bool operator==(const TEntry& o) const { return entry == o.entry && key == o.key && track == o.track; }
  };
  std::vector<TEntry> Records(const char* kszName) {
    std::vector<TEntry> v;
    for (const CRecPlay& r : PlaylistRecords())
      if (std::string(r.achPlaylist, strnlen(r.achPlaylist, sizeof(r.achPlaylist))) == kszName)
        v.push_back({r.u32Entry, std::string(r.achVolKey, strnlen(r.achVolKey, sizeof(r.achVolKey))), r.u32Track});
    return v;
  }
  std::vector<TEntry> RockRecords() {
    return {{0, VolKey(4), 2}, {1, VolKey(1), 3}, {2, VolKey(1), 1}};
  }
  std::vector<std::string> Names() {
    std::vector<std::string> v;
    short i = 0, n;
    while (PlayNextPlaylist(i, &n)) v.push_back(PlayGetPlaylistName(i = n));
    return v;
  }
  // The cartridge and CD numbers of the slot's CD in the tables.
  void Find(u16 u16Slot, short* pc, short* pd) {
    std::string key = VolKey(u16Slot);
    short c = 0, nc;
    while (PlayNextCartridge(c, &nc)) {
      c = nc;
      for (short d = 1; d <= PlayGetDiscCount(c); d++) {
        CRecVol v;
        SlotVolume(u16Slot, &v);
        if (std::string(PlayGetDiscTitle(c, d, nullptr)) == v.achAlias &&
            PlayGetTrackCount(c, d) == (short)v.u32cAudioTracks) {
          *pc = c;
          *pd = d;
          return;
        }
      }
    }
    ADD_FAILURE() << "slot " << u16Slot << " not in the tables";
  }
  // Plays the queue's first item and lets the drive run a second.
  void PlayFirst() {
    PlayCommand(keOperPlay);
    for (int i = 0; i < 4; i++) {
      Advance(250);
      Poll();
    }
    ASSERT_EQ(Eng()->GetState(), kePlayStatusPlaying);
    ASSERT_EQ(DriveStatus(), kePlayStatusPlaying);
  }
  // The engine's state and the drive's agree over a few polls: both
  // stopped, nothing restarted.
  void ExpectStoppedAndStaysStopped() {
    EXPECT_EQ(Eng()->GetState(), kePlayStatusStopped);
    EXPECT_EQ(DriveStatus(), kePlayStatusStopped);
    for (int i = 0; i < 4; i++) {
      Advance(250);
      EXPECT_EQ(Poll().status, keStatusStopped) << "poll " << i;
    }
    EXPECT_EQ(DriveStatus(), kePlayStatusStopped);
  }

  const Items kRock{{4, 2}, {1, 3}, {1, 1}};
};

TEST_F(PlaylistTest, ResumeRescanAndAReturningDiscReloadThePlaylist) {
  // The tray program's resume after a mount.
  EXPECT_EQ(PlayControl(PLAYCMD_RESUME, 0), 1);
  EXPECT_EQ(Eng()->GetMode(), keModeProgram);
  EXPECT_EQ(Queue(), kRock);
  EXPECT_EQ(Eng()->CItems(Eng()->ISlot()), 3);

  // An accepted rescan.
  EXPECT_EQ(PlayControl(0, 1), 1);
  EXPECT_EQ(Eng()->GetMode(), keModeProgram);
  EXPECT_EQ(Queue(), kRock);
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Rock");

  // The discs come back after the door was open: resumed, the poll that
  // finds them again reloads the queue.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err)) << err;
  EXPECT_EQ(Poll().status, keStatusNoDisc);
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err)) << err;
  EXPECT_EQ(PlayControl(PLAYCMD_RESUME, 0), 1);
  EXPECT_EQ(Poll().status, keStatusStopped);
  EXPECT_EQ(Queue(), kRock);
  EXPECT_EQ(Eng()->GetMode(), keModeProgram);
  EXPECT_TRUE(Eng()->TPlaylistQueue());
}

TEST_F(PlaylistTest, ResumeWhilePlayingStopsAndKeepsThePlaylist) {
  PlayFirst();
  EXPECT_EQ(PlayControl(PLAYCMD_RESUME, 0), 1);
  EXPECT_EQ(Queue(), kRock);
  ExpectStoppedAndStaysStopped();
  // Play starts the playlist's first item again, on its CD.
  PlayCommand(keOperPlay);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
  EXPECT_EQ(DriveSlot(), 4);
}

TEST_F(PlaylistTest, OpeningOrSavingWhilePlayingStopsFirst) {
  // Opening the playlist again while it plays.
  PlayFirst();
  PlaySelectPlaylist("Rock");
  EXPECT_EQ(Queue(), kRock);
  ExpectStoppedAndStaysStopped();

  // Saving it while it plays: play freed the tables, the save still writes
  // the rows it is given.
  PlayFirst();
  EXPECT_EQ(std::string(PlayGetPlaylistName(1)), "Rock");  // the names stay while playing
  short c1 = 0, d1 = 0, c4 = 0, d4 = 0;
  PlayLoadCatalogue();
  Find(1, &c1, &d1);
  Find(4, &c4, &d4);
  PlayFirst();
  short carts[] = {c1, c4, 0}, cds[] = {d1, d4, 0}, tracks[] = {2, 1, 0};
  EXPECT_EQ(PlaySavePlaylist(carts, cds, tracks), 1);
  EXPECT_EQ(Records("Rock"), (std::vector<TEntry>{{0, VolKey(1), 2}, {1, VolKey(4), 1}}));
  EXPECT_EQ(Queue(), (Items{{1, 2}, {4, 1}}));
  ExpectStoppedAndStaysStopped();
}

TEST_F(PlaylistTest, SaveReportsFailureAndKeepsTheStoredEntries) {
  short c1 = 0, d1 = 0;
  Find(1, &c1, &d1);
  short carts[] = {c1, 0}, cds[] = {d1, 0}, tracks[] = {2, 0};
  // No current playlist.
  PlaySelectPlaylist(nullptr);
  EXPECT_EQ(PlaySavePlaylist(carts, cds, tracks), 0);
  EXPECT_EQ(Records("Rock"), RockRecords());

  // The playlist database cannot be opened.
  PlaySelectPlaylist("Rock");
  std::vector<std::string> files;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("QXBPLAY*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do files.push_back(fd.cFileName);
  while (FindNextFileA(h, &fd));
  FindClose(h);
  for (const std::string& f : files) ASSERT_TRUE(MoveFileA(f.c_str(), ("HELD_" + f).c_str())) << f;
  EXPECT_EQ(PlaySavePlaylist(carts, cds, tracks), 0);
  for (const std::string& f : files) ASSERT_TRUE(MoveFileA(("HELD_" + f).c_str(), f.c_str())) << f;
  EXPECT_EQ(Records("Rock"), RockRecords());

  // Saved: shorter than before, the entries past the new end are gone.
  EXPECT_EQ(PlaySavePlaylist(carts, cds, tracks), 1);
  EXPECT_EQ(Records("Rock"), (std::vector<TEntry>{{0, VolKey(1), 2}}));
}

TEST_F(PlaylistTest, NamesAreOneWithoutRegardToCaseAndFitTheirField) {
  // A case variant of a listed name adds no row: it names that playlist.
  PlayAddPlaylist("ROCK");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rock"}));
  PlaySelectPlaylist("rOCK");
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Rock");

  // A name longer than the stored 33 characters is neither cut to another
  // playlist's name nor listed, and selecting it changes nothing.
  std::string strLong = "Big" + std::string(37, 'x');
  std::string strCut = strLong.substr(0, 33);
  AddPlaylistEntry(strCut.c_str(), 0, VolKey(1).c_str(), 1);
  PlayLoadCatalogue();
  ASSERT_EQ(Names(), (std::vector<std::string>{strCut, "Rock"}));
  PlayAddPlaylist(strLong.c_str());
  PlaySelectPlaylist(strLong.c_str());
  EXPECT_EQ(Names(), (std::vector<std::string>{strCut, "Rock"}));
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Rock");
  EXPECT_EQ(Queue(), kRock);
}

// Stored names are each their own playlist: spelled as stored (two that
// differ only in case are two), whole up to the record's width, wherever
// their entries lie in the index ("A000" "A0000" "A001"). Each opens with
// its own entries and is deleted alone.
TEST_F(PlaylistTest, EveryStoredNameOpensItsOwnEntriesAndIsDeletedAlone) {
  const std::string k34 = "Long" + std::string(30, 'n'), k35 = k34 + "n";
  AddPlaylistEntry("big", 0, VolKey(1).c_str(), 2);
  AddPlaylistEntry("rock", 0, VolKey(4).c_str(), 1);
  AddPlaylistEntry("rock", 1, VolKey(1).c_str(), 2);
  AddPlaylistEntry(k34.c_str(), 0, VolKey(1).c_str(), 3);
  AddPlaylistEntry(k35.c_str(), 0, VolKey(4).c_str(), 2);
  AddPlaylistEntry("A", 0, VolKey(1).c_str(), 1);
  AddPlaylistEntry("A", 1, VolKey(1).c_str(), 2);
  AddPlaylistEntry("A0", 0, VolKey(4).c_str(), 1);
  PlayLoadCatalogue();
  std::vector<std::string> names = {"A", "A0", k34, k35, "Rock", "big", "rock"};
  EXPECT_EQ(Names(), names);

  struct {
    std::string name;
    Items queue;
  } const aCases[] = {
      {"rock", {{4, 1}, {1, 2}}}, {"big", {{1, 2}}}, {k34, {{1, 3}}}, {k35, {{4, 2}}},
      {"A0", {{4, 1}}},           {"A", {{1, 1}, {1, 2}}},            {"Rock", kRock},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.name);
    PlaySelectPlaylist(c.name.c_str());
    EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), c.name);
    EXPECT_EQ(Queue(), c.queue);
  }
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.name);
    PlayDeletePlaylist(c.name.c_str());
    EXPECT_TRUE(Records(c.name.c_str()).empty());
    names.erase(std::find(names.begin(), names.end(), c.name));
    EXPECT_EQ(Names(), names);
    if (c.name != "Rock") {
      EXPECT_EQ(Records("Rock"), RockRecords());
    }
  }
}

TEST_F(PlaylistTest, RebuildsKeepTheCurrentPlaylistByName) {
  AddPlaylistEntry("Alpha", 0, VolKey(1).c_str(), 1);
  AddPlaylistEntry("Beta", 0, VolKey(1).c_str(), 2);
  PlayLoadCatalogue();
  ASSERT_EQ(Names(), (std::vector<std::string>{"Alpha", "Beta", "Rock"}));
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Rock");
  // Deleting a name before it moves it up the table; it stays current.
  PlayDeletePlaylist("Alpha");
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "Rock");
  PlayControl(PLAYCMD_RESUME, 0);
  EXPECT_EQ(Queue(), kRock);
  // No playlist chosen ("New") stays so through a rebuild and a resume.
  PlaySelectPlaylist(nullptr);
  PlayCommand(keOperStop);
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "");
  PlayControl(PLAYCMD_RESUME, 0);
  EXPECT_TRUE(Queue().empty());
  // The current playlist deleted: none is current.
  PlaySelectPlaylist("Beta");
  PlayDeletePlaylist("Beta");
  EXPECT_EQ(std::string(PlayGetCurrentPlaylist()), "");
}

TEST_F(PlaylistTest, EntriesListedAtOnceAsTheyAreOneByOne) {
  short c[4] = {}, d[4] = {}, t[4] = {};
  EXPECT_EQ(PlayLocateItems(4, c, d, t), 3);
  for (u16 i = 0; i < 3; i++) {
    short c1 = 0, d1 = 0, t1 = 0;
    ASSERT_EQ(PlayLocateItem(nullptr, i, &c1, &d1, &t1), 1);
    EXPECT_EQ(std::make_tuple(c[i], d[i], t[i]), std::make_tuple(c1, d1, t1)) << "item " << i;
  }
  short c4 = 0, d4 = 0;
  Find(4, &c4, &d4);
  EXPECT_EQ(std::make_tuple(c[0], d[0], t[0]), std::make_tuple(c4, d4, (short)2));
  EXPECT_EQ(PlayLocateItems(2, c, d, t), 2);  // at most the room given
  // An item whose CD is no longer in the tables ends the list there.
  PlayCommand(keOperPlay);
  PlayCommand(keOperStop);
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    CRecVol v;
    ASSERT_EQ(s.EGet(keVolIdxSlot, &v, (u32)1), 0);
    ASSERT_EQ(s.EDelete(keVolIdxSlot), 0);
  }
  PlayLoadCatalogue();
  EXPECT_EQ(PlayLocateItems(4, c, d, t), 1);
}

TEST_F(PlaylistTest, ADeviceQueueOfAPlaylistsSizeTakesNoEdits) {
  // The volumes of the device count exactly as many items as a playlist
  // queue holds: 1 + 994 + 1 + 2 + 2.
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    CRecVol v;
    ASSERT_EQ(s.EGet(keVolIdxSlot, &v, (u32)1), 0);
    v.u32cAudioTracks = 994;
    ASSERT_EQ(s.EWrite(keVolIdxSlot, &v), 0);
  }
  Eng()->ELoadByDevice(keModeNormal, keSubModeAll, 0);
  EXPECT_FALSE(Eng()->TPlaylistQueue());
  u16 c = Eng()->CQueueItems();
  EXPECT_EQ(Eng()->EInsertTrack(0, VolKey(1).c_str(), 1), 1);
  EXPECT_EQ(Eng()->ERemoveItem(0), 1);
  EXPECT_EQ(Eng()->CQueueItems(), c);
  ASSERT_EQ(Eng()->ELoadByPlaylist(0, "Rock"), 0);
  EXPECT_TRUE(Eng()->TPlaylistQueue());
  EXPECT_EQ(Eng()->EInsertTrack(0, VolKey(1).c_str(), 1), 0);
}

// A save or a delete of a playlist while the playlist database's index takes
// no more writes from the n-th on, for every n up to a run without failure:
// the playlist shows (in the list of names and as its queue) either as it
// was or as it was to be, the result says which, and once the disk takes
// writes again a save leaves the new playlist's entries alone and a delete
// leaves nothing of it.
TEST_F(PlaylistTest, ASaveUnderALastingWriteFailureShowsTheOldPlaylistOrTheNew) {
  short c1 = 0, d1 = 0, c4 = 0, d4 = 0;
  Find(1, &c1, &d1);
  Find(4, &c4, &d4);
  // Track 1 of slot 4's CD, then track 2 of slot 1's.
  short carts[] = {c4, c1, 0}, cds[] = {d4, d1, 0}, tracks[] = {1, 2, 0};
  short none[] = {0};
  const Items kNew{{4, 1}, {1, 2}};
  const std::vector<TEntry> kNewRecords{{0, VolKey(4), 1}, {1, VolKey(1), 2}};
  enum eOp { keSave, keSaveEmpty, keDelete };
  struct {
    const char* kszCase;
    const char* kszName;
    eOp op;
    bool tOld;  // the playlist exists before
  } const aCases[] = {
      {"a stored playlist saved over", "Rock", keSave, true},
      {"a new playlist saved", "Fresh", keSave, false},
      {"a playlist saved with no entries", "Rock", keSaveEmpty, true},
      {"a playlist deleted", "Rock", keDelete, true},
  };
  struct TShown {
    bool tListed;
    Items items;
    bool operator==(const TShown& o) const { return tListed == o.tListed && items == o.items; }
  };
  auto shown = [&](const char* kszName) {
    PlayLoadCatalogue();
    std::vector<std::string> v = Names();
    TShown s{std::find(v.begin(), v.end(), kszName) != v.end(), {}};
    EXPECT_EQ(Eng()->ELoadByPlaylist(0, kszName), 0);
    s.items = Queue();
    return s;
  };
  auto clearPlaylists = [&] {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbPlay, &e);
    ASSERT_EQ(e, 0);
    CRecPlay r;
    while (s.EGet(0, &r) == 0) ASSERT_EQ(s.EDelete(0), 0);
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszCase);
    const TShown kBefore{c.tOld, c.tOld ? kRock : Items{}};
    const TShown kAfter{c.op == keSave, c.op == keSave ? kNew : Items{}};
    bool tClean = false;
    int cFailed = 0;
    for (int iSkip = 0; iSkip < 200 && !tClean; iSkip++) {
      SCOPED_TRACE(iSkip);
      clearPlaylists();
      AddPlaylistEntry("Rock", 0, VolKey(4).c_str(), 2);
      AddPlaylistEntry("Rock", 1, VolKey(1).c_str(), 3);
      AddPlaylistEntry("Rock", 2, VolKey(1).c_str(), 1);
      PlayLoadCatalogue();
      if (!c.tOld) PlayAddPlaylist(c.kszName);
      PlaySelectPlaylist(c.kszName);
      ASSERT_EQ(std::string(PlayGetCurrentPlaylist()), c.kszName);

      ASSERT_TRUE(W95FaultsAdd(("write:*QXBPLAY.000:-1:ENOSPC:skip=" + std::to_string(iSkip)).c_str()));
      i16 tSaved = 1;
      if (c.op == keSave) tSaved = PlaySavePlaylist(carts, cds, tracks);
      if (c.op == keSaveEmpty) tSaved = PlaySavePlaylist(none, none, none);
      if (c.op == keDelete) PlayDeletePlaylist(c.kszName);
      W95FaultsClear();
      std::vector<CRecPlay> aEnd = PlaylistRecords();

      TShown now = shown(c.kszName);
      EXPECT_TRUE(now == kBefore || now == kAfter) << "listed " << now.tListed << ", " << now.items.size() << " items";
      if (c.op != keDelete) {
        EXPECT_EQ(tSaved == 1, now == kAfter) << "result " << tSaved;
      }
      if (!(now == kAfter)) cFailed++;
      // Nothing of the failure is left over: the records are what a save
      // without failure leaves (its own entries, the other playlists').
      if (tSaved == 1 && now == kAfter) {
        size_t cExpected = (c.kszName == std::string("Rock") ? 0 : 3) + (c.op == keSave ? 2 : 0);
        tClean = aEnd.size() == cExpected;
      }

      // The disk takes writes again.
      if (c.op == keSave) {
        PlayAddPlaylist(c.kszName);
        PlaySelectPlaylist(c.kszName);
        ASSERT_EQ(PlaySavePlaylist(carts, cds, tracks), 1);
        EXPECT_EQ(Records(c.kszName), kNewRecords);
        EXPECT_TRUE(shown(c.kszName) == kAfter);
      }
      PlayDeletePlaylist(c.kszName);
      EXPECT_FALSE(shown(c.kszName).tListed);
      EXPECT_TRUE(shown(c.kszName).items.empty());
      size_t cOthers = c.kszName == std::string("Rock") ? 0 : 3;
      EXPECT_EQ(PlaylistRecords().size(), cOthers) << "left over";
    }
    EXPECT_TRUE(tClean) << "no run without a failure";
    EXPECT_GT(cFailed, 0) << "no write failed";
  }
}

// The shuffled order for a seed (the low 16 bits of the time in seconds), as
// positions in the device's queue in slot order.
TEST_F(PlayerTest, ShuffleOrderForASeed) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  auto keys = [&]() {
    std::vector<int> v;
    TQueueTrack t;
    for (u16 i = 0; Eng()->ECopyItem(i, &t) == 0; i++) v.push_back(t.u16Slot * 100 + t.u16Track);
    return v;
  };
  Eng()->ELoadByDevice(keModeNormal, keSubModeAll, 0);
  std::vector<int> normal = keys();
  ASSERT_EQ(normal.size(), 9u);
  struct {
    time_t time;
    std::vector<int> order;
  } const cases[] = {
      {0x50000, {2, 8, 0, 3, 1, 5, 6, 7, 4}},  // seed 0: only the low 16 bits count
      {1, {5, 3, 8, 6, 7, 0, 1, 2, 4}},
      {0x30000 + 12345, {6, 4, 0, 5, 7, 2, 1, 8, 3}},
      {65535, {7, 4, 2, 6, 3, 8, 5, 0, 1}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(W95ClockSetTime(c.time));
    Eng()->ELoadByDevice(keModeShuffle, keSubModeAll, 0);
    std::vector<int> want;
    for (int i : c.order) want.push_back(normal[i]);
    EXPECT_EQ(keys(), want) << "time " << c.time;
  }
}

}  // namespace
}  // namespace playertest
