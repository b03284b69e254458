// The manager session over a temporary machine with the sample changer:
// start-up with and without an install directory, the slot walk, mounting,
// and rewriting a slot's volume record.
#include <gtest/gtest.h>

#include <w95/faults.h>
#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "MGRSESS.h"

extern char** environ;

namespace {

const char kszParams[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

void SetInstall(const char* kszDir) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kszParams, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(h, "Install", 0, REG_SZ, (const BYTE*)kszDir, (DWORD)std::strlen(kszDir) + 1),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(kebrcd3::MakeSampleChanger(m_machine.Dir(), &err), 0) << err;
    ASSERT_TRUE(CreateDirectoryA("c:\\zrcmgr95", nullptr));
  }
  void TearDown() override {
    DestroyMgrSession();
    W95FaultsClear();
  }

  // A session on c:\zrcmgr95 with every slot scanned into the catalogue.
  void StartScanned() {
    SetInstall("c:\\zrcmgr95");
    g_pMgrSession = CreateMgrSession();
    ASSERT_NE(g_pMgrSession, nullptr);
    ASSERT_EQ(g_pMgrSession->EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  }

  // The slot's record read straight from the catalogue (first of its slot).
  bool ReadSlot(u32 u32Slot, CRecVol* pVol) {
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    return e == 0 && s.EGet(keVolIdxSlot, pVol, u32Slot) == 0;
  }
  bool ReadKey(const char* kszKey, CRecVol* pVol) {
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    return e == 0 && s.EGet(keVolIdxKey, pVol, kszKey) == 0;
  }

  w95test::TempMachine m_machine;
};

// Without a usable install directory the session shows its message and is
// not made: no catalogue appears in the directory that stayed current.
TEST_F(SessionTest, WithoutAUsableInstallDirectoryNoSessionAndNoCatalogueIsMade) {
  struct {
    const char* kszInstall;  // null: no Install value
    const char* kszMessage;
  } const aCases[] = {
      {nullptr, "Can not get the installed directory!!\\nPleas reinstall Vellicor Changer software again."},
      {"c:\\nowhere", "Installed directory corrupted!!\\nPleas reinstall Vellicor Changer software again."},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszInstall ? c.kszInstall : "(no value)");
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\"));
    if (c.kszInstall) SetInstall(c.kszInstall);
    size_t cchLog = m_machine.ReadLog("messagebox.log").size();
    int nWhy = -1;
    g_pMgrSession = CreateMgrSession(&nWhy);
    EXPECT_EQ(g_pMgrSession, nullptr);
    EXPECT_EQ(nWhy, keMgrSessionNoInstallDir);
    std::string log = m_machine.ReadLog("messagebox.log").substr(cchLog);
    EXPECT_NE(log.find(std::string("caption=\"Vellicor Manager\" type=0x10000 answer=1 text=\"") + c.kszMessage),
              std::string::npos)
        << log;
    WIN32_FIND_DATAA fd;
    HANDLE hFind = FindFirstFileA("c:\\qxb*.*", &fd);
    EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << "a catalogue file in c:\\: " << fd.cFileName;
    if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
    char szDir[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof(szDir), szDir);
    EXPECT_STREQ(szDir, "C:\\");
    DestroyMgrSession();  // without a session: nothing
  }
  // Without the argument the result is the same.
  EXPECT_EQ(CreateMgrSession(), nullptr);
}

TEST_F(SessionTest, StartsInTheInstallDirectoryAndFailsWithoutAChanger) {
  SetInstall("c:\\zrcmgr95");
  g_pMgrSession = CreateMgrSession();
  ASSERT_NE(g_pMgrSession, nullptr);
  EXPECT_NE(GetFileAttributesA("c:\\zrcmgr95\\QXBVOL.DAT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(m_machine.ReadLog("messagebox.log"), "");
  EXPECT_EQ(g_pMgrSession->CDevices(), 1);
  EXPECT_EQ(g_pMgrSession->EGetDeviceMode(), keDeviceModePerDevice);
  EXPECT_EQ(g_pMgrSession->ChGetDriveLetter(0), 'E');
  int cSlots = 0;
  EXPECT_EQ(g_pMgrSession->EGetTotalSlots(&cSlots), 0);
  EXPECT_EQ(cSlots, 6);
  DestroyMgrSession();

  // Without the changer's configuration the engine reports no changer.
  ASSERT_EQ(std::remove(m_machine.Path("changer/changer.ini").c_str()), 0);
  EXPECT_EQ(CreateMgrSession(), nullptr);
}

TEST_F(SessionTest, SlotStatusTakesThePresenceBytesFirst) {
  StartScanned();
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  int iCurrent = -1;
  u8 ab8Present[8], ab8Changed[8];
  std::memset(ab8Present, 0xEE, 8);
  std::memset(ab8Changed, 0xEE, 8);
  ASSERT_TRUE(g_pMgrSession->TGetSlotStatus(&iCurrent, ab8Present, ab8Changed, nullptr));
  const u8 ab8Want[6] = {1, 1, 0, 1, 1, 0};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(ab8Present[i] != 0, ab8Want[i] != 0) << "slot " << i;
  }
  EXPECT_NE(ab8Changed[2], 0) << "the removal marks slot 2 changed";
}

TEST_F(SessionTest, FindAndMountWalkTheSlotIndex) {
  StartScanned();
  CRecVol vol;
  ASSERT_EQ(g_pMgrSession->EFindSlotVolume(3, &vol), 0);
  EXPECT_EQ(vol.u32GlobalSlot, 3u);
  EXPECT_STREQ(vol.achVolId, "SAMPLE_MIXED");
  // The empty slot and a slot past the changer have no record.
  EXPECT_EQ(g_pMgrSession->EFindSlotVolume(5, &vol), 1);
  EXPECT_EQ(g_pMgrSession->EFindSlotVolume(40, &vol), 1);
  EXPECT_EQ(g_pMgrSession->EMountSlot(5, 1), 1);

  ASSERT_EQ(g_pMgrSession->EMountSlot(2, 0), 0);
  zDevRec dev;
  ASSERT_EQ(g_pMgrSession->EGetDevice(0, &dev), 0);
  EXPECT_EQ(dev.u16iCurrentSlot, 2);
  char achLabel[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("E:\\", achLabel, sizeof(achLabel), nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(achLabel, "SAMPLE_DATA_TWO");

  // Two records claiming one slot: the first in index order is the slot's.
  CRecVol stray = vol;
  std::memset(stray.achKey, 0, sizeof(stray.achKey));
  std::memset(stray.achKey, 'f', 32);
  std::strcpy(stray.achAlias, "Stray");
  stray.u32GlobalSlot = 4;
  {
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(s.EInsert(&stray), 0);
  }
  CRecVol first;
  ASSERT_TRUE(ReadSlot(4, &first));
  ASSERT_EQ(g_pMgrSession->EFindSlotVolume(4, &vol), 0);
  EXPECT_STREQ(vol.achKey, first.achKey);
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(4, "Renamed", 0), 0);
  ASSERT_TRUE(ReadKey(first.achKey, &vol));
  EXPECT_STREQ(vol.achAlias, "Renamed");
  ASSERT_TRUE(ReadKey(stray.achKey, &vol));
  EXPECT_STREQ(vol.achAlias, "Stray");
}

TEST_F(SessionTest, UpdateRenamesOrMarksTheDiscOutOfTheChanger) {
  StartScanned();
  CRecVol before;
  ASSERT_TRUE(ReadSlot(1, &before));
  before.u32Flags = 1;
  {
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    CRecVol cur;
    ASSERT_EQ(s.EGet(keVolIdxSlot, &cur, (u32)1), 0);
    ASSERT_EQ(s.EWrite(keVolIdxSlot, &before), 0);
  }

  // No name, flags 0: the alias stays, the slot is gone, every flag cleared.
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(1, nullptr, 0), 0);
  CRecVol vol;
  ASSERT_TRUE(ReadKey(before.achKey, &vol));
  EXPECT_STREQ(vol.achAlias, before.achAlias);
  EXPECT_EQ(vol.u32GlobalSlot, keSlotNone);
  EXPECT_EQ(vol.u32Flags, 0u);
  EXPECT_EQ(g_pMgrSession->EFindSlotVolume(1, &vol), 1);
  EXPECT_EQ(g_pMgrSession->EUpdateSlotVolume(1, "x", 0), 1);

  // A name and flags 1: the slot stays, the alias is the name, only bit 0.
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(0, "My Data Disc", 1), 0);
  ASSERT_TRUE(ReadSlot(0, &vol));
  EXPECT_STREQ(vol.achAlias, "My Data Disc");
  EXPECT_EQ(vol.u32Flags, 1u);
  // A name longer than the field is cut to it and stays terminated.
  ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(0, std::string(60, 'n').c_str(), 0), 0);
  ASSERT_TRUE(ReadSlot(0, &vol));
  EXPECT_EQ(std::string(vol.achAlias), std::string(35, 'n'));
}

TEST_F(SessionTest, AnUpdateThatCannotWriteLeavesTheRecordAsItWas) {
  StartScanned();
  CRecVol before;
  ASSERT_TRUE(ReadSlot(3, &before));
  // Let the n-th write to the volumes database fail, for each n the update
  // makes: whatever the result, the volume stays in the catalogue, either
  // updated (result 0) or as it was.
  int cFailures = 0;
  for (int iSkip = 0; iSkip < 12; iSkip++) {
    SCOPED_TRACE(iSkip);
    std::string rule = "write:*QXBVOL*:1:ENOSPC:skip=" + std::to_string(iSkip);
    ASSERT_TRUE(W95FaultsAdd(rule.c_str()));
    u16 e = g_pMgrSession->EUpdateSlotVolume(3, "Updated", 0);
    W95FaultsClear();
    CRecVol vol;
    ASSERT_TRUE(ReadKey(before.achKey, &vol)) << "result " << e;
    if (e == 0) {
      EXPECT_STREQ(vol.achAlias, "Updated");
    } else {
      cFailures++;
      EXPECT_STREQ(vol.achAlias, before.achAlias);
      EXPECT_EQ(vol.u32GlobalSlot, 3u);
    }
    // Back to the first state for the next round.
    ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(3, before.achAlias, before.u32Flags), 0);
  }
  EXPECT_GT(cFailures, 0) << "no write of the update failed";
}

// A full disk for good (every write of the volumes database fails): an
// update fails and the slot's record stays as it was, the number of records
// with it.
TEST_F(SessionTest, AnUpdateUnderALastingWriteFailureLeavesTheRecord) {
  StartScanned();
  CRecVol before;
  ASSERT_TRUE(ReadSlot(3, &before));
  auto count = [&] {
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    CRecVol v;
    int c = 0;
    for (u16 r = s.EGet(keVolIdxKey, &v); e == 0 && r == 0; r = s.EGetNext(keVolIdxKey, &v)) c++;
    return c;
  };
  ASSERT_EQ(count(), 5);
  struct {
    const char* kszName;  // null: the disc leaves the changer
    u32 u32Flags;
  } const aCases[] = {{"Updated", 0}, {nullptr, 0}, {"Flagged", 1}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName ? c.kszName : "(no name)");
    ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
    EXPECT_NE(g_pMgrSession->EUpdateSlotVolume(3, c.kszName, c.u32Flags), 0);
    W95FaultsClear();
    CRecVol vol;
    ASSERT_TRUE(ReadKey(before.achKey, &vol));
    EXPECT_EQ(std::memcmp(&vol, &before, sizeof(vol)), 0);
    EXPECT_EQ(count(), 5);
    CRecVol found;
    EXPECT_EQ(g_pMgrSession->EFindSlotVolume(3, &found), 0);
  }
}

// A full disk from the n-th write of the volumes' files on, for every n an
// update makes: the slot's disc keeps exactly one record, updated when the
// update answers 0 and as it was otherwise, and no record is lost.
TEST_F(SessionTest, AnUpdateUnderAFullDiskFromAnyWriteOnLeavesOneRecord) {
  StartScanned();
  CRecVol before;
  ASSERT_TRUE(ReadSlot(3, &before));
  auto keys = [&] {
    std::vector<std::string> v;
    u16 e = 0;
    CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
    for (u16 iIndex : {keVolIdxKey, keVolIdxAlias, keVolIdxSlot, keVolIdxCartId}) {
      CRecVol vol;
      for (u16 r = s.EGet(iIndex, &vol); e == 0 && r == 0; r = s.EGetNext(iIndex, &vol))
        v.push_back(std::to_string(iIndex) + ":" + vol.achKey);
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<std::string> aKeys = keys();
  ASSERT_EQ(aKeys.size(), 20u);
  int n = 0;
  for (;; n++) {
    SCOPED_TRACE("failing from write " + std::to_string(n));
    ASSERT_LT(n, 100) << "the update never got through";
    std::string rule = "write:*QXBVOL*:-1:ENOSPC:skip=" + std::to_string(n);
    ASSERT_TRUE(W95FaultsAdd(rule.c_str()));
    u16 e = g_pMgrSession->EUpdateSlotVolume(3, "Updated", 1);
    W95FaultsClear();
    EXPECT_EQ(keys(), aKeys) << "result " << e;
    CRecVol vol;
    ASSERT_TRUE(ReadKey(before.achKey, &vol)) << "result " << e;
    EXPECT_STREQ(vol.achAlias, e == 0 ? "Updated" : before.achAlias) << "result " << e;
    EXPECT_EQ(vol.u32Flags, e == 0 ? 1u : before.u32Flags) << "result " << e;
    EXPECT_EQ(vol.u32GlobalSlot, 3u);
    ASSERT_EQ(g_pMgrSession->EUpdateSlotVolume(3, before.achAlias, before.u32Flags), 0);
    EXPECT_EQ(keys(), aKeys);
    if (HasFailure() || e == 0) break;
  }
  EXPECT_GT(n, 0) << "no write of the update failed";
}

// One of the programs of SessionTest.TwoProgramsUpdatingOneSlotLeaveOneRecord:
// for each byte it reads from its go pipe it updates the volume of slot 3 its
// way (kcUpdatesPerRound times in a row) and writes the results to its done
// pipe; it ends when the go pipe closes.
const int kcUpdatesPerRound = 1;
TEST(SessionChild, DISABLED_UpdatesSlotThreeOnCommand) {
  const char* kszOp = std::getenv("ZRC_TEST_CHILD_OP");
  const char* kszName = std::getenv("ZRC_TEST_CHILD_NAME");
  const char* kszKey = std::getenv("ZRC_TEST_CHILD_KEY");
  const char* kszGo = std::getenv("ZRC_TEST_CHILD_GO");
  const char* kszDone = std::getenv("ZRC_TEST_CHILD_DONE");
  if (!kszOp || !kszName || !kszKey || !kszGo || !kszDone) GTEST_SKIP();
  int fdGo = std::atoi(kszGo), fdDone = std::atoi(kszDone);
  g_pMgrSession = CreateMgrSession();
  ASSERT_NE(g_pMgrSession, nullptr);
  std::string op = kszOp;
  char b = 0;
  while (read(fdGo, &b, 1) == 1) {
    u16 ae[kcUpdatesPerRound];
    for (u16& e : ae) {
      e = 0xFFFF;
      if (op == "rename") e = g_pMgrSession->EUpdateSlotVolume(3, kszName, 0);
      if (op == "mark out") e = g_pMgrSession->EUpdateSlotVolume(3, nullptr, 0);
      if (op == "rename by key") e = g_pMgrSession->EUpdateKeyVolume(kszKey, kszName, 0, nullptr);
    }
    ASSERT_EQ(write(fdDone, ae, sizeof(ae)), (ssize_t)sizeof(ae));
  }
  DestroyMgrSession();
}

// Two programs (the property page and the tray program's poll) update one
// volume record at the same moment, round after round: each update reads the
// record and writes it back, and neither may write over what the other wrote
// in between. After each round the volume has exactly one record, no other
// record is touched, and every update that answered 0 shows: a rename's name
// (the last one's, of two renames) and a mark-out's slot.
TEST_F(SessionTest, TwoProgramsUpdatingOneSlotLeaveOneRecord) {
  StartScanned();
  CRecVol before;
  ASSERT_TRUE(ReadSlot(3, &before));

  struct TProgram {
    const char* kszOp;
    const char* kszName;
  };
  struct {
    TProgram a, b;
  } const aCases[] = {
      {{"rename", "Name A"}, {"rename", "Name B"}},
      {{"rename", "Name A"}, {"mark out", ""}},
      {{"rename by key", "Name A"}, {"mark out", ""}},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(std::string(c.a.kszOp) + " and " + c.b.kszOp);
    // Ends the programs whatever happens here.
    struct Children {
      pid_t a[2] = {0, 0};
      int fdGo[2] = {-1, -1}, fdDone[2] = {-1, -1};
      ~Children() {
        for (int i = 0; i < 2; i++) {
          if (fdGo[i] >= 0) close(fdGo[i]);
          if (fdDone[i] >= 0) close(fdDone[i]);
          if (a[i] > 0) {
            kill(a[i], SIGKILL);
            waitpid(a[i], nullptr, 0);
          }
        }
      }
    } children;
    const TProgram* aProgs[2] = {&c.a, &c.b};
    for (int i = 0; i < 2; i++) {
      int go[2], done[2];
      ASSERT_EQ(pipe(go), 0);
      ASSERT_EQ(pipe(done), 0);
      pid_t pid = fork();
      if (pid == 0) {
        close(go[1]);
        close(done[0]);
        setenv("ZRC_TEST_CHILD_OP", aProgs[i]->kszOp, 1);
        setenv("ZRC_TEST_CHILD_NAME", aProgs[i]->kszName, 1);
        setenv("ZRC_TEST_CHILD_KEY", before.achKey, 1);
        setenv("ZRC_TEST_CHILD_GO", std::to_string(go[0]).c_str(), 1);
        setenv("ZRC_TEST_CHILD_DONE", std::to_string(done[1]).c_str(), 1);
        char achSelf[] = "/proc/self/exe";
        char achFilter[] = "--gtest_filter=SessionChild.DISABLED_UpdatesSlotThreeOnCommand";
        char achDisabled[] = "--gtest_also_run_disabled_tests";
        char* aArgs[] = {achSelf, achFilter, achDisabled, nullptr};
        execve(achSelf, aArgs, environ);
        _exit(127);
      }
      close(go[0]);
      close(done[1]);
      children.fdGo[i] = go[1];
      children.fdDone[i] = done[0];
      ASSERT_GT(pid, 0);
      children.a[i] = pid;
    }
    for (int iRound = 0; iRound < 120; iRound++) {
      SCOPED_TRACE(iRound);
      // The volume in slot 3 again, with its first name.
      {
        u16 e = 0;
        CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
        ASSERT_EQ(e, 0);
        ASSERT_EQ(s.ELockWrites(), 0);
        CRecVol v;
        ASSERT_EQ(s.EGet(keVolIdxKey, &v, before.achKey), 0);
        v = before;
        u16 eWrite = s.EWrite(keVolIdxKey, &v);
        s.UnlockWrites();
        ASSERT_EQ(eWrite, 0);
      }
      // The second program first: a mark-out takes longer to reach its
      // write than a rename does.
      char b = 1;
      for (int i : {1, 0}) ASSERT_EQ(write(children.fdGo[i], &b, 1), 1);
      u16 ae[2][kcUpdatesPerRound];
      for (int i = 0; i < 2; i++) {
        pollfd pfd{children.fdDone[i], POLLIN, 0};
        ASSERT_EQ(poll(&pfd, 1, 60000), 1) << aProgs[i]->kszOp << " did not answer";
        ASSERT_EQ(read(children.fdDone[i], ae[i], sizeof(ae[i])), (ssize_t)sizeof(ae[i])) << aProgs[i]->kszOp;
      }

      u16 e = 0;
      CDbSession s(g_pMgrSession->m_pErrMgr, keDbVol, &e);
      ASSERT_EQ(e, 0);
      CRecVol v, vol;
      int cSame = 0, cAll = 0;
      for (u16 r = s.EGet(keVolIdxKey, &v); r == 0; r = s.EGetNext(keVolIdxKey, &v)) {
        cAll++;
        if (std::strcmp(v.achKey, before.achKey) != 0) continue;
        cSame++;
        vol = v;
      }
      ASSERT_EQ(cSame, 1);
      ASSERT_EQ(cAll, 5);
      std::vector<std::string> aNames;
      for (int i = 0; i < 2; i++) {
        std::string op = aProgs[i]->kszOp;
        for (u16 e : ae[i]) {
          // An update that comes after a mark-out finds no disc in the slot.
          EXPECT_TRUE(e == 0 || e == 1) << op << ": " << e;
          if (e != 0) continue;
          if (op == "mark out") {
            EXPECT_EQ(vol.u32GlobalSlot, keSlotNone) << "the mark-out was lost";
          } else {
            aNames.push_back(aProgs[i]->kszName);
          }
        }
      }
      if (!aNames.empty()) {
        EXPECT_NE(std::find(aNames.begin(), aNames.end(), std::string(vol.achAlias)), aNames.end())
            << "a rename was lost: " << vol.achAlias;
      } else {
        EXPECT_STREQ(vol.achAlias, before.achAlias);
      }
      if (std::string(c.b.kszOp) != "mark out") {
        EXPECT_EQ(vol.u32GlobalSlot, 3u);
      }
      if (HasFailure()) break;
    }
  }
}

// The session with the machine's desktop running and stand-ins of the audio
// player's window (the engine tests' helper program) in other processes.
class SessionDesktopTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::string dir = w95test::BinDir();
    if (dir.empty())
      dir = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin").string();
    m_strW95 = dir + "/w95";
    ASSERT_EQ(std::system((m_strW95 + " desktop start >/dev/null 2>&1").c_str()), 0) << m_strW95;
    m_tDesktop = true;
  }
  void TearDown() override {
    for (Window& w : m_aWindows)
      if (w.pid > 0) {
        kill(w.pid, SIGTERM);
        waitpid(w.pid, nullptr, 0);
      }
    SessionTest::TearDown();
    if (m_tDesktop) std::system((m_strW95 + " desktop stop >/dev/null 2>&1").c_str());
  }

  struct Window {
    pid_t pid = 0;
    std::string log;
  };
  // A window titled like the player, of the given class; its index.
  size_t StartWindow(const char* kszClass) {
    Window w;
    w.log = m_machine.Dir() + "/window" + std::to_string(m_aWindows.size()) + ".log";
    std::string ready = w.log + ".ready";
    std::string helper =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "engine_player_window").string();
    std::string cls = kszClass;
    char* aArgs[] = {helper.data(), w.log.data(), ready.data(), cls.data(), nullptr};
    EXPECT_EQ(posix_spawn(&w.pid, helper.c_str(), nullptr, nullptr, aArgs, environ), 0) << helper;
    m_aWindows.push_back(w);
    struct Ctx { std::string path; } ctx{ready};
    EXPECT_TRUE(w95test::WaitFor(20000, [](void* p) { return std::filesystem::exists(static_cast<Ctx*>(p)->path); },
                                 &ctx))
        << "the window did not come up";
    return m_aWindows.size() - 1;
  }
  std::string Log(size_t i) {
    std::ifstream f(m_aWindows[i].log);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text;
  }
  // Whether the window's program has ended (and is reaped).
  bool TEnded(size_t i, bool tWait) {
    Window& w = m_aWindows[i];
    if (w.pid <= 0) return true;
    if (waitpid(w.pid, nullptr, tWait ? 0 : WNOHANG) == w.pid) {
      w.pid = 0;
      return true;
    }
    return false;
  }

  std::string m_strW95;
  bool m_tDesktop = false;
  std::vector<Window> m_aWindows;
};

// Mounting an audio disc that starts by itself ends the running player
// first: the window of the player's class and title. A window of another
// program that only borrows the title is left alone.
TEST_F(SessionDesktopTest, AutoStartMountEndsOnlyThePlayerNotAWindowWithItsTitle) {
  StartScanned();
  CRecVol audio;
  ASSERT_EQ(g_pMgrSession->EFindSlotVolume(1, &audio), 0);
  ASSERT_EQ(audio.u32CdType, (u32)keCdTypeAudio);
  ASSERT_EQ(audio.u32Flags & 1, 1u);

  size_t iForeign = StartWindow("EngineTestPlayer");
  ASSERT_EQ(g_pMgrSession->EMountSlot(1, 1), 0);
  EXPECT_EQ(Log(iForeign).find("destroy"), std::string::npos) << Log(iForeign);
  EXPECT_FALSE(TEnded(iForeign, false));

  size_t iPlayer = StartWindow("Quillvane");
  ASSERT_EQ(g_pMgrSession->EMountSlot(1, 1), 0);
  EXPECT_NE(Log(iPlayer).find("destroy"), std::string::npos) << Log(iPlayer);
  EXPECT_TRUE(TEnded(iPlayer, true));
  EXPECT_EQ(Log(iForeign).find("destroy"), std::string::npos) << Log(iForeign);
  EXPECT_FALSE(TEnded(iForeign, false));
}


// The player command: the program's path quoted when it holds a blank, the
// whole command or none; a command is the system's own quoted or not.
TEST(PlayerCommand, IsQuotedWithABlankAndWholeOrNone) {
  struct {
    const char* kszDir;
    size_t cb;
    bool tFits;
    const char* kszWant;
  } const aCases[] = {
      {"c:\\zrcmgr95", 264, true, "c:\\zrcmgr95\\zrcplay.exe %1"},
      {"c:\\Program Files\\Vellicor", 264, true, "\"c:\\Program Files\\Vellicor\\zrcplay.exe\" %1"},
      {"\"c:\\Program Files\\Vellicor", 264, true, "\"c:\\Program Files\\Vellicor\\zrcplay.exe %1"},
      {"c:\\zrcmgr95", 27, true, "c:\\zrcmgr95\\zrcplay.exe %1"},  // exactly
      {"c:\\zrcmgr95", 26, false, ""},
      {"c:\\a b", 24, true, "\"c:\\a b\\zrcplay.exe\" %1"},  // exactly, with the quotes
      {"c:\\a b", 23, false, ""},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszDir);
    char szCmd[300];
    std::memset(szCmd, 'x', sizeof(szCmd));
    EXPECT_EQ(TMakePlayerCmd(c.kszDir, szCmd, c.cb), c.tFits);
    EXPECT_STREQ(szCmd, c.kszWant);
  }

  const char kszQuoted[] = "\"c:\\Program Files\\Vellicor\\zrcplay.exe\" %1";
  EXPECT_TRUE(TIsPlayerCmd(kszQuoted, kszQuoted));
  EXPECT_TRUE(TIsPlayerCmd("\"C:\\PROGRAM FILES\\VELLICOR\\ZRCPLAY.EXE\" %1", kszQuoted));
  EXPECT_TRUE(TIsPlayerCmd("c:\\Program Files\\Vellicor\\zrcplay.exe %1", kszQuoted));
  EXPECT_FALSE(TIsPlayerCmd("cdplayer.exe /play %1", kszQuoted));
  EXPECT_FALSE(TIsPlayerCmd("\"c:\\Program Files\\Vellicor\\zrcplay.exe\"", kszQuoted));
  EXPECT_TRUE(TIsPlayerCmd("C:\\ZRCMGR95\\ZRCPLAY.EXE %1", "c:\\zrcmgr95\\zrcplay.exe %1"));
  EXPECT_FALSE(TIsPlayerCmd("", ""));  // no player command: nothing is the system's
}

}  // namespace
