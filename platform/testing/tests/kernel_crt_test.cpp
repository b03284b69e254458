// The runtime's file calls with their errno, and fault injection through
// both the runtime and the Win32 calls.
#include <w95/crt.h>
#include <w95/faults.h>
#include <w95/machine.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The steps build on each other: the file must still exist for the exclusive-create row, so it is
// removed only at the end, and the descriptor must already be closed when the table starts.
TEST(KernelCrt, CallsAndTheirErrno) {
  w95test::TempMachine m;
  int fd = _open("c:\\data.dat", _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  // 0, 1 and 2 belong to the standard streams, so a new descriptor starts at 3.
  ASSERT_GE(fd, 3);
  EXPECT_EQ(_write(fd, "hello world", 11), 11);
  EXPECT_EQ(_tell(fd), 11);
  EXPECT_EQ(_filelength(fd), 11);
  // The write left the position at 11. From 6 only the 5 bytes of "world" remain, so a request for
  // 16 returns 5, and the zeroed buffer supplies the terminator for the string compare.
  EXPECT_EQ(_lseek(fd, 6, SEEK_SET), 6);
  char buf[16] = {};
  EXPECT_EQ(_read(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(_eof(fd), 1);
  // Cuts the content to "hello". The position stays out of the checks from here on, as only the
  // length is asked for.
  EXPECT_EQ(_chsize(fd, 5), 0);
  EXPECT_EQ(_filelength(fd), 5);
  EXPECT_EQ(_commit(fd), 0);
  // The Win32 handle and the descriptor are one.
  EXPECT_EQ(_get_osfhandle(fd), (intptr_t)fd);
  EXPECT_EQ(GetFileSize((HANDLE)_get_osfhandle(fd), nullptr), 5u);
  // An open file cannot be removed.
  errno = 0;
  // The refusal also matters further down: the file has to survive for the row that expects
  // EEXIST.
  EXPECT_EQ(_unlink("c:\\data.dat"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_close(fd), 0);

  struct Call {
    const char* what;
    int (*fn)();
    int err;
  };
  // Static because the lambdas must capture nothing to convert to plain function pointers, and
  // such a lambda can reach a local variable only when it has static storage.
  static int s_fd;
  s_fd = fd;
  // The first four rows need a stale descriptor number. Each open in the table is expected to
  // fail, so no row can bring that number back into use.
  Call calls[] = {
      {"read closed", [] { char b; return _read(s_fd, &b, 1); }, EBADF},
      {"write closed", [] { return _write(s_fd, "x", 1); }, EBADF},
      {"close closed", [] { return _close(s_fd); }, EBADF},
      {"lseek closed", [] { return (int)_lseek(s_fd, 0, SEEK_SET); }, EBADF},
      {"open missing", [] { return _open("c:\\missing.dat", _O_RDONLY); }, ENOENT},
      {"open in missing dir", [] { return _open("c:\\nodir\\x.dat", _O_RDWR | _O_CREAT, _S_IWRITE); }, ENOENT},
      {"exclusive create", [] { return _open("c:\\data.dat", _O_RDWR | _O_CREAT | _O_EXCL, _S_IWRITE); }, EEXIST},
      {"access missing", [] { return _access("c:\\missing.dat", 0); }, ENOENT},
      {"unlink missing", [] { return _unlink("c:\\missing.dat"); }, ENOENT},
      {"bad name", [] { return _open("c:\\a|b", _O_RDONLY); }, ENOENT},
  };
  for (auto& c : calls) {
    SCOPED_TRACE(c.what);
    // Without this reset an errno left by the row before could satisfy the check, as several
    // neighbouring rows expect the same value.
    errno = 0;
    EXPECT_EQ(c.fn(), -1);
    EXPECT_EQ(errno, c.err);
  }
  // A file created without _S_IWRITE is read-only afterwards.
  fd = _open("c:\\ro.dat", _O_WRONLY | _O_CREAT, _S_IREAD);
  ASSERT_GE(fd, 0);
  _close(fd);
  errno = 0;
  // Mode 2 asks for write permission and mode 0 only for existence, so the same file fails the
  // first and passes the second.
  EXPECT_EQ(_access("c:\\ro.dat", 2), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_access("c:\\ro.dat", 0), 0);
  EXPECT_EQ(W95Remove("c:\\data.dat"), 0);
}

// Only a carriage return directly before a line feed is dropped: "bare\rcr\r\n" is read as
// "bare\rcr\n", keeping the lone one in the middle.
TEST(KernelCrt, FopenOnMachinePathsDropsCarriageReturnsInTextMode) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\zrcmgr95\\ERROR.TXT", "; comment\r\nNAME 10\r\nline one\r\nbare\rcr\r\n"));
  FILE* f = W95fopen("C:\\ZRCMGR95\\error.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[128];
  std::string all;
  while (std::fgets(line, sizeof line, f)) all += line;
  std::fclose(f);
  EXPECT_EQ(all, "; comment\nNAME 10\nline one\nbare\rcr\n");
  f = W95fopen("c:\\zrcmgr95\\error.txt", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), ';');
  std::fclose(f);
  errno = 0;
  EXPECT_EQ(W95fopen("c:\\zrcmgr95\\none.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  f = W95fopen("c:\\out.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("abc", f);
  // The open stream keeps the file from being deleted.
  EXPECT_FALSE(DeleteFileA("c:\\out.txt"));
  std::fclose(f);
  // The three bytes are sure to be in the file only once fclose has flushed the stream, so the
  // content is read after it.
  EXPECT_EQ(m.ReadFile("c:\\out.txt"), "abc");
  EXPECT_TRUE(DeleteFileA("c:\\out.txt"));
}

TEST(KernelFaults, ReadWriteAndOpenFaultsGiveTheirErrors) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\db\\QXBVOL.DAT", std::string(100, 'v')));
  ASSERT_TRUE(m.WriteFile("c:\\db\\other.txt", "o"));
  int fd = _open("c:\\db\\qxbvol.dat", _O_RDWR | _O_BINARY);
  ASSERT_GE(fd, 0);
  char buf[10];
  // One string holds two rules, split by a semicolon; the fields are operation, path pattern,
  // number of calls to fail, and error. They also act on the descriptor opened before they were
  // added. The write rule's count of 2 is used up by _write and the first WriteFile below, so the
  // second WriteFile succeeds.
  ASSERT_TRUE(W95FaultsAdd("read:*.dat:1:EBADF;write:c:\\db\\qxb*:2:ENOSPC"));
  errno = 0;
  EXPECT_EQ(_read(fd, buf, 10), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(_read(fd, buf, 10), 10);  // only the next one failed
  errno = 0;
  EXPECT_EQ(_write(fd, "x", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  // The Win32 calls obey the same rules, with the Windows error and errno.
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  DWORD n = 0;
  errno = 0;
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(WriteFile(h, "x", 1, &n, nullptr));
  _close(fd);
  // Other files are not touched.
  ASSERT_TRUE(W95FaultsAdd("read:*.txt:1:EIO:skip=1"));
  h = CreateFileA("c:\\db\\other.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_TRUE(ReadFile(h, buf, 1, &n, nullptr));  // skipped
  // skip=1 let the first matching read through, so the single failure lands on this one. EIO
  // reaches a Win32 caller as ERROR_READ_FAULT.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_READ_FAULT);
  CloseHandle(h);
  // A Windows error given as such.
  ASSERT_TRUE(W95FaultsAdd("open:c:\\db\\other.txt:1:win=32"));
  EXPECT_EQ(CreateFileA("c:\\db\\other.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
  // A count of -1 never runs out, hence three failing opens in a row. The pattern is in capitals
  // and the opened name is not, so matching ignores case.
  ASSERT_TRUE(W95FaultsAdd("open:*\\ERROR.TXT:-1:ENOENT"));
  for (int i = 0; i < 3; ++i) {
    errno = 0;
    EXPECT_EQ(W95fopen("c:\\db\\error.txt", "w"), nullptr);
    EXPECT_EQ(errno, ENOENT);
  }
  // Needed before the next open, which the unlimited rule would otherwise fail too.
  W95FaultsClear();
  FILE* f = W95fopen("c:\\db\\error.txt", "w");
  EXPECT_NE(f, nullptr);
  if (f) std::fclose(f);
  // In order: no pattern, no count, a zero count, a count that is no number, an unknown operation,
  // an unknown error name, an empty pattern.
  for (const char* bad : {"read", "read:x", "read:x:0", "read:x:y", "swim:x:1", "read:x:1:EWHAT", "read::1"})
    EXPECT_FALSE(W95FaultsAdd(bad)) << bad;
}

TEST(KernelFaults, FopenStreamsObeyReadAndWriteRules) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\db\\ERROR.TXT", "ab\r\ncd\r\n"));
  // Each refill of a stream's buffer is one read of the file.
  for (const char* kszMode : {"r", "rb", "r+"}) {
    SCOPED_TRACE(kszMode);
    FILE* f = W95fopen("c:\\db\\error.txt", kszMode);
    ASSERT_NE(f, nullptr);
    // Added after the open but before the first fgetc, so the read that fills the buffer is the
    // one that fails.
    ASSERT_TRUE(W95FaultsAdd("read:*\\ERROR.TXT:1:EIO"));
    errno = 0;
    EXPECT_EQ(std::fgetc(f), EOF);
    EXPECT_TRUE(std::ferror(f));
    EXPECT_EQ(errno, EIO);
    // The stream's error flag stays set until it is cleared, so it is reset before the retry.
    std::clearerr(f);
    EXPECT_EQ(std::fgetc(f), 'a');  // nothing was lost: the next read gives the file
    W95FaultsClear();
    std::fclose(f);
  }
  ASSERT_TRUE(W95FaultsAdd("read:*.dat:-1:EIO"));  // other files are not touched
  FILE* f = W95fopen("c:\\db\\error.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "ab\n");
  std::fclose(f);
  W95FaultsClear();
  // Each flush of a stream's buffer is one write.
  for (const char* kszMode : {"w", "a", "r+"}) {
    SCOPED_TRACE(kszMode);
    // Written anew for each mode, since the pass before may have truncated or changed the file.
    ASSERT_TRUE(m.WriteFile("c:\\db\\out.txt", "old"));
    f = W95fopen("c:\\db\\out.txt", kszMode);
    ASSERT_NE(f, nullptr);
    // The text only goes into the stream's buffer here. The rule added next is therefore met by
    // fflush, not by fputs.
    std::fputs("new", f);
    ASSERT_TRUE(W95FaultsAdd("write:c:\\db\\out.txt:1:ENOSPC"));
    errno = 0;
    EXPECT_EQ(std::fflush(f), EOF);
    EXPECT_EQ(errno, ENOSPC);
    W95FaultsClear();
    std::fclose(f);
  }
  // Without a rule the streams read and write as ever.
  const struct {
    const char* mode;
    const char* written;
    const char* file;
  } writes[] = {{"w", "new", "new"}, {"a", "new", "oldnew"}, {"r+", "N", "Nld"}, {"a+", "!", "old!"}};
  // Each case starts from "old": "a" gives "oldnew", while "r+" writes over the first byte and
  // gives "Nld". The last case leaves "old!", which the steps after the loop read and change.
  for (const auto& c : writes) {
    ASSERT_TRUE(m.WriteFile("c:\\db\\out.txt", "old"));
    f = W95fopen("c:\\db\\out.txt", c.mode);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_GE(std::fputs(c.written, f), 0) << c.mode;
    EXPECT_EQ(std::fclose(f), 0) << c.mode;
    EXPECT_EQ(m.ReadFile("c:\\db\\out.txt"), c.file) << c.mode;
  }
  f = W95fopen("c:\\db\\out.txt", "r+");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'o');
  // C requires a seek between reading and writing on an update stream. This one returns to byte 0,
  // so 'O' replaces 'o'; the next allows reading again at byte 3.
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  std::fputc('O', f);
  EXPECT_EQ(std::fseek(f, 3, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), '!');
  std::fclose(f);
  EXPECT_EQ(m.ReadFile("c:\\db\\out.txt"), "Old!");
}

TEST(KernelFaults, AllocationFaultsAndChildrenInheritRules) {
  w95test::TempMachine m;
  // The query W95FaultAllocFails uses up a failure just as W95Alloc does: one each spends the
  // count of 2, and the third request succeeds. Asking for another class name does not count.
  ASSERT_TRUE(W95FaultsAdd("alloc:CPch:2"));
  EXPECT_FALSE(W95FaultAllocFails("CErrorMgr"));
  EXPECT_TRUE(W95FaultAllocFails("CPch"));
  EXPECT_EQ(W95Alloc("CPch", 16), nullptr);
  void* p = W95Alloc("CPch", 16);
  EXPECT_NE(p, nullptr);
  std::free(p);
  // A process started now gets the rules that are set (with fresh counts).
  ASSERT_TRUE(W95FaultsAdd("open:c:\\child.dat:1:EACCES"));
  pid_t pid = fork();
  if (pid == 0) {
    W95ResetProcessState();
    errno = 0;
    int fd = _open("c:\\child.dat", _O_RDWR | _O_CREAT, _S_IWRITE);
    // _exit keeps the child from running on into the parent's checks and the destructor of m,
    // which would remove the folder both share.
    _exit(fd == -1 && errno == EACCES ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  W95FaultsClear();
  // Clearing also drops the environment variable, so a program started later inherits no rules.
  EXPECT_EQ(getenv("W95_FAULTS"), nullptr);
}

}  // namespace
