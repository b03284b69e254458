// The tray program's slot poll, its slot menu, and the commands the menu and
// the window carry out: mount a slot, scan the changer, open or close a
// drive's door.
#include <w95/mmsystem.h>

#include <cstdio>
#include <cstring>

#include "ZRCMGR.h"

u8 g_ab8PrevPresent[kcMgrSlotsMax] = {};
int g_tMenuFirstFill = 1;

namespace {

// The poll timer runs always in per-device mode, in the other modes only with
// BackGroundPoll set.
bool TPollTimerOff() {
  return g_tBackGroundPoll == 0 && g_pMgrSession->m_eDeviceMode != keDeviceModePerDevice;
}

int CSlotsOf(int cSlots) { return cSlots < 0 ? 0 : cSlots > kcMgrSlotsMax ? kcMgrSlotsMax : cSlots; }

void PostBroadcastMedia(HWND hwnd, int iSlot) { PostMessageA(hwnd, WM_USER, MGRCMD_BROADCAST_MEDIA, iSlot); }

DWORD SetSlotDoor(int iSlot, DWORD dwDoor) {
  char achElement[3] = {ChSlotDriveLetter(iSlot), ':', 0};
  MCI_OPEN_PARMSA zOpen;
  std::memset(&zOpen, 0, sizeof(zOpen));
  zOpen.lpstrDeviceType = "cdaudio";
  zOpen.lpstrElementName = achElement;
  DWORD dwError = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE,
                                  reinterpret_cast<DWORD_PTR>(&zOpen));
  if (dwError != 0) return dwError;
  mciSendCommandA(zOpen.wDeviceID, MCI_SET, dwDoor | MCI_WAIT, 0);
  return mciSendCommandA(zOpen.wDeviceID, MCI_CLOSE, 0, 0);
}

}  // namespace

int CSlotItems() { return CSlotsOf(g_pMgrSession->m_cSlots); }

int StartPollTimer(HWND hwnd, UINT_PTR uIdTimer) {
  // Until start-up has read the period (never below 500 ms) there is no
  // poll: a resume that comes earlier, while the start-up rescan waits on a
  // peer, starts nothing.
  if (g_u32PollDuration == 0) return 0;
  if (TPollTimerOff()) return 0;
  SetTimer(hwnd, uIdTimer, g_u32PollDuration, nullptr);
  return 1;
}

int StopPollTimer(HWND hwnd, UINT_PTR uIdTimer) {
  if (TPollTimerOff()) return 0;
  KillTimer(hwnd, uIdTimer);
  return 1;
}

void PollSlots(HWND hwnd) {
  CMgrSession* pS = g_pMgrSession;
  StopPollTimer(hwnd, IDT_POLL);
  g_tPollBusy = 1;

  int iCurrentSlot = 0;
  u8 ab8Present[kcMgrSlotsMax] = {};
  u8 ab8Changed[kcMgrSlotsMax] = {};
  bool tScanFailed = false;
  if (pS->TGetSlotStatus(&iCurrentSlot, ab8Present, ab8Changed, nullptr)) {
    bool tChanged = false;
    int cSlots = CSlotItems();
    for (int i = 0; i < cSlots; i++) {
      if (g_ab8PrevPresent[i] != 0 && ab8Present[i] == 0) {
        // Taken out since the last read: out of the changer in the catalogue,
        // and the drive's medium is gone.
        CRecVol vol;
        if (pS->EFindSlotVolume(i, &vol) == 0) pS->EUpdateSlotVolume(i, nullptr, 0);
        char chDrive = pS->m_eDeviceMode == keDeviceModePerDevice ? pS->ChGetDriveLetter(0) : ChSlotDriveLetter(i);
        BroadcastMediaRemoval(DwDriveBit(chDrive));
        PostBroadcastMedia(hwnd, i);
      } else if (ab8Changed[i] != 0) {
        u16 u16Slot = (u16)i;
        if (pS->EScan(nullptr, nullptr, nullptr, &u16Slot, 1) != 0) tScanFailed = true;
        tChanged = true;
        PostBroadcastMedia(hwnd, i);
      }
    }
    if (tChanged) {
      zDevRec dev;
      std::memset(&dev, 0, sizeof(dev));
      if (pS->EGetDevice(0, &dev) == 0 && pS->m_eDeviceMode == keDeviceModePerDevice)
        pS->EMountSlot(dev.u16iCurrentSlot, 0);
      // The player by its class and title: a window that only borrows the
      // title is not told.
      HWND hwndPlayer = FindWindowA(kszPlayerClassName, kszPlayerWindowTitle);
      if (hwndPlayer != nullptr) SendMessageA(hwndPlayer, WM_USER, 2 /* PLAYCMD_RESUME */, 0);
    }
    std::memcpy(g_ab8PrevPresent, ab8Present, sizeof(g_ab8PrevPresent));
  }

  StartPollTimer(hwnd, IDT_POLL);
  g_tPollBusy = 0;
  // Once the poll is over, so that the box holds up neither the slots'
  // handling nor the next poll.
  if (tScanFailed) ShowScanFailed(hwnd);
}

int ShowSlotMenu(HWND hwnd) {
  CMgrSession* pS = g_pMgrSession;
  StopPollTimer(hwnd, IDT_POLL);

  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  if (pS->EGetDevice(0, &dev) == 0) {
    int cSlots = CSlotsOf((int)dev.u32cSlots);
    // A failed read shows every slot empty and none current.
    int iCurrentSlot = -1;
    u8 ab8Present[kcMgrSlotsMax] = {};
    u8 ab8Changed[kcMgrSlotsMax] = {};
    if (!pS->TGetSlotStatus(&iCurrentSlot, ab8Present, ab8Changed, nullptr)) {
      iCurrentSlot = -1;
      std::memset(ab8Present, 0, sizeof(ab8Present));
    }
    for (int i = 0; i < cSlots; i++) {
      CRecVol vol;
      bool tGrayed = pS->EFindSlotVolume(i, &vol) != 0 || ab8Present[i] == 0;
      UINT uFlags = MF_STRING | (i == iCurrentSlot ? MF_CHECKED : MF_UNCHECKED) | (tGrayed ? MF_GRAYED : MF_ENABLED);
      // Slot numbers 1 to 8 are one digit; the alias is read within its field.
      char achText[40];
      char chNumber = (char)('1' + i);
      if (tGrayed)
        std::snprintf(achText, sizeof(achText), "&%c  (Empty)", chNumber);
      else
        std::snprintf(achText, sizeof(achText), "&%c  %.*s", chNumber, (int)sizeof(vol.achAlias) - 1, vol.achAlias);
      if (g_tMenuFirstFill)
        AppendMenuA(g_hmenuSlots, uFlags, (UINT_PTR)(i + 1), achText);
      else
        ModifyMenuA(g_hmenuSlots, (UINT)(i + 1), MF_BYCOMMAND | uFlags, (UINT_PTR)(i + 1), achText);
    }
    if (g_tMenuFirstFill) {
      g_tMenuFirstFill = 0;
      AppendMenuA(g_hmenuSlots, MF_SEPARATOR, 0, nullptr);
      AppendMenuA(g_hmenuSlots, MF_STRING, IDM_SCAN, "&Scan");
      AppendMenuA(g_hmenuSlots, MF_STRING, IDM_CONFIG, "&Configuration");
      AppendMenuA(g_hmenuSlots, MF_STRING, IDM_ABOUT, "&About");
      AppendMenuA(g_hmenuSlots, MF_STRING, IDM_HELP, "&Help");
    }
  }

  StartPollTimer(hwnd, IDT_POLL);
  POINT pt;
  if (!GetCursorPos(&pt)) return 0;
  SetForegroundWindow(hwnd);
  TrackPopupMenu(g_hmenuSlots, TPM_RIGHTALIGN, pt.x, pt.y, 0, hwnd, nullptr);
  SetForegroundWindow(hwnd);
  return 1;
}

void OnSlotItem(HWND hwnd, UINT uId) {
  if (g_tPollBusy) return;
  CMgrSession* pS = g_pMgrSession;
  int iSlot = (int)uId - 1;
  CRecVol vol;
  if (pS->EFindSlotVolume(iSlot, &vol) != 0) {
    OpenSlotDoor(hwnd, iSlot);
    return;
  }
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  if (pS->EGetDevice(0, &dev) != 0) return;
  if (iSlot == dev.u16iCurrentSlot) return;
  // The changer did not load the slot, or its disc is not the one catalogued.
  if (pS->EMountSlot(iSlot, 1) != 0)
    MessageBoxA(hwnd, "Can't mount the CD? Check the system.", kszMgrCaption, MB_SETFOREGROUND);
}

void OnScan(HWND hwnd) {
  StopPollTimer(hwnd, IDT_POLL);
  u16 u16e = g_pMgrSession->EScan(nullptr, nullptr, nullptr, nullptr, 0);
  SendMessageA(hwnd, WM_USER, MGRCMD_BROADCAST_MEDIA, 0);
  StartPollTimer(hwnd, IDT_POLL);
  if (u16e != 0) ShowScanFailed(hwnd);
}

void ShowScanFailed(HWND hwnd) {
  MessageBoxA(hwnd, "The scan failed! Please check your setup.", kszMgrCaption, MB_SETFOREGROUND | MB_ICONEXCLAMATION);
}

DWORD OpenSlotDoor(HWND /*hwnd*/, int iSlot) { return SetSlotDoor(iSlot, MCI_SET_DOOR_OPEN); }

DWORD CloseSlotDoor(HWND /*hwnd*/, int iSlot) { return SetSlotDoor(iSlot, MCI_SET_DOOR_CLOSED); }

void OnDoorCommand(HWND hwnd, UINT uId) {
  CMgrSession* pS = g_pMgrSession;
  if (uId == IDM_CLOSE_DOOR && !pS->m_tDrawerSystem) return;
  int iCurrentSlot = 0;
  u8 ab8Changed[kcMgrSlotsMax] = {};
  u8 ab8Present[kcMgrSlotsMax] = {};
  if (pS->EGetSlotStatus(0, &iCurrentSlot, ab8Changed, ab8Present) != 0) return;
  if (uId == IDM_OPEN_DOOR)
    OpenSlotDoor(hwnd, iCurrentSlot);
  else
    CloseSlotDoor(hwnd, iCurrentSlot);
}
