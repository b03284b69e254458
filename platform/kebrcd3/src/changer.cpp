// The simulated changer's shared state and its lock.
#include "changer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <w95/clock.h>
#include <w95/machine.h>

#include "../../w95/src/user/wire.h"  // the escaping of the desktop's log

namespace fs = std::filesystem;

namespace kebrcd3 {

namespace {

// Writes two lowercase digits per byte, high half first, so 0x1f becomes "1f". SerializeState uses
// it to keep a binary label on one text line.
std::string Hex(const std::vector<uint8_t>& v) {
  static const char* k = "0123456789abcdef";
  std::string s;
  s.reserve(v.size() * 2);
  for (uint8_t b : v) {
    s += k[b >> 4];
    s += k[b & 15];
  }
  return s;
}

// Undoes Hex and also takes uppercase digits. An odd length or a character that is no hex digit
// gives false, and *p may then hold the bytes decoded so far, so use it only on true.
bool Unhex(const std::string& s, std::vector<uint8_t>* p) {
  if (s.size() % 2) return false;
  p->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    auto nib = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int a = nib(s[i]), b = nib(s[i + 1]);
    if (a < 0 || b < 0) return false;
    p->push_back(static_cast<uint8_t>(a * 16 + b));
  }
  return true;
}

// Reads from offset 0 to the end with pread, which leaves the descriptor's own position alone. On
// a read error *p keeps what came before it.
bool ReadWhole(int fd, std::string* p) {
  p->clear();
  char buf[65536];
  off_t off = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0) return false;
    if (n == 0) return true;
    p->append(buf, static_cast<size_t>(n));
    off += n;
  }
}

// The size is checked before anything is read, so a file over cbMax fails without being loaded.
bool ReadFileText(const std::string& path, std::string* p, size_t cbMax) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) <= cbMax && ReadWhole(fd, p);
  ::close(fd);
  return ok;
}

}  // namespace

// The text must come out the same for the same state, because LockedOnce compares two of these
// strings to decide whether to write. Each request rebuilds the State from this text, so a new
// field needs a line here and a branch in ParseState, or it is lost between requests.
std::string SerializeState(const State& s) {
  std::ostringstream o;
  o << "# What the simulated changer is doing; written by the changer driver under its lock.\n"
       "# Deleting this file resets the changer (discs stay where changer.ini puts them).\n";
  o << "nextgen=" << s.u64NextGen << "\n";
  for (size_t i = 0; i < s.aiCurrent.size(); ++i) o << "device." << i << ".current=" << s.aiCurrent[i] << "\n";
  for (size_t i = 0; i < s.drives.size(); ++i) {
    const DriveState& d = s.drives[i];
    o << "drive." << i << ".slot=" << d.iSlot << "\n";
    o << "drive." << i << ".door=" << (d.tDoorOpen ? "open" : "closed") << "\n";
    // Six numbers in a fixed order that ParseState reads back by position. The status is cast to
    // int because a stream would print a uint8_t as a character.
    o << "drive." << i << ".audio=" << static_cast<int>(d.audio.u8Status) << " " << d.audio.iFrom << " "
      << d.audio.iTo << " " << d.audio.msStart << " " << d.audio.iPos << " " << d.audio.iEmitted << "\n";
    o << "drive." << i << ".ports=";
    for (int k = 0; k < 8; ++k) o << (k ? " " : "") << static_cast<int>(d.au8Ports[k]);
    o << "\n";
  }
  for (auto& [i, sl] : s.slots) {
    o << "slot." << i << ".gen=" << sl.u64Gen << "\n";
    o << "slot." << i << ".disc=" << sl.ident << "\n";
    if (!sl.label.empty()) {
      o << "slot." << i << ".labelat=" << sl.u32LabelSector << " " << sl.u32LabelDataStart << "\n";
      o << "slot." << i << ".label=" << Hex(sl.label) << "\n";
    }
  }
  for (auto& [fn, n] : s.failFn) o << "fault.fn." << fn << "=" << n << "\n";
  for (auto& [sl, n] : s.failLoad) o << "fault.load." << sl << "=" << n << "\n";
  for (auto& [c, n] : s.noDisc) o << "fault.nodisc." << c << "=" << n << "\n";
  for (auto& [u, b] : s.audioByte) o << "fault.audiostatus." << u << "=" << b << "\n";
  return o.str();
}

// Lenient by design of its branches: a line with an unknown key, a bad number or a value out of
// range is skipped and the field keeps its default. Sync afterwards fits the result to the
// configuration.
State ParseState(const std::string& text) {
  State s;
  std::istringstream in(text);
  std::string line;
  // Accepts a number only if the whole text is used and it lies in lo..hi, both included;
  // otherwise *p is untouched. Twenty characters are enough for the longest signed 64-bit value
  // with its sign.
  auto num = [](const std::string& v, long long lo, long long hi, long long* p) {
    if (v.empty() || v.size() > 20) return false;
    char* e = nullptr;
    errno = 0;
    long long n = std::strtoll(v.c_str(), &e, 10);
    if (errno || *e || n < lo || n > hi) return false;
    *p = n;
    return true;
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates key and value, so a disc name that contains '=' survives in the
    // value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), val = line.substr(eq + 1);
    // The key is split at its dots: "drive.0.slot" gives "drive", "0", "slot".
    std::vector<std::string> k;
    {
      std::string part;
      std::istringstream ks(key);
      while (std::getline(ks, part, '.')) k.push_back(part);
    }
    long long i = 0, n = 0;
    // Generation 0 means a slot that was never stamped (see Sync), so the counter may not restart
    // below 1.
    if (k.size() == 1 && k[0] == "nextgen" && num(val, 1, INT64_MAX, &n)) {
      s.u64NextGen = static_cast<uint64_t>(n);
    } else if (k.size() == 3 && k[0] == "device" && num(k[1], 0, kMaxDevices - 1, &i) && k[2] == "current" &&
               num(val, 0, 0xFFFF, &n)) {
      // Lines may come in any order, so the list grows to fit the index; the range check on the
      // index limits how far.
      if (s.aiCurrent.size() <= static_cast<size_t>(i)) s.aiCurrent.resize(static_cast<size_t>(i) + 1, 0);
      s.aiCurrent[static_cast<size_t>(i)] = static_cast<int>(n);
    } else if (k.size() == 3 && k[0] == "drive" && num(k[1], 0, kMaxSubUnits - 1, &i)) {
      if (s.drives.size() <= static_cast<size_t>(i)) s.drives.resize(static_cast<size_t>(i) + 1);
      DriveState& d = s.drives[static_cast<size_t>(i)];
      // -1 stands for a drive that shows no slot.
      if (k[2] == "slot" && num(val, -1, 0xFFFE, &n)) {
        d.iSlot = static_cast<int>(n);
      } else if (k[2] == "door") {
        d.tDoorOpen = val == "open";
      } else if (k[2] == "audio") {
        std::istringstream vs(val);
        unsigned st = 0;
        AudioState a;
        // The record is taken only when all six numbers were read, so a cut-off line does not
        // leave a half-filled audio state.
        if (vs >> st >> a.iFrom >> a.iTo >> a.msStart >> a.iPos >> a.iEmitted) {
          a.u8Status = static_cast<uint8_t>(st);
          d.audio = a;
        }
      } else if (k[2] == "ports") {
        std::istringstream vs(val);
        int p[8];
        bool ok = true;
        // All eight values must be present and fit a byte, or none is taken over.
        for (int j = 0; j < 8 && ok; ++j) ok = static_cast<bool>(vs >> p[j]) && p[j] >= 0 && p[j] <= 255;
        if (ok)
          for (int j = 0; j < 8; ++j) d.au8Ports[j] = static_cast<uint8_t>(p[j]);
      }
    } else if (k.size() == 3 && k[0] == "slot" && num(k[1], 0, 0xFFFE, &i)) {
      SlotState& sl = s.slots[static_cast<int>(i)];
      if (k[2] == "gen" && num(val, 0, INT64_MAX, &n)) {
        sl.u64Gen = static_cast<uint64_t>(n);
      } else if (k[2] == "disc") {
        sl.ident = val;
      } else if (k[2] == "labelat") {
        std::istringstream vs(val);
        vs >> sl.u32LabelSector >> sl.u32LabelDataStart;
      } else if (k[2] == "label") {
        std::vector<uint8_t> v;
        // A label counts only as one whole sector; any other length is dropped.
        if (Unhex(val, &v) && v.size() == kcbSector) sl.label = v;
      }
    } else if (k.size() == 3 && k[0] == "fault" && num(val, -1, 1000000, &n)) {
      // The shared range check allows -1 to 1000000 because most of these values are use counts.
      // For "audiostatus" the value is itself a status byte, hence its narrower range.
      if (k[1] == "fn" && num(k[2], 0, 0xFFFF, &i))
        s.failFn[static_cast<int>(i)] = static_cast<int>(n);
      else if (k[1] == "load" && num(k[2], 0, 0xFFFE, &i))
        s.failLoad[static_cast<int>(i)] = static_cast<int>(n);
      else if (k[1] == "audiostatus" && num(k[2], 0, kMaxSubUnits - 1, &i) && n >= 0 && n <= 255)
        s.audioByte[static_cast<int>(i)] = static_cast<int>(n);
      else if (k[1] == "nodisc" && k[2].size() == 1 && std::isalpha(static_cast<unsigned char>(k[2][0])))
        s.noDisc[static_cast<char>(std::toupper(static_cast<unsigned char>(k[2][0])))] = static_cast<int>(n);
    }
  }
  return s;
}

// Nothing advances a playing drive in the background: its position is worked out from the start
// time whenever someone asks. In any other status the stored status and position are returned as
// they are.
void AudioAt(const AudioState& a, uint64_t msNow, uint8_t* pu8Status, uint32_t* piPos) {
  if (a.u8Status != keAudioPlaying) {
    *pu8Status = a.u8Status;
    *piPos = a.iPos;
    return;
  }
  // A clock that stands before the start time counts as no time elapsed, instead of wrapping round
  // to a huge unsigned value.
  uint64_t ms = msNow > a.msStart ? msNow - a.msStart : 0;
  // At CD audio's 75 frames a second, 2000 ms after starting at frame 1000 the position is 1000 +
  // 150 = 1150. The division rounds down, so 13 ms is still frame 0 of the range and 14 ms is
  // frame 1.
  uint64_t pos = a.iFrom + ms * kFramesPerSecond / 1000;
  // iTo is the first frame no longer played; from there on the range reads as completed with the
  // position held at iTo.
  if (pos >= a.iTo) {
    *pu8Status = keAudioCompleted;
    *piPos = a.iTo;
  } else {
    *pu8Status = keAudioPlaying;
    *piPos = static_cast<uint32_t>(pos);
  }
}

Changer::Changer(std::string machineDir) : m_dir((fs::path(machineDir) / "changer").string()) {}

std::string Changer::MachineDir() { return W95MachineDir(); }

Changer& Changer::Current() {
  // One changer object per machine folder; the folder may change between
  // tests within one process.
  static std::mutex mu;
  // Entries are never removed, so the reference returned stays valid after the guard is released
  // and after the machine folder changes.
  static std::map<std::string, std::unique_ptr<Changer>> all;
  std::lock_guard<std::mutex> g(mu);
  std::string dir = MachineDir();
  auto& p = all[dir];
  if (!p) p = std::make_unique<Changer>(dir);
  return *p;
}

bool Changer::Exists() const { return fs::is_regular_file(fs::path(m_dir) / "changer.ini"); }

// Audio positions and log times both come from the machine's clock, so they move with it when a
// test advances a virtual one.
uint64_t Changer::NowMs() {
  return W95ClockNowMs();
}

// An entry may be written with backslashes, which are turned into the host's separators.
std::string Changer::DiscPath(const std::string& entry) const {
  std::string e = entry;
  for (auto& c : e)
    if (c == '\\') c = '/';
  return (fs::path(m_dir) / "discs" / e).string();
}

// A cheap fingerprint of what lies in a slot, compared instead of the image's bytes: "a.iso" with
// 4096 bytes, changed at 100 s and 5 ns, gives "a.iso|4096|100.5". An empty entry gives "", and a
// missing file gets its own mark, so its later arrival counts as a change.
std::string Changer::Ident(const std::string& entry) const {
  if (entry.empty()) return "";
  struct stat st;
  std::string p = DiscPath(entry);
  std::string id = entry;
  // The fingerprint is stored as one line of the state file, so a line break in the name would cut
  // it in two.
  for (auto& c : id)
    if (c == '\n' || c == '\r') c = ' ';
  if (::stat(p.c_str(), &st) != 0) return id + "|missing";
  return id + "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Images are cached per entry until their fingerprint changes. Failures are cached too, with their
// reason, so a bad image is logged once per version of the file and not at every request. A caller
// that holds the returned pointer keeps its image even after the cache replaces it.
std::shared_ptr<const DiscImage> Changer::OpenDisc(const std::string& entry, std::string* pError) {
  std::string id = Ident(entry);
  Cached& c = m_discs[entry];
  if (c.ident != id || (!c.disc && c.error.empty())) {
    c.ident = id;
    c.disc.reset();
    c.error.clear();
    auto d = std::make_shared<DiscImage>();
    std::string err;
    if (d->Open(DiscPath(entry), &err)) {
      c.disc = d;
    } else {
      // Name the image as the person wrote it, relative to the changer folder.
      std::string full = DiscPath(entry);
      size_t at = err.find(full);
      if (at != std::string::npos) err.replace(at, full.size(), "changer/discs/" + entry);
      c.error = err;
      Log("bad disc image: " + err);
    }
  }
  if (pError) *pError = c.error;
  return c.disc;
}

// Logging is best effort: a failure to create, open or write the log is dropped and never fails a
// request.
void Changer::Log(const std::string& line) {
  // The machine's log folder, beside the other logs (log/changer.log).
  fs::path logDir = fs::path(m_dir).parent_path() / "log";
  std::error_code ec;
  if (!fs::is_directory(logDir, ec)) fs::create_directory(logDir, ec);
  std::string path = (logDir / "changer.log").string();
  struct stat st;
  // Past 1 MB the log moves to changer.log.1, replacing the previous one, so at most one older log
  // is kept.
  if (::stat(path.c_str(), &st) == 0 && st.st_size > 1024 * 1024) {
    std::string old = path + ".1";
    ::rename(path.c_str(), old.c_str());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Lines hold names from discs, images and changer.ini: escaped as the
  // desktop's log escapes a program's texts, so none can end its line or
  // forge another.
  std::string l = std::to_string(NowMs()) + " pid " + std::to_string(::getpid()) + ": " +
                  w95wire::EscapeText(line, false) + "\n";
  // The line goes out in a single write on an O_APPEND descriptor, so each process adds at the
  // current end of the log.
  ssize_t n = ::write(fd, l.data(), l.size());
  (void)n;
  ::close(fd);
}

// Opens the image of every slot under the lock, so image errors follow the configuration's own.
// Without a changer.ini the callback does not run and the list is empty.
std::vector<std::string> Changer::ConfigErrors() {
  std::vector<std::string> e;
  Locked([&](Ctx& c) {
    e = c.cfg.errors;
    for (int s = 0; s < c.cfg.TotalSlots(); ++s) {
      std::string err;
      c.Disc(s, &err);
      if (!err.empty()) e.push_back(err);
    }
  });
  return e;
}

// Fits a state read from disk to the present configuration: list sizes first, then slot ranges,
// then the disc in each slot. It hands out generation numbers from the shared counter, so it must
// run while the state file is locked.
void Changer::Sync(Config& cfg, State& st) {
  int cDev = static_cast<int>(cfg.devices.size());
  st.aiCurrent.resize(static_cast<size_t>(cDev), 0);
  for (int d = 0; d < cDev; ++d) {
    int& cur = st.aiCurrent[static_cast<size_t>(d)];
    // The current slot counts within its device, so it goes back to 0 when the device has become
    // too small for it.
    if (cur >= cfg.devices[static_cast<size_t>(d)].cSlots) cur = 0;
  }
  size_t cSub = cfg.drives.size();
  size_t cOld = st.drives.size();
  st.drives.resize(cSub);
  // Only drives the state did not know yet get a starting slot; the others keep theirs.
  for (size_t u = cOld; u < cSub; ++u) {
    DriveState& d = st.drives[u];
    // Drive u shows device u's current slot as a global number: with two six-slot devices and
    // current slot 2 on the second, drive 1 starts at 6 + 2 = 8. In per-slot mode drive u shows
    // slot u, and in the remaining mode each drive starts at the first device's current slot.
    if (cfg.eMode == keModePerDevice)
      d.iSlot = u < static_cast<size_t>(cDev) && cfg.devices[u].cSlots > 0
                    ? cfg.FirstSlot(static_cast<int>(u)) + st.aiCurrent[u]
                    : -1;
    else if (cfg.eMode == keModePerSlot)
      d.iSlot = static_cast<int>(u) < cfg.TotalSlots() ? static_cast<int>(u) : -1;
    else
      d.iSlot = cDev > 0 && cfg.devices[0].cSlots > 0 ? st.aiCurrent[0] : -1;
  }
  int cTotal = cfg.TotalSlots();
  for (auto& d : st.drives) {
    if (d.iSlot >= cTotal) d.iSlot = -1;
    // A drive without a slot has no disc and so no audio (a damaged state
    // file may say otherwise).
    if (d.iSlot < 0) d.audio = AudioState{};
  }
  // Slots beyond the configuration are forgotten, so one that is added again later is treated as
  // new and gets a fresh generation.
  for (auto it = st.slots.begin(); it != st.slots.end();)
    it = it->first >= cTotal ? st.slots.erase(it) : std::next(it);
  // g is the global slot number and runs on across devices, while i starts again at each one.
  for (int d = 0, g = 0; d < cDev; ++d) {
    for (int i = 0; i < cfg.devices[static_cast<size_t>(d)].cSlots; ++i, ++g) {
      std::string id = Ident(cfg.devices[static_cast<size_t>(d)].discs[static_cast<size_t>(i)]);
      SlotState& sl = st.slots[g];
      if (sl.u64Gen == 0 || sl.ident != id) {
        // Set only when an earlier fingerprint was replaced, not at a slot's first stamping.
        // Locked picks the flag up after the request.
        if (!sl.ident.empty()) m_tPrune = true;
        // A different disc (or none) lies in the slot now: its changed bit
        // goes up for every open handle, and the replacement label of the old
        // disc no longer applies.
        sl.u64Gen = st.u64NextGen++;
        sl.ident = id;
        sl.label.clear();
        // Audio that was playing from the replaced disc ends in the error status, since its frame
        // range belonged to the old disc.
        for (auto& dr : st.drives) {
          if (dr.iSlot == g && dr.audio.u8Status == keAudioPlaying) {
            dr.audio.u8Status = keAudioError;
            dr.audio.iPos = 0;
          }
        }
      }
    }
  }
}

// Parses changer.ini again only when its fingerprint or that of the drives folder has changed.
// False means only that the file is not there; an unreadable one gives a refused configuration and
// true. The caller must hold m_mu.
bool Changer::RefreshConfig() {
  std::string ini = (fs::path(m_dir) / "changer.ini").string();
  struct stat st;
  if (::stat(ini.c_str(), &st) != 0) return false;
  // The machine's own drives are folders drives/<letter>; a new one changes
  // the folder's time.
  fs::path drives = fs::path(m_dir).parent_path() / "drives";
  // Stays zero when there is no drives folder, which still gives a steady fingerprint.
  struct stat dst {};
  ::stat(drives.c_str(), &dst);
  std::string cfgIdent = std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ino) + "|" +
                         std::to_string(dst.st_mtim.tv_sec) + "." + std::to_string(dst.st_mtim.tv_nsec);
  if (cfgIdent == m_cfgIdent) return true;
  std::string machineLetters;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(drives, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() == 1 && std::isalpha(static_cast<unsigned char>(n[0])) && e.is_directory(ec))
      machineLetters += static_cast<char>(std::toupper(static_cast<unsigned char>(n[0])));
  }
  std::string text;
  if (!ReadFileText(ini, &text, 1024 * 1024)) {
    m_cfg = Config{};
    m_cfg.errors.push_back("changer/changer.ini: cannot be read (or larger than 1 MB)");
    m_cfg.tRefused = true;
  } else {
    m_cfg = ParseConfig(text, "changer/changer.ini", machineLetters);
  }
  // Stored after a failed read too, so the file is not tried again until it changes. The times
  // were taken before reading, so an edit made in between shows up as a difference at the next
  // call.
  m_cfgIdent = cfgIdent;
  for (auto& e : m_cfg.errors) {
    // Each message is logged once per Changer object, however often the file is parsed again.
    if (std::find(m_reported.begin(), m_reported.end(), e) == m_reported.end()) {
      Log("config: " + e);
      m_reported.push_back(e);
    }
  }
  return true;
}

// Needs only the configuration, so it takes the in-process mutex but not the lock on the state
// file.
bool Changer::HasDriveLetter(char chLetter) {
  std::lock_guard<std::mutex> g(m_mu);
  if (!RefreshConfig()) return false;
  if (m_cfg.tRefused) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(chLetter)));
  return std::find(m_cfg.drives.begin(), m_cfg.drives.end(), c) != m_cfg.drives.end();
}

namespace {
std::atomic<void (*)(Changer&)> g_pfnPrune{nullptr};
}  // namespace

void Changer::SetPruneHook(void (*pfn)(Changer&)) { g_pfnPrune = pfn; }

// The hook runs after LockedOnce has let go of both locks, so it may start a request of its own.
// The swap takes the flag and clears it in one step, so one change of disc triggers the hook once.
bool Changer::Locked(const std::function<void(Ctx&)>& fn) {
  bool ok = LockedOnce(fn);
  bool tPrune = false;
  {
    std::lock_guard<std::mutex> g(m_mu);
    std::swap(tPrune, m_tPrune);
  }
  if (auto pfn = g_pfnPrune.load(); tPrune && pfn) pfn(*this);
  return ok;
}

// One request from start to end: m_mu keeps out this process's other threads, flock the other
// processes. The callback must not call Locked on the same object, because m_mu is not recursive.
// The result says whether the callback ran, not whether the state was written.
bool Changer::LockedOnce(const std::function<void(Ctx&)>& fn) {
  std::lock_guard<std::mutex> g(m_mu);
  if (!RefreshConfig()) return false;
  std::string path = (fs::path(m_dir) / "state").string();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return false;
  }
  // The configuration may have changed while this process waited for the lock.
  RefreshConfig();
  std::string text;
  ReadWhole(fd, &text);
  State state = ParseState(text);
  // Taken before Sync, so that newly stamped generations count as a change and are saved even if
  // the callback alters nothing.
  std::string before = SerializeState(state);
  Sync(m_cfg, state);
  // The time is read once, so the callback and EmitAudio work out the same audio position.
  Ctx c{m_cfg, state, *this, NowMs()};
  fn(c);
  // A refused configuration leaves the state as it was, for when it is mended.
  if (!m_cfg.tRefused) EmitAudio(c);
  std::string after = SerializeState(state);
  if (after != before && !m_cfg.tRefused) {
    // The file is rewritten in place because the lock belongs to this very file; renaming a new
    // one over it would leave waiting processes with a lock on the old one.
    if (::ftruncate(fd, 0) == 0) {
      ssize_t n = ::pwrite(fd, after.data(), after.size(), 0);
      (void)n;
    }
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return true;
}

// Turns a global slot into a device and an index within it: slot 8 with two six-slot devices is
// index 2 of the second. Null with an empty *pError means no such slot or an empty one; null with
// a text means the image cannot be used.
std::shared_ptr<const DiscImage> Changer::Ctx::DiscRef(int iSlot, std::string* pError) {
  if (pError) pError->clear();
  int d = cfg.DeviceOfSlot(iSlot);
  if (d < 0) return nullptr;
  const std::string& e = cfg.devices[static_cast<size_t>(d)].discs[static_cast<size_t>(iSlot - cfg.FirstSlot(d))];
  if (e.empty()) return nullptr;
  return changer.OpenDisc(e, pError);
}

// Whoever needs the image beyond the request must hold the pointer from DiscRef, since a later
// request may replace the cache entry.
const DiscImage* Changer::Ctx::Disc(int iSlot, std::string* pError) {
  // The image stays alive in the per-process cache for the whole request.
  return DiscRef(iSlot, pError).get();
}

// What the drive can read now: null for an unknown sub-unit, an open door, no slot, a "nodisc"
// fault, or a slot without a usable image.
const DiscImage* Changer::Ctx::DriveDisc(int iSubUnit) {
  if (iSubUnit < 0 || static_cast<size_t>(iSubUnit) >= state.drives.size()) return nullptr;
  DriveState& d = state.drives[static_cast<size_t>(iSubUnit)];
  if (d.tDoorOpen || d.iSlot < 0) return nullptr;
  if (FaultNoDisc(cfg.drives[static_cast<size_t>(iSubUnit)])) return nullptr;
  return Disc(d.iSlot);
}

// Uses up one count: with 2 it returns true twice, drops the entry, then returns false. A negative
// count is never reduced.
bool Changer::Ctx::Fault(std::map<int, int>& m, int key) {
  auto it = m.find(key);
  if (it == m.end() || it->second == 0) return false;
  if (it->second > 0 && --it->second == 0) m.erase(it);
  return true;
}

// Only looks and does not count down, so several questions within one request get the same answer.
bool Changer::Ctx::FaultNoDisc(char letter) {
  auto it = state.noDisc.find(letter);
  return it != state.noDisc.end() && it->second != 0;
}

// Brings the WAV file up to what has been played since the last request, with iEmitted as the mark
// of how far it got. Drives that play at the same time are appended one after the other, not
// mixed.
void Changer::EmitAudio(Ctx& c) {
  std::string path;
  // The environment variable goes before the configured sink; set but empty, it counts as not set.
  if (const char* e = std::getenv("W95_CDAUDIO_WAV"); e && *e)
    path = e;
  else if (!c.cfg.audioSink.empty())
    path = (fs::path(m_dir) / c.cfg.audioSink).string();
  if (path.empty()) return;
  for (size_t u = 0; u < c.state.drives.size(); ++u) {
    DriveState& d = c.state.drives[u];
    // Completed drives are looked at too, because a range may have ended between two requests with
    // its last frames not yet written.
    if (d.audio.u8Status != keAudioPlaying && d.audio.u8Status != keAudioCompleted) continue;
    uint8_t st = 0;
    uint32_t pos = 0;
    AudioAt(d.audio, c.msNow, &st, &pos);
    if (d.audio.iEmitted < d.audio.iFrom) d.audio.iEmitted = d.audio.iFrom;
    if (pos <= d.audio.iEmitted) continue;
    const DiscImage* disc = c.DriveDisc(static_cast<int>(u));
    if (!disc) continue;
    // Append 16-bit stereo PCM at 44.1 kHz; the header's sizes are brought up
    // to date after each append.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    struct stat fst;
    ::fstat(fd, &fst);
    uint64_t cb = static_cast<uint64_t>(fst.st_size);
    auto le32 = [](uint8_t* p, uint32_t v) {
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // A new file first gets the 44-byte PCM header with no data: the RIFF size is 44 - 8 = 36 and
    // the byte rate 44100 * 4 = 176400.
    if (cb < 44) {
      uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                       0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
      le32(h + 24, 44100);
      le32(h + 28, 44100 * 4);
      le32(h + 4, 36);
      if (::pwrite(fd, h, 44, 0) != 44) {
        ::close(fd);
        continue;
      }
      cb = 44;
    }
    std::vector<uint8_t> frame(kcbRawSector);
    // 45000 frames. What is left over is written by later requests, since iEmitted stops where
    // this one stopped.
    uint32_t cMax = 75 * 60 * 10;  // at most ten minutes per request
    for (uint32_t f = d.audio.iEmitted; f < pos && cMax > 0; ++f, --cMax) {
      // A frame that cannot be read becomes silence, which keeps the length of the recording true
      // to the time played.
      if (!disc->ReadAudio(f, frame.data())) std::fill(frame.begin(), frame.end(), 0);
      if (::pwrite(fd, frame.data(), frame.size(), static_cast<off_t>(cb)) != static_cast<ssize_t>(frame.size())) break;
      cb += frame.size();
      // Moves on only after a whole frame was written, so a frame that failed is tried again at
      // the next request.
      d.audio.iEmitted = f + 1;
    }
    uint8_t sz[4];
    // The RIFF size leaves out the first 8 bytes and the data size the whole header: after one
    // frame of 2352 bytes the file has 2396, giving 2388 and 2352.
    le32(sz, static_cast<uint32_t>(cb - 8));
    ssize_t n1 = ::pwrite(fd, sz, 4, 4);
    le32(sz, static_cast<uint32_t>(cb - 44));
    ssize_t n2 = ::pwrite(fd, sz, 4, 40);
    (void)n1;
    (void)n2;
    ::close(fd);
  }
}

}  // namespace kebrcd3
