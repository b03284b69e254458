// zrcmgr.exe on a machine with the sample changer and its desktop running,
// driven only as a person would: the tray icon and its slot menu, the
// dialogs, the changer's discs taken out and swapped, the clock moved on.
// What is checked is what a person sees: windows, menus, boxes, the
// desktop's and the changer's logs, the registry, the catalogue.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <w95/clock.h>
#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/faults.h>
#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ERRMGR.h"
#include "Mgreng.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

const char kszParams[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";
const char kszRemoval10[] = "wParam 0x8004 volume{size 20 unitmask 0x10 flags 0x1} flags 0x12";
const char kszArrival10[] = "wParam 0x8000 volume{size 20 unitmask 0x10 flags 0x1} flags 0x12";
const char kszPlayerCmd[] = "c:\\zrcmgr95\\zrcplay.exe %1";

size_t Count(const std::string& text, const std::string& what) {
  size_t c = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) c++;
  return c;
}

// The lines of a file that begin with the prefix (all with an empty one).
std::vector<std::string> Lines(const std::string& path, const std::string& prefix = "") {
  std::ifstream f(path);
  std::vector<std::string> a;
  for (std::string line; std::getline(f, line);)
    if (line.rfind(prefix, 0) == 0) a.push_back(line);
  return a;
}

// Polls until cond holds (real time, for the other process to get there).
template <class F>
bool Eventually(F cond, unsigned timeoutMs = 20000) {
  return w95test::WaitFor(timeoutMs, [](void* p) { return (*static_cast<F*>(p))(); }, &cond);
}

std::string RegString(HKEY hRoot, const char* kszKey, const char* kszValue) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(hRoot, kszKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  char ach[300] = {};
  DWORD cb = sizeof(ach) - 1, dwType = 0;
  LONG r = RegQueryValueExA(h, kszValue, nullptr, &dwType, (LPBYTE)ach, &cb);
  RegCloseKey(h);
  if (r != ERROR_SUCCESS) return "<missing>";
  if (dwType == REG_DWORD || dwType == REG_BINARY) {
    u32 u = 0;
    std::memcpy(&u, ach, cb < 4 ? cb : 4);
    return (dwType == REG_DWORD ? "dword:" : "binary:") + std::to_string(u) + "/" + std::to_string(cb);
  }
  return ach;
}

void SetReg(HKEY hRoot, const char* kszKey, const char* kszValue, DWORD dwType, const void* pv, DWORD cb) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExA(hRoot, kszKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(h, kszValue, 0, dwType, (const BYTE*)pv, cb), ERROR_SUCCESS);
  RegCloseKey(h);
}

void DeleteReg(const char* kszValue) {
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszParams, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  RegDeleteValueA(h, kszValue);
  RegCloseKey(h);
}

w95test::MachineOptions VirtualClock() {
  w95test::MachineOptions o;
  o.clock = kW95ClockVirtual;
  return o;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(kebrcd3::MakeSampleChanger(m_machine.Dir(), &err), 0) << err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
  }

  void TearDown() override {
    // A three-second wait of the program ends, so that it can take WM_DESTROY.
    W95ClockAdvance(60000);
    if (m_hwnd != nullptr && IsTrayRunning()) {
      w95ctl::Post(m_hwnd, WM_DESTROY, 0, 0);
      w95ctl::WaitForGone(m_hwnd, 20000);
    }
    // Whatever the test's outcome, every program it started ends with it.
    EndStartedPrograms();
    StopPlayer();
    w95ctl::DesktopStop();
  }

  // Starts a program of the machine and keeps its process, which the test
  // ends in TearDown if it is still running then.
  bool StartProgram(const char* kszCmdLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string cmd = kszCmdLine;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    m_vStarted.push_back(pi.hProcess);
    return true;
  }
  // True when every program the test started has ended by itself.
  bool StartedProgramsEnded(unsigned timeoutMs = 20000) {
    for (HANDLE h : m_vStarted)
      if (WaitForSingleObject(h, timeoutMs) != WAIT_OBJECT_0) return false;
    return true;
  }
  void EndStartedPrograms() {
    for (HANDLE h : m_vStarted) {
      if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 20000);
      }
      CloseHandle(h);
    }
    m_vStarted.clear();
  }

  bool IsTrayRunning() { return w95ctl::FindWindow("ZRCMGR", "Vellicor Manager") != nullptr; }

  // Starts the tray program and waits until its start-up has ended (a sent
  // message is answered from its message loop).
  void StartTray() {
    ASSERT_TRUE(StartProgram("c:\\zrcmgr95\\zrcmgr.exe"));
    m_hwnd = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 30000);
    ASSERT_NE(m_hwnd, nullptr);
    ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  }

  // Right click on the tray icon; the menu that opens.
  w95ctl::zMenu OpenMenu() {
    w95ctl::zMenu menu;
    std::string err;
    EXPECT_TRUE(w95ctl::ClickTray(m_hwnd, 5002, w95ctl::eClick::keRight, &err)) << err;
    EXPECT_TRUE(w95ctl::WaitForMenu(&menu, 20000));
    return menu;
  }

  std::string ChangerLogPath() { return m_machine.Path("log/changer.log"); }
  size_t ChangerLines(const char* kszWhat) { return Count(m_machine.ReadLog("changer.log"), kszWhat); }

  // Moves the clock on and waits until the program has read the slot status
  // once more; with tSync until the poll has ended (only when it posts no
  // broadcast, whose three-second wait holds the program until the clock
  // moves on).
  void PollOnce(bool tSync) {
    size_t n = ChangerLines("function 17 ");
    ASSERT_TRUE(W95ClockAdvance(1000));
    ASSERT_TRUE(Eventually([&] { return ChangerLines("function 17 ") > n; }));
    if (tSync) {
      ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
    }
  }

  bool WaitForBroadcasts(const char* kszWhat, size_t n, unsigned timeoutMs = 20000) {
    return Eventually([&] { return Count(w95ctl::Log("broadcast"), kszWhat) >= n; }, timeoutMs);
  }

  // The program's three-second wait starts when it gets to it: moves the
  // clock on by three seconds at a time until the broadcasts are there.
  bool AdvanceUntilBroadcasts(const char* kszWhat, size_t n) {
    for (int i = 0; i < 20; i++) {
      if (Count(w95ctl::Log("broadcast"), kszWhat) >= n) return true;
      if (!W95ClockAdvance(3000)) return false;
      if (WaitForBroadcasts(kszWhat, n, 1000)) return true;
    }
    return false;
  }

  std::string CurrentSlotLine() {
    std::string report = kebrcd3::ChangerReport();
    size_t i = report.find("Drive E: (sub-unit 0) ");
    return i == std::string::npos ? "" : report.substr(i, report.find(',', i) - i);
  }

  // A window of another program that logs the notices it gets; its log.
  std::string StartPeer(const char* kszClass, const char* kszTitle, HWND* phwnd) {
    std::string log = m_machine.Dir() + "/peer" + std::to_string(++m_cPlayers) + ".log";
    std::string ready = log + ".ready";
    std::string helper = (fs::read_symlink("/proc/self/exe").parent_path() / "engine_player_window").string();
    std::string cls = kszClass, title = kszTitle;
    char* aArgs[] = {helper.data(), log.data(), ready.data(), cls.data(), title.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, aArgs, environ), 0);
    if (pid > 0) m_vPeers.push_back(pid);
    EXPECT_TRUE(Eventually([&] { return fs::exists(ready); }));
    *phwnd = w95ctl::WaitForWindow(kszClass, kszTitle, 20000);
    EXPECT_NE(*phwnd, nullptr);
    return log;
  }
  // The stand-in for the audio player: a window of its class with its title.
  void StartPlayer() {
    m_strPlayerLog = StartPeer("Quillvane", "VELLICOR Audio Player", &m_hwndPlayer);
    ASSERT_NE(m_hwndPlayer, nullptr);
  }
  void StopPlayer() {
    for (pid_t pid : m_vPeers) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    m_vPeers.clear();
  }

  // A volume record of the catalogue, changed by the user's hand.
  void SetVolumeFlags(u32 u32Slot, u32 u32Flags) {
    CErrorMgr errMgr("ERROR.TXT", 0);
    u16 e = 0;
    CDbSession vols(&errMgr, keDbVol, &e);
    ASSERT_EQ(e, 0);
    CRecVol vol;
    ASSERT_EQ(vols.EGet(keVolIdxSlot, &vol, u32Slot), 0);
    vol.u32Flags = u32Flags;
    ASSERT_EQ(vols.EWrite(keVolIdxSlot, &vol), 0);
  }
  bool ReadVolumeByAlias(const char* kszAlias, CRecVol* pVol) {
    CErrorMgr errMgr("ERROR.TXT", 0);
    u16 e = 0;
    CDbSession vols(&errMgr, keDbVol, &e);
    return e == 0 && vols.EGet(keVolIdxAlias, pVol, kszAlias) == 0;
  }

  w95test::TempMachine m_machine{VirtualClock()};
  HWND m_hwnd = nullptr;
  HWND m_hwndPlayer = nullptr;
  std::vector<pid_t> m_vPeers;
  int m_cPlayers = 0;
  std::string m_strPlayerLog;
  std::vector<HANDLE> m_vStarted;
};

TEST_F(TrayTest, StartsInTheTrayAndMountsThePickedSlot) {
  // Settings the program writes back when they are missing.
  DeleteReg("PollDuration");
  DeleteReg("UseVellicorAudioPlayer");
  StartTray();

  std::vector<w95ctl::zWindowInfo> windows;
  ASSERT_TRUE(w95ctl::ListWindows(&windows));
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].className, "ZRCMGR");
  EXPECT_EQ(windows[0].title, "Vellicor Manager");
  EXPECT_FALSE(windows[0].visible);
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].id, 5002u);
  EXPECT_EQ(icons[0].callbackMessage, 0x8064u);
  EXPECT_EQ(icons[0].tip, "Vellicor Manager");

  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "PollDuration"), "dword:1000/4");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "UseVellicorAudioPlayer"), "dword:1000/4");
  // The shell's commands were foreign: kept, then the system's player registered.
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "AudioPlayer"), "cdplayer.exe /play %1");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Cdafile"), "cdplayer.exe /play %1");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", ""), kszPlayerCmd);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", ""), kszPlayerCmd);

  // The start-up rescan loaded every slot, one at a time, and slot 0 last.
  std::string changer = m_machine.ReadLog("changer.log");
  for (int i = 0; i < 6; i++)
    EXPECT_NE(changer.find("function 4 (load slot) slot " + std::to_string(i) + " "), std::string::npos) << i;
  EXPECT_EQ(CurrentSlotLine(), "Drive E: (sub-unit 0) slot 0");
  EXPECT_EQ(w95ctl::Log("box").find("The scan failed!"), std::string::npos) << "empty slots are no failure";

  w95ctl::zMenu menu = OpenMenu();
  EXPECT_EQ(menu.owner, m_hwnd);
  EXPECT_EQ(menu.flags & TPM_RIGHTALIGN, (UINT)TPM_RIGHTALIGN);
  struct {
    UINT id;
    const char* kszText;
    bool tChecked, tGrayed, tSeparator;
  } const aWant[] = {
      {1, "&1  SAMPLE_DATA_ONE", true, false, false}, {2, "&2  Audio CD", false, false, false},
      {3, "&3  SAMPLE_DATA_TWO", false, false, false}, {4, "&4  SAMPLE_MIXED", false, false, false},
      {5, "&5  Audio CD", false, false, false},        {6, "&6  (Empty)", false, true, false},
      {0, "", false, false, true},                     {1407, "&Scan", false, false, false},
      {1402, "&Configuration", false, false, false},   {1401, "&About", false, false, false},
      {1400, "&Help", false, false, false},
  };
  ASSERT_EQ(menu.items.size(), std::size(aWant));
  for (size_t i = 0; i < std::size(aWant); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(menu.items[i].id, aWant[i].id);
    EXPECT_EQ(menu.items[i].text, aWant[i].kszText);
    EXPECT_EQ(menu.items[i].Checked(), aWant[i].tChecked);
    EXPECT_EQ(menu.items[i].Grayed(), aWant[i].tGrayed);
    EXPECT_EQ(menu.items[i].Separator(), aWant[i].tSeparator);
  }

  // Slot 4 (index 3) is loaded, labelled and announced.
  size_t cArrivals = Count(w95ctl::Log("broadcast"), kszArrival10);
  size_t cRemovals = Count(w95ctl::Log("broadcast"), kszRemoval10);
  std::string err;
  ASSERT_TRUE(w95ctl::PickMenu(4, menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return CurrentSlotLine() == "Drive E: (sub-unit 0) slot 3"; })) << CurrentSlotLine();
  ASSERT_TRUE(Eventually([&] {
    std::string log = w95ctl::Log("broadcast");
    return Count(log, kszArrival10) + Count(log, kszRemoval10) > cArrivals + cRemovals;
  }));
  char achLabel[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("E:\\", achLabel, sizeof(achLabel), nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(achLabel, "SAMPLE_MIXED");

  // The menu follows: the check mark moves. The current slot's item does
  // nothing: the next menu opens without another load.
  menu = OpenMenu();
  ASSERT_GE(menu.items.size(), 6u);
  EXPECT_FALSE(menu.items[0].Checked());
  EXPECT_TRUE(menu.items[3].Checked());
  EXPECT_EQ(menu.items.size(), std::size(aWant)) << "the fixed items are appended once";
  size_t cLoads = ChangerLines("function 4 (load slot)");
  ASSERT_TRUE(w95ctl::PickMenu(4, menu.id, &err)) << err;
  menu = OpenMenu();
  EXPECT_EQ(ChangerLines("function 4 (load slot)"), cLoads);
  ASSERT_TRUE(w95ctl::CancelMenu(menu.id, &err)) << err;

  // A second start brings the first forward and ends at once.
  w95test::RunResult second = w95test::RunProgram("c:\\zrcmgr95\\zrcmgr.exe", 30000);
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.exitCode, 0u);
  ASSERT_TRUE(w95ctl::ListWindows(&windows));
  EXPECT_EQ(windows.size(), 1u);

  // WM_DESTROY from another program ends it with its icon removed.
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_DESTROY, 0, 0));
  EXPECT_TRUE(w95ctl::WaitForGone(m_hwnd, 20000));
  ASSERT_TRUE(Eventually([&] {
    std::vector<w95ctl::zTrayIcon> v;
    return w95ctl::ListTray(&v) && v.empty();
  }));
  m_hwnd = nullptr;
}

TEST_F(TrayTest, PollNoticesDiscsTakenOutAndSwapped) {
  StartTray();
  StartPlayer();
  // The first poll after start reports nothing, not even the empty slot.
  size_t cRemovals = Count(w95ctl::Log("broadcast"), kszRemoval10);
  PollOnce(true);
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals);

  // A disc taken out: out of the changer in the catalogue, two removals at
  // once, two more three seconds later.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  PollOnce(false);
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 2));
  CRecVol vol;
  ASSERT_TRUE(ReadVolumeByAlias("SAMPLE_DATA_TWO", &vol));
  EXPECT_EQ(vol.u32GlobalSlot, 0xFFFFu);
  EXPECT_EQ(vol.u32Flags, 0u);
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals + 2) << "the later pair waits three seconds";
  ASSERT_TRUE(AdvanceUntilBroadcasts(kszRemoval10, cRemovals + 4));
  // A removal alone neither remounts nor tells the player.
  EXPECT_TRUE(Lines(m_strPlayerLog, "user ").empty());

  // Two discs swapped: each slot rescanned, the current slot mounted again,
  // the player told to resume.
  ASSERT_TRUE(kebrcd3::ChangerSwap(3, 4, &err)) << err;
  cRemovals = Count(w95ctl::Log("broadcast"), kszRemoval10);
  PollOnce(false);
  ASSERT_TRUE(Eventually([&] { return Lines(m_strPlayerLog, "user ").size() >= 3; }));
  std::vector<std::string> player = Lines(m_strPlayerLog, "user ");
  EXPECT_EQ(player[0].substr(0, 7), "user 1 ");  // the mount's suspend
  EXPECT_EQ(player[1].substr(0, 7), "user 2 ");  // the mount's resume
  EXPECT_EQ(player.back().substr(0, 7), "user 2 ");  // the poll's resume
  // The remount's own notice, then two pairs, one per changed slot, each
  // after its three seconds.
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 1));
  ASSERT_TRUE(AdvanceUntilBroadcasts(kszRemoval10, cRemovals + 5));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));

  w95ctl::zMenu menu = OpenMenu();
  ASSERT_GE(menu.items.size(), 6u);
  EXPECT_EQ(menu.items[2].text, "&3  (Empty)");
  EXPECT_TRUE(menu.items[2].Grayed());
  EXPECT_EQ(menu.items[3].text, "&4  Audio CD");
  EXPECT_EQ(menu.items[4].text, "&5  SAMPLE_MIXED");
  ASSERT_TRUE(w95ctl::CancelMenu(menu.id, &err)) << err;

  // Suspended by the shell extension, the poll stops until resumed.
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_USER, 1, 0));
  size_t cPolls = ChangerLines("function 17 ");
  ASSERT_TRUE(W95ClockAdvance(5000));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(ChangerLines("function 17 "), cPolls);
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_USER, 2, 0));
  PollOnce(true);
}

// A full disk under the catalogue: every scan of the program, at start, from
// the poll and from the menu, tells that it failed instead of showing the
// slots empty without a word. The program goes on running.
TEST_F(TrayTest, AScanThatCannotWriteTheCatalogueIsShown) {
  const char kszFailed[] = "The scan failed! Please check your setup.";
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  // The program inherits the rule; this process clears its own at once.
  ASSERT_TRUE(W95FaultsAdd("write:*\\QXBVOL.DAT:-1:ENOSPC"));
  StartTray();
  W95FaultsClear();
  ASSERT_TRUE(Eventually([&] { return Count(w95ctl::Log("box"), kszFailed) >= 1; })) << w95ctl::Log("box");
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("box"), kszFailed), 1u) << "one box for the whole start-up rescan";
  std::string boxes = w95ctl::Log("box");
  EXPECT_NE(boxes.find("Vellicor Manager"), std::string::npos) << boxes;
  EXPECT_TRUE(IsTrayRunning());

  // A changed slot rescanned by the poll.
  PollOnce(true);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSwap(0, 5, &err)) << err;
  PollOnce(false);
  ASSERT_TRUE(Eventually([&] { return Count(w95ctl::Log("box"), kszFailed) >= 2; })) << w95ctl::Log("box");
  ASSERT_TRUE(AdvanceUntilBroadcasts(kszRemoval10, Count(w95ctl::Log("broadcast"), kszRemoval10) + 2));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));

  // The menu's scan of every slot.
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Scan", menu.id, &err)) << err;
  ASSERT_TRUE(AdvanceUntilBroadcasts(kszRemoval10, Count(w95ctl::Log("broadcast"), kszRemoval10) + 2));
  ASSERT_TRUE(Eventually([&] { return Count(w95ctl::Log("box"), kszFailed) >= 3; })) << w95ctl::Log("box");
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("box"), kszFailed), 3u);
  EXPECT_TRUE(IsTrayRunning());
}

// The start-up box about a failed scan comes once start-up is over: while it
// is open the play commands are registered, the poll runs at its period (not
// with a period of 0 after a click on the icon), and the menu opens.
TEST_F(TrayTest, TheStartUpScanFailureIsShownOnceThePollAndThePlayCommandsAreSet) {
  ASSERT_TRUE(W95FaultsAdd("write:*\\QXBVOL.DAT:-1:ENOSPC"));
  ASSERT_TRUE(StartProgram("c:\\zrcmgr95\\zrcmgr.exe"));
  W95FaultsClear();
  m_hwnd = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 30000);
  ASSERT_NE(m_hwnd, nullptr);
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box, 30000));
  EXPECT_EQ(box.text, "The scan failed! Please check your setup.");
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", ""), kszPlayerCmd);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", ""), kszPlayerCmd);

  // The menu opens over the box; afterwards, with the clock standing
  // still, no poll runs, and one second later one does.
  std::string err;
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::CancelMenu(menu.id, &err)) << err;
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  size_t cPolls = ChangerLines("function 17 ");
  for (int i = 0; i < 3; i++) ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(ChangerLines("function 17 "), cPolls) << "a poll without the clock moving";
  PollOnce(true);

  ASSERT_TRUE(w95ctl::AnswerBox(IDOK, box.id, &err)) << err;
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_TRUE(IsTrayRunning());
}

TEST_F(TrayTest, AnAudioDiscThatStartsByItselfClosesThePlayer) {
  StartTray();
  SetVolumeFlags(1, 1);  // the audio disc of slot 1
  SetVolumeFlags(2, 1);  // the data disc of slot 2
  StartPlayer();
  std::string err;
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenu(3, menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return CurrentSlotLine() == "Drive E: (sub-unit 0) slot 2"; }));
  ASSERT_TRUE(WaitForBroadcasts(kszArrival10, 1));
  EXPECT_NE(w95ctl::FindWindow(nullptr, "VELLICOR Audio Player"), nullptr) << "a data disc leaves the player";

  menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenu(2, menu.id, &err)) << err;
  EXPECT_TRUE(w95ctl::WaitForGone(m_hwndPlayer, 20000));
  ASSERT_TRUE(Eventually([&] { return CurrentSlotLine() == "Drive E: (sub-unit 0) slot 1"; }));
  ASSERT_TRUE(WaitForBroadcasts(kszArrival10, 2));
}

TEST_F(TrayTest, ConfigurationDialogChoosesTheDriveLetterMode) {
  StartTray();
  // Boxes are answered by the desktop's rules and logged.
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  std::string err;

  // The stored Mode preselects the choice; a missing one closes the dialog.
  struct {
    const char* kszName;
    bool tPresent;
    u32 u32Mode;
    int idChecked;  // 0: no dialog
  } const aCases[] = {
      {"mode 0", true, 0, 1035}, {"mode 1", true, 1, 1036}, {"mode 2", true, 2, 1035}, {"missing", false, 0, 0}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    if (c.tPresent) {
      SetReg(HKEY_LOCAL_MACHINE, kszParams, "Mode", REG_BINARY, &c.u32Mode, 4);
    } else {
      DeleteReg("Mode");
    }
    size_t cBoxes = Count(w95ctl::Log("box"), "Device Mode Missing!!");
    w95ctl::zMenu menu = OpenMenu();
    ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
    if (c.idChecked == 0) {
      ASSERT_TRUE(Eventually([&] { return Count(w95ctl::Log("box"), "Device Mode Missing!!") > cBoxes; }));
      ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
      EXPECT_EQ(w95ctl::FindWindow("#32770", "Vellicor Configuration"), nullptr);
      continue;
    }
    HWND hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
    ASSERT_NE(hdlg, nullptr);
    w95ctl::zDialog dlg;
    ASSERT_TRUE(w95ctl::Controls(hdlg, &dlg, &err)) << err;
    ASSERT_NE(dlg.Find(1035), nullptr);
    ASSERT_NE(dlg.Find(1036), nullptr);
    EXPECT_EQ(dlg.Find(1035)->checked, c.idChecked == 1035);
    EXPECT_EQ(dlg.Find(1036)->checked, c.idChecked == 1036);
    EXPECT_EQ(dlg.Find(1036)->text, "Drive Letter Per Slot");
    ASSERT_TRUE(w95ctl::Press(hdlg, "Cancel", &err)) << err;
    ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
  }

  // OK without a change (running per device): the play commands are written
  // again, Mode is not, and there is no restart.
  const u32 u32Zero = 0;
  SetReg(HKEY_LOCAL_MACHINE, kszParams, "Mode", REG_BINARY, &u32Zero, 4);
  const char kszOther[] = "other.exe /play %1";
  SetReg(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", "", REG_SZ, kszOther, sizeof(kszOther));
  SetReg(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", "", REG_SZ, kszOther, sizeof(kszOther));
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
  HWND hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
  ASSERT_NE(hdlg, nullptr);
  ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
  ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", ""), kszPlayerCmd);
  EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", ""), kszPlayerCmd);
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Mode"), "binary:0/4");
  EXPECT_EQ(w95ctl::Log("exit"), "");

  // Per slot: Mode 1 written, the warning, then the restart.
  menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
  hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
  ASSERT_NE(hdlg, nullptr);
  ASSERT_TRUE(w95ctl::Radio(hdlg, "1036", &err)) << err;
  ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
  ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Mode"), "binary:1/4");
  std::string boxes = w95ctl::Log("box");
  EXPECT_NE(boxes.find("Vellicor Manager will reboot your system to invoke your configuration settings.  Please "
                       "close down any applications and save your work before pressing the OK button."),
            std::string::npos)
      << boxes;
  EXPECT_NE(boxes.find("\" Vellicor Manager\""), std::string::npos) << boxes;
  EXPECT_NE(w95ctl::Log("exit").find("flags 0x2"), std::string::npos) << w95ctl::Log("exit");

  // Help opens the help file at its context and closes the dialog.
  menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
  hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
  ASSERT_NE(hdlg, nullptr);
  ASSERT_TRUE(w95ctl::Press(hdlg, "Help", &err)) << err;
  ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
  std::string help = w95ctl::Log("help");
  EXPECT_NE(help.find("mgr95.hlp"), std::string::npos) << help;
  EXPECT_NE(help.find("0x9001"), std::string::npos) << help;
  menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Help", menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return w95ctl::Log("help").find("0x9002") != std::string::npos; }))
      << w95ctl::Log("help");
}

TEST_F(TrayTest, AboutDialogShowsTheVersionBlock) {
  StartTray();
  std::string err;
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&About", menu.id, &err)) << err;
  HWND hdlg = w95ctl::WaitForWindow("#32770", "About Vellicor Manager", 20000);
  ASSERT_NE(hdlg, nullptr);
  w95ctl::zDialog dlg;
  ASSERT_TRUE(w95ctl::Controls(hdlg, &dlg, &err)) << err;
  struct {
    int id;
    const char* kszText;
  } const aWant[] = {{4000, "Vellicor Systems"},
                     {4001, "Vellicor Manager"},  // no such key: the static's own text
                     {4002, "1.0.0.1"},
                     {4003, "Copyright (c) 1996 Vellicor Systems"},
                     {4004, "Vellicor is a trademark of Vellicor Systems"}};
  for (const auto& w : aWant) {
    ASSERT_NE(dlg.Find(w.id), nullptr) << w.id;
    EXPECT_EQ(dlg.Find(w.id)->text, w.kszText) << w.id;
  }
  ASSERT_NE(dlg.Find(501), nullptr);
  EXPECT_EQ(dlg.Find(501)->kind, "blackrect");

  // Centred over the tray window.
  std::vector<w95ctl::zWindowInfo> windows;
  ASSERT_TRUE(w95ctl::ListWindows(&windows));
  RECT rcOwner{}, rcDlg{};
  for (const auto& w : windows) {
    if (w.hwnd == m_hwnd) rcOwner = w.rect;
    if (w.hwnd == hdlg) rcDlg = w.rect;
  }
  EXPECT_EQ(rcDlg.left, rcOwner.left + ((rcOwner.right - rcOwner.left) - (rcDlg.right - rcDlg.left)) / 2);

  std::string shot = m_machine.Dir() + "/about.png";
  ASSERT_TRUE(w95ctl::Shot(hdlg, shot, &err)) << err;
  EXPECT_GT(fs::file_size(shot), 100u);
  ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
  EXPECT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
}

TEST_F(TrayTest, ASecondChangerDeviceIsRefusedBeforeAnyRescan) {
  std::ofstream(m_machine.Path("changer/changer.ini"), std::ios::app)
      << "\n[device 1]\nname = Second Changer\nslots = 2\ncartridges = 0\nslot 0 = data1.iso\nslot 1 =\n";
  {
    std::string ini;
    std::ifstream f(m_machine.Path("changer/changer.ini"));
    for (std::string line; std::getline(f, line);) ini += (line.rfind("drives", 0) == 0 ? "drives = E F" : line) + "\n";
    std::ofstream(m_machine.Path("changer/changer.ini")) << ini;
  }
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  // The B-tree library keeps each index file's environment open after its
  // last close, to be used again: in a sanitizer build the leak check would
  // turn those of the catalogue's creation into the exit code.
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  w95test::RunResult r = w95test::RunProgram("c:\\zrcmgr95\\zrcmgr.exe", 30000);
  unsetenv("ASAN_OPTIONS");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 0u);
  std::string boxes = w95ctl::Log("box");
  EXPECT_NE(boxes.find("This version of Vellicor Changer supports one device only."), std::string::npos) << boxes;
  EXPECT_EQ(ChangerLines("function 4 (load slot)"), 0u);
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  EXPECT_TRUE(icons.empty());
}

// A PollDuration below 500 ms polls every 500 ms (the stored value stays
// as it is).
TEST_F(TrayTest, APollDurationBelow500PollsEvery500Ms) {
  const DWORD dw200 = 200;
  SetReg(HKEY_LOCAL_MACHINE, kszParams, "PollDuration", REG_DWORD, &dw200, 4);
  StartTray();
  size_t cPolls = ChangerLines("function 17 ");
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(W95ClockAdvance(100));
    ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  }
  EXPECT_EQ(ChangerLines("function 17 "), cPolls) << "a poll before 500 ms";
  ASSERT_TRUE(W95ClockAdvance(100));
  ASSERT_TRUE(Eventually([&] { return ChangerLines("function 17 ") > cPolls; }));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "PollDuration"), "dword:200/4");
}

// With UseVellicorAudioPlayer 0 the remembered commands go back each to its
// own class; missing ones are written back with their default first.
TEST_F(TrayTest, WithoutTheSystemsPlayerEachSavedCommandGoesBackToItsClass) {
  const char kszAudioKey[] = "AudioCD\\shell\\play\\command";
  const char kszCdaKey[] = "cdafile\\shell\\play\\command";
  struct {
    const char* kszName;
    std::string shellAudio, shellCda;  // the shell's commands before the start
    std::string want, wantCda;         // saved and registered afterwards
  } const aCases[] = {
      {"foreign commands", "audio.exe /play %1", "cda.exe /play %1", "audio.exe /play %1", "cda.exe /play %1"},
      {"nothing saved", kszPlayerCmd, kszPlayerCmd, "cdplayer.exe /play %1", "cdplayer.exe /play %1"},
  };
  const DWORD dwOff = 0;
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    SetReg(HKEY_LOCAL_MACHINE, kszParams, "UseVellicorAudioPlayer", REG_DWORD, &dwOff, 4);
    DeleteReg("AudioPlayer");
    DeleteReg("Cdafile");
    SetReg(HKEY_CLASSES_ROOT, kszAudioKey, "", REG_SZ, c.shellAudio.c_str(), (DWORD)c.shellAudio.size() + 1);
    SetReg(HKEY_CLASSES_ROOT, kszCdaKey, "", REG_SZ, c.shellCda.c_str(), (DWORD)c.shellCda.size() + 1);
    StartTray();
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "AudioPlayer"), c.want);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Cdafile"), c.wantCda);
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kszAudioKey, ""), c.want);
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kszCdaKey, ""), c.wantCda);
    ASSERT_TRUE(w95ctl::Post(m_hwnd, WM_DESTROY, 0, 0));
    ASSERT_TRUE(w95ctl::WaitForGone(m_hwnd, 20000));
    ASSERT_TRUE(StartedProgramsEnded());
    m_hwnd = nullptr;
  }
}

// A slot-status read that fails handles no slot and keeps the presence of
// the last good read, and the poll goes on: the disc taken out meanwhile is
// announced by the first good read.
TEST_F(TrayTest, AFailedSlotStatusReadHandlesNoSlotAndTheNextGoodReadCatchesUp) {
  StartTray();
  PollOnce(true);
  size_t cRemovals = Count(w95ctl::Log("broadcast"), kszRemoval10);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 17, -1, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  for (int i = 0; i < 2; i++) PollOnce(true);
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals);
  CRecVol vol;
  ASSERT_TRUE(ReadVolumeByAlias("SAMPLE_DATA_TWO", &vol));
  EXPECT_EQ(vol.u32GlobalSlot, 2u);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  PollOnce(false);
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 2));
  ASSERT_TRUE(ReadVolumeByAlias("SAMPLE_DATA_TWO", &vol));
  EXPECT_EQ(vol.u32GlobalSlot, 0xFFFFu);
}

// A change whose device record cannot be read afterwards: the slot is
// rescanned, nothing is mounted again, and the player is still told.
TEST_F(TrayTest, AChangeWithoutTheDeviceRecordRemountsNothingButTellsThePlayer) {
  StartTray();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  StartPlayer();
  PollOnce(true);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSwap(3, 4, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 2, -1, &err)) << err;
  size_t cLoads0 = ChangerLines("function 4 (load slot) slot 0 ");
  size_t cLoads3 = ChangerLines("function 4 (load slot) slot 3 ");
  PollOnce(false);
  ASSERT_TRUE(Eventually([&] { return !Lines(m_strPlayerLog, "user ").empty(); }));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  EXPECT_GT(ChangerLines("function 4 (load slot) slot 3 "), cLoads3) << "the changed slot is rescanned";
  EXPECT_EQ(ChangerLines("function 4 (load slot) slot 0 "), cLoads0) << "the current slot mounted again";
  std::vector<std::string> player = Lines(m_strPlayerLog, "user ");
  ASSERT_FALSE(player.empty());
  EXPECT_EQ(player.back().substr(0, 7), "user 2 ");
}

// The changer's configuration rewritten: mode, drive letters, slot count.
void WriteChanger(const std::string& iniPath, const char* kszMode, const char* kszDrives, int cSlots) {
  std::string ini;
  std::ifstream f(iniPath);
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("mode", 0) == 0) line = std::string("mode = ") + kszMode;
    if (line.rfind("drives", 0) == 0) line = std::string("drives = ") + kszDrives;
    if (line.rfind("slots", 0) == 0) line = "slots = " + std::to_string(cSlots);
    int iSlot = -1;
    if (std::sscanf(line.c_str(), "slot %d =", &iSlot) == 1 && iSlot >= cSlots) continue;
    ini += line + "\n";
  }
  f.close();
  std::ofstream(iniPath) << ini;
}

TEST_F(TrayTest, PerSlotAndOneDriveModesAnnounceTheDrivesOfTheirSlots) {
  // Per slot, four slots on F: to I:, no background poll: no timer runs, not
  // even after MGRCMD_RESUME_POLL; a scan announces every slot's drive.
  WriteChanger(m_machine.Path("changer/changer.ini"), "slot", "F G H I", 4);
  StartTray();
  size_t cPolls = ChangerLines("function 17 ");
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_USER, 2, 0));
  ASSERT_TRUE(W95ClockAdvance(5000));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(ChangerLines("function 17 "), cPolls);

  const char kszAllSlots[] = "wParam 0x8004 volume{size 20 unitmask 0x1e0 flags 0x1} flags 0x12";
  std::string err;
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_EQ(menu.items.size(), 4u + 5u);
  ASSERT_TRUE(w95ctl::PickMenuText("&Scan", menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return ChangerLines("function 4 (load slot) slot 3 ") >= 2; }));
  ASSERT_TRUE(AdvanceUntilBroadcasts(kszAllSlots, 2));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszAllSlots), 2u);
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_DESTROY, 0, 0));
  ASSERT_TRUE(w95ctl::WaitForGone(m_hwnd, 20000));

  // One drive for all slots, with the background poll: a disc taken out is
  // announced for that drive, F:.
  WriteChanger(m_machine.Path("changer/changer.ini"), "onedrive", "F", 4);
  const DWORD dwOn = 1;
  SetReg(HKEY_LOCAL_MACHINE, kszParams, "BackGroundPoll", REG_DWORD, &dwOn, 4);
  StartTray();
  PollOnce(true);
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  PollOnce(false);
  ASSERT_TRUE(WaitForBroadcasts("wParam 0x8004 volume{size 20 unitmask 0x20 flags 0x1} flags 0x12", 2));
  ASSERT_TRUE(AdvanceUntilBroadcasts("wParam 0x8004 volume{size 20 unitmask 0x20 flags 0x1} flags 0x12", 4));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), "unitmask 0x0 "), 0u);
}

// Running with one drive for all slots: choosing "Drive Letter Per Device"
// is a change (Mode 0 and the restart); "Per Slot" writes nothing.
TEST_F(TrayTest, InOneDriveModeOnlyPerDeviceIsAChangeOfMode) {
  WriteChanger(m_machine.Path("changer/changer.ini"), "onedrive", "F", 4);
  StartTray();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  struct {
    const char* kszRadio;
    const char* kszMode;
    bool tRestart;
  } const aCases[] = {{"1036", "binary:2/4", false}, {"1035", "binary:0/4", true}};
  const u32 u32Two = 2;
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszRadio);
    SetReg(HKEY_LOCAL_MACHINE, kszParams, "Mode", REG_BINARY, &u32Two, 4);
    std::string err;
    w95ctl::zMenu menu = OpenMenu();
    ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
    HWND hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
    ASSERT_NE(hdlg, nullptr);
    ASSERT_TRUE(w95ctl::Radio(hdlg, c.kszRadio, &err)) << err;
    ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
    ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
    ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Mode"), c.kszMode);
    EXPECT_EQ(w95ctl::Log("exit").find("flags 0x2") != std::string::npos, c.tRestart) << w95ctl::Log("exit");
    EXPECT_EQ(w95ctl::Log("box").find("will reboot your system") != std::string::npos, c.tRestart);
  }
}

// Without a usable install directory the program says so and ends: no
// catalogue is made in the directory it was started in, no icon stays.
TEST_F(TrayTest, WithoutAnInstallDirectoryItEndsAfterItsMessageAndMakesNoCatalogue) {
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  DeleteReg("Install");
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\"));
  ASSERT_TRUE(StartProgram("c:\\zrcmgr95\\zrcmgr.exe"));
  ASSERT_TRUE(StartedProgramsEnded());
  std::string boxes = w95ctl::Log("box");
  EXPECT_NE(boxes.find("Can not get the installed directory!!"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("Missing or incorrect Vellicor Device Driver!!"), std::string::npos) << boxes;
  WIN32_FIND_DATAA fd;
  HANDLE hFind = FindFirstFileA("c:\\qxb*.*", &fd);
  EXPECT_EQ(hFind, INVALID_HANDLE_VALUE) << fd.cFileName;
  if (hFind != INVALID_HANDLE_VALUE) FindClose(hFind);
  EXPECT_EQ(ChangerLines("function 4 (load slot)"), 0u) << "nothing was scanned";
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  EXPECT_TRUE(icons.empty());
}

// An install directory of 68 characters is read whole, and the program's
// path in the play commands is quoted when it holds a blank. The system's
// own command as an older install wrote it (unquoted) is not kept as a
// foreign one.
TEST_F(TrayTest, ALongInstallDirectoryGivesTheWholePlayCommandQuotedWhenItHoldsABlank) {
  const char kszAudioKey[] = "AudioCD\\shell\\play\\command";
  const char kszCdaKey[] = "cdafile\\shell\\play\\command";
  struct {
    std::string dir;
    std::string want;
  } aCases[] = {{"c:\\zrcmgr95\\", ""}, {"c:\\Program Files\\Vellicor\\", ""}};
  for (auto& c : aCases) {
    c.dir += std::string(68 - c.dir.size(), 'm');
    bool tBlank = c.dir.find(' ') != std::string::npos;
    c.want = (tBlank ? "\"" : "") + c.dir + "\\zrcplay.exe" + (tBlank ? "\"" : "") + " %1";
  }
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.dir);
    ASSERT_EQ(c.dir.size(), 68u);
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err, c.dir.c_str())) << err;
    const char kszForeign[] = "other.exe /play %1";
    SetReg(HKEY_LOCAL_MACHINE, kszParams, "AudioPlayer", REG_SZ, kszForeign, sizeof(kszForeign));
    std::string unquoted = c.dir + "\\zrcplay.exe %1";
    SetReg(HKEY_CLASSES_ROOT, kszAudioKey, "", REG_SZ, unquoted.c_str(), (DWORD)unquoted.size() + 1);
    // A foreign command longer than the old 64-byte buffers is kept whole.
    const std::string longForeign = "\"c:\\Program Files\\" + std::string(70, 'p') + "\\play.exe\" /play %1";
    SetReg(HKEY_CLASSES_ROOT, kszCdaKey, "", REG_SZ, longForeign.c_str(), (DWORD)longForeign.size() + 1);
    ASSERT_TRUE(SetCurrentDirectoryA(c.dir.c_str()));
    ASSERT_TRUE(StartProgram(("\"" + c.dir + "\\zrcmgr.exe\"").c_str()));
    m_hwnd = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 30000);
    ASSERT_NE(m_hwnd, nullptr);
    ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kszAudioKey, ""), c.want);
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kszCdaKey, ""), c.want);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "AudioPlayer"), kszForeign);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Cdafile"), longForeign);

    // The configuration dialog's OK registers the same command.
    const char kszOther[] = "other.exe /play %1";
    SetReg(HKEY_CLASSES_ROOT, kszCdaKey, "", REG_SZ, kszOther, sizeof(kszOther));
    w95ctl::zMenu menu = OpenMenu();
    ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
    HWND hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
    ASSERT_NE(hdlg, nullptr);
    ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
    ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, kszCdaKey, ""), c.want);

    ASSERT_TRUE(w95ctl::Post(m_hwnd, WM_DESTROY, 0, 0));
    ASSERT_TRUE(w95ctl::WaitForGone(m_hwnd, 20000));
    ASSERT_TRUE(StartedProgramsEnded());
    m_hwnd = nullptr;
  }
}

// A Mode that cannot be written is no change: the box says so, and neither
// the restart box nor the restart follows.
TEST_F(TrayTest, AModeThatCannotBeSavedIsShownAndDoesNotRestart) {
  StartTray();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  const u32 u32Zero = 0;
  SetReg(HKEY_LOCAL_MACHINE, kszParams, "Mode", REG_BINARY, &u32Zero, 4);
  // The program's registry writes fail: the registry's new copy cannot be
  // made where this program would write it.
  DWORD dwPid = 0;
  std::vector<w95ctl::zWindowInfo> windows;
  ASSERT_TRUE(w95ctl::ListWindows(&windows));
  for (const auto& w : windows)
    if (w.hwnd == m_hwnd) dwPid = w.pid;
  ASSERT_NE(dwPid, 0u);
  const std::string blocker = m_machine.Path("system.reg") + ".tmp" + std::to_string(dwPid);
  ASSERT_TRUE(fs::create_directory(blocker));

  std::string err;
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenuText("&Configuration", menu.id, &err)) << err;
  HWND hdlg = w95ctl::WaitForWindow("#32770", "Vellicor Configuration", 20000);
  ASSERT_NE(hdlg, nullptr);
  ASSERT_TRUE(w95ctl::Radio(hdlg, "1036", &err)) << err;
  ASSERT_TRUE(w95ctl::Press(hdlg, "OK", &err)) << err;
  ASSERT_TRUE(w95ctl::WaitForGone(hdlg, 20000));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  fs::remove(blocker);

  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kszParams, "Mode"), "binary:0/4");
  std::string boxes = w95ctl::Log("box");
  EXPECT_NE(boxes.find("Save Device Mode error!!"), std::string::npos) << boxes;
  EXPECT_EQ(boxes.find("will reboot your system"), std::string::npos) << boxes;
  EXPECT_EQ(w95ctl::Log("exit"), "");
}

// The three seconds before a media broadcast do not hold the program: the
// menu opens and the poll runs meanwhile. Two discs taken out at once give
// their later pairs three and six seconds after the poll, as before.
TEST_F(TrayTest, DuringTheWaitBeforeABroadcastTheMenuAndThePollAreAnswered) {
  StartTray();
  PollOnce(true);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(3, &err)) << err;
  size_t cRemovals = Count(w95ctl::Log("broadcast"), kszRemoval10);
  PollOnce(false);
  // Two at once for each disc.
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 4));

  // The clock stands still: the menu opens (the click comes after both
  // waits were asked for) and shows the discs out.
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_GE(menu.items.size(), 6u) << "no menu while the broadcasts wait";
  EXPECT_EQ(menu.items[2].text, "&3  (Empty)");
  EXPECT_EQ(menu.items[3].text, "&4  (Empty)");
  ASSERT_TRUE(w95ctl::CancelMenu(menu.id, &err)) << err;
  // A poll tick in the wait is handled too.
  size_t cPolls = ChangerLines("function 17 ");
  ASSERT_TRUE(W95ClockAdvance(1000));
  ASSERT_TRUE(Eventually([&] { return ChangerLines("function 17 ") > cPolls; }));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals + 4);

  // Three seconds after the poll that asked: the first later pair.
  ASSERT_TRUE(W95ClockAdvance(1999));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals + 4);
  ASSERT_TRUE(W95ClockAdvance(1));
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 6));
  // Three seconds later: the second.
  ASSERT_TRUE(W95ClockAdvance(2999));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals + 6);
  ASSERT_TRUE(W95ClockAdvance(1));
  ASSERT_TRUE(WaitForBroadcasts(kszRemoval10, cRemovals + 8));
  ASSERT_TRUE(W95ClockAdvance(10000));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("broadcast"), kszRemoval10), cRemovals + 8);
}

// The poll tells the player by its class and title: a window of another
// program that only borrows the player's title gets nothing.
TEST_F(TrayTest, ThePollTellsOnlyThePlayerNotAWindowThatBorrowsItsTitle) {
  // Per slot with the background poll: a changed slot is rescanned, nothing
  // is mounted, and the poll's own notice is all the player gets.
  WriteChanger(m_machine.Path("changer/changer.ini"), "slot", "F G H I", 4);
  const DWORD dwOn = 1;
  SetReg(HKEY_LOCAL_MACHINE, kszParams, "BackGroundPoll", REG_DWORD, &dwOn, 4);
  StartTray();
  HWND hwndForeign = nullptr;
  std::string foreignLog = StartPeer("NotThePlayer", "Vellicor Audio Player", &hwndForeign);
  ASSERT_NE(hwndForeign, nullptr);
  PollOnce(true);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSwap(1, 2, &err)) << err;
  PollOnce(false);
  ASSERT_TRUE(Eventually([&] { return ChangerLines("function 4 (load slot) slot 2 ") >= 2; }));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_TRUE(Lines(foreignLog, "user ").empty());

  // With the player there, it is told; the foreign window still is not.
  StartPlayer();
  ASSERT_TRUE(kebrcd3::ChangerSwap(1, 2, &err)) << err;
  PollOnce(false);
  ASSERT_TRUE(Eventually([&] { return !Lines(m_strPlayerLog, "user ").empty(); }));
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Lines(m_strPlayerLog, "user ").size(), 1u);
  EXPECT_EQ(Lines(m_strPlayerLog, "user ")[0].substr(0, 7), "user 2 ");
  EXPECT_TRUE(Lines(foreignLog, "user ").empty());
}

// A slot the changer refuses to load is told with the mount failure box; the
// drive keeps the disc it had, and the program goes on.
TEST_F(TrayTest, APickedSlotThatDoesNotLoadIsShown) {
  StartTray();
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "", 0));
  ASSERT_EQ(CurrentSlotLine(), "Drive E: (sub-unit 0) slot 0");
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("load", 2, -1, &err)) << err;
  size_t cLoads = ChangerLines("function 4 (load slot) slot 2 ");
  w95ctl::zMenu menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenu(3, menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return Count(w95ctl::Log("box"), "Can't mount the CD? Check the system.") == 1; }))
      << w95ctl::Log("box");
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
  EXPECT_GT(ChangerLines("function 4 (load slot) slot 2 "), cLoads);
  EXPECT_NE(w95ctl::Log("box").find("Vellicor Manager"), std::string::npos);
  EXPECT_EQ(CurrentSlotLine(), "Drive E: (sub-unit 0) slot 0");
  EXPECT_TRUE(IsTrayRunning());

  // Without the fault the same item mounts the slot, without another box.
  menu = OpenMenu();
  ASSERT_TRUE(w95ctl::PickMenu(3, menu.id, &err)) << err;
  ASSERT_TRUE(Eventually([&] { return CurrentSlotLine() == "Drive E: (sub-unit 0) slot 2"; })) << CurrentSlotLine();
  ASSERT_TRUE(w95ctl::Send(m_hwnd, WM_NULL, 0, 0));
  EXPECT_EQ(Count(w95ctl::Log("box"), "Can't mount the CD?"), 1u);
}

}  // namespace
