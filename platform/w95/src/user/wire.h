// The desktop's wire: frames over the machine's desktop socket, between the
// desktop server and each program (and `w95 ctl`). A frame is a fixed header
// and a payload of at most kMaxPayload bytes written with CWriter and read
// back with CReader, which refuses anything short, long or malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "../shared/escape_text.h"

namespace w95wire {

// Sized integers of the wire.
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i32 = std::int32_t;

constexpr u32 kMagic = 0x57394453;           // "SD9W"
constexpr u32 kMaxPayload = 4u * 1024 * 1024;  // no request of the protocol comes near this
constexpr u16 kFlagError = 1;                  // reply: the request was refused; payload is the reason

#pragma pack(push, 1)
struct zFrameHeader {
  u32 u32Magic;
  u32 u32Length;  // payload bytes after the header
  u16 u16Type;
  u16 u16Flags;
  u32 u32Seq;     // request number (0: no reply wanted); replies carry the request's
};
#pragma pack(pop)
static_assert(offsetof(zFrameHeader, u32Magic) == 0);
static_assert(offsetof(zFrameHeader, u32Length) == 4);
static_assert(offsetof(zFrameHeader, u16Type) == 8);
static_assert(offsetof(zFrameHeader, u16Flags) == 10);
static_assert(offsetof(zFrameHeader, u32Seq) == 12);
static_assert(sizeof(zFrameHeader) == 16);

// Frame types. Requests go from a program to the server; events go from the
// server to a program; kReply answers the request with the same number.
enum : u16 {
  // program -> server
  keHello = 1,          // u32 pid, str name, u32 wanted clientId (0 any) -> u32 clientId, u32 serverPid
  keWinCreate = 2,      // zWinState (no reply)
  keWinUpdate = 3,      // zWinState (no reply)
  keWinDestroy = 4,     // u32 hwnd (no reply)
  keFindWindow = 5,     // u8 hasClass, str class, u8 hasTitle, str title -> u32 hwnd
  keWinInfo = 6,        // u32 hwnd -> u8 exists, zWinState, u32 pid
  keSend = 7,           // zMsg -> (later) i64 result, u8 hasData, bytes
  kePost = 8,           // zMsg -> u8 ok, u8 fast (later posts to that program may go without a reply);
                        // sent with request number 0 (no reply) only to a program the poster may post to fast
  keBroadcast = 9,      // u32 flags, u32 recipients, zMsg(hwnd 0) -> i32 result, u32 n, u32 hwnd[n]
  keTray = 10,          // u32 op, u32 hwnd, u32 id, u32 flags, u32 cbmsg, u64 icon, str tip -> u8 ok
  keBoxOpen = 11,       // u32 owner, u32 style, str caption, str text -> u32 boxId, i32 answer (0: wait)
  keMenuOpen = 12,      // u32 owner, i32 x, i32 y, u32 flags, u8 system, u32 n, items -> u32 menuId
  keMenuClose = 13,     // u32 menuId (no reply)
  keSetForeground = 14, // u32 hwnd -> u32 previous
  keGetForeground = 15, // -> u32 hwnd
  keNote = 16,          // u8 what (1 focus, 2 capture), u32 hwnd (no reply)
  keCursorGet = 17,     // -> i32 x, i32 y
  keCursorSet = 18,     // i32 x, i32 y (no reply)
  keLog = 19,           // str kind, str text (no reply)
  keSendDone = 20,      // u32 sendId, i64 result, u8 hasData, bytes (no reply): the receiver's answer
  keVerbDone = 21,      // u32 verbId, i32 rc, str out (no reply): a window verb's answer
  keBoxDone = 22,       // u32 boxId (no reply): the box's program ended it
  // control requests (`w95 ctl`, <w95/ctl.h>)
  keListWindows = 40,   // u8 all -> u32 n, (zWinState, u32 pid, str program)[n]
  keListTray = 41,      // -> u32 n, (u32 hwnd, u32 id, u32 cbmsg, u64 icon, u32 pid, str tip)[n]
  keListMenus = 42,     // -> u32 n, (u32 menuId, u32 owner, u32 pid, i32 x, i32 y, u32 flags, u8 system, items)[n]
  keListBoxes = 43,     // -> u32 n, (u32 boxId, u32 owner, u32 pid, u32 style, str caption, str text)[n]
  keTrayClick = 44,     // u32 hwnd, u32 id, u8 kind (0 left, 1 right, 2 double) -> ok
  keMenuPick = 45,      // u32 menuId (0: the newest), u32 cmd (0: cancel) -> ok
  keBoxAnswer = 46,     // u32 boxId (0: the newest), i32 button -> ok
  keGetLog = 47,        // str kind ("" all) -> str text
  keRuleAdd = 48,       // i32 buttons (-1 any), str caption, str text, i32 answer (0 default button) -> ok
  keRuleList = 49,      // -> str text
  keRuleClear = 50,     // -> ok
  keStatus = 51,        // -> u32 pid, u32 clients, u32 windows, u32 icons, u32 menus, u32 boxes
  keStop = 52,          // -> ok, then the server ends
  keWindowVerb = 53,    // u32 hwnd, str verb, u32 n, str args[n] -> i32 rc, str out
  // server -> program
  keReply = 100,
  keEvSend = 101,       // u32 sendId, u32 fromPid, zMsg
  keEvPost = 102,       // zMsg
  keEvBoxAnswer = 103,  // u32 boxId, i32 button
  keEvMenuPick = 104,   // u32 menuId, u32 cmd
  keEvWindowVerb = 105, // u32 verbId, u32 hwnd, str verb, u32 n, str args[n]
  keEvPeerGone = 106,   // u32 clientId: that program left (every program is told)
  keEvPostSlow = 107,   // u32 clientId: that program's queue is long; post to it with replies again
};

// Menu item flags on the wire (the menu's own flags, MF_*), with the depth of
// the item in submenus.
struct zWireMenuItem {
  u32 u32Flags;
  u32 u32Id;
  u32 u32Depth;
  std::string strText;
};

class CWriter {
 public:
  CWriter& U8(u8 v) { m_buf.push_back(char(v)); return *this; }
  CWriter& U16(u16 v) { return Raw(&v, 2); }
  CWriter& U32(u32 v) { return Raw(&v, 4); }
  CWriter& I32(i32 v) { return Raw(&v, 4); }
  CWriter& U64(uint64_t v) { return Raw(&v, 8); }
  CWriter& I64(int64_t v) { return Raw(&v, 8); }
  CWriter& Str(std::string_view s) { U32(u32(s.size())); m_buf.append(s.data(), s.size()); return *this; }
  CWriter& Raw(const void* p, size_t n) { m_buf.append(static_cast<const char*>(p), n); return *this; }
  const std::string& Data() const { return m_buf; }
  std::string& Data() { return m_buf; }

 private:
  std::string m_buf;
};

class CReader {
 public:
  explicit CReader(std::string_view data) : m_data(data) {}
  u8 U8() { u8 v = 0; Raw(&v, 1); return v; }
  u16 U16() { u16 v = 0; Raw(&v, 2); return v; }
  u32 U32() { u32 v = 0; Raw(&v, 4); return v; }
  i32 I32() { i32 v = 0; Raw(&v, 4); return v; }
  uint64_t U64() { uint64_t v = 0; Raw(&v, 8); return v; }
  int64_t I64() { int64_t v = 0; Raw(&v, 8); return v; }
  // A string of at most cbMax bytes.
  std::string Str(size_t cbMax = 65536) {
    u32 n = U32();
    if (m_tBad || n > cbMax || n > m_data.size() - m_i) { m_tBad = true; return {}; }
    std::string s(m_data.substr(m_i, n));
    m_i += n;
    return s;
  }
  void Raw(void* p, size_t n) {
    if (m_tBad || n > m_data.size() - m_i) { m_tBad = true; std::memset(p, 0, n); return; }
    std::memcpy(p, m_data.data() + m_i, n);
    m_i += n;
  }
  // The reader consumed everything and nothing was short.
  bool Ok() const { return !m_tBad && m_i == m_data.size(); }
  bool Bad() const { return m_tBad; }
  void SetBad() { m_tBad = true; }
  size_t Left() const { return m_tBad ? 0 : m_data.size() - m_i; }

 private:
  std::string_view m_data;
  size_t m_i = 0;
  bool m_tBad = false;
};

// A window as the desktop knows it.
struct zWinState {
  u32 u32Hwnd = 0;
  u32 u32Parent = 0;
  u32 u32Owner = 0;
  u32 u32Style = 0;
  u32 u32ExStyle = 0;
  u32 u32Id = 0;
  i32 ai32Rect[4] = {0, 0, 0, 0};  // screen coordinates
  u8 tVisible = 0;
  u8 tIconic = 0;
  u8 tEnabled = 1;
  std::string strClass;
  std::string strTitle;

  void Write(CWriter& w) const {
    w.U32(u32Hwnd).U32(u32Parent).U32(u32Owner).U32(u32Style).U32(u32ExStyle).U32(u32Id);
    for (i32 v : ai32Rect) w.I32(v);
    w.U8(tVisible).U8(tIconic).U8(tEnabled).Str(strClass).Str(strTitle);
  }
  void Read(CReader& r) {
    u32Hwnd = r.U32(); u32Parent = r.U32(); u32Owner = r.U32(); u32Style = r.U32();
    u32ExStyle = r.U32(); u32Id = r.U32();
    for (i32& v : ai32Rect) v = r.I32();
    tVisible = r.U8(); tIconic = r.U8(); tEnabled = r.U8();
    strClass = r.Str(256); strTitle = r.Str(4096);
  }
};

// A message between programs; the bytes are the copy of what lParam points at.
struct zMsg {
  u32 u32Hwnd = 0;
  u32 u32Msg = 0;
  uint64_t u64WParam = 0;
  int64_t i64LParam = 0;
  u8 tHasData = 0;
  std::string strData;

  void Write(CWriter& w) const {
    w.U32(u32Hwnd).U32(u32Msg).U64(u64WParam).I64(i64LParam).U8(tHasData).Str(strData);
  }
  void Read(CReader& r) {
    u32Hwnd = r.U32(); u32Msg = r.U32(); u64WParam = r.U64(); i64LParam = r.I64();
    tHasData = r.U8(); strData = r.Str(kMaxPayload);
  }
};

// Machine-wide window handles: the client number in the upper 12 bits of 32,
// a per-program counter below.
constexpr u32 kHwndClientShift = 20;
constexpr u32 kHwndLocalMask = (1u << kHwndClientShift) - 1;
constexpr u32 kMaxClientId = 4095;
inline u32 ClientOfHwnd(u32 hwnd) { return hwnd >> kHwndClientShift; }

// Writes a whole frame to a blocking socket; false when the peer is gone.
bool WriteFrame(int fd, u16 u16Type, u16 u16Flags, u32 u32Seq, std::string_view payload);
// Appends a frame to a buffer (for the server's non-blocking writes).
void AppendFrame(std::string* pOut, u16 u16Type, u16 u16Flags, u32 u32Seq, std::string_view payload);

// Incremental parsing of received bytes into frames.
struct zFrame {
  u16 u16Type = 0;
  u16 u16Flags = 0;
  u32 u32Seq = 0;
  std::string strPayload;
};
enum class eParse { keNeedMore, keFrame, keBad };
// Takes one frame off the front of the buffer when it holds a whole one.
eParse TakeFrame(std::string* pBuf, zFrame* pFrame);

// Texts of programs in log lines and listings: the layer's one escaping rule.
using w95text::EscapeText;
using w95text::UnescapeText;

// The socket of the machine's desktop: <machine>/desktop/desktop.sock.
std::string DesktopDir();
std::string SocketPath();
// Connects to the desktop socket (short path through /proc when the path is
// long); -1 when no desktop runs.
int ConnectDesktop();

}  // namespace w95wire
