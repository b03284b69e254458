// The gallery program on a temporary machine with its desktop, driven from
// this process only through the control API: its own drawing (recorded and
// on screenshots), a scrolled list, a subclassed edit, a dialog with every
// control kind and a property sheet page.
//
// Screenshots land in $W95_SHOTS_DIR when it is set (for a person to look
// at), else in the temporary machine.
#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/dialogs.h>
#include <w95/commctrl.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn, so the gallery starts with the same environment as this process.
extern char** environ;

namespace {

// gtest builds a new fixture for each test, so no test sees the log, windows or settings left by
// another.
class Gallery : public ::testing::Test {
 protected:
  // The steps depend on each other: the machine first, the desktop on it, then the program that
  // opens its window there. A failed ASSERT leaves SetUp early and skips the test body, but
  // TearDown still runs, which is why it checks main_ and pid_.
  void SetUp() override {
    machine_ = std::make_unique<w95test::TempMachine>();
    std::string err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    std::string prog = w95test::BinDir() + "/../tests/w95gallery";
    ASSERT_EQ(::access(prog.c_str(), X_OK), 0) << prog;
    char* argv[] = {const_cast<char*>(prog.c_str()), nullptr};
    // posix_spawn returns the error number itself instead of setting errno, so zero is the success
    // value.
    ASSERT_EQ(posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, argv, environ), 0);
    main_ = w95ctl::WaitForWindow("W95Gallery", "Gallery", 20000);
    ASSERT_NE(main_, nullptr);
    // The window can be found before the program has finished starting, so its own ready line is
    // waited for too.
    ASSERT_TRUE(WaitLog("gallery: ready"));
  }
  // Asks the program to close, gives it about 4 seconds (200 rounds of 20 ms), then kills it. The
  // process is reaped on both ways out, so no zombie is left for the next test.
  void TearDown() override {
    if (main_) w95ctl::Post(main_, WM_CLOSE, 0, 0);
    if (pid_ > 0) {
      int st = 0;
      // Zero means still running. Once this loop has reaped the process, the next waitpid returns
      // -1 rather than 0, so the kill below is skipped and cannot hit a reused process number.
      for (int i = 0; i < 200 && waitpid(pid_, &st, WNOHANG) == 0; ++i) usleep(20000);
      if (waitpid(pid_, &st, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
      }
    }
    // The desktop stops before the machine it was started on is removed.
    w95ctl::DesktopStop();
    machine_.reset();
  }

  // Searches the whole log from its start at each try, so a line written before the call matches
  // at once. A test that waits for the same kind of event twice needs a text that differs, such as
  // result=1 and then result=2.
  bool WaitLog(const std::string& text, unsigned ms = 10000) {
    struct Ctx {
      Gallery* self;
      const std::string* text;
    } ctx{this, &text};
    // The lambda captures nothing and gets its state through the void pointer. ctx may live on the
    // stack because WaitFor is done with it when it returns.
    return w95test::WaitFor(
        ms,
        [](void* p) {
          auto* c = static_cast<Ctx*>(p);
          return c->self->machine_->ReadLog("debug.log").find(*c->text) != std::string::npos;
        },
        &ctx);
  }
  std::string LogText() { return machine_->ReadLog("debug.log"); }

  std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("W95_SHOTS_DIR");
    // A variable that is set but empty counts as unset.
    return (dir && *dir ? std::string(dir) : machine_->Dir()) + "/" + name;
  }

  // A child window of the gallery by class, from the "tree" verb.
  HWND Child(const char* cls) {
    std::string tree;
    if (w95ctl::WindowVerb(main_, "tree", {}, &tree) != 0) return nullptr;
    size_t at = tree.find(std::string("class=\"") + cls + "\"");
    if (at == std::string::npos) return nullptr;
    // The handle is taken from the nearest "0x" ahead of the class name, so the tree text must
    // print a window's handle before its class. With several windows of one class the first in the
    // tree wins.
    size_t start = tree.rfind("0x", at);
    return reinterpret_cast<HWND>(std::strtoull(tree.c_str() + start, nullptr, 16));
  }

  // A snapshot from a fresh listing, to be asked for again after each change. A handle that is not
  // listed gives a default value, not an error.
  w95ctl::zWindowInfo Info(HWND h) {
    std::vector<w95ctl::zWindowInfo> all;
    w95ctl::ListWindows(&all, true);
    for (auto& w : all)
      if (w.hwnd == h) return w;
    return {};
  }

  std::unique_ptr<w95test::TempMachine> machine_;
  pid_t pid_ = -1;
  HWND main_ = nullptr;
};

// The newest BeginPaint paint of a window's record that has operations.
const W95GdiPaint* LastPaint(const std::vector<W95GdiPaint>& paints) {
  // The result points into the caller's vector and is valid only while that vector is alive and
  // unchanged.
  for (auto it = paints.rbegin(); it != paints.rend(); ++it)
    if (it->beginPaint && !it->ops.empty()) return &*it;
  return nullptr;
}

// Owns the surface for its lifetime. cairo returns an error surface rather than null for a file it
// cannot read, so the destructor works in that case too; test Ok() before reading pixels.
struct Png {
  cairo_surface_t* s = nullptr;
  explicit Png(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(s); }
  bool Ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int W() const { return cairo_image_surface_get_width(s); }
  int H() const { return cairo_image_surface_get_height(s); }
  // cairo keeps a pixel as a native 32-bit number with red in bits 16 to 23, while a COLORREF has
  // red in the low byte, so the channels are taken apart and put together again: 0x00FF0000
  // becomes RGB(255, 0, 0). Rows are stride bytes apart, which may be more than 4 * width. x and y
  // must lie inside the image.
  COLORREF At(int x, int y) const {
    uint32_t px;
    std::memcpy(&px, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
  }
};

// Checks the same drawing twice: the record shows which pens, brushes and fonts the program used,
// the screenshot shows which pixels came of them.
TEST_F(Gallery, OwnDrawingIsRecordedAndShot) {
  std::string err;
  ASSERT_TRUE(w95ctl::Update(main_, &err)) << err;
  std::vector<W95GdiPaint> paints;
  ASSERT_TRUE(w95ctl::Paints(main_, &paints, false, &err)) << err;
  const W95GdiPaint* p = LastPaint(paints);
  ASSERT_NE(p, nullptr);
  // The expectations in the loop run only for operations that are found. These flags make a
  // missing operation fail as well.
  bool play = false, roundRect = false, title = false, readout = false, dotted = false, icon = false;
  int segments = 0;
  for (const W95GdiOp& op : p->ops) {
    // The triangle is known by its point count and its tip at (40, 90), so other polygons are not
    // held to its colours.
    if (op.kind == kW95OpPolygon && op.pts.size() == 3 && op.pts[1].x == 40 && op.pts[1].y == 90) {
      play = true;
      EXPECT_EQ(op.brushColour, RGB(0, 255, 0));
      EXPECT_EQ(op.penColour, RGB(0, 0, 0));
    }
    if (op.kind == kW95OpPolygon && (op.pts.size() == 4 || op.pts.size() == 6)) ++segments;
    if (op.kind == kW95OpRoundRect) {
      roundRect = true;
      EXPECT_EQ(op.rect.left, 100);
      EXPECT_EQ(op.rect.bottom, 104);
      EXPECT_EQ(op.cx, 18);
      EXPECT_EQ(op.brushColour, RGB(192, 192, 192));
    }
    if (op.kind == kW95OpText && op.text == "Vellicor Audio Player") {
      title = true;
      EXPECT_EQ(op.fontFace, "Arial");
      // The record keeps both the face the program asked for and the one used in its place.
      EXPECT_EQ(op.fontRealFace, "Liberation Sans");
      // 14 * 96 / 72 is 18.67, rounded to 19. The minus sign means character height, not cell
      // height.
      EXPECT_EQ(op.fontHeight, -19);  // 14 points at 96 dpi
      EXPECT_EQ(op.fontWeight, FW_BOLD);
      EXPECT_EQ(op.bkMode, TRANSPARENT);
    }
    if (op.kind == kW95OpText && op.text == "12:34 Track 5") {
      readout = true;
      // ETO_OPAQUE fills the rectangle with the background colour, which is why the pixel at (202,
      // 26) is expected black further down.
      EXPECT_EQ(op.options, static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED));
      EXPECT_EQ(op.rect.right, 300);
      EXPECT_EQ(op.textColour, RGB(0, 255, 0));
      EXPECT_EQ(op.bkColour, RGB(0, 0, 0));
    }
    if (op.kind == kW95OpRectangle && op.penStyle == PS_DOT) {
      dotted = true;
      EXPECT_TRUE(op.brushNull);
    }
    if (op.kind == kW95OpIcon) icon = true;
  }
  // On failure the six flags print as a row of 0 and 1 in this order, which names the missing
  // operation.
  EXPECT_TRUE(play && roundRect && title && readout && dotted && icon)
      << play << roundRect << title << readout << dotted << icon;
  EXPECT_EQ(segments, 2);

  std::string path = ShotPath("gallery-main.png");
  ASSERT_TRUE(w95ctl::Shot(main_, path, &err)) << err;
  Png png(path);
  ASSERT_TRUE(png.Ok());
  w95ctl::zWindowInfo info = Info(main_);
  // The shot covers the whole window with its frame and caption, not just the client area.
  EXPECT_EQ(png.W(), info.rect.right - info.rect.left);
  EXPECT_EQ(png.H(), info.rect.bottom - info.rect.top);
  // Adjusting an empty rectangle leaves the bare frame, with left and top negative. Subtracting
  // them turns client coordinates into image ones: with a frame of left -4 and top -23, client
  // (25, 90) is read at image (29, 113).
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, info.style, FALSE, info.exStyle);
  auto at = [&](int x, int y) { return png.At(x - frame.left, y - frame.top); };
  EXPECT_EQ(at(25, 90), RGB(0, 255, 0));      // inside the play triangle
  EXPECT_EQ(at(45, 90), GetSysColor(COLOR_3DFACE));  // right of it: the background
  EXPECT_EQ(at(140, 90), RGB(192, 192, 192)); // the round rectangle's face
  EXPECT_EQ(at(100, 76), GetSysColor(COLOR_3DFACE));  // its corner is cut
  EXPECT_EQ(at(202, 26), RGB(0, 0, 0));       // the opaque read-out box
  // Read with png.At, not at(), since the caption lies outside the client area.
  EXPECT_EQ(png.At(5, 5), GetSysColor(COLOR_ACTIVECAPTION));  // the caption bar
}

TEST_F(Gallery, ScrolledListFollowsScrollRequestsAndClicks) {
  HWND list = Child("GalleryList");
  ASSERT_NE(list, nullptr);
  std::string err;
  ASSERT_TRUE(w95ctl::Update(main_, &err)) << err;
  // Passing true empties the record as it is read, so what is read next comes from the scroll
  // alone.
  ASSERT_TRUE(w95ctl::Paints(list, nullptr, true, &err)) << err;
  // A page down scrolls the rows that were shown off the top and paints the
  // uncovered ones.
  ASSERT_TRUE(w95ctl::Send(list, WM_VSCROLL, SB_PAGEDOWN, 0));
  std::vector<W95GdiPaint> paints;
  ASSERT_TRUE(w95ctl::Paints(list, &paints, true, &err)) << err;
  int visible = 0, dy = 0;
  std::set<std::string> texts;
  for (auto& p : paints)
    for (auto& op : p.ops) {
      // The scroll operation carries its distance in pixels, negative when the rows move up.
      if (op.kind == kW95OpScroll) dy = op.pts[0].y;
      if (op.kind == kW95OpText) texts.insert(op.text);
    }
  ASSERT_LT(dy, 0);
  // Rows are 16 pixels high, so a page of six rows gives dy = -96 and 96 / 16 = 6.
  visible = -dy / 16;
  EXPECT_EQ(visible, 6);
  // With six rows to a page the new page runs from row 6 to row 11, and 2 * 6 - 1 = 11.
  EXPECT_TRUE(texts.count("Row " + std::to_string(2 * visible - 1))) << "last row of the new page";
  EXPECT_FALSE(texts.count("Row 0"));  // moved, not painted again
  // The thumb released far down stops at the last page; a further line does nothing.
  ASSERT_TRUE(w95ctl::VScroll(list, "thumb", 1000, &err)) << err;
  ASSERT_TRUE(w95ctl::Paints(list, &paints, true, &err)) << err;
  texts.clear();
  for (auto& p : paints)
    for (auto& op : p.ops)
      if (op.kind == kW95OpText) texts.insert(op.text);
  // The list has 40 rows, so position 1000 is cut to 34 and rows 34 to 39 are shown.
  EXPECT_TRUE(texts.count("Row 39"));
  EXPECT_FALSE(texts.count("Row 40"));
  ASSERT_TRUE(w95ctl::VScroll(list, "down", 0, &err)) << err;
  ASSERT_TRUE(w95ctl::Paints(list, &paints, true, &err)) << err;
  // The list is at its end already, so a line down must cause no painting at all.
  EXPECT_TRUE(paints.empty());
  // Clicks with their keys and a double click (the class has CS_DBLCLKS).
  // The list's client area starts 1 pixel inside its border at (10, 120).
  ASSERT_TRUE(w95ctl::Click(main_, 30, 121 + 2 * 16 + 5, {"shift"}, &err)) << err;
  // The top row is now 40 - 6 = 34. The click lands 5 pixels into the third row shown, which is
  // row 36.
  EXPECT_TRUE(WaitLog("list click row=" + std::to_string(40 - visible + 2) + " shift"));
  ASSERT_TRUE(w95ctl::Click(main_, 30, 121 + 5, {"double"}, &err)) << err;
  // Five pixels into the first row shown, which is row 34.
  EXPECT_TRUE(WaitLog("list double row=" + std::to_string(40 - visible)));
  ASSERT_TRUE(w95ctl::Shot(main_, ShotPath("gallery-list-scrolled.png"), &err)) << err;
}

TEST_F(Gallery, SubclassedEditKeepsEnterForTheProgram) {
  std::string err;
  // The click gives the edit the focus; the keys are addressed to the main window and reach the
  // edit through it.
  ASSERT_TRUE(w95ctl::Click(main_, 210, 128, {}, &err)) << err;
  ASSERT_TRUE(w95ctl::Keys(main_, "Hello{ENTER}", &err)) << err;
  EXPECT_TRUE(WaitLog("edit enter text=Hello"));
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(main_, &d, &err)) << err;
  const w95ctl::zControl* edit = d.Find(201);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text, "Hello");  // Enter did not reach the edit
  EXPECT_TRUE(edit->focus);
  // The caret stands after the five letters typed.
  EXPECT_EQ(edit->selStart, 5);
}

TEST_F(Gallery, DialogWithEveryControlKind) {
  // Posted, not sent: the dialog is modal, and a sent message would be answered only after it had
  // closed.
  ASSERT_TRUE(w95ctl::Post(main_, WM_USER + 1, 0, 0));
  HWND dlg = w95ctl::WaitForWindow(W95_DIALOG_CLASS, "Gallery Dialog", 10000);
  ASSERT_NE(dlg, nullptr);
  EXPECT_FALSE(Info(main_).enabled);  // the owner is disabled while it runs
  std::string err;
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(dlg, &d, &err)) << err;
  std::set<std::string> kinds;
  for (auto& c : d.controls) {
    kinds.insert(c.kind);
    EXPECT_TRUE(c.visible) << c.id;
  }
  for (const char* k : {"defpush", "push", "icon", "text", "groupbox", "autoradio", "autocheckbox", "edit",
                        "listbox", "blackrect"})
    EXPECT_TRUE(kinds.count(k)) << k;
  // The two radio buttons form a group, so choosing 1036 below must also clear 1035.
  EXPECT_EQ(d.Find(1035)->checked, 1);
  EXPECT_EQ(d.Find(1036)->checked, 0);
  EXPECT_EQ(d.Find(1007)->count, 6);
  EXPECT_EQ(d.Find(1000)->text, "Volume One");
  EXPECT_TRUE(d.Find(IDOK)->focus);
  ASSERT_TRUE(w95ctl::Radio(dlg, "1036", &err)) << err;
  ASSERT_TRUE(w95ctl::Check(dlg, "Auto Start", true, &err)) << err;
  ASSERT_TRUE(w95ctl::SetText(dlg, "1000", "New Name", &err)) << err;
  ASSERT_TRUE(w95ctl::Select(dlg, "1007", "Track 3", &err)) << err;
  // d is a copy of the state at the time of the call, so it is read again to see the changes.
  ASSERT_TRUE(w95ctl::Controls(dlg, &d, &err)) << err;
  EXPECT_EQ(d.Find(1035)->checked, 0);
  EXPECT_EQ(d.Find(1036)->checked, 1);
  EXPECT_EQ(d.Find(1001)->checked, 1);
  // List positions count from zero, so "Track 3" is at 2.
  EXPECT_EQ(d.Find(1007)->cursel, 2);
  std::string path = ShotPath("gallery-dialog.png");
  ASSERT_TRUE(w95ctl::Shot(dlg, path, &err)) << err;
  Png png(path);
  ASSERT_TRUE(png.Ok());
  w95ctl::zWindowInfo info = Info(dlg);
  EXPECT_EQ(png.W(), info.rect.right - info.rect.left);
  ASSERT_TRUE(w95ctl::Press(dlg, "OK", &err)) << err;
  // The first dialog must be gone before the second is opened, or the wait by class and title
  // could find the old one.
  ASSERT_TRUE(w95ctl::WaitForGone(dlg, 10000));
  // 1 is IDOK, and the 2 expected after Escape is IDCANCEL.
  EXPECT_TRUE(WaitLog("dialog closed result=1"));
  std::string log = LogText();
  EXPECT_NE(log.find("dialog name changed"), std::string::npos);
  // One line holds all four changes made through the control API, which shows that the program
  // itself reads them back from its controls.
  EXPECT_NE(log.find("dialog ok slot=1 auto=1 name=New Name item=Track 3"), std::string::npos) << log;
  // The keyboard: Escape is Cancel.
  ASSERT_TRUE(w95ctl::Post(main_, WM_USER + 1, 0, 0));
  dlg = w95ctl::WaitForWindow(W95_DIALOG_CLASS, "Gallery Dialog", 10000);
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(w95ctl::Keys(dlg, "{ESC}", &err)) << err;
  EXPECT_TRUE(WaitLog("dialog closed result=2"));
  // The desktop learns of the owner enabled again on the program's own link,
  // ahead of the answer to a message sent to it: once answered, it is known.
  ASSERT_TRUE(w95ctl::Send(main_, WM_NULL, 0, 0));
  EXPECT_TRUE(Info(main_).enabled);
}

TEST_F(Gallery, PropertySheetPage) {
  // Posted for the same reason as the dialog: the test has to work with the sheet while it is
  // open.
  ASSERT_TRUE(w95ctl::Post(main_, WM_USER + 2, 0, 0));
  HWND sheet = w95ctl::WaitForWindow(W95_DIALOG_CLASS, "Changer (F:) Properties", 10000);
  ASSERT_NE(sheet, nullptr);
  // The page's reference count is 1 while the sheet lives and must be back at 0 when it has
  // closed.
  EXPECT_TRUE(WaitLog("page made refs=1"));
  EXPECT_TRUE(WaitLog("page init lParam=1234"));
  std::string err;
  w95ctl::zDialog d;
  ASSERT_TRUE(w95ctl::Controls(sheet, &d, &err)) << err;
  // An ASSERT, since the next lines index the first page.
  ASSERT_EQ(d.pages.size(), 1u);
  EXPECT_EQ(d.pages[0].title, "Volume Setting");
  EXPECT_TRUE(d.pages[0].current);
  ASSERT_NE(d.Find(1000), nullptr);
  EXPECT_EQ(d.Find(1000)->depth, 1);  // inside the page
  EXPECT_EQ(d.Find(1000)->text, "My Volume");
  EXPECT_EQ(d.Find(1001)->checked, 1);
  EXPECT_EQ(d.Find(1007)->items, std::vector<std::string>{"VOLUME_01"});
  ASSERT_NE(d.Find(IDAPPLY), nullptr);
  EXPECT_FALSE(d.Find(IDAPPLY)->enabled);  // nothing changed yet
  // A name of 33 letters brings the program's notice but is not cut: the apply lines below expect
  // it whole.
  std::string longName(33, 'N');
  ASSERT_TRUE(w95ctl::SetText(sheet, "1000", longName, &err)) << err;
  EXPECT_TRUE(WaitLog("page name too long"));
  ASSERT_TRUE(w95ctl::Controls(sheet, &d, &err)) << err;
  EXPECT_TRUE(d.Find(IDAPPLY)->enabled);
  ASSERT_TRUE(w95ctl::Shot(sheet, ShotPath("gallery-sheet.png"), &err)) << err;
  // Apply saves and leaves the sheet open, and the button goes grey again until the next change.
  ASSERT_TRUE(w95ctl::Press(sheet, "Apply", &err)) << err;
  EXPECT_TRUE(WaitLog("page apply name=" + longName + " auto=1 player=0"));
  ASSERT_TRUE(w95ctl::Controls(sheet, &d, &err)) << err;
  EXPECT_FALSE(d.Find(IDAPPLY)->enabled);
  // A further change, so that the apply line written on OK has player=1 and cannot be mistaken for
  // the earlier one in the log.
  ASSERT_TRUE(w95ctl::Check(sheet, "1002", true, &err)) << err;
  ASSERT_TRUE(w95ctl::Press(sheet, "OK", &err)) << err;
  EXPECT_TRUE(WaitLog("page apply name=" + longName + " auto=1 player=1"));
  EXPECT_TRUE(WaitLog("sheet closed result=1 refs=0"));
  EXPECT_TRUE(w95ctl::WaitForGone(sheet, 10000));
}

}  // namespace
