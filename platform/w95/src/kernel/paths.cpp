// Windows paths over the machine folder: drive letters, current directories,
// lookup without case, DOS wildcards, and the drive calls.
#include "internal.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace w95k {

// Turns Windows path text into places in the host's file tree and answers the Win32 drive and
// directory calls from them. A name is first parsed purely as text into a drive letter and
// components, then walked from the drive's host root one component at a time, matching names
// without case. Drives come from a replaceable resolver, with the machine's own drives folder as
// the fallback. Internal helpers hand back a Win32 error code, while the Win32 calls that report
// errors store it as the last error. Calls that only ask about a drive probe it silently; those
// that need its contents also require it to be ready.
std::string WinPath::Full() const {
  std::string s;
  s += drive;
  s += ":\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) s += '\\';
    s += parts[i];
  }
  return s;
}

static bool IsSep(char c) { return c == '\\' || c == '/'; }

// Appends to *out, and runs of separators count as one: "\A\\B" gives A and B, while "\" or an
// empty text adds nothing.
static void SplitInto(const std::string& text, std::vector<std::string>* out) {
  std::string cur;
  for (char c : text) {
    if (IsSep(c)) {
      if (!cur.empty()) out->push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out->push_back(cur);
}

// Works on text alone, so the path need not exist. Use *p only after a true result: the last
// length check fails after it has been filled.
bool ParseWinPath(const char* ksz, WinPath* p, DWORD* pErr, bool fAllowWild) {
  *pErr = 0;
  if (!ksz || !*ksz) {
    *pErr = ERROR_PATH_NOT_FOUND;
    return false;
  }
  size_t len = std::strlen(ksz);
  if (len >= MAX_PATH) {
    *pErr = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  if (IsSep(ksz[0]) && IsSep(ksz[1])) {  // UNC names and devices are not files of a drive
    *pErr = ERROR_BAD_PATHNAME;
    return false;
  }
  const char* rest = ksz;
  char drive;
  if (ksz[0] && ksz[1] == ':') {
    if (!std::isalpha((unsigned char)ksz[0])) {
      *pErr = ERROR_INVALID_NAME;
      return false;
    }
    drive = (char)std::toupper((unsigned char)ksz[0]);
    rest = ksz + 2;
  } else {
    drive = CurrentDrive();
  }
  std::vector<std::string> raw;
  // A name without a leading separator starts from the current directory of its own drive, not of
  // the current one. With D: in \GAMES, "D:X" becomes D:\GAMES\X.
  if (!IsSep(rest[0])) SplitInto(CurrentDirOf(drive), &raw);
  // Components below this index come from the stored current directory and skip the trimming and
  // character checks; they are still subject to "..".
  size_t nBase = raw.size();
  std::vector<std::string> given;
  SplitInto(rest, &given);
  for (auto& g : given) raw.push_back(g);

  std::vector<std::string> parts;
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string c = raw[i];
    bool fLast = i + 1 == raw.size();
    // "." and ".." must be handled before the trimming below, which would strip them to nothing
    // and refuse them as invalid names.
    if (c == ".") continue;
    if (c == "..") {
      if (parts.empty()) {  // above the root: refused, never leaves the drive
        *pErr = ERROR_PATH_NOT_FOUND;
        return false;
      }
      parts.pop_back();
      continue;
    }
    if (i >= nBase) {
      // Trailing dots and blanks are dropped, as Windows does, except from a
      // search pattern ("*." names files without an extension).
      bool fPattern = fAllowWild && fLast && c.find_first_of("*?") != std::string::npos;
      while (!fPattern && !c.empty() && (c.back() == '.' || c.back() == ' ')) c.pop_back();
      // A component made only of blanks, or of three or more dots, has been trimmed away entirely
      // and is refused.
      if (c.empty()) {
        *pErr = ERROR_INVALID_NAME;
        return false;
      }
      if (c.size() > 255) {
        *pErr = ERROR_FILENAME_EXCED_RANGE;
        return false;
      }
      // The bytes are taken as unsigned, so characters from 0x80 up pass instead of looking like
      // control codes below 0x20.
      for (unsigned char ch : c) {
        bool bad = ch < 0x20 || std::strchr("<>:\"|", ch) != nullptr;
        if ((ch == '*' || ch == '?') && !(fAllowWild && fLast)) bad = true;
        if (bad) {
          *pErr = ERROR_INVALID_NAME;
          return false;
        }
      }
    }
    parts.push_back(c);
  }
  p->drive = drive;
  p->parts = std::move(parts);
  // Checked again on the joined result, because the current directory can push a short relative
  // name over the limit.
  if (p->Full().size() >= MAX_PATH) {
    *pErr = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  return true;
}

static std::atomic<W95DriveResolver> g_pfnResolver{nullptr};

// What a letter is, without reporting anything: 0 no drive, 1 a drive.
static bool ProbeDrive(char ch, W95DriveInfo* pInfo) {
  // Fields that a resolver leaves alone then read as zero or false, which the type test below
  // relies on.
  std::memset(pInfo, 0, sizeof *pInfo);
  if (W95DriveResolver pfn = g_pfnResolver.load()) {
    if (pfn(ch, pInfo)) {
      if (pInfo->driveType == 0) pInfo->driveType = DRIVE_CDROM;
      return true;
    }
    // A resolver that declined the letter may have written to the record already, so it is wiped
    // before the folder lookup fills it.
    std::memset(pInfo, 0, sizeof *pInfo);
  }
  // The fallback drive is a folder named by the lower-case letter: D is drives/d. It counts as
  // ready, writable and fixed.
  std::string root = W95MachinePath("drives/");
  root += (char)std::tolower((unsigned char)ch);
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::snprintf(pInfo->hostRoot, sizeof pInfo->hostRoot, "%s", root.c_str());
  pInfo->fReady = true;
  pInfo->fReadOnly = false;
  pInfo->driveType = DRIVE_FIXED;
  // The label is the first line of a file beside the folder, such as drives/c.label, so it doesn't
  // show up among the drive's files. An empty first line still counts as having a label.
  std::ifstream lab(root + ".label");
  std::string line;
  if (lab && std::getline(lab, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::snprintf(pInfo->label, sizeof pInfo->label, "%s", line.c_str());
    pInfo->fHasLabel = true;
  }
  return true;
}

bool DriveOf(char ch, W95DriveInfo* pInfo, DWORD* pErr) {
  ch = (char)std::toupper((unsigned char)ch);
  // The range is tested first because ProbeDrive takes the letter as it comes.
  if (ch < 'A' || ch > 'Z' || !ProbeDrive(ch, pInfo)) {
    *pErr = ERROR_PATH_NOT_FOUND;
    return false;
  }
  if (!pInfo->fReady) {
    CriticalError(ch);
    *pErr = ERROR_NOT_READY;
    return false;
  }
  return true;
}

std::string FindNoCase(const std::string& hostDir, const std::string& name) {
  struct stat st;
  // lstat also finds a link whose target is missing, so that ResolveHost gets to see the link and
  // refuse it.
  if (lstat((hostDir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // Several host names may differ only in case. The lowest in byte order wins, so the answer
    // doesn't depend on the order of readdir: "readme" finds "README" before "Readme".
    if (strcasecmp(e->d_name, name.c_str()) == 0 && (best.empty() || best > e->d_name)) best = e->d_name;
  }
  closedir(d);
  return best;
}

// Walks down from the host root, replacing each component by the spelling found on disk. A path
// without components resolves to the root itself. *pDrive is filled as soon as the drive is known,
// even if a later component fails, whereas *pHost, *pfExists and *pOnDisk are set only on success.
bool ResolveHost(const WinPath& p, std::string* pHost, DWORD* pErr, bool fLastMayBeMissing, bool* pfExists,
                 W95DriveInfo* pDrive, WinPath* pOnDisk) {
  W95DriveInfo info;
  if (!DriveOf(p.drive, &info, pErr)) return false;
  if (pDrive) *pDrive = info;
  std::string host = info.hostRoot;
  WinPath onDisk;
  onDisk.drive = p.drive;
  bool fExists = true;
  for (size_t i = 0; i < p.parts.size(); ++i) {
    bool fLast = i + 1 == p.parts.size();
    std::string name = FindNoCase(host, p.parts[i]);
    if (name.empty()) {
      if (!fLast) {
        *pErr = ERROR_PATH_NOT_FOUND;
        return false;
      }
      if (!fLastMayBeMissing) {
        *pErr = ERROR_FILE_NOT_FOUND;
        return false;
      }
      // The missing name keeps the caller's spelling, so a file created at this host path gets the
      // name as it was typed.
      fExists = false;
      host += "/" + p.parts[i];
      onDisk.parts.push_back(p.parts[i]);
      break;
    }
    host += "/" + name;
    onDisk.parts.push_back(name);
    struct stat st;
    // The entry can vanish between the lookup and this call. lstat looks at the link itself; stat
    // would follow it and hide it from the next test.
    if (lstat(host.c_str(), &st) != 0) {
      *pErr = ERROR_PATH_NOT_FOUND;
      return false;
    }
    if (S_ISLNK(st.st_mode)) {  // links could lead out of the drive
      *pErr = ERROR_ACCESS_DENIED;
      return false;
    }
    // A file in the middle of a path can't hold further components; only the last one may be
    // something other than a folder.
    if (!fLast && !S_ISDIR(st.st_mode)) {
      *pErr = ERROR_PATH_NOT_FOUND;
      return false;
    }
  }
  *pHost = host;
  if (pfExists) *pfExists = fExists;
  if (pOnDisk) *pOnDisk = onDisk;
  return true;
}

// Plain characters advance in the loop, and only * and ? recurse to try alternatives. The whole
// name must be used up for a match.
static bool MatchDos(const char* p, const char* n) {
  for (;;) {
    char pc = *p;
    if (!pc) return !*n;
    if (pc == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      // Tries the rest of the pattern on each tail of the name, the empty one included. "A*.*"
      // matches "AB" that way: ".*" fails on "B" but matches the empty tail by the dot rule below.
      for (const char* t = n;; ++t) {
        if (MatchDos(p, t)) return true;
        if (!*t) return false;
      }
    }
    if (pc == '?') {
      if (*n && MatchDos(p + 1, n + 1)) return true;
      if (!*n || *n == '.') {  // DOS: ? also matches nothing before a dot or at the end
        const char* q = p;
        while (*q == '?') ++q;
        return MatchDos(q, n);
      }
      return false;
    }
    if (pc == '.') {
      if (*n == '.') {
        ++p;
        ++n;
        continue;
      }
      // Only wildcards may follow the dot here: "README.*" matches "README", but "README.T" does
      // not.
      if (!*n) {  // "name" matches "name.*": the dot stands for an empty extension
        const char* q = p + 1;
        while (*q == '*' || *q == '?') ++q;
        return !*q;
      }
      return false;
    }
    if (std::tolower((unsigned char)pc) != std::tolower((unsigned char)*n)) return false;
    ++p;
    ++n;
  }
}

bool WildMatch(const char* pattern, const char* name) {
  size_t lp = std::strlen(pattern);
  // Patterns made only of dots are left out, so "." and ".." are compared as they stand.
  if (lp > 1 && pattern[lp - 1] == '.' && std::strspn(pattern, ".") != lp) {
    // "*." : names without an extension.
    if (std::strchr(name, '.') && std::strcmp(name, ".") && std::strcmp(name, "..")) return false;
    // With the final dot cut off, "*." becomes "*" and matches "README", while "README.TXT" was
    // already refused for its dot. The entries "." and ".." are exempt from that test and still
    // match.
    std::string p(pattern, lp - 1);
    return MatchDos(p.c_str(), name);
  }
  return MatchDos(pattern, name);
}

// Has none of the DOS rules of MatchDos: ? needs exactly one character, which may be a separator,
// and a dot is an ordinary character. "/" and "\" are equal, so "C:\GAMES\*.DAT" matches
// "c:/games/a/b.dat".
bool WildMatchPath(const char* p, const char* n) {
  for (;;) {
    char pc = *p;
    if (!pc) return !*n;
    if (pc == '*') {
      while (*p == '*') ++p;
      if (!*p) return true;
      // The empty tail need not be tried: what follows the stars is not empty and needs at least
      // one more character.
      for (const char* t = n; *t; ++t)
        if (WildMatchPath(p, t)) return true;
      return false;
    }
    if (!*n) return false;
    if (pc != '?') {
      char a = pc == '/' ? '\\' : (char)std::tolower((unsigned char)pc);
      char b = *n == '/' ? '\\' : (char)std::tolower((unsigned char)*n);
      if (a != b) return false;
    }
    ++p;
    ++n;
  }
}

// fWrite matters only for EIO, where the errno alone can't tell a failed read from a failed write.
DWORD ErrnoToWin32(int e, bool fWrite) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE: case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC: case EDQUOT: case EFBIG: return ERROR_DISK_FULL;
    case EIO: return fWrite ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // A non-blocking lock request fails with this code when the lock is held elsewhere, which
    // Windows programs know as a sharing violation.
    case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return 17;  // ERROR_NOT_SAME_DEVICE
    default: return ERROR_GEN_FAILURE;
  }
}

// Not an exact inverse of ErrnoToWin32, since several errors share one errno. ERROR_PATH_NOT_FOUND
// becomes ENOENT, which would come back as ERROR_FILE_NOT_FOUND, so keep the Win32 code where the
// difference matters.
int Win32ToErrno(DWORD e) {
  switch (e) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_INVALID_DRIVE:
    case ERROR_BAD_PATHNAME: case ERROR_NOT_READY:
      return ENOENT;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_READ_FAULT: case ERROR_WRITE_FAULT: case ERROR_GEN_FAILURE: case ERROR_CRC: return EIO;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EINVAL;
  }
}

}  // namespace w95k

using namespace w95k;

// The resolver is asked before the drives folder, so it can replace a folder drive. ProbeDrive
// loads the pointer on each call, so a change shows at the next lookup; null leaves only the
// folders.
void W95SetDriveResolver(W95DriveResolver pfnResolver) { g_pfnResolver = pfnResolver; }

static std::atomic<W95UnreadableLookup> g_pfnUnreadable{nullptr};

void W95SetUnreadableLookup(W95UnreadableLookup pfnLookup) { g_pfnUnreadable = pfnLookup; }

namespace w95k {
// The list is emptied first and stays empty without a lookup or on a writable drive. Drives from
// the drives folder are marked writable, so only a resolver's drive can have such ranges.
void UnreadableRanges(const W95DriveInfo& drive, const std::string& host,
                      std::vector<std::pair<unsigned long long, unsigned long long>>* pRanges) {
  pRanges->clear();
  W95UnreadableLookup pfn = g_pfnUnreadable.load();
  if (pfn && drive.fReadOnly && drive.hostRoot[0]) pfn(drive.hostRoot, host.c_str(), pRanges);
}
}  // namespace w95k

// True means that the letter is a drive, not that it can be read: look at fReady for that. No
// critical-error report is raised, and a null pInfo just asks whether the drive exists.
bool W95GetDriveInfo(char chLetter, W95DriveInfo* pInfo) {
  chLetter = (char)std::toupper((unsigned char)chLetter);
  if (chLetter < 'A' || chLetter > 'Z') return false;
  W95DriveInfo tmp;
  return ProbeDrive(chLetter, pInfo ? pInfo : &tmp);
}

bool W95FullWinPath(const char* kszWinPath, std::string* pFull, unsigned long* pdwError) {
  WinPath p;
  DWORD err;
  if (!ParseWinPath(kszWinPath, &p, &err, true)) {
    if (pdwError) *pdwError = err;
    return false;
  }
  *pFull = p.Full();
  return true;
}

// A missing last component is accepted, so the result can name a file about to be created.
// Wildcards pass too and are looked up as literal names, so "*.TXT" normally ends up unchanged at
// the end of the host path.
bool W95WinPathToHost(const char* kszWinPath, std::string* pHost, unsigned long* pdwError) {
  WinPath p;
  DWORD err = 0;
  std::string host;
  if (!ParseWinPath(kszWinPath, &p, &err, true) || !ResolveHost(p, &host, &err, true)) {
    if (pdwError) *pdwError = err;
    return false;
  }
  *pHost = host;
  return true;
}

// Compares the text of the path with each ready drive's root, byte by byte; links and ".." are not
// resolved. If the roots of two drives both contain the path, the lower letter wins.
bool W95HostPathToWin(const char* kszHostPath, std::string* pWin) {
  if (!kszHostPath) return false;
  std::string host = kszHostPath;
  auto tryRoot = [&](char letter, std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (host.compare(0, root.size(), root) != 0) return false;
    // The root must end at a component boundary, or a root ending in "/c" would also claim a path
    // under "/cd".
    if (host.size() > root.size() && host[root.size()] != '/') return false;
    std::string rest = host.substr(root.size());
    std::string win;
    win += letter;
    win += ':';
    for (char c : rest) win += c == '/' ? '\\' : c;
    // The root itself leaves just "C:", which would mean the current directory of the drive, so
    // the separator is added.
    if (win.size() == 2) win += '\\';
    *pWin = win;
    return true;
  };
  for (char ch = 'A'; ch <= 'Z'; ++ch) {
    W95DriveInfo info;
    // ProbeDrive rather than DriveOf, so that scanning the letters raises no critical-error report
    // for an empty drive.
    if (ProbeDrive(ch, &info) && info.fReady && info.hostRoot[0] && tryRoot(ch, info.hostRoot)) return true;
  }
  return false;
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string s;
  char ch = CurrentDrive();
  s += ch;
  s += ':';
  std::string d = CurrentDirOf(ch);
  s += d;
  // A short buffer gets the size needed with the terminator, a successful copy the length without
  // it. For "C:\DOS", a size of 6 returns 7 and copies nothing; a size of 7 copies and returns 6.
  if (nBufferLength <= s.size() || !lpBuffer) return (DWORD)s.size() + 1;
  std::memcpy(lpBuffer, s.c_str(), s.size() + 1);
  return (DWORD)s.size();
}

// Switches the current drive as well as that drive's directory. Both are set only after the checks
// have passed, so a failed call leaves the old ones in place.
BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  WinPath p, onDisk;
  DWORD err;
  std::string host;
  bool fExists = false;
  if (!ParseWinPath(lpPathName, &p, &err) || !ResolveHost(p, &host, &err, true, &fExists, nullptr, &onDisk)) {
    SetLastError(err);
    return FALSE;
  }
  struct stat st;
  if (!fExists || stat(host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(267);  // ERROR_DIRECTORY: not a directory
    return FALSE;
  }
  // Built from the on-disk spelling, whatever case the caller used. GAMES and SAVE give
  // "\GAMES\SAVE"; the root stays "\".
  std::string dir = "\\";
  for (size_t i = 0; i < onDisk.parts.size(); ++i) dir += (i ? "\\" : "") + onDisk.parts[i];
  SetCurrentDirOf(p.drive, dir);
  SetCurrentDriveLetter(p.drive);
  return TRUE;
}

DWORD GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  WinPath p;
  DWORD err;
  if (!ParseWinPath(lpFileName, &p, &err, true)) {
    SetLastError(err);
    return 0;
  }
  std::string s = p.Full();
  if (nBufferLength <= s.size() || !lpBuffer) return (DWORD)s.size() + 1;
  std::memcpy(lpBuffer, s.c_str(), s.size() + 1);
  // Points into the caller's buffer, at offset 5 for "C:\A\B.TXT", and is null for a root. It is
  // left untouched when the buffer was too small.
  if (lpFilePart) *lpFilePart = p.parts.empty() ? nullptr : lpBuffer + s.rfind('\\') + 1;
  return (DWORD)s.size();
}

// Accepts "C", "C:" and "C:\"; text after the colon is ignored. Null or an empty string means the
// current drive.
static bool RootLetter(LPCSTR root, char* pch) {
  if (!root || !*root) {
    *pch = CurrentDrive();
    return true;
  }
  if (!std::isalpha((unsigned char)root[0])) return false;
  if (root[1] && root[1] != ':') return false;
  *pch = (char)std::toupper((unsigned char)root[0]);
  return true;
}

// Doesn't ask whether the drive is ready, so an empty CD drive still reports its type.
UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  char ch;
  W95DriveInfo info;
  if (!RootLetter(lpRootPathName, &ch) || !ProbeDrive(ch, &info)) return DRIVE_NO_ROOT_DIR;
  return info.driveType;
}

// Bit 0 is A, so drives A, C and D give 1 + 4 + 8 = 13. Drives that are not ready are included.
DWORD GetLogicalDrives() {
  DWORD mask = 0;
  W95DriveInfo info;
  for (int i = 0; i < 26; ++i)
    if (ProbeDrive((char)('A' + i), &info)) mask |= 1u << i;
  return mask;
}

DWORD GetLogicalDriveStringsA(DWORD nBufferLength, LPSTR lpBuffer) {
  std::string s;
  DWORD mask = GetLogicalDrives();
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) {
      s += (char)('A' + i);
      s += ":\\";
      s += '\0';
    }
  // Each root takes four bytes with its null, and one more null ends the list. Two drives need a
  // buffer of 9 and return 8.
  if (nBufferLength < s.size() + 1 || !lpBuffer) return (DWORD)s.size() + 1;
  std::memcpy(lpBuffer, s.data(), s.size());
  lpBuffer[s.size()] = 0;
  return (DWORD)s.size();
}

// The drive of a root path ("C:\\", "C:", NULL for the current drive); false
// with the last error set.
static bool RootDrive(LPCSTR root, char* pch, W95DriveInfo* pInfo) {
  DWORD err;
  if (!RootLetter(root, pch)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Goes through DriveOf, so an empty drive raises the critical-error report and fails with
  // ERROR_NOT_READY.
  if (!DriveOf(*pch, pInfo, &err)) {
    SetLastError(err);
    return false;
  }
  return true;
}

// Cuts the text to fit without telling the caller; with a null buffer or size 0 it does nothing.
static void CopyOut(LPSTR buf, DWORD cb, const char* text) {
  if (!buf || !cb) return;
  std::snprintf(buf, cb, "%s", text);
}

BOOL GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength,
                           LPDWORD lpFileSystemFlags, LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  char ch;
  W95DriveInfo info;
  if (!RootDrive(lpRootPathName, &ch, &info)) return FALSE;
  const char* label = info.fHasLabel ? info.label : "";
  // The label is refused rather than cut short: 11 characters need a size of at least 12. The file
  // system name below has no such test and may be truncated.
  if (lpVolumeNameBuffer && nVolumeNameSize <= std::strlen(label)) {
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  CopyOut(lpVolumeNameBuffer, nVolumeNameSize, label);
  if (lpVolumeSerialNumber) {
    // The serial number is computed from the upper-case letter and the label, so it stays the same
    // from call to call until one of them changes.
    DWORD h = 2166136261u ^ (DWORD)ch;
    for (const char* p = label; *p; ++p) h = (h ^ (unsigned char)*p) * 16777619u;
    *lpVolumeSerialNumber = h;
  }
  if (lpMaximumComponentLength) *lpMaximumComponentLength = 255;
  bool fCd = info.driveType == DRIVE_CDROM;
  if (lpFileSystemFlags) *lpFileSystemFlags = fCd ? 0x80000 /* read-only volume */ : 0x2 /* case preserved */;
  CopyOut(lpFileSystemNameBuffer, nFileSystemNameSize, fCd ? "CDFS" : "FAT");
  return TRUE;
}

// Free clusters set for a drive by W95SetDiskFreeClusters; -1: the host's.
static std::atomic<long long> g_acFreeClusters[26] = {};
// The array starts out as zeros, which would mean full disks, so -1 is stored at program start and
// again by the reset hook.
[[maybe_unused]] static const bool s_fFreeClustersReset = [] {
  for (auto& a : g_acFreeClusters) a = -1;
  W95RegisterResetHook([] {
    for (auto& a : g_acFreeClusters) a = -1;
  });
  return true;
}();

// 0 is a real setting, a full disk; a negative count goes back to the host's figure. Letters
// outside A to Z are ignored.
void W95SetDiskFreeClusters(char chLetter, long long cFreeClusters) {
  int i = std::toupper((unsigned char)chLetter) - 'A';
  if (i < 0 || i >= 26) return;
  g_acFreeClusters[i] = cFreeClusters < 0 ? -1 : cFreeClusters;
}

BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters) {
  char ch;
  W95DriveInfo info;
  if (!RootDrive(lpRootPathName, &ch, &info)) return FALSE;
  struct statvfs vfs;
  if (statvfs(info.hostRoot, &vfs) != 0) {
    SetLastError(ErrnoToWin32(errno));
    return FALSE;
  }
  // The geometry is fixed whatever the host uses: 64 * 512 = 32768 bytes a cluster, so 1 GiB
  // available on the host is reported as 32768 free clusters.
  const unsigned long long kCluster = 64ull * 512;
  unsigned long long freeC = (unsigned long long)vfs.f_bavail * vfs.f_frsize / kCluster;
  unsigned long long totalC = (unsigned long long)vfs.f_blocks * vfs.f_frsize / kCluster;
  int iDrive = std::toupper((unsigned char)ch) - 'A';
  long long cSet = iDrive >= 0 && iDrive < 26 ? g_acFreeClusters[iDrive].load() : -1;
  if (cSet >= 0) {
    freeC = (unsigned long long)cSet;
    // Raises the total when needed, so that the free count doesn't exceed the size of the disk.
    if (totalC < freeC) totalC = freeC;
  }
  // Comes after the set value, so a read-only drive reports no free space even if a count was set
  // for it.
  if (info.fReadOnly) freeC = 0;
  // Host disks can exceed 32 bits of clusters; without the cap the casts below could wrap to a
  // small number.
  if (freeC > 0xFFFFFFFFull) freeC = 0xFFFFFFFFull;
  if (totalC > 0xFFFFFFFFull) totalC = 0xFFFFFFFFull;
  if (lpSectorsPerCluster) *lpSectorsPerCluster = 64;
  if (lpBytesPerSector) *lpBytesPerSector = 512;
  if (lpNumberOfFreeClusters) *lpNumberOfFreeClusters = (DWORD)freeC;
  if (lpTotalNumberOfClusters) *lpTotalNumberOfClusters = (DWORD)totalC;
  return TRUE;
}

// Same size rule as GetCurrentDirectoryA: "C:\WINDOWS" has 10 characters, so a size of 10 returns
// 11 and a size of 11 copies and returns 10.
static UINT CopyDirName(LPSTR buf, UINT cb, const char* text) {
  size_t n = std::strlen(text);
  if (!buf || cb <= n) return (UINT)n + 1;
  std::memcpy(buf, text, n + 1);
  return (UINT)n;
}
// These three answers are fixed text; nothing here checks that the folders exist.
UINT GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyDirName(lpBuffer, uSize, "C:\\WINDOWS"); }
UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) { return CopyDirName(lpBuffer, uSize, "C:\\WINDOWS\\SYSTEM"); }
// Ends with a separator, unlike the two above, so a caller can append a file name directly.
DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  return CopyDirName(lpBuffer, nBufferLength, "C:\\WINDOWS\\TEMP\\");
}
