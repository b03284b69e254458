// Drive letters beyond the folders of the machine. A drive exists when the
// machine has a folder drives/<letter> or when the resolver claims the
// letter. The changer installs a resolver so that its drive letters show the
// loaded disc (read-only) or report that no disc is there.
#pragma once

#include <w95/types.h>

#include <utility>
#include <vector>

struct W95DriveInfo {
  char hostRoot[4096];  // host folder that is the drive's root
  bool fReady;          // false: calls fail with ERROR_NOT_READY
  bool fReadOnly;       // writes fail with ERROR_ACCESS_DENIED
  char label[33];       // volume label (GetVolumeInformationA)
  bool fHasLabel;
  UINT driveType;       // DRIVE_CDROM, DRIVE_FIXED, ...
};

// Called with the upper-case letter and a zeroed W95DriveInfo; returns true
// when the resolver claims the letter (then pInfo describes it). The
// resolver is asked before the machine's own drive folders.
typedef bool (*W95DriveResolver)(char chLetter, W95DriveInfo* pInfo);
void W95SetDriveResolver(W95DriveResolver pfnResolver);

// What the kernel knows about a drive letter (either case): false when the
// drive does not exist.
bool W95GetDriveInfo(char chLetter, W95DriveInfo* pInfo);

// Parts of the files of a resolver's drive that cannot be read (sectors of a
// damaged disc). The lookup gives, for a host file under the drive's host
// root, its unreadable byte ranges [from, to); the kernel asks once per open,
// and a read or copy that touches one fails with ERROR_CRC.
typedef void (*W95UnreadableLookup)(const char* kszHostRoot, const char* kszHostPath,
                                    std::vector<std::pair<unsigned long long, unsigned long long>>* pRanges);
void W95SetUnreadableLookup(W95UnreadableLookup pfnLookup);
