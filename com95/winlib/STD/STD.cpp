// Standard helpers: memory, fatal message, checked allocation, character
// classes.
#include "STD.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <w95/assert.h>
#include <w95/faults.h>

// ---- memory ---------------------------------------------------------------

char* MemMove(unsigned cb, const void* pvSrc, void* pvDest) {
  // The count is tested first because memmove must not be handed a null pointer even for zero
  // bytes; with cb 0 a null source is therefore allowed and pvDest comes back unchanged.
  if (cb != 0) memmove(pvDest, pvSrc, cb);
  return static_cast<char*>(pvDest) + cb;
}

char* MemCopy(unsigned cb, const void* pvSrc, void* pvDest) {
  if (cb != 0) memcpy(pvDest, pvSrc, cb);
  return static_cast<char*>(pvDest) + cb;
}

char* MemSet(int byte, unsigned cb, void* pvDest) {
  if (cb != 0) memset(pvDest, byte, cb);
  return static_cast<char*>(pvDest) + cb;
}

char* MemZero(unsigned cb, void* pvDest) { return MemSet(0, cb, pvDest); }

char* MemReverse(unsigned cb, void* pv) {
  char* pch = static_cast<char*>(pv);
  // Below two bytes there is nothing to swap, and with cb 0 the unsigned cb - 1 would wrap to a
  // huge index. The indexes close in from both ends: for "abc" bytes 0 and 2 are swapped, then i
  // and j meet at 1 and the middle byte stays.
  if (cb > 1) {
    for (unsigned i = 0, j = cb - 1; i < j; ++i, --j) {
      char ch = pch[i];
      pch[i] = pch[j];
      pch[j] = ch;
    }
  }
  return pch;
}

int NMemCompare(unsigned cb, const void* pv1, const void* pv2) {
  // Unsigned bytes make 0x80 greater than 0x7F whatever the sign of plain char.
  const unsigned char* pb1 = static_cast<const unsigned char*>(pv1);
  const unsigned char* pb2 = static_cast<const unsigned char*>(pv2);
  for (unsigned i = 0; i < cb; ++i) {
    if (pb1[i] != pb2[i]) {
      // The position counts from 1 so that a difference in the very first byte is still distinct
      // from the 0 for equal: "abc" against "abd" differs at i = 2 and gives -3.
      int nPos = static_cast<int>(i) + 1;
      return pb1[i] > pb2[i] ? nPos : -nPos;
    }
  }
  return 0;
}

i16 TMemEqual(unsigned cb, const void* pv1, const void* pv2) {
  return NMemCompare(cb, pv1, pv2) == 0 ? 1 : 0;
}

i16 TMemFindChar(int byte, unsigned cb, const void* pv, char** ppch) {
  const char* pch = static_cast<const char*>(pv);
  for (unsigned i = 0; i < cb; ++i) {
    // Narrowing the argument to char lets a byte match whether it was passed as 0x80 or as -128.
    if (pch[i] == static_cast<char>(byte)) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  *ppch = nullptr;
  return 0;
}

i16 TMemSkipChar(int byte, unsigned cb, const void* pv, char** ppch) {
  const char* pch = static_cast<const char*>(pv);
  for (unsigned i = 0; i < cb; ++i) {
    if (pch[i] != static_cast<char>(byte)) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  return 0;
}

i16 TMemFindLastChar(int byte, unsigned cb, const void* pv, char** ppch) {
  const char* pch = static_cast<const char*>(pv);
  // Testing before decrementing lets an unsigned index run down through 0 without wrapping; cb 0
  // skips the loop.
  for (unsigned i = cb; i-- > 0;) {
    if (pch[i] == static_cast<char>(byte)) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  return 0;
}

i16 TMemSkipLastChar(int byte, unsigned cb, const void* pv, char** ppch) {
  const char* pch = static_cast<const char*>(pv);
  for (unsigned i = cb; i-- > 0;) {
    if (pch[i] != static_cast<char>(byte)) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  return 0;
}

i16 TMemFindWord(u16 w, unsigned c, const u16* pw, u16** ppw) {
  for (unsigned i = 0; i < c; ++i) {
    if (pw[i] == w) {
      *ppw = const_cast<u16*>(pw + i);
      return 1;
    }
  }
  return 0;
}

i16 TMemFindBlock(unsigned cbPattern, const void* pvPattern, unsigned cb, const void* pv,
                  char** ppch) {
  // Must come before the loop, since the unsigned cb - cbPattern would wrap for an area shorter
  // than the pattern.
  if (cb < cbPattern) return 0;
  const char* pch = static_cast<const char*>(pv);
  for (unsigned i = 0; i <= cb - cbPattern; ++i) {
    // An empty pattern matches at once, at the start of the area, and memcmp is not called for it.
    if (cbPattern == 0 || memcmp(pch + i, pvPattern, cbPattern) == 0) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  return 0;
}

i16 TMemFindLastBlock(unsigned cbPattern, const void* pvPattern, unsigned cb, const void* pv,
                      char** ppch) {
  if (cb < cbPattern) return 0;
  const char* pch = static_cast<const char*>(pv);
  // Starts one above the last possible position because the test decrements first: cb 4 and
  // cbPattern 2 give 3, so position 2 is tried first. An empty pattern matches at pv + cb, just
  // past the area.
  for (unsigned i = cb - cbPattern + 1; i-- > 0;) {
    if (cbPattern == 0 || memcmp(pch + i, pvPattern, cbPattern) == 0) {
      *ppch = const_cast<char*>(pch + i);
      return 1;
    }
  }
  return 0;
}

// ---- fatal message and heap ------------------------------------------------

namespace {
const int kcAbortFunctionsMax = 10;

i16 s_tReporting = 0;      // set by the first report, never cleared
bool s_tAbortOn = true;    // off while the abort functions run
PFNABORT s_rgpfnAbort[kcAbortFunctionsMax];
int s_cAbortFunctions = 0;
}  // namespace

const char* KszSourceFileName(const char* kszPath) {
  if (kszPath == nullptr) return "";
  const char* kszName = kszPath;
  for (const char* pch = kszPath; *pch; ++pch)
    if (*pch == '/' || *pch == '\\') kszName = pch + 1;
  return kszName;
}

void FatalMessage(const char* kszFile, int nLine, const char* kszFormat, ...) {
  // The flag is set before anything is written, so a report raised later, even by an abort
  // function, stays silent.
  if (s_tReporting == 0) {
    s_tReporting = 1;
    fprintf(stderr, "File:%s Line: %d\n", KszSourceFileName(kszFile), nLine);
    if (kszFormat) {
      va_list ap;
      va_start(ap, kszFormat);
      vfprintf(stderr, kszFormat, ap);
      va_end(ap);
    }
    fflush(stderr);
  }
  if (s_tAbortOn) {
    // Switched off around the loop so that a nested call neither restarts the table nor terminates
    // the process; the remaining functions still get their turn.
    s_tAbortOn = false;
    for (int i = 0; i < s_cAbortFunctions; ++i) s_rgpfnAbort[i]();
    s_tAbortOn = true;
  }
  // Still false in a nested call, which therefore returns to its abort function; the outer call
  // has just set it back to true and ends here.
  if (s_tAbortOn) abort();
}

void AddAbortFunction(PFNABORT pfn) {
  zAssert(pfn != 0);
  if (pfn == nullptr) return;
  if (s_cAbortFunctions >= kcAbortFunctionsMax) {
    FatalMessage(__FILE__, __LINE__, "Too many abort functions:  %d", s_cAbortFunctions + 1);
    // Reached when the registration came from inside an abort function, where the report returns;
    // without it the store below would run past the table.
    return;
  }
  s_rgpfnAbort[s_cAbortFunctions++] = pfn;
}

void* MallocChecked(unsigned cb) {
  void* pv = W95Alloc("MallocChecked", cb);
  // Outside an abort function the report does not return, so ordinary callers need no null test of
  // their own.
  if (pv == nullptr) FatalMessage(__FILE__, __LINE__, "malloc failure size: %d", static_cast<int>(cb));
  return pv;
}

void FreeBlock(void* pv) { free(pv); }

// ---- character classes ------------------------------------------------------

i16 TIsUpper(int ch) { return ch >= 'A' && ch <= 'Z'; }
i16 TIsLower(int ch) { return ch >= 'a' && ch <= 'z'; }
i16 TIsDigit(int ch) { return ch >= '0' && ch <= '9'; }
i16 TIsAlpha(int ch) { return TIsLower(ch) || TIsUpper(ch); }
i16 TIsAlnum(int ch) { return TIsAlpha(ch) || TIsDigit(ch); }
i16 TIsBlank(int ch) { return ch == ' ' || ch == '\t'; }
i16 TIsLineEnd(int ch) { return ch >= 10 && ch <= 13; }
i16 TIsSpace(int ch) { return (ch >= 9 && ch <= 13) || ch == ' '; }
i16 TIsPrint(int ch) { return ch >= 32 && ch <= 126; }

// Upper and lower case letters lie 32 codes apart in ASCII.
int ChToUpper(int ch) { return TIsLower(ch) ? ch - 32 : ch; }
int ChToLower(int ch) { return TIsUpper(ch) ? ch + 32 : ch; }

int NDigitValue(int ch) { return TIsDigit(ch) ? ch - '0' : -1; }

int NDigitValueBase(int nBase, int ch) {
  // Digits skip the base test, so '9' in base 8 gives 9; a caller must compare the result with its
  // base itself.
  if (TIsDigit(ch)) return ch - '0';
  if (TIsAlpha(ch)) {
    int n = ChToUpper(ch) - 'A' + 10;
    if (n < nBase) return n;
  }
  return -1;
}

char ChDigit(int nValue) {
  if (nValue >= 0 && nValue <= 9) return static_cast<char>('0' + nValue);
  if (nValue >= 10 && nValue <= 35) return static_cast<char>('A' + nValue - 10);
  return '\0';
}
