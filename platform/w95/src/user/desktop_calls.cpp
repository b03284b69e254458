// Calls that the desktop carries out or records: message boxes, the
// notification area, help and the end of the session.
#include "user_internal.h"

#include <w95/kernel.h>
#include <w95/shellapi.h>

#if __has_include(<w95/msgbox.h>)
#include <w95/msgbox.h>
// Decides who owns MessageBoxA: with the header this area only hooks its handler into the existing
// one, without it the function is defined further down.
#define W95_HAVE_MSGBOX_HANDLER 1
#endif

#include <cstring>

namespace w95user {
bool ModalLoop(const std::function<bool()>& done, bool (*pfnFilter)(MSG*, void*), void* pv);

static int DefaultAnswer(UINT uType) {
#ifdef W95_HAVE_MSGBOX_HANDLER
  return W95MessageBoxDefaultAnswer(uType);
#else
  // Indexed by the button type, from MB_OK to MB_RETRYCANCEL, and gives the first button of each:
  // MB_YESNO is 4 and yields IDYES. Types beyond the table yield IDOK.
  static const int first[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY};
  UINT t = uType & MB_TYPEMASK;
  return t < 6 ? first[t] : IDOK;
#endif
}

#ifdef W95_HAVE_MSGBOX_HANDLER
static int DesktopMessageBox(HWND hWnd, const char* kszText, const char* kszCaption, UINT uType);

static void InstallHandler() { W95SetMessageBoxHandler(&DesktopMessageBox); }

static int KernelFallback(HWND hWnd, const char* kszText, const char* kszCaption, UINT uType) {
  // No desktop: the kernel's own box (logged, answered with the default button).
  W95SetMessageBoxHandler(nullptr);
  int r = MessageBoxA(hWnd, kszText, kszCaption, uType);
  // The handler is out only for this one call, which would otherwise come back to
  // DesktopMessageBox; later boxes try the desktop again.
  InstallHandler();
  return r;
}

static int DesktopMessageBox(HWND hWnd, const char* kszText, const char* kszCaption, UINT uType) {
  if (!LinkUp()) return KernelFallback(hWnd, kszText, kszCaption, uType);
  // Only a window of this process can own the box. Any other handle gives a box without an owner.
  HWND owner = WindowFromHandle(hWnd) ? TopLevelOf(hWnd) : nullptr;
  CWriter w;
  w.U32(H32(owner)).U32(uType).Str(kszCaption ? kszCaption : "Error").Str(kszText ? kszText : "");
  zFrame r;
  if (!LinkRequest(w95wire::keBoxOpen, w, &r)) return KernelFallback(hWnd, kszText, kszCaption, uType);
  CReader rd(r.strPayload);
  u32 boxId = rd.U32();
  // 0 means that the box is now open and its answer will turn up later in mapBoxAnswers under
  // boxId.
  i32 answer = rd.I32();
  if (rd.Bad()) return DefaultAnswer(uType);
  if (answer) return answer;  // answered by a rule of the desktop
  zUserState& s = S();
  // Modal: the owner (for a task-modal box without owner: every window of
  // the program) takes no input while the box is up.
  std::vector<HWND> disabled;
  // Only windows that were enabled are noted, so one that the program had disabled itself stays
  // disabled after the box.
  auto disable = [&](HWND h) {
    if (WindowFromHandle(h) && IsWindowEnabled(h)) {
      EnableWindow(h, FALSE);
      disabled.push_back(h);
    }
  };
  if (owner)
    disable(owner);
  else if (uType & MB_TASKMODAL)
    for (HWND t : s.aTopLevel) disable(t);
  // The loop must also end when the link drops, since no answer can arrive after that.
  ModalLoop([&] { return s.mapBoxAnswers.count(boxId) || s.fd < 0; }, nullptr, nullptr);
  // Handlers that ran during the loop may have destroyed some of these windows, so each handle is
  // looked up again.
  for (HWND h : disabled)
    if (WindowFromHandle(h)) EnableWindow(h, TRUE);
  auto it = s.mapBoxAnswers.find(boxId);
  if (it == s.mapBoxAnswers.end()) return DefaultAnswer(uType);  // the desktop went away
  int res = it->second;
  s.mapBoxAnswers.erase(it);
  if (owner && WindowFromHandle(owner) && s.hwndActive == owner) SetFocus(owner);
  return res;
}

// The constructor of this static object sets the handler at load time, so a program needs no call
// of its own for its boxes to reach the desktop.
static struct zInstall {
  zInstall() { InstallHandler(); }
} s_install;
#endif

// Asks for no reply, so true means that the entry was sent, not that the desktop has stored it.
static bool Record(const char* kszKind, const std::string& text) {
  if (!LinkUp()) return false;
  CWriter w;
  w.Str(kszKind).Str(text);
  return LinkSend(w95wire::keLog, w, false) != 0;
}

}  // namespace w95user

using namespace w95user;

#ifndef W95_HAVE_MSGBOX_HANDLER
int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT uType) { return DefaultAnswer(uType); }
#endif

BOOL MessageBeep(UINT) { return TRUE; }

BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  char buf[600];
  std::snprintf(buf, sizeof buf, "window 0x%x file \"%s\" command %u data 0x%lx", H32(hWndMain),
                lpszHelp ? lpszHelp : "", uCommand, static_cast<unsigned long>(dwData));
  return Record("help", buf) ? TRUE : FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "flags 0x%x reason 0x%x (not carried out)", uFlags, dwReason);
  return Record("exit", buf) ? TRUE : FALSE;
}

BOOL Shell_NotifyIconA(DWORD dwMessage, PNOTIFYICONDATAA p) {
  // Two struct sizes are accepted, the native one and the fixed W95_NOTIFYICONDATA_SIZE32.
  // dwMessage is unsigned and NIM_DELETE is 2, so one comparison leaves just 0 to 2.
  if (!p || (p->cbSize != sizeof(NOTIFYICONDATAA) && p->cbSize != W95_NOTIFYICONDATA_SIZE32) ||
      dwMessage > NIM_DELETE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WindowFromHandle(p->hWnd) || !LinkUp()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  std::string tip;
  // A tip that fills szTip may have no closing zero; strnlen keeps the read inside the array.
  if (p->uFlags & NIF_TIP) tip.assign(p->szTip, ::strnlen(p->szTip, sizeof p->szTip));
  CWriter w;
  w.U32(dwMessage).U32(H32(p->hWnd)).U32(p->uID).U32(p->uFlags).U32(p->uCallbackMessage);
  w.U64(uint64_t(uintptr_t(p->hIcon))).Str(tip);
  zFrame r;
  if (!LinkRequest(w95wire::keTray, w, &r)) return FALSE;
  CReader rd(r.strPayload);
  return rd.U8() ? TRUE : FALSE;
}
