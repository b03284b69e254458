// Temporary machines and helpers for the tests of every module.
#include <w95/testing.h>

#include <w95/assert.h>
#include <w95/faults.h>
#include <w95/kernel.h>
#include <w95/machine.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace w95test {

// Gives tests a throwaway machine folder and helpers that fill it, run programs on it and read its
// logs. The constructor redirects this process, and the children it starts, through environment
// variables; the destructor puts them back, so nested machines must end in reverse order. The path
// helpers pass no machine to the conversion calls and so work on the process's current one. This
// assertion baseline is likewise shared by the process and is set anew by each TempMachine.
static int g_nAssertBase = 0;

TempMachine::TempMachine() : TempMachine(MachineOptions{}) {}

TempMachine::TempMachine(const MachineOptions& options) {
  const char* kszTmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(kszTmp && *kszTmp ? kszTmp : "/tmp") + "/w95machine-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; copying the characters
  // leaves out the terminator, which is added by hand.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    std::fprintf(stderr, "TempMachine: mkdtemp(%s): %s\n", tmpl.c_str(), std::strerror(errno));
    std::abort();
  }
  m_dir = buf.data();
  if (const char* prev = std::getenv("W95_MACHINE")) {
    // The flag tells a variable that was set but empty from one that was not set, so the
    // destructor can restore either.
    m_hadPrev = true;
    m_prevMachine = prev;
  }
  setenv("W95_MACHINE", m_dir.c_str(), 1);
  // The machine's desktop ends with this process even when it is killed.
  if (const char* prev = std::getenv("W95_OWNER_PID")) m_prevOwner = prev;
  setenv("W95_OWNER_PID", std::to_string(getpid()).c_str(), 1);
  W95FaultsClear();
  W95ResetProcessState();
  if (options.init) {
    std::string err;
    // A failed init is only printed and construction goes on, so the test fails later, at its
    // first use of the machine.
    if (W95MachineInit(m_dir.c_str(), options.sample, &err) != 0)
      std::fprintf(stderr, "TempMachine: machine init failed: %s\n", err.c_str());
  } else {
    fs::create_directories(m_dir + "/drives/c");
  }
  if (options.clock != kW95ClockReal) W95ClockSetMode(options.clock);
  W95ResetProcessState();
  // Taken last, so that assertion reports made while the machine is set up do not count against
  // the test.
  g_nAssertBase = W95AssertCount();
}

TempMachine::~TempMachine() {
  W95FaultsClear();
  // Reset once while the variable still names this machine, and again below after it has changed,
  // before the folder is removed.
  W95ResetProcessState();
  if (m_hadPrev)
    setenv("W95_MACHINE", m_prevMachine.c_str(), 1);
  else
    unsetenv("W95_MACHINE");
  if (m_prevOwner.empty())
    unsetenv("W95_OWNER_PID");
  else
    setenv("W95_OWNER_PID", m_prevOwner.c_str(), 1);
  W95ResetProcessState();
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!std::getenv("W95_KEEP_MACHINE")) fs::remove_all(m_dir, ec);
}

std::string TempMachine::Path(std::string_view rel) const { return m_dir + "/" + std::string(rel); }

std::string TempMachine::HostPath(const char* kszWinPath) const {
  std::string host;
  W95WinPathToHost(kszWinPath, &host);
  return host;
}

bool TempMachine::WriteFile(const char* kszWinPath, std::string_view data) const {
  // Make the folders first, so that each component gets the case written.
  std::string full;
  if (!W95FullWinPath(kszWinPath, &full)) return false;
  // Starting at 3 skips the root "c:\". For c:\x\y\a.txt the loop makes c:\x, then c:\x\y, and
  // leaves a.txt for the stream. A folder that exists already makes the call fail, which is
  // harmless, so the result is not looked at.
  size_t pos = 3;
  while ((pos = full.find('\\', pos)) != std::string::npos) {
    CreateDirectoryA(full.substr(0, pos).c_str(), nullptr);
    ++pos;
  }
  std::string host;
  if (!W95WinPathToHost(full.c_str(), &host)) return false;
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f.write(data.data(), (std::streamsize)data.size());
  return bool(f);
}

// A path that cannot be converted, a missing file and an empty file all give an empty string; a
// test that must tell them apart needs another check.
std::string TempMachine::ReadFile(const char* kszWinPath) const {
  std::string host;
  if (!W95WinPathToHost(kszWinPath, &host)) return {};
  std::ifstream f(host, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool TempMachine::Install(std::string* pErr, const char* kszInstallDir) const {
  std::string bin = BinDir();
  if (bin.empty()) {
    if (pErr) *pErr = "W95_BIN_DIR is not set";
    return false;
  }
  std::string log, err;
  int rc = W95Install(bin.c_str(), kszInstallDir, &log, &err);
  if (pErr) *pErr = err;
  return rc == 0;
}

bool TempMachine::CopyProgram(const char* kszHostFile, const char* kszWinPath) const {
  // The empty write makes the folders and the file, so that HostPath then finds the name in the
  // case given here; the copy overwrites that file.
  if (!WriteFile(kszWinPath, "")) return false;
  std::string host = HostPath(kszWinPath);
  std::error_code ec;
  fs::copy_file(kszHostFile, host, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::permissions(host, fs::perms::owner_all, fs::perm_options::replace, ec);
  return !ec;
}

std::string TempMachine::ReadLog(const char* kszName) const {
  std::ifstream f(m_dir + "/log/" + kszName, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int TempMachine::AssertCount() const { return W95AssertCount() - g_nAssertBase; }

RunResult RunProgram(const char* kszCmdLine, unsigned timeoutMs, const char* kszCurrentDir) {
  RunResult r;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes a writable command line, so it gets a copy.
  std::string cmd = kszCmdLine;
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, kszCurrentDir, &si, &pi))
    return r;
  r.started = true;
  DWORD w = WaitForSingleObject(pi.hProcess, timeoutMs);
  if (w == WAIT_OBJECT_0) {
    r.exited = true;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.exitCode = code;
  } else {
    TerminateProcess(pi.hProcess, 1);
    // Gives the killed child up to five seconds to be gone before the handle is closed. The caller
    // sees started true, exited false and exitCode 0.
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hProcess);
  return r;
}

bool WaitFor(unsigned timeoutMs, bool (*cond)(void*), void* ctx) {
  // The condition is tested before the limit, so a timeout of 0 still tests it once; 12 tests it
  // at 0, 5, 10 and 15.
  for (unsigned waited = 0;; waited += 5) {
    if (cond(ctx)) return true;
    if (waited >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string BinDir() {
  const char* k = std::getenv("W95_BIN_DIR");
  if (k && *k) return k;
#ifdef W95_DEFAULT_BIN_DIR
  return W95_DEFAULT_BIN_DIR;  // the build this library belongs to
#else
  return "";
#endif
}

}  // namespace w95test
