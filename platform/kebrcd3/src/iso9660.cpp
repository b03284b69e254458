// The file tree of a data track, read with libarchive's ISO 9660 reader (with
// its Rock Ridge and Joliet names) from the disc's sectors, and copied into a
// host folder under the changer's safe forms.
#include "iso9660.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kebrcd3 {

namespace {

constexpr int kMaxDepth = 8;          // names in a path, the file's own included
constexpr size_t kMaxEntries = 100000;
constexpr uint32_t kcSectorsPerRead = 64;

// The data track as a byte stream from its sector 0 up to the lead-out.
struct Source {
  const DiscImage& disc;
  uint32_t iBase;
  uint64_t cb;        // bytes up to the lead-out
  uint64_t ib = 0;    // position of the next read
  std::vector<uint8_t> buf = std::vector<uint8_t>(kcSectorsPerRead * kcbSector);
};

la_ssize_t ReadCb(struct archive* a, void* pv, const void** ppBuf) {
  auto* s = static_cast<Source*>(pv);
  if (s->ib >= s->cb) return 0;
  uint64_t iSector = s->ib / kcbSector;
  uint32_t off = static_cast<uint32_t>(s->ib % kcbSector);
  uint64_t cLeft = (s->cb - iSector * kcbSector) / kcbSector;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kcSectorsPerRead, cLeft));
  if (!s->disc.ReadSectors(s->iBase + static_cast<uint32_t>(iSector), n, s->buf.data())) {
    archive_set_error(a, EIO, "unreadable sector in %llu-%llu of the data track",
                      static_cast<unsigned long long>(iSector), static_cast<unsigned long long>(iSector + n - 1));
    return -1;
  }
  *ppBuf = s->buf.data() + off;
  la_ssize_t got = static_cast<la_ssize_t>(n * kcbSector - off);
  s->ib += static_cast<uint64_t>(got);
  return got;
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

// Splits a path of the disc into names a host folder can hold: no "." or
// "..", no separators or control characters inside a name. Empty when refused.
std::vector<std::string> SafeParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  auto take = [&]() {
    if (cur.empty()) return true;  // a directory's trailing '/'
    if (cur == "." || cur == ".." || cur.size() > 255) return false;
    parts.push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : path) {
    if (c == '/') {
      if (!take()) return {};
    } else if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return {};
    } else {
      cur += c;
    }
  }
  if (!take()) return {};
  return parts;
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

struct Copier {
  const DiscImage& disc;
  std::string dest;
  std::string* pError;
  uint64_t cbMax;
  uint64_t cbCopied = 0;

  bool Fail(const std::string& what) {
    if (pError->empty()) *pError = disc.Path() + ": " + what;
    return false;
  }

  // Makes the folders of PARTS[0..n) under the destination; the host path.
  bool Folders(const std::vector<std::string>& parts, size_t n, std::string* pPath) {
    std::string p = dest;
    for (size_t i = 0; i < n; ++i) {
      p += "/" + parts[i];
      if (::mkdir(p.c_str(), 0755) != 0 && errno != EEXIST) return Fail("cannot make " + p);
    }
    *pPath = p;
    return true;
  }

  bool Count(uint64_t cb) {
    cbCopied += cb;
    if (cbCopied > cbMax) return Fail("file tree larger than the disc");
    return true;
  }

  // Writes the data of the current entry; blocks of zeros become holes.
  bool Data(struct archive* a, int fd, const std::string& path) {
    const void* pv = nullptr;
    size_t cb = 0;
    la_int64_t off = 0;
    uint64_t end = 0;
    for (;;) {
      int r = archive_read_data_block(a, &pv, &cb, &off);
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) return Fail(std::string("cannot read ") + path + ": " + archive_error_string(a));
      if (!Count(cb)) return false;
      const auto* pb = static_cast<const uint8_t*>(pv);
      bool tZero = std::all_of(pb, pb + cb, [](uint8_t b) { return b == 0; });
      if (!tZero && ::pwrite(fd, pv, cb, static_cast<off_t>(off)) != static_cast<ssize_t>(cb))
        return Fail("cannot write " + path);
      end = std::max<uint64_t>(end, static_cast<uint64_t>(off) + cb);
    }
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0) return Fail("cannot write " + path);
    return true;
  }

  bool Entry(struct archive* a, struct archive_entry* e) {
    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    if (!name) return Fail("a file without a name");
    if (!std::strcmp(name, ".") || !std::strcmp(name, "./")) return true;  // the root
    std::vector<std::string> parts = SafeParts(name);
    if (parts.empty()) return Fail(std::string("refused file name '") + name + "'");
    if (parts.size() > kMaxDepth) return Fail("directories nested deeper than 8 levels");
    std::string path;
    mode_t type = archive_entry_filetype(e);
    if (type == AE_IFDIR) return Folders(parts, parts.size(), &path);
    // Only files are shown; links and devices of a Rock Ridge tree are not.
    if (type != AE_IFREG) return true;
    if (!Folders(parts, parts.size() - 1, &path)) return false;
    path += "/" + parts.back();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return Fail("cannot write " + path);
    bool ok;
    if (const char* link = archive_entry_hardlink(e)) {
      // The same data as an earlier file (Rock Ridge hard links).
      std::vector<std::string> lp = SafeParts(link);
      std::string from = dest;
      for (auto& p : lp) from += "/" + p;
      int in = lp.empty() ? -1 : ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      ok = in >= 0;
      if (!ok) Fail(std::string("hard link to a missing file '") + link + "'");
      std::vector<uint8_t> buf(1 << 16);
      off_t ib = 0;
      while (ok) {
        ssize_t n = ::pread(in, buf.data(), buf.size(), ib);
        if (n <= 0) {
          ok = n == 0 && ::ftruncate(fd, ib) == 0;
          break;
        }
        ok = Count(static_cast<uint64_t>(n)) && ::pwrite(fd, buf.data(), static_cast<size_t>(n), ib) == n;
        ib += n;
      }
      if (in >= 0) ::close(in);
      if (!ok) Fail("cannot write " + path);
    } else {
      ok = Data(a, fd, path);
    }
    ::close(fd);
    ::chmod(path.c_str(), 0444);
    return ok;
  }
};

}  // namespace

bool ExtractIso(const DiscImage& disc, uint32_t iTrackStart, const std::string& dest, std::string* pError) {
  pError->clear();
  if (::mkdir(dest.c_str(), 0755) != 0) {
    *pError = "cannot make " + dest;
    return false;
  }
  if (iTrackStart >= disc.Leadout()) {
    *pError = disc.Path() + ": no data track";
    return false;
  }
  Utf8Locale utf8;
  Source src{disc, iTrackStart, static_cast<uint64_t>(disc.Leadout() - iTrackStart) * kcbSector};
  struct archive* a = archive_read_new();
  if (!a) {
    *pError = "out of memory";
    return false;
  }
  archive_read_support_format_iso9660(a);
  archive_read_set_callback_data(a, &src);
  archive_read_set_read_callback(a, ReadCb);
  archive_read_set_skip_callback(a, SkipCb);
  archive_read_set_seek_callback(a, SeekCb);
  Copier c{disc, dest, pError, src.cb * 2};
  bool ok = true;
  if (archive_read_open1(a) != ARCHIVE_OK) {
    const char* why = archive_error_string(a);
    ok = c.Fail(std::string("no ISO 9660 file system (") + (why ? why : "unknown") + ")");
  }
  for (size_t n = 0; ok; ++n) {
    struct archive_entry* e = nullptr;
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* why = archive_error_string(a);
      ok = c.Fail(std::string("malformed file system: ") + (why ? why : "unknown"));
      break;
    }
    if (n >= kMaxEntries) {
      ok = c.Fail("too many files");
      break;
    }
    ok = c.Entry(a, e);
  }
  archive_read_free(a);
  return ok;
}

}  // namespace kebrcd3
