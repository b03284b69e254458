// ZRCCHG: applies a pending update of the system in its install directory,
// then starts the tray program. An update is pending while "ZRCSHELL.NEW"
// lies in the install directory; new libraries come as "*.new", new programs
// as "*.nxe". No window, no message, no arguments.
//
// The update is checked first: when a catalogue file, a new file or an old
// file that a new one replaces is held open by a running program (or cannot
// be deleted), nothing is touched and the update stays pending for the next
// start. Only files with a replacement are deleted, and the marker goes
// last, so that an update that stops half way is repeated by the next start
// instead of leaving a half-replaced installation whose marker is gone.
#include "ZRCCHG.h"

#include "INSTDIR.h"

#include <w95/windows.h>

#include <cstdio>
#include <cstring>

namespace {

const char kszMarker[] = "ZRCSHELL.NEW";
const char kszTrayProgram[] = "zrcmgr.exe";
const char kszPlayerProgram[] = "zrcplay.exe";
const int kcchName = 256;  // names are handled in a buffer of this size

// A name from the directory listing that may be used as a file of the current
// directory: not empty, no path separator, drive or parent reference, and
// short enough for the name buffer.
bool IsPlainName(const char* kszName) {
  size_t cch = std::strlen(kszName);
  if (cch == 0 || cch >= size_t(kcchName)) return false;
  if (!std::strcmp(kszName, ".") || !std::strcmp(kszName, "..")) return false;
  return std::strpbrk(kszName, "\\/:") == nullptr;
}

// Calls fn for every plain file (not a directory) that a search for the
// pattern finds in the current directory; false when nothing matches.
template <class Fn>
bool ForEachMatch(const char* kszPattern, Fn fn) {
  WIN32_FIND_DATAA fd;
  HANDLE hFind = FindFirstFileA(kszPattern, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return false;
  do {
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsPlainName(fd.cFileName)) continue;
    fn(fd);
  } while (FindNextFileA(hFind, &fd));
  FindClose(hFind);
  return true;
}

// The name with its last three characters replaced by the new extension
// ("ZRCSHELL.NEW" becomes "ZRCSHELL.dll"); false when the name does not end
// in a dot and three characters.
bool NewName(const char* kszName, const char* kszNewExt, char* szOut) {
  size_t cch = std::strlen(kszName);
  if (cch < 5 || cch >= size_t(kcchName) || kszName[cch - 4] != '.' || std::strlen(kszNewExt) != 3) return false;
  std::memcpy(szOut, kszName, cch - 3);
  std::memcpy(szOut + cch - 3, kszNewExt, 4);
  return true;
}

bool Exists(const char* kszName) {
  DWORD dwAttr = GetFileAttributesA(kszName);
  return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_DIRECTORY);
}

// True when no program holds the file open: an exclusive open succeeds only
// then (a file open anywhere on the machine refuses it).
bool NotInUse(const char* kszName) {
  HANDLE h = CreateFileA(kszName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool CanDelete(const char* kszName) {
  DWORD dwAttr = GetFileAttributesA(kszName);
  return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_READONLY) && NotInUse(kszName);
}

// Whether the new file can take its place: it is free to move, and the old
// file of the target name is absent or can be deleted.
bool CanReplace(const char* kszNewFile, const char* kszNewExt, bool fTargetDeleted) {
  if (!NotInUse(kszNewFile)) return false;
  char szTarget[kcchName];
  if (!NewName(kszNewFile, kszNewExt, szTarget)) return true;  // left alone by the rename
  if (!fTargetDeleted || !Exists(szTarget)) return true;
  return CanDelete(szTarget);
}

bool IsDeletedProgram(const char* kszName) {
  return !lstrcmpiA(kszName, kszTrayProgram) || !lstrcmpiA(kszName, kszPlayerProgram);
}

// Whether the update can go through whole: every catalogue file can be
// deleted (a catalogue half deleted is a broken one), and every new library
// and program can be moved onto its name, whose old file can be deleted.
// An old file without a replacement that cannot be deleted simply stays.
bool UpdateCanProceed() {
  bool fOk = true;
  ForEachMatch("qxb*.*", [&](const WIN32_FIND_DATAA& fd) { fOk = fOk && CanDelete(fd.cFileName); });
  ForEachMatch("*.new", [&](const WIN32_FIND_DATAA& fd) { fOk = fOk && CanReplace(fd.cFileName, "dll", true); });
  ForEachMatch("*.nxe", [&](const WIN32_FIND_DATAA& fd) {
    char szTarget[kcchName];
    bool fDeleted = NewName(fd.cFileName, "exe", szTarget) && IsDeletedProgram(szTarget);
    fOk = fOk && CanReplace(fd.cFileName, "exe", fDeleted);
  });
  return fOk;
}

}  // namespace

int DeleteMatchingFiles(const char* kszPattern) {
  bool fAny = ForEachMatch(kszPattern, [](const WIN32_FIND_DATAA& fd) { DeleteFileA(fd.cFileName); });
  return fAny ? 1 : 0;
}

int RenameMatchingFiles(const char* kszPattern, const char* kszNewExt) {
  bool fAny = ForEachMatch(kszPattern, [&](const WIN32_FIND_DATAA& fd) {
    char szNew[kcchName];
    if (NewName(fd.cFileName, kszNewExt, szNew)) MoveFileA(fd.cFileName, szNew);
  });
  return fAny ? 1 : 0;
}

namespace {

// Whether the file has its replacement waiting: the same name with the new
// file's extension ("ENGCORE.dll" and "ENGCORE.new").
bool HasReplacement(const char* kszName, const char* kszNewExt) {
  char szNew[kcchName];
  return NewName(kszName, kszNewExt, szNew) && Exists(szNew);
}

// Moves every file of the pattern but the marker to its name with the new
// extension; false when one of them could not be moved.
bool MoveNewFiles(const char* kszPattern, const char* kszNewExt, bool (*pfnMustMove)(const char*)) {
  bool fAll = true;
  ForEachMatch(kszPattern, [&](const WIN32_FIND_DATAA& fd) {
    if (!lstrcmpiA(fd.cFileName, kszMarker)) return;
    char szNew[kcchName];
    if (!NewName(fd.cFileName, kszNewExt, szNew)) return;
    if (!MoveFileA(fd.cFileName, szNew) && pfnMustMove(szNew)) fAll = false;
  });
  return fAll;
}

bool Always(const char*) { return true; }

}  // namespace

void ApplyPendingUpdate() {
  if (!Exists(kszMarker)) return;  // no update is pending
  if (!UpdateCanProceed()) return;  // stays pending: retried at the next start
  // The catalogue goes before the new engine first opens it, the old
  // libraries and programs before the new ones take their names. An old
  // library or program goes only when its new file is there, so that an
  // update never leaves less than it found.
  DeleteMatchingFiles("qxb*.*");
  ForEachMatch("*.dll", [](const WIN32_FIND_DATAA& fd) {
    if (HasReplacement(fd.cFileName, "new")) DeleteFileA(fd.cFileName);
  });
  bool fDone = MoveNewFiles("*.new", "dll", Always);
  for (const char* kszProgram : {kszTrayProgram, kszPlayerProgram})
    if (HasReplacement(kszProgram, "nxe")) DeleteFileA(kszProgram);
  // A new program whose old one is not deleted keeps its name, as it
  // always has; the tray program and the player must be in place.
  fDone = MoveNewFiles("*.nxe", "exe", IsDeletedProgram) && fDone;
  // The marker last: an update that stopped half way is repeated by the
  // next start. "ZRCSHELL.NEW" becomes "ZRCSHELL.dll": no longer pending.
  if (fDone) {
    char szShell[kcchName];
    if (NewName(kszMarker, "dll", szShell)) MoveFileA(kszMarker, szShell);
  }
}

// The tray program is started by its full path, in the install directory
// when it was made current, else beside this program, so that no program of
// the starter's current directory or of the search path stands in for it.
static void StartTrayProgram(bool fInInstallDir) {
  char szDir[MAX_PATH] = "";
  if (fInInstallDir) {
    if (!GetCurrentDirectoryA(sizeof szDir, szDir)) szDir[0] = 0;
  } else if (GetModuleFileNameA(nullptr, szDir, sizeof szDir)) {
    char* pszSlash = std::strrchr(szDir, '\\');
    if (pszSlash) pszSlash[0] = 0;
    else szDir[0] = 0;
  }
  size_t cch = std::strlen(szDir);
  if (cch && szDir[cch - 1] == '\\') szDir[--cch] = 0;  // a root: "C:\"
  char szCmd[MAX_PATH + 16];
  if (cch) std::snprintf(szCmd, sizeof szCmd, "\"%s\\%s\"", szDir, kszTrayProgram);
  else std::snprintf(szCmd, sizeof szCmd, "%s", kszTrayProgram);
  WinExec(szCmd, SW_HIDE);  // the result is ignored
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char szInstallDir[256];
  u32 cbSize = sizeof szInstallDir;
  bool fInInstallDir = ReadInstallDir(szInstallDir, &cbSize) && SetCurrentDirectoryA(szInstallDir);
  if (fInInstallDir) ApplyPendingUpdate();
  StartTrayProgram(fInInstallDir);
  return 0;
}
