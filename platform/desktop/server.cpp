// The desktop server. Single-threaded: one epoll loop over the listening
// socket and every program's connection; every write is buffered and
// non-blocking, so a program that stops reading never holds up the others.
#include "server.h"

#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <sys/epoll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace w95desk {
namespace {

using namespace w95wire;

// Message numbers the server needs to know (it does not include the layer's
// headers: it serves programs, it is not one).
constexpr u32 kWmDeviceChange = 0x0219;
// Mouse messages that OnTrayClick reports to an icon's owner as the lParam of the icon's own
// callback message; the server does not send them as messages in their own right.
constexpr u32 kWmLButtonDown = 0x0201, kWmLButtonUp = 0x0202, kWmLButtonDblClk = 0x0203;
constexpr u32 kWmRButtonDown = 0x0204, kWmRButtonUp = 0x0205;
// Flags of a broadcast as OnBroadcast reads them: the first leaves out the caller's own windows,
// the second makes the server post the message itself instead of just listing the receivers.
constexpr u32 kBsfIgnoreCurrentTask = 0x2, kBsfPostMessage = 0x10;
constexpr u32 kNimAdd = 0, kNimModify = 1, kNimDelete = 2;
// Say which fields of a tray request count. OnTray ignores a field whose bit is not set, so a
// modify that carries only a tip leaves the icon and callback message alone.
constexpr u32 kNifMessage = 1, kNifIcon = 2, kNifTip = 4;
constexpr u32 kMfGrayed = 1, kMfDisabled = 2, kMfSeparator = 0x800, kMfPopup = 0x10;
constexpr size_t kMaxClients = 512;
// Queue disconnects a program once more than this waits for it. It lies well above kPostQueueLimit
// because sends, replies and events are still buffered after posts are refused.
constexpr size_t kMaxOutBuffer = 256u * 1024 * 1024;
// A program that stops reading gets no more posted messages past this, as a
// full message queue refuses them on Windows; its sent messages still come.
constexpr size_t kPostQueueLimit = 32u * 1024 * 1024;
// Posts without a reply go to a program only while less than this waits for
// it, so that the limit above never refuses one (its poster could not know).
constexpr size_t kFastPostLimit = 1024u * 1024;
// Lines kept in memory for keGetLog. Log drops the oldest lines as soon as either this count or
// the byte limit below is passed.
constexpr size_t kMaxLogLines = 20000;
// The log is bounded in bytes too: its memory copy and desktop.log each hold
// at most this much (desktop.log is then renamed desktop.log.1, as the
// changer's log is), and a longer line is cut.
constexpr size_t kMaxLogBytes = 1024u * 1024;
constexpr size_t kMaxLogLine = 4096;
// The pretend screen. keCursorSet clamps the cursor to 0..639 by 0..479, and OnTrayClick places
// the tray icons along its bottom right edge.
constexpr int kScreenCx = 640, kScreenCy = 480;

// One connected program. Its entry lives in m_clients under the descriptor and outlives the
// connection: Drop only marks it dead, and the loop in Run erases it later, so a zClient& held by
// a handler stays valid while other programs come and go.
struct zClient {
  int fd = -1;
  // Zero until the program has said hello. Afterwards it is the number that ClientOfHwnd finds in
  // each of the program's window handles, which is how a message reaches its receiver and how
  // ownership is checked.
  u32 cid = 0;
  u32 pid = 0;
  std::string name = "?";
  // Bytes received but not yet cut into frames, and frames queued but not yet taken by the socket.
  // The size of out is also what the post limits are measured against.
  std::string in, out;
  bool dead = false;
  bool tWaitOut = false;  // the epoll set wakes the server for writing to it
  std::vector<u32> aFastPosters;  // programs told they may post to this one without replies
};

// A window as its program last described it. The server keeps a copy for lookups and lists, and
// does not change the state itself; only the stacking number z is its own.
struct zWin {
  zWinState st;
  u32 cid = 0;
  // Taken from the growing counter m_z when the window is created and again when it comes to the
  // foreground. Raising a window therefore needs no renumbering of the others.
  uint64_t z = 0;  // higher is nearer the top
};

// A tray icon, identified by hwnd and id together, so one window can have several. Its place in
// m_icons, the order of adding, also decides where OnTrayClick puts the cursor.
struct zIcon {
  u32 hwnd = 0, id = 0, flags = 0, cbmsg = 0, cid = 0;
  uint64_t icon = 0;
  std::string tip;
};

// A popup menu that is open in some program, kept so that another program can list it and pick
// from it. The entry goes when an item is picked, when it is cancelled or closed, or when its
// program leaves.
struct zMenuOpen {
  u32 id = 0, cid = 0, owner = 0, flags = 0;
  i32 x = 0, y = 0;
  bool system = false;
  std::vector<zWireMenuItem> items;
};

// A message box waiting for an answer. A box that a rule answers at once is not stored, so m_boxes
// holds just those that need OnBoxAnswer.
struct zBox {
  u32 id = 0, cid = 0, owner = 0, style = 0;
  std::string caption, text;
};

// An automatic answer for message boxes. All conditions must hold for a rule to match, and the
// first rule in m_rules that matches with a usable answer wins.
struct zRule {
  i32 buttons = -1;  // MB_TYPEMASK value, -1 any
  std::string caption, text;  // substrings, case ignored; empty: any
  i32 answer = 0;             // 0: the box's default button
};

// A request passed on to another program whose answer is still awaited. The server numbers the
// forwarded request itself; this entry leads from that number back to the asker (fromCid) and the
// sequence number it is waiting on (fromSeq). toCid is the one program allowed to answer.
struct zPending {
  u32 fromCid = 0, fromSeq = 0, toCid = 0;
};

// The u8 casts matter: std::tolower is undefined for negative values, which a plain char above
// 0x7F may be. An empty needle matches everything, which is how an empty rule text comes to mean
// any.
bool ContainsNoCase(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return true;
  auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                        [](char a, char b) { return std::tolower(u8(a)) == std::tolower(u8(b)); });
  return it != hay.end();
}

std::string Hex(u32 v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

std::string Quote(const std::string& s) { return "\"" + EscapeText(s) + "\""; }

// Button numbers are the Windows IDOK to IDHELP values, 1 to 9. The range check comes first
// because b may come straight from a request, as in OnBoxAnswer.
const char* ButtonName(i32 b) {
  static const char* n[] = {"?", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO", "CLOSE", "HELP"};
  return b >= 0 && b <= 9 ? n[b] : "?";
}

// Buttons of a box type (MB_OK ... MB_RETRYCANCEL).
std::vector<i32> ButtonsOf(u32 style) {
  // The low four bits select the set of buttons, in the order they stand on the box; DefaultButton
  // relies on that order. Unknown types count as a plain OK box, as TypeName also has it.
  switch (style & 0xF) {
    case 0: return {1};
    case 1: return {1, 2};
    case 2: return {3, 4, 5};
    case 3: return {6, 7, 2};
    case 4: return {6, 7};
    case 5: return {4, 2};
    default: return {1};
  }
}

// Bits 8 to 11 give the index of the default button. For style 0x104 the type is 4, so the buttons
// are {6, 7}, and the index is 1: the answer is 7, NO. An index past the last button, as in 0x304,
// falls back to the first, here 6, YES.
i32 DefaultButton(u32 style) {
  std::vector<i32> b = ButtonsOf(style);
  size_t i = (style >> 8) & 0xF;
  return i < b.size() ? b[i] : b[0];
}

const char* TypeName(u32 style) {
  static const char* n[] = {"ok", "okcancel", "abortretryignore", "yesnocancel", "yesno", "retrycancel"};
  u32 t = style & 0xF;
  return t < 6 ? n[t] : "ok";
}

// All state of the desktop, driven either by Run, which serves real connections, or by Feed, which
// hands requests straight to Handle. ReadFrom cuts a program's bytes into frames, Handle
// dispatches each one, and whatever goes out passes through Queue. Nothing is locked, since one
// thread does all the work, and no handler may block. A handler that queues output must expect
// that Queue can drop the receiving program.
class CServer {
 public:
  explicit CServer(const zServerOptions& o) {
    // The rule covers boxes of type 0, with just an OK button, and answers 1, OK. Boxes that ask a
    // real question are still shown. It sits first in the list, so rules added later are tried
    // after it.
    if (o.tAutoOk) m_rules.push_back({0, "", "", 1});
  }
  int Run(std::string* pErr);
  // Runs the requests in the bytes as one program would send them (fuzzing).
  void Feed(const u8* data, size_t size);

 private:
  // plumbing
  void Accept();
  void ReadFrom(zClient& c);
  void Flush(zClient& c);
  void Drop(zClient& c, const char* why);
  void Queue(zClient& c, u16 type, u16 flags, u32 seq, const std::string& payload);
  // A sequence number of 0 means that the sender does not wait for an answer, so nothing is sent
  // back. This holds for errors as well, and handlers can therefore reply without checking seq
  // first.
  void Reply(zClient& c, u32 seq, const CWriter& w) { if (seq) Queue(c, keReply, 0, seq, w.Data()); }
  void ReplyErr(zClient& c, u32 seq, const std::string& why) { if (seq) Queue(c, keReply, kFlagError, seq, why); }
  void Event(u32 cid, u16 type, const CWriter& w);
  zClient* ByCid(u32 cid);
  void Log(const char* kind, const std::string& line);
  std::string Who(u32 cid);
  // requests
  void Handle(zClient& c, const zFrame& f);
  void OnWinState(zClient& c, CReader& r, bool create);
  void OnSend(zClient& c, u32 seq, CReader& r);
  void OnPost(zClient& c, u32 seq, CReader& r);
  void OnBroadcast(zClient& c, u32 seq, CReader& r);
  void OnTray(zClient& c, u32 seq, CReader& r);
  void OnBoxOpen(zClient& c, u32 seq, CReader& r);
  void OnMenuOpen(zClient& c, u32 seq, CReader& r);
  void OnSetForeground(zClient& c, u32 seq, u32 hwnd);
  void OnTrayClick(zClient& c, u32 seq, CReader& r);
  void OnMenuPick(zClient& c, u32 seq, CReader& r);
  void OnBoxAnswer(zClient& c, u32 seq, CReader& r);
  void OnWindowVerb(zClient& c, u32 seq, CReader& r);
  std::string DescribeMsg(const zMsg& m);
  void RemoveWindow(u32 hwnd);

  int m_listen = -1;
  int m_epoll = -1;
  bool m_tStop = false;
  std::map<int, zClient> m_clients;  // by descriptor
  // Leads from a program number to its descriptor. An entry exists from a successful hello until
  // Drop, so a number counts as taken exactly while it is in here.
  std::map<u32, int> m_cidFd;
  u32 m_nextCid = 1;
  std::map<u32, zWin> m_wins;
  // The next stacking number. It only grows, and each value is handed out once, so no two windows
  // share a place.
  uint64_t m_z = 1;
  std::vector<zIcon> m_icons;
  std::vector<zMenuOpen> m_menus;
  std::vector<zBox> m_boxes;
  std::vector<zRule> m_rules;
  // Requests awaiting an answer, by the number the server gave them: messages sent with OnSend and
  // verbs passed on by OnWindowVerb.
  std::map<u32, zPending> m_sends, m_verbs;
  u32 m_nextSend = 1, m_nextVerb = 1, m_nextBox = 1, m_nextMenu = 1;
  u32 m_foreground = 0, m_focus = 0, m_capture = 0;
  i32 m_cursorX = kScreenCx / 2, m_cursorY = kScreenCy / 2;
  std::deque<std::pair<std::string, std::string>> m_log;  // (kind, line)
  size_t m_logBytes = 0;      // of m_log's lines
  FILE* m_logFile = nullptr;
  std::string m_logPath;
  size_t m_logFileBytes = 0;  // of desktop.log
};

// Looks up the number, then the descriptor. It returns null for a number nobody holds and also for
// a program already marked dead, so callers never queue to a closed connection. The result may
// well be the calling program itself.
zClient* CServer::ByCid(u32 cid) {
  auto it = m_cidFd.find(cid);
  if (it == m_cidFd.end()) return nullptr;
  auto c = m_clients.find(it->second);
  return c == m_clients.end() || c->second.dead ? nullptr : &c->second;
}

// Names a program for the log. The name comes from the program, so it is escaped and cannot break
// up a log line. Once the program is dead just its number is left to show, which is why Drop asks
// for the name before anything else.
std::string CServer::Who(u32 cid) {
  zClient* c = ByCid(cid);
  if (!c) return "program#" + std::to_string(cid);
  return EscapeText(c->name) + "(" + std::to_string(c->pid) + ")";
}

// A line of escaped texts cut to kMaxLogLine bytes, never inside an escape.
std::string CutLogLine(const std::string& line) {
  if (line.size() <= kMaxLogLine) return line;
  const char kCut[] = " ... (cut)";
  // The mark takes 10 bytes, so 4086 are left for the text.
  size_t limit = kMaxLogLine - (sizeof kCut - 1), at = 0;
  for (;;) {
    // The size of the next unit: a plain byte is 1, an escape such as \n is 2 and one such as \x41
    // is 4. If \x41 starts at 4084 it would end at 4088, past 4086, so the cut falls at 4084. The
    // loop needs no end check because the line is known to be longer than the limit.
    size_t step = line[at] != '\\' ? 1 : at + 1 < line.size() && line[at + 1] == 'x' ? 4 : 2;
    if (at + step > limit) break;
    at += step;
  }
  return line.substr(0, at) + kCut;
}

void CServer::Log(const char* kind, const std::string& text) {
  std::string line = CutLogLine(text);
  m_log.push_back({kind, line});
  m_logBytes += line.size();
  // A cut line is far smaller than kMaxLogBytes, so this stops at the latest when only the new
  // line remains; the queue cannot run empty here.
  while (m_log.size() > kMaxLogLines || m_logBytes > kMaxLogBytes) {
    m_logBytes -= m_log.front().second.size();
    m_log.pop_front();
  }
  // The new file starts counting from 0, and an older desktop.log.1 is replaced by the rename. If
  // the file cannot be opened again, m_logFile becomes null and logging goes on in memory alone.
  if (m_logFile && m_logFileBytes > kMaxLogBytes) {
    std::fclose(m_logFile);
    ::rename(m_logPath.c_str(), (m_logPath + ".1").c_str());
    m_logFile = std::fopen(m_logPath.c_str(), "a");
    m_logFileBytes = 0;
  }
  if (m_logFile) {
    int n = std::fprintf(m_logFile, "%s: %s\n", kind, line.c_str());
    if (n > 0) m_logFileBytes += size_t(n);
    // Flushed per line, so that the file shows what happened up to the last moment even if the
    // process is killed.
    std::fflush(m_logFile);
  }
}

// The way out for every frame. It tries to send at once and leaves the rest in c.out. Both the
// size check and Flush can end in Drop, so after this call c may be dead, and its windows, icons,
// menus and boxes gone; the zClient itself is still there.
void CServer::Queue(zClient& c, u16 type, u16 flags, u32 seq, const std::string& payload) {
  if (c.dead) return;
  AppendFrame(&c.out, type, flags, seq, payload);
  if (c.out.size() > kMaxOutBuffer) {
    Drop(c, "stopped reading its messages");
    return;
  }
  Flush(c);
}

// Sends a frame that no one asked for, hence sequence number 0. If the program has left, the event
// is silently lost.
void CServer::Event(u32 cid, u16 type, const CWriter& w) {
  if (zClient* c = ByCid(cid)) Queue(*c, type, 0, 0, w.Data());
}

// Sends as much as the socket takes now. On EAGAIN the rest stays in c.out, and Run then asks
// epoll to report when the socket can be written again. MSG_NOSIGNAL makes a closed peer show up
// as an error here; without it SIGPIPE would end the whole desktop.
void CServer::Flush(zClient& c) {
  while (!c.out.empty() && !c.dead) {
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Drop(c, "connection lost");
    return;
  }
}

// Removes a destroyed window along with its tray icons, which could otherwise be clicked with no
// window to receive the message. Ownership is not checked here; the caller does that with
// ClientOfHwnd.
void CServer::RemoveWindow(u32 hwnd) {
  m_wins.erase(hwnd);
  m_icons.erase(std::remove_if(m_icons.begin(), m_icons.end(), [&](const zIcon& i) { return i.hwnd == hwnd; }),
                m_icons.end());
  if (m_foreground == hwnd) m_foreground = 0;
}

// Ends a connection and removes everything the program had on the desktop. It can be reached from
// deep inside a handler through Queue or Flush, so it leaves the entry in m_clients for Run to
// erase. A second call does nothing, which also keeps the descriptor from being closed twice.
void CServer::Drop(zClient& c, const char* why) {
  if (c.dead) return;
  const std::string who = c.cid ? Who(c.cid) : std::string();  // named while it is still connected
  // Set before the cleanup below, so that ByCid and Queue already treat the program as gone while
  // the others are told about it.
  c.dead = true;
  u32 cid = c.cid;
  if (cid) {
    size_t nw = 0;
    for (auto it = m_wins.begin(); it != m_wins.end();)
      if (it->second.cid == cid) {
        if (m_foreground == it->first) m_foreground = 0;
        it = m_wins.erase(it);
        ++nw;
      } else {
        ++it;
      }
    m_icons.erase(std::remove_if(m_icons.begin(), m_icons.end(), [&](const zIcon& i) { return i.cid == cid; }),
                  m_icons.end());
    for (auto& m : m_menus)
      if (m.cid == cid) Log("menu", "menu " + std::to_string(m.id) + " gone with its program");
    m_menus.erase(std::remove_if(m_menus.begin(), m_menus.end(), [&](const zMenuOpen& m) { return m.cid == cid; }),
                  m_menus.end());
    for (auto& b : m_boxes)
      if (b.cid == cid) Log("box", "box " + std::to_string(b.id) + " gone with its program");
    m_boxes.erase(std::remove_if(m_boxes.begin(), m_boxes.end(), [&](const zBox& b) { return b.cid == cid; }),
                  m_boxes.end());
    // Senders waiting on this program get 0; its own waits are forgotten.
    for (auto it = m_sends.begin(); it != m_sends.end();) {
      if (it->second.toCid == cid) {
        if (zClient* s = ByCid(it->second.fromCid)) {
          CWriter w;
          w.I64(0).U8(0).Str("");
          Reply(*s, it->second.fromSeq, w);
        }
        it = m_sends.erase(it);
      } else if (it->second.fromCid == cid) {
        it = m_sends.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = m_verbs.begin(); it != m_verbs.end();) {
      if (it->second.toCid == cid) {
        if (zClient* s = ByCid(it->second.fromCid)) ReplyErr(*s, it->second.fromSeq, "the window's program ended");
        it = m_verbs.erase(it);
      } else if (it->second.fromCid == cid) {
        it = m_verbs.erase(it);
      } else {
        ++it;
      }
    }
    // An ordinary disconnect of a program without windows is not logged; short-lived programs
    // would otherwise fill the log.
    if (nw || std::string(why) != "disconnected")
      Log("program", who + " left (" + why + "), " + std::to_string(nw) + " window(s) removed");
    m_cidFd.erase(cid);
    // Programs that post to it without replies stop doing so.
    CWriter gone;
    gone.U32(cid);
    std::vector<u32> posters = std::move(c.aFastPosters);
    for (u32 p : posters)
      if (zClient* other = ByCid(p)) Queue(*other, keEvPeerGone, 0, 0, gone.Data());
  }
  ::close(c.fd);
}

// Takes every waiting connection until accept4 fails, which on this non-blocking socket is
// normally because none is left. A new client has no number yet and can do nothing but say hello.
void CServer::Accept() {
  for (;;) {
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the credentials of the connecting process, so they do not depend on what
    // it claims. Any other user is turned away, root included, and so is a connection whose
    // credentials cannot be read.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      Log("refused", "a process of another user (uid " + std::to_string(cred.uid) + ") was turned away");
      ::close(fd);
      continue;
    }
    if (m_clients.size() >= kMaxClients) {
      Log("refused", "too many programs connected");
      ::close(fd);
      continue;
    }
    zClient c;
    c.fd = fd;
    c.pid = u32(cred.pid);
    // The kernel may hand out a descriptor number that was closed earlier in the same round, whose
    // dead entry still stands here. Assigning the whole zClient replaces that entry, dead flag and
    // old buffers included.
    m_clients[fd] = std::move(c);
    if (m_epoll >= 0) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.fd = fd;
      ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    }
  }
}

void CServer::ReadFrom(zClient& c) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c.in.append(buf, size_t(n));
      // A short read emptied the socket: no second call to learn so.
      if (size_t(n) < sizeof buf || c.in.size() > 2 * kMaxPayload + 64) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Reached when recv returns 0, meaning the other end has closed, and on any error other than
    // the two kinds handled above.
    Drop(c, "disconnected");
    return;
  }
  for (;;) {
    zFrame f;
    eParse e = TakeFrame(&c.in, &f);
    if (e == eParse::keNeedMore) break;
    // After a bad frame the start of the next one is unknown, so the connection cannot go on.
    if (e == eParse::keBad) {
      Log("refused", "bad frame from " + (c.cid ? Who(c.cid) : "pid " + std::to_string(c.pid)) + ": connection closed");
      Drop(c, "sent a bad frame");
      return;
    }
    Handle(c, f);
    // Handling one frame can drop this very program or stop the server; the frames behind it are
    // then left alone.
    if (c.dead || m_tStop) return;
  }
}

std::string CServer::DescribeMsg(const zMsg& m) {
  std::string s = "msg " + Hex(m.u32Msg) + " wParam " + Hex(u32(m.u64WParam));
  // The data is a Windows device broadcast record: size, type and a reserved word make up the 12
  // byte header. Type 2 is a volume, with the drive mask at offset 12 and the flags at 16. In the
  // mask bit 0 is drive A, so 0x8 means D. The memcpy calls avoid unaligned reads from the
  // string's bytes.
  if (m.u32Msg == kWmDeviceChange && m.tHasData && m.strData.size() >= 12) {
    u32 size = 0, type = 0;
    std::memcpy(&size, m.strData.data(), 4);
    std::memcpy(&type, m.strData.data() + 4, 4);
    if (type == 2 && m.strData.size() >= 20) {
      u32 mask = 0;
      u16 flags = 0;
      std::memcpy(&mask, m.strData.data() + 12, 4);
      std::memcpy(&flags, m.strData.data() + 16, 2);
      s += " volume{size " + std::to_string(size) + " unitmask " + Hex(mask) + " flags " + Hex(flags) + "}";
    } else {
      s += " record{size " + std::to_string(size) + " type " + std::to_string(type) + "}";
    }
  } else if (m.tHasData) {
    s += " data " + std::to_string(m.strData.size()) + " bytes";
  } else {
    s += " lParam " + Hex(u32(m.i64LParam));
  }
  return s;
}

void CServer::OnWinState(zClient& c, CReader& r, bool create) {
  zWinState st;
  st.Read(r);
  // A program may describe only windows whose handles carry its own number. Without this check it
  // could overwrite the entry of a window that belongs to another program.
  if (!r.Ok() || ClientOfHwnd(st.u32Hwnd) != c.cid || !c.cid) {
    Log("refused", "window state with a foreign or bad handle from " + Who(c.cid));
    return;
  }
  auto it = m_wins.find(st.u32Hwnd);
  if (it == m_wins.end()) {
    // An update for an unknown window is dropped, so one that comes after the destroy cannot bring
    // the window back. A create for a known window acts as an update and keeps its place in the
    // stack.
    if (!create) return;
    zWin w;
    w.cid = c.cid;
    w.z = m_z++;
    it = m_wins.emplace(st.u32Hwnd, w).first;
  }
  it->second.st = st;
}

// Forwards a message and leaves the sender waiting. The reply comes later, from keSendDone when
// the receiver has answered or from Drop when it leaves, so the server itself never waits. A send
// without a sequence number is refused, as its result would have nowhere to go.
void CServer::OnSend(zClient& c, u32 seq, CReader& r) {
  zMsg m;
  m.Read(r);
  if (!r.Ok() || !seq) return ReplyErr(c, seq, "malformed send");
  zClient* to = ByCid(ClientOfHwnd(m.u32Hwnd));
  // A message to the caller's own number is also answered 0 and not passed back to it.
  if (!to || to == &c) {
    CWriter w;
    w.I64(0).U8(0).Str("");
    return Reply(c, seq, w);  // no such window: answered 0
  }
  u32 id = m_nextSend++;
  // Skips 0 when the counter wraps round.
  if (!m_nextSend) m_nextSend = 1;
  // Recorded before the message is queued: if queuing drops the receiver, Drop finds this entry
  // and answers the sender.
  m_sends[id] = {c.cid, seq, to->cid};
  CWriter w;
  w.U32(id).U32(c.pid);
  m.Write(w);
  Queue(*to, keEvSend, 0, 0, w.Data());
}

// Passes on a message without waiting for its result. Only the program number in the handle is
// checked, not whether the window exists. The reply carries two bytes: that the post was accepted,
// and whether the poster may leave out sequence numbers for this receiver from now on.
void CServer::OnPost(zClient& c, u32 seq, CReader& r) {
  zMsg m;
  m.Read(r);
  if (!r.Ok()) return ReplyErr(c, seq, "malformed post");
  zClient* to = ByCid(ClientOfHwnd(m.u32Hwnd));
  if (!to) {
    // A post without a reply crossed its receiver's exit: nobody to tell but the log.
    if (!seq) Log("refused", "post from " + Who(c.cid) + " to " + Hex(m.u32Hwnd) + ": its program left");
    return ReplyErr(c, seq, "no such window");
  }
  // Measured before the new message is added, so the post that crosses the limit is still accepted
  // and the next one is refused.
  if (to->out.size() > kPostQueueLimit) {
    Log("refused", "post to " + Who(to->cid) + ": its queue is full");
    return ReplyErr(c, seq, "the receiver's queue is full");
  }
  bool fast = to->out.size() < kFastPostLimit;
  // A poster using the fast way has met a backlog of 1 MB or more. It is told to ask for replies
  // again, while this message is still delivered.
  if (!seq && !fast) {
    CWriter slow;
    slow.U32(to->cid);
    Queue(c, keEvPostSlow, 0, 0, slow.Data());
  }
  // The poster goes on at once; the receiver's copy follows.
  if (seq && fast && std::find(to->aFastPosters.begin(), to->aFastPosters.end(), c.cid) == to->aFastPosters.end())
    to->aFastPosters.push_back(c.cid);
  CWriter ok;
  ok.U8(1).U8(fast ? 1 : 0);
  Reply(c, seq, ok);
  CWriter w;
  m.Write(w);
  Queue(*to, keEvPost, 0, 0, w.Data());
}

// Finds the top-level windows a broadcast is meant for and replies with 1, their number and their
// handles, topmost first. The server delivers the message only when kBsfPostMessage is set;
// otherwise the list is all the caller gets.
void CServer::OnBroadcast(zClient& c, u32 seq, CReader& r) {
  u32 flags = r.U32();
  r.U32();  // recipients: applications
  zMsg m;
  m.Read(r);
  if (!r.Ok()) return ReplyErr(c, seq, "malformed broadcast");
  std::vector<std::pair<uint64_t, u32>> order;
  for (auto& [h, w] : m_wins) {
    if (w.st.u32Parent) continue;
    if ((flags & kBsfIgnoreCurrentTask) && w.cid == c.cid) continue;
    order.push_back({w.z, h});
  }
  // Sorting through reverse iterators puts the highest z first. Since z values differ, the handle
  // in the pair does not affect the order.
  std::sort(order.rbegin(), order.rend());
  CWriter out;
  out.I32(1).U32(u32(order.size()));
  for (auto& [z, h] : order) out.U32(h);
  if (flags & kBsfPostMessage) {
    for (auto& [z, h] : order) {
      zClient* to = ByCid(m_wins[h].cid);
      if (!to || to->out.size() > kPostQueueLimit) continue;
      zMsg copy = m;
      copy.u32Hwnd = h;
      CWriter w;
      copy.Write(w);
      Queue(*to, keEvPost, 0, 0, w.Data());
    }
  }
  Log("broadcast", "from " + Who(c.cid) + ": " + DescribeMsg(m) + " flags " + Hex(flags) +
                       ((flags & kBsfPostMessage) ? " posted to " : " sent to ") + std::to_string(order.size()) +
                       " window(s)");
  Reply(c, seq, out);
}

void CServer::OnTray(zClient& c, u32 seq, CReader& r) {
  u32 op = r.U32(), hwnd = r.U32(), id = r.U32(), flags = r.U32(), cbmsg = r.U32();
  uint64_t icon = r.U64();
  std::string tip = r.Str(64);
  // The limit on op also guards the ops table below, which it indexes. As with windows, the handle
  // must carry the caller's own number.
  if (!r.Ok() || op > kNimDelete || ClientOfHwnd(hwnd) != c.cid) return ReplyErr(c, seq, "malformed tray request");
  auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const zIcon& i) { return i.hwnd == hwnd && i.id == id; });
  bool ok = false;
  // Adding an icon that exists, or changing or deleting one that does not, leaves ok false. The
  // caller then gets a normal reply of 0, not an error; errors are kept for malformed requests.
  if (op == kNimAdd && it == m_icons.end()) {
    zIcon i;
    i.hwnd = hwnd;
    i.id = id;
    i.cid = c.cid;
    i.flags = flags;
    if (flags & kNifMessage) i.cbmsg = cbmsg;
    if (flags & kNifIcon) i.icon = icon;
    if (flags & kNifTip) i.tip = tip;
    m_icons.push_back(i);
    ok = true;
  } else if (op == kNimModify && it != m_icons.end()) {
    // Flags add up over the icon's life. An icon added with just a message (1) and later modified
    // with just a tip (4) ends with 5, so OnTrayClick still finds its callback message.
    it->flags |= flags;
    if (flags & kNifMessage) it->cbmsg = cbmsg;
    if (flags & kNifIcon) it->icon = icon;
    if (flags & kNifTip) it->tip = tip;
    ok = true;
  } else if (op == kNimDelete && it != m_icons.end()) {
    m_icons.erase(it);
    ok = true;
  }
  static const char* ops[] = {"add", "modify", "delete"};
  Log("tray", std::string(ops[op]) + " icon " + std::to_string(id) + " of window " + Hex(hwnd) + " by " +
                  Who(c.cid) + (tip.empty() ? "" : " tip " + Quote(tip)) + (ok ? "" : " refused"));
  CWriter w;
  w.U8(ok ? 1 : 0);
  Reply(c, seq, w);
}

// Opens a message box and replies at once with its number and an answer. A nonzero answer means a
// rule has decided it; 0 means the box is now shown and the answer will follow as a keEvBoxAnswer
// event.
void CServer::OnBoxOpen(zClient& c, u32 seq, CReader& r) {
  zBox b;
  b.owner = r.U32();
  b.style = r.U32();
  b.caption = r.Str(4096);
  b.text = r.Str(65536);
  if (!r.Ok()) return ReplyErr(c, seq, "malformed message box");
  b.id = m_nextBox++;
  b.cid = c.cid;
  std::string desc = "box " + std::to_string(b.id) + " from " + Who(c.cid) + " [" + TypeName(b.style) + " style " +
                     Hex(b.style) + "] caption " + Quote(b.caption) + " text " + Quote(b.text);
  for (size_t i = 0; i < m_rules.size(); ++i) {
    const zRule& ru = m_rules[i];
    if (ru.buttons >= 0 && u32(ru.buttons) != (b.style & 0xF)) continue;
    if (!ContainsNoCase(b.caption, ru.caption) || !ContainsNoCase(b.text, ru.text)) continue;
    i32 ans = ru.answer ? ru.answer : DefaultButton(b.style);
    std::vector<i32> ok = ButtonsOf(b.style);
    // A rule whose answer the box does not offer is passed over and the next one tried. A rule for
    // any box that answers 6, YES, thus leaves an OK box (button 1 only) to later rules, or to be
    // shown.
    if (std::find(ok.begin(), ok.end(), ans) == ok.end()) continue;
    Log("box", desc + " answered " + ButtonName(ans) + " by rule " + std::to_string(i + 1));
    CWriter w;
    w.U32(b.id).I32(ans);
    return Reply(c, seq, w);
  }
  Log("box", desc + " shown");
  m_boxes.push_back(b);
  CWriter w;
  w.U32(b.id).I32(0);
  Reply(c, seq, w);
}

void CServer::OnMenuOpen(zClient& c, u32 seq, CReader& r) {
  zMenuOpen m;
  m.owner = r.U32();
  m.x = r.I32();
  m.y = r.I32();
  m.flags = r.U32();
  m.system = r.U8() != 0;
  u32 n = r.U32();
  // The count comes from the request, so it is limited before anything is read by it. The loop
  // also stops at the first bad read, and a damaged menu is refused as a whole.
  if (n > 4096) r.SetBad();
  for (u32 i = 0; i < n && !r.Bad(); ++i) {
    zWireMenuItem it;
    it.u32Flags = r.U32();
    it.u32Id = r.U32();
    it.u32Depth = r.U32();
    it.strText = r.Str(1024);
    m.items.push_back(it);
  }
  if (!r.Ok()) return ReplyErr(c, seq, "malformed menu");
  m.id = m_nextMenu++;
  m.cid = c.cid;
  std::string items;
  for (auto& it : m.items)
    items += (it.u32Flags & kMfSeparator) ? std::string(" |") : " " + std::to_string(it.u32Id) + ":" + Quote(it.strText);
  Log("menu", "menu " + std::to_string(m.id) + " opened by " + Who(c.cid) + (m.system ? " (system menu)" : "") +
                  " at " + std::to_string(m.x) + "," + std::to_string(m.y) + ":" + items);
  // Moved into the list, so m is not to be read after this; the reply takes the number from the
  // stored copy.
  m_menus.push_back(std::move(m));
  CWriter w;
  w.U32(m_menus.back().id);
  Reply(c, seq, w);
}

// Makes a window the foreground one and raises it. The programs concerned are told through window
// verbs, except the caller, which gets the previous foreground window as its reply. The verbs
// carry number 0, so no answer to them is expected.
void CServer::OnSetForeground(zClient& c, u32 seq, u32 hwnd) {
  auto it = m_wins.find(hwnd);
  u32 owner = ClientOfHwnd(hwnd);
  // A handle missing from m_wins is accepted as long as the program it belongs to is connected;
  // there is then nothing to raise.
  if (it == m_wins.end() && !ByCid(owner)) return ReplyErr(c, seq, "no such window");
  u32 prev = m_foreground;
  u32 prevOwner = ClientOfHwnd(prev);
  m_foreground = hwnd;
  if (it != m_wins.end()) it->second.z = m_z++;
  if (prev && prevOwner != owner && prevOwner != c.cid) {
    CWriter w;
    w.U32(0).U32(prev).Str("__deactivate").U32(0);
    Event(prevOwner, keEvWindowVerb, w);
  }
  if (owner != c.cid) {
    CWriter w;
    w.U32(0).U32(hwnd).Str("__activate").U32(0);
    Event(owner, keEvWindowVerb, w);
  }
  CWriter w;
  w.U32(prev);
  Reply(c, seq, w);
}

// Plays a mouse click on a tray icon for another program, for instance a test. The owner gets what
// the Windows tray would post: its own callback message, with the icon's id in wParam and the
// mouse message in lParam.
void CServer::OnTrayClick(zClient& c, u32 seq, CReader& r) {
  u32 hwnd = r.U32(), id = r.U32();
  u8 kind = r.U8();
  if (!r.Ok() || kind > 2) return ReplyErr(c, seq, "malformed tray click");
  auto it = std::find_if(m_icons.begin(), m_icons.end(), [&](const zIcon& i) { return i.hwnd == hwnd && i.id == id; });
  if (it == m_icons.end()) return ReplyErr(c, seq, "no such tray icon");
  if (!(it->flags & kNifMessage) || !it->cbmsg) return ReplyErr(c, seq, "the icon has no callback message");
  size_t index = size_t(it - m_icons.begin());
  // Puts the cursor on the icon, so that an owner who asks for the position, say to open a menu
  // there, gets a fitting one. Icons count from the right, 24 pixels apart: the first is at x 616,
  // the second at 592, both at y 468.
  m_cursorX = kScreenCx - 24 * i32(index + 1);
  m_cursorY = kScreenCy - 12;
  std::vector<u32> seqMsgs;
  if (kind == 0) seqMsgs = {kWmLButtonDown, kWmLButtonUp};
  if (kind == 1) seqMsgs = {kWmRButtonDown, kWmRButtonUp};
  // As on Windows, a double click starts with a complete single click, and its second press
  // arrives as the double click message.
  if (kind == 2) seqMsgs = {kWmLButtonDown, kWmLButtonUp, kWmLButtonDblClk, kWmLButtonUp};
  for (u32 mouse : seqMsgs) {
    zMsg m;
    m.u32Hwnd = hwnd;
    m.u32Msg = it->cbmsg;
    m.u64WParam = id;
    m.i64LParam = mouse;
    CWriter w;
    m.Write(w);
    Event(it->cid, keEvPost, w);
  }
  static const char* kinds[] = {"left", "right", "double"};
  Log("tray", std::string(kinds[kind]) + " click on icon " + std::to_string(id) + " of window " + Hex(hwnd));
  CWriter w;
  w.U8(1);
  Reply(c, seq, w);
}

// Picks an item in an open menu for its owner, or cancels the menu when cmd is 0. Menu number 0
// stands for the one opened last. A refused pick leaves the menu open, so the caller can try
// another item.
void CServer::OnMenuPick(zClient& c, u32 seq, CReader& r) {
  u32 menuId = r.U32(), cmd = r.U32();
  if (!r.Ok()) return ReplyErr(c, seq, "malformed pick");
  // Must come before the lookup, as end() - 1 needs at least one element.
  if (m_menus.empty()) return ReplyErr(c, seq, "no menu is open");
  auto it = menuId ? std::find_if(m_menus.begin(), m_menus.end(), [&](const zMenuOpen& m) { return m.id == menuId; })
                   : m_menus.end() - 1;
  if (it == m_menus.end()) return ReplyErr(c, seq, "no such menu");
  std::string text;
  if (cmd) {
    auto item = std::find_if(it->items.begin(), it->items.end(), [&](const zWireMenuItem& i) {
      // Separators and items that open a submenu cannot be picked, whatever id they carry; they
      // are passed over, so a real item with the same id is still found.
      return i.u32Id == cmd && !(i.u32Flags & (kMfSeparator | kMfPopup));
    });
    if (item == it->items.end()) return ReplyErr(c, seq, "the menu has no item " + std::to_string(cmd));
    if (item->u32Flags & (kMfGrayed | kMfDisabled))
      return ReplyErr(c, seq, "item " + std::to_string(cmd) + " " + Quote(item->strText) + " is grayed");
    text = item->strText;
  }
  CWriter w;
  w.U32(it->id).U32(cmd);
  Event(it->cid, keEvMenuPick, w);
  Log("menu", "menu " + std::to_string(it->id) + (cmd ? ": picked " + std::to_string(cmd) + " " + Quote(text)
                                                       : std::string(": cancelled")));
  m_menus.erase(it);
  CWriter ok;
  ok.U8(1);
  Reply(c, seq, ok);
}

// Presses a button of a shown message box. Box number 0 means the one shown last, and button 0 its
// default button. A button the box does not have is refused, and the box stays.
void CServer::OnBoxAnswer(zClient& c, u32 seq, CReader& r) {
  u32 boxId = r.U32();
  i32 button = r.I32();
  if (!r.Ok()) return ReplyErr(c, seq, "malformed answer");
  if (m_boxes.empty()) return ReplyErr(c, seq, "no message box is shown");
  auto it = boxId ? std::find_if(m_boxes.begin(), m_boxes.end(), [&](const zBox& b) { return b.id == boxId; })
                  : m_boxes.end() - 1;
  if (it == m_boxes.end()) return ReplyErr(c, seq, "no such message box");
  if (button == 0) button = DefaultButton(it->style);
  std::vector<i32> ok = ButtonsOf(it->style);
  if (std::find(ok.begin(), ok.end(), button) == ok.end())
    return ReplyErr(c, seq, std::string("the box has no ") + ButtonName(button) + " button");
  CWriter w;
  w.U32(it->id).I32(button);
  Event(it->cid, keEvBoxAnswer, w);
  Log("box", "box " + std::to_string(it->id) + " answered " + ButtonName(button));
  m_boxes.erase(it);
  CWriter okw;
  okw.U8(1);
  Reply(c, seq, okw);
}

// Passes a verb with its arguments to the program that owns the window. The verb's meaning is left
// to that program, and so is the check whether the window exists. The caller's reply comes through
// keVerbDone, or as an error when the program leaves first.
void CServer::OnWindowVerb(zClient& c, u32 seq, CReader& r) {
  u32 hwnd = r.U32();
  std::string verb = r.Str(256);
  u32 n = r.U32();
  std::vector<std::string> args;
  if (n > 256) r.SetBad();
  for (u32 i = 0; i < n && !r.Bad(); ++i) args.push_back(r.Str());
  if (!r.Ok() || verb.empty()) return ReplyErr(c, seq, "malformed window verb");
  zClient* to = ByCid(ClientOfHwnd(hwnd));
  if (!to) return ReplyErr(c, seq, "no such window");
  // With no one waiting the number stays 0 and nothing is recorded. Real numbers skip 0, so a
  // keVerbDone for such a verb finds no entry and is ignored.
  u32 id = 0;
  if (seq) {
    id = m_nextVerb++;
    if (!m_nextVerb) m_nextVerb = 1;
    m_verbs[id] = {c.cid, seq, to->cid};
  }
  CWriter w;
  w.U32(id).U32(hwnd).Str(verb).U32(u32(args.size()));
  for (auto& a : args) w.Str(a);
  Queue(*to, keEvWindowVerb, 0, 0, w.Data());
}

// Carries out one request. Each case reads its fields in the order the sender wrote them and
// checks r.Ok() before acting on them. Requests that have no answer in the protocol, such as
// updates and notes, return without a reply even when malformed.
void CServer::Handle(zClient& c, const zFrame& f) {
  CReader r(f.strPayload);
  u32 seq = f.u32Seq;
  if (!c.cid && f.u16Type != keHello) return ReplyErr(c, seq, "say hello first");
  switch (f.u16Type) {
    case keHello: {
      r.U32();  // the pid it says; the peer credentials tell the truth
      std::string name = r.Str(256);
      u32 want = r.U32();  // a program coming back after a restart of the desktop asks for its number
      if (!r.Ok() || c.cid) return ReplyErr(c, seq, "malformed hello");
      u32 cid = 0;
      // The wish is granted only if the number is in range and free; otherwise the program gets
      // another one and must take the number from the reply. Getting the old number back matters
      // because its window handles contain it.
      if (want && want <= kMaxClientId && !m_cidFd.count(want)) cid = want;
      for (u32 i = 0; i < kMaxClientId && !cid; ++i) {
        u32 cand = m_nextCid;
        // Runs through 1 to kMaxClientId and back to 1, never 0. Going round in a circle keeps a
        // number that has just been freed from being given at once to another program, which old
        // handles would then reach.
        m_nextCid = m_nextCid % kMaxClientId + 1;
        if (!m_cidFd.count(cand)) cid = cand;
      }
      if (!cid) return ReplyErr(c, seq, "no room for another program");
      c.cid = cid;
      c.name = name.empty() ? "?" : name;
      m_cidFd[cid] = c.fd;
      CWriter w;
      w.U32(cid).U32(u32(::getpid()));
      return Reply(c, seq, w);
    }
    case keWinCreate:
    case keWinUpdate:
      return OnWinState(c, r, f.u16Type == keWinCreate);
    case keWinDestroy: {
      u32 h = r.U32();
      // A handle of another program is ignored without a reply or a log line.
      if (r.Ok() && ClientOfHwnd(h) == c.cid) RemoveWindow(h);
      return;
    }
    case keFindWindow: {
      u8 hasClass = r.U8();
      std::string cls = r.Str(256);
      u8 hasTitle = r.U8();
      std::string title = r.Str(4096);
      if (!r.Ok()) return ReplyErr(c, seq, "malformed find");
      u32 best = 0;
      uint64_t bestZ = 0;
      for (auto& [h, w] : m_wins) {
        if (w.st.u32Parent) continue;
        if (hasClass && ::strcasecmp(w.st.strClass.c_str(), cls.c_str()) != 0) continue;
        if (hasTitle && ::strcasecmp(w.st.strTitle.c_str(), title.c_str()) != 0) continue;
        // Of several matching windows the topmost one wins, whatever the order of the map. A
        // result of 0 means that none matched.
        if (w.z >= bestZ) best = h, bestZ = w.z;
      }
      CWriter w;
      w.U32(best);
      return Reply(c, seq, w);
    }
    case keWinInfo: {
      u32 h = r.U32();
      if (!r.Ok()) return ReplyErr(c, seq, "malformed info");
      CWriter w;
      auto it = m_wins.find(h);
      if (it == m_wins.end()) {
        w.U8(0);
      } else {
        w.U8(1);
        it->second.st.Write(w);
        zClient* o = ByCid(it->second.cid);
        w.U32(o ? o->pid : 0);
      }
      return Reply(c, seq, w);
    }
    case keSend: return OnSend(c, seq, r);
    case kePost: return OnPost(c, seq, r);
    case keBroadcast: return OnBroadcast(c, seq, r);
    case keTray: return OnTray(c, seq, r);
    case keBoxOpen: return OnBoxOpen(c, seq, r);
    case keMenuOpen: return OnMenuOpen(c, seq, r);
    case keMenuClose: {
      u32 id = r.U32();
      auto it = std::find_if(m_menus.begin(), m_menus.end(), [&](const zMenuOpen& m) { return m.id == id; });
      // A menu that is already gone is no error: the close may cross a pick that has just removed
      // it.
      if (r.Ok() && it != m_menus.end() && it->cid == c.cid) {
        Log("menu", "menu " + std::to_string(id) + " closed by its program");
        m_menus.erase(it);
      }
      return;
    }
    case keSetForeground: {
      u32 h = r.U32();
      if (!r.Ok()) return ReplyErr(c, seq, "malformed foreground");
      return OnSetForeground(c, seq, h);
    }
    case keGetForeground: {
      CWriter w;
      w.U32(m_foreground);
      return Reply(c, seq, w);
    }
    case keNote: {
      u8 what = r.U8();
      u32 h = r.U32();
      if (!r.Ok()) return;
      if (what == 1) m_focus = h;
      if (what == 2) m_capture = h;
      return;
    }
    case keCursorGet: {
      CWriter w;
      w.I32(m_cursorX).I32(m_cursorY);
      return Reply(c, seq, w);
    }
    case keCursorSet: {
      i32 x = r.I32(), y = r.I32();
      if (r.Ok()) m_cursorX = std::clamp(x, 0, kScreenCx - 1), m_cursorY = std::clamp(y, 0, kScreenCy - 1);
      return;
    }
    case keLog: {
      std::string kind = r.Str(32), text = r.Str(8192);
      if (!r.Ok()) return;
      // Programs may use just these kinds. Anything else becomes a note, so a program cannot write
      // lines that look like the server's own, such as "tray" or "refused".
      if (kind != "help" && kind != "exit") kind = "note";
      Log(kind.c_str(), Who(c.cid) + ": " + EscapeText(text, false));
      return;
    }
    case keSendDone: {
      u32 id = r.U32();
      int64_t res = r.I64();
      u8 has = r.U8();
      std::string data = r.Str(kMaxPayload);
      auto it = m_sends.find(id);
      // Only the program the message went to may answer it. An unknown number is normal: the
      // sender may have left in the meantime, and Drop then forgot its waits.
      if (!r.Ok() || it == m_sends.end() || it->second.toCid != c.cid) return;
      if (zClient* s = ByCid(it->second.fromCid)) {
        CWriter w;
        w.I64(res).U8(has).Str(data);
        Reply(*s, it->second.fromSeq, w);
      }
      m_sends.erase(it);
      return;
    }
    case keVerbDone: {
      u32 id = r.U32();
      i32 rc = r.I32();
      std::string out = r.Str(kMaxPayload);
      auto it = m_verbs.find(id);
      if (!r.Ok() || it == m_verbs.end() || it->second.toCid != c.cid) return;
      if (zClient* s = ByCid(it->second.fromCid)) {
        CWriter w;
        w.I32(rc).Str(out);
        Reply(*s, it->second.fromSeq, w);
      }
      m_verbs.erase(it);
      return;
    }
    // Needs no action, but is listed so that it does not end up as an unknown request in the log.
    case keBoxDone: return;
    case keListWindows: {
      u8 all = r.U8();
      if (!r.Ok()) return ReplyErr(c, seq, "malformed list");
      // Pointers to the map's entries, so that sorting does not copy the window states. They hold
      // because nothing changes m_wins before the reply is written.
      std::vector<const std::pair<const u32, zWin>*> v;
      for (auto& e : m_wins)
        if (all || !e.second.st.u32Parent) v.push_back(&e);
      std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->second.z > b->second.z; });
      CWriter w;
      w.U32(u32(v.size()));
      for (auto* e : v) {
        e->second.st.Write(w);
        zClient* o = ByCid(e->second.cid);
        w.U32(o ? o->pid : 0).Str(o ? o->name : "?");
      }
      return Reply(c, seq, w);
    }
    case keListTray: {
      CWriter w;
      w.U32(u32(m_icons.size()));
      for (auto& i : m_icons) {
        zClient* o = ByCid(i.cid);
        w.U32(i.hwnd).U32(i.id).U32(i.cbmsg).U64(i.icon).U32(o ? o->pid : 0).Str(i.tip);
      }
      return Reply(c, seq, w);
    }
    case keListMenus: {
      CWriter w;
      w.U32(u32(m_menus.size()));
      for (auto& m : m_menus) {
        zClient* o = ByCid(m.cid);
        w.U32(m.id).U32(m.owner).U32(o ? o->pid : 0).I32(m.x).I32(m.y).U32(m.flags).U8(m.system).U32(u32(m.items.size()));
        for (auto& it : m.items) w.U32(it.u32Flags).U32(it.u32Id).U32(it.u32Depth).Str(it.strText);
      }
      return Reply(c, seq, w);
    }
    case keListBoxes: {
      CWriter w;
      w.U32(u32(m_boxes.size()));
      for (auto& b : m_boxes) {
        zClient* o = ByCid(b.cid);
        w.U32(b.id).U32(b.owner).U32(o ? o->pid : 0).U32(b.style).Str(b.caption).Str(b.text);
      }
      return Reply(c, seq, w);
    }
    case keTrayClick: return OnTrayClick(c, seq, r);
    case keMenuPick: return OnMenuPick(c, seq, r);
    case keBoxAnswer: return OnBoxAnswer(c, seq, r);
    case keGetLog: {
      std::string kind = r.Str(32);
      if (!r.Ok()) return ReplyErr(c, seq, "malformed log request");
      std::string text;
      for (auto& [k, line] : m_log)
        if (kind.empty() || kind == "all" || k == kind) text += k + ": " + line + "\n";
      CWriter w;
      w.Str(text);
      return Reply(c, seq, w);
    }
    case keRuleAdd: {
      zRule ru;
      ru.buttons = r.I32();
      ru.caption = r.Str(1024);
      ru.text = r.Str(4096);
      ru.answer = r.I32();
      // Buttons must be -1 or a type from 0 to 5, and the answer 0 or a button from 1 to 9.
      // Whether the answer suits a box is decided for each box in OnBoxOpen.
      if (!r.Ok() || ru.buttons < -1 || ru.buttons > 5 || ru.answer < 0 || ru.answer > 9)
        return ReplyErr(c, seq, "malformed rule");
      m_rules.push_back(ru);
      Log("rule", "rule " + std::to_string(m_rules.size()) + " added by " + Who(c.cid));
      CWriter w;
      w.U8(1);
      return Reply(c, seq, w);
    }
    case keRuleList: {
      std::string text;
      for (size_t i = 0; i < m_rules.size(); ++i) {
        const zRule& ru = m_rules[i];
        text += std::to_string(i + 1) + ": boxes " + (ru.buttons < 0 ? "any" : TypeName(u32(ru.buttons))) +
                (ru.caption.empty() ? "" : " caption~" + Quote(ru.caption)) +
                (ru.text.empty() ? "" : " text~" + Quote(ru.text)) + " -> " +
                (ru.answer ? ButtonName(ru.answer) : "default button") + "\n";
      }
      CWriter w;
      w.Str(text);
      return Reply(c, seq, w);
    }
    case keRuleClear: {
      // Also removes the rule that the tAutoOk option put in at the start, so plain OK boxes are
      // shown again.
      m_rules.clear();
      CWriter w;
      w.U8(1);
      return Reply(c, seq, w);
    }
    case keStatus: {
      size_t programs = 0;
      for (auto& [fd, cl] : m_clients)
        if (!cl.dead && cl.cid) ++programs;
      CWriter w;
      w.U32(u32(::getpid())).U32(u32(programs)).U32(u32(m_wins.size())).U32(u32(m_icons.size()));
      w.U32(u32(m_menus.size())).U32(u32(m_boxes.size()));
      return Reply(c, seq, w);
    }
    case keStop: {
      Log("desktop", "stop requested by " + Who(c.cid));
      CWriter w;
      w.U8(1);
      Reply(c, seq, w);
      m_tStop = true;
      return;
    }
    case keWindowVerb: return OnWindowVerb(c, seq, r);
    default:
      Log("refused", "unknown request " + std::to_string(f.u16Type) + " from " + Who(c.cid));
      return ReplyErr(c, seq, "unknown request");
  }
}

// Sets up the machine's desktop folder, lock, socket and log, then serves until it is stopped.
// Returns 0 after a normal end, 1 when the setup fails and 3 when the lock cannot be taken; *pErr
// is set in the last two cases. The folder above the desktop's must already exist and is not
// created.
int CServer::Run(std::string* pErr) {
  std::string dir = DesktopDir();
  std::string machine = dir.substr(0, dir.rfind('/'));
  struct stat st{};
  if (::stat(machine.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *pErr = "no machine folder " + machine;
    return 1;
  }
  ::mkdir(dir.c_str(), 0700);
  // An mkdir that fails because the folder exists is fine. The chmod then catches a folder that
  // could not be made, and closes an existing one to other users.
  if (::chmod(dir.c_str(), 0700) != 0) {
    *pErr = "cannot make " + dir;
    return 1;
  }
  std::string lockPath = dir + "/desktop.lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The lock belongs to the open descriptor, so the kernel releases it when the process ends, even
  // after a crash. It has to be held before the socket is unlinked below, or a second start would
  // take away the socket of a running desktop.
  if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    *pErr = "a desktop already runs on this machine";
    if (lockFd >= 0) ::close(lockFd);
    return 3;
  }
  std::string sock = SocketPath();
  ::unlink(sock.c_str());
  m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string bindPath = sock;
  int dirfd = -1;
  // A Unix socket address has room for 108 bytes on Linux, including the closing zero. A longer
  // path is reached through the open folder's entry in /proc/self/fd, which is short however deep
  // the folder lies.
  if (bindPath.size() >= sizeof sa.sun_path) {
    dirfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bindPath = "/proc/self/fd/" + std::to_string(dirfd) + "/desktop.sock";
  }
  std::memcpy(sa.sun_path, bindPath.c_str(), std::min(bindPath.size() + 1, sizeof sa.sun_path));
  // Mask 0177 leaves mode 0600 for the socket file, from the moment bind creates it. The mask
  // holds for the whole process, hence the return to the old one right afterwards.
  mode_t old = ::umask(0177);
  int rc = ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::umask(old);
  if (dirfd >= 0) ::close(dirfd);
  if (rc != 0 || ::listen(m_listen, 64) != 0) {
    *pErr = "cannot listen on " + sock + ": " + std::strerror(errno);
    ::close(lockFd);
    return 1;
  }
  // The inode number identifies this desktop's own socket file. The check in the loop and the
  // cleanup at the end compare against it.
  struct stat sockSt{};
  ::stat(sock.c_str(), &sockSt);
  m_logPath = dir + "/desktop.log";
  m_logFile = std::fopen(m_logPath.c_str(), "a");
  struct stat logSt{};
  // A log left by an earlier run is appended to, so its size counts towards the limit.
  if (m_logFile && ::fstat(::fileno(m_logFile), &logSt) == 0) m_logFileBytes = size_t(logSt.st_size);
  if (FILE* pf = std::fopen((dir + "/desktop.pid").c_str(), "w")) {
    std::fprintf(pf, "%d\n", int(::getpid()));
    std::fclose(pf);
  }
  Log("desktop", "started, pid " + std::to_string(::getpid()));
  // One epoll set for the listening socket and every connection: a wait costs
  // the same whatever the number of programs, and nothing is set up per wait.
  m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) {
    *pErr = std::string("cannot wait on the socket: ") + std::strerror(errno);
    ::close(m_listen);
    ::close(lockFd);
    return 1;
  }
  epoll_event lev{};
  lev.events = EPOLLIN;
  lev.data.fd = m_listen;
  ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &lev);
  time_t lastCheck = ::time(nullptr);
  // A test machine names the test process that owns it: its desktop ends with
  // that process, however the process ended, so nothing of a killed test runs on.
  pid_t owner = 0;
  if (const char* kszOwner = std::getenv("W95_OWNER_PID")) owner = pid_t(std::strtol(kszOwner, nullptr, 10));
  epoll_event evs[64];
  while (!m_tStop) {
    // Waits at most a second, so the checks at the end of the loop run even when no program does
    // anything. An interrupted wait gives -1, and the loop over the events is then skipped.
    int n = ::epoll_wait(m_epoll, evs, 64, 1000);
    if (n < 0 && errno != EINTR) break;
    bool accept = false;
    for (int i = 0; i < n && !m_tStop; ++i) {
      if (evs[i].data.fd == m_listen) {
        // New connections are taken after all events of this round. A descriptor closed in the
        // round could otherwise be reused at once, and an event meant for the old connection would
        // be applied to the new one.
        accept = true;
        continue;
      }
      auto it = m_clients.find(evs[i].data.fd);
      // An earlier event of the same round may have dropped this program.
      if (it == m_clients.end() || it->second.dead) continue;
      if (evs[i].events & EPOLLOUT) Flush(it->second);
      // A hang-up or an error is handled by reading as well: recv still delivers what had arrived,
      // or reports the end that makes ReadFrom drop the program.
      if (!it->second.dead && (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) ReadFrom(it->second);
    }
    if (accept) Accept();
    // Dead programs are erased here, when no handler is running that might still hold a reference
    // to one.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
      zClient& c = it->second;
      if (c.dead) {
        it = m_clients.erase(it);
        continue;
      }
      // Wake for writing only while output waits.
      if (c.tWaitOut != !c.out.empty()) {
        c.tWaitOut = !c.out.empty();
        epoll_event ev{};
        ev.events = EPOLLIN | (c.tWaitOut ? EPOLLOUT : 0u);
        ev.data.fd = c.fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
      }
      ++it;
    }
    // A machine folder that went away (a test machine removed) ends its desktop.
    if (::time(nullptr) != lastCheck) {
      lastCheck = ::time(nullptr);
      struct stat now{};
      // A different inode means that another file now stands at the path. Programs could no longer
      // find this desktop, so it ends.
      if (::stat(sock.c_str(), &now) != 0 || now.st_ino != sockSt.st_ino) {
        Log("desktop", "socket removed");
        break;
      }
      // Signal 0 sends nothing and just tests whether the process exists. Only ESRCH means it is
      // gone; a refusal for lack of permission shows that it still runs. An unset or non-numeric
      // variable leaves owner at 0, which turns the check off.
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
        Log("desktop", "owner " + std::to_string(owner) + " ended");
        break;
      }
    }
  }
  for (auto& [fd, c] : m_clients) {
    // A last attempt to deliver what is queued, without waiting: what the socket does not take now
    // is lost. Flush may drop the program, and its descriptor is then closed already.
    Flush(c);
    if (!c.dead) ::close(fd);
  }
  struct stat now{};
  // The socket file is removed only if it is still this desktop's own. The lock is released last,
  // so that a new desktop cannot start while the files of this one are being removed.
  if (::stat(sock.c_str(), &now) == 0 && now.st_ino == sockSt.st_ino) ::unlink(sock.c_str());
  ::unlink((dir + "/desktop.pid").c_str());
  Log("desktop", "stopped");
  if (m_logFile) std::fclose(m_logFile);
  ::close(m_listen);
  ::close(m_epoll);
  m_epoll = -1;
  ::close(lockFd);
  return 0;
}

// Plays one program without Run: there is no listening socket, no epoll set and no log file. One
// end of a socket pair serves as the program's connection, so that Queue and Flush work on a real
// descriptor; the other end is never read.
void CServer::Feed(const u8* data, size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0) return;
  zClient& c = m_clients[sv[0]];
  c.fd = sv[0];
  c.pid = u32(::getpid());
  CWriter hello;
  hello.U32(1).Str("fuzz").U32(0);
  zFrame f;
  f.u16Type = keHello;
  f.u32Seq = 1;
  f.strPayload = hello.Data();
  Handle(c, f);
  // The input is a run of requests: u16 type, u16 length, that many bytes.
  size_t i = 0;
  u32 seq = 2;
  while (i + 4 <= size && !c.dead && !m_tStop) {
    u16 type = u16(data[i] | (data[i + 1] << 8));
    // The length is cut to what is left, and the loop condition makes sure that the subtraction
    // does not go below 0. With the bytes 05 00 10 00 and three more, the type is 5, the length
    // asked for is 16 and the length used is 3.
    size_t len = std::min<size_t>(size_t(data[i + 2] | (data[i + 3] << 8)), size - i - 4);
    f.u16Type = type;
    // Every third request goes without a sequence number, so that the paths without a reply are
    // run too. Counting from 2, the first requests get 3, 0, 5, 6, 0.
    f.u32Seq = (seq++ % 3) ? seq : 0;
    f.strPayload.assign(reinterpret_cast<const char*>(data + i + 4), len);
    i += 4 + len;
    Handle(c, f);
    c.out.clear();  // nobody reads the replies
  }
  if (!c.dead) Drop(c, "done");
  ::close(sv[1]);
}

}  // namespace

// Each input gets a server of its own, so a result depends on that input alone and can be
// repeated.
int FuzzRequests(const uint8_t* data, size_t size) {
  CServer s(zServerOptions{});
  s.Feed(data, size);
  return 0;
}

// Runs a desktop until it ends and passes on the code from Run. pErr may be null; Run writes to it
// without checking, so a local string takes its place.
int RunServer(const zServerOptions& options, std::string* pErr) {
  CServer s(options);
  std::string err;
  int rc = s.Run(pErr ? pErr : &err);
  return rc;
}

}  // namespace w95desk
