// Shared state and helpers of the kernel's sources (not a public header).
#pragma once

#include <w95/kernel.h>
#include <w95/device.h>
#include <w95/drives.h>
#include <w95/machine.h>

#include <mutex>
#include <string>
#include <vector>

namespace w95k {

// The process's kernel state; every access holds Lock().
std::recursive_mutex& Lock();

// Current drive ('A'..'Z') and the current directory of a drive ("\" or
// "\DIR\SUB", on-disk case).
char CurrentDrive();
void SetCurrentDriveLetter(char ch);
std::string CurrentDirOf(char ch);
void SetCurrentDirOf(char ch, const std::string& dir);
void ResetCurrentDirs();

// A parsed Windows path of the machine.
struct WinPath {
  char drive = 'C';                 // upper case
  std::vector<std::string> parts;   // components below the root, as given
  std::string Full() const;         // "C:\A\B"
};

// Parses a name against the current directories: drive, "\" and "/",
// "." and "..", trailing dots and blanks dropped from components. With
// fAllowWild the last component may hold * and ?. False with *pErr.
bool ParseWinPath(const char* ksz, WinPath* p, DWORD* pErr, bool fAllowWild = false);

// The drive behind a letter; false with ERROR_PATH_NOT_FOUND (no such drive)
// or ERROR_NOT_READY (raising the critical-error report unless the error
// mode fails critical errors).
bool DriveOf(char ch, W95DriveInfo* pInfo, DWORD* pErr);

// Host path of a parsed path: every existing component found without case;
// a missing last component is appended as given (fLastMayBeMissing), any
// other missing component gives ERROR_PATH_NOT_FOUND. *pfExists tells
// whether the last component exists. Symbolic links are not followed out of
// the drive (refused with ERROR_ACCESS_DENIED).
bool ResolveHost(const WinPath& p, std::string* pHost, DWORD* pErr, bool fLastMayBeMissing,
                 bool* pfExists = nullptr, W95DriveInfo* pDrive = nullptr, WinPath* pOnDisk = nullptr);

// The name of an entry of a host folder that equals name without case
// (exact match first); "" when none.
std::string FindNoCase(const std::string& hostDir, const std::string& name);

// DOS wildcard match without case.
bool WildMatch(const char* pattern, const char* name);
// Wildcard match where * also crosses "\" (fault patterns).
bool WildMatchPath(const char* pattern, const char* name);

// errno of a failed host call as a Win32 error.
DWORD ErrnoToWin32(int e, bool fWrite = false);
// Win32 error as an errno, for the runtime.
int Win32ToErrno(DWORD e);

// The machine's critical-error report for a drive that is not ready.
void CriticalError(char chDrive);

// The handle table (files.cpp). A handle value is the entry's number (3 and
// up), which is also the CRT descriptor of <w95/crt.h>.
struct FindState;
struct HandleEntry {
  enum Kind { kFree, kFile, kFind, kDevice, kProcess } kind = kFree;
  int fd = -1;                 // host descriptor of a file
  std::string winPath;         // full Windows path of a file
  std::string hostPath;
  bool fRead = false, fWrite = false;
  bool fAppend = false;        // CRT _O_APPEND
  bool fDeleteOnClose = false;
  std::vector<std::pair<unsigned long long, unsigned long long>> unreadable;  // of a damaged disc's file
  FindState* find = nullptr;
  W95Device* device = nullptr;
  int pid = -1;                // a child process
  int pidfd = -1;
  bool fExited = false;
  DWORD dwExitCode = STILL_ACTIVE;
};
// Stores the entry; returns its number, or -1 when the table is full.
int AllocHandle(HandleEntry&& e);
// The entry of a number, or nullptr (the caller holds Lock()).
HandleEntry* GetHandle(intptr_t n);
inline HandleEntry* GetHandle(HANDLE h) { return GetHandle((intptr_t)h); }
// Closes and frees an entry; false when the number is not in use.
bool FreeHandle(intptr_t n);
void CloseAllHandles();

// Opens a file of the machine with the kernel's locking (files.cpp): returns
// the handle number or -1 with *pErr (Win32) and, for the runtime, errno set.
// dwShareMode 0 holds the file exclusively.
int OpenFile(const char* kszWinPath, bool fRead, bool fWrite, DWORD dwShareMode, DWORD dwCreation,
             DWORD dwFlags, DWORD* pErr, bool* pfExisted = nullptr);
// The unreadable ranges of a host file on a resolver's drive (paths.cpp).
void UnreadableRanges(const W95DriveInfo& drive, const std::string& host,
                      std::vector<std::pair<unsigned long long, unsigned long long>>* pRanges);
// Read and write through a handle with the fault rules; -1 with *pErr.
long long HandleRead(HandleEntry* e, void* buf, size_t cb, long long llOffset, DWORD* pErr);
long long HandleWrite(HandleEntry* e, const void* buf, size_t cb, long long llOffset, DWORD* pErr);
// Deletes a file unless it is open somewhere on the machine.
bool DeleteMachineFile(const char* kszWinPath, DWORD* pErr);
// Registry cache (registry) and clock mapping (clock.cpp) dropped by a reset.
void ResetFaults();
void ResetClock();
void ResetAssertCount();

// Program start state (process.cpp).
void ResetProcessInfo();

}  // namespace w95k

// Registry reset, defined by the registry sources.
void W95RegistryReset();
