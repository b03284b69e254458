// How the player keeps its playlists in "QXBPLAY", so that saving or
// deleting one shows either the old playlist whole or the new one whole,
// however its writes fail.
//
// A playlist is the run of records under its name numbered from 000 (the
// form every catalogue holds), and it exists while its entry 000 does. Each
// write of the database is one insert or one delete, and each of those is
// whole or not at all, so a save is made of single steps that each leave
// something whole:
//
// - a new playlist: entries 001 ... first, entry 000 last (it appears with
//   that insert);
// - a playlist deleted (or saved with no entries): entry 000 first (it goes
//   with that delete), then the rest;
// - a playlist replaced: the new entries go under the playlist's second
//   name, then its switch record is inserted: from that insert on, readers
//   take the entries under the second name. The entries under the first name
//   are rewritten (entry 000 always present, so that the playlist goes on
//   existing), the switch record is deleted (readers take the first name's
//   entries again, now the new ones) and the second name's entries cleared.
//
// The second name and the switch record's name are longer than a new
// playlist's name (33 characters) and end in marks no name typed in holds, so
// no playlist has them and the list of names passes them over. A longer
// stored name (an older catalogue's, up to 35 characters) is read and
// deleted under its own name alone. Whatever a save cut short leaves is never
// read, and the next save or delete of the playlist clears it.
#pragma once

#include "DBREC.h"
#include "ztypes.h"

class CDbSession;

enum : size_t { kcbStoredPlaylistName = sizeof(CRecPlay::achPlaylist) };

// The name under which the entries of playlist kszName are read now, into
// achStored: true, or false when the playlist does not exist (no entry 000)
// or cannot be read.
bool TPlaylistEntriesName(CDbSession* pPlays, const char* kszName, char (&achStored)[kcbStoredPlaylistName]);

// Whether the record gives a name to the list of playlists: the entry 000 of
// a playlist's own name.
bool TListsPlaylist(const CRecPlay* pRec);

// Replaces the entries of playlist kszName by the cEntries records of
// aEntries (their volume keys and tracks; the name and the numbers are set
// here), under the database's lock; no entries deletes the playlist. 0 once
// the new playlist shows (what is left to tidy after that is cleared by the
// next save or delete), else the failing result with the old playlist
// showing as it was.
u16 EWritePlaylist(CDbSession* pPlays, const char* kszName, const CRecPlay* aEntries, u32 cEntries);
