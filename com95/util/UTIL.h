// Time of day and calendar date values (parsing, validation, formatting,
// conversion to the runtime's calendar time), form-field checks built on
// them, a leap-year count, and small helpers for heap blocks, text and
// labelled dump lines on an output stream.
#pragma once

#include <ctime>
#include <iosfwd>

#include "ztypes.h"

// A time of day: hour 0..23, minute and second 0..59, hundredth 0..99. A
// parse that found no number leaves the hour at -1.
class CTimeOfDay {
 public:
  CTimeOfDay(i32 nHour, i32 nMinute, i32 nSecond, i32 nHundredth)
      : m_nHour(nHour), m_nMinute(nMinute), m_nSecond(nSecond), m_nHundredth(nHundredth) {}
  // EParse of the text; its result is not kept.
  explicit CTimeOfDay(const char* ksz);

  int TIsValid() const;
  // "h:mm:ss" (eFormat 0) or "h:mm:ss:hh" (eFormat 1), the hour with two
  // digits when tLeadingZero is nonzero; the empty string for a value that is
  // not valid. pch holds at least 12 bytes.
  void FormatSz(char* pch, int tLeadingZero, int eFormat) const;
  // Reads "h[:m[:s[:hh]]]" after leading white space. 0 when the text gave a
  // valid time; 1 when it gave none (the hour stays -1) or one out of range.
  i16 EParse(const char* ksz);

  bool operator==(const CTimeOfDay& t) const;
  bool operator!=(const CTimeOfDay& t) const { return !(*this == t); }

  i32 GetHour() const { return m_nHour; }
  i32 GetMinute() const { return m_nMinute; }
  i32 GetSecond() const { return m_nSecond; }
  i32 GetHundredth() const { return m_nHundredth; }

 private:
  i32 m_nHour;
  i32 m_nMinute;
  i32 m_nSecond;
  i32 m_nHundredth;
};

// A calendar date: full year (0 and above), month 1..12, day 1..days of the
// month (29 February in Gregorian leap years).
class CDate {
 public:
  CDate(i32 nYear, i32 nMonth, i32 nDay) : m_nYear(nYear), m_nMonth(nMonth), m_nDay(nDay) {}
  // EParse of the text; its result is not kept.
  explicit CDate(const char* ksz);

  int TIsValid() const;
  // "m/d/yy" (eFormat 0, the year modulo 100) or "m/d/yyyy" (eFormat 1); the
  // empty string for a value that is not valid. pch holds at least 17 bytes.
  void FormatSz(char* pch, int eFormat) const;
  // Reads "m/d/y" after leading white space; a year of 1..99 gets 1900
  // added. 0 when the text gave a valid date; 1 when it gave none (all fields
  // -1), an incomplete one or one out of range.
  i16 EParse(const char* ksz);

  bool operator==(const CDate& d) const;
  bool operator!=(const CDate& d) const { return !(*this == d); }

  i32 GetYear() const { return m_nYear; }
  i32 GetMonth() const { return m_nMonth; }
  i32 GetDay() const { return m_nDay; }

 private:
  i32 m_nYear;
  i32 m_nMonth;
  i32 m_nDay;
};

// The calendar structure of a time of day and date, normalised by the
// runtime's local-time conversion (32 January is 1 February). Years below 1900
// count as year + 100 years since 1900 (two-digit years fall in 2000..2099),
// 1900..1969 as 2000..2069. 0 when a field is -1 (not found by a parse), the
// month is 0, or the conversion fails (a calendar time of -1, the last
// second of 1969 in UTC, is a time like any other).
int TDateTimeToTm(const CTimeOfDay* pTime, const CDate* pDate, struct tm* ptm);
// The same as seconds since 1970 (local time).
int TDateTimeToTimeT(const CTimeOfDay* pTime, const CDate* pDate, time_t* pt);

// Gregorian leap years from nFirst to nLast, both included; 0 when
// nFirst > nLast.
int NLeapYears(int nFirst, int nLast);

// A heap block of cb zero bytes (FreeBlock or free releases it); null when
// there is no memory.
void* PvAllocZero(unsigned cb);
// Frees *pp when it is set and sets it to null.
void FreeAndNull(void** pp);

// Every CR LF pair becomes a backslash and 'n', in place (same length).
void SzEscapeNewlines(char* sz);
// Every backslash and 'n' becomes CR LF, in place.
void SzUnescapeNewlines(char* sz);
// Cuts trailing white space (codes 9..13 and 32) in place; returns how many
// characters were removed.
int NTrimRight(char* sz);
// Moves the text after leading white space to the start; returns how many
// characters were removed.
int NTrimLeft(char* sz);
// The number of halvings until n becomes 0, less one, but at least 1.
int NLog2(int n);

// Form-field checks: 1 when the text is empty (or only white space) or gives a
// valid value. The second argument is not used.
int TCheckDateField(const char* ksz, void* pvUnused, CDate* pDate);
int TCheckTimeField(const char* ksz, void* pvUnused, CTimeOfDay* pTime);
// Empty text: 1, *pt unchanged; T or Y (either case) first: *pt = 1, result
// 1; F or N: *pt = 0, result 1; anything else: 0.
int TCheckYesNoField(const char* ksz, void* pvUnused, int* pt);

// Labelled dump lines: "label: value" and a new line.
void DumpYesNo(std::ostream& os, const char* kszLabel, int t);
void DumpLong(std::ostream& os, const char* kszLabel, i32 l);
void DumpULong(std::ostream& os, const char* kszLabel, u32 ul);
void DumpString(std::ostream& os, const char* kszLabel, const char* ksz);
void DumpTime(std::ostream& os, const char* kszLabel, const CTimeOfDay* pTime);
void DumpDate(std::ostream& os, const char* kszLabel, const CDate* pDate);

// Copies the path into szDest (as large as szSrc) cut at its last '\' when it
// is longer than one character: "\a\b" gives "\a", "\a" gives "", "c:\a"
// gives "c:". The two may be the same buffer.
void DirOfPath(const char* szSrc, char* szDest);
