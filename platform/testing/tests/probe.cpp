// A program of the machine for the process tests: writes what it was started
// with to c:\probe.out and ends with the exit code named by its first
// argument word "exit=N" (0 otherwise).
#include <w95/windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, sizeof module);
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);
  std::string out = std::string("tail=[") + lpCmdLine + "]\n";
  out += std::string("cmdline=[") + GetCommandLineA() + "]\n";
  out += "show=" + std::to_string(nCmdShow) + "\n";
  out += std::string("module=[") + module + "]\n";
  out += std::string("cwd=[") + cwd + "]\n";
  out += std::string("tick=") + std::to_string(GetTickCount()) + "\n";
  HANDLE h = CreateFileA("c:\\probe.out", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD n = 0;
  if (h != INVALID_HANDLE_VALUE) {
    WriteFile(h, out.data(), (DWORD)out.size(), &n, nullptr);
    CloseHandle(h);
  }
  const char* e = std::strstr(lpCmdLine, "exit=");
  return e ? std::atoi(e + 5) : 0;
}
