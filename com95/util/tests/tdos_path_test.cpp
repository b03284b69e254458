// Path names on a temporary machine: drive C with \x\z, \apps\data and a
// file, drive D with \sub.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <w95/windows.h>
#include <w95/assert.h>
#include <w95/drives.h>
#include <w95/testing.h>

#include "TDOS.h"
#include "tdos_fixture.h"

namespace {

using tdostest::ResolveEmptyDiskette;

// Checks the path functions by their return values, by the text they leave in the caller's buffer
// and by the current directories of the drives afterwards. Tests of functions that look at drives
// run on PathTest, whose temporary machine is filled before the test body starts; the PathText
// tests work on strings alone and need no machine. The table tests run one loop over their rows,
// so a new case is a new row with its input and expected answer. Null arguments are checked
// through the assertion counter, which is read before the call and compared after it.
class PathTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps gtest from running the test body, so no test goes on with half
  // a machine. The tests need the directories as well as the files: \x\z is there because f.txt
  // was written into it.
  void SetUp() override {
    ASSERT_TRUE(m.WriteFile("c:\\x\\z\\f.txt", "f"));
    ASSERT_TRUE(m.WriteFile("c:\\apps\\data\\one.dat", "1"));
    ASSERT_TRUE(m.WriteFile("c:\\apps\\two.dat", "2"));
    // create_directories is no error when the directory is already there.
    std::filesystem::create_directories(m.Path("drives/d"));  // drive D:
    ASSERT_TRUE(m.WriteFile("d:\\sub\\x.txt", "x"));
  }
  // gtest runs TearDown even after a failed ASSERT has left the test early, so a resolver
  // installed by one test cannot stay behind for the next.
  void TearDown() override { W95SetDriveResolver(nullptr); }

  // A failed call gives "?", which equals no path, so it shows as a mismatch and the unset buffer
  // is not read. The text is copied into the string before sz goes out of scope.
  static std::string CurrentPath() {
    char sz[260];
    return GetCurrentPath(sz) ? sz : "?";
  }
  // Gives the directory without its drive: the root of D is "\", not "d:\".
  static std::string DriveDir(const char* kszDrive) {
    char sz[260];
    return GetDriveDir(kszDrive, sz) ? sz : "?";
  }

  // gtest builds a new fixture object for each test, so a test may add files or change directories
  // without regard to the others.
  w95test::TempMachine m;
};

TEST_F(PathTest, FullPathTable) {
  const struct {
    const char* dirC;  // current directory of drive C (C is current)
    const char* path;
    const char* full;
    int t;
  } cases[] = {
      {"\\x", "A/B", "c:\\x\\a\\b", 1},
      {"\\x\\z", "c:..\\y", "c:\\x\\y", 1},
      {"\\", "c:\\a\\.\\b\\..\\c", "c:\\a\\c", 1},
      {"\\", "\\a\\b\\..\\..\\c", "c:\\c", 1},
      {"\\", "C:\\APPS\\ \t", "c:\\apps", 1},  // trailing white space and '\' go
      {"\\x", "", "c:\\x", 1},
      {"\\x", ".", "c:\\x", 1},
      {"\\x\\z", ".\\q\\", "c:\\x\\z\\q", 1},
      {"\\", ".\\q", "c:\\q", 1},
      {"\\x\\z", "..", "c:\\x", 1},
      {"\\x", "..", "c:\\", 1},
      {"\\", "..", "c:\\", 1},
      {"\\", "..\\apps", "c:\\apps", 1},  // the parent of the root is the root, one separator
      {"\\x", "..\\..\\apps", "c:\\apps", 1},
      {"\\", "\\a\\...\\b", "c:\\a\\...\\b", 1},  // names led by dots are plain names
      {"\\", "\\a\\.b\\c", "c:\\a\\.b\\c", 1},
      {"\\x", "D:", "d:\\sub", 1},
      {"\\x", "d:..", "d:\\", 1},
      {"\\x", "d:\\Sub\\X.TXT", "d:\\sub\\x.txt", 1},
      // Failures: "c:\" or the drive's root.
      {"\\", "\\\\server\\x", "c:\\", 0},
      {"\\", "//server/x", "c:\\", 0},  // a doubled separator however it is written
      {"\\", "a\\/b", "c:\\", 0},
      {"\\", "1:\\x", "c:\\", 0},
      {"\\x", "...", "c:\\", 0},
      {"\\x", ".q", "c:\\", 0},
      {"\\x", "..q", "c:\\", 0},
      {"\\x", "D:...", "d:\\", 0},
      {"\\x", "q:x", "q:\\", 0},  // no such drive
  };
  for (const auto& c : cases) {
    // Both drives are set again for each row, since the rows name either one. A wrong start would
    // make the row meaningless, hence ASSERT.
    ASSERT_EQ(SetCurrentDir("d:", "\\sub"), 1);
    ASSERT_EQ(SetCurrentDir("c:", c.dirC), 1) << c.dirC;
    // The old text proves that a failing call writes its root: a buffer left alone would still
    // read "junk".
    char sz[260] = "junk";
    EXPECT_EQ(GetFullPath(c.path, sz), c.t) << c.path;
    EXPECT_STREQ(sz, c.full) << c.path;
  }
}

TEST_F(PathTest, FullPathNeverCutsNorOverrunsItsBuffers) {
  // Both members are char arrays, so no padding lies between them and a byte written past sz[259]
  // lands in rgGuard.
  struct Guarded {
    char sz[260];
    char rgGuard[40];
  };
  // Refills buffer and guard before the call. Nothing of an earlier result can pass for a new one,
  // and guardIntact speaks for the latest call alone.
  auto full = [](const std::string& s, Guarded* p) {
    memset(p, '#', sizeof *p);
    return GetFullPath(s.c_str(), p->sz);
  };
  // The guard holds no terminator, so it is compared by its size and not as a C string.
  auto guardIntact = [](const Guarded& g) { return std::string(g.rgGuard, sizeof g.rgGuard) == std::string(40, '#'); };
  Guarded g;

  // The longest full path that fits: 258 characters given with their drive.
  std::string sLongest = "c:\\" + std::string(100, 'a') + "\\" + std::string(154, 'b');
  // 3 + 100 + 1 + 154 = 258. Checked here so that a changed component length cannot quietly move
  // the test away from the limit.
  ASSERT_EQ(sLongest.size(), 258u);
  EXPECT_EQ(full(sLongest, &g), 1);
  EXPECT_EQ(std::string(g.sz), sLongest);
  EXPECT_TRUE(guardIntact(g));

  // 258 characters without the drive: with "c:" the result would need 261
  // bytes.
  std::string sRooted = "\\" + std::string(257, 'a');
  EXPECT_EQ(full(sRooted, &g), 0);
  EXPECT_STREQ(g.sz, "c:\\");
  EXPECT_TRUE(guardIntact(g));

  // A longer path is refused rather than cut into another path.
  std::string sCut = sLongest + "\\x";
  // 258 + 2 = 260 characters, which need 261 bytes with the terminator.
  EXPECT_EQ(full(sCut, &g), 0);
  EXPECT_STREQ(g.sz, "c:\\");
  EXPECT_EQ(full(std::string(5000, 'a'), &g), 0);
  EXPECT_TRUE(guardIntact(g));
  // ... but trailing blanks do not count.
  EXPECT_EQ(full(sLongest + std::string(40, ' '), &g), 1);
  // 298 characters went in and 258 came out, so the blanks are dropped before the length decides.
  EXPECT_EQ(std::string(g.sz), sLongest);

  // A relative path joined to a long current directory must fit too.
  std::string sDeep = "c:\\" + std::string(150, 'd');
  ASSERT_TRUE(m.WriteFile((sDeep + "\\f").c_str(), "f"));
  // The drive goes in as an argument of its own, so + 2 skips the "c:" in front of the directory.
  ASSERT_EQ(SetCurrentDir("c:", sDeep.c_str() + 2), 1);
  // 153 characters of directory, a separator and 150 more make 304. With 100 in the call below it
  // is 254, which fits. The length of the joined path counts, not that of the argument.
  EXPECT_EQ(full(std::string(150, 'e'), &g), 0);
  EXPECT_STREQ(g.sz, "c:\\");
  EXPECT_TRUE(guardIntact(g));
  EXPECT_EQ(full(std::string(100, 'e'), &g), 1);
  EXPECT_EQ(std::string(g.sz), sDeep + "\\" + std::string(100, 'e'));

  // The assertion only reports: the call goes on to return 0, and the text of the failed condition
  // can be read back. The count shows that one bad argument is reported once.
  int n = W95AssertCount();
  EXPECT_EQ(GetFullPath(nullptr, g.sz), 0);
  EXPECT_STREQ(W95AssertLast(), "kszPath");
  EXPECT_EQ(W95AssertCount(), n + 1);
}

// The text is replaced in place by a directory without its drive, completed from that drive's
// current directory; a refused text stays as it was. Just the first component is resolved: from
// \sub, "..\.." becomes "\..", because the first ".." leads to the root and the second is copied.
// CollapseDots reduces such a remainder to "\". The drive may be given with or without its colon.
TEST_F(PathTest, ResolveRelativeDirTable) {
  // Set once for the whole table, so a call that moved a current directory would spoil the rows
  // after it.
  ASSERT_EQ(SetCurrentDir("d:", "\\sub"), 1);
  ASSERT_EQ(SetCurrentDir("c:", "\\x\\z"), 1);
  const struct {
    const char* drive;
    const char* in;
    const char* out;
    int t;
  } cases[] = {
      {"c:", "q", "\\x\\z\\q", 1},     {"c:", "..", "\\x", 1},     {"c:", "..\\", "\\x", 1},
      {"c:", "..\\y", "\\x\\y", 1},    {"c:", ".", "\\x\\z", 1},   {"c:", ".\\", "\\x\\z", 1},
      {"c:", ".\\q\\", "\\x\\z\\q", 1}, {"d:", "q", "\\sub\\q", 1}, {"D", "..\\..", "\\..", 1},
      {"c:", "..q", "..q", 0},         {"c:", ".q", ".q", 0},      {"q:", "q", "q", 0},
  };
  for (const auto& c : cases) {
    // Sized for the result: "q" grows into "\x\z\q" in the same buffer.
    char sz[260];
    strcpy(sz, c.in);
    EXPECT_EQ(ResolveRelativeDir(c.drive, sz), c.t) << c.drive << c.in;
    EXPECT_STREQ(sz, c.out) << c.drive << c.in;
  }
}

// Works on the text alone, in place, and expects a leading '\'. In \a\b\..\..\..\c the first ".."
// removes b, the second a, and the third finds nothing left to remove, so \c remains. A component
// counts as a dot entry only when it is exactly "." or "..", which is why "..b" and "..." stay.
TEST(PathText, CollapseDotsTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\a\\b\\..\\c", "\\a\\c"},
      {"\\a\\b\\..\\..\\c", "\\c"},
      {"\\a\\b\\..\\..\\..\\c", "\\c"},  // above the root stays at the root
      {"\\..\\..\\x", "\\x"},
      {"\\..", "\\"},
      {"\\.", "\\"},
      {"\\a\\.\\.\\b\\.", "\\a\\b"},
      {"\\a\\b\\..", "\\a"},
      {"\\a\\..b", "\\a\\..b"},
      {"\\a\\...\\b", "\\a\\...\\b"},
      {"\\.a\\b", "\\.a\\b"},
      {"\\", "\\"},
  };
  for (const auto& c : cases) {
    char sz[64];
    strcpy(sz, c.in);
    EXPECT_EQ(CollapseDots(sz), 1) << c.in;
    EXPECT_STREQ(sz, c.out) << c.in;
  }
  int n = W95AssertCount();
  // Without the leading '\' the text is left alone and an assertion is raised, yet the return
  // value is still 1: a caller cannot tell this case by the result.
  char sz[8] = "a\\..";
  EXPECT_EQ(CollapseDots(sz), 1);
  EXPECT_STREQ(sz, "a\\..");
  EXPECT_EQ(W95AssertCount(), n + 1);
  EXPECT_STREQ(W95AssertLast(), "szDirectory[0] == '\\\\'");
}

// The steps build on each other: the ".." needs the directory entered before it, and the failures
// are judged against the c:\apps it leads to.
TEST_F(PathTest, ChangeDirectoryAndFailedFullPaths) {
  EXPECT_EQ(ChangeDirectory("c:\\APPS\\data"), 1);
  EXPECT_EQ(CurrentPath(), "c:\\apps\\data");
  EXPECT_EQ(ChangeDirectory(".."), 1);
  EXPECT_EQ(CurrentPath(), "c:\\apps");
  // A path that cannot be made full changes nothing: it is not the root that
  // the full-path failure leaves behind.
  for (const char* ksz : {"\\\\server\\x", "1:\\x", "c:\\nowhere", "q:\\", "...", "c:\\apps\\two.dat"}) {
    // The paths fail for different reasons: some have no full form, c:\nowhere does not exist, and
    // two.dat exists but is a file.
    EXPECT_EQ(ChangeDirectory(ksz), 0) << ksz;
    EXPECT_EQ(CurrentPath(), "c:\\apps") << ksz;
  }
  // A path on another drive changes the current drive too, not just that drive's directory.
  EXPECT_EQ(ChangeDirectory("d:\\sub"), 1);
  EXPECT_EQ(CurrentPath(), "d:\\sub");
}

// The answer must not cost a changed directory. "z" and ".." are judged from \x, and two.dat gives
// 0 because it is a file.
TEST_F(PathTest, DirectoryExistsLeavesEveryCurrentDirectoryAsItWas) {
  ASSERT_EQ(SetCurrentDir("c:", "\\x"), 1);
  const struct {
    const char* path;
    int t;
  } cases[] = {
      {"c:\\apps", 1},       {"\\apps\\data", 1}, {"z", 1},          {"..", 1},
      {"d:\\sub", 1},        {"d:", 1},           {"c:\\apps\\two.dat", 0}, {"c:\\nowhere", 0},
      {"q:\\", 0},           {"\\\\server\\x", 0}, {"1:\\x", 0},     {"d:\\nowhere", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TDirectoryExists(c.path), c.t) << c.path;
    // This covers the current drive and C's directory; the line below covers D, which a row such
    // as d:\sub could have moved away from its root.
    EXPECT_EQ(CurrentPath(), "c:\\x") << c.path;
    EXPECT_EQ(DriveDir("d:"), "\\") << c.path;
  }
}

// The functions have to keep the system's message away by themselves, and give the caller's error
// mode back when they are done.
TEST_F(PathTest, DriveWithoutMediumFailsWithoutTheCriticalMessage) {
  // The resolver answers for A alone; C still has to work, as the next line needs it.
  W95SetDriveResolver(ResolveEmptyDiskette);
  ASSERT_EQ(SetCurrentDir("c:", "\\x"), 1);
  int cCritical = W95CriticalErrorCount();
  // This flag does not silence critical errors, so a count that stays put cannot be owed to the
  // caller's mode.
  SetErrorMode(SEM_NOOPENFILEERRORBOX);  // whatever mode the caller had stays
  char sz[260];
  // "a:x" needs the current directory of A, which cannot be had without a medium; what is left is
  // the root of A.
  EXPECT_EQ(GetFullPath("a:x", sz), 0);
  EXPECT_STREQ(sz, "a:\\");
  EXPECT_EQ(GetFullPath("a:\\x", sz), 1);  // a full path needs no drive access
  EXPECT_STREQ(sz, "a:\\x");
  EXPECT_EQ(ChangeDirectory("a:\\"), 0);
  EXPECT_EQ(TDirectoryExists("a:\\x"), 0);
  EXPECT_EQ(W95CriticalErrorCount(), cCritical);
  // SetErrorMode returns the mode it replaces, so one call checks the mode and resets it for later
  // tests.
  EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
  EXPECT_EQ(CurrentPath(), "c:\\x");
}

// A mask needs at least one wildcard, so README.TXT is none. '?' may stand anywhere, but '*' must
// end its part: "ABCDEFG*.TXT" passes, "A*B.TXT" does not. At most one '.' and three characters
// after it are taken.
TEST(PathText, MaskTable) {
  const struct {
    const char* mask;
    int t;
  } cases[] = {
      {"*.TXT", 1},       {"FILE?.*", 1},    {"*", 1},          {"*.", 1},         {"?", 1},
      {"ABCDEFG*.TXT", 1}, {"A?C.T?T", 1},   {"README.TXT", 0}, {"README", 0},     {"A*B.TXT", 0},
      {"*.T*X", 0},       {".TXT", 0},       {"*.TEXT", 0},     {"*.*.*", 0},      {"A B*.TXT", 0},
      {"A+*.TXT", 0},     {"A;*", 0},        {"\"*\"", 0},      {"", 0},        {"A,*", 0},
      {"A<*", 0},         {"A>*", 0},        {"A/*", 0},        {"A=*", 0},        {"A|*", 0},
      {"A'*", 0},
      // The mask rules limit the extension only; the base may be longer, and
      // only the listed characters are refused.
      {"ABCDEFGHIJ*.TXT", 1}, {"C:*.TXT", 1},  {"A\\*.TXT", 1},  {"A\t*.TXT", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TIsMask(c.mask), c.t) << c.mask;
}

// One to eight characters, then optionally a '.' with up to three more. Wildcards are refused
// here, and bytes above 127 are accepted. '\' passes, so a path has to be split into components
// before its names are checked.
TEST(PathText, FileNameTable) {
  const struct {
    const char* name;
    int t;
  } cases[] = {
      {"README.TXT", 1},  {"README", 1},       {"README.", 1},   {"ABCDEFGH.TXT", 1}, {"A", 1},
      {"\xE9T\xE9.TXT", 1}, {"A-B_C~1.$$$", 1},
      {"README.TEXT", 0}, {"LONGFILENAME.TXT", 0}, {"ABCDEFGHI.TX", 0}, {".TXT", 0},   {"A+B.TXT", 0},
      {"A B.TXT", 0},     {"A.B.C", 0},        {"A:B", 0},       {"A?.TXT", 0},       {"A*.TXT", 0},
      {"A=B", 0},         {"A|B", 0},          {"A<B", 0},       {"A/B", 0},          {"", 0},
      {"A;B", 0},         {"A,B", 0},          {"A>B", 0},       {"A'B", 0},          {"A\"B", 0},
      // Only the listed characters are refused.
      {"A\\B", 1},        {"A\tB", 1},          {"A[B]", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TIsValidFileName(c.name), c.t) << c.name;
}

TEST(PathText, ValidPathTable) {
  const struct {
    const char* path;
    // Each flag permits something and demands nothing: a drive, a mask as the last component, "."
    // and ".." components, a trailing '\'. The rows with four ones that still give 0 show what no
    // flag excuses, such as an overlong directory name or a drive without '\' after it.
    int tDrive, tMask, tDots, tTrailing;
    int t;
  } cases[] = {
      {"c:\\dos\\*.exe", 1, 1, 0, 0, 1},
      {"c:\\dos\\*.exe", 1, 0, 0, 0, 0},
      {"c:\\dos\\*.exe", 0, 1, 0, 0, 0},
      {"\\dos\\..\\win", 0, 0, 0, 0, 0},
      {"\\dos\\..\\win", 0, 0, 1, 0, 1},
      {"\\dos\\.\\win", 0, 0, 1, 0, 1},
      {"dos\\win", 0, 0, 0, 0, 1},
      {"\\", 0, 0, 0, 0, 1},
      {"c:\\", 1, 0, 0, 0, 1},
      {"\\*.exe", 0, 1, 0, 0, 1},
      {"*.exe", 0, 1, 0, 0, 1},
      {"\\dos\\", 0, 0, 0, 0, 0},
      {"\\dos\\", 0, 0, 0, 1, 1},
      {"c:", 1, 1, 1, 1, 0},
      {"c:dos", 1, 1, 1, 1, 0},
      {"1:\\dos", 1, 1, 1, 1, 0},
      {"", 1, 1, 1, 1, 0},
      {"\\longdirname\\a", 1, 1, 1, 1, 0},
      {"\\a\\\\b", 1, 1, 1, 1, 0},
      {"\\dos\\a*b.exe", 1, 1, 1, 1, 0},
      {"\\dos\\a:b", 1, 1, 1, 1, 0},
      {"\\dos\\c:*.exe", 1, 1, 1, 1, 1},  // a mask, whatever its base holds
      {"\\dos\\c:*.exe", 1, 0, 1, 1, 0},
      {"c:\\dos\\ABCDEFGHIJ*.TXT", 1, 1, 0, 0, 1},
      {"c:\\dos\\ABCDEFGHIJ*.TXT", 1, 0, 0, 0, 0},
      {"c:\\ABCDEFGHIJ\\*.TXT", 1, 1, 0, 0, 0},  // a directory is still a name
      {"\\dos\\readme.txt", 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TIsValidPath(c.path, c.tDrive, c.tMask, c.tDots, c.tTrailing), c.t) << c.path;
  // The check is of names only: valid components make a valid path however
  // long it is, and one bad component anywhere still spoils it.
  std::string sLong;
  // 140 times two characters make 280. The cuts at 258 and 270 are even, so they end after a whole
  // "\a" and leave no trailing '\'.
  for (int i = 0; i < 140; ++i) sLong += "\\a";
  const struct {
    std::string path;
    int t;
  } longCases[] = {
      {sLong.substr(0, 258), 1},
      {sLong.substr(0, 270), 1},
      {sLong, 1},
      {"c:" + sLong + "\\*.exe", 1},
      {sLong + "\\longdirname", 0},
      {sLong + "\\..", 1},
  };
  // With every flag set, "longdirname" can fail for nothing but its 11 characters.
  for (const auto& c : longCases) EXPECT_EQ(TIsValidPath(c.path.c_str(), 1, 1, 1, 1), c.t) << c.path.size();
}

// A file name may have 31 characters if it has an extension and 30 if not; a directory name 31. 27
// letters and "b.txt" make 32, so truncation drops the last one and leaves "B.TX" at the end. The
// return value tells whether the name fitted as given, even when it was cut to fit.
TEST(PathText, NameLengthTable) {
  const std::string s27(27, 'a');
  const struct {
    int tFile;
    std::string in;
    int t;
    // Empty means that nothing is cut and the input comes back in upper case.
    std::string out;  // after a check with tTruncate
  } cases[] = {
      {1, s27 + ".txt", 1, "", },                      // 31 with an extension
      {1, s27 + "b.txt", 0, std::string(27, 'A') + "B.TX"},
      {1, std::string(30, 'a'), 1, ""},                // no '.': 30
      {1, std::string(31, 'a'), 0, std::string(30, 'A')},
      {1, std::string(30, 'a') + ".", 1, std::string(30, 'A')},  // the final '.' goes
      {1, std::string(31, 'a') + ".", 0, std::string(30, 'A')},
      {0, std::string(31, 'a'), 1, ""},
      {0, std::string(32, 'a'), 0, std::string(31, 'A')},
      {0, "abc.", 1, "ABC."},
  };
  for (const auto& c : cases) {
    char sz[64];
    strcpy(sz, c.in.c_str());
    EXPECT_EQ(TCheckNameLength(c.tFile, 0, sz), c.t) << c.in;
    // Filled again, because the check before may have changed the buffer.
    strcpy(sz, c.in.c_str());
    EXPECT_EQ(TCheckNameLength(c.tFile, 1, sz), c.t) << c.in;
    std::string sUpper = c.in;
    for (auto& ch : sUpper) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(std::string(sz), c.out.empty() ? sUpper : c.out) << c.in;
  }
}

// Puts exactly one '\' between the parts, whichever of them brings one. An empty path gets no
// separator, and an empty component adds none. "c:" and "b" give "c:\b", a path from the root and
// not from C's current directory.
TEST(PathText, AppendComponentTable) {
  const struct {
    const char* path;
    const char* comp;
    const char* out;
  } cases[] = {
      {"c:\\a", "b", "c:\\a\\b"}, {"c:\\a\\", "b", "c:\\a\\b"}, {"c:\\a", "\\b", "c:\\a\\b"},
      {"c:\\a\\", "\\b", "c:\\a\\b"}, {"", "b", "b"},           {"", "\\b", "\\b"},
      {"c:\\a", "", "c:\\a"},     {"c:", "b", "c:\\b"},
  };
  for (const auto& c : cases) {
    char sz[260];
    strcpy(sz, c.path);
    EXPECT_EQ(AppendPathComponent(sz, c.comp), 1) << c.path << "+" << c.comp;
    EXPECT_STREQ(sz, c.out);
  }
  // The result must fit 260 bytes: 259 characters do, 260 are refused and
  // the path stays.
  struct {
    char sz[260];
    char rgGuard[16];
  } g;
  memset(&g, '#', sizeof g);
  // 253 characters. A separator and five more make 259, which fills the buffer with its
  // terminator; six more make 260.
  std::string sPath = "c:\\" + std::string(250, 'p');
  strcpy(g.sz, sPath.c_str());
  EXPECT_EQ(AppendPathComponent(g.sz, "12345"), 1);
  EXPECT_EQ(strlen(g.sz), 259u);
  strcpy(g.sz, sPath.c_str());
  EXPECT_EQ(AppendPathComponent(g.sz, "123456"), 0);
  EXPECT_EQ(std::string(g.sz), sPath);
  EXPECT_EQ(std::string(g.rgGuard, sizeof g.rgGuard), std::string(16, '#'));
  g.sz[0] = '\0';
  // An empty path adds no separator, so the component alone is one character too long.
  EXPECT_EQ(AppendPathComponent(g.sz, std::string(260, 'q').c_str()), 0);
  EXPECT_STREQ(g.sz, "");
  int n = W95AssertCount();
  EXPECT_EQ(AppendPathComponent(g.sz, nullptr), 0);
  EXPECT_STREQ(W95AssertLast(), "kszComp");
  EXPECT_EQ(AppendPathComponent(nullptr, "a"), 0);
  EXPECT_STREQ(W95AssertLast(), "szPath");
  EXPECT_EQ(W95AssertCount(), n + 2);
}

// The last component keeps its leading '\', and the path keeps its '\' when only the root is left:
// "c:\abc" splits into "c:\" and "\abc". A trailing '\' is dropped first, so "c:\a\b\" splits like
// "c:\a\b". Text without any '\' stays whole and the last component is empty.
TEST(PathText, SplitLastComponentTable) {
  const struct {
    const char* in;
    const char* path;
    const char* last;
  } cases[] = {
      {"c:\\abc", "c:\\", "\\abc"}, {"\\a\\b", "\\a", "\\b"},     {"c:\\", "c:\\", ""},
      {"\\", "\\", ""},             {"", "", ""},                 {"abc", "abc", ""},
      {"a\\b", "a", "\\b"},         {"\\a", "\\", "\\a"},         {"c:\\a\\b\\", "c:\\a", "\\b"},
      {"\\a\\", "\\", "\\a"},       {"c:\\a\\b\\c", "c:\\a\\b", "\\c"},
  };
  for (const auto& c : cases) {
    char sz[64];
    // Rows with an empty last component prove that the buffer is written even then.
    char szLast[64] = "junk";
    strcpy(sz, c.in);
    EXPECT_EQ(SplitLastComponent(sz, szLast), 1) << c.in;
    EXPECT_STREQ(sz, c.path) << c.in;
    EXPECT_STREQ(szLast, c.last) << c.in;
    strcpy(sz, c.in);
    // The second buffer is optional: with null the path is shortened just the same.
    EXPECT_EQ(SplitLastComponent(sz, nullptr), 1) << c.in;
    EXPECT_STREQ(sz, c.path) << c.in;
  }
}

}  // namespace
