// String functions of the support library.
#include "SZ.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <w95/assert.h>
#include <w95/faults.h>

#include "PCH.h"
#include "STD.h"

namespace {
// The searches take a const string but return a writable position in it, so one function serves
// both const and non-const callers. Whether that position may be written to depends on the string
// the caller passed.
inline char* Mut(const char* ksz) { return const_cast<char*>(ksz); }
// The FSame functions are the comparison argument of the search, prefix and first-n templates
// below, so the exact and the case-blind form of a function share one loop.
inline bool FSame(char ch1, char ch2) { return ch1 == ch2; }
inline bool FSameUpper(char ch1, char ch2) { return ChToUpper(ch1) == ChToUpper(ch2); }
}  // namespace

// ---- ends, lengths, copying -------------------------------------------------

char* SzFindEnd(const char* sz) { return Mut(sz + strlen(sz)); }

// Walks back from the NUL, so the cost of the backward part is just the trailing white space. An
// empty or all-blank string gives the NUL, not the start; SzTrimRight tells the two outcomes apart
// by looking at the character returned.
char* SzLastNonSpace(const char* sz) {
  const char* pchEnd = SzFindEnd(sz);
  for (const char* pch = pchEnd; pch > sz;) {
    --pch;
    if (!TIsSpace(*pch)) return Mut(pch);
  }
  return Mut(pchEnd);
}

char* SzTrimRight(char* sz) {
  char* pch = SzLastNonSpace(sz);
  // A NUL here means that nothing but white space was found, so the whole string is emptied.
  // Otherwise the cut goes one past the last kept character: "ab  " gives index 1, and the NUL is
  // written at index 2.
  if (*pch != '\0') {
    pch[1] = '\0';
    return pch + 1;
  }
  *sz = '\0';
  return sz;
}

unsigned SzLen(const char* sz) { return static_cast<unsigned>(strlen(sz)); }

char* SzCopy(const char* kszSrc, char* szDest) {
  // The length is taken before any byte moves, because an overlapping copy may overwrite the
  // source's own NUL. SzTrimLeft relies on this when it slides a string down over itself.
  size_t cch = strlen(kszSrc);
  memmove(szDest, kszSrc, cch + 1);
  return szDest + cch;
}

char* SzCopyMax(int n, const char* kszSrc, char* szDest) {
  // strnlen looks at no more than n characters, so kszSrc needs no NUL within them. A zero or
  // negative n copies nothing and leaves szDest empty.
  size_t cch = n > 0 ? strnlen(kszSrc, static_cast<size_t>(n)) : 0;
  memmove(szDest, kszSrc, cch);
  szDest[cch] = '\0';
  return szDest + cch;
}

char* SzAppend(const char* kszSrc, char* szDest) { return SzCopy(kszSrc, SzFindEnd(szDest)); }

char* SzPrepend(const char* kszSrc, char* szDest) {
  size_t cchSrc = strlen(kszSrc);
  size_t cchDest = strlen(szDest);
  // The old text moves up first, with its NUL, to make room; copying kszSrc first would overwrite
  // its beginning. "ab" before "cde" returns szDest + 2 + 3 + 1, one past the new NUL, unlike
  // SzAppend, which returns the NUL itself. The buffer must hold both texts and one NUL.
  memmove(szDest + cchSrc, szDest, cchDest + 1);
  memmove(szDest, kszSrc, cchSrc);
  return szDest + cchSrc + cchDest + 1;
}

char* SzInsertSpaces(int n, char* sz) {
  size_t cch = strlen(sz);
  // A negative n counts as 0, so the string stays as it is, but the result is still one past its
  // NUL.
  size_t cchIns = n > 0 ? static_cast<size_t>(n) : 0;
  memmove(sz + cchIns, sz, cch + 1);
  memset(sz, ' ', cchIns);
  return sz + cchIns + cch + 1;
}

char* SzDeleteLeft(int n, char* sz) {
  size_t cch = strlen(sz);
  if (n <= 0) return sz + cch;
  size_t cchDel = static_cast<size_t>(n);
  // Comparing before the move keeps cch - cchDel from wrapping below zero. With "abcd" and n = 3
  // the move takes 4 - 3 + 1 = 2 bytes, the 'd' and the NUL.
  if (cchDel >= cch) {
    *sz = '\0';
    return sz;
  }
  memmove(sz, sz + cchDel, cch - cchDel + 1);
  return sz + cch - cchDel;
}

// The array must end in a null entry, as no count is passed in. Lengths leave out the NULs: {"ab",
// "cde"} gives count 2, longest 3 and total 5. An array holding just the null entry gives three
// zeros.
char** SzArrayStats(char** rgsz, int* pc, unsigned* pcchLongest, unsigned* pcchTotal) {
  *pc = 0;
  *pcchLongest = 0;
  *pcchTotal = 0;
  char** ppsz = rgsz;
  for (; *ppsz != nullptr; ++ppsz) {
    unsigned cch = SzLen(*ppsz);
    ++*pc;
    if (cch > *pcchLongest) *pcchLongest = cch;
    *pcchTotal += cch;
  }
  return ppsz;
}

// ---- searching -------------------------------------------------------------

i16 TSzFindChar(int ch, const char* sz, char** ppch) {
  for (const char* pch = sz; *pch; ++pch) {
    // The cast narrows ch to the type of the text, so a code passed as 0xE9 and the same byte
    // passed as a negative char both match.
    if (*pch == static_cast<char>(ch)) {
      *ppch = Mut(pch);
      return 1;
    }
  }
  *ppch = nullptr;
  return 0;
}

char* SzFindCharOrEnd(int ch, const char* sz) {
  char* pch;
  // pch needs no initial value, because TSzFindChar sets it on both outcomes and a null is
  // replaced by the end of the string.
  return TSzFindChar(ch, sz, &pch) ? pch : SzFindEnd(sz);
}

i16 TSzFindLastChar(int ch, const char* sz, char** ppch) {
  const char* pchFound = nullptr;
  for (const char* pch = sz; *pch; ++pch) {
    // The scan runs forward to the NUL and keeps overwriting pchFound, so the last match remains.
    if (*pch == static_cast<char>(ch)) pchFound = pch;
  }
  *ppch = Mut(pchFound);
  return pchFound != nullptr;
}

char* SzFindLastCharOrEnd(int ch, const char* sz) {
  char* pch;
  return TSzFindLastChar(ch, sz, &pch) ? pch : SzFindEnd(sz);
}

char* SzFindNthChar(int n, int ch, const char* sz) {
  int c = 0;
  const char* pch = sz;
  for (; *pch; ++pch) {
    // The counter goes up on a match alone, because && skips ++c otherwise. In "a,b,c" the second
    // ',' is at index 3. As c is at least 1 when compared, n of 0 or less never matches and the
    // NUL is returned.
    if (*pch == static_cast<char>(ch) && ++c == n) return Mut(pch);
  }
  return Mut(pch);
}

int NCountChar(int ch, const char* sz) {
  int c = 0;
  for (const char* pch = sz; *pch; ++pch) {
    if (*pch == static_cast<char>(ch)) ++c;
  }
  return c;
}

namespace {
// Shared loop of the find and skip functions: a skip is a find with the predicate negated. The NUL
// is tested before the predicate, so a string without a match yields its end instead of running
// on.
template <typename Pred>
char* SzFindIf(const char* sz, Pred pred) {
  const char* pch = sz;
  while (*pch && !pred(*pch)) ++pch;
  return Mut(pch);
}
}  // namespace

char* SzFindSpace(const char* sz) { return SzFindIf(sz, [](char ch) { return TIsSpace(ch); }); }
char* SzFindBlank(const char* sz) { return SzFindIf(sz, [](char ch) { return TIsBlank(ch); }); }
char* SzFindLineEnd(const char* sz) { return SzFindIf(sz, [](char ch) { return TIsLineEnd(ch); }); }
char* SzSkipSpace(const char* sz) { return SzFindIf(sz, [](char ch) { return !TIsSpace(ch); }); }
char* SzSkipAlnum(const char* sz) { return SzFindIf(sz, [](char ch) { return !TIsAlnum(ch); }); }
char* SzFindAlnum(const char* sz) { return SzFindIf(sz, [](char ch) { return TIsAlnum(ch); }); }

// ---- trimming ----------------------------------------------------------------

char* SzTrimLeft(char* sz) {
  char* pch = SzSkipSpace(sz);
  // When there is nothing to cut, the copy is saved and just the end is looked up. Otherwise
  // source and destination overlap, which SzCopy allows.
  return pch == sz ? SzFindEnd(sz) : SzCopy(pch, sz);
}

char* SzTrim(char* sz) {
  // The end returned here is dropped, because the right trim may move it again.
  SzTrimLeft(sz);
  return SzTrimRight(sz);
}

// The write position never passes the read position, which is what makes working in place
// possible. Trailing white space is reduced, not removed: "  a \t b  " becomes "a b " with one
// blank at the end.
char* SzCollapseSpace(const char* kszSrc, char* szDest) {
  const char* pchSrc = SzSkipSpace(kszSrc);
  char* pchDest = szDest;
  while (*pchSrc) {
    if (TIsSpace(*pchSrc)) {
      pchSrc = SzSkipSpace(pchSrc);
      *pchDest++ = ' ';
    } else {
      *pchDest++ = *pchSrc++;
    }
  }
  *pchDest = '\0';
  return pchDest;
}

// ---- finding and comparing strings ------------------------------------------

namespace {
// Tries the pattern at each position in turn, starting afresh after a mismatch. The pattern check
// comes before the end check, so an empty pattern matches even in an empty string. Found and not
// found both return pch; a caller tells them apart by whether it points at the NUL.
template <typename Eq>
char* SzFindSzWith(const char* kszPattern, const char* sz, Eq eq) {
  for (const char* pch = sz;; ++pch) {
    const char* pchP = kszPattern;
    const char* pchS = pch;
    while (*pchP && *pchS && eq(*pchP, *pchS)) ++pchP, ++pchS;
    if (*pchP == '\0') return Mut(pch);
    if (*pch == '\0') return Mut(pch);
  }
}

// The first n characters agree, or both strings end together before n.
template <typename Eq>
i16 TSzEqualNWith(int n, const char* ksz1, const char* ksz2, Eq eq) {
  for (int i = 0; i < n; ++i) {
    if (!eq(ksz1[i], ksz2[i])) return 0;
    // Both characters are equal at this point, so a NUL in one is a NUL in both, and stopping here
    // keeps the loop from reading past the strings. With n of 0 or less the loop does not run and
    // the result is 1.
    if (ksz1[i] == '\0') return 1;
  }
  return 1;
}

// ksz1 is the prefix and ksz2 the longer text: "ab" and "abc" give 1, the reverse gives 0. An
// empty ksz1 is a prefix of everything.
template <typename Eq>
i16 TSzPrefixWith(const char* ksz1, const char* ksz2, Eq eq) {
  for (; *ksz1; ++ksz1, ++ksz2) {
    if (*ksz2 == '\0' || !eq(*ksz1, *ksz2)) return 0;
  }
  return 1;
}

inline bool FSameLower(char ch1, char ch2) { return ChToLower(ch1) == ChToLower(ch2); }
}  // namespace

char* SzFindSz(const char* kszPattern, const char* sz) { return SzFindSzWith(kszPattern, sz, FSame); }

char* SzFindSzNoCase(const char* kszPattern, const char* sz) {
  return SzFindSzWith(kszPattern, sz, FSameUpper);
}

i16 TSzEqual(const char* ksz1, const char* ksz2) { return strcmp(ksz1, ksz2) == 0; }

i16 TSzEqualNoCase(const char* ksz1, const char* ksz2) { return strcasecmp(ksz1, ksz2) == 0; }

i16 TSzEqualLen(const char* ksz1, int n, const char* ksz2) {
  // The sign is tested first, because a negative n cast to size_t would become a huge length.
  // "ab", 2, "abc" gives 1, while "abc", 2, "abc" gives 0, since ksz1 must be exactly n long.
  if (n < 0 || strlen(ksz1) != static_cast<size_t>(n)) return 0;
  return TSzEqualNWith(n, ksz1, ksz2, FSame);
}

i16 TSzEqualLenNoCase(const char* ksz1, int n, const char* ksz2) {
  if (n < 0 || strlen(ksz1) != static_cast<size_t>(n)) return 0;
  return TSzEqualNWith(n, ksz1, ksz2, FSameLower);
}

i16 TSzEqualN(int n, const char* ksz1, const char* ksz2) { return TSzEqualNWith(n, ksz1, ksz2, FSame); }

i16 TSzEqualNNoCase(int n, const char* ksz1, const char* ksz2) {
  return TSzEqualNWith(n, ksz1, ksz2, FSameUpper);
}

i16 TSzPrefix(const char* ksz1, const char* ksz2) { return TSzPrefixWith(ksz1, ksz2, FSame); }

i16 TSzPrefixNoCase(const char* ksz1, const char* ksz2) { return TSzPrefixWith(ksz1, ksz2, FSameUpper); }

i16 TSzWordEqual(const char* kszWord, const char* sz) {
  // The word ends at the first character that is no letter or digit, so "end" equals "END;" (3
  // characters) but not "end1" (4). If sz starts with such a character, its word is empty and
  // equals just an empty kszWord.
  const char* pchEnd = SzSkipAlnum(sz);
  size_t cch = static_cast<size_t>(pchEnd - sz);
  if (strlen(kszWord) != cch) return 0;
  for (size_t i = 0; i < cch; ++i) {
    if (!FSameUpper(kszWord[i], sz[i])) return 0;
  }
  return 1;
}

int NSzCompare(const char* ksz1, const char* ksz2) {
  for (int i = 0;; ++i) {
    // Bytes are compared unsigned, so codes from 0x80 on sort after ASCII. A shorter string is the
    // smaller: "ab" against "abc" differs at index 2, where NUL is below 'c', and gives -3.
    unsigned char b1 = static_cast<unsigned char>(ksz1[i]);
    unsigned char b2 = static_cast<unsigned char>(ksz2[i]);
    if (b1 != b2) return b1 > b2 ? i + 1 : -(i + 1);
    if (b1 == 0) return 0;
  }
}

// Compares exactly, case included, and leaves *pi untouched when nothing matches. A count of 0 or
// less finds nothing.
i16 TSzLookup(const char* ksz, int c, const char* const* rgksz, int* pi) {
  for (int i = 0; i < c; ++i) {
    if (TSzEqual(ksz, rgksz[i])) {
      *pi = i;
      return 1;
    }
  }
  return 0;
}

// ---- case and characters -----------------------------------------------------

char* SzLower(char* sz) {
  for (; *sz; ++sz) *sz = static_cast<char>(ChToLower(*sz));
  return sz;
}

char* SzUpper(char* sz) {
  for (; *sz; ++sz) *sz = static_cast<char>(ChToUpper(*sz));
  return sz;
}

char* SzReplaceChar(int chOld, int chNew, char* sz) {
  // The end is tested after stepping on, so a chNew of 0 does not stop the walk: replacing ',' by
  // 0 in "a,b" leaves "a" and "b" as two strings and returns the NUL after "b".
  for (; *sz; ++sz) {
    if (*sz == static_cast<char>(chOld)) *sz = static_cast<char>(chNew);
  }
  return sz;
}

// ---- number parsing ------------------------------------------------------------

namespace {
// White space, an optional '-', then digits of the base (value below it).
// The value wraps in 32 bits. Returns the position after the last digit, or
// null when there is no digit.
const char* PchParse(int nBase, const char* sz, i32* pl) {
  const char* pch = SzSkipSpace(sz);
  bool fNeg = false;
  if (*pch == '-') {
    fNeg = true;
    ++pch;
  }
  u32 u = 0;
  const char* pchDigits = pch;
  for (;; ++pch) {
    int n = nBase == 10 ? NDigitValue(*pch) : NDigitValueBase(nBase, *pch);
    // The upper test is needed because NDigitValueBase gives decimal digits their value whatever
    // the base: '9' in base 8 yields 9 and must end the number here.
    if (n < 0 || n >= nBase) break;
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be.
    // "4294967295" accumulates to 0xFFFFFFFF and is stored as -1.
    u = u * static_cast<u32>(nBase) + static_cast<u32>(n);
  }
  // Measured from after the sign, so a lone "-" counts as no number. *pl is not written in that
  // case.
  if (pch == pchDigits) return nullptr;
  if (fNeg) u = 0u - u;
  *pl = static_cast<i32>(u);
  return pch;
}
}  // namespace

char* SzToL(const char* sz, i32* pl) { return SzToLBase(10, sz, pl); }

char* SzToS(const char* sz, i16* ps) { return SzToSBase(10, sz, ps); }

i16 TSzToL(const char* sz, i32* pl) {
  const char* pch = PchParse(10, sz, pl);
  if (pch == nullptr) return 0;
  // The whole text must be the number, apart from surrounding white space. The value is stored
  // before this check, so "12x" returns 0 but leaves 12 in *pl; TSzToS goes through a local and
  // leaves *ps alone then.
  return *SzSkipSpace(pch) == '\0';
}

i16 TSzToS(const char* sz, i16* ps) {
  i32 l;
  if (!TSzToL(sz, &l)) return 0;
  *ps = static_cast<i16>(l);
  return 1;
}

// Unlike TSzToL, accepts text after the number and reports where it starts, so "12x" gives 12 with
// *ppchEnd at the 'x'. Without a digit neither output is written.
i16 TSzToLEnd(const char* sz, char** ppchEnd, i32* pl) {
  const char* pch = PchParse(10, sz, pl);
  if (pch == nullptr) return 0;
  *ppchEnd = Mut(pch);
  return 1;
}

i16 TSzToSEnd(const char* sz, char** ppchEnd, i16* ps) {
  i32 l;
  if (!TSzToLEnd(sz, ppchEnd, &l)) return 0;
  *ps = static_cast<i16>(l);
  return 1;
}

i16 TSzToD(const char* sz, double* pd) {
  *pd = strtod(sz, nullptr);
  return 1;
}

char* SzToLBase(int nBase, const char* sz, i32* pl) {
  zAssert(nBase >= 2 && nBase <= 36);
  if (nBase < 2 || nBase > 36) return Mut(sz);
  const char* pch = PchParse(nBase, sz, pl);
  // On failure the caller gets sz itself, before any skipped white space, so a result equal to sz
  // means that no number was read.
  return Mut(pch ? pch : sz);
}

char* SzToSBase(int nBase, const char* sz, i16* ps) {
  i32 l;
  zAssert(nBase >= 2 && nBase <= 36);
  if (nBase < 2 || nBase > 36) return Mut(sz);
  const char* pch = PchParse(nBase, sz, &l);
  if (pch == nullptr) return Mut(sz);
  *ps = static_cast<i16>(l);
  return Mut(pch);
}

// ---- number formatting ---------------------------------------------------------

namespace {
#define kszFieldOverflow "LToSz : Field Width Overflow"

// Writes the text kszText (cchText characters) at the end of a field of cch
// positions, or at its start when the fill is NUL. The field must be wide
// enough: checked by the callers.
char* PlaceInField(const char* kszText, int cchText, char chFill, int cch, char* sz) {
  // A NUL fill means no padding, since NULs before the text would end the string at once. The
  // field width then serves just as the upper limit the callers have checked.
  if (chFill == '\0') {
    memcpy(sz, kszText, static_cast<size_t>(cchText));
    sz[cchText] = '\0';
    return sz + cchText;
  }
  memset(sz, chFill, static_cast<size_t>(cch - cchText));
  memcpy(sz + cch - cchText, kszText, static_cast<size_t>(cchText));
  sz[cch] = '\0';
  return sz + cch;
}

// Digits of u in the base, written backwards ending at pchEnd; returns the
// first digit.
char* PchDigits(u32 u, int nBase, char* pchEnd) {
  char* pch = pchEnd;
  // The body runs before the test so that 0 yields the digit "0". For 255 in base 16 it writes 'F'
  // twice, from the right. No NUL is added; callers take the length as pchEnd minus the result.
  do {
    *--pch = ChDigit(static_cast<int>(u % static_cast<u32>(nBase)));
    u /= static_cast<u32>(nBase);
  } while (u != 0);
  return pch;
}
}  // namespace

char* LToSz(i32 lValue, char chFill, int cch, char* sz) {
  char rgch[16];
  char* pchEnd = rgch + sizeof rgch;
  char* pch;
  // The smallest 32-bit value is shown as "N/A" instead of a number, and it needs a field of at
  // least 3.
  if (lValue == INT32_MIN) {
    pch = pchEnd - 3;
    memcpy(pch, "N/A", 3);
  } else {
    // Negating in unsigned arithmetic avoids signed overflow. The longest text is a sign and 10
    // digits, 11 characters, which fits the 16 of rgch.
    u32 u = lValue < 0 ? 0u - static_cast<u32>(lValue) : static_cast<u32>(lValue);
    pch = PchDigits(u, 10, pchEnd);
    if (lValue < 0) *--pch = '-';
  }
  int cchText = static_cast<int>(pchEnd - pch);
  if (cchText > cch) {
    FatalMessage(__FILE__, __LINE__, kszFieldOverflow);
    // Reached when FatalMessage returns, which it does inside an abort function; sz is then left
    // unwritten.
    return sz;
  }
  // The sign belongs to the text, so the fill goes in front of it: -42 with fill '0' in 6
  // positions gives "000-42".
  return PlaceInField(pch, cchText, chFill, cch, sz);
}

// A widened 16-bit value never equals INT32_MIN, so -32768 is written as a number and not as
// "N/A".
char* SToSz(i16 sValue, char chFill, int cch, char* sz) { return LToSz(sValue, chFill, cch, sz); }

char* LToSzBase(i32 lValue, char chFill, int cch, int nBase, char* sz) {
  zAssert(nBase >= 2 && nBase <= 36);
  if (nBase < 2 || nBase > 36) {
    *sz = '\0';
    return sz;
  }
  // Base 2 needs the most digits, 32 for a 32-bit value, so 40 is enough. No NUL is kept here, as
  // PlaceInField adds it.
  char rgch[40];
  char* pchEnd = rgch + sizeof rgch;
  char* pch = PchDigits(static_cast<u32>(lValue), nBase, pchEnd);
  int cchText = static_cast<int>(pchEnd - pch);
  if (cchText > cch) {
    FatalMessage(__FILE__, __LINE__, kszFieldOverflow);
    return sz;
  }
  return PlaceInField(pch, cchText, chFill, cch, sz);
}

char* SToSzBase(i16 sValue, char chFill, int cch, int nBase, char* sz) {
  // Going through u16 stops the sign extension: -1 in base 16 becomes "FFFF" and not "FFFFFFFF",
  // which would overflow a field of 4.
  return LToSzBase(static_cast<u16>(sValue), chFill, cch, nBase, sz);
}

char* ChToSz(int ch, char chFill, int cch, char* sz) {
  if (cch < 2) {
    FatalMessage(__FILE__, __LINE__, kszFieldOverflow);
    return sz;
  }
  memset(sz, chFill, static_cast<size_t>(cch));
  sz[cch] = '\0';
  int b = ch & 0xFF;
  // Examples: 65 gives "A", 1 gives '^' and 1 + 64 = 'A', and 127 gives "7F". The mask above
  // brings a negative char back to 0..255, so -1 is written as "FF".
  if (b >= 32 && b <= 126) {
    sz[cch - 1] = static_cast<char>(b);
  } else if (b >= 1 && b <= 31) {
    sz[cch - 2] = '^';
    sz[cch - 1] = static_cast<char>(b + 64);
  } else {
    LToSzBase(b, '0', 2, 16, sz + cch - 2);
  }
  return sz + cch;
}

// ---- justification -------------------------------------------------------------

char* SzJustifyRight(int cch, char chFill, char* sz) {
  int cchText = static_cast<int>(strlen(sz));
  if (cchText > cch) return sz + cchText;
  // The text moves with its NUL before the fill is written, because the fill covers the place
  // where it stood. "ab" in 5 positions with '.' moves by 3 and becomes "...ab".
  memmove(sz + cch - cchText, sz, static_cast<size_t>(cchText) + 1);
  memset(sz, chFill, static_cast<size_t>(cch - cchText));
  return sz + cch;
}

char* SzJustifyLeft(int cch, char chFill, char* sz) {
  if (cch < 0) cch = 0;
  int cchText = static_cast<int>(strlen(sz));
  if (cchText < cch) memset(sz + cchText, chFill, static_cast<size_t>(cch - cchText));
  // This NUL both ends a filled text, whose old NUL the fill has overwritten, and cuts a longer
  // one: "abcdef" in 4 becomes "abcd".
  sz[cch] = '\0';
  return sz + cch;
}

char* SzCenter(int cch, char chFill, char* sz) {
  int cchText = static_cast<int>(strlen(sz));
  if (cchText > cch) return sz + cchText;
  // An odd remainder goes to the right: "abc" in 6 positions gets 3 / 2 = 1 fill character before
  // it and 2 after.
  int cchBefore = (cch - cchText) / 2;
  memmove(sz + cchBefore, sz, static_cast<size_t>(cchText));
  memset(sz, chFill, static_cast<size_t>(cchBefore));
  memset(sz + cchBefore + cchText, chFill, static_cast<size_t>(cch - cchBefore - cchText));
  sz[cch] = '\0';
  return sz + cch;
}

// ---- replacing, escapes, words ---------------------------------------------------

int NSzReplaceAll(const char* kszFind, const char* kszReplace, int cMax, int cchMax, char* sz) {
  // An empty kszFind would match at each position without consuming text, so it is refused and the
  // count is 0.
  zAssert(kszFind != 0 && *kszFind != 0);
  if (kszFind == nullptr || *kszFind == '\0') return 0;
  if (cMax == 0) cMax = 32767;
  size_t cchFind = strlen(kszFind);
  size_t cchRepl = strlen(kszReplace);
  size_t cchText = strlen(sz);
  int c = 0;
  char* pchFrom = sz;
  while (c < cMax) {
    char* pch = strstr(pchFrom, kszFind);
    if (pch == nullptr) break;
    size_t cchNew = cchText - cchFind + cchRepl;
    // The new length is checked before any byte moves. It must stay below cchMax so that the NUL
    // still fits: a buffer of 8 holds a text of 7 at most.
    if (cchMax < 0 || cchNew >= static_cast<size_t>(cchMax)) Ensure("strlen(txtD)< cchMax", __FILE__, __LINE__);
    // Moves the tail with its NUL to where the replacement will end. This has to precede the
    // memcpy, since a longer replacement would overwrite the start of the tail.
    memmove(pch + cchRepl, pch + cchFind, cchText - static_cast<size_t>(pch - sz) - cchFind + 1);
    memcpy(pch, kszReplace, cchRepl);
    cchText = cchNew;
    // The search goes on behind the inserted text, so a replacement containing kszFind is not
    // replaced again: "a" by "aa" turns "aba" into "aabaa" with count 2.
    pchFrom = pch + cchRepl;
    ++c;
  }
  return c;
}

int NEscapeChar(const char** ppch) {
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(*ppch);
  int ch = *pb++;
  // At the NUL this returns 0 and still moves *ppch past it, so a caller must stop on 0.
  if (ch != '~' || *pb == '\0') {
    *ppch = reinterpret_cast<const char*>(pb);
    return ch;
  }
  int e = *pb++;
  int nValue;
  if (e >= '0' && e <= '7') {
    nValue = e - '0';
    // Takes at most two more octal digits, so a following digit can be plain text: "~1011" reads
    // 101 octal, 65, and leaves the last '1'.
    for (int i = 0; i < 2 && *pb >= '0' && *pb <= '7'; ++i) nValue = nValue * 8 + (*pb++ - '0');
  } else {
    switch (e) {
      case 'b': nValue = 8; break;
      case 'f': nValue = 12; break;
      case 'n': nValue = 10; break;
      case 'r': nValue = 13; break;
      case 't': nValue = 9; break;
      default: nValue = e; break;
    }
  }
  *ppch = reinterpret_cast<const char*>(pb);
  // The offset lets callers tell an escaped character from a plain one: "~n" gives 266, "~~" gives
  // 382, and "~0" gives 256, which is distinct from the 0 at the end of the text.
  return nValue + 256;
}

char* SzToHeap(const char* ksz) {
  size_t cb = strlen(ksz) + 1;
  char* sz = static_cast<char*>(W95Alloc("SzToHeap", cb));
  if (sz == nullptr) {
    FatalMessage(__FILE__, __LINE__, "Malloc failure on SzToHeap");
    return nullptr;
  }
  return static_cast<char*>(memcpy(sz, ksz, cb));
}

char* SzWord(int iWord, const char* sz) {
  static char szWord[256];
  const char* pchStart = sz;
  const char* pchEnd = sz;
  if (iWord < 0) {  // no such word (and no quote to drop before the buffer)
    szWord[0] = '\0';
    return szWord;
  }
  // Words are found by walking from the start each time, pchEnd of one word being the starting
  // point for the next.
  for (int i = 0; i <= iWord; ++i) {
    pchStart = SzSkipSpace(pchEnd);
    if (*pchStart == '\0') {
      szWord[0] = '\0';
      return szWord;
    }
    if (*pchStart == '"') {
      char* pchQuote;
      if (!TSzFindChar('"', pchStart + 1, &pchQuote)) {
        FatalMessage(__FILE__, __LINE__, "202 - unmatched quote in '%s'", sz);
        szWord[0] = '\0';
        return szWord;
      }
      pchEnd = SzFindSpace(pchQuote + 1);
    } else {
      pchEnd = SzFindSpace(pchStart);
    }
  }
  // The limit admits words of up to 254 characters, quotes included, because the quotes are
  // dropped after the copy.
  if (!(pchEnd - pchStart < static_cast<long>(sizeof szWord - 1))) {
    Ensure("szEnd-szStart < sizeof szWord-1", __FILE__, __LINE__);
  }
  size_t cch = static_cast<size_t>(pchEnd - pchStart);
  memcpy(szWord, pchStart, cch);
  szWord[cch] = '\0';
  if (*pchStart == '"') {
    szWord[cch - 1] = '\0';
    memmove(szWord, szWord + 1, cch - 1);
  }
  return szWord;
}
