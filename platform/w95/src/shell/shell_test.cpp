// Icon extraction over the files of a temporary machine.
#include <gtest/gtest.h>

#include <cstdint>

#include <w95/resource.h>
#include <w95/shellapi_icon.h>
#include <w95/testing.h>
#include <w95/windows.h>

namespace {

TEST(ShellIconTest, ProgramAndIconFilesThatExistYieldTheStandardIcon) {
  w95test::TempMachine m;
  for (const char* ksz : {"c:\\apps\\prog.exe", "c:\\apps\\TOOL.COM", "c:\\apps\\lib.dll",
                          "c:\\apps\\pic.ico", "c:\\apps\\readme.txt", "c:\\apps\\noext",
                          "c:\\apps.d\\noext", "c:\\apps\\dir.exe\\inner.txt"})
    ASSERT_TRUE(m.WriteFile(ksz, "MZ")) << ksz;

  struct {
    const char* kszFile;
    UINT uIndex;
    bool tIcon;
  } kaCases[] = {
      {"c:\\apps\\prog.exe", 0, true},
      {"C:\\APPS\\PROG.EXE", 0, true},       // names are found without case
      {"c:\\apps\\tool.com", 0, true},
      {"c:\\apps\\lib.dll", 0, true},
      {"c:\\apps\\pic.ico", 0, true},
      {"c:\\apps\\prog.exe", 1, false},      // one icon per file
      {"c:\\apps\\prog.exe", (UINT)-1, false},
      {"c:\\apps\\gone.exe", 0, false},      // does not exist
      {"c:\\apps\\readme.txt", 0, false},    // no program or icon file
      {"c:\\apps\\noext", 0, false},
      {"c:\\apps.d\\noext", 0, false},       // the dot is the folder's
      {"c:\\apps\\dir.exe", 0, false},       // a folder
      {"", 0, false},
  };
  for (const auto& c : kaCases) {
    HICON h = ExtractIconA(nullptr, c.kszFile, c.uIndex);
    EXPECT_EQ(h != nullptr, c.tIcon) << c.kszFile << " index " << c.uIndex;
    // What callers test: not one of the shell's small answers 0, 1 or 2.
    if (c.tIcon) {
      EXPECT_GT(reinterpret_cast<uintptr_t>(h), 2u) << c.kszFile;
    }
  }
  EXPECT_EQ(ExtractIconA(nullptr, nullptr, 0), nullptr);
}

TEST(ShellIconTest, TheIconIsTheSharedApplicationIconAndSurvivesDestroy) {
  w95test::TempMachine m;
  ASSERT_TRUE(m.WriteFile("c:\\a.exe", "MZ"));
  ASSERT_TRUE(m.WriteFile("c:\\b.dll", "MZ"));
  HICON h = ExtractIcon(nullptr, "c:\\a.exe", 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_EQ(W95IconStandardId(h), 32512);
  EXPECT_TRUE(DestroyIcon(h));
  EXPECT_EQ(ExtractIconA(nullptr, "c:\\b.dll", 0), h);
  EXPECT_EQ(W95IconStandardId(h), 32512);
}

}  // namespace
