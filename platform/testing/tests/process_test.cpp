// Programs of the machine started as processes: the command line reaches
// WinMain whole and never passes through a shell, programs are found as
// Windows finds them, and they share the machine's clock and files. Also the
// `w95` verbs that a person uses on a machine.
#include <w95/machine.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs as real processes and compares what they received with what was asked for. The
// probe writes its command line, show value, module, directory and clock to c:\probe.out, and
// Field picks a single entry out of that text. A new run replaces the file, so its text must be
// read before the next start. The Programs fixture prepares a machine with the system and the
// probe on it. Tool starts the w95 host tool through posix_spawn, which is given this environment,
// and its effects are then checked from this process.
extern char** environ;
namespace fs = std::filesystem;

namespace {

// Takes the text after the first "name=" up to the end of that line: "show=10" gives "10". The
// search is not bound to line starts, so a name that also occurs inside the command line, such as
// "exit", would match there first.
std::string Field(const std::string& out, const std::string& name) {
  size_t k = out.find(name + "=");
  if (k == std::string::npos) return "<none>";
  size_t end = out.find('\n', k);
  return out.substr(k + name.size() + 1, end - k - name.size() - 1);
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    // The skip leaves SetUp at once and the test body does not run, so nothing below needs to
    // allow for an empty folder name.
    if (w95test::BinDir().empty()) GTEST_SKIP() << "W95_BIN_DIR is not set (run through ctest)";
    ASSERT_TRUE(m.Install(&err)) << err;  // libw95.so into c:\windows\system
    ASSERT_TRUE(m.CopyProgram(W95PROBE_PATH, "c:\\Tools\\probe.exe"));
  }
  w95test::TempMachine m;
};

TEST_F(Programs, TheCommandLineReachesWinMainWholeAndNoShellSeesIt) {
  // A shell would act on the $(...), the semicolon, the backquotes, the redirection and the pipe
  // in this text. The last word makes the probe end with code 3, which proves that it read the
  // tail to its end.
  const char* tail = "a \"b c\"  $(touch pwned);rm -rf nothing `id` > out | x exit=3";
  // The two spaces after the program name must survive in the full command line, while the tail
  // starts after them.
  std::string cmd = std::string("c:\\tools\\PROBE.EXE  ") + tail;
  auto r = w95test::RunProgram(cmd.c_str(), 30000);
  ASSERT_TRUE(r.started);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3u);
  std::string out = m.ReadFile("c:\\probe.out");
  EXPECT_EQ(Field(out, "tail"), std::string("[") + tail + "]");
  EXPECT_EQ(Field(out, "cmdline"), "[" + cmd + "]");
  EXPECT_EQ(Field(out, "module"), "[C:\\Tools\\probe.exe]");
  EXPECT_EQ(Field(out, "show"), std::to_string(SW_SHOWDEFAULT));
  // If a shell had run the touch, the file would lie in this process's directory, in the root of C
  // or beside the program, so these three places are checked.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(m.Path("drives/c/pwned")));
  EXPECT_FALSE(fs::exists(m.HostPath("c:\\tools\\pwned")));
}

TEST_F(Programs, ProgramsAreFoundInTheCurrentDirectoryAndInheritIt) {
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\tools"));
  // Neither folder nor extension is given: the name is completed to probe.exe and found in the
  // current directory, which the child then starts in.
  auto r = w95test::RunProgram("probe exit=0", 30000);
  ASSERT_TRUE(r.exited);
  std::string out = m.ReadFile("c:\\probe.out");
  EXPECT_EQ(Field(out, "cwd"), "[C:\\Tools]");
  EXPECT_EQ(Field(out, "tail"), "[exit=0]");
  // The child reads the machine's virtual clock.
  ASSERT_TRUE(W95ClockSetMode(kW95ClockVirtual));
  W95ClockAdvance(12345);
  // The virtual clock stands still between advances, so the child's tick must equal this one
  // exactly.
  std::string tick = std::to_string(GetTickCount());
  r = w95test::RunProgram("c:\\tools\\probe.exe", 30000);
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(Field(m.ReadFile("c:\\probe.out"), "tick"), tick);
}

// A condition for WaitFor, which passes the machine through ctx. It looks for show=0, the value of
// SW_HIDE.
bool ProbeWrote(void* ctx) {
  auto* m = static_cast<w95test::TempMachine*>(ctx);
  return m->ReadFile("c:\\probe.out").find("show=0\n") != std::string::npos;
}

TEST_F(Programs, WinExecResults) {
  // WinExec reports success with a value above 31 and does not wait for the program to end, so the
  // output has to be polled for.
  EXPECT_GT(WinExec("c:\\tools\\probe.exe hidden", SW_HIDE), 31u);
  EXPECT_TRUE(w95test::WaitFor(30000, &ProbeWrote, &m));
  EXPECT_EQ(Field(m.ReadFile("c:\\probe.out"), "tail"), "[hidden]");
  ASSERT_TRUE(m.WriteFile("c:\\tools\\text.exe", "not a program"));
  // 2 is file not found, 3 is path not found and 11 is a bad program format. The last two commands
  // would name the host's shell if they were taken as host paths.
  struct Case {
    const char* cmd;
    UINT result;
  } cases[] = {
      {"c:\\tools\\missing.exe", 2},
      {"missing", 2},
      {"c:\\nodir\\x.exe", 3},
      {"c:\\tools\\text.exe", 11},
      {"c:\\..\\..\\bin\\sh -c id", 3},
      {"/bin/sh", 3},
  };
  for (auto& c : cases) EXPECT_EQ(WinExec(c.cmd, SW_SHOW), c.result) << c.cmd;
  PROCESS_INFORMATION pi;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // CreateProcessA takes a writable command line, so this is an array and not a literal.
  char cmd[] = "c:\\tools\\missing.exe";
  EXPECT_FALSE(CreateProcessA(nullptr, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// Runs the w95 tool with arguments (no shell) and gives its exit code and output.
int Tool(std::vector<std::string> args, std::string* out = nullptr) {
  std::string tool = w95test::BinDir() + "/w95";
  // The process id keeps test processes that run at the same time from sharing an output file.
  std::string outFile = fs::temp_directory_path() / ("w95tool-" + std::to_string(getpid()));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The pointers lead into tool and args, so both must stay unchanged until posix_spawn has
  // returned.
  std::vector<char*> argv{tool.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  // The output is complete only after the tool has ended, so the wait comes before the file is
  // read.
  waitpid(pid, &status, 0);
  std::ifstream f(outFile);
  std::stringstream ss;
  ss << f.rdbuf();
  if (out) *out = ss.str();
  fs::remove(outFile);
  // A tool ended by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Programs, TheToolMakesInstallsShowsAndRuns) {
  std::string out;
  std::string dir = m.Path("made");
  ASSERT_EQ(Tool({"machine", "init", dir}), 0);
  EXPECT_TRUE(fs::exists(dir + "/system.reg"));
  // No machine is named, and the tool works on the fixture's own one, not on the folder just made;
  // the registry read below confirms it.
  ASSERT_EQ(Tool({"reg", "set", "HKLM\\SOFTWARE\\Test", "Name", "some text"}), 0);
  ASSERT_EQ(Tool({"reg", "set", "HKLM\\SOFTWARE\\Test", "Count", "--dword", "0x10"}), 0);
  ASSERT_EQ(Tool({"reg", "get", "HKLM\\SOFTWARE\\Test", "Name"}, &out), 0);
  EXPECT_EQ(out, "some text\n");
  ASSERT_EQ(Tool({"reg", "list", "HKEY_LOCAL_MACHINE\\SOFTWARE"}, &out), 0);
  EXPECT_NE(out.find("\"Count\"=dword:00000010"), std::string::npos) << out;
  EXPECT_NE(Tool({"reg", "get", "HKLM\\SOFTWARE\\Test", "Nothing"}), 0);
  // This process sees what the tool wrote.
  HKEY h;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  ASSERT_EQ(Tool({"clock", "virtual"}), 0);
  uint64_t before = W95ClockNowMs();
  ASSERT_EQ(Tool({"clock", "advance", "2s"}), 0);
  EXPECT_EQ(W95ClockNowMs(), before + 2000);
  ASSERT_EQ(Tool({"clock", "show"}, &out), 0);
  EXPECT_NE(out.find("clock virtual"), std::string::npos);
  // The tool hands on the program's exit code. The argument with a space is quoted again when the
  // command line is built, and "exit=4" is left bare.
  ASSERT_EQ(Tool({"run", "c:\\tools\\probe.exe", "two words", "exit=4"}), 4);
  EXPECT_EQ(Field(m.ReadFile("c:\\probe.out"), "tail"), "[\"two words\" exit=4]");
  ASSERT_EQ(Tool({"machine", "show"}, &out), 0);
  EXPECT_NE(out.find("install directory c:\\zrcmgr95"), std::string::npos) << out;
}

// Texts of the registry reach the terminal with their control characters
// escaped, and a registry listing holds a string with them as hex(1):, as
// system.reg does, so that no value can forge a line of the listing.
TEST_F(Programs, TheToolPrintsTextsOfTheRegistryEscaped) {
  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";
  const std::string text = "c:\\zrc\x1b[2J\x07\n[HKEY_LOCAL_MACHINE\\Forged]";
  ASSERT_EQ(Tool({"reg", "set", key, "Install", text}), 0);
  const std::string shown = "c:\\zrc\\x1b[2J\\x07\\n[HKEY_LOCAL_MACHINE\\Forged]";
  std::string out;
  ASSERT_EQ(Tool({"reg", "get", key, "Install"}, &out), 0);
  EXPECT_EQ(out, shown + "\n");
  std::string all = out;
  ASSERT_EQ(Tool({"reg", "list", key}, &out), 0);
  EXPECT_NE(out.find("\"Install\"=hex(1):63,3a,5c,7a,72,63,1b,"), std::string::npos) << out;
  EXPECT_EQ(out.find("[HKEY_LOCAL_MACHINE\\Forged]"), std::string::npos) << out;
  all += out;
  ASSERT_EQ(Tool({"machine", "show"}, &out), 0);
  EXPECT_NE(out.find("install directory " + shown + ":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"" + shown + "\""), std::string::npos) << out;
  all += out;
  for (char ch : all) EXPECT_TRUE(ch == '\n' || (static_cast<unsigned char>(ch) >= 32 && ch != 127)) << int(ch);
}

// What the tool cannot do it refuses, the same way each time, and leaves
// nothing behind: a program that cannot start (missing, not a program, a
// DLL, a name no file can have) fails with --detach as without it and makes
// no log file; the sample changer never replaces a machine's changer; a
// damaged registry lists nothing before its error.
TEST_F(Programs, TheToolRefusesWhatItCannotDoAndLeavesNothingBehind) {
  ASSERT_TRUE(m.WriteFile("c:\\tools\\text.exe", "not a program"));
  const char* cannot[] = {"c:\\tools\\missing.exe", "c:\\tools\\text.exe", "c:\\windows\\system\\libw95.so",
                          "c:\\tools\\a\nb\x1b[2J.exe"};
  for (const char* prog : cannot) {
    SCOPED_TRACE(prog);
    int rc = Tool({"run", prog});
    EXPECT_NE(rc, 0);
    EXPECT_EQ(Tool({"run", "--detach", prog}), rc);
    std::error_code ec;
    for (auto& e : fs::directory_iterator(m.Path("log"), ec))
      EXPECT_NE(e.path().extension(), ".out") << e.path();
  }

  std::string dir = m.Path("sample");
  ASSERT_EQ(Tool({"machine", "init", dir, "--sample"}), 0);
  const std::string ini = dir + "/changer/changer.ini";
  { std::ofstream(ini, std::ios::app) << "; kept\n"; }
  EXPECT_EQ(Tool({"machine", "init", dir, "--sample"}), 1);
  EXPECT_EQ(Tool({"machine", "init", dir}), 0);
  std::ifstream in(ini);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("; kept\n"), std::string::npos) << text;

  const std::string reg = m.Path("system.reg");
  std::ifstream regIn(reg);
  std::string regText((std::istreambuf_iterator<char>(regIn)), std::istreambuf_iterator<char>());
  { std::ofstream(reg, std::ios::app) << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken]\nnot a value\n"; }
  std::string out = "unset";
  EXPECT_EQ(Tool({"reg", "list"}, &out), 1);
  EXPECT_EQ(out, "");
  { std::ofstream(reg, std::ios::trunc) << regText; }
}

}  // namespace
