// CD time and key helpers: RbTime positions and frame addresses, the key texts
// of track and playlist records, digit runs, and the module instance handle.
//
// Every module that needs these compiles them in (the engine library and the
// audio player each have their own copy and their own stored instance handle),
// so the functions are kept local to the module that compiles them and are
// never exported from a shared library.
#pragma once

#include <w95/windows.h>

#include "DBREC.h"
#include "ztypes.h"

#define CDTIME_LOCAL __attribute__((visibility("hidden")))

// A CD position packed as 0x00MMSSFF: minutes, seconds 0-59, frames 0-74.
typedef u32 RbTime;

// Size of a key buffer that holds the longest track or playlist key the index
// keeps and its terminator.
enum { kcbRecKeyBuf = keTrackKeyLen + 1 };

// Frame address M * 4500 + S * 75 + F - 150; negative before 00:02:00.
CDTIME_LOCAL i32 MsfToFrames(u32 rbTime);
// RbTime of a frame address (minutes taken modulo 256).
CDTIME_LOCAL u32 FramesToMsf(u32 u32Frames);

// Key of a track record: its volume key followed by its track number in at
// least three digits. Writes at most cbBuf - 1 characters and a terminator
// into achBuf (nothing when cbBuf is not positive) and returns the number of
// characters written. Text fields of the record are read only within their
// width.
CDTIME_LOCAL int FormatTrackRecKey(char* achBuf, const CRecTrack* pRec, int cbBuf = kcbRecKeyBuf);
// The same key from a volume key and a track number.
CDTIME_LOCAL int FormatTrackKey(char* achBuf, const char* kszVolKey, u16 u16Track,
                                int cbBuf = kcbRecKeyBuf);
// Key of a playlist entry: the playlist's name followed by the entry number in
// at least three digits.
CDTIME_LOCAL int FormatPlayRecKey(char* achBuf, const CRecPlay* pRec, int cbBuf = kcbRecKeyBuf);
// The same key from a playlist name and an entry number.
CDTIME_LOCAL int FormatPlayKey(char* achBuf, const char* kszPlaylist, u16 u16Entry,
                               int cbBuf = kcbRecKeyBuf);

// The first u16Count characters of ksz read as a decimal number, in 16-bit
// unsigned arithmetic; the characters are not checked.
CDTIME_LOCAL u16 DigitsToNumber(const char* ksz, u16 u16Count);
// Five values as five characters ('0' + value) and a terminator into a buffer
// of 6 bytes; returns the buffer.
CDTIME_LOCAL char* DigitsToText(char* achBuf, u8 u8a, u8 u8b, u8 u8c, u8 u8d, u8 u8e);

// The module's instance handle: SetModuleInstance stores it and returns it;
// GetModuleInstance gives it back (null until it was set).
CDTIME_LOCAL HINSTANCE SetModuleInstance(HINSTANCE hInstance);
CDTIME_LOCAL HINSTANCE GetModuleInstance();
