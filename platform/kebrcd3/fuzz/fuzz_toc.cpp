// Fuzz target: the TOC builder over arbitrary track lists. A list it accepts
// must come back from the reply's bytes unchanged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "disc.h"

// Builds a track list and a lead-out position from the input, and aborts when a table of contents
// that BuildToc accepts has wrong lengths or does not decode to the same values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kebrcd3;
  if (size < 4) return 0;
  // Counts run from 0 to 101, past the 99 tracks a disc can have.
  size_t n = data[0] % 102;
  uint32_t lead = (static_cast<uint32_t>(data[1]) << 16 | data[2] << 8 | data[3]) * 4u;
  std::vector<Track> tracks;
  size_t at = 4;
  for (size_t i = 0; i < n && at + 4 <= size; ++i, at += 4) {
    Track t;
    t.nNumber = data[at];
    t.tAudio = data[at + 1] & 1;
    t.iStart = (static_cast<uint32_t>(data[at + 1] >> 1) << 16 | data[at + 2] << 8 | data[at + 3]);
    tracks.push_back(t);
  }
  std::vector<uint8_t> toc = BuildToc(tracks, lead);
  if (toc.empty()) return 0;
  if (toc.size() != 4 + 8 * (tracks.size() + 1)) std::abort();
  if (((toc[0] << 8) | toc[1]) != static_cast<int>(toc.size() - 2)) std::abort();
  for (size_t i = 0; i <= tracks.size(); ++i) {
    const uint8_t* d = &toc[4 + 8 * i];
    // Minutes, seconds and frames, 75 to the second, counted from 0:02:00: that address gives 2 *
    // 75 - 150 = 0.
    uint32_t f = d[5] * 4500u + d[6] * 75u + d[7] - 150u;
    bool last = i == tracks.size();
    if (d[2] != (last ? 0xAA : tracks[i].nNumber)) std::abort();
    if (f != (last ? lead : tracks[i].iStart)) std::abort();
    if (d[6] > 59 || d[7] > 74) std::abort();
  }
  return 0;
}
