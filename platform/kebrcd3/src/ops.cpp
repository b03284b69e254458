// What a person does to the changer, and the report of its state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <w95/kebrcd3.h>

#include "config.h"
#include "disc.h"

#include "changer.h"
#include "driver.h"
#include "../../w95/src/shared/escape_text.h"

namespace fs = std::filesystem;

namespace kebrcd3 {

namespace {

// Turns insert, remove, swap, door and fault requests into changes of one changer, and prints what
// it holds. Disc changes are edits of the text of changer.ini, made by EditIni under the changer's
// lock and renamed into place; door and fault changes go into the locked state and leave the ini
// alone. Insert does more: it checks the slot, checks and copies the image with the lock released,
// then checks the slot again as it writes the entry, and takes its copies back when a later step
// fails. The functions that change something report failure through their result and pErr, which
// they clear on entry.
bool ReadAll(const fs::path& p, std::string* pText) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return false;
  std::ostringstream o;
  o << f.rdbuf();
  *pText = o.str();
  return true;
}

// Writes a file whole: a temporary file renamed over the old one, so a reader
// sees the old text or the new one.
bool WriteAtomic(const fs::path& p, const std::string& text) {
  // The temporary file lies in the folder of P, since a rename replaces a file in one step only
  // within one file system. The process id in its name keeps two processes from writing the same
  // temporary file.
  fs::path tmp = p;
  tmp += ".tmp" + std::to_string(::getpid());
  {
    // The block closes the stream, and so flushes it, before the rename puts the file in place.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) return false;
  }
  std::error_code ec;
  fs::rename(tmp, p, ec);
  return !ec;
}

// Runs FN under the changer's lock with the text of changer.ini, and writes
// the text back when FN changed it.
bool EditIni(const std::function<bool(Changer::Ctx&, std::string&, std::string*)>& fn, std::string* pErr) {
  Changer& ch = Changer::Current();
  if (!ch.Exists()) {
    *pErr = "the machine has no changer (" + ch.Dir() + "/changer.ini)";
    return false;
  }
  bool ok = false;
  ch.Locked([&](Changer::Ctx& c) {
    fs::path ini = fs::path(ch.Dir()) / "changer.ini";
    std::string text;
    if (!ReadAll(ini, &text)) {
      *pErr = "cannot read " + ini.string();
      return;
    }
    std::string before = text;
    if (!fn(c, text, pErr)) return;
    if (text != before && !WriteAtomic(ini, text)) {
      *pErr = "cannot write " + ini.string();
      return;
    }
    ok = true;
  });
  if (!ok && pErr->empty()) *pErr = "the changer's state cannot be locked";
  // The state takes up the new changer.ini at once, so the copies of discs
  // that left it go now.
  if (ok) ch.Locked([](Changer::Ctx&) {});
  return ok;
}

// Splits a slot number that counts over all devices into a device and a slot within it. With
// devices of 6 and 4 slots, slot 7 gives device 1 and inner slot 7 - 6 = 1. The ini text is edited
// by this pair, while messages use the number the user gave. On failure *piDev is negative and
// *piIn is untouched.
bool SlotPlace(const Config& cfg, int iSlot, int* piDev, int* piIn, std::string* pErr) {
  *piDev = cfg.DeviceOfSlot(iSlot);
  if (*piDev < 0) {
    *pErr = "no slot " + std::to_string(iSlot) + " (the changer has " + std::to_string(cfg.TotalSlots()) + ")";
    return false;
  }
  *piIn = iSlot - cfg.FirstSlot(*piDev);
  return true;
}

// Gives "" for an empty slot and also for a number that is no slot, so callers run SlotPlace first
// where the difference matters.
std::string EntryOf(const Config& cfg, int iSlot) {
  int d = cfg.DeviceOfSlot(iSlot);
  if (d < 0) return "";
  return cfg.devices[static_cast<size_t>(d)].discs[static_cast<size_t>(iSlot - cfg.FirstSlot(d))];
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // The sizes are compared first, so files of different length are told apart without reading
  // them. A size that cannot be read counts as a difference, which makes the importer choose a new
  // folder and not take the existing file for the image.
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    // Both reads have returned the same number of bytes by now, so zero means that both files
    // ended together with no difference found.
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
  }
}

// Copies the bytes of FROM into the new file TO, keeping its holes: only the
// parts the host holds as data are read, and blocks of zeros among them stay
// holes too, so a sparse image costs what it holds.
bool CopySparse(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat st;
  bool ok = out >= 0 && ::fstat(in, &st) == 0;
  std::vector<char> buf(1 << 16);
  off_t end = ok ? st.st_size : 0;
  for (off_t at = 0; ok && at < end;) {
    off_t data = ::lseek(in, at, SEEK_DATA);
    if (data < 0) break;  // no more data: the rest is a hole
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = end;
    for (off_t ib = data; ok && ib < hole;) {
      ssize_t n = ::pread(in, buf.data(), static_cast<size_t>(std::min<off_t>(hole - ib, static_cast<off_t>(buf.size()))), ib);
      if (n <= 0) {
        ok = false;
        break;
      }
      bool tZero = std::all_of(buf.begin(), buf.begin() + n, [](char c) { return c == 0; });
      if (!tZero && ::pwrite(out, buf.data(), static_cast<size_t>(n), ib) != n) ok = false;
      ib += n;
    }
    at = hole;
  }
  if (ok && ::ftruncate(out, end) != 0) ok = false;
  if (out >= 0 && ::close(out) != 0) ok = false;
  ::close(in);
  return ok;
}

// Copies FROM to TO, which must not exist: the bytes go to a temporary file
// that is then linked under the new name, so no existing file is ever
// overwritten and a failed copy leaves nothing under TO.
bool CopyNew(const fs::path& from, const fs::path& to, std::string* pErr) {
  fs::path tmp = to.parent_path() / ("." + to.filename().string() + ".tmp" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove(tmp, ec);
  if (!CopySparse(from, tmp)) {
    fs::remove(tmp, ec);
    *pErr = "cannot copy " + from.string() + " into changer/discs";
    return false;
  }
  bool ok = ::link(tmp.c_str(), to.c_str()) == 0;
  fs::remove(tmp, ec);
  if (!ok) *pErr = "cannot copy " + from.string() + " to " + to.string();
  return ok;
}

// The entry of DIR named NAME without regard to case (the exact name
// first), as the driver finds the files a CUE sheet names; empty when none.
fs::path FindNoCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  if (fs::exists(dir / name, ec)) return dir / name;
  std::string want = name;
  for (auto& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n == want) return e.path();
  }
  return {};
}

// The files of a host image: the image, and for a CUE sheet the data files it
// names beside it.
bool ImageFiles(const fs::path& src, const std::string& image, std::vector<fs::path>* pFiles, std::string* pErr) {
  pFiles->assign({src});
  std::string ext = src.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".cue") return true;
  std::string text;
  CueSheet sheet;
  std::string perr;
  if (!ReadAll(src, &text) || !ParseCue(text, image, &sheet, &perr)) {
    *pErr = perr.empty() ? "cannot read " + image : perr;
    return false;
  }
  for (auto& f : sheet.files) {
    if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos) {
      *pErr = image + ": FILE '" + f + "' must name a file beside the sheet";
      return false;
    }
    fs::path p = FindNoCase(src.parent_path(), f);
    pFiles->push_back(p.empty() ? src.parent_path() / f : p);
  }
  return true;
}

// Copies a host image (and the data files of a CUE sheet) into changer/discs
// and gives its entry there. Nothing there is overwritten: when a name is
// taken by other bytes, the image goes into a free folder "NAME-N" of its
// own. *pMade lists what was created (files, then the folder), for the
// caller to take back.
bool ImportImage(Changer& ch, const fs::path& src, const std::string& image, std::string* pEntry,
                 std::vector<fs::path>* pMade, std::string* pErr) {
  fs::path discs = fs::path(ch.Dir()) / "discs";
  std::error_code ec;
  std::vector<fs::path> files;
  if (!ImageFiles(src, image, &files, pErr)) return false;
  fs::create_directories(discs, ec);
  // A name is taken by a file of that name in any case: the driver finds a
  // sheet's files without regard to case.
  bool tFree = true, tSame = true;
  fs::path there;
  for (auto& f : files) {
    fs::path found = FindNoCase(discs, f.filename().string());
    if (found.empty()) {
      tSame = false;
    } else {
      tFree = false;
      if (!SameBytes(f, found)) tSame = false;
      if (there.empty()) there = found;
    }
  }
  if (tSame) {
    // The very image is there already.
    *pEntry = there.filename().string();
    return true;
  }
  fs::path dest = discs;
  if (!tFree) {
    std::string stem = src.stem().string();
    for (int n = 2; n < 1000 && dest == discs; ++n) {
      fs::path cand = discs / (stem + "-" + std::to_string(n));
      if (::mkdir(cand.c_str(), 0755) == 0) dest = cand;
    }
    if (dest == discs) {
      *pErr = "no free name for " + image + " in changer/discs";
      return false;
    }
  }
  std::vector<fs::path> made;
  bool ok = true;
  for (auto& f : files) {
    if (!(ok = CopyNew(f, dest / f.filename(), pErr))) break;
    made.push_back(dest / f.filename());
  }
  if (dest != discs) made.push_back(dest);
  if (!ok) {
    for (auto& m : made) fs::remove(m, ec);
    return false;
  }
  *pMade = made;
  *pEntry = (dest == discs ? std::string() : dest.filename().string() + "/") + src.filename().string();
  return true;
}

// A disc with data tracks must have a volume descriptor in one of them (at
// its 17th sector); without one no program can read the disc's files. Audio
// discs have none to look for.
bool HasVolume(const DiscImage& disc, const std::string& path, std::string* pErr) {
  bool tData = false;
  for (auto& t : disc.Tracks()) tData = tData || !t.tAudio;
  if (!tData || disc.DataTrackStart() >= 0) return true;
  *pErr = path + ": not an ISO 9660 image (no volume descriptor at sector 16 of its data track)";
  return false;
}

// Checks that ENTRY names an image under changer/discs that the changer can
// read, as the driver would at the next request.
bool CheckDisc(Changer& ch, const std::string& entry, std::string* pErr) {
  if (entry.empty() || !SafeDiscName(entry)) {
    *pErr = "'" + entry + "' must name an image under changer/discs";
    return false;
  }
  DiscImage disc;
  std::string err;
  if (!disc.Open(ch.DiscPath(entry), &err)) {
    // The error of Open may hold the full host path of the image; it is replaced by the path under
    // the machine's folder, the form the other messages use.
    std::string full = ch.DiscPath(entry);
    size_t at = err.find(full);
    if (at != std::string::npos) err.replace(at, full.size(), "changer/discs/" + entry);
    *pErr = err;
    return false;
  }
  return HasVolume(disc, "changer/discs/" + entry, pErr);
}

// The slot is there and holds no disc.
bool SlotFree(const Config& cfg, int iSlot, int* piDev, int* piIn, std::string* pErr) {
  // Also hands back the device and inner slot, so one call gives an insert both the check and the
  // place to write to.
  if (!SlotPlace(cfg, iSlot, piDev, piIn, pErr)) return false;
  if (!EntryOf(cfg, iSlot).empty()) {
    *pErr = "slot " + std::to_string(iSlot) + " already holds " + EntryOf(cfg, iSlot) + "; remove it first";
    return false;
  }
  return true;
}

}  // namespace

bool ChangerInsert(int iSlot, const std::string& image, std::string* pErr) {
  pErr->clear();
  Changer& ch = Changer::Current();
  if (!ch.Exists()) {
    *pErr = "the machine has no changer";
    return false;
  }
  // The slot first: a refused insert leaves changer/discs as it was.
  bool tFree = false;
  // This lock ends before the image is opened and copied, which can take long. The answer can
  // therefore go stale, and the slot is checked again under the lock that writes the entry.
  ch.Locked([&](Changer::Ctx& c) {
    int d = 0, i = 0;
    tFree = SlotFree(c.cfg, iSlot, &d, &i, pErr);
  });
  if (!tFree) {
    // An empty message means that the callback never ran, since SlotFree writes one whenever it
    // refuses.
    if (pErr->empty()) *pErr = "the changer's state cannot be locked";
    return false;
  }
  fs::path discs = fs::path(ch.Dir()) / "discs";
  std::error_code ec;
  fs::path src(image);
  std::string entry;
  std::vector<fs::path> made;
  // Removes what ImportImage created. The list stays empty when the image was already in
  // changer/discs, so nothing that was there before is deleted.
  auto takeBack = [&] {
    for (auto& m : made) fs::remove(m, ec);
  };
  // A host file wins over an image of the same name under changer/discs; the name is looked up
  // there only when the path is no regular file.
  if (!fs::is_regular_file(src, ec)) {
    if (!SafeDiscName(image) || !fs::is_regular_file(discs / image, ec)) {
      *pErr = "no image '" + image + "' (neither a file nor one under changer/discs)";
      return false;
    }
    entry = image;
    for (auto& c : entry)
      if (c == '\\') c = '/';
  } else {
    // An image that already lies under changer/discs is used in place and not copied onto itself.
    // Both paths are made canonical first, so links and relative paths do not hide this. With
    // discs at /m/changer/discs, /m/changer/discs/x/a.cue gives the entry "x/a.cue", while
    // /home/a.iso gives "../../../home/a.iso" and is imported.
    fs::path canon = fs::weakly_canonical(src, ec);
    auto rel = canon.lexically_relative(fs::weakly_canonical(discs, ec));
    if (!rel.empty() && *rel.begin() != "..") {
      entry = rel.generic_string();
    } else {
      // Checked where it lies, before anything is copied.
      DiscImage disc;
      if (!disc.Open(src.string(), pErr) || !HasVolume(disc, src.string(), pErr)) return false;
      if (!ImportImage(ch, src, image, &entry, &made, pErr)) return false;
    }
  }
  // Run for every source, and after a copy too: the entry is opened from changer/discs, which also
  // shows that the copied sheet finds its data files there.
  if (!CheckDisc(ch, entry, pErr)) {
    takeBack();
    return false;
  }
  bool ok = EditIni(
      [&](Changer::Ctx& c, std::string& text, std::string* pe) {
        int d = 0, i = 0;
        // Another process may have filled the slot since the first check, and its disc must not be
        // replaced.
        if (!SlotFree(c.cfg, iSlot, &d, &i, pe)) return false;
        return SetSlotDisc(&text, d, i, entry);
      },
      pErr);
  if (!ok) takeBack();
  return ok;
}

bool ChangerRemove(int iSlot, std::string* pErr) {
  pErr->clear();
  return EditIni(
      [&](Changer::Ctx& c, std::string& text, std::string* pe) {
        int d = 0, i = 0;
        if (!SlotPlace(c.cfg, iSlot, &d, &i, pe)) return false;
        if (EntryOf(c.cfg, iSlot).empty()) {
          *pe = "slot " + std::to_string(iSlot) + " is empty";
          return false;
        }
        // Only the entry is emptied; the image stays under changer/discs and can be inserted again
        // by that name.
        return SetSlotDisc(&text, d, i, "");
      },
      pErr);
}

bool ChangerSwap(int iSlotA, int iSlotB, std::string* pErr) {
  pErr->clear();
  return EditIni(
      [&](Changer::Ctx& c, std::string& text, std::string* pe) {
        int da = 0, ia = 0, db = 0, ib = 0;
        if (!SlotPlace(c.cfg, iSlotA, &da, &ia, pe) || !SlotPlace(c.cfg, iSlotB, &db, &ib, pe)) return false;
        // Both entries come from the parsed configuration, which the edits of the text do not
        // touch, so the second write still has the old value of A. An empty slot is allowed:
        // swapping it with a full one moves the disc.
        std::string a = EntryOf(c.cfg, iSlotA), b = EntryOf(c.cfg, iSlotB);
        return SetSlotDisc(&text, da, ia, b) && SetSlotDisc(&text, db, ib, a);
      },
      pErr);
}

// The changer's hardware is not served while changer.ini is refused: what
// would change its state fails.
const char kszRefused[] = "changer/changer.ini is refused (w95 changer shows why)";

bool ChangerDoor(char chDrive, bool tOpen, std::string* pErr) {
  pErr->clear();
  Changer& ch = Changer::Current();
  bool found = false, refused = false;
  bool locked = ch.Locked([&](Changer::Ctx& c) {
    // Leaves before any drive is looked up; the flag outlives the lock and selects the message
    // below.
    if ((refused = c.cfg.tRefused)) return;
    int u = SubUnitOfLetter(c.cfg, chDrive);
    if (u < 0) return;
    found = true;
    // Every sub-unit on that letter shares the door.
    for (size_t i = 0; i < c.cfg.drives.size(); ++i) {
      // cfg.drives and state.drives share one index, the sub-unit. With letters E, E, F, opening E
      // changes sub-units 0 and 1.
      if (c.cfg.drives[i] != c.cfg.drives[static_cast<size_t>(u)]) continue;
      DriveState& d = c.state.drives[i];
      d.tDoorOpen = tOpen;
      // Opening also ends audio play and puts its position back to 0. Closing leaves the audio
      // fields as they are, so play does not resume by itself.
      if (tOpen) {
        d.audio.u8Status = keAudioNoStatus;
        d.audio.iPos = 0;
      }
    }
  });
  if (!locked) *pErr = "the machine has no changer";
  else if (refused) *pErr = kszRefused;
  else if (!found) *pErr = std::string("drive ") + chDrive + ": is not a changer drive";
  return locked && found && !refused;
}

bool ChangerSetFault(const std::string& kind, int key, int count, std::string* pErr) {
  pErr->clear();
  if (kind != "fn" && kind != "load" && kind != "nodisc" && kind != "audiostatus") {
    *pErr = "unknown fault '" + kind + "' (fn, load, nodisc, audiostatus)";
    return false;
  }
  bool refused = false;
  std::string why;
  bool locked = Changer::Current().Locked([&](Changer::Ctx& c) {
    if ((refused = c.cfg.tRefused)) return;
    // Faults of slots, drives and functions the changer does not have are
    // refused, as inserting into such a slot is.
    int d = 0, i = 0;
    if (kind == "load" && !SlotPlace(c.cfg, key, &d, &i, &why)) return;
    if (kind == "nodisc" && SubUnitOfLetter(c.cfg, static_cast<char>(std::toupper(key))) < 0) {
      std::string letters;
      for (char l : c.cfg.drives) letters += std::string(letters.empty() ? "" : ", ") + l + ":";
      why = std::string("no drive ") + static_cast<char>(std::toupper(key)) + ": (the changer's drives: " + letters + ")";
      return;
    }
    if (kind == "fn" && !DriverFunctionName(key)) {
      why = "no driver function " + std::to_string(key);
      return;
    }
    auto set = [&](auto& m, auto k) {
      if (count == 0)
        m.erase(k);
      else
        m[k] = count;
    };
    if (kind == "fn") set(c.state.failFn, key);
    if (kind == "load") set(c.state.failLoad, key);
    if (kind == "nodisc") set(c.state.noDisc, static_cast<char>(std::toupper(key)));
    if (kind == "audiostatus") {
      if (count < 0)
        c.state.audioByte.erase(key);
      else
        c.state.audioByte[key] = count & 0xFF;
    }
  });
  if (!locked) *pErr = "the machine has no changer";
  else if (refused) *pErr = kszRefused;
  else if (!why.empty()) *pErr = why;
  return locked && !refused && why.empty();
}

bool ChangerClearFaults(std::string* pErr) {
  pErr->clear();
  bool refused = false;
  bool locked = Changer::Current().Locked([&](Changer::Ctx& c) {
    if ((refused = c.cfg.tRefused)) return;
    // Only the four fault maps are emptied; doors, loaded slots and audio play stay as they are.
    c.state.failFn.clear();
    c.state.failLoad.clear();
    c.state.noDisc.clear();
    c.state.audioByte.clear();
  });
  if (!locked) *pErr = "the machine has no changer";
  else if (refused) *pErr = kszRefused;
  return locked && !refused;
}

std::string ChangerReport(bool* ptRefused, std::string* pError) {
  Changer& ch = Changer::Current();
  std::ostringstream o;
  if (ptRefused) *ptRefused = false;
  if (pError) pError->clear();
  if (!ch.Exists()) return "The machine has no changer (" + ch.Dir() + "/changer.ini is missing).\n";
  bool tLocked = ch.Locked([&](Changer::Ctx& c) {
    const Config& cfg = c.cfg;
    if (ptRefused) *ptRefused = cfg.tRefused;
    if (cfg.tRefused) {
      o << "Changer refused: no program sees it until changer/changer.ini is mended.\n";
      for (auto& e : cfg.errors) o << "Error: " << w95text::EscapeText(e, false) << "\n";
      return;
    }
    static const char* kModes[] = {"per device", "per slot", "one drive"};
    o << "Changer: " << cfg.devices.size() << " device(s), " << cfg.TotalSlots() << " slot(s), drive letters "
      << kModes[cfg.eMode] << "\n";
    int g = 0;
    for (size_t d = 0; d < cfg.devices.size(); ++d) {
      const DeviceConfig& dc = cfg.devices[d];
      o << "Device " << d << ": \"" << w95text::EscapeText(dc.name) << "\", " << dc.cSlots << " slots"
        << (dc.cCartridges ? ", " + std::to_string(dc.cCartridges) + " cartridges" : std::string(", loose discs"))
        << ", current slot " << c.state.aiCurrent[d] << "\n";
      for (int i = 0; i < dc.cSlots; ++i, ++g) {
        const std::string& e = dc.discs[static_cast<size_t>(i)];
        o << "  slot " << g << (cfg.devices.size() > 1 ? " (" + std::to_string(i) + ")" : std::string()) << ": ";
        if (e.empty()) {
          o << "empty\n";
          continue;
        }
        std::string err;
        const DiscImage* disc = c.Disc(g, &err);
        if (!disc) {
          o << w95text::EscapeText(e) << "  NO DISC: " << w95text::EscapeText(err, false) << "\n";
          continue;
        }
        int cAudio = 0, cData = 0;
        for (auto& t : disc->Tracks()) (t.tAudio ? cAudio : cData)++;
        uint32_t lead = disc->Leadout() + 150;
        char len[16];
        std::snprintf(len, sizeof len, "%02u:%02u", lead / 4500, (lead / 75) % 60);
        o << w95text::EscapeText(e) << "  " << cData << " data / " << cAudio << " audio track(s), " << len;
        std::string vol = disc->VolumeId();
        if (!vol.empty()) o << ", volume \"" << w95text::EscapeText(vol) << "\"";
        const SlotState& sl = c.state.slots[g];
        if (!sl.label.empty()) o << ", label \"" << w95text::EscapeText(VolumeIdOfDescriptor(sl.label.data())) << "\"";
        o << "\n";
      }
    }
    for (size_t u = 0; u < cfg.drives.size(); ++u) {
      const DriveState& d = c.state.drives[u];
      o << "Drive " << cfg.drives[u] << ": (sub-unit " << u << ") ";
      o << (d.iSlot < 0 ? std::string("no slot loaded") : "slot " + std::to_string(d.iSlot));
      if (d.iSlot >= 0 && !d.tDoorOpen && !c.DriveDisc(static_cast<int>(u))) o << " (no disc)";
      o << ", door " << (d.tDoorOpen ? "open" : "closed");
      uint8_t st = 0;
      uint32_t pos = 0;
      AudioAt(d.audio, c.msNow, &st, &pos);
      static const std::pair<uint8_t, const char*> kSt[] = {{keAudioPlaying, "playing"},
                                                            {keAudioPaused, "paused"},
                                                            {keAudioCompleted, "play completed"},
                                                            {keAudioError, "play stopped by an error"}};
      for (auto& [code, name] : kSt) {
        if (code != st) continue;
        uint32_t m = MsfOfFrame(pos);
        char t[16];
        std::snprintf(t, sizeof t, "%02u:%02u:%02u", (m >> 16) & 0xFF, (m >> 8) & 0xFF, m & 0xFF);
        o << ", audio " << name << " at " << t;
      }
      o << "\n";
    }
    for (auto& [fn, n] : c.state.failFn)
      o << "Fault: function " << fn << " fails " << (n < 0 ? std::string("always") : std::to_string(n) + " more time(s)") << "\n";
    for (auto& [sl, n] : c.state.failLoad)
      o << "Fault: loads of slot " << sl << " fail " << (n < 0 ? std::string("always") : std::to_string(n) + " more time(s)") << "\n";
    for (auto& [l, n] : c.state.noDisc)
      if (n) o << "Fault: drive " << l << ": reports no disc\n";
    for (auto& e : cfg.errors) o << "Error: " << w95text::EscapeText(e, false) << "\n";
  });
  if (!tLocked && pError) *pError = "the changer's state cannot be locked (" + ch.Dir() + "/state)";
  return o.str();
}

}  // namespace kebrcd3
