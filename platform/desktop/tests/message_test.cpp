// The queue of one program: what GetMessage returns in which order, paints,
// timers on the machine's clock, the modal loop, keys, and the copies made of
// lParam structures for other programs.
#include "fixture.h"
#include "user_internal.h"

#include <w95/clock.h>
#include <w95/dbt.h>
#include <w95/dialogs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_seen;

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_PAINT:
      g_seen.push_back("WM_PAINT");
      return DefWindowProcA(h, m, wp, lp);  // no paint code linked here: the pending paint is cleared
    case WM_TIMER: g_seen.push_back("WM_TIMER " + std::to_string(wp)); return 0;
    case WM_CHAR: g_seen.push_back(std::string("WM_CHAR ") + char(wp)); return 0;
    case WM_KEYDOWN: g_seen.push_back("WM_KEYDOWN " + std::to_string(wp)); return 0;
    case WM_KEYUP: g_seen.push_back("WM_KEYUP " + std::to_string(wp)); return 0;
    default:
      if (m >= WM_USER && m < WM_USER + 100) {
        g_seen.push_back("WM_USER+" + std::to_string(m - WM_USER));
        return 0;
      }
      return DefWindowProcA(h, m, wp, lp);
  }
}

class Queue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_desk.Ok()) << m_desk.Error();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "Q";
    ASSERT_TRUE(RegisterClassA(&wc));
    m_hwnd = CreateWindowExA(0, "Q", "Q", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(m_hwnd);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    g_seen.clear();
  }
  // Retrieves and dispatches what is there now; names what GetMessage gave.
  std::vector<std::string> Drain() {
    std::vector<std::string> got;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      got.push_back(m.message == WM_QUIT ? "WM_QUIT" : std::to_string(m.message));
      if (m.message == WM_QUIT) break;
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    return got;
  }
  dtest::DesktopMachine m_desk{kW95ClockVirtual};
  HWND m_hwnd = nullptr;
};

TEST_F(Queue, PostedMessagesComeFirstThenQuitThenPaintThenTimers) {
  SetTimer(m_hwnd, 9, 100, nullptr);
  W95ClockAdvance(100);
  W95UserSetPaintPending(m_hwnd, true);
  PostMessageA(m_hwnd, WM_USER + 1, 0, 0);
  PostQuitMessage(4);
  PostMessageA(m_hwnd, WM_USER + 2, 0, 0);
  MSG m;
  std::vector<UINT> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    order.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 4u);
    }
    DispatchMessageA(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT}));
  // With the quit taken: the paint, once validated, then the timer.
  EXPECT_EQ(Drain(), (std::vector<std::string>{std::to_string(WM_PAINT), std::to_string(WM_TIMER)}));
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_USER+1", "WM_USER+2", "WM_PAINT", "WM_TIMER 9"}));
  EXPECT_FALSE(W95UserPaintPending(m_hwnd));
}

TEST_F(Queue, FiltersSelectByWindowAndRangeAndNoRemoveLeavesTheMessage) {
  HWND other = CreateWindowExA(0, "Q", "O", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  PostMessageA(other, WM_USER + 1, 0, 0);
  PostMessageA(m_hwnd, WM_USER + 2, 0, 0);
  PostMessageA(m_hwnd, WM_USER + 50, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, m_hwnd, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 10, WM_USER + 60, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_USER + 50));
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.hwnd, other);
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, UINT(WM_USER + 2));
  // Messages of a window that is destroyed go with it.
  PostMessageA(other, WM_USER + 3, 0, 0);
  DestroyWindow(other);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER + 99, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(other, WM_USER, 0, 0));
}

TEST_F(Queue, PaintRepeatsUntilValidatedAndSkipsHiddenWindows) {
  W95UserSetPaintPending(m_hwnd, true);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // not validated: again
  EXPECT_EQ(m.message, UINT(WM_PAINT));
  DispatchMessageA(&m);  // DefWindowProc validates
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  ShowWindow(m_hwnd, SW_HIDE);
  W95UserSetPaintPending(m_hwnd, true);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  ShowWindow(m_hwnd, SW_SHOW);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_PAINT));
}

int g_procTicks = 0;
void CALLBACK TimerFn(HWND, UINT, UINT_PTR, DWORD) { ++g_procTicks; }

TEST_F(Queue, TimersFollowTheVirtualClockCoalesceAndCanBeKilled) {
  EXPECT_EQ(SetTimer(m_hwnd, 1, 250, nullptr), 1u);
  EXPECT_TRUE(Drain().empty());
  W95ClockAdvance(249);
  EXPECT_TRUE(Drain().empty());
  W95ClockAdvance(1);
  EXPECT_EQ(Drain().size(), 1u);
  W95ClockAdvance(1000);  // four periods missed: one WM_TIMER
  EXPECT_EQ(Drain().size(), 1u);
  W95ClockAdvance(249);  // the period keeps its phase
  EXPECT_TRUE(Drain().empty());
  W95ClockAdvance(1);
  EXPECT_EQ(Drain().size(), 1u);
  // Setting the same id again restarts it with the new period.
  SetTimer(m_hwnd, 1, 500, nullptr);
  W95ClockAdvance(250);
  EXPECT_TRUE(Drain().empty());
  EXPECT_TRUE(KillTimer(m_hwnd, 1));
  EXPECT_FALSE(KillTimer(m_hwnd, 1));
  W95ClockAdvance(1000);
  EXPECT_TRUE(Drain().empty());
  // A timer without a window gets its own id and calls its procedure.
  UINT_PTR id = SetTimer(nullptr, 0, 10, &TimerFn);
  EXPECT_NE(id, 0u);
  W95ClockAdvance(10);
  Drain();
  EXPECT_EQ(g_procTicks, 1);
  KillTimer(nullptr, id);
  // Timers go with their window.
  SetTimer(m_hwnd, 2, 10, nullptr);
  DestroyWindow(m_hwnd);
  W95ClockAdvance(10);
  EXPECT_TRUE(Drain().empty());
}

bool g_done = false;
LRESULT CALLBACK Stopper(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 7) {
    g_seen.push_back("stop");
    g_done = true;
    return 0;
  }
  return Proc(h, m, wp, lp);
}

TEST_F(Queue, TheModalLoopDispatchesUntilDoneAndPassesWmQuitOn) {
  SetWindowLongA(m_hwnd, GWL_WNDPROC, LONG_PTR(&Stopper));
  g_done = false;
  PostMessageA(m_hwnd, WM_USER + 1, 0, 0);
  PostMessageA(m_hwnd, WM_USER + 7, 0, 0);
  PostMessageA(m_hwnd, WM_USER + 2, 0, 0);
  EXPECT_TRUE(W95RunModalLoop(m_hwnd, &g_done));
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_USER+1", "stop"}));
  // What is left is dispatched by the next loop; a quit (taken after the
  // posted messages) ends the modal loop and is posted again for the outer one.
  g_done = false;
  PostQuitMessage(2);
  EXPECT_FALSE(W95RunModalLoop(m_hwnd, &g_done));
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_USER+1", "stop", "WM_USER+2"}));
  MSG m;
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.wParam, 2u);
}

TEST_F(Queue, KeysBecomeKeyDownCharKeyUpWithShiftState) {
  ASSERT_TRUE(w95ctl::Keys(m_hwnd, "a{SHIFT+B}1!"));
  Drain();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_KEYDOWN 65", "WM_CHAR a", "WM_KEYUP 65", "WM_KEYDOWN 66",
                                              "WM_CHAR B", "WM_KEYUP 66", "WM_KEYDOWN 49", "WM_CHAR 1",
                                              "WM_KEYUP 49", "WM_KEYDOWN 49", "WM_CHAR !", "WM_KEYUP 49"}));
  std::string err;
  EXPECT_FALSE(w95ctl::Keys(m_hwnd, "{NOSUCHKEY}", &err));
  EXPECT_EQ(err, "unknown key {NOSUCHKEY}");
}

TEST(Marshal, StructuresBehindLParamAreCopiedByValue) {
  using namespace w95user;
  DEV_BROADCAST_VOLUME v{};
  v.dbcv_size = sizeof v;
  v.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  v.dbcv_unitmask = 0x10;
  v.dbcv_flags = DBTF_MEDIA;
  std::string data;
  ASSERT_TRUE(MarshalOut(nullptr, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, LPARAM(&v), &data));
  EXPECT_EQ(data.size(), 20u);
  std::shared_ptr<std::string> holder;
  WPARAM wp = DBT_DEVICEARRIVAL;
  LPARAM lp = 0x1234;
  ASSERT_TRUE(MarshalIn(nullptr, WM_DEVICECHANGE, &wp, &lp, true, data, &holder));
  v.dbcv_unitmask = 0;  // the sender's record may change or go; the copy stays
  const DEV_BROADCAST_VOLUME* got = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lp);
  EXPECT_EQ(got->dbcv_unitmask, 0x10u);
  EXPECT_EQ(got->dbcv_flags, DBTF_MEDIA);
  // A record that names a silly size travels as its header only.
  DEV_BROADCAST_HDR h{100000, 2, 0};
  ASSERT_TRUE(MarshalOut(nullptr, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, LPARAM(&h), &data));
  EXPECT_EQ(data.size(), 12u);
  // Device events without a record, and other messages, pass lParam as a number.
  EXPECT_FALSE(MarshalOut(nullptr, WM_DEVICECHANGE, 7, LPARAM(&v), &data));
  EXPECT_FALSE(MarshalOut(nullptr, WM_USER, 0, LPARAM(&v), &data));
  // WM_GETTEXT comes back into the sender's buffer, bounded by wParam.
  ASSERT_TRUE(MarshalOut(nullptr, WM_GETTEXT, 4, LPARAM(1), &data));
  EXPECT_EQ(data.size(), 4u);
  wp = 4;
  lp = 1;
  ASSERT_TRUE(MarshalIn(nullptr, WM_GETTEXT, &wp, &lp, true, data, &holder));
  std::memcpy(reinterpret_cast<char*>(lp), "abcd", 4);
  std::string back;
  ASSERT_TRUE(MarshalBack(WM_GETTEXT, 4, holder, &back));
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(CopyBack(WM_GETTEXT, 4, LPARAM(buf), 4, back, 4), 3);
  EXPECT_STREQ(buf, "abc");
  // An answer longer than what was sent stays inside the sender's buffer.
  std::memcpy(buf, "zzzzzzz", 8);
  EXPECT_EQ(CopyBack(WM_GETTEXT, 2, LPARAM(buf), 2, "xyzxyz", 4000), 1);
  EXPECT_STREQ(buf, "x");
  EXPECT_EQ(buf[2], 'z');
  // WM_COPYDATA rebuilds its record around the copied bytes.
  char payload[] = "hello";
  COPYDATASTRUCT cd{42, 5, payload};
  ASSERT_TRUE(MarshalOut(nullptr, WM_COPYDATA, 0, LPARAM(&cd), &data));
  wp = 0;
  ASSERT_TRUE(MarshalIn(nullptr, WM_COPYDATA, &wp, &lp, true, data, &holder));
  const COPYDATASTRUCT* c = reinterpret_cast<const COPYDATASTRUCT*>(lp);
  EXPECT_EQ(c->dwData, 42u);
  ASSERT_EQ(c->cbData, 5u);
  EXPECT_EQ(std::string(static_cast<const char*>(c->lpData), 5), "hello");
  // EM_GETSEL fills a DWORD behind each of its parameters.
  DWORD a = 7, b = 7;
  ASSERT_TRUE(MarshalOut(nullptr, EM_GETSEL, WPARAM(&a), LPARAM(&b), &data));
  ASSERT_EQ(data.size(), 8u);
  wp = WPARAM(&a);
  lp = LPARAM(&b);
  ASSERT_TRUE(MarshalIn(nullptr, EM_GETSEL, &wp, &lp, true, data, &holder));
  EXPECT_NE(wp, WPARAM(&a));  // the receiver's copy, not the sender's places
  *reinterpret_cast<DWORD*>(wp) = 2;
  *reinterpret_cast<DWORD*>(lp) = 5;
  ASSERT_TRUE(MarshalBack(EM_GETSEL, 0, holder, &back));
  CopyBack(EM_GETSEL, WPARAM(&a), LPARAM(&b), 8, back, 0);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 5u);
}

// What a frame from another program must carry for a message whose
// parameters point at data: anything else is refused before a procedure
// sees it.
TEST(Marshal, FramesThatDoNotCarryWhatTheMessagePointsAtAreRefused) {
  using namespace w95user;
  std::string rect(sizeof(RECT), '\0');
  std::string line("\x05\x00xxx", 5);
  struct {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool hasData;
    std::string data;
    bool accepted;
    WPARAM wpSeen;  // the wParam the procedure gets, when accepted
  } cases[] = {
      {"text", WM_SETTEXT, 0, 0x41414141, true, std::string("Title\0", 6), true, 0},
      {"text without its bytes", WM_SETTEXT, 0, 0x41414141, false, "", false, 0},
      {"text without its end", WM_SETTEXT, 0, 0x41414141, true, "Title", false, 0},
      {"empty text", WM_SETTEXT, 0, 0x41414141, true, "", false, 0},
      {"null text", WM_SETTEXT, 0, 0, false, "", true, 0},
      {"list item text without its end", LB_ADDSTRING, 0, 1, true, "item", false, 0},
      {"text buffer of wParam bytes", WM_GETTEXT, 4, 1, true, std::string(4, '\0'), true, 4},
      {"text buffer shorter than wParam", WM_GETTEXT, 4000, 1, true, std::string(1, '\0'), false, 0},
      {"text buffer longer than wParam", WM_GETTEXT, 2, 1, true, std::string(8, '\0'), false, 0},
      {"text buffer without its bytes", WM_GETTEXT, 4000, 0x41414141, false, "", false, 0},
      {"huge wParam meets the longest buffer", WM_GETTEXT, ~WPARAM(0), 1, true, std::string(65536, '\0'), true, 65536},
      {"rectangle", EM_GETRECT, 0, 1, true, rect, true, 0},
      {"short rectangle", LB_GETITEMRECT, 0, 1, true, "abc", false, 0},
      {"index array of wParam entries", LB_GETSELITEMS, 2, 1, true, std::string(8, '\0'), true, 2},
      {"index array too short", LB_GETSELITEMS, 100, 1, true, std::string(8, '\0'), false, 0},
      {"selection without bytes but a pointer in wParam", EM_GETSEL, 0x41414141, 0, false, "", false, 0},
      {"selection of the wrong size", EM_GETSEL, 1, 1, true, "abcd", false, 0},
      {"line buffer sized by its first word", EM_GETLINE, 0, 1, true, line, true, 0},
      {"line buffer that lies about its size", EM_GETLINE, 0, 1, true, std::string("\xff\x00xx", 4), false, 0},
      {"line buffer without its size", EM_GETLINE, 0, 1, true, "x", false, 0},
      {"device record", WM_DEVICECHANGE, 0x8000, 1, true, std::string(20, '\0'), true, 0x8000},
      {"device record shorter than its header", WM_DEVICECHANGE, 0x8004, 1, true, "abcd", false, 0},
      {"device record without its bytes", WM_DEVICECHANGE, 0x8000, 0x41414141, false, "", false, 0},
      {"device event that has no record", WM_DEVICECHANGE, 7, 0x41414141, false, "", true, 7},
      {"bytes for a device event that has no record", WM_DEVICECHANGE, 7, 1, true, "abcd", false, 0},
      {"copy data of its own size", WM_COPYDATA, 0, 1, true, std::string(12, '\0'), true, 0},
      {"copy data claiming more bytes", WM_COPYDATA, 0, 1, true, std::string("\0\0\0\0\0\0\0\0\x09\0\0\0ab", 14), false, 0},
      {"bytes for a message of numbers", WM_USER, 0, 1, true, "abcd", false, 0},
      {"numbers", WM_USER + 5, 3, 0x41414141, false, "", true, 3},
      {"creation structure", WM_CREATE, 0, 0x41414141, false, "", false, 0},
      {"window position", WM_WINDOWPOSCHANGED, 0, 0x41414141, false, "", false, 0},
      {"dialog data", WM_INITDIALOG, 0, 0, false, "", false, 0},
      {"notification", WM_NOTIFY, 0, 0x41414141, true, std::string(24, '\0'), false, 0},
  };
  for (auto& c : cases) {
    WPARAM wp = c.wp;
    LPARAM lp = c.lp;
    std::shared_ptr<std::string> holder;
    bool ok = MarshalIn(nullptr, c.msg, &wp, &lp, c.hasData, c.data, &holder);
    EXPECT_EQ(ok, c.accepted) << c.what;
    if (!ok || !c.accepted) continue;
    if (c.msg != EM_GETSEL) {
      EXPECT_EQ(wp, c.wpSeen) << c.what;
    }
    // An accepted pointer points at the receiver's own copy.
    if (c.hasData) {
      ASSERT_TRUE(holder) << c.what;
      EXPECT_EQ(lp, LPARAM(holder->data())) << c.what;
    } else {
      EXPECT_EQ(lp, c.lp) << c.what;
    }
  }
}

TEST(Wire, FramesAndReadersRefuseShortLongAndMalformedInput) {
  using namespace w95wire;
  std::string buf;
  AppendFrame(&buf, keHello, 0, 5, "abc");
  std::string partial = buf.substr(0, buf.size() - 1);
  zFrame f;
  EXPECT_EQ(TakeFrame(&partial, &f), eParse::keNeedMore);
  EXPECT_EQ(TakeFrame(&buf, &f), eParse::keFrame);
  EXPECT_EQ(f.u32Seq, 5u);
  EXPECT_EQ(f.strPayload, "abc");
  EXPECT_TRUE(buf.empty());
  std::string bad(16, '\xff');
  EXPECT_EQ(TakeFrame(&bad, &f), eParse::keBad);
  CWriter w;
  w.U32(7).Str("name");
  CReader ok(w.Data());
  EXPECT_EQ(ok.U32(), 7u);
  EXPECT_EQ(ok.Str(), "name");
  EXPECT_TRUE(ok.Ok());
  CReader tooLong(w.Data());
  tooLong.U32();
  EXPECT_EQ(tooLong.Str(3), "");  // longer than allowed
  EXPECT_TRUE(tooLong.Bad());
  CReader trailing(w.Data());
  trailing.U32();
  EXPECT_FALSE(trailing.Ok());  // bytes left over
  CWriter lie;
  lie.U32(1000);  // a string claiming more bytes than there are
  CReader r(lie.Data());
  r.Str();
  EXPECT_TRUE(r.Bad());
}

TEST_F(Queue, BroadcastReachesOwnWindowsUnlessTheCurrentTaskIsLeftOut) {
  DWORD rec = BSM_APPLICATIONS;
  EXPECT_GT(BroadcastSystemMessageA(BSF_POSTMESSAGE | BSF_IGNORECURRENTTASK, &rec, WM_USER + 3, 0, 0), 0);
  EXPECT_GT(BroadcastSystemMessageA(BSF_POSTMESSAGE, &rec, WM_USER + 4, 0, 0), 0);
  EXPECT_TRUE(w95ctl::WaitForLog("broadcast", "msg 0x404"));
  MSG m;
  for (int i = 0; i < 200 && !PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 4, PM_NOREMOVE); ++i) w95user::LinkPump(10);
  Drain();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_USER+4"}));
  // A sent broadcast calls each window and returns once all have answered.
  g_seen.clear();
  EXPECT_EQ(BroadcastSystemMessageA(0, &rec, WM_USER + 5, 0, 0), 1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_USER+5"}));
}

}  // namespace
