// The file tree of a data track, read with libarchive's ISO 9660 reader from
// the disc's sectors under its Joliet or ISO 9660 names, and copied into a
// host folder under the machine's rules for names.
#include "iso9660.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <w95/faults.h>

namespace kebrcd3 {

const char kszUnreadableList[] = ":unreadable";

namespace {

constexpr size_t kMaxEntries = 100000;
constexpr uint32_t kcSectorsPerRead = 64;
constexpr size_t kMaxFullPath = 259;      // "X:\" and the path, as the machine's paths allow
constexpr size_t kcbWriteRun = 256 * 1024;

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

void AddRange(Ranges* p, uint64_t from, uint64_t to) {
  if (from >= to) return;
  if (!p->empty() && p->back().second >= from) {
    p->back().second = std::max(p->back().second, to);
    return;
  }
  p->emplace_back(from, to);
}

// The data track as a byte stream from its sector 0 up to the end of the
// volume. A sector that does not read (a damaged image) comes as zeros and is
// noted; so do a file's sectors beyond the end of the image, while the file
// system's own structures end there. Sectors are handed out one at a time, so
// what was bad is known for every block libarchive gives.
struct Source {
  const DiscImage& disc;
  uint32_t iBase;
  uint64_t cb;             // bytes up to the end of the volume
  uint64_t cbImage;        // bytes the image holds
  uint64_t ib = 0;         // position of the next read
  std::vector<uint8_t> buf = std::vector<uint8_t>(kcSectorsPerRead * kcbSector);
  std::vector<bool> abBad = std::vector<bool>(kcSectorsPerRead);
  uint64_t iFirst = UINT64_MAX;  // sector in buf[0]
  uint32_t cHeld = 0;
  bool tBad = false;       // a bad sector was handed out since this was cleared
  bool tData = false;      // a file's data is being read

  void Fill(uint64_t iSector) {
    uint64_t cLeft = (cb - iSector * kcbSector + kcbSector - 1) / kcbSector;
    cHeld = static_cast<uint32_t>(std::min<uint64_t>(kcSectorsPerRead, cLeft));
    iFirst = iSector;
    bool ok = iSector + cHeld <= UINT32_MAX - iBase &&
              disc.ReadSectors(iBase + static_cast<uint32_t>(iSector), cHeld, buf.data());
    for (uint32_t i = 0; i < cHeld; ++i) {
      uint8_t* pb = buf.data() + static_cast<size_t>(i) * kcbSector;
      bool bad = !ok && !disc.ReadSector(iBase + static_cast<uint32_t>(iSector + i), pb);
      if (bad) std::memset(pb, 0, kcbSector);
      abBad[i] = bad;
    }
  }
};

la_ssize_t ReadCb(struct archive*, void* pv, const void** ppBuf) {
  auto* s = static_cast<Source*>(pv);
  if (s->ib >= s->cb || (s->ib >= s->cbImage && !s->tData)) return 0;
  uint64_t iSector = s->ib / kcbSector;
  if (iSector < s->iFirst || iSector >= s->iFirst + s->cHeld) s->Fill(iSector);
  uint32_t k = static_cast<uint32_t>(iSector - s->iFirst);
  uint32_t off = static_cast<uint32_t>(s->ib % kcbSector);
  uint64_t n = std::min<uint64_t>(kcbSector - off, s->cb - s->ib);
  if (s->abBad[k]) s->tBad = true;
  *ppBuf = s->buf.data() + static_cast<size_t>(k) * kcbSector + off;
  s->ib += n;
  return static_cast<la_ssize_t>(n);
}

la_int64_t SkipCb(struct archive*, void* pv, la_int64_t cbReq) {
  auto* s = static_cast<Source*>(pv);
  if (cbReq <= 0) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(cbReq), s->cb - std::min(s->cb, s->ib));
  s->ib += n;
  return static_cast<la_int64_t>(n);
}

la_int64_t SeekCb(struct archive*, void* pv, la_int64_t off, int whence) {
  auto* s = static_cast<Source*>(pv);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(s->ib) : static_cast<int64_t>(s->cb);
  int64_t to = base + off;
  if (to < 0 || static_cast<uint64_t>(to) > s->cb) return ARCHIVE_FATAL;
  s->ib = static_cast<uint64_t>(to);
  return to;
}

// Splits a path of the disc into names the machine can hold: a character it
// cannot take in a name (control characters, \ < > : " | * ?) becomes '_',
// as disc writers do for Joliet names, and trailing dots and blanks are cut
// (the machine drops them from the names it is given). False with the reason
// for "." and "..", a name that is left empty and a full path ("X:\" and the
// path) longer than the machine allows.
bool SafeParts(const std::string& path, std::vector<std::string>* pParts, std::string* pWhy) {
  pParts->clear();
  std::string cur;
  *pWhy = "a name the machine cannot hold";
  auto take = [&]() {
    if (cur.empty()) return true;  // a directory's trailing '/'
    if (cur == "." || cur == "..") return false;
    while (!cur.empty() && (cur.back() == '.' || cur.back() == ' ')) cur.pop_back();
    if (cur.empty() || cur.size() > 255) return false;
    pParts->push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/') {
      if (!take()) return false;
    } else if (u < 0x20 || u == 0x7F || std::strchr("\\<>:\"|*?", c)) {
      cur += '_';
    } else {
      cur += c;
    }
  }
  if (!take() || pParts->empty()) return false;
  size_t cch = 3 + pParts->size() - 1;
  for (auto& p : *pParts) cch += p.size();
  if (cch > kMaxFullPath) {
    *pWhy = "its path is longer than the machine allows";
    return false;
  }
  return true;
}

std::string Join(const std::vector<std::string>& parts, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Switches the calling thread to a UTF-8 character set while it lives, so that
// Joliet names (UCS-2 on the disc) arrive whole.
class Utf8Locale {
 public:
  Utf8Locale() {
    m_loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (m_loc) m_old = uselocale(m_loc);
  }
  ~Utf8Locale() {
    if (!m_loc) return;
    uselocale(m_old);
    freelocale(m_loc);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t m_loc = static_cast<locale_t>(0);
  locale_t m_old = static_cast<locale_t>(0);
};

// The host's writes of a copy, each of which may be failed in tests by a
// "write" fault rule on the host path.
bool HostFails(const std::string& path) {
  int e = 0;
  if (!W95FaultCheck("write", path.c_str(), &e)) return false;
  errno = e;
  return true;
}

struct Copier {
  const DiscImage& disc;
  std::string dest;
  std::vector<std::string>* pNotes;
  uint64_t cbMax;
  uint64_t cbCopied = 0;
  bool tFull = false;            // the data cap was reached: later data is not copied
  std::string hostError;         // set when the host failed a write: the copy is dropped
  // Paths made, by their lower-case form: the path as made and whether it
  // is a folder. Names that differ only in case go to the first one made.
  std::map<std::string, std::pair<std::string, bool>> made;
  std::set<std::string> first;   // lower-case paths the first pass made
  std::set<std::string> leftOut; // lower-case paths of folders left out
  std::map<std::string, Ranges> unreadable;
  size_t cUnder = 0;             // entries left out with their folder
  std::vector<uint8_t> run;      // data to write, kept for every file

  void Note(const std::string& what) {
    if (pNotes->size() < 200) pNotes->push_back(what);
  }
  bool Host(const std::string& what) {
    if (hostError.empty()) hostError = what + ": " + std::strerror(errno);
    return false;
  }

  bool Folder(const std::string& rel) {
    std::string p = dest + "/" + rel;
    if (HostFails(p)) return Host("cannot make " + p);
    if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return Host("cannot make " + p);
    return true;
  }

  // Makes the missing folders of PARTS[0..n), their path as made in *pRel:
  // 1 made, 0 the host failed, -1 a file of one of their names is there.
  int Folders(const std::vector<std::string>& parts, size_t n, std::string* pRel) {
    std::string rel;
    for (size_t i = 0; i < n; ++i) {
      std::string cand = rel + (i ? "/" : "") + parts[i];
      auto it = made.find(Lower(cand));
      if (it != made.end()) {
        if (!it->second.second) return -1;
        rel = it->second.first;
        continue;
      }
      if (!Folder(cand)) return 0;
      made[Lower(cand)] = {cand, true};
      rel = cand;
    }
    *pRel = rel;
    return 1;
  }

  // Writes the data of the current entry, runs of zeros left as holes; what
  // did not read is noted as unreadable.
  bool Data(struct archive* a, Source* src, int fd, const std::string& rel, const std::string& path, uint64_t cbSize) {
    Ranges bad;
    run.clear();
    if (run.capacity() < kcbWriteRun + kcbSector) run.reserve(kcbWriteRun + kcbSector);
    uint64_t ibRun = 0;
    auto flush = [&]() {
      if (run.empty()) return true;
      if (HostFails(path)) return Host("cannot write " + path);
      if (::pwrite(fd, run.data(), run.size(), static_cast<off_t>(ibRun)) != static_cast<ssize_t>(run.size()))
        return Host("cannot write " + path);
      run.clear();
      return true;
    };
    uint64_t cbDone = 0;
    struct DataPhase {
      Source* p;
      ~DataPhase() { p->tData = false; }
    } phase{src};
    src->tData = true;
    while (cbDone < cbSize || cbSize == 0) {
      if (tFull) {
        AddRange(&bad, cbDone, cbSize);
        break;
      }
      const void* pv = nullptr;
      size_t cb = 0;
      la_int64_t off = 0;
      src->tBad = false;
      int r = archive_read_data_block(a, &pv, &cb, &off);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        const char* why = archive_error_string(a);
        Note("cannot read " + rel + ": " + (why ? why : "unknown"));
        AddRange(&bad, cbDone, cbSize);
        if (!flush()) return false;
        unreadable[rel] = bad;
        return true;
      }
      uint64_t ib = static_cast<uint64_t>(off);
      cbDone = std::max(cbDone, ib + cb);
      if (src->tBad) {
        AddRange(&bad, ib, ib + cb);
        // Past the end of the image nothing more of the file reads.
        if (src->ib >= src->cbImage) {
          AddRange(&bad, ib + cb, cbSize);
          break;
        }
        continue;
      }
      if (cbCopied + cb > cbMax) {
        tFull = true;
        Note("file tree larger than the disc: the data of " + rel + " and later files is not copied");
        AddRange(&bad, ib, cbSize);
        break;
      }
      cbCopied += cb;
      const auto* pb = static_cast<const uint8_t*>(pv);
      if (std::all_of(pb, pb + cb, [](uint8_t b) { return b == 0; })) continue;
      if (!run.empty() && (ibRun + run.size() != ib || run.size() >= kcbWriteRun) && !flush()) return false;
      if (run.empty()) ibRun = ib;
      run.insert(run.end(), pb, pb + cb);
    }
    if (!flush()) return false;
    if (HostFails(path) || ::ftruncate(fd, static_cast<off_t>(cbSize)) != 0) return Host("cannot write " + path);
    if (!bad.empty()) unreadable[rel] = bad;
    return true;
  }

  // One entry. False only when the host failed; an entry the machine cannot
  // show is noted and left out. With tOnlyLost, only entries under a folder
  // that no earlier pass made are taken.
  bool Entry(struct archive* a, Source* src, struct archive_entry* e, bool tOnlyLost) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    if (!name) {
      Note("an entry without a name is left out");
      return true;
    }
    if (!std::strcmp(name, ".") || !std::strcmp(name, "./")) return true;  // the root
    std::vector<std::string> parts;
    std::string why;
    mode_t type = archive_entry_filetype(e);
    if (!SafeParts(name, &parts, &why)) {
      if (tOnlyLost) return true;
      Note(std::string("'") + name + "' is left out: " + why);
      if (type == AE_IFDIR) leftOut.insert(Lower(name));
      return true;
    }
    for (size_t i = 1; i <= parts.size(); ++i) {
      if (leftOut.count(Lower(Join(parts, i)))) {
        if (type == AE_IFDIR) leftOut.insert(Lower(Join(parts, parts.size())));
        ++cUnder;
        return true;
      }
    }
    std::string rel = Join(parts, parts.size());
    if (tOnlyLost) {
      // A later pass adds only what lies under a folder the first missed.
      bool tLost = false;
      for (size_t i = 1; i <= parts.size() - (type == AE_IFDIR ? 0 : 1); ++i)
        tLost = tLost || !first.count(Lower(Join(parts, i)));
      if (!tLost || made.count(Lower(rel))) return true;
    }
    bool tDir = type == AE_IFDIR;
    // Only files are shown; links and devices are not.
    if (!tDir && type != AE_IFREG) {
      Note(std::string("'") + name + "' is left out: not a file or a folder");
      return true;
    }
    if (!tDir && made.count(Lower(rel))) {
      Note(std::string("'") + name + "' is left out: a second entry of that name");
      return true;
    }
    int r = Folders(parts, parts.size() - (tDir ? 0 : 1), &rel);
    if (r < 0) {
      Note(std::string("'") + name + "' is left out: a file of the name of a folder of its path is there");
      if (tDir) leftOut.insert(Lower(Join(parts, parts.size())));
      return true;
    }
    if (r == 0) return false;
    if (tDir) return true;
    rel += (rel.empty() ? "" : "/") + parts.back();
    std::string path = dest + "/" + rel;
    if (HostFails(path)) return Host("cannot write " + path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Host("cannot write " + path);
    made[Lower(rel)] = {rel, false};
    uint64_t cbSize = archive_entry_size_is_set(e) && archive_entry_size(e) > 0
                          ? static_cast<uint64_t>(archive_entry_size(e))
                          : 0;
    bool ok = true;
    if (const char* link = archive_entry_hardlink(e)) {
      // The same data as an earlier file.
      std::vector<std::string> lp;
      std::string lwhy;
      std::string from;
      if (SafeParts(link, &lp, &lwhy)) {
        auto it = made.find(Lower(Join(lp, lp.size())));
        if (it != made.end() && !it->second.second) from = it->second.first;
      }
      int in = from.empty() ? -1 : ::open((dest + "/" + from).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      Ranges bad;
      struct stat st {};
      if (in < 0 || ::fstat(in, &st) != 0) {
        AddRange(&bad, 0, cbSize);
      } else {
        cbSize = static_cast<uint64_t>(st.st_size);
        auto it = unreadable.find(from);
        if (it != unreadable.end()) bad = it->second;
      }
      std::vector<uint8_t> buf(1 << 16);
      for (uint64_t ib = 0; ok && in >= 0 && ib < cbSize;) {
        ssize_t n = ::pread(in, buf.data(), buf.size(), static_cast<off_t>(ib));
        if (n <= 0) break;
        if (cbCopied + static_cast<uint64_t>(n) > cbMax || tFull) {
          if (!tFull) Note("file tree larger than the disc: the data of " + rel + " and later files is not copied");
          tFull = true;
          AddRange(&bad, ib, cbSize);
          break;
        }
        cbCopied += static_cast<uint64_t>(n);
        if (HostFails(path) || ::pwrite(fd, buf.data(), static_cast<size_t>(n), static_cast<off_t>(ib)) != n)
          ok = Host("cannot write " + path);
        ib += static_cast<uint64_t>(n);
      }
      if (in >= 0) ::close(in);
      if (ok && (HostFails(path) || ::ftruncate(fd, static_cast<off_t>(cbSize)) != 0)) ok = Host("cannot write " + path);
      std::sort(bad.begin(), bad.end());
      if (!bad.empty()) unreadable[rel] = bad;
    } else {
      ok = Data(a, src, fd, rel, path, cbSize);
    }
    ::close(fd);
    ::chmod(path.c_str(), 0444);
    return ok;
  }

  bool WriteUnreadable() {
    if (unreadable.empty()) return true;
    std::string text;
    for (auto& [rel, ranges] : unreadable)
      for (auto& [from, to] : ranges) text += std::to_string(from) + " " + std::to_string(to) + " " + rel + "\n";
    std::string path = dest + "/" + kszUnreadableList;
    int fd = HostFails(path) ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (fd < 0) return Host("cannot write " + path);
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok || Host("cannot write " + path);
  }
};

// The volume size of the descriptor at sector 16 of the track, in sectors
// (0 when it does not read).
uint64_t VolumeSectors(const DiscImage& disc, uint32_t iTrackStart) {
  uint8_t pvd[kcbSector];
  if (!disc.ReadSector(iTrackStart + 16, pvd)) return 0;
  const uint8_t* p = pvd + 80;
  if (IsHighSierraDescriptor(pvd)) p = pvd + 88;
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint64_t>(p[3]) << 24;
}

// One pass of libarchive over the track. tRockRidge reads the Rock Ridge
// tree; *ptMissed tells whether a folder could not be reached in order.
bool Pass(const DiscImage& disc, uint32_t iTrackStart, Copier* c, bool tRockRidge, bool tOnlyLost, bool* ptMissed) {
  *ptMissed = false;
  uint64_t cbImage = static_cast<uint64_t>(disc.Leadout() - iTrackStart) * kcbSector;
  uint64_t cVolume = std::min<uint64_t>(VolumeSectors(disc, iTrackStart), kMaxDiscFrames);
  Source src{disc, iTrackStart, std::max(cbImage, cVolume * kcbSector), cbImage};
  struct archive* a = archive_read_new();
  if (!a) {
    errno = ENOMEM;
    return c->Host("cannot read the disc");
  }
  archive_read_support_format_iso9660(a);
  // The machine's CD file system shows Joliet names, else ISO 9660 names.
  if (!tRockRidge) archive_read_set_format_option(a, "iso9660", "rockridge", nullptr);
  archive_read_set_callback_data(a, &src);
  archive_read_set_read_callback(a, ReadCb);
  archive_read_set_skip_callback(a, SkipCb);
  archive_read_set_seek_callback(a, SeekCb);
  bool ok = true;
  if (archive_read_open1(a) != ARCHIVE_OK) {
    const char* why = archive_error_string(a);
    if (!tOnlyLost) c->Note(std::string("no ISO 9660 file system (") + (why ? why : "unknown") + ")");
    archive_read_free(a);
    return true;
  }
  bool tDirBad = false;
  for (size_t n = 0; ok; ++n) {
    struct archive_entry* e = nullptr;
    src.tBad = false;
    int r = archive_read_next_header(a, &e);
    if (src.tBad && !tDirBad && !tOnlyLost) {
      tDirBad = true;
      c->Note("unreadable sectors among the folders: entries of them may be missing");
    }
    if (r == ARCHIVE_EOF) break;
    const char* why = archive_error_string(a);
    if (r < ARCHIVE_WARN) {
      if (!tOnlyLost) c->Note(std::string("the rest of the file system is unreadable: ") + (why ? why : "unknown"));
      break;
    }
    if (r == ARCHIVE_WARN && why && std::strstr(why, "out-of-order")) *ptMissed = true;
    if (n >= kMaxEntries) {
      if (!tOnlyLost) c->Note("too many files: the rest is left out");
      break;
    }
    if (r == ARCHIVE_WARN && !archive_entry_pathname(e) && !archive_entry_pathname_utf8(e)) continue;
    ok = c->Entry(a, &src, e, tOnlyLost);
  }
  archive_read_free(a);
  return ok;
}

}  // namespace

bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::vector<std::string>* pNotes,
                std::string* pError) {
  pError->clear();
  pNotes->clear();
  if (HostFails(dest) || ::mkdir(dest.c_str(), 0755) != 0) {
    *pError = "cannot make " + dest + ": " + std::strerror(errno);
    return false;
  }
  if (iTrackStart >= disc.Leadout()) {
    pNotes->push_back("no data track");
    return true;
  }
  Utf8Locale utf8;
  uint64_t cbTrack = static_cast<uint64_t>(disc.Leadout() - iTrackStart) * kcbSector;
  Copier c{disc, dest, pNotes, cbTrack * 2, 0, false, {}, {}, {}, {}, {}, 0, {}};
  bool tMissed = false;
  bool ok = Pass(disc, iTrackStart, &c, false, false, &tMissed);
  // Some writers lay out deep Joliet folders before their parents, where a
  // reader that runs forward through the disc cannot reach them; the Rock
  // Ridge tree of such a disc then gives what lies under them.
  if (ok && tMissed) {
    bool tAgain = false;
    for (auto& [key, what] : c.made) c.first.insert(key);
    ok = Pass(disc, iTrackStart, &c, true, true, &tAgain);
  }
  if (ok && c.cUnder) c.Note(std::to_string(c.cUnder) + " entries are left out with their folders");
  if (ok) ok = c.WriteUnreadable();
  if (!ok) *pError = c.hostError;
  return ok;
}

std::vector<std::pair<uint64_t, uint64_t>> UnreadableRangesOf(const std::string& root, const std::string& path) {
  std::vector<std::pair<uint64_t, uint64_t>> v;
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/') return v;
  std::string rel = path.substr(root.size() + 1);
  std::ifstream f(root + "/" + kszUnreadableList);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    uint64_t from = 0, to = 0;
    if (!(in >> from >> to)) continue;
    std::string name;
    in.get();
    std::getline(in, name);
    if (name == rel) v.emplace_back(from, to);
  }
  return v;
}

}  // namespace kebrcd3
