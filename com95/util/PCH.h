// The guarded heap buffer CPch and the library's fatal report Ensure.
//
// A CPch owns one heap block: a begin guard (0x10101010), the data bytes and
// an end guard (0xF0F0F0F0), back to back. Every check (a size of 0, a missing
// string, damage of a guard, no memory) ends in Ensure: a message box with the
// failed expression, source file and line, then abnormal termination.
#pragma once

#include "ztypes.h"

const i32 klPchMagicBegin = 0x10101010;
const i32 klPchMagicEnd = static_cast<i32>(0xF0F0F0F0);

// Shows "Ensure() failed: %s, file %s, line %d" (cut to 255 characters) in a
// task-modal error box captioned "Ensure Error", then aborts.
[[noreturn]] void Ensure(const char* kszExpr, const char* kszFile, int nLine);

class CPch {
 public:
  // A buffer of uSize data bytes, not initialised.
  explicit CPch(unsigned uSize);
  // A buffer holding a copy of ksz with its NUL.
  explicit CPch(const char* ksz);
  CPch(const CPch& pch);
  ~CPch();
  CPch& operator=(const CPch& pch);

  // A new block of uNewSize data bytes (contents not kept); 0 and the old
  // block kept when there is no memory.
  int TResize(unsigned uNewSize);

  char* Getpch() const { return m_pch + sizeof(i32); }
  unsigned GetuSize() const { return m_uSize; }
  // The longest string the data holds.
  unsigned GetcchMax() const;

 private:
  void WriteGuards();
  void CheckGuards() const;

  char* m_pch;
  u32 m_uSize;
};
