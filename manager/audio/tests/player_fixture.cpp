/*
 * Builds a simulated machine with a sample CD changer for each test and drives the player model
 * through it, replacing the toolkit's warning box and wait cursor with recorders. SetUp creates
 * the changer and the working directory; a test then normally calls Scan to fill the catalogue
 * before Start brings up the model. The remaining helpers read or alter the catalogue, the clock,
 * the drive and the changer log. Warnings and wait depth are globals shared by the tests, so they
 * are cleared both before and after each one.
 */
#include "player_fixture.h"

#include <w95/clock.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

// The window toolkit's functions, as the model sees them, recorded.
i16 WarningBox(HWND, const char* kszFormat, const char*, const char*) {
  playertest::g_warnings.push_back(kszFormat ? kszFormat : "");
  return 0;
}

HCURSOR SetWaitCursor(i16 tSet, i16 tWait) {
  // Calls with tSet zero leave the depth alone; balanced start and end calls bring it back to 0.
  if (tSet) playertest::g_nWaitDepth += tWait ? 1 : -1;
  return nullptr;
}

namespace playertest {

std::vector<std::string> g_warnings;
int g_nWaitDepth = 0;

std::vector<LPARAM> TakeRescanPrompts() {
  std::vector<LPARAM> v;
  MSG msg;
  // The filter is applied after removal, so messages of other kinds are discarded too. A test that
  // needs them must read the queue first.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_USER && msg.wParam == PLAYCMD_RESCAN_PROMPT) v.push_back(msg.lParam);
  return v;
}

namespace {
w95test::MachineOptions VirtualClock() {
  w95test::MachineOptions o;
  o.clock = kW95ClockVirtual;
  return o;
}

void WriteHostFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}
}  // namespace

PlayerTest::PlayerTest() : m_machine(VirtualClock()), m_errMgr("ERROR.TXT", 1) {}

PlayerTest::~PlayerTest() {
  // Runs while m_errMgr and m_machine still exist, since members are destroyed after this body.
  PlayModelReset();
  TakeRescanPrompts();
  g_warnings.clear();
  g_nWaitDepth = 0;
}

void PlayerTest::SetUp() {
  std::string err;
  ASSERT_EQ(kebrcd3::MakeSampleChanger(m_machine.Dir(), &err), 0) << err;
  CreateDirectoryA("c:\\zrcmgr95", nullptr);
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
  TakeRescanPrompts();
  g_warnings.clear();
  g_nWaitDepth = 0;
}

void PlayerTest::TearDown() { EXPECT_EQ(m_machine.AssertCount(), 0) << m_machine.ReadLog("debug.log"); }

void PlayerTest::WriteIni(const std::string& text) { WriteHostFile(m_machine.Dir() + "/changer/changer.ini", text); }

void PlayerTest::MakeAudioDisc(const std::string& name, const std::vector<int>& seconds) {
  std::string dir = m_machine.Dir() + "/changer/discs/";
  std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
  size_t frame = 0;
  for (size_t i = 0; i < seconds.size(); i++) {
    char line[80];
    // CUE times are minutes:seconds:frames at 75 frames a second, 4500 a minute. For lengths 3, 2,
    // 2 the tracks start at frames 0, 225 and 375, written 00:00:00, 00:03:00 and 00:05:00.
    std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n", i + 1, frame / 4500,
                  (frame / 75) % 60, frame % 75);
    cue += line;
    frame += (size_t)seconds[i] * 75;
  }
  WriteHostFile(dir + name + ".cue", cue);
  // Silence, as a sparse file.
  WriteHostFile(dir + name + ".bin", "");
  // By now frame is the total length, and a raw sector takes 2352 bytes: 525 frames give 1234800
  // bytes.
  fs::resize_file(dir + name + ".bin", frame * 2352);
}

void PlayerTest::Scan() {
  u16 e = 0;
  CManagerEng eng(&m_errMgr, 0xFFFF, "", keModeManager, &e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
}

i16 PlayerTest::Start(const char* kszArgument) {
  i32 x = 0, y = 0;
  return PlayStartup(nullptr, nullptr, kszArgument, &x, &y);
}

void PlayerTest::Advance(unsigned ms) { W95ClockAdvance(ms); }

PlayerTest::TPoll PlayerTest::Poll() {
  TPoll p{};
  char achCd[64] = {}, achTrack[64] = {};
  PlayPoll(&p.number, achCd, sizeof(achCd), achTrack, sizeof(achTrack), &p.status);
  p.cd = achCd;
  p.track = achTrack;
  return p;
}

bool PlayerTest::SlotVolume(u16 u16Slot, CRecVol* pVol) {
  u16 e = 0;
  CDbSession s(&m_errMgr, keDbVol, &e);
  return e == 0 && s.EGet(keVolIdxSlot, pVol, (u32)u16Slot) == 0;
}

std::string PlayerTest::VolKey(u16 u16Slot) {
  CRecVol v;
  if (!SlotVolume(u16Slot, &v)) return "";
  // The length is bounded by the field, so a key that fills it without a terminator is still read
  // correctly.
  return std::string(v.achKey, strnlen(v.achKey, sizeof(v.achKey)));
}

std::vector<CRecPlay> PlayerTest::PlaylistRecords() {
  std::vector<CRecPlay> v;
  u16 e = 0;
  CDbSession s(&m_errMgr, keDbPlay, &e);
  if (e != 0) return v;
  CRecPlay r;
  // Any nonzero result ends the walk, so a read error looks like the end of the records.
  for (u16 x = s.EGet(0, &r); x == 0; x = s.EGetNext(0, &r)) v.push_back(r);
  return v;
}

void PlayerTest::AddPlaylistEntry(const char* kszName, u16 u16Entry, const char* kszVolKey, u16 u16Track) {
  u16 e = 0;
  CDbSession s(&m_errMgr, keDbPlay, &e);
  ASSERT_EQ(e, 0);
  CRecPlay r;
  std::strncpy(r.achVolKey, kszVolKey, sizeof(r.achVolKey) - 1);
  std::strncpy(r.achPlaylist, kszName, sizeof(r.achPlaylist) - 1);
  r.u32Entry = u16Entry;
  r.u32Track = u16Track;
  ASSERT_EQ(s.EInsert(&r), 0);
}

u16 PlayerTest::DriveSlot() {
  zDevRec dev;
  if (Eng()->EGetDevice(&dev, 0) != 0) return 0xFFFF;
  return dev.u16iCurrentSlot;
}

size_t PlayerTest::Loads() {
  std::string log = m_machine.ReadLog("changer.log");
  size_t c = 0;
  // The count covers the whole log; compare two calls to learn what one action loaded.
  for (size_t i = log.find("(load slot)"); i != std::string::npos; i = log.find("(load slot)", i + 1)) c++;
  return c;
}

u16 PlayerTest::DriveStatus(u32* prbDisc, u16* pu16Track) {
  u16 t = 0, st = 0, ej = 0;
  u32 tt = 0, dt = 0;
  Eng()->ManagerEng()->EGetAudioStatus(4, &t, &tt, &dt, &st, &ej);
  if (prbDisc) *prbDisc = dt;
  if (pu16Track) *pu16Track = t;
  return st;
}

}  // namespace playertest
