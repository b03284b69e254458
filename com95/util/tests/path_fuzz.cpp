// Paths, names and date and time texts are outside input: the path and text
// functions must stay within their 260-byte buffers, and a full path they
// accept must be well formed, whatever the text holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <w95/testing.h>

#include "TDOS.h"
#include "UTIL.h"

namespace {
void Check(bool f) {
  if (!f) abort();
}

// A full path: "x:\" and lower-case components, none empty, "." or "..".
void CheckFullPath(const char* sz) {
  size_t cch = strlen(sz);
  Check(cch >= 3 && cch <= 259);
  Check(sz[0] >= 'a' && sz[0] <= 'z' && sz[1] == ':' && sz[2] == '\\');
  for (const char* p = sz; *p; ++p) Check(!(*p >= 'A' && *p <= 'Z'));
  if (cch == 3) return;
  std::string s(sz + 3);
  s += '\\';
  for (size_t i = 0, j; (j = s.find('\\', i)) != std::string::npos; i = j + 1) {
    std::string sComp = s.substr(i, j - i);
    Check(!sComp.empty() && sComp != "." && sComp != "..");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static w95test::TempMachine s_machine;  // drive C, current directory "\"
  std::string sIn(reinterpret_cast<const char*>(data), size);
  sIn = sIn.substr(0, sIn.find('\0'));
  const char* ksz = sIn.c_str();

  // Buffers of the documented sizes, so that the sanitizer sees any overrun.
  auto pFull = std::make_unique<char[]>(260);
  if (GetFullPath(ksz, pFull.get())) CheckFullPath(pFull.get());
  TIsMask(ksz);
  TIsValidFileName(ksz);
  for (int f = 0; f < 16; ++f) TIsValidPath(ksz, f & 1, f & 2, f & 4, f & 8);

  if (sIn.size() < 260) {
    auto pPath = std::make_unique<char[]>(260);
    strcpy(pPath.get(), ksz);
    if (pPath[0] == '\\') {
      CollapseDots(pPath.get());
      Check(pPath[0] == '\\');
    }
    strcpy(pPath.get(), ksz);
    auto pLast = std::make_unique<char[]>(260);
    SplitLastComponent(pPath.get(), pLast.get());
    Check(strlen(pPath.get()) + strlen(pLast.get()) <= sIn.size() + 1);
    strcpy(pPath.get(), ksz);
    AppendPathComponent(pPath.get(), ksz);
    Check(strlen(pPath.get()) <= 259);
    strcpy(pPath.get(), ksz);
    DirOfPath(pPath.get(), pPath.get());
    strcpy(pPath.get(), ksz);
    TCheckNameLength(1, 1, pPath.get());
    Check(strlen(pPath.get()) <= 31);
    strcpy(pPath.get(), ksz);
    NTrimRight(pPath.get());
    NTrimLeft(pPath.get());
    SzEscapeNewlines(pPath.get());
    SzUnescapeNewlines(pPath.get());
  }

  CDate date(ksz);
  CTimeOfDay time(ksz);
  auto pText = std::make_unique<char[]>(17);
  date.FormatSz(pText.get(), 1);
  if (date.TIsValid()) Check(pText[0] != '\0');
  time.FormatSz(pText.get(), 1, 1);
  struct tm tm;
  TDateTimeToTm(&time, &date, &tm);
  return 0;
}
