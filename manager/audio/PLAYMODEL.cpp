// The player model: start-up, the catalogue tables, playlists, renaming,
// devices, modes, the status poll and transport commands, volume, the saved
// window position and the control messages.
#include "PLAYMODEL.h"

#include <w95/assert.h>

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "CDTIME.h"
#include "DbSession.h"
#include "ERRMGR.h"
#include "IOENG.h"
#include "PLAYLIST.h"

namespace {

// ---- Catalogue tables ----
struct TCartridgeEntry {
  char achName[36];
  u32 u32CartId;
  u16 cCds;
  u16 iFirstCd;
  u16 tPresent;
};
struct TDiscEntry {
  char achVolKey[34];
  char achTitle[34];
  u16 cTracks;
  u16 iFirstTrack;
};
struct TTrackEntry {
  char achTitle[34];
  u16 u16Track;
};
// A stored name whole: the record's field holds up to 36 characters.
enum : size_t { kcbPlaylistName = sizeof(CRecPlay::achPlaylist) + 1 };
struct TPlaylistName {
  char ach[kcbPlaylistName];
};

}  // namespace

CAudioEng* g_pAudioEng = nullptr;
CErrorMgr* g_pPlayErrMgr = nullptr;

namespace {

HWND g_hwndMain = nullptr;
i16 g_tPolling = 1;
i32 g_eLastStatus = keStatusStopped;
i16 g_tNotifyLatch = 0;

TCartridgeEntry* g_pCartridges = nullptr;
TDiscEntry* g_pDiscs = nullptr;
TTrackEntry* g_pTracks = nullptr;
TPlaylistName* g_pPlaylists = nullptr;
u16 g_cCartridges = 0;
u16 g_cDiscs = 0;
u16 g_cTrackEntries = 0;
u16 g_cPlaylists = 0;
u16 g_iCurrentPlaylist = 0;
// The current playlist's name, by which a rebuild of the name table finds it
// again; "" while none is chosen or before the first table.
char g_achCurrentName[kcbPlaylistName] = "";
u16 g_iCurrentDevice = 0;
short g_tShowAll = 1;
PFNPLAYNOTICE g_pfnNotice = nullptr;

void Notify(i16 eNotice) {
  if (g_pfnNotice != nullptr) g_pfnNotice(eNotice);
}

// Copies text into a fixed field: at most N - 1 characters, the rest cleared.
template <size_t N>
void SetField(char (&achOut)[N], const char* ksz, size_t cchMax = N - 1) {
  std::memset(achOut, 0, N);
  if (ksz == nullptr) return;
  size_t cch = strnlen(ksz, cchMax);
  std::memcpy(achOut, ksz, cch);
}

// A record's text field (read within its width) as a terminated text.
template <size_t N>
void FieldText(char* szOut, size_t cbOut, const char (&achField)[N]) {
  size_t cch = strnlen(achField, N);
  if (cch > cbOut - 1) cch = cbOut - 1;
  std::memcpy(szOut, achField, cch);
  szOut[cch] = 0;
}

// Frees the cartridge, disc and track tables. The playlist-name table stays
// until a rebuild replaces it: the window's saved-playlist list and the
// current playlist take their names from it while the others are freed
// (during play).
void FreeTables() {
  delete[] g_pCartridges;
  delete[] g_pDiscs;
  delete[] g_pTracks;
  g_pCartridges = nullptr;
  g_pDiscs = nullptr;
  g_pTracks = nullptr;
}

void FreeNames() {
  delete[] g_pPlaylists;
  g_pPlaylists = nullptr;
}

// A new playlist's name has at most 33 characters; a stored one is read
// whole, up to the width of its record's field.
bool TNameFits(const char* ksz) { return ksz != nullptr && strnlen(ksz, 34) <= 33; }
bool TStoredNameFits(const char* ksz) {
  return ksz != nullptr && strnlen(ksz, kcbPlaylistName) < kcbPlaylistName;
}

// The table entry of the name: the one equal to it byte for byte, else the
// first equal without regard to case; 0xFFFF when none. Stored names that
// differ only in case are each found by their own spelling.
u16 IFindPlaylist(const char* kszName) {
  if (g_pPlaylists == nullptr || !TStoredNameFits(kszName)) return 0xFFFF;
  for (u16 i = 0; i < g_cPlaylists; i++)
    if (std::strcmp(g_pPlaylists[i].ach, kszName) == 0) return i;
  for (u16 i = 0; i < g_cPlaylists; i++)
    if (strcasecmp(g_pPlaylists[i].ach, kszName) == 0) return i;
  return 0xFFFF;
}

void SetCurrentPlaylist(u16 i) {
  g_iCurrentPlaylist = i;
  if (g_pPlaylists != nullptr && i < g_cPlaylists)
    SetField(g_achCurrentName, g_pPlaylists[i].ach);
  else
    g_achCurrentName[0] = 0;
}

// Builds the tables when Play (or a mode change) freed them.
void EnsureTables() {
  if (!(g_pCartridges && g_pDiscs && g_pTracks && g_pPlaylists)) PlayLoadCatalogue();
}

// Stops the drive before a queue load, so that the engine's stopped status
// after the load is true.
void StopBeforeLoad() {
  if (g_pAudioEng != nullptr && g_pAudioEng->GetState() != kePlayStatusStopped) g_pAudioEng->EStopPlaying();
}

// Loads the current playlist's queue on the current device.
void LoadCurrentPlaylist() {
  StopBeforeLoad();
  char achName[kcbPlaylistName];
  SetField(achName, g_achCurrentName);
  g_pAudioEng->ELoadByPlaylist(g_iCurrentDevice, achName);
}

bool TTablesBuilt() { return g_pCartridges && g_pDiscs && g_pTracks && g_pPlaylists; }

// Table lookups by the window's 1-based numbers; null when out of range or
// not built.
TCartridgeEntry* Cartridge(short nCartridge) {
  if (g_pCartridges == nullptr || nCartridge < 1 || nCartridge > g_cCartridges) return nullptr;
  return &g_pCartridges[nCartridge - 1];
}

TDiscEntry* Disc(short nCartridge, short nCd) {
  TCartridgeEntry* pCart = Cartridge(nCartridge);
  if (pCart == nullptr || g_pDiscs == nullptr || nCd < 1 || nCd > pCart->cCds) return nullptr;
  u32 i = pCart->iFirstCd + (u32)nCd - 1;
  return i < g_cDiscs ? &g_pDiscs[i] : nullptr;
}

TTrackEntry* Track(short nCartridge, short nCd, short nTrack) {
  TDiscEntry* pDisc = Disc(nCartridge, nCd);
  if (pDisc == nullptr || g_pTracks == nullptr || nTrack < 1 || nTrack > pDisc->cTracks) return nullptr;
  u32 i = pDisc->iFirstTrack + (u32)nTrack - 1;
  return i < g_cTrackEntries ? &g_pTracks[i] : nullptr;
}

void PostRescanPrompt(LPARAM lParam) { PostPlayerNotify(g_hwndMain, WM_USER, PLAYCMD_RESCAN_PROMPT, lParam); }

// Reloads the queue in the engine's mode: in program mode the current
// playlist, else the device's tracks.
void ReloadQueue() {
  if (g_pAudioEng->GetMode() == keModeProgram) {
    LoadCurrentPlaylist();
    Notify(keNoticeQueueReloaded);
    return;
  }
  StopBeforeLoad();
  g_pAudioEng->ELoadByDevice(g_pAudioEng->GetMode(), g_pAudioEng->GetSubMode(), g_iCurrentDevice);
}

}  // namespace

// ---- Start-up, window position, volume, control messages ----

i16 PlayStartup(HINSTANCE hInstance, HWND hwndMain, const char* kszArgument, i32* px, i32* py) {
  SetModuleInstance(hInstance);
  g_hwndMain = hwndMain;
  g_pPlayErrMgr = new CErrorMgr("ERROR.TXT", 1);
  u16 u16eStatus = 0;
  g_pAudioEng = new CAudioEng(g_pPlayErrMgr, kszArgument, &u16eStatus);

  if (u16eStatus >= eCErrNotFound) {
    PostRescanPrompt(0);
    u16eStatus = 0;
  }
  if (u16eStatus == 0) {
    u16 e = 0;
    CDbSession vols(g_pPlayErrMgr, keDbVol, &e);
    CRecVol vol;
    if (e != 0 || vols.EGet(keVolIdxKey, &vol) != 0) u16eStatus = eCErrNoCatalogue;
  }
  if (u16eStatus == 0) g_pAudioEng->ELoadByDevice(keModeNormal, keSubModeOne, 0);
  if (u16eStatus != 0) {
    if (u16eStatus == eCErrNoCatalogue)
      WarningBox(nullptr,
                 "You must run Vellicor Manager and\nscan the cartridge before running\nthe audio player.",
                 nullptr, nullptr);
    else if (u16eStatus != eAErrOtherPlayer)
      WarningBox(nullptr, "Unable to find the CD changer.", nullptr, nullptr);
    PostMessageA(hwndMain, WM_DESTROY, 0, 0);
    return 0;
  }
  i32 x = kxNoWindowPos, y = 0;
  g_pAudioEng->GetWindowPos(&x, &y);
  if (px) *px = x;
  if (py) *py = y;
  return 1;
}

void PlaySaveWindowPos(i32 x, i32 y) {
  if (g_pAudioEng != nullptr) g_pAudioEng->SaveWindowPos(x, y);
}

u16 PlaySetVolume(short nStep) {
  if (g_pAudioEng == nullptr) return 1;
  if (nStep < 0) nStep = 0;
  if (nStep > 31) nStep = 31;
  return g_pAudioEng->ESetVolume((u16)(nStep * 8));
}

short PlayGetVolume() {
  u16 u16Volume = 0;
  if (g_pAudioEng == nullptr || g_pAudioEng->EGetVolume(&u16Volume) != 0) return 0;
  return (short)(u16Volume / 8);
}

void PostPlayerNotify(HWND hwnd, UINT uMsg, u16 wParam, LPARAM lParam) {
  if (g_tNotifyLatch) return;
  g_tNotifyLatch = 1;
  PostMessageA(hwnd, uMsg, wParam, lParam);
}

void ClearPlayerNotify() { g_tNotifyLatch = 0; }

i16 PlayControl(u16 u16Type, short nFlag) {
  switch (u16Type) {
    case 0:
      if (nFlag != 0) {
        if (g_pAudioEng == nullptr) return 0;
        StopBeforeLoad();
        if (g_pAudioEng->ERescan() != 0) return 0;
        // The scan may have changed the catalogue the tables show.
        if (g_pAudioEng->GetMode() == keModeProgram) PlayLoadCatalogue();
        ReloadQueue();
        return 1;
      }
      ClearPlayerNotify();
      return 1;
    case PLAYCMD_SUSPEND:
      g_tPolling = 0;
      if (g_pAudioEng != nullptr && g_pAudioEng->GetState() != kePlayStatusStopped) g_pAudioEng->EStopPlaying();
      return 1;
    case PLAYCMD_RESUME:
      if (g_pAudioEng != nullptr) {
        if (g_pAudioEng->GetState() != kePlayStatusStopped) g_pAudioEng->EStopPlaying();
        ReloadQueue();
      }
      g_tPolling = 1;
      return 1;
    default:
      return 1;
  }
}

// ---- Status poll and transport ----

void PlayPoll(u16* pu16Number, char* szCdTitle, i32 cbCdTitle, char* szTrackTitle, i32 cbTrackTitle,
              i32* peStatus) {
  auto put = [](char* szOut, i32 cbOut, const char* ksz) {
    if (szOut == nullptr || cbOut <= 0) return;
    size_t cch = strnlen(ksz, 33);
    if (cch > (size_t)cbOut - 1) cch = (size_t)cbOut - 1;
    std::memcpy(szOut, ksz, cch);
    szOut[cch] = 0;
  };
  if (!g_tPolling || g_pAudioEng == nullptr) {
    *pu16Number = 0;
    put(szCdTitle, cbCdTitle, "");
    put(szTrackTitle, cbTrackTitle, "");
    *peStatus = keStatusNoDisc;
    return;
  }
  u16 u16Number = 0, tPerSlot = 0;
  char achCd[64] = {}, achTrack[64] = {};
  i32 eStatus = keStatusStopped;
  u16 r = g_pAudioEng->EPollStatus(&u16Number, achCd, achTrack, &eStatus, &tPerSlot);
  if (eStatus == keStatusNoDisc) {
    // Without a disc, polling stops until the player is resumed, except on
    // a device whose slots have drives of their own.
    if (!tPerSlot) g_tPolling = 0;
    g_eLastStatus = keStatusNoDisc;
  } else if (g_eLastStatus == keStatusNoDisc) {
    if (tPerSlot)
      PostRescanPrompt(1);
    else
      ReloadQueue();
    g_eLastStatus = eStatus;
  }
  if (r >= eCErrNotFound) PostRescanPrompt(0);
  *pu16Number = u16Number;
  put(szCdTitle, cbCdTitle, achCd);
  put(szTrackTitle, cbTrackTitle, achTrack);
  *peStatus = eStatus;
  if (eStatus == keStatusStopped && g_pAudioEng->GetMode() == keModeProgram && !TTablesBuilt())
    PlayLoadCatalogue();
}

void PlayCommand(i32 eOper) {
  if (g_pAudioEng == nullptr) return;
  SetWaitCursor(1, 1);
  CAudioEng* p = g_pAudioEng;
  u16 r = 0;
  switch (eOper) {
    case keOperNextCd: r = p->ENextCd(); break;
    case keOperPrevCd: r = p->EPrevCd(); break;
    case keOperNextTrack: r = p->ENextTrack(); break;
    case keOperPrevTrack: r = p->EPrevTrack(); break;
    case keOperForward: r = p->EForward(); break;
    case keOperBack: r = p->EBackward(); break;
    case keOperStop:
      r = p->EStopPlaying();
      PlayLoadCatalogue();
      break;
    case keOperPlay:
      FreeTables();
      if (p->GetState() == kePlayStatusStopped)
        r = p->EPlayCurrent();
      else if (p->GetState() == kePlayStatusPaused)
        r = p->ETogglePause();
      break;
    case keOperPause: r = p->ETogglePause(); break;
    default: break;
  }
  if (r >= eCErrNotFound) PostRescanPrompt(0);
  SetWaitCursor(1, 0);
}

// ---- Catalogue tables ----

namespace {
void RebuildTables();
}  // namespace

void PlayLoadCatalogue() {
  Notify(keNoticeNamesGoing);
  RebuildTables();
  Notify(keNoticeNamesRebuilt);
}

void PlaySetNoticeHandler(PFNPLAYNOTICE pfnHandler) { g_pfnNotice = pfnHandler; }

namespace {

void RebuildTables() {
  // The current playlist is kept by its name across the rebuild.
  char achCurrent[kcbPlaylistName];
  SetField(achCurrent, g_achCurrentName);
  FreeTables();
  FreeNames();
  u16 eVol = 0, eTrack = 0;
  {
    CDbSession vols(g_pPlayErrMgr, keDbVol, &eVol);
    CDbSession tracks(g_pPlayErrMgr, keDbTrack, &eTrack);
    if (eVol != 0 || eTrack != 0) return;

    CRecVol vol;
    u32 cVols = 0, cTracks = 0, cCarts = 0, u32PrevId = 0;
    for (u16 r = vols.EGet(keVolIdxCartId, &vol); r == 0 && cVols < 0xFFFF; r = vols.EGetNext(keVolIdxCartId, &vol)) {
      if (cVols == 0 || vol.u32CartId != u32PrevId) cCarts++;
      u32PrevId = vol.u32CartId;
      cVols++;
      cTracks += vol.u32cAudioTracks;
    }
    if (cTracks > 0xFFFF) cTracks = 0xFFFF;
    // Empty tables exist (one entry of room) so that readers see an empty
    // catalogue rather than a missing one.
    g_pCartridges = new (std::nothrow) TCartridgeEntry[cCarts ? cCarts : 1];
    g_pDiscs = new (std::nothrow) TDiscEntry[cVols ? cVols : 1];
    g_pTracks = new (std::nothrow) TTrackEntry[cTracks ? cTracks : 1];
    if (!g_pCartridges || !g_pDiscs || !g_pTracks) {
      FreeTables();
      return;
    }

    u16 iCart = 0, iDisc = 0, iTrack = 0;
    u32 u32Id = 0;
    for (u16 r = vols.EGet(keVolIdxCartId, &vol); r == 0 && iDisc < cVols; r = vols.EGetNext(keVolIdxCartId, &vol)) {
      if (iDisc == 0 || vol.u32CartId != u32Id) {
        if (iCart >= cCarts) break;
        TCartridgeEntry& c = g_pCartridges[iCart++];
        std::memset(&c, 0, sizeof(c));
        FieldText(c.achName, sizeof(c.achName), vol.achCartName);
        c.u32CartId = vol.u32CartId;
        c.iFirstCd = iDisc;
        c.cCds = 1;
        c.tPresent = vol.u32GlobalSlot != 0xFFFF ? 1 : 0;
      } else {
        g_pCartridges[iCart - 1].cCds++;
      }
      u32Id = vol.u32CartId;
      TDiscEntry& d = g_pDiscs[iDisc++];
      std::memset(&d, 0, sizeof(d));
      FieldText(d.achVolKey, sizeof(d.achVolKey), vol.achKey);
      FieldText(d.achTitle, sizeof(d.achTitle), vol.achAlias);
      d.iFirstTrack = iTrack;
      // A CD counts the track records found for it, at most its catalogued
      // number, so that its numbers never name entries of the next CD.
      u16 cOfDisc = 0;
      CRecTrack track;
      for (u16 t = tracks.EGetNearest(0, &track, d.achVolKey);
           t == 0 && strncasecmp(track.achVolKey, d.achVolKey, 36) == 0 && cOfDisc < vol.u32cAudioTracks &&
           iTrack < cTracks;
           t = tracks.EGetNext(0, &track)) {
        TTrackEntry& e = g_pTracks[iTrack++];
        std::memset(&e, 0, sizeof(e));
        FieldText(e.achTitle, sizeof(e.achTitle), track.achTitle);
        e.u16Track = (u16)track.u32Track;
        cOfDisc++;
      }
      d.cTracks = cOfDisc;
    }
    g_cCartridges = iCart;
    g_cDiscs = iDisc;
    g_cTrackEntries = iTrack;
  }

  // Every name that has an entry record, once, spelled as stored: names
  // that differ only in case are different playlists. The entries of one
  // name need not be next to each other in the index ("A000" "A0000"
  // "A001"), so a name counts as new when no earlier one is the same.
  u16 ePlay = 0;
  CDbSession plays(g_pPlayErrMgr, keDbPlay, &ePlay);
  std::vector<std::string> vNames;
  std::set<std::string> seen;
  CRecPlay play;
  if (ePlay == 0)
    for (u16 r = plays.EGet(0, &play); r == 0 && vNames.size() < 0xFFFF; r = plays.EGetNext(0, &play)) {
      if (!TListsPlaylist(&play)) continue;
      char achName[kcbPlaylistName];
      FieldText(achName, sizeof(achName), play.achPlaylist);
      if (achName[0] != 0 && seen.insert(achName).second) vNames.push_back(achName);
    }
  g_pPlaylists = new (std::nothrow) TPlaylistName[vNames.empty() ? 1 : vNames.size()];
  if (g_pPlaylists == nullptr) {
    FreeTables();
    return;
  }
  for (size_t i = 0; i < vNames.size(); i++) SetField(g_pPlaylists[i].ach, vNames[i].c_str());
  g_cPlaylists = (u16)vNames.size();
  if (achCurrent[0] != 0) {
    // The current playlist stays current wherever its name now sits; when it
    // is gone, none is current.
    SetCurrentPlaylist(IFindPlaylist(achCurrent));
  } else if (g_iCurrentPlaylist != 0xFFFF && g_cPlaylists > 0) {
    // Not chosen yet (start-up): the first playlist.
    SetCurrentPlaylist(g_iCurrentPlaylist < g_cPlaylists ? g_iCurrentPlaylist : 0);
  }
}

}  // namespace

i16 PlayNextCartridge(short i, short* pnNext) {
  if (i < 0 || i >= g_cCartridges) return 0;
  *pnNext = (short)(i + 1);
  return 1;
}

i16 PlayNextDisc(short i, short nCartridge, short* pnNext) {
  TCartridgeEntry* p = Cartridge(nCartridge);
  if (p == nullptr || i < 0 || i >= p->cCds) return 0;
  *pnNext = (short)(i + 1);
  return 1;
}

i16 PlayNextPlaylist(short i, short* pnNext) {
  if (i < 0 || i >= g_cPlaylists) return 0;
  *pnNext = (short)(i + 1);
  return 1;
}

const char* PlayGetPlaylistName(short n) {
  if (g_pPlaylists == nullptr || n < 1 || n > g_cPlaylists) return "";
  return g_pPlaylists[n - 1].ach;
}

short PlayGetDiscCount(short nCartridge) {
  TCartridgeEntry* p = Cartridge(nCartridge);
  return p ? (short)p->cCds : 0;
}

short PlayGetTrackCount(short nCartridge, short nCd) {
  TDiscEntry* p = Disc(nCartridge, nCd);
  return p ? (short)p->cTracks : 0;
}

const char* PlayGetCartridgeName(short nCartridge) {
  TCartridgeEntry* p = Cartridge(nCartridge);
  return p ? p->achName : "";
}

const char* PlayGetDiscTitle(short nCartridge, short nCd, short* ptHasTracks) {
  TDiscEntry* p = Disc(nCartridge, nCd);
  if (p == nullptr) return "";
  if (ptHasTracks) *ptHasTracks = p->cTracks != 0 ? 1 : 0;
  return p->achTitle;
}

const char* PlayGetTrackTitle(short nCartridge, short nCd, short nTrack) {
  TTrackEntry* p = Track(nCartridge, nCd, nTrack);
  return p ? p->achTitle : "";
}

short PlayIsCartridgePresent(short nCartridge) {
  TCartridgeEntry* p = Cartridge(nCartridge);
  return p ? (short)p->tPresent : 0;
}

short PlayIsDiscPresent(short nCartridge, short) { return PlayIsCartridgePresent(nCartridge); }

short PlayGetShowAll() { return g_tShowAll; }
void PlaySetShowAll(short tShowAll) { g_tShowAll = tShowAll; }

// ---- Devices ----

u16 PlayGetDeviceCount() { return g_pAudioEng ? g_pAudioEng->CDevices() : 0; }

void PlayGetDeviceName(u16 u16iDevice, char* szOut) {
  zDevRec dev;
  if (g_pAudioEng == nullptr || g_pAudioEng->EGetDevice(&dev, u16iDevice) != 0) {
    std::strcpy(szOut, "INVALID DEVICE");
    return;
  }
  FieldText(szOut, sizeof(dev.achName), dev.achName);
}

u16 PlayGetCurrentDevice() { return g_iCurrentDevice; }

const char* PlayGetCurrentDeviceName() {
  static char s_achName[68];
  zDevRec dev;
  if (g_pAudioEng == nullptr || g_pAudioEng->EGetDevice(&dev, g_iCurrentDevice) != 0)
    s_achName[0] = 0;
  else
    FieldText(s_achName, sizeof(s_achName), dev.achName);
  return s_achName;
}

void PlaySelectDevice(u16 u16iDevice) {
  g_iCurrentDevice = u16iDevice;
  char achName[kcbPlaylistName];
  SetField(achName, PlayGetCurrentPlaylist());
  PlaySelectPlaylist(achName);
}

// ---- Playlists and queue edits ----

const char* PlayGetCurrentPlaylist() {
  if (g_pPlaylists == nullptr || g_iCurrentPlaylist == 0xFFFF || g_iCurrentPlaylist >= g_cPlaylists) return "";
  return g_pPlaylists[g_iCurrentPlaylist].ach;
}

void PlayAddPlaylist(const char* kszName) {
  // A name that does not fit the stored 33 characters is not cut to one
  // that might name another playlist; a name the table holds (in any case)
  // is not listed twice.
  if (!TNameFits(kszName) || kszName[0] == 0) return;
  // Without a table the old entries are read from the catalogue first.
  if (g_pPlaylists == nullptr) PlayLoadCatalogue();
  if (g_pPlaylists == nullptr || IFindPlaylist(kszName) != 0xFFFF) return;
  TPlaylistName* pNew = new (std::nothrow) TPlaylistName[g_cPlaylists + 1];
  if (pNew == nullptr) return;
  Notify(keNoticeNamesGoing);
  if (g_cPlaylists) std::memcpy(pNew, g_pPlaylists, sizeof(TPlaylistName) * g_cPlaylists);
  SetField(pNew[g_cPlaylists].ach, kszName);
  delete[] g_pPlaylists;
  g_pPlaylists = pNew;
  g_cPlaylists++;
  Notify(keNoticeNamesRebuilt);
}

void PlaySelectPlaylist(const char* kszName) {
  if (g_pPlaylists == nullptr || g_pAudioEng == nullptr) return;
  if (kszName == nullptr) {
    StopBeforeLoad();
    g_pAudioEng->ELoadByPlaylist(g_iCurrentDevice, "");
    SetCurrentPlaylist(0xFFFF);
    return;
  }
  u16 i = IFindPlaylist(kszName);
  if (i == 0xFFFF) return;
  SetCurrentPlaylist(i);
  LoadCurrentPlaylist();
}

i16 PlaySavePlaylist(short* anCartridges, short* anCds, short* anTracks) {
  if (g_pAudioEng == nullptr || g_pPlaylists == nullptr || g_iCurrentPlaylist >= g_cPlaylists) return 0;
  char achName[34];
  SetField(achName, g_pPlaylists[g_iCurrentPlaylist].ach);
  // The window's numbers name entries of the tables, which play freed. A
  // rebuild reads the names from the catalogue, where a name just added is
  // not yet: it stays current all the same.
  EnsureTables();
  if (g_pDiscs == nullptr || g_pTracks == nullptr) return 0;
  if (IFindPlaylist(achName) == 0xFFFF) PlayAddPlaylist(achName);
  SetCurrentPlaylist(IFindPlaylist(achName));
  if (g_iCurrentPlaylist == 0xFFFF) return 0;
  // The entries that name something in the tables, numbered without gaps:
  // an entry whose numbers name nothing is left out. At most a queue's
  // worth.
  std::vector<CRecPlay> aEntries;
  for (u32 i = 0; anCartridges != nullptr && i < kcPlaylistQueueItems && anCartridges[i] != 0; i++) {
    TDiscEntry* pDisc = Disc(anCartridges[i], anCds[i]);
    TTrackEntry* pTrack = Track(anCartridges[i], anCds[i], anTracks[i]);
    if (pDisc == nullptr || pTrack == nullptr) continue;
    CRecPlay rec;
    SetField(rec.achVolKey, pDisc->achVolKey);
    rec.u32Track = pTrack->u16Track;
    aEntries.push_back(rec);
  }
  i16 tDone = 0;
  {
    u16 e = 0;
    CDbSession plays(g_pPlayErrMgr, keDbPlay, &e);
    if (e != 0) return 0;
    // The old playlist shows whole until the new one shows whole.
    tDone = EWritePlaylist(&plays, achName, aEntries.data(), (u32)aEntries.size()) == 0 ? 1 : 0;
  }
  LoadCurrentPlaylist();
  return tDone;
}

void PlayDeletePlaylist(const char* kszName) {
  if (kszName == nullptr) return;
  {
    u16 e = 0;
    CDbSession plays(g_pPlayErrMgr, keDbPlay, &e);
    if (e != 0) return;
    // The playlist goes with its first entry; the rest follows.
    EWritePlaylist(&plays, kszName, nullptr, 0);
  }
  PlayLoadCatalogue();
}

u16 PlayInsertEntry(u16 u16Position, short nCartridge, short nCd, short nTrack) {
  TDiscEntry* pDisc = Disc(nCartridge, nCd);
  TTrackEntry* pTrack = Track(nCartridge, nCd, nTrack);
  if (g_pAudioEng == nullptr || pDisc == nullptr || pTrack == nullptr) return 1;
  return g_pAudioEng->EInsertTrack(u16Position, pDisc->achVolKey, pTrack->u16Track);
}

u16 PlayRemoveEntry(u16 u16Position) { return g_pAudioEng ? g_pAudioEng->ERemoveItem(u16Position) : 1; }

namespace {

// Finds queue items in the tables. The volume of a slot and its place in the
// tables are looked up once per slot and kept for the locator's life, so
// that a whole list of items costs one catalogue session and one volume read
// per distinct slot.
class CItemLocator {
 public:
  CItemLocator() : m_vols(g_pPlayErrMgr, keDbVol, &m_eVols) {}
  bool TOk() const {
    return m_eVols == 0 && g_pPlaylists && g_pCartridges && g_pDiscs && g_pAudioEng;
  }
  // 1 and the item's numbers when the item at the position is found.
  i16 Locate(u16 u16Position, short* pnCartridge, short* pnCd, short* pnTrack) {
    TQueueTrack item;
    if (g_pAudioEng->ECopyItem(u16Position, &item) != 0) return 0;
    const TSlotDisc& sd = SlotDisc(item.u16Slot);
    if (sd.iCart == 0xFFFF) return 0;
    const TDiscEntry& disc = g_pDiscs[g_pCartridges[sd.iCart].iFirstCd + sd.iCd];
    for (u16 t = 0; t < disc.cTracks; t++) {
      u32 iTrack = disc.iFirstTrack + (u32)t;
      if (iTrack < g_cTrackEntries && g_pTracks[iTrack].u16Track == item.u16Track) {
        *pnCartridge = (short)(sd.iCart + 1);
        *pnCd = (short)(sd.iCd + 1);
        *pnTrack = (short)(t + 1);
        return 1;
      }
    }
    return 0;
  }

 private:
  struct TSlotDisc {
    u16 u16Slot;
    u16 iCart;  // 0xFFFF: the slot's volume is not in the tables
    u16 iCd;
  };
  const TSlotDisc& SlotDisc(u16 u16Slot) {
    for (const TSlotDisc& sd : m_slots)
      if (sd.u16Slot == u16Slot) return sd;
    TSlotDisc sd{u16Slot, 0xFFFF, 0};
    CRecVol vol;
    if (m_vols.EGet(keVolIdxSlot, &vol, (u32)u16Slot) == 0) {
      char achKey[37];
      FieldText(achKey, sizeof(achKey), vol.achKey);
      for (u16 c = 0; c < g_cCartridges && sd.iCart == 0xFFFF; c++) {
        const TCartridgeEntry& cart = g_pCartridges[c];
        for (u16 d = 0; d < cart.cCds; d++) {
          u32 iDisc = cart.iFirstCd + (u32)d;
          if (iDisc < g_cDiscs && strcasecmp(g_pDiscs[iDisc].achVolKey, achKey) == 0) {
            sd.iCart = c;
            sd.iCd = d;
            break;
          }
        }
      }
    }
    m_slots.push_back(sd);
    return m_slots.back();
  }

  u16 m_eVols = 0;
  CDbSession m_vols;
  std::vector<TSlotDisc> m_slots;
};

}  // namespace

i16 PlayLocateItem(const char*, u16 u16Position, short* pnCartridge, short* pnCd, short* pnTrack) {
  CItemLocator loc;
  if (!loc.TOk()) return 0;
  return loc.Locate(u16Position, pnCartridge, pnCd, pnTrack);
}

u16 PlayLocateItems(u16 cMax, short* anCartridges, short* anCds, short* anTracks) {
  // A list refilled while the tables are freed (during play) must not come
  // out empty: it would save as an empty playlist.
  EnsureTables();
  CItemLocator loc;
  if (!loc.TOk()) return 0;
  u16 c = 0;
  while (c < cMax && loc.Locate(c, &anCartridges[c], &anCds[c], &anTracks[c])) c++;
  return c;
}

i16 PlayRename(short nCartridge, short nCd, short nTrack, const char* kszName) {
  if (kszName == nullptr) return 0;
  if (nTrack != 0) {
    TDiscEntry* pDisc = Disc(nCartridge, nCd);
    TTrackEntry* pTrack = Track(nCartridge, nCd, nTrack);
    if (pDisc == nullptr || pTrack == nullptr) return 0;
    u16 e = 0;
    CDbSession tracks(g_pPlayErrMgr, keDbTrack, &e);
    if (e != 0) return 0;
    char achKey[kcbRecKeyBuf];
    FormatTrackKey(achKey, pDisc->achVolKey, pTrack->u16Track);
    CRecTrack rec;
    if (tracks.EGet(0, &rec, achKey) != 0) return 0;
    SetField(rec.achTitle, kszName);
    if (tracks.EWrite(0, &rec) != 0) return 0;
    SetField(pTrack->achTitle, kszName);
    return 1;
  }
  auto renameVol = [&](TDiscEntry* pDisc, bool tCartridge) -> bool {
    u16 e = 0;
    CDbSession vols(g_pPlayErrMgr, keDbVol, &e);
    if (e != 0) return false;
    CRecVol vol;
    if (vols.EGet(keVolIdxKey, &vol, pDisc->achVolKey) != 0) return false;
    if (tCartridge)
      SetField(vol.achCartName, kszName);
    else
      SetField(vol.achAlias, kszName);
    return vols.EWrite(keVolIdxKey, &vol) == 0;
  };
  if (nCd != 0) {
    TDiscEntry* pDisc = Disc(nCartridge, nCd);
    if (pDisc == nullptr || !renameVol(pDisc, false)) return 0;
    SetField(pDisc->achTitle, kszName);
    return 1;
  }
  TCartridgeEntry* pCart = Cartridge(nCartridge);
  if (pCart == nullptr) return 0;
  for (u16 d = 1; d <= pCart->cCds; d++) {
    TDiscEntry* pDisc = Disc(nCartridge, (short)d);
    if (pDisc == nullptr || !renameVol(pDisc, true)) return 0;
  }
  SetField(pCart->achName, kszName);
  return 1;
}

// ---- Modes ----

i32 PlayGetMode(i32* peSubMode) {
  if (g_pAudioEng == nullptr) {
    if (peSubMode) *peSubMode = keSubModeOne;
    return keModeNormal;
  }
  if (peSubMode) *peSubMode = g_pAudioEng->GetSubMode();
  return g_pAudioEng->GetMode();
}

void PlaySetMode(i32 eMode, i32 eSubMode) {
  if (g_pAudioEng == nullptr) return;
  SetWaitCursor(1, 1);
  CAudioEng* p = g_pAudioEng;
  bool tSame = eMode == p->GetMode() && (eMode == keModeProgram || eSubMode == p->GetSubMode());
  if (!tSame) {
    if (p->GetState() != kePlayStatusStopped) p->EStopPlaying();
    FreeTables();
    if (eMode == keModeNormal || eMode == keModeShuffle) {
      p->ELoadByDevice(eMode, eSubMode, g_iCurrentDevice);
    } else if (eMode == keModeProgram) {
      PlayLoadCatalogue();
      LoadCurrentPlaylist();
    }
  }
  SetWaitCursor(1, 0);
}

i32 GetNew(u32* peSubModeNew) {
  i32 eSubMode = 0;
  i32 eMode = PlayGetMode(&eSubMode);
  bool tSubOk = eSubMode == keSubModeAll || eSubMode == keSubModeOne;
  switch (eMode) {
    case keModeProgram:
      if (tSubOk)
        *peSubModeNew = (u32)eSubMode;
      else
        WarningBox(g_hwndMain, "GetNew: keModeProgram/eSubMode", nullptr, nullptr);
      return keModePlaylist;
    case keModeNormal:
      if (tSubOk)
        *peSubModeNew = (u32)eSubMode;
      else
        WarningBox(g_hwndMain, "GetNew: keModeNormal/eSubMode", nullptr, nullptr);
      return keModePlain;
    case keModeShuffle:
      if (tSubOk)
        *peSubModeNew = eSubMode == keSubModeAll ? keSubModeNewShuffleAll : keSubModeNewShuffleOne;
      else
        WarningBox(g_hwndMain, "GetNew: keModeShuffle/eSubMode", nullptr, nullptr);
      return keModePlain;
    default:
      WarningBox(g_hwndMain, "GetNew: eMode", nullptr, nullptr);
      return keModePlaylist;
  }
}

// ---- For tests ----

void PlayModelReset() {
  FreeTables();
  FreeNames();
  g_achCurrentName[0] = 0;
  // The engine leaves its manager engine alive; a reset frees both.
  CManagerEng* pManagerEng = g_pAudioEng ? g_pAudioEng->ManagerEng() : nullptr;
  delete g_pAudioEng;
  delete pManagerEng;
  g_pAudioEng = nullptr;
  delete g_pPlayErrMgr;
  g_pPlayErrMgr = nullptr;
  g_hwndMain = nullptr;
  g_tPolling = 1;
  g_eLastStatus = keStatusStopped;
  g_tNotifyLatch = 0;
  g_cCartridges = g_cDiscs = g_cTrackEntries = g_cPlaylists = 0;
  g_iCurrentPlaylist = 0;
  g_iCurrentDevice = 0;
  g_tShowAll = 1;
  g_pfnNotice = nullptr;
}
