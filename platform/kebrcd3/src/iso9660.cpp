// ISO 9660 file tree extraction.
#include "iso9660.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

namespace kebrcd3 {

namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Walker {
  const DiscImage& disc;
  uint32_t iBase;
  std::string* pError;
  std::set<uint32_t> seenDirs;
  size_t cEntries = 0;
  uint64_t cbCopied = 0;

  bool Read(uint32_t iLba, uint8_t* pb) {
    uint64_t f = static_cast<uint64_t>(iBase) + iLba;
    if (f >= disc.Leadout()) return false;
    return disc.ReadSector(static_cast<uint32_t>(f), pb);
  }

  bool Fail(const std::string& what) {
    if (pError->empty()) *pError = disc.Path() + ": " + what;
    return false;
  }

  // The ISO name of a record ("FILE.TXT;1") as a host file name, or "" when refused.
  static std::string HostName(const uint8_t* p, size_t cb) {
    std::string s(reinterpret_cast<const char*>(p), cb);
    size_t semi = s.find(';');
    if (semi != std::string::npos) s.resize(semi);
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.empty() || s == "." || s == "..") return "";
    for (char c : s)
      if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return "";
    return s;
  }

  bool CopyFile(uint32_t iLba, uint32_t cb, const std::string& path) {
    uint64_t cSectors = (static_cast<uint64_t>(cb) + kcbSector - 1) / kcbSector;
    if (static_cast<uint64_t>(iBase) + iLba + cSectors > disc.Leadout()) return Fail("file extent beyond the disc");
    cbCopied += cb;
    if (cbCopied > static_cast<uint64_t>(disc.Leadout()) * kcbSector * 2) return Fail("file tree larger than the disc");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot write " + path);
    uint8_t ab[kcbSector];
    bool ok = true;
    for (uint64_t i = 0; i < cSectors && ok; ++i) {
      if (!Read(iLba + static_cast<uint32_t>(i), ab)) {
        ok = Fail("unreadable sector in a file");
        break;
      }
      size_t n = i + 1 < cSectors ? kcbSector : cb - i * kcbSector;
      ok = ::write(fd, ab, n) == static_cast<ssize_t>(n);
    }
    ::close(fd);
    ::chmod(path.c_str(), 0444);
    return ok;
  }

  bool Dir(uint32_t iLba, uint32_t cb, const std::string& path, int depth) {
    if (depth > 8) return Fail("directories nested deeper than 8 levels");
    if (!seenDirs.insert(iLba).second) return Fail("directory loop");
    uint64_t cSectors = (static_cast<uint64_t>(cb) + kcbSector - 1) / kcbSector;
    if (cSectors > 4096) return Fail("directory too large");
    uint8_t ab[kcbSector];
    for (uint64_t s = 0; s < cSectors; ++s) {
      if (!Read(iLba + static_cast<uint32_t>(s), ab)) return Fail("unreadable directory sector");
      size_t i = 0;
      while (i < kcbSector) {
        uint8_t cbRec = ab[i];
        if (cbRec == 0) break;  // the rest of the sector is padding
        if (cbRec < 34 || i + cbRec > kcbSector) return Fail("malformed directory record");
        const uint8_t* r = ab + i;
        uint8_t cbName = r[32];
        if (33u + cbName > cbRec) return Fail("directory record name beyond the record");
        if (++cEntries > 100000) return Fail("too many files");
        bool tDir = (r[25] & 2) != 0;
        bool tSelf = cbName == 1 && (r[33] == 0 || r[33] == 1);
        if (!tSelf) {
          std::string name = HostName(r + 33, cbName);
          if (name.empty()) return Fail("refused file name in a directory");
          std::string child = path + "/" + name;
          uint32_t ext = Le32(r + 2), size = Le32(r + 10);
          if (tDir) {
            if (::mkdir(child.c_str(), 0755) != 0 && errno != EEXIST) return Fail("cannot make " + child);
            if (!Dir(ext, size, child, depth + 1)) return false;
          } else if ((r[25] & 0x80) == 0) {
            // Files of several extents (flag 0x80) are rare on CDs; their first part is skipped.
            if (!CopyFile(ext, size, child)) return false;
          }
        }
        i += cbRec;
      }
    }
    return true;
  }
};

}  // namespace

bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::string* pError) {
  pError->clear();
  uint8_t pvd[kcbSector];
  if (!disc.ReadSector(iTrackStart + 16, pvd)) {
    *pError = disc.Path() + ": no volume descriptor";
    return false;
  }
  if (::mkdir(dest.c_str(), 0755) != 0) {
    *pError = "cannot make " + dest;
    return false;
  }
  if (std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[0] != 1) {
    *pError = disc.Path() + ": no ISO 9660 primary volume descriptor";
    return false;
  }
  const uint8_t* root = pvd + 156;
  if (root[0] < 34) {
    *pError = disc.Path() + ": malformed root directory record";
    return false;
  }
  Walker w{disc, iTrackStart, pError, {}, 0, 0};
  return w.Dir(Le32(root + 2), Le32(root + 10), dest, 1);
}

}  // namespace kebrcd3
