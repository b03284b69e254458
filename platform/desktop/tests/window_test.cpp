// The window model inside one program: creation and destruction, rectangles,
// longs and subclassing, the tree, texts, focus and capture, hooks.
#include "fixture.h"
#include "window_internal.h"

#include <w95/kernel.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each window the WindowModel tests create successfully has the class Rec, whose procedure,
// Recorder, appends "title:message" to g_log and then hands the message to DefWindowProcA. The
// fixture registers the class and empties the log before each test; a test that checks messages
// clears the log again just before the step it measures, then compares the whole list, so a
// missing, extra or reordered message fails it. Upper is put in front of Recorder to test
// subclassing, and the hook test counts events in globals instead. The last test leaves the
// fixture aside and runs without a desktop.
std::vector<std::string> g_log;

// A message not listed gives null and stays out of the log. Adding a name here changes the
// expected list of each test whose measured step sends that message.
const char* Name(UINT m) {
  switch (m) {
    case WM_NCCREATE: return "WM_NCCREATE";
    case WM_CREATE: return "WM_CREATE";
    case WM_SIZE: return "WM_SIZE";
    case WM_MOVE: return "WM_MOVE";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    case WM_PARENTNOTIFY: return "WM_PARENTNOTIFY";
    case WM_ENABLE: return "WM_ENABLE";
    case WM_CAPTURECHANGED: return "WM_CAPTURECHANGED";
    case WM_STYLECHANGING: return "WM_STYLECHANGING";
    case WM_STYLECHANGED: return "WM_STYLECHANGED";
    case WM_WINDOWPOSCHANGING: return "WM_WINDOWPOSCHANGING";
    case WM_WINDOWPOSCHANGED: return "WM_WINDOWPOSCHANGED";
    case WM_SETTEXT: return "WM_SETTEXT";
    default: return nullptr;
  }
}

// The entry is written before the default handling runs, so messages sent from inside that
// handling come later in the log. The title is read at that moment and cut to 15 characters by the
// 16-byte tag.
LRESULT CALLBACK Recorder(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (const char* n = Name(m)) {
    char tag[16];
    GetWindowTextA(h, tag, sizeof tag);
    g_log.push_back(std::string(tag) + ":" + n);
  }
  return DefWindowProcA(h, m, wp, lp);
}

class WindowModel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_desk.Ok()) << m_desk.Error();
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Recorder;
    // WindowLongsHoldPointersAndSubclassingChainsProcedures uses these 8 bytes as its slots at
    // offsets 0 and 4.
    wc.cbWndExtra = 8;
    wc.lpszClassName = "Rec";
    // This runs for each test, so the class must not survive from the test before: registering a
    // taken name fails, as CreationFailuresSetTheirErrors shows.
    ASSERT_TRUE(RegisterClassA(&wc));
    g_log.clear();
  }
  // For a child window the menu argument carries its id, hence the cast. The result is not checked
  // here, because some tests expect null. The default size of 100 by 50 is what the client area
  // figures are computed from.
  HWND Make(const char* tag, DWORD style, HWND parent = nullptr, int id = 0, DWORD ex = 0, int x = 0, int y = 0,
            int cx = 100, int cy = 50) {
    return CreateWindowExA(ex, "Rec", tag, style, x, y, cx, cy, parent, reinterpret_cast<HMENU>(intptr_t(id)),
                           nullptr, nullptr);
  }
  dtest::DesktopMachine m_desk{kW95ClockAuto};
};

TEST_F(WindowModel, CreationAndDestructionSendTheirMessagesInOrder) {
  HWND p = Make("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_TRUE(p);
  HWND c = Make("C", WS_CHILD | WS_VISIBLE, p, 5);
  ASSERT_TRUE(c);
  // Only the top-level window is activated and given the focus. The parent hears of its child
  // after the child has its size and position but before the child is shown.
  EXPECT_EQ(g_log, (std::vector<std::string>{"P:WM_NCCREATE", "P:WM_CREATE", "P:WM_SIZE", "P:WM_MOVE",
                                             "P:WM_SHOWWINDOW", "P:WM_ACTIVATE", "P:WM_SETFOCUS", "C:WM_NCCREATE",
                                             "C:WM_CREATE", "C:WM_SIZE", "C:WM_MOVE", "P:WM_PARENTNOTIFY",
                                             "C:WM_SHOWWINDOW"}));
  g_log.clear();
  ASSERT_TRUE(DestroyWindow(p));
  // The parent hears WM_DESTROY first; WM_NCDESTROY goes children first.
  EXPECT_EQ(g_log, (std::vector<std::string>{"P:WM_KILLFOCUS", "P:WM_DESTROY", "C:WM_DESTROY", "C:WM_NCDESTROY",
                                             "P:WM_NCDESTROY"}));
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(GetFocus(), nullptr);
  // The handle is dead after the first call, so a second destruction fails and sets an error.
  EXPECT_FALSE(DestroyWindow(p));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowModel, ClientAreaShrinksForFramesCaptionEdgesAndShownScrollBars) {
  HWND top = Make("T", WS_POPUP, nullptr, 0, 0, 100, 100, 200, 150);
  // Expected client sizes for a 100 by 50 window. A border takes 1 from each side, a client edge
  // 2, a dialog frame 3 and a thick frame with caption 4; a caption takes 18 more in height and a
  // scroll bar 16. So WS_CAPTION gives 100 - 6 = 94 by 50 - 6 - 18 = 26, and a border with a
  // vertical bar gives 100 - 2 - 16 = 82 by 48.
  struct {
    DWORD style, ex;
    LONG cx, cy;
  } cases[] = {
      {WS_CHILD, 0, 100, 50},
      {WS_CHILD | WS_BORDER, 0, 98, 48},
      {WS_CHILD | WS_CAPTION, 0, 94, 26},
      {WS_CHILD | WS_THICKFRAME | WS_CAPTION, 0, 92, 24},
      {WS_CHILD, WS_EX_CLIENTEDGE, 96, 46},
      {WS_CHILD | WS_BORDER | WS_VSCROLL, 0, 82, 48},
      {WS_CHILD | WS_HSCROLL | WS_VSCROLL, 0, 84, 34},
      {WS_CHILD, WS_EX_DLGMODALFRAME, 94, 44},
  };
  for (auto& k : cases) {
    HWND c = Make("c", k.style, top, 1, k.ex, 10, 20);
    RECT rc;
    ASSERT_TRUE(GetClientRect(c, &rc));
    EXPECT_EQ(rc.right, k.cx) << std::hex << k.style << " " << k.ex;
    EXPECT_EQ(rc.bottom, k.cy) << std::hex << k.style << " " << k.ex;
    // AdjustWindowRectEx gives back the window size (scroll bars aside).
    RECT a{0, 0, rc.right, rc.bottom};
    AdjustWindowRectEx(&a, k.style & ~DWORD(WS_VSCROLL | WS_HSCROLL), FALSE, k.ex);
    if (!(k.style & (WS_VSCROLL | WS_HSCROLL))) {
      EXPECT_EQ(a.right - a.left, 100);
    }
    DestroyWindow(c);
  }
  // A child's window rectangle is on the screen, below its parent's client origin.
  HWND c = Make("c", WS_CHILD | WS_BORDER, top, 1, 0, 10, 20);
  RECT wr;
  GetWindowRect(c, &wr);
  // The parent is a popup without a frame at (100, 100), so its client origin is there too: 100 +
  // 10 and 100 + 20. The child's own client origin lies 1 further in, past its border.
  EXPECT_EQ(wr.left, 110);
  EXPECT_EQ(wr.top, 120);
  POINT pt{0, 0};
  ClientToScreen(c, &pt);
  EXPECT_EQ(pt.x, 111);
  EXPECT_EQ(pt.y, 121);
  // The scroll bar code says when a bar shows; the client area follows.
  W95UserSetScrollBarsShown(c, true, false);
  RECT rc;
  GetClientRect(c, &rc);
  // The first flag stands for the vertical bar, which takes 16 from the width: 98 - 16 = 82.
  EXPECT_EQ(rc.right, 82);
  W95UserSetScrollBarsShown(c, false, false);
  GetClientRect(c, &rc);
  EXPECT_EQ(rc.right, 98);
  // Moving sends the position messages and resizes the client area.
  g_log.clear();
  // Position and size both change, so both WM_MOVE and WM_SIZE follow. The border leaves 60 - 2 =
  // 58 by 40 - 2 = 38.
  ASSERT_TRUE(MoveWindow(c, 5, 5, 60, 40, TRUE));
  EXPECT_EQ(g_log, (std::vector<std::string>{"c:WM_WINDOWPOSCHANGING", "c:WM_WINDOWPOSCHANGED", "c:WM_MOVE",
                                             "c:WM_SIZE"}));
  GetClientRect(c, &rc);
  EXPECT_EQ(rc.right, 58);
  EXPECT_EQ(rc.bottom, 38);
}

// The procedure to call next is read from GWL_USERDATA, so that slot must hold it before the first
// message arrives here.
LRESULT CALLBACK Upper(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  WNDPROC old = reinterpret_cast<WNDPROC>(GetWindowLongA(h, GWL_USERDATA));
  if (m == WM_SETTEXT && lp) {
    std::string s = reinterpret_cast<const char*>(lp);
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The upper-case copy lives only until this call returns, so the next procedure must not keep
    // the pointer.
    return CallWindowProcA(old, h, m, wp, LPARAM(s.c_str()));
  }
  return CallWindowProcA(old, h, m, wp, lp);
}

TEST_F(WindowModel, WindowLongsHoldPointersAndSubclassingChainsProcedures) {
  HWND h = Make("L", WS_POPUP);
  ASSERT_TRUE(h);
  // Two pointer-wide slots in 8 extra bytes, at offsets 0 and 4.
  LONG_PTR big = LONG_PTR(0x123456789ABCDEF0ll);
  EXPECT_EQ(SetWindowLongA(h, 0, big), 0);
  EXPECT_EQ(SetWindowLongA(h, 4, LONG_PTR(&g_log)), 0);
  // The write at offset 4 left this slot whole, although both values are wider than the 4 bytes
  // between the offsets.
  EXPECT_EQ(GetWindowLongA(h, 0), big);
  EXPECT_EQ(GetWindowLongA(h, 4), LONG_PTR(&g_log));
  // 8 is past the last slot, 2 lies between slots, 100 is far outside and -100 names no window
  // long. The return value 0 is also a valid old value, so only the error code tells a failure; it
  // is cleared first.
  for (int bad : {8, 2, 100, -100}) {
    SetLastError(0);
    EXPECT_EQ(SetWindowLongA(h, bad, 1), 0) << bad;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_INDEX)) << bad;
  }
  EXPECT_EQ(SetWindowLongPtrA(h, GWL_USERDATA, 77), 0);
  EXPECT_EQ(GetWindowLongPtrA(h, GWL_USERDATA), 77);
  // GWL_STYLE tells the window.
  g_log.clear();
  SetWindowLongA(h, GWL_STYLE, WS_POPUP | WS_BORDER);
  EXPECT_EQ(g_log, (std::vector<std::string>{"L:WM_STYLECHANGING", "L:WM_STYLECHANGED"}));
  EXPECT_EQ(DWORD(GetWindowLongA(h, GWL_STYLE)), DWORD(WS_POPUP | WS_BORDER));
  // Subclassing: the new procedure sees the message first and hands it on.
  WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongA(h, GWL_WNDPROC, LONG_PTR(&Upper)));
  EXPECT_EQ(old, &Recorder);
  SetWindowLongA(h, GWL_USERDATA, LONG_PTR(old));
  SetWindowTextA(h, "quiet");
  char buf[32];
  EXPECT_EQ(GetWindowTextA(h, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "QUIET");
  // A buffer of 3 takes two characters and the terminator; the count leaves the terminator out.
  EXPECT_EQ(GetWindowTextA(h, buf, 3), 2);
  EXPECT_STREQ(buf, "QU");
  EXPECT_EQ(GetWindowTextLengthA(h), 5);
}

TEST_F(WindowModel, TreeIdsOwnersAndEnabling) {
  HWND owner = Make("O", WS_OVERLAPPED);
  HWND pop = Make("Q", WS_POPUP, owner);
  HWND a = Make("a", WS_CHILD, owner, 11);
  HWND b = Make("b", WS_CHILD, owner, 12);
  HWND aa = Make("aa", WS_CHILD, a, 13);
  EXPECT_EQ(GetParent(a), owner);
  EXPECT_EQ(GetParent(pop), owner);  // a popup's parent is its owner
  EXPECT_EQ(GetParent(owner), nullptr);
  EXPECT_EQ(GetWindow(pop, GW_OWNER), owner);
  // Siblings stand in order of creation, so a is the first child and b follows it. The owned popup
  // is not among them.
  EXPECT_EQ(GetWindow(owner, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetDlgCtrlID(b), 12);
  EXPECT_EQ(GetWindowLongA(aa, GWL_ID), 13);
  // Descendants at any depth count: aa is a child of a, which is a child of owner.
  EXPECT_TRUE(IsChild(owner, aa));
  EXPECT_FALSE(IsChild(a, b));
  g_log.clear();
  // The return value tells whether the window was disabled before the call. Three calls make two
  // changes, hence two WM_ENABLE entries.
  EXPECT_FALSE(EnableWindow(a, FALSE));  // was enabled
  EXPECT_TRUE(EnableWindow(a, FALSE));   // was disabled, nothing sent
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, TRUE));
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:WM_ENABLE", "a:WM_ENABLE"}));
  // Destroying the owner destroys what it owns.
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(pop));
}

TEST_F(WindowModel, FocusAndCaptureTellBothWindows) {
  HWND top = Make("T", WS_OVERLAPPED | WS_VISIBLE);
  HWND a = Make("a", WS_CHILD | WS_VISIBLE, top, 1);
  HWND b = Make("b", WS_CHILD | WS_VISIBLE, top, 2);
  EXPECT_EQ(GetFocus(), top);
  g_log.clear();
  EXPECT_EQ(SetFocus(a), top);
  EXPECT_EQ(SetFocus(b), a);
  // The window that loses the focus is told before the one that gains it.
  EXPECT_EQ(g_log, (std::vector<std::string>{"T:WM_KILLFOCUS", "a:WM_SETFOCUS", "a:WM_KILLFOCUS", "b:WM_SETFOCUS"}));
  EnableWindow(a, FALSE);
  EXPECT_EQ(SetFocus(a), nullptr);  // a disabled window takes no focus
  EXPECT_EQ(GetFocus(), b);
  g_log.clear();
  // Window a is still disabled here: that bars it from the focus but not from the capture.
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_EQ(GetCapture(), b);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  // One entry for each loss: a when b takes the capture, b on release. Gaining it sends nothing
  // that is logged.
  EXPECT_EQ(g_log, (std::vector<std::string>{"a:WM_CAPTURECHANGED", "b:WM_CAPTURECHANGED"}));
  // Hiding the focused window's parent takes the focus away.
  ShowWindow(top, SW_HIDE);
  EXPECT_EQ(GetFocus(), nullptr);
  // b was not hidden itself; a hidden ancestor is enough to make it count as not visible.
  EXPECT_FALSE(IsWindowVisible(b));
}

TEST_F(WindowModel, ShowMinimiseRestoreAndFindOwnWindows) {
  HWND h = Make("Main", WS_OVERLAPPEDWINDOW, nullptr, 0, 0, 10, 10, 300, 200);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(FindWindowA("rec", "MAIN"), h);  // class and title without case
  EXPECT_EQ(FindWindowA("Rec", "Other"), nullptr);
  // ShowWindow returns whether the window was visible before, so the first call gives FALSE and
  // the next TRUE.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(ShowWindow(h, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(h));
  RECT rc;
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.right, 0);
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsIconic(h));
  GetWindowRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 300);
  std::vector<w95ctl::zWindowInfo> v;
  ASSERT_TRUE(w95ctl::ListWindows(&v));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].title, "Main");
  EXPECT_TRUE(v[0].visible);
  SetWindowTextA(h, "Renamed");
  // A null class matches any class, and the search uses the current title.
  EXPECT_EQ(FindWindowA(nullptr, "renamed"), h);
}

TEST_F(WindowModel, AProgramWhoseDesktopGoesAwayEnds) {
  HWND h = Make("Survivor", WS_OVERLAPPED);
  ASSERT_TRUE(h);
  // The timer gives the queue another source of messages that must not get ahead of the quit.
  SetTimer(h, 1, 10, nullptr);
  ASSERT_TRUE(w95ctl::DesktopStop());
  // Its message loop ends with a quit of code 0, and every loop after it too,
  // whatever else waits in the queue.
  PostMessageA(h, WM_USER, 0, 0);
  // Two rounds show that taking the quit message does not use it up.
  for (int i = 0; i < 2; ++i) {
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(0));
  }
  // It does not come back on a new desktop: no stale window, no new ones.
  ASSERT_TRUE(w95ctl::DesktopStart());
  EXPECT_EQ(FindWindowA("Rec", "Survivor"), nullptr);
  // The new desktop is running, yet this process still cannot create a window on it.
  EXPECT_EQ(Make("Second", WS_OVERLAPPED), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_WINDOW_DESKTOP));
}

TEST_F(WindowModel, AWindowIsNamedByItsTitleWhateverTheTitleHolds) {
  HWND sheet = Make("SAMPLE_DATA_TWO (E:) Properties", WS_OVERLAPPED);
  HWND at = Make("@home", WS_OVERLAPPED);
  HWND digits = Make("42", WS_OVERLAPPED);
  HWND pair = Make("Rec:inner", WS_OVERLAPPED);
  ASSERT_TRUE(sheet && at && digits && pair);
  // A leading "=" makes the rest a title, "Class:title" splits at the first colon, and "@" asks
  // for a class. "Rec:Rec:inner" is thus class Rec with title "Rec:inner". A plain text that is a
  // whole title is found despite its colon.
  const struct {
    const char* text;
    HWND want;
  } cases[] = {
      {"SAMPLE_DATA_TWO (E:) Properties", sheet},
      {"=sample_data_two (e:) properties", sheet},
      {"Rec:SAMPLE_DATA_TWO (E:) Properties", sheet},
      {"=@home", at},
      {"@home", nullptr},  // a class named "home"
      {"=42", digits},
      {"Rec:Rec:inner", pair},
      {"=Rec:inner", pair},
      {"Rec:nothing", nullptr},
      {"=", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(w95ctl::ParseWindow(c.text), c.want) << c.text;
}

TEST_F(WindowModel, CreationFailuresSetTheirErrors) {
  SetLastError(0);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(Make("x", WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TLW_WITH_WSCHILD));
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Recorder;
  wc.lpszClassName = "REC";
  // SetUp registered "Rec"; names differing only in case are the same class.
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
}

// The hooks are lambdas without captures, so their counts have to be globals.
int g_created = 0, g_destroyed = 0, g_resized = 0, g_shown = 0;

TEST_F(WindowModel, HooksSeeCreationResizeShowAndDestruction) {
  static bool added = false;
  // A repeated run in the same process must not add the hooks again, or each event could be
  // counted twice.
  if (!added) {
    w95user::zUserHooks hk;
    hk.pfnCreated = [](HWND) { ++g_created; };
    hk.pfnDestroyed = [](HWND) { ++g_destroyed; };
    hk.pfnResized = [](HWND) { ++g_resized; };
    hk.pfnShown = [](HWND, bool) { ++g_shown; };
    w95user::AddHooks(hk);
    added = true;
  }
  g_created = g_destroyed = g_resized = g_shown = 0;
  HWND p = Make("P", WS_POPUP);
  HWND c = Make("C", WS_CHILD, p, 1);
  EXPECT_EQ(g_created, 2);
  MoveWindow(c, 1, 1, 10, 10, FALSE);
  // The two creations did not count as resizes, although creation sends WM_SIZE.
  EXPECT_EQ(g_resized, 1);
  ShowWindow(p, SW_SHOW);
  EXPECT_EQ(g_shown, 1);
  // Data slots of the other areas stay with the window.
  w95user::CWindow* w = w95user::WindowFromHandle(c);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_pClass->m_strName, "Rec");
  DestroyWindow(p);
  // Destroying P takes its child along, and the hook runs for both.
  EXPECT_EQ(g_destroyed, 2);
}

TEST(NoDesktop, UserInterfaceCallsFailAndFindWindowFindsNothing) {
  // This sets up a machine but starts no desktop. Registering a class still works; creating a
  // window does not.
  w95test::TempMachine m;
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "Lonely";
  ASSERT_TRUE(RegisterClassA(&wc));
  EXPECT_EQ(CreateWindowExA(0, "Lonely", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_WINDOW_DESKTOP));
  EXPECT_EQ(FindWindowA("Lonely", nullptr), nullptr);
  POINT pt;
  EXPECT_FALSE(GetCursorPos(&pt));
  EXPECT_EQ(BroadcastSystemMessageA(BSF_POSTMESSAGE, nullptr, WM_USER, 0, 0), -1);
  // The kernel's own box answers: logged, default button.
  EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

}  // namespace
