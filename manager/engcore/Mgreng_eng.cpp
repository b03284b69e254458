// CManagerEng: construction, destruction, the device table and the slot
// arithmetic that turns global slots into devices, slots in a device,
// sub-units and drive numbers.
#include <w95/assert.h>
#include <w95/clock.h>

#include <cstring>
#include <new>

#include "MgrengIo.h"

namespace {

// Sets up the five catalogue databases, the I/O engine and a table of device records, and uses
// that table to translate slot numbers. Global slots run through the devices in table order, so a
// device's first slot is the sum of the slot counts before it, and the device mode decides which
// sub-unit serves a slot. The constructor can stop early and leave pointers null, so the slot and
// drive methods rely on CDevices() being 0 or on their own null tests. The time-based ids share
// one counter across the process.
u32 g_u32LastTimeId = 0;  // the highest time-based id this process handed out

}  // namespace

u32 U32MgrTimeNow() { return (u32)W95Time(nullptr); }

// With the clock at 1000, the last id 1005 and a floor of 1010, the id goes from 1000 to 1006 and
// then to 1011.
u32 U32MgrNextTimeId(u32 u32Floor) {
  u32 u32Id = U32MgrTimeNow();
  if (u32Id <= g_u32LastTimeId) u32Id = g_u32LastTimeId + 1;
  if (u32Id <= u32Floor) u32Id = u32Floor + 1;
  // Stored even when the floor raised it, so a later call with a lower floor still gets a higher
  // id.
  g_u32LastTimeId = u32Id;
  return u32Id;
}

// The pointers start as null so that the destructor can run after any of the early returns below.
// A later failure overwrites the status of an earlier one.
CManagerEng::CManagerEng(CErrorMgr* pErrMgr, u16, const char* kszPath, u16 tManagerMode,
                         u16* pu16eStatus)
    : m_pIoEng(nullptr),
      m_pDbApp(nullptr),
      m_pDbVol(nullptr),
      m_pDbCfg(nullptr),
      m_pDbTrack(nullptr),
      m_pDbPlay(nullptr),
      m_pDevRecs(nullptr),
      m_tManagerMode(tManagerMode),
      m_u16DcInfo1(0xFFFF),
      m_u16DcInfo2(0xFFFF) {
  zAssertText(pu16eStatus, "pu16eStatus");
  // Takes the status when the caller passes no pointer, so the code below can write it without
  // testing.
  u16 u16eNoStatus;
  if (pu16eStatus == nullptr) pu16eStatus = &u16eNoStatus;
  *pu16eStatus = 0;

  // The path with a trailing backslash, 129 characters at most.
  if (kszPath == nullptr) kszPath = "";
  size_t cch = strnlen(kszPath, sizeof(m_szPath) - 1);
  // A path that fills the buffer without ending in a backslash gives up its last character to make
  // room for one: 129 characters become 128 plus the backslash.
  if (cch == sizeof(m_szPath) - 1 && kszPath[cch - 1] != '\\') cch--;
  std::memcpy(m_szPath, kszPath, cch);
  // An empty path becomes a single backslash.
  if (cch == 0 || m_szPath[cch - 1] != '\\') m_szPath[cch++] = '\\';
  m_szPath[cch] = 0;

  // This runs before any database object is built. The chain stops at the first class that reports
  // an error.
  if (CDbApp::statEInitIndexInfo() || CDbVol::statEInitIndexInfo() ||
      CDbCfg::statEInitIndexInfo() || CDbTrack::statEInitIndexInfo() ||
      CDbPlay::statEInitIndexInfo()) {
    *pu16eStatus = eMErrIndexInfo;
    return;
  }

  // Each database is opened once to check it (and, in manager mode, to have
  // its missing files created), then closed until an operation needs it.
  int iOpenMode = m_tManagerMode ? keOpenOrCreate : keOpenExisting;
  for (int i = 0; i < 5; i++) {
    CDatabase* pDb = nullptr;
    switch (i) {
      case 0: pDb = m_pDbApp = new (std::nothrow) CDbApp(pErrMgr, "QXBAPP", iOpenMode); break;
      case 1: pDb = m_pDbVol = new (std::nothrow) CDbVol(pErrMgr, "QXBVOL", iOpenMode); break;
      case 2: pDb = m_pDbCfg = new (std::nothrow) CDbCfg(pErrMgr, "QXBCFG", iOpenMode); break;
      case 3: pDb = m_pDbTrack = new (std::nothrow) CDbTrack(pErrMgr, "QXBTRACK", iOpenMode); break;
      default: pDb = m_pDbPlay = new (std::nothrow) CDbPlay(pErrMgr, "QXBPLAY", iOpenMode); break;
    }
    if (pDb == nullptr) {
      *pu16eStatus = eMErrNoMemory;
      return;
    }
    // A failed open sets the status but does not end the loop, so the remaining databases are
    // still checked and the I/O engine is still built.
    if (pDb->EOpen(kszMgrSrcFile, 0) != 0)
      *pu16eStatus = eCErrNoCatalogue;
    else
      pDb->EClose(kszMgrSrcFile, 0);
  }

  u16 u16eIo = 0;
  int iScratch = 0;
  m_pIoEng = new (std::nothrow) CIoEng(&iScratch, &u16eIo, m_tManagerMode ? 0 : 1);
  if (m_pIoEng == nullptr) {
    *pu16eStatus = eMErrNoMemory;
    return;
  }
  // The I/O engine object is kept here although the device table stays null, which makes
  // CDevices() answer 0.
  if (u16eIo != 0 || m_pIoEng->CDevices() == 0) {
    *pu16eStatus = eMErrNoChanger;
    return;
  }

  u16 cDevices = m_pIoEng->CDevices();
  m_pDevRecs = new (std::nothrow) zDevRec[cDevices];
  if (m_pDevRecs == nullptr) {
    *pu16eStatus = eMErrNoMemory;
    return;
  }
  // Cleared first, so that devices not reached after a failed read count as having no slots.
  std::memset(static_cast<void*>(m_pDevRecs), 0, sizeof(zDevRec) * cDevices);
  for (u16 d = 0; d < cDevices; d++) {
    u16 e = m_pIoEng->EGetDevice(d, &m_pDevRecs[d]);
    if (e != 0) {
      *pu16eStatus = e;
      break;
    }
  }
}

CManagerEng::~CManagerEng() {
  CDatabase* apDb[] = {m_pDbApp, m_pDbVol, m_pDbCfg, m_pDbTrack, m_pDbPlay};
  // All open databases are closed before the first one is deleted.
  for (CDatabase* pDb : apDb)
    if (pDb != nullptr && pDb->GettOpen()) pDb->EClose(kszMgrSrcFile, 0);
  delete m_pDbApp;
  delete m_pDbVol;
  delete m_pDbCfg;
  delete m_pDbTrack;
  delete m_pDbPlay;
  delete m_pIoEng;
  delete[] m_pDevRecs;
}

u16 CManagerEng::CDevices() {
  // Without a device table the engine serves no device.
  return m_pIoEng != nullptr && m_pDevRecs != nullptr ? m_pIoEng->CDevices() : 0;
}

u16 CManagerEng::EGetDevice(zDevRec* pDevRec, u16 u16iDevice) {
  // This also covers a missing I/O engine, since CDevices() is then 0 and every index is refused.
  if (u16iDevice >= CDevices()) return eMErrBadDevice;
  return m_pIoEng->EGetDevice(u16iDevice, pDevRec);
}

u16 CManagerEng::EGetDeviceMode() { return m_pIoEng != nullptr ? m_pIoEng->EGetDeviceMode() : 0; }

u16 CManagerEng::EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed,
                                u8* pu8Present) {
  if (m_pIoEng == nullptr) return eMErrNoChanger;
  return m_pIoEng->EGetSlotStatus(u16iDevice, pnCurrentSlot, pu8Changed, pu8Present);
}

// 0xFFFF is the answer both for a drive outside the changer and for a failed query.
u16 CManagerEng::IGetCurrentSlot(u16 u16Drive) {
  u16 u16iSubUnit = PRT_ISubUnitFmDrive(u16Drive);
  if (u16iSubUnit == 0xFFFF) return 0xFFFF;
  u16 u16Slot = 0xFFFF;
  if (m_pIoEng->EGetSubUnitSlot(u16iSubUnit, &u16Slot, nullptr, nullptr) != 0) return 0xFFFF;
  return u16Slot;
}

char CManagerEng::ChGetDriveLetter(int iSubUnit) {
  // The I/O engine does not check the index; a sub-unit that does not exist
  // has no letter.
  if (m_pIoEng == nullptr || iSubUnit < 0 || iSubUnit >= m_pIoEng->CSubUnits()) {
    zAssertText(false, "iSubUnit >= 0 && iSubUnit < CSubUnits()");
    return 0;
  }
  return m_pIoEng->ChGetDriveLetter((u16)iSubUnit);
}

// An index equal to the device count is allowed and gives the total number of slots. With devices
// of 5 and 6 slots, index 1 gives 5 and index 2 gives 11.
u16 CManagerEng::IDeviceFirstSlot(u16 u16iDevice) {
  u16 cDevices = CDevices();
  zAssertText(u16iDevice <= cDevices, "u16iDevice <= u16cDevices");
  if (u16iDevice > cDevices) u16iDevice = cDevices;
  u16 u16Slot = 0;
  for (u16 d = 0; d < u16iDevice; d++) u16Slot = (u16)(u16Slot + (u16)m_pDevRecs[d].u32cSlots);
  return u16Slot;
}

// Compares the slot with the running end of each device. With 5 and 6 slots, slot 7 is not below 5
// but is below 11, so device 1 holds it. A device without slots never matches.
u16 CManagerEng::IDeviceFmSlot(u16 u16GlobalSlot) {
  u16 cDevices = CDevices();
  u16 u16First = 0;
  u16 u16iDevice;
  for (u16iDevice = 0; u16iDevice < cDevices; u16iDevice++) {
    u16 u16End = (u16)(u16First + (u16)m_pDevRecs[u16iDevice].u32cSlots);
    if (u16GlobalSlot < u16End) return u16iDevice;
    u16First = u16End;
  }
  zAssertText(u16iDevice != cDevices, "u16iDevice == u16cDevices");
  return 0xFFFF;
}

u16 CManagerEng::IDeviceSlotFmGlobalSlot(u16 u16GlobalSlot) {
  // Tested first, because IDeviceFmSlot would raise its assertion for the "no slot" value.
  if (u16GlobalSlot == 0xFFFF) return 0xFFFF;
  u16 u16iDevice = IDeviceFmSlot(u16GlobalSlot);
  if (u16iDevice == 0xFFFF) return 0xFFFF;
  // With 5 and 6 slots, global slot 7 is slot 2 of device 1.
  return (u16)(u16GlobalSlot - IDeviceFirstSlot(u16iDevice));
}

namespace {

// The drive of a sub-unit, or 0xFFFF for one that does not exist.
u16 NDriveOfSubUnit(CIoEng* pIoEng, u16 u16iSubUnit) {
  // The range test also catches the 0xFFFF that IDeviceFmSlot returns for an unknown slot.
  if (pIoEng == nullptr || u16iSubUnit >= pIoEng->CSubUnits()) return 0xFFFF;
  return pIoEng->NGetDrive(u16iSubUnit);
}

}  // namespace

// The mode picks the sub-unit index: the device index, the global slot itself, or 0 for every
// slot. With 5 and 6 slots, slot 7 leads to sub-unit 1, 7 or 0.
u16 CManagerEng::NDriveFmSlot(u16 u16GlobalSlot) {
  switch (EGetDeviceMode()) {
    case keDeviceModePerDevice: return NDriveOfSubUnit(m_pIoEng, IDeviceFmSlot(u16GlobalSlot));
    case keDeviceModePerSlot: return NDriveOfSubUnit(m_pIoEng, u16GlobalSlot);
    default: return NDriveOfSubUnit(m_pIoEng, 0);
  }
}

// Unlike NDriveFmSlot, a mode outside the three named ones gives 0xFFFF and not the drive of
// sub-unit 0.
u16 CManagerEng::NGetDeviceFirstDrive(u16 u16iDevice) {
  switch (EGetDeviceMode()) {
    case keDeviceModePerDevice: return NDriveOfSubUnit(m_pIoEng, u16iDevice);
    case keDeviceModePerSlot: return NDriveOfSubUnit(m_pIoEng, IDeviceFirstSlot(u16iDevice));
    case keDeviceModeOneDrive: return NDriveOfSubUnit(m_pIoEng, 0);
    default: return 0xFFFF;
  }
}

u16 CManagerEng::PRT_ISubUnitFmDrive(u16 u16Drive) {
  // Keeps m_pIoEng from being used while it is null; the audio calls depend on this.
  if (CDevices() == 0) return 0xFFFF;
  u16 cSubUnits = m_pIoEng->CSubUnits();
  for (u16 u16iSubUnit = 0; u16iSubUnit < cSubUnits; u16iSubUnit++)
    if (m_pIoEng->NGetDrive(u16iSubUnit) == u16Drive) return u16iSubUnit;
  return 0xFFFF;
}

// ELaunch compares these words with those of an application record to decide on an icon refresh.
// While either is 0xFFFF, as the constructor leaves them, no refresh takes place.
void CManagerEng::InitDCInfo(u16 u16DcInfo1, u16 u16DcInfo2) {
  m_u16DcInfo1 = u16DcInfo1;
  m_u16DcInfo2 = u16DcInfo2;
}
