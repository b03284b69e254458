// The guarded heap buffer and the fatal report.
#include "PCH.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <w95/windows.h>
#include <w95/faults.h>

#include "STD.h"

void Ensure(const char* kszExpr, const char* kszFile, int nLine) {
  kszFile = KszSourceFileName(kszFile);
  char szMessage[256];
  // The texts of the library fit; a longer one is cut to the buffer.
  snprintf(szMessage, sizeof szMessage, "Ensure() failed: %s, file %s, line %d", kszExpr ? kszExpr : "",
           kszFile ? kszFile : "", nLine);
  MessageBoxA(nullptr, szMessage, "Ensure Error", MB_TASKMODAL | MB_ICONERROR);
  abort();
}

namespace {
const size_t kcbGuards = 2 * sizeof(i32);

// The block of uSize data bytes and its guards, or null when there is no
// memory. The size is computed in the host's size type, so the largest 32-bit
// sizes do not wrap.
char* PchAllocBlock(u32 uSize) {
  return static_cast<char*>(W95Alloc("CPch", static_cast<size_t>(uSize) + kcbGuards));
}

i32 LGet(const char* pch) {
  i32 l;
  memcpy(&l, pch, sizeof l);
  return l;
}

void LPut(char* pch, i32 l) { memcpy(pch, &l, sizeof l); }
}  // namespace

CPch::CPch(unsigned uSize) : m_pch(nullptr), m_uSize(0) {
  if (uSize == 0) Ensure("0", __FILE__, __LINE__);
  m_pch = PchAllocBlock(uSize);
  if (m_pch == nullptr) Ensure("m_pch", __FILE__, __LINE__);
  m_uSize = uSize;
  WriteGuards();
}

CPch::CPch(const char* ksz) : m_pch(nullptr), m_uSize(0) {
  if (ksz == nullptr) Ensure("ksz", __FILE__, __LINE__);
  u32 uSize = static_cast<u32>(strlen(ksz) + 1);
  m_pch = PchAllocBlock(uSize);
  if (m_pch == nullptr) Ensure("m_pch", __FILE__, __LINE__);
  m_uSize = uSize;
  WriteGuards();
  memcpy(Getpch(), ksz, uSize);
}

CPch::CPch(const CPch& pch) : m_pch(nullptr), m_uSize(0) {
  m_pch = PchAllocBlock(pch.m_uSize);
  if (m_pch == nullptr) Ensure("m_pch", __FILE__, __LINE__);
  memcpy(m_pch, pch.m_pch, pch.m_uSize + kcbGuards);
  m_uSize = pch.m_uSize;
  CheckGuards();
}

CPch::~CPch() {
  if (m_uSize != 0) CheckGuards();
  free(m_pch);
}

CPch& CPch::operator=(const CPch& pch) {
  if (pch.m_pch == m_pch) return *this;
  char* p = PchAllocBlock(pch.m_uSize);
  if (p == nullptr) Ensure("p", __FILE__, __LINE__);
  free(m_pch);
  m_pch = p;
  m_uSize = pch.m_uSize;
  memcpy(m_pch, pch.m_pch, static_cast<size_t>(m_uSize) + kcbGuards);
  CheckGuards();
  return *this;
}

int CPch::TResize(unsigned uNewSize) {
  if (uNewSize == 0) Ensure("uNewSize != 0", __FILE__, __LINE__);
  CheckGuards();
  char* p = PchAllocBlock(uNewSize);
  if (p == nullptr) return 0;
  free(m_pch);
  m_pch = p;
  m_uSize = uNewSize;
  WriteGuards();
  return 1;
}

unsigned CPch::GetcchMax() const {
  if (!(m_uSize > 0)) Ensure("m_uSize > 0", __FILE__, __LINE__);
  return m_uSize - 1;
}

void CPch::WriteGuards() {
  LPut(m_pch, klPchMagicBegin);
  LPut(m_pch + sizeof(i32) + m_uSize, klPchMagicEnd);
}

void CPch::CheckGuards() const {
  if (LGet(m_pch) != klPchMagicBegin) Ensure("*((long *)m_pch) == klPchMagicBegin", __FILE__, __LINE__);
  if (LGet(m_pch + sizeof(i32) + m_uSize) != klPchMagicEnd)
    Ensure("*((long *)(m_pch + m_uSize + sizeof(long))) == klPchMagicEnd", __FILE__, __LINE__);
}
