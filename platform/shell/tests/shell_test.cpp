// The stand-in shell's own parts: drive handlers read from HKCR (with the
// registrations that cannot be used), the drive argument, the selection it
// hands to extensions, and the verbs' refusals.
#include <gtest/gtest.h>

#include <w95/registry.h>
#include <w95/shell.h>
#include <w95/shlobj.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Creates the key, with the keys above it, under HKCR. A null value leaves the default value
// unset, which is how a key named by its class id is made.
void SetDefault(const std::string& key, const char* value) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ counts the terminator.
  if (value) RegSetValueExA(h, nullptr, 0, REG_SZ, (const BYTE*)value, (DWORD)std::strlen(value) + 1);
  RegCloseKey(h);
}

// Global because the output function set in SetUp captures nothing; it is emptied before each
// test.
std::vector<std::string> g_lines;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    w95shell::SetOutput([](const std::string& s) { g_lines.push_back(s); });
  }
  // Back to standard output, so lines said outside a test are not collected.
  void TearDown() override { w95shell::SetOutput(nullptr); }
  bool Said(const std::string& text) {
    for (auto& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Each test builds its own fixture and so its own machine; the exact handler counts expected
  // below rely on none being left from another test.
  w95test::TempMachine m_machine;
};

TEST_F(ShellTest, ParseDrive) {
  struct Case {
    const char* text;
    bool ok;
    char drive;
  };
  // Refusals cover each position: no letter, a second letter, text after the root, a digit, a
  // forward slash and a doubled colon.
  const Case cases[] = {{"E", true, 'E'},     {"e:", true, 'E'},  {"E:\\", true, 'E'}, {"", false, 0},
                        {"EF", false, 0},     {"E:\\x", false, 0}, {"1:", false, 0},   {"E:/", false, 0},
                        {"E::", false, 0}};
  for (const Case& c : cases) {
    char ch = 0;
    EXPECT_EQ(w95shell::ParseDrive(c.text, &ch), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ch, c.drive) << c.text;
    }
  }
  char ch = 0;
  EXPECT_FALSE(w95shell::ParseDrive(nullptr, &ch));
}

TEST_F(ShellTest, InstalledExtensionIsFoundForDrives) {
  // The library is built separately, so without it the test is skipped, not failed.
  if (!std::filesystem::exists(w95test::BinDir() + "/ZRCSHELL.dll")) GTEST_SKIP() << "ZRCSHELL.dll not built";
  std::string err;
  ASSERT_TRUE(m_machine.Install(&err)) << err;
  // One registration name and one library serve both kinds.
  for (const char* kind : {w95shell::kszContextMenuHandlers, w95shell::kszPropertySheetHandlers}) {
    std::vector<w95shell::zHandler> hs = w95shell::DriveHandlers(kind);
    ASSERT_EQ(hs.size(), 1u) << kind;
    EXPECT_EQ(hs[0].name, "ZrcshellExt");
    EXPECT_EQ(hs[0].clsidText, "{5E7A2C41-3B9D-4F60-A1C8-7D02E94B6F35}");
    EXPECT_EQ(hs[0].server, "C:\\zrcmgr95\\ZRCSHELL.dll");
    EXPECT_EQ(hs[0].problem, "");
  }
}

TEST_F(ShellTest, RegistrationsThatCannotBeUsed) {
  const std::string base = "Drive\\shellex\\ContextMenuHandlers\\";
  SetDefault(base + "A_NoClass", "not a class id");
  SetDefault(base + "B_NoServer", "{11111111-2222-3333-4444-555555555555}");
  // A key named by the class id itself serves as well.
  SetDefault(base + "{22222222-2222-3333-4444-555555555555}", nullptr);
  // The library does not exist, yet the entry carries no problem: DriveHandlers reads only the
  // registry, and a missing file shows up when it is loaded.
  SetDefault("CLSID\\{22222222-2222-3333-4444-555555555555}\\InprocServer32", "C:\\NOWHERE\\MISSING.DLL");
  std::vector<w95shell::zHandler> hs = w95shell::DriveHandlers(w95shell::kszContextMenuHandlers);
  ASSERT_EQ(hs.size(), 3u);
  // Matched by name, so the test does not depend on the order in which keys are enumerated.
  for (auto& h : hs) {
    if (h.name == "A_NoClass") {
      EXPECT_NE(h.problem.find("no class id"), std::string::npos);
    }
    if (h.name == "B_NoServer") {
      EXPECT_NE(h.problem.find("has no InprocServer32"), std::string::npos);
    }
    if (h.name[0] == '{') {
      EXPECT_EQ(h.problem, "");
      EXPECT_EQ(h.server, "C:\\NOWHERE\\MISSING.DLL");
    }
  }
  EXPECT_TRUE(w95shell::DriveHandlers(w95shell::kszPropertySheetHandlers).empty());
}

TEST_F(ShellTest, SelectionGivesTheDropListOnly) {
  IDataObject* p = w95shell::CreateSelection({"E:\\"});
  ASSERT_NE(p, nullptr);
  FORMATETC fe{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  EXPECT_EQ(p->QueryGetData(&fe), S_OK);
  STGMEDIUM m{};
  ASSERT_EQ(p->GetData(&fe, &m), S_OK);
  EXPECT_EQ(m.tymed, (DWORD)TYMED_HGLOBAL);
  char sz[MAX_PATH];
  // Index 0xFFFFFFFF asks for the number of paths, not for a path.
  EXPECT_EQ(DragQueryFileA(reinterpret_cast<HDROP>(m.hGlobal), 0xFFFFFFFF, nullptr, 0), 1u);
  DragQueryFileA(reinterpret_cast<HDROP>(m.hGlobal), 0, sz, sizeof sz);
  EXPECT_STREQ(sz, "E:\\");
  ReleaseStgMedium(&m);  // each request has a block of its own
  struct Case {
    FORMATETC fe;
    HRESULT hr;
  };
  // Each case differs from the accepted request in one field, so each error code is tied to its
  // own check.
  const Case refused[] = {{{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
                          {{CF_HDROP, nullptr, DVASPECT_ICON, -1, TYMED_HGLOBAL}, DV_E_DVASPECT},
                          {{CF_HDROP, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_LINDEX},
                          {{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}, DV_E_TYMED}};
  for (const Case& c : refused) {
    FORMATETC f = c.fe;
    STGMEDIUM none{};
    EXPECT_EQ(p->GetData(&f, &none), c.hr);
    // A refusal must not leave a block that nobody would free.
    EXPECT_EQ(none.hGlobal, nullptr);
  }
  IUnknown* pUnk = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk)), S_OK);
  // Creation gives 1 and QueryInterface 2, so this Release returns to 1 and the next one, at 0,
  // destroys the object.
  EXPECT_EQ(pUnk->Release(), 1u);
  EXPECT_EQ(p->Release(), 0u);
}

// Texts that come from outside (registry, disc label, extension) are said
// with their control characters escaped, in the output and in shell.log, so
// that none can end a line or forge one; the quoted ones escape '"' too.
TEST_F(ShellTest, TextsFromOutsideCannotForgeLines) {
  const std::string base = "Drive\\shellex\\ContextMenuHandlers\\";
  // The value tries a colour sequence, a line break followed by a line like the shell's own
  // "loaded" message, quotes and a delete character. At 32 characters it fits the 64-byte buffer,
  // so it is read whole.
  SetDefault(base + "EVIL", "\x1b[31mno\r\nloaded FORGED.DLL \"id\"\x7f");
  EXPECT_EQ(w95shell::Handlers(), 0);
  const std::string id = "\\x1b[31mno\\r\\nloaded FORGED.DLL";
  // The text appears twice: first as the bare class id, with its quotes untouched, then quoted
  // inside the problem, with them escaped. The control characters come out the same in both.
  const std::string want = "  EVIL " + id + " \"id\"\\x7f no class id (\"" + id + " \\\"id\\\"\\x7f\")";
  EXPECT_TRUE(Said(want)) << (g_lines.size() > 1 ? g_lines[1] : std::string());
  auto raw = [](const std::string& s) {
    for (char c : s)
      if ((unsigned char)c < 32 || c == 127) return true;
    return false;
  };
  for (const std::string& l : g_lines) EXPECT_FALSE(raw(l)) << l;
  std::ifstream f(m_machine.Path("log/shell.log"));
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string log = ss.str();
  EXPECT_NE(log.find(want + "\n"), std::string::npos) << log;
  // A line break let through would have put "loaded" at the start of a log line.
  EXPECT_EQ(log.find("\nloaded"), std::string::npos) << log;
  // Line feeds that end log lines are legitimate, so they are taken out before looking for other
  // control characters.
  std::string rest;
  for (char c : log)
    if (c != '\n') rest += c;
  EXPECT_FALSE(raw(rest)) << log;
}

// Handlers that cannot be loaded are said and skipped; without a desktop or
// a drive the verbs refuse.
TEST_F(ShellTest, VerbsRefuseWhatTheyCannotDo) {
  // Refused for the drive although no desktop runs either, which shows that the drive is checked
  // first.
  EXPECT_EQ(w95shell::Menu('Q'), 1);
  EXPECT_TRUE(Said("no drive Q:"));
  // Cleared so that the next check cannot be met by a line from the verb before.
  g_lines.clear();
  EXPECT_EQ(w95shell::Properties('C'), 1);  // no desktop runs
  EXPECT_TRUE(Said("no desktop runs"));
  g_lines.clear();
  EXPECT_EQ(w95shell::Handlers(), 0);
  EXPECT_TRUE(Said("ContextMenuHandlers: 0"));
}

}  // namespace
