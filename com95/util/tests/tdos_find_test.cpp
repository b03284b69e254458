// Directory search on a temporary machine: a folder c:\t with directories,
// files, long names and an empty directory, and a diskette drive A without
// a medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <w95/windows.h>
#include <w95/assert.h>
#include <w95/drives.h>
#include <w95/faults.h>
#include <w95/testing.h>

#include "TDOS.h"
#include "tdos_fixture.h"

namespace {

using tdostest::ResolveEmptyDiskette;

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m.WriteFile("c:\\t\\sub1\\a.txt", "a"));
    ASSERT_TRUE(m.WriteFile("c:\\t\\Long Directory Name\\Long File Name.txt", "long"));
    ASSERT_TRUE(m.WriteFile("c:\\t\\readme.txt", "r"));
    ASSERT_TRUE(m.WriteFile("c:\\t\\NOTES.DOC", "n"));
    ASSERT_TRUE(m.WriteFile("c:\\t\\Long File Name.txt", "l"));
    std::filesystem::create_directories(m.HostPath("c:\\t") + "/empty");
    W95SetDriveResolver(ResolveEmptyDiskette);
  }
  void TearDown() override { W95SetDriveResolver(nullptr); }

  // Every name of one kind of search, in the order found.
  static std::vector<std::string> Dirs(CDirFind* p, const char* kszPattern, unsigned uFlags = 0) {
    std::vector<std::string> v;
    char sz[260];
    for (int t = p->TFindFirstDir(sz, kszPattern, uFlags); t; t = p->TFindNextDir(sz)) v.push_back(sz);
    EXPECT_STREQ(sz, "");  // emptied by the call that found nothing
    return v;
  }
  static std::vector<std::string> Files(CDirFind* p, const char* kszPattern, unsigned uFlags = 0) {
    std::vector<std::string> v;
    char sz[260];
    for (int t = p->TFindFirstFile(sz, kszPattern, uFlags); t; t = p->TFindNextFile(sz)) v.push_back(sz);
    return v;
  }
  static std::set<std::string> Sorted(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

  w95test::TempMachine m;
};

TEST_F(FindTest, DotsAreSkippedAndEveryEntryHasAShortName) {
  WIN32_FIND_DATAA fd;
  // Only "." and ".." match: nothing is found.
  EXPECT_EQ(FindFirstSkipDots("c:\\t\\empty\\*.*", &fd), INVALID_HANDLE_VALUE);
  HANDLE h = FindFirstKeepDots("c:\\t\\empty\\*.*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cAlternateFileName, ".");
  ASSERT_EQ(TFindNextFill(h, &fd), 1);
  EXPECT_STREQ(fd.cAlternateFileName, "..");
  EXPECT_EQ(TFindNextFill(h, &fd), 0);
  FindCloseHandle(h);
  EXPECT_EQ(TFindNextFill(INVALID_HANDLE_VALUE, &fd), 0);
  FindCloseHandle(INVALID_HANDLE_VALUE);  // nothing to close

  // Short names of every entry of c:\t, dots skipped.
  std::vector<std::pair<std::string, std::string>> names;
  h = FindFirstSkipDots("c:\\t\\*.*", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    names.emplace_back(fd.cFileName, fd.cAlternateFileName);
  } while (TFindNextFill(h, &fd));
  FindCloseHandle(h);
  std::sort(names.begin(), names.end());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Long Directory Name", "LONGDI~1"}, {"Long File Name.txt", "LONGFI~1.TXT"}, {"NOTES.DOC", "NOTES.DOC"},
      {"empty", "EMPTY"},                  {"readme.txt", "README.TXT"},           {"sub1", "SUB1"},
  };
  EXPECT_EQ(names, expected);
}

TEST_F(FindTest, ShortNameFillHoldsAtMostThirteenCharacters) {
  // An entry whose system short name is empty gets the long name's first 13
  // characters; the 14-byte field always ends with a NUL.
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstSkipDots("c:\\t\\NOTES.DOC", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(fd.cAlternateFileName, "NOTES.DOC");
  EXPECT_EQ(fd.cAlternateFileName[13], '\0');
  FindCloseHandle(h);
  char sz[14];
  EXPECT_EQ(TGetShortName("c:\\t\\Long File Name.txt", sz), 1);
  EXPECT_STREQ(sz, "LONGFI~1.TXT");
  EXPECT_EQ(TGetShortName("c:\\t\\nothing.txt", sz), 0);
}

TEST_F(FindTest, DirectorySearchListsDirectoriesAndFileSearchFiles) {
  CDirFind find;
  EXPECT_EQ(Sorted(Dirs(&find, "c:\\t\\*.*")), (std::set<std::string>{"Long Directory Name", "empty", "sub1"}));
  EXPECT_EQ(Sorted(Files(&find, "c:\\t\\*.*")),
            (std::set<std::string>{"Long File Name.txt", "NOTES.DOC", "readme.txt"}));
  EXPECT_EQ(Sorted(Files(&find, "c:\\t\\*.txt")), (std::set<std::string>{"Long File Name.txt", "readme.txt"}));
  EXPECT_EQ(Dirs(&find, "c:\\t\\s*"), (std::vector<std::string>{"sub1"}));
  EXPECT_TRUE(Dirs(&find, "c:\\t\\empty\\*.*").empty());  // dots are no subdirectories
  EXPECT_TRUE(Files(&find, "c:\\t\\nowhere\\*.*").empty());

  // The two searches run side by side in one object.
  char szDir[260], szFile[260];
  ASSERT_EQ(find.TFindFirstDir(szDir, "c:\\t\\*.*", 0), 1);
  ASSERT_EQ(find.TFindFirstFile(szFile, "c:\\t\\*.*", 0), 1);
  std::set<std::string> dirs{szDir}, files{szFile};
  for (;;) {
    bool fDir = find.TFindNextDir(szDir);
    bool fFile = find.TFindNextFile(szFile);
    if (fDir) dirs.insert(szDir);
    if (fFile) files.insert(szFile);
    if (!fDir && !fFile) break;
  }
  EXPECT_EQ(dirs.size(), 3u);
  EXPECT_EQ(files.size(), 3u);
  // An ended search stays ended; a new first-call starts again.
  EXPECT_EQ(find.TFindNextDir(szDir), 0);
  EXPECT_EQ(find.TFindFirstDir(szDir, "c:\\t\\sub*", 0), 1);
  EXPECT_STREQ(szDir, "sub1");
  // The file search may be asked without a name buffer.
  EXPECT_EQ(find.TFindFirstFile(nullptr, "c:\\t\\*.doc", 0), 1);
  EXPECT_EQ(find.TFindNextFile(nullptr), 0);
}

TEST_F(FindTest, ArchiveOnlySearchesSkipEntriesWithoutTheAttribute) {
  // No directory carries the archive attribute: with bit 0x100 the directory
  // search finds nothing. The other bits are ignored.
  CDirFind find;
  EXPECT_TRUE(Dirs(&find, "c:\\t\\*.*", 0x100).empty());
  EXPECT_EQ(Dirs(&find, "c:\\t\\*.*", 0xFEFF).size(), 3u);
  EXPECT_EQ(Files(&find, "c:\\t\\*.*", 0x100).size(), 3u);
  EXPECT_EQ(Files(&find, "c:\\t\\*.*", 0x1FF).size(), 3u);

  // Files whose archive attribute was cleared are skipped, wherever they
  // come in the search (the first entry included); without the bit they are
  // found.
  const char* rgkszCleared[] = {"c:\\t\\readme.txt", "c:\\t\\Long File Name.txt", "c:\\t\\NOTES.DOC"};
  for (size_t cCleared = 1; cCleared <= 3; ++cCleared) {
    SCOPED_TRACE(cCleared);
    for (size_t i = 0; i < 3; ++i)
      ASSERT_TRUE(SetFileAttributesA(rgkszCleared[i], i < cCleared ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_ARCHIVE));
    std::vector<std::string> vArchived = Files(&find, "c:\\t\\*.*", 0x100);
    EXPECT_EQ(vArchived.size(), 3 - cCleared);
    for (size_t i = 0; i < cCleared; ++i) {
      std::string sName = strrchr(rgkszCleared[i], '\\') + 1;
      EXPECT_EQ(std::count(vArchived.begin(), vArchived.end(), sName), 0) << sName;
    }
    EXPECT_EQ(Files(&find, "c:\\t\\*.*", 0).size(), 3u);
  }
  // The first call itself skips to an archived entry: only NOTES.DOC is left.
  ASSERT_TRUE(SetFileAttributesA("c:\\t\\NOTES.DOC", FILE_ATTRIBUTE_ARCHIVE));
  char sz[260];
  ASSERT_EQ(find.TFindFirstFile(sz, "c:\\t\\*.*", 0x100), 1);
  EXPECT_STREQ(sz, "NOTES.DOC");
  EXPECT_EQ(find.TFindNextFile(sz), 0);
}

TEST_F(FindTest, SearchesBeforeTheirStartAndOnBadInput) {
  CDirFind find;
  char sz[260] = "junk";
  EXPECT_EQ(find.TFindNextDir(sz), 0);
  EXPECT_STREQ(sz, "");
  strcpy(sz, "junk");
  EXPECT_EQ(find.TFindNextFile(sz), 0);
  EXPECT_STREQ(sz, "");
  int n = W95AssertCount();
  EXPECT_EQ(find.TFindFirstDir(nullptr, "c:\\t\\*.*", 0), 0);
  EXPECT_STREQ(W95AssertLast(), "szBaseDirectory");
  EXPECT_EQ(find.TFindFirstFile(sz, nullptr, 0), 0);
  EXPECT_EQ(W95AssertCount(), n + 2);
}

TEST_F(FindTest, MissingDriveOrMediumGivesNothingWithoutTheCriticalMessage) {
  int cCritical = W95CriticalErrorCount();
  SetErrorMode(SEM_NOOPENFILEERRORBOX);
  CDirFind find;
  char sz[260];
  EXPECT_EQ(find.TFindFirstDir(sz, "a:\\*.*", 0), 0);
  EXPECT_EQ(find.TFindFirstFile(sz, "a:\\*.*", 0), 0);
  EXPECT_EQ(find.TFindFirstFile(sz, "q:\\*.*", 0), 0);
  EXPECT_EQ(TGetShortName("a:\\x", sz), 0);
  EXPECT_EQ(TGetShortPath("a:\\x\\y", sz), 0);
  EXPECT_EQ(W95CriticalErrorCount(), cCritical);
  EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

TEST_F(FindTest, SearchesLeaveNoHandleOpen) {
  // Handles take the lowest free number: the number a probe search gets shows
  // whether a search was left open meanwhile.
  auto probe = [] {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("c:\\t\\*.*", &fd);
    FindClose(h);
    return h;
  };
  HANDLE hFree = probe();
  ASSERT_NE(hFree, INVALID_HANDLE_VALUE);
  WIN32_FIND_DATAA fd;
  EXPECT_EQ(FindFirstSkipDots("c:\\t\\empty\\*.*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(probe(), hFree);
  char sz[260];
  EXPECT_EQ(TGetShortName("c:\\t\\sub1", sz), 1);
  EXPECT_EQ(TGetShortPath("c:\\t\\Long Directory Name\\Long File Name.txt", sz), 1);
  EXPECT_EQ(TGetShortPath("c:\\t\\sub1\\nothing", sz), 0);
  EXPECT_EQ(probe(), hFree);
  {
    CDirFind find;
    ASSERT_EQ(find.TFindFirstDir(sz, "c:\\t\\*.*", 0), 1);
    HANDLE hOneOpen = probe();
    EXPECT_NE(hOneOpen, hFree);
    // A new first-call closes the search it replaces.
    ASSERT_EQ(find.TFindFirstDir(sz, "c:\\t\\*.*", 0), 1);
    EXPECT_EQ(find.TFindFirstDir(sz, "c:\\t\\nothing*", 0), 0);
    EXPECT_EQ(probe(), hFree);
    ASSERT_EQ(find.TFindFirstDir(sz, "c:\\t\\*.*", 0), 1);
    ASSERT_EQ(find.TFindFirstFile(sz, "c:\\t\\*.*", 0), 1);
  }  // the destructor closes both
  EXPECT_EQ(probe(), hFree);
}

TEST_F(FindTest, ShortPathTable) {
  const struct {
    const char* path;
    const char* shortPath;
    int t;
  } cases[] = {
      {"c:\\t\\Long Directory Name\\Long File Name.txt", "c:\\T\\LONGDI~1\\LONGFI~1.TXT", 1},
      {"C:\\T\\LONG DIRECTORY NAME", "C:\\T\\LONGDI~1", 1},
      {"c:\\t\\Long Directory Name\\*.txt", "c:\\T\\LONGDI~1\\*.txt", 1},  // a mask is kept
      {"c:\\t\\Long Directory Name\\", "c:\\T\\LONGDI~1\\", 1},           // so is a trailing '\'
      {"c:\\*.*", "c:\\*.*", 1},
      {"\\t\\sub1", "\\T\\SUB1", 1},
      {"c:\\", "c:\\", 1},
      {"c:", "c:", 1},
      {"readme.txt", "readme.txt", 1},
      {"", "", 1},
      {"c:\\t\\nowhere\\x", "", 0},
      {"c:\\t\\sub1\\nothing.txt", "", 0},
  };
  for (const auto& c : cases) {
    char sz[260] = "junk";
    EXPECT_EQ(TGetShortPath(c.path, sz), c.t) << c.path;
    EXPECT_STREQ(sz, c.shortPath) << c.path;
  }
  char sz[260];
  ASSERT_TRUE(W95FaultsAdd("alloc:TGetShortPath:1"));
  EXPECT_EQ(TGetShortPath("c:\\t\\sub1", sz), 0);
  W95FaultsClear();
  EXPECT_EQ(TGetShortPath("c:\\t\\sub1", sz), 1);
  EXPECT_STREQ(sz, "c:\\T\\SUB1");
}

TEST_F(FindTest, ShortPathLongerThanItsBufferIsRefused) {
  // "a b" is 3 characters and its short name "AB~1" is 4: 63 such levels fit
  // a path of 254 characters, their short form would need 317.
  std::string sPath = "c:";
  for (int i = 0; i < 63; ++i) sPath += "\\a b";
  ASSERT_LT(sPath.size(), 259u);
  ASSERT_TRUE(m.WriteFile((sPath + "\\f").c_str(), "f"));
  struct {
    char sz[260];
    char rgGuard[80];
  } g;
  memset(&g, '#', sizeof g);
  EXPECT_EQ(TGetShortPath(sPath.c_str(), g.sz), 0);
  EXPECT_STREQ(g.sz, "");
  EXPECT_EQ(std::string(g.rgGuard, sizeof g.rgGuard), std::string(80, '#'));
  // A shallower one fits.
  std::string sShallow = "c:\\a b\\a b";
  EXPECT_EQ(TGetShortPath(sShallow.c_str(), g.sz), 1);
  EXPECT_STREQ(g.sz, "c:\\AB~1\\AB~1");

  char szOut[260] = "c:";
  EXPECT_EQ(TAppendShortStep(2, "c:\\a b", szOut), 1);
  EXPECT_STREQ(szOut, "c:\\AB~1");
  EXPECT_EQ(TAppendShortStep(2, "c:\\nowhere", szOut), 0);
  EXPECT_STREQ(szOut, "c:\\AB~1");
  EXPECT_EQ(TAppendShortStep(1, "d:", szOut), 1);
  EXPECT_STREQ(szOut, "d:");
}

}  // namespace
