// The player program as a person meets it: the sample changer scanned into
// the catalogue, the desktop running, zrcplay.exe started; everything is
// driven through the desktop's control API and read back from the window
// list, the recorded paints, boxes and screenshots.
#include "player_desktop.h"

namespace {

using namespace playertest;

class PlayerProgramTest : public PlayerDesktopTest {
 protected:
  // Next CD to the audio disc of slot 1, then play, and wait until playing.
  void PlayAudioDisc(HWND hwnd, std::map<int, TChild>& kids) {
    std::string last;
    ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "01", &last)) << last;
    ASSERT_TRUE(Click(kids[kidNextCd].hwnd));
    ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "03", &last)) << last;  // its three tracks
    std::vector<W95GdiPaint> none;
    w95ctl::Paints(kids[kidStatus].hwnd, &none, true);
    ASSERT_TRUE(Click(kids[kidPlay].hwnd));
    ASSERT_TRUE(WaitText(kids[kidStatus].hwnd, "ELAPSED:"));
    (void)hwnd;
  }

  // Switches to the playlist mode and opens the audio disc of slot 1 in the
  // tree (a click on its marker).
  void OpenAudioDisc(std::map<int, TChild>& kids) {
    HWND hwndTree = kids[kidTree].hwnd;
    int cxTree = kids[kidTree].rect.right - kids[kidTree].rect.left;
    ASSERT_TRUE(Click(kids[kidPlaylistMode].hwnd));  // "Playlist"
    ASSERT_TRUE(WaitText(hwndTree, "Audio CD"));
    POINT pt{};
    ASSERT_TRUE(TextAt(hwndTree, "Audio CD", &pt));
    ASSERT_TRUE(w95ctl::Click(hwndTree, cxTree * 15 / 100, pt.y + 4));
  }
};

TEST_F(PlayerProgramTest, StartsShowsItsWindowAndPlaysWithTheClock) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::vector<w95ctl::zWindowInfo> wins;
  ASSERT_TRUE(w95ctl::ListWindows(&wins));
  int cPlayers = 0;
  for (const auto& w : wins) {
    if (w.className != "Quillvane") continue;
    cPlayers++;
    EXPECT_EQ(w.title, "VELLICOR Audio Player");
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              (DWORD)(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  }
  EXPECT_EQ(cPlayers, 1);
  // Found by the title other programs look for, whatever its case.
  EXPECT_EQ(w95ctl::FindWindow(nullptr, "Vellicor Audio Player"), hwnd);

  std::map<int, TChild> kids = Children(hwnd);
  ASSERT_TRUE(kids.count(kidStatus) && kids.count(kidPlay) && kids.count(kidNextCd));
  // The plain mode at start shows the top panel only: the window is as high
  // as the top panel, its caption and its border.
  RECT rcTop = Children(hwnd)[1000].rect;
  RECT rcMain{};
  for (const auto& w : wins)
    if (w.hwnd == hwnd) rcMain = w.rect;
  EXPECT_EQ(rcMain.bottom - rcMain.top, (rcTop.bottom - rcTop.top) + 18 + 1);

  // Slot 0 holds a data disc: the panel says so and shows one item.
  std::string last;
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "01", &last)) << last;

  std::string shot = m_machine.Dir() + "/player.png";
  ASSERT_TRUE(w95ctl::Shot(hwnd, shot));
  // The status panel's pixels: black inside its frame, the captions of
  // column 0 in light grey with no green, the read-out's "01" in green.
  std::string panel = m_machine.Dir() + "/status.png";
  ASSERT_TRUE(w95ctl::Shot(kids[kidStatus].hwnd, panel));
  TPng png(panel);
  ASSERT_TRUE(png.Ok());
  EXPECT_EQ(png.At(png.W() / 2, 2), RGB(0, 0, 0));
  std::vector<COLORREF> captions = png.Region(25, 180, 80, 920), readout = png.Region(550, 790, 390, 920);
  EXPECT_GT(std::count(captions.begin(), captions.end(), RGB(192, 192, 192)), 30);
  EXPECT_EQ(std::count(captions.begin(), captions.end(), RGB(0, 255, 0)), 0);
  EXPECT_GT(std::count(readout.begin(), readout.end(), RGB(0, 255, 0)), 100);

  // Next CD (the audio disc in slot 1), then play: the elapsed time moves
  // with the machine's clock.
  PlayAudioDisc(hwnd, kids);
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0001", &last, false)) << last;
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0002", &last, false)) << last;
  // The sample's tracks last three seconds: the drive goes on to track 2,
  // and the panel follows with its title and a new elapsed time.
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitText(kids[kidStatus].hwnd, "Track 2"));
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0000", &last, false)) << last;
  // Playing: the mode buttons are disabled (grey caption), the track buttons not.
  EXPECT_EQ(TextColour(kids[kidMode].hwnd, "Mode"), (long)RGB(128, 128, 128));
  EXPECT_EQ(TextColour(kids[kidPrevTrack].hwnd, "|<<"), (long)RGB(0, 0, 0));
}

TEST_F(PlayerProgramTest, SuspendFromAnotherProgramFreezesTheDisplayUntilResume) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  std::string last;
  PlayAudioDisc(hwnd, kids);
  Advance(2000, hwnd);
  ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0002", &last, false)) << last;

  // PLAYCMD_SUSPEND, sent as the manager engine does before a mount.
  LRESULT lr = -1;
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_USER, 1, 0, &lr));
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "00", &last)) << last;
  // Status 9: every transport button is disabled, the track buttons too.
  EXPECT_EQ(TextColour(kids[kidPrevTrack].hwnd, "|<<"), (long)RGB(128, 128, 128));
  Advance(3000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "00", &last)) << last;

  // PLAYCMD_RESUME: stopped, the queue reloaded from the device, polling on:
  // the panel counts the tracks of the CD in the drive again.
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_USER, 2, 0, &lr));
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "03", &last)) << last;
  EXPECT_EQ(TextColour(kids[kidPrevTrack].hwnd, "|<<"), (long)RGB(0, 0, 0));
}

TEST_F(PlayerProgramTest, SecondStartBringsTheFirstWindowForwardAndEnds) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  std::string cmd = "c:\\zrcmgr95\\zrcplay.exe F:\\";
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, "c:\\", &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD dw = 99;
  GetExitCodeProcess(pi.hProcess, &dw);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(dw, 0u);
  std::vector<w95ctl::zWindowInfo> wins;
  ASSERT_TRUE(w95ctl::ListWindows(&wins));
  int c = 0;
  for (const auto& w : wins) {
    if (w.className != "Quillvane") continue;
    c++;
    EXPECT_FALSE(w.iconic);
    EXPECT_TRUE(w.visible);
  }
  EXPECT_EQ(c, 1);
  // The other player was not started for the second start's drive.
  EXPECT_EQ(w95ctl::Log("program").find("cdplayer"), std::string::npos);
}

TEST_F(PlayerProgramTest, CloseWhilePlayingAsksAndNoKeepsPlaying) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  std::string last;
  PlayAudioDisc(hwnd, kids);
  Advance(1000, hwnd);
  ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0001", &last, false)) << last;

  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.caption, "Warning");
  EXPECT_EQ(box.text, "VELLICOR Audio Player is still playing ...\nDo you want to stop it?");
  EXPECT_EQ(box.style & (MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL), (UINT)(MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL));
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO, box.id));
  Advance(1000, hwnd);
  EXPECT_TRUE(WaitReadout(kids[kidStatus].hwnd, "0002", &last, false)) << last;
  EXPECT_NE(w95ctl::FindWindow("Quillvane", nullptr), nullptr);

  // Yes stops play and the window goes.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 20000));
}

TEST_F(PlayerProgramTest, DestroyFromTheManagerEndsWithoutAQuestion) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_DESTROY, 0, 0));
  EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 20000));
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

namespace {

TEST_F(PlayerProgramTest, RescanPromptAsksAndTheAnswersAreCarriedOut) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::string last;
  std::map<int, TChild> kids = Children(hwnd);
  ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "01", &last)) << last;

  // The prompt for a missing CD, as the model posts it; No warns and leaves
  // the catalogue as it is.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 0));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.caption, "Warning");
  EXPECT_EQ(box.text,
            "An expected CD was missing from the cartridge.\nWould you like to scan the CDs to make sure\nyour "
            "system is up to date? ");
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO, box.id));
  w95ctl::zBox warn;
  ASSERT_TRUE(w95ctl::WaitForBox(&warn));
  EXPECT_EQ(warn.text, "Certain functions may not work\ncorrectly if the system is not\nup to date.");
  EXPECT_EQ(warn.style & MB_ICONEXCLAMATION, (UINT)MB_ICONEXCLAMATION);
  ASSERT_TRUE(w95ctl::AnswerBox(IDOK, warn.id));

  // The prompt after an eject; Yes rescans the changer without a failure.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 1));
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text,
            "The CD database may not be up to date\nbecause of the eject. Would you like \nto scan the CDs to make "
            "sure your    \nsystem is up to date?                  ");
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  // The player answers again once the scan is done, with no further box.
  LRESULT lr = 0;
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr));
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  EXPECT_NE(w95ctl::Log("box").find("because of the eject"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(PlayerProgramTest, PlaylistModeShowsBothPanelsWithTheCataloguedDiscs) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  ASSERT_TRUE(Click(kids[1036].hwnd));  // "Playlist"
  RECT rcTop = kids[1000].rect, rcBottom = kids[1001].rect;
  bool tExpanded = false;
  for (int i = 0; i < 400 && !tExpanded; i++) {
    std::vector<w95ctl::zWindowInfo> wins;
    w95ctl::ListWindows(&wins);
    for (const auto& w : wins)
      if (w.hwnd == hwnd)
        tExpanded = w.rect.bottom - w.rect.top ==
                    (rcTop.bottom - rcTop.top) + (rcBottom.bottom - rcBottom.top) + 18 + 1;
    if (!tExpanded && i % 8 == 0) W95ClockAdvance(250);  // the tick sizes the window by the mode
    if (!tExpanded) w95test::WaitFor(25, [](void*) { return false; }, nullptr);
  }
  EXPECT_TRUE(tExpanded);
  // The tree lists the cartridge of loose discs, expanded, with its CDs by
  // the names the scan gave them; the labels show the selection.
  EXPECT_TRUE(WaitText(kids[1006].hwnd, "Current CDs"));
  EXPECT_TRUE(WaitText(kids[1006].hwnd, "SAMPLE_DATA_ONE"));
  EXPECT_TRUE(WaitText(kids[1021].hwnd, "All"));
  EXPECT_TRUE(WaitText(kids[1022].hwnd, "Untitled"));
  EXPECT_TRUE(WaitText(kids[2 + 1000].hwnd, "Playlist"));

  // Help opens the player's help file at its context.
  ASSERT_TRUE(Click(kids[1012].hwnd));
  EXPECT_TRUE(w95ctl::WaitForLog("help", "zrcmgr.hlp"));
}

}  // namespace

namespace {

TEST_F(PlayerProgramTest, PlaylistEditedSavedAndOpenedAgainHoldsTheRowsShown) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndTree = kids[1006].hwnd, hwndEntries = kids[1005].hwnd;
  int cxTree = kids[1006].rect.right - kids[1006].rect.left;

  // Open the audio disc of slot 1, select its three tracks (a click, then a
  // Shift-click) and add them to the playlist.
  ASSERT_NO_FATAL_FAILURE(OpenAudioDisc(kids));
  ASSERT_TRUE(WaitText(hwndTree, "Track 3"));
  POINT pt1{}, pt3{};
  ASSERT_TRUE(TextAt(hwndTree, "Track 1", &pt1));
  ASSERT_TRUE(TextAt(hwndTree, "Track 3", &pt3));
  ASSERT_TRUE(w95ctl::Click(hwndTree, cxTree * 5 / 100, pt1.y + 4));
  ASSERT_TRUE(w95ctl::Click(hwndTree, cxTree * 5 / 100, pt3.y + 4, {"shift"}));
  ASSERT_TRUE(Click(kids[1024].hwnd));  // "Add"
  ASSERT_TRUE(WaitText(hwndEntries, "Track 3"));
  EXPECT_EQ(CountText(hwndEntries, "Track 1") + CountText(hwndEntries, "Track 2") + CountText(hwndEntries, "Track 3"), 3);

  // Delete the middle entry, name the playlist and save it.
  POINT pt2{};
  ASSERT_TRUE(TextAt(hwndEntries, "Track 2", &pt2));
  ASSERT_TRUE(w95ctl::Click(hwndEntries, pt2.x + 2, pt2.y + 4));
  ASSERT_TRUE(Click(kids[1025].hwnd));  // "Delete"
  for (int i = 0; i < 200 && CountText(hwndEntries, "Track 2") != 0; i++)
    w95test::WaitFor(25, [](void*) { return false; }, nullptr);
  EXPECT_EQ(CountText(hwndEntries, "Track 2"), 0);
  ASSERT_TRUE(Click(kids[1030].hwnd));  // the name field takes the keys
  ASSERT_TRUE(w95ctl::Keys(hwnd, "Mix"));
  ASSERT_TRUE(Click(kids[1033].hwnd));  // "Save"
  ASSERT_TRUE(WaitText(kids[1022].hwnd, "Mix"));
  ASSERT_TRUE(WaitText(kids[1027].hwnd, "Mix"));

  // A new playlist empties the entries; opening "Mix" again shows the two
  // rows that were saved, and nothing of the row deleted before.
  ASSERT_TRUE(Click(kids[1031].hwnd));  // "New"
  ASSERT_TRUE(WaitText(kids[1022].hwnd, "Untitled"));
  EXPECT_EQ(CountText(hwndEntries, "Track 1"), 0);
  POINT pt{};
  ASSERT_TRUE(TextAt(kids[1027].hwnd, "Mix", &pt));
  ASSERT_TRUE(w95ctl::Click(kids[1027].hwnd, pt.x + 2, pt.y + 4, {"double"}));
  ASSERT_TRUE(WaitText(hwndEntries, "Track 3"));
  EXPECT_EQ(CountText(hwndEntries, "Track 1"), 1);
  EXPECT_EQ(CountText(hwndEntries, "Track 2"), 0);
  EXPECT_EQ(CountText(hwndEntries, "Track 3"), 1);
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

namespace {

// The top of the volume meter's green bar in its newest full paint.
int MeterTop(HWND hwndMeter) {
  int top = -1;
  for (const W95GdiOp& op : NewestFullPaint(hwndMeter).ops)
    if (op.kind == kW95OpRoundRect || op.kind == kW95OpRectangle)
      if (op.brushColour == RGB(0, 255, 0)) top = op.rect.top;
  return top;
}

TEST_F(PlayerProgramTest, HeldVolumeButtonRepeatsUntilReleased) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndMeter = kids[1003].hwnd, hwndDown = kids[1008].hwnd;
  int nTop0 = MeterTop(hwndMeter);
  ASSERT_GE(nTop0, 0);
  // Each step repaints the band of the meter between two levels.
  std::vector<W95GdiPaint> paints;
  auto bands = [&] {
    w95ctl::Paints(hwndMeter, &paints);
    int c = 0;
    for (const W95GdiPaint& p : paints)
      if (p.beginPaint && p.paintRect.bottom - p.paintRect.top < 40) c++;
    return c;
  };
  // Held for a second of the clock: one step at once and one every 200 ms.
  // Each advance is waited for until its step was painted.
  ASSERT_TRUE(w95ctl::Click(hwndDown, 5, 5, {"down"}));
  for (int i = 0; i < 4; i++) {
    W95ClockAdvance(250);
    struct Ctx {
      decltype(bands)* pBands;
      int nWant;
    } ctx{&bands, 1 + i};
    EXPECT_TRUE(w95test::WaitFor(10000, [](void* p) {
      auto* c = static_cast<Ctx*>(p);
      return (*c->pBands)() >= c->nWant;
    }, &ctx)) << "no repeat step after advance " << i << ": " << bands() << " bands of " << paints.size() << " paints";
  }
  ASSERT_TRUE(w95ctl::Click(hwndDown, 5, 5, {"up"}));
  int cBands = bands();
  // 1 + at least 3 repeats, each repainting one band.
  EXPECT_GE(cBands, 4);
  EXPECT_LE(cBands, 6);
  // Released: the clock moving on changes the volume no more.
  size_t cBefore = paints.size();
  for (int i = 0; i < 4; i++) W95ClockAdvance(250);
  LRESULT lr = 0;
  w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr);
  w95ctl::Paints(hwndMeter, &paints);
  EXPECT_EQ(paints.size(), cBefore);
}

}  // namespace

namespace {

TEST_F(PlayerProgramTest, TrackTitleRenamedInPlace) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndTree = kids[1006].hwnd;
  ASSERT_NO_FATAL_FAILURE(OpenAudioDisc(kids));
  ASSERT_TRUE(WaitText(hwndTree, "Track 2"));
  POINT pt{};
  ASSERT_TRUE(TextAt(hwndTree, "Track 2", &pt));

  // A click on the title opens the field over it with the title; a name of
  // 33 characters is refused and the field stays open.
  ASSERT_TRUE(w95ctl::Click(hwndTree, pt.x + 4, pt.y + 4));
  std::map<int, TChild> now = Children(hwnd);
  ASSERT_TRUE(now[1035].visible);
  ASSERT_TRUE(w95ctl::Keys(hwnd, "{END}" + std::string(26, 'x') + "{ENTER}"));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text, "The entry name must be less that 32 characters!");
  ASSERT_TRUE(w95ctl::AnswerBox(IDOK, box.id));
  EXPECT_TRUE(Children(hwnd)[1035].visible);

  // Cut back to 32 characters: the question names both titles; Yes renames.
  ASSERT_TRUE(w95ctl::Keys(hwnd, "{BACKSPACE}{ENTER}"));
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  std::string strNew = "Track 2" + std::string(25, 'x');
  EXPECT_EQ(box.text, "Do you want to change the entry name\nfrom 'Track 2' to '" + strNew + "'?");
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  // The row shows the new title (cut with "..." to its cell).
  bool tShown = false;
  for (int i = 0; i < 200 && !tShown; i++) {
    for (const W95GdiOp& op : NewestFullPaint(hwndTree).ops)
      tShown |= op.kind == kW95OpText && op.text.rfind("Track 2xx", 0) == 0;
    if (!tShown) w95test::WaitFor(25, [](void*) { return false; }, nullptr);
  }
  EXPECT_TRUE(tShown);
  EXPECT_FALSE(Children(hwnd)[1035].visible);
}

TEST_F(PlayerProgramTest, RescanPromptWaitsForTheFocusAndAsksOnce) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  // Another program's window takes the focus.
  W95RegisterControlClasses();
  HWND hwndOther = CreateWindowExA(0, "static", "Other", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 50, nullptr,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(hwndOther, nullptr);
  SetForegroundWindow(hwndOther);
  SetFocus(hwndOther);
  LRESULT lr = 0;
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr));
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 0));
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 1));
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr));
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
  // The user clicks into the player: the latest prompt is asked, once.
  ASSERT_TRUE(Click(kids[1002].hwnd));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_NE(box.text.find("because of the eject"), std::string::npos) << box.text;
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO, box.id));
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_NE(box.text.find("Certain functions"), std::string::npos);
  ASSERT_TRUE(w95ctl::AnswerBox(IDOK, box.id));
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr));
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
  DestroyWindow(hwndOther);
}

}  // namespace
