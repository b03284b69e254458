// The error manager: the message file reader, argument packing, bounded and
// checked formatting, recording and reading errors, and the keyed list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <w95/clock.h>
#include <w95/faults.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include "ERRMGR.h"

using ::testing::HasSubstr;

namespace {

// Forwards its variable arguments to PackArgs, which takes a va_list. pcb has to be the last named
// parameter because va_start starts from it. A null pbTarget gives the counting pass. The types
// passed must match what the format's characters make PackArgs read.
u16 Pack(const char* kszFormat, u8* pbTarget, u32* pcb, ...) {
  va_list ap;
  va_start(ap, pcb);
  u16 e = PackArgs(kszFormat, pbTarget, pcb, ap);
  va_end(ap);
  return e;
}

// Packed arguments as a record holds them; Args() unpacks them.
struct TPacked {
  // Only the pointer is kept, so the format must outlive the object; the tests here use string
  // literals.
  const char* kszFormat;
  // PackArgs is given no size for its target, so the arguments of a test must fit here. The
  // largest use in these tests is a 1500-character string, 1501 bytes with its terminator.
  u8 rgb[2048];
  u16 ePack;
  // The string arguments returned here point into rgb of this object, so the TPacked must outlive
  // the TErrorArgs. This is also why unpacking waits until the object is in its final place and is
  // not done by PackUnpack: a returned copy would have its own rgb.
  TErrorArgs Args(u16* peUnpack = nullptr) const {
    TErrorArgs args = {};
    u16 e = UnpackArgs(kszFormat, rgb, &args, nullptr);
    if (peUnpack) *peUnpack = e;
    return args;
  }
};
// Packs only; unpacking is left to Args(). The object is zeroed first, so bytes of rgb past the
// packed arguments are 0. A packing error is kept in ePack and not reported, so a test that cares
// must look at it.
TPacked PackUnpack(const char* kszFormat, ...) {
  TPacked p = {};
  p.kszFormat = kszFormat;
  va_list ap;
  va_start(ap, kszFormat);
  u32 cb = 0;
  p.ePack = PackArgs(kszFormat, p.rgb, &cb, ap);
  va_end(ap);
  return p;
}

// A pointer argument with the given address.
void* Ptr(uintptr_t u) { return reinterpret_cast<void*>(u); }

// These expand to separate zero arguments of a variadic call: 8, then 8 x 8 = 64, then 4 x 64 =
// 256.
#define A8 0, 0, 0, 0, 0, 0, 0, 0
#define A64 A8, A8, A8, A8, A8, A8, A8, A8
#define A256 A64, A64, A64, A64

// GoogleTest builds a new fixture object for each test, so each one starts with its own machine m
// and must write the message files it needs.
class ErrMgrTest : public ::testing::Test {
 protected:
  // The machine's current directory is C:\ at start: ERROR.TXT is found there.
  void WriteMessages(const std::string& sText, const char* kszPath = "c:\\ERROR.TXT") {
    // A fatal assertion in a helper returns from the helper only, so the calling test would still
    // run on after a failed write.
    ASSERT_TRUE(m.WriteFile(kszPath, sText));
  }
  w95test::TempMachine m;
};

// ---- message file -------------------------------------------------------------------------

TEST_F(ErrMgrTest, EntriesAreNumberedFromHeadersAndTheirPredecessors) {
  // The count starts at 0, so FIRST without a number becomes 1, SECOND states 10 and THIRD follows
  // as 11. The comment line inside the text of SECOND is left out of it and does not end it.
  WriteMessages(
      "; messages of the library\n"
      "FIRST\n"
      "first text\n"
      "\n"
      "   \t \n"          // a white-space line between entries is no header
      "SECOND 10\n"
      "line one\n"
      "; a comment inside the text\n"
      "line two\n"
      "line three\n"
      "\n"
      "  THIRD  \n"
      "third %s\n");    // the last entry ends with the file
  const struct { u16 n; const char* name; const char* text; } cases[] = {
      {1, "FIRST", "first text"},
      {10, "SECOND", "line one\nline two\nline three"},
      {11, "THIRD", "third %s"},
  };
  for (const auto& c : cases) {
    char szName[kcbMsgName] = "";
    char szText[kcbMsgText] = "";
    ASSERT_EQ(FindMessage("ERROR.TXT", c.n, szName, szText), 1) << c.n;
    EXPECT_STREQ(szName, c.name);
    EXPECT_STREQ(szText, c.text);
  }
  char szText[kcbMsgText];
  // 2 falls in the gap between FIRST (1) and SECOND (10), and 0 is only the value the count starts
  // from, so neither has an entry. The name buffer may be null when just the text is wanted.
  EXPECT_EQ(FindMessage("ERROR.TXT", 2, nullptr, szText), 0);
  EXPECT_EQ(FindMessage("ERROR.TXT", 0, nullptr, szText), 0);
  EXPECT_EQ(FindMessage("MISSING.TXT", 1, nullptr, szText), 0);
  EXPECT_EQ(FindMessage("c:\\error.txt", 10, nullptr, szText), 1);  // a path of the machine, any case
}

TEST_F(ErrMgrTest, LongLinesAreReadAsPiecesOf127Characters) {
  // A line is read 127 characters at a time; the character after a full
  // piece is dropped, and the rest of the line is a line of its own.
  const std::string a127(127, 'a');
  // An entry that must be found: its number after header counting, its name and its whole joined
  // text.
  struct TEntry {
    u16 n;
    std::string name, text;
  };
  // The missing numbers are those that would turn up if a piece were wrongly taken for a header or
  // a number wrongly read. In the row with 130 N's, the first piece holds 127 of them, the next N
  // is dropped and "NN 7" remains. That is the first text line, so the entry is number 1 and
  // nothing is numbered 7.
  const struct {
    const char* what;
    std::string file;
    std::vector<TEntry> found;
    std::vector<u16> missing;
  } cases[] = {
      {"200 characters: 127, one dropped, the last 72",
       "E1\n" + a127 + "X" + std::string(72, 'b') + "\n",
       {{1, "E1", a127 + "\n" + std::string(72, 'b')}},
       {2}},
      {"127 characters and the line end: one line",
       "E1\n" + a127 + "\nmore\n\nE2\ntwo\n",
       {{1, "E1", a127 + "\nmore"}, {2, "E2", "two"}},
       {}},
      {"127 characters and a CR-LF: one line",
       "E1\r\n" + a127 + "\r\nmore\r\n\r\nE2\r\ntwo\r\n",
       {{1, "E1", a127 + "\nmore"}, {2, "E2", "two"}},
       {}},
      {"128 characters: the line end is an empty line of its own and ends the text",
       "E1\n" + a127 + "X\nE2\ntwo\n",
       {{1, "E1", a127}, {2, "E2", "two"}},
       {}},
      {"a tail of white space ends the text too",
       "E1\n" + a127 + "          \nNEXT\ntext\n",
       {{1, "E1", a127}, {2, "NEXT", "text"}},
       {}},
      {"a header of 130 characters: the name keeps 127, the tail is the first text line",
       std::string(130, 'N') + " 7\nafter\n",
       {{1, std::string(127, 'N'), "NN 7\nafter"}},
       {7}},
      {"the tail of a long comment between entries is read as a header",
       "E1\none\n\n;" + std::string(127, 'c') + "TAIL 5\nE2\ntwo\n\nE3\nthree\n",
       {{1, "E1", "one"}, {5, "TAIL", "E2\ntwo"}, {6, "E3", "three"}},
       {2}},
      {"the tail of a long comment inside a text is a text line",
       "E1\none\n;" + std::string(127, 'c') + "tail\ntwo\n",
       {{1, "E1", "one\ntail\ntwo"}},
       {}},
      {"a ^Z after a full piece ends the file",
       "E1\n" + a127 + "\x1A\n\nE2\ntwo\n",
       {{1, "E1", a127}},
       {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row replaces the same file, so the numbers found belong to this row alone.
    WriteMessages(c.file);
    for (const auto& e : c.found) {
      char szName[kcbMsgName] = "";
      char szText[kcbMsgText] = "";
      EXPECT_EQ(FindMessage("ERROR.TXT", e.n, szName, szText), 1) << e.n;
      EXPECT_EQ(std::string(szName), e.name) << e.n;
      EXPECT_EQ(std::string(szText), e.text) << e.n;
    }
    for (u16 n : c.missing) {
      char szText[kcbMsgText];
      EXPECT_EQ(FindMessage("ERROR.TXT", n, nullptr, szText), 0) << n;
    }
  }
}

TEST_F(ErrMgrTest, EntryTextIsBoundedByItsBuffer) {
  // Twenty lines of 100 characters joined by newlines make 20 x 101 - 1 = 2019 characters, well
  // over the 1023 that an entry's text can hold. The cut falls inside the eleventh line: ten lines
  // with their newlines take 1010 characters, which leaves 13.
  std::string sText = "E\n";
  for (int i = 0; i < 20; ++i) sText += std::string(100, static_cast<char>('a' + i)) + "\n";
  WriteMessages(sText + "\nNEXT\nnext text\n");
  // The 16 extra bytes are a guard zone: filled with '#', they show a write past the kcbMsgText
  // bytes that FindMessage may use.
  char szText[kcbMsgText + 16];
  memset(szText, '#', sizeof szText);
  ASSERT_EQ(FindMessage("ERROR.TXT", 1, nullptr, szText), 1);
  EXPECT_EQ(strlen(szText), kcbMsgText - 1);
  EXPECT_EQ(szText[kcbMsgText], '#');
  // The lines that no longer fit must still be read up to the empty line. If reading stopped at
  // the cut, the rest of the text would be taken for headers and NEXT would not be number 2.
  ASSERT_EQ(FindMessage("ERROR.TXT", 2, nullptr, szText), 1);  // the reader stays in step
  EXPECT_STREQ(szText, "next text");
}

TEST_F(ErrMgrTest, ADosEndOfFileEndsTheMessages) {
  const struct {
    std::string file;
    int cEntries;             // entries found before the end
    const char* kszLastText;  // text of the last of them
  } cases[] = {
      {"E1\r\none\r\n\r\nE2\r\ntwo\r\n\x1A", 2, "two"},           // ^Z after the last line end
      {"E1\none\n\nE2\ntwo\x1A\n\nE3\nthree\n", 2, "two"},          // ^Z inside a line ends it and the file
      {"E1\none\n\x1A\nE2\ntwo\n", 1, "one"},                        // ^Z where a header would start
      {"E1\none\n\n\x1A garbage after the end\n\nE2\ntwo\n", 1, "one"},
  };
  for (const auto& c : cases) {
    WriteMessages(c.file);
    char szText[kcbMsgText];
    // Entries are looked up in rising order into one buffer, so after the loop szText holds the
    // text of the last entry before the end of the file.
    for (int n = 1; n <= c.cEntries; ++n)
      EXPECT_EQ(FindMessage("ERROR.TXT", static_cast<u16>(n), nullptr, szText), 1) << n << " of " << c.file;
    EXPECT_STREQ(szText, c.kszLastText) << c.file;
    // The number after the last entry must not be found, which shows that nothing behind the ^Z
    // was read as an entry.
    EXPECT_EQ(FindMessage("ERROR.TXT", static_cast<u16>(c.cEntries + 1), nullptr, szText), 0) << c.file;
  }
}

TEST_F(ErrMgrTest, OpenFailureFindsNothing) {
  WriteMessages("E\ntext\n");
  char szText[kcbMsgText];
  // The fault makes opening the file fail although it exists. After W95FaultsClear the same lookup
  // succeeds, so the earlier 0 came from the open and not from the file's contents.
  W95FaultsAdd("open:*ERROR.TXT:1:EACCES");
  EXPECT_EQ(FindMessage("ERROR.TXT", 1, nullptr, szText), 0);
  W95FaultsClear();
  EXPECT_EQ(FindMessage("ERROR.TXT", 1, nullptr, szText), 1);
}

TEST_F(ErrMgrTest, ReadErrorFindsNothingAndClosesTheFile) {
  WriteMessages("E\ntext\n");
  char szText[kcbMsgText];
  // Here the open succeeds and the read fails, which must give 0 just as a missing entry does.
  ASSERT_TRUE(W95FaultsAdd("read:*ERROR.TXT:1:EIO"));
  EXPECT_EQ(FindMessage("ERROR.TXT", 1, nullptr, szText), 0);
  W95FaultsClear();
  EXPECT_EQ(FindMessage("ERROR.TXT", 1, nullptr, szText), 1);

  // A file of many buffers' worth, failing from the n-th read on: whatever
  // was not read whole before the failure is not found, and the file is
  // closed on every exit (an open stream would keep it from being deleted).
  std::string sFile;
  // The entries take 105 to 107 bytes each, 42692 bytes in all, so the last one can be reached
  // only after several buffers have been read.
  const int cEntries = 400;
  for (int i = 1; i <= cEntries; ++i) sFile += "E" + std::to_string(i) + "\n" + std::string(100, 't') + "\n\n";
  bool fFoundLast = false;
  int n = 0;
  // n is the number of reads let through before the failures begin. It grows until the last entry
  // is found, that is, until the failure comes too late to matter; the limit of 64 ends the loop
  // if that never happens.
  for (; n < 64 && !fFoundLast; ++n) {
    SCOPED_TRACE(n);
    // The file is deleted at the end of each round, so it has to be written again here, before the
    // fault is set.
    WriteMessages(sFile);
    ASSERT_TRUE(W95FaultsAdd(("read:*ERROR.TXT:-1:EIO:skip=" + std::to_string(n)).c_str()));
    int nFirst = FindMessage("ERROR.TXT", 1, nullptr, szText);
    W95FaultsClear();
    // The fault is set up afresh so that the second search also gets n good reads of its own,
    // instead of what the first search left over.
    ASSERT_TRUE(W95FaultsAdd(("read:*ERROR.TXT:-1:EIO:skip=" + std::to_string(n)).c_str()));
    int nLast = FindMessage("ERROR.TXT", cEntries, nullptr, szText);
    W95FaultsClear();
    // Entry 1 lies in the first 105 bytes, so one good read is enough to find it whatever fails
    // later.
    EXPECT_EQ(nFirst, n == 0 ? 0 : 1);
    if (n == 0) {
      EXPECT_EQ(nLast, 0);
    }
    fFoundLast = nLast == 1;
    if (fFoundLast) {
      EXPECT_EQ(std::string(szText), std::string(100, 't'));
    }
    EXPECT_TRUE(DeleteFileA("c:\\ERROR.TXT"));
  }
  EXPECT_TRUE(fFoundLast);  // once the failure comes after the whole file
  // n is raised once more after the successful round, so a value above 3 means that at least three
  // reads had to succeed before entry 400 was found.
  EXPECT_GT(n, 3) << "the file spans several reads";
}

TEST(ErrMgrHeader, ParseHeaderTable) {
  // The before column is the number of the previous entry. "NAME" after 4 gives 5, while a
  // readable number replaces the count whatever it was. -1 ends up as 65535 because the number is
  // kept in 16 bits.
  const struct { const char* line; u16 before; const char* name; u16 after; } cases[] = {
      {"NAME", 4, "NAME", 5},          {"  NAME  12 ", 4, "NAME", 12}, {"\tN\t7", 0, "N", 7},
      {"NAME junk", 4, "NAME", 5},     // no number that can be read: the next one
      {"NAME -1", 4, "NAME", 65535},   {"NAME 0", 9, "NAME", 0},        {"", 3, "", 4},
      {"NAME 65535", 0, "NAME", 65535},
  };
  for (const auto& c : cases) {
    // The "#" tells a name written as empty from a name not written at all, which matters for the
    // row with the empty line.
    char szName[kcbMsgName] = "#";
    // From here to the end of the loop body the variable hides the type of the same name, so no
    // further u16 can be declared in it.
    u16 u16 = c.before;
    EXPECT_EQ(ParseMessageHeader(c.line, szName, &u16), 1);
    EXPECT_STREQ(szName, c.name) << c.line;
    EXPECT_EQ(u16, c.after) << c.line;
    // The call above has changed the number, so it is set back before the same line is parsed
    // without a name buffer.
    u16 = c.before;
    EXPECT_EQ(ParseMessageHeader(c.line, nullptr, &u16), 1);
    EXPECT_EQ(u16, c.after) << c.line;
  }
  // Vertical tab and form feed count as white space too. A lone ';' is not blank: a comment line
  // does not end a text, whereas a blank one does.
  const struct { const char* line; int t; } blanks[] = {{"", 1}, {" \t\r\v\f", 1}, {" x ", 0}, {";", 0}};
  for (const auto& c : blanks) EXPECT_EQ(TIsBlankLine(c.line), c.t) << c.line;
}

// ---- packing -----------------------------------------------------------------------------

TEST(ErrMgrPack, SizesAndClasses) {
  u8 rgb[64];
  // 99 is a size that no case expects, so a count that was not written shows up.
  u32 cb = 99;
  EXPECT_EQ(Pack("%s %d", nullptr, &cb, static_cast<const char*>(nullptr), 7), 0);
  EXPECT_EQ(cb, 11u);  // "<null>", its terminator and 4 bytes
  EXPECT_EQ(Pack("%s %d", rgb, &cb, static_cast<const char*>(nullptr), 0x01020304), 0);
  // The arguments lie back to back with no padding: the string with its terminator, then the value
  // with its lowest byte first.
  EXPECT_EQ(memcmp(rgb, "<null>\0\x04\x03\x02\x01", 11), 0);

  // PackArgs judges single characters and not whole conversions, so literal text in an argument
  // format is examined as well. %i is refused here, although a message text may use it over a
  // value recorded with d.
  const struct { const char* fmt; u16 e; u32 cb; } cases[] = {
      {"%ld", keErrArgFormat, 4},   // l is no class: an error, and the walk goes on to d
      {"%i", keErrArgFormat, 0},    {"%n", keErrArgFormat, 0},
      {"%-08.3hx", 0, 4},           {"%c%u%o%X%t", 0, 20},
      {"%5.2f", 0, 8},              {"id=%d", keErrArgFormat, 8},  // i and = are errors; both d take a value
      {"", 0, 0},                   {"%s\x7F", keErrArgFormat, 4},
      {"%d\xE9", keErrArgFormat, 4},  // characters outside 32..127
  };
  for (const auto& c : cases) {
    cb = 99;
    u16 e;
    // The argument type must agree with what PackArgs will read, so it is chosen by the format's
    // letter. The last branch passes five integers because the longest row takes five; surplus
    // variadic arguments are ignored.
    if (strchr(c.fmt, 'f')) e = Pack(c.fmt, nullptr, &cb, 1.5);
    else if (strchr(c.fmt, 's')) e = Pack(c.fmt, nullptr, &cb, "abc");
    else e = Pack(c.fmt, nullptr, &cb, 1, 2, 3, 4, 5);
    EXPECT_EQ(e, c.e) << c.fmt;
    EXPECT_EQ(cb, c.cb) << c.fmt;
  }
  // 256 arguments fill the runtime's 1024-byte argument array; one more does
  // not fit, neither when packing nor when unpacking.
  std::string sFmt;
  for (int i = 0; i < 256; ++i) sFmt += "%d";
  EXPECT_EQ(Pack(sFmt.c_str(), nullptr, &cb, A256), 0);
  // 1100 bytes cover even the 257 values of the longer format, 1028 bytes, so unpacking reads
  // within the array whether or not it stops at the limit.
  u8 rgbZero[1100] = {};
  TErrorArgs args;
  EXPECT_EQ(UnpackArgs(sFmt.c_str(), rgbZero, &args, &cb), 0);
  EXPECT_EQ(args.cArgs, 256u);
  sFmt += "%d";
  // A256 and one more zero make the 257 arguments that the format now asks for.
  EXPECT_EQ(Pack(sFmt.c_str(), nullptr, &cb, A256, 0), keErrArgFormat);
  EXPECT_EQ(UnpackArgs(sFmt.c_str(), rgbZero, &args, &cb), keErrArgFormat);
  // The argument that does not fit is neither stored nor counted: 256 arguments and 256 x 4 = 1024
  // bytes remain, together with the error result.
  EXPECT_EQ(args.cArgs, 256u);
  EXPECT_EQ(cb, 1024u);
}

TEST(ErrMgrPack, UnpackRebuildsTheArguments) {
  int nLocal = 0;
  TPacked p = PackUnpack("%s%d%f%s%p", "one", -5, 2.25, static_cast<const char*>(nullptr), &nLocal);
  ASSERT_EQ(p.ePack, 0);
  u16 eUnpack = 1;
  TErrorArgs args = p.Args(&eUnpack);
  ASSERT_EQ(eUnpack, 0);
  ASSERT_EQ(args.cArgs, 5u);
  EXPECT_EQ(args.rg[0].u8Kind, keArgString);
  EXPECT_STREQ(args.rg[0].ksz, "one");
  EXPECT_EQ(static_cast<i32>(args.rg[1].u32Value), -5);
  EXPECT_EQ(args.rg[2].u8Kind, keArgDouble);
  EXPECT_DOUBLE_EQ(args.rg[2].dValue, 2.25);
  EXPECT_STREQ(args.rg[3].ksz, "<null>");
  // A record keeps only the low 32 bits of a pointer, so on a 64-bit host the value can be printed
  // but not turned back into the address.
  EXPECT_EQ(args.rg[4].u32Value, static_cast<u32>(reinterpret_cast<uintptr_t>(&nLocal)));
  u32 cb = 0;
  // With a null target UnpackArgs only counts. The sum is 24 and not the packed size, because a
  // string counts 4 here whatever its length; the packed bytes are 4 + 4 + 8 + 7 + 4 = 27.
  EXPECT_EQ(UnpackArgs("%s%d%f%s%p", p.rgb, nullptr, &cb), 0);
  EXPECT_EQ(cb, 4u + 4 + 8 + 4 + 4);
}

// ---- formatting --------------------------------------------------------------------------

TEST(ErrMgrFormat, ConversionsMustMatchTheRecordedArguments) {
  // One message text with the arguments it is formatted over. A null out means that the text must
  // be refused and the output buffer left alone.
  struct Case {
    const char* text;
    TPacked p;
    u16 e;
    const char* out;
  };
  // 65537 is 0x10001, so %hd prints its low 16 bits, 1. For pointers a precision under eight is
  // raised to eight, as in %.3p. In %012p the zero flag does not fill the field, since there is a
  // precision: 0000BEEF is padded with four blanks. %5000d fails because widths end at 1023.
  const Case cases[] = {
      {"File %s not found (%d)", PackUnpack("%s %d", "a.dat", 2), 0, "File a.dat not found (2)"},
      {"%-4d|%4x|%08X|%c|%o", PackUnpack("%d%x%X%c%o", 7, 255, 0xBEEF, 'z', 8), 0, "7   |  ff|0000BEEF|z|10"},
      {"%ld %lu %hd", PackUnpack("%d%u%d", -3, 4000000000u, 65537), 0, "-3 4000000000 1"},
      {"%5.2f/%e", PackUnpack("%f%e", 3.14159, 1.0), 0, " 3.14/1.000000e+00"},
      {"%.2s|%5s", PackUnpack("%s%s", "abcdef", "x"), 0, "ab|    x"},
      {"at %p", PackUnpack("%x", 0xBEEF), 0, "at 0000BEEF"},
      // Far and near modifiers are taken and change nothing.
      {"%Fs|%Ns|%Fp|%Np", PackUnpack("%Fs%Ns%Fp%Np", "far", "near", Ptr(0xBEEF), Ptr(0x12)), 0, "far|near|0000BEEF|00000012"},
      {"%5Fd|%-3Nx|", PackUnpack("%d%x", 42, 10), 0, "   42|a  |"},
      // A pointer keeps its eight digits within the field's width and flags.
      {"[%12p][%-12p][%+p][% Fp]", PackUnpack("%p%p%p%p", Ptr(0xBEEF), Ptr(0xBEEF), Ptr(1), Ptr(2)), 0,
       "[    0000BEEF][0000BEEF    ][00000001][00000002]"},
      {"[%.10p][%.3p][%012p]", PackUnpack("%p%p%p", Ptr(0xBEEF), Ptr(0xBEEF), Ptr(0xBEEF)), 0,
       "[000000BEEF][0000BEEF][    0000BEEF]"},
      {"100%% done", PackUnpack(""), 0, "100% done"},
      {"fewer %d", PackUnpack("%d %d", 1, 2), 0, "fewer 1"},
      {"%d", PackUnpack("%s", "text"), keErrArgFormat, nullptr},   // a value conversion over a string
      {"%s", PackUnpack("%d", 5), keErrArgFormat, nullptr},        // a string conversion over a value
      {"%s %s", PackUnpack("%s", "one"), keErrArgFormat, nullptr}, // more conversions than arguments
      {"%f", PackUnpack("%d", 1), keErrArgFormat, nullptr},
      {"%n", PackUnpack("%d", 1), keErrArgFormat, nullptr},
      {"%*d", PackUnpack("%d%d", 1, 2), keErrArgFormat, nullptr},
      {"%5000d", PackUnpack("%d", 1), keErrArgFormat, nullptr},
      {"%lld", PackUnpack("%d", 1), keErrArgFormat, nullptr},
      {"%ls", PackUnpack("%s", "x"), keErrArgFormat, nullptr},
      {"trailing %", PackUnpack(""), keErrArgFormat, nullptr},
      {"%Fn", PackUnpack("%d", 1), keErrArgFormat, nullptr},       // still no write through an argument
      {"%F*d", PackUnpack("%d%d", 1, 2), keErrArgFormat, nullptr},
      {"%FFs", PackUnpack("%s", "x"), keErrArgFormat, nullptr},
      {"%Fls", PackUnpack("%s", "x"), keErrArgFormat, nullptr},
      {"%5000p", PackUnpack("%p", Ptr(1)), keErrArgFormat, nullptr},
  };
  for (const Case& c : cases) {
    // The buffer starts with known text so that a refused conversion can be seen to have written
    // nothing.
    char sz[64] = "unchanged";
    TErrorArgs args = c.p.Args();
    EXPECT_EQ(FormatErrorText(c.text, &args, sz, sizeof sz), c.e) << c.text;
    EXPECT_STREQ(sz, c.out ? c.out : "unchanged") << c.text;
  }
}

// True when the C library defines every part of the printf conversion
// (flags, width, precision, length, conversion) for its conversion.
bool FDefinedByTheLibrary(const std::string& sSpec) {
  // Reads the conversion in the order printf fixes: flags, width, precision, length, then one
  // conversion letter. i starts behind the '%'.
  size_t i = 1;
  std::string sFlags, sLength;
  while (i < sSpec.size() && strchr("-+ #0", sSpec[i])) sFlags += sSpec[i++];
  while (i < sSpec.size() && isdigit(static_cast<unsigned char>(sSpec[i]))) ++i;
  // A '.' without digits is a precision as well (it means 0), so the dot alone sets the flag.
  bool fPrecision = i < sSpec.size() && sSpec[i] == '.';
  if (fPrecision)
    for (++i; i < sSpec.size() && isdigit(static_cast<unsigned char>(sSpec[i]));) ++i;
  while (i < sSpec.size() && (sSpec[i] == 'h' || sSpec[i] == 'l')) sLength += sSpec[i++];
  // Exactly one character may be left. Anything the steps above did not take, such as an F or N
  // modifier, fails here: in "%Fs" two characters remain.
  if (i + 1 != sSpec.size()) return false;
  const char ch = sSpec[i];
  const bool fInteger = strchr("diouxX", ch) != nullptr, fFloat = strchr("eEfgG", ch) != nullptr;
  // p is refused too: pointers have to reach the runtime as a hexadecimal integer conversion, as
  // the %#Fp row below shows.
  if (!fInteger && !fFloat && ch != 'c' && ch != 's') return false;
  if (sFlags.find('#') != std::string::npos && !strchr("oxXeEfgG", ch)) return false;
  if (sFlags.find('0') != std::string::npos && !fInteger && !fFloat) return false;
  if (fPrecision && ch == 'c') return false;
  // Only h and hh pass. An l fails even with integers, because the formatter hands over 32-bit
  // values and must drop it, as in %-+ 5ld becoming %-+ 5d.
  if (!sLength.empty() && !(fInteger && (sLength == "h" || sLength == "hh"))) return false;
  return true;
}

TEST(ErrMgrFormat, MeaninglessFlagsAreDroppedBeforeTheRuntimeSeesThem) {
  // For %-#03.2c the '#', the 0 and the precision go, while '-' and the width stay, giving %-3c.
  // In %#08.3X nothing is dropped: the precision makes 0FF, the prefix makes it 0X0FF, and since a
  // precision cancels the zero flag the field of 8 is filled with three blanks.
  const struct {
    const char* text;
    const char* given;  // what the runtime is given
    TPacked p;
    const char* out;
  } cases[] = {
      {"%hc", "%c", PackUnpack("%c", 0x141), "A"},
      {"%hhc", "%c", PackUnpack("%c", 'A'), "A"},
      {"%#c", "%c", PackUnpack("%c", 'A'), "A"},
      {"%05c", "%5c", PackUnpack("%c", 'A'), "    A"},
      {"%-#03.2c", "%-3c", PackUnpack("%c", 'A'), "A  "},
      {"%#d", "%d", PackUnpack("%d", 42), "42"},
      {"%#5i", "%5i", PackUnpack("%d", -4), "   -4"},
      {"%#hu", "%hu", PackUnpack("%u", 65537), "1"},
      {"%#05.1s", "%5.1s", PackUnpack("%s", "ab"), "    a"},
      // What the library defines stays.
      {"%#x", "%#x", PackUnpack("%x", 42), "0x2a"},
      {"%#o", "%#o", PackUnpack("%o", 8), "010"},
      {"%#08.3X", "%#08.3X", PackUnpack("%X", 255), "   0X0FF"},
      {"%+05hhd", "%+05hhd", PackUnpack("%d", 0x105), "+0005"},
      {"%#010.1f", "%#010.1f", PackUnpack("%f", 2.0), "00000002.0"},
      {"%-+ 5ld", "%-+ 5d", PackUnpack("%d", 3), "+3   "},
      {"%#Fp", "%#.8X", PackUnpack("%p", Ptr(0xBEEF)), "0X0000BEEF"},
  };
  for (const auto& c : cases) {
    char szGiven[32] = "";
    // Each text is a single conversion, so the characters taken must be its whole length,
    // including the parts that are dropped from what the runtime gets.
    EXPECT_EQ(CchRuntimeConversion(c.text, szGiven, sizeof szGiven), strlen(c.text)) << c.text;
    EXPECT_STREQ(szGiven, c.given) << c.text;
    char sz[64] = "";
    TErrorArgs args = c.p.Args();
    EXPECT_EQ(FormatErrorText(c.text, &args, sz, sizeof sz), 0) << c.text;
    EXPECT_STREQ(sz, c.out) << c.text;
  }
  // Every combination of flags, width, precision and length that the
  // formatter takes reaches the runtime in a form the library defines.
  const char kszFlags[] = "-+ #0";
  const char* const rgkszLength[] = {"", "h", "hh", "l", "F", "Nh"};
  int cTaken = 0;
  // Each of the five bits of uFlags switches one character of kszFlags on, which gives all 32
  // sets. With 5 fields, 6 lengths and 13 conversion letters that makes 12480 texts.
  for (unsigned uFlags = 0; uFlags < 32; ++uFlags)
    for (const char* kszField : {"", "7", ".3", "12.0", "."})
      for (const char* kszLength : rgkszLength)
        for (const char* pchConv = "diuxXocseEfgG"; *pchConv; ++pchConv) {
          std::string sText = "%";
          for (int i = 0; i < 5; ++i)
            if (uFlags & (1u << i)) sText += kszFlags[i];
          sText += std::string(kszField) + kszLength + *pchConv;
          char szGiven[64] = "";
          // Refused texts never reach the runtime, so they are passed over. The count checked
          // after the loops keeps the test from passing when nearly everything is refused.
          if (CchRuntimeConversion(sText.c_str(), szGiven, sizeof szGiven) == 0) continue;
          ++cTaken;
          EXPECT_TRUE(FDefinedByTheLibrary(szGiven)) << sText << " became " << szGiven;
        }
  EXPECT_GT(cTaken, 5000);
  // A null buffer of size 0 is allowed, for callers that want only the length or a yes or no.
  EXPECT_EQ(CchRuntimeConversion("%ls", nullptr, 0), 0u);
  EXPECT_EQ(CchRuntimeConversion("%hf", nullptr, 0), 0u);
  EXPECT_EQ(CchRuntimeConversion("%n", nullptr, 0), 0u);
  EXPECT_EQ(CchRuntimeConversion("d", nullptr, 0), 0u);
  // Only the conversion at the start is measured; the text after it plays no part.
  EXPECT_EQ(CchRuntimeConversion("%5d and more", nullptr, 0), 3u);
}

TEST(ErrMgrFormat, OutputIsBoundedByTheCallersBuffer) {
  TPacked p = PackUnpack("%s%d", "a long argument text", 123456);
  TErrorArgs args = p.Args();
  char sz[12];
  memset(sz, '#', sizeof sz);
  // Of "a long argument text / 123456" the 8 bytes hold seven characters and the terminator. sz[8]
  // must still be '#', although the array itself goes on to 12 bytes.
  EXPECT_EQ(FormatErrorText("%s / %d", &args, sz, 8), 0);
  EXPECT_STREQ(sz, "a long ");
  EXPECT_EQ(sz[8], '#');
  // A width of 1000 is within the limit of 1023, so the text is accepted, but one byte has room
  // for the terminator only.
  EXPECT_EQ(FormatErrorText("%1000s", &args, sz, 1), 0);
  EXPECT_STREQ(sz, "");
  // Longer than kcbMsgText on purpose: that size limits an entry's text in the file, not the
  // formatted result, which is bounded by the caller's buffer alone.
  std::string sBig(1500, 'q');
  TPacked pBig = PackUnpack("%s", sBig.c_str());
  TErrorArgs argsBig = pBig.Args();
  char szBig[4000];
  EXPECT_EQ(FormatErrorText("<%s>", &argsBig, szBig, sizeof szBig), 0);
  EXPECT_EQ(std::string(szBig), "<" + sBig + ">");
}

// ---- the error manager ----------------------------------------------------------------------

TEST_F(ErrMgrTest, RecordsAreReadNewestFirstByKeyWithTheirTexts) {
  WriteMessages("OPEN 1\nCannot open %s (error %d)\n\nFULL\nDisk full\n\nBAD\nBad %d\n");
  ASSERT_TRUE(m.WriteFile("c:\\OTHER.TXT", "X\nother\n"));
  // A fixed clock lets the recorded time be compared exactly below.
  W95ClockSetTime(1000000);
  CErrorMgr mgr("ERROR.TXT", 1);
  // The id 0x00010001 is level 1, message 1. A level equal to the maximum is still recorded.
  EXPECT_EQ(mgr.AddError("OTHER.TXT", 5, 0x00010001, "%s %d", "qxbvol.dat", 2), 0);
  EXPECT_EQ(mgr.AddError("NOFILE.TXT", 6, 0x00000002, ""), 0);
  EXPECT_EQ(mgr.AddError(nullptr, 5, 0x00000002, ""), 0);
  // The result is 0, the same as for a recorded error, so a caller cannot tell the two apart. That
  // nothing was stored shows in the next read, where message 2 is the newest of key 5.
  EXPECT_EQ(mgr.AddError("ERROR.TXT", 5, 0x00020003, "%d", 1), 0);  // level 2 above the maximum 1

  char szText[128];
  u16 u16Msg = 99;
  TErrorRec hdr;
  TKeyedNode* pNode = mgr.GetError(nullptr, 5, szText, sizeof szText, &u16Msg, nullptr, &hdr);
  ASSERT_NE(pNode, nullptr);
  EXPECT_EQ(u16Msg, 2);
  EXPECT_STREQ(szText, "Disk full");
  EXPECT_STREQ(hdr.szMsgFile, "ERROR.TXT");  // no file given: the default

  // Passing the last node back continues behind it, towards older records. The record of key 6
  // that lies between the two is skipped.
  pNode = mgr.GetError(pNode, 5, szText, sizeof szText, &u16Msg, nullptr, &hdr);
  ASSERT_NE(pNode, nullptr);
  EXPECT_EQ(u16Msg, 1);
  EXPECT_STREQ(szText, "Cannot open qxbvol.dat (error 2)");  // from the default file, always
  EXPECT_EQ(hdr.lKey, 5);
  EXPECT_EQ(hdr.u16SourceLine, 209);
  EXPECT_EQ(hdr.u16MsgNumber, 1);
  EXPECT_STREQ(hdr.szMsgFile, "OTHER.TXT");
  // 48 bytes of fixed fields, 11 for "qxbvol.dat" with its terminator, 4 for the number and the
  // extra 3 make 66.
  EXPECT_EQ(hdr.u16Length, sizeof(TErrorRec) + 11 + 4 + 3);
  EXPECT_EQ(hdr.tTime, 1000000);
  EXPECT_STREQ(hdr.kszSourceFile, "ERRMGR.cpp");  // the source file alone, not where it was built

  EXPECT_EQ(mgr.GetError(pNode, 5, szText, sizeof szText, &u16Msg, nullptr, &hdr), nullptr);
  // At the end of a walk the number and the text are emptied, so the values of the previous record
  // do not linger in the caller's variables.
  EXPECT_EQ(u16Msg, 0);
  EXPECT_STREQ(szText, "");

  pNode = mgr.GetError(nullptr, 6, szText, sizeof szText, &u16Msg, nullptr, &hdr);
  ASSERT_NE(pNode, nullptr);
  EXPECT_STREQ(hdr.szMsgFile, "ERROR.TXT");  // the caller's file does not exist

  EXPECT_EQ(mgr.ClearErrors(5), 0);
  // All outputs may be null, which makes the call a plain test for a record of the key.
  EXPECT_EQ(mgr.GetError(nullptr, 5, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(mgr.GetError(nullptr, 6, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ErrMgrTest, NothingIsCopiedForAMissingKeyOrAFailedFormat) {
  WriteMessages("E\nvalue %s\n");
  CErrorMgr mgr("ERROR.TXT", 1);
  TErrorRec hdr;
  // A recognisable fill shows later whether the header was written.
  memset(&hdr, 0x5A, sizeof hdr);
  char szText[32] = "junk";
  u16 u16Msg = 7;
  EXPECT_EQ(mgr.GetError(nullptr, 1, szText, sizeof szText, &u16Msg, nullptr, &hdr), nullptr);
  EXPECT_EQ(u16Msg, 0);
  EXPECT_STREQ(szText, "");
  EXPECT_EQ(reinterpret_cast<u8*>(&hdr)[0], 0x5A);

  // The message text wants a string where the record holds a number: the
  // formatting refuses, the text stays empty and no header is copied.
  ASSERT_EQ(mgr.AddError(nullptr, 1, 1, "%d", 42), 0);
  TKeyedNode* pNode = mgr.GetError(nullptr, 1, szText, sizeof szText, &u16Msg, nullptr, &hdr);
  // A record whose text cannot be formatted is still returned with its number, so a walk can go on
  // past it. A non-null node therefore does not mean that the header was filled.
  ASSERT_NE(pNode, nullptr);
  EXPECT_EQ(u16Msg, 1);
  EXPECT_STREQ(szText, "");
  EXPECT_EQ(reinterpret_cast<u8*>(&hdr)[0], 0x5A);
  const TErrorRec* pRec = static_cast<const TErrorRec*>(pNode->pvData);
  char szOut[32] = "kept";
  EXPECT_EQ(mgr.FormatError(pRec, szOut, sizeof szOut, nullptr, "ERROR.TXT"), keErrArgFormat);
  EXPECT_STREQ(szOut, "kept");
  EXPECT_EQ(mgr.FormatError(pRec, szOut, sizeof szOut, nullptr, "MISSING.TXT"), 0);  // no entry: unchanged
  EXPECT_STREQ(szOut, "kept");
}

TEST_F(ErrMgrTest, FileNamesAreBounded) {
  ASSERT_TRUE(m.WriteFile("c:\\ABCDEFGHIJKLMN.TXT", "E\nx\n"));  // 18 characters: too long for a record
  ASSERT_TRUE(m.WriteFile("c:\\ABCDEFGHI.TXT", "E\nx\n"));       // 13 characters: fits
  // The two limits differ by one. The default file has a 13-byte field, so 12 characters and the
  // terminator; the record's szMsgFile has 14 bytes, so a caller's name may have 13. ABCDEFGHI.TXT
  // is thus accepted from a caller but not as a default.
  const struct { const char* def; const char* caller; const char* file; } cases[] = {
      {"ERROR.TXT", "ABCDEFGHIJKLMN.TXT", "ERROR.TXT"},
      {"ERROR.TXT", "ABCDEFGHI.TXT", "ABCDEFGHI.TXT"},
      {"ABCDEFGH.TXT", "MISSING.TXT", "ABCDEFGH.TXT"},    // a default of 12 characters is kept
      {"ABCDEFGHI.TXT", "MISSING.TXT", ""},               // 13 characters: left empty
      {nullptr, "MISSING.TXT", ""},
  };
  for (const auto& c : cases) {
    // With a maximum level of 0, the id 1 (level 0, message 1) is still recorded.
    CErrorMgr mgr(c.def, 0);
    ASSERT_EQ(mgr.AddError(c.caller, 1, 1, ""), 0);
    TErrorRec hdr;
    ASSERT_NE(mgr.GetError(nullptr, 1, nullptr, 0, nullptr, nullptr, &hdr), nullptr);
    EXPECT_STREQ(hdr.szMsgFile, c.file) << (c.def ? c.def : "null") << " " << c.caller;
  }
}

TEST_F(ErrMgrTest, FailuresRecordNothing) {
  CErrorMgr mgr("ERROR.TXT", 1);
  // l is no class of the argument format, so packing fails and the error is dropped, although a
  // message text may use %ld.
  EXPECT_EQ(mgr.AddError(nullptr, 1, 1, "%ld", 5L), keErrArgFormat);
  W95FaultsAdd("alloc:ErrorRec:1");
  EXPECT_EQ(mgr.AddError(nullptr, 1, 1, "%d", 5), keErrNoRecMemory);
  // This time the record's memory is available and the list node's is not, so the failure comes
  // one step later and has its own result.
  W95FaultsAdd("alloc:KeyedNode:1");
  EXPECT_EQ(mgr.AddError(nullptr, 1, 1, "%d", 5), keErrNoNodeMemory);
  W95FaultsClear();
  // The record's length field ends at 65535, so a string of 70000 characters cannot be described
  // by it. The call answers as it does when memory is short.
  std::string sHuge(70000, 'h');  // the record's length is 16 bits
  EXPECT_EQ(mgr.AddError(nullptr, 1, 1, "%s", sHuge.c_str()), keErrNoRecMemory);
  EXPECT_EQ(mgr.GetError(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
  // After the four failures the manager must still work: an ordinary error is recorded and found
  // again.
  EXPECT_EQ(mgr.AddError(nullptr, 1, 1, "%d", 5), 0);
  EXPECT_NE(mgr.GetError(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ErrMgrTest, FloatingPointArgumentsKeepTheirPlaces) {
  // A floating-point argument takes 8 bytes both ways, so the arguments after
  // it are the right ones.
  WriteMessages("E\n%s is %.1f%% full, %d left\n");
  CErrorMgr mgr("ERROR.TXT", 1);
  // The packed arguments are 3 bytes for "c:", 8 for the number 97.5 and 4 for 12. Were the second
  // read back as 4 bytes, %d would show part of the floating-point value. The %% of the message
  // text takes no argument.
  ASSERT_EQ(mgr.AddError(nullptr, 1, 1, "%s %f %d", "c:", 97.5, 12), 0);
  char sz[64];
  ASSERT_NE(mgr.GetError(nullptr, 1, sz, sizeof sz, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(sz, "c: is 97.5% full, 12 left");
}

TEST_F(ErrMgrTest, TextIsCutToTheCallersBuffer) {
  WriteMessages("E\nThe volume %s could not be read\n");
  CErrorMgr mgr("ERROR.TXT", 1);
  ASSERT_EQ(mgr.AddError(nullptr, 3, 1, "%s", "MYDISC"), 0);
  char sz[16];
  memset(sz, '#', sizeof sz);
  // The size given is 10, less than the array's 16, so nine characters and a terminator may be
  // written and sz[10] must keep its '#'.
  ASSERT_NE(mgr.GetError(nullptr, 3, sz, 10, nullptr, nullptr, nullptr), nullptr);
  EXPECT_STREQ(sz, "The volum");
  EXPECT_EQ(sz[10], '#');
}

// ---- keyed list -------------------------------------------------------------------------------

TEST(KeyedList, LinkingFindingAndRemoving) {
  CKeyedList list;
  int a = 0, b = 0, c = 0, d = 0;
  // The comments at the line ends give the list from head to tail after each call. The data are
  // local variables, so no node may own them: removal would pass their addresses to free.
  EXPECT_EQ(list.Add(nullptr, &a, 0, 1, 1), 0);   // a
  EXPECT_EQ(list.Add(nullptr, &b, 1, 2, 1), 0);   // b a
  EXPECT_EQ(list.Add(nullptr, &c, 0, 1, 0), 0);   // b a c (no node given: a new one)
  TKeyedNode* pA = list.FindData(nullptr, &a);
  ASSERT_NE(pA, nullptr);
  EXPECT_EQ(list.InsertAt(pA, &d, 1, 3), 0);      // b d a c
  EXPECT_EQ(list.Count(), 4);
  const void* rgExpected[] = {&b, &d, &a, &c};
  TKeyedNode* pNode = nullptr;
  // Next with a null position gives the head, so starting from null visits the whole list in order
  // without a special first step.
  for (const void* pv : rgExpected) {
    pNode = list.Next(pNode);
    ASSERT_NE(pNode, nullptr);
    EXPECT_EQ(list.Data(pNode), pv);
  }
  EXPECT_EQ(list.Next(pNode), nullptr);
  EXPECT_EQ(list.Data(nullptr), nullptr);

  EXPECT_EQ(list.Find(nullptr, 1), pA);
  EXPECT_EQ(list.Find(pA, 1), pA);  // from the node, inclusive
  // Find includes its starting node, so a search for the next node of a key has to start one node
  // further on, or it would return the same node again.
  EXPECT_EQ(list.Data(list.Find(pA->pNext, 1)), &c);
  EXPECT_EQ(list.Find(nullptr, 9), nullptr);

  EXPECT_EQ(list.RemoveNode(nullptr, 1), keErrNullNode);
  EXPECT_EQ(list.RemoveKey(9), keErrKeyNotFound);
  EXPECT_EQ(list.RemoveKey(2), 0);                // the head
  EXPECT_EQ(list.Data(list.Next(nullptr)), &d);
  // The node is found anew by its data. Removing the tail must also move the list's end back to a,
  // which the insertion after a then puts to use.
  TKeyedNode* pC = list.FindData(nullptr, &c);
  EXPECT_EQ(list.RemoveNode(pC, 1), 0);           // the tail
  EXPECT_EQ(list.InsertAt(list.FindData(nullptr, &a), &c, 0, 4), 0);  // after the new tail
  EXPECT_EQ(list.Data(list.FindData(nullptr, &a)->pNext), &c);
  EXPECT_EQ(list.Count(), 3);

  // A node that owns its data frees it on removal.
  void* pvOwned = malloc(16);
  // The data must be a malloc block, because the node that owns it has it freed on removal.
  ASSERT_EQ(list.Add(nullptr, pvOwned, 1, 7, 1), 0);
  TKeyedNode* pOwner = list.Find(nullptr, 7);
  // Add has no parameter for ownership, so it is set on the node afterwards.
  pOwner->tOwnsData = 1;
  EXPECT_EQ(list.RemoveKey(7), 0);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Next(nullptr), nullptr);
  EXPECT_EQ(list.InsertAt(nullptr, &a, 0, 1), 0);  // an empty list gets its only node
  EXPECT_EQ(list.Count(), 1);
}

TEST(KeyedList, CountNeverWraps) {
  // The count is 16 bits: the list refuses a node it could not count.
  CKeyedList list;
  static int a;
  // Each node goes to the head with i as its key, so the node with key 0 ends up last.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(list.Add(nullptr, &a, 1, i, 1), 0) << i;
  EXPECT_EQ(list.Count(), 0xFFFF);
  // One node more would turn the 16-bit count from 65535 to 0. Both ways of adding refuse it with
  // the result for missing memory and leave the list as it was.
  EXPECT_EQ(list.Add(nullptr, &a, 1, 1, 1), keErrNoNodeMemory);
  EXPECT_EQ(list.InsertAt(list.Next(nullptr), &a, 0, 1), keErrNoNodeMemory);
  EXPECT_EQ(list.Count(), 0xFFFF);
  // The node with key 0 is at the tail, so the search passes through the whole list; the count
  // then falls to 65534.
  EXPECT_EQ(list.RemoveKey(0), 0);
  EXPECT_EQ(list.Count(), 0xFFFE);
}

TEST(KeyedList, NoMemoryForANode) {
  CKeyedList list;
  int a = 0;
  W95FaultsAdd("alloc:KeyedNode:1");
  EXPECT_EQ(list.Add(nullptr, &a, 1, 1, 1), keErrNoNodeMemory);
  // A node that could not be allocated must not be counted, and the list stays empty.
  EXPECT_EQ(list.Count(), 0);
  W95FaultsClear();
}

}  // namespace
