// The audio player's engine CAudioEng: the player's manager engine, the play
// queue of one changer device, the play status, mode and sub-mode, and the
// slot and drive being played. One instance per player process, created by
// the player model's start-up and never deleted; only the model calls it.
#pragma once

#include <cstddef>

#include "Mgreng.h"
#include "ztypes.h"

class CErrorMgr;
struct zDevRec;

// The argument named a drive outside the changer: the AudioPlayer command was
// started for it.
enum : u16 { eAErrOtherPlayer = 0x4007 };

// What the queue holds and how it is walked.
enum eMode : i32 { keModeProgram = 0, keModeNormal = 1, keModeShuffle = 2 };
enum eSubMode : i32 { keSubModeAll = 0, keSubModeOne = 1 };

// Items of a queue loaded from a playlist.
enum : u16 { kcPlaylistQueueItems = 1000 };

// Start and end of an item that is not an audio track.
constexpr u32 krbNotAudio = 0xFFFFFFFF;

#pragma pack(push, 1)
// One play-queue item.
struct TQueueTrack {
  u16 u16Slot;             // GlobalSlot of the CD
  u32 u32rbStart;          // RbTime of the track's start; krbNotAudio for a data CD
  u32 u32rbEnd;            // RbTime of the track's end; krbNotAudio for a data CD
  u16 u16Track;            // track number
  char achTrackTitle[34];  // track title, or "Not an audio CD"
  char achCdTitle[34];     // the CD's alias
};
#pragma pack(pop)
static_assert(offsetof(TQueueTrack, u16Slot) == 0);
static_assert(offsetof(TQueueTrack, u32rbStart) == 2);
static_assert(offsetof(TQueueTrack, u32rbEnd) == 6);
static_assert(offsetof(TQueueTrack, u16Track) == 10);
static_assert(offsetof(TQueueTrack, achTrackTitle) == 12);
static_assert(offsetof(TQueueTrack, achCdTitle) == 46);
static_assert(sizeof(TQueueTrack) == 80);

class CAudioEng {
 public:
  // Creates the manager engine in player mode and mounts the slot to start
  // with: the one loaded in device 0 (argument without a drive letter), the
  // one loaded in the changer drive the argument names, or, for another
  // drive, starts the AudioPlayer command with the argument and reports
  // eAErrOtherPlayer. The status goes to *pu16eStatus.
  CAudioEng(CErrorMgr* pErrMgr, const char* kszArgument, u16* pu16eStatus);
  // Stops play when playing and frees the queue; the manager engine stays.
  ~CAudioEng();
  CAudioEng(const CAudioEng&) = delete;
  CAudioEng& operator=(const CAudioEng&) = delete;

  u16 EGetDevice(zDevRec* pDevRec, u16 u16iDevice);
  u16 CDevices();
  i32 GetState() const { return m_ePlayStatus; }
  i32 GetMode() const { return m_eMode; }
  i32 GetSubMode() const { return m_eSubMode; }

  // Queue loads. Each sets the play status to stopped without stopping the
  // drive (callers stop first).
  u16 ELoadByDevice(i32 eMode, i32 eSubMode, u16 u16iDevice);
  u16 ELoadByPlaylist(u16 u16iDevice, const char* kszName);

  // Puts the slot's CD into its drive (no mount when the drive holds it).
  u16 ESwitchSlot(u16 u16Slot);
  // Makes the slot current without mounting: m_iCurrent goes to its first
  // item (sub-mode one) or the first playable item.
  void SelectSlot(u16 u16Slot);
  u16 EPlayQueueItem(const TQueueTrack* pItem);
  u32 GetRunEnd(const TQueueTrack* pItem) const;
  // The number shown as TRACKS for the slot.
  u16 CItems(u16 u16Slot) const;
  // Titles of the current item into buffers of at least 34 bytes.
  void GetCdTitle(char* szOut) const;
  void GetTrackTitle(char* szOut) const;
  u16 ESetVolume(u16 u16Volume);
  u16 EGetVolume(u16* pu16Volume);
  u16 ERescan();

  // Playlist queue edits.
  u16 EInsertTrack(u16 u16Position, const char* kszVolKey, u16 u16Track);
  u16 ERemoveItem(u16 u16Position);
  u16 ECopyItem(u16 u16Position, TQueueTrack* pItem) const;

  // Status poll and transport.
  u16 EPollStatus(u16* pu16Number, char* szCdTitle, char* szTrackTitle, i32* peStatus,
                  u16* pu16tPerSlot);
  u16 EPlayCurrent();
  u16 EStopPlaying();
  u16 ETogglePause();
  u16 ENextTrack();
  u16 EPrevTrack();
  u16 ENextCd();
  u16 EPrevCd();
  u16 EForward();
  u16 EBackward();

  // The saved window position ("Audio_XY_Coordinates____________" in the
  // settings database); x 10000 and y 0 when none is saved.
  void GetWindowPos(i32* px, i32* py);
  void SaveWindowPos(i32 x, i32 y);

  // Read-only views for the model and for tests.
  u16 CQueueItems() const { return m_cItems; }
  u16 ICurrent() const { return m_iCurrent; }
  u16 IDevice() const { return m_iDevice; }
  u16 ISlot() const { return m_iSlot; }
  u16 NDrive() const { return m_nDrive; }
  bool THasQueue() const { return m_pQueue != nullptr; }
  // The queue was loaded from a playlist (it takes edits), not from the device.
  bool TPlaylistQueue() const { return m_tPlaylistQueue != 0; }
  CManagerEng* ManagerEng() const { return m_pManagerEng; }

 private:
  u16 ELoadAllTracks();
  u16 Shuffle();
  u16 ELoadPlaylistItems(const char* kszName);
  void FreeQueue();
  // The slot that the driver reports loaded in m_iDevice (first slot plus
  // the device's current slot); 0xFFFF when the device cannot be read.
  u16 IDriveSlot();
  bool TPlayable(u16 i) const;
  // Stops the drive, then plays a copy of the item from rbFrom (forward and
  // back).
  u16 EPlayFrom(const TQueueTrack* pItem, u32 rbFrom);
  // The first playable item below (or above) i; in keSubModeOne only items of
  // u16Slot. 0xFFFF when there is none.
  u16 IPlayableBelow(u16 i, u16 u16Slot) const;
  u16 IPlayableAbove(u16 i, u16 u16Slot) const;
  // The first item of the slot with the track number; 0xFFFF when none.
  u16 IFindTrack(u16 u16Slot, u16 u16Track) const;

  CManagerEng* m_pManagerEng;
  CErrorMgr* m_pErrMgr;
  i32 m_ePlayStatus;
  i32 m_eMode;
  i32 m_eSubMode;
  TQueueTrack* m_pQueue;
  u16 m_cItems;
  u16 m_iCurrent;
  u16 m_iDevice;
  u16 m_iSlot;
  u16 m_nDrive;
  u16 m_cCapacity;  // items the array holds: m_cItems for a device queue, 1000 for a playlist
  u16 m_tPlaylistQueue;  // 1: the queue came from a playlist (its size does not tell)
};
