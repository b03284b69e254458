// File, drive and directory functions.
#include "TDOS.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <string>

#include <w95/windows.h>
#include <w95/assert.h>
#include <w95/crt.h>

#include "PCH.h"

namespace {
// Answers questions about files and drives and moves the process's current drive and directory
// through Win32 calls. Directory texts are read into a 260-byte CPch, then lower-cased in the
// caller's buffer, with the drive taken off where only the directory is wanted. The current drive
// and directory belong to the whole process: ChangeDriveDir notes them first and goes back when it
// fails, and GetDriveList moves through the drives and then returns to the one it started on.
// Functions that switch critical errors off save the old mode and restore it before they return.
const unsigned kcbPath = 260;

void LowerInPlace(char* sz) {
  for (; *sz; ++sz) *sz = static_cast<char>(tolower(static_cast<unsigned char>(*sz)));
}

// The current directory with its drive into the buffer of pch (at most
// GetcchMax characters); false when it cannot be read.
bool FReadCurrentDirectory(CPch& pch) {
  unsigned uMode = SetCriticalErrorsOff();
  DWORD cch = GetCurrentDirectoryA(pch.GetcchMax(), pch.Getpch());
  RestoreCriticalErrors(uMode);
  // Success gives the length without the NUL, a directory that is too long gives the size it would
  // need, and an error gives 0. The two tests together accept only a complete text.
  return cch != 0 && cch < pch.GetcchMax();
}

// The current directory of the drive of letter ch ("x:\dir").
bool FReadDriveDirectory(char ch, CPch& pch) {
  if (!isalpha(static_cast<unsigned char>(ch))) return false;
  char szDrive[3] = {ch, ':', '\0'};
  char szRoot[4] = {ch, ':', '\\', '\0'};
  unsigned uMode = SetCriticalErrorsOff();
  // The two lowest drive types mean an unknown drive and a missing root, so only a higher value
  // goes on.
  bool fOk = GetDriveTypeA(szRoot) > DRIVE_NO_ROOT_DIR;
  // A drive and colon with no separator after them resolve to that drive's own current directory:
  // "d:" can give "d:\work" while c is current.
  DWORD cch = fOk ? GetFullPathNameA(szDrive, pch.GetcchMax(), pch.Getpch(), nullptr) : 0;
  fOk = cch != 0 && cch < pch.GetcchMax();
  // The name alone says nothing of the medium: the directory must be there.
  if (fOk) {
    DWORD dwAttr = GetFileAttributesA(pch.Getpch());
    fOk = dwAttr != INVALID_FILE_ATTRIBUTES && (dwAttr & FILE_ATTRIBUTE_DIRECTORY);
  }
  RestoreCriticalErrors(uMode);
  return fOk;
}

// Writes the directory part (after "x:") of the text lower-cased.
int TPutDirectory(const CPch& pch, bool fRead, char* szDirectory) {
  // fRead is tested first because the buffer need not hold a text after a failed read. Skipping
  // two characters turns "C:\Dir" into "\dir" and "C:\" into "\".
  if (fRead && strlen(pch.Getpch()) > 2) {
    strcpy(szDirectory, pch.Getpch() + 2);
    LowerInPlace(szDirectory);
    return 1;
  }
  *szDirectory = '\0';
  return 0;
}

// The current drive number (1 = A), or 0 when unknown; no error-mode change.
// The current directory is read whole, however long it is: only its drive
// counts here.
int NCurrentDriveNumber() {
  char sz[kcbPath];
  DWORD cch = GetCurrentDirectoryA(sizeof sz, sz);
  std::string sLong;
  const char* kszDir = sz;
  // A result of 260 or more is the size needed with the NUL. The second call gives a smaller count
  // on success; one that is not smaller means the directory grew in between, and it then counts as
  // unreadable.
  if (cch >= sizeof sz) {
    sLong.resize(cch);
    cch = GetCurrentDirectoryA(cch, sLong.data());
    kszDir = sLong.c_str();
    if (cch >= sLong.size()) cch = 0;
  }
  if (cch == 0 || !isalpha(static_cast<unsigned char>(kszDir[0])) || kszDir[1] != ':') return 0;
  return tolower(static_cast<unsigned char>(kszDir[0])) - 'a' + 1;
}

// The drive the machine starts on; taken when the current one cannot be read.
const int knBootDrive = 3;

// Makes drive n (1 = A) current; no error-mode change. True when it is
// current afterwards.
bool FMakeDriveCurrent(int n) {
  char sz[3] = {static_cast<char>('a' + n - 1), ':', '\0'};
  // The drive and colon alone enter that drive's own current directory. Success is judged by
  // reading the drive back, not by the result of this call.
  SetCurrentDirectoryA(sz);
  return NCurrentDriveNumber() == n;
}
}  // namespace

// SetErrorMode replaces the whole mode, so the value returned here must reach
// RestoreCriticalErrors on every way out of the caller.
unsigned SetCriticalErrorsOff() { return SetErrorMode(SEM_FAILCRITICALERRORS); }

void RestoreCriticalErrors(unsigned uMode) { SetErrorMode(uMode); }

int FileExists(const char* kszName, unsigned /*uAttributes*/) {
  zAssert(kszName != 0);
  if (kszName == nullptr) return 0;
  WIN32_FIND_DATAA fd;
  unsigned uMode = SetCriticalErrorsOff();
  HANDLE h = FindFirstFileA(kszName, &fd);
  RestoreCriticalErrors(uMode);
  if (h == INVALID_HANDLE_VALUE) return 0;
  // A hit leaves the search open although its entry is not used, so the handle must be closed
  // here.
  FindClose(h);
  return 1;
}

int PathExists(const char* kszName) { return FileExists(kszName, 0); }

int DeleteFileChecked(const char* szFilename) {
  zAssert(szFilename);
  if (szFilename == nullptr) return 0;
  return DeleteFileA(szFilename) ? 1 : 0;
}

int CopyFileOver(const char* kszSource, const char* kszTarget) {
  return CopyFileA(kszSource, kszTarget, FALSE) ? 1 : 0;
}

long NFileSize(const char* kszName) {
  int fd = _open(kszName, _O_RDONLY | _O_BINARY);
  if (fd == -1) return -1;
  long cb = _filelength(fd);
  _close(fd);
  return cb;
}

int GetCurrentDrive(char* szDrive) {
  zAssert(szDrive);
  if (szDrive == nullptr) return 0;
  unsigned uMode = SetCriticalErrorsOff();
  int n = NCurrentDriveNumber();
  RestoreCriticalErrors(uMode);
  // There is always a current drive: the answer is always one.
  if (n == 0) n = knBootDrive;
  // Number 3 becomes "c:". ChangeDriveDir relies on the letter being lower case.
  szDrive[0] = static_cast<char>('a' + n - 1);
  szDrive[1] = ':';
  szDrive[2] = '\0';
  return 1;
}

int GetCurrentDir(char* szDirectory) {
  zAssert(szDirectory);
  if (szDirectory == nullptr) return 0;
  CPch pch(kcbPath);
  bool fRead = FReadCurrentDirectory(pch);
  return TPutDirectory(pch, fRead, szDirectory);
}

int SetCurrentDrive(const char* szDrive) {
  zAssert(szDrive);
  if (szDrive == nullptr || !isalpha(static_cast<unsigned char>(szDrive[0]))) return 0;
  int n = tolower(static_cast<unsigned char>(szDrive[0])) - 'a' + 1;
  unsigned uMode = SetCriticalErrorsOff();
  bool fOk = FMakeDriveCurrent(n);
  RestoreCriticalErrors(uMode);
  return fOk ? 1 : 0;
}

int SetCurrentDir(const char* kszDrive, const char* kszDir) {
  zAssert(kszDrive);
  zAssert(kszDir);
  if (kszDrive == nullptr || kszDir == nullptr) return 0;
  CPch pch(kcbPath);
  size_t cchDrive = strlen(kszDrive);
  size_t cchDir = strlen(kszDir);
  // GetcchMax is 259 here, which leaves room for the NUL that the second copy takes along. "c:"
  // with a directory of 257 characters still fits.
  if (cchDrive + cchDir > pch.GetcchMax()) return 0;
  memcpy(pch.Getpch(), kszDrive, cchDrive);
  memcpy(pch.Getpch() + cchDrive, kszDir, cchDir + 1);
  unsigned uMode = SetCriticalErrorsOff();
  BOOL fOk = SetCurrentDirectoryA(pch.Getpch());
  RestoreCriticalErrors(uMode);
  return fOk ? 1 : 0;
}

int GetCurrentPath(char* szPath) {
  zAssert(szPath);
  if (szPath == nullptr) return 0;
  CPch pch(kcbPath);
  if (!FReadCurrentDirectory(pch)) {
    *szPath = '\0';
    return 0;
  }
  strcpy(szPath, pch.Getpch());
  LowerInPlace(szPath);
  return 1;
}

int GetDriveDir(const char* kszDrive, char* szDirectory) {
  zAssert(szDirectory);
  if (szDirectory == nullptr) return 0;
  CPch pch(kcbPath);
  // A null drive counts as a failed read, so TPutDirectory still leaves an empty string.
  bool fRead = kszDrive != nullptr && FReadDriveDirectory(kszDrive[0], pch);
  return TPutDirectory(pch, fRead, szDirectory);
}

int ChangeDriveDir(const char* kszDrive, const char* kszDir) {
  zAssert(kszDrive);
  zAssert(kszDir);
  if (kszDrive == nullptr || kszDir == nullptr) return 0;
  char szOldDrive[3];
  char szOldDir[kcbPath];
  char szNowDir[kcbPath];
  if (!GetCurrentDrive(szOldDrive)) return 0;
  GetCurrentDir(szOldDir);
  bool fDriveChanged = false;
  if (tolower(static_cast<unsigned char>(kszDrive[0])) != szOldDrive[0]) {
    if (!SetCurrentDrive(kszDrive)) return 0;
    fDriveChanged = true;
  }
  // This is read after the drive change, so the comparison below is with the directory of the new
  // drive.
  if (!GetCurrentDir(szNowDir)) {
    if (fDriveChanged) SetCurrentDrive(szOldDrive);
    return 0;
  }
  // szNowDir is lower-cased while kszDir comes as the caller wrote it, so case is ignored. A match
  // needs no further call.
  if (strcasecmp(kszDir, szNowDir) == 0) return 1;
  if (SetCurrentDir(kszDrive, kszDir)) return 1;
  // The saved pair, such as "c:" and "\work", brings back drive and directory in one call.
  SetCurrentDir(szOldDrive, szOldDir);
  return 0;
}

void GetDriveList(char* szDrives) {
  int nOld = NCurrentDriveNumber();
  char* pch = szDrives;
  for (int n = 1; n <= 26; ++n) {
    // Each letter is probed by making it current, so relative names can resolve on other drives
    // while the loop runs. With all 26 letters found, the NUL takes the last of the 27 bytes.
    if (FMakeDriveCurrent(n)) *pch++ = static_cast<char>('a' + n - 1);
  }
  *pch = '\0';
  if (nOld != 0) FMakeDriveCurrent(nOld);
}

i16 TDriveExists(const char* kszDrive) {
  zAssert(kszDrive);
  if (kszDrive == nullptr) return 0;
  int ch = tolower(static_cast<unsigned char>(kszDrive[0]));
  // This also refuses an empty string. Its NUL would otherwise match the terminator of the list in
  // strchr and count as a drive.
  if (ch < 'a' || ch > 'z') return 0;
  char szDrives[27];
  GetDriveList(szDrives);
  return strchr(szDrives, ch) != nullptr;
}

i16 TIsValidDrive(const char* kszDrive) { return TDriveExists(kszDrive) ? 1 : 0; }

i16 TIsDriveLetter(const char* kszDriveLetter) {
  zAssert(kszDriveLetter);
  if (kszDriveLetter == nullptr) return 0;
  size_t cch = strlen(kszDriveLetter);
  // "c" and "c:" pass this test; "c:\" with its three characters does not.
  if (cch < 1 || cch > 2) return 0;
  if (!isalpha(static_cast<unsigned char>(kszDriveLetter[0]))) return 0;
  return cch == 1 || kszDriveLetter[1] == ':';
}

i32 NDiskFreeBytes(const char* kszRoot) {
  DWORD dwSectorsPerCluster, dwBytesPerSector, dwFreeClusters, dwClusters;
  if (!GetDiskFreeSpaceA(kszRoot, &dwSectorsPerCluster, &dwBytesPerSector, &dwFreeClusters, &dwClusters))
    return -1;
  uint64_t cbCluster = static_cast<uint64_t>(dwSectorsPerCluster) * dwBytesPerSector;
  // Dividing the limit finds an excess before the product is formed. With 64 sectors of 512 bytes
  // a cluster has 32768 bytes and the quotient is 65535: 65536 free clusters give the cap, 65535
  // give 2147450880. A cluster size of 0 skips the division and gives 0.
  if (cbCluster != 0 && dwFreeClusters > 0x7FFFFFFFull / cbCluster) return 0x7FFFFFFF;
  return static_cast<i32>(cbCluster * dwFreeClusters);
}
