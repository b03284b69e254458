// The player's playlist panel as a person uses it: zrcplay.exe over the
// sample changer, driven through the desktop's control API. The Save
// button's branches, a save that fails, the unsaved-playlist question on
// close and the failed-rescan message.
#include "player_desktop.h"

#include <w95/kebrcd3.h>

#include "DbSession.h"

namespace {

using namespace playertest;

class PlaylistWindowTest : public PlayerDesktopTest {
 protected:
  // The scan's last disc stays in the drive.
  PlaylistWindowTest() { m_tSlot0InDrive = false; }

  // Starts zrcplay.exe, waits for its window shown, and switches to the
  // playlist mode with the tree listing the discs.
  HWND StartInPlaylistMode() {
    HWND hwnd = StartPlayer();
    if (hwnd == nullptr) return nullptr;
    m_kids = Children(hwnd);
    if (!Click(kidPlaylistMode) || !WaitText(kidTree, "Audio CD")) return nullptr;
    m_hwnd = hwnd;
    return hwnd;
  }

  // The player's controls by their id: a click; where a text was drawn and
  // how often, in the newest full paint.
  bool Click(int id) { return w95ctl::Click(m_kids[id].hwnd, 5, 5); }
  bool TextAt(int id, const std::string& text, POINT* ppt) { return playertest::TextAt(m_kids[id].hwnd, text, ppt); }
  int CountText(int id, const std::string& text) { return playertest::CountText(m_kids[id].hwnd, text); }
  // Waits until the control's newest full paint shows the text.
  bool WaitText(int id, const std::string& text) {
    for (int i = 0; i < 400; i++) {
      if (i % 8 == 0) W95ClockAdvance(250);
      if (CountText(id, text) > 0) return true;
      Pause();
    }
    return false;
  }
  // The player has handled everything sent before; the boxes now up.
  std::vector<w95ctl::zBox> Boxes(HWND hwnd) {
    LRESULT lr = 0;
    w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr);
    std::vector<w95ctl::zBox> boxes;
    w95ctl::ListBoxes(&boxes);
    return boxes;
  }
  // Answers the box that comes up, which must have the text, and lets the
  // player carry the answer out.
  void Answer(const std::string& text, int button) {
    w95ctl::zBox box;
    ASSERT_TRUE(w95ctl::WaitForBox(&box)) << "no box: " << text;
    EXPECT_EQ(box.text, text);
    ASSERT_TRUE(w95ctl::AnswerBox(button, box.id));
    Sync();
  }
  // The player has handled everything sent before.
  void Sync() {
    LRESULT lr = 0;
    if (m_hwnd != nullptr) w95ctl::Send(m_hwnd, WM_NULL, 0, 0, &lr);
  }

  // Opens the audio disc of slot 1 in the tree and adds its three tracks.
  void AddThreeTracks() {
    int cx = m_kids[kidTree].rect.right - m_kids[kidTree].rect.left;
    HWND hwndTree = m_kids[kidTree].hwnd;
    POINT pt{}, pt1{}, pt3{};
    ASSERT_TRUE(TextAt(kidTree, "Audio CD", &pt));
    ASSERT_TRUE(w95ctl::Click(hwndTree, cx * 15 / 100, pt.y + 4));
    ASSERT_TRUE(WaitText(kidTree, "Track 3"));
    ASSERT_TRUE(TextAt(kidTree, "Track 1", &pt1));
    ASSERT_TRUE(TextAt(kidTree, "Track 3", &pt3));
    ASSERT_TRUE(w95ctl::Click(hwndTree, cx * 5 / 100, pt1.y + 4));
    ASSERT_TRUE(w95ctl::Click(hwndTree, cx * 5 / 100, pt3.y + 4, {"shift"}));
    ASSERT_TRUE(Click(kidAdd));
    ASSERT_TRUE(WaitText(kidEntries, "Track 3"));
  }
  // Deletes the entry row showing the text.
  void DeleteEntry(const std::string& text) {
    POINT pt{};
    ASSERT_TRUE(TextAt(kidEntries, text, &pt));
    ASSERT_TRUE(w95ctl::Click(m_kids[kidEntries].hwnd, pt.x + 2, pt.y + 4));
    ASSERT_TRUE(Click(kidDeleteEntry));
    for (int i = 0; i < 200 && CountText(kidEntries, text) != 0; i++) Pause();
    ASSERT_EQ(CountText(kidEntries, text), 0);
  }
  // Types the name into the emptied name field.
  void TypeName(HWND hwnd, const std::string& name) {
    ASSERT_TRUE(Click(kidName));
    std::string keys = "{END}";
    for (int i = 0; i < 50; i++) keys += "{BACKSPACE}";
    ASSERT_TRUE(w95ctl::Keys(hwnd, keys + name));
  }
  // The playlist names of the catalogue's records with their entry counts.
  std::map<std::string, int> Stored() {
    Sync();
    std::map<std::string, int> m;
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbPlay, &e);
    if (e != 0) return m;
    CRecPlay r;
    for (u16 x = s.EGet(0, &r); x == 0; x = s.EGetNext(0, &r))
      m[std::string(r.achPlaylist, strnlen(r.achPlaylist, sizeof(r.achPlaylist)))]++;
    return m;
  }
  // Moves the catalogue files of a database out of the player's reach, or
  // back.
  void HoldFiles(const char* kszPattern, bool tHold) {
    std::string pattern = tHold ? kszPattern : std::string("HELD_") + kszPattern;
    std::vector<std::string> files;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << pattern;
    do files.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    for (const std::string& f : files) {
      std::string to = tHold ? "HELD_" + f : f.substr(5);
      ASSERT_TRUE(MoveFileA(f.c_str(), to.c_str())) << f;
    }
  }

  // Whether a drive of the changer plays, as the changer reports it.
  bool DrivePlaying() { return kebrcd3::ChangerReport().find("audio playing") != std::string::npos; }
  // Plays the playlist and waits until the window shows it playing.
  void PlayAndWait() {
    ASSERT_TRUE(Click(kidPlay));
    ASSERT_TRUE(WaitText(kidStatus, "ELAPSED:"));
    ASSERT_TRUE(DrivePlaying()) << kebrcd3::ChangerReport();
  }
  // The drive stays stopped while the clock runs on and the window shows it
  // stopped.
  void ExpectStaysStopped(HWND hwnd) {
    for (int i = 0; i < 8; i++) {
      W95ClockAdvance(250);
      LRESULT lr = 0;
      w95ctl::Send(hwnd, WM_NULL, 0, 0, &lr);
    }
    EXPECT_FALSE(DrivePlaying()) << kebrcd3::ChangerReport();
    EXPECT_TRUE(WaitText(kidStatus, "TRACKS:"));
    EXPECT_FALSE(DrivePlaying()) << kebrcd3::ChangerReport();
  }

  CErrorMgr m_errMgr{"ERROR.TXT", 0};
  std::map<int, TChild> m_kids;
  HWND m_hwnd = nullptr;
};

TEST_F(PlaylistWindowTest, SaveAsksWhatItMustAndSavesUnderTheNameItShows) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  // No name: the warning, nothing saved.
  ASSERT_TRUE(Click(kidSave));
  Answer("If you want to save a playlist,\nyou must supply a playlist name!", IDOK);
  EXPECT_TRUE(Stored().empty());

  AddThreeTracks();
  TypeName(hwnd, "Mix");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Mix"));
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 3}}));
  // Unchanged name, no unsaved entries: nothing at all, not even the
  // overwrite question.
  ASSERT_TRUE(Click(kidSave));
  EXPECT_TRUE(Boxes(hwnd).empty());

  // A name differing only in case names the listed playlist: the question;
  // No keeps it as it was and lists no second row.
  DeleteEntry("Track 2");
  TypeName(hwnd, "mix");
  ASSERT_TRUE(Click(kidSave));
  Answer("'mix' already exists.\nOverwrite it?", IDNO);
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 3}}));
  EXPECT_EQ(CountText(kidSavedLists, "mix"), 0);
  // Yes overwrites it under its stored name.
  ASSERT_TRUE(Click(kidSave));
  Answer("'mix' already exists.\nOverwrite it?", IDYES);
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 2}}));
  EXPECT_EQ(CountText(kidSavedLists, "mix"), 0);
  EXPECT_EQ(CountText(kidSavedLists, "Mix"), 1);

  // A name typed longer than the stored 33 characters is kept to them: it
  // saves a new playlist of that name and leaves "Mix" alone.
  std::string strLong = "Long" + std::string(36, 'y');
  TypeName(hwnd, strLong);
  ASSERT_TRUE(Click(kidSave));
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 2}, {strLong.substr(0, 33), 2}}));
}

TEST_F(PlaylistWindowTest, FailedSaveSaysSoAndCloseAsksAboutTheUnsavedPlaylist) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  AddThreeTracks();
  TypeName(hwnd, "Mix");
  // The playlist database is out of reach: the save fails and says so.
  HoldFiles("QXBPLAY*", true);
  ASSERT_TRUE(Click(kidSave));
  Answer("The playlist 'Mix' could not be saved.", IDOK);
  HoldFiles("QXBPLAY*", false);
  EXPECT_TRUE(Stored().empty());

  // The entries are still unsaved: closing asks; No keeps the window.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  Answer("The current play list has not been saved.\nDo you want to quit without saving it?", IDNO);
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_FALSE(w95ctl::WaitForGone(hwnd, 0));
  // Saved now (the name was listed by the failed save), closing asks
  // nothing.
  ASSERT_TRUE(Click(kidSave));
  Answer("'Mix' already exists.\nOverwrite it?", IDYES);
  ASSERT_TRUE(WaitText(kidSavedLists, "Mix"));
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 3}}));
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 20000));
  EXPECT_EQ(w95ctl::Log("box").find("quit without saving"), w95ctl::Log("box").rfind("quit without saving"));
}

// While the playlist plays the window is compact; its Save and Open keys
// still act on the playlist shown.
TEST_F(PlaylistWindowTest, SaveAndOpenWhilePlayingAskAndStopFirst) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  AddThreeTracks();
  TypeName(hwnd, "Rock");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Rock"));
  DeleteEntry("Track 2");
  PlayAndWait();
  // Save: "Rock" is listed, so the overwrite question comes; Yes saves the
  // two rows shown and stops play, which stays stopped.
  ASSERT_TRUE(w95ctl::Keys(hwnd, "v"));
  Answer("'Rock' already exists.\nOverwrite it?", IDYES);
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Rock", 2}}));
  ExpectStaysStopped(hwnd);
  // Open while playing reloads the playlist stopped.
  PlayAndWait();
  ASSERT_TRUE(w95ctl::Keys(hwnd, "e"));
  ExpectStaysStopped(hwnd);
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Rock", 2}}));
}

// The saved-playlist list follows the name table whenever the model reads
// it again (Stop does, in the catalogue's order): the selection stays on the
// same name, and a playlist saved empty, which the catalogue does not hold,
// is no longer listed.
TEST_F(PlaylistWindowTest, TheSavedListFollowsTheNamesWhenTheyAreReadAgain) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  AddThreeTracks();
  TypeName(hwnd, "Zed");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Zed"));
  ASSERT_TRUE(Click(kidNew));
  ASSERT_TRUE(WaitText(kidPlaylistValue, "Untitled"));
  POINT pt{};
  ASSERT_TRUE(TextAt(kidTree, "Track 1", &pt));
  int cx = m_kids[kidTree].rect.right - m_kids[kidTree].rect.left;
  ASSERT_TRUE(w95ctl::Click(m_kids[kidTree].hwnd, cx * 5 / 100, pt.y + 4));
  ASSERT_TRUE(Click(kidAdd));
  ASSERT_TRUE(WaitText(kidEntries, "Track 1"));
  TypeName(hwnd, "Abc");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Abc"));
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Abc", 1}, {"Zed", 3}}));

  // Read again in the catalogue's order ("Abc" first): "Abc" stays the
  // selected row, the one Open and Delete take.
  ASSERT_TRUE(Click(kidStop));
  Sync();
  POINT ptAbc{}, ptZed{};
  ASSERT_TRUE(TextAt(kidSavedLists, "Abc", &ptAbc));
  ASSERT_TRUE(TextAt(kidSavedLists, "Zed", &ptZed));
  EXPECT_LT(ptAbc.y, ptZed.y);
  ASSERT_TRUE(Click(kidDeleteList));
  Answer("Do you want delete 'Abc'?", IDNO);
  ASSERT_TRUE(Click(kidOpen));
  Sync();
  EXPECT_EQ(CountText(kidPlaylistValue, "Abc"), 1);
  EXPECT_EQ(CountText(kidEntries, "Track 1"), 1);
  EXPECT_EQ(CountText(kidEntries, "Track 3"), 0);

  // An empty playlist saved, then the names read again: it is gone from the
  // list, and nothing is selected for Delete.
  ASSERT_TRUE(Click(kidNew));
  TypeName(hwnd, "Mix");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Mix"));
  ASSERT_TRUE(Click(kidStop));
  Sync();
  EXPECT_EQ(CountText(kidSavedLists, "Mix"), 0);
  EXPECT_EQ(CountText(kidSavedLists, "Abc"), 1);
  EXPECT_EQ(CountText(kidSavedLists, "Zed"), 1);
  ASSERT_TRUE(Click(kidDeleteList));
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Abc", 1}, {"Zed", 3}}));
}

// The entries list shows what plays. A resume reloads the queue from the
// stored playlist, and the list with it (an unsaved deletion is dropped
// with the queue's copy of it); an entry added while the playlist plays,
// which the queue cannot take then, is refused.
TEST_F(PlaylistWindowTest, TheEntriesAreWhatPlaysAfterAResumeAndWhilePlaying) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  AddThreeTracks();
  TypeName(hwnd, "Rock");
  ASSERT_TRUE(Click(kidSave));
  ASSERT_TRUE(WaitText(kidSavedLists, "Rock"));
  DeleteEntry("Track 1");
  ASSERT_TRUE(w95ctl::Send(hwnd, WM_USER, 2 /* PLAYCMD_RESUME */, 0));
  Sync();
  EXPECT_EQ(CountText(kidEntries, "Track 1"), 1) << "the queue holds the stored entries";
  EXPECT_EQ(CountText(kidEntries, "Track 2"), 1);
  EXPECT_EQ(CountText(kidEntries, "Track 3"), 1);

  // A track chosen in the tree, then added by its key while playing.
  POINT pt{};
  ASSERT_TRUE(TextAt(kidTree, "Track 3", &pt));
  int cx = m_kids[kidTree].rect.right - m_kids[kidTree].rect.left;
  ASSERT_TRUE(w95ctl::Click(m_kids[kidTree].hwnd, cx * 5 / 100, pt.y + 4));
  PlayAndWait();
  ASSERT_TRUE(w95ctl::Keys(hwnd, "a"));
  Sync();
  ASSERT_TRUE(Click(kidStop));
  ASSERT_TRUE(WaitText(kidStatus, "TRACKS:"));
  Sync();
  EXPECT_EQ(CountText(kidEntries, "Track 3"), 1);
  // Nothing unsaved: closing asks nothing.
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_CLOSE, 0, 0));
  EXPECT_TRUE(w95ctl::WaitForGone(hwnd, 20000));
  EXPECT_EQ(w95ctl::Log("box").find("has not been saved"), std::string::npos);
}

TEST_F(PlaylistWindowTest, RescanThatFailsShowsItsMessage) {
  HWND hwnd = StartInPlaylistMode();
  ASSERT_NE(hwnd, nullptr);
  // The volume database is out of reach: the scan cannot write it.
  HoldFiles("QXBVOL*", true);
  ASSERT_TRUE(w95ctl::Post(hwnd, WM_USER, 0, 0));
  w95ctl::zBox box;
  ASSERT_TRUE(w95ctl::WaitForBox(&box));
  EXPECT_NE(box.text.find("Would you like to scan the CDs"), std::string::npos) << box.text;
  ASSERT_TRUE(w95ctl::AnswerBox(IDYES, box.id));
  Answer("The scan failed! Please check your setup.", IDOK);
  HoldFiles("QXBVOL*", false);
}

}  // namespace
