// The player's window closed at any moment: a WM_DESTROY from another
// program while a box of the player is up, a held button whose release never
// comes, and a window of another program that only bears the player's title.
#include "player_desktop.h"

namespace {

using namespace playertest;

class PlayerLifetime : public PlayerDesktopTest {};

// Answers the box up now, checking its text first.
void Answer(const std::string& textStart, int button) {
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text.rfind(textStart, 0), 0u) << box.text;
  ASSERT_TRUE(w95ctl::AnswerBox(button, box.id));
}

size_t Count(const std::string& text, const std::string& what) {
  size_t c = 0;
  for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) c++;
  return c;
}

// The manager session ends the player while the rescan question is up: the
// question is still there to answer, but from WM_DESTROY on no answer is
// carried out and no box opens. No shows no warning; Yes, in playlist mode
// with an unsaved entry, neither rescans nor asks to discard the entry.
TEST_F(PlayerLifetime, DestroyDuringTheRescanQuestionEndsThePlayerWhateverTheAnswer) {
  struct {
    const char* kszName;
    int answer;
    bool tPlaylist;
  } const aCases[] = {{"no", IDNO, false}, {"yes with an unsaved entry", IDYES, true}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    PROCESS_INFORMATION pi = {};
    HWND hwnd = StartPlayer("", &pi);
    ASSERT_NE(hwnd, nullptr);
    std::map<int, TChild> kids = Children(hwnd);
    std::string last;
    ASSERT_TRUE(WaitReadout(kids[kidStatus].hwnd, "01", &last)) << last;
    if (c.tPlaylist) {
      HWND hwndTree = kids[kidTree].hwnd;
      int cx = kids[kidTree].rect.right - kids[kidTree].rect.left;
      ASSERT_TRUE(Click(kids[kidPlaylistMode].hwnd));
      ASSERT_TRUE(WaitText(hwndTree, "Audio CD"));
      POINT pt{};
      ASSERT_TRUE(TextAt(hwndTree, "Audio CD", &pt));
      ASSERT_TRUE(w95ctl::Click(hwndTree, cx * 15 / 100, pt.y + 4));
      ASSERT_TRUE(WaitText(hwndTree, "Track 1"));
      ASSERT_TRUE(TextAt(hwndTree, "Track 1", &pt));
      ASSERT_TRUE(w95ctl::Click(hwndTree, cx * 5 / 100, pt.y + 4));
      ASSERT_TRUE(Click(kids[kidAdd].hwnd));
      ASSERT_TRUE(WaitText(kids[kidEntries].hwnd, "Track 1"));
    }
    size_t cLoads = Count(m_machine.ReadLog("changer.log"), "function 4 (load slot)");
    size_t cBoxes = w95ctl::Log("box").size();
    ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 0));
    w95ctl::zBox box;
    ASSERT_TRUE(w95ctl::WaitForBox(&box));
    ASSERT_TRUE(w95ctl::Send(hwnd, WM_DESTROY, 0, 0));
    std::vector<w95ctl::zBox> boxes;
    ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].id, box.id);
    ASSERT_TRUE(w95ctl::AnswerBox(c.answer, box.id));
    EXPECT_EQ(WaitExit(pi), 0);
    EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 5000));
    std::string added = w95ctl::Log("box").substr(cBoxes);
    EXPECT_EQ(Count(added, "Certain functions may not work"), 0u) << added;
    EXPECT_EQ(Count(added, "has not been saved"), 0u) << added;
    EXPECT_EQ(Count(m_machine.ReadLog("changer.log"), "function 4 (load slot)"), cLoads) << "a rescan ran";
    // A player kept by a box it should not have opened ends here, so that
    // the next case starts its own.
    if (WaitExit(pi, 0) < 0) {
      TerminateProcess(pi.hProcess, 9);
      WaitForSingleObject(pi.hProcess, 20000);
    }
  }
}

TEST_F(PlayerLifetime, DestroyDuringThePlaylistDeleteQuestionWaitsForItsAnswer) {
  PROCESS_INFORMATION pi = {};
  HWND hwnd = StartPlayer("", &pi);
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  ASSERT_TRUE(Click(kids[kidPlaylistMode].hwnd));
  ASSERT_TRUE(WaitText(kids[kidPlaylistValue].hwnd, "Untitled"));
  // An empty playlist "Mix", saved and chosen in the saved lists.
  ASSERT_TRUE(Click(kids[kidName].hwnd));
  ASSERT_TRUE(w95ctl::Keys(hwnd, "Mix"));
  ASSERT_TRUE(Click(kids[kidSave].hwnd));
  ASSERT_TRUE(WaitText(kids[kidSavedLists].hwnd, "Mix"));
  POINT pt{};
  ASSERT_TRUE(TextAt(kids[kidSavedLists].hwnd, "Mix", &pt));
  ASSERT_TRUE(w95ctl::Click(kids[kidSavedLists].hwnd, pt.x + 2, pt.y + 4));
  ASSERT_TRUE(Click(kids[kidDeleteList].hwnd));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_EQ(box.text, "Do you want delete 'Mix'?");
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_DESTROY, 0, 0));
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  EXPECT_EQ(WaitExit(pi), 0);
  EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 5000));
  std::vector<w95ctl::zBox> boxes;
  ASSERT_TRUE(w95ctl::ListBoxes(&boxes));
  EXPECT_TRUE(boxes.empty());
}

// The number of band repaints of the volume meter so far.
int MeterSteps(HWND hwndMeter) {
  std::vector<W95GdiPaint> paints;
  w95ctl::Paints(hwndMeter, &paints);
  int c = 0;
  for (const W95GdiPaint& p : paints) c += p.beginPaint && p.paintRect.bottom - p.paintRect.top < 40;
  return c;
}

TEST_F(PlayerLifetime, AHeldButtonStopsRepeatingWhenABoxTakesTheWindow) {
  HWND hwnd = StartPlayer();
  ASSERT_NE(hwnd, nullptr);
  std::map<int, TChild> kids = Children(hwnd);
  HWND hwndMeter = kids[kidMeter].hwnd, hwndDown = kids[kidVolumeDown].hwnd;
  LRESULT lr = 0;
  auto tick = [&]() {
    W95ClockAdvance(250);
    w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr);
    Pause();
  };
  // Volume- held: it repeats.
  ASSERT_TRUE(w95ctl::Click(hwndDown, 5, 5, {"down"}));
  tick();
  tick();
  int cHeld = MeterSteps(hwndMeter);
  EXPECT_GE(cHeld, 2);
  // The rescan question comes up over the held button: no more steps while
  // it is up, none after it, and the release never comes.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 0));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  for (int i = 0; i < 4; i++) tick();
  EXPECT_EQ(MeterSteps(hwndMeter), cHeld);
  ASSERT_TRUE(w95ctl::AnswerBox(IDNO, box.id));
  Answer("Certain functions may not work", IDOK);
  for (int i = 0; i < 8; i++) tick();
  EXPECT_EQ(MeterSteps(hwndMeter), cHeld);
  // A click elsewhere goes where it is made, not to the held button.
  ASSERT_TRUE(w95ctl::Click(kids[kidStop].hwnd, 5, 5));
  for (int i = 0; i < 4; i++) tick();
  EXPECT_EQ(MeterSteps(hwndMeter), cHeld);
}

TEST_F(PlayerLifetime, AWindowThatOnlyBearsTheTitleIsNoRunningPlayer) {
  ASSERT_TRUE(m_machine.CopyProgram(PLAYER_IMPOSTOR, "c:\\tools\\impostor.exe"));
  PROCESS_INFORMATION piOther = {};
  ASSERT_TRUE(Start("c:\\tools\\impostor.exe", &piOther));
  HWND hwndOther = WaitShown("NotThePlayer", piOther.dwProcessId);
  ASSERT_NE(hwndOther, nullptr);
  ASSERT_TRUE(w95ctl::Send(hwndOther, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  ASSERT_TRUE(Info(hwndOther).iconic);
  // The player starts its own window and leaves the other one alone.
  PROCESS_INFORMATION pi = {};
  HWND hwnd = StartPlayer("", &pi);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(Info(hwnd).title, "VELLICOR Audio Player");
  EXPECT_TRUE(Info(hwndOther).iconic);
  // A second start of the player finds the player, not the other window.
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0));
  PROCESS_INFORMATION pi2 = {};
  ASSERT_TRUE(Start("c:\\zrcmgr95\\zrcplay.exe", &pi2));
  EXPECT_EQ(WaitExit(pi2), 0);
  EXPECT_FALSE(Info(hwnd).iconic);
  EXPECT_TRUE(Info(hwndOther).iconic);
}

}  // namespace
