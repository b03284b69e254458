// The system's own programs on a desktop that goes away: the tray program and
// the audio player end with it, and on a new desktop the tray program starts
// again as the only one, with its icon.
#include <w95/ctl.h>
#include <w95/kernel.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ProgramsOnARestartedDesktop : public ::testing::Test {
 protected:
  ProgramsOnARestartedDesktop() : m_machine(w95test::MachineOptions{kW95ClockVirtual, true, true}) {}

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  }

  void TearDown() override {
    for (PROCESS_INFORMATION& pi : m_apiStarted) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
        for (const char* kszClass : {"ZRCMGR", "Quillvane"})
          for (const w95ctl::zWindowInfo& w : Windows(kszClass))
            if (w.pid == pi.dwProcessId) w95ctl::Post(w.hwnd, WM_DESTROY, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
      }
      CloseHandle(pi.hProcess);
    }
    w95ctl::DesktopStop();
  }

  // Starts a program of the install directory; its process handle stays with
  // the test, so that each one is ended whatever the outcome.
  HANDLE Start(const char* kszCommand) {
    std::string cmd = kszCommand;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, "c:\\zrcmgr95", &si, &pi))
      return nullptr;
    m_apiStarted.push_back(pi);
    return pi.hProcess;
  }

  static std::vector<w95ctl::zWindowInfo> Windows(const char* kszClass) {
    std::vector<w95ctl::zWindowInfo> all, out;
    w95ctl::ListWindows(&all);
    for (const auto& w : all)
      if (w.className == kszClass) out.push_back(w);
    return out;
  }

  // The tray program's window once it answers from its message loop, with its
  // tray icon.
  HWND TrayProgram() {
    HWND hwnd = w95ctl::WaitForWindow("ZRCMGR", "Vellicor Manager", 30000);
    if (!hwnd || !w95ctl::Send(hwnd, WM_NULL, 0, 0)) return nullptr;
    return hwnd;
  }

  static size_t IconsOf(HWND hwnd) {
    std::vector<w95ctl::zTrayIcon> icons;
    w95ctl::ListTray(&icons);
    size_t n = 0;
    for (const auto& i : icons) n += i.hwnd == hwnd;
    return n;
  }

  static DWORD ExitCode(HANDLE h) {
    DWORD code = 0xFFFF;
    GetExitCodeProcess(h, &code);
    return code;
  }

  w95test::TempMachine m_machine;
  std::vector<PROCESS_INFORMATION> m_apiStarted;
};

TEST_F(ProgramsOnARestartedDesktop, TheTrayProgramAndThePlayerEndAndTheTrayProgramStartsAgainAlone) {
  HANDLE hTray = Start("c:\\zrcmgr95\\zrcmgr.exe");
  ASSERT_NE(hTray, nullptr);
  HWND hwndTray = TrayProgram();
  ASSERT_NE(hwndTray, nullptr);
  EXPECT_EQ(IconsOf(hwndTray), 1u);
  HANDLE hPlayer = Start("c:\\zrcmgr95\\zrcplay.exe");
  ASSERT_NE(hPlayer, nullptr);
  HWND hwndPlayer = w95ctl::WaitForWindow("Quillvane", nullptr, 30000);
  ASSERT_NE(hwndPlayer, nullptr);
  ASSERT_TRUE(w95ctl::Send(hwndPlayer, WM_NULL, 0, 0));

  ASSERT_TRUE(w95ctl::DesktopStop());
  ASSERT_EQ(WaitForSingleObject(hTray, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(hTray), 0u);
  ASSERT_EQ(WaitForSingleObject(hPlayer, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(hPlayer), 0u);

  // On the new desktop a tray program started by hand finds no stale copy of
  // itself: it is the only one, with its icon.
  ASSERT_TRUE(w95ctl::DesktopStart());
  HANDLE hTray2 = Start("c:\\zrcmgr95\\zrcmgr.exe");
  ASSERT_NE(hTray2, nullptr);
  HWND hwndTray2 = TrayProgram();
  ASSERT_NE(hwndTray2, nullptr);
  EXPECT_EQ(Windows("ZRCMGR").size(), 1u);
  EXPECT_EQ(IconsOf(hwndTray2), 1u);
  EXPECT_NE(WaitForSingleObject(hTray2, 0), WAIT_OBJECT_0);
}

}  // namespace
