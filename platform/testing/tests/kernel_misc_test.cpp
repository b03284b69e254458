// Assertion reports, message boxes before a desktop exists, debug output.
#include <w95/assert.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

namespace {

// Checks the kernel layer's reports and memory calls as a program would see them: assertions,
// message boxes and debug output are triggered, then compared with the logs. The report tests each
// hold a TempMachine and read debug.log or messagebox.log back through it, while the memory test
// needs no machine. Checked gives an assertion that can fail on demand, and its null test after
// zAssert keeps the dereference from running once the report returns.
int Checked(int* p) {
  zAssert(p != 0);
  return p ? *p : -1;
}

TEST(KernelReports, AssertionsReportAndGoOn) {
  w95test::TempMachine m;
  EXPECT_EQ(m.AssertCount(), 0);
  EXPECT_STREQ(W95AssertLast(), "");
  EXPECT_EQ(Checked(nullptr), -1);  // the operation goes on after the report
  zAssertText(false, "szFilename");
  // One report came from Checked(nullptr) and one from zAssertText, whose given text stands in for
  // the condition's.
  EXPECT_EQ(m.AssertCount(), 2);
  EXPECT_STREQ(W95AssertLast(), "szFilename");
  std::string log = m.ReadLog("debug.log");
  // The source file is named alone, without the directories of the build.
  EXPECT_NE(log.find("Assertion failed: p != 0, file kernel_misc_test.cpp, line "), std::string::npos);
  int v = 5;
  EXPECT_EQ(Checked(&v), 5);
  EXPECT_EQ(m.AssertCount(), 2);
}

TEST(KernelReports, AssertionsNameTheSourceFileWithoutItsDirectory) {
  w95test::TempMachine m;
  const struct {
    const char* file;
    const char* shown;
  } cases[] = {
      {"/build/dir/com95/util/UTIL.cpp", "Assertion failed: x, file UTIL.cpp, line 83"},
      {"..\\winlib\\SZ.cpp", "Assertion failed: x, file SZ.cpp, line 83"},
      {"c:\\src/mixed\\TDOS.cpp", "Assertion failed: x, file TDOS.cpp, line 83"},
      {"ERRMGR.cpp", "Assertion failed: x, file ERRMGR.cpp, line 83"},
      {"dir/", "Assertion failed: x, file , line 83"},
      {nullptr, "Assertion failed: x, file , line 83"},
  };
  for (const auto& c : cases) {
    // The log keeps growing across cases, so only the part after this length is searched. The last
    // two cases expect the same line, and the earlier one would otherwise satisfy the later.
    size_t cchBefore = m.ReadLog("debug.log").size();
    W95AssertReport("x", c.file, 83);
    std::string sNew = m.ReadLog("debug.log").substr(cchBefore);
    EXPECT_NE(sNew.find(std::string(c.shown) + "\n"), std::string::npos) << sNew;
  }
}

int g_nHandled = 0;
int Handler(HWND, const char* text, const char*, UINT) {
  ++g_nHandled;
  return std::string(text) == "yes?" ? IDYES : IDCANCEL;
}

TEST(KernelReports, MessageBoxesAreLoggedAndAnsweredWithTheDefaultButton) {
  w95test::TempMachine m;
  struct Case {
    UINT type;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONSTOP, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_SETFOREGROUND, IDNO},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "Vellicor Manager", c.type), c.answer) << c.type;
  MessageBoxA(nullptr, "Can not get the installed directory!!\nPleas reinstall", "Ensure Error", MB_OK);
  std::string log = m.ReadLog("messagebox.log");
  EXPECT_NE(log.find("caption=\"Ensure Error\""), std::string::npos);
  EXPECT_NE(log.find("text=\"Can not get the installed directory!!\\nPleas reinstall\""), std::string::npos);
  W95SetMessageBoxHandler(&Handler);
  EXPECT_EQ(MessageBoxA(nullptr, "yes?", "c", MB_YESNO), IDYES);
  EXPECT_EQ(g_nHandled, 1);
  // With the handler removed, the same text that just gave IDYES gets the default button again,
  // here the second one, IDNO.
  W95SetMessageBoxHandler(nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "yes?", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
}

TEST(KernelReports, DebugOutputGoesToTheMachineLog) {
  w95test::TempMachine m;
  OutputDebugStringA("engine: scan of slot 3\r\n");
  OutputDebugString("second");
  std::string log = m.ReadLog("debug.log");
  // The CR is dropped, and the text below, passed without a line end, gains one.
  EXPECT_NE(log.find("engine: scan of slot 3\n"), std::string::npos);
  EXPECT_NE(log.find("second\n"), std::string::npos);
}

TEST(KernelMemory, BlocksKnowTheirSize) {
  HGLOBAL h = GlobalAlloc(GHND, 10);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 10u);
  char* p = (char*)GlobalLock(h);
  EXPECT_EQ(p[9], 0);
  // The block may move, so the returned handle replaces h; the flag zeroes the added bytes, of
  // which index 19 is the last.
  h = GlobalReAlloc(h, 20, GMEM_ZEROINIT);
  EXPECT_EQ(GlobalSize(h), 20u);
  EXPECT_EQ(((char*)h)[19], 0);
  EXPECT_EQ(GlobalFree(h), nullptr);
  // 7 * 3 / 2 is 10.5, which goes up to 11; a zero divisor yields -1.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);  // rounded
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace
