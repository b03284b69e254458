// File, drive and directory functions on a temporary machine: drive C with a
// few files, drive D, and a diskette drive A without a medium.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <w95/windows.h>
#include <w95/assert.h>
#include <w95/crt.h>
#include <w95/drives.h>
#include <w95/faults.h>
#include <w95/testing.h>

#include "TDOS.h"
#include "tdos_fixture.h"

namespace {

using tdostest::ResolveEmptyDiskette;

// Each test works on its own temporary machine, which SetUp fills with small files on C and D
// before it installs a resolver for the empty diskette drive. The tests change the drive, the
// directory or a file and check the return value, then read the state back through CurrentDrive,
// CurrentDir or the machine itself, so that a failed call is also shown to have changed nothing.
// The resolver is set through a global function and not through the machine, so TearDown must take
// it out again before the next test.
class TdosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m.WriteFile("c:\\apps\\data\\one.dat", "12345"));
    ASSERT_TRUE(m.WriteFile("c:\\apps\\two.dat", "ab"));
    std::filesystem::create_directories(m.Path("drives/d"));  // drive D:
    ASSERT_TRUE(m.WriteFile("d:\\sub\\x.txt", "x"));
    W95SetDriveResolver(ResolveEmptyDiskette);
  }
  void TearDown() override { W95SetDriveResolver(nullptr); }

  // Three bytes hold the letter, the colon and the NUL. A failed query gives "?", which equals no
  // expected drive text, so the comparison fails visibly.
  static std::string CurrentDrive() {
    char sz[3];
    return GetCurrentDrive(sz) ? sz : "?";
  }
  static std::string CurrentDir() {
    char sz[260];
    return GetCurrentDir(sz) ? sz : "?";
  }

  // gtest builds a new fixture object for each test, so a file deleted by one test is there again
  // for the next.
  w95test::TempMachine m;
};

TEST_F(TdosTest, CurrentDriveAndDirectoryTexts) {
  EXPECT_EQ(CurrentDrive(), "c:");
  EXPECT_EQ(CurrentDir(), "\\");  // a root
  // The request is in upper case, but the text comes back in lower case, as the directory was
  // created.
  ASSERT_EQ(SetCurrentDir("c:", "\\APPS\\DATA"), 1);
  EXPECT_EQ(CurrentDir(), "\\apps\\data");
  char sz[260];
  EXPECT_EQ(GetCurrentPath(sz), 1);
  EXPECT_STREQ(sz, "c:\\apps\\data");
  // A refused change must leave the earlier directory in force, which the next check reads back.
  EXPECT_EQ(SetCurrentDir("c:", "\\nowhere"), 0);
  EXPECT_EQ(CurrentDir(), "\\apps\\data");
}

TEST_F(TdosTest, DirectoryOfAnotherDriveAndDriveSwitching) {
  ASSERT_EQ(SetCurrentDir("d:", "\\sub"), 1);  // names its drive: D becomes current
  EXPECT_EQ(CurrentDrive(), "d:");
  // A drive may be named with or without the colon and in either case: "C" here, "d:" further
  // down.
  ASSERT_EQ(SetCurrentDrive("C"), 1);
  EXPECT_EQ(CurrentDrive(), "c:");
  char sz[260];
  EXPECT_EQ(GetDriveDir("D:", sz), 1);  // D remembers its own directory
  EXPECT_STREQ(sz, "\\sub");
  EXPECT_EQ(GetDriveDir("c", sz), 1);
  EXPECT_STREQ(sz, "\\");
  // The buffer still holds the root of the call before, so the empty text proves that a failure
  // clears it.
  EXPECT_EQ(GetDriveDir("q:", sz), 0);
  EXPECT_STREQ(sz, "");
  ASSERT_EQ(SetCurrentDrive("d:"), 1);
  EXPECT_EQ(CurrentDir(), "\\sub");
  EXPECT_EQ(SetCurrentDrive("q:"), 0);
  EXPECT_EQ(SetCurrentDrive("1:"), 0);
  EXPECT_EQ(CurrentDrive(), "d:");
}

TEST_F(TdosTest, MissingMediumGivesFailureWithoutTheCriticalMessage) {
  // The count runs on across tests, so only its difference from this start value means anything.
  int cCritical = W95CriticalErrorCount();
  SetErrorMode(SEM_NOOPENFILEERRORBOX);  // whatever mode the caller had stays
  EXPECT_EQ(SetCurrentDrive("a:"), 0);
  EXPECT_EQ(FileExists("a:\\*.*", 0x80), 0);
  EXPECT_EQ(PathExists("a:\\file"), 0);
  char sz[260] = "junk";
  EXPECT_EQ(GetDriveDir("a:", sz), 0);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(SetCurrentDir("a:", "\\"), 0);
  EXPECT_EQ(ChangeDriveDir("a:", "\\"), 0);
  EXPECT_EQ(W95CriticalErrorCount(), cCritical);
  // SetErrorMode returns the mode it replaces. This one call therefore checks that the functions
  // above put the caller's mode back, and it resets the mode to 0.
  EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(CurrentDrive(), "c:");
}

TEST_F(TdosTest, FileExistenceTable) {
  // Both functions must give t for each name. Wildcards count as a match when at least one file
  // fits, so "t?o.*" finds two.dat, and a directory counts as existing too.
  const struct { const char* name; int t; } cases[] = {
      {"c:\\apps\\two.dat", 1},    {"C:\\APPS\\TWO.DAT", 1}, {"c:\\apps\\*.dat", 1}, {"c:\\apps\\t?o.*", 1},
      {"c:\\apps\\data", 1},       {"c:\\apps\\*.idx", 0},   {"c:\\apps\\none.dat", 0}, {"q:\\x", 0},
      {"c:\\nodir\\two.dat", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(c.name, 0x80), c.t) << c.name;
    EXPECT_EQ(PathExists(c.name), c.t) << c.name;
  }
  SetCurrentDir("c:", "\\apps");
  EXPECT_EQ(FileExists("two.dat"), 1);  // relative to the current directory
}

TEST_F(TdosTest, DeleteCopyAndSize) {
  EXPECT_EQ(NFileSize("c:\\apps\\data\\one.dat"), 5);
  EXPECT_EQ(NFileSize("c:\\apps\\none.dat"), -1);
  // The file is there but cannot be opened, so the size query must give the same -1 as for a
  // missing file.
  W95FaultsAdd("open:*one.dat:1:EACCES");
  EXPECT_EQ(NFileSize("c:\\apps\\data\\one.dat"), -1);
  W95FaultsClear();

  // The target held two bytes and the source has five, so the content read back shows a full
  // replacement.
  EXPECT_NE(CopyFileOver("c:\\apps\\data\\one.dat", "c:\\apps\\two.dat"), 0);  // replaces the target
  EXPECT_EQ(m.ReadFile("c:\\apps\\two.dat"), "12345");
  EXPECT_EQ(CopyFileOver("c:\\apps\\none.dat", "c:\\apps\\three.dat"), 0);
  // A copy whose source is missing must not leave an empty target behind.
  EXPECT_EQ(FileExists("c:\\apps\\three.dat"), 0);

  EXPECT_EQ(DeleteFileChecked("c:\\apps\\two.dat"), 1);
  EXPECT_EQ(FileExists("c:\\apps\\two.dat"), 0);
  EXPECT_EQ(DeleteFileChecked("c:\\apps\\two.dat"), 0);

  // A file held open cannot be deleted.
  int fd = _open("c:\\apps\\data\\one.dat", _O_RDONLY | _O_BINARY);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(DeleteFileChecked("c:\\apps\\data\\one.dat"), 0);
  // The handle must be closed first, or the deletion that follows would fail like the one before.
  _close(fd);
  EXPECT_EQ(DeleteFileChecked("c:\\apps\\data\\one.dat"), 1);

  int nBefore = W95AssertCount();
  // A null name is reported through the assertion count and still returns 0. The last assertion
  // text is the checked expression itself.
  EXPECT_EQ(DeleteFileChecked(nullptr), 0);
  EXPECT_EQ(W95AssertCount(), nBefore + 1);
  EXPECT_STREQ(W95AssertLast(), "szFilename");
}

TEST_F(TdosTest, ChangeDriveDirRestoresOnFailure) {
  ASSERT_EQ(SetCurrentDir("c:", "\\apps"), 1);
  EXPECT_EQ(ChangeDriveDir("c:", "\\nowhere"), 0);
  EXPECT_EQ(CurrentDrive(), "c:");
  EXPECT_EQ(CurrentDir(), "\\apps");

  EXPECT_EQ(ChangeDriveDir("D:", "\\nowhere"), 0);  // another drive: back to C and its directory
  EXPECT_EQ(CurrentDrive(), "c:");
  EXPECT_EQ(CurrentDir(), "\\apps");
  char sz[260];
  // D was tried and given up, and its own remembered directory must still be the root.
  EXPECT_EQ(GetDriveDir("d:", sz), 1);
  EXPECT_STREQ(sz, "\\");

  EXPECT_EQ(ChangeDriveDir("q:", "\\"), 0);
  EXPECT_EQ(CurrentDrive(), "c:");

  EXPECT_EQ(ChangeDriveDir("c:", "\\APPS"), 1);  // already there, compared without case
  EXPECT_EQ(CurrentDir(), "\\apps");
  EXPECT_EQ(ChangeDriveDir("d:", "\\sub"), 1);
  EXPECT_EQ(CurrentDrive(), "d:");
  EXPECT_EQ(CurrentDir(), "\\sub");
  EXPECT_EQ(ChangeDriveDir("c:", "\\apps\\data"), 1);
  EXPECT_EQ(CurrentDrive(), "c:");
  EXPECT_EQ(CurrentDir(), "\\apps\\data");
}

TEST_F(TdosTest, OverlongDirectoryFailsCleanly) {
  // The joined text must fit the 260-byte work buffer: a longer one is a plain
  // failure, not a fatal report, and the current directory stays.
  int nBefore = W95AssertCount();
  // With its NUL the joined text needs 261 bytes, one more than the buffer has, so this tests the
  // exact limit.
  std::string sDir = "\\" + std::string(257, 'a');  // 2 + 258 = 260 characters
  EXPECT_EQ(SetCurrentDir("c:", sDir.c_str()), 0);
  std::string sHuge(5000, 'b');
  EXPECT_EQ(SetCurrentDir("c:", sHuge.c_str()), 0);
  EXPECT_EQ(ChangeDriveDir("c:", sHuge.c_str()), 0);
  EXPECT_EQ(CurrentDir(), "\\");
  EXPECT_EQ(W95AssertCount(), nBefore);
}

TEST_F(TdosTest, DriveListAndDriveTests) {
  // Starting from D rather than C shows that the listing returns to the drive it found.
  ASSERT_EQ(SetCurrentDrive("d:"), 1);
  // Room for 26 letters and the NUL.
  char sz[27];
  GetDriveList(sz);
  EXPECT_STREQ(sz, "cd");  // the empty diskette cannot be made current
  EXPECT_EQ(CurrentDrive(), "d:");
  const struct { const char* drive; int t; } exists[] = {{"c", 1}, {"D:", 1}, {"a:", 0}, {"q", 0}, {"1", 0}, {"", 0}};
  for (const auto& c : exists) {
    EXPECT_EQ(TDriveExists(c.drive), c.t) << c.drive;
    EXPECT_EQ(TIsValidDrive(c.drive), c.t) << c.drive;
  }
  // Only one ASCII letter, alone or followed by a colon, is accepted. "\xE9" is a negative value
  // where char is signed and must not pass as a letter.
  const struct { const char* text; bool t; } letters[] = {
      {"c", true}, {"C:", true}, {"cd", false}, {"1:", false}, {"", false}, {"c:\\", false}, {":", false}, {"\xE9", false},
  };
  for (const auto& c : letters) EXPECT_EQ(TIsDriveLetter(c.text) != 0, c.t) << c.text;
}

TEST_F(TdosTest, FreeBytesIsComputedWithoutWrapping) {
  DWORD dwSpc = 0, dwBps = 0, dwFree = 0, dwTotal = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("c:\\", &dwSpc, &dwBps, &dwFree, &dwTotal));
  // The cast on the first factor makes the whole product 64 bits wide; three DWORDs multiplied as
  // they are would wrap at 2^32.
  unsigned long long cb = static_cast<unsigned long long>(dwSpc) * dwBps * dwFree;
  i32 lExpected = cb > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<i32>(cb);
  EXPECT_EQ(NDiskFreeBytes("c:\\"), lExpected);
  // A success is never negative, which keeps -1 free to mean failure.
  EXPECT_GE(NDiskFreeBytes("c:\\"), 0);
  EXPECT_EQ(NDiskFreeBytes("q:\\"), -1);
}

TEST_F(TdosTest, FreeBytesStopAtTheLargestValueTheResultHolds) {
  // Clusters of 32768 bytes: 65535 of them still fit, 65536 are 2^31 bytes.
  const struct {
    long long cClusters;
    i32 lFree;
  } cases[] = {
      {0, 0},
      {1, 32768},
      {65535, 2147450880},
      {65536, 0x7FFFFFFF},
      {65537, 0x7FFFFFFF},
      {131072, 0x7FFFFFFF},  // 2^32 bytes: no wrap to 0
      {0xFFFFFFFFll, 0x7FFFFFFF},
      {1ll << 40, 0x7FFFFFFF},
  };
  // The last row is 2^40 clusters of 2^15 bytes, 2^55 bytes in all, so a count beyond 32 bits must
  // also end at the limit.
  for (const auto& c : cases) {
    W95SetDiskFreeClusters('D', c.cClusters);
    EXPECT_EQ(NDiskFreeBytes("d:\\"), c.lFree) << c.cClusters;
  }
  W95SetDiskFreeClusters('d', -1);
  EXPECT_GE(NDiskFreeBytes("d:\\"), 0);
}

}  // namespace
