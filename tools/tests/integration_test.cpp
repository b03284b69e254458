// The two tools as real programs on a temporary machine: the updater run
// over an install directory with a pending update (the tray program it
// starts is tlhelp.exe, which records its start), and the close-task tool
// driven through the desktop's control API against a stand-in tray window.
#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/dialogs.h>
#include <w95/registry.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char kInstall[] = "c:\\zrcmgr95";
const WPARAM kIdHelp = 0xE146;  // the framework's help command
const char kSettingsKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

std::string HelperProgram() { return w95test::BinDir() + "/../tests/tlhelp.exe"; }

using Listing = std::map<std::string, std::string>;

Listing ListDir(const std::string& dir) {
  Listing out;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    out[e.path().filename().string()] = ss.str();
  }
  return out;
}

// The lines of the debug log that tlhelp.exe wrote.
std::vector<std::string> HelperLines(const w95test::TempMachine& m) {
  std::vector<std::string> out;
  std::istringstream in(m.ReadLog("debug.log"));
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("tlhelp: ");
    if (at != std::string::npos) out.push_back(line.substr(at + 8));
  }
  return out;
}

bool WaitHelperLine(const w95test::TempMachine& m, const std::string& prefix, unsigned timeoutMs = 15000) {
  struct Ctx {
    const w95test::TempMachine* m;
    const std::string* prefix;
  } ctx{&m, &prefix};
  return w95test::WaitFor(
      timeoutMs,
      [](void* p) {
        auto* c = static_cast<Ctx*>(p);
        for (auto& l : HelperLines(*c->m))
          if (l.rfind(*c->prefix, 0) == 0) return true;
        return false;
      },
      &ctx);
}

// A program started on the machine, ended (killed if need be) at the end.
class Child {
 public:
  explicit Child(const std::string& cmdLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string cmd = cmdLine;
    m_ok = CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi);
  }
  ~Child() {
    if (m_ok && !m_ended) {
      TerminateProcess(m_pi.hProcess, 1);
      WaitForSingleObject(m_pi.hProcess, 10000);
    }
    if (m_ok) CloseHandle(m_pi.hProcess);
  }
  bool Ok() const { return m_ok; }
  // Its exit code once it ended within the time, else -1.
  int Wait(unsigned timeoutMs = 15000) {
    if (!m_ok) return -1;
    if (WaitForSingleObject(m_pi.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
    m_ended = true;
    DWORD code = 0;
    GetExitCodeProcess(m_pi.hProcess, &code);
    return int(code);
  }

 private:
  PROCESS_INFORMATION m_pi{};
  bool m_ok = false;
  bool m_ended = false;
};

// ---- The updater ----

class UpdaterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    m_dir = m_machine.HostPath(kInstall);
    // Only the updater stays of what the build installed.
    for (auto& e : fs::directory_iterator(m_dir))
      if (e.path().filename() != "zrcchg.exe") fs::remove_all(e.path());
    ASSERT_TRUE(fs::exists(HelperProgram())) << HelperProgram();
  }
  void Put(const Listing& files) {
    for (auto& [name, data] : files) std::ofstream(m_dir + "/" + name, std::ios::binary) << data;
  }
  // Runs the updater from its place in the install directory.
  void RunUpdater(const char* kszCurrentDir = nullptr) {
    w95test::RunResult r = w95test::RunProgram("c:\\zrcmgr95\\zrcchg.exe", 30000, kszCurrentDir);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0u);
  }
  void SetInstall(const char* kszValue) {
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    if (kszValue)
      RegSetValueExA(h, "Install", 0, REG_SZ, reinterpret_cast<const BYTE*>(kszValue), DWORD(strlen(kszValue) + 1));
    else
      RegDeleteValueA(h, "Install");
    RegCloseKey(h);
  }
  std::string Helper() const {
    std::ifstream f(HelperProgram(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  w95test::TempMachine m_machine;
  std::string m_dir;
};

TEST_F(UpdaterRun, AppliesThePendingUpdateThenStartsTheNewTrayProgramHidden) {
  const std::string helper = Helper();
  Put({{"ZRCSHELL.NEW", "shell 2"}, {"ZRCSHELL.dll", "shell 1"}, {"ENGCORE.dll", "engine 1"},
       {"ENGCORE.new", "engine 2"}, {"QXBVOL.DAT", "v"}, {"QXBVOL.IDX", "vi"}, {"zrcmgr.exe", "tray 1"},
       {"zrcplay.exe", "player 1"}, {"zrcplay.nxe", "player 2"}, {"ERROR.TXT", "messages"}});
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\zrcmgr95\\zrcmgr.nxe"));
  RunUpdater();
  Listing got = ListDir(m_dir);
  ASSERT_EQ(got.count("zrcmgr.exe"), 1u);
  EXPECT_EQ(got["zrcmgr.exe"], helper);
  got.erase("zrcmgr.exe");
  got.erase("zrcchg.exe");
  EXPECT_EQ(got, (Listing{{"ZRCSHELL.dll", "shell 2"}, {"ENGCORE.dll", "engine 2"}, {"zrcplay.exe", "player 2"},
                          {"ERROR.TXT", "messages"}}));
  ASSERT_TRUE(WaitHelperLine(m_machine, "started "));
  EXPECT_EQ(HelperLines(m_machine),
            (std::vector<std::string>{"started C:\\zrcmgr95\\zrcmgr.exe show=0 cwd=C:\\zrcmgr95"}));
}

TEST_F(UpdaterRun, WithoutAPendingUpdateOnlyTheTrayProgramIsStarted) {
  Listing files = {{"ENGCORE.dll", "engine 1"}, {"ENGCORE.new", "engine 2"}, {"QXBVOL.DAT", "v"},
                   {"zrcplay.nxe", "player 2"}};
  Put(files);
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\zrcmgr95\\zrcmgr.exe"));
  RunUpdater();
  ASSERT_TRUE(WaitHelperLine(m_machine, "started "));
  Listing got = ListDir(m_dir);
  got.erase("zrcmgr.exe");
  got.erase("zrcchg.exe");
  EXPECT_EQ(got, files);
}

// Without a usable install directory nothing is touched; the tray program
// beside the updater is started, never one of the starter's current
// directory.
TEST_F(UpdaterRun, WithoutAUsableInstallDirectoryNoFileIsTouchedAndTheTrayProgramBesideItStarts) {
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\zrcmgr95\\zrcmgr.exe"));
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\elsewhere\\zrcmgr.exe"));
  Put({{"ZRCSHELL.NEW", "shell 2"}, {"ENGCORE.dll", "engine 1"}});
  const Listing before = ListDir(m_dir);
  for (const char* kszValue : {static_cast<const char*>(nullptr), "c:\\missing"}) {
    SCOPED_TRACE(kszValue ? kszValue : "no value");
    std::ofstream(m_machine.Path("log/debug.log"), std::ios::trunc).close();
    SetInstall(kszValue);
    RunUpdater("c:\\elsewhere");
    ASSERT_TRUE(WaitHelperLine(m_machine, "started "));
    EXPECT_EQ(HelperLines(m_machine),
              (std::vector<std::string>{"started C:\\zrcmgr95\\zrcmgr.exe show=0 cwd=C:\\elsewhere"}));
    EXPECT_EQ(ListDir(m_dir), before);
  }
}

// A catalogue file held open by another running program: the update waits
// whole; once that program has ended, the next start applies it.
TEST_F(UpdaterRun, AFileHeldByAnotherProgramDefersTheWholeUpdate) {
  Put({{"ZRCSHELL.NEW", "shell 2"}, {"ENGCORE.dll", "engine 1"}, {"ENGCORE.new", "engine 2"},
       {"QXBVOL.DAT", "v"}});
  const Listing before = ListDir(m_dir);
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\test\\tlhelp.exe"));
  {
    Child holder("c:\\test\\tlhelp.exe hold c:\\zrcmgr95\\QXBVOL.DAT");
    ASSERT_TRUE(holder.Ok());
    ASSERT_TRUE(WaitHelperLine(m_machine, "holding "));
    RunUpdater();
    EXPECT_EQ(ListDir(m_dir), before);
  }
  RunUpdater();
  Listing got = ListDir(m_dir);
  got.erase("zrcchg.exe");
  EXPECT_EQ(got, (Listing{{"ZRCSHELL.dll", "shell 2"}, {"ENGCORE.dll", "engine 2"}}));
}

// An update that brings a new player but no new tray program keeps the old
// tray program, which is started.
TEST_F(UpdaterRun, AnUpdateWithoutANewTrayProgramKeepsAndStartsTheOldOne) {
  const std::string helper = Helper();
  Put({{"ZRCSHELL.NEW", "shell 2"}, {"zrcplay.exe", "player 1"}, {"zrcplay.nxe", "player 2"}});
  ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\zrcmgr95\\zrcmgr.exe"));
  RunUpdater();
  Listing got = ListDir(m_dir);
  got.erase("zrcchg.exe");
  EXPECT_EQ(got, (Listing{{"ZRCSHELL.dll", "shell 2"}, {"zrcmgr.exe", helper}, {"zrcplay.exe", "player 2"}}));
  ASSERT_TRUE(WaitHelperLine(m_machine, "started "));
  EXPECT_EQ(HelperLines(m_machine),
            (std::vector<std::string>{"started C:\\zrcmgr95\\zrcmgr.exe show=0 cwd=C:\\zrcmgr95"}));
  EXPECT_EQ(m_machine.ReadLog("messagebox.log"), "");
}

// ---- The close-task tool ----

class CloseTask : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(fs::exists(m_machine.HostPath("c:\\zrcmgr95\\zrckill.exe")));
    ASSERT_TRUE(m_machine.CopyProgram(HelperProgram().c_str(), "c:\\test\\tlhelp.exe"));
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    m_desktop = true;
  }
  void TearDown() override {
    m_tool.reset();
    m_tray.reset();
    if (m_desktop) w95ctl::DesktopStop();
  }
  // The stand-in tray program, with its window.
  HWND StartTray() {
    m_tray = std::make_unique<Child>("c:\\test\\tlhelp.exe tray");
    if (!m_tray->Ok() || !WaitHelperLine(m_machine, "tray ready")) return nullptr;
    return w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 10000);
  }
  // zrckill.exe, with its dialog.
  HWND StartTool() {
    m_tool = std::make_unique<Child>("c:\\zrcmgr95\\zrckill.exe");
    if (!m_tool->Ok()) return nullptr;
    return w95ctl::WaitForWindow(W95_DIALOG_CLASS, "Vellicor Manager Close Task", 15000);
  }
  bool TrayGot(const char* kszMessage) {
    for (auto& l : HelperLines(m_machine))
      if (l == std::string("tray got ") + kszMessage) return true;
    return false;
  }

  w95test::TempMachine m_machine;
  bool m_desktop = false;
  std::unique_ptr<Child> m_tray, m_tool;
};

TEST_F(CloseTask, OkSendsWmDestroyToTheTrayProgramWhichEndsAndTheToolEnds) {
  HWND hTray = StartTray();
  ASSERT_NE(hTray, nullptr);
  HWND hDlg = StartTool();
  ASSERT_NE(hDlg, nullptr);
  std::string err;
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(hDlg, &d, &err)) << err;
  ASSERT_NE(d.Find(IDOK), nullptr);
  ASSERT_NE(d.Find(IDCANCEL), nullptr);
  EXPECT_EQ(d.Find(IDOK)->kind, "defpush");
  EXPECT_TRUE(d.Find(IDOK)->focus);
  EXPECT_EQ(d.Find(IDCANCEL)->text, "Cancel");
  EXPECT_NE(d.FindText("Press the OK button to close the Vellicor Manager background task. Please note that in "
                       "drive letter per device mode, you will be unable to mount other CD-ROMs. You can launch "
                       "Vellicor Manager whenever you wish to mount a CD-ROM."),
            nullptr);
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  EXPECT_EQ(icons.size(), 1u);

  ASSERT_TRUE(w95ctl::Press(hDlg, "OK", &err)) << err;
  EXPECT_EQ(m_tool->Wait(), 0);
  EXPECT_TRUE(w95ctl::WaitForGone(hTray, 15000));
  EXPECT_EQ(m_tray->Wait(), 0);
  EXPECT_TRUE(TrayGot("WM_DESTROY"));
  EXPECT_FALSE(TrayGot("WM_CLOSE"));
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  EXPECT_TRUE(icons.empty());
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
}

// Cancel, Escape and the close box all end the tool without a word to the
// tray program.
TEST_F(CloseTask, CancelEscapeAndTheCloseBoxLeaveTheTrayProgramRunning) {
  HWND hTray = StartTray();
  ASSERT_NE(hTray, nullptr);
  for (const char* kszWay : {"Cancel", "{ESC}", "SC_CLOSE"}) {
    SCOPED_TRACE(kszWay);
    HWND hDlg = StartTool();
    ASSERT_NE(hDlg, nullptr);
    std::string err;
    bool sent;
    if (!strcmp(kszWay, "Cancel"))
      sent = w95ctl::Press(hDlg, "Cancel", &err);
    else if (!strcmp(kszWay, "{ESC}"))
      sent = w95ctl::Keys(hDlg, "{ESC}", &err);
    else
      sent = w95ctl::Post(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(sent) << err;
    EXPECT_EQ(m_tool->Wait(), 0);
    EXPECT_TRUE(w95ctl::WaitForGone(hDlg, 5000));
  }
  // The tray program still answers and was sent nothing.
  LRESULT r = 0;
  EXPECT_TRUE(w95ctl::Send(hTray, WM_NULL, 0, 0, &r));
  EXPECT_EQ(w95ctl::FindWindow("ZRCMGR", "Vellicor Manager"), hTray);
  EXPECT_FALSE(TrayGot("WM_DESTROY"));
  EXPECT_FALSE(TrayGot("WM_CLOSE"));
}

TEST_F(CloseTask, OkWithoutATrayProgramEndsQuietly) {
  HWND hDlg = StartTool();
  ASSERT_NE(hDlg, nullptr);
  std::string err;
  ASSERT_TRUE(w95ctl::Press(hDlg, "OK", &err)) << err;
  EXPECT_EQ(m_tool->Wait(), 0);
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(m_machine.ReadLog("messagebox.log"), "");
}

// The system menu carries the about box's item after a separator; the item
// and any command with its id in the high bits (0x1F) open the about box.
TEST_F(CloseTask, SystemMenuOpensTheAboutBox) {
  HWND hDlg = StartTool();
  ASSERT_NE(hDlg, nullptr);
  ASSERT_EQ(w95ctl::WindowVerb(hDlg, "sysmenu", {}), 0);
  w95ctl::zMenu menu;
  ASSERT_TRUE(w95ctl::WaitForMenu(&menu));
  EXPECT_TRUE(menu.system);
  ASSERT_GE(menu.items.size(), 2u);
  const w95ctl::zMenuItem& last = menu.items.back();
  EXPECT_EQ(last.id, 0x10u);
  EXPECT_EQ(last.text, "&About zrckill...");
  EXPECT_TRUE(menu.items[menu.items.size() - 2].Separator());
  std::string err;
  ASSERT_TRUE(w95ctl::PickMenu(0x10, 0, &err)) << err;

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HWND hAbout = w95ctl::WaitForWindow(W95_DIALOG_CLASS, "About zrckill", 10000);
    ASSERT_NE(hAbout, nullptr);
    w95ctl::zDialog d;
    ASSERT_TRUE(w95ctl::Controls(hAbout, &d, &err)) << err;
    EXPECT_NE(d.FindText("zrckill Version 1.0"), nullptr);
    ASSERT_NE(d.Find(IDOK), nullptr);
    EXPECT_EQ(d.Find(IDOK)->kind, "defpush");
    bool icon = false, year = false;
    for (auto& c : d.controls) {
      icon = icon || c.kind == "icon";
      year = year || c.text.find("1996") != std::string::npos;
    }
    EXPECT_TRUE(icon);
    EXPECT_TRUE(year);
    ASSERT_TRUE(w95ctl::Press(hAbout, "OK", &err)) << err;
    ASSERT_TRUE(w95ctl::WaitForGone(hAbout, 10000));
    // The main dialog is still there; the next round comes through 0x1F.
    ASSERT_TRUE(w95ctl::Controls(hDlg, &d, &err)) << err;
    if (round == 0) {
      ASSERT_TRUE(w95ctl::Post(hDlg, WM_SYSCOMMAND, 0x1F, 0));
    }
  }
  ASSERT_TRUE(w95ctl::Press(hDlg, "Cancel", &err)) << err;
  EXPECT_EQ(m_tool->Wait(), 0);
}

// Both icons of the dialog are its icon, which dragging the minimised
// dialog shows too; minimised, it draws that icon centred in its client
// area; the help command opens the tool's help file.
TEST_F(CloseTask, IconsMinimisedPaintAndHelp) {
  HWND hDlg = StartTool();
  ASSERT_NE(hDlg, nullptr);
  LRESULT big = 0, small = 0, drag = 0;
  ASSERT_TRUE(w95ctl::Send(hDlg, WM_GETICON, ICON_BIG, 0, &big));
  ASSERT_TRUE(w95ctl::Send(hDlg, WM_GETICON, ICON_SMALL, 0, &small));
  ASSERT_TRUE(w95ctl::Send(hDlg, WM_QUERYDRAGICON, 0, 0, &drag));
  EXPECT_NE(big, 0);
  EXPECT_EQ(small, big);
  EXPECT_EQ(drag, big);

  std::string err;
  ASSERT_TRUE(w95ctl::Send(hDlg, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(w95ctl::Paints(hDlg, nullptr, true, &err)) << err;
  ASSERT_TRUE(w95ctl::Send(hDlg, WM_PAINT, 0, 0));
  std::vector<W95GdiPaint> paints;
  ASSERT_TRUE(w95ctl::Paints(hDlg, &paints, false, &err)) << err;
  const W95GdiOp* pIcon = nullptr;
  const W95GdiPaint* pPaint = nullptr;
  for (auto& p : paints)
    for (auto& op : p.ops)
      if (op.kind == kW95OpIcon) pIcon = &op, pPaint = &p;
  ASSERT_NE(pIcon, nullptr) << W95GdiFormatPaints(paints);
  EXPECT_TRUE(pPaint->beginPaint);
  EXPECT_EQ(pIcon->icon, UINT_PTR(big));
  // A minimised window's client area is empty: (0 - 32 + 1) / 2 rounds
  // toward zero, to -15 (not -16).
  ASSERT_EQ(pIcon->pts.size(), 1u);
  EXPECT_EQ(pIcon->pts[0].x, -15);
  EXPECT_EQ(pIcon->pts[0].y, -15);
  std::vector<w95ctl::zWindowInfo> wins;
  ASSERT_TRUE(w95ctl::ListWindows(&wins));
  bool iconic = false;
  for (auto& w : wins) iconic = iconic || (w.hwnd == hDlg && w.iconic);
  EXPECT_TRUE(iconic);

  ASSERT_TRUE(w95ctl::Send(hDlg, WM_COMMAND, kIdHelp, 0));
  EXPECT_TRUE(w95ctl::WaitForLog("help", "zrckill.HLP"));
  ASSERT_TRUE(w95ctl::Post(hDlg, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_EQ(m_tool->Wait(), 0);
}

// ---- Both tools with the real tray program (when the build has it) ----

// The way an update is installed: the updater started while the tray
// program runs (its catalogue open) defers the update; the close-task tool
// ends the tray program; the next start replaces every library and the tray
// program by new copies, clears the catalogue and starts the new tray
// program hidden, which the close-task tool ends again.
class ToolsWithTrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = w95test::BinDir();
    if (!fs::exists(bin + "/zrcmgr.exe") || !fs::exists(bin + "/ENGCORE.dll") || !fs::exists(bin + "/RECBASE.dll"))
      GTEST_SKIP() << "the tray program is not built";
    w95test::MachineOptions options;
    options.sample = true;
    m_machine = std::make_unique<w95test::TempMachine>(options);
    std::string err;
    ASSERT_TRUE(m_machine->Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    m_desktop = true;
    m_dir = m_machine->HostPath(kInstall);
  }
  void TearDown() override {
    // The tray programs that the updater started end with the test.
    std::vector<w95ctl::zWindowInfo> wins;
    if (m_desktop && w95ctl::ListWindows(&wins))
      for (auto& w : wins)
        if (w.className == "ZRCMGR" && w.pid) ::kill(pid_t(w.pid), SIGKILL);
    if (m_desktop) w95ctl::DesktopStop();
    m_machine.reset();
  }
  // Waits for states only; the bound is there for a program that never gets
  // there, and is generous for a machine under load.
  static constexpr unsigned kWaitMs = 180000;
  void RunUpdater() {
    w95test::RunResult r = w95test::RunProgram("c:\\zrcmgr95\\zrcchg.exe", kWaitMs);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0u);
  }
  // Whether no program holds the catalogue open: an exclusive open succeeds.
  static bool CatalogueFree() {
    HANDLE h = CreateFileA("c:\\zrcmgr95\\QXBVOL.DAT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION;
  }
  // Closes the tray program with the close-task tool.
  void CloseTray(HWND hTray) {
    Child tool("c:\\zrcmgr95\\zrckill.exe");
    ASSERT_TRUE(tool.Ok());
    HWND hDlg = w95ctl::WaitForWindow(W95_DIALOG_CLASS, "Vellicor Manager Close Task", kWaitMs);
    ASSERT_NE(hDlg, nullptr);
    std::string err;
    ASSERT_TRUE(w95ctl::Press(hDlg, "OK", &err)) << err;
    EXPECT_EQ(tool.Wait(kWaitMs), 0);
    EXPECT_TRUE(w95ctl::WaitForGone(hTray, kWaitMs));
    std::vector<w95ctl::zTrayIcon> icons;
    ASSERT_TRUE(w95ctl::ListTray(&icons));
    EXPECT_TRUE(icons.empty());
  }
  std::vector<std::string> Pending() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(m_dir)) {
      std::string ext = e.path().extension().string();
      for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (ext == ".new" || ext == ".nxe") out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<w95test::TempMachine> m_machine;
  bool m_desktop = false;
  std::string m_dir;
};

TEST_F(ToolsWithTrayProgram, AnUpdateWaitsForTheRunningTrayProgramThenGoesThroughAfterTheCloseTaskTool) {
  RunUpdater();
  HWND hTray = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", kWaitMs);
  ASSERT_NE(hTray, nullptr);
  // Answered from its message loop: its start-up has ended, and it holds its
  // catalogue open from then on (a running program's own file is not held
  // on this machine; its open catalogue is what the updater finds in use).
  ASSERT_TRUE(w95ctl::Send(hTray, WM_NULL, 0, 0));
  ASSERT_FALSE(CatalogueFree()) << "the running tray program holds its catalogue";

  // A new copy of every library and of the tray program.
  for (auto& e : fs::directory_iterator(m_dir)) {
    std::string name = e.path().filename().string();
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dll")
      fs::copy_file(e.path(), m_dir + "/" + name.substr(0, name.size() - 4) + ".new");
  }
  if (!fs::exists(m_dir + "/ZRCSHELL.new")) std::ofstream(m_dir + "/ZRCSHELL.NEW") << "shell";
  fs::copy_file(m_dir + "/zrcmgr.exe", m_dir + "/zrcmgr.nxe");
  std::ofstream(m_dir + "/qxbstale.tmp") << "a catalogue file the engine does not open";
  const std::vector<std::string> pending = Pending();
  ASSERT_FALSE(pending.empty());

  // Deferred whole while the tray program runs; the second start it makes
  // only brings the running one forward.
  RunUpdater();
  EXPECT_EQ(Pending(), pending);
  EXPECT_TRUE(fs::exists(m_dir + "/qxbstale.tmp"));
  ASSERT_TRUE(w95ctl::Send(hTray, WM_NULL, 0, 0));
  EXPECT_EQ(w95ctl::FindWindow("ZRCMGR", "Vellicor Manager"), hTray);

  CloseTray(hTray);
  // Its process lets go of the catalogue as it ends.
  ASSERT_TRUE(w95test::WaitFor(kWaitMs, [](void*) { return CatalogueFree(); }, nullptr));
  RunUpdater();
  EXPECT_TRUE(Pending().empty());
  EXPECT_FALSE(fs::exists(m_dir + "/qxbstale.tmp"));
  HWND hNewTray = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", kWaitMs);
  ASSERT_NE(hNewTray, nullptr);
  EXPECT_NE(hNewTray, hTray);
  ASSERT_TRUE(w95ctl::Send(hNewTray, WM_NULL, 0, 0));
  std::vector<w95ctl::zWindowInfo> wins;
  ASSERT_TRUE(w95ctl::ListWindows(&wins));
  for (auto& w : wins)
    if (w.hwnd == hNewTray) {
      EXPECT_FALSE(w.visible);
    }
  CloseTray(hNewTray);
}

}  // namespace
