// Copies the file tree of a data track into a host folder, so that a changer
// drive shows the loaded disc's files; the ISO 9660 file system is read with
// libarchive, which gives the Rock Ridge or Joliet names a disc has.
#pragma once

#include <cstdint>
#include <string>

#include "disc.h"

namespace kebrcd3 {

// Copies the files of the ISO 9660 file system whose volume descriptor lies
// at frame iTrackStart + 16 into DEST (which must not exist yet). Sector
// numbers of the file system count from iTrackStart. Names with path
// separators, control characters, "." or "..", trees deeper than 8 levels,
// extents outside the disc and trees larger than twice the disc are refused;
// only directories and files are copied (no links or devices). Returns false
// with a message when the file system is malformed (what was copied stays).
bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::string* pError);

}  // namespace kebrcd3
