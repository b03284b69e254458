// The changer inside the machine's kernel: the "\\.\KEBRCD3" device, the drive
// letters of its sub-units, and the sample changer step of machine init.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include <w95/device.h>
#include <w95/drives.h>
#include <w95/kebrcd3.h>
#include <w95/kernel.h>
#include <w95/machine.h>

#include "driver.h"
#include "iso9660.h"

namespace fs = std::filesystem;

namespace kebrcd3 {
namespace {

class CChangerDevice : public W95Device {
 public:
  DriverSession m_session;
  BOOL IoControl(DWORD dwCode, void* pIn, DWORD cbIn, void* pOut, DWORD cbOut, DWORD* pcbReturned) override {
    DWORD cbRet = 0;
    if (dwCode != KEBRCD3_IOCTL_REQUEST) {
      if (pcbReturned) *pcbReturned = 0;
      SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    uint32_t cb = 0, err = 0;
    bool ok = ServeRequest(m_session, static_cast<const uint8_t*>(pIn), cbIn, static_cast<uint8_t*>(pOut), cbOut,
                           &cb, &err);
    cbRet = cb;
    if (pcbReturned) *pcbReturned = cbRet;
    if (!ok) {
      SetLastError(err);
      return FALSE;
    }
    return TRUE;
  }
};

W95Device* OpenChanger(const char*) {
  Changer& c = Changer::Current();
  auto* d = new CChangerDevice;
  if (!c.Exists() || !OpenSession(c, &d->m_session)) {
    delete d;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return d;
}

// A short stable name for a disc identity, for its folder in the cache.
std::string CacheKey(const std::string& ident) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char ch : ident) h = (h ^ ch) * 1099511628211ull;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

// changer/cache holds, per disc identity KEY (image name, size and time):
//   KEY             the disc's files, made once and then only read
//   .tmp-KEY-PID    the files while program PID copies them
//   KEY.lock        locked while a program makes KEY
//   .old-KEY-PID    a stale copy that program PID is removing
bool IsKey(const std::string& s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// True when the program of a ".tmp-" or ".old-" name has ended.
bool OwnerGone(const std::string& name) {
  size_t dash = name.rfind('-');
  if (dash == std::string::npos) return true;
  long pid = std::strtol(name.c_str() + dash + 1, nullptr, 10);
  if (pid <= 0) return true;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes the copies of discs that no slot holds now (a disc touched or
// replaced leaves its old copy behind), and leftovers of programs that ended
// while copying, so the cache stays bounded by the discs present. The stale
// folders are renamed under the state lock, which fixes what is present, and
// removed after it.
void PruneCache(Changer& ch) {
  fs::path cache = fs::path(ch.Dir()) / "cache";
  std::vector<fs::path> doomed;
  ch.Locked([&](Changer::Ctx& c) {
    std::set<std::string> live;
    for (auto& [i, sl] : c.state.slots)
      if (!sl.ident.empty()) live.insert(CacheKey(sl.ident));
    std::error_code ec;
    for (auto& e : fs::directory_iterator(cache, ec)) {
      std::string n = e.path().filename().string();
      if (IsKey(n)) {
        if (live.count(n)) continue;
        fs::path old = cache / (".old-" + n + "-" + std::to_string(::getpid()));
        std::error_code rec;
        fs::rename(e.path(), old, rec);
        if (rec)
          ch.Log("disc files: cannot remove the stale copy " + e.path().string() + ": " + rec.message());
        else
          doomed.push_back(old);
      } else if (n.size() == 21 && n.compare(16, 5, ".lock") == 0 && IsKey(n.substr(0, 16))) {
        if (!live.count(n.substr(0, 16))) ::unlink(e.path().c_str());
      } else if ((n.rfind(".tmp-", 0) == 0 || n.rfind(".old-", 0) == 0) && OwnerGone(n)) {
        doomed.push_back(e.path());
      }
    }
  });
  for (auto& p : doomed) {
    std::error_code ec;
    fs::remove_all(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      ch.Log("disc files: cannot remove " + p.string() + ": " + ec.message());
  }
}

// The host folder that shows a disc's files: its data track's file tree
// copied once into changer/cache, in a temporary folder renamed into place,
// so no program sees half a tree. The copy runs outside the changer's state
// lock: other programs' driver requests go on meanwhile, and only a program
// that wants the same disc's files waits for them (on the disc's own lock).
// A copy the host cuts short (a full disk) is dropped and "" returned: the
// drive is not ready, and the next access tries again.
std::string DiscFolder(Changer& ch, const DiscImage& disc, const std::string& ident) {
  fs::path cache = fs::path(ch.Dir()) / "cache";
  std::string key = CacheKey(ident);
  fs::path root = cache / key;
  std::error_code ec;
  if (fs::is_directory(root, ec)) return root.string();
  fs::create_directories(cache, ec);
  int lock = ::open((cache / (key + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  bool tMade = false;
  if (!fs::is_directory(root, ec)) {
    fs::path tmp = cache / (".tmp-" + key + "-" + std::to_string(::getpid()));
    fs::remove_all(tmp, ec);
    int64_t start = disc.DataTrackStart();
    std::string err;
    std::vector<std::string> notes;
    bool ok = true;
    if (start < 0) {
      fs::create_directories(tmp, ec);  // an audio disc shows no files
      ok = !ec;
      if (ec) err = "cannot make " + tmp.string() + ": " + ec.message();
    } else {
      ok = ExtractIso(disc, static_cast<uint32_t>(start), tmp.string(), &notes, &err);
    }
    for (auto& n : notes) ch.Log("disc files: " + disc.Path() + ": " + n);
    if (!ok) {
      ch.Log("disc files: " + disc.Path() + ": the copy is dropped, the drive is not ready: " + err);
      fs::remove_all(tmp, ec);
    } else {
      fs::rename(tmp, root, ec);
      if (ec) {
        ch.Log("disc files: cannot make " + root.string() + ": " + ec.message());
        fs::remove_all(tmp, ec);
      } else {
        tMade = true;
      }
    }
  }
  if (lock >= 0) {
    ::flock(lock, LOCK_UN);
    ::close(lock);
  }
  if (tMade) PruneCache(ch);
  return fs::is_directory(root, ec) ? root.string() : std::string();
}

bool ResolveDrive(char chLetter, W95DriveInfo* pInfo) {
  Changer& ch = Changer::Current();
  if (!ch.HasDriveLetter(chLetter)) return false;
  bool claimed = false;
  std::shared_ptr<const DiscImage> disc;
  std::string ident;
  ch.Locked([&](Changer::Ctx& c) {
    int u = SubUnitOfLetter(c.cfg, chLetter);
    if (u < 0) return;
    claimed = true;
    pInfo->driveType = DRIVE_CDROM;
    pInfo->fReadOnly = true;
    if (!c.DriveDisc(u)) {
      pInfo->fReady = false;
      return;
    }
    int slot = c.state.drives[static_cast<size_t>(u)].iSlot;
    disc = c.DiscRef(slot);
    const SlotState& sl = c.state.slots[slot];
    ident = sl.ident;
    std::string label;
    // The replacement descriptor the engine handed over for this slot names
    // the disc as the user does.
    if (!sl.label.empty()) label = VolumeIdOfDescriptor(sl.label.data());
    if (label.empty()) label = disc->DataTrackStart() < 0 ? "Audio CD" : disc->VolumeId();
    std::snprintf(pInfo->label, sizeof pInfo->label, "%s", label.c_str());
    pInfo->fHasLabel = true;
    pInfo->fReady = true;
  });
  if (disc) {
    std::string root = DiscFolder(ch, *disc, ident);
    std::snprintf(pInfo->hostRoot, sizeof pInfo->hostRoot, "%s", root.c_str());
    if (root.empty()) pInfo->fReady = false;
  }
  return claimed;
}

void Unreadable(const char* kszHostRoot, const char* kszHostPath,
                std::vector<std::pair<unsigned long long, unsigned long long>>* pRanges) {
  for (auto& [from, to] : UnreadableRangesOf(kszHostRoot, kszHostPath)) pRanges->emplace_back(from, to);
}

int InitStep(const char* kszMachineDir, bool fSample) {
  if (!fSample) return 0;
  std::string err;
  int rc = MakeSampleChanger(kszMachineDir, &err);
  if (rc) std::fprintf(stderr, "w95 machine init: sample changer: %s\n", err.c_str());
  return rc;
}

[[maybe_unused]] const bool s_tRegistered = [] {
  W95RegisterDevice("KEBRCD3", &OpenChanger);
  W95SetDriveResolver(&ResolveDrive);
  W95SetUnreadableLookup(&Unreadable);
  Changer::SetPruneHook(&PruneCache);
  W95RegisterMachineInitStep("changer", &InitStep);
  return true;
}();

}  // namespace
}  // namespace kebrcd3
