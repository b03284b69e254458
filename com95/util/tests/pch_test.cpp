// The guarded buffer: layout, copying, resizing, and the fatal reports of
// damaged guards and bad sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <w95/faults.h>
#include <w95/testing.h>

#include "PCH.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Both texts must match, character for character, the expressions that PCH.cpp hands to Ensure,
// because the tests look for them in the logged message. Neither contains the other, so a search
// for one cannot be satisfied by the other.
const char kszBeginGuard[] = "*((long *)m_pch) == klPchMagicBegin";
const char kszEndGuard[] = "*((long *)(m_pch + m_uSize + sizeof(long))) == klPchMagicEnd";

// True when both guards around the data are intact.
bool FGuardsIntact(const CPch& pch) {
  // Getpch points at the data, so the begin guard is the 4 bytes before it and the end guard
  // starts right after the last data byte. For a size of 3 that is offset 3, hence a byte
  // comparison instead of a read through a long pointer.
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(pch.Getpch());
  const unsigned char rgBegin[] = {0x10, 0x10, 0x10, 0x10};
  const unsigned char rgEnd[] = {0xF0, 0xF0, 0xF0, 0xF0};
  return memcmp(pb - 4, rgBegin, 4) == 0 && memcmp(pb + pch.GetuSize(), rgEnd, 4) == 0;
}

// The machine (where the box of Ensure is logged) is made by the parent; a
// death-test child re-runs the test and inherits it through W95_MACHINE.
class PchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child runs the test again from its start, SetUp included. The internal
    // flag is nonempty only there, so m_pMachine stays null in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (GTEST_FLAG_GET(internal_run_death_test).empty()) m_pMachine = std::make_unique<w95test::TempMachine>();
  }
  // Needs m_pMachine, so it may run only in the parent. A test with a single EXPECT_DEATH can call
  // it unguarded afterwards, since its child never gets that far.
  std::string BoxLog() const { return m_pMachine->ReadLog("messagebox.log"); }
  std::unique_ptr<w95test::TempMachine> m_pMachine;
};

TEST_F(PchTest, SizesAndLayout) {
  // The size counts the terminating NUL and cchMax does not: "abc" gives 4 and 3.
  const struct { const char* ksz; unsigned uSize; unsigned cchMax; } strings[] = {{"", 1, 0}, {"abc", 4, 3}};
  for (const auto& c : strings) {
    CPch pch(c.ksz);
    EXPECT_EQ(pch.GetuSize(), c.uSize);
    EXPECT_EQ(pch.GetcchMax(), c.cchMax);
    EXPECT_STREQ(pch.Getpch(), c.ksz);
    EXPECT_TRUE(FGuardsIntact(pch));
  }
  const unsigned rguSize[] = {1, 3, 8, 260};  // end guard unaligned for 1 and 3
  for (unsigned uSize : rguSize) {
    CPch pch(uSize);
    EXPECT_EQ(pch.GetuSize(), uSize);
    EXPECT_EQ(pch.GetcchMax(), uSize - 1);
    EXPECT_TRUE(FGuardsIntact(pch)) << uSize;
    memset(pch.Getpch(), 'x', uSize);  // every data byte is usable
    EXPECT_TRUE(FGuardsIntact(pch));
  }
}

TEST_F(PchTest, CopyAndAssignmentMakeIndependentBlocks) {
  CPch a("hello");
  CPch b(a);
  EXPECT_NE(a.Getpch(), b.Getpch());
  EXPECT_STREQ(b.Getpch(), "hello");
  EXPECT_EQ(b.GetuSize(), 6u);
  b.Getpch()[0] = 'j';
  EXPECT_STREQ(a.Getpch(), "hello");

  // The target starts larger than the source, which shows that assignment takes over the source's
  // size, 6, and does not keep the 100.
  CPch c(100);
  c = a;
  EXPECT_EQ(c.GetuSize(), 6u);
  EXPECT_STREQ(c.Getpch(), "hello");
  EXPECT_NE(c.Getpch(), a.Getpch());
  EXPECT_TRUE(FGuardsIntact(c));

  char* pchBefore = a.Getpch();
  CPch& self = a;
  a = self;  // same block: nothing happens, nothing is allocated
  EXPECT_EQ(a.Getpch(), pchBefore);
  W95FaultsAdd("alloc:CPch:1");
  a = self;  // an allocation would fail, and Ensure would end the test
  // The self-assignment leaves the planned failure unused; without this call it would hit a later
  // CPch allocation.
  W95FaultsClear();
  EXPECT_STREQ(a.Getpch(), "hello");
}

TEST_F(PchTest, ResizeGivesANewBlockOrKeepsTheOldOne) {
  CPch pch(8);
  strcpy(pch.Getpch(), "1234567");
  EXPECT_EQ(pch.TResize(16), 1);
  EXPECT_EQ(pch.GetuSize(), 16u);
  EXPECT_TRUE(FGuardsIntact(pch));

  // Fresh text and the current address are recorded before the failing resize, so that block, size
  // and contents can each be compared afterwards.
  strcpy(pch.Getpch(), "kept");
  char* pchOld = pch.Getpch();
  W95FaultsAdd("alloc:CPch:1");
  EXPECT_EQ(pch.TResize(1000), 0);  // no memory: old block, size and contents stay
  W95FaultsClear();
  EXPECT_EQ(pch.Getpch(), pchOld);
  EXPECT_EQ(pch.GetuSize(), 16u);
  EXPECT_STREQ(pch.Getpch(), "kept");
  EXPECT_TRUE(FGuardsIntact(pch));
}

TEST_F(PchTest, DamagedEndGuardIsFatalOnDestruction) {
  // The inner braces end the object's life inside the statement, so the destructor runs in the
  // child. Index 8 of an 8-byte block is the first byte of the end guard, 0xF0 before the write.
  EXPECT_DEATH(
      {
        CPch pch(8);
        pch.Getpch()[8] = 0;  // one byte past the data
      },
      "");
  std::string sLog = BoxLog();
  EXPECT_THAT(sLog, HasSubstr(std::string("Ensure() failed: ") + kszEndGuard + ", file "));
  EXPECT_THAT(sLog, HasSubstr(", file PCH.cpp, line "));  // the source file's own name, no build path
  // A task-modal error box with a single OK button.
  EXPECT_THAT(sLog, HasSubstr("caption=\"Ensure Error\" type=0x2010 "));
}

TEST_F(PchTest, ResizeAndAssignmentFindDamagedGuards) {
  // Each damage is found by the operation itself: the process ends there,
  // before the line after it and before any destructor could find it.
  const struct { const char* name; void (*pfn)(); const char* expr; } cases[] = {
      {"resize, end guard",
       [] {
         CPch pch(8);
         pch.Getpch()[8] = 0;
         pch.TResize(16);
         // Death alone would prove little here, as a destructor could still find the damage later.
         // The marker reaches stderr only if the operation returned, and EXPECT_DEATH below
         // demands a stderr without it.
         fputs("[went on]", stderr);
       },
       kszEndGuard},
      {"resize, begin guard",
       [] {
         CPch pch(8);
         pch.Getpch()[-1] = 0;
         pch.TResize(16);
         fputs("[went on]", stderr);
       },
       kszBeginGuard},
      {"assignment from a damaged source, end guard",
       [] {
         CPch a(4), b("old");
         a.Getpch()[4] = 'x';
         b = a;
         fputs("[went on]", stderr);
       },
       kszEndGuard},
      {"assignment from a damaged source, begin guard",
       [] {
         CPch a(4), b("old");
         a.Getpch()[-1] = 'x';
         b = a;
         fputs("[went on]", stderr);
       },
       kszBeginGuard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log grows over the cases, so its length is noted first and only the text added by this
    // case is examined. The null check is for the child, which passes through the earlier
    // iterations before it reaches its own case.
    size_t cchBefore = m_pMachine ? BoxLog().size() : 0;
    EXPECT_DEATH(c.pfn(), Not(HasSubstr("[went on]")));
    if (m_pMachine) {
      std::string sLog = BoxLog().substr(cchBefore);
      EXPECT_THAT(sLog, HasSubstr(std::string("Ensure() failed: ") + c.expr + ", file PCH.cpp, line "));
      EXPECT_THAT(sLog, HasSubstr("caption=\"Ensure Error\" type=0x2010 "));
    }
  }
}

TEST_F(PchTest, EnsureNamesTheSourceFileWithoutItsDirectory) {
  // The name starts after the last separator of either kind: "c:\src/mixed\TDOS.cpp" mixes both
  // and still gives TDOS.cpp. An empty path gives an empty name.
  const struct { const char* file; const char* shown; } cases[] = {
      {"/build/dir/com95/util/PCH.cpp", "file PCH.cpp, line 7"},
      {"..\\winlib\\SZ.cpp", "file SZ.cpp, line 7"},
      {"c:\\src/mixed\\TDOS.cpp", "file TDOS.cpp, line 7"},
      {"UTIL.cpp", "file UTIL.cpp, line 7"},
      {"", "file , line 7"},
  };
  for (const auto& c : cases) {
    size_t cchBefore = m_pMachine ? BoxLog().size() : 0;
    EXPECT_DEATH(Ensure("x", c.file, 7), "");
    if (m_pMachine) {
      std::string sLog = BoxLog().substr(cchBefore);
      EXPECT_THAT(sLog, HasSubstr(std::string("Ensure() failed: x, ") + c.shown)) << c.file;
    }
  }
}

TEST_F(PchTest, BeginGuardIsReportedFirst) {
  EXPECT_DEATH(
      {
        CPch pch(8);
        pch.Getpch()[-1] = 0;
        pch.Getpch()[8] = 0;
      },
      "");
  std::string sLog = BoxLog();
  // Both guards are damaged, but the first failed check ends the process, so the end guard's
  // expression must not appear at all.
  EXPECT_THAT(sLog, HasSubstr(kszBeginGuard));
  EXPECT_THAT(sLog, Not(HasSubstr(kszEndGuard)));
}

TEST_F(PchTest, CopyChecksTheSourceDamage) {
  EXPECT_DEATH(
      {
        CPch a(4);
        a.Getpch()[4] = 'x';
        CPch b(a);
      },
      "");
  EXPECT_THAT(BoxLog(), HasSubstr(kszEndGuard));
}

TEST_F(PchTest, BadArgumentsAndNoMemoryAreFatal) {
  // Each expected text runs from the message's start to ", file ", which pins the whole
  // expression: "p" cannot be mistaken for "m_pch".
  const struct { const char* name; void (*pfn)(); const char* expr; } cases[] = {
      {"size 0", [] { CPch pch(0u); }, "Ensure() failed: 0, file "},
      {"null string", [] { CPch pch(static_cast<const char*>(nullptr)); }, "Ensure() failed: ksz, file "},
      {"resize 0", [] { CPch pch(4); pch.TResize(0); }, "Ensure() failed: uNewSize != 0, file "},
      {"no memory", [] { W95FaultsAdd("alloc:CPch:1"); CPch pch(4); }, "Ensure() failed: m_pch, file "},
      {"no memory for a copy",
       [] {
         CPch a("x");
         // The failure is planned only after the source exists; set earlier, it would strike the
         // construction of a instead of the copy.
         W95FaultsAdd("alloc:CPch:1");
         CPch b(a);
       },
       "Ensure() failed: m_pch, file "},
      {"no memory to assign",
       [] {
         CPch a("x"), b("y");
         W95FaultsAdd("alloc:CPch:1");
         b = a;
       },
       "Ensure() failed: p, file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t cchBefore = m_pMachine ? BoxLog().size() : 0;
    EXPECT_DEATH(c.pfn(), "");
    if (m_pMachine) {
      EXPECT_THAT(BoxLog().substr(cchBefore), HasSubstr(c.expr));
    }
  }
}

TEST_F(PchTest, EnsureCutsALongMessageToItsBuffer) {
  std::string sExpr(600, 'e');
  EXPECT_DEATH(Ensure(sExpr.c_str(), "file.cpp", 7), "");
  std::string sLog = BoxLog();
  // The prefix "Ensure() failed: " is 17 characters long, so 255 - 17 = 238 of the 600 letters
  // fit. One more letter must be absent, and so must the file name, which would follow the
  // expression and falls beyond the cut.
  std::string sText = "Ensure() failed: " + std::string(255 - 17, 'e');
  EXPECT_THAT(sLog, HasSubstr(sText));
  EXPECT_THAT(sLog, Not(HasSubstr(sText + "e")));
  EXPECT_THAT(sLog, Not(HasSubstr("file.cpp")));
}

}  // namespace
