// Making a machine and installing the system on it.
#include <w95/machine.h>
#include <w95/registry.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Makes machines and installs the system on them, then checks the outcome both in the host's
// folders and through the registry calls. QueryString and QueryDword read values below this key
// and turn a failure into a marker value, so a failed comparison shows what went wrong. Step is a
// callback for machine init that leaves its arguments and call count in globals for the test to
// read. The install test runs W95Install repeatedly on one machine, so its later checks build on
// the earlier state.
const char kKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

std::string QueryString(const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &h)) return "<no key>";
  char buf[256] = {};
  DWORD cb = sizeof buf, type = 0;
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, (LPBYTE)buf, &cb);
  RegCloseKey(h);
  if (rc) return "<missing>";
  // A value of another type shows up by its number: a REG_DWORD would read as "<type 4>".
  return type == REG_SZ ? std::string(buf) : "<type " + std::to_string(type) + ">";
}

DWORD QueryDword(const char* name) {
  HKEY h;
  // This value stays when the key or the value can not be read, so 0xDEAD in a failed comparison
  // means nothing was found.
  DWORD v = 0xDEAD, cb = 4;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &h)) return v;
  RegQueryValueExA(h, name, nullptr, nullptr, (LPBYTE)&v, &cb);
  RegCloseKey(h);
  return v;
}

int g_nSteps = 0;
bool g_fSample = false;
// Succeeds only if drives/c is there already, which proves that init makes the folders before it
// runs the registered steps.
int Step(const char* dir, bool fSample) {
  ++g_nSteps;
  g_fSample = fSample;
  return fs::is_directory(std::string(dir) + "/drives/c") ? 0 : 1;
}

TEST(Machine, InitMakesAPrivateMachineAndRunsTheRegisteredSteps) {
  w95test::TempMachine m;  // a machine made by init
  struct stat st;
  ASSERT_EQ(stat(m.Dir().c_str(), &st), 0);
  // Only the owner may enter the machine's folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(m.Path("drives/c/windows/system")));
  EXPECT_EQ(QueryString("Install"), "<missing>");  // only install writes it
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  char cmd[64];
  LONG cb = sizeof cmd;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", cmd, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(cmd, "cdplayer.exe /play %1");

  W95RegisterMachineInitStep("test step", &Step);
  std::string other = m.Path("second");
  std::string err;
  ASSERT_EQ(W95MachineInit(other.c_str(), true, &err), 0) << err;
  // The step was registered after m was made, so the one call belongs to the second machine.
  EXPECT_EQ(g_nSteps, 1);
  EXPECT_TRUE(g_fSample);
  // Init of another folder leaves this process on its own machine.
  EXPECT_EQ(W95MachineDir(), m.Dir());
  EXPECT_TRUE(fs::exists(other + "/system.reg"));
}

TEST(Machine, InstallCopiesWhatExistsAndWritesTheSettings) {
  w95test::TempMachine m;
  std::string build = m.Path("build");
  fs::create_directories(build + "/bin");
  // Each file contains its own name, so a mixed-up copy would show. ENGCORE.dll is not among them;
  // install logs it as not built yet and still succeeds.
  for (const char* n : {"RECBASE.dll", "zrcmgr.exe", "libw95.so"}) std::ofstream(build + "/bin/" + n) << n;
  std::string log, err;
  ASSERT_EQ(W95Install(build.c_str(), nullptr, &log, &err), 0) << err;
  EXPECT_EQ(m.ReadFile("c:\\zrcmgr95\\RECBASE.dll"), "RECBASE.dll");
  EXPECT_EQ(m.ReadFile("c:\\zrcmgr95\\zrcmgr.exe"), "zrcmgr.exe");
  EXPECT_EQ(m.ReadFile("c:\\windows\\system\\libw95.so"), "libw95.so");
  EXPECT_NE(log.find("not built yet: ENGCORE.dll"), std::string::npos);
  EXPECT_EQ(QueryString("Install"), "c:\\zrcmgr95");
  EXPECT_EQ(QueryDword("PollDuration"), 1000u);
  EXPECT_EQ(QueryDword("BackGroundPoll"), 0u);
  EXPECT_EQ(QueryString("AudioPlayer"), "cdplayer.exe /play %1");
  EXPECT_EQ(QueryString("Cdafile"), "cdplayer.exe /play %1");
  // The user's settings survive a second install; Install follows --dir.
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  // 2000 differs from the 1000 that install writes, so the later check can tell a kept setting
  // from a rewritten one.
  DWORD v = 2000;
  RegSetValueExA(h, "PollDuration", 0, REG_DWORD, (const BYTE*)&v, 4);
  RegCloseKey(h);
  ASSERT_EQ(W95Install(build.c_str(), "d:\\apps", &log, &err), 1);  // no drive D
  // Making the host folder is enough to make drive D exist; the install to D failed just before
  // for want of it.
  fs::create_directories(m.Path("drives/d"));
  ASSERT_EQ(W95Install(build.c_str(), "d:\\apps\\zrc", &log, &err), 0) << err;
  EXPECT_EQ(QueryDword("PollDuration"), 2000u);
  EXPECT_EQ(QueryString("Install"), "d:\\apps\\zrc");
  EXPECT_EQ(m.ReadFile("d:\\apps\\zrc\\zrcmgr.exe"), "zrcmgr.exe");
  EXPECT_NE(W95Install(m.Path("nothing").c_str(), nullptr, &log, &err), 0);
}

}  // namespace
