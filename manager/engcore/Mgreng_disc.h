// Disc identification over a table of contents and sectors: the disc type,
// volume identifier, date, size and track counts, the volume key, and the
// audio tracks with their start and end. Independent of the changer and the
// catalogue databases (it uses only the support library's strings and the CD
// time helpers), so that every rule can be checked on a few bytes.
#pragma once

#include <cstddef>

#include "MgrengDefs.h"

enum {
  kcbTocBuffer = 804,     // the table-of-contents buffer
  kcbSector = 2048,       // one data sector
  kcMaxTocTracks = 100,   // descriptors that fit the buffer
  kcchVolKey = 32,        // characters of a volume key
  kcchVolId = 32,         // characters of a volume identifier
  kcFramesDataGap = 11400 // frames between the end of the audio and a data track after it
};

// A track of the table of contents.
struct zDiscTrack {
  u32 u32Track;  // track number
  u32 rbStart;   // RbTime of its start
  u32 rbEnd;     // RbTime of its last frame
};

// What identification finds out about a disc.
struct zDiscInfo {
  char achKey[kcchVolKey + 1];
  char achVolId[kcchVolId + 1];  // trailing white space cut
  u32 u32CdType;
  u32 u32Date;       // packed DOS date and time; 0 for audio discs
  u32 u32cSectors;   // volume space size; 0 for audio discs
  u32 u32cDataTracks;
  u32 u32cAudioTracks;
  u32 u32FirstTrack;
  u32 u32LastTrack;
  u32 u32DataStart;  // frame address at which the identified descriptor was read
};

// Reads the volume descriptor sector of the data track that starts at frame
// address u32TrackFrame (that is, sector u32TrackFrame + 16) into a 2048-byte
// buffer; 0 on success.
typedef u16 (*TPfnReadDescriptor)(void* pvContext, u8* pu8Sector, u32 u32TrackFrame);

// Identifies the disc whose table of contents lies in the 804-byte buffer
// pu8Toc. Sectors are read into pu8Sector (2048 bytes), which afterwards holds
// the identified descriptor. 0 identified, 1 not.
u16 EIdentifyDisc(const u8* pu8Toc, TPfnReadDescriptor pfnRead, void* pvContext, u8* pu8Sector,
                  zDiscInfo* pInfo);

// The audio tracks of the table of contents, at most cMax; returns how many.
// Each ends one frame before the next descriptor's start, or before 11400
// frames ahead of a data track that follows; never before its own start.
u16 CListAudioTracks(const u8* pu8Toc, zDiscTrack* aTracks, u16 cMax);

// The volume key of cb bytes: their MD5 digest as four little-endian 32-bit
// words, each printed as 8 lower-case hexadecimal digits.
void CreateVolumeKey(char* szKey, const void* pvData, size_t cb);

// Packed DOS date and time of a descriptor date.
u32 U32DosDateFmIsoDate(const qIsoDt* pDate);

// The position one frame before an RbTime; 00:00:00 stays 0.
u32 RbFrameBefore(u32 rb);

// Writes a user's name over the volume identifier of the descriptor in the
// 2048-byte sector: its characters (up to the name's end, cchAlias at most,
// and 32 at most) then blanks up to 32 characters, no terminator. The field
// lies at 40 for ISO 9660, Photo CD and enhanced discs and at 48 for High
// Sierra; other types get no override and the answer is false.
bool TWriteLabelOverride(u8* pu8Sector, u32 u32CdType, const char* achAlias, size_t cchAlias);
