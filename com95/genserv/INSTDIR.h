// The install-directory lookup that each program of the system carries: the
// registry value Install of the system's service key, read directly so that
// it works before the manager engine exists.
#pragma once

#include "ztypes.h"

// The service key under HKEY_LOCAL_MACHINE.
#define kszZrcServiceKey "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters"

// On entry *pcbSize is the buffer's size in bytes; on success the buffer
// holds the value, always terminated, and *pcbSize the number of bytes the
// registry stored. Returns 1 when the value was read, 0 when the key cannot be
// opened, the value is missing or larger than the buffer, or it has no
// terminator and no room for one. Writes no default and creates nothing.
int ReadInstallDir(char* szBuffer, u32* pcbSize);
