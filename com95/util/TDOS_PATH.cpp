// Path names: full paths, "." and "..", changing into a path, the 8.3 checks
// of names, masks and paths, joining and splitting components.
#include "TDOS.h"

#include <cstring>
#include <string>

#include <w95/assert.h>

#include "SZ.h"
#include "UTIL.h"
#include "util.h"

namespace {
const size_t kcbPath = 260;
const size_t kcchPathMax = kcbPath - 1;

bool FIsLetter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }
char ChLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

void SetRoot(char chDrive, char* szFullPath) {
  szFullPath[0] = ChLower(chDrive);
  szFullPath[1] = ':';
  szFullPath[2] = '\\';
  szFullPath[3] = '\0';
}

// Characters that no 8.3 name or mask holds, the file system's own list.
bool FForbiddenInMask(char ch) { return ch != '\0' && strchr("=+|;'\",<>/. ", ch) != nullptr; }

// A name holds no wildcard and no colon either.
bool FForbiddenInName(char ch) {
  return FForbiddenInMask(ch) || ch == ':' || ch == '?' || ch == '*';
}

// Base and extension of a name split at its first '.'.
void SplitName(const char* ksz, std::string* psBase, std::string* psExt) {
  const char* pchDot = strchr(ksz, '.');
  if (pchDot == nullptr) {
    *psBase = ksz;
    psExt->clear();
  } else {
    psBase->assign(ksz, pchDot);
    *psExt = pchDot + 1;
  }
}

// A mask part: no forbidden character, '*' only last. *pfWild tells whether
// it holds a wildcard.
bool FMaskPartOk(const std::string& s, bool* pfWild) {
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (FForbiddenInMask(ch)) return false;
    if (ch == '*' && i + 1 != s.size()) return false;
    if (ch == '*' || ch == '?') *pfWild = true;
  }
  return true;
}
}  // namespace

int ResolveRelativeDir(const char* kszDrive, char* szPath) {
  zAssert(kszDrive);
  zAssert(szPath);
  if (kszDrive == nullptr || szPath == nullptr) return 0;
  char szDir[kcbPath];
  if (!GetDriveDir(kszDrive, szDir)) return 0;
  std::string s;
  if (szPath[0] == '.' && szPath[1] == '.') {
    if (szPath[2] != '\0' && szPath[2] != '\\') return 0;
    char szParent[kcbPath];
    DirOfPath(szDir, szParent);
    s = szParent;
    if (strlen(szPath) > 3) {
      // The parent of the root is the root: join without doubling the '\'.
      if (!s.empty() && s.back() == '\\') s.pop_back();
      s += szPath + 2;
    }
    if (s.empty()) s = "\\";
  } else if (szPath[0] == '.') {
    if (szPath[1] != '\0' && szPath[1] != '\\') return 0;
    s = szDir;
    if (szPath[1] != '\0' && szPath[2] != '\0') {
      std::string sRest = szPath + 1;  // "\x..."
      if (sRest.back() == '\\') sRest.pop_back();
      if (s == "\\")
        s += sRest.substr(1);
      else
        s += sRest;
    }
  } else {
    s = szDir;
    if (s.empty() || s.back() != '\\') s += '\\';
    s += szPath;
  }
  if (s.size() > kcchPathMax) return 0;
  memcpy(szPath, s.c_str(), s.size() + 1);
  return 1;
}

int CollapseDots(char* szDirectory) {
  zAssert(szDirectory);
  if (szDirectory == nullptr) return 0;
  zAssert(szDirectory[0] == '\\');
  if (szDirectory[0] != '\\') return 1;
  char* p = szDirectory;  // always at a separator
  while (*p == '\\') {
    char* pchComp = p + 1;
    size_t cch = strcspn(pchComp, "\\");
    if (cch == 2 && pchComp[0] == '.' && pchComp[1] == '.') {
      char* pchFrom = pchComp + 2;
      char* pchTo = p;
      if (p != szDirectory) {
        // The component before this separator goes, from its own separator.
        pchTo = p - 1;
        while (*pchTo != '\\') --pchTo;
      }
      memmove(pchTo, pchFrom, strlen(pchFrom) + 1);
      p = pchTo;
    } else if (cch == 1 && pchComp[0] == '.') {
      memmove(p, pchComp + 1, strlen(pchComp + 1) + 1);
    } else {
      // Other names, "..." or ".name" among them, are plain components.
      p = pchComp + cch;
    }
  }
  if (szDirectory[0] == '\0') strcpy(szDirectory, "\\");
  return 1;
}

int GetFullPath(const char* kszPath, char* szFullPath) {
  zAssert(kszPath);
  zAssert(szFullPath);
  if (szFullPath == nullptr) return 0;
  if (kszPath == nullptr) {
    SetRoot('c', szFullPath);
    return 0;
  }
  // A longer path would be cut into another one: refused.
  size_t cch = strlen(kszPath);
  while (cch > 0 && (kszPath[cch - 1] == ' ' || (kszPath[cch - 1] >= 9 && kszPath[cch - 1] <= 13))) --cch;
  if (cch > kcbPath - 2) {
    SetRoot('c', szFullPath);
    return 0;
  }
  char szWork[kcbPath];
  SzCopyN(szWork, kszPath, kcbPath - 1);
  NTrimRight(szWork);
  // Every '/' is a '\' before doubled separators are looked for, so that
  // "//x" and "\/x" are refused as "\\x" is.
  SzReplaceChar('/', '\\', szWork);
  if (strstr(szWork, "\\\\") != nullptr) {
    SetRoot('c', szFullPath);
    return 0;
  }
  char szDrive[3];
  const char* pchRest;
  if (szWork[0] != '\0' && szWork[1] == ':') {
    if (!FIsLetter(szWork[0])) {
      SetRoot('c', szFullPath);
      return 0;
    }
    szDrive[0] = szWork[0];
    szDrive[1] = ':';
    szDrive[2] = '\0';
    pchRest = szWork + 2;
  } else {
    if (!GetCurrentDrive(szDrive)) {
      SetRoot('c', szFullPath);
      return 0;
    }
    pchRest = szWork;
  }
  char szRest[kcbPath];
  strcpy(szRest, *pchRest ? pchRest : ".");
  if (szRest[0] != '\\' && !ResolveRelativeDir(szDrive, szRest)) {
    SetRoot(szDrive[0], szFullPath);
    return 0;
  }
  size_t cchRest = strlen(szRest);
  if (cchRest > 1 && szRest[cchRest - 1] == '\\') szRest[cchRest - 1] = '\0';
  CollapseDots(szRest);
  // The drive and the rest must fit the 260 bytes of szFullPath.
  if (2 + strlen(szRest) > kcchPathMax) {
    SetRoot(szDrive[0], szFullPath);
    return 0;
  }
  szFullPath[0] = szDrive[0];
  szFullPath[1] = ':';
  strcpy(szFullPath + 2, szRest);
  SzLower(szFullPath);
  return 1;
}

int ChangeDirectory(const char* kszPath) {
  zAssert(kszPath);
  if (kszPath == nullptr) return 0;
  char pchPath[kcbPath];
  // A path that cannot be made full names no directory: nothing changes (the
  // root that GetFullPath leaves behind is not the caller's path).
  if (!GetFullPath(kszPath, pchPath)) return 0;
  zAssert(pchPath[1] == ':');
  if (pchPath[1] != ':') return 0;
  char szDrive[3] = {pchPath[0], ':', '\0'};
  return ChangeDriveDir(szDrive, pchPath + 2);
}

int TDirectoryExists(const char* kszPath) {
  zAssert(kszPath);
  if (kszPath == nullptr) return 0;
  char szOld[kcbPath];
  bool fOld = GetCurrentPath(szOld) != 0;
  char szFull[kcbPath];
  if (!GetFullPath(kszPath, szFull)) return 0;
  // Entering a directory of another drive changes that drive's own current
  // directory too: remembered and put back.
  char szTargetDrive[3] = {szFull[0], ':', '\0'};
  char szTargetDir[kcbPath];
  bool fOtherDrive = fOld && szOld[0] != szFull[0];
  bool fTargetDir = fOtherDrive && GetDriveDir(szTargetDrive, szTargetDir);
  int t = ChangeDirectory(kszPath);
  if (t && fOld) {
    if (fTargetDir) SetCurrentDir(szTargetDrive, szTargetDir);
    ChangeDirectory(szOld);
  }
  return t;
}

int TIsMask(const char* kszMask) {
  zAssert(kszMask);
  if (kszMask == nullptr) return 0;
  std::string sBase, sExt;
  SplitName(kszMask, &sBase, &sExt);
  if (sExt.size() > 3 || sBase.empty()) return 0;
  bool fWild = false;
  if (!FMaskPartOk(sBase, &fWild) || !FMaskPartOk(sExt, &fWild)) return 0;
  return fWild ? 1 : 0;
}

int TIsValidFileName(const char* kszFilename) {
  zAssert(kszFilename);
  if (kszFilename == nullptr) return 0;
  if (strlen(kszFilename) > 12) return 0;
  std::string sBase, sExt;
  SplitName(kszFilename, &sBase, &sExt);
  if (sExt.size() > 3 || sBase.empty() || sBase.size() > 8) return 0;
  for (char ch : sBase + sExt)
    if (FForbiddenInName(ch)) return 0;
  return 1;
}

int TIsValidPath(const char* kszPath, int tDrive, int tMask, int tDots, int tTrailingSlash) {
  zAssert(kszPath);
  if (kszPath == nullptr || kszPath[0] == '\0') return 0;
  // Names are checked, not the length: the check writes nothing, and its
  // work copy holds any path.
  std::string s;
  if (kszPath[1] == ':') {
    if (!FIsLetter(kszPath[0]) || kszPath[2] != '\\' || !tDrive) return 0;
    s = kszPath + 2;
  } else if (kszPath[0] == '\\') {
    s = kszPath;
  } else {
    s = std::string("\\") + kszPath;
  }
  if (s == "\\") return 1;
  if (s.back() == '\\') {
    if (!tTrailingSlash) return 0;
    s.pop_back();
  }
  size_t iLast = s.rfind('\\');
  if (TIsMask(s.c_str() + iLast + 1)) {
    if (!tMask) return 0;
    s.erase(iLast);
    if (s.empty()) return 1;
  }
  size_t i = 1;
  for (;;) {
    size_t iEnd = s.find('\\', i);
    std::string sComp = s.substr(i, iEnd == std::string::npos ? std::string::npos : iEnd - i);
    if (sComp == "." || sComp == "..") {
      if (!tDots) return 0;
    } else if (!TIsValidFileName(sComp.c_str())) {
      return 0;
    }
    if (iEnd == std::string::npos) break;
    i = iEnd + 1;
  }
  return 1;
}

int TCheckNameLength(int tFile, int tTruncate, char* sz) {
  zAssert(sz);
  if (sz == nullptr) return 0;
  SzUpper(sz);
  size_t cch = strlen(sz);
  size_t cchLimit = 31;
  if (tFile) {
    char* pchDot = strrchr(sz, '.');
    if (pchDot == nullptr) {
      cchLimit = 30;
    } else if (pchDot[1] == '\0') {
      *pchDot = '\0';
      --cch;
      cchLimit = 30;
    }
  }
  if (cch <= cchLimit) return 1;
  if (tTruncate) sz[cchLimit] = '\0';
  return 0;
}

int AppendPathComponent(char* szPath, const char* kszComp) {
  zAssert(szPath);
  zAssert(kszComp);
  if (szPath == nullptr || kszComp == nullptr) return 0;
  if (kszComp[0] == '\0') return 1;
  size_t cchPath = strlen(szPath);
  if (cchPath == 0) {
    if (strlen(kszComp) > kcchPathMax) return 0;
    strcpy(szPath, kszComp);
    return 1;
  }
  const char* pchComp = kszComp[0] == '\\' ? kszComp + 1 : kszComp;
  bool fSep = szPath[cchPath - 1] != '\\';
  if (cchPath + (fSep ? 1 : 0) + strlen(pchComp) > kcchPathMax) return 0;
  if (fSep) szPath[cchPath++] = '\\';
  strcpy(szPath + cchPath, pchComp);
  return 1;
}

int SplitLastComponent(char* szPath, char* szLast) {
  zAssert(szPath);
  if (szLast) *szLast = '\0';
  if (szPath == nullptr) return 0;
  size_t cch = strlen(szPath);
  if (cch == 0) return 1;
  if (szPath[cch - 1] == '\\') {
    if (cch == 1 || (cch == 3 && szPath[1] == ':')) return 1;
    szPath[--cch] = '\0';
  }
  int cSep = NCountChar('\\', szPath);
  if (cSep == 0) return 1;
  char* pchSep = strrchr(szPath, '\\');
  if (szLast) strcpy(szLast, pchSep);
  if (cSep == 1 && (pchSep == szPath || pchSep[-1] == ':'))
    pchSep[1] = '\0';  // the separator stays: the path becomes a root
  else
    *pchSep = '\0';
  return 1;
}
