// A temporary machine with the sample changer scanned into the catalogue, for
// the tests of the player's engine and model. The sample changer: one device
// of six slots on drive E: (0 data, 1 audio of three tracks 3 s, 2 s, 2 s,
// 2 data, 3 mixed with two audio tracks, 4 audio of two tracks, 5 empty).
#pragma once

#include <gtest/gtest.h>

#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <string>
#include <vector>

#include "AUDIO.h"
#include "DbSession.h"
#include "ERRMGR.h"
#include "IOENG.h"
#include "PLAYMODEL.h"

namespace playertest {

// Warning boxes the model showed, and wait-cursor calls (tests define the
// toolkit functions the model uses).
extern std::vector<std::string> g_warnings;
extern int g_nWaitDepth;

// One posted rescan prompt: its lParam.
std::vector<LPARAM> TakeRescanPrompts();

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest();
  ~PlayerTest() override;
  void SetUp() override;
  // No assertion of the system's code fired during the test.
  void TearDown() override;

  // Writes changer.ini (and keeps the sample discs).
  void WriteIni(const std::string& text);
  // An audio disc image of silent tracks of the given lengths in seconds
  // (a sparse BIN and its CUE sheet) under changer/discs.
  void MakeAudioDisc(const std::string& name, const std::vector<int>& seconds);
  // Scans every slot into the catalogue with a manager-mode engine.
  void Scan();
  // Starts the model as the window does; PlayStartup's answer.
  i16 Start(const char* kszArgument = "");
  // Advances the machine clock.
  void Advance(unsigned ms);
  // One status poll as the status panel makes it.
  struct TPoll {
    u16 number;
    std::string cd, track;
    i32 status;
  };
  TPoll Poll();

  // Catalogue helpers.
  bool SlotVolume(u16 u16Slot, CRecVol* pVol);
  std::vector<CRecPlay> PlaylistRecords();
  void AddPlaylistEntry(const char* kszName, u16 u16Entry, const char* kszVolKey, u16 u16Track);
  std::string VolKey(u16 u16Slot);

  CAudioEng* Eng() { return g_pAudioEng; }
  // The drive's slot as the changer reports it.
  u16 DriveSlot();
  // Number of slot loads in the changer's log.
  size_t Loads();
  // Audio status of drive E:.
  u16 DriveStatus(u32* prbDisc = nullptr, u16* pu16Track = nullptr);

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr;
};

}  // namespace playertest
