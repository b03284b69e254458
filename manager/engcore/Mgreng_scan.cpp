// Scanning the changer into the catalogue: each slot's disc is identified and
// its volume record written with its device, slot and cartridge; a disc seen
// for the first time also gets an application record from a template.
//
// No record is dropped on the way: every rewrite of a volume record writes
// the new image before it removes the old one (so a failure, even a lasting
// one, leaves the old), and holds the volume database's lock from the read to
// the write, so that another program's update between them is not undone.
#include <w95/assert.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <strings.h>

#include <w95/shellapi_icon.h>

#include "CDTIME.h"
#include "Mgreng_disc.h"
#include "MgrengIo.h"

namespace {

// Callback buffers are larger than the fields they fill: a callback may write
// more than it should, and the field takes at most 35 characters of it.
enum { kcchCallbackBuf = 260, kcchName = 35 };

void SetText(char* achField, size_t cbField, const char* ksz) {
  size_t cch = strnlen(ksz, cbField - 1);
  std::memcpy(achField, ksz, cch);
  std::memset(achField + cch, 0, cbField - cch);
}

const char* KszTypeLabel(u32 u32CdType) {
  switch (u32CdType) {
    case keCdTypeIso9660:
    case keCdTypeHighSierra: return "Data CD";
    case keCdTypePhotoCd: return "Photo CD";
    case keCdTypeAudio: return "Audio CD";
    case keCdTypeEnhanced: return "Enhanced Music CD";
    default: return "";
  }
}

const char* KszTemplateKey(u32 u32CdType) {
  switch (u32CdType) {
    case keCdTypeIso9660:
    case keCdTypeHighSierra: return kszCfgKeyDataApp;
    case keCdTypePhotoCd: return kszCfgKeyPhotoCdApp;
    case keCdTypeAudio: return kszCfgKeyAudioApp;
    case keCdTypeEnhanced: return kszCfgKeyEnhancedApp;
    default: return kszCfgKeyDataApp;
  }
}

// Marks a volume record as out of the changer: no slot and no device, and
// "Current CDs" becomes "Available CDs". True when the record changed.
bool TMarkOutOfChanger(CRecVol* pVol) {
  bool tChanged = false;
  if (pVol->u32CartId == keCartIdCurrentCds) {
    pVol->u32CartId = keCartIdAvailableCds;
    SetText(pVol->achCartName, sizeof(pVol->achCartName), "Available CDs");
    tChanged = true;
  }
  if (pVol->u32GlobalSlot != kiMgrSlotNone) {
    pVol->u32GlobalSlot = kiMgrSlotNone;
    pVol->u32iDevice = kiMgrSlotNone;
    tChanged = true;
  }
  return tChanged;
}

// Replaces the volume record on which index iIndex stands by *pNew, in one
// step: 0, or eCErrUnavailable with the old record left as it was.
u16 ERewriteVol(CDbVol* pDb, int iIndex, const CRecVol* pNew) {
  CRecVol vol = *pNew;
  return pDb->EReplaceRec(iIndex, &vol) == 0 ? 0 : eCErrUnavailable;
}

// Positions index iIndex (a long-key index: slot or cartridge id) on the
// record among those with key lKey whose image equals *pTarget.
bool TFindVolImage(CDbVol* pDb, int iIndex, i32 lKey, const CRecVol* pTarget) {
  CRecVol vol;
  for (zN16 e = pDb->EReadFirstExactMatch(lKey, &vol, iIndex, 0xFFFF, nullptr); e == 0;
       e = pDb->EReadNextRec(&vol, iIndex, 0xFFFF, nullptr)) {
    i32 lRecKey = (i32)(iIndex == keVolIdxSlot ? vol.u32GlobalSlot : vol.u32CartId);
    if (lRecKey != lKey) return false;
    if (std::memcmp(&vol, pTarget, sizeof(vol)) == 0) return true;
  }
  return false;
}

// The full scan's reset: every catalogued volume out of the changer. The
// records to change are collected first and rewritten afterwards, since a
// rewrite moves a record within the slot index that the walk follows. A
// record that cannot be rewritten stays as it was and the reset goes on with
// the next: 0, or the first failure, which the scan reports when it ends.
u16 EResetVolumes(CDbVol* pDb) {
  std::vector<CRecVol> aOld;
  CRecVol vol;
  for (zN16 e = pDb->EReadFirstRec(&vol, keVolIdxSlot, 0xFFFF, nullptr); e == 0;
       e = pDb->EReadNextRec(&vol, keVolIdxSlot, 0xFFFF, nullptr)) {
    CRecVol changed = vol;
    if (TMarkOutOfChanger(&changed)) aOld.push_back(vol);
  }
  u16 eFirst = 0;
  for (const CRecVol& old : aOld) {
    // Found again through the smaller of its two sets: "Current CDs", or its
    // slot.
    int iIndex = old.u32CartId == keCartIdCurrentCds ? keVolIdxCartId : keVolIdxSlot;
    i32 lKey = (i32)(iIndex == keVolIdxCartId ? old.u32CartId : old.u32GlobalSlot);
    CDbWriteHold hold(pDb, 5);
    u16 eResult = eCErrUnavailable;
    if (hold.THeld()) {
      if (!TFindVolImage(pDb, iIndex, lKey, &old)) continue;  // changed meanwhile by another program
      CRecVol changed = old;
      TMarkOutOfChanger(&changed);
      eResult = ERewriteVol(pDb, iIndex, &changed);
    }
    if (eResult != 0 && eFirst == 0) eFirst = eResult;
  }
  return eFirst;
}

// The highest id that index iIndex (a long-key index) holds, 0 when empty.
template <class TRec, class TDb>
u32 U32HighestId(TDb* pDb, int iIndex, u32 TRec::*pu32Field) {
  TRec rec;
  if (pDb->EReadLastRec(&rec, iIndex, 0xFFFF, nullptr) != 0) return 0;
  return rec.*pu32Field;
}

}  // namespace

// Whether the icon refresh runs for a record: only once InitDCInfo has set
// both display-info words, and for records that carry other words.
static bool TIconRefreshDue(u16 u16DcInfo1, u16 u16DcInfo2, const CRecApp* pApp) {
  if (u16DcInfo1 == 0xFFFF || u16DcInfo2 == 0xFFFF) return false;
  return !(pApp->u32DcInfo1 == u16DcInfo1 && pApp->u32DcInfo2 == u16DcInfo2);
}

u16 CManagerEng::EScan(PFNSCANPROGRESS pfnProgress, PFNSCANVOLUME pfnVolume,
                       PFNSCANCARTNAME pfnCartridgeName, u16* pu16Slots, u16 cSlots) {
  if (CDevices() == 0 || m_pDbVol == nullptr) return eMErrNoChanger;
  u16 cToScan = pu16Slots != nullptr ? cSlots : m_pIoEng->CTotalSlots();
  CDBCloser volCloser(m_pDbVol, kszMgrSrcFile, 0);
  if (volCloser.EGetResult() != 0) return (u16)volCloser.EGetResult();

  if (pfnProgress != nullptr) pfnProgress(0, &cToScan);
  u16 cScanned = 0;

  // A reset that could not mark every volume out does not hold the scan up:
  // each slot scanned puts its own disc right (a volume the reset left in
  // its slot is that slot's previous occupant). Its failure is the scan's
  // result unless a later one ends the scan first.
  u16 eReset = pu16Slots == nullptr ? EResetVolumes(m_pDbVol) : 0;

  char achCartName[36] = "";
  u32 u32CartId = 0;  // no cartridge begun in this call
  u32 u32RunDevice = 0xFFFFFFFF, u32RunCart = 0xFFFFFFFF;  // whose cartridge it is

  for (u16 i = 0; i < cToScan; i++) {
    u16 u16Slot = pu16Slots != nullptr ? pu16Slots[i] : i;

    // The disc the catalogue placed in this slot is out of the changer until
    // it is found again.
    {
      CDbWriteHold hold(m_pDbVol, 5);
      if (!hold.THeld()) return eCErrUnavailable;
      CRecVol prev;
      if (m_pDbVol->EReadFirstExactMatch((i32)u16Slot, &prev, keVolIdxSlot, 0xFFFF, nullptr) == 0) {
        TMarkOutOfChanger(&prev);
        u16 eResult = ERewriteVol(m_pDbVol, keVolIdxSlot, &prev);
        if (eResult != 0) return eResult;
      }
    }

    cScanned++;
    if (pfnProgress != nullptr) pfnProgress(1, &cScanned);

    // A slot the changer does not have counts as empty.
    u16 u16iDevice = u16Slot < m_pIoEng->CTotalSlots() ? IDeviceFmSlot(u16Slot) : 0xFFFF;
    u16 u16iSubUnit = u16iDevice != 0xFFFF ? PRT_ISubUnitFmDrive(NDriveFmSlot(u16Slot)) : 0xFFFF;
    if (u16iSubUnit == 0xFFFF) continue;
    const zDevRec* pDev = &m_pDevRecs[u16iDevice];
    // A device whose cartridges hold no whole slot (fewer slots than
    // cartridges) is handled as one without cartridges.
    int iCartMode = 2;
    u32 u32Cart = 0xFFFFFFFF;  // the slot's cartridge within its device
    if (pDev->u32cCartridges != 0 && pDev->u32cSlotsPerCart != 0) {
      u32 u32InDevice = IDeviceSlotFmGlobalSlot(u16Slot);
      iCartMode = u32InDevice % pDev->u32cSlotsPerCart == 0 ? 0 : 1;
      u32Cart = u32InDevice / pDev->u32cSlotsPerCart;
    }
    // The running cartridge belongs to one cartridge of one device: another
    // device, or another cartridge (its first slot empty, or not in the
    // list), begins afresh.
    if (u16iDevice != u32RunDevice || u32Cart != u32RunCart) {
      u32CartId = 0;
      achCartName[0] = 0;
      u32RunDevice = u16iDevice;
      u32RunCart = u32Cart;
    }
    char achDevName[sizeof(pDev->achName) + 1];
    MgrGetText(achDevName, sizeof(achDevName), pDev->achName, sizeof(pDev->achName));

    if (m_pIoEng->ELoadSlot(u16Slot, 0, &u16iSubUnit) != 0) continue;
    CRecVol vol;
    u8 au8Descriptor[kcbSector];
    u32 u32DataStart = 0;
    if (PRT_ECdTypeGetVolumeInfo(&vol, u16iSubUnit, 1, &u32DataStart, au8Descriptor) != 0) continue;
    vol.u32iDevice = u16iDevice;
    vol.u32GlobalSlot = u16Slot;
    u32 u32ScanValue1 = 0xFFFFFFFF, u32ScanValue2 = 0xFFFFFFFF;

    CRecVol old;
    bool tOld = m_pDbVol->EReadFirstExactMatch(vol.achKey, &old, keVolIdxKey, 0xFFFF, nullptr) == 0;

    if (iCartMode == 0 || (iCartMode == 1 && u32CartId == 0)) {
      char achName[kcchCallbackBuf] = "New Cartridge";
      if (tOld && old.achCartName[0] != 0)
        MgrGetText(achName, sizeof(achName), old.achCartName, sizeof(old.achCartName));
      else if (pfnCartridgeName != nullptr)
        pfnCartridgeName(achDevName, achName);
      achName[kcchName] = 0;
      SetText(achCartName, sizeof(achCartName), achName);
      u32CartId = U32MgrNextTimeId(U32HighestId<CRecVol>(m_pDbVol, keVolIdxCartId, &CRecVol::u32CartId));
    } else if (iCartMode == 2) {
      SetText(achCartName, sizeof(achCartName), "Current CDs");
      u32CartId = keCartIdCurrentCds;
    }

    if (tOld) {
      // The old record stays until the new one is written (below).
      std::memcpy(vol.achAlias, old.achAlias, sizeof(vol.achAlias));
      vol.u32Flags = old.u32Flags;
    } else {
      char achAlias[kcchCallbackBuf];
      MgrGetText(achAlias, sizeof(achAlias), vol.achAlias, sizeof(vol.achAlias));
      if (pfnVolume != nullptr)
        pfnVolume((u16)vol.u32CdType, vol.achVolId, achDevName,
                  (u16)(IDeviceSlotFmGlobalSlot(u16Slot) + 1), achAlias, &u32ScanValue1,
                  &u32ScanValue2);
      achAlias[kcchName] = 0;
      if (vol.achVolId[0] == 0) SetText(achAlias, sizeof(achAlias), KszTypeLabel(vol.u32CdType));
      SetText(vol.achAlias, sizeof(vol.achAlias), achAlias);
      vol.u32Flags = 1;
    }
    SetText(vol.achCartName, sizeof(vol.achCartName), achCartName);
    vol.u32CartId = u32CartId;

    // Writes the volume record: a known disc's record is replaced (found
    // again by its key, with the name and flags it has now, in case another
    // program renamed it meanwhile), a new disc's inserted.
    auto eWriteVol = [&]() -> u16 {
      CDbWriteHold hold(m_pDbVol, 5);
      if (!hold.THeld()) return eCErrUnavailable;
      CRecVol cur;
      if (tOld && m_pDbVol->EReadFirstExactMatch(vol.achKey, &cur, keVolIdxKey, 0xFFFF, nullptr) == 0) {
        std::memcpy(vol.achAlias, cur.achAlias, sizeof(vol.achAlias));
        vol.u32Flags = cur.u32Flags;
        return ERewriteVol(m_pDbVol, keVolIdxKey, &vol);
      }
      return m_pDbVol->EInsert(&vol) == 0 ? 0 : eCErrUnavailable;
    };

    {
      CDBCloser appCloser(m_pDbApp, kszMgrSrcFile, 0);
      if (appCloser.EGetResult() != 0) {
        eWriteVol();
        return (u16)appCloser.EGetResult();
      }
      CRecApp app;
      if (m_pDbApp->EReadFirstPartialMatch(vol.achKey, &app, keAppIdxVolName, 0xFFFF, nullptr) == 0) {
        if (m_tManagerMode && TIconRefreshDue(m_u16DcInfo1, m_u16DcInfo2, &app)) {
          char achCommand[sizeof(app.achCommand) + 1];
          MgrGetText(achCommand, sizeof(achCommand), app.achCommand, sizeof(app.achCommand));
          char achExpanded[sizeof(achCommand)];
          PRT_ReplaceCdromWithDrive(achExpanded, achCommand, m_pIoEng->NGetDrive(u16iSubUnit));
          if (PRT_TUpdateIcon(&app, achExpanded)) m_pDbApp->EReplaceRec(keAppIdxVolName, &app);
        }
      } else {
        CDBCloser cfgCloser(m_pDbCfg, kszMgrSrcFile, 0);
        if (cfgCloser.EGetResult() != 0) {
          eWriteVol();
          return (u16)cfgCloser.EGetResult();
        }
        CRecCfg cfg;
        if (m_pDbCfg->EReadFirstExactMatch(KszTemplateKey(vol.u32CdType), &cfg, 0, 0xFFFF, nullptr) != 0)
          cfg = CRecCfg();
        CRecApp newApp;
        std::memcpy(static_cast<void*>(&newApp), &cfg, sizeof(newApp));
        SetText(newApp.achName, sizeof(newApp.achName), vol.achAlias);
        std::memcpy(newApp.achVolKey, vol.achKey, sizeof(newApp.achVolKey));
        newApp.u32tLaunch = newApp.achCommand[0] != 0 ? 1 : 0;
        newApp.u32AppId = U32MgrNextTimeId(U32HighestId<CRecApp>(m_pDbApp, keAppIdxId, &CRecApp::u32AppId));
        newApp.u32ScanValue1 = u32ScanValue1;
        newApp.u32ScanValue2 = u32ScanValue2;
        m_pDbApp->EInsert(&newApp);
      }
    }

    u16 eResult = eWriteVol();
    if (eResult != 0) return eResult;
  }
  return eReset;
}

void CManagerEng::UpdateIcons() {
  if (m_pDbApp == nullptr) return;
  CDBCloser closer(m_pDbApp, kszMgrSrcFile, 0);
  if (closer.EGetResult() != 0) return;
  CRecApp app;
  for (zN16 e = m_pDbApp->EReadFirstRec(&app, keAppIdxId, 0xFFFF, nullptr); e == 0;
       e = m_pDbApp->EReadNextRec(&app, keAppIdxId, 0xFFFF, nullptr)) {
    if (!TIconRefreshDue(m_u16DcInfo1, m_u16DcInfo2, &app)) continue;
    char achCommand[sizeof(app.achCommand) + 1];
    MgrGetText(achCommand, sizeof(achCommand), app.achCommand, sizeof(app.achCommand));
    // Written again before the old one goes: a failure leaves the record.
    if (PRT_TUpdateIcon(&app, achCommand)) m_pDbApp->EReplaceRec(keAppIdxId, &app);
  }
}

int CManagerEng::PRT_TUpdateIcon(CRecApp*, char* szCommand) {
  if (szCommand == nullptr || strcasecmp(szCommand, "CDROM:") == 0) return FALSE;
  char achFile[264];
  MgrGetText(achFile, sizeof(achFile), szCommand, 263);
  char* pchBlank = std::strchr(achFile, ' ');
  if (pchBlank != nullptr) *pchBlank = 0;
  HICON hIcon = ExtractIconA(GetModuleInstance(), achFile, 0);
  // The shell answers 0 for no icon and 1 for a file that is no program or
  // icon file. Host adaptation: an icon handle is pointer-wide here, and
  // its low 16 bits alone may be 0, so the whole value is tested.
  bool tIcon = (uintptr_t)hIcon > 2;
  if (tIcon) DestroyIcon(hIcon);
  return tIcon ? TRUE : FALSE;
}
