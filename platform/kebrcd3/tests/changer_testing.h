// Helpers of the changer's tests: the sample changer on a temporary machine,
// raw driver requests, an MD5 digest for independent checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <w95/kebrcd3.h>
#include <w95/kernel.h>
#include <w95/testing.h>

#include "disc_making.h"

namespace changertest {

// MD5 (RFC 1321) as 32 lower-case hex digits, written here so that the
// checks do not share code with what they check.
inline std::string Md5Hex(const uint8_t* p, size_t n) {
  static const uint32_t k[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                            14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
  // The input is copied so padding can be added without touching the caller's bytes. After the
  // 0x80, zeros run until 8 bytes are left in the last block for the bit length: 2048 bytes grow
  // to 2049, then 2104, then 2112, which is 33 blocks of 64.
  std::vector<uint8_t> m(p, p + n);
  m.push_back(0x80);
  while (m.size() % 64 != 56) m.push_back(0);
  uint64_t bits = static_cast<uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) m.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t off = 0; off < m.size(); off += 64) {
    // Words are read low byte first. The top byte is cast before its shift because a value of 0x80
    // or more shifted by 24 would not fit a signed int.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = m[off + 4 * i] | m[off + 4 * i + 1] << 8 | m[off + 4 * i + 2] << 16 |
             static_cast<uint32_t>(m[off + 4 * i + 3]) << 24;
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) f = (b & c) | (~b & d), g = i;
      else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
      else f = c ^ (b | ~d), g = (7 * i) % 16;
      uint32_t t = d;
      d = c;
      c = b;
      uint32_t x = a + f + k[i] + w[g];
      // A left rotation by r[i]. The table holds 4 to 23, so neither shift reaches 32, which would
      // be undefined.
      b = b + ((x << r[i]) | (x >> (32 - r[i])));
      a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
  }
  std::string s;
  char buf[3];
  for (int i = 0; i < 16; ++i) {
    // The digest is the four words written low byte first, so i = 5 takes the second byte of h[1].
    // The buffer holds two digits and the terminator.
    std::snprintf(buf, sizeof buf, "%02x", (h[i / 4] >> (8 * (i % 4))) & 0xFF);
    s += buf;
  }
  return s;
}

// Reads up to n bytes from off. The result is shorter when the file ends early and empty when it
// cannot be opened, so callers check the size before comparing.
inline std::vector<uint8_t> FileBytes(const std::string& path, size_t off, size_t n) {
  std::ifstream f(path, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(off));
  std::vector<uint8_t> v(n);
  f.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n));
  v.resize(static_cast<size_t>(f.gcount()));
  return v;
}

// A request block of the driver protocol.
struct Req {
  // Bytes 0-1 hold the function, 2-3 the count of parameter bytes, and the parameters start at 4,
  // each low byte first. The block starts zeroed, so a field left unset is sent as 0.
  uint8_t b[81] = {};
  Req(uint16_t fn, uint16_t cb) {
    b[0] = static_cast<uint8_t>(fn);
    b[1] = static_cast<uint8_t>(fn >> 8);
    b[2] = static_cast<uint8_t>(cb);
    b[3] = static_cast<uint8_t>(cb >> 8);
  }
  // Offsets count from the parameter area, so off may be at most 75 here and 73 in U32. Returning
  // the request lets calls be chained.
  Req& U16(int off, uint16_t v) {
    b[4 + off] = static_cast<uint8_t>(v);
    b[5 + off] = static_cast<uint8_t>(v >> 8);
    return *this;
  }
  Req& U32(int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[4 + off + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  uint8_t* P() { return b + 4; }
  uint16_t R16(int off) const { return static_cast<uint16_t>(b[4 + off] | b[5 + off] << 8); }
};

inline HANDLE OpenDriver() {
  return CreateFileA("\\\\.\\KEBRCD3", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sends a request whose reply comes in place.
inline bool InPlace(HANDLE h, Req& r) {
  DWORD n = 0;
  // Offset -2 reaches back to the parameter count in bytes 2-3, so the room offered for the reply
  // is the count the request itself states. The reply overwrites the parameters.
  return DeviceIoControl(h, 1, r.b, 81, r.P(), r.R16(-2), &n, nullptr) != FALSE;
}
inline bool ToBuffer(HANDLE h, Req& r, void* out, DWORD cb) {
  DWORD n = 0;
  return DeviceIoControl(h, 1, r.b, 81, out, cb, &n, nullptr) != FALSE;
}

// A temporary machine with the sample changer.
class SampleMachine : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so tests can take the sample discs for
  // granted.
  void SetUp() override {
    std::string err;
    ASSERT_EQ(kebrcd3::MakeSampleChanger(m.Dir(), &err), 0) << err;
  }
  std::string Disc(const char* name) const { return m.Path(std::string("changer/discs/") + name); }
  w95test::TempMachine m;
};

}  // namespace changertest
