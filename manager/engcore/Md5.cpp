// MD5 message digest as RFC 1321 defines it: 64-byte blocks, four rounds of
// sixteen steps over four 32-bit words, the bit length appended little-endian.
#include "Md5.h"

#include <cstring>

namespace {

// Computes the 16-byte MD5 digest of a message that may arrive in pieces. Update gathers bytes in
// the block buffer and runs Transform on each full 64 bytes; Final sends the padding and the
// length through the same Update and then writes out the state. The byte count serves both as the
// message length and, modulo 64, as the fill level of the buffer.
inline u32 RotL(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Sines table T[i] = floor(2^32 * |sin(i + 1)|).
const u32 kau32Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Shift amounts of each round, four per round.
const int kanShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void CMd5::Reset() {
  m_au32State[0] = 0x67452301;
  m_au32State[1] = 0xefcdab89;
  m_au32State[2] = 0x98badcfe;
  m_au32State[3] = 0x10325476;
  m_u64cBytes = 0;
  std::memset(m_au8Block, 0, sizeof(m_au8Block));
}

void CMd5::Transform(const u8 au8Block[64]) {
  u32 au32X[16];
  // The words are assembled byte by byte, lowest byte first, so the result does not depend on the
  // host's byte order.
  for (int i = 0; i < 16; i++)
    au32X[i] = (u32)au8Block[4 * i] | (u32)au8Block[4 * i + 1] << 8 |
               (u32)au8Block[4 * i + 2] << 16 | (u32)au8Block[4 * i + 3] << 24;

  u32 a = m_au32State[0], b = m_au32State[1], c = m_au32State[2], d = m_au32State[3];
  for (int i = 0; i < 64; i++) {
    u32 f;
    int g;
    switch (i / 16) {
      // g picks the message word of the step. The factors 1, 5, 3 and 7 are odd, so each round
      // uses all 16 words once; step 16 takes word 81 % 16 = 1.
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // The sum wraps modulo 2^32, as the algorithm requires. It has to be formed before the words
    // move on, since it needs the old a and b.
    u32 u32Next = b + RotL(a + f + kau32Sines[i] + au32X[g], kanShift[i / 16][i % 4]);
    a = d;
    d = c;
    c = b;
    b = u32Next;
  }
  m_au32State[0] += a;
  m_au32State[1] += b;
  m_au32State[2] += c;
  m_au32State[3] += d;
}

void CMd5::Update(const void* pv, size_t cb) {
  const u8* pu8 = static_cast<const u8*>(pv);
  // The fill level must be read before the count grows by cb.
  size_t iFill = (size_t)(m_u64cBytes % 64);
  m_u64cBytes += cb;
  while (cb > 0) {
    size_t cbTake = 64 - iFill;
    if (cbTake > cb) cbTake = cb;
    std::memcpy(m_au8Block + iFill, pu8, cbTake);
    iFill += cbTake;
    pu8 += cbTake;
    cb -= cbTake;
    if (iFill == 64) {
      Transform(m_au8Block);
      iFill = 0;
    }
  }
}

void CMd5::Final(u8 au8Digest[16]) {
  // The length is saved first, because the Update calls below also count the padding.
  uint64_t u64cBits = m_u64cBytes * 8;
  static const u8 kau8Pad[64] = {0x80};
  size_t iFill = (size_t)(m_u64cBytes % 64);
  // The padding is 1 to 64 bytes and ends at position 56 of a block: a fill of 55 takes 1 byte, a
  // fill of 56 takes 64.
  size_t cbPad = iFill < 56 ? 56 - iFill : 120 - iFill;
  Update(kau8Pad, cbPad);
  u8 au8Len[8];
  for (int i = 0; i < 8; i++) au8Len[i] = (u8)(u64cBits >> (8 * i));
  // These eight bytes complete the block, so the last Transform runs here and the state is final.
  Update(au8Len, 8);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) au8Digest[4 * i + j] = (u8)(m_au32State[i] >> (8 * j));
}

void CMd5::Digest(const void* pv, size_t cb, u8 au8Digest[16]) {
  CMd5 md5;
  md5.Update(pv, cb);
  md5.Final(au8Digest);
}
