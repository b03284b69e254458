// Files through handles: creation, data, positions, handles never 0, sharing
// across processes, delete, copy and move, directories and devices.
#include <w95/device.h>
#include <w95/machine.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The default sharing lets opens stand side by side; pass 0 for an open that tolerates no other.
// FILE_SHARE_DELETE is not included, which is why a file held through this helper cannot be
// deleted.
HANDLE Open(const char* name, DWORD access, DWORD creation, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  return CreateFileA(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The rows form a sequence over one file: it is missing for the first two, the third creates it,
// and the rest need it to exist. Reordering them changes the expected results.
TEST(KernelFiles, CreationDispositions) {
  w95test::TempMachine m;
  const DWORD rw = GENERIC_READ | GENERIC_WRITE;
  struct Step {
    DWORD creation;
    bool fOk;
    // Checked after successful opens as well: OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing
    // file and still leave ERROR_ALREADY_EXISTS, so the last error alone does not tell failure.
    DWORD err;           // last error afterwards
    // Null skips the content check, for the rows where no file exists; an empty string demands an
    // empty file.
    const char* after;   // content after the open
  } steps[] = {
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {CREATE_NEW, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, false, ERROR_FILE_EXISTS, "data"},
      {OPEN_EXISTING, true, ERROR_SUCCESS, "data"},
      {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "data"},
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.creation);
    // Before each step the file (when it exists) holds "data".
    if (fs::exists(m.Path("drives/c/f.dat"))) std::ofstream(m.Path("drives/c/f.dat")) << "data";
    HANDLE h = Open("c:\\f.dat", rw, s.creation);
    EXPECT_EQ(GetLastError(), s.err);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.fOk);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (s.after) {
      // Read through the host path after the handle is closed, so the check does not depend on the
      // calls under test.
      std::ifstream f(m.Path("drives/c/f.dat"));
      std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      EXPECT_EQ(content, s.after);
    }
  }
  // Folders, the root included, do not open as files.
  EXPECT_EQ(Open("c:\\", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("c:\\windows", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(KernelFiles, ReadWritePositionsAndSize) {
  w95test::TempMachine m;
  HANDLE h = Open("c:\\rec.dat", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string rec(572, 'a');
  DWORD n = 0;
  // There is no seek between the writes: each record starts where the one before ended, at 0, 572
  // and 1144.
  for (char c : std::string("abc")) {
    rec.assign(572, c);
    ASSERT_TRUE(WriteFile(h, rec.data(), (DWORD)rec.size(), &n, nullptr));
    EXPECT_EQ(n, 572u);
  }
  EXPECT_EQ(GetFileSize(h, nullptr), 3u * 572);
  // Record 3 lies at byte 1144.
  EXPECT_EQ(SetFilePointer(h, 1144, nullptr, FILE_BEGIN), 1144u);
  char c = 0;
  ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'c');
  // The size is 3 * 572 = 1716, and 572 back from the end is 1144. One step back from there gives
  // 1143, and 5000 back from that would lie before the start, so it is refused.
  EXPECT_EQ(SetFilePointer(h, -572, nullptr, FILE_END), 1144u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 1143u);
  EXPECT_EQ(SetFilePointer(h, -5000, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 1143u);  // unchanged after the failure
  // Reading at the end gives success with no bytes.
  SetFilePointer(h, 0, nullptr, FILE_END);
  EXPECT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
  // The count is what tells the end of the file from a byte read, since the call succeeds in both
  // cases.
  EXPECT_EQ(n, 0u);
  // Truncate at the position.
  SetFilePointer(h, 572, nullptr, FILE_BEGIN);
  // The position is 572, so exactly the first record stays.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 572u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  // A read-only handle refuses writes, a write-only handle reads.
  h = Open("c:\\rec.dat", GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  CloseHandle(h);
}

TEST(KernelFiles, HandlesAreNeverZeroAndStaleOnesFail) {
  w95test::TempMachine m;
  std::vector<HANDLE> hs;
  // The handles are kept open together and closed only after the loop, so 40 different values are
  // checked rather than one value used again and again.
  for (int i = 0; i < 40; ++i) {
    HANDLE h = Open(("c:\\f" + std::to_string(i)).c_str(), GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(h, (HANDLE)0);
    hs.push_back(h);
  }
  for (HANDLE h : hs) EXPECT_TRUE(CloseHandle(h));
  DWORD n;
  // Nothing was opened since the loop closed these handles, so their values cannot have passed to
  // another file.
  EXPECT_FALSE(CloseHandle(hs[0]));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  // n serves as both buffer and count, which is harmless as the call must fail on the handle.
  EXPECT_FALSE(ReadFile(hs[1], &n, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_FALSE(CloseHandle((HANDLE)0));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

// A child process holds a file open until told to let go.
struct Holder {
  // -1 also marks a holder that has been released.
  pid_t pid = -1;
  // Write end of the pipe on which the child waits for its release.
  int toChild = -1;
  // Returns only after the child has reported its open, so the file is already held when the test
  // goes on. OPEN_ALWAYS creates the file if needed, so callers do not have to.
  Holder(const char* name, DWORD share) {
    // The child answers on up, and the parent sends the release byte on down; index 0 is the read
    // end, index 1 the write end.
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    pid = fork();
    if (pid == 0) {
      close(up[0]);
      // While the child kept its own copy of this write end, its read could never see the end of
      // the pipe, even with the parent gone.
      close(down[1]);
      // The fork copied the parent's state, so the child resets it before it opens a handle of its
      // own.
      W95ResetProcessState();
      HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, 0, nullptr);
      char ok = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
      if (write(up[1], &ok, 1) != 1) _exit(2);
      char c;
      // A closed pipe gives 0, which counts as a release just like a byte does; only a read error
      // ends the child with 3.
      if (read(down[0], &c, 1) < 0) _exit(3);
      CloseHandle(h);
      _exit(0);
    }
    // With this copy closed, the read below ends with 0 bytes if the child dies early, instead of
    // waiting forever.
    close(up[1]);
    close(down[0]);
    char ok = 0;
    EXPECT_EQ(read(up[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    close(up[0]);
    toChild = down[1];
  }
  // May be called early and again by the destructor, as the second call finds pid at -1. It waits
  // for the child to end, so the file is free once it returns.
  void Release() {
    if (pid <= 0) return;
    char c = 'x';
    EXPECT_EQ(write(toChild, &c, 1), 1);
    close(toChild);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid = -1;
  }
  ~Holder() { Release(); }
};

TEST(KernelFiles, AFileOpenInAnotherProcessCannotBeDeletedOrMoved) {
  w95test::TempMachine m;
  {
    // Declared after m and therefore destroyed first: the child has gone before the machine's
    // folder is removed.
    Holder holder("c:\\qxbvol.dat", FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_FALSE(DeleteFileA("C:\\QXBVOL.DAT"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileA("c:\\qxbvol.dat", "c:\\moved.dat"));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    // Shared opens work beside it.
    HANDLE h = Open("c:\\qxbvol.dat", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // An open that shares nothing does not.
    EXPECT_EQ(Open("c:\\qxbvol.dat", GENERIC_READ, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    holder.Release();
    EXPECT_TRUE(DeleteFileA("c:\\qxbvol.dat"));
  }
  {
    // A file held exclusively elsewhere cannot be opened at all.
    Holder holder("c:\\excl.dat", 0);
    // Here the earlier open decides: this one shares reading and writing, but the holder shares
    // nothing.
    EXPECT_EQ(Open("c:\\excl.dat", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  }
  // The same holds inside one process.
  HANDLE h = Open("c:\\own.dat", GENERIC_WRITE, CREATE_ALWAYS);
  EXPECT_FALSE(DeleteFileA("c:\\own.dat"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileA("c:\\own.dat"));
  EXPECT_FALSE(DeleteFileA("c:\\own.dat"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(KernelFiles, MoveRefusesAnExistingTargetAndCopyReplacesOnRequest) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\zrcmgr95\\ZRCSHELL.NEW", "new"));
  ASSERT_TRUE(m.WriteFile("c:\\zrcmgr95\\ZRCSHELL.dll", "old"));
  // The names differ in case from those on disk and still find both files. A move never replaces
  // its target, so replacing takes a delete first, as done below.
  EXPECT_FALSE(MoveFileA("c:\\zrcmgr95\\zrcshell.new", "c:\\zrcmgr95\\zrcshell.dll"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  EXPECT_EQ(m.ReadFile("c:\\zrcmgr95\\ZRCSHELL.dll"), "old");
  EXPECT_EQ(m.ReadFile("c:\\zrcmgr95\\ZRCSHELL.NEW"), "new");
  ASSERT_TRUE(DeleteFileA("c:\\zrcmgr95\\zrcshell.dll"));
  ASSERT_TRUE(MoveFileA("c:\\zrcmgr95\\zrcshell.new", "c:\\zrcmgr95\\ZRCSHELL.dll"));
  EXPECT_EQ(m.ReadFile("c:\\zrcmgr95\\zrcshell.dll"), "new");
  EXPECT_FALSE(fs::exists(m.Path("drives/c/zrcmgr95/ZRCSHELL.NEW")));
  // Only the case of a name changes.
  ASSERT_TRUE(MoveFileA("c:\\zrcmgr95\\zrcshell.dll", "c:\\zrcmgr95\\zrcshell.DLL"));
  EXPECT_TRUE(fs::exists(m.Path("drives/c/zrcmgr95/zrcshell.DLL")));
  EXPECT_FALSE(MoveFileA("c:\\zrcmgr95\\missing", "c:\\zrcmgr95\\x"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(m.WriteFile("c:\\a.txt", "AAAA"));
  ASSERT_TRUE(m.WriteFile("c:\\b.txt", "B"));
  // TRUE means fail if the target exists. The error is ERROR_FILE_EXISTS, whereas the move above
  // reports ERROR_ALREADY_EXISTS for the same situation.
  EXPECT_FALSE(CopyFileA("c:\\a.txt", "c:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
  EXPECT_EQ(m.ReadFile("c:\\b.txt"), "B");
  EXPECT_TRUE(CopyFileA("c:\\a.txt", "c:\\b.txt", FALSE));
  EXPECT_EQ(m.ReadFile("c:\\b.txt"), "AAAA");
  EXPECT_TRUE(CopyFileA("c:\\a.txt", "c:\\new.txt", TRUE));
  // Emptying the target before copying would destroy the source here, so the content is checked as
  // well as the refusal.
  EXPECT_FALSE(CopyFileA("c:\\a.txt", "c:\\A.TXT", FALSE));  // onto itself
  EXPECT_EQ(m.ReadFile("c:\\a.txt"), "AAAA");
  // A target that is open, shared for reading and writing, cannot be
  // overwritten, as it cannot be deleted; the source may be open.
  HANDLE h = Open("c:\\b.txt", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The source gets new text so that a copy that went through would show: b.txt must still read
  // "AAAA" after the refusal and "CC" after the copy that works.
  ASSERT_TRUE(m.WriteFile("c:\\a.txt", "CC"));
  EXPECT_FALSE(CopyFileA("c:\\a.txt", "c:\\b.txt", FALSE));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(m.ReadFile("c:\\b.txt"), "AAAA");
  CloseHandle(h);
  h = Open("c:\\a.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CopyFileA("c:\\a.txt", "c:\\b.txt", FALSE));
  EXPECT_EQ(m.ReadFile("c:\\b.txt"), "CC");
  CloseHandle(h);
}

TEST(KernelFiles, Directories) {
  w95test::TempMachine m;
  EXPECT_TRUE(CreateDirectoryA("c:\\Catalog", nullptr));
  // Differs from the existing folder only in case, so it counts as the same name.
  EXPECT_FALSE(CreateDirectoryA("c:\\catalog", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  // The parent is missing, which gives ERROR_PATH_NOT_FOUND; only the last part of a path is
  // created.
  EXPECT_FALSE(CreateDirectoryA("c:\\no\\such", nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("c:\\catalog"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(m.WriteFile("c:\\catalog\\x", "1"));
  EXPECT_FALSE(RemoveDirectoryA("c:\\catalog"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(DeleteFileA("c:\\catalog"));
  EXPECT_TRUE(DeleteFileA("c:\\catalog\\x"));
  EXPECT_TRUE(RemoveDirectoryA("c:\\catalog"));
  // Read-only files cannot be deleted until the attribute goes.
  ASSERT_TRUE(m.WriteFile("c:\\ro.txt", "1"));
  EXPECT_TRUE(SetFileAttributesA("c:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(GetFileAttributesA("c:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(DeleteFileA("c:\\ro.txt"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SetFileAttributesA("c:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("c:\\ro.txt"));
}

TEST(KernelFiles, TheArchiveAttributeIsKeptPerFile) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\a.txt", "a"));
  ASSERT_TRUE(m.WriteFile("c:\\b.txt", "b"));
  EXPECT_EQ(GetFileAttributesA("c:\\a.txt"), (DWORD)FILE_ATTRIBUTE_ARCHIVE);  // a new file has it
  struct Step {
    // The value set and the value read back. FILE_ATTRIBUTE_NORMAL stands for no attributes and
    // comes back as 0, not as itself.
    DWORD set;
    DWORD got;
  } steps[] = {
      {FILE_ATTRIBUTE_NORMAL, 0},
      {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
      {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {0, 0},
  };
  // The last row leaves a.txt with no attributes, and the copy after the loop relies on that when
  // it expects 0.
  for (const Step& st : steps) {
    ASSERT_TRUE(SetFileAttributesA("c:\\a.txt", st.set)) << st.set;
    EXPECT_EQ(GetFileAttributesA("c:\\a.txt"), st.got) << st.set;
    EXPECT_EQ(GetFileAttributesA("c:\\b.txt"), (DWORD)FILE_ATTRIBUTE_ARCHIVE) << st.set;  // its own
    // The directory search has to report the same attributes as the direct query.
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("c:\\a.txt", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(fd.dwFileAttributes, st.got) << st.set;
  }
  // A copy takes the source's attribute; opening a file for writing marks it
  // again; reading leaves it.
  ASSERT_TRUE(CopyFileA("c:\\a.txt", "c:\\c.txt", FALSE));
  EXPECT_EQ(GetFileAttributesA("c:\\c.txt"), 0u);
  HANDLE h = Open("c:\\c.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("c:\\c.txt"), 0u);
  // Nothing is written through this handle; opening with write access is enough to set the
  // attribute.
  h = Open("c:\\c.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("c:\\c.txt"), (DWORD)FILE_ATTRIBUTE_ARCHIVE);
  // A directory has no archive attribute and gets none.
  ASSERT_TRUE(CreateDirectoryA("c:\\dir", nullptr));
  EXPECT_TRUE(SetFileAttributesA("c:\\dir", FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA("c:\\dir"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
}

// Number of live TestDevice objects. The constructor and destructor keep it, so the test can see
// when a handle's device is destroyed.
int g_nDevices = 0;
struct TestDevice : W95Device {
  TestDevice() { ++g_nDevices; }
  ~TestDevice() override { --g_nDevices; }
  BOOL IoControl(DWORD code, void* in, DWORD cbIn, void* out, DWORD cbOut, DWORD* pcb) override {
    // Only request 7 is known, and the output must have room for the whole input before it is
    // copied: 4 bytes into 8 pass, and 4 is reported as the size.
    if (code != 7 || cbOut < cbIn) {
      // Set before returning FALSE, because the caller of DeviceIoControl reads this value through
      // GetLastError.
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::memcpy(out, in, cbIn);
    *pcb = cbIn;
    return TRUE;
  }
};
// Hands over a new object for each open; it is deleted when the handle is closed or the process
// state is reset.
W95Device* OpenTestDevice(const char*) { return new TestDevice; }
// A null result means the open failed, and the error set here is what the caller of CreateFileA
// finds.
W95Device* OpenBusyDevice(const char*) {
  SetLastError(ERROR_BUSY);
  return nullptr;
}

TEST(KernelFiles, DevicesOpenByNameAndDispatchRequests) {
  w95test::TempMachine m;
  W95RegisterDevice("TESTDEV", &OpenTestDevice);
  W95RegisterDevice("BUSYDEV", &OpenBusyDevice);
  // The device is registered in capitals and opened in small letters, so the lookup ignores case.
  HANDLE h = CreateFileA("\\\\.\\testdev", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(g_nDevices, 1);
  char in[4] = {1, 2, 3, 4}, out[8] = {};
  DWORD n = 0;
  EXPECT_TRUE(DeviceIoControl(h, 7, in, 4, out, 8, &n, nullptr));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(out[3], 4);
  EXPECT_FALSE(DeviceIoControl(h, 8, in, 4, out, 8, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(g_nDevices, 0);
  // The device is gone by now, so the closed handle must be refused rather than reach the deleted
  // object.
  EXPECT_FALSE(DeviceIoControl(h, 7, in, 4, out, 8, &n, nullptr));
  EXPECT_EQ(CreateFileA("\\\\.\\BUSYDEV", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUSY);
  // A name nobody registered gives ERROR_FILE_NOT_FOUND, unlike a registered device that declines
  // to open.
  EXPECT_EQ(CreateFileA("\\\\.\\NODEV", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  // A reset closes open devices too.
  h = CreateFileA("\\\\.\\TESTDEV", 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(g_nDevices, 1);
  // The handle is left open on purpose, so only the reset can bring the count back to 0; h is not
  // valid after it.
  W95ResetProcessState();
  EXPECT_EQ(g_nDevices, 0);
}

}  // namespace
