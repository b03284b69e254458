// The installed shell extension as a person meets it: a machine with the
// sample changer scanned into the catalogue, the desktop and the tray program
// running, and `w95 shell menu E:` / `w95 shell properties E:` in a process
// of their own, driven only through the desktop's control API.
#include <gtest/gtest.h>

#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "ERRMGR.h"
#include "Mgreng.h"

// Drives the installed extension from outside. A test starts the shell tool as a child process,
// waits for its menu or property sheet, operates it through the desktop's control calls, and
// checks the child's exit code and captured output. The fixture prepares the machine, the desktop
// and a scanned catalogue; a test that expects the extension's items must call StartTray before it
// starts the child. Effects of the child are then read back through the catalogue, the drive's
// label and the logs.
extern char** environ;

namespace {

// A file that cannot be opened gives an empty string, so the result can go straight into a failure
// message.
std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// `w95 shell VERB E:` started as a child, its output in a file.
class CShellRun {
 public:
  // The verb names the output file ("menu" writes shell-menu.out), so a second run of the same
  // verb on one machine truncates the first one's output.
  CShellRun(const std::string& machineDir, const char* kszVerb) : m_out(machineDir + "/shell-" + kszVerb + ".out") {
    std::string tool = w95test::BinDir() + "/w95";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added: output is opened on descriptor 1 first, then
    // descriptor 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<std::string> words{tool, "shell", kszVerb, "E:"};
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // After a failed spawn the pid is unspecified, so it is set back to -1, the value that
    // Started() and the destructor test for.
    if (posix_spawn(&m_pid, tool.c_str(), &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // A fatal assertion can leave a test while the child still runs, so it is killed and reaped
  // here. A child already reaped is left alone, because its pid may belong to another process by
  // then.
  ~CShellRun() {
    if (m_pid > 0 && !m_tDone) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  // The exit code, or -1 when it did not end in time.
  int Wait(unsigned timeoutMs = 20000) {
    struct Ctx {
      CShellRun* self;
    } ctx{this};
    w95test::WaitFor(timeoutMs, [](void* p) {
      CShellRun* s = static_cast<Ctx*>(p)->self;
      int st = 0;
      // WNOHANG gives 0 while the child runs, so polling goes on. If Wait is called again after
      // the child was reaped, waitpid fails, but m_tDone is still set and the stored code is
      // returned.
      if (waitpid(s->m_pid, &st, WNOHANG) == s->m_pid) {
        s->m_tDone = true;
        // Death by a signal also gives -1, so callers cannot tell it from a timeout.
        s->m_rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      return s->m_tDone;
    }, &ctx);
    return m_tDone ? m_rc : -1;
  }
  // Reads the file anew on each call; before Wait has seen the child end, the text may be
  // incomplete.
  std::string Output() const { return ReadHostFile(m_out); }
  bool Started() const { return m_pid > 0; }

 private:
  std::string m_out;
  pid_t m_pid = -1;
  bool m_tDone = false;
  int m_rc = -1;
};

w95test::MachineOptions SampleMachine() {
  w95test::MachineOptions o;
  o.sample = true;
  return o;
}

class ShellIntegrationTest : public ::testing::Test {
 protected:
  ShellIntegrationTest() : m_machine(SampleMachine()) {}

  // When an assertion fails here, the test body is skipped but TearDown still runs, so TearDown
  // must cope with members that were never set.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    // The changer scanned into the catalogue, the second data CD (slot 3) in
    // the drive.
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    {
      // The names given to the engine are relative and depend on the current directory set above.
      // The block ends the engine before a test starts other programs.
      CErrorMgr errMgr("ERROR.TXT", 0);
      u16 e = 0;
      CManagerEng eng(&errMgr, 0xFFFF, ".\\", 1, &e);
      ASSERT_EQ(e, 0);
      ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
      CRecVol vol;
      // Slots count from 0 in the catalogue, so 2 is the third slot. The record found supplies the
      // key by which the disc is mounted.
      ASSERT_EQ(Volumes().EGet(keVolIdxSlot, &vol, (u32)2), 0);
      u16 u16Drive = 0;
      ASSERT_EQ(eng.EMount(vol.achKey, 0, &u16Drive), 0);
    }
    m_vol.reset();
  }

  void TearDown() override {
    if (m_hwndTray) {
      w95ctl::Post(m_hwndTray, WM_DESTROY, 0, 0);
      w95ctl::WaitForGone(m_hwndTray, 10000);
    }
    // The tray program ends with the test, whatever its outcome.
    if (m_hTrayProcess != nullptr) {
      // The handle is checked apart from the window, so a tray program that never showed its
      // window is ended too. Termination is asynchronous, hence the second wait before the handle
      // is closed.
      if (WaitForSingleObject(m_hTrayProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(m_hTrayProcess, 1);
        WaitForSingleObject(m_hTrayProcess, 10000);
      }
      CloseHandle(m_hTrayProcess);
      m_hTrayProcess = nullptr;
    }
    m_vol.reset();
    w95ctl::DesktopStop();
  }

  void StartTray() {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    char szCmd[] = "c:\\zrcmgr95\\zrcmgr.exe";
    ASSERT_TRUE(CreateProcessA(nullptr, szCmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << "zrcmgr.exe is not installed";
    // Stored before the wait for the window, so that TearDown can end the process if that wait
    // fails.
    m_hTrayProcess = pi.hProcess;
    m_hwndTray = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 20000);
    ASSERT_NE(m_hwndTray, nullptr);
    // Answered from its message loop: it has started.
    ASSERT_TRUE(w95ctl::Send(m_hwndTray, WM_NULL, 0, 0));
  }

  // Opens the catalogue session on first use and keeps it until it is reset. The check is EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  CDbSession& Volumes() {
    if (!m_vol) {
      u16 e = 0;
      m_vol = std::make_unique<CDbSession>(&m_errMgr, keDbVol, &e);
      EXPECT_EQ(e, 0);
    }
    return *m_vol;
  }

  std::string Label() {
    char sz[64] = "";
    GetVolumeInformationA("E:\\", sz, sizeof sz, nullptr, nullptr, nullptr, nullptr, 0);
    return sz;
  }

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr{"ERROR.TXT", 0};
  // Holds a pointer to m_errMgr, so it is declared after it and destroyed before it.
  std::unique_ptr<CDbSession> m_vol;
  HWND m_hwndTray = nullptr;
  HANDLE m_hTrayProcess = nullptr;
};

TEST_F(ShellIntegrationTest, SlotMenuPickMountsTheSlot) {
  StartTray();
  CShellRun shell(m_machine.Dir(), "menu");
  ASSERT_TRUE(shell.Started());
  w95ctl::zMenu menu;
  ASSERT_TRUE(w95ctl::WaitForMenu(&menu, 20000)) << shell.Output();
  std::vector<std::string> texts;
  for (const auto& it : menu.items) texts.push_back(it.Separator() ? "----" : it.text);
  // Ten entries: the three the shell shows by itself, and seven from the extension, a separator
  // and six slots.
  const std::vector<std::string> want = {"&Open",           "----",         "&1  SAMPLE_DATA_ONE",
                                         "&2  Audio CD",    "&3  SAMPLE_DATA_TWO", "&4  SAMPLE_MIXED",
                                         "&5  Audio CD",    "&6  No CD",    "----",
                                         "P&roperties"};
  EXPECT_EQ(texts, want);
  // Fatal, because the indexing below would run past the end of a shorter menu. Slot n is at index
  // n + 1, so slot 3 is items[4].
  ASSERT_EQ(menu.items.size(), want.size());
  EXPECT_TRUE(menu.items[4].Checked());  // slot 3 is in the drive
  EXPECT_TRUE(menu.items[7].Grayed());   // slot 6 is empty
  EXPECT_FALSE(menu.items[2].Grayed());

  // The text is given without its "&". It counts slots from 1 while the changer's report counts
  // from 0, so this pick appears there as slot 0.
  ASSERT_TRUE(w95ctl::PickMenuText("1  SAMPLE_DATA_ONE", menu.id));
  ASSERT_EQ(shell.Wait(), 0) << shell.Output();
  std::string out = shell.Output();
  EXPECT_NE(out.find("InvokeCommand: S_OK"), std::string::npos) << out;
  EXPECT_NE(out.find("label of E: \"SAMPLE_DATA_ONE\""), std::string::npos) << out;
  EXPECT_NE(out.find("DllCanUnloadNow: S_OK, unloaded C:\\zrcmgr95\\ZRCSHELL.dll"), std::string::npos) << out;
  // The changer loaded slot 1; the mount told everyone about the drive.
  EXPECT_NE(kebrcd3::ChangerReport().find("Drive E: (sub-unit 0) slot 0"), std::string::npos)
      << kebrcd3::ChangerReport();
  std::string broadcasts = w95ctl::Log("broadcast");
  EXPECT_NE(broadcasts.find("from w95("), std::string::npos) << broadcasts;
  // Bit 0 of the mask is drive A, so E is bit 4: 1 << 4 = 0x10.
  EXPECT_NE(broadcasts.find("unitmask 0x10"), std::string::npos) << broadcasts;
  EXPECT_EQ(Label(), "SAMPLE_DATA_ONE");
  std::string debug = m_machine.ReadLog("debug.log");
  EXPECT_NE(debug.find("CZrcshellExt::InvokeCommand()"), std::string::npos);
  EXPECT_NE(debug.find("In DLLMain, DLL_PROCESS_DETACH"), std::string::npos);
}

TEST_F(ShellIntegrationTest, VolumePageApplyRenamesTheCd) {
  StartTray();
  CShellRun shell(m_machine.Dir(), "properties");
  ASSERT_TRUE(shell.Started());
  HWND hwnd = w95ctl::WaitForWindow("#32770", "SAMPLE_DATA_TWO (E:) Properties", 20000);
  ASSERT_NE(hwnd, nullptr) << shell.Output();
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(hwnd, &d));
  ASSERT_EQ(d.pages.size(), 2u);
  EXPECT_EQ(d.pages[0].title, "General");
  EXPECT_EQ(d.pages[1].title, "Volume Setting");
  ASSERT_TRUE(w95ctl::ChoosePage(hwnd, "Volume Setting"));
  // zDialog is a snapshot, so it is read again after each action that changes the sheet.
  ASSERT_TRUE(w95ctl::Controls(hwnd, &d));
  // The numbers repeat IDC_ORIGINAL_NAME (1007), IDC_NEW_NAME (1000) and IDC_USE_PLAYER (1002)
  // from ZRCSHELL.h, which is not included here; a change there must be made here too.
  const w95ctl::zControl* pList = d.Find(1007);
  ASSERT_NE(pList, nullptr);
  EXPECT_EQ(pList->items, std::vector<std::string>{"SAMPLE_DATA_TWO"});
  ASSERT_NE(d.Find(1000), nullptr);
  EXPECT_EQ(d.Find(1000)->text, "SAMPLE_DATA_TWO");
  ASSERT_NE(d.Find(1002), nullptr);
  EXPECT_EQ(d.Find(1002)->checked, 1);  // the installer turned the player on
  ASSERT_NE(d.FindText("&Apply"), nullptr);
  // Filling the page when it opens must not count as a change by the user.
  EXPECT_FALSE(d.FindText("&Apply")->enabled);

  // The user types a new name: Apply can be pressed, and writes it.
  ASSERT_TRUE(w95ctl::SetText(hwnd, "1000", "Renamed Disc"));
  ASSERT_TRUE(w95ctl::Controls(hwnd, &d));
  EXPECT_TRUE(d.FindText("&Apply")->enabled);
  ASSERT_TRUE(w95ctl::Press(hwnd, "Apply"));
  CRecVol vol;
  ASSERT_EQ(Volumes().EGet(keVolIdxSlot, &vol, (u32)2), 0);
  EXPECT_STREQ(vol.achAlias, "Renamed Disc");
  EXPECT_EQ(Label(), "Renamed Disc");
  EXPECT_NE(w95ctl::Log("broadcast").find("wParam 0x8004"), std::string::npos);
  // The shell read the drive again: its own page shows the new label.
  struct Ctx {
    HWND hwnd;
  } ctx{hwnd};
  // The shell updates its page in its own time, so the text is polled; a failed read of the
  // controls counts as not yet.
  EXPECT_TRUE(w95test::WaitFor(10000, [](void* p) {
    w95ctl::zDialog g;
    if (!w95ctl::Controls(static_cast<Ctx*>(p)->hwnd, &g)) return false;
    const w95ctl::zControl* c = g.Find(100);
    return c && c->text == "Renamed Disc";
  }, &ctx));

  ASSERT_TRUE(w95ctl::Press(hwnd, "OK"));
  ASSERT_EQ(shell.Wait(), 0) << shell.Output();
  std::string out = shell.Output();
  EXPECT_NE(out.find("after apply: label of E: \"Renamed Disc\""), std::string::npos) << out;
  EXPECT_NE(out.find("DllCanUnloadNow: S_OK"), std::string::npos) << out;
}

// A shell whose desktop goes away ends, as every program with windows on it
// does, whether it waits for a pick of its menu or on its property sheet.
TEST_F(ShellIntegrationTest, TheShellEndsWhenItsDesktopGoesAway) {
  // Both children must have their windows up before the desktop stops, otherwise the test would
  // not reach the two waits it is about.
  CShellRun menuRun(m_machine.Dir(), "menu");
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr, 20000)) << menuRun.Output();
  CShellRun sheetRun(m_machine.Dir(), "properties");
  ASSERT_NE(w95ctl::WaitForWindow("#32770", "SAMPLE_DATA_TWO (E:) Properties", 20000), nullptr) << sheetRun.Output();
  ASSERT_TRUE(w95ctl::DesktopStop());
  // Any exit code passes; -1 would mean that the child hung or was killed by a signal.
  EXPECT_NE(menuRun.Wait(60000), -1) << menuRun.Output();
  EXPECT_NE(sheetRun.Wait(60000), -1) << sheetRun.Output();
}

TEST_F(ShellIntegrationTest, WithoutTheTrayProgramTheShellShowsItsOwnItemsOnly) {
  CShellRun menuRun(m_machine.Dir(), "menu");
  w95ctl::zMenu menu;
  ASSERT_TRUE(w95ctl::WaitForMenu(&menu, 20000)) << menuRun.Output();
  EXPECT_EQ(menu.items.size(), 3u);  // Open, separator, Properties
  ASSERT_TRUE(w95ctl::CancelMenu(menu.id));
  ASSERT_EQ(menuRun.Wait(), 0) << menuRun.Output();
  // The extension was still loaded and asked; it answered with success and added nothing.
  EXPECT_NE(menuRun.Output().find("QueryContextMenu S_OK, 0 item(s)"), std::string::npos) << menuRun.Output();

  CShellRun sheetRun(m_machine.Dir(), "properties");
  HWND hwnd = w95ctl::WaitForWindow("#32770", "SAMPLE_DATA_TWO (E:) Properties", 20000);
  ASSERT_NE(hwnd, nullptr) << sheetRun.Output();
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(hwnd, &d));
  // Only the shell's own page is left, against two when the tray program runs.
  EXPECT_EQ(d.pages.size(), 1u);
  ASSERT_TRUE(w95ctl::Press(hwnd, "Cancel"));
  ASSERT_EQ(sheetRun.Wait(), 0) << sheetRun.Output();
  EXPECT_NE(sheetRun.Output().find("sheet closed, nothing applied"), std::string::npos);
}

}  // namespace
