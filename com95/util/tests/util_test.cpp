// Time and date values, form-field checks, leap years and the text helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include <w95/assert.h>
#include <w95/faults.h>
#include <w95/testing.h>

#include "UTIL.h"

namespace {

// ---- time of day ------------------------------------------------------------------

TEST(UtilTime, ParseTable) {
  // The fields are expected as they were read, not corrected: "12:61:00" keeps minute 61 and
  // reports an error. Parts missing at the end count as 0, so "7" is seven o'clock, while a
  // missing hour is -1, which makes the time invalid.
  const struct {
    const char* text;
    int h, m, s, hh;
    int e;
  } cases[] = {
      {"7:05", 7, 5, 0, 0, 0},
      {"  23:59:59:99", 23, 59, 59, 99, 0},
      {"7", 7, 0, 0, 0, 0},
      {"7:05:09:03:77", 7, 5, 9, 3, 0},  // nothing is read after the hundredths
      {"0:0", 0, 0, 0, 0, 0},
      {"24:00", 24, 0, 0, 0, 1},
      {"12:61:00", 12, 61, 0, 0, 1},
      {"1:2:3:100", 1, 2, 3, 100, 1},
      {"1:-2", 1, -2, 0, 0, 1},
      // No number: the hour stays -1 and the parse says the text gave no time.
      {"", -1, 0, 0, 0, 1},
      {"   ", -1, 0, 0, 0, 1},
      {"abc", -1, 0, 0, 0, 1},
      {":30", -1, 0, 0, 0, 1},
      // A number beyond 32 bits does not wrap into a valid hour (2^32 + 7).
      {"4294967303:05", INT_MAX, 5, 0, 0, 1},
      {"7:4294967301", 7, INT_MAX, 0, 0, 1},
  };
  for (const auto& c : cases) {
    // Starts as a valid midnight, so a -1 in the result was written by the parse.
    CTimeOfDay t(0, 0, 0, 0);
    EXPECT_EQ(t.EParse(c.text), c.e) << c.text;
    EXPECT_EQ(t, CTimeOfDay(c.h, c.m, c.s, c.hh)) << c.text;
    // The error value and the validity check must agree, so a caller may rely on either. The
    // constructor below has no return value, which leaves TIsValid to tell whether its text was
    // good.
    EXPECT_EQ(t.TIsValid(), c.e == 0) << c.text;
    EXPECT_EQ(CTimeOfDay(c.text), t) << c.text;
  }
}

// The names give the two flags: plain or lead for the zero before a one-digit hour, 0 or 1 for the
// hundredths. Minutes and seconds have two digits in both forms. An invalid time gives empty text,
// not a partly formatted one.
TEST(UtilTime, FormatTable) {
  const struct {
    CTimeOfDay t;
    const char* plain0;
    const char* lead0;
    const char* plain1;
    const char* lead1;
  } cases[] = {
      {{7, 5, 9, 3}, "7:05:09", "07:05:09", "7:05:09:03", "07:05:09:03"},
      {{23, 59, 59, 99}, "23:59:59", "23:59:59", "23:59:59:99", "23:59:59:99"},
      {{0, 0, 0, 0}, "0:00:00", "00:00:00", "0:00:00:00", "00:00:00:00"},
      {{24, 0, 0, 0}, "", "", "", ""},
      {{-1, 0, 0, 0}, "", "", "", ""},
      {{1, 0, 0, 100}, "", "", "", ""},
  };
  for (const auto& c : cases) {
    char sz[32];
    // Leaves no terminator in the buffer, so the call has to write its own, for the empty text
    // too.
    memset(sz, 'x', sizeof sz);
    c.t.FormatSz(sz, 0, 0);
    EXPECT_STREQ(sz, c.plain0);
    c.t.FormatSz(sz, 1, 0);
    EXPECT_STREQ(sz, c.lead0);
    c.t.FormatSz(sz, 0, 1);
    EXPECT_STREQ(sz, c.plain1);
    c.t.FormatSz(sz, 1, 1);
    EXPECT_STREQ(sz, c.lead1);
  }
  int n = W95AssertCount();
  char sz[32] = "junk";
  // An unknown format is reported and still empties the buffer, so the caller does not go on with
  // old text.
  CTimeOfDay(7, 5, 9, 3).FormatSz(sz, 0, 2);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(W95AssertCount(), n + 1);
  EXPECT_STREQ(W95AssertLast(), "0");
  CTimeOfDay(7, 5, 9, 3).FormatSz(nullptr, 0, 0);
  EXPECT_STREQ(W95AssertLast(), "pch");
}

TEST(UtilTime, EqualityComparesAllFourFields) {
  CTimeOfDay t(1, 2, 3, 4);
  EXPECT_TRUE(t == CTimeOfDay(1, 2, 3, 4));
  EXPECT_FALSE(t != CTimeOfDay(1, 2, 3, 4));
  // Each of these differs from t in one field. The last differs in the hundredths alone, which
  // none of the getters below reads.
  for (const CTimeOfDay& o : {CTimeOfDay(0, 2, 3, 4), CTimeOfDay(1, 0, 3, 4), CTimeOfDay(1, 2, 0, 4),
                              CTimeOfDay(1, 2, 3, 0)}) {
    EXPECT_TRUE(t != o);
    EXPECT_FALSE(t == o);
  }
  EXPECT_EQ(t.GetHour(), 1);
  EXPECT_EQ(t.GetMinute(), 2);
  EXPECT_EQ(t.GetSecond(), 3);
}

// ---- dates --------------------------------------------------------------------------

TEST(UtilDate, ParseTable) {
  // The text runs month/day/year, the constructor year, month, day. A short year is taken into the
  // 1900s: 96 is 1996 and 3 is 1903, but 0 and 100 stay as they are. A part that is missing is -1,
  // so "12/25" keeps its month and day and fails for its year.
  const struct {
    const char* text;
    int y, m, d;
    int e;
  } cases[] = {
      {"2/29/96", 1996, 2, 29, 0},
      {"12/25/1996", 1996, 12, 25, 0},
      {" 1/2/3", 1903, 1, 2, 0},
      {"1/1/0", 0, 1, 1, 0},  // the year 0 stays 0
      {"1/1/100", 100, 1, 1, 0},
      {"2/29/97", 1997, 2, 29, 1},
      {"2/29/1900", 1900, 2, 29, 1},
      {"13/1/96", 1996, 13, 1, 1},
      {"4/31/96", 1996, 4, 31, 1},
      {"12/25", -1, 12, 25, 1},  // one separator: incomplete
      {"12", -1, 12, -1, 1},
      {"12/25/", -1, 12, 25, 1},  // no year: incomplete, not the year 0
      {"12/25/ x", -1, 12, 25, 1},
      {"", -1, -1, -1, 1},
      {"x/1/96", -1, -1, -1, 1},
      {"1/1/4294967297", INT_MAX, 1, 1, 0},  // held at the range's end, not wrapped to 1901
  };
  for (const auto& c : cases) {
    // Zeros differ from the -1 that marks a missing part, so a field the parse did not touch shows
    // up.
    CDate d(0, 0, 0);
    EXPECT_EQ(d.EParse(c.text), c.e) << c.text;
    EXPECT_EQ(d, CDate(c.y, c.m, c.d)) << c.text << " " << d.GetYear() << "/" << d.GetMonth() << "/" << d.GetDay();
    EXPECT_EQ(CDate(c.text), d) << c.text;
  }
}

// A year divisible by 100 has a 29 February only if 400 divides it too: 2000 and 0 do, 1900 and
// 2100 do not. Year 0 is a valid year; -1 is not, being the mark of a missing one.
TEST(UtilDate, ValidityOfNumbers) {
  const struct {
    int y, m, d;
    int t;
  } cases[] = {
      {1900, 2, 29, 0}, {2000, 2, 29, 1}, {1996, 2, 29, 1}, {2100, 2, 29, 0}, {0, 2, 29, 1},
      {1996, 4, 31, 0}, {1996, 4, 30, 1}, {1996, 12, 31, 1}, {1996, 1, 32, 0}, {1996, 0, 1, 0},
      {1996, 13, 1, 0}, {1996, 1, 0, 0},  {-1, 1, 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CDate(c.y, c.m, c.d).TIsValid(), c.t) << c.y << "-" << c.m << "-" << c.d;
}

// Format 0 prints the year without its century and without padding, so 2005 becomes "5"; such text
// is read back as a year of the 1900s, as "1/2/3" is above. Format 1 prints the whole year. The
// longest row has 16 characters, so that buffer needs 17 bytes.
TEST(UtilDate, FormatTable) {
  const struct {
    CDate d;
    const char* f0;
    const char* f1;
  } cases[] = {
      {{1996, 12, 25}, "12/25/96", "12/25/1996"},
      {{2005, 1, 2}, "1/2/5", "1/2/2005"},
      {{2147483647, 12, 31}, "12/31/47", "12/31/2147483647"},
      {{1997, 2, 29}, "", ""},
  };
  for (const auto& c : cases) {
    char sz[32];
    memset(sz, 'x', sizeof sz);
    c.d.FormatSz(sz, 0);
    EXPECT_STREQ(sz, c.f0);
    c.d.FormatSz(sz, 1);
    EXPECT_STREQ(sz, c.f1);
  }
  int n = W95AssertCount();
  char sz[32] = "junk";
  // As with times, an unknown format is reported once and leaves empty text.
  CDate(1996, 12, 25).FormatSz(sz, 7);
  EXPECT_STREQ(sz, "");
  EXPECT_EQ(W95AssertCount(), n + 1);
}

// ---- conversion to calendar time -----------------------------------------------------

TEST(UtilDateTime, YearsMapIntoTheRuntimesCalendar) {
  // tm_year counts from 1900. Years from 1970 on are kept: 1996 gives 96. An earlier year keeps
  // its last two digits and moves to the 2000s: 1950 becomes 2050, which is 150, and 96 becomes
  // 2096, which is 196. These years lie past what a 32-bit time_t can hold, so the round trip
  // below needs a wider one.
  const struct {
    int year;
    int tmYear;
  } cases[] = {{1950, 150}, {1900, 100}, {1969, 169}, {1970, 70}, {1996, 96}, {96, 196}, {0, 100}, {2038, 138}};
  for (const auto& c : cases) {
    CTimeOfDay t(13, 14, 15, 0);
    CDate d(c.year, 3, 4);
    struct tm tm;
    ASSERT_EQ(TDateTimeToTm(&t, &d, &tm), 1) << c.year;
    EXPECT_EQ(tm.tm_year, c.tmYear) << c.year;
    // tm_mon counts from 0, so March is 2.
    EXPECT_EQ(tm.tm_mon, 2);
    EXPECT_EQ(tm.tm_mday, 4);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_min, 14);
    EXPECT_EQ(tm.tm_sec, 15);
    // The expected weekday comes from mktime itself. Noon keeps a summer time shift from moving
    // the day, and tm_isdst = -1 lets the runtime decide whether one applies.
    EXPECT_EQ(tm.tm_wday, [&] {  // normalised: the weekday is filled in
      struct tm tmCheck{};
      tmCheck.tm_year = c.tmYear;
      tmCheck.tm_mon = 2;
      tmCheck.tm_mday = 4;
      tmCheck.tm_hour = 12;
      tmCheck.tm_isdst = -1;
      mktime(&tmCheck);
      return tmCheck.tm_wday;
    }());

    // Back through local time, since the fields were given as local time; the test therefore holds
    // in whatever zone it runs.
    time_t tt = 0;
    ASSERT_EQ(TDateTimeToTimeT(&t, &d, &tt), 1);
    struct tm tmBack;
    localtime_r(&tt, &tmBack);
    EXPECT_EQ(tmBack.tm_year, c.tmYear);
    EXPECT_EQ(tmBack.tm_mday, 4);
    EXPECT_EQ(tmBack.tm_hour, 13);
    EXPECT_EQ(tmBack.tm_sec, 15);
  }
}

// The value -1 marks a missing part, and conversion stops there instead of letting the runtime
// count back from it. Month 0 is refused as well. Month -1 alone is not: the row with three -1
// fails for its year and day. In the last row the day count would carry the year some 5.9 million
// further, past the range of tm_year, so mktime has no answer.
TEST(UtilDateTime, OnlyMissingFieldsAndMonthZeroAreRefused) {
  const struct {
    CTimeOfDay t;
    CDate d;
  } cases[] = {
      {{-1, 0, 0, 0}, {1996, 2, 3}},  {{12, -1, 0, 0}, {1996, 2, 3}}, {{12, 0, -1, 0}, {1996, 2, 3}},
      {{12, 0, 0, 0}, {-1, -1, -1}},  {{12, 0, 0, 0}, {1996, 0, 3}},  {{12, 0, 0, 0}, {1996, 2, -1}},
      {{12, 0, 0, 0}, {-1, 2, 3}},
      // Beyond what the calendar time holds: the conversion itself fails.
      {{12, 0, 0, 0}, {INT_MAX, 12, INT_MAX}},
  };
  for (const auto& c : cases) {
    struct tm tm;
    // No field starts as 0, so tm_year == 0 shows that a refusal clears the structure.
    memset(&tm, 0x55, sizeof tm);
    EXPECT_EQ(TDateTimeToTm(&c.t, &c.d, &tm), 0);
    EXPECT_EQ(tm.tm_year, 0);  // cleared
    // On failure the caller's time stays as it was, unlike the structure above.
    time_t tt = 12345;
    EXPECT_EQ(TDateTimeToTimeT(&c.t, &c.d, &tt), 0);
    EXPECT_EQ(tt, 12345);
  }
  // Text that gave no value leaves -1 in the object, so it is refused here even if the caller
  // never looked at the parse's error.
  CTimeOfDay tParsed("x");
  CDate dParsed("");
  CDate dGood(1996, 1, 1);
  CTimeOfDay tGood(1, 0, 0, 0);
  struct tm tm;
  EXPECT_EQ(TDateTimeToTm(&tParsed, &dGood, &tm), 0);
  EXPECT_EQ(TDateTimeToTm(&tGood, &dParsed, &tm), 0);
  int n = W95AssertCount();
  EXPECT_EQ(TDateTimeToTm(nullptr, &dGood, &tm), 0);
  // One assertion for each of the two calls: the null result pointer is reported once.
  EXPECT_EQ(TDateTimeToTimeT(&tGood, &dGood, nullptr), 0);
  EXPECT_EQ(W95AssertCount(), n + 2);
}

// Fields out of range are carried over, not refused. Month 13 is tm_mon 12, one past December, and
// so January of the next year. Month -1 is tm_mon -2, two before January 1996, and so November
// 1995. Day 0 is a real request for the last day of the month before, while day -1 counts as
// missing.
TEST(UtilDateTime, OutOfRangeFieldsAreNormalisedByTheRuntime) {
  const struct {
    CTimeOfDay t;
    CDate d;
    int year, mon, mday, hour, min;  // the normalised structure
  } cases[] = {
      {{12, 0, 0, 0}, {1996, 1, 32}, 96, 1, 1, 12, 0},   // 32 January is 1 February
      {{12, 0, 0, 0}, {1996, 2, 30}, 96, 2, 1, 12, 0},   // leap year: 1 March
      {{12, 0, 0, 0}, {1997, 2, 29}, 97, 2, 1, 12, 0},
      {{25, 0, 0, 0}, {1996, 2, 3}, 96, 1, 4, 1, 0},     // 25 o'clock is the next day
      {{12, 60, 0, 0}, {1996, 2, 3}, 96, 1, 3, 13, 0},
      {{12, 0, 0, 0}, {1996, 13, 1}, 97, 0, 1, 12, 0},  // month 13 is January of the next year
      {{12, 0, 0, 0}, {1996, 3, 0}, 96, 1, 29, 12, 0},   // day 0 is the last of the month before
      {{12, 0, 0, 0}, {1996, -1, 3}, 95, 10, 3, 12, 0},  // month -1 is November of the year before
  };
  for (const auto& c : cases) {
    struct tm tm;
    ASSERT_EQ(TDateTimeToTm(&c.t, &c.d, &tm), 1) << c.d.GetMonth() << "/" << c.d.GetDay();
    EXPECT_EQ(tm.tm_year, c.year) << c.d.GetMonth() << "/" << c.d.GetDay();
    EXPECT_EQ(tm.tm_mon, c.mon) << c.d.GetMonth() << "/" << c.d.GetDay();
    EXPECT_EQ(tm.tm_mday, c.mday) << c.d.GetMonth() << "/" << c.d.GetDay();
    EXPECT_EQ(tm.tm_hour, c.hour) << c.t.GetHour();
    EXPECT_EQ(tm.tm_min, c.min) << c.t.GetMinute();
    // The same fields must convert to a calendar time too, not just to a normalised structure.
    time_t tt = 0;
    EXPECT_EQ(TDateTimeToTimeT(&c.t, &c.d, &tt), 1);
  }
}

// The process's time zone set for a scope, and the previous one given back.
class CScopedTimeZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv gave.
  // tzset makes the runtime take up the new zone. Environment and zone belong to the whole
  // process, so other threads would see the change.
  explicit CScopedTimeZone(const char* ksz) {
    const char* kszOld = getenv("TZ");
    m_fHad = kszOld != nullptr;
    if (m_fHad) m_sOld = kszOld;
    setenv("TZ", ksz, 1);
    tzset();
  }
  // Runs also when a failed ASSERT returns from the test early, so later tests get their own zone
  // back.
  ~CScopedTimeZone() {
    // A TZ set to empty text is not the same as no TZ, hence the flag beside the string.
    if (m_fHad) setenv("TZ", m_sOld.c_str(), 1); else unsetenv("TZ");
    tzset();
  }
 private:
  bool m_fHad = false;
  std::string m_sOld;
};

TEST(UtilDateTime, SecondsAroundTheEpochAreTimesLikeAnyOther) {
  // The expected times are exact seconds, which a local zone would shift by its offset from UTC.
  // It has to be set before the first conversion.
  CScopedTimeZone tz("UTC");
  // Day 0 of January 1970 is 31 December 1969; its last second is calendar
  // time -1, the value the runtime also answers when a conversion fails.
  const struct {
    CTimeOfDay t;
    CDate d;
    int year, mon, mday, hour, min, sec;  // the normalised structure
    time_t tt;
  } cases[] = {
      {{23, 59, 58, 0}, {1970, 1, 0}, 69, 11, 31, 23, 59, 58, -2},
      {{23, 59, 59, 0}, {1970, 1, 0}, 69, 11, 31, 23, 59, 59, -1},
      {{0, 0, 0, 0}, {1970, 1, 1}, 70, 0, 1, 0, 0, 0, 0},
      {{0, 0, 1, 0}, {1970, 1, 1}, 70, 0, 1, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tt);
    struct tm tm;
    ASSERT_EQ(TDateTimeToTm(&c.t, &c.d, &tm), 1);
    EXPECT_EQ(tm.tm_year, c.year);
    EXPECT_EQ(tm.tm_mon, c.mon);
    EXPECT_EQ(tm.tm_mday, c.mday);
    EXPECT_EQ(tm.tm_hour, c.hour);
    EXPECT_EQ(tm.tm_min, c.min);
    EXPECT_EQ(tm.tm_sec, c.sec);
    // Success is told by the return value alone: the -1 that the second row stores is a real time.
    // The rows on both sides of it show that nothing special happens there.
    time_t tt = 12345;
    ASSERT_EQ(TDateTimeToTimeT(&c.t, &c.d, &tt), 1);
    EXPECT_EQ(tt, c.tt);
  }
}

// ---- leap years and logarithm ----------------------------------------------------------

TEST(UtilNumbers, LeapYearsAgreeWithCountingThemOneByOne) {
  // Walks the years with the plain rule, both ends included; a range that ends before it starts
  // counts 0.
  auto naive = [](int a, int b) {
    int c = 0;
    for (int y = a; y <= b; ++y) c += (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return c;
  };
  // 1896 and 1904 count, 1900 does not.
  EXPECT_EQ(NLeapYears(1896, 1904), 2);
  EXPECT_EQ(NLeapYears(1999, 2001), 1);
  EXPECT_EQ(NLeapYears(2001, 1999), 0);
  // Years on and beside multiples of 4, 100 and 400, where a formula slips by one most easily. The
  // 17 years give 289 pairs, reversed ranges among them. Year 0 counts as a leap year here too.
  const int rgYears[] = {0, 1, 3, 4, 99, 100, 101, 399, 400, 401, 1600, 1896, 1900, 1904, 1999, 2000, 2400};
  for (int a : rgYears)
    for (int b : rgYears) EXPECT_EQ(NLeapYears(a, b), naive(a, b)) << a << ".." << b;
  // Wide ranges are counted, not walked.
  EXPECT_EQ(NLeapYears(1, 2000000000), 2000000000 / 4 - 2000000000 / 100 + 2000000000 / 400);
}

// The logarithm is rounded down, so 7 gives 2 and 8 gives 3. The result is never below 1: 1, zero
// and negative numbers give 1 as well. INT_MAX is one short of 2^31 and gives 30.
TEST(UtilNumbers, Log2Table) {
  const struct {
    int n, r;
  } cases[] = {{INT_MIN, 1}, {-8, 1}, {-1, 1}, {0, 1}, {1, 1}, {3, 1}, {4, 2},
               {7, 2},       {8, 3},  {15, 3}, {16, 4}, {1024, 10}, {INT_MAX, 30}};
  for (const auto& c : cases) EXPECT_EQ(NLog2(c.n), c.r) << c.n;
}

// ---- text helpers --------------------------------------------------------------------

TEST(UtilText, TrimTables) {
  // The return value is the number of characters removed, and the text is changed in place. Tab,
  // line feed, vertical tab, form feed and carriage return count as white space; the byte 0xA0
  // does not, and stays.
  const struct {
    const char* in;
    const char* out;
    int c;
  } right[] = {{"ab \t\n", "ab", 3}, {"", "", 0}, {"   ", "", 3}, {" a b ", " a b", 1},
               {"a\xA0", "a\xA0", 0}, {"\xE9\v\f\r", "\xE9", 3}};
  for (const auto& c : right) {
    char sz[16];
    strcpy(sz, c.in);
    EXPECT_EQ(NTrimRight(sz), c.c) << c.in;
    EXPECT_STREQ(sz, c.out);
  }
  // Trimming on the left moves the rest to the front of the buffer and leaves blanks at the end
  // alone: "  ab " becomes "ab " and gives 2.
  const struct {
    const char* in;
    const char* out;
    int c;
  } left[] = {{"  ab ", "ab ", 2}, {"ab", "ab", 0}, {"\t\n", "", 2}, {"", "", 0}, {"\xA0x", "\xA0x", 0}};
  for (const auto& c : left) {
    char sz[16];
    strcpy(sz, c.in);
    EXPECT_EQ(NTrimLeft(sz), c.c) << c.in;
    EXPECT_STREQ(sz, c.out);
  }
  int n = W95AssertCount();
  EXPECT_EQ(NTrimRight(nullptr), 0);
  EXPECT_EQ(NTrimLeft(nullptr), 0);
  EXPECT_EQ(W95AssertCount(), n + 2);
  EXPECT_STREQ(W95AssertLast(), "sz");
}

// CR LF becomes a backslash and an 'n', two characters for two, so both directions work in the
// caller's buffer without growing it. In "\r\r\n" the second CR belongs to the LF and the first
// stays.
TEST(UtilText, NewlineEscapesKeepTheLengthAndGoBack) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"one\r\ntwo\r\n", "one\\ntwo\\n"},
      {"a\nb\rc", "a\nb\rc"},  // lone LF and CR stay
      {"\r\r\n", "\r\\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char sz[32];
    strcpy(sz, c.text);
    SzEscapeNewlines(sz);
    EXPECT_STREQ(sz, c.escaped);
    EXPECT_EQ(strlen(sz), strlen(c.text));
    SzUnescapeNewlines(sz);
    EXPECT_STREQ(sz, c.text);
  }
  int n = W95AssertCount();
  SzEscapeNewlines(nullptr);
  SzUnescapeNewlines(nullptr);
  EXPECT_EQ(W95AssertCount(), n + 2);
}

// Cuts at the last '\' and drops it too, so "\a" leaves empty text and "c:\" leaves "c:". Only "\"
// by itself keeps it. Text without '\' is copied whole.
TEST(UtilText, DirOfPathTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"\\a\\b", "\\a"}, {"\\a", ""},   {"c:\\a", "c:"}, {"c:\\", "c:"},
               {"\\", "\\"},      {"a", "a"},     {"", ""},        {"abc", "abc"}};
  for (const auto& c : cases) {
    char sz[16] = "junk";
    DirOfPath(c.in, sz);
    EXPECT_STREQ(sz, c.out) << c.in;
    // Source and destination may be the same buffer.
    char szSame[16];
    strcpy(szSame, c.in);
    DirOfPath(szSame, szSame);
    EXPECT_STREQ(szSame, c.out) << c.in;
  }
  int n = W95AssertCount();
  // Both pointers stand in one condition, so two nulls make one assertion.
  DirOfPath(nullptr, nullptr);
  EXPECT_EQ(W95AssertCount(), n + 1);
  EXPECT_STREQ(W95AssertLast(), "(szSrc != 0) && (szDest != 0)");
}

// ---- form fields -----------------------------------------------------------------------

TEST(UtilFields, DateAndTimeFields) {
  // A field left blank passes, but text without a value does not. The two checks read the same
  // text differently: "13/1/96" has no month 13, yet as a time it is 13 o'clock, since reading
  // ends at the '/'. "7:05" has no separator that a date needs.
  const struct {
    const char* text;
    int tDate;
    int tTime;
  } cases[] = {
      {"", 1, 1},
      {"   ", 1, 1},  // a blank field
      {"12/25/96", 1, 1},  // a time reads up to its first non-digit: 12:00
      {"13/1/96", 0, 1},
      {"7:05", 0, 1},
      {"25:00", 0, 0},
      {"abc", 0, 0},  // text that holds no value is no empty field
  };
  for (const auto& c : cases) {
    CDate d(0, 0, 0);
    CTimeOfDay t(0, 0, 0, 0);
    EXPECT_EQ(TCheckDateField(c.text, nullptr, &d), c.tDate) << c.text;
    EXPECT_EQ(TCheckTimeField(c.text, nullptr, &t), c.tTime) << c.text;
  }
  CDate d(0, 0, 0);
  // A field that passes also delivers its value.
  ASSERT_EQ(TCheckDateField("2/29/96", nullptr, &d), 1);
  EXPECT_EQ(d, CDate(1996, 2, 29));
  int n = W95AssertCount();
  EXPECT_EQ(TCheckDateField(nullptr, nullptr, &d), 0);
  EXPECT_EQ(TCheckTimeField("7:00", nullptr, nullptr), 0);
  EXPECT_EQ(W95AssertCount(), n + 2);
}

// Upper and lower case are both taken, as single letters and as words. Leading blanks are not
// skipped and digits are not understood.
TEST(UtilFields, YesNoField) {
  const struct {
    const char* text;
    int t;
    int value;  // -1: unchanged
  } cases[] = {{"", 1, -1},   {"Yes", 1, 1}, {"y", 1, 1},   {"True", 1, 1}, {"t", 1, 1}, {"No", 1, 0},
               {"n", 1, 0},   {"false", 1, 0}, {"F", 1, 0}, {"x", 0, -1},   {" y", 0, -1}, {"1", 0, -1}};
  for (const auto& c : cases) {
    // Neither 0 nor 1, so a field that was empty or refused can be seen to leave the caller's
    // value alone.
    int v = -1;
    EXPECT_EQ(TCheckYesNoField(c.text, nullptr, &v), c.t) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int n = W95AssertCount();
  EXPECT_EQ(TCheckYesNoField("y", nullptr, nullptr), 0);
  EXPECT_EQ(W95AssertCount(), n + 1);
}

// ---- heap blocks --------------------------------------------------------------------------

TEST(UtilHeap, ZeroedBlockAndFreeAndNull) {
  unsigned char* pb = static_cast<unsigned char*>(PvAllocZero(1000));
  ASSERT_NE(pb, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(pb[i], 0) << i;
  void* pv = pb;
  // Takes the address of the pointer so that it can clear the caller's own variable; a second call
  // then finds null and does nothing.
  FreeAndNull(&pv);
  EXPECT_EQ(pv, nullptr);
  FreeAndNull(&pv);  // already null: nothing to free
  EXPECT_EQ(pv, nullptr);

  // Makes the next allocation in PvAllocZero fail, which must come back as null. The fault is
  // cleared right after, or it could reach later tests.
  ASSERT_TRUE(W95FaultsAdd("alloc:PvAllocZero:1"));
  EXPECT_EQ(PvAllocZero(16), nullptr);
  W95FaultsClear();

  int n = W95AssertCount();
  FreeAndNull(nullptr);
  EXPECT_EQ(W95AssertCount(), n + 1);
  EXPECT_STREQ(W95AssertLast(), "pp");
}

TEST(UtilReports, AssertionsNameTheModuleWithoutTheBuildsDirectories) {
  // The machine has to exist before the assertion is raised, since the log is read from it.
  w95test::TempMachine m;
  FreeAndNull(nullptr);
  std::string sLog = m.ReadLog("debug.log");
  // The name follows "file " directly, so a directory in front of it would break the match. The
  // text ends before the line number, which changes with any edit of the module.
  EXPECT_NE(sLog.find("Assertion failed: pp, file UTIL.cpp, line "), std::string::npos) << sLog;
}

// ---- dump lines -----------------------------------------------------------------------------

TEST(UtilDump, LabelledLines) {
  // Each call writes one line: label, colon, blank, value. Times come without hundredths and dates
  // with the short year. An invalid time still gets its line, with nothing after the blank,
  // because its formatted text is empty.
  std::ostringstream os;
  DumpYesNo(os, "Ready", 1);
  DumpYesNo(os, "Done", 0);
  DumpLong(os, "Count", -5);
  // The largest 32-bit unsigned value; printed as a signed number it would come out as -1.
  DumpULong(os, "Size", 4294967295u);
  DumpString(os, "Name", "QXBVOL");
  CTimeOfDay t(7, 5, 9, 3);
  CTimeOfDay tBad(24, 0, 0, 0);
  DumpTime(os, "At", &t);
  DumpTime(os, "Never", &tBad);
  CDate d(1996, 12, 25);
  DumpDate(os, "On", &d);
  EXPECT_EQ(os.str(),
            "Ready: Yes\nDone: No\nCount: -5\nSize: 4294967295\nName: QXBVOL\nAt: 7:05:09\nNever: \nOn: 12/25/96\n");
}

}  // namespace
