// The manager session: the per-process connection of the tray program and of
// the shell extension to the manager engine. It owns the process's engine
// (manager mode), a catalogue session on the volumes database and the error
// manager handed to both, forwards a few engine members, and offers the slot
// operations the two programs share. One session per process, behind
// g_pMgrSession; device 0 only.
//
// The module is compiled into each program that uses it (zrcmgr.exe and
// ZRCSHELL.dll) from this one source, with the engine (ENGCORE.dll) and the
// error manager and install-directory lookup (genserv) linked beside it.
#pragma once

#include "Mgreng.h"
#include "ztypes.h"

class CErrorMgr;

// The slot-status arrays of a device hold 8 entries: the session and its
// programs handle at most this many slots of device 0.
const int kcMgrSlotsMax = 8;
// Global slot of a volume that is not in the changer.
const u32 keSlotNone = 0xFFFF;
// Title of the audio player's window. The session finds the player by its
// window class and this title (the title compared without regard to case), so
// that another program's window with the same title is left alone.
inline constexpr char kszPlayerWindowTitle[] = "Vellicor Audio Player";
// Caption of the session's and the tray program's message boxes.
inline constexpr char kszMgrCaption[] = "Vellicor Manager";

// No constructor, destructor or virtual members: CreateMgrSession makes it,
// DestroyMgrSession frees it. The owning program fills the fields before the
// three pointers right after CreateMgrSession.
class CMgrSession {
 public:
  // Forwarding members: each passes its arguments to the engine member of the
  // same name and returns its result.
  u16 EGetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32* pu32cbData,
                          u8* pu8Default, u32 u32cbDefault, u32* pu32Error);
  u16 ESetRegMachineValue(char* szValueName, u32 u32Type, u8* pu8Data, u32 u32cbData,
                          u32* pu32Error);
  u16 EGetRegClassAudioString(u8* pu8Data, u32* pu32cbData, u32* pu32Error);
  u16 ESetRegClassAudioString(u8* pu8Data, u32 u32cbData, u32* pu32Error);
  u16 EGetRegClassCdafile(u8* pu8Data, u32* pu32cbData, u32* pu32Error);
  u16 ESetRegClassCdafile(u8* pu8Data, u32 u32cbData, u32* pu32Error);
  u16 EGetDeviceMode();
  u16 EGetSlotStatus(u16 u16iDevice, int* pnCurrentSlot, u8* pu8Changed, u8* pu8Present);
  char ChGetDriveLetter(int iSubUnit);
  int CDevices();
  u16 EScan(PFNSCANPROGRESS pfnProgress, PFNSCANVOLUME pfnVolume, PFNSCANCARTNAME pfnCartridgeName,
            u16* pu16Slots, u16 cSlots);
  // The device first here; the engine takes the record first.
  u16 EGetDevice(u16 u16iDevice, zDevRec* pDevRec);

  // Slot status of device 0: TRUE when the engine's read succeeded. Takes the
  // presence bytes before the changed bytes (8 each); pvIgnored is not used.
  int TGetSlotStatus(int* pnCurrentSlot, u8* pu8Present, u8* pu8Changed, void* pvIgnored);
  // The volume record of a slot (first in slot-index order): 0 with the
  // record in pVol; 1 when no record has the slot; the first read's result
  // when it fails.
  u16 EFindSlotVolume(int iSlot, CRecVol* pVol);
  // Mounts the disc catalogued for the slot. With tAutoStart nonzero a disc
  // marked to start by itself is mounted with an arrival notice, and for an
  // audio disc the running player is closed first. EMount's result, 1 when
  // no record has the slot, or the first read's result.
  u16 EMountSlot(int iSlot, int tAutoStart);
  // Rewrites the slot's volume record: with a name, the name becomes its
  // alias; without one, the disc is marked out of the changer. The flags
  // replace the record's flags. 0, 1 when no record has the slot, or the
  // failing catalogue result (the record is then as it was).
  u16 EUpdateSlotVolume(int iSlot, const char* kszName, u32 u32Flags);
  // Renames the disc whose volume key is kszKey, wherever the changer holds
  // it: its alias becomes kszName (cut to the field) and its flags u32Flags.
  // The record is found by its key and rewritten under the volumes
  // database's lock, so that a poll rescanning its slot meanwhile never has
  // another disc renamed. 0 with the record as written in *pVol (when
  // given); 1 when no record has the key or the disc is not in the changer;
  // else the failing catalogue result (the record is then as it was).
  u16 EUpdateKeyVolume(const char* kszKey, const char* kszName, u32 u32Flags, CRecVol* pVol);
  // The slot count of all devices: 0, or the first failing EGetDevice result.
  u16 EGetTotalSlots(int* pcSlots);

  i32 m_eDeviceMode;        // keDeviceModePerDevice, keDeviceModePerSlot, keDeviceModeOneDrive
  i32 m_cDevices;           // changer devices (tray program)
  i32 m_cSlots;             // slots of device 0
  char m_szPlayerCmd[264];  // Install + "\zrcplay.exe %1"
  i32 m_tDrawerSystem;      // nonzero: the close-door command works (tray program)
  CDbSession* m_pDbSession; // QXBVOL, open for the session's life
  CManagerEng* m_pManagerEng;
  CErrorMgr* m_pErrMgr;

 private:
  u16 EWalkToSlot(int iSlot, CRecVol* pVol);
};

// The process's session, null while there is none.
extern CMgrSession* g_pMgrSession;

// The command that starts the audio player: the install directory followed
// by "\zrcplay.exe %1", the program's path in double quotes when it holds a
// blank (and is not quoted already). False, with szCmd empty, when the
// command does not fit in cbCmd bytes.
bool TMakePlayerCmd(const char* kszInstallDir, char* szCmd, size_t cbCmd);
// True when kszCmd is the system's player command kszPlayerCmd, without
// regard to case, with or without the quotes around the program's path (an
// older install wrote it without them).
bool TIsPlayerCmd(const char* kszCmd, const char* kszPlayerCmd);

// Why CreateMgrSession gave no session.
enum : int {
  keMgrSessionMade = 0,
  keMgrSessionNoInstallDir = 1,  // Install unreadable or not a usable folder; the user was told
  keMgrSessionNoEngine = 2,      // the engine reported a failure (driver, catalogue files)
  keMgrSessionNoCatalogue = 3,   // the catalogue session reported a failure
  keMgrSessionNoMemory = 4,
};

// Makes a session with its error manager, engine and catalogue session, in
// the install directory, which becomes the current directory first; null
// when that directory cannot be read or made current (after a message box:
// the catalogue is never opened or made anywhere else), or when the engine
// or the catalogue session reports a failure. *pnWhy (when given) says which.
// The caller stores it in g_pMgrSession.
CMgrSession* CreateMgrSession(int* pnWhy = nullptr);
// Frees g_pMgrSession with what it owns and clears it; nothing without one.
void DestroyMgrSession();
