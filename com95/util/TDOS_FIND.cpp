// Directory search: find wrappers that always give a short name and skip
// "." and "..", the search class CDirFind, and short forms of paths.
#include "TDOS.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <w95/windows.h>
#include <w95/assert.h>
#include <w95/faults.h>

namespace {
// Wraps the Win32 find calls so that the short-name field is filled before a test reads it, and
// builds directory listing and path shortening on them. CDirFind keeps one handle and record for
// directories and another pair for files. A First call closes the search of its kind, opens a new
// one and tests the first entry; Next calls step on with the same filter until an entry qualifies
// or the search ends. TGetShortPath walks a private copy of the path, prefix by prefix, and
// gathers the short names.
const size_t kcbPath = 260;
const size_t kcchPathMax = kcbPath - 1;

// An 8.3 long name comes without a short one: the long name stands for it.
void FillShortName(WIN32_FIND_DATAA* pfd) {
  if (pfd->cAlternateFileName[0] != '\0') return;
  // The short field is smaller than the long one, so the copy is limited to the size of the
  // target. Its last byte then becomes the NUL, which cuts a longer name.
  memcpy(pfd->cAlternateFileName, pfd->cFileName, sizeof pfd->cAlternateFileName);
  pfd->cAlternateFileName[sizeof pfd->cAlternateFileName - 1] = '\0';
}

// This reads the short field, so FillShortName must have run on fd. A dot entry without a short
// name would otherwise compare as an empty string.
bool FIsDots(const WIN32_FIND_DATAA& fd) {
  return strcmp(fd.cAlternateFileName, ".") == 0 || strcmp(fd.cAlternateFileName, "..") == 0;
}

bool FDirQualifies(const WIN32_FIND_DATAA& fd, int tArchiveOnly) {
  if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // TFindNextFill does not skip the dot entries, so they are refused here. Only the first
  // character is tested, so any other directory whose short field starts with a dot is refused
  // too.
  if (fd.cAlternateFileName[0] == '.') return false;
  return !tArchiveOnly || (fd.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE);
}

bool FFileQualifies(const WIN32_FIND_DATAA& fd, int tArchiveOnly) {
  if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return !tArchiveOnly || (fd.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE);
}

void PutName(const WIN32_FIND_DATAA& fd, char* szName) {
  if (szName == nullptr) return;
  // At most 259 characters are taken, so a 260-byte name buffer has room for the NUL.
  size_t cch = strnlen(fd.cFileName, sizeof fd.cFileName - 1);
  memcpy(szName, fd.cFileName, cch);
  szName[cch] = '\0';
}

// Steps the search until an entry qualifies; critical errors off meanwhile.
bool FStep(HANDLE h, WIN32_FIND_DATAA* pfd, bool (*pfnQualifies)(const WIN32_FIND_DATAA&, int), int tArchive) {
  unsigned uMode = SetCriticalErrorsOff();
  bool fFound = false;
  // The search moves before it tests, so the entry already in pfd is passed over. Whoever starts a
  // search must judge its first entry before coming here.
  while (TFindNextFill(h, pfd)) {
    if (pfnQualifies(*pfd, tArchive)) {
      fFound = true;
      break;
    }
  }
  RestoreCriticalErrors(uMode);
  return fFound;
}

// Closes the search of one kind and starts it anew.
bool FStart(HANDLE* ph, WIN32_FIND_DATAA* pfd, const char* kszPattern) {
  unsigned uMode = SetCriticalErrorsOff();
  // The old handle is closed before it is overwritten. After a failed start the handle is invalid,
  // and a later Next call returns 0.
  if (*ph != INVALID_HANDLE_VALUE) {
    FindCloseHandle(*ph);
    *ph = INVALID_HANDLE_VALUE;
  }
  *ph = FindFirstSkipDots(kszPattern, pfd);
  RestoreCriticalErrors(uMode);
  return *ph != INVALID_HANDLE_VALUE;
}
}  // namespace

HANDLE FindFirstSkipDots(const char* kszPattern, WIN32_FIND_DATAA* pfd) {
  zAssert(kszPattern);
  zAssert(pfd);
  if (kszPattern == nullptr || pfd == nullptr) return INVALID_HANDLE_VALUE;
  HANDLE h = FindFirstFileA(kszPattern, pfd);
  if (h == INVALID_HANDLE_VALUE) return h;
  FillShortName(pfd);
  // Each step writes a new record, so the short field is filled again before the next test. When
  // only dot entries exist the search is closed here, because the caller gets no handle to close.
  while (FIsDots(*pfd)) {
    if (!FindNextFileA(h, pfd)) {
      FindClose(h);
      return INVALID_HANDLE_VALUE;
    }
    FillShortName(pfd);
  }
  return h;
}

HANDLE FindFirstKeepDots(const char* kszPattern, WIN32_FIND_DATAA* pfd) {
  zAssert(kszPattern);
  zAssert(pfd);
  if (kszPattern == nullptr || pfd == nullptr) return INVALID_HANDLE_VALUE;
  HANDLE h = FindFirstFileA(kszPattern, pfd);
  if (h != INVALID_HANDLE_VALUE) FillShortName(pfd);
  return h;
}

int TFindNextFill(HANDLE h, WIN32_FIND_DATAA* pfd) {
  zAssert(pfd);
  if (h == INVALID_HANDLE_VALUE || pfd == nullptr) return 0;
  if (!FindNextFileA(h, pfd)) return 0;
  FillShortName(pfd);
  return 1;
}

void FindCloseHandle(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

int TGetShortName(const char* kszPath, char* szShortName) {
  zAssert(kszPath);
  zAssert(szShortName);
  if (kszPath == nullptr || szShortName == nullptr) return 0;
  WIN32_FIND_DATAA fd;
  unsigned uMode = SetCriticalErrorsOff();
  HANDLE h = FindFirstSkipDots(kszPath, &fd);
  RestoreCriticalErrors(uMode);
  if (h == INVALID_HANDLE_VALUE) return 0;
  // The record is a local copy, so its name stays usable after the search is closed.
  FindCloseHandle(h);
  strcpy(szShortName, fd.cAlternateFileName);  // at most 13 characters
  return 1;
}

int TAppendShortStep(int iLevel, const char* kszPath, char* szOut) {
  zAssert(kszPath);
  zAssert(szOut);
  if (kszPath == nullptr || szOut == nullptr) return 0;
  // Level 1 is the start of the path, such as "c:", and is copied without a lookup. Deeper levels
  // need szOut to hold the result of the level before.
  if (iLevel == 1) {
    size_t cch = strlen(kszPath);
    if (cch > kcchPathMax) return 0;
    memcpy(szOut, kszPath, cch + 1);
    return 1;
  }
  char szShort[14];
  // The lookup takes the whole long prefix, but gives only the short name of its last component.
  if (!TGetShortName(kszPath, szShort)) return 0;
  size_t cchOut = strlen(szOut);
  // A short name can be longer than its long name ("a b" is "AB~1"): the
  // result must still fit the 260 bytes.
  if (cchOut + 1 + strlen(szShort) > kcchPathMax) return 0;
  szOut[cchOut] = '\\';
  strcpy(szOut + cchOut + 1, szShort);
  return 1;
}

int TGetShortPath(const char* kszPath, char* szShortPath) {
  zAssert(kszPath);
  zAssert(szShortPath);
  if (kszPath == nullptr || szShortPath == nullptr) return 0;
  *szShortPath = '\0';
  // The output is already emptied at this point, so the two arguments must be different buffers. A
  // shared one would read as an empty path and return 1.
  size_t cch = strlen(kszPath);
  if (cch == 0) return 1;
  char* pchCopy = static_cast<char*>(W95Alloc("TGetShortPath", cch + 2));
  if (pchCopy == nullptr) return 0;
  memcpy(pchCopy, kszPath, cch + 1);
  int cSep = 0;
  for (const char* p = pchCopy; *p; ++p) cSep += *p == '\\';
  int t = 1;
  // A path without a separator has no component after the first to shorten. Three characters with
  // one separator, as in "c:\", are copied whole as well.
  if (cSep == 0 || (cSep == 1 && cch == 3)) {
    if (cch > kcchPathMax) t = 0;
    else memcpy(szShortPath, pchCopy, cch + 1);
  } else {
    // A trailing '\' is no component of its own: taken off and put back.
    bool fTrailing = pchCopy[cch - 1] == '\\';
    if (fTrailing) pchCopy[--cch] = '\0';
    std::string sMask;
    // A mask names no single entry, so it is set aside before the lookups: "c:\my files\*.txt"
    // leaves "c:\my files" and the mask "*.txt". A path like "work\" has lost its only separator
    // by now, hence the null test.
    char* pchLast = strrchr(pchCopy, '\\');
    if (pchLast && strpbrk(pchLast + 1, "*?") != nullptr) {
      sMask = pchLast + 1;
      *pchLast = '\0';
    }
    char* p = pchCopy;
    // Ending the copy at one separator after another makes pchCopy read as a longer prefix each
    // time: "c:", then "c:\my files", then "c:\my files\sub". The separator is put back before the
    // next round, and a failed step ends the loop.
    for (int iLevel = 1; t; ++iLevel) {
      char* pchSep = strchr(p, '\\');
      if (pchSep == nullptr) {
        t = TAppendShortStep(iLevel, pchCopy, szShortPath);
        break;
      }
      *pchSep = '\0';
      t = TAppendShortStep(iLevel, pchCopy, szShortPath);
      *pchSep = '\\';
      p = pchSep + 1;
    }
    if (t) {
      std::string sTail;
      // The mask goes before the trailing separator, so "*.txt" with both kept gives "\*.txt\".
      // The joined length is tested before strcat writes anything.
      if (!sMask.empty()) sTail = "\\" + sMask;
      if (fTrailing) sTail += "\\";
      if (strlen(szShortPath) + sTail.size() > kcchPathMax)
        t = 0;
      else
        strcat(szShortPath, sTail.c_str());
    }
  }
  // Success and failure both pass here once the copy is allocated. A path built only in part is
  // then emptied.
  free(pchCopy);
  if (!t) *szShortPath = '\0';
  return t;
}

// ---- CDirFind ---------------------------------------------------------------------

CDirFind::CDirFind()
    : m_fdDir(), m_hDir(INVALID_HANDLE_VALUE), m_fdFile(), m_hFile(INVALID_HANDLE_VALUE),
      m_tDirArchiveOnly(0), m_tFileArchiveOnly(0) {}

CDirFind::~CDirFind() {
  // FindCloseHandle ignores an invalid handle, so a search that was not started or did not open
  // needs no test.
  FindCloseHandle(m_hDir);
  FindCloseHandle(m_hFile);
}

int CDirFind::TFindFirstDir(char* szBaseDirectory, const char* kszPattern, unsigned uFlags) {
  zAssert(szBaseDirectory);
  if (szBaseDirectory == nullptr) return 0;
  *szBaseDirectory = '\0';
  // The filter is stored because later TFindNextDir calls get no flags of their own.
  m_tDirArchiveOnly = (uFlags & 0x100) != 0;
  if (!FStart(&m_hDir, &m_fdDir, kszPattern)) return 0;
  // FStart leaves the first entry unjudged, and TFindNextDir would step past it, so it is tested
  // here.
  if (FDirQualifies(m_fdDir, m_tDirArchiveOnly)) {
    PutName(m_fdDir, szBaseDirectory);
    return 1;
  }
  return TFindNextDir(szBaseDirectory);
}

int CDirFind::TFindNextDir(char* szName) {
  if (szName) *szName = '\0';
  if (m_hDir == INVALID_HANDLE_VALUE) return 0;
  if (!FStep(m_hDir, &m_fdDir, FDirQualifies, m_tDirArchiveOnly)) return 0;
  PutName(m_fdDir, szName);
  return 1;
}

int CDirFind::TFindFirstFile(char* szName, const char* kszPattern, unsigned uFlags) {
  if (szName) *szName = '\0';
  m_tFileArchiveOnly = (uFlags & 0x100) != 0;
  // Only the file handle and record change here, so a directory listing can go on between file
  // searches.
  if (!FStart(&m_hFile, &m_fdFile, kszPattern)) return 0;
  if (FFileQualifies(m_fdFile, m_tFileArchiveOnly)) {
    PutName(m_fdFile, szName);
    return 1;
  }
  return TFindNextFile(szName);
}

int CDirFind::TFindNextFile(char* szName) {
  if (szName) *szName = '\0';
  if (m_hFile == INVALID_HANDLE_VALUE) return 0;
  // Reaching the end leaves the handle open; the next TFindFirstFile or the destructor closes it.
  if (!FStep(m_hFile, &m_fdFile, FFileQualifies, m_tFileArchiveOnly)) return 0;
  PutName(m_fdFile, szName);
  return 1;
}
