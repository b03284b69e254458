// The player program on the sample machine's desktop, for the tests that
// drive zrcplay.exe as a person would: its child windows, its read-out from
// the recorded paints, its pixels from screenshots, and a fixture that scans
// the sample changer, starts the player and ends every program it started.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <w95/ctl.h>
#include <w95/ctl_dialogs.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ERRMGR.h"
#include "Mgreng.h"

namespace playertest {

namespace fs = std::filesystem;

struct TChild {
  HWND hwnd = nullptr;
  bool visible = false;
  RECT rect{};
};

// Child windows of the player by their control id (1000 + table index),
// from the tree verb's lines "  0x200004 class="PlayItem" id=1002 ... rect=l,t,r,b visible".
inline std::map<int, TChild> Children(HWND hwnd) {
  std::map<int, TChild> m;
  std::string out;
  w95ctl::WindowVerb(hwnd, "tree", {}, &out);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t i = line.find("id=");
    size_t h = line.find("0x");
    if (i == std::string::npos || h == std::string::npos) continue;
    TChild c;
    c.hwnd = (HWND)(uintptr_t)std::strtoul(line.c_str() + h, nullptr, 16);
    c.visible = line.find(" visible") != std::string::npos;
    size_t r = line.find("rect=");
    if (r != std::string::npos) {
      int a[4] = {0, 0, 0, 0};
      std::sscanf(line.c_str() + r, "rect=%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3]);
      c.rect = RECT{a[0], a[1], a[2], a[3]};
    }
    m[std::atoi(line.c_str() + i + 3)] = c;
  }
  return m;
}

// Reads the seven-segment read-out back from the polygons of a paint: the
// green polygons are grouped into digits by their left edge, and each is
// named by where its centre lies in its digit's box.
inline std::string DecodeReadout(const W95GdiPaint& paint) {
  struct TPoly {
    int minX, maxX, minY, maxY;
    double cx, cy;
    size_t n;
  };
  std::vector<TPoly> polys;
  for (const W95GdiOp& op : paint.ops) {
    if (op.kind != kW95OpPolygon || op.brushColour != RGB(0, 255, 0) || op.pts.empty()) continue;
    TPoly p{1 << 30, -(1 << 30), 1 << 30, -(1 << 30), 0, 0, op.pts.size()};
    for (const POINT& pt : op.pts) {
      p.minX = std::min<int>(p.minX, pt.x);
      p.maxX = std::max<int>(p.maxX, pt.x);
      p.minY = std::min<int>(p.minY, pt.y);
      p.maxY = std::max<int>(p.maxY, pt.y);
      p.cx += pt.x;
      p.cy += pt.y;
    }
    p.cx /= op.pts.size();
    p.cy /= op.pts.size();
    polys.push_back(p);
  }
  if (polys.empty()) return "";
  // Digits: each segment's box lies within its digit's box; a digit's box
  // spans from the leftmost to the rightmost segment point nearby.
  std::vector<std::pair<int, int>> digits;  // (left, right)
  std::vector<TPoly> sorted = polys;
  std::sort(sorted.begin(), sorted.end(), [](const TPoly& a, const TPoly& b) { return a.minX < b.minX; });
  for (const TPoly& p : sorted) {
    if (!digits.empty() && p.minX <= digits.back().second) {
      digits.back().second = std::max(digits.back().second, p.maxX);
    } else {
      digits.push_back({p.minX, p.maxX});
    }
  }
  int top = 1 << 30, bottom = -(1 << 30);
  for (const TPoly& p : polys) top = std::min(top, p.minY), bottom = std::max(bottom, p.maxY);
  double mid = (top + bottom) / 2.0;
  static const std::map<int, char> kDigits = {{0x77, '0'}, {0x60, '1'}, {0x3E, '2'}, {0x7C, '3'}, {0x69, '4'},
                                              {0x5D, '5'}, {0x5F, '6'}, {0x64, '7'}, {0x7F, '8'}, {0x7D, '9'}};
  // A digit without left segments (1) is as wide as the widest one.
  int wMax = 0;
  for (auto [l, r] : digits) wMax = std::max(wMax, r - l);
  std::string s;
  for (auto [l0, r] : digits) {
    int l = (r - l0) * 2 < wMax ? r - wMax : l0;
    int mask = 0;
    double w = r - l;
    for (const TPoly& p : polys) {
      if (p.minX < l || p.maxX > r) continue;
      double fx = (p.cx - l) / (w > 0 ? w : 1);
      if (fx < 0.3) {
        mask |= p.cy < mid ? 0x01 : 0x02;
      } else if (fx > 0.7) {
        mask |= p.cy < mid ? 0x20 : 0x40;
      } else if (p.n == 6) {
        mask |= 0x08;
      } else {
        mask |= p.cy < mid ? 0x04 : 0x10;
      }
    }
    auto it = kDigits.find(mask);
    s += it == kDigits.end() ? '?' : it->second;
  }
  return s;
}


// The pixels of a screenshot.
struct TPng {
  cairo_surface_t* s = nullptr;
  explicit TPng(const std::string& path) : s(cairo_image_surface_create_from_png(path.c_str())) {}
  ~TPng() { cairo_surface_destroy(s); }
  TPng(const TPng&) = delete;
  TPng& operator=(const TPng&) = delete;
  bool Ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
  int W() const { return cairo_image_surface_get_width(s); }
  int H() const { return cairo_image_surface_get_height(s); }
  COLORREF At(int x, int y) const {
    uint32_t px;
    std::memcpy(&px, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
  }
  // The pixels of a region given in thousandths of the picture, row by row.
  std::vector<COLORREF> Region(int x0, int x1, int y0, int y1) const {
    std::vector<COLORREF> v;
    for (int y = H() * y0 / 1000; y < H() * y1 / 1000; y++)
      for (int x = W() * x0 / 1000; x < W() * x1 / 1000; x++) v.push_back(At(x, y));
    return v;
  }
  int Count(COLORREF cr) const {
    int n = 0;
    for (int y = 0; y < H(); y++)
      for (int x = 0; x < W(); x++) n += At(x, y) == cr;
    return n;
  }
};

inline void Pause() { w95test::WaitFor(25, [](void*) { return false; }, nullptr); }

class PlayerDesktopTest : public ::testing::Test {
 protected:
  PlayerDesktopTest() : m_machine(w95test::MachineOptions{kW95ClockVirtual, true, true}) {}

  // Runs before the scan: a test may change the sample changer's discs.
  virtual void PrepareChanger() {}

  void SetUp() override {
    PrepareChanger();
    std::string err;
    ASSERT_TRUE(m_machine.Install(&err)) << err;
    ASSERT_TRUE(w95ctl::DesktopStart(&err)) << err;
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
    // The manager's scan fills the catalogue the player reads.
    CErrorMgr errMgr("ERROR.TXT", 0);
    u16 e = 0;
    CManagerEng eng(&errMgr, 0xFFFF, ".\\", 1, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
    if (!m_tSlot0InDrive) return;
    // The scan leaves its last disc in the drive: the data disc of slot 0
    // back in it, as a person finds the changer.
    u16 eV = 0;
    CRecVol vol;
    {
      CDbSession vols(&errMgr, keDbVol, &eV);
      ASSERT_EQ(eV, 0);
      ASSERT_EQ(vols.EGet(keVolIdxSlot, &vol, (u32)0), 0);
    }
    u16 u16Drive = 0;
    ASSERT_EQ(eng.EMount(vol.achKey, 0, &u16Drive), 0);
  }

  void TearDown() override {
    for (PROCESS_INFORMATION& pi : m_apiStarted) {
      if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
        std::vector<w95ctl::zWindowInfo> wins;
        w95ctl::ListWindows(&wins);
        for (const auto& w : wins)
          if (w.pid == pi.dwProcessId) w95ctl::Post(w.hwnd, WM_DESTROY, 0, 0);
        if (WaitForSingleObject(pi.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 9);
      }
      CloseHandle(pi.hProcess);
    }
    w95ctl::DesktopStop();
  }

  // Starts a program of the machine; its process is ended by TearDown.
  bool Start(const std::string& cmdLine, PROCESS_INFORMATION* ppi = nullptr) {
    std::string cmd = cmdLine;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, "c:\\", &si, &pi)) return false;
    m_apiStarted.push_back(pi);
    if (ppi) *ppi = pi;
    return true;
  }

  // Waits until a window of the class (of the process, when given) is shown.
  HWND WaitShown(const char* kszClass, DWORD pid = 0) {
    for (int i = 0; i < 800; i++) {
      std::vector<w95ctl::zWindowInfo> wins;
      w95ctl::ListWindows(&wins);
      for (const auto& w : wins)
        if (w.className == kszClass && w.visible && (pid == 0 || w.pid == pid)) return w.hwnd;
      Pause();
    }
    return nullptr;
  }

  // Starts zrcplay.exe and waits for its window to be shown.
  HWND StartPlayer(const char* kszArgs = "", PROCESS_INFORMATION* ppi = nullptr) {
    PROCESS_INFORMATION pi = {};
    if (!Start(std::string("c:\\zrcmgr95\\zrcplay.exe ") + kszArgs, &pi)) return nullptr;
    if (ppi) *ppi = pi;
    return WaitShown("Quillvane", pi.dwProcessId);
  }

  // Waits until the process ends; its exit code, or -1 when it did not.
  static long WaitExit(const PROCESS_INFORMATION& pi, unsigned ms = 20000) {
    if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD dw = 0;
    GetExitCodeProcess(pi.hProcess, &dw);
    return (long)dw;
  }

  static w95ctl::zWindowInfo Info(HWND hwnd) {
    std::vector<w95ctl::zWindowInfo> wins;
    w95ctl::ListWindows(&wins);
    for (const auto& w : wins)
      if (w.hwnd == hwnd) return w;
    return {};
  }

  // Lets the player take the clock's ticks, 250 ms at a time.
  void Advance(unsigned ms, HWND hwnd) {
    for (unsigned t = 0; t < ms; t += 250) {
      W95ClockAdvance(250);
      w95ctl::Update(hwnd);
    }
  }

  // Waits until the newest paint of the status panel decodes to the text;
  // with tTick the clock moves on by one status tick now and then.
  bool WaitReadout(HWND hwndStatus, const std::string& want, std::string* pLast, bool tTick = true) {
    for (int i = 0; i < 400; i++) {
      if (tTick && i % 8 == 0) W95ClockAdvance(250);
      std::vector<W95GdiPaint> paints;
      w95ctl::Paints(hwndStatus, &paints);
      for (auto it = paints.rbegin(); it != paints.rend(); ++it) {
        std::string s = DecodeReadout(*it);
        if (!s.empty()) {
          *pLast = s;
          break;
        }
      }
      if (*pLast == want) return true;
      Pause();
    }
    return false;
  }

  // Waits until a text was drawn in the window, the clock moving on by one
  // status tick now and then.
  bool WaitText(HWND hwnd, const std::string& text) {
    for (int i = 0; i < 400; i++) {
      if (i % 8 == 0) W95ClockAdvance(250);
      std::vector<W95GdiPaint> paints;
      w95ctl::Paints(hwnd, &paints);
      for (const W95GdiPaint& p : paints)
        for (const W95GdiOp& op : p.ops)
          if (op.kind == kW95OpText && op.text == text) return true;
      Pause();
    }
    return false;
  }

  bool Click(HWND hwnd) { return w95ctl::Click(hwnd, 5, 5); }

  // A screenshot of one window (with its children) in the machine's folder.
  std::string Shot(HWND hwnd, const std::string& name) {
    w95ctl::Update(hwnd);
    std::string path = m_machine.Dir() + "/" + name + ".png";
    return w95ctl::Shot(hwnd, path) ? path : std::string();
  }

  w95test::TempMachine m_machine;
  std::vector<PROCESS_INFORMATION> m_apiStarted;
  // Whether SetUp puts the data disc of slot 0 back in the drive after the
  // scan; a test may set it false in its constructor to keep the scan's
  // last disc there.
  bool m_tSlot0InDrive = true;
};

// The player's child windows by table index.
enum {
  kidTop = 1000,
  kidStatus = 1002,
  kidMeter = 1003,
  kidEntries = 1005,
  kidTree = 1006,
  kidVolumeDown = 1008,
  kidStop = 1009,
  kidPlay = 1010,
  kidNextCd = 1014,
  kidPrevTrack = 1015,
  kidCartridgeValue = 1021,
  kidPlaylistValue = 1022,
  kidShow = 1023,
  kidAdd = 1024,
  kidDeleteEntry = 1025,
  kidSavedLists = 1027,
  kidName = 1030,
  kidNew = 1031,
  kidOpen = 1032,
  kidSave = 1033,
  kidDeleteList = 1034,
  kidPlaylistMode = 1036,
  kidMode = 1037,
};


// The newest full paint (BeginPaint) of a window.
inline W95GdiPaint NewestFullPaint(HWND hwnd) {
  std::vector<W95GdiPaint> paints;
  w95ctl::Update(hwnd);
  w95ctl::Paints(hwnd, &paints);
  for (auto it = paints.rbegin(); it != paints.rend(); ++it)
    if (it->beginPaint) return *it;
  return {};
}

// Where a text was drawn in the newest full paint.
inline bool TextAt(HWND hwnd, const std::string& text, POINT* ppt) {
  W95GdiPaint p = NewestFullPaint(hwnd);
  for (const W95GdiOp& op : p.ops)
    if (op.kind == kW95OpText && op.text == text && !op.pts.empty()) {
      *ppt = op.pts[0];
      return true;
    }
  return false;
}

// How often a text was drawn in the newest full paint.
inline int CountText(HWND hwnd, const std::string& text) {
  int c = 0;
  for (const W95GdiOp& op : NewestFullPaint(hwnd).ops) c += op.kind == kW95OpText && op.text == text;
  return c;
}

// The colour a text was last drawn with in a window's paints, or -1.
inline long TextColour(HWND hwnd, const std::string& text) {
  std::vector<W95GdiPaint> paints;
  w95ctl::Update(hwnd);
  w95ctl::Paints(hwnd, &paints);
  long cr = -1;
  for (const W95GdiPaint& p : paints)
    for (const W95GdiOp& op : p.ops)
      if (op.kind == kW95OpText && op.text == text) cr = (long)op.textColour;
  return cr;
}

}  // namespace playertest
