// What the player's window shows is what is true: its read-out and labels
// read back as pixels from screenshots, compared with the same picture drawn
// whole; and where the window is placed on start.
#include "player_desktop.h"

#include "DBREC.h"

namespace {

using namespace playertest;

// The read-out within the status panel, in thousandths of the panel.
std::vector<COLORREF> Readout(const TPng& png) { return png.Region(540, 800, 380, 930); }

int CountGreen(const std::vector<COLORREF>& v) {
  return (int)std::count(v.begin(), v.end(), RGB(0, 255, 0));
}

// The sample changer with a long first audio disc in slot 1: tracks of 75,
// 2 and 2 seconds (the samples last three seconds at most).
class PlayerDrawing : public PlayerDesktopTest {
 protected:
  void PrepareChanger() override {
    fs::path discs = fs::path(m_machine.Dir()) / "changer" / "discs";
    const size_t kcbFrame = 2352;
    const size_t cFrames = (75 + 2 + 2) * 75;
    {
      std::ofstream bin(discs / "audio1.bin", std::ios::binary | std::ios::trunc);
      ASSERT_TRUE(bin.good());
    }
    fs::resize_file(discs / "audio1.bin", cFrames * kcbFrame);
    std::ofstream cue(discs / "audio1.cue", std::ios::trunc);
    cue << "REM a long audio disc\nFILE \"audio1.bin\" BINARY\n"
           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 01 01:15:00\n"
           "  TRACK 03 AUDIO\n    INDEX 01 01:17:00\n";
    ASSERT_TRUE(cue.good());
  }

  // Next CD to the long disc, then play, and wait until playing.
  void PlayLongDisc(std::map<int, TChild>& kids) {
    std::string last;
    ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "01", &last)) << last;
    ASSERT_TRUE(Click(kids[kidNextCd].hwnd));
    ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "03", &last)) << last;
    ASSERT_TRUE(Click(kids[kidPlay].hwnd));
    ASSERT_TRUE(WaitText(kids[kidStatus].hwnd, "ELAPSED:"));
  }

  // Moves the clock on by a jump, then tick by tick until the read-out (as
  // painted) shows the text.
  bool AdvanceTo(HWND hwnd, HWND hwndStatus, unsigned msJump, const std::string& want) {
    std::string last;
    if (msJump > 0) {
      W95ClockAdvance(msJump);
      w95ctl::Update(hwnd);
    }
    for (int i = 0; i < 400; i++) {
      std::vector<W95GdiPaint> paints;
      w95ctl::Paints(hwndStatus, &paints);
      for (auto it = paints.rbegin(); it != paints.rend(); ++it) {
        std::string s = DecodeReadout(*it);
        if (!s.empty()) {
          last = s;
          break;
        }
      }
      if (last == want) return true;
      Advance(250, hwnd);
    }
    ADD_FAILURE() << "read-out " << last << ", not " << want;
    return false;
  }

  // The read-out as the screen shows it now, and as it shows it once the
  // panel was drawn afresh (hidden and shown again).
  void ShownAndRedrawn(HWND hwndStatus, const std::string& name, std::vector<COLORREF>* pShown,
                       std::vector<COLORREF>* pRedrawn) {
    TPng shown(Shot(hwndStatus, name));
    ASSERT_TRUE(shown.Ok());
    *pShown = Readout(shown);
    std::vector<W95GdiPaint> none;
    w95ctl::Paints(hwndStatus, &none, true);
    ASSERT_EQ(w95ctl::WindowVerb(hwndStatus, "__show", {std::to_string(SW_HIDE)}), 0);
    ASSERT_EQ(w95ctl::WindowVerb(hwndStatus, "__show", {std::to_string(SW_SHOW)}), 0);
    TPng redrawn(Shot(hwndStatus, name + "-redrawn"));
    ASSERT_TRUE(redrawn.Ok());
    // The panel was painted whole again.
    bool tWhole = false;
    std::vector<W95GdiPaint> paints;
    w95ctl::Paints(hwndStatus, &paints);
    for (const W95GdiPaint& p : paints)
      tWhole |= p.beginPaint && p.paintRect.right - p.paintRect.left >= redrawn.W() &&
                p.paintRect.bottom - p.paintRect.top >= redrawn.H();
    ASSERT_TRUE(tWhole);
    *pRedrawn = Readout(redrawn);
  }
};

TEST_F(PlayerDrawing, StopAfterAMinuteShowsTheTrackCountAgain) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndStatus = kids[kidStatus].hwnd;
  std::string last;
  ASSERT_TRUE(WaitReadout(hwndStatus, "01", &last)) << last;
  ASSERT_TRUE(Click(kids[kidNextCd].hwnd));
  ASSERT_TRUE(WaitReadout(hwndStatus, "03", &last)) << last;
  TPng before(Shot(hwndStatus, "three-tracks"));
  ASSERT_TRUE(before.Ok());
  std::vector<COLORREF> three = Readout(before);
  ASSERT_GT(CountGreen(three), 50);
  // Play past a minute (01:03 has the digits of 3 where the count has its
  // own), then stop: the panel shows the three tracks again.
  ASSERT_TRUE(Click(kids[kidPlay].hwnd));
  ASSERT_TRUE(WaitText(hwndStatus, "ELAPSED:"));
  ASSERT_TRUE(AdvanceTo(hwnd, hwndStatus, 62000, "0103"));
  ASSERT_TRUE(Click(kids[kidStop].hwnd));
  ASSERT_TRUE(WaitReadout(hwndStatus, "03", &last)) << last;
  Advance(500, hwnd);
  TPng after(Shot(hwndStatus, "three-tracks-again"));
  ASSERT_TRUE(after.Ok());
  EXPECT_TRUE(Readout(after) == three);
}

TEST_F(PlayerDrawing, ElapsedTimeCarriesIntoTheTensAndTheMinutes) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndStatus = kids[kidStatus].hwnd;
  PlayLongDisc(kids);
  std::vector<COLORREF> previous;
  const struct {
    unsigned msJump;
    const char* ksz;
  } steps[] = {{8000, "0009"}, {0, "0010"}, {48000, "0059"}, {0, "0100"}};
  for (const auto& st : steps) {
    const char* ksz = st.ksz;
    ASSERT_TRUE(AdvanceTo(hwnd, hwndStatus, st.msJump, ksz));
    std::vector<COLORREF> shown, redrawn;
    ShownAndRedrawn(hwndStatus, std::string("elapsed-") + ksz, &shown, &redrawn);
    EXPECT_TRUE(shown == redrawn) << ksz;
    EXPECT_FALSE(shown == previous) << ksz;
    EXPECT_GT(CountGreen(shown), 100) << ksz;
    previous = shown;
  }
}

TEST_F(PlayerDrawing, APlaylistOfOverAHundredEntriesStartsAtNoughtElapsed) {
  // "Big": 102 entries of the long disc's three tracks, as a session
  // before this one saved them.
  {
    CErrorMgr errMgr("ERROR.TXT", 0);
    u16 e = 0;
    CRecVol vol;
    {
      CDbSession vols(&errMgr, keDbVol, &e);
      ASSERT_EQ(e, 0);
      ASSERT_EQ(vols.EGet(keVolIdxSlot, &vol, (u32)1), 0);
    }
    CDbSession plays(&errMgr, keDbPlay, &e);
    ASSERT_EQ(e, 0);
    for (u32 i = 0; i < 102; i++) {
      CRecPlay rec;
      std::memcpy(rec.achVolKey, vol.achKey, sizeof(rec.achVolKey));
      std::strcpy(rec.achPlaylist, "Big");
      rec.u32Entry = i;
      rec.u32Track = i % 3 + 1;
      ASSERT_EQ(plays.EInsert(&rec), 0) << i;
    }
  }
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndStatus = kids[kidStatus].hwnd;
  ASSERT_TRUE(Click(kids[kidPlaylistMode].hwnd));
  ASSERT_TRUE(WaitText(kids[kidSavedLists].hwnd, "Big"));
  POINT pt{};
  ASSERT_TRUE(TextAt(kids[kidSavedLists].hwnd, "Big", &pt));
  ASSERT_TRUE(w95ctl::Click(kids[kidSavedLists].hwnd, pt.x + 2, pt.y + 4, {"double"}));
  ASSERT_TRUE(WaitText(kids[kidPlaylistValue].hwnd, "Big"));
  // Stopped: the count of entries, two digits of it.
  std::string last;
  ASSERT_TRUE(WaitReadout(hwndStatus, "02", &last)) << last;
  ASSERT_TRUE(Click(kids[kidPlay].hwnd));
  ASSERT_TRUE(WaitText(hwndStatus, "ELAPSED:"));
  ASSERT_TRUE(AdvanceTo(hwnd, hwndStatus, 0, "0000"));
  std::vector<COLORREF> shown, redrawn;
  ShownAndRedrawn(hwndStatus, "big-started", &shown, &redrawn);
  EXPECT_TRUE(shown == redrawn);
  EXPECT_GT(CountGreen(shown), 100);
}

TEST_F(PlayerDrawing, ALabelGivenAShorterTextShowsOnlyThatText) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  ASSERT_TRUE(Click(kids[kidPlaylistMode].hwnd));
  HWND hwndCart = kids[kidCartridgeValue].hwnd;
  ASSERT_TRUE(WaitText(hwndCart, "All"));
  ASSERT_TRUE(WaitText(kids[kidPlaylistValue].hwnd, "Untitled"));
  TPng all(Shot(hwndCart, "all"));
  ASSERT_TRUE(all.Ok());
  // Every pixel of the labels is painted: the panel's grey or the text's
  // colour, none of the light grey of a window left unpainted.
  for (int id : {1019, 1020, (int)kidCartridgeValue, (int)kidPlaylistValue}) {
    TPng label(Shot(kids[id].hwnd, "label-" + std::to_string(id)));
    ASSERT_TRUE(label.Ok());
    EXPECT_EQ(label.Count(RGB(192, 192, 192)), 0) << id;
    EXPECT_GT(label.Count(RGB(128, 128, 128)), label.W() * label.H() / 2) << id;
  }
  // "All", "Current", "All" again: the same pixels as the first time.
  ASSERT_TRUE(Click(kids[kidShow].hwnd));
  ASSERT_TRUE(WaitText(hwndCart, "Current"));
  std::vector<W95GdiPaint> none;
  w95ctl::Paints(hwndCart, &none, true);
  ASSERT_TRUE(Click(kids[kidShow].hwnd));
  ASSERT_TRUE(WaitText(hwndCart, "All"));
  TPng again(Shot(hwndCart, "all-again"));
  ASSERT_FALSE(Shot(hwnd, "playlist-mode").empty());
  ASSERT_TRUE(again.Ok());
  EXPECT_TRUE(again.Region(0, 1000, 0, 1000) == all.Region(0, 1000, 0, 1000));
  EXPECT_GT(again.Count(RGB(0, 255, 0)), 10);
}

// Where the window stands after a start with a saved position.
class PlayerPlacement : public PlayerDesktopTest {
 protected:
  void SavePosition(i32 x, i32 y) {
    CErrorMgr errMgr("ERROR.TXT", 0);
    u16 e = 0;
    CDbSession cfg(&errMgr, keDbCfg, &e);
    ASSERT_EQ(e, 0);
    CRecCfg rec;
    if (cfg.EGet(0, &rec, kszCfgKeyAudioXY) == 0) {
      ASSERT_EQ(cfg.EDelete(0), 0);
    }
    u8 ab[8];
    std::memcpy(ab, &x, 4);
    std::memcpy(ab + 4, &y, 4);
    CRecCfg pos(kszCfgKeyAudioXY, ab, sizeof(ab));
    ASSERT_EQ(cfg.EInsert(&pos), 0);
  }
};

TEST_F(PlayerPlacement, TheSavedPlaceIsKeptOnTheScreen) {
  const int cxScreen = GetSystemMetrics(SM_CXSCREEN), cyScreen = GetSystemMetrics(SM_CYSCREEN);
  const int cyCaption = GetSystemMetrics(SM_CYCAPTION);
  // The window's size, from a first start at the saved place (40, 30).
  SavePosition(40, 30);
  PROCESS_INFORMATION pi = {};
  HWND hwnd = StartPlayer("", &pi);
  ASSERT_NE(hwnd, nullptr);
  RECT rc = Info(hwnd).rect;
  EXPECT_EQ(rc.left, 40);
  EXPECT_EQ(rc.top, 30);
  const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
  ASSERT_GT(cx, 2 * cyCaption);
  // The window is placed expanded and then made compact from the bottom.
  RECT rcBottom = Children(hwnd)[1001].rect;
  const int cyExpanded = cy + (rcBottom.bottom - rcBottom.top);
  // Closed by the user, the window saves its place over whatever another
  // program saved meanwhile.
  SavePosition(200, 150);
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  ASSERT_EQ(WaitExit(pi), 0);
  hwnd = StartPlayer("", &pi);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(Info(hwnd).rect.left, 40);
  EXPECT_EQ(Info(hwnd).rect.top, 30);
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_DESTROY, 0, 0));
  ASSERT_EQ(WaitExit(pi), 0);
  // Saved x, y -> the place on start.
  struct {
    i32 x, y;
    int wantX, wantY;
    const char* what;
  } const cases[] = {
      {10000, 0, (cxScreen - cx) / 2, (cyScreen - cyExpanded) / 2, "no saved place: centred"},
      {cxScreen + 50, 20, cxScreen - 2 * cyCaption, 20, "off the right edge"},
      {-cx - 300, 20, 2 * cyCaption - cx, 20, "off the left edge"},
      {30, cyScreen + 40, 30, cyScreen - cyCaption, "below the screen"},
      {30, -25, 30, 0, "above the screen"},
  };
  for (const auto& c : cases) {
    SavePosition(c.x, c.y);
    hwnd = StartPlayer("", &pi);
    ASSERT_NE(hwnd, nullptr) << c.what;
    rc = Info(hwnd).rect;
    EXPECT_EQ(rc.left, c.wantX) << c.what;
    EXPECT_EQ(rc.top, c.wantY) << c.what;
    EXPECT_EQ(rc.right - rc.left, cx) << c.what;
    ASSERT_TRUE(w95ctl::Send(hwnd, WM_DESTROY, 0, 0));
    ASSERT_EQ(WaitExit(pi), 0) << c.what;
  }
}

}  // namespace
