// Fault injection for tests. A rule makes the next N operations of one kind
// on files whose Windows path matches a pattern fail with a given error:
//
//   W95FaultsAdd("read:*.dat:1:EBADF");         next read of a .dat file
//   W95FaultsAdd("write:c:\\db\\qxb*:2:ENOSPC");  next two writes
//   W95FaultsAdd("open:*\\ERROR.TXT:1:ENOENT");
//   W95FaultsAdd("alloc:CPch:1");               next allocation at site CPch
//   W95FaultsAdd("read:*.dat:1:EIO:skip=3");    the 4th read from now
//
// A rule is KIND:PATTERN:COUNT[:ERROR][:skip=N]. KIND is open, read, write
// or alloc. PATTERN is a wildcard (* and ?, without case; * also crosses
// "\") over the full Windows path ("C:\DB\QXBVOL.DAT"), or the site name for
// alloc. COUNT is how many operations fail (-1: all). ERROR is an errno name
// (EBADF ENOSPC ENOENT EACCES EEXIST EIO EMFILE ENOMEM EINVAL EPERM) or
// errno=NUMBER (default EIO; ENOMEM for alloc), or win=N for a Windows error
// (the runtime then gets the matching errno); Win32 calls set
// the matching Windows error (EBADF: ERROR_INVALID_HANDLE, ENOSPC:
// ERROR_DISK_FULL, ENOENT: ERROR_FILE_NOT_FOUND, EACCES: ERROR_ACCESS_DENIED,
// EEXIST: ERROR_FILE_EXISTS, EIO: ERROR_READ_FAULT / ERROR_WRITE_FAULT,
// EMFILE: ERROR_TOO_MANY_OPEN_FILES) and the CRT calls the errno itself.
// Both the Win32 calls (CreateFileA, ReadFile, WriteFile) and the CRT calls
// of <w95/crt.h> (_open, _read, _write, W95fopen) obey the rules; a W95fopen
// stream counts each refill of its buffer as one read and each flush as one
// write.
//
// Rules live in the environment variable W95_FAULTS (rules separated by
// ";"), so a child process started afterwards inherits the rules that are
// set; counts are kept per process.
#pragma once

#include <cstddef>

// Adds rules (one or more, ";"-separated); false when a rule is malformed.
bool W95FaultsAdd(const char* kszRules);
void W95FaultsClear();

// Asked by a module where a failed allocation has a defined result: true
// when the allocation at this site is to fail now (it counts as one).
//   char* p = W95FaultAllocFails("CPch") ? nullptr : new (std::nothrow) char[n];
bool W95FaultAllocFails(const char* kszSite);

// malloc that obeys the alloc rules of the site; NULL when it is to fail.
void* W95Alloc(const char* kszSite, size_t cb);

// Used by the kernel: true when an operation of this kind ("open", "read",
// "write") on the Windows path is to fail; *pErrno gets the errno and
// *pdwWin32 the Windows error of a win=N rule (0 for an errno rule).
bool W95FaultCheck(const char* kszKind, const char* kszWinPath, int* pErrno, unsigned long* pdwWin32 = nullptr);
