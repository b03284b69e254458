// Small helpers of the support library shared by its users.
#pragma once

#include <cstring>

#include <w95/assert.h>

// Copies at most n - 1 characters of kszSrc into the n bytes of szDest, fills
// the rest with NULs and always terminates (n 0 writes nothing). Returns
// szDest. A null pointer is an assertion and nothing is written.
inline char* SzCopyN(char* szDest, const char* kszSrc, int n) {
  zAssert(szDest != 0);
  zAssert(kszSrc != 0);
  if (szDest == nullptr || kszSrc == nullptr || n <= 0) return szDest;
  strncpy(szDest, kszSrc, static_cast<size_t>(n));
  szDest[n - 1] = '\0';
  return szDest;
}
