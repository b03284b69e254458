// The changer driver's requests, byte for byte.
#include "driver.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include <w95/kebrcd3.h>
#include <w95/types.h>

namespace kebrcd3 {

namespace {

// A request block is 81 bytes: two for the function, two for the parameter length, then a
// parameter area of 77, the size of the longest entry in kFns.
constexpr uint32_t kcbRequest = 81;
constexpr uint32_t kcbParams = 77;

// Where a function's result goes: kInPlace builds it in a local reply that is copied to OUT on
// success, kCaller writes OUT directly while the changer is locked, kNone returns no data, and
// kHandle fills a buffer named by a handle in the parameters.
enum Out { kInPlace, kCaller, kNone, kHandle };
struct FnSpec {
  uint16_t u16Fn;
  uint16_t u16cbParams;
  Out eOut;
  const char* kszName;
};
// The length in a request must equal the one listed here exactly. For kInPlace functions it is
// also the size of the reply, so a change here moves both the check and the number of bytes
// written to OUT.
constexpr FnSpec kFns[] = {
    {0, 7, kInPlace, "identify"},        {1, 34, kInPlace, "get config"},
    {2, 77, kInPlace, "get device"},     {3, 10, kInPlace, "get sub-unit slot"},
    {4, 10, kInPlace, "load slot"},      {6, 12, kCaller, "read toc"},
    {7, 8, kCaller, "read sector"},      {13, 8, kHandle, "get audio status"},
    {14, 10, kInPlace, "get audio volume"}, {15, 10, kNone, "set audio volume"},
    {17, 20, kInPlace, "get slot status"},  {18, 14, kNone, "set volume descriptor"},
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would
  // not fit a signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Only the two positions in the audio status are big-endian; the 16-bit fields of the replies go
// through PutLe16.
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Win32 error codes the driver answers with.
constexpr uint32_t kErrInvalidFunction = 1;
constexpr uint32_t kErrNotReady = 21;
constexpr uint32_t kErrGenFailure = 31;
constexpr uint32_t kErrInvalidParameter = 87;
constexpr uint32_t kErrInsufficientBuffer = 122;

// Guards both the switch and the records, so that stopping the trace cannot leave behind a record
// from a request that finishes at the same moment.
std::mutex g_traceMu;
bool g_tTrace = false;
std::vector<TraceRecord> g_trace;

// Takes the request from reqCopy and not from pIn, because IN and OUT may be the same memory and
// would then already hold the reply.
void Trace(const uint8_t* pIn, uint32_t cbIn, const uint8_t* pOut, uint32_t cbOut, bool ok,
           const std::vector<uint8_t>& reqCopy) {
  std::lock_guard<std::mutex> g(g_traceMu);
  if (!g_tTrace) return;
  TraceRecord r;
  r.request = reqCopy;
  // Keeps the whole output buffer, cbOut bytes, for failed requests too; the count of returned
  // bytes is not considered.
  if (pOut && cbOut) r.reply.assign(pOut, pOut + cbOut);
  r.ok = ok;
  (void)pIn;
  (void)cbIn;
  g_trace.push_back(std::move(r));
}

}  // namespace

const char* DriverFunctionName(int fn) {
  for (auto& f : kFns)
    if (f.u16Fn == fn) return f.kszName;
  return nullptr;
}

int SubUnitOfLetter(const Config& cfg, char chLetter) {
  // The cast keeps a negative char out of toupper, where it is undefined. Only the argument is
  // folded, so the letters in the configuration match only when they are upper case.
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(chLetter)));
  for (size_t i = 0; i < cfg.drives.size(); ++i)
    if (cfg.drives[i] == c) return static_cast<int>(i);
  return -1;
}

bool OpenSession(Changer& changer, DriverSession* pSession) {
  pSession->pChanger = &changer;
  pSession->seen.clear();
  // Changes made before the open are not news to this handle. A refused
  // changer.ini is no changer.
  bool tRefused = false;
  // The left side runs first and sets tRefused inside the lock, so the order of the two operands
  // matters.
  return changer.Locked([&](Changer::Ctx& c) {
           tRefused = c.cfg.tRefused;
           for (auto& [slot, st] : c.state.slots) pSession->seen[slot] = st.u64Gen;
         }) &&
         !tRefused;
}

// The block is checked and its parameters copied before the changer is locked; the switch then
// works on the locked state and leaves its outcome in ok, err, what and reply. The reply is copied
// out and the request logged only after the lock is released. Inside the lambda a case must
// therefore set those variables and break, as its return does not end the request.
bool ServeRequest(DriverSession& s, const uint8_t* pIn, uint32_t cbIn, uint8_t* pOut, uint32_t cbOut,
                  uint32_t* pcbReturned, uint32_t* pdwError) {
  *pcbReturned = 0;
  *pdwError = 0;
  std::vector<uint8_t> reqCopy;
  if (pIn && cbIn) reqCopy.assign(pIn, pIn + cbIn);
  // Every exit goes through here, so each request is traced once. A failure without a code becomes
  // kErrGenFailure, and an empty text keeps the request out of the changer's log.
  auto finish = [&](bool ok, uint32_t err, const std::string& what) {
    if (!ok) *pdwError = err ? err : kErrGenFailure;
    Trace(pIn, cbIn, pOut, cbOut, ok, reqCopy);
    if (s.pChanger && !what.empty()) s.pChanger->Log(what + (ok ? ": ok" : ": failed"));
    return ok;
  };
  // The first four bytes must exist before the function and length can be read; the full size is
  // checked once the function is known.
  if (!pIn || cbIn < 4) return finish(false, kErrInvalidParameter, "request without a block");
  uint16_t fn = Le16(pIn), cb = Le16(pIn + 2);
  const FnSpec* pFn = nullptr;
  for (auto& f : kFns)
    if (f.u16Fn == fn) pFn = &f;
  if (!pFn) return finish(false, kErrInvalidFunction, "function " + std::to_string(fn) + " unknown");
  std::string what = "function " + std::to_string(fn) + " (" + pFn->kszName + ")";
  // A longer input is accepted, but the length field has to match: "load slot" needs at least 81
  // bytes in and exactly 10 in the field.
  if (cbIn < kcbRequest || cb != pFn->u16cbParams)
    return finish(false, kErrInvalidParameter, what + " with a malformed block");
  // The parameters are copied first: an in-place reply overwrites them.
  uint8_t p[kcbParams];
  std::memcpy(p, pIn + 4, kcbParams);
  // Starts as zeros, so bytes that a case does not set reach the caller as 0 and not as leftovers
  // of the request.
  uint8_t reply[kcbParams] = {};
  uint32_t cbReply = 0;
  switch (pFn->eOut) {
    case kInPlace:
      // The output needs room for the function's parameters only, not for the whole block: 7 bytes
      // are enough for "identify".
      if (!pOut || cbOut < cb) return finish(false, kErrInsufficientBuffer, what + " with a short output buffer");
      cbReply = cb;
      break;
    case kCaller:
      if (!pOut) return finish(false, kErrInvalidParameter, what + " without an output buffer");
      break;
    default:
      break;
  }
  if (!s.pChanger) return finish(false, kErrNotReady, "");
  bool ok = false;
  // Stands unless a case picks a more exact code; injected faults and unreadable sectors rely on
  // it.
  uint32_t err = kErrGenFailure;
  uint32_t cbCaller = 0;
  bool tLocked = s.pChanger->Locked([&](Changer::Ctx& c) {
    if (c.cfg.tRefused) {
      err = kErrNotReady;
      what += ": changer.ini is refused (w95 changer shows why)";
      return;
    }
    // Tested before the switch, so a function made to fail changes nothing that its case would
    // have written.
    if (c.Fault(c.state.failFn, fn)) {
      what += " (fault set for this function)";
      return;
    }
    const Config& cfg = c.cfg;
    int cSub = static_cast<int>(cfg.drives.size());
    auto subUnitOk = [&](uint16_t u) { return u < cSub; };
    // A missing sub-unit fails the request as an invalid parameter.
    auto noSubUnit = [&](uint16_t u) {
      // True means the caller must stop; the error code is already set by then.
      if (subUnitOk(u)) return false;
      err = kErrInvalidParameter;
      return true;
    };
    // The disc in a sub-unit's drive; none fails the request as not ready.
    auto discOrFail = [&](uint16_t u) {
      const DiscImage* disc = c.DriveDisc(u);
      if (!disc) {
        err = kErrNotReady;
        what += ": no disc";
      }
      return disc;
    };
    switch (fn) {
      case 0: {
        PutLe16(reply, 0x0100);
        std::memcpy(reply + 2, "KBCD3", 5);
        ok = true;
        break;
      }
      case 1: {
        PutLe16(reply + 0, static_cast<uint16_t>(cfg.eMode));
        PutLe16(reply + 2, static_cast<uint16_t>(cSub));
        PutLe16(reply + 4, static_cast<uint16_t>(cfg.devices.size()));
        PutLe16(reply + 6, static_cast<uint16_t>(cfg.TotalSlots()));
        // Letters are sent as distances from 'A', so D becomes 3. Bytes 8 to 33 hold at most 26 of
        // them, while the count at offset 2 is not cut to that.
        for (int i = 0; i < cSub && 8 + i < 34; ++i) reply[8 + i] = static_cast<uint8_t>(cfg.drives[static_cast<size_t>(i)] - 'A');
        ok = true;
        break;
      }
      case 2: {
        uint16_t d = Le16(p);
        if (d >= cfg.devices.size()) {
          err = kErrInvalidParameter;
          what += " of device " + std::to_string(d) + " (no such device)";
          break;
        }
        const DeviceConfig& dc = cfg.devices[d];
        reply[2] = 'S';
        reply[3] = 'I';
        reply[4] = 'M';
        reply[5] = static_cast<uint8_t>(d);
        reply[6] = static_cast<uint8_t>(cfg.eMode);
        // The name is cut to 63 bytes so that it and its terminator fit in bytes 7 to 70, just
        // before the counts that start at 71.
        size_t n = std::min<size_t>(dc.name.size(), 63);
        std::memcpy(reply + 7, dc.name.data(), n);
        reply[7 + n] = 0;
        PutLe16(reply + 71, static_cast<uint16_t>(dc.cSlots));
        PutLe16(reply + 73, static_cast<uint16_t>(dc.cCartridges));
        PutLe16(reply + 75, static_cast<uint16_t>(c.state.aiCurrent[d]));
        what += " of device " + std::to_string(d);
        ok = true;
        break;
      }
      case 3: {
        uint16_t u = Le16(p);
        if (noSubUnit(u)) break;
        const DriveState& ds = c.state.drives[u];
        // A negative slot means the drive is empty and is sent as 0xFFFF.
        PutLe16(reply + 2, ds.iSlot < 0 ? 0xFFFF : static_cast<uint16_t>(ds.iSlot));
        const DiscImage* disc = c.DriveDisc(u);
        uint32_t lead = disc ? disc->Leadout() : 0;
        std::memcpy(reply + 4, &lead, 4);
        // Bit 0 tells that a disc is present and bit 1 that the door is open, so a closed drive
        // with a disc gives 1.
        PutLe16(reply + 8, static_cast<uint16_t>((disc ? 1 : 0) | (ds.tDoorOpen ? 2 : 0)));
        what += " of sub-unit " + std::to_string(u) + " = slot " + std::to_string(ds.iSlot);
        ok = true;
        break;
      }
      case 4: {
        uint16_t slot = Le16(p), u = Le16(p + 6);
        what += " slot " + std::to_string(slot) + " into sub-unit " + std::to_string(u) + " (mci " +
                std::to_string(Le16(p + 8)) + ")";
        int dev = cfg.DeviceOfSlot(slot);
        if (dev < 0 || !subUnitOk(u)) {
          err = kErrInvalidParameter;
          what += ": no such slot or sub-unit";
          break;
        }
        // With one sub-unit per device the sub-unit must equal the slot's device; with one per
        // slot it must equal the slot, so slot 5 loads only into sub-unit 5. Other modes accept
        // any existing sub-unit.
        if ((cfg.eMode == keModePerDevice && u != dev) || (cfg.eMode == keModePerSlot && u != slot)) {
          err = kErrInvalidParameter;
          what += ": the sub-unit does not serve the slot";
          break;
        }
        DriveState& ds = c.state.drives[u];
        if (ds.tDoorOpen) {
          err = kErrNotReady;
          what += ": door open";
          break;
        }
        if (c.Fault(c.state.failLoad, slot)) {
          what += ": load fault set";
          break;
        }
        std::string why;
        const DiscImage* disc = c.Disc(slot, &why);
        if (!disc) {
          err = kErrNotReady;
          what += why.empty() ? ": no disc in the slot" : ": " + why;
          break;
        }
        // The state changes only after every refusal above, so a failed load leaves the earlier
        // disc and its audio as they were. A successful one drops the old audio state and puts the
        // position at the first track.
        ds.iSlot = slot;
        ds.audio = AudioState{};
        ds.audio.iPos = disc->Tracks().front().iStart;
        // Kept relative to the device: slot 7 on a device whose first slot is 6 is stored as 1.
        c.state.aiCurrent[static_cast<size_t>(dev)] = slot - cfg.FirstSlot(dev);
        ok = true;
        break;
      }
      case 6: {
        uint16_t u = Le16(p + 10), len = Le16(p + 4);
        what += " of sub-unit " + std::to_string(u);
        if (noSubUnit(u)) break;
        const DiscImage* disc = discOrFail(u);
        if (!disc) break;
        const auto& toc = disc->Toc();
        // A short buffer cuts the table without an error: 100 bytes of it with a requested length
        // of 12 and a large OUT return 12.
        cbCaller = std::min<uint32_t>({static_cast<uint32_t>(toc.size()), len, cbOut});
        std::memcpy(pOut, toc.data(), cbCaller);
        ok = true;
        break;
      }
      case 7: {
        uint16_t u = Le16(p), count = Le16(p + 6);
        uint32_t sector = Le32(p + 2);
        what += " " + std::to_string(sector) + " of sub-unit " + std::to_string(u);
        // One sector per request is served, and OUT must hold all of it because ReadSector writes
        // there directly.
        if (!subUnitOk(u) || count != 1 || cbOut < kcbSector) {
          err = kErrInvalidParameter;
          break;
        }
        const DiscImage* disc = discOrFail(u);
        if (!disc) break;
        if (!disc->ReadSector(sector, pOut)) {
          what += ": not a readable data sector";
          break;
        }
        cbCaller = kcbSector;
        ok = true;
        break;
      }
      case 13: {
        uint16_t u = Le16(p), len = Le16(p + 2);
        uint32_t h = Le32(p + 4);
        // Resolves to null when the handle is unknown or its buffer was registered with fewer than
        // 16 bytes.
        uint8_t* buf = static_cast<uint8_t*>(W95DriverBufferResolve(h, 16));
        if (!subUnitOk(u) || len < 16 || !buf) {
          err = kErrInvalidParameter;
          what += " with a bad sub-unit, length or buffer handle";
          break;
        }
        uint8_t a[16] = {};
        const DiscImage* disc = c.DriveDisc(u);
        a[2] = 0;
        a[3] = 12;
        a[4] = 1;
        // An empty drive is not an error here: the request succeeds with a "no status" byte and
        // zeros for the track and positions.
        if (!disc) {
          a[1] = keAudioNoStatus;
        } else {
          uint8_t st = 0;
          uint32_t pos = 0;
          AudioAt(c.state.drives[u].audio, c.msNow, &st, &pos);
          a[1] = st;
          const Track* t = disc->TrackAt(pos);
          // A position that belongs to no track is reported against the last one.
          if (!t) t = &disc->Tracks().back();
          a[5] = t->tAudio ? 0x10 : 0x14;
          a[6] = static_cast<uint8_t>(t->nNumber);
          a[7] = pos < t->iStart ? 0 : 1;
          PutBe32(a + 8, pos);
          // Signed, since the position can lie before the track's start: 1000 against a start of
          // 1150 gives -150, sent as FF FF FF 6A, with index 0 in byte 7.
          PutBe32(a + 12, static_cast<uint32_t>(static_cast<int32_t>(pos) - static_cast<int32_t>(t->iStart)));
        }
        // A byte set for this sub-unit replaces the computed status, even for an empty drive, so
        // it has to come after both branches.
        if (auto it = c.state.audioByte.find(u); it != c.state.audioByte.end()) a[1] = static_cast<uint8_t>(it->second);
        std::memcpy(buf, a, 16);
        // OUT gets a second copy when it is a different buffer with enough room; otherwise the
        // result is only behind the handle.
        if (pOut && pOut != buf && cbOut >= 16) std::memcpy(pOut, a, 16);
        cbCaller = 16;
        ok = true;
        break;
      }
      case 14: {
        uint16_t u = Le16(p);
        if (noSubUnit(u)) break;
        std::memcpy(reply + 2, c.state.drives[u].au8Ports, 8);
        ok = true;
        break;
      }
      case 15: {
        uint16_t u = Le16(p);
        if (noSubUnit(u)) break;
        std::memcpy(c.state.drives[u].au8Ports, p + 2, 8);
        ok = true;
        break;
      }
      case 17: {
        uint16_t d = Le16(p);
        if (d >= cfg.devices.size()) {
          err = kErrInvalidParameter;
          break;
        }
        PutLe16(reply + 2, static_cast<uint16_t>(c.state.aiCurrent[d]));
        int first = cfg.FirstSlot(d);
        // Covers the device's first eight slots at most: bytes 4 to 11 flag a change and 12 to 19
        // a disc present.
        for (int i = 0; i < 8 && i < cfg.devices[d].cSlots; ++i) {
          int g = first + i;
          uint64_t gen = c.state.slots[g].u64Gen;
          auto it = s.seen.find(g);
          // Reporting uses up the change: with generation 3 seen and 4 current, this call answers
          // 1 and the next answers 0. A slot this handle has never seen counts as changed.
          reply[4 + i] = (it == s.seen.end() || it->second != gen) ? 1 : 0;
          s.seen[g] = gen;
          reply[12 + i] = c.Disc(g) ? 1 : 0;
        }
        what += " of device " + std::to_string(d);
        ok = true;
        break;
      }
      case 18: {
        uint16_t slot = Le16(p);
        uint32_t sector = Le32(p + 2), start = Le32(p + 6), h = Le32(p + 10);
        const uint8_t* buf = static_cast<const uint8_t*>(W95DriverBufferResolve(h, kcbSector));
        what += " of slot " + std::to_string(slot);
        if (slot >= cfg.TotalSlots() || !buf) {
          err = kErrInvalidParameter;
          what += ": no such slot or a bad buffer handle";
          break;
        }
        SlotState& sl = c.state.slots[slot];
        // Copies the sector, so the state does not depend on the caller's buffer afterwards.
        // ResolveDrive takes the drive's label from it ahead of the disc's own.
        sl.label.assign(buf, buf + kcbSector);
        sl.u32LabelSector = sector;
        sl.u32LabelDataStart = start;
        what += " (label \"" + VolumeIdOfDescriptor(buf) + "\")";
        ok = true;
        break;
      }
    }
  });
  if (!tLocked) return finish(false, kErrNotReady, what + ": the changer is not there");
  // OUT is written only on success, so a failed in-place request leaves the caller's buffer
  // untouched.
  if (ok && pFn->eOut == kInPlace) {
    std::memcpy(pOut, reply, cbReply);
    *pcbReturned = cbReply;
  } else if (ok) {
    *pcbReturned = cbCaller;
  }
  return finish(ok, err, what);
}

}  // namespace kebrcd3

// ---------------------------------------------------------------------------
// Buffer handles and the trace, process-wide.

namespace {
std::mutex g_bufMu;
// Holds each buffer's address and size without owning the memory.
std::map<DWORD, std::pair<void*, DWORD>> g_bufs;
DWORD g_nextBuf = 1;
}  // namespace

DWORD W95DriverBufferHandle(void* pv, DWORD cb) {
  if (!pv) return 0;
  std::lock_guard<std::mutex> g(g_bufMu);
  DWORD h = g_nextBuf++;
  // Keeps 0 out of use when the counter wraps, because 0 is the answer for a null buffer.
  if (g_nextBuf == 0) g_nextBuf = 1;
  g_bufs[h] = {pv, cb};
  return h;
}

// Forgets the handle but does not free the buffer; an unknown handle is ignored.
void W95DriverBufferRelease(DWORD dwHandle) {
  std::lock_guard<std::mutex> g(g_bufMu);
  g_bufs.erase(dwHandle);
}

// The lock covers only the lookup, so the owner must keep the memory alive until the request that
// uses the pointer has ended.
void* W95DriverBufferResolve(DWORD dwHandle, DWORD cbNeed) {
  std::lock_guard<std::mutex> g(g_bufMu);
  auto it = g_bufs.find(dwHandle);
  if (it == g_bufs.end() || it->second.second < cbNeed) return nullptr;
  return it->second.first;
}

namespace kebrcd3 {
void TraceStart() {
  std::lock_guard<std::mutex> g(g_traceMu);
  g_tTrace = true;
  g_trace.clear();
}
// Returns a copy and leaves the records in place, so a second call returns them again along with
// newer ones.
std::vector<TraceRecord> TraceTake() {
  std::lock_guard<std::mutex> g(g_traceMu);
  return g_trace;
}
// Discards the records, so they have to be taken before the trace is stopped.
void TraceStop() {
  std::lock_guard<std::mutex> g(g_traceMu);
  g_tTrace = false;
  g_trace.clear();
}
}  // namespace kebrcd3
