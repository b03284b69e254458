// The changer inside the machine's kernel: the "\\.\KEBRCD3" device, the drive
// letters of its sub-units, and the sample changer step of machine init.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>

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

// The host folder that shows a disc's files: its data track's file tree
// copied once into changer/cache (made in a temporary folder and renamed, so
// a second process never sees half a tree).
std::string DiscFolder(Changer& ch, const DiscImage& disc, const std::string& ident) {
  fs::path cache = fs::path(ch.Dir()) / "cache";
  fs::path root = cache / CacheKey(ident);
  std::error_code ec;
  if (fs::is_directory(root, ec)) return root.string();
  fs::create_directories(cache, ec);
  fs::path tmp = cache / (".tmp-" + CacheKey(ident) + "-" + std::to_string(::getpid()));
  fs::remove_all(tmp, ec);
  int64_t start = disc.DataTrackStart();
  std::string err;
  if (start < 0) {
    fs::create_directories(tmp, ec);  // an audio disc shows no files
  } else if (!ExtractIso(disc, static_cast<uint32_t>(start), tmp.string(), &err)) {
    ch.Log("disc files: " + err);
    fs::create_directories(tmp, ec);
  }
  fs::rename(tmp, root, ec);
  if (ec) fs::remove_all(tmp, ec);  // another process made it first
  return root.string();
}

bool ResolveDrive(char chLetter, W95DriveInfo* pInfo) {
  Changer& ch = Changer::Current();
  if (!ch.HasDriveLetter(chLetter)) return false;
  bool claimed = false;
  ch.Locked([&](Changer::Ctx& c) {
    int u = SubUnitOfLetter(c.cfg, chLetter);
    if (u < 0) return;
    claimed = true;
    pInfo->driveType = DRIVE_CDROM;
    pInfo->fReadOnly = true;
    const DiscImage* disc = c.DriveDisc(u);
    if (!disc) {
      pInfo->fReady = false;
      return;
    }
    int slot = c.state.drives[static_cast<size_t>(u)].iSlot;
    const SlotState& sl = c.state.slots[slot];
    std::string label;
    // The replacement descriptor the engine handed over for this slot names
    // the disc as the user does.
    if (!sl.label.empty()) label = VolumeIdOfDescriptor(sl.label.data());
    if (label.empty()) label = disc->DataTrackStart() < 0 ? "Audio CD" : disc->VolumeId();
    std::string root = DiscFolder(ch, *disc, sl.ident);
    std::snprintf(pInfo->hostRoot, sizeof pInfo->hostRoot, "%s", root.c_str());
    std::snprintf(pInfo->label, sizeof pInfo->label, "%s", label.c_str());
    pInfo->fHasLabel = true;
    pInfo->fReady = true;
  });
  return claimed;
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
  W95RegisterMachineInitStep("changer", &InitStep);
  return true;
}();

}  // namespace
}  // namespace kebrcd3
