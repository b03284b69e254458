// Disc images made for the changer's tests and benchmarks with xorriso.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace changertest {

// Makes an ISO 9660 image OUT of the folder SRC with xorriso; OPTIONS choose
// the names ("-joliet on", "-rockridge off", ...). True when it was made.
inline bool MakeIso(const std::string& src, const std::string& out, const std::string& options) {
  std::string cmd = "xorriso -no_rc -outdev '" + out + "' " + options + " -hardlinks on -map '" + src +
                    "' / -commit >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// A data disc image of about CB bytes that costs nothing to build: one file
// BIG.DAT whose extent runs to the end of a sparse image (xorriso makes the
// disc with a small file, then the file's size, the volume's size and the
// image are stretched). True when it was made.
inline bool MakeSparseIso(const std::string& dir, const std::string& out, uint64_t cb) {
  std::string src = dir + "/.sparse-src";
  std::string cmd = "rm -rf '" + src + "' && mkdir -p '" + src + "' && printf x > '" + src + "/BIG.DAT'";
  if (std::system(cmd.c_str()) != 0 || !MakeIso(src, out, "-rockridge off -joliet off -padding 0 -volid BIG_DISC"))
    return false;
  std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t pvd[2048], dir0[2048];
  f.seekg(16 * 2048);
  f.read(reinterpret_cast<char*>(pvd), 2048);
  auto le32 = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; };
  auto both32 = [](uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = static_cast<uint8_t>(v >> (8 * i));
  };
  uint32_t iRoot = le32(pvd + 156 + 2);
  f.seekg(static_cast<std::streamoff>(iRoot) * 2048);
  f.read(reinterpret_cast<char*>(dir0), 2048);
  for (size_t i = 0; i < 2048 && dir0[i] != 0; i += dir0[i]) {
    if (std::string(reinterpret_cast<char*>(dir0 + i + 33), dir0[i + 32]) != "BIG.DAT;1") continue;
    uint32_t iExt = le32(dir0 + i + 2);
    uint32_t cSectors = static_cast<uint32_t>(cb / 2048);
    if (cSectors <= iExt + 1) return false;
    both32(dir0 + i + 10, (cSectors - iExt) * 2048);
    both32(pvd + 80, cSectors);
    f.seekp(16 * 2048);
    f.write(reinterpret_cast<char*>(pvd), 2048);
    f.seekp(static_cast<std::streamoff>(iRoot) * 2048);
    f.write(reinterpret_cast<char*>(dir0), 2048);
    f.close();
    std::error_code ec;
    std::filesystem::resize_file(out, static_cast<uint64_t>(cSectors) * 2048, ec);
    std::filesystem::remove_all(src, ec);
    return !ec;
  }
  return false;
}

}  // namespace changertest
