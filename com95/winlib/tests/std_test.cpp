// Standard helpers: character classes, memory helpers, the fatal message with
// its abort functions, the checked allocation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <w95/faults.h>

#include "STD.h"

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fixture for the tests that end a process. Each EXPECT_DEATH statement runs in a child process,
// so the reporting flag and the abort table it changes there do not carry over into the next
// check. The threadsafe style starts the test program afresh for the child instead of only forking
// it.
class StdDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---- character classes --------------------------------------------------------

TEST(StdCharClass, ClassesOfBoundaryCodes) {
  // code, upper, lower, digit, alpha, alnum, blank, line end, space, print
  struct Row {
    int ch;
    int up, lo, dig, alp, aln, bl, le, sp, pr;
  };
  // Each class is probed at its first and last code and at the neighbours just outside: '/' and
  // ':' enclose the digits, '@' and '[' the upper case, '`' and '{' the lower case, 8 and 14 the
  // control codes that count as white space.
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},     {8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {9, 0, 0, 0, 0, 0, 1, 0, 1, 0},     {10, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {11, 0, 0, 0, 0, 0, 0, 1, 1, 0},    {12, 0, 0, 0, 0, 0, 0, 1, 1, 0},
      {13, 0, 0, 0, 0, 0, 0, 1, 1, 0},    {14, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {31, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {32, 0, 0, 0, 0, 0, 1, 0, 1, 1},
      {33, 0, 0, 0, 0, 0, 0, 0, 0, 1},    {'/', 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {'0', 0, 0, 1, 0, 1, 0, 0, 0, 1},   {'9', 0, 0, 1, 0, 1, 0, 0, 0, 1},
      {':', 0, 0, 0, 0, 0, 0, 0, 0, 1},   {'@', 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {'A', 1, 0, 0, 1, 1, 0, 0, 0, 1},   {'Z', 1, 0, 0, 1, 1, 0, 0, 0, 1},
      {'[', 0, 0, 0, 0, 0, 0, 0, 0, 1},   {'`', 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {'a', 0, 1, 0, 1, 1, 0, 0, 0, 1},   {'z', 0, 1, 0, 1, 1, 0, 0, 0, 1},
      {'{', 0, 0, 0, 0, 0, 0, 0, 0, 1},   {126, 0, 0, 0, 0, 0, 0, 0, 0, 1},
      {127, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ch);
    EXPECT_EQ(TIsUpper(r.ch), r.up);
    EXPECT_EQ(TIsLower(r.ch), r.lo);
    EXPECT_EQ(TIsDigit(r.ch), r.dig);
    EXPECT_EQ(TIsAlpha(r.ch), r.alp);
    EXPECT_EQ(TIsAlnum(r.ch), r.aln);
    EXPECT_EQ(TIsBlank(r.ch), r.bl);
    EXPECT_EQ(TIsLineEnd(r.ch), r.le);
    EXPECT_EQ(TIsSpace(r.ch), r.sp);
    EXPECT_EQ(TIsPrint(r.ch), r.pr);
  }
}

TEST(StdCharClass, HighCharactersBelongToNoClass) {
  // Signed characters from 0x80 on are negative codes; among them 0x89..0x8D
  // and 0xA0 would be white space if the sign were lost.
  for (int b = 0x80; b <= 0xFF; ++b) {
    // The cast restores the sign a plain char may carry: 0x89 becomes -119, while the unsigned
    // value would be 137.
    int ch = static_cast<signed char>(b);
    SCOPED_TRACE(b);
    // Each function returns 0 or 1, so a sum of 0 proves that every one of them refused the code.
    // TIsAlnum covers the letter and digit classes.
    EXPECT_EQ(TIsSpace(ch) + TIsAlnum(ch) + TIsPrint(ch) + TIsBlank(ch) + TIsLineEnd(ch), 0);
    EXPECT_EQ(ChToUpper(ch), ch);
    EXPECT_EQ(ChToLower(ch), ch);
    EXPECT_EQ(NDigitValue(ch), -1);
    EXPECT_EQ(NDigitValueBase(36, ch), -1);
  }
}

TEST(StdCharClass, CaseAndDigitConversions) {
  const struct { int ch, up, lo; } cases[] = {
      {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'},
      {'{', '{', '{'}, {'[', '[', '['}, {'@', '@', '@'}, {'`', '`', '`'}, {'5', '5', '5'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChToUpper(c.ch), c.up) << c.ch;
    EXPECT_EQ(ChToLower(c.ch), c.lo) << c.ch;
  }
  // The row for '9' in base 8 pins that decimal digits ignore the base, while letters do not: 'a'
  // is refused in base 10 and becomes 10 in base 11.
  const struct { int base, ch, value; } digits[] = {
      {16, 'f', 15}, {16, 'F', 15}, {8, '9', 9}, {10, 'a', -1}, {11, 'a', 10},
      {36, 'z', 35}, {2, '1', 1},   {16, 'g', -1}, {16, '/', -1}, {16, ':', -1},
  };
  for (const auto& d : digits) EXPECT_EQ(NDigitValueBase(d.base, d.ch), d.value) << d.base << " " << d.ch;
  EXPECT_EQ(NDigitValue('0'), 0);
  EXPECT_EQ(NDigitValue('9'), 9);
  EXPECT_EQ(NDigitValue('a'), -1);
  // 36 and -1 lie just outside the range that has a digit and must give NUL.
  const struct { int value; char ch; } chars[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {35, 'Z'}, {36, '\0'}, {-1, '\0'}};
  for (const auto& c : chars) EXPECT_EQ(ChDigit(c.value), c.ch) << c.value;
}

// ---- memory ------------------------------------------------------------------------

TEST(StdMemory, CopiesReturnTheEndOfWhatTheyWrote) {
  char rg[12] = "abcdefgh";
  // Source and destination share four bytes, so a plain front-to-back copy would overwrite "cdef"
  // before reading it; the expected text shows that the original six bytes arrived.
  EXPECT_EQ(MemMove(6, rg, rg + 2), rg + 8);  // overlapping, forwards
  EXPECT_STREQ(rg, "ababcdef");
  // Moves "abcdef" down by two; the last two bytes are not written and keep "ef".
  EXPECT_EQ(MemMove(6, rg + 2, rg), rg + 6);  // overlapping, backwards
  EXPECT_STREQ(rg, "abcdefef");
  char rgDest[4] = {};
  EXPECT_EQ(MemCopy(3, "xyz", rgDest), rgDest + 3);
  EXPECT_STREQ(rgDest, "xyz");
  EXPECT_EQ(MemSet('-', 2, rgDest), rgDest + 2);
  EXPECT_STREQ(rgDest, "--z");
  // Overwrites the 'z' with a NUL, which shortens the text to "--".
  EXPECT_EQ(MemZero(1, rgDest + 2), rgDest + 3);
  EXPECT_STREQ(rgDest, "--");
  // A null source is fine with count 0, as nothing is read, and the end equals the start.
  EXPECT_EQ(MemCopy(0, nullptr, rgDest), rgDest);
}

TEST(StdMemory, ReverseOddEvenAndEmpty) {
  // Odd lengths have a middle byte that must stay, even lengths swap every byte, and lengths 0 and
  // 1 must leave the text alone.
  const struct { const char* in; const char* out; } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
  for (const auto& c : cases) {
    char rg[8];
    strcpy(rg, c.in);
    EXPECT_EQ(MemReverse(static_cast<unsigned>(strlen(rg)), rg), rg);
    EXPECT_STREQ(rg, c.out);
  }
}

TEST(StdMemory, CompareGivesPositionAndUnsignedOrder) {
  // The sign follows the first area: 'c' is below 'd' at position 3, giving -3, and 'a' is one
  // code above '`', giving 1. The row with count 0 is equal although its texts differ.
  const struct { unsigned cb; const char* a; const char* b; int n; } cases[] = {
      {3, "abc", "abd", -3}, {1, "a", "`", 1}, {3, "abc", "abc", 0}, {0, "x", "y", 0},
      {2, "a\x80", "a\x7F", 2},  // 0x80 is the greater byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NMemCompare(c.cb, c.a, c.b), c.n) << c.a << " " << c.b;
    EXPECT_EQ(TMemEqual(c.cb, c.a, c.b), c.n == 0 ? 1 : 0);
  }
}

TEST(StdMemory, ByteSearches) {
  const char rg[] = "xxaxbxx";  // 7 bytes
  char* pch = reinterpret_cast<char*>(1);
  EXPECT_EQ(TMemFindChar('a', 7, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 2);
  // pch still points into rg from the search before, so the null checked next can only come from
  // this failed call.
  EXPECT_EQ(TMemFindChar('q', 7, rg, &pch), 0);
  EXPECT_EQ(pch, nullptr);  // set in both cases
  // The 'a' is at index 2, while a count of 2 covers indexes 0 and 1 only.
  EXPECT_EQ(TMemFindChar('a', 2, rg, &pch), 0);  // outside the count

  pch = const_cast<char*>(rg);
  EXPECT_EQ(TMemSkipChar('x', 7, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 2);
  EXPECT_EQ(TMemFindLastChar('x', 7, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 6);
  // From the end, indexes 6 and 5 hold 'x' and are passed over; 'b' at index 4 is the first byte
  // that differs.
  EXPECT_EQ(TMemSkipLastChar('x', 7, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 4);

  // A recognisable position inside rg, neither null nor a likely result, so that one check after
  // the four failures shows that none of them wrote to pch.
  char* pchKept = const_cast<char*>(rg + 1);
  pch = pchKept;
  EXPECT_EQ(TMemSkipChar('x', 2, rg, &pch), 0);
  EXPECT_EQ(TMemFindLastChar('q', 7, rg, &pch), 0);
  EXPECT_EQ(TMemSkipLastChar('x', 2, rg, &pch), 0);
  EXPECT_EQ(TMemFindLastChar('x', 0, rg, &pch), 0);
  EXPECT_EQ(pch, pchKept);  // failures leave it alone

  // The value occurs at indexes 1 and 3; the search must stop at the first and count in 16-bit
  // elements, not bytes.
  const u16 rgw[] = {1, 0x4142, 7, 0x4142};
  u16* pw = nullptr;
  EXPECT_EQ(TMemFindWord(0x4142, 4, rgw, &pw), 1);
  EXPECT_EQ(pw, rgw + 1);
  EXPECT_EQ(TMemFindWord(9, 4, rgw, &pw), 0);
}

TEST(StdMemory, BlockSearches) {
  const char rg[] = "abbc";
  char* pch = nullptr;
  EXPECT_EQ(TMemFindBlock(2, "bc", 4, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 2);
  EXPECT_EQ(TMemFindLastBlock(2, "bc", 4, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 2);
  // "bc" occurs once, so both directions agree on it; the single "b" occurs at 1 and 2 and tells
  // the forward search from the backward one.
  EXPECT_EQ(TMemFindBlock(1, "b", 4, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 1);
  EXPECT_EQ(TMemFindLastBlock(1, "b", 4, rg, &pch), 1);
  EXPECT_EQ(pch, rg + 2);
  pch = nullptr;
  EXPECT_EQ(TMemFindBlock(2, "cd", 4, rg, &pch), 0);
  EXPECT_EQ(TMemFindLastBlock(2, "cd", 4, rg, &pch), 0);
  // With three bytes the last position tried is 3 - 2 = 1, so the match at 2 is out of reach.
  EXPECT_EQ(TMemFindBlock(2, "bc", 3, rg, &pch), 0);  // the match ends past the count
  EXPECT_EQ(TMemFindBlock(5, "abbcx", 4, rg, &pch), 0);  // area shorter than the pattern
  EXPECT_EQ(TMemFindLastBlock(5, "abbcx", 4, rg, &pch), 0);
  EXPECT_EQ(pch, nullptr);
  // Pattern and area have equal length, which leaves position 0 as the only candidate.
  EXPECT_EQ(TMemFindBlock(4, "abbc", 4, rg, &pch), 1);  // the whole area
  EXPECT_EQ(pch, rg);
}

// ---- fatal message, abort functions, allocation ---------------------------------

void AbortOne() { fputs("[abort one]", stderr); }
void AbortTwo() { fputs("[abort two]", stderr); }
void AbortNested() {
  // A report from inside an abort function writes nothing and returns.
  FatalMessage("nested.cpp", 2, "second report");
  fputs("[nested returned]", stderr);
}
void AbortCounting() { fputc('*', stderr); }
// Registers the fault while the abort functions are running, so the allocation that fails is the
// one made here. The tag in the fault text is the name MallocChecked passes to W95Alloc.
void AbortAllocates() {
  W95FaultsAdd("alloc:MallocChecked:1");
  void* pv = MallocChecked(64);
  fputs(pv == nullptr ? "[null inside abort]" : "[got memory]", stderr);
}

// The nested function is registered between the other two, so its mark in the middle shows both
// that its report returned and that the loop went on to the third.
TEST_F(StdDeathTest, FatalMessageWritesOnceRunsAbortFunctionsInOrderThenAborts) {
  EXPECT_DEATH(
      {
        AddAbortFunction(AbortOne);
        AddAbortFunction(AbortNested);
        AddAbortFunction(AbortTwo);
        FatalMessage("sz.cpp", 42, "bad value %d in '%s'", 7, "x y");
      },
      AllOf(HasSubstr("File:sz.cpp Line: 42\nbad value 7 in 'x y'[abort one][nested returned][abort two]"),
            Not(HasSubstr("second report")), Not(HasSubstr("nested.cpp"))));
}

TEST_F(StdDeathTest, FatalMessageNamesTheSourceFileWithoutItsDirectory) {
  // Either kind of separator ends a directory, and the last one counts even when they are mixed. A
  // path that ends in a separator leaves an empty name, as does null.
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"/build/dir/com95/winlib/SZ/SZ.cpp", "File:SZ.cpp Line: 433\n"},
      {"..\\winlib\\STD.cpp", "File:STD.cpp Line: 433\n"},
      {"c:\\src/mixed\\UTIL.cpp", "File:UTIL.cpp Line: 433\n"},
      {"SZ.cpp", "File:SZ.cpp Line: 433\n"},
      {"dir/", "File: Line: 433\n"},
      {nullptr, "File: Line: 433\n"},
  };
  for (const auto& c : cases)
    EXPECT_DEATH(FatalMessage(c.file, 433, "x"), AllOf(HasSubstr(c.shown), Not(HasSubstr("/")))) << c.file;
}

// The report counts the refused registration, hence 11, and has no line end, so the stars follow
// directly. Exactly ten stars show that the eleventh function was not stored, and "File:" right
// after the mark shows that the first ten registrations were silent.
TEST_F(StdDeathTest, EleventhAbortFunctionIsFatalAfterTheTenRan) {
  EXPECT_DEATH(
      {
        for (int i = 0; i < 10; ++i) AddAbortFunction(AbortCounting);
        fputs("[ten registered]", stderr);
        AddAbortFunction(AbortCounting);
        fputs("[not reached]", stderr);
      },
      AllOf(HasSubstr("[ten registered]File:"), HasSubstr("Too many abort functions:  11**********"),
            Not(HasSubstr("***********")), Not(HasSubstr("[not reached]"))));
}

TEST_F(StdDeathTest, MallocFailureIsFatalAndGivesNullInsideAnAbortFunction) {
  EXPECT_DEATH(
      {
        W95FaultsAdd("alloc:MallocChecked:1");
        MallocChecked(1234);
      },
      "malloc failure size: 1234");
  // The pattern joins "first" directly to the mark: the nested allocation failure wrote no report
  // of its own and handed back null. The brackets are escaped because the pattern is a regular
  // expression.
  EXPECT_DEATH(
      {
        AddAbortFunction(AbortAllocates);
        FatalMessage("a.cpp", 1, "first");
      },
      "first\\[null inside abort\\]");
}

TEST(StdHeap, MallocCheckedGivesAUsableBlock) {
  char* pch = static_cast<char*>(MallocChecked(16));
  // Ends the test on null, before the fill below would write through it.
  ASSERT_NE(pch, nullptr);
  memset(pch, 'x', 16);
  FreeBlock(pch);
  // Releasing null does nothing, as free defines it.
  FreeBlock(nullptr);
}

}  // namespace
