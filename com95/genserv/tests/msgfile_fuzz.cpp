// Message files and message texts are outside input: the error manager's
// reader and its checked formatter must stay within their buffers whatever a
// message file holds. The input is written as the machine's ERROR.TXT and
// read through FindMessage and the error manager, as a program reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <w95/testing.h>

#include "ERRMGR.h"

namespace {
void Check(bool f) {
  if (!f) abort();
}

const char kszArgFormat[] = "%s %d %f %c %s";

u16 PackFixed(u8* pb, ...) {
  va_list ap;
  va_start(ap, pb);
  u32 cb = 0;
  u16 e = PackArgs(kszArgFormat, pb, &cb, ap);
  va_end(ap);
  return e;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static w95test::TempMachine s_machine;  // drive C, current directory "\"
  std::string_view sInput(reinterpret_cast<const char*>(data), size);
  if (!s_machine.WriteFile("c:\\ERROR.TXT", sInput)) return 0;
  u8 rgb[256];
  PackFixed(rgb, "volume", -7, 1.5, 'q', static_cast<const char*>(nullptr));
  TErrorArgs args;
  UnpackArgs(kszArgFormat, rgb, &args, nullptr);

  // The reader's header loop and text reader over the whole file.
  const u16 rgu16Number[] = {0, 1, 2, 3, 4, 7, 10, 11, 100, 32767, 65535};
  for (u16 u16Number : rgu16Number) {
    char szName[kcbMsgName + 1];
    char szText[kcbMsgText + 1];
    szName[kcbMsgName] = szText[kcbMsgText] = '#';
    if (FindMessage("ERROR.TXT", u16Number, szName, szText) != 1) continue;
    Check(szName[kcbMsgName] == '#' && strlen(szName) < kcbMsgName);
    Check(szText[kcbMsgText] == '#' && strlen(szText) < kcbMsgText);
    char szOut[40];
    FormatErrorText(szText, &args, szOut, sizeof szOut);
    Check(strlen(szOut) < sizeof szOut);
  }

  // An error recorded and read back: its text comes through the same reader.
  CErrorMgr mgr("ERROR.TXT", 1);
  u16 u16Number = size > 0 ? data[0] % 8 : 1;
  if (mgr.AddError("ERROR.TXT", 1, u16Number, kszArgFormat, "volume", -7, 1.5, 'q', "x") == 0) {
    char szText[64];
    u16 u16Msg = 0;
    TErrorRec hdr;
    Check(mgr.GetError(nullptr, 1, szText, sizeof szText, &u16Msg, nullptr, &hdr) != nullptr);
    Check(u16Msg == u16Number && strlen(szText) < sizeof szText);
  }

  // The whole input as one message text.
  std::string sText(sInput);
  char szOut[64];
  FormatErrorText(sText.c_str(), &args, szOut, sizeof szOut);
  return 0;
}
