// Programs of the machine: starting them (WinExec, CreateProcessA) with the
// machine's environment and the whole command line, waiting for them, and
// what a started program learns about itself (command line, module names).
#include "internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Starting a program resolves the command line to an ELF file on the host, fills a Launch with
// arguments and environment, then forks and execs, while a close-on-exec pipe tells the parent
// whether the exec worked. The W95_ variables carry the command line, show value, module path and
// drive directories across, and W95ProcessStartup in the child reads them into the shared P().
// CreateProcessA enters the child in the handle table, where the wait, exit-code and terminate
// functions look it up under w95k::Lock(). The module functions map onto the dl* calls, and
// LoadLibraryA shares FindModuleFile with the launch path.
extern char** environ;

namespace {

struct ProcInfo {
  bool fStarted = false;   // W95ProcessStartup ran
  std::string cmdLine;     // the whole command line
  std::string moduleWin;   // the program's Windows path
  // NUL-terminated copy of the command line whose address GetCommandLineA hands out, so refilling
  // it invalidates earlier pointers. Empty means not built yet.
  std::vector<char> cmdBuf;
};

ProcInfo& P() {
  static ProcInfo p;
  return p;
}

// A fixed marker for the program itself. It is no dlopen handle, so it has to be filtered out
// before a module handle reaches dlclose, dlsym or dlinfo.
const HINSTANCE kProgramInstance = (HINSTANCE)(intptr_t)0x400000;

// An empty string is quoted too, so it still counts as a word when the line is split again.
std::string Quote(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  return "\"" + s + "\"";
}

// The kernel separates the arguments with NUL bytes, so the two arguments prog and a b come back
// as prog "a b". If the file can't be opened the result is empty.
std::string HostCmdLine() {
  std::string all;
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, (size_t)n);
    close(fd);
  }
  std::string line;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // Testing the line for emptiness is enough to find the first word, because Quote never returns
    // an empty string.
    if (!line.empty()) line += ' ';
    line += Quote(all.substr(start, end - start));
    start = end + 1;
  }
  return line;
}

// Splits off the program name (quoted or up to the first blank).
void SplitCmd(const std::string& cmd, std::string* prog, std::string* tail) {
  // Example: "C:\My App\a.exe"  /x y gives the program C:\My App\a.exe without quotes and the tail
  // /x y, with the blanks between them dropped.
  size_t i = 0;
  while (i < cmd.size() && (cmd[i] == ' ' || cmd[i] == '\t')) ++i;
  size_t end;
  if (i < cmd.size() && cmd[i] == '"') {
    // Without a closing quote the whole rest becomes the program name and the tail is empty.
    end = cmd.find('"', i + 1);
    *prog = cmd.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    end = end == std::string::npos ? cmd.size() : end + 1;
  } else {
    end = cmd.find_first_of(" \t", i);
    if (end == std::string::npos) end = cmd.size();
    *prog = cmd.substr(i, end - i);
  }
  while (end < cmd.size() && (cmd[end] == ' ' || cmd[end] == '\t')) ++end;
  *tail = cmd.substr(end);
}

// The path received at startup wins. Otherwise the host's own executable is mapped to a Windows
// path, and one that can't be mapped is shown by its base name under C:\WINDOWS.
std::string ModuleWinPath() {
  ProcInfo& p = P();
  if (!p.moduleWin.empty()) return p.moduleWin;
  char exe[PATH_MAX];
  // readlink doesn't terminate its result, so one byte is kept free for the zero.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string win;
    if (W95HostPathToWin(exe, &win)) return win;
    const char* base = std::strrchr(exe, '/');
    return std::string("C:\\WINDOWS\\") + (base ? base + 1 : exe);
  }
  return "C:\\WINDOWS\\PROGRAM.EXE";
}

// C:\APP\X.EXE gives C:\APP. For C:\X.EXE the backslash is at index 2 and three characters are
// kept, because C: alone would mean the current directory of the drive.
std::string DirOf(const std::string& win) {
  size_t k = win.rfind('\\');
  return k == std::string::npos ? std::string() : win.substr(0, k == 2 ? 3 : k);
}

bool IsFile(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds a program or library by the search order of the header; *pWin and
// *pHost get its paths. Returns 0 or a Win32 error.
DWORD FindModuleFile(std::string name, const char* kszDefaultExt, std::string* pWin, std::string* pHost) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  // Only the last path component decides whether an extension is missing: C:\APP.1\RUN still gets
  // the default one.
  size_t lastSep = name.find_last_of("\\/");
  std::string last = lastSep == std::string::npos ? name : name.substr(lastSep + 1);
  if (last.find('.') == std::string::npos) name += kszDefaultExt;
  std::vector<std::string> candidates;
  // A name with a separator or drive is tried just as given. A bare name is tried in the program's
  // directory, the current directory, SYSTEM and then WINDOWS, and the first regular file wins.
  if (name.find_first_of("\\/:") != std::string::npos) {
    candidates.push_back(name);
  } else {
    std::string mod = DirOf(ModuleWinPath());
    if (!mod.empty()) candidates.push_back(mod + (mod.back() == '\\' ? "" : "\\") + name);
    candidates.push_back(name);
    candidates.push_back("C:\\WINDOWS\\SYSTEM\\" + name);
    candidates.push_back("C:\\WINDOWS\\" + name);
  }
  // The error of the first failed candidate is kept, so later fallback directories don't hide why
  // the preferred place failed.
  DWORD firstErr = 0;
  for (auto& c : candidates) {
    std::string full, host;
    unsigned long err = 0;
    if (!W95FullWinPath(c.c_str(), &full, &err) || !W95WinPathToHost(full.c_str(), &host, &err)) {
      if (!firstErr) firstErr = err == ERROR_FILE_NOT_FOUND ? ERROR_FILE_NOT_FOUND : err;
      continue;
    }
    if (IsFile(host)) {
      if (!W95HostPathToWin(host.c_str(), pWin)) *pWin = full;  // the names as on disk
      *pHost = host;
      return 0;
    }
    if (!firstErr) firstErr = ERROR_FILE_NOT_FOUND;
  }
  return firstErr ? firstErr : ERROR_FILE_NOT_FOUND;
}

// Checks only the four magic bytes; a file that is shorter or can't be opened counts as not ELF.
bool IsElf(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char m[4] = {};
  bool ok = read(fd, m, 4) == 4 && !std::memcmp(m, "\x7f" "ELF", 4);
  close(fd);
  return ok;
}

// An ELF file that runs as a program: an executable, or a position-independent
// one with its program interpreter. A shared library (a DLL) has none and
// would only crash when started.
bool IsElfProgram(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Elf64_Ehdr eh{};
  // Only 64-bit files pass, and the entry size must match Elf64_Phdr because the loop below steps
  // through the table by that size.
  bool ok = pread(fd, &eh, sizeof eh, 0) == ssize_t(sizeof eh) && eh.e_ident[EI_CLASS] == ELFCLASS64 &&
            eh.e_phentsize == sizeof(Elf64_Phdr);
  bool program = ok && eh.e_type == ET_EXEC;
  for (unsigned i = 0; ok && !program && eh.e_type == ET_DYN && i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    if (pread(fd, &ph, sizeof ph, off_t(eh.e_phoff + i * sizeof ph)) != ssize_t(sizeof ph)) break;
    program = ph.p_type == PT_INTERP;
  }
  close(fd);
  return program;
}

// Everything a child needs, prepared before fork.
struct Launch {
  std::string host;
  std::vector<std::string> args, env;
  std::string hostCwd;
  // These point into the strings of args and env, so neither vector may change after they are
  // filled, and a copied Launch would still point into the original.
  std::vector<char*> argv, envp;
};

// Returns 0 or a Win32 error. A given kszApp chooses the file, but the first word of cmdLine is
// still dropped as the program name: application C:\A.EXE with the line a /x runs A.EXE with the
// single argument /x.
DWORD PrepareLaunch(const char* kszApp, const std::string& cmdLine, int nShow, const char* kszCurDir, Launch* L) {
  std::string prog, tail;
  SplitCmd(cmdLine, &prog, &tail);
  std::string win;
  DWORD err = FindModuleFile(kszApp && *kszApp ? kszApp : prog, ".exe", &win, &L->host);
  if (err) return err;
  if (!IsElf(L->host) || !IsElfProgram(L->host)) return ERROR_BAD_EXE_FORMAT;
  // Checked before the fork so that the caller gets a plain Win32 error without a child being
  // started.
  if (access(L->host.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;

  // The child's current directories: the given one, else ours.
  char curDrive = w95k::CurrentDrive();
  std::string cwds;
  // Each drive whose directory isn't the root adds an item such as C:\WORK| to the list that
  // W95ProcessStartup splits again.
  for (char ch = 'A'; ch <= 'Z'; ++ch) {
    std::string d = w95k::CurrentDirOf(ch);
    if (d != "\\") cwds += std::string(1, ch) + ":" + d + "|";
  }
  if (kszCurDir && *kszCurDir) {
    w95k::WinPath p;
    DWORD perr;
    std::string host;
    bool fExists = false;
    w95k::WinPath onDisk;
    if (!w95k::ParseWinPath(kszCurDir, &p, &perr) ||
        !w95k::ResolveHost(p, &host, &perr, true, &fExists, nullptr, &onDisk) || !fExists)
      return 267;  // ERROR_DIRECTORY
    curDrive = p.drive;
    std::string d = "\\";
    // Joins the names as found on disk: the parts WORK and SRC give \WORK\SRC, and no parts give
    // the root \.
    for (size_t i = 0; i < onDisk.parts.size(); ++i) d += (i ? "\\" : "") + onDisk.parts[i];
    // Appended last on purpose: the child applies the items in order, so this one overrides an
    // earlier item for the same drive.
    cwds += std::string(1, p.drive) + ":" + d + "|";
    L->hostCwd = host;
  } else {
    std::string host;
    std::string cur = std::string(1, curDrive) + ":" + w95k::CurrentDirOf(curDrive);
    // If the directory can't be mapped, hostCwd stays empty and ExecChild skips chdir, so the
    // child keeps the host directory it inherits.
    if (W95WinPathToHost(cur.c_str(), &host)) L->hostCwd = host;
  }

  std::string sysDir;
  W95WinPathToHost("C:\\WINDOWS\\SYSTEM", &sysDir);
  std::string ld = sysDir;
  // SYSTEM comes first, so its libraries are found before those of the inherited path. An empty
  // old value is skipped because the loader would read the empty entry as the current directory.
  if (const char* old = std::getenv("LD_LIBRARY_PATH"); old && *old) ld += std::string(":") + old;

  // The equals sign is part of each name so that W95_CWD= doesn't match W95_CWDS=. Inherited
  // copies are left out because getenv could otherwise find the old value before the new one.
  static const char* const kOwn[] = {"W95_MACHINE=", "W95_CMDLINE=", "W95_SHOW=", "W95_MODULE=",
                                     "W95_CWD=", "W95_CWDS=", "LD_LIBRARY_PATH="};
  for (char** e = environ; e && *e; ++e) {
    bool fOwn = false;
    for (auto k : kOwn)
      if (!std::strncmp(*e, k, std::strlen(k))) fOwn = true;
    if (!fOwn) L->env.push_back(*e);
  }
  L->env.push_back("W95_MACHINE=" + W95MachineDir());
  L->env.push_back("W95_CMDLINE=" + cmdLine);
  L->env.push_back("W95_SHOW=" + std::to_string(nShow));
  L->env.push_back("W95_MODULE=" + win);
  L->env.push_back(std::string("W95_CWD=") + curDrive);
  L->env.push_back("W95_CWDS=" + cwds);
  L->env.push_back("LD_LIBRARY_PATH=" + ld);

  L->args.push_back(L->host);
  // The arguments as separate words too, for programs that read argv.
  std::string cur;
  // fAny records that the current word had a quote, which lets "" yield an empty argument while
  // runs of blanks yield none. The tail /f "a b" "" becomes the three arguments /f, a b and an
  // empty one.
  bool fQuote = false, fAny = false;
  for (char c : tail) {
    if (c == '"') {
      fQuote = !fQuote;
      fAny = true;
    } else if ((c == ' ' || c == '\t') && !fQuote) {
      if (fAny || !cur.empty()) L->args.push_back(cur);
      cur.clear();
      fAny = false;
    } else {
      cur += c;
    }
  }
  if (fAny || !cur.empty()) L->args.push_back(cur);
  // Pointers are taken only after the last push_back, since a growing vector moves its strings and
  // short ones keep their text inside the object.
  for (auto& a : L->args) L->argv.push_back(a.data());
  L->argv.push_back(nullptr);
  for (auto& e : L->env) L->envp.push_back(e.data());
  L->envp.push_back(nullptr);
  return 0;
}

// In the child: only async-signal-safe calls.
[[noreturn]] void ExecChild(Launch* L, int errPipe) {
  if (!L->hostCwd.empty() && chdir(L->hostCwd.c_str()) != 0) {
  }
  // execve returns only on failure, and then errno goes to the parent through the pipe. On success
  // the close-on-exec flag closes the write end and the parent reads end of file.
  execve(L->host.c_str(), L->argv.data(), L->envp.data());
  int e = errno;
  ssize_t n = write(errPipe, &e, sizeof e);
  (void)n;
  // _exit rather than exit: the child must not run the parent's exit handlers or flush its copied
  // stdio buffers a second time.
  _exit(127);
}

// Returns the exec error of the child (0 when it started).
int ReadExecError(int fd) {
  int e = 0;
  ssize_t n;
  // Blocks until the child execs or fails. The caller must have closed its own write end first, or
  // end of file would never arrive.
  do n = read(fd, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(fd);
  return n == (ssize_t)sizeof e ? e : 0;
}

// Gives -1 when the host lacks the call or it fails; WaitForSingleObject then sleeps in short
// steps instead of polling.
int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return (int)syscall(SYS_pidfd_open, pid, 0);
#else
  (void)pid;
  return -1;
#endif
}

// A normal exit with 3 gives 3, while death by SIGSEGV (11) gives 0xC000000B.
DWORD ExitCodeOf(int status) {
  if (WIFEXITED(status)) return (DWORD)WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 0xC0000000u | (DWORD)WTERMSIG(status);
  return 1;
}

// Returns true once the process has ended. The host hands out an exit status only once, so the
// result is stored in the entry and fExited stops further waits. The callers hold the lock, which
// keeps the entry in place.
bool Reap(w95k::HandleEntry* e, bool fBlock) {
  if (e->fExited) return true;
  // For waitpid, 0 and negative values mean groups or any child, so such an entry must not get
  // that far.
  if (e->pid <= 0) return false;
  int status = 0;
  pid_t r;
  do r = waitpid(e->pid, &status, fBlock ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == e->pid) {
    e->fExited = true;
    // A code other than STILL_ACTIVE was set by TerminateProcess and takes precedence over the
    // status of the kill signal.
    if (e->dwExitCode == STILL_ACTIVE) e->dwExitCode = ExitCodeOf(status);
    return true;
  }
  if (r < 0) {  // not our child any more
    e->fExited = true;
    if (e->dwExitCode == STILL_ACTIVE) e->dwExitCode = 1;
    return true;
  }
  return false;
}

// The monotonic clock keeps timeouts right when the system time is changed.
uint64_t MonoMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

}  // namespace

namespace w95k {
void ResetProcessInfo() {}
}  // namespace w95k

// The old results of WinExec: 0 out of memory, 2 file not found, 3 path not
// found, 5 access denied, 11 not a program.
static UINT WinExecResult(DWORD err) {
  switch (err) {
    case ERROR_NOT_ENOUGH_MEMORY: return 0;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: return 3;
    case ERROR_ACCESS_DENIED: return 5;
    case ERROR_BAD_EXE_FORMAT: return 11;
    default: return 2;
  }
}

UINT WinExec(LPCSTR lpCmdLine, UINT uCmdShow) {
  if (!lpCmdLine) return ERROR_FILE_NOT_FOUND;
  Launch L;
  DWORD err = PrepareLaunch(nullptr, lpCmdLine, (int)uCmdShow, nullptr, &L);
  if (err) return WinExecResult(err);
  int pipefd[2];
  // O_CLOEXEC is essential here: without it a started program would hold the write end open and
  // ReadExecError would wait for as long as it runs.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return 0;
  // The program runs on its own (as on Windows): a middle process starts it
  // and ends at once, so nothing waits for it here.
  pid_t mid = fork();
  if (mid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return 0;
  }
  if (mid == 0) {
    close(pipefd[0]);
    pid_t child = fork();
    // ExecChild doesn't return, so only the middle process goes on to the _exit below.
    if (child == 0) ExecChild(&L, pipefd[1]);
    _exit(child < 0 ? 1 : 0);
  }
  close(pipefd[1]);
  int status = 0;
  // Collects the middle process, which would otherwise remain as a zombie.
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
  int e = ReadExecError(pipefd[0]);
  if (e) return e == ENOENT ? 2 : e == ENOEXEC ? 11 : 5;
  // Results above 31 mean success to callers of WinExec.
  return 33;
}

BOOL CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation) {
  std::string cmd = lpCommandLine ? lpCommandLine : "";
  // With only an application name, its quoted form serves as the command line; SplitCmd then takes
  // it off as the program and leaves an empty tail.
  if (cmd.empty() && lpApplicationName) cmd = Quote(lpApplicationName);
  int nShow = SW_SHOWDEFAULT;
  // wShowWindow holds a meaningful value only when the caller has set this flag.
  if (lpStartupInfo && (lpStartupInfo->dwFlags & STARTF_USESHOWWINDOW)) nShow = lpStartupInfo->wShowWindow;
  Launch L;
  DWORD err = PrepareLaunch(lpApplicationName, cmd, nShow, lpCurrentDirectory, &L);
  if (err) {
    SetLastError(err);
    return FALSE;
  }
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (pid == 0) {
    close(pipefd[0]);
    ExecChild(&L, pipefd[1]);
  }
  close(pipefd[1]);
  int e = ReadExecError(pipefd[0]);
  if (e) {
    // The child has already ended through _exit(127) and gets no handle, so it has to be collected
    // here.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    SetLastError(e == ENOENT ? ERROR_FILE_NOT_FOUND : e == ENOEXEC ? ERROR_BAD_EXE_FORMAT : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  w95k::HandleEntry proc;
  proc.kind = w95k::HandleEntry::kProcess;
  proc.pid = pid;
  proc.pidfd = PidfdOpen(pid);
  int hProc = w95k::AllocHandle(std::move(proc));
  // A second entry gives hThread a value of its own, so it can be freed separately from hProcess.
  w95k::HandleEntry thread;
  thread.kind = w95k::HandleEntry::kProcess;
  int hThread = w95k::AllocHandle(std::move(thread));
  if (lpProcessInformation) {
    lpProcessInformation->hProcess = (HANDLE)(intptr_t)hProc;
    lpProcessInformation->hThread = (HANDLE)(intptr_t)hThread;
    lpProcessInformation->dwProcessId = (DWORD)pid;
    // On Linux the main thread's id equals the process id, so this agrees with GetCurrentThreadId
    // in the child's main thread.
    lpProcessInformation->dwThreadId = (DWORD)pid;
  } else {
    // Nobody could free the handles later, so they are released at once; the child keeps running.
    w95k::FreeHandle(hProc);
    w95k::FreeHandle(hThread);
  }
  return TRUE;
}

// Each round looks the handle up again, because the lock is released while sleeping and another
// thread may free the entry meanwhile.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  uint64_t start = MonoMs();
  for (;;) {
    int pidfd;
    {
      std::lock_guard<std::recursive_mutex> g(w95k::Lock());
      w95k::HandleEntry* e = w95k::GetHandle(hHandle);
      if (!e || e->kind != w95k::HandleEntry::kProcess || (e->pid <= 0 && !e->fExited)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      // Tested before the timeout, so a call with 0 milliseconds still reports a process that has
      // ended.
      if (Reap(e, false)) return WAIT_OBJECT_0;
      pidfd = e->pidfd;
    }
    uint64_t waited = MonoMs() - start;
    if (dwMilliseconds != INFINITE && waited >= dwMilliseconds) return WAIT_TIMEOUT;
    // Waits in slices of at most 100 ms: a timeout of 250 that runs out is spent as about 100, 100
    // and 50.
    int slice = dwMilliseconds == INFINITE ? 100 : (int)std::min<uint64_t>(100, dwMilliseconds - waited);
    if (pidfd >= 0) {
      // A pidfd becomes readable when its process ends, so poll returns early instead of using up
      // the slice.
      struct pollfd p = {pidfd, POLLIN, 0};
      poll(&p, 1, slice);
    } else {
      struct timespec ts = {0, 5 * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  w95k::HandleEntry* e = w95k::GetHandle(hProcess);
  if (!e || e->kind != w95k::HandleEntry::kProcess || !lpExitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A non-blocking check first, so a process that ended since the last call reports its real code
  // and not STILL_ACTIVE.
  Reap(e, false);
  *lpExitCode = e->fExited ? e->dwExitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  w95k::HandleEntry* e = w95k::GetHandle(hProcess);
  if (!e || e->kind != w95k::HandleEntry::kProcess || e->pid <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once the child has been collected the host may give its pid to another process, so no signal
  // may be sent any more.
  if (e->fExited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (kill(e->pid, SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Stored before the process is collected: Reap then keeps this code instead of 0xC0000009 for
  // SIGKILL (9).
  e->dwExitCode = uExitCode;
  return TRUE;
}

// Runs exit handlers and static destructors. The host passes on only the low eight bits, so a
// parent sees 256 as 0.
void ExitProcess(UINT uExitCode) {
  std::fflush(nullptr);
  std::exit((int)uExitCode);
}

// Built on the first call and then returned unchanged until W95ProcessStartup clears it. Before
// startup has run, the host's own command line is used. W95ProcessStartup calls this with the lock
// already held, which works because the mutex is recursive.
LPSTR GetCommandLineA() {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  ProcInfo& p = P();
  if (p.cmdBuf.empty()) {
    std::string cmd = p.fStarted ? p.cmdLine : HostCmdLine();
    p.cmdBuf.assign(cmd.begin(), cmd.end());
    p.cmdBuf.push_back(0);
  }
  return p.cmdBuf.data();
}

DWORD GetCurrentProcessId() { return (DWORD)getpid(); }
DWORD GetCurrentThreadId() { return (DWORD)gettid(); }
// The low byte 4 and the next byte 0 give 4.0; 0x3B6 in the high word is 950.
DWORD GetVersion() { return 0xC3B60004u; }  // 4.0, build 950

HINSTANCE W95ProgramInstance() { return kProgramInstance; }

void W95ProcessStartup(int argc, char** argv, LPSTR* ppszCmdTail, int* pnCmdShow) {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  ProcInfo& p = P();
  p.fStarted = true;
  // Set when PrepareLaunch started this program. A start straight from the host lacks it, and the
  // line is rebuilt from argv.
  if (const char* k = std::getenv("W95_CMDLINE")) {
    p.cmdLine = k;
  } else {
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? " " : "") + Quote(argv[i]);
    p.cmdLine = line;
  }
  int nShow = SW_SHOWDEFAULT;
  if (const char* k = std::getenv("W95_SHOW")) nShow = std::atoi(k);
  if (const char* k = std::getenv("W95_MODULE")) p.moduleWin = k;
  if (const char* k = std::getenv("W95_CWDS")) {
    std::string s = k;
    size_t start = 0;
    while (start < s.size()) {
      size_t end = s.find('|', start);
      if (end == std::string::npos) end = s.size();
      std::string item = s.substr(start, end - start);
      // An item needs a drive letter, a colon and at least one more character; anything else is
      // skipped.
      if (item.size() >= 3 && std::isalpha((unsigned char)item[0]) && item[1] == ':')
        w95k::SetCurrentDirOf((char)std::toupper((unsigned char)item[0]), item.substr(2));
      start = end + 1;
    }
  }
  if (const char* k = std::getenv("W95_CWD"); k && std::isalpha((unsigned char)k[0]))
    w95k::SetCurrentDriveLetter((char)std::toupper((unsigned char)k[0]));
  // Passed on only to this program, not to what it starts on the host.
  for (const char* k : {"W95_CMDLINE", "W95_SHOW", "W95_MODULE", "W95_CWD", "W95_CWDS"}) unsetenv(k);
  // Forces GetCommandLineA below to rebuild the buffer from the new cmdLine; pointers returned
  // earlier become invalid.
  p.cmdBuf.clear();
  std::string prog, tail;
  SplitCmd(p.cmdLine, &prog, &tail);
  // The tail lies inside the command-line buffer, as on Windows.
  GetCommandLineA();
  // The tail is always the end of cmdLine, so the difference in length is its offset: a.exe /x has
  // 8 characters and the tail 2, giving 6. An empty tail points at the final zero.
  size_t off = p.cmdLine.size() - tail.size();
  *ppszCmdTail = p.cmdBuf.data() + off;
  *pnCmdShow = nShow;
}

// ---- Modules ---------------------------------------------------------------------------
namespace {
// Search state for dl_iterate_phdr: want is the base name looked for, and path stays empty when
// nothing matches.
struct FindLoaded {
  std::string want;
  std::string path;
};

// Ignores case and tries the name as given, then with .dll if it has no dot: FOO matches foo.dll.
bool SameModuleName(const char* base, const std::string& want) {
  if (!strcasecmp(base, want.c_str())) return true;
  std::string w = want;
  if (w.find('.') == std::string::npos) w += ".dll";
  return !strcasecmp(base, w.c_str());
}

int FindLoadedCb(struct dl_phdr_info* info, size_t, void* ctx) {
  auto* f = static_cast<FindLoaded*>(ctx);
  // The main program is listed with an empty name; GetModuleHandleA has compared it separately.
  if (!info->dlpi_name || !*info->dlpi_name) return 0;
  const char* base = std::strrchr(info->dlpi_name, '/');
  base = base ? base + 1 : info->dlpi_name;
  if (SameModuleName(base, f->want)) {
    f->path = info->dlpi_name;
    // A non-zero result ends the iteration, so the first match wins.
    return 1;
  }
  return 0;
}
}  // namespace

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return kProgramInstance;
  std::string want = lpModuleName;
  size_t k = want.find_last_of("\\/");
  // The directory is dropped, so modules are matched by base name alone.
  if (k != std::string::npos) want = want.substr(k + 1);
  std::string prog = ModuleWinPath();
  size_t pk = prog.rfind('\\');
  std::string progBase = pk == std::string::npos ? prog : prog.substr(pk + 1);
  if (!strcasecmp(progBase.c_str(), want.c_str()) ||
      (want.find('.') == std::string::npos && !strcasecmp(progBase.c_str(), (want + ".exe").c_str())))
    return kProgramInstance;
  FindLoaded f{want, {}};
  dl_iterate_phdr(FindLoadedCb, &f);
  if (f.path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOLOAD loads nothing, but a hit adds a reference. The dlclose below gives it back, since
  // this function must not change the library's count.
  void* h = dlopen(f.path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
  if (!h) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(h);  // the library stays loaded; the handle stays valid
  return (HMODULE)h;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string win;
  if (!hModule || hModule == kProgramInstance) {
    win = ModuleWinPath();
  } else {
    struct link_map* lm = nullptr;
    if (dlinfo((void*)hModule, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_name) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    // A library outside the machine's drives is reported under SYSTEM with its base name.
    if (!W95HostPathToWin(lm->l_name, &win)) {
      const char* base = std::strrchr(lm->l_name, '/');
      win = std::string("C:\\WINDOWS\\SYSTEM\\") + (base ? base + 1 : lm->l_name);
    }
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The terminating zero needs room too. A path of 10 characters with nSize 10 is cut to 9 and
  // returns 10; with nSize 11 it fits and also returns 10, so a result below nSize means it is
  // complete.
  if (win.size() >= nSize) {
    std::memcpy(lpFilename, win.data(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, win.c_str(), win.size() + 1);
  return (DWORD)win.size();
}

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string win, host;
  DWORD err = FindModuleFile(lpLibFileName, ".dll", &win, &host);
  if (err) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here and not at their first call. RTLD_LOCAL keeps
  // the library's symbols out of global lookups, so GetProcAddress needs its own handle.
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    W95LogLine("debug.log", std::string("LoadLibrary ") + win + ": " + dlerror());
    // A file that isn't ELF has the wrong format; an ELF file that fails to load is reported as a
    // missing module.
    SetLastError(IsElf(host) ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return (HMODULE)h;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule || hLibModule == kProgramInstance || dlclose((void*)hLibModule) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // An ordinal is a small number in place of a pointer and must not be read as a string; lookup by
  // ordinal is refused.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // For the program itself the lookup covers the global scope, which includes the libraries loaded
  // with it at startup.
  void* h = !hModule || hModule == kProgramInstance ? RTLD_DEFAULT : (void*)hModule;
  void* sym = dlsym(h, lpProcName);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}
