// The audio engine over the real manager engine, catalogue and changer.
#include "player_fixture.h"

#include <algorithm>
#include <cstring>

namespace playertest {
namespace {

using EngineTest = PlayerTest;

std::vector<TQueueTrack> Queue(CAudioEng* p) {
  std::vector<TQueueTrack> v;
  TQueueTrack t;
  for (u16 i = 0; p->ECopyItem(i, &t) == 0; i++) v.push_back(t);
  return v;
}

TEST_F(EngineTest, DeviceQueueHoldsEveryTrackInSlotOrderAndOneItemPerDataCd) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  EXPECT_EQ(p->GetMode(), keModeNormal);
  EXPECT_EQ(p->GetSubMode(), keSubModeOne);
  auto q = Queue(p);
  // data1, audio1 x3, data2, mixed x2, audio2 x2.
  ASSERT_EQ(q.size(), 9u);
  std::vector<u16> slots, tracks;
  for (auto& t : q) slots.push_back(t.u16Slot), tracks.push_back(t.u16Track);
  EXPECT_EQ(slots, (std::vector<u16>{0, 1, 1, 1, 2, 3, 3, 4, 4}));
  EXPECT_STREQ(q[0].achTrackTitle, "Not an audio CD");
  EXPECT_EQ((u32)q[0].u32rbStart, krbNotAudio);
  EXPECT_EQ((u32)q[0].u32rbEnd, krbNotAudio);
  EXPECT_EQ(tracks[1], 1);
  EXPECT_EQ(tracks[3], 3);
  EXPECT_STREQ(q[1].achTrackTitle, "Track 1");
  CRecVol v;
  ASSERT_TRUE(SlotVolume(1, &v));
  EXPECT_STREQ(q[1].achCdTitle, v.achAlias);
  // Tracks follow each other on the disc.
  EXPECT_LT((u32)q[1].u32rbEnd, (u32)q[2].u32rbStart);
  // Started on the slot the drive holds, its first item in sub-mode one.
  EXPECT_EQ(p->ISlot(), DriveSlot());
  EXPECT_EQ(p->NDrive(), 4);  // E:
}

TEST_F(EngineTest, RunEndInNormalModeIsTheEndOfTheCdsLastTrack) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  auto q = Queue(p);
  EXPECT_EQ(p->GetRunEnd(&q[1]), (u32)q[3].u32rbEnd);
  EXPECT_EQ(p->GetRunEnd(&q[2]), (u32)q[3].u32rbEnd);
  EXPECT_EQ(p->GetRunEnd(&q[5]), (u32)q[6].u32rbEnd);
  p->ELoadByDevice(keModeShuffle, keSubModeAll, 0);
  auto s = Queue(p);
  for (auto& t : s) EXPECT_EQ(p->GetRunEnd(&t), (u32)t.u32rbEnd);
}

TEST_F(EngineTest, TrackCountsBySubMode) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  struct {
    i32 mode, sub;
    u16 slot, expected;
  } cases[] = {
      {keModeNormal, keSubModeOne, 1, 3}, {keModeNormal, keSubModeOne, 0, 1},  // a data CD's item counts
      {keModeNormal, keSubModeOne, 5, 0}, {keModeNormal, keSubModeAll, 0, 7},  // playable items
      {keModeShuffle, keSubModeAll, 3, 7}, {keModeShuffle, keSubModeOne, 3, 2},
  };
  for (auto& c : cases) {
    p->ELoadByDevice(c.mode, c.sub, 0);
    EXPECT_EQ(p->CItems(c.slot), c.expected) << c.mode << "/" << c.sub << " slot " << c.slot;
  }
}

TEST_F(EngineTest, ShuffleIsAPermutationAndRepeatsWithinOneSecond) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  auto normal = Queue(p);
  p->ELoadByDevice(keModeShuffle, keSubModeAll, 0);
  auto a = Queue(p);
  p->ELoadByDevice(keModeShuffle, keSubModeAll, 0);
  auto b = Queue(p);
  ASSERT_EQ(a.size(), normal.size());
  ASSERT_EQ(a.size(), b.size());
  auto key = [](const TQueueTrack& t) { return t.u16Slot * 100 + t.u16Track; };
  std::vector<int> ka, kb, kn;
  for (size_t i = 0; i < a.size(); i++) ka.push_back(key(a[i])), kb.push_back(key(b[i])), kn.push_back(key(normal[i]));
  EXPECT_EQ(ka, kb);
  std::sort(ka.begin(), ka.end());
  std::sort(kn.begin(), kn.end());
  EXPECT_EQ(ka, kn);
}

TEST_F(EngineTest, NoCataloguedVolumeGivesNoQueueAndLoadStillAnswersZero) {
  // A catalogue with volumes only outside the device: scan, then empty the
  // changer and scan again (the volumes stay, out of the changer).
  Scan();
  std::string err;
  for (int s = 0; s < 5; s++) ASSERT_TRUE(kebrcd3::ChangerRemove(s, &err)) << err;
  Scan();
  ASSERT_EQ(Start(""), 1);  // the start slot has no volume: a rescan prompt, not a failure
  EXPECT_EQ(TakeRescanPrompts(), (std::vector<LPARAM>{0}));
  CAudioEng* p = Eng();
  EXPECT_EQ(p->ELoadByDevice(keModeNormal, keSubModeAll, 0), 0);
  EXPECT_FALSE(p->THasQueue());
  EXPECT_EQ(p->CItems(1), 0);
  char ach[64];
  p->GetCdTitle(ach);
  EXPECT_STREQ(ach, "ERROR!");
  p->GetTrackTitle(ach);
  EXPECT_STREQ(ach, "");
}

TEST_F(EngineTest, DataCdItemIsNeverPlayed) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  TQueueTrack t;
  ASSERT_EQ(p->ECopyItem(0, &t), 0);
  EXPECT_EQ(p->EPlayQueueItem(&t), 1);
  EXPECT_EQ(DriveStatus(), kePlayStatusStopped);
  EXPECT_EQ(p->ECopyItem(p->CQueueItems(), &t), 1);
}

TEST_F(EngineTest, SwitchSlotMountsOnlyWhenTheDriveHoldsAnotherCd) {
  Scan();
  ASSERT_EQ(Start(""), 1);
  CAudioEng* p = Eng();
  ASSERT_EQ(p->ESwitchSlot(4), 0);
  EXPECT_EQ(DriveSlot(), 4);
  EXPECT_EQ(p->ISlot(), 4);
  size_t cLoads = Loads();
  EXPECT_EQ(p->ESwitchSlot(4), 0);
  EXPECT_EQ(Loads(), cLoads);
  // A slot without a volume record.
  EXPECT_EQ(p->ESwitchSlot(5), eCErrNotFound);
  EXPECT_EQ(DriveSlot(), 4);
}

TEST_F(EngineTest, StartArgumentChoosesTheSlot) {
  Scan();
  // Load slot 3 into E: first, as another program would.
  {
    u16 e = 0;
    CManagerEng eng(&m_errMgr, 0xFFFF, "", keModeManager, &e);
    ASSERT_EQ(e, 0);
    u16 d = 0;
    ASSERT_EQ(eng.EMount(VolKey(3).c_str(), 0, &d), 0);
  }
  for (const char* arg : {"", "e:\\", "E:\\TRACK01.CDA"}) {
    ASSERT_EQ(Start(arg), 1) << arg;
    EXPECT_EQ(DriveSlot(), 3) << arg;
    EXPECT_EQ(Eng()->ISlot(), 3) << arg;
    PlayModelReset();
  }
}

}  // namespace
}  // namespace playertest
