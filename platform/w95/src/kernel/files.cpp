// Files of the machine through handles: open with locking, read, write,
// positions, delete, copy and move, directories, attributes, directory
// search, and devices.
#include "internal.h"

#include <w95/device.h>
#include <w95/faults.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace w95k {

// Implements the Win32 file, search and device calls over host files and one process-wide handle
// table. Names are resolved by MachinePath; OpenFile then opens the host file, takes a flock on it
// so that other processes see sharing conflicts, and stores it with AllocHandle. Handle calls look
// up their entry with GetHandle under Lock() and must not keep the pointer beyond it. Deleting and
// moving try for the exclusive lock, so they fail while the file is open elsewhere. A search reads
// the whole directory at the start into this structure, and FindNextFileA steps through it.
struct FindState {
  std::vector<WIN32_FIND_DATAA> entries;
  size_t next = 0;
};

namespace {
// Numbers 0 to 2 stay free for the standard streams, which the C runtime calls pass straight to
// the host.
constexpr int kFirstHandle = 3;
constexpr int kMaxHandles = 4096;
std::vector<HandleEntry>& Table() {
  static std::vector<HandleEntry> t;
  return t;
}

// A name of the machine parsed and found on the host; its last component may
// be missing (fExists false).
struct MachinePath {
  WinPath p;
  std::string host;
  bool fExists = false;
  W95DriveInfo drive;
  // False with *pErr.
  bool Resolve(const char* ksz, DWORD* pErr) {
    return ParseWinPath(ksz, &p, pErr) && ResolveHost(p, &host, pErr, true, &fExists, &drive);
  }
};
}  // namespace

// Takes the first free slot, so the number of a closed handle is soon used again; slot 0 is handle
// 3. Returns -1 when the table is full. The entry has then not been moved, and the caller must
// release what it holds. Adding a slot may move the table and invalidate pointers from GetHandle.
int AllocHandle(HandleEntry&& e) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  auto& t = Table();
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].kind == HandleEntry::kFree) {
      t[i] = std::move(e);
      return (int)i + kFirstHandle;
    }
  if (t.size() >= kMaxHandles) return -1;
  t.push_back(std::move(e));
  return (int)t.size() - 1 + kFirstHandle;
}

// Takes no lock itself. The caller holds Lock() for as long as it uses the pointer, and adds no
// handle meanwhile. Null for a free slot or a number out of range.
HandleEntry* GetHandle(intptr_t n) {
  auto& t = Table();
  if (n < kFirstHandle || n - kFirstHandle >= (intptr_t)t.size()) return nullptr;
  HandleEntry* e = &t[n - kFirstHandle];
  return e->kind == HandleEntry::kFree ? nullptr : e;
}

static void Release(HandleEntry& e) {
  switch (e.kind) {
    case HandleEntry::kFile:
      // The name is removed while the descriptor, and so the file's lock, is still held. A process
      // that opens it at that moment finds it gone when it checks the name again.
      if (e.fDeleteOnClose) unlink(e.hostPath.c_str());
      if (e.fd >= 0) close(e.fd);
      break;
    case HandleEntry::kFind: delete e.find; break;
    case HandleEntry::kDevice: delete e.device; break;
    case HandleEntry::kProcess:
      if (e.pidfd >= 0) close(e.pidfd);
      break;
    default: break;
  }
  e = HandleEntry{};
}

bool FreeHandle(intptr_t n) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = GetHandle(n);
  if (!e) return false;
  // The slot is emptied before the resources are released, so a device destructor that looks at
  // the table already finds the handle closed.
  HandleEntry copy = std::move(*e);
  *e = HandleEntry{};
  Release(copy);
  return true;
}

void CloseAllHandles() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  for (auto& e : Table())
    if (e.kind != HandleEntry::kFree) Release(e);
  // Dropping the slots makes the numbering start at 3 again.
  Table().clear();
}

// Device and inode numbers together identify a file. If the path was deleted or now names another
// file, the result is false.
static bool SameFile(int fd, const std::string& host) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(host.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

static void SleepMs(int ms) {
  // The whole time goes into the nanosecond field, so ms must stay below 1000.
  struct timespec ts = {0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

// Takes the machine-wide lock of an open file: shared for a shared open,
// exclusive for share mode 0. A deleter or mover holds the exclusive lock for
// a moment, so a conflict is retried briefly before it counts.
static bool LockOpenFile(int fd, const std::string& host, bool fExclusive, DWORD* pErr, bool* pfGone) {
  *pfGone = false;
  // Up to four tries, 2 ms apart, so a real conflict is reported after about 6 ms.
  for (int attempt = 0;; ++attempt) {
    if (flock(fd, (fExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      // A deleter may have removed the name between our open and our lock. The lock would then be
      // on a file nobody can reach, so the caller is told to start over.
      if (!SameFile(fd, host)) {  // deleted or replaced while we opened it
        *pfGone = true;
        return false;
      }
      return true;
    }
    // Only a conflict is worth waiting for; any other error ends the loop at once.
    if (errno != EWOULDBLOCK || attempt >= 3) {
      *pErr = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrnoToWin32(errno);
      return false;
    }
    if (!SameFile(fd, host)) {
      *pfGone = true;
      return false;
    }
    SleepMs(2);
  }
}

// Keyed by the upper-case name, so devices are found in either case.
static std::map<std::string, W95DeviceOpen>& Devices() {
  static std::map<std::string, W95DeviceOpen> m;
  return m;
}

static std::string Upper(std::string s) {
  for (auto& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

static int OpenDevice(const char* kszName, DWORD* pErr) {
  W95DeviceOpen pfn = nullptr;
  {
    // The opener is only looked up under this lock and is called after it is released.
    std::lock_guard<std::recursive_mutex> g(Lock());
    auto it = Devices().find(Upper(kszName));
    if (it != Devices().end()) pfn = it->second;
  }
  if (!pfn) {
    *pErr = ERROR_FILE_NOT_FOUND;
    return -1;
  }
  // Cleared first, so that an old error is not taken for the opener's reason. If the opener fails
  // without setting one, the device counts as not found.
  SetLastError(0);
  W95Device* dev = pfn(kszName);
  if (!dev) {
    *pErr = GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND;
    return -1;
  }
  HandleEntry e;
  e.kind = HandleEntry::kDevice;
  e.device = dev;
  e.winPath = std::string("\\\\.\\") + kszName;
  int n = AllocHandle(std::move(e));
  if (n < 0) {
    // The full table did not take the entry over, so the device is still ours to delete.
    delete dev;
    *pErr = ERROR_TOO_MANY_OPEN_FILES;
  }
  return n;
}

// A file without the archive attribute carries the host's sticky bit (which
// means nothing for a file on Linux): the attribute is kept per file, a new
// file has it, and a copy takes the source's.
static const mode_t kmodeNoArchive = S_ISVTX;

// A fault rule may name a Win32 code itself; otherwise the code is derived from its errno value.
static bool FaultFails(const char* kind, const std::string& winPath, DWORD* pErr, bool fWrite) {
  int e = 0;
  unsigned long win = 0;
  if (!W95FaultCheck(kind, winPath.c_str(), &e, &win)) return false;
  errno = e;
  *pErr = win ? (DWORD)win : ErrnoToWin32(e, fWrite);
  return true;
}

// Returns the handle number, or -1 with both *pErr and errno set, since the Win32 and the C
// runtime calls share it. *pfExisted is written only when a file was opened. Each pass resolves
// the name again, because another process may create or delete the file between the lookup and the
// open; after eight lost races the result is a sharing violation.
int OpenFile(const char* kszWinPath, bool fRead, bool fWrite, DWORD dwShareMode, DWORD dwCreation, DWORD dwFlags,
             DWORD* pErr, bool* pfExisted) {
  *pErr = 0;
  // Device names are taken out before path parsing. Both prefixes have four characters, and what
  // follows is the device name.
  if (kszWinPath && (!std::strncmp(kszWinPath, "\\\\.\\", 4) || !std::strncmp(kszWinPath, "//./", 4))) {
    int n = OpenDevice(kszWinPath + 4, pErr);
    if (n < 0) errno = Win32ToErrno(*pErr);
    return n;
  }
  // Relies on the dispositions being consecutive, from CREATE_NEW = 1 to TRUNCATE_EXISTING = 5.
  if (dwCreation < CREATE_NEW || dwCreation > TRUNCATE_EXISTING) {
    *pErr = ERROR_INVALID_PARAMETER;
    errno = EINVAL;
    return -1;
  }
  // CREATE_ALWAYS sets both flags, OPEN_ALWAYS only fCreate, TRUNCATE_EXISTING only fTrunc and
  // OPEN_EXISTING neither.
  bool fCreate = dwCreation == CREATE_NEW || dwCreation == CREATE_ALWAYS || dwCreation == OPEN_ALWAYS;
  bool fTrunc = dwCreation == CREATE_ALWAYS || dwCreation == TRUNCATE_EXISTING;
  for (int attempt = 0; attempt < 8; ++attempt) {
    MachinePath r;
    if (!r.Resolve(kszWinPath, pErr)) {
      errno = Win32ToErrno(*pErr);
      return -1;
    }
    // A path without components is the root of a drive, which cannot be opened as a file.
    if (r.p.parts.empty()) {
      *pErr = ERROR_ACCESS_DENIED;
      errno = EACCES;
      return -1;
    }
    std::string winPath = r.p.Full();
    // Checked before anything on the host is touched, so an injected failure neither creates nor
    // truncates the file.
    if (FaultFails("open", winPath, pErr, false)) return -1;
    if (!r.fExists && !fCreate) {
      *pErr = ERROR_FILE_NOT_FOUND;
      errno = ENOENT;
      return -1;
    }
    if (r.fExists && dwCreation == CREATE_NEW) {
      *pErr = ERROR_FILE_EXISTS;
      errno = EEXIST;
      return -1;
    }
    // On a read-only drive a missing file counts as a write too, because opening it would create
    // it.
    if (r.drive.fReadOnly && (fWrite || fTrunc || !r.fExists)) {
      *pErr = ERROR_ACCESS_DENIED;
      errno = EACCES;
      return -1;
    }
    struct stat st;
    if (r.fExists && stat(r.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *pErr = ERROR_ACCESS_DENIED;
      errno = EACCES;
      return -1;
    }
    // O_NOFOLLOW refuses a symbolic link as the last component. With neither access requested the
    // file is opened for reading.
    int flags = O_CLOEXEC | O_NOFOLLOW | (fRead && fWrite ? O_RDWR : fWrite ? O_WRONLY : O_RDONLY);
    // O_EXCL turns a file created by someone else since the lookup into EEXIST, and so into
    // another pass, instead of opening it as if it were new.
    if (!r.fExists) flags |= O_CREAT | O_EXCL;
    int fd = open(r.host.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == ENOENT) continue;  // another process created or deleted it meanwhile
      *pErr = ErrnoToWin32(errno);
      return -1;
    }
    bool fGone = false;
    if (!LockOpenFile(fd, r.host, dwShareMode == 0, pErr, &fGone)) {
      // close may change errno, so the reason is saved first.
      int e = errno;
      close(fd);
      if (fGone) continue;
      errno = *pErr == ERROR_SHARING_VIOLATION ? EACCES : e;
      return -1;
    }
    // Truncation waits until the lock is held. O_TRUNC in the open above would empty a file that
    // another program holds exclusively.
    if (fTrunc && r.fExists && ftruncate(fd, 0) != 0) {
      *pErr = ErrnoToWin32(errno, true);
      close(fd);
      return -1;
    }
    // A file opened to be changed is marked for the next backup again.
    struct stat stOpen;
    if ((fWrite || fTrunc) && r.fExists && fstat(fd, &stOpen) == 0 && (stOpen.st_mode & kmodeNoArchive))
      fchmod(fd, stOpen.st_mode & 07777 & ~kmodeNoArchive);
    HandleEntry e;
    e.kind = HandleEntry::kFile;
    e.fd = fd;
    e.winPath = winPath;
    e.hostPath = r.host;
    // Matches the open flags: a handle opened with neither access was opened O_RDONLY and can be
    // read.
    e.fRead = fRead || !fWrite;
    e.fWrite = fWrite;
    e.fDeleteOnClose = (dwFlags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // The damaged ranges are looked up once, at open; HandleRead tests each read against them.
    UnreadableRanges(r.drive, r.host, &e.unreadable);
    int n = AllocHandle(std::move(e));
    if (n < 0) {
      close(fd);
      *pErr = ERROR_TOO_MANY_OPEN_FILES;
      errno = EMFILE;
      return -1;
    }
    if (pfExisted) *pfExisted = r.fExists;
    return n;
  }
  *pErr = ERROR_SHARING_VIOLATION;
  errno = EACCES;
  return -1;
}

// A file handle open for the transfer (fAccess); false with *pErr and errno.
static bool OpenFor(const HandleEntry* e, bool fAccess, DWORD* pErr) {
  if (!e || e->kind != HandleEntry::kFile) {
    *pErr = ERROR_INVALID_HANDLE;
    errno = EBADF;
    return false;
  }
  if (!fAccess) {
    *pErr = ERROR_ACCESS_DENIED;
    errno = EBADF;
    return false;
  }
  return true;
}

// With llOffset of zero or more the read happens there and the file position does not move; a
// negative value reads at the position and advances it. Fewer bytes than cb are returned only at
// the end of the file.
long long HandleRead(HandleEntry* e, void* buf, size_t cb, long long llOffset, DWORD* pErr) {
  // The access argument is evaluated before OpenFor tests e, so it needs its own null check.
  if (!OpenFor(e, e && e->fRead, pErr)) return -1;
  if (FaultFails("read", e->winPath, pErr, false)) return -1;
  if (!e->unreadable.empty() && cb > 0) {
    // A damaged disc's file: a read that touches an unreadable part fails
    // whole, as the drive's read of a bad sector does.
    long long llAt = llOffset >= 0 ? llOffset : (long long)lseek(e->fd, 0, SEEK_CUR);
    unsigned long long from = (unsigned long long)llAt, to = from + cb;
    for (auto& [bad, badEnd] : e->unreadable) {
      // Both ranges exclude their end. With 4096 to 6144 unreadable, 100 bytes from 4000 reach
      // 4100 and fail, while 96 bytes from 4000 stop at 4096 and succeed.
      if (bad < to && badEnd > from) {
        *pErr = ERROR_CRC;
        errno = EIO;
        return -1;
      }
    }
  }
  size_t done = 0;
  while (done < cb) {
    ssize_t n = llOffset >= 0 ? pread(e->fd, (char*)buf + done, cb - done, llOffset + (long long)done)
                              : read(e->fd, (char*)buf + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *pErr = ErrnoToWin32(errno);
      return -1;
    }
    // Zero bytes means end of file. A merely short read goes round again, because callers take a
    // short count for the end.
    if (n == 0) break;
    done += (size_t)n;
  }
  return (long long)done;
}

long long HandleWrite(HandleEntry* e, const void* buf, size_t cb, long long llOffset, DWORD* pErr) {
  if (!OpenFor(e, e && e->fWrite, pErr)) return -1;
  if (FaultFails("write", e->winPath, pErr, true)) return -1;
  // Append applies to writes at the current position only; a write with its own offset goes where
  // it says.
  if (e->fAppend && llOffset < 0) lseek(e->fd, 0, SEEK_END);
  size_t done = 0;
  while (done < cb) {
    ssize_t n = llOffset >= 0 ? pwrite(e->fd, (const char*)buf + done, cb - done, llOffset + (long long)done)
                              : write(e->fd, (const char*)buf + done, cb - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *pErr = ErrnoToWin32(errno, true);
      return -1;
    }
    done += (size_t)n;
  }
  return (long long)done;
}

bool DeleteMachineFile(const char* kszWinPath, DWORD* pErr) {
  MachinePath r;
  if (!r.Resolve(kszWinPath, pErr)) return false;
  if (!r.fExists || r.p.parts.empty()) {
    *pErr = ERROR_FILE_NOT_FOUND;
    return false;
  }
  struct stat st;
  // lstat describes the entry itself rather than the target of a link.
  if (lstat(r.host.c_str(), &st) != 0) {
    *pErr = ErrnoToWin32(errno);
    return false;
  }
  // On Linux, removing a name needs permission on the directory only, so the file's own read-only
  // state has to be checked here.
  if (S_ISDIR(st.st_mode) || r.drive.fReadOnly || !(st.st_mode & S_IWUSR)) {
    *pErr = ERROR_ACCESS_DENIED;
    return false;
  }
  int fd = open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Each open through OpenFile holds at least the shared lock, so the exclusive one is refused
  // while the file is open anywhere, this process included. It is kept until after the unlink.
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    *pErr = ERROR_SHARING_VIOLATION;
    return false;
  }
  int rc = unlink(r.host.c_str());
  int e = errno;
  if (fd >= 0) close(fd);
  if (rc != 0) {
    *pErr = ErrnoToWin32(e);
    return false;
  }
  return true;
}

}  // namespace w95k

using namespace w95k;

// ---- Files ------------------------------------------------------------------------
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  DWORD err = 0;
  bool fExisted = false;
  bool fRead = (dwDesiredAccess & (GENERIC_READ | GENERIC_ALL)) != 0;
  bool fWrite = (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0;
  int n = OpenFile(lpFileName, fRead, fWrite, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes, &err,
                   &fExisted);
  if (n < 0) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  bool fDevice = lpFileName && (lpFileName[0] == '\\' || lpFileName[0] == '/') && lpFileName[2] == '.';
  // For these two dispositions the last error tells a program, after success, whether the file was
  // already there. Other successful opens set it to zero.
  SetLastError(!fDevice && fExisted && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return (HANDLE)(intptr_t)n;
}

// Joins the two halves: OffsetHigh 1 and Offset 0 give 4294967296. Without a structure the result
// is -1, which the transfers read as "at the current position".
static long long OverlappedOffset(LPOVERLAPPED ov) {
  return ov ? (long long)(((ULONGLONG)ov->OffsetHigh << 32) | ov->Offset) : -1;
}

// ReadFile and WriteFile: one transfer through the handle (a device handle
// takes DeviceIoControl only), the count done stored in *pnDone.
template <typename Transfer>
static BOOL TransferFile(HANDLE hFile, LPDWORD pnDone, Transfer fnTransfer) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Zeroed first so that a failed call reports no bytes. A read at the end of the file succeeds
  // with the count left at 0.
  if (pnDone) *pnDone = 0;
  HandleEntry* e = GetHandle(hFile);
  DWORD err = 0;
  if (e && e->kind == HandleEntry::kDevice) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // e may be null here; the transfer itself then reports the invalid handle.
  long long n = fnTransfer(e, &err);
  if (n < 0) {
    SetLastError(err);
    return FALSE;
  }
  if (pnDone) *pnDone = (DWORD)n;
  return TRUE;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  return TransferFile(hFile, lpNumberOfBytesRead, [&](HandleEntry* e, DWORD* pErr) {
    return HandleRead(e, lpBuffer, nNumberOfBytesToRead, OverlappedOffset(lpOverlapped), pErr);
  });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  return TransferFile(hFile, lpNumberOfBytesWritten, [&](HandleEntry* e, DWORD* pErr) {
    return HandleWrite(e, lpBuffer, nNumberOfBytesToWrite, OverlappedOffset(lpOverlapped), pErr);
  });
}

static HandleEntry* FileHandle(HANDLE h) {
  HandleEntry* e = GetHandle(h);
  if (!e || e->kind != HandleEntry::kFile) {
    SetLastError(ERROR_INVALID_HANDLE);
    errno = EBADF;
    return nullptr;
  }
  return e;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = FileHandle(hFile);
  if (!e) return INVALID_SET_FILE_POINTER;
  // With a high part the distance is one signed 64-bit number: high -1 and low 0xFFFFFFF6 make
  // -10. The low part is cast to DWORD because sign extension would overwrite the high half.
  // Without a high part the low part is signed by itself.
  long long dist = lpDistanceToMoveHigh ? (long long)(((ULONGLONG)(DWORD)*lpDistanceToMoveHigh << 32) |
                                                      (DWORD)lDistanceToMove)
                                        : (long long)lDistanceToMove;
  int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR : dwMoveMethod == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t base = whence == SEEK_SET ? 0 : lseek(e->fd, 0, whence);
  if (base + dist < 0) {
    SetLastError(131);  // ERROR_NEGATIVE_SEEK
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(e->fd, (off_t)(base + dist), SEEK_SET);
  if (pos < 0) {
    SetLastError(ErrnoToWin32(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = (LONG)((ULONGLONG)pos >> 32);
  // A valid position whose low half is 0xFFFFFFFF looks like the failure value. Clearing the last
  // error lets the caller tell the two apart.
  if ((DWORD)pos == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return (DWORD)pos;
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = FileHandle(hFile);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) {
    // For a bad handle FileHandle has already set the error.
    if (e) SetLastError(ErrnoToWin32(errno));
    return INVALID_FILE_SIZE;
  }
  if (lpFileSizeHigh) *lpFileSizeHigh = (DWORD)((ULONGLONG)st.st_size >> 32);
  // A low half equal to the failure value is marked as a success here in the same way as in
  // SetFilePointer.
  if ((DWORD)st.st_size == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return (DWORD)st.st_size;
}

BOOL SetEndOfFile(HANDLE hFile) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = FileHandle(hFile);
  if (!e) return FALSE;
  if (!e->fWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The file ends at the current position afterwards: it is cut there, or extended with zeros if
  // the position lies past the end.
  off_t pos = lseek(e->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(e->fd, pos) != 0) {
    SetLastError(ErrnoToWin32(errno, true));
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = FileHandle(hFile);
  if (!e) return FALSE;
  if (fdatasync(e->fd) != 0 && errno != EINVAL) {
    SetLastError(ErrnoToWin32(errno, true));
    return FALSE;
  }
  return TRUE;
}

static FILETIME ToFileTime(const struct timespec& ts) {
  // File times count 100 ns steps from 1601, and 11644473600 is the number of seconds from then to
  // 1970. The host time 0 becomes 116444736000000000.
  ULONGLONG t = ((ULONGLONG)ts.tv_sec + 11644473600ull) * 10000000ull + (ULONGLONG)ts.tv_nsec / 100;
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)t;
  ft.dwHighDateTime = (DWORD)(t >> 32);
  return ft;
}

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = FileHandle(hFile);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) return FALSE;
  // The host's modification time serves for all three times, as in the results of a directory
  // search.
  FILETIME ft = ToFileTime(st.st_mtim);
  if (lpCreationTime) *lpCreationTime = ft;
  if (lpLastAccessTime) *lpLastAccessTime = ft;
  if (lpLastWriteTime) *lpLastWriteTime = ft;
  return TRUE;
}

// Closes a handle of any kind, since FreeHandle releases whatever the entry owns.
BOOL CloseHandle(HANDLE hObject) {
  if (!FreeHandle((intptr_t)hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
  DWORD err = 0;
  if (!DeleteMachineFile(lpFileName, &err)) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}

// The fault rules are asked again for each block of 64 KB, so a rule can also strike in the middle
// of a copy. Both descriptors stay with the caller.
static bool CopyData(int in, int out, const std::string& winIn, const std::string& winOut, DWORD* pErr) {
  char buf[65536];
  for (;;) {
    int fe = 0;
    if (W95FaultCheck("read", winIn.c_str(), &fe)) {
      *pErr = ErrnoToWin32(fe);
      return false;
    }
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *pErr = ErrnoToWin32(errno);
      return false;
    }
    if (n == 0) return true;
    if (W95FaultCheck("write", winOut.c_str(), &fe)) {
      *pErr = ErrnoToWin32(fe, true);
      return false;
    }
    // The host may take fewer bytes than offered, so the rest of the block is offered again.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, (size_t)(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        *pErr = ErrnoToWin32(errno, true);
        return false;
      }
      done += w;
    }
  }
}

BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  DWORD err = 0;
  // The source stays open to the end, and its shared lock keeps others from deleting or moving it
  // during the copy.
  int hIn = OpenFile(lpExistingFileName, true, false, FILE_SHARE_READ, OPEN_EXISTING, 0, &err);
  if (hIn < 0) {
    SetLastError(err);
    return FALSE;
  }
  {
    // Copying a file onto itself would truncate it first.
    std::string inHost, outHost;
    {
      std::lock_guard<std::recursive_mutex> g(Lock());
      inHost = GetHandle(hIn)->hostPath;
    }
    // If the target name cannot be resolved, outHost is not compared, and the open of the target
    // below reports the reason.
    if (W95WinPathToHost(lpNewFileName, &outHost) && outHost == inHost) {
      FreeHandle(hIn);
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    // A target that is open anywhere on the machine (every open holds the
    // file's shared lock) cannot be overwritten, as it cannot be deleted.
    if (!bFailIfExists && !outHost.empty()) {
      int fd = open(outHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      bool fHeld = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
      // The lock was only a test and has to go at once: OpenFile takes a lock of its own on a new
      // descriptor, which this one would block.
      if (fd >= 0) close(fd);
      if (fHeld) {
        FreeHandle(hIn);
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
      }
    }
  }
  int hOut = OpenFile(lpNewFileName, false, true, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, &err);
  if (hOut < 0) {
    FreeHandle(hIn);
    SetLastError(err);
    return FALSE;
  }
  bool ok;
  {
    // Held for the whole copy so that both entry pointers stay valid; handle calls on other
    // threads wait until it is done.
    std::lock_guard<std::recursive_mutex> g(Lock());
    HandleEntry* in = GetHandle(hIn);
    HandleEntry* out = GetHandle(hOut);
    if (!in->unreadable.empty()) {
      ok = false;
      err = ERROR_CRC;  // a damaged disc's file does not copy whole
    } else {
      ok = CopyData(in->fd, out->fd, in->winPath, out->winPath, &err);
    }
    struct stat st;
    // The copy takes the source's permission bits, which carry the read-only and archive
    // attributes. The times are set last, because writing the data has just changed them.
    if (ok && fstat(in->fd, &st) == 0) {
      fchmod(out->fd, st.st_mode & 07777);
      struct timespec times[2] = {st.st_atim, st.st_mtim};
      futimens(out->fd, times);
    }
  }
  FreeHandle(hIn);
  FreeHandle(hOut);
  if (!ok) {
    SetLastError(err);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Renames files and directories and never replaces an existing target. A file that has to move to
// another host file system is copied and then deleted.
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  MachinePath from, to;
  DWORD err = 0;
  if (!from.Resolve(lpExistingFileName, &err) || !to.Resolve(lpNewFileName, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (!from.fExists || from.p.parts.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (to.p.parts.empty() || from.drive.fReadOnly || to.drive.fReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat sst, dst;
  if (lstat(from.host.c_str(), &sst) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  // Both names can lead to the same entry when they differ only in case, as with readme.txt and
  // README.TXT. That is a rename, not a conflict.
  bool fSameEntry =
      to.fExists && lstat(to.host.c_str(), &dst) == 0 && dst.st_ino == sst.st_ino && dst.st_dev == sst.st_dev;
  if (to.fExists && !fSameEntry) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  int lockFd = -1;
  // Only regular files are tested for being open. The lock is kept through the rename, so nobody
  // can open the file exclusively or shared at that moment.
  if (S_ISREG(sst.st_mode)) {
    lockFd = open(from.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      close(lockFd);
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  int rc;
  // to.host leads to the entry that exists already, so the new spelling is taken from the parsed
  // name.
  if (fSameEntry) {
    // Only the case of the name changes.
    std::string target = to.host.substr(0, to.host.rfind('/') + 1) + to.p.parts.back();
    rc = rename(from.host.c_str(), target.c_str());
  } else {
    // RENAME_NOREPLACE covers a target created since the check above: the rename then fails with
    // EEXIST instead of overwriting it.
    rc = renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, to.host.c_str(), RENAME_NOREPLACE);
  }
  int e = errno;
  if (rc != 0 && e == EXDEV && S_ISREG(sst.st_mode)) {
    // The exclusive lock must go before the copy, whose own open of the source would otherwise
    // conflict with it, even within one process.
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
    // CopyFileA has set the last error when it fails. TRUE keeps the rule that a move does not
    // overwrite.
    if (!CopyFileA(lpExistingFileName, lpNewFileName, TRUE)) return FALSE;
    DWORD derr;
    if (!DeleteMachineFile(lpExistingFileName, &derr)) {
      SetLastError(derr);
      return FALSE;
    }
    return TRUE;
  }
  if (lockFd >= 0) close(lockFd);
  if (rc != 0) {
    SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(e));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  MachinePath r;
  DWORD err = 0;
  if (!r.Resolve(lpPathName, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (r.fExists || r.p.parts.empty()) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (r.drive.fReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (mkdir(r.host.c_str(), 0777) != 0) {
    // Another process may have made the directory since the lookup; that gets the same answer as
    // the check above.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
  MachinePath r;
  DWORD err = 0;
  if (!r.Resolve(lpPathName, &err)) {
    SetLastError(err);
    return FALSE;
  }
  if (!r.fExists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (r.p.parts.empty() || r.drive.fReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat st;
  // lstat means that a link to a directory is refused as well.
  if (lstat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(267);  // ERROR_DIRECTORY
    return FALSE;
  }
  if (rmdir(r.host.c_str()) != 0) {
    // The host may report a directory that is not empty with either of these codes.
    SetLastError(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

// Directories are settled first, since the sticky bit marks a missing archive attribute for files
// only. Mode 0644 gives archive, 0444 archive and read-only, and 01444 read-only alone.
static DWORD AttributesOf(const struct stat& st, bool fReadOnlyDrive) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY | (fReadOnlyDrive ? FILE_ATTRIBUTE_READONLY : 0);
  DWORD a = (st.st_mode & kmodeNoArchive) ? 0 : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR) || fReadOnlyDrive) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

DWORD GetFileAttributesA(LPCSTR lpFileName) {
  MachinePath r;
  DWORD err = 0;
  if (!r.Resolve(lpFileName, &err)) {
    SetLastError(err);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (!r.fExists || stat(r.host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st, r.drive.fReadOnly);
}

// Only the read-only and archive attributes are stored; other bits are accepted and ignored.
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  MachinePath r;
  DWORD err = 0;
  if (!r.Resolve(lpFileName, &err)) {
    SetLastError(err);
    return FALSE;
  }
  struct stat st;
  if (!r.fExists || stat(r.host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (r.drive.fReadOnly) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  mode_t m = st.st_mode & 07777;
  // Setting read-only removes all the write bits, and clearing it gives back only the owner's:
  // 0666 becomes 0444 and then 0644.
  m = (dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? (m & ~0222) : (m | S_IWUSR);
  if (!S_ISDIR(st.st_mode))
    m = (dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) ? (m & ~kmodeNoArchive) : (m | kmodeNoArchive);
  if (chmod(r.host.c_str(), m) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  return TRUE;
}

// ---- Directory search ---------------------------------------------------------------
static bool ShortChar(unsigned char c) {
  return std::isalnum(c) || c >= 0x80 || std::strchr("!#$%&'()-@^_`{}~", c);
}

// True when the name is a valid 8.3 name (either case).
static bool Is83(const std::string& name) {
  // "README.TXT" passes. "a.b.c" fails because its extension would contain a dot, and "name."
  // fails because nothing follows the dot.
  if (name == "." || name == "..") return true;
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base + ext)
    if (!ShortChar(c)) return false;
  return true;
}

static std::string UpperStr(const std::string& s) {
  std::string r = s;
  for (auto& c : r) c = (char)std::toupper((unsigned char)c);
  return r;
}

// Spaces and extra dots are dropped and characters that are not allowed become '_'. "My
// Document.text" has the base MYDOCUMENT and the extension TEX, so it gives MYDOCU~1.TEX, or
// MYDOCU~2.TEX if that is taken.
static std::string MakeShort(const std::string& name, std::set<std::string>* used) {
  if (Is83(name)) return UpperStr(name);
  size_t dot = name.rfind('.');
  // A dot in front starts no extension: ".profile" becomes PROFIL~1.
  if (dot == 0) dot = std::string::npos;
  std::string base, ext;
  for (size_t i = 0; i < (dot == std::string::npos ? name.size() : dot); ++i) {
    unsigned char c = (unsigned char)name[i];
    if (c == ' ' || c == '.') continue;
    base += ShortChar(c) ? (char)std::toupper(c) : '_';
  }
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < name.size() && ext.size() < 3; ++i) {
      unsigned char c = (unsigned char)name[i];
      if (c == ' ') continue;
      ext += ShortChar(c) ? (char)std::toupper(c) : '_';
    }
  if (base.empty()) base = "_";
  for (int n = 1; n < 1000000; ++n) {
    std::string tail = "~" + std::to_string(n);
    // The base gives way to the number so that both fit in eight characters: "~1" leaves six for
    // it, "~10" five.
    std::string s = base.substr(0, 8 - tail.size()) + tail;
    if (!ext.empty()) s += "." + ext;
    // insert succeeds only for a name not yet used, so the test and the claim are one step.
    if (used->insert(s).second) return s;
  }
  return base.substr(0, 8);
}

// Host files whose names Windows could not hold are left out of a search. The length limit also
// makes each name fit cFileName with its terminator.
static bool ValidHostName(const char* n) {
  size_t len = std::strlen(n);
  if (len == 0 || len >= MAX_PATH) return false;
  for (const char* p = n; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c < 0x20 || std::strchr("<>:\"|?*\\", c)) return false;
  }
  return true;
}

static void FillFind(WIN32_FIND_DATAA* fd, const std::string& name, const std::string& alt, const struct stat& st,
                     bool fReadOnlyDrive) {
  std::memset(fd, 0, sizeof *fd);
  fd->dwFileAttributes = AttributesOf(st, fReadOnlyDrive);
  fd->ftCreationTime = fd->ftLastAccessTime = fd->ftLastWriteTime = ToFileTime(st.st_mtim);
  if (!S_ISDIR(st.st_mode)) {
    fd->nFileSizeHigh = (DWORD)((ULONGLONG)st.st_size >> 32);
    fd->nFileSizeLow = (DWORD)st.st_size;
  }
  std::snprintf(fd->cFileName, sizeof fd->cFileName, "%s", name.c_str());
  std::snprintf(fd->cAlternateFileName, sizeof fd->cAlternateFileName, "%s", alt.c_str());
}

// The result is a snapshot: files created or deleted later do not change what FindNextFileA
// returns.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  WinPath p;
  DWORD err = 0;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!ParseWinPath(lpFileName, &p, &err, true)) {
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  // The root of a drive has no entry of its own to find.
  if (p.parts.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string pattern = p.parts.back();
  WinPath dir = p;
  dir.parts.pop_back();
  std::string host;
  W95DriveInfo drive;
  bool fExists = false;
  if (!ResolveHost(dir, &host, &err, false, &fExists, &drive)) {
    // File-not-found is kept for a search without a match; a missing directory is a path error.
    SetLastError(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err);
    return INVALID_HANDLE_VALUE;
  }
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  // A root directory has no "." and ".." entries.
  if (!dir.parts.empty()) {
    names.push_back(".");
    names.push_back("..");
  }
  std::vector<std::string> listed;
  if (DIR* d = opendir(host.c_str())) {
    while (dirent* e = readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..") || !ValidHostName(e->d_name)) continue;
      listed.push_back(e->d_name);
    }
    closedir(d);
  }
  // The host lists names in no fixed order. Sorting makes the results, and the ~n numbers given
  // out below, repeatable for the same contents; the second comparison orders names that differ
  // only in case.
  std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c ? c < 0 : a < b;
  });
  // Short names: 8.3 names first claim their own, long names then get ~n forms.
  std::set<std::string> used;
  // With LONGFI~1.TXT already in the directory, "long file name.txt" therefore becomes
  // LONGFI~2.TXT.
  for (auto& n : listed)
    if (Is83(n)) used.insert(UpperStr(n));
  std::map<std::string, std::string> shorts;
  for (auto& n : listed)
    if (!Is83(n)) shorts[n] = MakeShort(n, &used);
  for (auto& n : listed) names.push_back(n);

  auto* fs = new FindState;
  bool fWild = pattern.find_first_of("*?") != std::string::npos;
  for (auto& n : names) {
    // The pattern is compared with the long names only, not with the generated short ones.
    if (fWild ? !WildMatch(pattern.c_str(), n.c_str()) : strcasecmp(pattern.c_str(), n.c_str()) != 0) continue;
    struct stat est;
    std::string eh = n == "." ? host : n == ".." ? host + "/.." : host + "/" + n;
    // Entries deleted since the listing and symbolic links are passed over.
    if (lstat(eh.c_str(), &est) != 0 || S_ISLNK(est.st_mode)) continue;
    std::string alt;
    if (n != "." && n != "..") {
      auto it = shorts.find(n);
      if (it != shorts.end())
        alt = it->second;
      else if (n != UpperStr(n))
        alt = UpperStr(n);  // an 8.3 name in lower case has its upper-case short name
    }
    WIN32_FIND_DATAA fd;
    FillFind(&fd, n, alt, est, drive.fReadOnly);
    fs->entries.push_back(fd);
  }
  if (fs->entries.empty()) {
    delete fs;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *lpFindFileData = fs->entries[0];
  // The first entry has just been handed out, so the next call continues with the second.
  fs->next = 1;
  HandleEntry e;
  e.kind = HandleEntry::kFind;
  e.find = fs;
  int n = AllocHandle(std::move(e));
  if (n < 0) {
    // The handle table did not take the search over, so it is freed here.
    delete fs;
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return (HANDLE)(intptr_t)n;
}

BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = GetHandle(hFindFile);
  if (!e || e->kind != HandleEntry::kFind || !lpFindFileData) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This is the normal end of a search. The handle stays open until it is closed.
  if (e->find->next >= e->find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = e->find->entries[e->find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = GetHandle(hFindFile);
  // Only search handles are accepted, so a file handle passed by mistake stays open.
  if (!e || e->kind != HandleEntry::kFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FreeHandle((intptr_t)hFindFile);
  return TRUE;
}

// ---- Devices ---------------------------------------------------------------------------
W95Device::~W95Device() {}

// Registering a name again replaces the opener for later opens; devices already open keep working.
void W95RegisterDevice(const char* kszName, W95DeviceOpen pfnOpen) {
  if (!kszName) return;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Devices()[Upper(kszName)] = pfnOpen;
}

// The device still belongs to its handle and is deleted when that handle is closed, so the pointer
// must not be kept beyond it.
W95Device* W95DeviceFromHandle(HANDLE hDevice) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = GetHandle(hDevice);
  return e && e->kind == HandleEntry::kDevice ? e->device : nullptr;
}

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  // The lock is released again when this returns, so the device's own work does not hold up handle
  // calls on other threads.
  W95Device* dev = W95DeviceFromHandle(hDevice);
  if (!dev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Gives the device a place for its count when the caller passed none, so it need not test for
  // null.
  DWORD dummy = 0;
  return dev->IoControl(dwIoControlCode, lpInBuffer, nInBufferSize, lpOutBuffer, nOutBufferSize,
                        lpBytesReturned ? lpBytesReturned : &dummy);
}
