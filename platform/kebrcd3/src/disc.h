// Disc images of the simulated changer: ISO 9660 files and CUE sheets with
// BIN data, laid out as the tracks of a compact disc, and the table of
// contents a drive reports for them.
//
// Images are outside input: every parser here bounds what it reads and
// reports a malformed file as text naming the file and the line, never by
// crashing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kebrcd3 {

constexpr uint32_t kcbSector = 2048;   // user data of a data sector
constexpr uint32_t kcbRawSector = 2352; // a raw sector, one frame of CD audio
constexpr uint32_t kFramesPerSecond = 75;
constexpr int kMaxTracks = 99;
// A disc holds at most 99 minutes here (the MSF minute of a TOC entry is one byte).
constexpr uint32_t kMaxDiscFrames = 99u * 60u * kFramesPerSecond;

// One track of a disc. Frame addresses count from 0 = the position 00:02:00.
struct Track {
  int nNumber = 0;
  bool tAudio = false;
  uint32_t cbFileSector = kcbSector;  // bytes per sector in the file: 2048 or 2352
  uint32_t ibUserData = 0;            // offset of the 2048 user bytes in a file sector
  uint32_t iStart = 0;                // frame address of index 1
  uint32_t cFrames = 0;               // frames that follow up to the next track or lead-out
  int iFile = 0;                      // the file that holds the track's data
  uint64_t ibFile = 0;                // byte offset of frame iStart in that file
  uint32_t cFileFrames = 0;           // frames of the track present in the file
};

// A parsed CUE sheet, before its files are measured.
struct CueTrack {
  int nNumber = 0;
  bool tAudio = false;
  uint32_t cbFileSector = kcbSector;
  uint32_t ibUserData = 0;
  int iFile = 0;
  int32_t iIndex0 = -1;        // frames into the file, -1 when absent
  int32_t iIndex1 = -1;
  uint32_t cPregap = 0;        // PREGAP frames, not in the file
  uint32_t cPostgap = 0;       // POSTGAP frames, not in the file
  int nLine = 0;
};
struct CueSheet {
  std::vector<std::string> files;  // as written in the sheet
  std::vector<CueTrack> tracks;
};

// Parses a CUE sheet. On failure returns false with "NAME:LINE: what" in *pError.
bool ParseCue(std::string_view text, const std::string& name, CueSheet* pSheet, std::string* pError);

// Lays the tracks of a sheet out on the disc from the sizes in bytes of its
// files. Returns false with "NAME:LINE: what" when the sheet and the files do
// not fit together.
bool LayOutCue(const CueSheet& sheet, const std::vector<uint64_t>& acbFiles, const std::string& name,
               std::vector<Track>* pTracks, uint32_t* piLeadout, std::string* pError);

// The READ TOC reply (format 0, MSF addresses) of a disc: a 4-byte header and
// one 8-byte descriptor per track and for the lead-out (0xAA). Empty when the
// tracks do not form a valid disc (numbers 1-99 ascending, starts ascending,
// everything before the lead-out and within 99 minutes).
std::vector<uint8_t> BuildToc(const std::vector<Track>& tracks, uint32_t iLeadout);

// An RbTime 0x00MMSSFF of a frame address (frame 0 = 00:02:00).
uint32_t MsfOfFrame(uint32_t iFrame);

// A disc image opened for reading.
class DiscImage {
 public:
  // Opens PATH: ".iso" as one mode 1 data track, ".cue" as a CUE sheet with
  // its BIN files beside it. Returns false with a message naming the file.
  bool Open(const std::string& path, std::string* pError);

  const std::vector<Track>& Tracks() const { return m_tracks; }
  uint32_t Leadout() const { return m_iLeadout; }
  const std::vector<uint8_t>& Toc() const { return m_toc; }
  const std::string& Path() const { return m_path; }

  // Track that holds a frame address (pregaps belong to the track they lead
  // into), or null.
  const Track* TrackAt(uint32_t iFrame) const;
  // The 2048 user bytes of a data sector. False for audio, gaps, beyond the
  // lead-out or a read error.
  bool ReadSector(uint32_t iFrame, uint8_t* pb) const;
  // N data sectors from iFrame on, read in runs where the file holds them
  // back to back.
  bool ReadSectors(uint32_t iFrame, uint32_t n, uint8_t* pb) const;
  // One 2352-byte frame of an audio track (silence in gaps). False outside audio.
  bool ReadAudio(uint32_t iFrame, uint8_t* pb) const;
  // The primary volume identifier of the first data track that has an ISO
  // 9660 or High Sierra descriptor, trimmed; empty when there is none.
  std::string VolumeId() const;
  // Start of the data track whose descriptor VolumeId found, or -1.
  int64_t DataTrackStart() const;

 private:
  bool ReadFile(int iFile, uint64_t ib, void* pv, size_t cb) const;

  std::string m_path;
  std::vector<std::string> m_files;  // host paths of the data files
  std::vector<uint64_t> m_acbFiles;
  std::vector<Track> m_tracks;
  uint32_t m_iLeadout = 0;
  std::vector<uint8_t> m_toc;
};

// Whether a 2048-byte sector is an ISO 9660 ("CD001" at byte 1) or a High
// Sierra ("CDROM" at byte 9) volume descriptor, in any mix of case.
bool IsIso9660Descriptor(const uint8_t* pb);
bool IsHighSierraDescriptor(const uint8_t* pb);

// Volume identifier of a 2048-byte volume descriptor image (ISO 9660 at byte
// 40, High Sierra at byte 48), trailing blanks cut; empty when the sector is
// neither.
std::string VolumeIdOfDescriptor(const uint8_t* pb);

}  // namespace kebrcd3
