// `w95 run`: start a program of the machine.
#include <w95/cli.h>
#include <w95/machine.h>
#include <w95/windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../w95/src/shared/escape_text.h"

namespace {

// Words holding a blank, tab or quote, and empty words, come back quoted so that each stays one
// argument on the joined command line: a b becomes "a b", and an empty argument becomes "" instead
// of vanishing.
std::string QuoteArg(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s)
    if (c != '"') q += c;  // a quote cannot stand inside a quoted word
  return q + "\"";
}

int CmdRun(int argc, char** argv) {
  bool fDetach = false;
  int i = 1;
  int nShow = SW_SHOWNORMAL;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--detach"))
      fDetach = true;
    else if (!std::strcmp(argv[i], "--hide"))
      nShow = SW_HIDE;
    else if (!std::strcmp(argv[i], "--help")) {
      std::printf(
          "usage: w95 run [--detach] [--hide] PROGRAM [ARGS...]\n"
          "starts a program of the machine (c:\\zrcmgr95\\zrcmgr.exe, or a name found in the\n"
          "current directory and c:\\windows\\system) and waits for it, unless --detach.\n"
          "--detach: returns once the program started; its output goes to the machine's\n"
          "log/PROGRAM.out (for example log/zrcmgr.exe.out), its input is empty.\n"
          "--hide: starts it with SW_HIDE.\n");
      return 0;
    } else {
      std::fprintf(stderr, "w95 run: unknown option '%s'\n", argv[i]);
      return 2;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: w95 run [--detach] PROGRAM [ARGS...]\n");
    return 2;
  }
  std::string cmd = QuoteArg(argv[i]);
  for (int k = i + 1; k < argc; ++k) cmd += " " + QuoteArg(argv[k]);
  if (fDetach) {
    // A detached program keeps none of the caller's descriptors: its input is
    // empty and its output goes to log/PROGRAM.out of the machine, so that
    // the caller (a shell's $(...)) does not wait for it to end.
    std::string base = argv[i];
    size_t cut = base.find_last_of("\\/:");
    if (cut != std::string::npos) base.erase(0, cut + 1);
    if (base.empty()) base = "program";
    ::mkdir(W95MachinePath("log").c_str(), 0700);
    std::string logPath = W95MachinePath("log/" + base + ".out");
    // Made here only when the program starts: a new file of a program that
    // cannot start is removed again.
    bool made = true;
    int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST) {
      made = false;
      out = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) {
      std::fprintf(stderr, "w95 run: cannot open %s: %s\n", w95text::EscapeText(logPath).c_str(), std::strerror(errno));
      if (out >= 0) ::close(out);
      if (out >= 0 && made) ::unlink(logPath.c_str());
      if (in >= 0) ::close(in);
      return 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    int saved[3];
    for (int fd = 0; fd < 3; ++fd) saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    UINT rc = WinExec(cmd.c_str(), (UINT)nShow);
    for (int fd = 0; fd < 3; ++fd) {
      if (saved[fd] >= 0) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
      } else {
        ::close(fd);
      }
    }
    ::close(in);
    ::close(out);
    if (rc <= 31) {
      if (made) ::unlink(logPath.c_str());
      std::fprintf(stderr, "w95 run: cannot start %s (%u)\n", w95text::EscapeText(argv[i]).c_str(), rc);
      return 1;
    }
    return 0;
  }
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = (WORD)nShow;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "w95 run: cannot start %s (error %lu)\n", w95text::EscapeText(argv[i]).c_str(),
                 (unsigned long)GetLastError());
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return (int)(code & 0xFF);
}

w95cli::Verb g_run("run", "run a program of the machine", &CmdRun);

}  // namespace
