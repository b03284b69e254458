// Shared by the drive, path and search tests.
#pragma once

#include <w95/drives.h>
#include <w95/windows.h>

namespace tdostest {

// Drive resolver for the tests: drive A: exists but holds no medium.
inline bool ResolveEmptyDiskette(char chLetter, W95DriveInfo* pInfo) {
  if (chLetter != 'A') return false;
  pInfo->fReady = false;
  pInfo->driveType = DRIVE_REMOVABLE;
  return true;
}

}  // namespace tdostest
