// The C runtime file calls of the machine on data file handles. Until the
// machine's runtime header is present the host's calls stand in for it.
#pragma once

#if __has_include(<w95/crt.h>)
#include <w95/crt.h>
#define BT_MACHINE_CRT 1
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
inline long _lseek(int h, long lOff, int iWhence) { return static_cast<long>(::lseek(h, lOff, iWhence)); }
inline int _write(int h, const void* pv, unsigned cb) { return static_cast<int>(::write(h, pv, cb)); }
inline int _read(int h, void* pv, unsigned cb) { return static_cast<int>(::read(h, pv, cb)); }
inline int _chsize(int h, long cb) { return ::ftruncate(h, cb); }
inline long _filelength(int h) {
  struct stat st;
  return ::fstat(h, &st) == 0 ? static_cast<long>(st.st_size) : -1L;
}
#endif
