// The engine's mount on a machine with its desktop running and a window
// titled like the audio player in another process: the player is told to
// suspend before the slot is loaded and to resume after the label override,
// and the device-change notice reaches it afterwards, with the drive's unit
// mask.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ERRMGR.h"
#include "Mgreng.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> a;
  for (std::string line; std::getline(f, line);) a.push_back(line);
  return a;
}

// The w95 tool: in the build's program folder, beside the tests' folder.
std::string W95Tool() {
  std::string dir = w95test::BinDir();
  if (dir.empty()) dir = (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
  return dir + "/w95";
}

class DesktopMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(kebrcd3::MakeSampleChanger(m_machine.Dir(), &err), 0) << err;
    CreateDirectoryA("c:\\zrcmgr95", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    ASSERT_EQ(std::system((W95Tool() + " desktop start >/dev/null 2>&1").c_str()), 0) << W95Tool() << " desktop start";
    m_tDesktop = true;

    m_strLog = m_machine.Dir() + "/player.log";
    std::string ready = m_machine.Dir() + "/player.ready";
    std::string helper = (fs::path(fs::read_symlink("/proc/self/exe")).parent_path() / "engine_player_window").string();
    std::string cls = m_kszClass != nullptr ? m_kszClass : "Quillvane";
    char* aArgs[] = {helper.data(), m_strLog.data(), ready.data(), cls.data(), nullptr};
    ASSERT_EQ(posix_spawn(&m_pidPlayer, helper.c_str(), nullptr, nullptr, aArgs, environ), 0);
    struct Ctx { std::string path; } ctx{ready};
    ASSERT_TRUE(w95test::WaitFor(20000, [](void* p) { return fs::exists(static_cast<Ctx*>(p)->path); }, &ctx))
        << "the player window did not come up";
  }

  void TearDown() override {
    if (m_pidPlayer > 0) {
      kill(m_pidPlayer, SIGTERM);
      waitpid(m_pidPlayer, nullptr, 0);
    }
    if (m_tDesktop) std::system((W95Tool() + " desktop stop >/dev/null 2>&1").c_str());
  }

  // Waits until the player's log holds n lines.
  std::vector<std::string> PlayerLog(size_t n) {
    struct Ctx { std::string path; size_t n; } ctx{m_strLog, n};
    w95test::WaitFor(20000, [](void* p) {
      auto* c = static_cast<Ctx*>(p);
      return Lines(c->path).size() >= c->n;
    }, &ctx);
    return Lines(m_strLog);
  }

  // Mounts the scanned volume of a slot; the player's log then holds just
  // the one line.
  void MountAndExpectOnly(CManagerEng* pEng, u32 u32Slot, u16 tArrival, const char* kszLine) {
    u16 eV = 0;
    CDbSession vols(&m_errMgr, keDbVol, &eV);
    CRecVol vol;
    ASSERT_EQ(vols.EGet(keVolIdxSlot, &vol, u32Slot), 0);
    u16 u16Drive = 0;
    ASSERT_EQ(pEng->EMount(vol.achKey, tArrival, &u16Drive), 0);
    std::vector<std::string> log = PlayerLog(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], kszLine);
  }

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr{"ERROR.TXT", 0};
  const char* m_kszClass = nullptr;  // the window's class; null: the player's
  bool m_tDesktop = false;
  pid_t m_pidPlayer = 0;
  std::string m_strLog;
};

TEST_F(DesktopMountTest, PlayerSuspendedAroundTheMountThenTheDeviceChange) {
  u16 e = 0;
  CManagerEng eng(&m_errMgr, 0xFFFF, ".\\", 1, &e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(Lines(m_strLog).empty());  // a scan does not concern the player

  u16 eV = 0;
  CDbSession vols(&m_errMgr, keDbVol, &eV);
  ASSERT_EQ(eV, 0);
  CRecVol data1, audio1;
  ASSERT_EQ(vols.EGet(keVolIdxSlot, &data1, (u32)0), 0);
  ASSERT_EQ(vols.EGet(keVolIdxSlot, &audio1, (u32)1), 0);

  u16 u16Drive = 0;
  ASSERT_EQ(eng.EMount(data1.achKey, 1, &u16Drive), 0);
  std::vector<std::string> log = PlayerLog(3);
  ASSERT_EQ(log.size(), 3u);
  // Between the two notices the changer's log grew by the mount's requests:
  // load, its table of contents, identification, label override.
  long nSuspend = 0, nResume = 0;
  ASSERT_EQ(std::sscanf(log[0].c_str(), "user 1 %ld", &nSuspend), 1) << log[0];
  ASSERT_EQ(std::sscanf(log[1].c_str(), "user 2 %ld", &nResume), 1) << log[1];
  std::string strChangerLog = m_machine.Dir() + "/log/changer.log";
  if (!fs::exists(strChangerLog)) strChangerLog = m_machine.Dir() + "/changer/log";
  std::vector<std::string> changer = Lines(strChangerLog);
  ASSERT_LE((size_t)nResume, changer.size());
  std::string between;
  for (long i = nSuspend; i < nResume; i++) between += changer[i] + "\n";
  EXPECT_NE(between.find("function 4 "), std::string::npos) << between;
  EXPECT_NE(between.find("function 18 "), std::string::npos) << between;
  EXPECT_LT(between.find("function 4 "), between.find("function 18 ")) << between;
  // Arrival for E: (bit 4), a volume with the media flag.
  EXPECT_EQ(log[2], "devicechange 8000 10 1 20 2");

  // A removal notice for an unflagged mount; no notice at all when the
  // volume is unknown, but the player is still suspended and resumed.
  ASSERT_EQ(eng.EMount(audio1.achKey, 0, &u16Drive), 0);
  // The notice is posted: a message sent by the next mount may reach the
  // player before it, as sent messages are handled before the queue is read.
  // Let it arrive first so the order below is the mounts' own.
  ASSERT_EQ(PlayerLog(6).size(), 6u);
  EXPECT_EQ(eng.EMount("ffffffffffffffffffffffffffffffff", 1, &u16Drive), eCErrNotFound);
  ASSERT_EQ(eng.EMount(data1.achKey, 1, &u16Drive), 0);
  log = PlayerLog(11);
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[3].substr(0, 7), "user 1 ");
  EXPECT_EQ(log[4].substr(0, 7), "user 2 ");
  EXPECT_EQ(log[5], "devicechange 8004 10 1 20 2");
  EXPECT_EQ(log[6].substr(0, 7), "user 1 ");
  EXPECT_EQ(log[7].substr(0, 7), "user 2 ");
  EXPECT_EQ(log[8].substr(0, 7), "user 1 ");
  EXPECT_EQ(log[9].substr(0, 7), "user 2 ");
  EXPECT_EQ(log[10], "devicechange 8000 10 1 20 2");

  // The desktop's own log: three broadcasts, posted (0x12) to applications,
  // each a volume notice of 20 bytes with the media flag.
  std::string broadcasts;
  if (FILE* p = popen((W95Tool() + " ctl log broadcast 2>&1").c_str(), "r")) {
    char ach[512];
    while (std::fgets(ach, sizeof(ach), p)) broadcasts += ach;
    pclose(p);
  }
  auto count = [&](const std::string& what) {
    size_t c = 0;
    for (size_t i = broadcasts.find(what); i != std::string::npos; i = broadcasts.find(what, i + 1)) c++;
    return c;
  };
  EXPECT_EQ(count("msg 0x219 wParam 0x8000 volume{size 20 unitmask 0x10 flags 0x1} flags 0x12"), 2u) << broadcasts;
  EXPECT_EQ(count("msg 0x219 wParam 0x8004 volume{size 20 unitmask 0x10 flags 0x1} flags 0x12"), 1u) << broadcasts;

  // The label Windows reads after the notice is the user's name.
  char achLabel[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("E:\\", achLabel, sizeof(achLabel), nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(achLabel, data1.achAlias);
}

TEST_F(DesktopMountTest, PlayerModeMountsDoNotTellThePlayer) {
  u16 e = 0;
  {
    CManagerEng mgr(&m_errMgr, 0xFFFF, ".\\", 1, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(mgr.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  }
  CManagerEng eng(&m_errMgr, 0xFFFF, "", 0, &e);
  ASSERT_EQ(e, 0);
  MountAndExpectOnly(&eng, 2, 0, "devicechange 8004 10 1 20 2");
}

// A mount that fails once the slot was found still tells the player around
// it and still broadcasts the device change; one that fails before (no such
// volume, not in the changer) tells the player and broadcasts nothing.
TEST_F(DesktopMountTest, FailedMountsTellThePlayerAndBroadcastOnceTheSlotWasFound) {
  u16 e = 0;
  CManagerEng eng(&m_errMgr, 0xFFFF, ".\\", 1, &e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  CRecVol data1, out;
  {
    u16 eV = 0;
    CDbSession vols(&m_errMgr, keDbVol, &eV);
    ASSERT_EQ(eV, 0);
    ASSERT_EQ(vols.EGet(keVolIdxSlot, &data1, (u32)0), 0);
    ASSERT_EQ(vols.EGet(keVolIdxSlot, &out, (u32)4), 0);
    out.u32GlobalSlot = 0xFFFF;
    ASSERT_EQ(vols.EWrite(keVolIdxSlot, &out), 0);
  }
  std::string err;
  struct {
    const char* kszName;
    std::string key;
    std::function<void()> prepare;
    u16 eResult;
    bool tBroadcast;
  } aCases[] = {
      {"no such volume", "ffffffffffffffffffffffffffffffff", [] {}, eCErrNotFound, false},
      {"not in the changer", out.achKey, [] {}, eCErrNotInChanger, false},
      {"slot does not load", data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSetFault("load", 0, 1, &err)) << err; }, eMErrMountFailed, true},
      {"disc not identified", data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 7, 5, &err)) << err; }, eMErrMountFailed, true},
      {"another disc in the slot", data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSwap(0, 2, &err)) << err; }, eCErrWrongDisc, true},
  };
  size_t cLines = 0;
  for (auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    c.prepare();
    u16 u16Drive = 99;
    EXPECT_EQ(eng.EMount(c.key.c_str(), 1, &u16Drive), c.eResult);
    kebrcd3::ChangerClearFaults(&err);
    // A mount that broadcasts nothing is followed by one that does, so that
    // the log shows where each mount's lines end.
    if (!c.tBroadcast) {
      ASSERT_EQ(eng.EMount(data1.achKey, 0, &u16Drive), 0);
    }
    std::vector<std::string> log = PlayerLog(cLines + (c.tBroadcast ? 3 : 5));
    ASSERT_EQ(log.size(), cLines + (c.tBroadcast ? 3 : 5));
    EXPECT_EQ(log[cLines].substr(0, 7), "user 1 ");
    EXPECT_EQ(log[cLines + 1].substr(0, 7), "user 2 ");
    if (c.tBroadcast) {
      EXPECT_EQ(log[cLines + 2], "devicechange 8000 10 1 20 2");
    } else {
      EXPECT_EQ(log[cLines + 2].substr(0, 7), "user 1 ");
      EXPECT_EQ(log[cLines + 3].substr(0, 7), "user 2 ");
      EXPECT_EQ(log[cLines + 4], "devicechange 8004 10 1 20 2");
    }
    cLines = log.size();
  }
}

// A window of another program that only borrows the player's title.
class ForeignWindowMountTest : public DesktopMountTest {
 protected:
  ForeignWindowMountTest() { m_kszClass = "EngineTestPlayer"; }
};

// The mount finds the player by its class and title: a foreign window with
// the title is not suspended or resumed (it only sees the device change that
// every application sees).
TEST_F(ForeignWindowMountTest, AWindowThatOnlyBorrowsTheTitleIsNotTold) {
  u16 e = 0;
  CManagerEng eng(&m_errMgr, 0xFFFF, ".\\", 1, &e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  MountAndExpectOnly(&eng, 0, 1, "devicechange 8000 10 1 20 2");
}


}  // namespace
