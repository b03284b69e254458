// `w95 run`: start a program of the machine.
#include <w95/cli.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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
          "current directory and c:\\windows\\system) and waits for it, unless --detach.\n");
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
    UINT rc = WinExec(cmd.c_str(), (UINT)nShow);
    if (rc <= 31) {
      std::fprintf(stderr, "w95 run: cannot start %s (%u)\n", argv[i], rc);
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
    std::fprintf(stderr, "w95 run: cannot start %s (error %lu)\n", argv[i], (unsigned long)GetLastError());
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
