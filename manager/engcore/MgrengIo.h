// What the engine's own sources share: the I/O engine, the catalogue, the
// platform, and the source-file text of the engine's database opens.
#pragma once

#include <w95/windows.h>

#include <algorithm>
#include <cstddef>

#include "DBENG.h"
#include "IOENG.h"
#include "ManagerEng.h"
#include "SZ.h"

// Every open and close that the engine makes names this source and line 0.
#define kszMgrSrcFile "unknown"

// A text field read from a shared file into a buffer of cbDest bytes: at
// most the field's width and cbDest - 1 characters, always terminated.
inline void MgrGetText(char* szDest, size_t cbDest, const char* achField, size_t cbField) {
  SzCopyMax((int)std::min(cbField, cbDest - 1), achField, szDest);
}

// A slot that does not exist.
inline constexpr u16 kiMgrSlotNone = 0xFFFF;

// Calendar time in seconds on the machine's clock.
u32 U32MgrTimeNow();

// A time-based id that is strictly above u32Floor and above every id this
// process handed out before: the current time in seconds when that is
// higher.
u32 U32MgrNextTimeId(u32 u32Floor);
