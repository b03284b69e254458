// Fuzz target: ISO 9660 file systems through the image reader and the file
// tree copy that shows a disc's files on its drive. The input is the image
// from its volume descriptor on (the 16 sectors before it are zero).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc.h"
#include "iso9660.h"

namespace {
std::filesystem::path g_dir;
void RemoveDir() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kebrcd3;
  namespace fs = std::filesystem;
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/w95-fuzz-iso-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit(RemoveDir);
  }
  const fs::path& dir = g_dir;
  if (size > 64 * kcbSector) size = 64 * kcbSector;
  std::vector<uint8_t> image(16 * kcbSector, 0);
  image.insert(image.end(), data, data + size);
  image.resize(((image.size() + kcbSector - 1) / kcbSector + 1) * kcbSector, 0);
  fs::path iso = dir / "in.iso";
  {
    std::ofstream f(iso, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  DiscImage disc;
  std::string err;
  if (!disc.Open(iso.string(), &err)) std::abort();  // any whole number of sectors above 16 opens
  (void)disc.VolumeId();
  fs::path out = dir / "tree";
  std::error_code ec;
  fs::remove_all(out, ec);
  std::vector<std::string> notes;
  ExtractIso(disc, 0, out.string(), &notes, &err);
  // Nothing may land outside the tree.
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n != "in.iso" && n != "tree") std::abort();
  }
  fs::remove_all(out, ec);
  return 0;
}
