// The audio engine: construction, the two queue loaders, mounting and
// selecting slots, playing one item, volume, rescan, playlist queue edits and
// the saved window position.
#include "AUDIO.h"

#include <w95/assert.h>
#include <w95/windows.h>

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "CDTIME.h"
#include "DbSession.h"
#include "IOENG.h"
#include "PLAYLIST.h"

namespace {

// Copies a record's text field (read within its width) into a queue title of
// 34 bytes: at most 33 characters and the terminator.
template <size_t N>
void CopyTitle(char (&achOut)[34], const char (&achField)[N]) {
  size_t cch = strnlen(achField, N);
  if (cch > sizeof(achOut) - 1) cch = sizeof(achOut) - 1;
  std::memset(achOut, 0, sizeof(achOut));
  std::memcpy(achOut, achField, cch);
}

void CopyText(char (&achOut)[34], const char* ksz) {
  std::memset(achOut, 0, sizeof(achOut));
  std::strncpy(achOut, ksz, sizeof(achOut) - 1);
}

// Whether two record key fields name the same volume (without regard to case).
bool TSameKey(const char* kszA, const char* kszB) { return strncasecmp(kszA, kszB, 36) == 0; }

// A key field as a terminated text.
struct TKey {
  char ach[37];
  explicit TKey(const char (&achField)[36]) {
    std::memcpy(ach, achField, 36);
    ach[36] = 0;
  }
};

void FillItem(TQueueTrack* pItem, const CRecVol& vol, const CRecTrack& track) {
  std::memset(static_cast<void*>(pItem), 0, sizeof(*pItem));
  pItem->u16Slot = (u16)vol.u32GlobalSlot;
  pItem->u32rbStart = track.u32rbStart;
  pItem->u32rbEnd = track.u32rbEnd;
  pItem->u16Track = (u16)track.u32Track;
  CopyTitle(pItem->achTrackTitle, track.achTitle);
  CopyTitle(pItem->achCdTitle, vol.achAlias);
}

const char kszAudioPlayerValue[] = "AudioPlayer";
const char kszAudioPlayerDefault[] = "cdplayer";

// An argument the other player can take as one quoted argument: no quote
// (which would end the quoting) and no control character.
bool TQuotable(const char* ksz) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(ksz); *p; p++)
    if (*p == '"' || *p < 0x20 || *p == 0x7F) return false;
  return true;
}

// Starts the AudioPlayer command for a drive outside the changer: the whole
// argument, quoted, in place of the first "%1", which ends the command (a
// "%1" the command quotes itself gets no second pair of quotes). An argument
// that cannot be quoted is not handed on. The command starts as a program
// (WinExec), never through a shell.
void StartOtherPlayer(CManagerEng* pEng, const char* kszArgument) {
  char achCommand[260] = {};
  u32 cb = sizeof(achCommand);
  u32 u32Error = 0;
  char achValue[sizeof(kszAudioPlayerValue)];
  std::memcpy(achValue, kszAudioPlayerValue, sizeof(achValue));
  u8 abDefault[sizeof(kszAudioPlayerDefault)];
  std::memcpy(abDefault, kszAudioPlayerDefault, sizeof(abDefault));
  if (pEng->EGetRegMachineValue(achValue, REG_SZ, reinterpret_cast<u8*>(achCommand), &cb, abDefault,
                                sizeof(abDefault), &u32Error) == 0)
    return;
  achCommand[sizeof(achCommand) - 1] = 0;
  std::string command = achCommand;
  size_t i = command.find("%1");
  if (i != std::string::npos) {
    if (!TQuotable(kszArgument)) return;
    bool tQuoted = i > 0 && command[i - 1] == '"';
    command = command.substr(0, i) + (tQuoted ? "" : "\"") + kszArgument + "\"";
  }
  WinExec(command.c_str(), SW_SHOW);
}

}  // namespace

CAudioEng::CAudioEng(CErrorMgr* pErrMgr, const char* kszArgument, u16* pu16eStatus)
    : m_pManagerEng(nullptr),
      m_pErrMgr(pErrMgr),
      m_ePlayStatus(kePlayStatusStopped),
      m_eMode(keModeNormal),
      m_eSubMode(keSubModeOne),
      m_pQueue(nullptr),
      m_cItems(0),
      m_iCurrent(0),
      m_iDevice(0),
      m_iSlot(0),
      m_nDrive(0xFFFF),
      m_cCapacity(0),
      m_tPlaylistQueue(0) {
  zAssertText(pErrMgr != nullptr, "pErrMgr");
  u16 u16Dummy = 0;
  if (pu16eStatus == nullptr) pu16eStatus = &u16Dummy;
  *pu16eStatus = 0;
  m_pManagerEng = new CManagerEng(pErrMgr, 0xFFFF, "", keModePlayer, pu16eStatus);
  if (*pu16eStatus != 0) return;

  if (kszArgument == nullptr) kszArgument = "";
  char ch = kszArgument[0];
  if (ch >= 'a' && ch <= 'z') ch = (char)(ch - 'a' + 'A');
  u16 u16Slot = 0xFFFF;
  zDevRec dev;
  std::memset(static_cast<void*>(&dev), 0, sizeof(dev));
  if (ch < 'A' || ch > 'Z') {
    m_pManagerEng->EGetDevice(&dev, m_iDevice);
    u16Slot = (u16)(m_pManagerEng->IDeviceFirstSlot(m_iDevice) + dev.u16iCurrentSlot);
  } else {
    u16 u16Drive = (u16)(ch - 'A');
    bool tChanger = false;
    if (m_pManagerEng->EGetDevice(&dev, 0) == 0)
      for (u32 i = 0; i < dev.u32cSlots && i < 0xFFFF && !tChanger; i++)
        tChanger = m_pManagerEng->NDriveFmSlot((u16)i) == u16Drive;
    if (!tChanger) {
      StartOtherPlayer(m_pManagerEng, kszArgument);
      *pu16eStatus = eAErrOtherPlayer;
      return;
    }
    u16Slot = m_pManagerEng->IGetCurrentSlot(u16Drive);
  }
  *pu16eStatus = ESwitchSlot(u16Slot);
}

CAudioEng::~CAudioEng() {
  if (m_ePlayStatus == kePlayStatusPlaying && m_pManagerEng != nullptr) m_pManagerEng->EStop(m_nDrive);
  FreeQueue();
}

u16 CAudioEng::EGetDevice(zDevRec* pDevRec, u16 u16iDevice) {
  return m_pManagerEng->EGetDevice(pDevRec, u16iDevice);
}

u16 CAudioEng::CDevices() { return m_pManagerEng->CDevices(); }

void CAudioEng::FreeQueue() {
  delete[] m_pQueue;
  m_pQueue = nullptr;
  m_cItems = 0;
  m_cCapacity = 0;
  m_tPlaylistQueue = 0;
}

u16 CAudioEng::IDriveSlot() {
  zDevRec dev;
  if (m_pManagerEng->EGetDevice(&dev, m_iDevice) != 0) return 0xFFFF;
  return (u16)(m_pManagerEng->IDeviceFirstSlot(m_iDevice) + dev.u16iCurrentSlot);
}

bool CAudioEng::TPlayable(u16 i) const { return i < m_cItems && m_pQueue[i].u32rbStart != krbNotAudio; }

// ---- Loading from the device ----

u16 CAudioEng::ELoadByDevice(i32 eMode, i32 eSubMode, u16 u16iDevice) {
  m_eMode = eMode;
  m_eSubMode = eSubMode;
  m_iDevice = u16iDevice;
  m_ePlayStatus = kePlayStatusStopped;
  FreeQueue();
  u16 e = ELoadAllTracks();
  if (e == 0 && eMode == keModeShuffle) Shuffle();
  SelectSlot(IDriveSlot());
  return 0;
}

u16 CAudioEng::ELoadAllTracks() {
  zDevRec dev;
  if (m_pManagerEng->EGetDevice(&dev, m_iDevice) != 0) return 1;
  u16 u16First = m_pManagerEng->IDeviceFirstSlot(m_iDevice);
  u32 u32End = u16First + dev.u32cSlots;
  if (u32End > 0xFFFF) u32End = 0xFFFF;

  u16 eVol = 0;
  CDbSession vols(m_pErrMgr, keDbVol, &eVol);
  if (eVol != 0) return eVol;
  u16 eTrack = 0;
  CDbSession tracks(m_pErrMgr, keDbTrack, &eTrack);
  if (eTrack != 0) return eTrack;

  CRecVol vol;
  u32 cCount = 0;
  for (u32 s = u16First; s < u32End; s++)
    if (vols.EGet(keVolIdxSlot, &vol, (u32)s) == 0) cCount += vol.u32cAudioTracks ? vol.u32cAudioTracks : 1;
  if (cCount == 0) return 0;
  if (cCount > 0xFFFF) cCount = 0xFFFF;
  m_pQueue = new (std::nothrow) TQueueTrack[cCount];
  if (m_pQueue == nullptr) return 1;
  std::memset(static_cast<void*>(m_pQueue), 0, sizeof(TQueueTrack) * cCount);
  m_cCapacity = (u16)cCount;

  // Each volume fills at most the items counted for it, so that extra track
  // records cannot take the places of the next CD; items counted for track
  // records that are missing are not kept.
  u16 cFilled = 0;
  for (u32 s = u16First; s < u32End && cFilled < cCount; s++) {
    if (vols.EGet(keVolIdxSlot, &vol, (u32)s) != 0) continue;
    if (vol.u32cAudioTracks == 0) {
      TQueueTrack* p = &m_pQueue[cFilled++];
      std::memset(static_cast<void*>(p), 0, sizeof(*p));
      CopyText(p->achTrackTitle, "Not an audio CD");
      CopyTitle(p->achCdTitle, vol.achAlias);
      p->u16Slot = (u16)vol.u32GlobalSlot;
      p->u32rbStart = krbNotAudio;
      p->u32rbEnd = krbNotAudio;
      continue;
    }
    TKey key(vol.achKey);
    char achKey[kcbRecKeyBuf];
    FormatTrackKey(achKey, key.ach, (u16)vol.u32FirstTrack);
    CRecTrack track;
    u32 cOfVol = 0;
    for (u16 r = tracks.EGet(0, &track, achKey);
         r == 0 && TSameKey(track.achVolKey, vol.achKey) && cFilled < cCount && cOfVol < vol.u32cAudioTracks;
         r = tracks.EGetNext(0, &track)) {
      FillItem(&m_pQueue[cFilled++], vol, track);
      cOfVol++;
    }
  }
  m_cItems = cFilled;
  m_iCurrent = 0;
  return 0;
}

u16 CAudioEng::Shuffle() {
  if (m_cItems == 0) return 0;
  TQueueTrack* pNew = new (std::nothrow) TQueueTrack[m_cItems];
  if (pNew == nullptr) return 1;
  u32 u32State = (u32)(W95Time(nullptr) & 0xFFFF);
  u16 cOut = 0;
  for (u16 n = m_cItems; n >= 1; n--) {
    u32State = u32State * 214013u + 2531011u;
    u16 v = (u16)((u32State >> 16) & 0x7FFF);
    u16 r = (u16)(v % n);
    pNew[cOut++] = m_pQueue[r];
    std::memmove(static_cast<void*>(&m_pQueue[r]), &m_pQueue[r + 1], sizeof(TQueueTrack) * (n - 1 - r));
  }
  delete[] m_pQueue;
  m_pQueue = pNew;
  m_cCapacity = m_cItems;
  return 0;
}

// ---- Loading from a playlist ----

u16 CAudioEng::ELoadByPlaylist(u16 u16iDevice, const char* kszName) {
  m_eMode = keModeProgram;
  m_eSubMode = keSubModeAll;
  m_ePlayStatus = kePlayStatusStopped;
  m_iDevice = u16iDevice;
  FreeQueue();
  u16 e = ELoadPlaylistItems(kszName);
  SelectSlot(IDriveSlot());
  return e;
}

u16 CAudioEng::ELoadPlaylistItems(const char* kszName) {
  if (kszName == nullptr) kszName = "";
  u16 ePlay = 0;
  CDbSession plays(m_pErrMgr, keDbPlay, &ePlay);
  u16 cEntries = 0;
  CRecPlay play;
  char achKey[kcbRecKeyBuf];
  // The name the playlist's entries are under now (a save may have them
  // under its second name for a while). Entries beyond the queue's 1000
  // items are not read.
  char achStored[kcbStoredPlaylistName] = "";
  if (ePlay == 0 && kszName[0] != 0 && TPlaylistEntriesName(&plays, kszName, achStored))
    while (cEntries < kcPlaylistQueueItems) {
      FormatPlayKey(achKey, achStored, cEntries);
      if (plays.EGet(0, &play, achKey) != 0) break;
      cEntries++;
    }

  m_pQueue = new (std::nothrow) TQueueTrack[kcPlaylistQueueItems];
  if (m_pQueue == nullptr) return 1;
  std::memset(static_cast<void*>(m_pQueue), 0, sizeof(TQueueTrack) * kcPlaylistQueueItems);
  m_cCapacity = kcPlaylistQueueItems;
  m_tPlaylistQueue = 1;
  m_cItems = 0;
  m_iCurrent = 0;

  u16 eVol = 0, eTrack = 0;
  CDbSession vols(m_pErrMgr, keDbVol, &eVol);
  CDbSession tracks(m_pErrMgr, keDbTrack, &eTrack);
  if (eVol != 0 || eTrack != 0) return 1;

  for (u16 n = 0; n < cEntries; n++) {
    FormatPlayKey(achKey, achStored, n);
    if (plays.EGet(0, &play, achKey) != 0) continue;
    TKey volKey(play.achVolKey);
    CRecVol vol;
    if (vols.EGet(keVolIdxKey, &vol, volKey.ach) != 0) continue;
    if (vol.u32GlobalSlot == 0xFFFF) continue;
    if (m_pManagerEng->IDeviceFmSlot((u16)vol.u32GlobalSlot) != m_iDevice) continue;
    CRecTrack track;
    FormatTrackKey(achKey, volKey.ach, (u16)play.u32Track);
    if (tracks.EGet(0, &track, achKey) != 0) continue;
    FillItem(&m_pQueue[m_cItems++], vol, track);
  }
  m_iCurrent = 0;
  return 0;
}

// ---- Slots ----

u16 CAudioEng::ESwitchSlot(u16 u16Slot) {
  // 0xFFFF is no slot (the catalogue's mark of a volume out of the changer):
  // it names no volume to mount.
  if (u16Slot == 0xFFFF) return eCErrNotFound;
  char achKey[37];
  {
    u16 e = 0;
    CDbSession vols(m_pErrMgr, keDbVol, &e);
    if (e != 0) return 1;
    CRecVol vol;
    if (vols.EGet(keVolIdxSlot, &vol, (u32)u16Slot) != 0) return eCErrNotFound;
    std::memcpy(achKey, vol.achKey, 36);
    achKey[36] = 0;
  }
  if (m_nDrive != 0xFFFF && IDriveSlot() == u16Slot) return 0;
  u16 u16Drive = 0xFFFF;
  u16 r = m_pManagerEng->EMount(achKey, 0, &u16Drive);
  if (r != 0) return r;
  m_nDrive = u16Drive;
  m_iSlot = u16Slot;
  return 0;
}

void CAudioEng::SelectSlot(u16 u16Slot) {
  m_iSlot = u16Slot;
  // A slot of no device (the device could not be read) has no drive.
  m_nDrive = u16Slot == 0xFFFF ? 0xFFFF : m_pManagerEng->NDriveFmSlot(u16Slot);
  m_iCurrent = 0;
  if (m_pQueue == nullptr) return;
  for (u16 i = 0; i < m_cItems; i++) {
    bool tFits = m_eSubMode == keSubModeOne ? m_pQueue[i].u16Slot == u16Slot : TPlayable(i);
    if (tFits) {
      m_iCurrent = i;
      return;
    }
  }
}

// ---- Playing one item ----

u16 CAudioEng::EPlayQueueItem(const TQueueTrack* pItem) {
  u16 u16Volume = 0;
  // The level carries over to the drive that plays only when it could be
  // read: a failed read must not silence the new drive.
  bool tVolume = EGetVolume(&u16Volume) == 0;
  u16 r = ESwitchSlot(pItem->u16Slot);
  if (r != 0) return r;
  if (pItem->u32rbStart == krbNotAudio) return 1;
  r = m_pManagerEng->EPlay(m_nDrive, pItem->u32rbStart, GetRunEnd(pItem));
  if (r != 0) return r;
  if (tVolume) ESetVolume(u16Volume);
  return 0;
}

u32 CAudioEng::GetRunEnd(const TQueueTrack* pItem) const {
  if (m_eMode != keModeNormal || m_pQueue == nullptr || m_cItems == 0) return pItem->u32rbEnd;
  u16 i = 0;
  while (i < m_cItems && m_pQueue[i].u16Slot != pItem->u16Slot) i++;
  if (i == m_cItems) return pItem->u32rbEnd;
  while (i + 1 < m_cItems && m_pQueue[i + 1].u16Slot == pItem->u16Slot) i++;
  return m_pQueue[i].u32rbEnd;
}

u16 CAudioEng::CItems(u16 u16Slot) const {
  if (m_pQueue == nullptr) return 0;
  if (m_eMode == keModeProgram) return m_cItems;
  u16 c = 0;
  for (u16 i = 0; i < m_cItems; i++)
    if (m_eSubMode == keSubModeOne ? m_pQueue[i].u16Slot == u16Slot : TPlayable(i)) c++;
  return c;
}

void CAudioEng::GetCdTitle(char* szOut) const {
  if (m_pQueue == nullptr) {
    std::strcpy(szOut, "ERROR!");
    return;
  }
  // An empty playlist queue has no current item.
  if (m_iCurrent >= m_cItems) {
    szOut[0] = 0;
    return;
  }
  std::memcpy(szOut, m_pQueue[m_iCurrent].achCdTitle, 34);
  szOut[33] = 0;
}

void CAudioEng::GetTrackTitle(char* szOut) const {
  if (m_pQueue == nullptr || m_iCurrent >= m_cItems) {
    szOut[0] = 0;
    return;
  }
  std::memcpy(szOut, m_pQueue[m_iCurrent].achTrackTitle, 34);
  szOut[33] = 0;
}

u16 CAudioEng::ESetVolume(u16 u16Volume) {
  u16 u16Slot = IDriveSlot();
  if (u16Slot == 0xFFFF) return 1;
  return m_pManagerEng->ESetAudioVolume(m_pManagerEng->NDriveFmSlot(u16Slot), u16Volume) != 0 ? 1 : 0;
}

u16 CAudioEng::EGetVolume(u16* pu16Volume) {
  u16 u16Slot = IDriveSlot();
  if (u16Slot == 0xFFFF) return 1;
  return m_pManagerEng->EGetAudioVolume(m_pManagerEng->NDriveFmSlot(u16Slot), pu16Volume) != 0 ? 1 : 0;
}

u16 CAudioEng::ERescan() {
  zDevRec dev;
  u16 eDev = m_pManagerEng->EGetDevice(&dev, m_iDevice);
  if (m_pManagerEng->EScan(nullptr, nullptr, nullptr, nullptr, 0) != 0) return 1;
  if (eDev != 0) return eDev;
  return ESwitchSlot((u16)(m_pManagerEng->IDeviceFirstSlot(m_iDevice) + dev.u16iCurrentSlot));
}

// ---- Playlist queue edits ----

u16 CAudioEng::EInsertTrack(u16 u16Position, const char* kszVolKey, u16 u16Track) {
  // Only a playlist queue has room; a device queue, a full queue and a
  // position past the end are refused.
  if (m_pQueue == nullptr || !m_tPlaylistQueue || m_cItems >= kcPlaylistQueueItems ||
      u16Position > m_cItems || kszVolKey == nullptr)
    return 1;
  u16 eVol = 0, eTrack = 0;
  CDbSession vols(m_pErrMgr, keDbVol, &eVol);
  CDbSession tracks(m_pErrMgr, keDbTrack, &eTrack);
  if (eVol != 0 || eTrack != 0) return 1;
  CRecVol vol;
  if (vols.EGet(keVolIdxKey, &vol, kszVolKey) != 0) return 1;
  char achKey[kcbRecKeyBuf];
  FormatTrackKey(achKey, kszVolKey, u16Track);
  CRecTrack track;
  if (tracks.EGet(0, &track, achKey) != 0) return 1;
  std::memmove(static_cast<void*>(&m_pQueue[u16Position + 1]), &m_pQueue[u16Position],
               sizeof(TQueueTrack) * (m_cItems - u16Position));
  FillItem(&m_pQueue[u16Position], vol, track);
  m_cItems++;
  return 0;
}

u16 CAudioEng::ERemoveItem(u16 u16Position) {
  if (m_pQueue == nullptr || m_cItems == 0) return 0;
  // A device queue is not edited; a position past the end removes nothing.
  if (!m_tPlaylistQueue || u16Position >= m_cItems) return 1;
  std::memmove(static_cast<void*>(&m_pQueue[u16Position]), &m_pQueue[u16Position + 1],
               sizeof(TQueueTrack) * (m_cItems - u16Position - 1));
  m_cItems--;
  std::memset(static_cast<void*>(&m_pQueue[m_cItems]), 0, sizeof(TQueueTrack));
  return 0;
}

u16 CAudioEng::ECopyItem(u16 u16Position, TQueueTrack* pItem) const {
  if (m_pQueue == nullptr || u16Position >= m_cItems) return 1;
  *pItem = m_pQueue[u16Position];
  return 0;
}

// ---- The saved window position ----

namespace {
const char kszPosKey[] = kszCfgKeyAudioXY;
enum { kibX = 0, kibY = 4 };  // within CRecCfg::abData: bytes 36 and 40 of the record
}  // namespace

void CAudioEng::GetWindowPos(i32* px, i32* py) {
  *px = 10000;
  *py = 0;
  u16 e = 0;
  CDbSession cfg(m_pErrMgr, keDbCfg, &e);
  if (e != 0) return;
  CRecCfg* pRec = new (std::nothrow) CRecCfg();
  if (pRec == nullptr) return;
  if (cfg.EGet(0, pRec, kszPosKey) == 0) {
    std::memcpy(px, pRec->abData + kibX, 4);
    std::memcpy(py, pRec->abData + kibY, 4);
  }
  delete pRec;
}

void CAudioEng::SaveWindowPos(i32 x, i32 y) {
  u16 e = 0;
  CDbSession cfg(m_pErrMgr, keDbCfg, &e);
  if (e != 0) return;
  CRecCfg* pRec = new (std::nothrow) CRecCfg();
  if (pRec == nullptr) return;
  if (cfg.EGet(0, pRec, kszPosKey) == 0) cfg.EDelete(0);
  u8 abPos[8];
  std::memcpy(abPos + kibX, &x, 4);
  std::memcpy(abPos + kibY, &y, 4);
  new (pRec) CRecCfg(kszPosKey, abPos, sizeof(abPos));
  cfg.EInsert(pRec);
  delete pRec;
}
