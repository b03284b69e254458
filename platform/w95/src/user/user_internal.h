// State of the user-interface area inside one process, and the link to the
// machine's desktop server. Single-threaded: everything runs on the
// process's user-interface thread.
#pragma once

#include "../shared/window_model.h"
#include "wire.h"

#include <w95/resource.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace w95user {

using w95wire::i32;
using w95wire::u16;
using w95wire::u32;
using w95wire::u8;
using w95wire::CReader;
using w95wire::CWriter;
using w95wire::zFrame;

struct zQueued {
  MSG msg{};
  std::shared_ptr<std::string> pData;  // copy of what lParam points at (from another program)
  bool tInput = false;                 // mouse or keyboard input: carries its key state
  u8 u8Mods = 0;                       // 1 shift, 2 control held for this input
};

struct zTimer {
  HWND hwnd = nullptr;
  UINT_PTR nId = 0;
  UINT uElapse = 0;
  TIMERPROC pfn = nullptr;
  uint64_t u64Due = 0;
};

struct zMenuItem {
  UINT uFlags = 0;         // MF_* without MF_BYPOSITION
  UINT_PTR nId = 0;        // command id, or the submenu handle of an MF_POPUP item
  std::string strText;
};
struct zMenu {
  bool tPopup = true;
  bool tSystem = false;
  std::vector<zMenuItem> aItems;
};

struct zUserState {
  // link to the desktop
  int fd = -1;
  bool tOrphaned = false;  // the desktop went away under the program's windows: it ends
  u32 u32ClientId = 0;
  u32 u32NextSeq = 1;
  std::string strIn;
  std::map<u32, zFrame> mapReplies;
  std::deque<zFrame> dqEvents;
  std::set<u32> setFastPeers;  // programs this one posts to without waiting for the desktop's reply
  unsigned uWaitLimitMs = 0;   // bound of every wait for an answer (0: none)
  bool tTimedOut = false;      // the last wait reached that bound
  std::set<u32> setAbandoned;  // requests whose answers are no longer awaited
  // windows and classes
  std::unordered_map<uintptr_t, std::unique_ptr<CWindow>> mapWindows;
  std::vector<HWND> aTopLevel;  // creation order
  u32 u32NextLocal = 1;
  std::vector<std::unique_ptr<CWndClass>> aClasses;
  ATOM atomNext = 0xC000;
  std::vector<zUserHooks> aHooks;
  // queue
  std::deque<zQueued> dqPosted;
  std::deque<std::function<void()>> dqDeferred;  // the layer's own work for the message loop
  std::vector<HWND> aPaint;                       // windows with a pending paint, in order marked
  bool tQuit = false;
  int nQuitCode = 0;
  std::vector<zTimer> aTimers;
  UINT_PTR nNextTimerId = 0x7F00;
  std::deque<std::shared_ptr<std::string>> dqRetained;
  MSG msgLast{};
  int nInSend = 0;  // depth of sent messages from other programs being handled
  std::vector<std::pair<u32, bool>> aSendStack;  // (sendId, replied) of those
  // focus, activation, capture, input
  HWND hwndFocus = nullptr;
  HWND hwndActive = nullptr;
  HWND hwndCapture = nullptr;
  u8 au8Keys[256] = {};
  POINT ptCursor{};
  DWORD dwLastClickTime = 0;
  // modal answers from the desktop
  std::map<u32, i32> mapBoxAnswers;
  std::map<u32, u32> mapMenuPicks;
  // menus
  std::map<uintptr_t, std::unique_ptr<zMenu>> mapMenus;
  uintptr_t nNextMenu = 0x10010;
  // window verbs
  std::map<std::string, W95CtlVerbFn> mapVerbs;
};
zUserState& S();

// ---- link (link.cpp) ----
// Connects on first use (again after the desktop went away, unless the
// program's windows went with it); false without a desktop.
bool LinkUp();
// Sends a request; returns its number (nonzero), or 0 when there is no link.
u32 LinkSend(u16 u16Type, const CWriter& w, bool tWantReply);
// Waits for the reply to a request. tDispatch: handle messages sent by other
// programs (and window verbs) meanwhile, as a sender waiting for its answer
// does. False when the link broke or the reply carries the error flag.
bool LinkWait(u32 u32Seq, zFrame* pReply, bool tDispatch);
// Send and wait without dispatching (requests the server answers at once).
bool LinkRequest(u16 u16Type, const CWriter& w, zFrame* pReply);
// A bound in real milliseconds on every wait for an answer through the link
// (0: none, as programs wait; the `w95` tool sets one). A wait that reaches
// it gives up, and LinkTimedOut() says so until the next wait begins.
void LinkSetWaitLimit(unsigned uMs);
unsigned LinkWaitLimit();
bool LinkTimedOut();
// Reads what the server sent, waiting up to nTimeoutMs (-1: no limit) for
// the first bytes, also waking when the clock's watch descriptor fires.
void LinkPump(int nTimeoutMs);
// Reads what the server already sent, without waiting.
void LinkDrain();
// Handles received events: posts go to the queue, answers are stored;
// sent messages and verbs run when tDispatch is set.
void ProcessEvents(bool tDispatch);
bool IsLocalHwnd(HWND hwnd);
inline u32 H32(HWND h) { return u32(uintptr_t(h)); }
inline HWND HFrom(u32 v) { return reinterpret_cast<HWND>(uintptr_t(v)); }
// Tell the server about a top-level window's state.
void NoteWindowState(const CWindow& w, bool tCreate);

// ---- marshalling of lParam structures between programs (message.cpp) ----
// What a message's parameters point at when it goes to another program.
enum class ePointer : u8 {
  keNone,      // numbers and handles only
  keNever,     // pointers that cannot cross (creation, drawing, notification, dialog data)
  keText,      // lParam: a text ending in NUL
  keTextOut,   // lParam: a buffer of wParam bytes the receiver fills with a text (WM_GETTEXT)
  keItemText,  // lParam: a buffer for a list item's text, LB_GETTEXTLEN + 1 bytes
  keLine,      // lParam: a buffer whose first WORD holds its size (EM_GETLINE)
  keRect,      // lParam: a RECT the receiver fills
  keSel,       // wParam and lParam: a DWORD each the receiver fills (EM_GETSEL)
  keInts,      // lParam: wParam ints the receiver fills (LB_GETSELITEMS)
  keDevice,    // lParam: a device event's record, sized by its first DWORD
  keCopyData,  // lParam: a COPYDATASTRUCT and the bytes it points at
};
ePointer PointerKind(UINT msg, WPARAM wp);
// Sender: the bytes the parameters point at, sized as the message defines;
// false when the message carries no pointer or its pointers are null.
bool MarshalOut(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::string* pData);
// Receiver: checks what the frame carries against the message and points the
// parameters at a copy (kept alive by *pHolder). False: the frame does not
// match the message, which is refused.
bool MarshalIn(HWND hwnd, UINT msg, WPARAM* pwp, LPARAM* plp, bool tHasData, const std::string& data,
               std::shared_ptr<std::string>* pHolder);
// After the procedure: the filled buffer to send back, or none.
bool MarshalBack(UINT msg, WPARAM wp, const std::shared_ptr<std::string>& holder, std::string* pBack);
// Sender: the answer's bytes into the caller's buffers, never more than was
// sent; gives the result, a text's length bounded by what arrived.
LRESULT CopyBack(UINT msg, WPARAM wp, LPARAM lp, size_t cbSent, const std::string& back, LRESULT res);

// ---- messages (message.cpp) ----
LRESULT CallProc(WNDPROC pfn, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT SendLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void PostLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::shared_ptr<std::string> pData = nullptr);
void PostInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, u8 u8Mods, bool tFront = false);
void DropWindowMessages(HWND hwnd);
void KillWindowTimers(HWND hwnd);
DWORD MessageTime();

// ---- windows (window.cpp) ----
bool ActivateWindow(HWND hwnd, bool tNotifyServer);
void DeactivateApp();
void RunHooksResized(HWND hwnd);

// ---- menus (menu.cpp) ----
zMenu* MenuFromHandle(HMENU h);
void FreeMenusOfWindow(CWindow* w);

// ---- input verbs (input.cpp) ----
void RegisterBuiltinVerbs();
void HandleVerb(u32 u32VerbId, HWND hwnd, const std::string& verb, const std::vector<std::string>& args);

}  // namespace w95user
