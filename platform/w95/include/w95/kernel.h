// The kernel of the simulated machine: files, directory search, drives and
// current directories, error mode and last error, processes and modules,
// device control, memory blocks, debug output.
//
// Windows paths ("c:\zrcmgr95\QXBVOL.DAT", "\dir", "file.txt", "d:rel") name
// files of the machine: drive X: is the folder drives/x of the machine (or
// what the drive resolver of <w95/drives.h> says), "\" and "/" both separate,
// names are found without regard to case and a created file keeps the case it
// was given. Names with characters that Windows forbids, and names that would
// leave the drive ("..\.." above the root), are refused.
//
// Host adaptations:
// - Handles are small integers (never 0); CRT descriptors of <w95/crt.h> share
//   the same table, so a handle value is also a descriptor value.
// - Share modes: an open with share mode 0 holds the file exclusively against
//   every other open of the machine; any other share mode shares it for
//   reading and writing. A file open in any process of the machine cannot be
//   deleted, moved or overwritten by a copy (ERROR_SHARING_VIOLATION).
// - Overlapped I/O is not supported: an OVERLAPPED argument only gives the
//   file offset of a positioned read or write.
// - WIN32_FIND_DATAA times are the host's modification time for all three;
//   FILE_ATTRIBUTE_READONLY follows the owner's write permission;
//   FILE_ATTRIBUTE_ARCHIVE is kept per file (a new file has it,
//   SetFileAttributesA sets and clears it, an open for writing sets it again).
//   Other attributes are not kept.
// - Handles are never inherited by child processes (bInheritHandle of
//   SECURITY_ATTRIBUTES is ignored): a child opens its files by name.
// - Find matches patterns against the long names only (not the 8.3 forms).
#pragma once

#include <w95/types.h>
#include <w95/clock.h>
#include <w95/msgbox.h>

typedef size_t SIZE_T;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAA LPWIN32_FIND_DATA;

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef STARTUPINFOA STARTUPINFO;
typedef LPSTARTUPINFOA LPSTARTUPINFO;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Access, sharing, creation.
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define FILE_SHARE_READ 0x1
#define FILE_SHARE_WRITE 0x2
#define FILE_SHARE_DELETE 0x4
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x1
#define FILE_ATTRIBUTE_HIDDEN 0x2
#define FILE_ATTRIBUTE_SYSTEM 0x4
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define FILE_ATTRIBUTE_NORMAL 0x80
#define FILE_ATTRIBUTE_TEMPORARY 0x100
#define FILE_FLAG_WRITE_THROUGH 0x80000000UL
#define FILE_FLAG_OVERLAPPED 0x40000000UL
#define FILE_FLAG_NO_BUFFERING 0x20000000UL
#define FILE_FLAG_RANDOM_ACCESS 0x10000000UL
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000UL
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000UL

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// SetErrorMode.
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

// GetDriveType.
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// Show states of WinExec and STARTUPINFO (the user interface uses the same).
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define STARTF_USESHOWWINDOW 0x1

// Waits and processes.
#define INFINITE 0xFFFFFFFFUL
#define WAIT_OBJECT_0 0UL
#define WAIT_ABANDONED 0x80UL
#define WAIT_TIMEOUT 258UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define STILL_ACTIVE 259UL
#define NORMAL_PRIORITY_CLASS 0x20
#define CREATE_NEW_CONSOLE 0x10
#define DETACHED_PROCESS 0x8

// Memory blocks.
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GMEM_DDESHARE 0x2000
#define GMEM_SHARE 0x2000
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// ---- Last error and error mode --------------------------------------------
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
// Only SEM_FAILCRITICALERRORS changes what the kernel does: without it, a
// drive that is not ready also raises the system's critical-error message
// (logged in the machine's log/critical.log and counted, see
// W95CriticalErrorCount) before the call fails with ERROR_NOT_READY.
UINT SetErrorMode(UINT uMode);
int W95CriticalErrorCount();

// ---- Files -----------------------------------------------------------------
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                 LPFILETIME lpLastWriteTime);
BOOL CloseHandle(HANDLE hObject);
BOOL DeleteFileA(LPCSTR lpFileName);
// Refuses a target that is open anywhere on the machine (ERROR_SHARING_VIOLATION).
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// Refuses an existing target (ERROR_ALREADY_EXISTS) and a source that is open
// anywhere on the machine (ERROR_SHARING_VIOLATION).
BOOL MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL RemoveDirectoryA(LPCSTR lpPathName);
DWORD GetFileAttributesA(LPCSTR lpFileName);
BOOL SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);

// ---- Directory search --------------------------------------------------------
// The last component of the pattern may hold the wildcards * and ? (matched
// without case; "*.*" matches every name, "*." names without extension).
// Non-root directories list "." and ".." first. cAlternateFileName holds the
// 8.3 form of a long name ("LONGFI~1.TXT") and is empty when the name already
// is an 8.3 name.
HANDLE FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

// ---- Drives and current directories -----------------------------------------
// Each process has a current drive (C: at start, or the one its parent had)
// and a current directory per drive ("\" at start).
// Clusters are 64 sectors of 512 bytes; counts are capped to 32 bits.
BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
// Tests: GetDiskFreeSpaceA of this process reports cFreeClusters free
// clusters for the drive of the letter (either case) in place of the host's
// free space; a negative count gives the host's again, as does
// W95ResetProcessState.
void W95SetDiskFreeClusters(char chLetter, long long cFreeClusters);
DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
UINT GetDriveTypeA(LPCSTR lpRootPathName);
DWORD GetLogicalDrives();
DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer);
// The label of a plain drive is the first line of the machine file
// drives/<letter>.label (none when missing); a resolver drive gives its own.
BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer,
                           DWORD nFileSystemNameSize);
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);   // "C:\WINDOWS"
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);    // "C:\WINDOWS\SYSTEM"
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer); // "C:\WINDOWS\TEMP\"

// ---- Device control (see <w95/device.h>) -------------------------------------
// CreateFileA("\\\\.\\NAME", ...) opens a device registered under NAME.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

// ---- Processes and modules ---------------------------------------------------
// Programs are ELF files named *.exe on the machine. The command line reaches
// the program's WinMain whole; the program is found as given, else with
// ".exe" added, in the directory of the calling program, the current
// directory, C:\WINDOWS\SYSTEM and C:\WINDOWS. Nothing goes through a shell.
// WinExec returns a value above 31 on success, 2 (file not found), 3 (path not
// found) or 11 (not a program) otherwise.
UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow);
BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                    LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
// Waits for a process handle of CreateProcessA (other handles: WAIT_FAILED).
// Timeouts are real milliseconds.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
[[noreturn]] void ExitProcess(UINT uExitCode);
LPSTR GetCommandLineA();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// GetModuleHandleA(NULL) is the program's instance; a library name finds a
// library loaded in the process (without regard to case, with or without
// its extension).
HMODULE GetModuleHandleA(LPCSTR lpModuleName);
// The Windows path of the program (NULL) or of a loaded library.
DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
HMODULE LoadLibraryA(LPCSTR lpLibFileName);
BOOL FreeLibrary(HMODULE hLibModule);
typedef intptr_t (*FARPROC)();
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
DWORD GetVersion();

// ---- Memory blocks (plain heap blocks; a handle is the block's address) -----
HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
HGLOBAL GlobalFree(HGLOBAL hMem);
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);
SIZE_T GlobalSize(HGLOBAL hMem);
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
HLOCAL LocalFree(HLOCAL hMem);

// ---- Time (the machine's clock, <w95/clock.h>) ------------------------------
DWORD GetTickCount();
void Sleep(DWORD dwMilliseconds);
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
void GetSystemTime(LPSYSTEMTIME lpSystemTime);
BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// ---- Strings and arithmetic of the kernel -------------------------------------
int lstrlenA(LPCSTR lpString);
LPSTR lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
LPSTR lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
LPSTR lstrcatA(LPSTR lpString1, LPCSTR lpString2);
int lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
int lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
int MulDiv(int nNumber, int nNumerator, int nDenominator);

// ---- Interlocked arithmetic (reference counts of COM objects) -----------------
LONG InterlockedIncrement(LONG volatile* plAddend);
LONG InterlockedDecrement(LONG volatile* plAddend);
LONG InterlockedExchange(LONG volatile* plTarget, LONG lValue);

// ---- Debug output -------------------------------------------------------------
// Appends the text as one line to the machine's log/debug.log (and to standard
// error when W95_DEBUG_STDERR is set).
void OutputDebugStringA(LPCSTR lpOutputString);

// ---- Names without A ------------------------------------------------------------
inline HANDLE CreateFile(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) {
  return CreateFileA(a, b, c, d, e, f, g);
}
inline BOOL DeleteFile(LPCSTR a) { return DeleteFileA(a); }
inline BOOL CopyFile(LPCSTR a, LPCSTR b, BOOL c) { return CopyFileA(a, b, c); }
inline BOOL MoveFile(LPCSTR a, LPCSTR b) { return MoveFileA(a, b); }
inline BOOL CreateDirectory(LPCSTR a, LPSECURITY_ATTRIBUTES b) { return CreateDirectoryA(a, b); }
inline BOOL RemoveDirectory(LPCSTR a) { return RemoveDirectoryA(a); }
inline DWORD GetFileAttributes(LPCSTR a) { return GetFileAttributesA(a); }
inline BOOL SetFileAttributes(LPCSTR a, DWORD b) { return SetFileAttributesA(a, b); }
inline HANDLE FindFirstFile(LPCSTR a, LPWIN32_FIND_DATAA b) { return FindFirstFileA(a, b); }
inline BOOL FindNextFile(HANDLE a, LPWIN32_FIND_DATAA b) { return FindNextFileA(a, b); }
inline BOOL GetDiskFreeSpace(LPCSTR a, LPDWORD b, LPDWORD c, LPDWORD d, LPDWORD e) {
  return GetDiskFreeSpaceA(a, b, c, d, e);
}
inline DWORD GetCurrentDirectory(DWORD a, LPSTR b) { return GetCurrentDirectoryA(a, b); }
inline BOOL SetCurrentDirectory(LPCSTR a) { return SetCurrentDirectoryA(a); }
inline DWORD GetFullPathName(LPCSTR a, DWORD b, LPSTR c, LPSTR* d) { return GetFullPathNameA(a, b, c, d); }
inline UINT GetDriveType(LPCSTR a) { return GetDriveTypeA(a); }
inline DWORD GetLogicalDriveStrings(DWORD a, LPSTR b) { return GetLogicalDriveStringsA(a, b); }
inline BOOL GetVolumeInformation(LPCSTR a, LPSTR b, DWORD c, LPDWORD d, LPDWORD e, LPDWORD f, LPSTR g, DWORD h) {
  return GetVolumeInformationA(a, b, c, d, e, f, g, h);
}
inline UINT GetWindowsDirectory(LPSTR a, UINT b) { return GetWindowsDirectoryA(a, b); }
inline UINT GetSystemDirectory(LPSTR a, UINT b) { return GetSystemDirectoryA(a, b); }
inline DWORD GetTempPath(DWORD a, LPSTR b) { return GetTempPathA(a, b); }
inline BOOL CreateProcess(LPCSTR a, LPSTR b, LPSECURITY_ATTRIBUTES c, LPSECURITY_ATTRIBUTES d, BOOL e, DWORD f,
                          LPVOID g, LPCSTR h, LPSTARTUPINFOA i, LPPROCESS_INFORMATION j) {
  return CreateProcessA(a, b, c, d, e, f, g, h, i, j);
}
inline LPSTR GetCommandLine() { return GetCommandLineA(); }
inline HMODULE GetModuleHandle(LPCSTR a) { return GetModuleHandleA(a); }
inline DWORD GetModuleFileName(HMODULE a, LPSTR b, DWORD c) { return GetModuleFileNameA(a, b, c); }
inline HMODULE LoadLibrary(LPCSTR a) { return LoadLibraryA(a); }
inline int lstrlen(LPCSTR a) { return lstrlenA(a); }
inline LPSTR lstrcpy(LPSTR a, LPCSTR b) { return lstrcpyA(a, b); }
inline LPSTR lstrcpyn(LPSTR a, LPCSTR b, int c) { return lstrcpynA(a, b, c); }
inline LPSTR lstrcat(LPSTR a, LPCSTR b) { return lstrcatA(a, b); }
inline int lstrcmp(LPCSTR a, LPCSTR b) { return lstrcmpA(a, b); }
inline int lstrcmpi(LPCSTR a, LPCSTR b) { return lstrcmpiA(a, b); }
inline void OutputDebugString(LPCSTR a) { OutputDebugStringA(a); }

// ---- Program start (used by the w95main library) ------------------------------
// Reads what the starting process passed (the whole command line, the show
// state, the program's Windows path, the current directories) and sets up
// the process; gives WinMain's command tail (after the program name) and show
// state. A program started from a host shell gets its argv joined as its
// command line.
void W95ProcessStartup(int argc, char** argv, LPSTR* ppszCmdTail, int* pnCmdShow);
// The instance handle of the program (GetModuleHandleA(NULL)).
HINSTANCE W95ProgramInstance();
