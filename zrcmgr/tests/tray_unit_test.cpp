// The tray program's helpers that stand alone: placing a dialog over its
// owner, the dispatch tables of the about dialog, the Mode value, and the
// poll timer.
#include <gtest/gtest.h>

#include <w95/ctl.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ZRCMGR.h"

namespace {

TEST(TrayCentre, KeepsTheWindowCentredAndOnScreen) {
  struct {
    int iOwner, cOwner, cWindow, cScreen, iWant;
  } const aCases[] = {
      {0, 1, 200, 640, 0},       // a 1-pixel owner at the origin: clamped to 0
      {100, 400, 200, 640, 200}, // centred
      {500, 300, 200, 640, 440}, // would leave the screen on the right
      {10, 5, 10, 640, 8},       // (5 - 10) / 2 rounds toward zero
      {0, 100, 800, 640, 0},     // wider than the owner and the screen: at 0
  };
  for (const auto& c : aCases) {
    EXPECT_EQ(ICentreOnAxis(c.iOwner, c.cOwner, c.cWindow, c.cScreen), c.iWant)
        << c.iOwner << " " << c.cOwner << " " << c.cWindow << " " << c.cScreen;
  }
}

std::vector<std::string> g_calls;

LRESULT RecordA(HWND, UINT u, WPARAM w, LPARAM l) {
  g_calls.push_back("A " + std::to_string(u) + " " + std::to_string(w) + " " + std::to_string(l));
  return 11;
}
LRESULT RecordB(HWND, UINT u, WPARAM w, LPARAM l) {
  g_calls.push_back("B " + std::to_string(u) + " " + std::to_string(w) + " " + std::to_string(l));
  return 22;
}

TEST(TrayDispatch, FirstEntryWinsAndKindNoneAnswersZero) {
  const TMsgEntry aMsgs[] = {{WM_COMMAND, RecordA}, {WM_INITDIALOG, RecordB}, {WM_COMMAND, RecordB}};
  const TMsgTable msgs = {3, aMsgs, keTableDefNone};
  g_calls.clear();
  EXPECT_EQ(DispatchTableMessage(&msgs, nullptr, WM_COMMAND, 5, 6), 11);
  EXPECT_EQ(DispatchTableMessage(&msgs, nullptr, WM_INITDIALOG, 0, 7), 22);
  EXPECT_EQ(DispatchTableMessage(&msgs, nullptr, WM_PAINT, 1, 2), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A 273 5 6", "B 272 0 7"}));

  // Commands match the low word of wParam; the handler gets the id, the
  // notification code and lParam. An entry's id is compared in 16 bits.
  const TMsgEntry aCmds[] = {{IDOK, RecordA}, {0x10000 | IDCANCEL, RecordB}};
  const TMsgTable cmds = {2, aCmds, keTableDefNone};
  g_calls.clear();
  EXPECT_EQ(DispatchTableCommand(&cmds, nullptr, MAKEWPARAM(IDOK, BN_CLICKED), 9), 11);
  EXPECT_EQ(DispatchTableCommand(&cmds, nullptr, MAKEWPARAM(IDCANCEL, 5), 3), 22);
  EXPECT_EQ(DispatchTableCommand(&cmds, nullptr, MAKEWPARAM(1000, 0), 0), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"A 1 0 9", "B 2 5 3"}));
  EXPECT_EQ(DefaultTableProc(7, nullptr, WM_PAINT, 0, 0), 0);
}

TEST(TrayDeviceMode, ReadsAndWritesTheModeValue) {
  w95test::TempMachine machine;
  u8 ab4[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadDeviceMode(ab4), 0) << "no Mode value";

  // Written masked with 3, as 4 binary bytes.
  struct {
    u32 u32Mode, u32Stored;
  } const aCases[] = {{0, 0}, {1, 1}, {6, 2}, {0xFFFFFFFF, 3}};
  for (const auto& c : aCases) {
    ASSERT_EQ(WriteDeviceMode(c.u32Mode), 1);
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszManagerParamsKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD dwType = 0, cb = 16;
    u8 ab[16] = {};
    ASSERT_EQ(RegQueryValueExA(h, "Mode", nullptr, &dwType, ab, &cb), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(dwType, (DWORD)REG_BINARY);
    EXPECT_EQ(cb, 4u);
    u32 u32 = 0;
    std::memcpy(&u32, ab, 4);
    EXPECT_EQ(u32, c.u32Stored);
    std::memset(ab4, 0, 4);
    ASSERT_EQ(ReadDeviceMode(ab4), 1);
    std::memcpy(&u32, ab4, 4);
    EXPECT_EQ(u32, c.u32Stored);
  }

  // Any type of 4 bytes or fewer is read; a larger value is not.
  HKEY h = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszManagerParamsKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  const DWORD dwOne = 1;
  ASSERT_EQ(RegSetValueExA(h, "Mode", 0, REG_DWORD, (const BYTE*)&dwOne, 4), ERROR_SUCCESS);
  std::memset(ab4, 0, 4);
  EXPECT_EQ(ReadDeviceMode(ab4), 1);
  EXPECT_EQ(ab4[0], 1);
  const u8 ab8[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(RegSetValueExA(h, "Mode", 0, REG_BINARY, ab8, 8), ERROR_SUCCESS);
  RegCloseKey(h);
  EXPECT_EQ(ReadDeviceMode(ab4), 0);
}

// The poll timer is set only with the period start-up has read: before
// that, a resume (from the shell extension, while the start-up rescan waits
// on a peer) sets no timer at all, never one of period 0.
TEST(TrayPollTimer, IsSetOnlyOnceThePeriodHasBeenRead) {
  w95test::TempMachine machine;
  std::string err;
  ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "PollTimerTest";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "PollTimerTest", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  CMgrSession session{};
  session.m_eDeviceMode = keDeviceModePerDevice;
  CMgrSession* pSaved = g_pMgrSession;
  g_pMgrSession = &session;

  struct {
    u32 u32Period;
    int tStarted;
  } const aCases[] = {{0, 0}, {500, 1}, {1000, 1}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.u32Period);
    g_u32PollDuration = c.u32Period;
    EXPECT_EQ(StartPollTimer(hwnd, IDT_POLL), c.tStarted);
    EXPECT_EQ(KillTimer(hwnd, IDT_POLL) != FALSE, c.tStarted != 0) << "a timer was set";
  }

  g_u32PollDuration = 0;
  g_pMgrSession = pSaved;
  DestroyWindow(hwnd);
  w95ctl::DesktopStop();
}

}  // namespace
