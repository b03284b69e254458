// The audio player's program: single-instance start, the install directory
// as current directory, the window classes, the main window with its status
// timer and message loop, the player window messages and the close query.
#include <w95/resource.h>

#include "CONTROLS.h"
#include "INSTDIR.h"
#include "PLAYMODEL.h"
#include "PLAYUI.h"

const char kszPlayerWindowTitle[] = "Vellicor Audio Player";
const char kszPlayerWindowCaption[] = "VELLICOR Audio Player";
const char kszPlayerWindowClass[] = "Quillvane";

HWND g_hwndMain = nullptr;
HINSTANCE g_hinstPlayer = nullptr;

namespace {

// The program's icon (a plain picture drawn by the platform).
const W95ResIcon s_aIcons[] = {{1000, 32, 32, nullptr}};
const W95ResourceTable s_resPlayer = {nullptr, 0, s_aIcons, 1};
W95_RESOURCE_TABLE(s_resPlayer);

// Notification state of the main window.
i16 g_tHasFocus = 0;
i16 g_tPending = 0;
WPARAM g_wPendingParam = 0;
LPARAM g_lPendingParam = 0;

CStatusPanel* StatusPanel() { return static_cast<CStatusPanel*>(ControlAt(2)); }

void RepaintMeter() {
  CControl* pMeter = ControlAt(3);
  if (pMeter == nullptr || pMeter->GetWindow() == nullptr) return;
  HWND hwnd = pMeter->GetWindow();
  RECT rc;
  GetControlRect(hwnd, &rc, 0);
  HDC hdc = GetControlDC(hwnd);
  pMeter->Paint(hdc, &rc);
  ReleaseControlDC(hwnd, hdc);
  InvalidateControl(hwnd, nullptr, 1, 1);
}

}  // namespace

const char* RegisterPlayerClass(WNDPROC pfnProc, HINSTANCE hInstance, const char* kszName, i16 tEdit, i16 tDblClk,
                                HICON hIcon) {
  if (tEdit) return "edit";
  WNDCLASSA wc = {};
  wc.style = tDblClk ? CS_DBLCLKS : 0;
  wc.lpfnWndProc = pfnProc;
  wc.cbWndExtra = 8;
  wc.hInstance = hInstance;
  wc.hIcon = hIcon;
  wc.lpszClassName = kszName;
  RegisterClassA(&wc);
  return kszName;
}

void OnPlayerNotify(CControl*, i16 nKind, WPARAM wParam, LPARAM lParam) {
  CStatusPanel* pPanel = IsClosing() ? nullptr : StatusPanel();
  switch (nKind) {
    case 0:
      g_tHasFocus = 1;
      if (g_tPending && pPanel != nullptr) {
        g_tPending = 0;
        SetWaitCursor(1, 1);
        pPanel->OnNotify((u16)g_wPendingParam, g_lPendingParam);
        SetWaitCursor(1, 0);
      }
      break;
    case 1:
      g_tHasFocus = 0;
      break;
    case 2:
      if (g_tHasFocus && pPanel != nullptr) {
        SetWaitCursor(1, 1);
        pPanel->OnNotify((u16)wParam, lParam);
        RepaintMeter();
        SetWaitCursor(1, 0);
      } else {
        g_tPending = 1;
        g_wPendingParam = wParam;
        g_lPendingParam = lParam;
      }
      break;
    case 3:
      if (IsClosing()) break;
      if (pPanel != nullptr) {
        pPanel->OnNotify((u16)wParam, lParam);
      } else {
        PlayControl((u16)wParam, 0);
      }
      break;
  }
}

void OnStatusTick() {
  if (!IsClosing() && StatusPanel() != nullptr) StatusPanel()->Update();
}

i16 QueryClose() {
  if (IsClosing()) return 0;
  CStatusPanel* pPanel = StatusPanel();
  if (pPanel == nullptr) return 1;
  if (pPanel->Update() == keStatusPlaying) {
    if (!QuestionBox(g_hwndMain, "VELLICOR Audio Player is still playing ...\nDo you want to stop it?")) return 0;
    if (CPushButton* pStop = static_cast<CPushButton*>(ControlAt(9))) pStop->Command();
  }
  CPlaylistEntryList* pEntries = static_cast<CPlaylistEntryList*>(ControlAt(5));
  if (pEntries != nullptr && pEntries->IsModified()) {
    if (!QuestionBox(g_hwndMain, "The current play list has not been saved.\nDo you want to quit without saving it?"))
      return 0;
  }
  return 1;
}

LRESULT CALLBACK PlayerWndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CHandlerScope scope;
  if (uMsg == WM_SETFOCUS) OnPlayerNotify(nullptr, 0, 0, 0);
  if (uMsg == WM_KILLFOCUS) OnPlayerNotify(nullptr, 1, 0, 0);
  switch (uMsg) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // Also when another program sends it, perhaps while a box is up: no
      // tick may come any more, and the controls are freed once the
      // handlers on the stack have returned.
      KillTimer(hwnd, IDT_STATUS);
      RequestShutdown();
      return 0;
    case WM_CANCELMODE:
    case WM_ENABLE:
      // A box disables the window: a held button stops repeating.
      if (uMsg == WM_CANCELMODE || !wParam) CancelAutoRepeat();
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    case WM_CLOSE:
      if (!IsClosing() && QueryClose()) {
        KillTimer(hwnd, IDT_STATUS);
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_KEYDOWN:
      DispatchControlEvent(keEventKey, nullptr, nullptr, 0, nullptr, 0, 0, (u32)wParam);
      return 0;
    case WM_TIMER:
      OnStatusTick();
      return 0;
    case WM_USER:
      OnPlayerNotify(nullptr, wParam == 0 ? 2 : 3, wParam, lParam);
      return 0;
    default:
      return DefWindowProcA(hwnd, uMsg, wParam, lParam);
  }
}
