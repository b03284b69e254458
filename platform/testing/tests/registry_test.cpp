// The registry in system.reg through the calls the system makes: typed
// values and their sizes, missing keys and values, a malformed file, and
// several processes using the same registry at once.
#include <w95/kernel.h>
#include <w95/machine.h>
#include <w95/registry.h>
#include <w95/testing.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the registry calls against a real system.reg and checks both their results and the text
// they leave in the file. Settings opens or creates the key below, and FileText reads the file
// without going through the registry code. W95ResetProcessState gives this process a fresh state,
// so a test can read as another process would. Child and Ok use a real fork where two writers must
// run at once. Handles are process state too, so the typed value test closes its handle before the
// reset and opens a new one after it.
const char kKey[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

// Reads in binary mode, so line ends come back unchanged and the text can be compared byte for
// byte.
std::string FileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Opens the key or creates it, with the rights asked for. A failure is recorded but does not stop
// the test, and the handle is then null. The caller closes the handle.
HKEY Settings(REGSAM sam = KEY_ALL_ACCESS) {
  HKEY h = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, sam, nullptr, &h, nullptr), ERROR_SUCCESS);
  return h;
}

TEST(Registry, TypedValuesSurviveTheFileExactly) {
  w95test::TempMachine m;
  // The lengths are given in full because a registry string counts its terminator: "c:\zrcmgr95"
  // is 11 characters and 12 bytes. They also allow zeros inside the data, a string without a
  // terminator, a one-byte REG_DWORD and no data at all, which must come back as they went in.
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"Install", REG_SZ, std::string("c:\\zrcmgr95", 12)},
      {"Quoted", REG_SZ, std::string("say \"hi\" \\ back\\", 17)},
      {"Empty", REG_SZ, std::string("", 1)},
      {"NoTerminator", REG_SZ, std::string("abc", 3)},  // kept as given, written as hex
      {"Lines", REG_SZ, std::string("a\nb", 4)},
      {"PollDuration", REG_DWORD, std::string("\xe8\x03\x00\x00", 4)},
      {"Mode", REG_BINARY, std::string("\x01\x00\x00\x00", 4)},
      {"Blob", REG_BINARY, std::string(100, '\0') + "end"},
      {"Path", REG_EXPAND_SZ, std::string("%SystemRoot%\\x", 15)},
      {"", REG_SZ, std::string("default", 8)},
      {"ShortDword", REG_DWORD, std::string("\x01", 1)},
      {"Nothing", REG_BINARY, std::string()},
  };
  HKEY h = Settings();
  for (auto& c : cases)
    ASSERT_EQ(RegSetValueExA(h, c.name, 0, c.type, (const BYTE*)c.data.data(), (DWORD)c.data.size()), ERROR_SUCCESS)
        << c.name;
  RegCloseKey(h);
  // In the file a DWORD is a number and not a byte list: e8 03 00 00, lowest byte first, becomes
  // dword:000003e8, which is 1000. Backslashes and quotes inside strings get a backslash in front.
  std::string text = FileText(m.Path("system.reg"));
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  // A person reads the usual values as they are.
  for (const char* line : {"\"Install\"=\"c:\\\\zrcmgr95\"\n", "\"PollDuration\"=dword:000003e8\n",
                           "\"Mode\"=hex:01,00,00,00\n", "@=\"default\"\n",
                           "\"Quoted\"=\"say \\\"hi\\\" \\\\ back\\\\\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // Another process (here: a fresh cache) reads back the same bytes.
  W95ResetProcessState();
  h = Settings(KEY_READ);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0, cb = 0;
    // The first query has no buffer and asks for the type and size only; the second gets a buffer
    // of just that size, with no byte to spare.
    ASSERT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
    EXPECT_EQ(cb, c.data.size());
    // The filler would show a byte that the query counted but did not write.
    std::string got(cb, '?');
    ASSERT_EQ(RegQueryValueExA(h, c.name, nullptr, &type, (LPBYTE)got.data(), &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(got, c.data);
  }
  RegCloseKey(h);
}

TEST(Registry, SizesMissingValuesAndAccess) {
  w95test::TempMachine m;
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\NoSuchKey", 0, KEY_ALL_ACCESS, &h), ERROR_FILE_NOT_FOUND);
  h = Settings();
  std::string v(256, 'x');  // 255 characters and the terminator
  v.back() = 0;
  ASSERT_EQ(RegSetValueExA(h, "Install", 0, REG_SZ, (const BYTE*)v.data(), 256), ERROR_SUCCESS);
  char buf[256];
  DWORD cb = 256, type = 0;
  EXPECT_EQ(RegQueryValueExA(h, "install", nullptr, &type, (LPBYTE)buf, &cb), ERROR_SUCCESS);  // name without case
  EXPECT_EQ(cb, 256u);
  // One byte too few: the call fails, but still gives the type and puts the needed 256 into cb.
  cb = 255;
  EXPECT_EQ(RegQueryValueExA(h, "Install", nullptr, &type, (LPBYTE)buf, &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, 256u);
  EXPECT_EQ(type, (DWORD)REG_SZ);
  cb = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(h, "DrawerSystem", nullptr, &type, (LPBYTE)buf, &cb), ERROR_FILE_NOT_FOUND);
  // A buffer without a size pointer is refused, since the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExA(h, "Install", nullptr, &type, (LPBYTE)buf, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteValueA(h, "Install"), ERROR_SUCCESS);
  // The second deletion fails because the first one really removed the value.
  EXPECT_EQ(RegDeleteValueA(h, "Install"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
  // The handle is no longer known after the first close, so closing it again is an error.
  EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
  // A key opened for reading refuses changes.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &h), ERROR_SUCCESS);
  DWORD d = 1;
  // The rights belong to the handle: the same key took changes through the handle that Settings
  // opened.
  EXPECT_EQ(RegSetValueExA(h, "x", 0, REG_DWORD, (const BYTE*)&d, 4), ERROR_ACCESS_DENIED);
  RegCloseKey(h);
  EXPECT_EQ(RegSetValueExA((HKEY)(intptr_t)12345, "x", 0, REG_DWORD, (const BYTE*)&d, 4), ERROR_INVALID_HANDLE);
}

TEST(Registry, KeysEnumerationDeletionAndTheOldForms) {
  // With these options the classes made below are the only ones. A default machine already has
  // AudioCD, which would spoil the check for a newly created key.
  w95test::TempMachine m(w95test::MachineOptions{kW95ClockAuto, false, false});
  DWORD disp = 0;
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "AudioCD\\shell\\play\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &h, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  RegCloseKey(h);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "audiocd\\SHELL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, &disp),
            ERROR_SUCCESS);
  // The path differs from the first one only in case and is shorter, so this also shows that the
  // parent keys were made on the way.
  EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
  RegCloseKey(h);
  // The old forms read and write the unnamed value.
  const char kCmd[] = "c:\\zrcmgr95\\zrcplay.exe %1";
  // The length 3 is far too short for the text, yet the whole command is read back: for a string
  // this call goes by the terminator and not by the count.
  ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", REG_SZ, kCmd, 3), ERROR_SUCCESS);
  char buf[64];
  LONG cb = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "cdafile\\shell\\play\\command", buf, &cb), ERROR_SUCCESS);
  EXPECT_STREQ(buf, kCmd);
  // The size that comes back includes the terminator: 26 characters and 27 bytes.
  EXPECT_EQ(cb, (LONG)sizeof kCmd);
  // cb carries the buffer size in and the text size out, so it is set again before the next call.
  cb = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "AudioCD\\shell", buf, &cb), ERROR_SUCCESS);  // no value: ""
  EXPECT_STREQ(buf, "");
  cb = sizeof buf;
  EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "NoSuch", buf, &cb), ERROR_FILE_NOT_FOUND);

  // A null subkey opens the root itself, through a handle that can be closed like another.
  ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, nullptr, &h), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    // "AudioCD" and its terminator fill these 8 bytes exactly. The length is set anew in each
    // round because the call replaces it with the length of the name.
    char n[8];
    DWORD cch = sizeof n;
    LONG rc = RegEnumKeyExA(h, i, n, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.push_back(n);
  }
  // The first spelling stays: opening the key as "audiocd" did not rename it.
  EXPECT_EQ(names, (std::vector<std::string>{"AudioCD", "cdafile"}));
  char tiny[3];
  DWORD cch = sizeof tiny;
  EXPECT_EQ(RegEnumKeyExA(h, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // Deleting a key takes what lies below it.
  EXPECT_EQ(RegDeleteKeyA(h, "AudioCD"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(h, "AudioCD"), ERROR_FILE_NOT_FOUND);
  HKEY gone;
  // The subkey went with its parent and can no longer be opened by its path.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "AudioCD\\shell", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
  // Values enumerate in their order with their sizes.
  h = Settings();
  DWORD one = 1;
  RegSetValueExA(h, "A", 0, REG_DWORD, (const BYTE*)&one, 4);
  RegSetValueExA(h, "B", 0, REG_SZ, (const BYTE*)"text", 5);
  char vn[16];
  // "text" needs 5 bytes with its terminator and 2 are offered, so the call fails and returns 5 in
  // vcb. Index 1 is B, since A was set first.
  DWORD vcch = sizeof vn, type = 0, vcb = 2;
  BYTE data[8];
  EXPECT_EQ(RegEnumValueA(h, 1, vn, &vcch, nullptr, &type, data, &vcb), ERROR_MORE_DATA);
  EXPECT_EQ(vcb, 5u);
  vcch = sizeof vn;
  vcb = sizeof data;
  EXPECT_EQ(RegEnumValueA(h, 1, vn, &vcch, nullptr, &type, data, &vcb), ERROR_SUCCESS);
  EXPECT_STREQ(vn, "B");
  EXPECT_EQ(RegEnumValueA(h, 2, vn, &vcch, nullptr, &type, data, &vcb), ERROR_NO_MORE_ITEMS);
  // A key deleted meanwhile is reported through the handles still open on it.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM"), ERROR_SUCCESS);
  // The deletion was made at SYSTEM, several levels above this key. The open handle is still
  // recognised and can be closed, but writing through it is refused.
  EXPECT_EQ(RegSetValueExA(h, "A", 0, REG_DWORD, (const BYTE*)&one, 4), ERROR_KEY_DELETED);
  RegCloseKey(h);
}

TEST(Registry, AMalformedFileIsReportedWithItsLineAndNeverOverwritten) {
  w95test::TempMachine m(w95test::MachineOptions{kW95ClockAuto, false, false});
  const std::string bad =
      "REGEDIT4\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM]\n"
      "\"Good\"=dword:00000001\n"
      "\"Bad\"=dword:xyz\n";
  // The file is replaced behind the registry's back; the next call notices it without a reset.
  std::ofstream(m.Path("system.reg"), std::ios::binary) << bad;
  HKEY h;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &h), ERROR_BADDB);
  // Creating a key has to fail as well, because writing the registry out would replace the text
  // that could not be read.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            ERROR_BADDB);
  DWORD d = 1;
  EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_DWORD, (const BYTE*)&d, 4), ERROR_BADDB);
  EXPECT_NE(std::string(W95RegistryError()).find("line 5"), std::string::npos) << W95RegistryError();
  // Three calls have failed by now, two of which would have written; the file must still hold the
  // same bytes.
  EXPECT_EQ(FileText(m.Path("system.reg")), bad);
  EXPECT_NE(m.ReadLog("debug.log").find("system.reg line 5"), std::string::npos);
  // Once a person mends the file, the registry works again.
  std::ofstream(m.Path("system.reg"), std::ios::binary | std::ios::trunc)
      << "REGEDIT4\r\n\r\n; mended by hand\r\n[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\"Good\"=dword:00000001\r\n"
         "\"Long\"=hex:01,02,\\\r\n  03\r\n";
  // The mended text also tries \r\n line ends, a comment line and a hex value that goes on after a
  // backslash. Its bytes 01, 02 and 03 make one value of 3 bytes.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM", 0, KEY_READ, &h), ERROR_SUCCESS);
  BYTE b[4];
  DWORD cb = sizeof b;
  EXPECT_EQ(RegQueryValueExA(h, "Long", nullptr, nullptr, b, &cb), ERROR_SUCCESS);
  EXPECT_EQ(cb, 3u);
  EXPECT_EQ(b[2], 3);
  RegCloseKey(h);
  // A successful read clears the earlier error text.
  EXPECT_STREQ(W95RegistryError(), "");
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"[HKEY_LOCAL_MACHINE\\X]\n", 1},
      {"REGEDIT4\n\"v\"=\"x\"\n", 2},
      {"REGEDIT4\n[HKEY_NOWHERE\\X]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=\"unterminated\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\n\"v\"=hex:1,2\n", 4},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"v\" \"w\"\n", 3},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\X]\n", 2},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n\"v\"=\"a\" tail\n", 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(m.Path("system.reg"), std::ios::binary | std::ios::trunc) << c.text;
    // The null subkey needs no key to exist, so a failure can only come from the file itself.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &h), ERROR_BADDB);
    EXPECT_NE(std::string(W95RegistryError()).find("line " + std::to_string(c.line) + ":"), std::string::npos)
        << W95RegistryError();
  }
}

// Runs fn in a child process of its own (with a fresh kernel state); returns
// the child's pid.
template <class Fn>
pid_t Child(Fn fn) {
  // The child starts as a copy of the parent, cached registry and handles included, so it resets
  // that state before fn runs. _exit ends it with fn's result and skips the exit handlers and
  // output buffers that were copied from the parent.
  pid_t pid = fork();
  if (pid == 0) {
    W95ResetProcessState();
    _exit(fn());
  }
  return pid;
}

// Waits for the child, so it must be called once for each pid. A child that was killed by a signal
// counts as failed, like one that returned a nonzero code.
bool Ok(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  w95test::TempMachine m;
  const int kEach = 40;
  auto writer = [](const char* prefix) {
    // The inner function is what the child runs; it takes prefix by value because the outer call
    // has returned by then.
    return [prefix]() {
      // The key is opened and closed again in every round, so the two writers can take turns in
      // the file. The results 1 and 2 tell a failed open from a failed write.
      for (int i = 0; i < kEach; ++i) {
        HKEY h;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr)) return 1;
        DWORD v = (DWORD)i;
        std::string name = prefix + std::to_string(i);
        if (RegSetValueExA(h, name.c_str(), 0, REG_DWORD, (const BYTE*)&v, 4)) return 2;
        RegCloseKey(h);
      }
      return 0;
    };
  };
  pid_t a = Child(writer("a"));
  // The second child is started before the first is waited for; otherwise the writers would run
  // one after the other and prove nothing.
  pid_t b = Child(writer("b"));
  EXPECT_TRUE(Ok(a));
  EXPECT_TRUE(Ok(b));
  // This process sees every value without being told the file changed.
  HKEY h = Settings(KEY_READ);
  int n = 0;
  for (DWORD i = 0;; ++i) {
    char vn[32];
    DWORD cch = sizeof vn;
    if (RegEnumValueA(h, i, vn, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ++n;
  }
  // 40 values from each writer make 80. The names differ by prefix, so a smaller count means that
  // one process wrote over the other's change.
  EXPECT_EQ(n, 2 * kEach);
  DWORD v = 0, cb = 4;
  // The last value of the second writer, from the round with i = 39.
  EXPECT_EQ(RegQueryValueExA(h, "b39", nullptr, nullptr, (LPBYTE)&v, &cb), ERROR_SUCCESS);
  EXPECT_EQ(v, 39u);
  RegCloseKey(h);
  // No temporary file may stay behind once both writers are done.
  EXPECT_FALSE(fs::exists(m.Path("system.reg.tmp")));
}

}  // namespace

namespace {

// Every failing call sets the last error to its result, as the kernel's
// calls do; a call that succeeds leaves it alone.
TEST(Registry, FailuresSetTheLastError) {
  w95test::TempMachine m;
  HKEY hSettings = Settings();
  // A second handle on the same key with fewer rights: a write through it is refused while
  // hSettings may still write.
  HKEY hRead = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &hRead), ERROR_SUCCESS);
  DWORD d = 1;
  // Ten characters and the terminator are 11 bytes, more than the 4-byte buffer in the table can
  // take.
  ASSERT_EQ(RegSetValueExA(hSettings, "Long", 0, REG_SZ, (const BYTE*)"0123456789", 11), ERROR_SUCCESS);
  HKEY hBad = (HKEY)(intptr_t)12345;
  // lResult serves twice, as the expected return value and as the expected last error. The calls
  // are held in std::function because the lambdas differ in type; those that capture do so by
  // reference, so the handles must stay open until the loop has ended.
  struct {
    const char* kszName;
    std::function<LONG()> call;
    LONG lResult;
  } const aCases[] = {
      {"open a missing key", [] { HKEY h; return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\NoSuchKey", 0, KEY_ALL_ACCESS, &h); },
       ERROR_FILE_NOT_FOUND},
      {"open through a bad handle", [&] { HKEY h; return RegOpenKeyExA(hBad, "x", 0, KEY_ALL_ACCESS, &h); },
       ERROR_INVALID_HANDLE},
      {"create with a bad name", [&] { HKEY h; return RegCreateKeyExA(hSettings, "a\x01", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"query a missing value", [&] { char b[8]; DWORD cb = 8; return RegQueryValueExA(hSettings, "Missing", nullptr, nullptr, (LPBYTE)b, &cb); },
       ERROR_FILE_NOT_FOUND},
      {"query into a small buffer", [&] { char b[4]; DWORD cb = 4; return RegQueryValueExA(hSettings, "Long", nullptr, nullptr, (LPBYTE)b, &cb); },
       ERROR_MORE_DATA},
      {"set through a read-only key", [&] { return RegSetValueExA(hRead, "x", 0, REG_DWORD, (const BYTE*)&d, 4); },
       ERROR_ACCESS_DENIED},
      {"set a bad name", [&] { return RegSetValueExA(hSettings, "x\x01", 0, REG_DWORD, (const BYTE*)&d, 4); },
       ERROR_INVALID_PARAMETER},
      {"delete a missing value", [&] { return RegDeleteValueA(hSettings, "Missing"); }, ERROR_FILE_NOT_FOUND},
      {"delete a missing key", [&] { return RegDeleteKeyA(hSettings, "NoSuchKey"); }, ERROR_FILE_NOT_FOUND},
      {"enumerate past the keys", [&] { char b[32]; DWORD cch = 32; return RegEnumKeyExA(hSettings, 99, b, &cch, nullptr, nullptr, nullptr, nullptr); },
       ERROR_NO_MORE_ITEMS},
      {"enumerate past the values", [&] { char b[32]; DWORD cch = 32; return RegEnumValueA(hSettings, 99, b, &cch, nullptr, nullptr, nullptr, nullptr); },
       ERROR_NO_MORE_ITEMS},
      {"old form through a bad handle", [&] { char b[8]; LONG cb = 8; return RegQueryValueA(hBad, nullptr, b, &cb); },
       ERROR_INVALID_HANDLE},
      {"flush a bad handle", [&] { return RegFlushKey(hBad); }, ERROR_INVALID_HANDLE},
      {"close a bad handle", [&] { return RegCloseKey(hBad); }, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    // Cleared before each call, as several cases expect the same code and one left by the case
    // before could pass for a new one.
    SetLastError(0);
    EXPECT_EQ(c.call(), c.lResult);
    EXPECT_EQ(GetLastError(), (DWORD)c.lResult);
  }
  // Success leaves the last error as it was.
  SetLastError(1234);
  // 1234 is a marker: it must still be there afterwards, so a success may not even set the last
  // error to 0.
  EXPECT_EQ(RegSetValueExA(hSettings, "x", 0, REG_DWORD, (const BYTE*)&d, 4), ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), 1234u);
  // So does the old form's success over a key without an unnamed value,
  // although its own lookup of that value fails.
  HKEY hSub = nullptr;
  ASSERT_EQ(RegCreateKeyExA(hSettings, "NoDefault", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hSub, nullptr), ERROR_SUCCESS);
  RegCloseKey(hSub);
  // Starts with text in it, so the empty string below must have been written by the call.
  char achText[8] = "x";
  LONG cbText = sizeof achText;
  SetLastError(1234);
  EXPECT_EQ(RegQueryValueA(hSettings, "NoDefault", achText, &cbText), ERROR_SUCCESS);
  EXPECT_STREQ(achText, "");
  // The missing unnamed value counts as a success with an empty text, and the failed lookup behind
  // it must not show in the last error.
  EXPECT_EQ(GetLastError(), 1234u);
  RegCloseKey(hRead);
  RegCloseKey(hSettings);
}

}  // namespace
