// Windows paths on the machine: drives, case, current directories, refused
// names, wildcards and directory search.
#include <w95/drives.h>
#include <w95/machine.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks how Windows path names are mapped to host folders below the machine's "drives" folder,
// and which names are refused. HostFile makes files through the host's own file system, so the
// Win32 calls are tried on files they did not create. Find runs a directory search to its end for
// the wildcard and short name tests. The two resolver functions supply a drive E, first empty and
// then with a read-only disc whose folder comes from g_discRoot. Current directories, the last
// error, the error mode and the resolver are process state, so the order of calls inside a test
// matters.
void HostFile(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Returns the names in the order the search gives them, which callers compare exactly. An empty
// list means that the first call already failed. When alts is given it gets an entry for every
// name, also an empty one, so the same index fits both lists.
std::vector<std::string> Find(const char* pattern, std::vector<std::string>* alts = nullptr) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(pattern, &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(fd.cFileName);
    if (alts) alts->push_back(fd.cAlternateFileName);
  } while (FindNextFileA(h, &fd));
  // Tells a search that reached its end from one that broke off. It is read before FindClose,
  // which could change the last error.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  return names;
}

TEST(KernelPaths, NamesAreFoundWithoutCaseAndKeepTheirCase) {
  w95test::TempMachine m;
  HostFile(m.Path("drives/c/ZrcMgr95/QXBVOL.DAT"), "vol");
  // ".." is taken away with the name before it, as Windows does ("sub" need not exist).
  for (const char* name : {"c:\\zrcmgr95\\qxbvol.dat", "C:/ZRCMGR95/QxbVol.Dat", "c:\\zrcmgr95\\.\\sub\\..\\QXBVOL.DAT",
                           "qxbvol.dat"}) {
    // The last name in the list is relative and needs this directory; the others name their drive
    // and folder in full.
    SetCurrentDirectoryA("c:\\zrcmgr95");
    SCOPED_TRACE(name);
    HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    // ReadFile adds no terminator, so the length is taken from n.
    EXPECT_EQ(std::string(buf, n), "vol");
    CloseHandle(h);
  }
  // A new file keeps the case it was given, and is found again in any case.
  HANDLE h = CreateFileA("c:\\zrcmgr95\\NewFile.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The folder was typed in lower case but the existing ZrcMgr95 is used; only the new last part
  // takes its case from the caller.
  EXPECT_TRUE(fs::exists(m.Path("drives/c/ZrcMgr95/NewFile.Txt")));
  EXPECT_NE(GetFileAttributesA("C:\\ZRCMGR95\\NEWFILE.TXT"), INVALID_FILE_ATTRIBUTES);
}

TEST(KernelPaths, OutsideNamesNeverLeaveTheMachine) {
  w95test::TempMachine m;
  // The file lies two levels above the root of drive C, so "..\..\secret.txt" would reach it if
  // the dots were handed to the host unchecked.
  HostFile(m.Path("secret.txt"));
  struct Case {
    const char* name;
    DWORD err;
  } cases[] = {
      {"c:\\..\\secret.txt", ERROR_PATH_NOT_FOUND},
      {"c:\\windows\\..\\..\\secret.txt", ERROR_PATH_NOT_FOUND},
      {"..\\..\\secret.txt", ERROR_PATH_NOT_FOUND},
      {"\\\\server\\share\\x", ERROR_BAD_PATHNAME},
      {"c:\\a<b", ERROR_INVALID_NAME},
      {"c:\\a|b", ERROR_INVALID_NAME},
      {"c:\\a\"b", ERROR_INVALID_NAME},
      {"c:\\x:y", ERROR_INVALID_NAME},
      {"c:\\tab\there", ERROR_INVALID_NAME},
      {"c:\\a*b", ERROR_INVALID_NAME},
      {"1:\\x", ERROR_INVALID_NAME},
      {"q:\\x", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // OPEN_ALWAYS with write access would create a file that is merely missing, so a failure here
    // shows that the name itself was refused.
    HANDLE h = CreateFileA(c.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.err);
  }
  // 3 + 300 characters make 303, more than MAX_PATH (260) allows.
  std::string tooLong = "c:\\" + std::string(300, 'a');
  EXPECT_EQ(CreateFileA(tooLong.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
  // Nothing was made outside drive C.
  EXPECT_FALSE(fs::exists(m.Path("drives/q")));
  // A link inside a drive is not followed out of it.
  fs::create_symlink(m.Path("secret.txt"), m.Path("drives/c/link.txt"));
  // The link's target exists, so this failure is a refusal and not a missing file; the error code
  // below tells the two apart.
  EXPECT_EQ(CreateFileA("c:\\link.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(KernelPaths, CurrentDriveAndDirectoryPerDrive) {
  w95test::TempMachine m;
  fs::create_directories(m.Path("drives/c/Apps/Data"));
  fs::create_directories(m.Path("drives/d/work"));
  char buf[MAX_PATH];
  // The result counts characters without the terminator: "C:\" is 3.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 3u);
  EXPECT_STREQ(buf, "C:\\");
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\apps\\data"));
  GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_STREQ(buf, "C:\\Apps\\Data");  // as the folders are named
  // A relative name, and the other drive keeps its own directory.
  HostFile(m.Path("drives/c/Apps/Data/f.txt"));
  EXPECT_NE(GetFileAttributesA("f.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA("..\\data\\f.txt"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetCurrentDirectoryA("d:\\work"));
  GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_STREQ(buf, "D:\\work");
  // Without a backslash after the colon the name is relative to the directory remembered for C,
  // although D is the current drive now.
  EXPECT_NE(GetFileAttributesA("c:f.txt"), INVALID_FILE_ATTRIBUTES);  // C:'s own current directory
  LPSTR part = nullptr;
  EXPECT_GT(GetFullPathNameA("c:f.txt", sizeof buf, buf, &part), 0u);
  EXPECT_STREQ(buf, "C:\\Apps\\Data\\f.txt");
  // part points into buf, at the last component, so it is good only while buf keeps this text.
  EXPECT_STREQ(part, "f.txt");
  // A missing directory fails and changes nothing.
  EXPECT_FALSE(SetCurrentDirectoryA("c:\\nowhere"));
  // This path exists but is a file, which can not become the current directory.
  EXPECT_FALSE(SetCurrentDirectoryA("c:\\apps\\data\\f.txt"));
  GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_STREQ(buf, "D:\\work");
  // Too small a buffer gives the size needed.
  char small[4];
  // "D:\work" has 7 characters and the needed size includes the terminator, so 8 comes back. A
  // successful call leaves the terminator out of its count.
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), 8u);
}

TEST(KernelPaths, WildcardsMatchWithoutCase) {
  w95test::TempMachine m;
  for (const char* n : {"QXBVOL.DAT", "qxbvol.000", "QXBAPP.DAT", "readme", "Notes.txt", "a.b.c", "x.t"})
    HostFile(m.Path(std::string("drives/c/db/") + n));
  // The expected lists are in alphabetical order without case, while the files were made in
  // another order, so the search must sort. "*.*" also takes "readme", which has no dot, and "*."
  // takes just names without an extension. In "a.b.c" the star covers "a.b", so "*.c" matches it.
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  } cases[] = {
      {"*.*", {".", "..", "a.b.c", "Notes.txt", "QXBAPP.DAT", "qxbvol.000", "QXBVOL.DAT", "readme", "x.t"}},
      {"*", {".", "..", "a.b.c", "Notes.txt", "QXBAPP.DAT", "qxbvol.000", "QXBVOL.DAT", "readme", "x.t"}},
      {"qxb*.*", {"QXBAPP.DAT", "qxbvol.000", "QXBVOL.DAT"}},
      {"QXBVOL.*", {"qxbvol.000", "QXBVOL.DAT"}},
      {"*.dat", {"QXBAPP.DAT", "QXBVOL.DAT"}},
      {"qxb???.dat", {"QXBAPP.DAT", "QXBVOL.DAT"}},
      {"qxbvol??.dat", {"QXBVOL.DAT"}},  // ? also stands for nothing before the dot
      {"*.", {".", "..", "readme"}},
      {"?.t", {"x.t"}},
      {"notes.TXT", {"Notes.txt"}},
      {"*.c", {"a.b.c"}},
      {"zz*", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Find((std::string("c:\\db\\") + c.pattern).c_str()), c.names);
  }
  EXPECT_EQ(FindFirstFileA("c:\\nodir\\*.*", nullptr), INVALID_HANDLE_VALUE);
  WIN32_FIND_DATAA fd;
  EXPECT_EQ(FindFirstFileA("c:\\nodir\\*.*", &fd), INVALID_HANDLE_VALUE);
  // A missing folder and a folder without a match are different errors: path not found here, file
  // not found for "zz*" below.
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("c:\\db\\zz*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(KernelPaths, FindListsDotsOutsideTheRootAndShortNames) {
  w95test::TempMachine m;
  HostFile(m.Path("drives/c/top.txt"));
  HostFile(m.Path("drives/c/d/Long File Name.txt"));
  // Both long names shorten to LONGFI, so the number after the tilde must tell them apart: ~1 and
  // ~2 in listing order.
  HostFile(m.Path("drives/c/d/Long File Other.txt"));
  HostFile(m.Path("drives/c/d/SHORT.TXT"));
  HostFile(m.Path("drives/c/d/lower.txt"));
  fs::create_directories(m.Path("drives/c/d/sub"));
  std::vector<std::string> root = Find("c:\\*.*");
  // The root has no parent, so its listing leaves out both dot entries that a subfolder shows.
  EXPECT_EQ(std::count(root.begin(), root.end(), "."), 0);
  EXPECT_EQ(std::count(root.begin(), root.end(), ".."), 0);
  std::vector<std::string> alts;
  std::vector<std::string> names = Find("c:\\d\\*.*", &alts);
  std::vector<std::string> wantNames = {".", "..", "Long File Name.txt", "Long File Other.txt", "lower.txt",
                                        "SHORT.TXT", "sub"};
  // A short name is given only where it differs from the real one. SHORT.TXT already has the 8.3
  // form in capitals and gets none; lower.txt fits in length but not in case and gets LOWER.TXT.
  std::vector<std::string> wantAlts = {"", "", "LONGFI~1.TXT", "LONGFI~2.TXT", "LOWER.TXT", "", "SUB"};
  EXPECT_EQ(names, wantNames);
  EXPECT_EQ(alts, wantAlts);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA("c:\\d\\sub", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileA("c:\\d\\short.txt", &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // HostFile wrote its default text "x", one byte.
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  EXPECT_TRUE(fd.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE);
  FindClose(h);
}

// Describes a drive E that exists but holds no disc. Returning false declines a letter; returning
// true with fReady off makes the drive visible while access to it fails with ERROR_NOT_READY.
bool ResolverNotReady(char ch, W95DriveInfo* p) {
  if (ch != 'E') return false;
  p->fReady = false;
  p->driveType = DRIVE_CDROM;
  return true;
}

// The resolver is a plain function without a context argument, so the disc's host folder reaches
// it through this global. It must be set before ResolverDisc is asked about drive E.
std::string g_discRoot;
// Describes the same drive with a disc in it: hostRoot says where its files lie on the host, and
// fReadOnly makes writing, deleting and creating fail.
bool ResolverDisc(char ch, W95DriveInfo* p) {
  if (ch != 'E') return false;
  std::snprintf(p->hostRoot, sizeof p->hostRoot, "%s", g_discRoot.c_str());
  p->fReady = true;
  p->fReadOnly = true;
  p->driveType = DRIVE_CDROM;
  std::snprintf(p->label, sizeof p->label, "DEMO_DISC");
  p->fHasLabel = true;
  return true;
}

TEST(KernelPaths, ResolverDrivesAndCriticalErrors) {
  w95test::TempMachine m;
  // Drive letters are bits counted from A as bit 0, so E is bit 4.
  EXPECT_EQ(GetLogicalDrives() & (1u << 4), 0u);
  EXPECT_EQ(GetDriveTypeA("E:\\"), (UINT)DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveTypeA("c:\\"), (UINT)DRIVE_FIXED);

  W95SetDriveResolver(&ResolverNotReady);
  EXPECT_NE(GetLogicalDrives() & (1u << 4), 0u);
  EXPECT_EQ(GetDriveTypeA("e:\\"), (UINT)DRIVE_CDROM);
  // With critical errors off, a drive without a disc fails quietly.
  UINT prev = SetErrorMode(SEM_FAILCRITICALERRORS);
  EXPECT_EQ(GetFileAttributesA("e:\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_READY);
  EXPECT_EQ(W95CriticalErrorCount(), 0);
  // SetErrorMode returns the mode it replaces, so restoring the old one also proves that the flag
  // was in force.
  EXPECT_EQ(SetErrorMode(prev), (UINT)SEM_FAILCRITICALERRORS);
  // Without, the system's message is raised (logged) as well.
  EXPECT_EQ(GetFileAttributesA("e:\\x"), INVALID_FILE_ATTRIBUTES);
  // The count goes from 0 to 1 here, so the quiet failure above was not counted.
  EXPECT_EQ(W95CriticalErrorCount(), 1);
  EXPECT_NE(m.ReadLog("critical.log").find("drive E"), std::string::npos);

  g_discRoot = m.Path("disc");
  HostFile(g_discRoot + "/README.TXT", "disc");
  W95SetDriveResolver(&ResolverDisc);
  HANDLE h = CreateFileA("e:\\readme.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The file was opened for reading just before, so this refusal comes from the write access on a
  // read-only drive.
  EXPECT_EQ(CreateFileA("e:\\readme.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("e:\\readme.txt"));
  EXPECT_FALSE(CreateDirectoryA("e:\\new", nullptr));
  char label[33] = "";
  char fsName[16] = "";
  EXPECT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, fsName, sizeof fsName));
  EXPECT_STREQ(label, "DEMO_DISC");
  EXPECT_STREQ(fsName, "CDFS");
  std::string win;
  // The way back from host path to Windows path uses the resolver's folder too, so it needs the
  // disc still in place.
  EXPECT_TRUE(W95HostPathToWin((g_discRoot + "/README.TXT").c_str(), &win));
  EXPECT_EQ(win, "E:\\README.TXT");
  // The resolver belongs to the process and would otherwise stay in force after this test.
  W95SetDriveResolver(nullptr);
}

TEST(KernelPaths, DiskFreeSpaceInSixtyFourBits) {
  w95test::TempMachine m;
  DWORD spc = 0, bps = 0, freeC = 0, total = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("c:\\", &spc, &bps, &freeC, &total));
  // Sectors per cluster times bytes per sector gives a cluster of 32768 bytes.
  EXPECT_EQ(spc * bps, 32768u);
  EXPECT_LE(freeC, total);
  // The product is taken in 64 bits: it matches the host's free space (other
  // processes may write meanwhile, hence the margin), also beyond 4 GB.
  unsigned long long reported = (unsigned long long)spc * bps * freeC;
  // The cast above widens the first factor, so the whole product is 64 bits wide. With 32768-byte
  // clusters, 131072 free ones already make 4 GB, which a DWORD can not hold.
  unsigned long long host = fs::space(m.Path("drives/c")).available;
  // Both values are unsigned, so the smaller is taken from the larger; the other way round the
  // difference would wrap to a huge number.
  unsigned long long diff = reported > host ? reported - host : host - reported;
  EXPECT_LT(diff, 512ull * 1024 * 1024) << reported << " vs " << host;
  EXPECT_FALSE(GetDiskFreeSpaceA("q:\\", &spc, &bps, &freeC, &total));
}

}  // namespace
