// The machine's C runtime file calls over the kernel's handle table.
#include "internal.h"

#include <w95/crt.h>
#include <w95/faults.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace w95k;

// Maps the C runtime's file calls to the kernel's handle table, so a runtime descriptor and a
// Win32 file handle are the same number. Opens go through OpenFile, with the flags turned into a
// creation disposition here. Reads, writes, seeks and size queries on machine files find their
// entry with CrtEntry and keep Lock() while they use it. Kernel error codes are translated to
// errno. W95fopen works differently: it builds a host stream over a duplicate of the descriptor,
// served by the StreamCookie callbacks, and frees the handle before it returns.
static DWORD CreationOf(int oflag) {
  bool fCreat = oflag & _O_CREAT, fExcl = oflag & _O_EXCL, fTrunc = oflag & _O_TRUNC;
  if (fCreat && fExcl) return CREATE_NEW;
  if (fCreat && fTrunc) return CREATE_ALWAYS;
  if (fCreat) return OPEN_ALWAYS;
  if (fTrunc) return TRUNCATE_EXISTING;
  return OPEN_EXISTING;
}

// Only _SH_DENYRW asks for an exclusive open; the other share modes all open the file shared.
// pmode matters only when this call creates the file.
int _sopen(const char* kszPath, int oflag, int shflag, int pmode) {
  int acc = oflag & 3;
  // The access modes are 0, 1 and 2, so both low bits set is no valid mode.
  if (acc == 3) {
    errno = EINVAL;
    return -1;
  }
  bool fRead = acc == _O_RDONLY || acc == _O_RDWR;
  bool fWrite = acc == _O_WRONLY || acc == _O_RDWR;
  DWORD share = shflag == _SH_DENYRW ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD err = 0;
  bool fExisted = false;
  int fd = OpenFile(kszPath, fRead, fWrite, share, CreationOf(oflag), 0, &err, &fExisted);
  if (fd < 0) {
    errno = Win32ToErrno(err);
    return -1;
  }
  // e points into the handle table, which can move when another thread opens something, so the
  // lock is held for as long as e is used.
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = GetHandle(fd);
  // HandleWrite looks at this flag and moves to the end of the file before each write at the
  // current position.
  e->fAppend = (oflag & _O_APPEND) != 0;
  // A new file without _S_IWRITE loses its write bits, for example 0644 becomes 0444. The
  // descriptor just opened can still write, because the host checks permissions at open.
  if (!fExisted && (oflag & _O_CREAT) && !(pmode & _S_IWRITE)) {
    struct stat st;
    if (fstat(e->fd, &st) == 0) fchmod(e->fd, st.st_mode & ~0222);
  }
  return fd;
}

int _open(const char* kszPath, int oflag, int pmode) { return _sopen(kszPath, oflag, _SH_DENYNO, pmode); }

// Accepts files only: a search or device handle gets EBADF although its number is in use. The
// pointer is good only while Lock() is held.
static HandleEntry* CrtEntry(int fd) {
  HandleEntry* e = GetHandle((intptr_t)fd);
  if (!e || e->kind != HandleEntry::kFile) {
    errno = EBADF;
    return nullptr;
  }
  return e;
}

// _read and _write on a machine file: one transfer through its handle entry,
// the count done or -1 with errno.
template <typename Transfer>
static int CrtTransfer(int fd, Transfer fnTransfer) {
  // One lock covers the lookup and the transfer, so another thread cannot close the file in
  // between.
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  if (!e) return -1;
  DWORD err = 0;
  long long n = fnTransfer(e, &err);
  if (n < 0) {
    errno = Win32ToErrno(err);
    return -1;
  }
  return (int)n;
}

int _read(int fd, void* pBuffer, unsigned int cb) {
  // Descriptors 0 to 2 are the host's standard streams. Handles of the table start at 3, so the
  // two ranges never meet.
  if (fd >= 0 && fd <= 2) return (int)read(fd, pBuffer, cb);
  // The offset -1 means the current file position, which the transfer then moves on.
  return CrtTransfer(fd, [&](HandleEntry* e, DWORD* pErr) { return HandleRead(e, pBuffer, cb, -1, pErr); });
}

int _write(int fd, const void* pBuffer, unsigned int cb) {
  if (fd >= 0 && fd <= 2) return (int)write(fd, pBuffer, cb);
  return CrtTransfer(fd, [&](HandleEntry* e, DWORD* pErr) { return HandleWrite(e, pBuffer, cb, -1, pErr); });
}

// The target is worked out first so that a negative one can be refused with EINVAL. In a file of
// 100 bytes, -10 from SEEK_END gives base 100 and position 90. A target past the end is allowed.
long _lseek(int fd, long lOffset, int origin) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  if (!e) return -1;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  off_t base = origin == SEEK_SET ? 0 : lseek(e->fd, 0, origin);
  if (base + lOffset < 0) {
    errno = EINVAL;
    return -1;
  }
  off_t pos = lseek(e->fd, base + lOffset, SEEK_SET);
  return pos < 0 ? -1 : (long)pos;
}

long _tell(int fd) { return _lseek(fd, 0, SEEK_CUR); }

int _close(int fd) {
  if (!CrtEntry(fd) || !FreeHandle(fd)) {
    errno = EBADF;
    return -1;
  }
  return 0;
}

int _commit(int fd) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  if (!e) return -1;
  // EINVAL comes from descriptors that cannot be synchronized, such as special files; there is
  // nothing to flush, so it counts as success.
  if (fdatasync(e->fd) != 0 && errno != EINVAL) return -1;
  return 0;
}

// The file position stays where it was, and added bytes read as zero. The change is subject to the
// same "write" fault rules as a real write.
int _chsize(int fd, long lSize) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  if (!e) return -1;
  if (!e->fWrite) {
    errno = EACCES;
    return -1;
  }
  if (lSize < 0) {
    errno = EINVAL;
    return -1;
  }
  int fe = 0;
  if (W95FaultCheck("write", e->winPath.c_str(), &fe)) {
    errno = fe;
    return -1;
  }
  return ftruncate(e->fd, lSize) == 0 ? 0 : -1;
}

long _filelength(int fd) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) return -1;
  return (long)st.st_size;
}

// Returns 1 at or past the end, 0 before it and -1 on error, so an empty file gives 1 right after
// opening.
int _eof(int fd) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  HandleEntry* e = CrtEntry(fd);
  struct stat st;
  if (!e || fstat(e->fd, &st) != 0) return -1;
  return lseek(e->fd, 0, SEEK_CUR) >= st.st_size ? 1 : 0;
}

// Bit 2 of mode asks for write permission and is checked against the read-only attribute. Any
// other mode only tests that the name exists.
int _access(const char* kszPath, int mode) {
  DWORD a = GetFileAttributesA(kszPath);
  if (a == INVALID_FILE_ATTRIBUTES) {
    errno = ENOENT;
    return -1;
  }
  if ((mode & 2) && (a & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int _unlink(const char* kszPath) {
  DWORD err = 0;
  if (!DeleteMachineFile(kszPath, &err)) {
    errno = Win32ToErrno(err);
    return -1;
  }
  return 0;
}

int W95Remove(const char* kszPath) { return _unlink(kszPath); }

intptr_t _get_osfhandle(int fd) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!GetHandle((intptr_t)fd)) {
    errno = EBADF;
    return -1;
  }
  return fd;
}

// No new descriptor is made: the number is returned as it came, so closing it through either
// interface closes both. Unlike _get_osfhandle it accepts file handles only.
int _open_osfhandle(intptr_t osfhandle, int) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (!CrtEntry((int)osfhandle)) return -1;
  return (int)osfhandle;
}

// ---- fopen ----------------------------------------------------------------------------
namespace {
// A stream of the runtime over a file of the machine. Each call of the
// stream's read (a refill of its buffer) is one read of the file and each
// write (a flush) one write, so both obey the fault rules. A text-mode read
// stream drops the CR of each CR-LF.
struct StreamCookie {
  int fd = -1;
  std::string winPath;
  bool fText = false;
  // Set while a CR was the last byte read, since only the next byte shows whether it belongs to a
  // CR-LF. It may carry over to the next refill.
  bool fPendingCR = false;
  // Translated bytes not handed out yet; a refill may translate more than the stream asked for.
  std::string ready;
};

bool FaultFails(const char* kszKind, const StreamCookie* t) {
  int fe = 0;
  if (!W95FaultCheck(kszKind, t->winPath.c_str(), &fe)) return false;
  errno = fe;
  return true;
}

ssize_t RawRead(int fd, char* buf, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// "a\r\nb" comes out as "a\nb", while "a\rb" keeps its CR. A result of 0 means end of file to the
// stream, so when a read yields nothing but a held CR the loop reads on instead of returning 0.
ssize_t TextRead(StreamCookie* t, char* buf, size_t size) {
  bool fEof = false;
  while (t->ready.size() < size && !fEof) {
    char tmp[4096];
    ssize_t n = RawRead(t->fd, tmp, sizeof tmp);
    if (n < 0) {
      // Bytes translated earlier are delivered before the error is reported.
      if (t->ready.empty()) return -1;
      break;
    }
    if (n == 0) {
      fEof = true;
      // No LF can follow any more, so the held CR was an ordinary character.
      if (t->fPendingCR) t->ready += '\r';
      t->fPendingCR = false;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char ch = tmp[i];
      if (t->fPendingCR) {
        t->fPendingCR = false;
        if (ch != '\n') t->ready += '\r';
      }
      if (ch == '\r') {
        t->fPendingCR = true;
        continue;
      }
      t->ready += ch;
    }
    if (!t->ready.empty()) break;
  }
  size_t n = std::min(size, t->ready.size());
  std::memcpy(buf, t->ready.data(), n);
  t->ready.erase(0, n);
  return (ssize_t)n;
}

ssize_t StreamRead(void* c, char* buf, size_t size) {
  auto* t = static_cast<StreamCookie*>(c);
  if (FaultFails("read", t)) return -1;
  return t->fText ? TextRead(t, buf, size) : RawRead(t->fd, buf, size);
}

ssize_t StreamWrite(void* c, const char* buf, size_t size) {
  auto* t = static_cast<StreamCookie*>(c);
  if (FaultFails("write", t)) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(t->fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // If part of the data was written before the failure, that count is returned instead of an
    // error.
    if (n <= 0) return done ? (ssize_t)done : -1;
    done += (size_t)n;
  }
  return (ssize_t)done;
}

int StreamSeek(void* c, off64_t* pos, int whence) {
  auto* t = static_cast<StreamCookie*>(c);
  off_t r = lseek(t->fd, *pos, whence);
  if (r < 0) return -1;
  // The translated bytes and the held CR belong to the old position; if kept, they would be served
  // ahead of the data at the new one.
  t->ready.clear();
  t->fPendingCR = false;
  *pos = r;
  return 0;
}

// The stream owns the cookie and its descriptor once fopencookie has succeeded, so both end here.
int StreamClose(void* c) {
  auto* t = static_cast<StreamCookie*>(c);
  int rc = close(t->fd);
  delete t;
  return rc;
}
}  // namespace

FILE* W95fopen(const char* kszWinPath, const char* kszMode) {
  if (!kszWinPath || !kszMode || !*kszMode) {
    errno = EINVAL;
    return nullptr;
  }
  char kind = kszMode[0];
  bool fPlus = std::strchr(kszMode, '+') != nullptr;
  bool fBinary = std::strchr(kszMode, 'b') != nullptr;
  bool fRead = kind == 'r' || fPlus, fWrite = kind != 'r' || fPlus;
  // Zero is no valid disposition and marks an unknown mode letter.
  DWORD creation = kind == 'r' ? OPEN_EXISTING : kind == 'w' ? CREATE_ALWAYS : kind == 'a' ? OPEN_ALWAYS : 0;
  if (!creation) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD err = 0;
  int h = OpenFile(kszWinPath, fRead, fWrite, FILE_SHARE_READ | FILE_SHARE_WRITE, creation, 0, &err);
  if (h < 0) {
    errno = Win32ToErrno(err);
    return nullptr;
  }
  auto* t = new StreamCookie;
  {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // The stream keeps the open file (and its lock) through a duplicate.
    HandleEntry* e = GetHandle(h);
    // A duplicate shares the open file, and a flock lock belongs to that open file, so freeing the
    // handle does not drop it. The minimum of 3 keeps clear of the standard streams.
    t->fd = fcntl(e->fd, F_DUPFD_CLOEXEC, 3);
    t->winPath = e->winPath;
  }
  FreeHandle(h);
  if (t->fd < 0) {
    delete t;
    return nullptr;
  }
  if (kind == 'a') {
    // O_APPEND makes the host put each write at the end; the seek makes the reported position
    // start there too.
    fcntl(t->fd, F_SETFL, fcntl(t->fd, F_GETFL) | O_APPEND);
    lseek(t->fd, 0, SEEK_END);
  }
  // Only plain "r" or "rt" drops CRs. Update and write modes pass the bytes through unchanged.
  t->fText = kind == 'r' && !fPlus && !fBinary;
  cookie_io_functions_t io{};
  io.read = StreamRead;
  io.write = StreamWrite;
  io.seek = StreamSeek;
  io.close = StreamClose;
  std::string hostMode;
  hostMode += kind;
  if (fPlus) hostMode += '+';
  FILE* f = fopencookie(t, hostMode.c_str(), io);
  // Without a stream the close callback will never run, so the descriptor and cookie are released
  // here.
  if (!f) {
    close(t->fd);
    delete t;
  }
  return f;
}
