// A stand-in for another audio player in tests: appends the command line it
// was started with to c:\rec\cmdline.txt of its machine, one line per start.
#include <w95/windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR lpCmdLine, int) {
  CreateDirectoryA("c:\\rec", nullptr);
  HANDLE h = CreateFileA("c:\\rec\\cmdline.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  SetFilePointer(h, 0, nullptr, FILE_END);
  const char* ksz = GetCommandLineA();
  DWORD cb = 0;
  WriteFile(h, ksz, (DWORD)std::strlen(ksz), &cb, nullptr);
  WriteFile(h, "\n", 1, &cb, nullptr);
  CloseHandle(h);
  return 0;
}
