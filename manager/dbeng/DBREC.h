// Catalogue records: the fixed byte images kept in the five catalogue data
// files and passed across the engine library's boundary. Each record class is
// its image and nothing else: no base class, no virtual operations, no
// padding. Copying a record copies the whole image.
#pragma once

#include <cstddef>
#include <cstring>

#include "ztypes.h"

// Database numbers, the argument by which a catalogue session picks its
// database.
enum {
  keDbCfg = 0,
  keDbApp = 1,
  keDbVol = 2,
  keDbTrack = 3,
  keDbPlay = 4,
};

// Index numbers of "QXBVOL".
enum {
  keVolIdxKey = 0,
  keVolIdxAlias = 1,
  keVolIdxSlot = 2,
  keVolIdxCartId = 3,
};

// Index numbers of "QXBAPP".
enum {
  keAppIdxId = 0,
  keAppIdxVolName = 1,
  keAppIdxName = 2,
};

// Cartridge ids that are not a scan's time stamp.
enum {
  keCartIdCurrentCds = 1,
  keCartIdAvailableCds = 2,
};

// Catalogue results.
enum {
  eCErrNotFound = 0x4500,
  eCErrBadDatabase = 0x4501,
  eCErrWrongDisc = 0x4502,
  eCErrNoCatalogue = 0x4503,
  eCErrUnavailable = 0x4504,
  eCErrNotInChanger = 0x4505,
};

// Key lengths of the catalogue's indexes (characters, without the terminator;
// a key buffer holds one byte more).
enum {
  keCfgKeyLen = 33,
  keAppIdKeyLen = 4,
  keAppVolNameKeyLen = 97,
  keAppNameKeyLen = 64,
  keVolKeyLen = 34,
  keVolAliasKeyLen = 34,
  keVolSlotKeyLen = 4,
  keVolCartIdKeyLen = 4,
  keTrackKeyLen = 42,
  kePlayKeyLen = 42,
};

// Record sizes.
enum {
  keRecCfgSize = 6364,
  keRecAppSize = 5940,
  keRecVolSize = 572,
  keRecTrackSize = 468,
  keRecPlaySize = 464,
};

#pragma pack(push, 1)

// One volume record per disc ever seen ("QXBVOL").
class CRecVol {
 public:
  CRecVol() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  char achKey[36];       // volume key, 32 lower-case hexadecimal characters
  char achVolId[36];     // the disc's volume identifier, or "Audio CD"
  char achAlias[36];     // the name the user sees
  char achCartName[36];  // cartridge name
  u32 u32CartId;         // cartridge id
  u32 u32iDevice;        // changer device holding the disc, 0xFFFF when none
  u32 u32GlobalSlot;     // global slot holding the disc, 0xFFFF when none
  u32 u32Date;           // volume creation date, packed DOS date and time
  u32 u32cSectors;       // volume space size
  u32 u32CdType;         // disc type 1 ... 5
  u32 u32cDataTracks;
  u32 u32cAudioTracks;
  u32 u32FirstTrack;
  u32 u32LastTrack;
  u32 u32Flags;          // bit 0: start the disc when it is mounted
  u8 abReserved[384];
};

// One application record per catalogued disc ("QXBAPP"); also the image of an
// application template in "QXBCFG".
class CRecApp {
 public:
  CRecApp() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  char achVolKey[36];     // volume key of the disc (a template's name)
  char achName[68];       // application name
  char achCommand[264];   // command line; "CDROM:" stands for the mounted drive
  char achDirectory[260]; // working directory, "CDROM:" allowed
  u8 abReserved1[4620];
  u32 u32tLaunch;         // 1 = start the command after mounting
  u32 u32AppId;           // application id (creation time in seconds)
  u32 u32ScanValue1;
  u32 u32ScanValue2;
  u8 abReserved2[8];
  u32 u32DcInfo1;
  u8 abReserved3[8];
  u32 u32DcInfo2;
  u8 abReserved4[652];
};

// Settings and application templates ("QXBCFG"), keyed by a 32-character
// name padded with '_'.
class CRecCfg {
 public:
  CRecCfg() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
  // A record with the key text and u16Len bytes of data from pvData. The image
  // is cleared first; the key is cut to its field and the data to the data
  // area.
  CRecCfg(const char* kszKey, const void* pvData, u16 u16Len);

  char achKey[36];
  u8 abData[6328];
};

// One record per audio track of a catalogued disc ("QXBTRACK").
class CRecTrack {
 public:
  CRecTrack() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  char achVolKey[36];
  u32 u32Track;    // track number from the table of contents
  char achTitle[36];
  u32 u32rbStart;  // RbTime of the track's start
  u32 u32rbEnd;    // RbTime of the track's last frame
  u8 abReserved[384];
};

// One record per entry of a playlist ("QXBPLAY").
class CRecPlay {
 public:
  CRecPlay() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

  char achVolKey[36];    // volume key of the disc of the entry's track
  char achPlaylist[36];  // name of the playlist
  u32 u32Entry;          // position within the playlist, from 0
  u32 u32Track;          // track number on that disc
  u8 abReserved[384];
};

#pragma pack(pop)

inline CRecCfg::CRecCfg(const char* kszKey, const void* pvData, u16 u16Len) {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  if (kszKey != nullptr)
    std::memcpy(achKey, kszKey, strnlen(kszKey, sizeof(achKey) - 1));
  if (pvData != nullptr)
    std::memcpy(abData, pvData, u16Len < sizeof(abData) ? u16Len : sizeof(abData));
}

static_assert(offsetof(CRecVol, achKey) == 0);
static_assert(offsetof(CRecVol, achVolId) == 36);
static_assert(offsetof(CRecVol, achAlias) == 72);
static_assert(offsetof(CRecVol, achCartName) == 108);
static_assert(offsetof(CRecVol, u32CartId) == 144);
static_assert(offsetof(CRecVol, u32iDevice) == 148);
static_assert(offsetof(CRecVol, u32GlobalSlot) == 152);
static_assert(offsetof(CRecVol, u32Date) == 156);
static_assert(offsetof(CRecVol, u32cSectors) == 160);
static_assert(offsetof(CRecVol, u32CdType) == 164);
static_assert(offsetof(CRecVol, u32cDataTracks) == 168);
static_assert(offsetof(CRecVol, u32cAudioTracks) == 172);
static_assert(offsetof(CRecVol, u32FirstTrack) == 176);
static_assert(offsetof(CRecVol, u32LastTrack) == 180);
static_assert(offsetof(CRecVol, u32Flags) == 184);
static_assert(offsetof(CRecVol, abReserved) == 188);
static_assert(sizeof(CRecVol) == keRecVolSize);

static_assert(offsetof(CRecApp, achVolKey) == 0);
static_assert(offsetof(CRecApp, achName) == 36);
static_assert(offsetof(CRecApp, achCommand) == 104);
static_assert(offsetof(CRecApp, achDirectory) == 368);
static_assert(offsetof(CRecApp, abReserved1) == 628);
static_assert(offsetof(CRecApp, u32tLaunch) == 5248);
static_assert(offsetof(CRecApp, u32AppId) == 5252);
static_assert(offsetof(CRecApp, u32ScanValue1) == 5256);
static_assert(offsetof(CRecApp, u32ScanValue2) == 5260);
static_assert(offsetof(CRecApp, abReserved2) == 5264);
static_assert(offsetof(CRecApp, u32DcInfo1) == 5272);
static_assert(offsetof(CRecApp, abReserved3) == 5276);
static_assert(offsetof(CRecApp, u32DcInfo2) == 5284);
static_assert(offsetof(CRecApp, abReserved4) == 5288);
static_assert(sizeof(CRecApp) == keRecAppSize);

static_assert(offsetof(CRecCfg, achKey) == 0);
static_assert(offsetof(CRecCfg, abData) == 36);
static_assert(sizeof(CRecCfg) == keRecCfgSize);
// A template is an application image at the start of a settings record.
static_assert(sizeof(CRecApp) <= sizeof(CRecCfg));

static_assert(offsetof(CRecTrack, achVolKey) == 0);
static_assert(offsetof(CRecTrack, u32Track) == 36);
static_assert(offsetof(CRecTrack, achTitle) == 40);
static_assert(offsetof(CRecTrack, u32rbStart) == 76);
static_assert(offsetof(CRecTrack, u32rbEnd) == 80);
static_assert(offsetof(CRecTrack, abReserved) == 84);
static_assert(sizeof(CRecTrack) == keRecTrackSize);

static_assert(offsetof(CRecPlay, achVolKey) == 0);
static_assert(offsetof(CRecPlay, achPlaylist) == 36);
static_assert(offsetof(CRecPlay, u32Entry) == 72);
static_assert(offsetof(CRecPlay, u32Track) == 76);
static_assert(offsetof(CRecPlay, abReserved) == 80);
static_assert(sizeof(CRecPlay) == keRecPlaySize);

// Names of the settings the system reads. The spellings are those of stored
// records.
#define kszCfgKeyAudioXY "Audio_XY_Coordinates____________"
#define kszCfgKeyDataApp "Default_Data_Application________"
#define kszCfgKeyPhotoCdApp "Default_PhotoCD_Application_____"
#define kszCfgKeyAudioApp "Default_Audio_Application_______"
#define kszCfgKeyEnhancedApp "Default_EnhancdedCD_Application_"
