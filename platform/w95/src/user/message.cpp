// The message queue of this process and message routing: GetMessage,
// PeekMessage, SendMessage and PostMessage within the program and to other
// programs through the desktop, broadcasts, timers on the machine's clock,
// paints, the default window procedure and the modal loop.
#include "user_internal.h"

#include <w95/clock.h>
#include <w95/dialogs.h>
#include <w95/kernel.h>

#if __has_include(<w95/dbt.h>)
#include <w95/dbt.h>
#endif

#include <algorithm>
#include <cstring>

namespace w95user {

// Retrieval, sending and posting meet here around the one zUserState that S() returns, used
// without locks because everything runs on one thread. GetMessageA, PeekMessageA, WaitMessage and
// ModalLoop all draw on TakeMessage, which looks at the posted queue, the quit flag, the paint
// list and the timers; what it yields goes through DispatchMessageA to a window's procedure. A
// send to a window of this process calls the procedure directly. A send to another program is
// packed by WireMsg and MarshalOut, and its answer is unpacked by CopyBack, while MarshalIn and
// MarshalBack do the receiver's half. Procedures and hooks may destroy windows, so code that goes
// on after such a call looks the handle up again.
DWORD MessageTime() { return DWORD(W95ClockNowMs()); }

LRESULT CallProc(WNDPROC pfn, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return pfn ? pfn(hwnd, msg, wp, lp) : 0;
}

// The CWindow is not touched after the call, so a procedure may destroy its own window. An unknown
// handle answers 0.
LRESULT SendLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CWindow* w = WindowFromHandle(hwnd);
  if (!w) return 0;
  return CallProc(w->m_pfnProc, hwnd, msg, wp, lp);
}

// Time and cursor position are stamped when the message is posted, not when it is retrieved. pData
// keeps the bytes behind lParam alive while the entry is queued; TakeMessage then moves it to
// dqRetained.
void PostLocal(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::shared_ptr<std::string> pData) {
  zQueued q;
  q.msg = {hwnd, msg, wp, lp, MessageTime(), S().ptCursor};
  q.pData = std::move(pData);
  S().dqPosted.push_back(std::move(q));
}

// The modifiers travel with the entry and reach au8Keys only when TakeMessage removes it, so key
// state follows the input being handled and not input still queued.
void PostInput(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, u8 u8Mods, bool tFront) {
  zQueued q;
  q.msg = {hwnd, msg, wp, lp, MessageTime(), S().ptCursor};
  q.tInput = true;
  q.u8Mods = u8Mods;
  if (tFront)
    S().dqPosted.push_front(std::move(q));
  else
    S().dqPosted.push_back(std::move(q));
}

// Only entries for exactly this handle go; those of its children stay, and the rest keep their
// order.
void DropWindowMessages(HWND hwnd) {
  auto& q = S().dqPosted;
  q.erase(std::remove_if(q.begin(), q.end(), [hwnd](const zQueued& e) { return e.msg.hwnd == hwnd; }), q.end());
}

void KillWindowTimers(HWND hwnd) {
  auto& t = S().aTimers;
  t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const zTimer& e) { return e.hwnd == hwnd; }), t.end());
}

// ---- What lParam points at, copied between programs ----
//
// A message whose parameters point at data crosses to another program with
// a copy of that data in its frame, of the size the message defines. The
// receiver checks the copy against the message before its procedure sees
// it: a pointer without its bytes, bytes of another size, or a message whose
// pointers cannot cross (structures of window creation, drawing and
// notification, a dialog's initial data) is refused, answered 0 as a window
// that does not exist would be.

namespace {

constexpr size_t kcbTextMax = 65536;  // texts and text buffers between programs
constexpr size_t kcIntsMax = 16384;   // entries of an index array (LB_GETSELITEMS)
constexpr size_t kcbRecordMax = 4096;  // a device event's record

// Only these event codes have a record behind lParam. For the others PointerKind answers keNone
// and lParam crosses as a plain number.
bool IsDeviceEventWithRecord(WPARAM wp) { return wp >= 0x8000 && wp <= 0x8006; }

struct zPointerRule {
  UINT msg;
  ePointer kind;
};

// A message missing from this table counts as numbers only: its lParam crosses unchanged and means
// nothing as an address in the receiver. A message with pointers therefore needs an entry here
// before it may be sent between programs.
const zPointerRule kaPointerRules[] = {
    {WM_SETTEXT, ePointer::keText},        {WM_WININICHANGE, ePointer::keText},
    {EM_REPLACESEL, ePointer::keText},     {LB_ADDSTRING, ePointer::keText},
    {LB_INSERTSTRING, ePointer::keText},   {LB_FINDSTRING, ePointer::keText},
    {LB_FINDSTRINGEXACT, ePointer::keText}, {LB_SELECTSTRING, ePointer::keText},
    {WM_GETTEXT, ePointer::keTextOut},     {LB_GETTEXT, ePointer::keItemText},
    {EM_GETLINE, ePointer::keLine},        {EM_GETRECT, ePointer::keRect},
    {LB_GETITEMRECT, ePointer::keRect},    {EM_GETSEL, ePointer::keSel},
    {LB_GETSELITEMS, ePointer::keInts},    {WM_DEVICECHANGE, ePointer::keDevice},
    {WM_COPYDATA, ePointer::keCopyData},   {WM_CREATE, ePointer::keNever},
    {WM_NCCREATE, ePointer::keNever},      {WM_NCCALCSIZE, ePointer::keNever},
    {WM_GETMINMAXINFO, ePointer::keNever}, {WM_WINDOWPOSCHANGING, ePointer::keNever},
    {WM_WINDOWPOSCHANGED, ePointer::keNever}, {WM_STYLECHANGING, ePointer::keNever},
    {WM_STYLECHANGED, ePointer::keNever},  {WM_DRAWITEM, ePointer::keNever},
    {WM_MEASUREITEM, ePointer::keNever},   {WM_DELETEITEM, ePointer::keNever},
    {WM_COMPAREITEM, ePointer::keNever},   {WM_NOTIFY, ePointer::keNever},
    {WM_HELP, ePointer::keNever},          {WM_INITDIALOG, ePointer::keNever},
    {WM_DROPFILES, ePointer::keNever},
};

// The size of a buffer the receiver fills, as the message defines it.
size_t OutSize(ePointer kind, WPARAM wp) {
  // Both ends compute this from wParam: MarshalOut allocates by it and MarshalIn compares with it,
  // so they must agree. A WM_GETTEXT with wParam 100000 gives 65536, and LB_GETSELITEMS with 3
  // gives room for three ints. Item texts and lines get 0 here because their size comes from the
  // item or from the buffer itself.
  switch (kind) {
    case ePointer::keTextOut: return std::min<size_t>(wp, kcbTextMax);
    case ePointer::keInts: return std::min<size_t>(wp, kcIntsMax) * sizeof(int);
    case ePointer::keRect: return sizeof(RECT);
    case ePointer::keSel: return 2 * sizeof(DWORD);
    default: return 0;
  }
}

// These are the kinds whose buffer travels back to the sender. Texts, device records and copy data
// go one way only.
bool IsOut(ePointer kind) {
  return kind == ePointer::keTextOut || kind == ePointer::keItemText || kind == ePointer::keLine ||
         kind == ePointer::keRect || kind == ePointer::keSel || kind == ePointer::keInts;
}

}  // namespace

ePointer PointerKind(UINT msg, WPARAM wp) {
  for (const zPointerRule& r : kaPointerRules)
    if (r.msg == msg) {
      if (r.kind == ePointer::keDevice && !IsDeviceEventWithRecord(wp)) return ePointer::keNone;
      return r.kind;
    }
  return ePointer::keNone;
}

bool MarshalOut(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, std::string* pData) {
  ePointer kind = PointerKind(msg, wp);
  if (kind == ePointer::keNone || kind == ePointer::keNever) return false;
  // EM_GETSEL may have one null pointer and still be marshalled; both halves are sent, and
  // CopyBack skips the place that is null. Every other kind depends on lParam alone.
  if (kind == ePointer::keSel ? !wp && !lp : !lp) return false;
  pData->clear();
  switch (kind) {
    case ePointer::keText: {
      const char* s = reinterpret_cast<const char*>(lp);
      // At most 65535 characters are taken, so with the NUL added below the text fits kcbTextMax.
      // A longer text is cut but still terminated.
      pData->assign(s, ::strnlen(s, kcbTextMax - 1));
      pData->push_back('\0');
      return true;
    }
    case ePointer::keItemText: {
      // The buffer holds the item's text and its end: its length first.
      LRESULT n = hwnd ? SendMessageA(hwnd, LB_GETTEXTLEN, wp, 0) : -1;
      // A length of 5 gives 6 zero bytes. A broadcast, which has no single window to ask, a
      // negative answer or too long a text gives one byte.
      pData->assign(n >= 0 && size_t(n) < kcbTextMax ? size_t(n) + 1 : 1, '\0');
      return true;
    }
    case ePointer::keLine: {
      // The buffer's first WORD holds its size.
      WORD cb = 0;
      std::memcpy(&cb, reinterpret_cast<const void*>(lp), sizeof cb);
      // At least two bytes go, so the receiver can read the size word even when it says 0 or 1. A
      // size of 80 sends 80 bytes, the word included.
      pData->assign(reinterpret_cast<const char*>(lp), std::max<size_t>(cb, sizeof cb));
      return true;
    }
    case ePointer::keDevice: {
      DWORD cb = 0;
      std::memcpy(&cb, reinterpret_cast<const void*>(lp), 4);
      if (cb < 12 || cb > kcbRecordMax) cb = 12;  // a record names its own size; a bad size gives its header only
      pData->assign(reinterpret_cast<const char*>(lp), cb);
      return true;
    }
    case ePointer::keCopyData: {
      const COPYDATASTRUCT* c = reinterpret_cast<const COPYDATASTRUCT*>(lp);
      CWriter w;
      // The layout is 8 bytes of dwData, 4 of cbData, then the bytes. The count is written as
      // given while the bytes stop at 1 MiB, so a larger block arrives short of its count and
      // MarshalIn refuses it instead of delivering a part.
      w.U64(c->dwData).U32(c->cbData);
      if (c->cbData && c->lpData) w.Raw(c->lpData, std::min<size_t>(c->cbData, 1 << 20));
      *pData = w.Data();
      return true;
    }
    default:
      // The receiver starts from zeros; what the caller's buffer held before is not sent.
      pData->assign(OutSize(kind, wp), '\0');
      return true;
  }
}

// The parameters are rewritten only on paths that end in true, so a refused message leaves *pwp
// and *plp as they came. On success with data, *pHolder must outlive the procedure's use of the
// pointers.
bool MarshalIn(HWND hwnd, UINT msg, WPARAM* pwp, LPARAM* plp, bool tHasData, const std::string& data,
               std::shared_ptr<std::string>* pHolder) {
  ePointer kind = PointerKind(msg, *pwp);
  if (kind == ePointer::keNever) return false;
  // A message of plain numbers that arrives with bytes does not match its own definition and is
  // refused.
  if (kind == ePointer::keNone) return !tHasData;
  if (!tHasData) {
    // No bytes: only null pointers pass.
    if (*plp || (kind == ePointer::keSel && *pwp)) return false;
    return true;
  }
  size_t cb = data.size();
  switch (kind) {
    case ePointer::keText:
      // The closing NUL is required because the procedure reads this as a C string and would
      // otherwise run past the copy.
      if (cb == 0 || cb > kcbTextMax || data.back() != '\0') return false;
      break;
    case ePointer::keTextOut:
    case ePointer::keInts:
      // The size is checked against the original wParam, which is then lowered to what the buffer
      // really holds: LB_GETSELITEMS asking for 20000 entries comes with 16384, and wParam becomes
      // 16384.
      if (cb != OutSize(kind, *pwp)) return false;
      *pwp = kind == ePointer::keInts ? WPARAM(cb / sizeof(int)) : WPARAM(cb);
      break;
    case ePointer::keRect:
    case ePointer::keSel:
      if (cb != OutSize(kind, *pwp)) return false;
      break;
    case ePointer::keItemText: {
      // The buffer must hold the item's text and its end.
      LRESULT n = SendLocal(hwnd, LB_GETTEXTLEN, *pwp, 0);
      // The list is asked again here because it may have changed since the sender measured it; an
      // item that no longer fits is refused before the procedure copies it. A negative length
      // passes, leaving the procedure to answer.
      if (cb == 0 || cb > kcbTextMax || (n >= 0 && size_t(n) + 1 > cb)) return false;
      break;
    }
    case ePointer::keLine: {
      WORD w = 0;
      if (cb < sizeof w) return false;
      std::memcpy(&w, data.data(), sizeof w);
      // This is the rule MarshalOut used: a named size of 80 needs exactly 80 bytes, and one of 0
      // or 1 needs 2. The procedure trusts that word as the room it has.
      if (cb != std::max<size_t>(w, sizeof w)) return false;
      break;
    }
    case ePointer::keDevice: {
      if (cb < 12 || cb > kcbRecordMax) return false;
      DWORD named = 0;
      std::memcpy(&named, data.data(), 4);
      // Room for the longest record read, and for all the record says it holds.
      auto h = std::make_shared<std::string>(data);
      // A 12-byte header naming 200 grows to 200 bytes, and one naming 12 grows to 64; the added
      // bytes are zero.
      h->resize(std::max<size_t>({cb, 64, std::min<size_t>(named, kcbRecordMax)}), '\0');
      *pHolder = h;
      *plp = LPARAM(h->data());
      return true;
    }
    case ePointer::keCopyData: {
      CReader r(data);
      uint64_t dw = r.U64();
      u32 n = r.U32();
      // The count must equal the bytes left, no more and no fewer, since the procedure will read
      // cbData bytes from lpData.
      if (r.Bad() || n != r.Left()) return false;
      // Structure and bytes share one block, so the single holder keeps both alive. lpData points
      // into that block, which must not be resized afterwards.
      auto h = std::make_shared<std::string>(sizeof(COPYDATASTRUCT) + n, '\0');
      COPYDATASTRUCT c{ULONG_PTR(dw), n, n ? h->data() + sizeof(COPYDATASTRUCT) : nullptr};
      // The 12 skipped bytes are the dwData and cbData fields read above.
      if (n) std::memcpy(h->data() + sizeof(COPYDATASTRUCT), data.data() + 12, n);
      std::memcpy(h->data(), &c, sizeof c);
      *pHolder = h;
      *plp = LPARAM(h->data());
      return true;
    }
    default:
      return false;
  }
  auto h = std::make_shared<std::string>(data);
  *pHolder = h;
  // One copy serves both EM_GETSEL pointers: wParam gets its first DWORD, lParam its second. The
  // procedure writes straight into this copy, and MarshalBack later reads it from the holder.
  if (kind == ePointer::keSel) {
    *pwp = WPARAM(h->data());
    *plp = LPARAM(h->data() + sizeof(DWORD));
  } else {
    *plp = LPARAM(h->data());
  }
  return true;
}

// The holder is empty when the message came with null pointers, and then nothing goes back.
bool MarshalBack(UINT msg, WPARAM wp, const std::shared_ptr<std::string>& holder, std::string* pBack) {
  if (!holder || !IsOut(PointerKind(msg, wp))) return false;
  *pBack = *holder;
  return true;
}

LRESULT CopyBack(UINT msg, WPARAM wp, LPARAM lp, size_t cbSent, const std::string& back, LRESULT res) {
  ePointer kind = PointerKind(msg, wp);
  if (!IsOut(kind)) return res;
  // The bytes written are bounded by what was sent as well as by what came back, so a longer
  // answer cannot overrun the caller's buffer.
  size_t n = std::min(cbSent, back.size());
  if (kind == ePointer::keSel) {
    // Each of the two places the caller gave gets its half.
    if (n < cbSent) return res;
    if (wp) std::memcpy(reinterpret_cast<void*>(wp), back.data(), sizeof(DWORD));
    if (lp) std::memcpy(reinterpret_cast<void*>(lp), back.data() + sizeof(DWORD), sizeof(DWORD));
    return res;
  }
  // This return also guards the cbSent - 1 below, which would wrap for 0.
  if (!lp || !cbSent) return kind == ePointer::keTextOut ? 0 : res;
  std::memcpy(reinterpret_cast<void*>(lp), back.data(), n);
  if (kind == ePointer::keTextOut || kind == ePointer::keItemText) {
    // A text ends inside the caller's buffer, and its length says no more.
    char* p = reinterpret_cast<char*>(lp);
    // With 10 bytes sent, a text of 5 characters and a result of 9, len is 5 and the result drops
    // to 5. Without a NUL in the first 9 bytes, the text is cut there and the tenth byte ends it.
    // A smaller or negative result stays.
    size_t len = ::strnlen(p, std::min(n, cbSent - 1));
    p[len] = 0;
    if (res > LRESULT(len)) res = LRESULT(len);
  }
  return res;
}

// ---- Retrieval ----

static bool Matches(HWND h, UINT m, HWND filter, UINT lo, UINT hi) {
  // Both bounds zero means no filter by number.
  if ((lo || hi) && (m < lo || m > hi)) return false;
  // A filter of -1 selects only messages that belong to no window.
  if (filter == reinterpret_cast<HWND>(intptr_t(-1))) return h == nullptr;
  // A window filter also lets its descendants' messages through.
  if (filter && h != filter && !IsChild(filter, h)) return false;
  return true;
}

// TakeMessage calls this only when it removes an entry, so a peek that leaves the message leaves
// the key state too.
static void ApplyInputState(const zQueued& q) {
  zUserState& s = S();
  if (!q.tInput) return;
  s.au8Keys[VK_SHIFT] = (q.u8Mods & 1) ? 0x80 : 0;
  s.au8Keys[VK_CONTROL] = (q.u8Mods & 2) ? 0x80 : 0;
  UINT m = q.msg.message;
  // The key's own change comes after the modifiers, so it wins for Shift and Control: a Shift
  // release that still carries the shift bit ends with Shift up.
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) s.au8Keys[q.msg.wParam & 0xFF] = 0x80;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) s.au8Keys[q.msg.wParam & 0xFF] = 0;
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) s.au8Keys[VK_LBUTTON] = 0x80;
  if (m == WM_LBUTTONUP) s.au8Keys[VK_LBUTTON] = 0;
  if (m == WM_RBUTTONDOWN || m == WM_RBUTTONDBLCLK) s.au8Keys[VK_RBUTTON] = 0x80;
  if (m == WM_RBUTTONUP) s.au8Keys[VK_RBUTTON] = 0;
}

static void AdvanceTimer(zTimer& t, uint64_t now) {
  // A zero period becomes 1, as it is divided by below.
  uint64_t el = t.uElapse ? t.uElapse : 1;
  // Ticks missed while nobody retrieved them make one WM_TIMER, as on Windows.
  if (t.u64Due <= now) t.u64Due += ((now - t.u64Due) / el + 1) * el;
}

// Takes the next message for the filter: posted and input messages, then the
// quit, then paints, then timers. Sent messages of other programs are handled
// first, inside the call.
static bool TakeMessage(MSG* out, HWND filter, UINT lo, UINT hi, bool tRemove) {
  zUserState& s = S();
  ProcessEvents(true);
  while (!s.dqDeferred.empty()) {
    // The job leaves the queue before it runs, so it may add further jobs, and the loop runs those
    // as well.
    auto f = std::move(s.dqDeferred.front());
    s.dqDeferred.pop_front();
    f();
    ProcessEvents(true);
  }
  // A program whose desktop went away ends before anything else it has queued.
  bool quitFits = !lo && !hi ? true : WM_QUIT >= lo && WM_QUIT <= hi;
  // The flag is not cleared here, so every retrieval whose range admits WM_QUIT gets it again.
  if (s.tOrphaned && quitFits) {
    *out = {nullptr, WM_QUIT, 0, 0, MessageTime(), s.ptCursor};
    return true;
  }
  for (auto it = s.dqPosted.begin(); it != s.dqPosted.end(); ++it) {
    if (!Matches(it->msg.hwnd, it->msg.message, filter, lo, hi)) continue;
    *out = it->msg;
    if (tRemove) {
      // The key state is read from the queue entry, so this must come before the erase.
      ApplyInputState(*it);
      if (it->pData) {
        // The procedure reads lParam after the queue entry is gone, so the copy is kept here. Only
        // the newest 32 stay; a pointer kept beyond that many later messages with data is no
        // longer valid.
        s.dqRetained.push_back(it->pData);
        while (s.dqRetained.size() > 32) s.dqRetained.pop_front();
      }
      s.dqPosted.erase(it);
    }
    s.msgLast = *out;
    return true;
  }
  // The window filter is not consulted for a quit, only the number range.
  if (s.tQuit && quitFits) {
    *out = {nullptr, WM_QUIT, WPARAM(s.nQuitCode), 0, MessageTime(), s.ptCursor};
    // A removed quit is reported once, which is why ModalLoop has to post it again for the loop
    // around it.
    if (tRemove) s.tQuit = false;
    return true;
  }
  // The entry stays in aPaint even when the message is removed. Only W95UserSetPaintPending with
  // false takes it out, so a window that never gets there is handed WM_PAINT again.
  for (HWND h : s.aPaint) {
    if (!WindowFromHandle(h) || !IsWindowVisible(h) || !Matches(h, WM_PAINT, filter, lo, hi)) continue;
    // Parents paint before their children: a parent's background erased
    // afterwards would cover children that already painted. The outermost
    // ancestor that still waits for its paint goes first.
    HWND pick = h;
    // The climb goes on past ancestors that have nothing to paint: if a window and its grandparent
    // wait but the parent does not, the grandparent is picked.
    for (CWindow* a = WindowFromHandle(h); a && a->m_hwndParent;) {
      a = WindowFromHandle(a->m_hwndParent);
      if (a && a->m_tPaintPending && Matches(a->m_hwnd, WM_PAINT, filter, lo, hi)) pick = a->m_hwnd;
    }
    *out = {pick, WM_PAINT, 0, 0, MessageTime(), s.ptCursor};
    s.msgLast = *out;
    return true;
  }
  uint64_t now = W95ClockNowMs();
  for (zTimer& t : s.aTimers) {
    // The first due timer in list order is taken, not the one overdue longest.
    if (t.u64Due > now || !Matches(t.hwnd, WM_TIMER, filter, lo, hi)) continue;
    *out = {t.hwnd, WM_TIMER, t.nId, LPARAM(t.pfn), DWORD(now), s.ptCursor};
    // Without removal the due time stays, so the next call finds the same tick.
    if (tRemove) AdvanceTimer(t, now);
    s.msgLast = *out;
    return true;
  }
  return false;
}

// Waits for something to do: a frame from the desktop, the clock moving, or
// the next timer. In the clock's auto mode an idle program lets virtual time
// run on to its next timer.
static void WaitForWork() {
  zUserState& s = S();
  uint64_t now = W95ClockNowMs();
  int timeout = 1000;
  uint64_t next = UINT64_MAX;
  for (const zTimer& t : s.aTimers) next = std::min(next, t.u64Due);
  // The wait is capped at a second, which also keeps the cast to int in range. A timer already due
  // gives 0.
  if (next != UINT64_MAX) timeout = int(std::min<uint64_t>(next > now ? next - now : 0, 1000));
  if (next != UINT64_MAX && W95ClockGetMode() == kW95ClockAuto) {
    // A growth in these counts shows that something arrived during the short real wait. Virtual
    // time then stands still, so that the arrival is handled before the timer.
    size_t before = s.dqEvents.size() + s.mapReplies.size();
    LinkPump(std::min(timeout, 10));
    // The clock is read again because it may have moved during the pump; the comparison keeps the
    // unsigned difference from wrapping.
    if (s.dqEvents.size() + s.mapReplies.size() == before && next > W95ClockNowMs())
      W95ClockAdvance(next - W95ClockNowMs());
    return;
  }
  LinkPump(timeout);
}

// False means a quit ended the loop, true that done() was met. A pfnFilter that returns true has
// consumed the message, which is then neither translated nor dispatched.
bool ModalLoop(const std::function<bool()>& done, bool (*pfnFilter)(MSG*, void*), void* pv) {
  MSG m;
  while (!done()) {
    if (TakeMessage(&m, nullptr, 0, 0, true)) {
      if (m.message == WM_QUIT) {
        // TakeMessage has cleared the quit, so it is set again with the same code for the
        // enclosing loop to see.
        PostQuitMessage(int(m.wParam));
        return false;
      }
      if (pfnFilter && pfnFilter(&m, pv)) continue;
      TranslateMessage(&m);
      DispatchMessageA(&m);
      continue;
    }
    // TakeMessage may have run sent messages or deferred work that met the condition while
    // returning nothing; without this check the loop would wait once more.
    if (done()) break;
    WaitForWork();
  }
  return true;
}

}  // namespace w95user

using namespace w95user;

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) return -1;
  for (;;) {
    // WM_QUIT gives 0, which ends the usual message loop; a null lpMsg gives -1, which is not 0,
    // so callers must tell the two apart.
    if (TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true)) return lpMsg->message != WM_QUIT;
    WaitForWork();
  }
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) return FALSE;
  // This reads what has already arrived without waiting, and does not open a link that is not
  // there.
  if (S().fd >= 0) LinkPump(0);
  return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  // The message is only looked at, so it is still there for the next retrieval.
  MSG m;
  while (!TakeMessage(&m, nullptr, 0, 0, false)) WaitForWork();
  return TRUE;
}

bool W95RunModalLoop(HWND, const bool* ptDone, bool (*pfnFilter)(MSG*, void*), void* pv) {
  // The flag is read anew on each pass and must outlive the loop. With a null ptDone only WM_QUIT
  // ends it.
  return ModalLoop([ptDone] { return ptDone && *ptDone; }, pfnFilter, pv);
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    // A timer with its own procedure: only timers this process set qualify.
    TIMERPROC pfn = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    for (const zTimer& t : S().aTimers)
      if (t.pfn == pfn && t.hwnd == lpMsg->hwnd && t.nId == lpMsg->wParam) {
        // The callback may set or kill timers and so change the vector being walked; returning at
        // once keeps the loop from touching it again.
        pfn(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, MessageTime());
        return 0;
      }
    // With no matching timer, a WM_TIMER for a window still goes to that window's procedure, and
    // one without a window is dropped.
    if (!lpMsg->hwnd) return 0;
  }
  CWindow* w = WindowFromHandle(lpMsg->hwnd);
  if (!w) return 0;
  return CallProc(w->m_pfnProc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

static UINT CharOfKey(UINT vk, bool shift, bool ctrl) {
  // Key 'A' gives 1 with Control, 65 with Shift and 97 with neither. Control is tested first, so
  // it wins over Shift.
  if (vk >= 'A' && vk <= 'Z') return ctrl ? vk - 'A' + 1 : shift ? vk : vk + 32;
  // Control with anything but a letter gives no character.
  if (ctrl) return 0;
  // The string is indexed by digit: Shift and '2' give '@'.
  if (vk >= '0' && vk <= '9') return shift ? UINT((")!@#$%^&*(")[vk - '0']) : vk;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return 0;
  }
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (!lpMsg || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)) return FALSE;
  zUserState& s = S();
  // Shift and Control are as of the last input removed from the queue, so the key press must have
  // been retrieved with removal for this to be current.
  UINT ch = CharOfKey(UINT(lpMsg->wParam), s.au8Keys[VK_SHIFT] & 0x80, s.au8Keys[VK_CONTROL] & 0x80);
  if (!ch) return FALSE;
  // The character is input too and sets Shift and Control when retrieved; without these bits it
  // would mark held keys as released.
  u8 mods = u8(((s.au8Keys[VK_SHIFT] & 0x80) ? 1 : 0) | ((s.au8Keys[VK_CONTROL] & 0x80) ? 2 : 0));
  // The character is the next message retrieved, ahead of the key's release.
  PostInput(lpMsg->hwnd, lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, lpMsg->lParam, mods, true);
  return TRUE;
}

// Nothing enters the queue: TakeMessage builds WM_QUIT from the flag once no posted message fits.
// A second call before that replaces the exit code.
void PostQuitMessage(int nExitCode) {
  S().tQuit = true;
  S().nQuitCode = nExitCode;
}

// msgLast is set by peeks as well, but not by WM_QUIT made from the quit or orphaned flag.
LONG GetMessageTime() { return LONG(S().msgLast.time); }
DWORD GetMessagePos() { return DWORD(MAKELONG(S().msgLast.pt.x, S().msgLast.pt.y)); }

// ---- Sending and posting ----

// A message for the desktop to deliver to another program (hWnd NULL for a
// broadcast), its pointed-to data marshalled where the message has any.
static w95wire::zMsg WireMsg(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
  w95wire::zMsg m;
  m.u32Hwnd = H32(hWnd);
  m.u32Msg = msg;
  m.u64WParam = wp;
  m.i64LParam = lp;
  // A message whose pointers cannot cross goes out without data, and MarshalIn then refuses it at
  // the other end. The raw lParam is sent too, but the receiver replaces it wherever data came
  // along.
  m.tHasData = MarshalOut(hWnd, msg, wp, lp, &m.strData) ? 1 : 0;
  return m;
}

static long BroadcastImpl(DWORD dwFlags, DWORD dwRecipients, UINT msg, WPARAM wp, LPARAM lp) {
  if (!LinkUp()) return -1;
  w95wire::zMsg m = WireMsg(nullptr, msg, wp, lp);
  CWriter w;
  w.U32(dwFlags).U32(dwRecipients);
  m.Write(w);
  zFrame r;
  if (!LinkRequest(w95wire::keBroadcast, w, &r)) return -1;
  CReader rd(r.strPayload);
  i32 res = rd.I32();
  u32 n = rd.U32();
  std::vector<HWND> targets;
  for (u32 i = 0; i < n && !rd.Bad(); ++i) targets.push_back(HFrom(rd.U32()));
  // For a posted broadcast the reply's result is the answer. Otherwise the reply names the target
  // windows, and each is sent the message from here.
  if (dwFlags & BSF_POSTMESSAGE) return res;
  for (HWND h : targets) {
    LRESULT x = SendMessageA(h, msg, wp, lp);
    // The first refusal ends a query, so later windows are not asked.
    if ((dwFlags & BSF_QUERY) && x == BROADCAST_QUERY_DENY) return 0;
  }
  return 1;
}

long BroadcastSystemMessageA(DWORD dwFlags, LPDWORD lpdwRecipients, UINT uiMessage, WPARAM wParam, LPARAM lParam) {
  DWORD rec = lpdwRecipients ? *lpdwRecipients : BSM_ALLCOMPONENTS;
  // BSM_ALLCOMPONENTS is zero and has no bit to test, so it is compared on its own.
  if (rec != BSM_ALLCOMPONENTS && !(rec & BSM_APPLICATIONS)) {
    // Drivers and network components have no windows on this desktop.
    return LinkUp() ? 1 : -1;
  }
  return BroadcastImpl(dwFlags, BSM_APPLICATIONS, uiMessage, wParam, lParam);
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) {
    // The windows' answers and any failure are dropped; a broadcast send gives 0.
    BroadcastImpl(0, BSM_APPLICATIONS, Msg, wParam, lParam);
    return 0;
  }
  if (WindowFromHandle(hWnd)) return SendLocal(hWnd, Msg, wParam, lParam);
  // A handle of this process's own numbering without a window is one that no longer exists, so the
  // desktop is not asked.
  if (!hWnd || IsLocalHwnd(hWnd) || !LinkUp()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  w95wire::zMsg m = WireMsg(hWnd, Msg, wParam, lParam);
  CWriter w;
  m.Write(w);
  u32 seq = LinkSend(w95wire::keSend, w, true);
  if (!seq) return 0;
  zFrame r;
  // Messages from other programs are dispatched during the wait. The receiver may send one back
  // before it answers, and without this both would wait for each other.
  if (!LinkWait(seq, &r, true)) return 0;
  CReader rd(r.strPayload);
  LRESULT res = LRESULT(rd.I64());
  u8 has = rd.U8();
  std::string back = rd.Str(w95wire::kMaxPayload);
  // The size sent, not the size returned, is the limit CopyBack writes within.
  if (!rd.Bad() && has) res = CopyBack(Msg, wParam, lParam, m.strData.size(), back, res);
  return res;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == HWND_BROADCAST) return BroadcastImpl(BSF_POSTMESSAGE, BSM_APPLICATIONS, Msg, wParam, lParam) > 0;
  // Without a window the message goes to this program's own queue, where only a null or -1 window
  // filter finds it.
  if (!hWnd) {
    PostLocal(nullptr, Msg, wParam, lParam);
    return TRUE;
  }
  if (CWindow* w = WindowFromHandle(hWnd)) {
    if (w->m_tDestroying) return FALSE;
    PostLocal(hWnd, Msg, wParam, lParam);
    return TRUE;
  }
  if (IsLocalHwnd(hWnd) || !LinkUp()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w95wire::zMsg m = WireMsg(hWnd, Msg, wParam, lParam);
  CWriter w;
  m.Write(w);
  // To a program the desktop said may take posts without replies, and that
  // has not left since (what the desktop sent is read first), the post goes
  // without waiting: it reaches the receiver in order with everything else
  // this program sends it.
  zUserState& s = S();
  u32 peer = w95wire::ClientOfHwnd(H32(hWnd));
  if (s.setFastPeers.count(peer)) {
    LinkDrain();
    // Draining may have changed the set, hence the second look. If the send fails, the post goes
    // on to the path that waits for a reply.
    if (s.setFastPeers.count(peer) && LinkSend(w95wire::kePost, w, false)) return TRUE;
  }
  zFrame r;
  if (!LinkRequest(w95wire::kePost, w, &r)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  CReader rd(r.strPayload);
  rd.U8();
  // The reply's second byte says whether later posts to this program may skip the wait. It is
  // remembered only while the link is still open.
  if (rd.U8() == 1 && !rd.Bad() && s.fd >= 0) s.setFastPeers.insert(peer);
  return TRUE;
}

UINT RegisterWindowMessageA(LPCSTR lpString) {
  // The same name gives the same number in every program: a hash of the name
  // without case into the range of registered messages.
  if (!lpString || !*lpString) return 0;
  uint32_t h = 2166136261u;
  // This is the FNV-1a hash. Only a to z are folded to capitals, and the constants must be the
  // same in every program or the numbers would differ.
  for (const char* p = lpString; *p; ++p) h = (h ^ u8(*p >= 'a' && *p <= 'z' ? *p - 32 : *p)) * 16777619u;
  // The remainder is at most 0x3FFE, so the result lies between 0xC000 and 0xFFFE.
  return 0xC000 + (h % 0x3FFF);
}

// ---- Timers ----

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  zUserState& s = S();
  if (hWnd && !WindowFromHandle(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (uElapse == 0) uElapse = 1;
  if (!hWnd) {
    // Without a window, the id given counts only if it names an existing timer, which is then
    // restarted. Otherwise it is ignored and a new one is drawn from the counter, the first being
    // 0x7F01.
    for (zTimer& t : s.aTimers)
      if (!t.hwnd && t.nId == nIDEvent && nIDEvent) {
        t.uElapse = uElapse;
        t.pfn = lpTimerFunc;
        t.u64Due = W95ClockNowMs() + uElapse;
        return nIDEvent;
      }
    nIDEvent = ++s.nNextTimerId;
  } else {
    // Setting a window's timer again replaces its period and procedure and counts from now,
    // without adding a second entry.
    for (zTimer& t : s.aTimers)
      if (t.hwnd == hWnd && t.nId == nIDEvent) {
        t.uElapse = uElapse;
        t.pfn = lpTimerFunc;
        t.u64Due = W95ClockNowMs() + uElapse;
        return nIDEvent ? nIDEvent : 1;
      }
  }
  s.aTimers.push_back({hWnd, nIDEvent, uElapse, lpTimerFunc, W95ClockNowMs() + uElapse});
  // Id 0 is allowed with a window, but 0 as a result means failure, so 1 is returned. The entry
  // keeps id 0, and KillTimer needs that 0.
  return nIDEvent ? nIDEvent : 1;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto& t = S().aTimers;
  auto it = std::find_if(t.begin(), t.end(), [&](const zTimer& e) { return e.hwnd == hWnd && e.nId == uIDEvent; });
  if (it == t.end()) {
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return FALSE;
  }
  // TakeMessage makes WM_TIMER from this list on demand, so erasing the entry leaves no tick
  // behind in the queue.
  t.erase(it);
  return TRUE;
}

// ---- Paints and scroll bars ----

void W95UserSetPaintPending(HWND hwnd, bool tPending) {
  // The window's flag and the list change together, and a window is listed at most once. Clearing
  // works on the list even when the window is already gone.
  CWindow* w = WindowFromHandle(hwnd);
  auto& v = S().aPaint;
  if (w) w->m_tPaintPending = tPending;
  auto it = std::find(v.begin(), v.end(), hwnd);
  if (tPending && w && it == v.end()) v.push_back(hwnd);
  if (!tPending && it != v.end()) v.erase(it);
}

bool W95UserPaintPending(HWND hwnd) {
  CWindow* w = WindowFromHandle(hwnd);
  return w && w->m_tPaintPending;
}

void W95UserSetScrollBarsShown(HWND hwnd, bool tVert, bool tHorz) {
  CWindow* w = WindowFromHandle(hwnd);
  // Unchanged bars stop here; otherwise a WM_SIZE handler that sets the same bars again would
  // recurse without end.
  if (!w || (w->m_tScrollV == tVert && w->m_tScrollH == tHorz)) return;
  w->m_tScrollV = tVert;
  w->m_tScrollH = tHorz;
  if (tVert) w->m_dwStyle |= WS_VSCROLL; else w->m_dwStyle &= ~DWORD(WS_VSCROLL);
  if (tHorz) w->m_dwStyle |= WS_HSCROLL; else w->m_dwStyle &= ~DWORD(WS_HSCROLL);
  RunHooksResized(hwnd);
  // The hooks may have destroyed the window.
  if (WindowFromHandle(hwnd)) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    SendLocal(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  }
}

// ---- Input state ----

SHORT GetKeyState(int nVirtKey) {
  u8 k = S().au8Keys[nVirtKey & 0xFF];
  // A held key gives 0xFF80, negative as a SHORT, so tests for the high bit and for a value below
  // zero both work. The low bit is never set.
  return (k & 0x80) ? SHORT(0xFF80) : 0;
}

// This reads the same state as GetKeyState, so input still waiting in the queue does not show.
SHORT GetAsyncKeyState(int vKey) { return GetKeyState(vKey) ? SHORT(0x8000) : 0; }

BOOL GetCursorPos(LPPOINT lpPoint) {
  if (!lpPoint || !LinkUp()) return FALSE;
  CWriter w;
  zFrame r;
  if (!LinkRequest(w95wire::keCursorGet, w, &r)) return FALSE;
  CReader rd(r.strPayload);
  lpPoint->x = rd.I32();
  lpPoint->y = rd.I32();
  S().ptCursor = *lpPoint;
  return rd.Bad() ? FALSE : TRUE;
}

BOOL SetCursorPos(int X, int Y) {
  if (!LinkUp()) return FALSE;
  CWriter w;
  w.I32(X).I32(Y);
  // The stored position changes at once, so messages posted from now on carry the new point
  // without waiting for the desktop.
  S().ptCursor = {X, Y};
  return LinkSend(w95wire::keCursorSet, w, false) ? TRUE : FALSE;
}

// ---- The default window procedure ----

LRESULT DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  CWindow* w = WindowFromHandle(hWnd);
  if (!w) return 0;
  for (auto& h : S().aHooks) {
    LRESULT res = 0;
    // Hooks are asked in order, and the first that returns true supplies the answer, ahead of
    // every case below.
    if (h.pfnDefWindowProc && h.pfnDefWindowProc(hWnd, Msg, wParam, lParam, &res)) return res;
    // A hook may destroy the window even when it declines the message; w would then dangle.
    if (!WindowFromHandle(hWnd)) return 0;
  }
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SETTEXT:
      w->m_strText = lParam ? reinterpret_cast<const char*>(lParam) : "";
      NoteWindowState(*w, false);
      return TRUE;
    case WM_GETTEXT: {
      if (!wParam || !lParam) return 0;
      char* p = reinterpret_cast<char*>(lParam);
      // wParam counts the NUL: with 6 and a text of 8 characters, 5 are copied and 5 is returned.
      // The check for zero above keeps wParam - 1 from wrapping.
      size_t n = std::min<size_t>(w->m_strText.size(), wParam - 1);
      std::memcpy(p, w->m_strText.data(), n);
      p[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(w->m_strText.size());
    case WM_PAINT: {
      bool hooked = false;
      for (auto& h : S().aHooks)
        if (h.pfnDefPaint) {
          h.pfnDefPaint(hWnd);
          hooked = true;
          break;
        }
      // Without a paint hook the mark must be cleared here, or TakeMessage would return the same
      // WM_PAINT forever.
      if (!hooked) W95UserSetPaintPending(hWnd, false);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimized, and it then takes no focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND f = S().hwndFocus;
        // Focus already on this window or inside it is left where it is.
        if (!f || (f != hWnd && !IsChild(hWnd, f))) SetFocus(hWnd);
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const WINDOWPOS* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOMOVE)) SendLocal(hWnd, WM_MOVE, 0, MAKELPARAM(w->m_rcWindow.left, w->m_rcWindow.top));
      // The WM_MOVE handler may have destroyed the window, so it is looked up before WM_SIZE is
      // sent.
      if (!(wp->flags & SWP_NOSIZE) && WindowFromHandle(hWnd)) {
        RECT rc;
        GetClientRect(hWnd, &rc);
        SendLocal(hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
      }
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits are for the system's own use and are masked off: 0xF063 is still
      // SC_CLOSE, 0xF060.
      switch (wParam & 0xFFF0) {
        // Closing goes through the window's own procedure, which can keep the window open by not
        // passing WM_CLOSE on.
        case SC_CLOSE: SendLocal(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_RBUTTONUP: {
      // The casts to short keep the sign, so 0xFFF6 is -10, a point left of or above the client
      // area.
      POINT pt{short(LOWORD(lParam)), short(HIWORD(lParam))};
      ClientToScreen(hWnd, &pt);
      SendLocal(hWnd, WM_CONTEXTMENU, WPARAM(hWnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    case WM_CONTEXTMENU:
      // The message climbs one parent at a time until a procedure keeps it; wParam goes on naming
      // the window first clicked.
      if (w->m_hwndParent) return SendLocal(w->m_hwndParent, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_SETICON: {
      // The old handle is returned and not destroyed, so it remains the caller's to deal with.
      HICON& slot = wParam == ICON_BIG ? w->m_hiconBig : w->m_hiconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return LRESULT(old);
    }
    case WM_GETICON:
      return LRESULT(wParam == ICON_BIG ? w->m_hiconBig : w->m_hiconSmall);
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN:
    case WM_DEVICECHANGE:
      return TRUE;
    case WM_MOUSEACTIVATE:
      return 1;  // MA_ACTIVATE
    case WM_NCHITTEST:
      return 1;  // HTCLIENT
    case WM_QUERYDRAGICON:
      return LRESULT(w->m_pClass ? w->m_pClass->m_hicon : nullptr);
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return CallProc(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

void W95UserRegisterCtlVerb(const char* kszVerb, W95CtlVerbFn pfn) {
  // Registering a name again replaces its earlier function.
  if (kszVerb) S().mapVerbs[kszVerb] = pfn;
}
