// The player model: plain functions over the player's global state, through
// which the player's window reaches its engine. The model owns the one
// CAudioEng and the one error manager, the catalogue tables the window's tree
// lists show, the saved playlists, the status poll and the transport, the
// saved window position and the rescan-prompt latch.
//
// Numbers exchanged with the window are 1-based: cartridge c, CD d of that
// cartridge, track t of that CD.
#pragma once

#include <w95/windows.h>

#include "AUDIO.h"
#include "ztypes.h"

// Player window messages: all WM_USER, told apart by wParam.
#ifndef PLAYCMD_RESCAN_PROMPT
#define PLAYCMD_RESCAN_PROMPT 0  // lParam 0: a CD was missing or the catalogue failed; 1: a disc came back
#define PLAYCMD_SUSPEND 1        // polling off, play stopped
#define PLAYCMD_RESUME 2         // play stopped, queue reloaded, polling on
#endif

// Transport operations (and the status panel's operation display).
enum ePlayOper : i32 {
  keOperNextCd = 0,
  keOperPrevCd = 1,
  keOperNextTrack = 2,
  keOperPrevTrack = 3,
  keOperForward = 4,
  keOperBack = 5,
  keOperStop = 6,
  keOperPlay = 7,
  keOperPause = 8,
};

// Status the poll reports (same numbers as the operations above).
enum eOperStatus : i32 {
  keStatusStopped = 6,
  keStatusPlaying = 7,
  keStatusPaused = 8,
  keStatusNoDisc = 9,
};

// The window's modes: the expanded window with its lists, or the compact one.
enum eUiMode : i32 { keModePlaylist = 0, keModePlain = 1 };
// The window's sub-modes in keModePlain (in keModePlaylist the engine's
// sub-mode, 0 or 1).
enum eSubModeNew : u32 {
  keSubModeNewPlayAll = 0,     // "Play All CDs"
  keSubModeNewPlayOne = 1,     // "Play One CD"
  keSubModeNewShuffleAll = 2,  // "Shuffle All CDs"
  keSubModeNewShuffleOne = 3,  // "Shuffle One CD"
};

// Saved-position value of x meaning "none saved: centre the window".
enum : i32 { kxNoWindowPos = 10000 };

// The model's global state that its callers may read.
extern CAudioEng* g_pAudioEng;  // null until PlayStartup created it
extern CErrorMgr* g_pPlayErrMgr;

// ---- Start-up, window position, volume, control messages ----
// Creates the error manager and the engine, checks that a catalogue exists,
// loads the first queue and gives the saved window position. 1 started, 0
// failed (a warning was shown and WM_DESTROY posted to the window). The
// first queue is device 0's in keModeNormal / keSubModeOne, current on the
// slot the drive holds (the argument's changer drive, else device 0's loaded
// slot: after a full scan, the last slot that loaded). Messages go to
// hwndMain (a thread message when it is null).
i16 PlayStartup(HINSTANCE hInstance, HWND hwndMain, const char* kszArgument, i32* px, i32* py);
void PlaySaveWindowPos(i32 x, i32 y);
// Volume in the window's 32 steps (0 to 31).
u16 PlaySetVolume(short nStep);
short PlayGetVolume();
// Posts the message unless a rescan prompt is outstanding (the latch).
void PostPlayerNotify(HWND hwnd, UINT uMsg, u16 wParam, LPARAM lParam);
void ClearPlayerNotify();
// Type 0: the rescan prompt's answer (flag 1 accepted, 0 declined); 1
// PLAYCMD_SUSPEND; 2 PLAYCMD_RESUME. 1 done, 0 failed.
i16 PlayControl(u16 u16Type, short nFlag);

// ---- Status poll and transport ----
// Number (elapsed seconds, or the TRACKS count when stopped), the titles (at
// most 33 characters, within the given buffer sizes) and an eOperStatus.
void PlayPoll(u16* pu16Number, char* szCdTitle, i32 cbCdTitle, char* szTrackTitle,
              i32 cbTrackTitle, i32* peStatus);
void PlayCommand(i32 eOper);

// ---- Catalogue tables ----
void PlayLoadCatalogue();
i16 PlayNextCartridge(short i, short* pnNext);
i16 PlayNextDisc(short i, short nCartridge, short* pnNext);
i16 PlayNextPlaylist(short i, short* pnNext);
const char* PlayGetPlaylistName(short n);
short PlayGetDiscCount(short nCartridge);
short PlayGetTrackCount(short nCartridge, short nCd);
const char* PlayGetCartridgeName(short nCartridge);
const char* PlayGetDiscTitle(short nCartridge, short nCd, short* ptHasTracks);
const char* PlayGetTrackTitle(short nCartridge, short nCd, short nTrack);
short PlayIsCartridgePresent(short nCartridge);
short PlayIsDiscPresent(short nCartridge, short nCd);
short PlayGetShowAll();
void PlaySetShowAll(short tShowAll);

// ---- Devices ----
u16 PlayGetDeviceCount();
void PlayGetDeviceName(u16 u16iDevice, char* szOut);  // szOut: at least 68 bytes
u16 PlayGetCurrentDevice();
const char* PlayGetCurrentDeviceName();
void PlaySelectDevice(u16 u16iDevice);

// ---- Playlists and queue edits ----
const char* PlayGetCurrentPlaylist();
void PlayAddPlaylist(const char* kszName);
// null: an empty playlist queue and no current playlist.
void PlaySelectPlaylist(const char* kszName);
// Parallel arrays ending at the first cartridge number 0. 1 saved, 0 not
// (no current playlist, or the catalogue could not be written).
i16 PlaySavePlaylist(short* anCartridges, short* anCds, short* anTracks);
void PlayDeletePlaylist(const char* kszName);
u16 PlayInsertEntry(u16 u16Position, short nCartridge, short nCd, short nTrack);
u16 PlayRemoveEntry(u16 u16Position);
i16 PlayLocateItem(const char* kszName, u16 u16Position, short* pnCartridge, short* pnCd,
                   short* pnTrack);
// Locates the queue's items from position 0 on, at most cMax of them, until
// the first that is not found; their number. One catalogue session for all.
u16 PlayLocateItems(u16 cMax, short* anCartridges, short* anCds, short* anTracks);
i16 PlayRename(short nCartridge, short nCd, short nTrack, const char* kszName);

// ---- Modes ----
i32 PlayGetMode(i32* peSubMode);
void PlaySetMode(i32 eMode, i32 eSubMode);
// The window's mode (eUiMode) and its eSubModeNew.
i32 GetNew(u32* peSubModeNew);

// ---- Notices to the window ----
// What the window's lists hold by number or mirror: keNoticeNamesGoing while
// the playlist-name table is about to be rebuilt or grown (its numbers still
// name what they named), keNoticeNamesRebuilt once the new table (which may
// number and hold other names) is in place, keNoticeQueueReloaded after the
// model reloaded the playlist queue from the catalogue on its own (a resume,
// an accepted rescan, the discs back after none was found).
enum ePlayNotice : i16 { keNoticeNamesGoing = 0, keNoticeNamesRebuilt = 1, keNoticeQueueReloaded = 2 };
typedef void (*PFNPLAYNOTICE)(i16 eNotice);
// The window's handler of these notices; null: none.
void PlaySetNoticeHandler(PFNPLAYNOTICE pfnHandler);

// For tests: frees the engine, the error manager and the tables and puts
// the model back into its state before PlayStartup.
void PlayModelReset();

// ---- From the player's window toolkit ----
// The model shows its warnings and the wait cursor through these; the
// player's toolkit module defines them (a test defines its own).
i16 WarningBox(HWND hwndOwner, const char* kszFormat, const char* ksz1, const char* ksz2);
HCURSOR SetWaitCursor(i16 tSet, i16 tWait);
