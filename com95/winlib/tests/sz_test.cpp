// String functions: tables of cases per group of functions, the fatal
// reports, and the bounded copy of the util header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <w95/assert.h>
#include <w95/faults.h>
#include <w95/testing.h>

#include "SZ.h"
#include "util.h"

using ::testing::HasSubstr;

namespace {

// Death tests run in a child that re-runs the test: the machine (where the
// box of Ensure is logged) is made by the parent only and the child inherits
// it through W95_MACHINE.
class SzDeathTest : public ::testing::Test {
 protected:
  // With the threadsafe style the child starts the test program anew, so SetUp runs there too. The
  // internal flag is empty only in the parent, and in the child m_pMachine stays null. A log read
  // must therefore come after the last EXPECT_DEATH of a test: placed before a later one, it would
  // also run in that one's child and use the null pointer.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) m_pMachine = std::make_unique<w95test::TempMachine>();
  }
  std::unique_ptr<w95test::TempMachine> m_pMachine;
};

// ---- trimming (what the manager engine calls on volume identifiers) ------------

TEST(SzTrim, TrimRightTable) {
  const struct { const char* in; const char* out; } cases[] = {
      {"", ""},         {"   ", ""},        {"\t\n", ""},     {"ab \t", "ab"},
      {"ab", "ab"},     {" a b ", " a b"},  {"x\r\n\v\f", "x"}, {"a\xA0", "a\xA0"},  // 0xA0 is no white space
  };
  for (const auto& c : cases) {
    // strcpy has no bound here, so a new case must be shorter than 16 characters.
    char rg[16];
    strcpy(rg, c.in);
    char* pchEnd = SzTrimRight(rg);
    EXPECT_STREQ(rg, c.out) << "[" << c.in << "]";
    // The return value is the new terminator: "ab \t" is cut to "ab" and gives rg + 2.
    EXPECT_EQ(pchEnd, rg + strlen(c.out));
  }
}

TEST(SzTrim, TrimRightNeverReadsBeforeTheString) {
  // A single blank right after a byte that is not white space: the walk must
  // stop at the string's first character. The string sits at the start of its
  // own heap block so that a read before it is an error under the sanitizer.
  char* rgOuter = new char[3]{'x', ' ', '\0'};
  char* sz = rgOuter + 1;
  EXPECT_EQ(SzLastNonSpace(sz), sz + 1);  // the NUL: all white space
  // The text becomes empty, so the new end is the string's own start, and the x in front of it
  // must be untouched.
  EXPECT_EQ(SzTrimRight(sz), sz);
  EXPECT_EQ(sz[0], '\0');
  EXPECT_EQ(rgOuter[0], 'x');
  delete[] rgOuter;
  // Here the blank is the first byte of the block itself, so one step too far back leaves the
  // allocation; in the block above it would land on the x.
  char* szAlone = new char[2]{' ', '\0'};
  EXPECT_EQ(SzTrimRight(szAlone), szAlone);
  delete[] szAlone;
}

TEST(SzTrim, TrimLeftTrimAndCollapse) {
  // Collapsing is not trimming: leading white space goes, but a trailing run shrinks to one blank,
  // so "  a  b  " becomes "a b " and not "a b".
  const struct { const char* in; const char* left; const char* both; const char* collapsed; } cases[] = {
      {"", "", "", ""},
      {"  a  b  ", "a  b  ", "a  b", "a b "},
      {"\t\nx", "x", "x", "x"},
      {"abc", "abc", "abc", "abc"},
      {"   ", "", "", ""},
  };
  for (const auto& c : cases) {
    char rg[16];
    strcpy(rg, c.in);
    // Left trimming moves the text to the front of the buffer rather than returning a pointer into
    // it; the returned pointer is the end of the moved text.
    EXPECT_EQ(SzTrimLeft(rg), rg + strlen(c.left));
    EXPECT_STREQ(rg, c.left);
    // The calls edit rg, so the input is put back before each one.
    strcpy(rg, c.in);
    EXPECT_EQ(SzTrim(rg), rg + strlen(c.both));
    EXPECT_STREQ(rg, c.both);
    char rgOut[16];
    EXPECT_EQ(SzCollapseSpace(c.in, rgOut), rgOut + strlen(c.collapsed));
    EXPECT_STREQ(rgOut, c.collapsed);
    strcpy(rg, c.in);
    SzCollapseSpace(rg, rg);  // in place
    EXPECT_STREQ(rg, c.collapsed);
  }
}

// ---- the bounded copy ------------------------------------------------------------

TEST(SzCopyN, CopiesAtMostNMinusOneAndWritesAllNBytes) {
  // cNulAfter is n less the length of out: "ab" with n 5 must give NULs at rg[2] to rg[4] and
  // leave rg[5] alone. As rg[n] is read as a guard, n may be 7 at most with this buffer of 8.
  const struct { const char* src; int n; const char* out; int cNulAfter; } cases[] = {
      {"abcdefg", 5, "abcd", 1}, {"ab", 5, "ab", 3}, {"", 3, "", 3}, {"abc", 1, "", 1}, {"abcd", 5, "abcd", 1},
  };
  for (const auto& c : cases) {
    char rg[8];
    // The filler makes both faults visible: a missing NUL within n and a write beyond n.
    memset(rg, '#', sizeof rg);
    EXPECT_EQ(SzCopyN(rg, c.src, c.n), rg);
    EXPECT_STREQ(rg, c.out);
    size_t cch = strlen(c.out);
    for (int i = 0; i < c.cNulAfter; ++i) EXPECT_EQ(rg[cch + i], '\0') << c.src << " " << i;
    EXPECT_EQ(rg[c.n], '#') << "wrote past n for " << c.src;
  }
  // With n 0 not even a terminator is written, so the destination may be left without one.
  char rg[2] = {'#', '#'};
  EXPECT_EQ(SzCopyN(rg, "abc", 0), rg);
  EXPECT_EQ(rg[0], '#');
}

TEST(SzCopyN, NullPointersAreAssertedAndNothingIsWritten) {
  // The count is compared as a difference, so assertions counted before this test do not matter.
  int nBefore = W95AssertCount();
  char rg[4] = "xyz";
  EXPECT_EQ(SzCopyN(rg, nullptr, 4), rg);
  EXPECT_STREQ(rg, "xyz");
  // The text of the failed condition is compared, so renaming the parameter or rewording the
  // condition in the function breaks this test.
  EXPECT_STREQ(W95AssertLast(), "kszSrc != 0");
  EXPECT_EQ(SzCopyN(nullptr, "abc", 4), nullptr);
  EXPECT_STREQ(W95AssertLast(), "szDest != 0");
  EXPECT_EQ(W95AssertCount(), nBefore + 2);
}

// ---- copying, appending, inserting ------------------------------------------------

TEST(SzCopying, CopyFamilyReturnsTheNewEnd) {
  char rg[32];
  // The source comes first and the destination second, the reverse of strcpy.
  EXPECT_EQ(SzCopy("abc", rg), rg + 3);
  EXPECT_EQ(SzAppend("de", rg), rg + 5);
  EXPECT_STREQ(rg, "abcde");
  EXPECT_EQ(SzLen(rg), 5u);
  EXPECT_EQ(SzFindEnd(rg), rg + 5);
  // Moving left by one: "bcde" lands on rg, and its terminator is at rg + 4.
  EXPECT_EQ(SzCopy(rg + 1, rg), rg + 4);  // overlapping
  EXPECT_STREQ(rg, "bcde");
  strcpy(rg, "ab");
  // Moving right by one: a plain forward byte copy would write 'a' over the 'b' before reading it,
  // then over the NUL, and never find the end. The source must be saved from that, for instance by
  // copying backwards.
  EXPECT_EQ(SzCopy(rg, rg + 1), rg + 3);  // overlapping the other way
  EXPECT_STREQ(rg, "aab");

  // n counts characters without the terminator, unlike the n of SzCopyN: n 3 stores "abc" and a
  // NUL, four bytes, and n 0 still stores the NUL.
  const struct { int n; const char* src; const char* out; } maxes[] = {{3, "abcdef", "abc"}, {10, "ab", "ab"}, {0, "ab", ""}};
  for (const auto& c : maxes) {
    memset(rg, '#', sizeof rg);
    EXPECT_EQ(SzCopyMax(c.n, c.src, rg), rg + strlen(c.out));
    EXPECT_STREQ(rg, c.out);
  }

  strcpy(rg, "world");
  // Unlike the copy functions above, the result is one past the terminator: 11 characters, the NUL
  // at rg + 11, so rg + 12.
  EXPECT_EQ(SzPrepend("hello ", rg), rg + 12);  // just past the new NUL
  EXPECT_STREQ(rg, "hello world");
  strcpy(rg, "ab");
  // The same rule holds here: 3 blanks and 2 letters put the NUL at rg + 5.
  EXPECT_EQ(SzInsertSpaces(3, rg), rg + 6);
  EXPECT_STREQ(rg, "   ab");
}

TEST(SzCopying, DeleteLeftTable) {
  // A count at or above the length empties the string, and zero or a negative count leaves it as
  // it was.
  const struct { int n; const char* in; const char* out; } cases[] = {
      {2, "abcde", "cde"}, {5, "abcde", ""}, {9, "abcde", ""}, {0, "abc", "abc"}, {-1, "abc", "abc"}, {1, "", ""},
  };
  for (const auto& c : cases) {
    char rg[8];
    strcpy(rg, c.in);
    EXPECT_EQ(SzDeleteLeft(c.n, rg), rg + strlen(c.out)) << c.n << " " << c.in;
    EXPECT_STREQ(rg, c.out);
  }
}

TEST(SzCopying, ArrayStats) {
  char a[] = "ab", b[] = "", c[] = "wxyz";
  // The null pointer ends the array; an empty string such as b does not, and it is counted.
  char* rgsz[] = {a, b, c, nullptr};
  int cStrings = -1;
  unsigned cchLongest = 99, cchTotal = 99;
  // The result is the address of the null entry. The total is 2 + 0 + 4 = 6, without terminators.
  EXPECT_EQ(SzArrayStats(rgsz, &cStrings, &cchLongest, &cchTotal), rgsz + 3);
  EXPECT_EQ(cStrings, 3);
  EXPECT_EQ(cchLongest, 4u);
  EXPECT_EQ(cchTotal, 6u);
  // An empty array must overwrite the earlier results with zeros, which is why the same variables
  // are used again.
  char* rgszEmpty[] = {nullptr};
  EXPECT_EQ(SzArrayStats(rgszEmpty, &cStrings, &cchLongest, &cchTotal), rgszEmpty);
  EXPECT_EQ(cStrings + static_cast<int>(cchLongest + cchTotal), 0);
}

// ---- searches --------------------------------------------------------------------

TEST(SzSearch, CharacterSearchesTable) {
  const char* sz = "a.b.c";
  char* pch = reinterpret_cast<char*>(1);
  EXPECT_EQ(TSzFindChar('.', sz, &pch), 1);
  EXPECT_EQ(pch, sz + 1);
  // A miss does not leave the pointer alone: it replaces the earlier hit with null.
  EXPECT_EQ(TSzFindChar('x', sz, &pch), 0);
  EXPECT_EQ(pch, nullptr);
  EXPECT_EQ(TSzFindLastChar('.', sz, &pch), 1);
  EXPECT_EQ(pch, sz + 3);
  EXPECT_EQ(TSzFindLastChar('x', sz, &pch), 0);
  EXPECT_EQ(pch, nullptr);
  EXPECT_EQ(TSzFindChar(0, sz, &pch), 0);  // the NUL is no character of the string

  // Occurrences count from 1. With fewer than n of them the result is the terminator, position 5,
  // and never null.
  const struct { int n; int ch; int pos; } nth[] = {{1, '.', 1}, {2, '.', 3}, {3, '.', 5}, {1, 'c', 4}, {1, 'q', 5}};
  for (const auto& c : nth) EXPECT_EQ(SzFindNthChar(c.n, c.ch, sz), sz + c.pos) << c.n << " " << char(c.ch);
  EXPECT_EQ(SzFindCharOrEnd('b', sz), sz + 2);
  EXPECT_EQ(SzFindCharOrEnd('q', sz), sz + 5);
  EXPECT_EQ(SzFindLastCharOrEnd('.', sz), sz + 3);
  EXPECT_EQ(SzFindLastCharOrEnd('q', sz), sz + 5);
  EXPECT_EQ(NCountChar('.', sz), 2);
  EXPECT_EQ(NCountChar('q', sz), 0);
  // The literal is in two parts because a hex escape takes every hex digit that follows: written
  // as one, the 'b' would become part of the escape.
  const char* szHigh = "a\xE9" "b\xE9";
  EXPECT_EQ(NCountChar(0xE9, szHigh), 2);  // a code given as 0..255 finds the signed character
  EXPECT_EQ(SzFindCharOrEnd(static_cast<char>(0xE9), szHigh), szHigh + 1);
}

TEST(SzSearch, ClassSearchesTable) {
  // function, text, expected position
  typedef char* (*PFN)(const char*);
  // On a miss pos is the length of the text. A blank is narrower than a space: FindBlank passes
  // the newline in "a\nb\tc" and stops at the tab, while FindSpace stops even at a vertical tab.
  // Bytes such as 0xE9 do not count as alphanumeric.
  const struct { PFN pfn; const char* name; const char* sz; int pos; } cases[] = {
      {SzFindSpace, "FindSpace", "ab\vc d", 2},   {SzFindSpace, "FindSpace", "abc", 3},
      {SzFindBlank, "FindBlank", "a\nb\tc", 3},   {SzFindBlank, "FindBlank", "a\nb", 3},
      {SzFindLineEnd, "FindLineEnd", "ab\tc\rd", 4}, {SzFindLineEnd, "FindLineEnd", "a b", 3},
      {SzSkipSpace, "SkipSpace", " \t\n x", 4},  {SzSkipSpace, "SkipSpace", "   ", 3},
      {SzSkipAlnum, "SkipAlnum", "ab12_c", 4},   {SzSkipAlnum, "SkipAlnum", "a\xE9", 1},
      {SzFindAlnum, "FindAlnum", "-+ 9a", 3},    {SzFindAlnum, "FindAlnum", "\xC0\xE9 ", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pfn(c.sz) - c.sz, c.pos) << c.name << " on [" << c.sz << "]";
}

TEST(SzSearch, SubstringSearches) {
  // A miss gives the length and an empty pattern matches at 0. "aab" in "aaab" fails at 0 after
  // two equal characters, so the search must resume at 1 and not behind the part already compared.
  // Case is ignored for ASCII letters only: 0xE9 does not match 0xC9.
  const struct { const char* pat; const char* sz; int pos; int posNoCase; } cases[] = {
      {"bc", "abcbc", 1, 1}, {"BC", "abcbc", 5, 1}, {"", "abc", 0, 0}, {"abcd", "abc", 3, 3},
      {"c", "abc", 2, 2},    {"x", "", 0, 0},        {"aab", "aaab", 1, 1}, {"\xE9", "a\xC9", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SzFindSz(c.pat, c.sz) - c.sz, c.pos) << c.pat << " in " << c.sz;
    EXPECT_EQ(SzFindSzNoCase(c.pat, c.sz) - c.sz, c.posNoCase) << c.pat << " in " << c.sz;
  }
}

// ---- comparisons -------------------------------------------------------------------

TEST(SzCompare, EqualityFamilyTable) {
  const struct {
    const char* a; int n; const char* b;
    int eq, eqNoCase, eqLen, eqLenNoCase, eqN, eqNNoCase, prefix, prefixNoCase;
  } cases[] = {
      {"abc", 3, "abc", 1, 1, 1, 1, 1, 1, 1, 1},
      {"abc", 3, "ABC", 0, 1, 0, 1, 0, 1, 0, 1},
      {"ab", 2, "abc", 0, 0, 1, 1, 1, 1, 1, 1},    // ab is 2 long and equals the first 2 of abc
      {"abc", 2, "abx", 0, 0, 0, 0, 1, 1, 0, 0},   // ksz1 longer than n: not EqualLen
      {"a", 3, "a", 1, 1, 0, 0, 1, 1, 1, 1},       // both end before n
      {"a", 3, "ab", 0, 0, 0, 0, 0, 0, 1, 1},      // one ends before n
      {"", 0, "x", 0, 0, 1, 1, 1, 1, 1, 1},
      {"abc", 3, "ab", 0, 0, 0, 0, 0, 0, 0, 0},    // longer than the second: no prefix
  };
  for (const auto& c : cases) {
    // The expectations below do not name their strings, so the trace tells which row failed.
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " n=" + std::to_string(c.n));
    EXPECT_EQ(TSzEqual(c.a, c.b), c.eq);
    EXPECT_EQ(TSzEqualNoCase(c.a, c.b), c.eqNoCase);
    // EqualLen asks that a be exactly n characters long and equal the first n of b. EqualN
    // compares at most n characters and stops where both end. So "a", 3, "a" passes EqualN but not
    // EqualLen. Mind the place of n: second here, first in EqualN.
    EXPECT_EQ(TSzEqualLen(c.a, c.n, c.b), c.eqLen);
    EXPECT_EQ(TSzEqualLenNoCase(c.a, c.n, c.b), c.eqLenNoCase);
    EXPECT_EQ(TSzEqualN(c.n, c.a, c.b), c.eqN);
    EXPECT_EQ(TSzEqualNNoCase(c.n, c.a, c.b), c.eqNNoCase);
    EXPECT_EQ(TSzPrefix(c.a, c.b), c.prefix);
    EXPECT_EQ(TSzPrefixNoCase(c.a, c.b), c.prefixNoCase);
  }
}

TEST(SzCompare, CompareGivesPositionOfFirstDifference) {
  // The size of the result is the position of the first difference, counted from 1, with the
  // terminator taking part: "abcd" against "abc" differs at 4. The sign tells which string is
  // greater. Bytes compare as unsigned, so 0x80 is above 0x7F; as signed values the last case
  // would give -2.
  const struct { const char* a; const char* b; int n; } cases[] = {
      {"abc", "abd", -3}, {"abcd", "abc", 4}, {"abc", "abcd", -4}, {"abc", "abc", 0},
      {"", "", 0},        {"", "a", -1},      {"b", "a", 1},        {"a\x80", "a\x7F", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(NSzCompare(c.a, c.b), c.n) << c.a << " " << c.b;
}

TEST(SzCompare, WordEqualAndLookup) {
  // The word must end in the text as well: a comma, a blank or a hyphen ends it, but in "copyfile"
  // another letter follows. Case is ignored here, unlike in TSzLookup below.
  const struct { const char* word; const char* sz; int t; } cases[] = {
      {"COPY", "copy file", 1}, {"copy", "COPY,x", 1}, {"COPY", "copyfile", 0}, {"COPY", "cop", 0},
      {"", " x", 1},            {"A1", "a1-", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(TSzWordEqual(c.word, c.sz), c.t) << c.word << " " << c.sz;

  const char* rgksz[] = {"one", "two", "three"};
  int i = -1;
  EXPECT_EQ(TSzLookup("two", 3, rgksz, &i), 1);
  EXPECT_EQ(i, 1);
  // The index is set back to -1 so that the check after the two misses proves that a miss stores
  // nothing.
  i = -1;
  EXPECT_EQ(TSzLookup("three", 2, rgksz, &i), 0);  // only c strings are looked at
  EXPECT_EQ(TSzLookup("TWO", 3, rgksz, &i), 0);
  EXPECT_EQ(i, -1);
}

TEST(SzCase, LowerUpperReplace) {
  char rg[16];
  // '[' and '{' come directly after 'Z' and 'z' in ASCII, so a range test that is off by one would
  // change them. The byte 0xE9 must also stay as it is.
  strcpy(rg, "aZ9[\xE9{");
  EXPECT_EQ(SzUpper(rg), rg + 6);
  EXPECT_STREQ(rg, "AZ9[\xE9{");
  EXPECT_EQ(SzLower(rg), rg + 6);
  EXPECT_STREQ(rg, "az9[\xE9{");
  strcpy(rg, "a\\b\\c");
  EXPECT_EQ(SzReplaceChar('\\', '/', rg), rg + 5);
  EXPECT_STREQ(rg, "a/b/c");
}

// ---- number parsing ----------------------------------------------------------------

TEST(SzNumbers, ParseTable) {
  // cchUsed ends at the last digit: "  -42  " uses 5 characters, yet counts as whole because only
  // white space follows. A sign needs its digit directly after it, so " - 5" reads nothing and
  // uses 0. 4294967297 is 2 to the 32nd plus 1, hence 1.
  const struct { const char* sz; bool fRead; i32 l; int cchUsed; bool fWhole; } cases[] = {
      {"123", true, 123, 3, true},          {"  -42  ", true, -42, 5, true},
      {"12ab", true, 12, 2, false},         {"abc", false, 0, 0, false},
      {"-", false, 0, 0, false},            {"", false, 0, 0, false},
      {" - 5", false, 0, 0, false},         {"0", true, 0, 1, true},
      {"2147483647", true, 2147483647, 10, true},
      {"4294967297", true, 1, 10, true},    // no overflow check: the value wraps
      {"-2147483648", true, INT32_MIN, 11, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sz);
    // No row yields 777, so finding it afterwards proves that nothing was stored.
    i32 l = 777;
    EXPECT_EQ(SzToL(c.sz, &l), c.sz + c.cchUsed);
    EXPECT_EQ(l, c.fRead ? c.l : 777);
    l = 777;
    // TSzToL returns 1 only when the whole text is a number: "12ab" returns 0 although 12 is
    // stored.
    EXPECT_EQ(TSzToL(c.sz, &l), c.fWhole ? 1 : 0);
    EXPECT_EQ(l, c.fRead ? c.l : 777);  // stored whenever a number was read
    char* pchEnd = nullptr;
    // TSzToLEnd is satisfied with a number at the start, so "12ab" returns 1 here. The end pointer
    // is checked only when a number was read.
    EXPECT_EQ(TSzToLEnd(c.sz, &pchEnd, &l), c.fRead ? 1 : 0);
    if (c.fRead) {
      EXPECT_EQ(pchEnd, c.sz + c.cchUsed);
    }
  }
}

TEST(SzNumbers, ShortAndBaseVariants) {
  i16 s = 5;
  // No range check for the short form either: 70000 - 65536 leaves 4464 and the call still
  // succeeds.
  EXPECT_EQ(TSzToS("70000", &s), 1);
  EXPECT_EQ(s, static_cast<i16>(70000));
  s = 5;
  EXPECT_EQ(TSzToS("12 x", &s), 0);
  EXPECT_EQ(s, 5);  // stored on success only
  const char* sz = " -7z";
  EXPECT_EQ(SzToS(sz, &s), sz + 3);
  EXPECT_EQ(s, -7);
  char* pchEnd = nullptr;
  EXPECT_EQ(TSzToSEnd("33;", &pchEnd, &s), 1);
  EXPECT_EQ(s, 33);

  // Reading stops at the first character that is no digit of the base: "1012" in base 2 reads 101,
  // which is 5, and "779" in base 8 reads 7 * 8 + 7 = 63. Letters of both cases serve as digits,
  // up to z for 35: "zz" is 35 * 36 + 35 = 1295.
  const struct { int base; const char* sz; i32 l; int cchUsed; } bases[] = {
      {16, "ff", 255, 2}, {16, "-1A", -26, 3}, {2, "1012", 5, 3}, {8, "779", 63, 2},  // 9 is no octal digit
      {36, "zz", 1295, 2}, {10, "99x", 99, 2},
  };
  for (const auto& c : bases) {
    i32 l = 0;
    EXPECT_EQ(SzToLBase(c.base, c.sz, &l), c.sz + c.cchUsed) << c.base << " " << c.sz;
    EXPECT_EQ(l, c.l) << c.base << " " << c.sz;
  }
  const char* szHex = "7fff";
  EXPECT_EQ(SzToSBase(16, szHex, &s), szHex + 4);
  EXPECT_EQ(s, 0x7FFF);

  int nBefore = W95AssertCount();
  i32 l = 3;
  const char* szBad = "11";
  EXPECT_EQ(SzToLBase(1, szBad, &l), szBad);  // no base 1: nothing read
  EXPECT_EQ(l, 3);
  EXPECT_EQ(W95AssertCount(), nBefore + 1);

  double d = 0;
  EXPECT_EQ(TSzToD("2.5e1", &d), 1);
  EXPECT_DOUBLE_EQ(d, 25.0);
  // Text without a number also returns 1 and stores 0.0, so a caller cannot tell it from a real
  // zero by the return value.
  EXPECT_EQ(TSzToD("junk", &d), 1);
  EXPECT_DOUBLE_EQ(d, 0.0);
}

// ---- number formatting ---------------------------------------------------------------

TEST(SzFormat, LToSzTable) {
  // The fill goes in front of the sign, so -42 in five positions is "00-42". A fill of NUL means
  // no padding, and the end returned is then that of the shorter text. INT32_MIN is not formatted
  // as a number but as "N/A", padded like any other value.
  const struct { i32 l; char fill; int cch; const char* out; int cchRet; } cases[] = {
      {-42, '0', 5, "00-42", 5},  {-42, '\0', 5, "-42", 3},  {42, ' ', 5, "   42", 5},
      {0, ' ', 1, "0", 1},        {0, '\0', 3, "0", 1},      {12345, '*', 5, "12345", 5},
      {INT32_MAX, ' ', 10, "2147483647", 10},
      {INT32_MIN, '-', 5, "--N/A", 5},  {INT32_MIN, '\0', 5, "N/A", 3},  {INT32_MIN, ' ', 3, "N/A", 3},
  };
  for (const auto& c : cases) {
    char rg[16];
    memset(rg, '#', sizeof rg);
    EXPECT_EQ(LToSz(c.l, c.fill, c.cch, rg), rg + c.cchRet) << c.l;
    EXPECT_STREQ(rg, c.out);
  }
  char rg[8];
  // The smallest i16 is an ordinary number here; only INT32_MIN becomes "N/A".
  EXPECT_EQ(SToSz(-32768, ' ', 6, rg), rg + 6);
  EXPECT_STREQ(rg, "-32768");
}

TEST(SzFormat, BaseFormattingAndCharacters) {
  const struct { i32 l; char fill; int cch; int base; const char* out; } cases[] = {
      {255, '0', 4, 16, "00FF"}, {5, '\0', 8, 2, "101"}, {35, ' ', 2, 36, " Z"},
      {-1, '0', 8, 16, "FFFFFFFF"},  // a negative value as its 32-bit pattern
      {0, ' ', 1, 8, "0"},
  };
  for (const auto& c : cases) {
    char rg[40];
    LToSzBase(c.l, c.fill, c.cch, c.base, rg);
    EXPECT_STREQ(rg, c.out) << c.l << " base " << c.base;
  }
  char rg[40] = "keep";
  // A short is taken as its 16-bit pattern: widened to 32 bits, -1 would need eight digits and
  // overflow the field of four.
  EXPECT_EQ(SToSzBase(-1, '0', 4, 16, rg), rg + 4);
  EXPECT_STREQ(rg, "FFFF");
  int nBefore = W95AssertCount();
  // A wrong base is asserted and not fatal: the call returns, and the old "FFFF" in the buffer is
  // replaced by an empty string.
  EXPECT_EQ(LToSzBase(9, ' ', 4, 37, rg), rg);  // base outside 2..36
  EXPECT_STREQ(rg, "");
  EXPECT_EQ(W95AssertCount(), nBefore + 1);

  // A character takes two positions before any further fill. Control codes from 1 to 31 show as a
  // caret and the code plus 64: 31 gives 95, '_'. NUL, 127 and higher bytes show as two hex
  // digits. A printable character is itself with one fill in front, so a blank filled with '.' is
  // ". ".
  const struct { int ch; char fill; int cch; const char* out; } chars[] = {
      {1, ' ', 4, "  ^A"},  {0xE9, ' ', 4, "  E9"}, {'x', '.', 3, "..x"}, {0, ' ', 2, "00"},
      {127, ' ', 2, "7F"},  {31, '-', 2, "^_"},    {static_cast<char>(0x80), ' ', 3, " 80"}, {' ', '.', 2, ". "},
  };
  for (const auto& c : chars) {
    char rgc[8];
    EXPECT_EQ(ChToSz(c.ch, c.fill, c.cch, rgc), rgc + c.cch) << c.ch;
    EXPECT_STREQ(rgc, c.out) << c.ch;
  }
}

TEST_F(SzDeathTest, FieldOverflowsAreFatalAndWriteNothingBeforeTheField) {
  EXPECT_DEATH(
      {
        char rg[8];
        LToSz(123456, ' ', 5, rg);
      },
      "File:SZ\\.cpp Line: [0-9]+\nLToSz : Field Width Overflow");
  // Four digits and the sign make five positions in a field of four.
  EXPECT_DEATH(
      {
        char rg[8];
        LToSz(-1234, '0', 4, rg);  // the sign needs a position too
      },
      "LToSz : Field Width Overflow");
  EXPECT_DEATH(
      {
        char rg[8];
        LToSz(INT32_MIN, ' ', 2, rg);  // "N/A" does not fit two positions
      },
      "LToSz : Field Width Overflow");
  // 256 is 100 in base 16, three digits for two positions. The message names LToSz here and for
  // ChToSz below too, so the pattern does not tell which function was called.
  EXPECT_DEATH(
      {
        char rg[8];
        LToSzBase(256, ' ', 2, 16, rg);
      },
      "LToSz : Field Width Overflow");
  EXPECT_DEATH(
      {
        char rg[8];
        ChToSz('a', ' ', 1, rg);  // the two positions of the character
      },
      "LToSz : Field Width Overflow");
}

// ---- justification ----------------------------------------------------------------

TEST(SzJustify, JustifyTable) {
  // Only left justification cuts a text that is too long: "abcdef" in 4 becomes "abcd", while the
  // other two leave it whole and return its real end. An odd rest goes to the right when centring:
  // "ab" in 5 has three fills, one before and two after.
  const struct { const char* in; int cch; const char* right; int retR; const char* left; const char* center; int retC; } cases[] = {
      {"ab", 5, "...ab", 5, "ab...", ".ab..", 5},
      {"abc", 3, "abc", 3, "abc", "abc", 3},
      {"abcdef", 4, "abcdef", 6, "abcd", "abcdef", 6},  // longer than the field
      {"", 2, "..", 2, "..", "..", 2},
      {"a", 4, "...a", 4, "a...", ".a..", 4},
  };
  for (const auto& c : cases) {
    char rg[16];
    strcpy(rg, c.in);
    EXPECT_EQ(SzJustifyRight(c.cch, '.', rg), rg + c.retR) << c.in;
    EXPECT_STREQ(rg, c.right);
    strcpy(rg, c.in);
    // Left justification always ends at the field width, so the table has no column for its return
    // value.
    EXPECT_EQ(SzJustifyLeft(c.cch, '.', rg), rg + c.cch) << c.in;
    EXPECT_STREQ(rg, c.left);
    strcpy(rg, c.in);
    EXPECT_EQ(SzCenter(c.cch, '.', rg), rg + c.retC) << c.in;
    EXPECT_STREQ(rg, c.center);
  }
}

// ---- replacing -----------------------------------------------------------------------

TEST(SzReplace, ReplaceAllTable) {
  // A cMax of 0 means no limit, and the result is the number of replacements. Matches do not
  // overlap: "banana" without each "an" loses two pairs and leaves "ba".
  const struct { const char* find; const char* repl; int cMax; const char* in; const char* out; int c; } cases[] = {
      {"a", "xy", 0, "banana", "bxynxynxy", 3},
      {"an", "", 0, "banana", "ba", 2},
      {"a", "aa", 0, "aaa", "aaaaaa", 3},      // the search goes on after the inserted text
      {"a", "b", 2, "aaaa", "bbaa", 2},
      {"zz", "y", 0, "abc", "abc", 0},
      {"abc", "X", 0, "abcabc", "XX", 2},
  };
  for (const auto& c : cases) {
    char rg[32];
    strcpy(rg, c.in);
    EXPECT_EQ(NSzReplaceAll(c.find, c.repl, c.cMax, sizeof rg, rg), c.c) << c.in;
    EXPECT_STREQ(rg, c.out);
  }
  char rg[8] = "abc";
  int nBefore = W95AssertCount();
  EXPECT_EQ(NSzReplaceAll("", "x", 0, sizeof rg, rg), 0);  // an empty pattern would never end
  EXPECT_EQ(W95AssertCount(), nBefore + 1);
  // Exactly filling the buffer but one: allowed.
  strcpy(rg, "ab");
  // The 'b' is replaced by five characters, so the text grows from 2 to 6 and still fits with its
  // terminator.
  EXPECT_EQ(NSzReplaceAll("b", "bcdef", 0, sizeof rg, rg), 1);
  EXPECT_STREQ(rg, "abcdef");
}

TEST_F(SzDeathTest, ReplacementThatWouldFillTheBufferIsFatal) {
  // The box of Ensure is logged and answered; the process then aborts.
  EXPECT_DEATH(
      {
        char rg[8] = "abc";
        NSzReplaceAll("c", "cdefg", 0, sizeof rg, rg);  // 7 characters in a buffer of 8: allowed...
        NSzReplaceAll("g", "gh", 0, sizeof rg, rg);     // ...8 characters: fatal
      },
      "");
  // The pattern above is empty because the message goes to the box log and not to stderr. The
  // parent can read it, since the child wrote it to the machine it inherited.
  std::string sLog = m_pMachine->ReadLog("messagebox.log");
  // This is the source text of the condition, spacing included, so reformatting that line in the
  // function breaks the test.
  EXPECT_THAT(sLog, HasSubstr("Ensure() failed: strlen(txtD)< cchMax, file "));
  EXPECT_THAT(sLog, HasSubstr("Ensure Error"));
}

// ---- escapes -----------------------------------------------------------------------------

TEST(SzEscape, EscapeTable) {
  // An escape returns its code plus 256, which keeps "~~" (382) apart from a plain tilde (126).
  // Subtract 256 to get the code; masking a bit does not work, since "~400" gives 256 + 256 = 512,
  // where that bit is clear. In "~0128" the digits 012 make 10 and the 8 stays unread.
  const struct { const char* sz; int value; int cchAdvance; } cases[] = {
      {"~101", 65 + 256, 4}, {"x", 'x', 1},        {"~n", 10 + 256, 2}, {"~t", 9 + 256, 2},
      {"~b", 8 + 256, 2},    {"~f", 12 + 256, 2},  {"~r", 13 + 256, 2}, {"~~", '~' + 256, 2},
      {"~q", 'q' + 256, 2},  {"~7x", 7 + 256, 2},  {"~0128", 10 + 256, 4},  // at most three octal digits
      {"~8", '8' + 256, 2},  {"\xE9", 0xE9, 1},    {"~", '~', 1},       // a trailing tilde stays plain
      {"~777", 0777 + 256, 4},  {"~400", 0400 + 256, 4},  // three octal digits reach past a byte
  };
  for (const auto& c : cases) {
    // The function moves the caller's pointer, so each case starts with a fresh one.
    const char* pch = c.sz;
    EXPECT_EQ(NEscapeChar(&pch), c.value) << c.sz;
    EXPECT_EQ(pch - c.sz, c.cchAdvance) << c.sz;
  }
}

// ---- heap copy and words ----------------------------------------------------------------

TEST(SzWord, WordsTable) {
  const char* sz = "one \"two three\" four";
  // Words count from 0, a quoted part is one word without its quotes, and an index past the last
  // word gives an empty string.
  const struct { int i; const char* word; } cases[] = {{0, "one"}, {1, "two three"}, {2, "four"}, {3, ""}, {5, ""}};
  for (const auto& c : cases) EXPECT_STREQ(SzWord(c.i, sz), c.word) << c.i;
  EXPECT_STREQ(SzWord(0, "  \t lead"), "lead");
  EXPECT_STREQ(SzWord(0, ""), "");
  EXPECT_STREQ(SzWord(0, "\"\""), "");
  EXPECT_STREQ(SzWord(-1, "\"quoted\" word"), "");
  // The word starting at the quote is "b c"d up to the blank; dropping its first and last
  // character, the quote and the d, leaves b c".
  EXPECT_STREQ(SzWord(1, "a \"b c\"d e"), "b c\"");  // the word runs to white space; its ends are dropped
  // The longest word accepted: the check wants a length below sizeof szWord - 1, and 254 passes
  // while the 255 of the death test below does not.
  std::string sLong(254, 'w');
  EXPECT_EQ(std::string(SzWord(0, sLong.c_str())), sLong);
}

TEST_F(SzDeathTest, WordFaultsAreFatal) {
  // The unmatched quote is reported on stderr with the whole text, while the overlong word below
  // is reported through the box log.
  EXPECT_DEATH(SzWord(1, "a \"open quote"), "202 - unmatched quote in 'a \"open quote'");
  std::string sLong(255, 'w');
  EXPECT_DEATH(SzWord(0, sLong.c_str()), "");
  EXPECT_THAT(m_pMachine->ReadLog("messagebox.log"),
              HasSubstr("Ensure() failed: szEnd-szStart < sizeof szWord-1, file "));
}

TEST(SzHeap, HeapCopy) {
  char* sz = SzToHeap("copy me");
  ASSERT_NE(sz, nullptr);
  EXPECT_STREQ(sz, "copy me");
  // The caller owns the copy and releases it with free, so the function must keep allocating with
  // malloc or its kin.
  free(sz);
}

TEST_F(SzDeathTest, HeapCopyWithoutMemoryIsFatal) {
  // The fault is added inside the statement, so it takes effect in the child only and later
  // allocations of the parent are not touched.
  EXPECT_DEATH(
      {
        W95FaultsAdd("alloc:SzToHeap:1");
        SzToHeap("x");
      },
      "Malloc failure on SzToHeap");
}

}  // namespace
