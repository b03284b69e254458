// The desktop across real processes: dskhelp.exe programs on a temporary
// machine, driven only through the control API.
#include "fixture.h"
#include "helper_msgs.h"
#include "wire.h"

#include <w95/clock.h>
#include <w95/dbt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using dtest::DesktopMachine;
using dtest::Helper;
using w95wire::u16;
using w95wire::u32;

namespace {

// Polls the helper's trace until it holds the line (real time, bounded).
bool TraceHas(Helper& h, const std::string& line, unsigned timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (("\n" + h.Trace()).find("\n" + line + "\n") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    v.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return v;
}

// The lines of the trace that start with one of the prefixes, in order.
std::vector<std::string> Filter(const std::string& trace, std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (auto& l : Lines(trace))
    for (const char* p : prefixes)
      if (l.rfind(p, 0) == 0) {
        out.push_back(l);
        break;
      }
  return out;
}

class DesktopIntegration : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_desk.Ok()) << m_desk.Error(); }
  DesktopMachine m_desk;
};

TEST_F(DesktopIntegration, WindowsAreListedAndFoundAcrossProgramsTitlesWithoutCase) {
  Helper a("Alpha"), b("Beta hidden");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  EXPECT_EQ(w95ctl::FindWindow("DskHelp", "ALPHA"), a.Window());
  EXPECT_EQ(w95ctl::FindWindow("dskhelp", nullptr) != nullptr, true);
  EXPECT_EQ(w95ctl::FindWindow(nullptr, "beta"), b.Window());
  EXPECT_EQ(w95ctl::FindWindow("Other", "Alpha"), nullptr);
  EXPECT_NE(a.Window(), b.Window());
  std::vector<w95ctl::zWindowInfo> v;
  ASSERT_TRUE(w95ctl::ListWindows(&v));
  ASSERT_EQ(v.size(), 2u);
  for (auto& w : v) {
    EXPECT_EQ(w.className, "DskHelp");
    EXPECT_EQ(w.visible, w.title == "Alpha") << w.title;
    EXPECT_EQ(w.program, "dskhelp.exe");
    EXPECT_EQ(w.pid, DWORD(w.title == "Alpha" ? a.Pid() : b.Pid()));
  }
  // A program that ends takes its windows and tray icon with it.
  a.Kill();
  ASSERT_TRUE(w95ctl::WaitForGone(a.Window()));
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, b.Window());
}

TEST_F(DesktopIntegration, SendAnswersTheReceiversResultAndPostsKeepTheirOrder) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER + 5, 11, -3, &r));
  EXPECT_EQ(r, 1005);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(w95ctl::Post(a.Window(), WM_USER + 1, WPARAM(i), 0));
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER + 2, 0, 0, &r));
  // Posted messages wait in the queue; the sent one is handled at once, so it
  // may come first; the posts keep their order.
  ASSERT_TRUE(TraceHas(a, "WM_USER+1 3 0"));
  auto got = Filter(a.Trace(), {"WM_USER+"});
  std::vector<std::string> posts;
  for (auto& l : got)
    if (l.rfind("WM_USER+1 ", 0) == 0) posts.push_back(l);
  EXPECT_EQ(posts, (std::vector<std::string>{"WM_USER+1 1 0", "WM_USER+1 2 0", "WM_USER+1 3 0"}));
  EXPECT_EQ(got.front(), "WM_USER+5 11 -3");
  // A post to a window that is gone fails.
  EXPECT_FALSE(w95ctl::Post(reinterpret_cast<HWND>(uintptr_t(0x7ff00001)), WM_USER, 0, 0));
}

TEST_F(DesktopIntegration, ASendBackToTheWaitingSenderIsHandledInsideItsWait) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  // The test sends A "relay(B, A)": A sends B "send A WM_USER+9"; B sends A
  // WM_USER+9 while A is still waiting for B, so A must answer it from inside
  // its own wait. Each answer travels back out: 1009 all the way.
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdRelay, WPARAM(uintptr_t(b.Window())), LPARAM(uintptr_t(a.Window())), &r));
  EXPECT_EQ(r, 1009);
  EXPECT_EQ(Filter(a.Trace(), {"WM_USER+9", "SENDTO"}), (std::vector<std::string>{"WM_USER+9 0 0"}));
  EXPECT_EQ(Filter(b.Trace(), {"SENDTO"}),
            (std::vector<std::string>{"SENDTO " + std::to_string(uintptr_t(a.Window())) + " 0x409",
                                      "SENDTO result 1009"}));
}

TEST_F(DesktopIntegration, AReceiverCanAnswerEarlyAndKnowsWhenAnotherProgramSent) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdReplyEarly, 0, 0, &r));
  EXPECT_EQ(r, 42);  // the early answer, not the procedure's result
  EXPECT_TRUE(TraceHas(a, "INSEND 1 REPLIED 1"));
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdReplyEarly, 0, 0));
  EXPECT_TRUE(TraceHas(a, "INSEND 0 REPLIED 0"));
}

TEST_F(DesktopIntegration, TwoProgramsSendingToEachOtherAtOnceBothGetAnswers) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  // Both are told (by post, so the test does not wait) to send to the other
  // at the same moment; each handles the other's send inside its own wait.
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdSendTo, WPARAM(uintptr_t(b.Window())), WM_USER + 3));
  ASSERT_TRUE(w95ctl::Post(b.Window(), kCmdSendTo, WPARAM(uintptr_t(a.Window())), WM_USER + 4));
  EXPECT_TRUE(TraceHas(a, "SENDTO result 1003"));
  EXPECT_TRUE(TraceHas(b, "SENDTO result 1004"));
  EXPECT_TRUE(TraceHas(a, "WM_USER+4 0 0"));
  EXPECT_TRUE(TraceHas(b, "WM_USER+3 0 0"));
}

TEST_F(DesktopIntegration, ASenderWhoseReceiverDiesGetsZeroAndTheDesktopStaysUp) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  // A sends B a message whose handler ends B's process.
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdSendTo, WPARAM(uintptr_t(b.Window())), kCmdDie));
  EXPECT_TRUE(TraceHas(a, "SENDTO result 0"));
  EXPECT_EQ(b.Wait(), 7);
  // The same from the control API itself.
  Helper c("Gamma");
  ASSERT_TRUE(c.Window());
  LRESULT r = 99;
  ASSERT_TRUE(w95ctl::Send(c.Window(), kCmdDie, 0, 0, &r));
  EXPECT_EQ(r, 0);
  w95ctl::zStatus st;
  ASSERT_TRUE(w95ctl::DesktopStatus(&st));
  EXPECT_EQ(st.windows, 1u);
  LRESULT alive = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER + 1, 0, 0, &alive));
  EXPECT_EQ(alive, 1001);
}

TEST_F(DesktopIntegration, TrayClicksPostTheCallbackWithTheMouseMessages) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(w95ctl::WaitForTray(a.Window(), kTrayId));
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, "Alpha");
  EXPECT_EQ(icons[0].callbackMessage, kTrayMsg);
  struct {
    w95ctl::eClick kind;
    std::vector<std::string> expected;
  } cases[] = {
      {w95ctl::eClick::keLeft, {"TRAY 7 0x201", "TRAY 7 0x202"}},
      {w95ctl::eClick::keDouble, {"TRAY 7 0x201", "TRAY 7 0x202", "TRAY 7 0x203", "TRAY 7 0x202"}},
  };
  for (auto& c : cases) {
    a.Trace(true);
    ASSERT_TRUE(w95ctl::ClickTray(a.Window(), kTrayId, c.kind));
    ASSERT_TRUE(TraceHas(a, c.expected.back()));
    EXPECT_EQ(Filter(a.Trace(), {"TRAY"}), c.expected);
  }
  std::string err;
  EXPECT_FALSE(w95ctl::ClickTray(a.Window(), kTrayId + 1, w95ctl::eClick::keLeft, &err));
  EXPECT_EQ(err, "no such tray icon");
}

TEST_F(DesktopIntegration, TrayMenuIsShownPickedAsCommandAndRefusesGrayedItems) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(w95ctl::WaitForTray(a.Window(), kTrayId));
  ASSERT_TRUE(w95ctl::ClickTray(a.Window(), kTrayId, w95ctl::eClick::keRight));
  w95ctl::zMenu m;
  ASSERT_TRUE(w95ctl::WaitForMenu(&m));
  EXPECT_EQ(m.owner, a.Window());
  ASSERT_EQ(m.items.size(), 5u);
  EXPECT_EQ(m.items[0].text, "&1  First");
  EXPECT_TRUE(m.items[1].Checked());
  EXPECT_TRUE(m.items[2].Grayed());
  EXPECT_TRUE(m.items[3].Separator());
  EXPECT_EQ(m.items[4].id, 1407u);
  std::string err;
  EXPECT_FALSE(w95ctl::PickMenu(3, 0, &err));
  EXPECT_NE(err.find("grayed"), std::string::npos);
  EXPECT_FALSE(w95ctl::PickMenu(99, 0, &err));
  // While the menu is open the program goes on handling sent messages.
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER + 2, 0, 0, &r));
  EXPECT_EQ(r, 1002);
  ASSERT_TRUE(w95ctl::PickMenuText("2  second"));
  EXPECT_TRUE(TraceHas(a, "WM_COMMAND 2"));
  // Cancelled: no command; TPM_RETURNCMD gives the pick as the result.
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdMenu, 0, 0));
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr));
  ASSERT_TRUE(w95ctl::CancelMenu());
  EXPECT_TRUE(TraceHas(a, "MENU 0"));
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdMenu, TPM_RETURNCMD, 0));
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr));
  ASSERT_TRUE(w95ctl::PickMenu(1407));
  EXPECT_TRUE(TraceHas(a, "MENU 1407"));
  EXPECT_EQ(Filter(a.Trace(), {"WM_COMMAND"}), (std::vector<std::string>{"WM_COMMAND 2"}));
  EXPECT_NE(w95ctl::Log("menu").find("picked 2 \"&2  Second\""), std::string::npos);
}

TEST_F(DesktopIntegration, MessageBoxesWaitForTheirAnswerAndRulesAnswerThemLogged) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdBox, MB_YESNO | MB_SETFOREGROUND, 0));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.caption, "Helper");
  EXPECT_EQ(box.text, "Helper question");
  EXPECT_EQ(box.style, UINT(MB_YESNO | MB_SETFOREGROUND));
  EXPECT_EQ(box.owner, a.Window());
  // The box is modal: its timers still run, sent messages are answered, and
  // clicks on its owner are refused while it is up.
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdTimer, 5, 100));
  W95ClockAdvance(100);
  EXPECT_TRUE(TraceHas(a, "WM_TIMER 5"));
  // Messages posted meanwhile are dispatched by the box's loop, before the
  // box returns.
  ASSERT_TRUE(w95ctl::Post(a.Window(), WM_USER + 3, 0, 0));
  EXPECT_TRUE(TraceHas(a, "WM_USER+3 0 0"));
  std::string err;
  EXPECT_FALSE(w95ctl::Click(a.Window(), 5, 5, {}, &err));
  EXPECT_FALSE(w95ctl::AnswerBox(IDOK, 0, &err));
  EXPECT_EQ(err, "the box has no OK button");
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO));
  EXPECT_TRUE(TraceHas(a, "BOX 7"));
  EXPECT_EQ(Filter(a.Trace(), {"WM_TIMER", "WM_USER+3", "BOX"}),
            (std::vector<std::string>{"WM_TIMER 5", "WM_USER+3 0 0", "BOX 7"}));
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdKillTimer, 5, 0));
  // Rules: OK-only boxes get OK unattended; a rule by text answers YES.
  ASSERT_TRUE(w95ctl::AddRule(MB_OK, "", "", 0));
  ASSERT_TRUE(w95ctl::AddRule(-1, "", "question", IDYES));
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdBox, MB_OK | MB_ICONHAND, 0, &r));
  EXPECT_EQ(r, IDOK);
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdBox, MB_YESNOCANCEL, 0, &r));
  EXPECT_EQ(r, IDYES);
  std::string log = w95ctl::Log("box");
  EXPECT_NE(log.find("answered NO"), std::string::npos);
  EXPECT_NE(log.find("answered OK by rule 1"), std::string::npos);
  EXPECT_NE(log.find("answered YES by rule 2"), std::string::npos);
}

TEST_F(DesktopIntegration, AProgramKilledWhileShowingAMenuOrABoxLeavesNothingBehind) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdMenu, 0, 0));
  ASSERT_TRUE(w95ctl::Post(b.Window(), kCmdBox, MB_OKCANCEL, 0));
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr));
  ASSERT_TRUE(w95ctl::WaitForBox(nullptr));
  a.Kill();
  b.Kill();
  ASSERT_TRUE(w95ctl::WaitForGone(a.Window()));
  ASSERT_TRUE(w95ctl::WaitForGone(b.Window()));
  std::vector<w95ctl::zMenu> menus;
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListMenus(&menus));
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(menus.empty());
  EXPECT_TRUE(boxes.empty());
  std::string err;
  EXPECT_FALSE(w95ctl::PickMenu(1, 0, &err));
  EXPECT_EQ(err, "no menu is open");
  Helper c("Gamma");
  EXPECT_TRUE(c.Window());
}

TEST_F(DesktopIntegration, BroadcastReachesEveryTopLevelWindowOfOtherProgramsOnceWithTheVolumeCopied) {
  Helper a("Alpha"), b("Beta hidden"), c("Gamma");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  ASSERT_TRUE(c.Window());
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdBroadcast, DBT_DEVICEREMOVECOMPLETE, 0x1E0, &r));
  EXPECT_GT(r, 0);
  const std::string line = "WM_DEVICECHANGE 0x8004 size 20 type 2 mask 0x1e0 flags 1";
  EXPECT_TRUE(TraceHas(b, line));
  EXPECT_TRUE(TraceHas(c, line));
  // Once each, and never to the sender (BSF_IGNORECURRENTTASK).
  ASSERT_TRUE(w95ctl::Send(b.Window(), WM_USER, 0, 0));
  ASSERT_TRUE(w95ctl::Send(c.Window(), WM_USER, 0, 0));
  EXPECT_EQ(Filter(b.Trace(), {"WM_DEVICECHANGE"}).size(), 1u);
  EXPECT_EQ(Filter(c.Trace(), {"WM_DEVICECHANGE"}).size(), 1u);
  EXPECT_TRUE(Filter(a.Trace(), {"WM_DEVICECHANGE"}).empty());
  EXPECT_NE(w95ctl::Log("broadcast").find("volume{size 20 unitmask 0x1e0 flags 0x1} flags 0x12 posted to 2 window(s)"),
            std::string::npos)
      << w95ctl::Log("broadcast");
}

TEST_F(DesktopIntegration, ManyMessagesFromSeveralProgramsArriveAllInEachSendersOrder) {
  Helper sink("Sink"), s1("One"), s2("Two"), s3("Three");
  ASSERT_TRUE(sink.Window());
  const long kEach = 3000;
  for (Helper* s : {&s1, &s2, &s3}) {
    ASSERT_TRUE(s->Window());
    ASSERT_TRUE(w95ctl::Post(s->Window(), kCmdStream, WPARAM(uintptr_t(sink.Window())), kEach));
  }
  std::string stats, want = "count " + std::to_string(3 * kEach) + " errors 0";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    w95ctl::WindowVerb(sink.Window(), "stats", {}, &stats);
    if (stats.rfind("count " + std::to_string(3 * kEach), 0) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stats, want);
}

TEST_F(DesktopIntegration, TimersRunOnTheMachinesVirtualClock) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdTimer, 1, 250));
  a.Trace(true);
  W95ClockAdvance(249);
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Filter(a.Trace(), {"WM_TIMER"}).empty());
  W95ClockAdvance(1);
  EXPECT_TRUE(TraceHas(a, "WM_TIMER 1"));
  // Ticks missed while time leapt make one WM_TIMER.
  a.Trace(true);
  W95ClockAdvance(1000);
  EXPECT_TRUE(TraceHas(a, "WM_TIMER 1"));
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdKillTimer, 1, 0));
  EXPECT_EQ(Filter(a.Trace(), {"WM_TIMER"}).size(), 1u);
  W95ClockAdvance(1000);
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Filter(a.Trace(), {"WM_TIMER"}).size(), 1u);
}

TEST_F(DesktopIntegration, ClicksKeysStringsHelpAndExitAreDeliveredOrRecorded) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  a.Trace(true);
  ASSERT_TRUE(w95ctl::Click(a.Window(), 12, 34, {"shift"}));
  ASSERT_TRUE(w95ctl::Click(a.Window(), 12, 34, {"double"}));
  ASSERT_TRUE(w95ctl::Keys(a.Window(), "aB{ENTER}"));
  ASSERT_TRUE(TraceHas(a, "WM_KEYDOWN 0xd"));
  EXPECT_EQ(Filter(a.Trace(), {"WM_LBUTTON", "WM_CHAR"}),
            (std::vector<std::string>{"WM_LBUTTONDOWN 12,34 mk 0x5", "WM_LBUTTONUP 12,34 mk 0x4",
                                      "WM_LBUTTONDOWN 12,34 mk 0x1", "WM_LBUTTONUP 12,34 mk 0x0",
                                      "WM_LBUTTONDBLCLK 12,34 mk 0x1", "WM_LBUTTONUP 12,34 mk 0x0", "WM_CHAR a",
                                      "WM_CHAR B", "WM_CHAR \r"}));
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdLoadString, 2, 0, &r));
  EXPECT_EQ(r, 13);
  EXPECT_TRUE(TraceHas(a, "STRING 13 Second string"));
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdHelp, 0, 0, &r));
  EXPECT_EQ(r, TRUE);
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdExit, 0, 0, &r));
  EXPECT_EQ(r, TRUE);
  EXPECT_TRUE(w95ctl::WaitForLog("help", "file \"mgr95.hlp\" command 1 data 0x9002"));
  EXPECT_TRUE(w95ctl::WaitForLog("exit", "flags 0x2 reason 0x0 (not carried out)"));
  // The system menu, opened through the desktop, gives WM_SYSCOMMAND.
  ASSERT_EQ(w95ctl::WindowVerb(a.Window(), "sysmenu", {}), 0);
  w95ctl::zMenu m;
  ASSERT_TRUE(w95ctl::WaitForMenu(&m));
  EXPECT_TRUE(m.system);
  ASSERT_TRUE(w95ctl::PickMenu(SC_MOVE));
  EXPECT_TRUE(TraceHas(a, "WM_SYSCOMMAND 0xf010"));
}

TEST_F(DesktopIntegration, ClickingIntoAProgramMovesTheForegroundAndTheFocusBetweenPrograms) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  ASSERT_TRUE(w95ctl::Click(a.Window(), 5, 5));
  ASSERT_TRUE(TraceHas(a, "WM_LBUTTONUP 5,5 mk 0x0"));
  EXPECT_EQ(GetForegroundWindow(), a.Window());
  a.Trace(true);
  b.Trace(true);
  ASSERT_TRUE(w95ctl::Click(b.Window(), 5, 5));
  ASSERT_TRUE(TraceHas(b, "WM_LBUTTONUP 5,5 mk 0x0"));
  EXPECT_EQ(GetForegroundWindow(), b.Window());
  EXPECT_EQ(Filter(b.Trace(), {"WM_SETFOCUS", "WM_KILLFOCUS", "WM_LBUTTONDOWN"}),
            (std::vector<std::string>{"WM_SETFOCUS", "WM_LBUTTONDOWN 5,5 mk 0x1"}));
  EXPECT_TRUE(TraceHas(a, "WM_KILLFOCUS"));
  LRESULT focus = 1;
  ASSERT_TRUE(w95ctl::Send(a.Window(), kCmdFocus, 0, 0, &focus));
  EXPECT_EQ(focus, 0);
  // SetForegroundWindow from another program hands the focus over too.
  ASSERT_TRUE(SetForegroundWindow(a.Window()));
  EXPECT_TRUE(TraceHas(a, "WM_SETFOCUS"));
  EXPECT_TRUE(TraceHas(b, "WM_KILLFOCUS"));
  EXPECT_EQ(GetForegroundWindow(), a.Window());
}

TEST_F(DesktopIntegration, AClickAnswersBeforeTheActivatedProgramAsksOnItsFocus) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  ASSERT_TRUE(w95ctl::Click(a.Window(), 5, 5));
  ASSERT_TRUE(TraceHas(a, "WM_LBUTTONUP 5,5 mk 0x0"));
  ASSERT_TRUE(w95ctl::Send(b.Window(), kCmdBoxOnFocus, MB_YESNO, 0));
  b.Trace(true);
  // The box comes up from the focus that the click gives; the click itself
  // has answered, and the button reaches the window once the box is gone.
  ASSERT_TRUE(w95ctl::Click(b.Window(), 5, 5));
  EXPECT_EQ(GetForegroundWindow(), b.Window());
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text, "Helper focus question");
  EXPECT_EQ(box.owner, b.Window());
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  ASSERT_TRUE(TraceHas(b, "WM_LBUTTONUP 5,5 mk 0x0"));
  std::vector<std::string> seen = Filter(b.Trace(), {"WM_SETFOCUS", "FOCUSBOX", "WM_LBUTTONDOWN"});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "WM_SETFOCUS");
  EXPECT_EQ(Filter(b.Trace(), {"FOCUSBOX", "WM_LBUTTONDOWN"}),
            (std::vector<std::string>{"FOCUSBOX 6", "WM_LBUTTONDOWN 5,5 mk 0x1"}));
  EXPECT_TRUE(TraceHas(a, "WM_KILLFOCUS"));
}

TEST_F(DesktopIntegration, KeysAnswerBeforeTheActivatedProgramAsksOnItsFocus) {
  Helper a("Alpha"), b("Beta");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(b.Window());
  ASSERT_TRUE(w95ctl::Click(a.Window(), 5, 5));
  ASSERT_TRUE(TraceHas(a, "WM_LBUTTONUP 5,5 mk 0x0"));
  ASSERT_TRUE(w95ctl::Send(b.Window(), kCmdBoxOnFocus, MB_YESNO, 0));
  b.Trace(true);
  // Typing into the inactive program gives it the focus, which brings up its
  // box; the key verb has answered by then, and the keys follow the box.
  ASSERT_TRUE(w95ctl::Keys(b.Window(), "x"));
  EXPECT_EQ(GetForegroundWindow(), b.Window());
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text, "Helper focus question");
  EXPECT_EQ(box.owner, b.Window());
  EXPECT_EQ(Filter(b.Trace(), {"WM_KEYDOWN", "WM_CHAR"}), std::vector<std::string>{});
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO, box.id));
  ASSERT_TRUE(TraceHas(b, "WM_CHAR x"));
  std::vector<std::string> seen = Filter(b.Trace(), {"WM_SETFOCUS", "FOCUSBOX", "WM_KEYDOWN", "WM_CHAR"});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "WM_SETFOCUS");
  EXPECT_EQ(Filter(b.Trace(), {"FOCUSBOX", "WM_KEYDOWN", "WM_CHAR"}),
            (std::vector<std::string>{"FOCUSBOX 7", "WM_KEYDOWN 0x58", "WM_CHAR x"}));
  EXPECT_TRUE(TraceHas(a, "WM_KILLFOCUS"));
  // Keys into the program that already has the focus go straight through.
  b.Trace(true);
  ASSERT_TRUE(w95ctl::Keys(b.Window(), "y"));
  ASSERT_TRUE(TraceHas(b, "WM_CHAR y"));
  EXPECT_EQ(Filter(b.Trace(), {"WM_SETFOCUS", "FOCUSBOX"}), std::vector<std::string>{});
}

TEST_F(DesktopIntegration, WmDestroyFromAnotherProgramEndsTheHelperAndItsIcon) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  ASSERT_TRUE(w95ctl::Send(w95ctl::FindWindow("DskHelp", "alpha"), WM_DESTROY, 0, 0));
  EXPECT_EQ(a.Wait(), 3);
  // The desktop notices the end of the program and drops its icon.
  EXPECT_TRUE(w95ctl::WaitForGone(a.Window()));
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  EXPECT_TRUE(icons.empty());
}

// Raw bytes on the desktop's socket, as a hostile or broken program would send.
int RawConnect() { return w95wire::ConnectDesktop(); }

bool RawSend(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Reads until the peer closes or a frame arrives; true when closed.
bool ClosedByPeer(int fd) {
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[256];
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  return n == 0;
}

std::string Frame(u32 magic, u32 len, u16 type, u32 seq, const std::string& payload) {
  w95wire::zFrameHeader h{magic, len, type, 0, seq};
  std::string s(reinterpret_cast<const char*>(&h), sizeof h);
  return s + payload;
}

TEST_F(DesktopIntegration, MalformedRequestsAreRefusedWithoutHarmToOtherPrograms) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  struct {
    const char* what;
    std::string bytes;
    bool closes;
  } cases[] = {
      {"bad magic", Frame(0x12345678, 0, w95wire::keHello, 1, ""), true},
      {"oversized length", Frame(w95wire::kMagic, w95wire::kMaxPayload + 1, w95wire::keHello, 1, ""), true},
      {"request before hello", Frame(w95wire::kMagic, 4, w95wire::keFindWindow, 1, "abcd"), false},
      {"short hello", Frame(w95wire::kMagic, 2, w95wire::keHello, 1, "ab"), false},
      {"short header then close", std::string("SD9"), true},
  };
  for (auto& c : cases) {
    int fd = RawConnect();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(RawSend(fd, c.bytes)) << c.what;
    if (c.closes) {
      if (c.bytes.size() < sizeof(w95wire::zFrameHeader)) ::shutdown(fd, SHUT_WR);
      EXPECT_TRUE(ClosedByPeer(fd)) << c.what;
    } else {
      // Refused with an error reply; the connection stays usable.
      char buf[64];
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      ASSERT_GE(n, ssize_t(sizeof(w95wire::zFrameHeader))) << c.what;
      w95wire::zFrameHeader h;
      std::memcpy(&h, buf, sizeof h);
      EXPECT_EQ(h.u16Type, w95wire::keReply) << c.what;
      EXPECT_EQ(h.u16Flags & w95wire::kFlagError, w95wire::kFlagError) << c.what;
    }
    ::close(fd);
  }
  // After a good hello: malformed bodies of each kind get error replies too.
  int fd = RawConnect();
  w95wire::CWriter hello;
  hello.U32(1).Str("raw").U32(0);
  ASSERT_TRUE(RawSend(fd, Frame(w95wire::kMagic, u32(hello.Data().size()), w95wire::keHello, 1, hello.Data())));
  for (u16 type : std::initializer_list<u16>{w95wire::keSend, w95wire::kePost, w95wire::keBroadcast, w95wire::keTray, w95wire::keBoxOpen,
                   w95wire::keMenuOpen, w95wire::keTrayClick, w95wire::keWindowVerb, u16(999)})
    ASSERT_TRUE(RawSend(fd, Frame(w95wire::kMagic, 3, type, 2, "xyz")));
  // A window state claiming another program's handle is ignored.
  w95wire::zWinState forged;
  forged.u32Hwnd = u32(uintptr_t(a.Window()));
  forged.strTitle = "Forged";
  w95wire::CWriter fw;
  forged.Write(fw);
  ASSERT_TRUE(RawSend(fd, Frame(w95wire::kMagic, u32(fw.Data().size()), w95wire::keWinUpdate, 0, fw.Data())));
  ::close(fd);
  EXPECT_EQ(w95ctl::FindWindow(nullptr, "Forged"), nullptr);
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(a.Window(), WM_USER + 1, 0, 0, &r));
  EXPECT_EQ(r, 1001);
  EXPECT_NE(w95ctl::Log("refused").find("bad frame"), std::string::npos);
}

TEST_F(DesktopIntegration, ProcessesOfAnotherUserCannotReachTheDesktop) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  struct stat st{};
  ASSERT_EQ(::stat(w95wire::DesktopDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(w95wire::SocketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // Even with the folder opened to it, another user is turned away by the
  // peer check.
  std::string machine = m_desk.Machine().Dir();
  ::chmod(machine.c_str(), 0755);
  ::chmod(w95wire::DesktopDir().c_str(), 0755);
  ::chmod(w95wire::SocketPath().c_str(), 0777);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = w95wire::ConnectDesktop();
    if (fd < 0) ::_exit(3);  // the folders were opened for this: it must get as far as the server
    w95wire::CWriter hello;
    hello.U32(1).Str("intruder").U32(0);
    w95wire::WriteFrame(fd, w95wire::keHello, 0, 1, hello.Data());
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::_exit(n <= 0 ? 0 : 1);  // closed (or reset) without an answer
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(machine.c_str(), 0700);
  ::chmod(w95wire::DesktopDir().c_str(), 0700);
  ::chmod(w95wire::SocketPath().c_str(), 0600);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(w95ctl::WaitForLog("refused", "another user (uid 65534)"));
}

// `w95 ctl` by hand: the same verbs through the command line.
std::string W95(const std::string& args, int* pRc = nullptr) {
  std::string cmd = w95test::BinDir() + "/w95 " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int st = ::pclose(p);
  if (pRc) *pRc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// A program of raw frames: said hello, it reads the reply to each request.
class CRawProgram {
 public:
  CRawProgram() : m_fd(RawConnect()) {
    timeval tv{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    w95wire::CWriter hello;
    hello.U32(1).Str("raw").U32(0);
    w95wire::zFrame r;
    m_tOk = Request(w95wire::keHello, hello, &r);
  }
  ~CRawProgram() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_tOk; }
  bool Request(u16 type, const w95wire::CWriter& w, w95wire::zFrame* pReply) {
    u32 seq = m_seq++;
    if (!w95wire::WriteFrame(m_fd, type, 0, seq, w.Data())) return false;
    for (;;) {
      w95wire::eParse e = w95wire::TakeFrame(&m_in, pReply);
      if (e == w95wire::eParse::keBad) return false;
      if (e == w95wire::eParse::keFrame) {
        if (pReply->u16Type == w95wire::keReply && pReply->u32Seq == seq) return true;
        continue;
      }
      char buf[4096];
      ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      m_in.append(buf, size_t(n));
    }
  }

 private:
  int m_fd;
  bool m_tOk = false;
  u32 m_seq = 1;
  std::string m_in;
};

TEST_F(DesktopIntegration, PointerMessagesFromAnotherProgramWithoutTheirDataAreRefusedUnharmed) {
  Helper a("Alpha");
  HWND hwnd = a.Window();
  ASSERT_TRUE(hwnd);
  CRawProgram raw;
  ASSERT_TRUE(raw.Ok());
  struct {
    const char* what;
    u16 type;
    UINT msg;
    uint64_t wp;
    int64_t lp;
    bool hasData;
    std::string data;
  } cases[] = {
      {"text buffer shorter than wParam", w95wire::keSend, WM_GETTEXT, 4000, 0, true, std::string(1, '\0')},
      {"text without its bytes", w95wire::keSend, WM_SETTEXT, 0, 0x41414141, false, ""},
      {"text without its end", w95wire::keSend, WM_SETTEXT, 0, 0, true, "Forged"},
      {"window position without its bytes", w95wire::keSend, WM_WINDOWPOSCHANGED, 0, 0x41414141, false, ""},
      {"device record without its bytes", w95wire::keSend, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x41414141, false, ""},
      {"device record shorter than its header", w95wire::keSend, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, true, "abcd"},
      {"posted text without its bytes", w95wire::kePost, WM_SETTEXT, 0, 0x41414141, false, ""},
      {"posted device record without its bytes", w95wire::kePost, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x41414141,
       false, ""},
  };
  for (auto& c : cases) {
    w95wire::zMsg m;
    m.u32Hwnd = u32(uintptr_t(hwnd));
    m.u32Msg = c.msg;
    m.u64WParam = c.wp;
    m.i64LParam = c.lp;
    m.tHasData = c.hasData;
    m.strData = c.data;
    w95wire::CWriter w;
    m.Write(w);
    w95wire::zFrame r;
    ASSERT_TRUE(raw.Request(c.type, w, &r)) << c.what;
    if (c.type == w95wire::keSend) {
      w95wire::CReader rd(r.strPayload);
      EXPECT_EQ(rd.I64(), 0) << c.what;  // answered as a window that does not exist
    }
  }
  // The program lives on, its title untouched, and the same messages with
  // their data in the frame are handled.
  LRESULT res = 0;
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_USER + 1, 0, 0, &res));
  EXPECT_EQ(res, 1001);
  char title[64] = "";
  EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof title, LPARAM(title)), 5);
  EXPECT_STREQ(title, "Alpha");
  EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, 3, LPARAM(title)), 2);
  EXPECT_STREQ(title, "Al");
  EXPECT_EQ(SendMessageA(hwnd, WM_SETTEXT, 0, LPARAM("Renamed")), TRUE);
  EXPECT_EQ(w95ctl::FindWindow(nullptr, "Renamed"), hwnd);
  EXPECT_EQ(Filter(a.Trace(), {"WM_DEVICECHANGE"}), std::vector<std::string>{});
  // The command line refuses a number given for a pointer.
  int rc = -1;
  std::string out = W95("ctl send Renamed WM_SETTEXT 0 0x1234", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("WM_SETTEXT takes a pointer to data in lParam, which a number cannot stand for"), std::string::npos)
      << out;
  out = W95("ctl send Renamed 0x110", &rc);  // WM_INITDIALOG
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("cannot go to another program"), std::string::npos) << out;
  EXPECT_EQ(W95("ctl send Renamed WM_SETTEXT 0 0", &rc), "1\n");
  EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof title, LPARAM(title)), 0);
  EXPECT_STREQ(title, "");
}

// Every wait of `w95` ends at its time-out and says what it waited for: a
// program that shows a box inside a sent message, a program that does not run,
// a desktop that does not run; `desktop stop` then ends the desktop by its pid.
TEST_F(DesktopIntegration, EveryWaitOfTheToolEndsAtItsTimeOutAndStopEndsADesktopThatDoesNotAnswer) {
  Helper a("Alpha");
  HWND hwnd = a.Window();
  ASSERT_TRUE(hwnd);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", unsigned(uintptr_t(hwnd)));
  const std::string program = std::string("no answer from the program of window ") + hex + " within 300 ms";
  int rc = -1;
  char cmd[64];
  std::snprintf(cmd, sizeof cmd, "ctl send Alpha 0x%x %u --timeout 300", kCmdBox, unsigned(MB_OKCANCEL));
  std::string out = W95(cmd, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find(program), std::string::npos) << out;
  ASSERT_TRUE(w95ctl::WaitForBox(nullptr));
  ASSERT_TRUE(w95ctl::AnswerBox(IDCANCEL));
  EXPECT_TRUE(TraceHas(a, "BOX 2"));

  ASSERT_EQ(::kill(a.Pid(), SIGSTOP), 0);
  out = W95("ctl tree Alpha --timeout 300", &rc);
  ::kill(a.Pid(), SIGCONT);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find(program + " (--timeout MS waits longer; a box it shows may wait for its answer: w95 ctl boxes)"), std::string::npos) << out;
  EXPECT_EQ(W95("ctl send Alpha WM_USER+1 --timeout 5000", &rc), "1001\n");  // answered again

  w95ctl::zStatus st;
  ASSERT_TRUE(w95ctl::DesktopStatus(&st));
  ASSERT_EQ(::kill(pid_t(st.pid), SIGSTOP), 0);
  const std::string desktop = "no answer from the desktop within 300 ms";
  for (const char* verb : {"ctl windows --timeout 300", "ctl --timeout 300 tree Alpha", "desktop status --timeout 300"}) {
    out = W95(verb, &rc);
    EXPECT_EQ(rc, 1) << verb;
    EXPECT_NE(out.find(desktop), std::string::npos) << verb << ": " << out;
  }
  out = W95("desktop stop --timeout 300", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("the desktop did not answer within 300 ms: ended its process (pid " + std::to_string(st.pid) + ")"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("the desktop stopped"), std::string::npos) << out;
  // Its programs end with it, as with a desktop that stops.
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(W95("desktop status", &rc), "no desktop runs\n");
}

// A window verb's answer comes from the window's program, which may be
// hostile: `w95 ctl` prints each of its lines with the control characters
// escaped, so that the answer can neither clear the terminal nor forge a line.
TEST_F(DesktopIntegration, AVerbsAnswerIsPrintedWithItsControlCharactersEscaped) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  int rc = -1;
  // The helper's trace holds each WM_CHAR's character as it came.
  for (const char* ch : {"27", "7", "13", "65"}) EXPECT_EQ(W95(std::string("ctl post Alpha WM_CHAR ") + ch + " 0", &rc), "");
  EXPECT_TRUE(TraceHas(a, "WM_CHAR A"));
  std::string out = W95("ctl trace Alpha", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("WM_CHAR \\x1b\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WM_CHAR \\x07\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WM_CHAR \\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("WM_CHAR A\n"), std::string::npos) << out;
  for (char c : out) EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 127)) << int(c);
}

TEST_F(DesktopIntegration, TheCommandLineDrivesTheSameVerbs) {
  Helper a("Alpha");
  ASSERT_TRUE(a.Window());
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", unsigned(uintptr_t(a.Window())));
  int rc = -1;
  EXPECT_EQ(W95("ctl find DskHelp alpha", &rc), std::string(hex) + "\n");
  EXPECT_EQ(rc, 0);
  EXPECT_NE(W95("ctl windows").find(std::string(hex) + " DskHelp      dskhelp.exe("), std::string::npos);
  EXPECT_EQ(W95("ctl send Alpha WM_USER+4 2 3"), "1004\n");
  EXPECT_EQ(W95("ctl post @DskHelp WM_USER+1 9", &rc), "");
  EXPECT_TRUE(TraceHas(a, "WM_USER+1 9 0"));
  EXPECT_NE(W95("ctl tray").find(std::string(hex) + ":7 callback=0x8064"), std::string::npos);
  EXPECT_EQ(W95("ctl tray-click 7 right", &rc), "");
  EXPECT_EQ(rc, 0);
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr));
  EXPECT_NE(W95("ctl menus").find("\"&3  (Empty)\" grayed"), std::string::npos);
  EXPECT_NE(W95("ctl pick 3", &rc).find("is grayed"), std::string::npos);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(W95("ctl pick '1  first'", &rc), "");
  EXPECT_TRUE(TraceHas(a, "WM_COMMAND 1"));
  ASSERT_TRUE(w95ctl::Post(a.Window(), kCmdBox, MB_OKCANCEL, 0));
  ASSERT_TRUE(w95ctl::WaitForBox(nullptr));
  EXPECT_NE(W95("ctl boxes").find("caption=\"Helper\" text=\"Helper question\""), std::string::npos);
  EXPECT_NE(W95("ctl answer yes", &rc).find("no YES button"), std::string::npos);
  EXPECT_EQ(W95("ctl answer cancel", &rc), "");
  EXPECT_TRUE(TraceHas(a, "BOX 2"));
  EXPECT_EQ(W95("ctl click Alpha 3 4"), std::string(hex) + " 3 4\n");
  EXPECT_EQ(W95("ctl key Alpha x"), std::string(hex) + "\n");
  EXPECT_TRUE(TraceHas(a, "WM_CHAR x"));
  EXPECT_NE(W95("ctl tree Alpha").find("class=\"DskHelp\""), std::string::npos);
  EXPECT_EQ(W95("ctl rule add --buttons ok ok", &rc), "");
  EXPECT_EQ(W95("ctl rules"), "1: boxes ok -> OK\n");
  EXPECT_NE(W95("ctl log box").find("box 1 answered CANCEL"), std::string::npos);
  EXPECT_NE(W95("ctl nosuchverb Alpha", &rc).find("unknown window verb 'nosuchverb'"), std::string::npos);
  EXPECT_NE(W95("desktop status").find("1 window(s), 1 tray icon(s), 0 menu(s), 0 box(es)"), std::string::npos);
}

TEST_F(DesktopIntegration, ProgramsEndWhenTheirDesktopGoesAwayAndANewDesktopStartsClean) {
  // One program idle in its message loop, one inside a message box's loop.
  Helper idle("Alpha"), boxed("Beta");
  ASSERT_TRUE(idle.Window());
  ASSERT_TRUE(boxed.Window());
  ASSERT_TRUE(w95ctl::Post(boxed.Window(), kCmdBox, MB_OKCANCEL, 0));
  ASSERT_TRUE(w95ctl::WaitForBox(nullptr));
  ASSERT_TRUE(w95ctl::DesktopStop());
  EXPECT_EQ(idle.Wait(), 0);
  EXPECT_EQ(boxed.Wait(), 0);
  // The new desktop holds only what starts on it.
  ASSERT_TRUE(w95ctl::DesktopStart());
  Helper again("Alpha");
  ASSERT_TRUE(again.Window());
  std::vector<w95ctl::zWindowInfo> v;
  ASSERT_TRUE(w95ctl::ListWindows(&v));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].pid, DWORD(again.Pid()));
  std::vector<w95ctl::zTrayIcon> icons;
  ASSERT_TRUE(w95ctl::ListTray(&icons));
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].hwnd, again.Window());
}

TEST_F(DesktopIntegration, ADetachedProgramLeavesTheCallersOutputAndWritesItsOwnToTheMachinesLog) {
  ASSERT_TRUE(m_desk.Machine().CopyProgram((w95test::BinDir() + "/dskhelp.exe").c_str(), "c:\\dskhelp.exe"));
  // As a shell's $(...) runs it: the caller reads the tool's output to its end.
  std::string cmd = w95test::BinDir() + "/w95 run --detach 'c:\\dskhelp.exe' Gamma say 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int fd = ::fileno(p);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  struct Ctx {
    int fd;
    std::string out;
    bool eof;
  } ctx{fd, "", false};
  bool ended = w95test::WaitFor(20000, [](void* pv) {
    auto* c = static_cast<Ctx*>(pv);
    char buf[256];
    for (;;) {
      ssize_t n = ::read(c->fd, buf, sizeof buf);
      if (n > 0) { c->out.append(buf, size_t(n)); continue; }
      c->eof = n == 0;
      return c->eof;
    }
  }, &ctx);
  int st = ::pclose(p);
  HWND hwnd = w95ctl::WaitForWindow("DskHelp", "Gamma", 20000);
  // The program runs on, with the window it made; ended by the test.
  if (hwnd) w95ctl::Send(hwnd, WM_NULL, 0, 0);
  std::string log = m_desk.Machine().ReadLog("dskhelp.exe.out");
  if (hwnd) {
    w95ctl::Post(hwnd, WM_DESTROY, 0, 0);
    EXPECT_TRUE(w95ctl::WaitForGone(hwnd));
  }
  EXPECT_TRUE(ended) << "the caller's output stayed open while the program ran";
  EXPECT_EQ(ctx.out, "");
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(log, "Gamma started\n");
}

TEST_F(DesktopIntegration, TextsOfAProgramCannotForgeLinesOfTheLogOrOfTheListings) {
  // A program whose name, note, title and menu item hold line ends and
  // control characters, as a volume label or a hostile program may.
  int fd = RawConnect();
  ASSERT_GE(fd, 0);
  w95wire::CWriter hello;
  hello.U32(1).Str("evil\nbroadcast: forged name").U32(0);
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keHello, 0, 1, hello.Data()));
  char buf[256];
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  ASSERT_GE(n, ssize_t(sizeof(w95wire::zFrameHeader) + 4));
  u32 cid = 0;
  std::memcpy(&cid, buf + sizeof(w95wire::zFrameHeader), 4);
  w95wire::CWriter note;
  note.Str("note").Str("hi\nbroadcast: forged note");
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keLog, 0, 0, note.Data()));
  w95wire::zWinState st;
  st.u32Hwnd = (cid << w95wire::kHwndClientShift) | 1;
  st.strClass = "Raw";
  st.strTitle = "Title\n0x1 Forged";
  w95wire::CWriter ws;
  st.Write(ws);
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keWinCreate, 0, 0, ws.Data()));
  w95wire::CWriter menu;
  menu.U32(st.u32Hwnd).I32(0).I32(0).U32(0).U8(0).U32(1).U32(0).U32(1).U32(0).Str("&1  LABEL\r\x1b[2J\x07 C:\\");
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keMenuOpen, 0, 2, menu.Data()));
  ASSERT_TRUE(w95ctl::WaitForMenu(nullptr));

  int rc = -1;
  std::string menus = W95("ctl menus", &rc);
  EXPECT_EQ(rc, 0);
  // A backslash is escaped too, so that the quotes around a text end where it ends.
  EXPECT_NE(menus.find("\"&1  LABEL\\r\\x1b[2J\\x07 C:\\\\\""), std::string::npos) << menus;
  std::string windows = W95("ctl windows");
  EXPECT_NE(windows.find("evil\\nbroadcast: forged name("), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"Title\\n0x1 Forged\""), std::string::npos) << windows;
  ::close(fd);
  ASSERT_TRUE(w95ctl::WaitForLog("program", "left"));
  // Every line of the log is the desktop's own: none starts with a forged kind.
  std::string log = w95ctl::Log("");
  EXPECT_NE(log.find("note: evil\\nbroadcast: forged name("), std::string::npos) << log;
  EXPECT_NE(log.find("program: evil\\nbroadcast: forged name("), std::string::npos) << log;
  EXPECT_NE(log.find(":\"&1  LABEL\\r\\x1b[2J\\x07 C:\\\\\""), std::string::npos) << log;
  EXPECT_NE(log.find("): hi\\nbroadcast: forged note"), std::string::npos) << log;
  for (const std::string& line : Lines(log)) EXPECT_NE(line.rfind("broadcast:", 0), 0u) << line;
  for (const std::string& line : Lines(menus + windows)) {
    for (char ch : line) EXPECT_GE(static_cast<unsigned char>(ch), 32u) << line;
  }
}

// A program flooding the log with long lines leaves it bounded in bytes: the
// memory copy that `w95 ctl log` shows, and desktop.log, which is renamed
// desktop.log.1 when full. An over-long line is cut, never inside an escape.
TEST_F(DesktopIntegration, AFloodOfLongLinesLeavesTheLogBoundedInMemoryAndOnDisk) {
  int fd = RawConnect();
  ASSERT_GE(fd, 0);
  w95wire::CWriter hello;
  hello.U32(1).Str("flood").U32(0);
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keHello, 0, 1, hello.Data()));
  // 2000 notes of 3000 control characters: 24 MB of log once escaped.
  const std::string controls(3000, '\x01');
  for (int i = 0; i < 2000; ++i) {
    w95wire::CWriter note;
    note.Str("note").Str(std::to_string(i) + " " + controls);
    ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keLog, 0, 0, note.Data())) << i;
  }
  w95wire::CWriter last;
  last.Str("note").Str("end of the flood");
  ASSERT_TRUE(w95wire::WriteFrame(fd, w95wire::keLog, 0, 0, last.Data()));
  EXPECT_TRUE(w95ctl::WaitForLog("note", "end of the flood", 60000));
  ::close(fd);

  // 1 MB, with room for the line that went past it and the kinds' names.
  constexpr size_t kBound = 1024 * 1024 + 16 * 1024;
  const std::string log = w95ctl::Log("");
  EXPECT_LE(log.size(), kBound);
  size_t cut = 0;
  for (const std::string& line : Lines(log)) {
    EXPECT_LE(line.size(), 4096u + 8) << line.substr(0, 80);
    const std::string mark = " ... (cut)";
    if (line.size() < mark.size() || line.compare(line.size() - mark.size(), mark.size(), mark)) continue;
    ++cut;
    std::string tail = line.substr(0, line.size() - mark.size());
    tail = tail.substr(tail.rfind(' ') + 1);
    EXPECT_EQ(tail.size() % 4, 0u) << line.substr(0, 80);
    EXPECT_EQ(tail.find_first_not_of("\\x01"), std::string::npos) << line.substr(0, 80);
  }
  EXPECT_GT(cut, 100u);
  struct stat st{}, old{};
  ASSERT_EQ(::stat((w95wire::DesktopDir() + "/desktop.log").c_str(), &st), 0);
  ASSERT_EQ(::stat((w95wire::DesktopDir() + "/desktop.log.1").c_str(), &old), 0);
  EXPECT_LE(size_t(st.st_size), kBound);
  EXPECT_LE(size_t(old.st_size), kBound);
  EXPECT_GT(size_t(old.st_size), 1024u * 1024);
}

TEST_F(DesktopIntegration, PostsThatNeedNoReplyStillFailOnceTheirProgramHasEnded) {
  Helper a("Alpha");
  HWND hwnd = a.Window();
  ASSERT_TRUE(hwnd);
  // After the first post the desktop lets this program post to Alpha without
  // waiting; the posts arrive all, in order with the message sent after them.
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, WPARAM(i), 0)) << i;
  LRESULT r = 0;
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_USER + 2, 0, 0, &r));
  auto got = Filter(a.Trace(), {"WM_USER+1 "});
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front(), "WM_USER+1 1 0");
  EXPECT_EQ(got.back(), "WM_USER+1 50 0");
  // Once the desktop has seen it end, a post to it fails as before.
  a.Kill();
  ASSERT_TRUE(w95ctl::WaitForGone(hwnd));
  SetLastError(0);
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 1, 51, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(w95ctl::Log("refused").find("its program left"), std::string::npos);
}

}  // namespace

namespace {

// A test machine's desktop ends with the process that owns the machine, even
// when that process is killed before it could stop the desktop.
TEST(DesktopOwner, TheDesktopEndsWithTheProcessThatOwnsItsMachine) {
  w95test::TempMachine machine;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  struct Reap {
    pid_t pid;
    int fd;
    ~Reap() {
      ::close(fd);
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  } reap{owner, fds[1]};
  ::setenv("W95_OWNER_PID", std::to_string(owner).c_str(), 1);
  std::string err;
  ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
  std::string pidFile = machine.Path("desktop/desktop.pid");
  struct stat st{};
  ASSERT_EQ(::stat(pidFile.c_str(), &st), 0);

  // Still running while its owner lives.
  EXPECT_TRUE(w95ctl::DesktopRunning());
  ::kill(owner, SIGKILL);
  ::waitpid(owner, nullptr, 0);
  reap.pid = 0;
  auto gone = [&] { return ::stat(pidFile.c_str(), &st) != 0; };
  for (int i = 0; i < 300 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(gone()) << "the desktop outlived the process that owns its machine";
  w95ctl::DesktopStop();
}

}  // namespace
