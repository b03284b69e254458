// MD5 message digest (RFC 1321), used for the volume keys of discs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ztypes.h"

class CMd5 {
 public:
  CMd5() { Reset(); }

  // Starts a new message.
  void Reset();
  // Adds cb bytes of the message.
  void Update(const void* pv, size_t cb);
  // Ends the message and writes its 16-byte digest; the object must be Reset
  // before it digests another message.
  void Final(u8 au8Digest[16]);

  // The digest of one whole message.
  static void Digest(const void* pv, size_t cb, u8 au8Digest[16]);

 private:
  void Transform(const u8 au8Block[64]);

  u32 m_au32State[4];
  uint64_t m_u64cBytes;
  u8 m_au8Block[64];
};
