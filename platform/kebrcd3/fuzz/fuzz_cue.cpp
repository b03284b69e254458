// Fuzz target: CUE sheets through the parser, the layout and the TOC builder.
// A sheet that parses and lays out must give a valid table of contents.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kebrcd3;
  std::string text(reinterpret_cast<const char*>(data), size);
  CueSheet sheet;
  std::string err;
  if (!ParseCue(text, "fuzz.cue", &sheet, &err)) {
    if (err.rfind("fuzz.cue", 0) != 0) std::abort();
    return 0;
  }
  // Files of a few sizes, some not whole sectors.
  std::vector<uint64_t> sizes;
  for (size_t i = 0; i < sheet.files.size(); ++i)
    sizes.push_back((i % 3 == 0) ? 3000ull * kcbRawSector : (i % 3 == 1) ? 500ull * kcbSector : 12345);
  std::vector<Track> tracks;
  uint32_t lead = 0;
  if (!LayOutCue(sheet, sizes, "fuzz.cue", &tracks, &lead, &err)) return 0;
  std::vector<uint8_t> toc = BuildToc(tracks, lead);
  if (toc.size() != 4 + 8 * (tracks.size() + 1)) std::abort();
  return 0;
}
