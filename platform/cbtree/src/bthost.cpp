// Windows names of index and data files to host paths of the machine.
#include <cstring>
#include <string>

#include "cbtree/cbtree.h"

#if __has_include(<w95/machine.h>)
#include <w95/machine.h>
#define BT_MACHINE_PATHS 1
#endif

int btHostPath(const char* kszWinPath, char* achHost, size_t cchHost) {
  if (!kszWinPath || !*kszWinPath || !achHost || cchHost == 0) return 0;
  std::string host;
#ifdef BT_MACHINE_PATHS
  if (!W95WinPathToHost(kszWinPath, &host)) return 0;
#else
  host = kszWinPath;
  for (char& ch : host)
    if (ch == '\\') ch = '/';
#endif
  if (host.size() + 1 > cchHost) return 0;
  memcpy(achHost, host.c_str(), host.size() + 1);
  return 1;
}
