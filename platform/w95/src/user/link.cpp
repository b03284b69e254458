// The process's link to the machine's desktop server: connection, requests
// and replies, and the events the server sends (messages from other
// programs, answers of message boxes and menus, window verbs).
#include "user_internal.h"

#include <w95/clock.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

#include <w95/kernel.h>
#if __has_include(<w95/machine.h>)
#include <w95/machine.h>
#define W95_HAVE_RESET_HOOK 1
#endif

namespace w95user {

zUserState& S() {
  static zUserState* s = new zUserState;  // never destroyed: programs may call us from atexit handlers
  return *s;
}

// Real time for the bound of a wait: another program's answer comes in real
// time whatever the machine's clock does.
static uint64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

static void LinkDown() {
  zUserState& s = S();
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.strIn.clear();
  s.setFastPeers.clear();  // a new desktop numbers its programs anew
  s.setAbandoned.clear();
  // Modal loops waiting for the desktop end: boxes get no answer (the caller
  // sees the link down), menus are cancelled.
}

// The desktop went away under a program that had windows on it: its windows
// and tray icons went with it, so the program ends rather than linger without
// them. Its message loops get WM_QUIT (exit code 0) from now on, and it does
// not connect again, so a program started on a new desktop finds no stale
// copy of itself. A program without windows connects again on its next call.
static void LinkLost() {
  zUserState& s = S();
  LinkDown();
  if (!s.aTopLevel.empty()) s.tOrphaned = true;
}

// Reads what the desktop sent. tBlock: wait for the first bytes (at most the
// link's receive time-out), in one call rather than a poll and a read.
static void ReadAvailable(bool tBlock = false) {
  zUserState& s = S();
  char buf[65536];
  for (int flags = tBlock ? 0 : MSG_DONTWAIT;; flags = MSG_DONTWAIT) {
    ssize_t n = ::recv(s.fd, buf, sizeof buf, flags);
    if (n > 0) {
      s.strIn.append(buf, size_t(n));
      if (size_t(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    LinkLost();  // end of stream or error: the desktop went away
    return;
  }
  for (;;) {
    zFrame f;
    w95wire::eParse e = w95wire::TakeFrame(&s.strIn, &f);
    if (e == w95wire::eParse::keNeedMore) break;
    if (e == w95wire::eParse::keBad) {
      LinkLost();
      return;
    }
    if (f.u16Type == w95wire::keReply) {
      if (s.setAbandoned.erase(f.u32Seq)) continue;  // its wait gave up
      s.mapReplies[f.u32Seq] = std::move(f);
    } else if (f.u16Type == w95wire::keEvPeerGone || f.u16Type == w95wire::keEvPostSlow) {
      // Taken at once: the next post to that program must wait for its reply.
      CReader r(f.strPayload);
      u32 cid = r.U32();
      if (!r.Bad()) s.setFastPeers.erase(cid);
    } else {
      s.dqEvents.push_back(std::move(f));
    }
  }
}

bool LinkUp() {
  zUserState& s = S();
  if (s.fd >= 0) return true;
  if (s.tOrphaned) return false;
  int fd = w95wire::ConnectDesktop();
  if (fd < 0) return false;
  // A wait for a reply wakes at least once a second.
  timeval tv{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  s.fd = fd;
  CWriter w;
  w.U32(u32(::getpid()));
  char exe[512] = {};
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string name = n > 0 ? std::string(exe, size_t(n)) : std::string("?");
  size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  w.Str(name).U32(0);
  zFrame r;
  if (!LinkRequest(w95wire::keHello, w, &r)) {
    LinkDown();
    return false;
  }
  CReader rd(r.strPayload);
  u32 cid = rd.U32();
  rd.U32();
  if (rd.Bad() || cid == 0) {
    LinkDown();
    return false;
  }
  s.u32ClientId = cid;
  return true;
}

bool W95UserHaveDesktop() { return LinkUp(); }

void LinkDrain() {
  if (S().fd >= 0) ReadAvailable(false);
}

// A process that switches machines (tests) starts over: no link, no windows,
// no classes of its own, an empty queue. The areas' hooks, the system classes
// and the window verbs stay.
static void ResetUserState() {
  zUserState& s = S();
  LinkDown();
  s.tOrphaned = false;
  s.u32ClientId = 0;
  s.mapReplies.clear();
  s.dqEvents.clear();
  // The other areas free what they keep for each window.
  // Children go before their parents, and each window leaves the table once
  // its hooks have run, as DestroyWindow does.
  std::function<void(HWND)> drop = [&](HWND h) {
    CWindow* w = WindowFromHandle(h);
    if (!w) return;
    std::vector<HWND> kids = w->m_ahwndChildren;
    for (HWND k : kids) drop(k);
    for (auto& hk : s.aHooks)
      if (hk.pfnDestroyed) hk.pfnDestroyed(h);
    s.mapWindows.erase(uintptr_t(h));
  };
  std::vector<HWND> tops = s.aTopLevel;
  for (HWND h : tops) drop(h);
  s.mapWindows.clear();
  s.aTopLevel.clear();
  s.u32NextLocal = 1;
  s.aClasses.erase(std::remove_if(s.aClasses.begin(), s.aClasses.end(), [](auto& c) { return !c->m_tSystem; }),
                   s.aClasses.end());
  s.dqPosted.clear();
  s.dqDeferred.clear();
  s.aPaint.clear();
  s.tQuit = false;
  s.aTimers.clear();
  s.dqRetained.clear();
  s.hwndFocus = s.hwndActive = s.hwndCapture = nullptr;
  std::fill(std::begin(s.au8Keys), std::end(s.au8Keys), 0);
  s.mapBoxAnswers.clear();
  s.mapMenuPicks.clear();
  s.mapMenus.clear();
}

#ifdef W95_HAVE_RESET_HOOK
static struct zResetHook {
  zResetHook() { W95RegisterResetHook(&ResetUserState); }
} s_resetHook;
#endif

u32 LinkSend(u16 u16Type, const CWriter& w, bool tWantReply) {
  zUserState& s = S();
  if (s.fd < 0) return 0;
  u32 seq = 0;
  if (tWantReply) {
    seq = s.u32NextSeq++;
    if (s.u32NextSeq == 0) s.u32NextSeq = 1;
  }
  if (!w95wire::WriteFrame(s.fd, u16Type, 0, seq, w.Data())) {
    // The desktop went away unnoticed (restarted): a program without windows
    // tries one new connection, once.
    LinkLost();
    if (u16Type == w95wire::keHello || !LinkUp() || !w95wire::WriteFrame(s.fd, u16Type, 0, seq, w.Data())) {
      LinkDown();
      return 0;
    }
  }
  return tWantReply ? seq : 1;
}

void LinkPump(int nTimeoutMs) {
  zUserState& s = S();
  pollfd fds[2];
  int n = 0;
  if (s.fd >= 0) fds[n++] = {s.fd, POLLIN, 0};
  int clockFd = W95ClockWatchFd();
  if (clockFd >= 0) fds[n++] = {clockFd, POLLIN, 0};
  if (n == 0) {
    if (nTimeoutMs > 0) ::usleep(useconds_t(nTimeoutMs) * 1000);
    return;
  }
  int r = ::poll(fds, nfds_t(n), nTimeoutMs);
  if (r <= 0) return;
  for (int i = 0; i < n; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == clockFd)
      W95ClockWatchDrain();
    else if (s.fd >= 0)
      ReadAvailable();
  }
}

static void HandleIncomingSend(zFrame& f) {
  CReader r(f.strPayload);
  u32 sendId = r.U32();
  r.U32();  // sender's pid
  w95wire::zMsg m;
  m.Read(r);
  if (r.Bad()) return;
  HWND hwnd = HFrom(m.u32Hwnd);
  std::shared_ptr<std::string> holder;
  WPARAM wp = WPARAM(m.u64WParam);
  LPARAM lp = LPARAM(m.i64LParam);
  // A frame that does not carry what the message points at is answered 0,
  // as a window that does not exist is.
  bool ok = WindowFromHandle(hwnd) && MarshalIn(hwnd, m.u32Msg, &wp, &lp, m.tHasData, m.strData, &holder);
  zUserState& s = S();
  s.aSendStack.push_back({sendId, false});
  ++s.nInSend;
  LRESULT res = ok && WindowFromHandle(hwnd) ? SendLocal(hwnd, m.u32Msg, wp, lp) : 0;
  --s.nInSend;
  bool replied = s.aSendStack.back().second;
  s.aSendStack.pop_back();
  if (replied) return;
  CWriter w;
  w.U32(sendId).I64(res);
  std::string back;
  if (holder && MarshalBack(m.u32Msg, WPARAM(m.u64WParam), holder, &back))
    w.U8(1).Str(back);
  else
    w.U8(0).Str("");
  LinkSend(w95wire::keSendDone, w, false);
}

void ProcessEvents(bool tDispatch) {
  zUserState& s = S();
  // Events are taken in order; sent messages and verbs wait in place while
  // dispatching is not allowed, and everything behind them waits too, so
  // that a program sees each sender's messages in the order they were sent.
  while (!s.dqEvents.empty()) {
    zFrame& front = s.dqEvents.front();
    bool dispatchKind = front.u16Type == w95wire::keEvSend || front.u16Type == w95wire::keEvWindowVerb;
    if (dispatchKind && !tDispatch) return;
    zFrame f = std::move(front);
    s.dqEvents.pop_front();
    CReader r(f.strPayload);
    switch (f.u16Type) {
      case w95wire::keEvSend:
        HandleIncomingSend(f);
        break;
      case w95wire::keEvPost: {
        w95wire::zMsg m;
        m.Read(r);
        if (r.Bad()) break;
        // A window that went meanwhile gets nothing, as its queue went with it.
        if (m.u32Hwnd && !WindowFromHandle(HFrom(m.u32Hwnd))) break;
        std::shared_ptr<std::string> holder;
        WPARAM wp = WPARAM(m.u64WParam);
        LPARAM lp = LPARAM(m.i64LParam);
        if (!MarshalIn(HFrom(m.u32Hwnd), m.u32Msg, &wp, &lp, m.tHasData, m.strData, &holder)) break;
        PostLocal(HFrom(m.u32Hwnd), m.u32Msg, wp, lp, holder);
        break;
      }
      case w95wire::keEvBoxAnswer: {
        u32 id = r.U32();
        i32 b = r.I32();
        if (!r.Bad()) s.mapBoxAnswers[id] = b;
        break;
      }
      case w95wire::keEvMenuPick: {
        u32 id = r.U32();
        u32 cmd = r.U32();
        if (!r.Bad()) s.mapMenuPicks[id] = cmd;
        break;
      }
      case w95wire::keEvWindowVerb: {
        u32 verbId = r.U32();
        u32 hwnd = r.U32();
        std::string verb = r.Str(256);
        u32 n = r.U32();
        std::vector<std::string> args;
        for (u32 i = 0; i < n && !r.Bad() && i < 256; ++i) args.push_back(r.Str());
        if (!r.Bad()) HandleVerb(verbId, HFrom(hwnd), verb, args);
        break;
      }
      default:
        break;
    }
  }
}

void LinkSetWaitLimit(unsigned uMs) { S().uWaitLimitMs = uMs; }
unsigned LinkWaitLimit() { return S().uWaitLimitMs; }
bool LinkTimedOut() { return S().tTimedOut; }

bool LinkWait(u32 u32Seq, zFrame* pReply, bool tDispatch) {
  zUserState& s = S();
  s.tTimedOut = false;
  const unsigned limit = s.uWaitLimitMs;
  const uint64_t end = limit ? MonotonicMs() + limit : 0;
  for (;;) {
    auto it = s.mapReplies.find(u32Seq);
    if (it != s.mapReplies.end()) {
      bool ok = !(it->second.u16Flags & w95wire::kFlagError);
      if (pReply) *pReply = std::move(it->second);
      s.mapReplies.erase(it);
      return ok;
    }
    if (s.fd < 0) return false;
    if (tDispatch) ProcessEvents(true);
    if (s.mapReplies.count(u32Seq)) continue;
    if (s.fd < 0) return false;
    if (!limit) {
      ReadAvailable(true);
      continue;
    }
    uint64_t now = MonotonicMs();
    if (now >= end) {
      s.tTimedOut = true;
      s.setAbandoned.insert(u32Seq);
      return false;
    }
    pollfd p{s.fd, POLLIN, 0};
    if (::poll(&p, 1, int(std::min<uint64_t>(end - now, 1000))) > 0) ReadAvailable(false);
  }
}

bool LinkRequest(u16 u16Type, const CWriter& w, zFrame* pReply) {
  u32 seq = LinkSend(u16Type, w, true);
  if (!seq) return false;
  return LinkWait(seq, pReply, false);
}

bool IsLocalHwnd(HWND hwnd) {
  u32 v = H32(hwnd);
  return S().u32ClientId != 0 && w95wire::ClientOfHwnd(v) == S().u32ClientId &&
         uintptr_t(hwnd) == uintptr_t(v);
}

void NoteWindowState(const CWindow& w, bool tCreate) {
  if (S().fd < 0 || w.m_hwndParent) return;
  w95wire::zWinState st;
  st.u32Hwnd = H32(w.m_hwnd);
  st.u32Owner = H32(w.m_hwndOwner);
  st.u32Style = w.m_dwStyle;
  st.u32ExStyle = w.m_dwExStyle;
  st.u32Id = u32(w.m_nId);
  st.ai32Rect[0] = w.m_rcWindow.left;
  st.ai32Rect[1] = w.m_rcWindow.top;
  st.ai32Rect[2] = w.m_rcWindow.right;
  st.ai32Rect[3] = w.m_rcWindow.bottom;
  st.tVisible = (w.m_dwStyle & WS_VISIBLE) ? 1 : 0;
  st.tIconic = w.m_tIconic ? 1 : 0;
  st.tEnabled = (w.m_dwStyle & WS_DISABLED) ? 0 : 1;
  st.strClass = w.m_pClass ? w.m_pClass->m_strName : "";
  st.strTitle = w.m_strText;
  CWriter wr;
  st.Write(wr);
  LinkSend(tCreate ? w95wire::keWinCreate : w95wire::keWinUpdate, wr, false);
}

}  // namespace w95user

// ---- Sent messages from other programs, seen from the receiver ----

using namespace w95user;

BOOL InSendMessage() { return S().nInSend > 0; }

BOOL ReplyMessage(LRESULT lResult) {
  w95user::zUserState& s = S();
  if (s.aSendStack.empty() || s.aSendStack.back().second) return FALSE;
  s.aSendStack.back().second = true;
  CWriter w;
  w.U32(s.aSendStack.back().first).I64(lResult).U8(0).Str("");
  w95user::LinkSend(w95wire::keSendDone, w, false);
  return TRUE;
}
