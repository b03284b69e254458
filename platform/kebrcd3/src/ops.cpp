// What a person does to the changer, and the report of its state.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <w95/kebrcd3.h>

#include "changer.h"
#include "driver.h"

namespace fs = std::filesystem;

namespace kebrcd3 {

namespace {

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
  fs::path tmp = p;
  tmp += ".tmp" + std::to_string(::getpid());
  {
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
  return ok;
}

bool SlotPlace(const Config& cfg, int iSlot, int* piDev, int* piIn, std::string* pErr) {
  *piDev = cfg.DeviceOfSlot(iSlot);
  if (*piDev < 0) {
    *pErr = "no slot " + std::to_string(iSlot) + " (the changer has " + std::to_string(cfg.TotalSlots()) + ")";
    return false;
  }
  *piIn = iSlot - cfg.FirstSlot(*piDev);
  return true;
}

std::string EntryOf(const Config& cfg, int iSlot) {
  int d = cfg.DeviceOfSlot(iSlot);
  if (d < 0) return "";
  return cfg.devices[static_cast<size_t>(d)].discs[static_cast<size_t>(iSlot - cfg.FirstSlot(d))];
}

// Copies a host image (and the data files of a CUE sheet) into changer/discs
// and gives its name there.
bool ImportImage(Changer& ch, const std::string& image, std::string* pEntry, std::string* pErr) {
  fs::path discs = fs::path(ch.Dir()) / "discs";
  std::error_code ec;
  fs::path src(image);
  if (!fs::is_regular_file(src, ec)) {
    if (fs::is_regular_file(discs / image, ec)) {
      *pEntry = image;
      return true;
    }
    *pErr = "no image '" + image + "' (neither a file nor one under changer/discs)";
    return false;
  }
  fs::path canon = fs::weakly_canonical(src, ec);
  fs::path dcanon = fs::weakly_canonical(discs, ec);
  auto rel = canon.lexically_relative(dcanon);
  if (!rel.empty() && *rel.begin() != "..") {
    *pEntry = rel.generic_string();
    return true;
  }
  fs::create_directories(discs, ec);
  std::vector<fs::path> files{src};
  std::string ext = src.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".cue") {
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
      files.push_back(src.parent_path() / f);
    }
  }
  for (auto& f : files) {
    fs::copy_file(f, discs / f.filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *pErr = "cannot copy " + f.string() + " into changer/discs";
      return false;
    }
  }
  *pEntry = src.filename().string();
  return true;
}

}  // namespace

bool ChangerInsert(int iSlot, const std::string& image, std::string* pErr) {
  pErr->clear();
  Changer& ch = Changer::Current();
  std::string entry;
  if (!ch.Exists()) {
    *pErr = "the machine has no changer";
    return false;
  }
  if (!ImportImage(ch, image, &entry, pErr)) return false;
  return EditIni(
      [&](Changer::Ctx& c, std::string& text, std::string* pe) {
        int d = 0, i = 0;
        if (!SlotPlace(c.cfg, iSlot, &d, &i, pe)) return false;
        if (!EntryOf(c.cfg, iSlot).empty()) {
          *pe = "slot " + std::to_string(iSlot) + " already holds " + EntryOf(c.cfg, iSlot) + "; remove it first";
          return false;
        }
        return SetSlotDisc(&text, d, i, entry);
      },
      pErr);
}

bool ChangerRemove(int iSlot, std::string* pErr) {
  pErr->clear();
  return EditIni(
      [&](Changer::Ctx& c, std::string& text, std::string* pe) {
        int d = 0, i = 0;
        if (!SlotPlace(c.cfg, iSlot, &d, &i, pe)) return false;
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
        std::string a = EntryOf(c.cfg, iSlotA), b = EntryOf(c.cfg, iSlotB);
        return SetSlotDisc(&text, da, ia, b) && SetSlotDisc(&text, db, ib, a);
      },
      pErr);
}

bool ChangerDoor(char chDrive, bool tOpen, std::string* pErr) {
  pErr->clear();
  Changer& ch = Changer::Current();
  bool found = false;
  bool locked = ch.Locked([&](Changer::Ctx& c) {
    int u = SubUnitOfLetter(c.cfg, chDrive);
    if (u < 0) return;
    found = true;
    // Every sub-unit on that letter shares the door.
    for (size_t i = 0; i < c.cfg.drives.size(); ++i) {
      if (c.cfg.drives[i] != c.cfg.drives[static_cast<size_t>(u)]) continue;
      DriveState& d = c.state.drives[i];
      d.tDoorOpen = tOpen;
      if (tOpen) {
        d.audio.u8Status = keAudioNoStatus;
        d.audio.iPos = 0;
      }
    }
  });
  if (!locked) *pErr = "the machine has no changer";
  else if (!found) *pErr = std::string("drive ") + chDrive + ": is not a changer drive";
  return locked && found;
}

bool ChangerSetFault(const std::string& kind, int key, int count, std::string* pErr) {
  pErr->clear();
  if (kind != "fn" && kind != "load" && kind != "nodisc" && kind != "audiostatus") {
    *pErr = "unknown fault '" + kind + "' (fn, load, nodisc, audiostatus)";
    return false;
  }
  bool locked = Changer::Current().Locked([&](Changer::Ctx& c) {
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
  return locked;
}

bool ChangerClearFaults(std::string* pErr) {
  pErr->clear();
  bool locked = Changer::Current().Locked([&](Changer::Ctx& c) {
    c.state.failFn.clear();
    c.state.failLoad.clear();
    c.state.noDisc.clear();
    c.state.audioByte.clear();
  });
  if (!locked) *pErr = "the machine has no changer";
  return locked;
}

std::string ChangerReport() {
  Changer& ch = Changer::Current();
  std::ostringstream o;
  if (!ch.Exists()) return "The machine has no changer (" + ch.Dir() + "/changer.ini is missing).\n";
  ch.Locked([&](Changer::Ctx& c) {
    const Config& cfg = c.cfg;
    static const char* kModes[] = {"per device", "per slot", "one drive"};
    o << "Changer: " << cfg.devices.size() << " device(s), " << cfg.TotalSlots() << " slot(s), drive letters "
      << kModes[cfg.eMode] << "\n";
    int g = 0;
    for (size_t d = 0; d < cfg.devices.size(); ++d) {
      const DeviceConfig& dc = cfg.devices[d];
      o << "Device " << d << ": \"" << dc.name << "\", " << dc.cSlots << " slots"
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
          o << e << "  NO DISC: " << err << "\n";
          continue;
        }
        int cAudio = 0, cData = 0;
        for (auto& t : disc->Tracks()) (t.tAudio ? cAudio : cData)++;
        uint32_t lead = disc->Leadout() + 150;
        char len[16];
        std::snprintf(len, sizeof len, "%02u:%02u", lead / 4500, (lead / 75) % 60);
        o << e << "  " << cData << " data / " << cAudio << " audio track(s), " << len;
        std::string vol = disc->VolumeId();
        if (!vol.empty()) o << ", volume \"" << vol << "\"";
        const SlotState& sl = c.state.slots[g];
        if (!sl.label.empty()) o << ", label \"" << VolumeIdOfDescriptor(sl.label.data()) << "\"";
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
    for (auto& e : cfg.errors) o << "Error: " << e << "\n";
  });
  return o.str();
}

}  // namespace kebrcd3
