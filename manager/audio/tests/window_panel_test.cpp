// The player's controls over the real model and the sample changer, without
// windows: the unsaved-playlist question, the buttons the status panel
// enables, the tree's collapse, where added entries go, and the playlist
// reloaded when the discs come back. Boxes are answered by the test.
#include <gtest/gtest.h>

#include <w95/kebrcd3.h>
#include <w95/msgbox.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <string>
#include <vector>

#include "CONTROLS.h"
#include "ERRMGR.h"
#include "Mgreng.h"
#include "PAINTER.h"
#include "PLAYMODEL.h"
#include "PLAYTOOL.h"
#include "PLAYUI.h"

namespace {

// A push button that counts its commands.
class CCounted : public CPushButton {
 public:
  using CPushButton::CPushButton;
  void Command() override { m_c++; }
  int m_c = 0;
};

class PlayerPanel : public ::testing::Test {
 protected:
  PlayerPanel() : m_machine(w95test::MachineOptions{kW95ClockVirtual, true, true}) {}

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    {
      CErrorMgr errMgr("ERROR.TXT", 0);
      u16 e = 0;
      CManagerEng eng(&errMgr, 0xFFFF, ".\\", 1, &e);
      ASSERT_EQ(e, 0);
      ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
    }
    s_aBoxes.clear();
    s_nAnswer = IDYES;
    W95SetMessageBoxHandler(&Answer);
    ClearControlTable();
    g_pPainter = new CPainter();
    i32 x = 0, y = 0;
    ASSERT_EQ(PlayStartup(nullptr, nullptr, "", &x, &y), 1);
  }
  void TearDown() override {
    PlayModelReset();
    W95SetMessageBoxHandler(nullptr);
    SetFocusControl(nullptr);
    ClearControlTable();
    delete g_pPainter;
    g_pPainter = nullptr;
  }

  static int Answer(HWND, const char* kszText, const char*, UINT uType) {
    s_aBoxes.push_back(kszText ? kszText : "");
    return (uType & MB_TYPEMASK) == MB_YESNO ? s_nAnswer : IDOK;
  }

  // The first CD of the tables with at least three tracks.
  void FindCd(short* pnCartridge, short* pnCd) {
    short c = 0, n = 0;
    while (PlayNextCartridge(c, &n)) {
      c = n;
      for (short d = 1; d <= PlayGetDiscCount(c); d++)
        if (PlayGetTrackCount(c, d) >= 3) {
          *pnCartridge = c;
          *pnCd = d;
          return;
        }
    }
    ADD_FAILURE() << "no CD of three tracks";
  }
  // An empty playlist queue in playlist mode.
  void EmptyPlaylist() {
    PlaySetMode(keModeProgram, keSubModeAll);
    PlaySelectPlaylist(nullptr);
  }
  static std::string Rows(const CPlaylistEntryList& list) {
    std::string s;
    for (i16 i = 0; i < list.GetRowCount(); i++) {
      i16 c = 0, d = 0, t = 0;
      list.RowNumbers(i, &c, &d, &t);
      s += std::to_string(t) + ((list.GetRowFlags(i) & kfRowSelected) ? "* " : " ");
    }
    return s;
  }

  static inline std::vector<std::string> s_aBoxes;
  static inline int s_nAnswer = IDYES;
  w95test::TempMachine m_machine;
};

const char kszDiscard[] = "The current play list has not been saved.\nDo you want to discard the changes?";

// No keeps the unsaved entries and stops the button; Yes discards them.
TEST_F(PlayerPanel, TheUnsavedPlaylistQuestionKeepsTheEntriesOnNo) {
  EmptyPlaylist();
  short c = 0, d = 0;
  FindCd(&c, &d);
  CPlaylistEntryList entries;
  entries.Refresh();
  CGuardedButton button("&New", 0, &entries);
  EXPECT_EQ(button.ConfirmDiscard(), 0);
  EXPECT_TRUE(s_aBoxes.empty()) << "nothing unsaved: no question";

  entries.InsertRow(0, c, d, 1);
  ASSERT_EQ(entries.IsModified(), 1);
  s_nAnswer = IDNO;
  EXPECT_EQ(button.ConfirmDiscard(), 1);
  EXPECT_EQ(s_aBoxes, (std::vector<std::string>{kszDiscard}));
  EXPECT_EQ(entries.IsModified(), 1);
  EXPECT_EQ(entries.GetRowCount(), 1);
  s_nAnswer = IDYES;
  EXPECT_EQ(button.ConfirmDiscard(), 0);
  EXPECT_EQ(entries.IsModified(), 0);
}

// The CD buttons move between CDs only in "Play All CDs", "Play One CD" and
// "Shuffle One CD"; playing and no disc take the mode buttons too.
TEST_F(PlayerPanel, TheStatusPanelEnablesTheCdButtonsOnlyWhereTheyMoveBetweenCds) {
  CControl lower(2), upper(2);
  CStatusPanel panel("MODE:", "CD:", "TRACK:", "ELAPSED:", "TRACKS:", "OPER:");
  CCounted mode("&Mode", 0), playlist("Playl&ist", 0), stop("&Stop", 0), play("&Play", 0), pause("Pa&use", 0),
      prevCd("&CD<<", 0), nextCd(">>C&D", 0), prevTrack("|<<", 0), nextTrack(">>|", 0), back("<<", 0),
      forward(">>", 0);
  panel.SetControls(&lower, &upper, &mode, &playlist, &stop, &play, &pause, &prevCd, &nextCd, &prevTrack, &nextTrack,
                    &back, &forward);
  struct {
    const char* kszName;
    i32 eMode, eSubMode, eStatus;
    u16 tModes, tCds, tOthers;
  } const aCases[] = {
      {"play all, stopped", keModeNormal, keSubModeAll, keStatusStopped, 1, 1, 1},
      {"play one, paused", keModeNormal, keSubModeOne, keStatusPaused, 1, 1, 1},
      {"shuffle all, stopped", keModeShuffle, keSubModeAll, keStatusStopped, 1, 0, 1},
      {"shuffle all, paused", keModeShuffle, keSubModeAll, keStatusPaused, 1, 0, 1},
      {"shuffle one, stopped", keModeShuffle, keSubModeOne, keStatusStopped, 1, 1, 1},
      {"playlist, stopped", keModeProgram, keSubModeAll, keStatusStopped, 1, 0, 1},
      {"playlist, paused", keModeProgram, keSubModeAll, keStatusPaused, 1, 0, 1},
      {"play all, playing", keModeNormal, keSubModeAll, keStatusPlaying, 0, 0, 1},
      {"play all, no disc", keModeNormal, keSubModeAll, keStatusNoDisc, 0, 0, 0},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    PlaySetMode(c.eMode, c.eSubMode);
    panel.EnableButtons(c.eStatus);
    EXPECT_EQ(mode.IsEnabled(), c.tModes);
    EXPECT_EQ(playlist.IsEnabled(), c.tModes);
    EXPECT_EQ(prevCd.IsEnabled(), c.tCds);
    EXPECT_EQ(nextCd.IsEnabled(), c.tCds);
    for (CCounted* p : {&stop, &play, &pause, &prevTrack, &nextTrack, &back, &forward})
      EXPECT_EQ(p->IsEnabled(), c.tOthers) << p->GetCaption();
  }
}

// A cartridge with an open CD closes whole: its CDs and their tracks go.
TEST_F(PlayerPanel, CollapsingACartridgeClosesItsOpenCds) {
  PlaySetMode(keModeProgram, keSubModeAll);
  short c = 0, d = 0;
  FindCd(&c, &d);
  CPlaylistEntryList entries;
  CDiscTrackList tree(&entries);
  tree.Refresh();
  short cCartridges = 0, n = 0;
  while (PlayNextCartridge(cCartridges, &n)) cCartridges = n;
  auto rowOf = [&](u16 nCd) {
    for (i16 i = 0; i < tree.GetRowCount(); i++) {
      u16 rc = 0, rd = 0, rt = 0;
      tree.RowNumbers(i, &rc, &rd, &rt);
      if (rc == (u16)c && rd == nCd && rt == 0) return i;
    }
    return (i16)-1;
  };
  // The first present cartridge opens with the list; its CD opens too.
  ASSERT_GE(rowOf(0), 0);
  if (tree.GetRowCount() == cCartridges) tree.ToggleExpand(rowOf(0), 0);
  ASSERT_EQ(tree.GetRowCount(), cCartridges + PlayGetDiscCount(c));
  tree.ToggleExpand(rowOf((u16)d), 0);
  ASSERT_EQ(tree.GetRowCount(), cCartridges + PlayGetDiscCount(c) + PlayGetTrackCount(c, d));
  tree.ToggleExpand(rowOf(0), 0);
  EXPECT_EQ(tree.GetRowCount(), cCartridges);
  // Opened again: its CDs, closed.
  tree.ToggleExpand(rowOf(0), 0);
  EXPECT_EQ(tree.GetRowCount(), cCartridges + PlayGetDiscCount(c));
}

// Added tracks go in at the lowest selected row, in their order, and the
// selected row moves down with its selection; with none selected, at the
// end.
TEST_F(PlayerPanel, AddedEntriesGoInAtTheLowestSelectedRow) {
  EmptyPlaylist();
  short c = 0, d = 0;
  FindCd(&c, &d);
  CPlaylistEntryList entries;
  entries.Refresh();
  for (i16 t = 1; t <= 3; t++) entries.InsertAtSelection(c, d, t);
  ASSERT_EQ(Rows(entries), "1 2 3 ");
  entries.ApplySelection(0, 1, 2, -1);
  entries.InsertAtSelection(c, d, 3);
  entries.InsertAtSelection(c, d, 1);
  EXPECT_EQ(Rows(entries), "1 3 1 2* 3* ");
  // The queue holds the same, in the same order.
  entries.Refresh();
  EXPECT_EQ(Rows(entries), "1 3 1 2 3 ");
}

// In playlist mode a poll that finds no disc, then one that finds the discs
// back, runs the "Playl&ist" button once to reload the playlist; in the
// plain mode it does not.
TEST_F(PlayerPanel, ThePlaylistIsReloadedOnceWhenTheDiscsComeBack) {
  CControl lower(2), upper(2);
  CStatusPanel panel("MODE:", "CD:", "TRACK:", "ELAPSED:", "TRACKS:", "OPER:");
  CCounted mode("&Mode", 0), playlist("Playl&ist", 0), stop("&Stop", 0), play("&Play", 0), pause("Pa&use", 0),
      prevCd("&CD<<", 0), nextCd(">>C&D", 0), prevTrack("|<<", 0), nextTrack(">>|", 0), back("<<", 0),
      forward(">>", 0);
  panel.SetControls(&lower, &upper, &mode, &playlist, &stop, &play, &pause, &prevCd, &nextCd, &prevTrack, &nextTrack,
                    &back, &forward);
  struct {
    const char* kszName;
    i32 eMode;
    int cReloads;
  } const aCases[] = {{"playlist", keModeProgram, 1}, {"plain", keModeNormal, 0}};
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    PlaySetMode(c.eMode, keSubModeAll);
    playlist.m_c = 0;
    ASSERT_EQ(panel.Update(), keStatusStopped);
    std::string err;
    ASSERT_TRUE(kebrcd3::ChangerSetFault("nodisc", 'E', -1, &err)) << err;
    EXPECT_EQ(panel.Update(), keStatusNoDisc);
    EXPECT_EQ(panel.Update(), keStatusNoDisc);
    ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err)) << err;
    PlayControl(PLAYCMD_RESUME, 0);
    EXPECT_EQ(playlist.m_c, 0);
    EXPECT_EQ(panel.Update(), keStatusStopped);
    EXPECT_EQ(playlist.m_c, c.cReloads);
    EXPECT_EQ(panel.Update(), keStatusStopped);
    EXPECT_EQ(playlist.m_c, c.cReloads) << "once";
  }
}

}  // namespace
