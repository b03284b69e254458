// CD time and key helpers.
#include "CDTIME.h"

#include <cstdio>
#include <cstring>

namespace {

HINSTANCE s_hInstance = nullptr;

// "text" followed by the number in at least three digits, within cbBuf bytes.
// The number is printed as the 32-bit signed value the stored keys were made
// with. Returns the number of characters written.
int NFormatKey(char* achBuf, int cbBuf, const char* kszText, int cchText, i32 i32Number) {
  if (achBuf == nullptr || cbBuf <= 0)
    return 0;
  int n = std::snprintf(achBuf, static_cast<size_t>(cbBuf), "%.*s%03d", cchText, kszText,
                        static_cast<int>(i32Number));
  if (n < 0) {
    achBuf[0] = '\0';
    return 0;
  }
  return n < cbBuf ? n : cbBuf - 1;
}

// The key of a record's text field (which may lack its terminator) and the
// record's number.
int NFormatFieldKey(char* achBuf, int cbBuf, const char* achField, size_t cbField, u32 u32Number) {
  return NFormatKey(achBuf, cbBuf, achField, static_cast<int>(strnlen(achField, cbField)),
                    static_cast<i32>(u32Number));
}

// The key of a caller's text, looked at no further than the buffer could
// take, and a number.
int NFormatTextKey(char* achBuf, int cbBuf, const char* ksz, u16 u16Number) {
  int cchText = ksz != nullptr && cbBuf > 0 ? static_cast<int>(strnlen(ksz, static_cast<size_t>(cbBuf))) : 0;
  return NFormatKey(achBuf, cbBuf, ksz ? ksz : "", cchText, u16Number);
}

}  // namespace

i32 MsfToFrames(u32 rbTime) {
  i32 i32M = static_cast<i32>((rbTime >> 16) & 0xFF);
  i32 i32S = static_cast<i32>((rbTime >> 8) & 0xFF);
  i32 i32F = static_cast<i32>(rbTime & 0xFF);
  return i32M * 4500 + i32S * 75 + i32F - 150;
}

u32 FramesToMsf(u32 u32Frames) {
  u32 x = u32Frames + 150;
  u32 u32F = x % 75;
  u32 u32S = (x / 75) % 60;
  u32 u32M = (x / 4500) % 256;
  return (u32M << 16) | (u32S << 8) | u32F;
}

int FormatTrackRecKey(char* achBuf, const CRecTrack* pRec, int cbBuf) {
  if (pRec == nullptr)
    return 0;
  return NFormatFieldKey(achBuf, cbBuf, pRec->achVolKey, sizeof(pRec->achVolKey), pRec->u32Track);
}

int FormatTrackKey(char* achBuf, const char* kszVolKey, u16 u16Track, int cbBuf) {
  return NFormatTextKey(achBuf, cbBuf, kszVolKey, u16Track);
}

int FormatPlayRecKey(char* achBuf, const CRecPlay* pRec, int cbBuf) {
  if (pRec == nullptr)
    return 0;
  return NFormatFieldKey(achBuf, cbBuf, pRec->achPlaylist, sizeof(pRec->achPlaylist), pRec->u32Entry);
}

int FormatPlayKey(char* achBuf, const char* kszPlaylist, u16 u16Entry, int cbBuf) {
  return NFormatTextKey(achBuf, cbBuf, kszPlaylist, u16Entry);
}

u16 DigitsToNumber(const char* ksz, u16 u16Count) {
  u16 u16Value = 0;
  for (u16 i = 0; i < u16Count; ++i)
    u16Value = static_cast<u16>(u16Value * 10 + (ksz[i] - '0'));
  return u16Value;
}

char* DigitsToText(char* achBuf, u8 u8a, u8 u8b, u8 u8c, u8 u8d, u8 u8e) {
  achBuf[0] = static_cast<char>(u8a + '0');
  achBuf[1] = static_cast<char>(u8b + '0');
  achBuf[2] = static_cast<char>(u8c + '0');
  achBuf[3] = static_cast<char>(u8d + '0');
  achBuf[4] = static_cast<char>(u8e + '0');
  achBuf[5] = '\0';
  return achBuf;
}

HINSTANCE SetModuleInstance(HINSTANCE hInstance) {
  s_hInstance = hInstance;
  return s_hInstance;
}

HINSTANCE GetModuleInstance() {
  return s_hInstance;
}
