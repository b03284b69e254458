// A small ISO 9660 reader: copies the file tree of a data track into a host
// folder, so that a changer drive shows the loaded disc's files.
#pragma once

#include <cstdint>
#include <string>

#include "disc.h"

namespace kebrcd3 {

// Copies the files of the ISO 9660 file system whose volume descriptor lies
// at frame iTrackStart + 16 into DEST (which must not exist yet). Sector
// numbers of the file system count from iTrackStart. Names with path
// separators, "." or "..", and trees deeper than 8 levels or with extents
// outside the disc are refused. Returns false with a message when the file
// system is malformed (what was copied stays).
bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::string* pError);

}  // namespace kebrcd3
