// The install-directory lookup.
#include "INSTDIR.h"

#include <cstring>

#include <w95/windows.h>

int ReadInstallDir(char* szBuffer, u32* pcbSize) {
  if (szBuffer == nullptr || pcbSize == nullptr || *pcbSize == 0) return 0;
  HKEY hKey;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszZrcServiceKey, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return 0;
  DWORD dwType = 0;
  DWORD cb = *pcbSize;
  LONG lResult = RegQueryValueExA(hKey, "Install", nullptr, &dwType, reinterpret_cast<LPBYTE>(szBuffer), &cb);
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || cb > *pcbSize) return 0;
  // The value's type plays no part, but the callers use it as a string: it
  // must end within what was stored, or be terminated inside the buffer.
  if (memchr(szBuffer, '\0', cb) == nullptr) {
    if (cb >= *pcbSize) return 0;
    szBuffer[cb] = '\0';
  }
  *pcbSize = cb;
  return 1;
}
