// The slot menu: one item per slot of changer device 0 in the changer drive's
// context menu, below a separator; choosing one mounts that slot's CD through
// the manager session, as the tray program's slot menu does.
#include <w95/windows.h>

#include <cstdio>
#include <cstdint>
#include <cstring>

#include "MGRCMD.h"
#include "MGRSESS.h"
#include "ZRCSHELL.h"

namespace {

void Trace(const char* kszText) { OutputDebugStringA(kszText); }

// The context menu's answer: a success code carrying the identifiers taken.
HRESULT HrIdsTaken(UINT cIds) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_NULL, cIds); }

}  // namespace

STDMETHODIMP CZrcshellExt::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast, UINT) {
  Trace("CZrcshellExt::QueryContextMenu()\r\n");
  if (!TManagerRunning() || g_pMgrSession == nullptr) return HrIdsTaken(0);
  if (idCmdFirst + 2 > idCmdLast) return (HRESULT)0x80000000;
  if (g_pMgrSession->m_eDeviceMode != keDeviceModePerDevice) return HrIdsTaken(0);

  NotifyManager(MGRCMD_SUSPEND_POLL);
  UINT cItems = 0;
  zDevRec dev;
  std::memset(&dev, 0, sizeof(dev));
  if (TOnChangerDrive(this) && g_pMgrSession->EGetDevice(0, &dev) == 0) {
    // The slot status holds eight slots; identifiers stay within the range
    // the shell gave. A status that cannot be read shows every slot empty.
    UINT cSlots = dev.u32cSlots;
    if (cSlots > (UINT)kcMgrSlotsMax) cSlots = kcMgrSlotsMax;
    if (cSlots > idCmdLast - idCmdFirst + 1) cSlots = idCmdLast - idCmdFirst + 1;
    int iCurrent = -1;
    u8 ab8Present[kcMgrSlotsMax];
    u8 ab8Changed[kcMgrSlotsMax];
    std::memset(ab8Present, 0, sizeof(ab8Present));
    std::memset(ab8Changed, 0, sizeof(ab8Changed));
    if (!g_pMgrSession->TGetSlotStatus(&iCurrent, ab8Present, ab8Changed, nullptr)) {
      iCurrent = -1;
      std::memset(ab8Present, 0, sizeof(ab8Present));
    }

    InsertMenuA(hmenu, indexMenu, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    for (UINT i = 0; i < cSlots; i++) {
      CRecVol vol;
      char szItem[64];
      UINT uFlags = MF_BYPOSITION | MF_STRING;
      if (g_pMgrSession->EFindSlotVolume((int)i, &vol) == 0 && ab8Present[i] != 0) {
        std::snprintf(szItem, sizeof(szItem), "&%d  %.*s", (int)i + 1, (int)sizeof(vol.achAlias), vol.achAlias);
        if ((int)i == iCurrent) uFlags |= MF_CHECKED;
      } else {
        std::snprintf(szItem, sizeof(szItem), "&%d  No CD", (int)i + 1);
        uFlags |= MF_GRAYED;
      }
      InsertMenuA(hmenu, indexMenu + 1 + i, uFlags, idCmdFirst + i, szItem);
      cItems++;
    }
  }
  NotifyManager(MGRCMD_RESUME_POLL);
  return HrIdsTaken(cItems);
}

STDMETHODIMP CZrcshellExt::InvokeCommand(LPCMINVOKECOMMANDINFO lpici) {
  Trace("CZrcshellExt::InvokeCommand()\r\n");
  if (!TManagerRunning() || g_pMgrSession == nullptr) return S_OK;
  if (lpici == nullptr) return E_INVALIDARG;
  // A verb given as a string names no command of the extension.
  if (((uintptr_t)lpici->lpVerb >> 16) != 0) return E_FAIL;

  NotifyManager(MGRCMD_SUSPEND_POLL);
  if (g_pMgrSession->m_eDeviceMode == keDeviceModePerDevice) {
    int iSlot = LOWORD((uintptr_t)lpici->lpVerb);
    zDevRec dev;
    std::memset(&dev, 0, sizeof(dev));
    if (g_pMgrSession->EGetDevice(0, &dev) != 0) {
      MessageBoxA(lpici->hwnd, "Can't get the device record? Check the system.", "Vellicor Manager",
                  MB_SETFOREGROUND);
    } else if (iSlot >= (int)dev.u32cSlots) {
      MessageBoxA(lpici->hwnd, "Invalid request", "IContextMenu::InvokeCommand", MB_OK);
    } else if (iSlot != (int)dev.u16iCurrentSlot && g_pMgrSession->EMountSlot(iSlot, 1) != 0) {
      // The changer did not load the slot, or its disc is not the one
      // catalogued: told to the user. The shell gets S_OK all the same: it
      // asked, the command was carried out as far as it goes.
      MessageBoxA(lpici->hwnd, "Can't mount the CD? Check the system.", "Vellicor Manager", MB_SETFOREGROUND);
    }
  }
  NotifyManager(MGRCMD_RESUME_POLL);
  return S_OK;
}

STDMETHODIMP CZrcshellExt::GetCommandString(UINT_PTR, UINT, UINT*, LPSTR, UINT) {
  Trace("CZrcshellExt::GetCommandString()\r\n");
  return S_OK;
}
