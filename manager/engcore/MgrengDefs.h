// Constants and records of the manager engine that its callers share: engine
// results, disc types, the descriptor date and the scan's callbacks.
#pragma once

#include <cstddef>

#include "ztypes.h"

// Engine results (0 = success). The engine also passes on the catalogue's,
// the record database's and the I/O engine's results unchanged.
enum : u16 {
  eMErrNoMemory = 0x4000,         // no memory for the device table
  eMErrNoChanger = 0x4001,        // the I/O engine did not start, or no device
  eMErrIndexInfo = 0x4002,        // a catalogue index table could not be prepared
  eMErrBadDevice = 0x4003,        // device index not below the device count
  eMErrNotChangerDrive = 0x4004,  // the drive belongs to no sub-unit
  eMErrMountFailed = 0x4005,      // the slot did not load or its disc was not identified
  eMErrLaunch = 0x5000,           // + n: the program did not start
};

// Disc types (CRecVol::u32CdType).
enum : u32 {
  keCdTypeIso9660 = 1,     // ISO 9660 primary volume descriptor
  keCdTypeHighSierra = 2,  // High Sierra volume descriptor
  keCdTypePhotoCd = 3,     // ISO 9660 with "PCD" and "RTOS" in its identifiers
  keCdTypeAudio = 4,       // audio tracks only, or no readable data descriptor
  keCdTypeEnhanced = 5,    // ISO 9660 or High Sierra with audio tracks
};

// Engine mode given to the constructor.
enum : u16 {
  keModePlayer = 0,   // player mode: catalogue files are not created, MCI devices opened
  keModeManager = 1,  // manager mode: missing catalogue files are created
};

#pragma pack(push, 1)
// A volume descriptor's date and time as ASCII digits.
struct qIsoDt {
  char achYear[4];
  char achMonth[2];
  char achDay[2];
  char achHour[2];
  char achMinute[2];
  char achSecond[2];
  char achHundredths[2];
};
#pragma pack(pop)
static_assert(offsetof(qIsoDt, achYear) == 0);
static_assert(offsetof(qIsoDt, achMonth) == 4);
static_assert(offsetof(qIsoDt, achDay) == 6);
static_assert(offsetof(qIsoDt, achHour) == 8);
static_assert(offsetof(qIsoDt, achMinute) == 10);
static_assert(offsetof(qIsoDt, achSecond) == 12);
static_assert(offsetof(qIsoDt, achHundredths) == 14);
static_assert(sizeof(qIsoDt) == 16);

// Callbacks of CManagerEng::EScan (C calling convention; results not used).
extern "C" {
// Phase 0 once with the number of slots to scan; phase 1 before each slot
// with the running count. pvData points to a u16.
typedef int (*PFNSCANPROGRESS)(u16 u16Phase, void* pvData);
// A disc the catalogue does not know: its type, volume identifier, device
// name, slot in the device counting from 1, the alias (changeable, at most 35
// characters) and the two scan values (0xFFFFFFFF on entry).
typedef int (*PFNSCANVOLUME)(u16 u16CdType, const char* kszVolId, const char* kszDevName,
                             u16 u16Slot, char* szAlias, u32* pu32Value1, u32* pu32Value2);
// A new cartridge without a name from the catalogue: the name holds
// "New Cartridge" and may be changed (at most 35 characters).
typedef int (*PFNSCANCARTNAME)(const char* kszDevName, char* szName);
}
