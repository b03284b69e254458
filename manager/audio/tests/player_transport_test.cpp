// Transport and status poll over the real changer, with the machine's clock
// moved by hand: a changer whose first disc has longer tracks.
#include "player_fixture.h"

#include "CDTIME.h"

namespace playertest {
namespace {

// Slot 0: four tracks of 30, 20, 8 and 40 s; 1: the sample's three short
// tracks; 2: a data disc; 3: empty; 4: the sample's two short tracks.
const char kszIni[] =
    "[changer]\nmode = device\ndrives = E\naudio = none\n"
    "[device 0]\nname = Test Changer\nslots = 5\ncartridges = 0\n"
    "slot 0 = long.cue\nslot 1 = audio1.cue\nslot 2 = data1.iso\nslot 3 =\nslot 4 = audio2.cue\n";

class TransportTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    MakeAudioDisc("long", {30, 20, 8, 40});
    WriteIni(kszIni);
    Scan();
  }
  // Starts the player with the drive holding the slot, in the mode given.
  void StartOn(u16 u16Slot, i32 eMode = keModeNormal, i32 eSubMode = keSubModeOne) {
    {
      u16 e = 0;
      CManagerEng eng(&m_errMgr, 0xFFFF, "", keModeManager, &e);
      ASSERT_EQ(e, 0);
      u16 d = 0;
      ASSERT_EQ(eng.EMount(VolKey(u16Slot).c_str(), 0, &d), 0);
    }
    ASSERT_EQ(Start(""), 1);
    ASSERT_EQ(DriveSlot(), u16Slot);
    if (eMode != keModeNormal || eSubMode != keSubModeOne) PlaySetMode(eMode, eSubMode);
  }
  TQueueTrack Item(u16 i) {
    TQueueTrack t{};
    Eng()->ECopyItem(i, &t);
    return t;
  }
  TQueueTrack Current() { return Item(Eng()->ICurrent()); }
  u32 DiscFrames() {
    u32 rb = 0;
    DriveStatus(&rb);
    return (u32)MsfToFrames(rb);
  }
  // Advances the clock in poll ticks of 250 ms, polling after each.
  TPoll Run(unsigned ms) {
    TPoll p{};
    for (unsigned t = 0; t < ms; t += 250) {
      Advance(250);
      p = Poll();
    }
    return p;
  }
};

TEST_F(TransportTest, PlayPauseResumeStopAsThePollReportsThem) {
  StartOn(0);
  EXPECT_EQ(Poll().status, keStatusStopped);
  EXPECT_EQ(Poll().number, 4);  // tracks of the CD in the drive
  PlayCommand(keOperPlay);
  EXPECT_EQ(g_nWaitDepth, 0);  // the wait cursor went on and off again
  TPoll p = Run(2500);
  EXPECT_EQ(p.status, keStatusPlaying);
  EXPECT_EQ(p.number, 2);
  EXPECT_EQ(p.track, "Track 1");
  CRecVol v;
  ASSERT_TRUE(SlotVolume(0, &v));
  EXPECT_EQ(p.cd, v.achAlias);

  PlayCommand(keOperPause);
  p = Run(5000);
  EXPECT_EQ(p.status, keStatusPaused);
  EXPECT_EQ(p.number, 2);
  PlayCommand(keOperPlay);  // resumes where it paused
  p = Run(1000);
  EXPECT_EQ(p.status, keStatusPlaying);
  EXPECT_EQ(p.number, 3);

  PlayCommand(keOperStop);
  p = Poll();
  EXPECT_EQ(p.status, keStatusStopped);
  EXPECT_EQ(p.number, 4);
  EXPECT_EQ(DriveStatus(), kePlayStatusStopped);
}

TEST_F(TransportTest, NormalModePlaysThroughTheCdAndFollowsTheDrive) {
  StartOn(0);
  PlayCommand(keOperPlay);
  TPoll p = Run(31000);
  EXPECT_EQ(p.status, keStatusPlaying);
  EXPECT_EQ(p.track, "Track 2");
  EXPECT_EQ(Current().u16Track, 2);
  EXPECT_EQ(p.number, 1);
  // To the end of the CD: play one CD stops there and shows its tracks.
  p = Run(70000);
  EXPECT_EQ(p.status, keStatusStopped);
  EXPECT_EQ(p.number, 4);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusStopped);
}

TEST_F(TransportTest, PlayAllCdsMovesOnToTheNextCdAtTheEnd) {
  StartOn(0, keModeNormal, keSubModeAll);
  // Start on the last track of slot 0.
  PlayCommand(keOperNextTrack);
  PlayCommand(keOperNextTrack);
  PlayCommand(keOperNextTrack);
  ASSERT_EQ(Current().u16Track, 4);
  PlayCommand(keOperPlay);
  TPoll p = Run(41000);
  EXPECT_EQ(p.status, keStatusPlaying);
  EXPECT_EQ(DriveSlot(), 1);
  EXPECT_EQ(Current().u16Slot, 1);
  EXPECT_EQ(Current().u16Track, 1);
}

TEST_F(TransportTest, ShuffleItemsPlayAloneAndTheQueueMovesOn) {
  StartOn(0, keModeShuffle, keSubModeOne);
  ASSERT_EQ(Current().u16Slot, 0);
  TQueueTrack first = Current();
  u16 iFirst = Eng()->ICurrent();
  EXPECT_EQ(Eng()->GetRunEnd(&first), (u32)first.u32rbEnd);
  PlayCommand(keOperPlay);
  u32 cMs = (u32)(MsfToFrames(first.u32rbEnd) - MsfToFrames(first.u32rbStart)) * 1000 / 75 + 500;
  TPoll p = Run(cMs);
  // The next item of the CD in the drive plays: the first of the CD's four
  // items in the queue is never its last.
  EXPECT_EQ(p.status, keStatusPlaying);
  EXPECT_GT(Eng()->ICurrent(), iFirst);
  EXPECT_EQ(Current().u16Slot, 0);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
  EXPECT_EQ(DriveStatus(), kePlayStatusPlaying);
}

TEST_F(TransportTest, StopFromOutsideStopsTheEngine) {
  StartOn(0);
  PlayCommand(keOperPlay);
  Run(2000);
  ASSERT_EQ(Eng()->ManagerEng()->EStop(Eng()->NDrive()), 0);
  TPoll p = Poll();
  EXPECT_EQ(p.status, keStatusStopped);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusStopped);
  EXPECT_EQ(Current().u16Track, 1);  // not moved on
}

TEST_F(TransportTest, PreviousTrackRestartsOrGoesBack) {
  struct {
    unsigned msInto;  // into track 2
    u16 expectTrack;
  } cases[] = {
      {2000, 2}, {1300, 1},
      // Either side of 1 s 31 frames into the track: 106 frames go back, 107
      // restart the track.
      {1414, 1}, {1427, 2},
  };
  for (auto& c : cases) {
    StartOn(0);
    PlayCommand(keOperNextTrack);
    ASSERT_EQ(Current().u16Track, 2);
    PlayCommand(keOperPlay);
    Advance(c.msInto);
    Poll();
    PlayCommand(keOperPrevTrack);
    EXPECT_EQ(Current().u16Track, c.expectTrack) << c.msInto;
    EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
    EXPECT_LE(DiscFrames() - (u32)MsfToFrames(Current().u32rbStart), 1u) << c.msInto;
    PlayModelReset();
  }
  // At the first playable item the item restarts.
  StartOn(0);
  PlayCommand(keOperPlay);
  Advance(500);
  PlayCommand(keOperPrevTrack);
  EXPECT_EQ(Current().u16Track, 1);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
}

// Outside normal mode the poll follows a drive that went to another track
// by the queue's order, not to the item of that track: a track above the
// current item's takes the next item, one below (starting more than 5 frames
// before it) the item before.
TEST_F(TransportTest, OutsideNormalModeThePollFollowsTheDriveByTheQueuesOrder) {
  // The program: tracks 1, 2 and 4 of slot 0.
  AddPlaylistEntry("P", 0, VolKey(0).c_str(), 1);
  AddPlaylistEntry("P", 1, VolKey(0).c_str(), 2);
  AddPlaylistEntry("P", 2, VolKey(0).c_str(), 4);
  struct {
    const char* kszName;
    i32 eMode;
    bool tUp;  // the drive goes to a track above the current item's
  } const aCases[] = {{"program, up", keModeProgram, true},
                      {"program, down", keModeProgram, false},
                      {"shuffle, up", keModeShuffle, true},
                      {"shuffle, down", keModeShuffle, false}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    StartOn(0, c.eMode, c.eMode == keModeProgram ? keSubModeAll : keSubModeOne);
    if (c.eMode == keModeProgram) PlaySelectPlaylist("P");
    // The items of slot 0 in queue order; the current one in the middle
    // of them, so that there is an item on either side.
    std::vector<u16> v;
    for (u16 i = 0; i < Eng()->CQueueItems(); i++)
      if (Item(i).u16Slot == 0) v.push_back(i);
    ASSERT_GE(v.size(), 3u);
    // Start from the item whose neighbours in the queue lie on the side the
    // drive goes to, and send the drive to a track on that side that is
    // not the neighbour's.
    bool tFound = false;
    u16 iFrom = 0, iWant = 0, u16Track = 0;
    u32 rbStart = 0, rbEnd = 0;
    for (size_t k = 0; k + 1 < v.size() && !tFound; k++) {
      u16 iCur = c.tUp ? v[k] : v[k + 1];
      u16 iNext = c.tUp ? v[k + 1] : v[k];
      for (u16 i : v) {
        const TQueueTrack t = Item(i);
        bool tSide = c.tUp ? t.u16Track > Item(iCur).u16Track : t.u16Track < Item(iCur).u16Track;
        if (tSide && t.u16Track != Item(iNext).u16Track &&
            (c.tUp || MsfToFrames(Item(iCur).u32rbStart) - MsfToFrames(t.u32rbStart) > 5)) {
          tFound = true;
          iFrom = iCur;
          iWant = iNext;
          u16Track = t.u16Track;
          rbStart = t.u32rbStart;
          rbEnd = t.u32rbEnd;
          break;
        }
      }
    }
    ASSERT_TRUE(tFound);
    for (int i = 0; i < 8 && Eng()->ICurrent() != iFrom; i++)
      PlayCommand(Eng()->ICurrent() < iFrom ? keOperNextTrack : keOperPrevTrack);
    ASSERT_EQ(Eng()->ICurrent(), iFrom);
    PlayCommand(keOperPlay);
    Run(1000);
    ASSERT_EQ(Eng()->ICurrent(), iFrom);
    // Another program plays that track on the drive.
    ASSERT_EQ(Eng()->ManagerEng()->EPlay(Eng()->NDrive(), rbStart, rbEnd), 0);
    Poll();
    EXPECT_EQ(Eng()->ICurrent(), iWant) << "the drive went to track " << u16Track;
    u16 u16DriveTrack = 0;
    DriveStatus(nullptr, &u16DriveTrack);
    EXPECT_EQ(u16DriveTrack, Item(iWant).u16Track);
    PlayModelReset();
  }
}

TEST_F(TransportTest, ForwardStepsTenSecondsButStaysInTheItem) {
  StartOn(0);
  PlayCommand(keOperPlay);
  Advance(5000);
  u32 before = DiscFrames();
  PlayCommand(keOperForward);
  EXPECT_NEAR((double)DiscFrames(), (double)(before + 750), 1.0);
  // Within 10 s of the end: one frame before the item's end.
  Advance(12000);
  PlayCommand(keOperForward);
  EXPECT_EQ(DiscFrames(), (u32)MsfToFrames(Current().u32rbEnd) - 1);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
  // Not playing: nothing.
  PlayCommand(keOperStop);
  EXPECT_EQ(Eng()->EForward(), 1);
  EXPECT_EQ(Eng()->EBackward(), 1);
}

TEST_F(TransportTest, BackPlaysTheTailOfThePreviousItem) {
  StartOn(0);
  PlayCommand(keOperNextTrack);
  PlayCommand(keOperPlay);
  Advance(3000);
  PlayCommand(keOperBack);
  // 10 s before the end of track 1.
  TQueueTrack t1 = Item(0);
  EXPECT_EQ(DiscFrames(), (u32)MsfToFrames(t1.u32rbEnd) - 750);
  Poll();
  EXPECT_EQ(Current().u16Track, 1);  // the poll followed the drive
}

TEST_F(TransportTest, BackNearTheDiscStartReplaysTheItem) {
  StartOn(0);
  PlayCommand(keOperPlay);
  Advance(5000);
  PlayCommand(keOperBack);
  EXPECT_LE(DiscFrames(), 1u);  // the first track from its start
  EXPECT_EQ(Current().u16Track, 1);
}

TEST_F(TransportTest, BackIntoAShortTrackStartsAtThatTracksStart) {
  StartOn(0);
  for (int i = 0; i < 3; i++) PlayCommand(keOperNextTrack);
  ASSERT_EQ(Current().u16Track, 4);
  PlayCommand(keOperPlay);
  Advance(3000);
  PlayCommand(keOperBack);
  // Track 3 lasts 8 s: its whole, never the end of track 2.
  TQueueTrack t3 = Item(2);
  EXPECT_EQ(DiscFrames(), (u32)MsfToFrames(t3.u32rbStart));
}

TEST_F(TransportTest, NextAndPreviousCdNeverWrap) {
  StartOn(2);
  PlayCommand(keOperNextCd);  // slot 3 is empty and has no volume: skipped
  EXPECT_EQ(DriveSlot(), 4);
  EXPECT_EQ(Eng()->ISlot(), 4);
  EXPECT_EQ(Current().u16Slot, 4);
  EXPECT_EQ(Eng()->ENextCd(), 0);  // the last slot: the CD stays
  EXPECT_EQ(DriveSlot(), 4);
  EXPECT_TRUE(TakeRescanPrompts().empty());
  // Back from 4: slot 3 has no volume, the walk stops and asks for a rescan.
  PlayCommand(keOperPrevCd);
  EXPECT_EQ(DriveSlot(), 4);
  EXPECT_EQ(TakeRescanPrompts(), (std::vector<LPARAM>{0}));
  ASSERT_EQ(Eng()->ESwitchSlot(1), 0);
  EXPECT_EQ(Eng()->EPrevCd(), 0);
  EXPECT_EQ(DriveSlot(), 0);
  EXPECT_EQ(Eng()->EPrevCd(), 1);  // the first slot
  EXPECT_EQ(DriveSlot(), 0);
}

TEST_F(TransportTest, NextTrackInPlayOneCdStaysOnTheCd) {
  StartOn(1);
  EXPECT_EQ(Eng()->ENextTrack(), 0);
  EXPECT_EQ(Eng()->ENextTrack(), 0);
  EXPECT_EQ(Current().u16Track, 3);
  EXPECT_EQ(Eng()->ENextTrack(), 1);  // the CD's last track
  EXPECT_EQ(Current().u16Track, 3);
  PlaySetMode(keModeNormal, keSubModeAll);
  // Play all CDs: from the first item across the CDs, passing over the data
  // disc in slot 2.
  ASSERT_EQ(Eng()->ICurrent(), 0);
  for (int i = 0; i < 7; i++) EXPECT_EQ(Eng()->ENextTrack(), 0);
  EXPECT_EQ(Current().u16Slot, 4);
  EXPECT_EQ(Current().u16Track, 1);
}

TEST_F(TransportTest, VolumeCarriesOverOnlyWhenItCouldBeRead) {
  StartOn(0);
  ASSERT_EQ(PlaySetVolume(25), 0);
  // The next read of the drive's volume fails: playing must not set a level
  // it never read.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 14, 1, &err)) << err;
  PlayCommand(keOperPlay);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  EXPECT_EQ(Eng()->GetState(), kePlayStatusPlaying);
  EXPECT_EQ(PlayGetVolume(), 25);
  // Read normally, the level is put back after the play starts.
  PlayCommand(keOperNextCd);
  PlayCommand(keOperPlay);
  EXPECT_EQ(PlayGetVolume(), 25);
}

TEST_F(TransportTest, NoDiscStopsPollingUntilResumed) {
  StartOn(0);
  PlayCommand(keOperPlay);
  Run(1000);
  std::string err;
  // The drive reports no disc while its door is open.
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err)) << err;
  TPoll p = Poll();
  EXPECT_EQ(p.status, keStatusNoDisc);
  EXPECT_EQ(p.number, 0);
  EXPECT_EQ(p.cd, "");
  EXPECT_EQ(p.track, "");
  EXPECT_EQ(Eng()->GetState(), kePlayStatusStopped);
  size_t cLoads = Loads();
  EXPECT_EQ(Poll().status, keStatusNoDisc);
  EXPECT_EQ(Loads(), cLoads);  // polling is off: the changer is not asked
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err)) << err;
  EXPECT_EQ(Poll().status, keStatusNoDisc);
  EXPECT_EQ(PlayControl(PLAYCMD_RESUME, 0), 1);
  p = Poll();
  EXPECT_EQ(p.status, keStatusStopped);
  EXPECT_EQ(p.number, 4);
  EXPECT_TRUE(TakeRescanPrompts().empty());
}

TEST_F(TransportTest, SuspendStopsPlayAndFreezesTheStatus) {
  StartOn(0);
  PlayCommand(keOperPlay);
  Run(1000);
  EXPECT_EQ(PlayControl(PLAYCMD_SUSPEND, 0), 1);
  EXPECT_EQ(Eng()->GetState(), kePlayStatusStopped);
  EXPECT_EQ(DriveStatus(), kePlayStatusStopped);
  EXPECT_EQ(Poll().status, keStatusNoDisc);
  EXPECT_EQ(PlayControl(PLAYCMD_RESUME, 0), 1);
  EXPECT_EQ(Poll().status, keStatusStopped);
}

// A changer whose slots have drives of their own.
class PerSlotTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    WriteIni("[changer]\nmode = slot\ndrives = E F\naudio = none\n"
             "[device 0]\nname = Slot Changer\nslots = 2\ncartridges = 0\n"
             "slot 0 = audio1.cue\nslot 1 = audio2.cue\n");
    Scan();
  }
};

TEST_F(PerSlotTest, DiscComingBackAfterAnEjectAsksForARescan) {
  ASSERT_EQ(Start(""), 1);
  EXPECT_EQ(Poll().status, keStatusStopped);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('F', true, &err)) << err;
  TPoll p = Poll();
  EXPECT_EQ(p.status, keStatusNoDisc);
  EXPECT_EQ(p.number, 0);
  // Polling goes on on such a device.
  EXPECT_EQ(Poll().status, keStatusNoDisc);
  EXPECT_TRUE(TakeRescanPrompts().empty());
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('F', false, &err)) << err;
  p = Poll();
  EXPECT_NE(p.status, keStatusNoDisc);
  EXPECT_EQ(TakeRescanPrompts(), (std::vector<LPARAM>{1}));
}

}  // namespace
}  // namespace playertest
