// The C runtime of the machine: low-level file calls and fopen on Windows
// paths of the machine, with the runtime's errno (EBADF, ENOSPC, ENOENT,
// EACCES, EEXIST, EMFILE, EINVAL).
//
// Host adaptations:
// - These are C++ functions (the names do not meet glibc's, which has no
//   _open, _read, ... of its own); remove() of the runtime is W95Remove and
//   fopen() is W95fopen, so as not to replace the host's.
// - Descriptors are numbers of the kernel's handle table (so
//   _get_osfhandle(fd) == (HANDLE)fd); 0, 1 and 2 are the host's standard
//   streams. Descriptors are not inherited by child processes.
// - _O_TEXT is accepted; _open/_read/_write do no CR-LF translation (the
//   system opens its files binary). W95fopen in text mode ("r", "rt") drops the
//   CR of each CR-LF on reading, as the runtime's text mode does.
// - _lseek and _tell return long (64-bit here); positions stay 32-bit as on
//   the machine.
#pragma once

#include <cstdint>
#include <cstdio>

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000
#define _O_RANDOM 0x0010
#define _O_SEQUENTIAL 0x0020
#define _O_NOINHERIT 0x0080

#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40

int _open(const char* kszPath, int oflag, int pmode = 0);
// _SH_DENYRW holds the file exclusively (like share mode 0 of CreateFileA);
// the other share flags share it.
int _sopen(const char* kszPath, int oflag, int shflag, int pmode = 0);
int _read(int fd, void* pBuffer, unsigned int cb);
int _write(int fd, const void* pBuffer, unsigned int cb);
long _lseek(int fd, long lOffset, int origin);
long _tell(int fd);
int _close(int fd);
int _commit(int fd);
int _chsize(int fd, long lSize);
long _filelength(int fd);
int _eof(int fd);
// mode 0 existence, 2 write, 4 read, 6 both.
int _access(const char* kszPath, int mode);
int _unlink(const char* kszPath);
int W95Remove(const char* kszPath);
intptr_t _get_osfhandle(int fd);
int _open_osfhandle(intptr_t osfhandle, int flags);

// fopen on a Windows path of the machine; modes as fopen ("r", "rb", "w+",
// "a", ...; "t" is text). Obeys the open, read and write fault rules of
// <w95/faults.h>.
FILE* W95fopen(const char* kszWinPath, const char* kszMode);
