// The player's playlist panel as a person uses it: zrcplay.exe over the
// sample changer, driven through the desktop's control API. The Save
// button's branches, a save that fails, the unsaved-playlist question on
// close and the failed-rescan message.
#include <gtest/gtest.h>

#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DbSession.h"
#include "ERRMGR.h"
#include "Mgreng.h"

namespace {

// Control ids: 1000 + the control table's index.
enum {
  kidStatus = 1002,
  kidPlay = 1010,
  kidEntries = 1005,
  kidTree = 1006,
  kidNameLabel = 1022,
  kidAdd = 1024,
  kidDeleteEntry = 1025,
  kidSaved = 1027,
  kidNameField = 1030,
  kidSave = 1033,
  kidPlaylistMode = 1036,
};

struct TChild {
  HWND hwnd = nullptr;
  RECT rect{};
};

std::map<int, TChild> Children(HWND hwnd) {
  std::map<int, TChild> m;
  std::string out;
  w95ctl::WindowVerb(hwnd, "tree", {}, &out);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t i = line.find("id=");
    size_t h = line.find("0x");
    if (i == std::string::npos || h == std::string::npos) continue;
    TChild c;
    c.hwnd = (HWND)(uintptr_t)std::strtoul(line.c_str() + h, nullptr, 16);
    size_t r = line.find("rect=");
    if (r != std::string::npos) {
      int a[4] = {0, 0, 0, 0};
      std::sscanf(line.c_str() + r, "rect=%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]);
      c.rect = RECT{a[0], a[1], a[2], a[3]};
    }
    m[std::atoi(line.c_str() + i + 3)] = c;
  }
  return m;
}

bool Never(void*) { return false; }

class PlaylistWindowTest : public ::testing::Test {
 protected:
  PlaylistWindowTest() : m_machine(w95test::MachineOptions{kW95ClockVirtual, true, true}) {}

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    u16 e = 0;
    CManagerEng eng(&m_errMgr, 0xFFFF, ".\\", 1, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  }

  void TearDown() override {
    for (PROCESS_INFORMATION& pi : m_apiPlayers) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
        HWND hwnd = w95ctl::FindWindow("Quillvane", nullptr);
        if (hwnd) w95ctl::Post(hwnd, WM_DESTROY, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
      }
      CloseHandle(pi.hProcess);
    }
    w95ctl::DesktopStop();
  }

  // Starts zrcplay.exe, waits for its window shown, and switches to the
  // playlist mode with the tree listing the discs.
  HWND StartInPlaylistMode() {
    std::string cmd = "c:\\zrcmgr95\\zrcplay.exe";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, "c:\\", &si, &pi)) return nullptr;
    m_apiPlayers.push_back(pi);
    HWND hwnd = w95ctl::WaitForWindow("Quillvane", nullptr, 20000);
    bool tShown = false;
    for (int i = 0; hwnd != nullptr && i < 800 && !tShown; i++) {
      std::vector<w95ctl::zWindowInfo> wins;
      w95ctl::ListWindows(&wins);
      for (const auto& w : wins) tShown |= w.hwnd == hwnd && w.visible;
      if (!tShown) w95test::WaitFor(25, &Never, nullptr);
    }
    if (!tShown) return nullptr;
    m_kids = Children(hwnd);
    if (!Click(kidPlaylistMode) || !WaitText(kidTree, "Audio CD")) return nullptr;
    m_hwnd = hwnd;
    return hwnd;
  }

  bool Click(int id) { return w95ctl::Click(m_kids[id].hwnd, 5, 5); }

  // The newest full paint of a control.
  W95GdiPaint NewestFullPaint(int id) {
    std::vector<W95GdiPaint> paints;
    w95ctl::Update(m_kids[id].hwnd);
    w95ctl::Paints(m_kids[id].hwnd, &paints);
    for (auto it = paints.rbegin(); it != paints.rend(); ++it)
      if (it->beginPaint) return *it;
    return {};
  }
  bool TextAt(int id, const std::string& text, POINT* ppt) {
    for (const W95GdiOp& op : NewestFullPaint(id).ops)
      if (op.kind == kW95OpText && op.text == text && !op.pts.empty()) {
        *ppt = op.pts[0];
        return true;
      }
    return false;
  }
  int CountText(int id, const std::string& text) {
    int c = 0;
    for (const W95GdiOp& op : NewestFullPaint(id).ops) c += op.kind == kW95OpText && op.text == text;
    return c;
  }
  // Waits until the control's newest full paint shows the text.
  bool WaitText(int id, const std::string& text) {
    for (int i = 0; i < 400; i++) {
      if (i % 8 == 0) W95ClockAdvance(250);
      if (CountText(id, text) > 0) return true;
      w95test::WaitFor(25, &Never, nullptr);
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
    for (int i = 0; i < 200 && CountText(kidEntries, text) != 0; i++) w95test::WaitFor(25, &Never, nullptr);
    ASSERT_EQ(CountText(kidEntries, text), 0);
  }
  // Types the name into the emptied name field.
  void TypeName(HWND hwnd, const std::string& name) {
    ASSERT_TRUE(Click(kidNameField));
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

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr{"ERROR.TXT", 0};
  std::vector<PROCESS_INFORMATION> m_apiPlayers;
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
  ASSERT_TRUE(WaitText(kidSaved, "Mix"));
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
  EXPECT_EQ(CountText(kidSaved, "mix"), 0);
  // Yes overwrites it under its stored name.
  ASSERT_TRUE(Click(kidSave));
  Answer("'mix' already exists.\nOverwrite it?", IDYES);
  EXPECT_TRUE(Boxes(hwnd).empty());
  EXPECT_EQ(Stored(), (std::map<std::string, int>{{"Mix", 2}}));
  EXPECT_EQ(CountText(kidSaved, "mix"), 0);
  EXPECT_EQ(CountText(kidSaved, "Mix"), 1);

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
  ASSERT_TRUE(WaitText(kidSaved, "Mix"));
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
  ASSERT_TRUE(WaitText(kidSaved, "Rock"));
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
