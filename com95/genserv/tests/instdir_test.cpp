// The install-directory lookup over the machine's registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <w95/windows.h>
#include <w95/testing.h>

#include "INSTDIR.h"

namespace {

// Runs ReadInstallDir against the registry of a temporary machine and checks its result, the
// buffer and the count it writes back. A test stores a value through the fixture's helpers, sets
// the count to the buffer's size and then calls. The count goes both ways, so it must be set again
// after a success, which leaves the stored length in it.
class InstallDirTest : public ::testing::Test {
 protected:
  // Stores Install with the given type and bytes (the key is made when
  // missing).
  void SetInstall(DWORD dwType, const void* pv, DWORD cb) {
    HKEY hKey;
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kszZrcServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                              nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(hKey, "Install", 0, dwType, static_cast<const BYTE*>(pv), cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
  void SetInstallText(const std::string& s) { SetInstall(REG_SZ, s.c_str(), static_cast<DWORD>(s.size() + 1)); }

  w95test::TempMachine m;
};

TEST_F(InstallDirTest, ReadsTheStoredDirectory) {
  SetInstallText("c:\\zrcmgr95");
  char sz[256];
  u32 cb = sizeof sz;
  ASSERT_EQ(ReadInstallDir(sz, &cb), 1);
  EXPECT_STREQ(sz, "c:\\zrcmgr95");
  EXPECT_EQ(cb, 12u);  // the registry's count, with the terminator
}

TEST_F(InstallDirTest, BufferBoundary) {
  // With its terminator, 255 characters fill the 256 bytes exactly; 256 characters need 257 and
  // are refused.
  const struct { size_t cch; int t; } cases[] = {{255, 1}, {256, 0}, {1000, 0}};
  for (const auto& c : cases) {
    std::string s = "c:\\" + std::string(c.cch - 3, 'd');
    SetInstallText(s);
    char sz[256 + 8];
    memset(sz, '#', sizeof sz);
    u32 cb = 256;
    EXPECT_EQ(ReadInstallDir(sz, &cb), c.t) << c.cch;
    if (c.t) {
      EXPECT_EQ(std::string(sz), s);
      EXPECT_EQ(cb, 256u);
    }
    EXPECT_EQ(sz[256], '#') << "wrote past the buffer for " << c.cch;
  }
}

TEST_F(InstallDirTest, OtherTypesAndMissingTerminators) {
  char sz[256];
  u32 cb = sizeof sz;
  // Six bytes leave out the literal's own NUL, so the lookup writes one at sz[6] and still reports
  // 6.
  SetInstall(REG_BINARY, "d:\\zrc", 6);  // no terminator stored: terminated inside the buffer
  ASSERT_EQ(ReadInstallDir(sz, &cb), 1);
  EXPECT_STREQ(sz, "d:\\zrc");
  EXPECT_EQ(cb, 6u);

  DWORD dw = 0x00007A63;  // "cz" and NULs
  SetInstall(REG_DWORD, &dw, sizeof dw);
  cb = sizeof sz;
  ASSERT_EQ(ReadInstallDir(sz, &cb), 1);
  EXPECT_STREQ(sz, "cz");

  // A full buffer of bytes without a terminator cannot be a string.
  std::string sFull(8, 'x');
  // Eight bytes fit the announced size, so the query succeeds, but a terminator would land on
  // rg[8], outside it.
  SetInstall(REG_BINARY, sFull.data(), 8);
  char rg[9];
  memset(rg, '#', sizeof rg);
  cb = 8;
  EXPECT_EQ(ReadInstallDir(rg, &cb), 0);
  EXPECT_EQ(rg[8], '#');
}

TEST_F(InstallDirTest, MissingKeyOrValueGivesZeroAndCreatesNothing) {
  HKEY hKey;
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kszZrcServiceKey);
  char sz[256];
  u32 cb = sizeof sz;
  EXPECT_EQ(ReadInstallDir(sz, &cb), 0);
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszZrcServiceKey, 0, KEY_READ, &hKey), ERROR_SUCCESS);

  // Now the key opens and the lookup fails at the query instead, as Install is absent.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kszZrcServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hKey,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
  cb = sizeof sz;
  EXPECT_EQ(ReadInstallDir(sz, &cb), 0);
  // A size of zero is refused before the registry is opened.
  cb = 0;
  EXPECT_EQ(ReadInstallDir(sz, &cb), 0);
  EXPECT_EQ(ReadInstallDir(nullptr, &cb), 0);
}

}  // namespace
