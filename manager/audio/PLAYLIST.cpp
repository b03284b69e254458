// The playlists' records in "QXBPLAY": reading a playlist's entries by the
// name they are under now, and saving or deleting a playlist in steps that
// each leave the old playlist or the new one whole.
#include "PLAYLIST.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "CDTIME.h"
#include "DB_.h"
#include "DbSession.h"

namespace {

// A playlist's name has at most 33 characters; its other names fill the
// field to 34 characters with their mark and end with a letter that tells
// the name's length, so that no two playlists share one.
enum : size_t { kcchPlaylistName = 33, kcchMarked = 34 };
const char kchSecondName = '\x01';
const char kchSwitchName = '\x02';

using TStoredName = char[kcbStoredPlaylistName];

void MakeMarkedName(TStoredName& achOut, const char* kszName, char chMark) {
  std::memset(achOut, 0, sizeof(achOut));
  size_t cch = strnlen(kszName, kcchPlaylistName);
  std::memcpy(achOut, kszName, cch);
  std::memset(achOut + cch, chMark, kcchMarked - cch);
  achOut[kcchMarked] = static_cast<char>('A' + cch);
}

// Whether a stored name is one that MakeMarkedName makes.
bool TIsMarkedName(const char* achName) {
  if (strnlen(achName, kcbStoredPlaylistName) != kcchMarked + 1) return false;
  size_t cch = static_cast<size_t>(achName[kcchMarked] - 'A');
  if (achName[kcchMarked] < 'A' || cch > kcchPlaylistName) return false;
  char chMark = achName[cch];
  if (chMark != kchSecondName && chMark != kchSwitchName) return false;
  for (size_t i = cch; i < kcchMarked; i++)
    if (achName[i] != chMark) return false;
  return true;
}

// A stored name longer than a new playlist's (an older catalogue's) has no
// second name: it is read, and deleted, under its own name alone.
bool TIsLongStoredName(const char* kszName) {
  size_t cch = strnlen(kszName, kcbStoredPlaylistName);
  return cch > kcchPlaylistName && cch < kcbStoredPlaylistName && !TIsMarkedName(kszName);
}

void SetName(TStoredName& achOut, const char* kszName) {
  std::memset(achOut, 0, sizeof(achOut));
  std::memcpy(achOut, kszName, strnlen(kszName, sizeof(achOut) - 1));
}

// The key of entry u32Entry under a stored name, as the index makes it.
void EntryKey(char (&achKey)[kcbRecKeyBuf], const char* kszStored, u32 u32Entry) {
  CRecPlay rec;
  SetName(rec.achPlaylist, kszStored);
  rec.u32Entry = u32Entry;
  FormatPlayRecKey(achKey, &rec);
}

bool TIsEntry(const CRecPlay& rec, const char* kszStored, u32 u32Entry) {
  return rec.u32Entry == u32Entry && std::strncmp(rec.achPlaylist, kszStored, sizeof(rec.achPlaylist)) == 0;
}

// Reads entry u32Entry of the stored name: 0 with *ptFound, or the read's
// failure.
u16 EFindEntry(CDbSession* pPlays, const char* kszStored, u32 u32Entry, CRecPlay* pRec, bool* ptFound) {
  *ptFound = false;
  char achKey[kcbRecKeyBuf];
  EntryKey(achKey, kszStored, u32Entry);
  u16 e = pPlays->EGet(0, pRec, achKey);
  if (e == static_cast<u16>(eIErrNotFound)) return 0;
  if (e != 0) return e;
  *ptFound = TIsEntry(*pRec, kszStored, u32Entry);
  return 0;
}

// Deletes every record of entry u32Entry of the stored name (a save cut short
// by the earlier code could leave two).
u16 EDeleteEntry(CDbSession* pPlays, const char* kszStored, u32 u32Entry) {
  CRecPlay rec;
  for (;;) {
    bool tFound = false;
    u16 e = EFindEntry(pPlays, kszStored, u32Entry, &rec, &tFound);
    if (e != 0 || !tFound) return e;
    e = pPlays->EDelete(0);
    if (e != 0) return e;
  }
}

// The entry numbers stored under a name, in order, each once.
u16 EEntryNumbers(CDbSession* pPlays, const char* kszStored, std::vector<u32>* pv) {
  pv->clear();
  size_t cch = strnlen(kszStored, kcbStoredPlaylistName);
  CRecPlay rec;
  char achKey[kcbRecKeyBuf];
  for (u16 e = pPlays->EGetNearest(0, &rec, kszStored);; e = pPlays->EGetNext(0, &rec)) {
    if (e == static_cast<u16>(eIErrNotFound)) break;
    if (e != 0) return e;
    // The keys that begin with the name lie together; other playlists'
    // names may begin with it too.
    FormatPlayRecKey(achKey, &rec);
    if (std::strncmp(achKey, kszStored, cch) != 0) break;
    if (std::strncmp(rec.achPlaylist, kszStored, sizeof(rec.achPlaylist)) == 0) pv->push_back(rec.u32Entry);
  }
  std::sort(pv->begin(), pv->end());
  pv->erase(std::unique(pv->begin(), pv->end()), pv->end());
  return 0;
}

// Deletes the entries stored under a name, entry 000 first (or, with
// tKeepFirst, all but entry 000).
u16 EClearName(CDbSession* pPlays, const char* kszStored, bool tKeepFirst = false) {
  std::vector<u32> aEntries;
  u16 e = EEntryNumbers(pPlays, kszStored, &aEntries);
  for (size_t i = 0; e == 0 && i < aEntries.size(); i++)
    if (!(tKeepFirst && aEntries[i] == 0)) e = EDeleteEntry(pPlays, kszStored, aEntries[i]);
  return e;
}

CRecPlay EntryRecord(const CRecPlay& given, const char* kszStored, u32 u32Entry) {
  CRecPlay rec;
  std::memcpy(rec.achVolKey, given.achVolKey, sizeof(rec.achVolKey));
  rec.u32Track = given.u32Track;
  SetName(rec.achPlaylist, kszStored);
  rec.u32Entry = u32Entry;
  return rec;
}

// Inserts entries iFirst ... cEntries - 1 under the stored name.
u16 EInsertEntries(CDbSession* pPlays, const char* kszStored, const CRecPlay* aEntries, u32 iFirst, u32 cEntries) {
  for (u32 i = iFirst; i < cEntries; i++) {
    CRecPlay rec = EntryRecord(aEntries[i], kszStored, i);
    u16 e = pPlays->EInsert(&rec);
    if (e != 0) return e;
  }
  return 0;
}

// Rewrites the entries under the playlist's own name while entry 000 stays
// present throughout: the others first, then the new entry 000 beside the
// old one, which goes last.
u16 ERewriteOwnEntries(CDbSession* pPlays, const char* kszName, const CRecPlay* aEntries, u32 cEntries) {
  u16 e = EClearName(pPlays, kszName, true);
  if (e == 0) e = EInsertEntries(pPlays, kszName, aEntries, 1, cEntries);
  if (e != 0) return e;
  CRecPlay first = EntryRecord(aEntries[0], kszName, 0);
  e = pPlays->EInsert(&first);
  if (e != 0) return e;
  char achKey[kcbRecKeyBuf];
  EntryKey(achKey, kszName, 0);
  for (;;) {
    // Every entry 000 but one equal to the new one goes.
    bool tKept = false, tDeleted = false;
    CRecPlay rec;
    for (e = pPlays->EGet(0, &rec, achKey); e == 0 && TIsEntry(rec, kszName, 0); e = pPlays->EGetNext(0, &rec)) {
      if (!tKept && std::memcmp(&rec, &first, sizeof(rec)) == 0) {
        tKept = true;
        continue;
      }
      e = pPlays->EDelete(0);
      if (e != 0) return e;
      tDeleted = true;
      break;
    }
    if (e != 0 && e != static_cast<u16>(eIErrNotFound)) return e;
    if (!tDeleted) return 0;
  }
}

u16 EWriteHeld(CDbSession* pPlays, const char* kszName, const CRecPlay* aEntries, u32 cEntries) {
  TStoredName achSecond, achSwitch;
  MakeMarkedName(achSecond, kszName, kchSecondName);
  MakeMarkedName(achSwitch, kszName, kchSwitchName);
  CRecPlay rec;
  bool tExists = false;
  u16 e = EFindEntry(pPlays, kszName, 0, &rec, &tExists);
  if (e != 0) return e;

  if (!tExists) {
    // Nothing of the playlist shows: whatever its names hold is left over
    // from a save cut short. The new entry 000 goes in last.
    e = EClearName(pPlays, achSwitch);
    if (e == 0) e = EClearName(pPlays, achSecond);
    if (e == 0) e = EClearName(pPlays, kszName);
    if (e == 0 && cEntries > 0) e = EInsertEntries(pPlays, kszName, aEntries, 1, cEntries);
    if (e == 0 && cEntries > 0) {
      CRecPlay first = EntryRecord(aEntries[0], kszName, 0);
      e = pPlays->EInsert(&first);
    }
    return e;
  }

  if (cEntries == 0) {
    // The playlist goes with its entry 000; the rest is then a leftover.
    e = EDeleteEntry(pPlays, kszName, 0);
    if (e != 0) return e;
    if (EClearName(pPlays, achSwitch) == 0 && EClearName(pPlays, achSecond) == 0) EClearName(pPlays, kszName);
    return 0;
  }

  bool tSwitched = false;
  e = EFindEntry(pPlays, achSwitch, 0, &rec, &tSwitched);
  if (e != 0) return e;
  if (!tSwitched) {
    // The new entries under the second name, then the switch to them.
    e = EClearName(pPlays, achSecond);
    if (e == 0) e = EInsertEntries(pPlays, achSecond, aEntries, 0, cEntries);
    if (e != 0) return e;
    CRecPlay sw;
    SetName(sw.achPlaylist, achSwitch);
    e = pPlays->EInsert(&sw);
    if (e != 0) return e;
    // The new playlist shows. The rest brings it back under its own name.
    if (ERewriteOwnEntries(pPlays, kszName, aEntries, cEntries) == 0 && EDeleteEntry(pPlays, achSwitch, 0) == 0)
      EClearName(pPlays, achSecond);
    return 0;
  }
  // A save cut short left the playlist showing under its second name: that
  // stays the playlist until the switch record goes.
  e = ERewriteOwnEntries(pPlays, kszName, aEntries, cEntries);
  if (e == 0) e = EDeleteEntry(pPlays, achSwitch, 0);
  if (e != 0) return e;
  EClearName(pPlays, achSecond);
  return 0;
}

}  // namespace

bool TPlaylistEntriesName(CDbSession* pPlays, const char* kszName, char (&achStored)[kcbStoredPlaylistName]) {
  std::memset(achStored, 0, sizeof(achStored));
  if (pPlays == nullptr || kszName == nullptr) return false;
  const bool tLong = TIsLongStoredName(kszName);
  if (!tLong && strnlen(kszName, kcchPlaylistName + 1) > kcchPlaylistName) return false;
  CRecPlay rec;
  bool tFound = false;
  if (EFindEntry(pPlays, kszName, 0, &rec, &tFound) != 0 || !tFound) return false;
  if (tLong) {
    SetName(achStored, kszName);
    return true;
  }
  TStoredName achSwitch;
  MakeMarkedName(achSwitch, kszName, kchSwitchName);
  bool tSwitched = false;
  if (EFindEntry(pPlays, achSwitch, 0, &rec, &tSwitched) != 0) return false;
  if (tSwitched)
    MakeMarkedName(achStored, kszName, kchSecondName);
  else
    SetName(achStored, kszName);
  return true;
}

bool TListsPlaylist(const CRecPlay* pRec) {
  return pRec != nullptr && pRec->u32Entry == 0 && !TIsMarkedName(pRec->achPlaylist);
}

u16 EWritePlaylist(CDbSession* pPlays, const char* kszName, const CRecPlay* aEntries, u32 cEntries) {
  if (pPlays == nullptr || kszName == nullptr || kszName[0] == 0 || (cEntries > 0 && aEntries == nullptr))
    return static_cast<u16>(eErrGeneral);
  // A long stored name can only be deleted: entry 000 first, then the rest.
  const bool tLong = cEntries == 0 && TIsLongStoredName(kszName);
  if (!tLong && strnlen(kszName, kcchPlaylistName + 1) > kcchPlaylistName) return static_cast<u16>(eErrGeneral);
  u16 e = pPlays->ELockWrites();
  if (e != 0) return e;
  if (tLong) {
    e = EDeleteEntry(pPlays, kszName, 0);
    if (e == 0) EClearName(pPlays, kszName);
  } else {
    e = EWriteHeld(pPlays, kszName, aEntries, cEntries);
  }
  pPlays->UnlockWrites();
  return e;
}
