// Copies the file tree of a data track into a host folder, so that a changer
// drive shows the loaded disc's files; the ISO 9660 file system is read with
// libarchive, under the disc's Joliet names where it has them, else its ISO
// 9660 names, as the machine's own CD file system shows them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "disc.h"

namespace kebrcd3 {

// The file in a copy's root that lists the byte ranges of its files that the
// disc could not give: lines "FROM TO PATH" (PATH below the root, with '/').
// Its name holds a colon, so the machine can neither list nor open it.
extern const char kszUnreadableList[];

// Copies the files of the ISO 9660 file system whose volume descriptor lies
// at frame iTrackStart + 16 into DEST (which must not exist yet). Sector
// numbers of the file system count from iTrackStart.
//
// What the disc does not allow is left out and told in *pNotes, one line
// each, and the rest is copied: an entry whose full path ("X:\" and the
// path) is longer than 259 characters, with what lies under it; "." and
// "..", links and devices; a second entry of a name. A character the
// machine cannot hold in a name (control characters, \ < > : " | * ?)
// becomes '_'. A file keeps the size its directory gives; what of it cannot
// be read (sectors that do not read, beyond the end of the image, or more
// data than twice the disc) is listed in kszUnreadableList.
//
// Returns false only when the host could not take the copy (a folder or file
// that cannot be made or written, such as on a full disk), with *pError; the
// caller then drops DEST.
bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::vector<std::string>* pNotes,
                std::string* pError);

// The unreadable byte ranges of the file at PATH below the root of a copy
// (the host root and the host path of the file).
std::vector<std::pair<uint64_t, uint64_t>> UnreadableRangesOf(const std::string& root, const std::string& path);

}  // namespace kebrcd3
