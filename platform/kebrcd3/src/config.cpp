// changer.ini parsing and slot edits.
#include "config.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace kebrcd3 {

namespace {

// The casts to unsigned char matter here and in Lower: the ctype functions are undefined for
// negative values, which bytes above 127 become where char is signed.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A comment starts with ';' or '#' at the line's start or after a blank.
std::string StripComment(const std::string& s) {
  // The blank rule lets names hold these characters: "disc#1.iso" stays whole, while "a.iso ; old"
  // is cut before the semicolon.
  for (size_t i = 0; i < s.size(); ++i) {
    if ((s[i] == ';' || s[i] == '#') && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return s.substr(0, i);
  }
  return s;
}

bool ParseInt(const std::string& s, int lo, int hi, int* pn) {
  // At most six characters, all digits, so std::stoi can neither throw nor overflow. Signs are
  // refused, and *pn keeps its value on failure.
  if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
  int n = std::stoi(s);
  if (n < lo || n > hi) return false;
  *pn = n;
  return true;
}

// "device 3" / "slot 12" (one blank or more); false when the word differs.
bool ParseNumbered(const std::string& s, const char* word, int hi, int* pn) {
  std::string l = Lower(s);
  std::string w(word);
  // The word must be passed in lower case, since it is compared with the lowered text. "slots"
  // does not pass as a numbered "slot", because the remaining "s" is not a number.
  if (l.compare(0, w.size(), w) != 0) return false;
  std::string rest = Trim(l.substr(w.size()));
  return ParseInt(rest, 0, hi, pn);
}

}  // namespace

// Accepts names that stay under the folder they are joined to. An empty name passes and stands for
// no disc. Absolute paths, any ':' and parts that are exactly "." or ".." are refused, so "a/../b"
// fails while "a..b" passes.
bool SafeDiscName(const std::string& s) {
  if (s.empty()) return true;
  if (s[0] == '/' || s[0] == '\\' || s.find(':') != std::string::npos) return false;
  std::string part;
  // Runs one step past the end so that the last part, which no slash follows, is checked too.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/' || s[i] == '\\') {
      if (part == ".." || part == ".") return false;
      part.clear();
    } else {
      part += s[i];
    }
  }
  return s.find('\0') == std::string::npos;
}

int Config::TotalSlots() const {
  int n = 0;
  for (auto& d : devices) n += d.cSlots;
  return n;
}

// Global slot numbers run through the devices in order. With 6, 4 and 8 slots, device 2 begins at
// 6 + 4 = 10. An index past the last device gives the total.
int Config::FirstSlot(int iDevice) const {
  int n = 0;
  for (int i = 0; i < iDevice && i < static_cast<int>(devices.size()); ++i) n += devices[static_cast<size_t>(i)].cSlots;
  return n;
}

// The reverse of FirstSlot: with 6 and 4 slots, slot 5 belongs to device 0, slot 6 to device 1,
// and slot 10 gives -1, as does a negative number.
int Config::DeviceOfSlot(int iSlot) const {
  int n = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (iSlot >= n && iSlot < n + devices[i].cSlots) return static_cast<int>(i);
    n += devices[i].cSlots;
  }
  return -1;
}

// Collects messages and keeps reading, so one pass reports every problem it meets. err leaves the
// configuration usable without the faulty line; refuse also sets tRefused, after which
// Changer::Locked neither emits audio nor saves the state. Checks that depend on several lines
// wait until the whole text is read, since keys may come in any order. machineLetters must be in
// upper case.
Config ParseConfig(const std::string& text, const std::string& name, const std::string& machineLetters) {
  Config cfg;
  auto err = [&](int nLine, const std::string& what) {
    cfg.errors.push_back(name + ":" + std::to_string(nLine) + ": " + what);
  };
  auto refuse = [&](int nLine, const std::string& what) {
    err(nLine, what);
    cfg.tRefused = true;
  };
  struct PendingSlot {
    int iSlot;
    std::string disc;
    int nLine;
  };
  std::vector<std::vector<PendingSlot>> slots;  // per device, resolved once the slot count is known
  std::vector<int> anSlotsLine;
  std::vector<int> anDeviceLine;
  // kOther marks a section whose header was rejected. Its lines are passed over in silence, so one
  // bad header does not bring an error for each line below it.
  enum { kNone, kChanger, kDevice, kOther } section = kNone;
  int iDev = -1;
  int nDrivesLine = 0;
  char chTwice = 0;  // first letter given to two sub-units
  std::istringstream in(text);
  std::string raw;
  int nLine = 0;
  while (std::getline(in, raw)) {
    ++nLine;
    // getline leaves the carriage return of a CR LF line ending in place.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find('\0') != std::string::npos) {
      err(nLine, "line holds a NUL byte; ignored");
      continue;
    }
    std::string line = Trim(StripComment(raw));
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        err(nLine, "section header without ']'");
        section = kOther;
        continue;
      }
      std::string sec = Trim(line.substr(1, line.size() - 2));
      int n = 0;
      if (Lower(sec) == "changer") {
        section = kChanger;
      } else if (ParseNumbered(sec, "device", 9999, &n)) {
        if (n >= kMaxDevices) {
          err(nLine, "device " + std::to_string(n) + ": at most " + std::to_string(kMaxDevices) + " devices");
          // The next header must carry the number of devices read so far. After [device 0], both a
          // second [device 0] and a [device 2] are rejected, which keeps the section number equal
          // to the index in cfg.devices, slots and the line arrays.
          section = kOther;
        } else if (n != static_cast<int>(cfg.devices.size())) {
          err(nLine, "[device " + std::to_string(n) + "] expected [device " + std::to_string(cfg.devices.size()) +
                         "] (devices are numbered in order from 0)");
          section = kOther;
        } else {
          cfg.devices.emplace_back();
          cfg.devices.back().name = "Changer " + std::to_string(n);
          slots.emplace_back();
          anSlotsLine.push_back(0);
          anDeviceLine.push_back(nLine);
          iDev = n;
          section = kDevice;
        }
      } else {
        err(nLine, "unknown section [" + sec + "]");
        section = kOther;
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      err(nLine, "expected KEY = VALUE");
      continue;
    }
    std::string key = Lower(Trim(line.substr(0, eq)));
    std::string val = Trim(line.substr(eq + 1));
    if (section == kNone) {
      err(nLine, "'" + key + "' outside a section");
    } else if (section == kOther) {
      // Already reported at the section header.
    } else if (section == kChanger) {
      if (key == "mode") {
        std::string v = Lower(val);
        if (v == "device" || v == "0")
          cfg.eMode = keModePerDevice;
        else if (v == "slot" || v == "1")
          cfg.eMode = keModePerSlot;
        else if (v == "onedrive" || v == "2")
          cfg.eMode = keModeOneDrive;
        else
          // How slots map to drive letters is not guessed.
          refuse(nLine, "mode '" + val + "': expected device, slot or onedrive");
      } else if (key == "drives") {
        // A later drives line replaces an earlier one completely, including the note of a repeated
        // letter.
        cfg.drives.clear();
        chTwice = 0;
        nDrivesLine = nLine;
        std::string tok;
        std::istringstream ds(val);
        // Letters may be parted by blanks, commas or both, and a colon after each is optional:
        // "e:,F g" gives E, F and G.
        while (ds >> tok) {
          for (auto& ch : tok)
            if (ch == ',') ch = ' ';
          std::istringstream ts(tok);
          std::string t;
          while (ts >> t) {
            if (!t.empty() && t.back() == ':') t.pop_back();
            if (t.size() != 1 || !std::isalpha(static_cast<unsigned char>(t[0]))) {
              refuse(nLine, "drive '" + t + "': expected a drive letter");
              continue;
            }
            if (cfg.drives.size() >= static_cast<size_t>(kMaxSubUnits)) {
              err(nLine, "more than " + std::to_string(kMaxSubUnits) + " drives; the rest are ignored");
              // Leaves both loops at once, so the surplus is reported a single time.
              goto drives_done;
            }
            char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
            std::string l(1, letter);
            if (machineLetters.find(letter) != std::string::npos) {
              refuse(nLine, "drive " + l + ": is a drive of the machine (drives/" +
                                static_cast<char>(std::tolower(static_cast<unsigned char>(letter))) +
                                "); a changer drive needs a letter of its own");
              continue;
            }
            // A repeated letter is noted but still added, because slot mode allows sharing and the
            // mode line may come later. The verdict falls after the loop.
            if (std::find(cfg.drives.begin(), cfg.drives.end(), letter) != cfg.drives.end() && !chTwice)
              chTwice = letter;
            cfg.drives.push_back(letter);
          }
        }
      drives_done:;
      } else if (key == "audio") {
        std::string v = Lower(val);
        if (v.empty() || v == "none") {
          cfg.audioSink.clear();
        } else if (v.compare(0, 4, "wav:") == 0 && val.size() > 4 && SafeDiscName(Trim(val.substr(4)))) {
          cfg.audioSink = Trim(val.substr(4));
        } else {
          err(nLine, "audio '" + val + "': expected none or wav:FILE (a file under changer/)");
        }
      } else {
        err(nLine, "unknown key '" + key + "' in [changer]");
      }
    } else {
      DeviceConfig& d = cfg.devices[static_cast<size_t>(iDev)];
      int n = 0;
      if (key == "name") {
        if (val.size() > 63) {
          err(nLine, "device name longer than 63 characters; cut");
          val.resize(63);
        }
        d.name = val;
      } else if (key == "slots") {
        // Noted even when the number turns out bad, so that the check for an absent slots line
        // does not report the device a second time.
        anSlotsLine[static_cast<size_t>(iDev)] = nLine;
        if (ParseInt(val, 1, kMaxSlotsPerDevice, &n)) {
          d.cSlots = n;
        } else {
          d.cSlots = 0;
          refuse(nLine, "slots '" + val + "': expected 1-" + std::to_string(kMaxSlotsPerDevice));
        }
      } else if (key == "cartridges") {
        if (ParseInt(val, 0, kMaxSlotsPerDevice, &n))
          d.cCartridges = n;
        else
          err(nLine, "cartridges '" + val + "': expected a number");
      } else if (ParseNumbered(key, "slot", 999999, &n)) {
        if (!SafeDiscName(val))
          err(nLine, "slot " + std::to_string(n) + ": '" + val +
                         "' must name an image under changer/discs; the slot holds no disc");
        else
          slots[static_cast<size_t>(iDev)].push_back({n, val, nLine});
      } else {
        err(nLine, "unknown key '" + key + "' in [device " + std::to_string(iDev) + "]");
      }
    }
  }
  for (size_t i = 0; i < cfg.devices.size(); ++i) {
    DeviceConfig& d = cfg.devices[i];
    if (anSlotsLine[i] == 0) refuse(anDeviceLine[i], "[device " + std::to_string(i) + "] has no 'slots' line");
    d.discs.assign(static_cast<size_t>(d.cSlots), std::string());
    d.anDiscLine.assign(static_cast<size_t>(d.cSlots), 0);
    for (auto& p : slots[i]) {
      if (p.iSlot >= d.cSlots) {
        err(p.nLine, "slot " + std::to_string(p.iSlot) + " beyond the device's " + std::to_string(d.cSlots) + " slots");
        continue;
      }
      // Entries are applied in file order, so when a slot is named twice the later line wins.
      d.discs[static_cast<size_t>(p.iSlot)] = p.disc;
      d.anDiscLine[static_cast<size_t>(p.iSlot)] = p.nLine;
    }
  }
  // 65534 is 0xFFFE, the largest slot number ParseState accepts. Clearing the devices also skips
  // the drive count check below.
  if (cfg.TotalSlots() > 0xFFFE) {
    refuse(1, "more than 65534 slots in all");
    cfg.devices.clear();
  }
  // Each device has a drive of its own. (Slots may share one: the sub-unit
  // of the lower slot then serves the letter.)
  if (chTwice && cfg.eMode != keModePerSlot)
    refuse(nDrivesLine, std::string("drive ") + chTwice + ": given twice; each device needs a drive letter of its own");
  // Devices of 6 and 4 slots want 2 letters in device mode, 10 in slot mode and 1 in one-drive
  // mode.
  size_t cWant = cfg.eMode == keModePerDevice ? cfg.devices.size()
                 : cfg.eMode == keModePerSlot ? static_cast<size_t>(cfg.TotalSlots())
                                              : 1;
  if (!cfg.devices.empty() && cfg.drives.size() != cWant) {
    std::string what = cfg.eMode == keModePerDevice ? "one per device" : cfg.eMode == keModePerSlot ? "one per slot" : "one";
    refuse(nDrivesLine ? nDrivesLine : 1, std::to_string(cfg.drives.size()) + " drive letters given, " +
                                           std::to_string(cWant) + " expected (" + what + ")");
  }
  return cfg;
}

// Edits the text instead of writing out a parsed Config, so other lines and their comments
// survive. It returns false and leaves *pText alone when the device has no section. The disc name
// is inserted as given, without a check.
bool SetSlotDisc(std::string* pText, int iDevice, int iSlotInDevice, const std::string& disc) {
  std::vector<std::string> lines;
  {
    std::istringstream in(*pText);
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
  }
  int iSecStart = -1, iSecEnd = static_cast<int>(lines.size());
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    std::string t = Trim(StripComment(lines[static_cast<size_t>(i)]));
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // The first header after the wanted one ends the section, whatever its name.
      if (iSecStart >= 0) {
        iSecEnd = i;
        break;
      }
      int n = 0;
      if (ParseNumbered(Trim(t.substr(1, t.size() - 2)), "device", 9999, &n) && n == iDevice) iSecStart = i;
    }
  }
  if (iSecStart < 0) return false;
  std::string entry = "slot " + std::to_string(iSlotInDevice) + " = " + disc;
  // Tracks the last line that has content, so that a new entry lands right after it and not behind
  // the blank or comment lines that lead into the next section.
  int iLast = iSecStart;
  bool tDone = false;
  for (int i = iSecStart + 1; i < iSecEnd; ++i) {
    std::string t = Trim(StripComment(lines[static_cast<size_t>(i)]));
    if (!t.empty()) iLast = i;
    size_t eq = t.find('=');
    int n = 0;
    if (eq != std::string::npos && ParseNumbered(Lower(Trim(t.substr(0, eq))), "slot", 999999, &n) &&
        n == iSlotInDevice) {
      // The whole line is replaced, along with any comment at its end. The loop goes on past the
      // first match because ParseConfig lets the last line for a slot win.
      lines[static_cast<size_t>(i)] = entry;
      tDone = true;
    }
  }
  // If the section has no entries yet, iLast is still the header and the new line goes directly
  // below it.
  if (!tDone) lines.insert(lines.begin() + iLast + 1, entry);
  std::string out;
  // Each line gets a newline, so the text ends with one even if it did not before.
  for (auto& l : lines) out += l + "\n";
  *pText = out;
  return true;
}

}  // namespace kebrcd3
