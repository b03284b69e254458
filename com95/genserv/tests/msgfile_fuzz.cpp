// Message files and message texts are outside input: the reader and the
// checked formatter must stay within their buffers whatever they hold.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "ERRMGR.h"

namespace {
u16 PackFixed(u8* pb, ...) {
  va_list ap;
  va_start(ap, pb);
  u32 cb = 0;
  u16 e = PackArgs("%s %d %f %c %s", pb, &cb, ap);
  va_end(ap);
  return e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string sInput(reinterpret_cast<const char*>(data), size);
  FILE* pfile = fmemopen(sInput.data(), sInput.size() ? sInput.size() : 1, "r");
  if (pfile == nullptr) return 0;
  u8 rgb[256];
  PackFixed(rgb, "volume", -7, 1.5, 'q', static_cast<const char*>(nullptr));
  TErrorArgs args;
  UnpackArgs("%s %d %f %c %s", rgb, &args, nullptr);
  char szLine[kcbMsgText];
  // Alternate header lines and entry texts as the message file reader does.
  while (fgets(szLine, sizeof szLine, pfile)) {
    char szName[kcbMsgName];
    u16 u16Number = 0;
    ParseMessageHeader(szLine, szName, &u16Number);
    char szText[kcbMsgText];
    if (!ReadMessageText(pfile, szText)) break;
    char szOut[40];
    FormatErrorText(szText, &args, szOut, sizeof szOut);
    TIsBlankLine(szText);
  }
  fclose(pfile);
  // The whole input as one message text.
  char szOut[64];
  FormatErrorText(sInput.c_str(), &args, szOut, sizeof szOut);
  return 0;
}
