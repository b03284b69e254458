// A second program on the machine for the two-process tests: holds the
// changer driver open and answers one command per line on standard input:
//   status          -> "current C changed b0..b7 present b0..b7"
//   load SLOT       -> "ok" or "failed"
//   hammer N        -> N loads of slots 0-4 in turn, then "ok N" or "failed I"
//   attributes PATH -> "ok" when the file is there, else "failed"
//   quit
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <w95/kernel.h>

namespace {

HANDLE g_h = INVALID_HANDLE_VALUE;

bool Send(unsigned char* b, void* out, DWORD cbOut) {
  DWORD n = 0;
  return DeviceIoControl(g_h, 1, b, 81, out ? out : b + 4, out ? cbOut : (b[2] | b[3] << 8), &n, nullptr) != FALSE;
}

bool Load(int slot) {
  unsigned char b[81] = {4, 0, 10, 0};
  b[4] = static_cast<unsigned char>(slot);
  b[5] = static_cast<unsigned char>(slot >> 8);
  return Send(b, nullptr, 0);
}

}  // namespace

int main() {
  g_h = CreateFileA("\\\\.\\KEBRCD3", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_h == INVALID_HANDLE_VALUE) {
    std::printf("no driver\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "status") {
      unsigned char b[81] = {17, 0, 20, 0};
      if (!Send(b, nullptr, 0)) {
        std::printf("failed\n");
      } else {
        std::printf("current %d changed", b[6] | b[7] << 8);
        for (int i = 0; i < 8; ++i) std::printf(" %d", b[8 + i]);
        std::printf(" present");
        for (int i = 0; i < 8; ++i) std::printf(" %d", b[16 + i]);
        std::printf("\n");
      }
    } else if (cmd == "load") {
      int slot = -1;
      in >> slot;
      std::printf(Load(slot) ? "ok\n" : "failed\n");
    } else if (cmd == "hammer") {
      int n = 0, i = 0;
      in >> n;
      for (; i < n; ++i)
        if (!Load(i % 5)) break;
      if (i == n)
        std::printf("ok %d\n", n);
      else
        std::printf("failed %d\n", i);
    } else if (cmd == "attributes") {
      std::string path;
      in >> path;
      std::printf(GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES ? "ok\n" : "failed\n");
    } else if (cmd == "quit") {
      break;
    } else {
      std::printf("unknown\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
