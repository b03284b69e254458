// The manager engine at work on the machine named by W95_MACHINE (for the
// README's demo): a scan of the whole changer into the catalogue, the
// catalogue it built, and a mount with its device-change notice.
//
// Usage: engine_demo [SLOT]
//
// Runs in the install directory c:\zrcmgr95 (made when missing), where the
// catalogue files lie. Mounts the disc of global slot SLOT (default 0) with an
// arrival notice; with the desktop running, the notice shows in its broadcast
// log.
#include <w95/windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ERRMGR.h"
#include "Mgreng.h"

namespace {

const char* KszType(u32 u32CdType) {
  switch (u32CdType) {
    case keCdTypeIso9660: return "ISO 9660";
    case keCdTypeHighSierra: return "High Sierra";
    case keCdTypePhotoCd: return "Photo CD";
    case keCdTypeAudio: return "audio";
    case keCdTypeEnhanced: return "enhanced";
    default: return "?";
  }
}

u16 CountRecords(CErrorMgr* pErrMgr, u16 u16Db) {
  u16 e = 0;
  CDbSession s(pErrMgr, u16Db, &e);
  if (e != 0) return 0;
  static char s_achRec[8192];
  u16 c = 0;
  for (u16 r = s.EGet(0, s_achRec); r == 0; r = s.EGetNext(0, s_achRec)) c++;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  u16 u16Slot = argc > 1 ? (u16)std::atoi(argv[1]) : 0;
  CreateDirectoryA("c:\\zrcmgr95", nullptr);
  if (!SetCurrentDirectoryA("c:\\zrcmgr95")) {
    std::fprintf(stderr, "engine_demo: cannot enter c:\\zrcmgr95\n");
    return 1;
  }
  CErrorMgr errMgr("ERROR.TXT", 0);
  u16 e = 0;
  CManagerEng eng(&errMgr, 0xFFFF, ".\\", 1, &e);
  if (e != 0) {
    std::fprintf(stderr, "engine_demo: the engine did not start (status 0x%04x)\n", e);
    return 1;
  }
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  eng.EGetDevice(&dev, 0);
  std::printf("changer: %u device(s), device 0 \"%s\" with %u slots, mode %u\n", eng.CDevices(), dev.achName,
              (unsigned)dev.u32cSlots, eng.EGetDeviceMode());

  u16 eScan = eng.EScan(nullptr, nullptr, nullptr, nullptr, 0);
  std::printf("scan: result 0x%04x\n\ncatalogue (QXBVOL by slot):\n", eScan);
  std::printf("  %-5s %-11s %-20s %-14s %s\n", "slot", "type", "name", "cartridge", "volume key");
  u16 eV = 0;
  CDbSession vols(&errMgr, keDbVol, &eV);
  CRecVol vol;
  for (u16 r = eV ? 1 : vols.EGet(keVolIdxSlot, &vol); r == 0; r = vols.EGetNext(keVolIdxSlot, &vol)) {
    char achSlot[8];
    if (vol.u32GlobalSlot == 0xFFFF)
      std::strcpy(achSlot, "-");
    else
      std::snprintf(achSlot, sizeof(achSlot), "%u", (unsigned)vol.u32GlobalSlot);
    std::printf("  %-5s %-11s %-20.35s %-14.35s %.32s\n", achSlot, KszType(vol.u32CdType), vol.achAlias,
                vol.achCartName, vol.achKey);
  }
  std::printf("  %u application record(s), %u track record(s)\n\n", CountRecords(&errMgr, keDbApp),
              CountRecords(&errMgr, keDbTrack));

  if (eV != 0 || vols.EGet(keVolIdxSlot, &vol, (u32)u16Slot) != 0) {
    std::printf("mount: no disc catalogued in slot %u\n", u16Slot);
    return 2;
  }
  u16 u16Drive = 0;
  u16 eMount = eng.EMount(vol.achKey, 1, &u16Drive);
  std::printf("mount of slot %u (\"%.35s\"): result 0x%04x", u16Slot, vol.achAlias, eMount);
  if (eMount != 0) {
    std::printf("\n");
    return 3;
  }
  char achRoot[] = "A:\\";
  achRoot[0] = (char)('A' + u16Drive);
  char achLabel[64] = "";
  GetVolumeInformationA(achRoot, achLabel, sizeof(achLabel), nullptr, nullptr, nullptr, nullptr, 0);
  std::printf(", drive %c:, label \"%s\"\n", achRoot[0], achLabel);
  std::printf("device-change notice: arrival (0x8000) for unit mask 0x%x posted to all applications\n",
              1u << u16Drive);
  return 0;
}
