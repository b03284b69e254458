// Time and date values and text helpers.
#include "UTIL.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <w95/assert.h>
#include <w95/faults.h>

namespace {
// Turns text into time and date values and back, converts them to the runtime's calendar time, and
// adds small helpers for heap blocks, in-place text edits, form fields and dump lines. Parsing
// runs through SkipWhite, NReadNumber and PchAfter into the fields, and TIsValid then decides the
// result code. FormatSz asks the same TIsValid, so an invalid value prints as an empty string. The
// field checks and the text constructors rely on EParse, the time and date dump lines on FormatSz.
// Nothing here keeps state between calls.
const int krgcDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Compares codes directly, so the locale plays no part and bytes above 127, negative where char is
// signed, do not count as white space.
bool FIsWhite(char ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }
bool FIsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Stops at the terminator too, since '\0' is not white space; blank text therefore gives a pointer
// to its end.
const char* SkipWhite(const char* p) {
  while (FIsWhite(*p)) ++p;
  return p;
}

// The decimal number at p as the runtime's conversion reads it (white space,
// a sign, digits; no digit gives 0), except that a number beyond the 32-bit
// range is held at the range's end instead of wrapping into a value that
// could pass for a valid field.
i32 NReadNumber(const char* p, bool* pfDigit = nullptr) {
  p = SkipWhite(p);
  bool fNegative = false;
  // The postfix increment consumes either sign, while the comparison still sees the old character.
  if (*p == '-' || *p == '+') fNegative = *p++ == '-';
  // Tested after the sign, so "-5" has a digit and a lone "+" has none; the result 0 alone could
  // not tell "0" from missing digits.
  if (pfDigit) *pfDigit = FIsDigit(*p);
  long long ll = 0;
  for (; FIsDigit(*p); ++p) {
    // Once past INT_MAX, further digits are consumed but not added, so ll cannot overflow however
    // long the text is. "99999999999" stops growing at 9999999999 and is then held at 2147483647.
    if (ll <= INT_MAX) ll = ll * 10 + (*p - '0');
  }
  // Held before the sign is applied, so the lowest result is -2147483647.
  if (ll > INT_MAX) ll = INT_MAX;
  return static_cast<i32>(fNegative ? -ll : ll);
}

// The position just after the next separator, or null at the end.
const char* PchAfter(const char* p, char chSep) {
  // The search skips whatever follows the digits of a field: "10x:30" still yields 10 and then 30.
  const char* pch = strchr(p, chSep);
  return pch ? pch + 1 : nullptr;
}

bool FIsLeapYear(long long n) { return (n % 4 == 0 && n % 100 != 0) || n % 400 == 0; }

// Leap years from year 0 to n (year 0 is one); floor division, so negative
// years count too.
long long CLeapYearsTo(long long n) {
  // Plain division rounds towards zero and would give 0 for -1 / 4; this gives -1.
  auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  return floorDiv(n, 4) - floorDiv(n, 100) + floorDiv(n, 400) + 1;
}
}  // namespace

// ---- CTimeOfDay -----------------------------------------------------------------

CTimeOfDay::CTimeOfDay(const char* ksz) : m_nHour(-1), m_nMinute(0), m_nSecond(0), m_nHundredth(0) {
  EParse(ksz);
}

int CTimeOfDay::TIsValid() const {
  return m_nHour >= 0 && m_nHour <= 23 && m_nMinute >= 0 && m_nMinute <= 59 && m_nSecond >= 0 &&
         m_nSecond <= 59 && m_nHundredth >= 0 && m_nHundredth <= 99;
}

void CTimeOfDay::FormatSz(char* pch, int tLeadingZero, int eFormat) const {
  zAssert(pch);
  if (pch == nullptr) return;
  *pch = '\0';
  // The 12-byte limit below depends on this check, because fields outside their ranges could need
  // more room.
  if (!TIsValid()) return;
  // 12 bytes hold the longest valid text "23:59:59:99".
  switch (eFormat) {
    case 0:
      snprintf(pch, 12, tLeadingZero ? "%02d:%02d:%02d" : "%d:%02d:%02d", m_nHour, m_nMinute, m_nSecond);
      break;
    case 1:
      snprintf(pch, 12, tLeadingZero ? "%02d:%02d:%02d:%02d" : "%d:%02d:%02d:%02d", m_nHour, m_nMinute,
               m_nSecond, m_nHundredth);
      break;
    default:
      zAssert(0);
      break;
  }
}

i16 CTimeOfDay::EParse(const char* ksz) {
  // Reset first, so that an object parsed a second time keeps nothing of its old value when the
  // text is refused.
  m_nHour = -1;
  m_nMinute = 0;
  m_nSecond = 0;
  m_nHundredth = 0;
  zAssert(ksz);
  if (ksz == nullptr) return 1;
  const char* p = SkipWhite(ksz);
  // No number at all is no time: the value stays invalid and says so.
  if (!FIsDigit(*p)) return 1;
  // Filled in text order until the separators run out; fields not reached stay 0, so "7:30" is
  // 7:30:00:00. A fifth field is ignored.
  i32* rgpn[4] = {&m_nHour, &m_nMinute, &m_nSecond, &m_nHundredth};
  for (i32* pn : rgpn) {
    *pn = NReadNumber(p);
    p = PchAfter(p, ':');
    if (p == nullptr) break;
  }
  // An out-of-range time keeps its numbers: "25:00" returns 1 with the hour at 25, not -1.
  return TIsValid() ? 0 : 1;
}

bool CTimeOfDay::operator==(const CTimeOfDay& t) const {
  return m_nHour == t.m_nHour && m_nMinute == t.m_nMinute && m_nSecond == t.m_nSecond &&
         m_nHundredth == t.m_nHundredth;
}

// ---- CDate ----------------------------------------------------------------------

CDate::CDate(const char* ksz) : m_nYear(-1), m_nMonth(-1), m_nDay(-1) { EParse(ksz); }

int CDate::TIsValid() const {
  // The month must be checked before it indexes the table of days.
  if (m_nYear < 0 || m_nMonth < 1 || m_nMonth > 12 || m_nDay < 1) return 0;
  int cDays = krgcDaysOfMonth[m_nMonth - 1];
  // 2000 has a 29 February, 1900 does not.
  if (m_nMonth == 2 && FIsLeapYear(m_nYear)) cDays = 29;
  return m_nDay <= cDays;
}

void CDate::FormatSz(char* pch, int eFormat) const {
  zAssert(pch);
  if (pch == nullptr) return;
  *pch = '\0';
  if (!TIsValid()) return;
  // 17 bytes hold the longest valid text "12/31/2147483647".
  switch (eFormat) {
    case 0:
      snprintf(pch, 17, "%d/%d/%d", m_nMonth, m_nDay, m_nYear % 100);
      break;
    case 1:
      snprintf(pch, 17, "%d/%d/%d", m_nMonth, m_nDay, m_nYear);
      break;
    default:
      zAssert(0);
      break;
  }
}

i16 CDate::EParse(const char* ksz) {
  m_nYear = -1;
  m_nMonth = -1;
  m_nDay = -1;
  zAssert(ksz);
  if (ksz == nullptr) return 1;
  const char* p = SkipWhite(ksz);
  if (!FIsDigit(*p)) return 1;
  i32 nMonth = NReadNumber(p);
  p = PchAfter(p, '/');
  // Stored even when no day follows: "12" leaves month 12 with day and year at -1, which TIsValid
  // refuses.
  m_nMonth = nMonth;
  if (p == nullptr) return 1;
  m_nDay = NReadNumber(p);
  p = PchAfter(p, '/');
  if (p == nullptr) return 1;
  // "12/25/" names no year: incomplete, not the year 0.
  bool fDigit = false;
  i32 nYear = NReadNumber(p, &fDigit);
  if (!fDigit) return 1;
  // Year 0 and years from 100 up are taken as written; 95 becomes 1995.
  if (nYear >= 1 && nYear <= 99) nYear += 1900;
  m_nYear = nYear;
  return TIsValid() ? 0 : 1;
}

bool CDate::operator==(const CDate& d) const {
  return m_nYear == d.m_nYear && m_nMonth == d.m_nMonth && m_nDay == d.m_nDay;
}

// ---- conversions ------------------------------------------------------------------

namespace {
// The runtime's local-time conversion of *ptm, normalising it. Its result -1
// is also a real second (the last one of 1969 in UTC), so a failure is told
// by the runtime's own sign: a failed conversion leaves the weekday as it
// was, a successful one sets it to 0..6.
bool FMakeTime(struct tm* ptm, time_t* pt) {
  ptm->tm_wday = -1;
  time_t t = mktime(ptm);
  if (t == static_cast<time_t>(-1) && ptm->tm_wday == -1) return false;
  if (pt) *pt = t;
  return true;
}
}  // namespace

int TDateTimeToTm(const CTimeOfDay* pTime, const CDate* pDate, struct tm* ptm) {
  zAssert(pTime);
  zAssert(pDate);
  zAssert(ptm);
  if (pTime == nullptr || pDate == nullptr || ptm == nullptr) return 0;
  memset(ptm, 0, sizeof *ptm);
  // A field of -1 is one that a parse did not find, and month 0 (a month
  // field of -1 in the structure) names no month: those are refused. Every
  // other value is left to the runtime, which normalises 32 January into
  // 1 February and month -1 into November of the year before.
  if (pTime->GetHour() == -1 || pTime->GetMinute() == -1 || pTime->GetSecond() == -1) return 0;
  if (pDate->GetDay() == -1 || pDate->GetMonth() == 0 || pDate->GetYear() == -1) return 0;
  struct tm tm{};
  tm.tm_sec = pTime->GetSecond();
  tm.tm_min = pTime->GetMinute();
  tm.tm_hour = pTime->GetHour();
  tm.tm_mday = pDate->GetDay();
  tm.tm_mon = pDate->GetMonth() - 1;
  i32 nYear = pDate->GetYear();
  if (nYear < 1900)
    tm.tm_year = nYear + 100;
  else if (nYear < 1970)
    tm.tm_year = nYear - 1800;
  else
    tm.tm_year = nYear - 1900;
  tm.tm_isdst = -1;
  if (!FMakeTime(&tm, nullptr)) return 0;
  *ptm = tm;
  return 1;
}

int TDateTimeToTimeT(const CTimeOfDay* pTime, const CDate* pDate, time_t* pt) {
  zAssert(pt);
  if (pt == nullptr) return 0;
  struct tm tm;
  if (!TDateTimeToTm(pTime, pDate, &tm)) return 0;
  time_t t;
  if (!FMakeTime(&tm, &t)) return 0;
  *pt = t;
  return 1;
}

int NLeapYears(int nFirst, int nLast) {
  if (nFirst > nLast) return 0;
  // Counts up to each end and subtracts: 1896 to 1904 is 462 - 460 = 2, as 1900 is no leap year.
  // Widening before the - 1 keeps INT_MIN from overflowing.
  return static_cast<int>(CLeapYearsTo(nLast) - CLeapYearsTo(static_cast<long long>(nFirst) - 1));
}

// ---- heap blocks ----------------------------------------------------------------

void* PvAllocZero(unsigned cb) {
  void* pv = W95Alloc("PvAllocZero", cb);
  if (pv != nullptr) memset(pv, 0, cb);
  return pv;
}

void FreeAndNull(void** pp) {
  zAssert(pp);
  if (pp == nullptr) return;
  if (*pp != nullptr) free(*pp);
  *pp = nullptr;
}

// ---- text -----------------------------------------------------------------------

void SzEscapeNewlines(char* sz) {
  zAssert(sz);
  if (sz == nullptr) return;
  for (char* p = sz; *p; ++p) {
    // Reading p[1] stays inside the text, since p[0] is not the terminator. A lone CR or LF is
    // left alone.
    if (p[0] == '\r' && p[1] == '\n') {
      p[0] = '\\';
      p[1] = 'n';
      ++p;
    }
  }
}

void SzUnescapeNewlines(char* sz) {
  zAssert(sz);
  if (sz == nullptr) return;
  for (char* p = sz; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      p[0] = '\r';
      p[1] = '\n';
      ++p;
    }
  }
}

int NTrimRight(char* sz) {
  zAssert(sz);
  if (sz == nullptr) return 0;
  int c = 0;
  char* p = sz + strlen(sz);
  // The p > sz test comes first, so text of nothing but white space stops at its start instead of
  // reading before it.
  while (p > sz && FIsWhite(p[-1])) {
    *--p = '\0';
    ++c;
  }
  return c;
}

int NTrimLeft(char* sz) {
  zAssert(sz);
  if (sz == nullptr) return 0;
  const char* p = SkipWhite(sz);
  size_t c = static_cast<size_t>(p - sz);
  if (c == 0) return 0;
  // Source and destination overlap, hence memmove; the + 1 brings the terminator along.
  memmove(sz, p, strlen(p) + 1);
  return static_cast<int>(c);
}

int NLog2(int n) {
  // Also catches zero and negative values.
  if (n <= 3) return 1;
  int c = 0;
  while (n != 0) {
    // For 8 the values run 4, 2, 1, 0: four halvings, result 3.
    n /= 2;
    ++c;
  }
  return c - 1 < 1 ? 1 : c - 1;
}

// ---- form fields ----------------------------------------------------------------

namespace {
// Empty or only white space: a field left blank.
bool FBlankField(const char* ksz) { return *SkipWhite(ksz) == '\0'; }
}  // namespace

int TCheckDateField(const char* ksz, void*, CDate* pDate) {
  zAssert(ksz);
  zAssert(pDate);
  if (ksz == nullptr || pDate == nullptr) return 0;
  // A blank field leaves *pDate as the caller set it, whereas refused text has already overwritten
  // it through EParse.
  if (FBlankField(ksz)) return 1;
  return pDate->EParse(ksz) == 0;
}

int TCheckTimeField(const char* ksz, void*, CTimeOfDay* pTime) {
  zAssert(ksz);
  zAssert(pTime);
  if (ksz == nullptr || pTime == nullptr) return 0;
  if (FBlankField(ksz)) return 1;
  return pTime->EParse(ksz) == 0;
}

int TCheckYesNoField(const char* ksz, void*, int* pt) {
  zAssert(ksz);
  zAssert(pt);
  if (ksz == nullptr || pt == nullptr) return 0;
  // Only the first character counts, so "yellow" is a yes; a leading space is refused, unlike in
  // the date and time fields.
  switch (*ksz) {
    case '\0':
      return 1;
    case 'T': case 't': case 'Y': case 'y':
      *pt = 1;
      return 1;
    case 'F': case 'f': case 'N': case 'n':
      *pt = 0;
      return 1;
    default:
      return 0;
  }
}

// ---- dump lines -----------------------------------------------------------------

namespace {
std::ostream& Label(std::ostream& os, const char* kszLabel) {
  zAssert(kszLabel);
  return os << (kszLabel ? kszLabel : "") << ": ";
}
}  // namespace

void DumpYesNo(std::ostream& os, const char* kszLabel, int t) {
  Label(os, kszLabel) << (t ? "Yes" : "No") << '\n';
  // The only dump line that flushes the stream.
  os.flush();
}

void DumpLong(std::ostream& os, const char* kszLabel, i32 l) { Label(os, kszLabel) << l << '\n'; }

void DumpULong(std::ostream& os, const char* kszLabel, u32 ul) { Label(os, kszLabel) << ul << '\n'; }

void DumpString(std::ostream& os, const char* kszLabel, const char* ksz) {
  zAssert(ksz);
  Label(os, kszLabel) << (ksz ? ksz : "") << '\n';
}

void DumpTime(std::ostream& os, const char* kszLabel, const CTimeOfDay* pTime) {
  zAssert(pTime);
  // Starts empty, so a null pTime still prints the label with no value.
  char sz[12] = "";
  if (pTime) pTime->FormatSz(sz, 0, 0);
  Label(os, kszLabel) << sz << '\n';
}

void DumpDate(std::ostream& os, const char* kszLabel, const CDate* pDate) {
  zAssert(pDate);
  char sz[17] = "";
  if (pDate) pDate->FormatSz(sz, 0);
  Label(os, kszLabel) << sz << '\n';
}

// ---- paths ------------------------------------------------------------------------

void DirOfPath(const char* szSrc, char* szDest) {
  zAssert((szSrc != 0) && (szDest != 0));
  if (szSrc == nullptr || szDest == nullptr) return;
  size_t cch = strlen(szSrc);
  // The whole path is copied before the cut, so szDest needs room for all of szSrc; memmove allows
  // both to be one buffer.
  memmove(szDest, szSrc, cch + 1);
  // Keeps the root "\" from becoming empty.
  if (cch <= 1) return;
  char* pch = strrchr(szDest, '\\');
  // Without a '\' nothing is cut: "c:" stays "c:".
  if (pch) *pch = '\0';
}
