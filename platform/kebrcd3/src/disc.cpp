// Disc images: CUE sheets, layout, tables of contents, sector and audio reads.
#include "disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <strings.h>

namespace kebrcd3 {

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its result
  // is undefined.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Where(const std::string& name, int nLine) { return name + ":" + std::to_string(nLine) + ": "; }

// Splits a CUE line into words; a double-quoted word may hold blanks.
bool SplitWords(std::string_view line, std::vector<std::string>* pWords) {
  // Words are appended to pWords, which is not cleared first. A closing quote ends its word at
  // once, so "a"b gives the two words a and b, and "" gives an empty word that callers must check
  // for.
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      size_t j = line.find('"', i + 1);
      // Without a closing quote the word's end is unknown, so the whole line is refused; pWords
      // may already hold its earlier words.
      if (j == std::string_view::npos) return false;
      w = std::string(line.substr(i + 1, j - i - 1));
      i = j + 1;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      w = std::string(line.substr(i, j - i));
      i = j;
    }
    pWords->push_back(std::move(w));
  }
  return true;
}

// "mm:ss:ff" as frames; false when malformed or out of range.
bool ParseMsf(const std::string& s, int32_t* piFrames) {
  // Reads exactly three numbers with a colon after the first two and nothing after the third.
  // 01:02:03 gives 1 * 4500 + 2 * 75 + 3 = 4653 frames, and the largest accepted time, 99:59:74,
  // gives 449999. piFrames is written only on success.
  unsigned m = 0, sec = 0, f = 0;
  int parts[3] = {-1, -1, -1};
  int k = 0;
  size_t i = 0;
  while (k < 3) {
    size_t j = i;
    long v = 0;
    // At most four digits are taken, which keeps v small; a fifth digit then fails the separator
    // or end-of-text test below.
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && j - i < 4) {
      v = v * 10 + (s[j] - '0');
      ++j;
    }
    if (j == i) return false;
    parts[k++] = static_cast<int>(v);
    if (k < 3) {
      if (j >= s.size() || s[j] != ':') return false;
      i = j + 1;
    } else if (j != s.size()) {
      return false;
    }
  }
  m = static_cast<unsigned>(parts[0]);
  sec = static_cast<unsigned>(parts[1]);
  f = static_cast<unsigned>(parts[2]);
  if (m > 99 || sec > 59 || f > 74) return false;
  *piFrames = static_cast<int32_t>(m * 4500 + sec * 75 + f);
  return true;
}

}  // namespace

uint32_t MsfOfFrame(uint32_t iFrame) {
  // Disc addresses count from 150 frames (two seconds) before frame 0. Frame 0 thus becomes
  // 00:02:00, packed as 0x000200, and frame 16 becomes 00:02:16, packed as 0x000210.
  uint32_t x = iFrame + 150;
  uint32_t m = x / 4500, s = (x / 75) % 60, f = x % 75;
  return ((m & 0xFF) << 16) | (s << 8) | f;
}

// Checks the order and form of the sheet line by line, then the tracks as a whole once the indexes
// are known. It opens no data file, so sizes are left to LayOutCue. On failure pError holds the
// reason and pSheet may be partly filled.
bool ParseCue(std::string_view text, const std::string& name, CueSheet* pSheet, std::string* pError) {
  *pSheet = CueSheet{};
  int nLine = 0;
  size_t pos = 0;
  // Captures nLine by reference, so a message carries the line number current when it is called;
  // the checks after the loop set nLine back to the track's own line first.
  auto fail = [&](const std::string& what) {
    *pError = Where(name, nLine) + what;
    return false;
  };
  if (text.find('\0') != std::string_view::npos) {
    nLine = 1;
    return fail("not a text file");
  }
  // The last line may lack a newline: pos then moves to size + 1, which ends the loop. A text that
  // ends in a newline gives one more, empty line, which is skipped.
  while (pos <= text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
    pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
    ++nLine;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A UTF-8 byte order mark would otherwise become part of the first command word and make it
    // unknown.
    if (nLine == 1 && line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
        static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
      line.remove_prefix(3);
    if (line.size() > 1024) return fail("line too long");
    std::vector<std::string> w;
    if (!SplitWords(line, &w)) return fail("unterminated quotation");
    if (w.empty()) continue;
    std::string cmd = Lower(w[0]);
    if (cmd == "rem" || cmd == "catalog" || cmd == "cdtextfile" || cmd == "performer" || cmd == "title" ||
        cmd == "songwriter" || cmd == "isrc" || cmd == "flags")
      continue;
    if (cmd == "file") {
      if (w.size() != 3) return fail("FILE needs a file name and a type");
      std::string type = Lower(w[2]);
      if (type != "binary") return fail("file type '" + w[2] + "' is not supported (only BINARY)");
      if (w[1].empty()) return fail("empty file name");
      if (pSheet->files.size() >= 100) return fail("too many files");
      pSheet->files.push_back(w[1]);
      continue;
    }
    if (cmd == "track") {
      if (pSheet->files.empty()) return fail("TRACK before any FILE");
      if (w.size() != 3) return fail("TRACK needs a number and a type");
      int n = 0;
      // The length and digit checks come before stoi, so it cannot throw here. The empty test is
      // needed because all_of is true for an empty word.
      if (w[1].size() > 2 || w[1].empty() || !std::all_of(w[1].begin(), w[1].end(), ::isdigit))
        return fail("bad track number '" + w[1] + "'");
      n = std::stoi(w[1]);
      if (n < 1 || n > kMaxTracks) return fail("track number " + w[1] + " out of range 1-99");
      // The first track may have any number from 1 to 99; after it each number must be one higher,
      // which BuildToc demands again.
      if (!pSheet->tracks.empty() && n != pSheet->tracks.back().nNumber + 1)
        return fail("track " + w[1] + " does not follow track " + std::to_string(pSheet->tracks.back().nNumber));
      CueTrack t;
      t.nNumber = n;
      // A track belongs to the latest FILE, so iFile never falls from one track to the next and
      // the tracks of one file stay together.
      t.iFile = static_cast<int>(pSheet->files.size()) - 1;
      t.nLine = nLine;
      std::string type = Lower(w[2]);
      if (type == "audio") {
        t.tAudio = true;
        t.cbFileSector = kcbRawSector;
      } else if (type == "mode1/2048") {
        t.cbFileSector = kcbSector;
      } else if (type == "mode1/2352") {
        t.cbFileSector = kcbRawSector;
        // A raw mode 1 sector has 12 sync bytes and a 4-byte header before its 2048 bytes of user
        // data.
        t.ibUserData = 16;
      } else if (type == "mode2/2352") {
        t.cbFileSector = kcbRawSector;
        // Mode 2 form 1 sectors add an 8-byte subheader after the sync and header, so user data
        // begins at 16 + 8 = 24.
        t.ibUserData = 24;
      } else {
        return fail("track type '" + w[2] + "' is not supported (AUDIO, MODE1/2048, MODE1/2352, MODE2/2352)");
      }
      pSheet->tracks.push_back(t);
      continue;
    }
    if (cmd == "index" || cmd == "pregap" || cmd == "postgap") {
      if (pSheet->tracks.empty()) return fail(w[0] + " before any TRACK");
      CueTrack& t = pSheet->tracks.back();
      if (cmd == "index") {
        if (w.size() != 3) return fail("INDEX needs a number and a time");
        int32_t fr = 0;
        if (!ParseMsf(w[2], &fr)) return fail("bad time '" + w[2] + "' (mm:ss:ff)");
        // Index times count from the start of the track's own file, so an index given after
        // another FILE line would have no clear base.
        if (t.iFile != static_cast<int>(pSheet->files.size()) - 1)
          return fail("INDEX of track " + std::to_string(t.nNumber) + " after a new FILE");
        if (w[1] == "00" || w[1] == "0") {
          // A negative index stands for one not given; that is how this test and the ones below
          // tell order and repetition.
          if (t.iIndex1 >= 0) return fail("INDEX 00 after INDEX 01");
          t.iIndex0 = fr;
        } else if (w[1] == "01" || w[1] == "1") {
          if (t.iIndex1 >= 0) return fail("second INDEX 01");
          if (t.iIndex0 >= 0 && fr < t.iIndex0) return fail("INDEX 01 before INDEX 00");
          t.iIndex1 = fr;
        } else {
          // Later indexes mark points inside the track; they change nothing here.
          if (t.iIndex1 < 0) return fail("INDEX " + w[1] + " before INDEX 01");
        }
      } else {
        if (w.size() != 2) return fail(w[0] + " needs a time");
        int32_t fr = 0;
        // For a gap the time is a length, not a position: PREGAP 00:02:00 means 150 extra frames.
        // A repeated command replaces the earlier length.
        if (!ParseMsf(w[1], &fr)) return fail("bad time '" + w[1] + "' (mm:ss:ff)");
        (cmd == "pregap" ? t.cPregap : t.cPostgap) = static_cast<uint32_t>(fr);
      }
      continue;
    }
    return fail("unknown command '" + w[0] + "'");
  }
  nLine = 0;
  if (pSheet->tracks.empty()) {
    *pError = name + ": no TRACK in the sheet";
    return false;
  }
  for (auto& t : pSheet->tracks) {
    if (t.iIndex1 < 0) {
      nLine = t.nLine;
      return fail("track " + std::to_string(t.nNumber) + " has no INDEX 01");
    }
  }
  // Within one file the tracks must follow each other.
  for (size_t i = 1; i < pSheet->tracks.size(); ++i) {
    const CueTrack& a = pSheet->tracks[i - 1];
    const CueTrack& b = pSheet->tracks[i];
    // A track begins at its INDEX 00 when it has one, otherwise at INDEX 01. The previous track
    // must keep at least one frame from its own INDEX 01: if that is at 0, the next track may
    // begin at frame 1 but not at 0.
    int32_t bStart = b.iIndex0 >= 0 ? b.iIndex0 : b.iIndex1;
    if (a.iFile == b.iFile && bStart <= a.iIndex1) {
      nLine = b.nLine;
      return fail("track " + std::to_string(b.nNumber) + " starts before the end of track " +
                  std::to_string(a.nNumber));
    }
  }
  return true;
}

// Turns file positions into disc positions. Take a file of 1000 raw sectors, track 1 with INDEX 01
// at 0 and track 2 with INDEX 00 at 750 and INDEX 01 at 900. Track 1 gets start 0 and 750 frames;
// track 2 gets start 900, 100 frames and file offset 900 * 2352 = 2116800. The lead-out is 1000.
bool LayOutCue(const CueSheet& sheet, const std::vector<uint64_t>& acbFiles, const std::string& name,
               std::vector<Track>* pTracks, uint32_t* piLeadout, std::string* pError) {
  pTracks->clear();
  *piLeadout = 0;
  // acbFiles is indexed with the sheet's iFile, so it must hold one size for each FILE, in the
  // same order.
  if (acbFiles.size() != sheet.files.size()) {
    *pError = name + ": file sizes missing";
    return false;
  }
  // Each file's frames follow each other on the disc; PREGAP and POSTGAP add
  // frames that are not in the file. A track's frames in its file run from
  // its first index (0 for the first track of a file) up to the next track's
  // first index in the same file, or the end of the file.
  uint64_t iPos = 0;
  uint64_t ibRun = 0;  // byte offset in the current file of the current track's first frame
  const size_t n = sheet.tracks.size();
  for (size_t k = 0; k < n; ++k) {
    const CueTrack& c = sheet.tracks[k];
    auto fail = [&](const std::string& what) {
      *pError = Where(name, c.nLine) + what;
      pTracks->clear();
      return false;
    };
    const std::string& file = sheet.files[static_cast<size_t>(c.iFile)];
    bool tFirstInFile = k == 0 || sheet.tracks[k - 1].iFile != c.iFile;
    if (tFirstInFile) ibRun = 0;
    uint64_t cbFile = acbFiles[static_cast<size_t>(c.iFile)];
    // For the first track of a file the count starts at 0 whatever its INDEX 00 says, so frames
    // ahead of INDEX 01 still take up disc space. With INDEX 01 at 150, the track starts 150
    // frames later.
    uint64_t iBegin = tFirstInFile ? 0 : static_cast<uint64_t>(c.iIndex0 >= 0 ? c.iIndex0 : c.iIndex1);
    uint64_t iEnd = 0;
    if (k + 1 < n && sheet.tracks[k + 1].iFile == c.iFile) {
      const CueTrack& d = sheet.tracks[k + 1];
      iEnd = static_cast<uint64_t>(d.iIndex0 >= 0 ? d.iIndex0 : d.iIndex1);
    } else {
      // Only the last track of a file takes its length from the file size. The bytes left after
      // the earlier tracks must divide evenly by this track's sector size, which may differ from
      // theirs.
      if (ibRun > cbFile || (cbFile - ibRun) % c.cbFileSector != 0)
        return fail("file '" + file + "' does not end on a whole " + std::to_string(c.cbFileSector) +
                    "-byte sector of track " + std::to_string(c.nNumber));
      iEnd = iBegin + (cbFile - ibRun) / c.cbFileSector;
    }
    // This also keeps the unsigned subtractions below from wrapping around.
    if (static_cast<uint64_t>(c.iIndex1) < iBegin || iEnd <= static_cast<uint64_t>(c.iIndex1))
      return fail("track " + std::to_string(c.nNumber) + " has no frames in '" + file + "'");
    uint64_t ibIndex1 = ibRun + (static_cast<uint64_t>(c.iIndex1) - iBegin) * c.cbFileSector;
    // Offsets are summed track by track instead of computed from frame numbers, because tracks in
    // one file may have different sector sizes.
    uint64_t ibNext = ibRun + (iEnd - iBegin) * c.cbFileSector;
    // This catches a track whose end came from the next track's index, where the file size has not
    // been consulted yet.
    if (ibNext > cbFile) return fail("track " + std::to_string(c.nNumber) + " lies beyond the end of '" + file + "'");
    Track t;
    t.nNumber = c.nNumber;
    t.tAudio = c.tAudio;
    t.cbFileSector = c.cbFileSector;
    t.ibUserData = c.ibUserData;
    t.iFile = c.iFile;
    t.ibFile = ibIndex1;
    // cFileFrames counts what the file can supply from INDEX 01 on, while cFrames also covers the
    // postgap. The read methods compare against cFileFrames to recognise frames without file data.
    t.cFileFrames = static_cast<uint32_t>(iEnd - static_cast<uint64_t>(c.iIndex1));
    t.cFrames = t.cFileFrames + c.cPostgap;
    // Moves past the pregap and the frames before INDEX 01, so that iStart is the frame of INDEX
    // 01 itself.
    iPos += c.cPregap + (static_cast<uint64_t>(c.iIndex1) - iBegin);
    // The limit is tested before iPos is narrowed to 32 bits for iStart.
    if (iPos + t.cFrames > kMaxDiscFrames) return fail("the disc would be longer than 99 minutes");
    t.iStart = static_cast<uint32_t>(iPos);
    iPos += t.cFrames;
    ibRun = ibNext;
    pTracks->push_back(t);
  }
  *piLeadout = static_cast<uint32_t>(iPos);
  return true;
}

// Returns the table in the layout of the SCSI READ TOC reply: a 4-byte header, then 8 bytes for
// each track and for the lead-out. An empty result means the tracks are not valid, and Open treats
// it as an error.
std::vector<uint8_t> BuildToc(const std::vector<Track>& tracks, uint32_t iLeadout) {
  std::vector<uint8_t> toc;
  if (tracks.empty() || tracks.size() > static_cast<size_t>(kMaxTracks) || iLeadout > kMaxDiscFrames) return toc;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Track& t = tracks[i];
    if (t.nNumber < 1 || t.nNumber > kMaxTracks) return {};
    // Numbers must be consecutive and starts strictly rising, or players of the table could not
    // derive track lengths from neighbouring entries.
    if (i > 0 && (t.nNumber != tracks[i - 1].nNumber + 1 || t.iStart <= tracks[i - 1].iStart)) return {};
    if (t.iStart >= iLeadout) return {};
  }
  size_t cDesc = tracks.size() + 1;
  toc.resize(4 + 8 * cDesc, 0);
  // The length field does not count its own two bytes: one track gives 2 descriptors, 20 bytes in
  // all and a stored length of 18.
  uint16_t cbLen = static_cast<uint16_t>(2 + 8 * cDesc);
  toc[0] = static_cast<uint8_t>(cbLen >> 8);
  toc[1] = static_cast<uint8_t>(cbLen);
  toc[2] = static_cast<uint8_t>(tracks.front().nNumber);
  toc[3] = static_cast<uint8_t>(tracks.back().nNumber);
  // The high half of adrCtl is the ADR value 1 and the low half the control bits, where 4 marks a
  // data track. The address goes in as a zero byte, then minute, second and frame.
  auto put = [&](size_t i, uint8_t adrCtl, uint8_t num, uint32_t frame) {
    uint8_t* p = &toc[4 + 8 * i];
    uint32_t msf = MsfOfFrame(frame);
    p[0] = 0;
    p[1] = adrCtl;
    p[2] = num;
    p[3] = 0;
    p[4] = 0;
    p[5] = static_cast<uint8_t>(msf >> 16);
    p[6] = static_cast<uint8_t>(msf >> 8);
    p[7] = static_cast<uint8_t>(msf);
  };
  for (size_t i = 0; i < tracks.size(); ++i)
    put(i, tracks[i].tAudio ? 0x10 : 0x14, static_cast<uint8_t>(tracks[i].nNumber), tracks[i].iStart);
  // The lead-out carries the reserved track number 0xAA and repeats the last track's control bits.
  put(tracks.size(), tracks.back().tAudio ? 0x10 : 0x14, 0xAA, iLeadout);
  return toc;
}

// The standard identifiers "CD001" and "CDROM" in any mix of case, as the
// system's disc identification takes them.
bool IsIso9660Descriptor(const uint8_t* pb) { return strncasecmp(reinterpret_cast<const char*>(pb + 1), "CD001", 5) == 0; }
// High Sierra descriptors begin with an 8-byte block number that ISO 9660 lacks, so the type byte
// and identifier lie 8 bytes further on.
bool IsHighSierraDescriptor(const uint8_t* pb) {
  return strncasecmp(reinterpret_cast<const char*>(pb + 9), "CDROM", 5) == 0;
}

// pb must hold at least 80 bytes, since the High Sierra name occupies bytes 48 to 79. A descriptor
// of neither kind gives an empty string.
std::string VolumeIdOfDescriptor(const uint8_t* pb) {
  size_t ib = 0;
  if (IsIso9660Descriptor(pb))
    ib = 40;
  else if (IsHighSierraDescriptor(pb))
    ib = 48;
  else
    return {};
  std::string s(reinterpret_cast<const char*>(pb + ib), 32);
  // The order matters: the name is cut at the first NUL, then trailing blanks and tabs go, and
  // only then do remaining control characters become underscores. Done earlier, the replacement
  // would turn trailing tabs into visible characters.
  size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  for (auto& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  return s;
}

// Starts from an empty image, so nothing of an earlier disc survives. A false return sets pError
// but can leave fields such as m_files filled; only a true return means that files, tracks and
// table of contents agree.
bool DiscImage::Open(const std::string& path, std::string* pError) {
  namespace fs = std::filesystem;
  *this = DiscImage{};
  m_path = path;
  std::error_code ec;
  std::string ext = Lower(fs::path(path).extension().string());
  auto size_of = [&](const std::string& p, uint64_t* pcb) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted, while folders and
    // devices are refused.
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *pcb = static_cast<uint64_t>(st.st_size);
    return true;
  };
  if (ext == ".iso") {
    uint64_t cb = 0;
    if (!size_of(path, &cb)) {
      *pError = path + ": cannot be read";
      return false;
    }
    // The volume descriptor is in sector 16, so the smallest accepted image has 17 sectors, or
    // 34816 bytes.
    if (cb % kcbSector != 0 || cb < 17 * kcbSector) {
      *pError = path + ": not an ISO 9660 image (size is not a whole number of 2048-byte sectors above 16)";
      return false;
    }
    if (cb / kcbSector > kMaxDiscFrames) {
      *pError = path + ": image longer than 99 minutes";
      return false;
    }
    m_files.push_back(path);
    m_acbFiles.push_back(cb);
    // An ISO file is one data track. Fields not set here, such as iStart and cbFileSector, keep
    // the defaults of Track.
    Track t;
    t.nNumber = 1;
    t.cFrames = t.cFileFrames = static_cast<uint32_t>(cb / kcbSector);
    m_tracks.push_back(t);
    m_iLeadout = t.cFrames;
  } else if (ext == ".cue") {
    uint64_t cb = 0;
    if (!size_of(path, &cb)) {
      *pError = path + ": cannot be read";
      return false;
    }
    // The limit is checked before a buffer of the file's size is allocated.
    if (cb > 256 * 1024) {
      *pError = path + ": CUE sheet too large";
      return false;
    }
    std::string text(cb, '\0');
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A short read counts as failure, so a sheet cut off while being read is not parsed as if
    // complete.
    if (fd < 0 || ::pread(fd, text.data(), cb, 0) != static_cast<ssize_t>(cb)) {
      if (fd >= 0) ::close(fd);
      *pError = path + ": cannot be read";
      return false;
    }
    ::close(fd);
    CueSheet sheet;
    if (!ParseCue(text, path, &sheet, pError)) return false;
    fs::path dir = fs::path(path).parent_path();
    for (auto& f : sheet.files) {
      // Data files lie beside the sheet: a name with a folder part or ".." is refused.
      if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos || f == "." || f == "..") {
        *pError = path + ": FILE '" + f + "' must name a file beside the sheet";
        return false;
      }
      std::string hp = (dir / f).string();
      uint64_t cbf = 0;
      if (!size_of(hp, &cbf)) {
        // Names are found without regard to case, as on the machine's drives.
        bool found = false;
        // With ec given, a folder that cannot be opened yields no entries and ends in the
        // "missing" message. If several names differ only in case, the first regular file listed
        // is taken.
        for (auto& e : fs::directory_iterator(dir, ec)) {
          if (Lower(e.path().filename().string()) == Lower(f) && size_of(e.path().string(), &cbf)) {
            hp = e.path().string();
            found = true;
            break;
          }
        }
        if (!found) {
          *pError = path + ": data file '" + f + "' is missing";
          return false;
        }
      }
      // Both lists grow in the order of the sheet's FILE lines, because a track's iFile indexes
      // them as well.
      m_files.push_back(hp);
      m_acbFiles.push_back(cbf);
    }
    if (!LayOutCue(sheet, m_acbFiles, path, &m_tracks, &m_iLeadout, pError)) return false;
  } else {
    *pError = path + ": unknown image type (use .iso or .cue)";
    return false;
  }
  m_toc = BuildToc(m_tracks, m_iLeadout);
  if (m_toc.empty()) {
    *pError = path + ": the tracks do not form a disc";
    return false;
  }
  return true;
}

// Relies on the tracks being in disc order and returns the first one that ends after iFrame. With
// a track starting at 900 after one that ends at 750, frame 800 gives the later track, so callers
// must check iFrame against iStart before subtracting. The pointer refers into m_tracks.
const Track* DiscImage::TrackAt(uint32_t iFrame) const {
  if (iFrame >= m_iLeadout) return nullptr;
  for (auto& t : m_tracks) {
    // Frames before a track's index 1 (its pregap) belong to it.
    if (iFrame < static_cast<uint64_t>(t.iStart) + t.cFrames) return &t;
  }
  return nullptr;
}

bool DiscImage::ReadFile(int iFile, uint64_t ib, void* pv, size_t cb) const {
  if (iFile < 0 || static_cast<size_t>(iFile) >= m_files.size()) return false;
  // The bound is the size recorded by Open. If the file has shrunk since, pread returns fewer
  // bytes and the call fails below.
  if (ib + cb > m_acbFiles[static_cast<size_t>(iFile)]) return false;
  // The file is opened for each read, so no descriptor or file position is shared between calls.
  int fd = ::open(m_files[static_cast<size_t>(iFile)].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::pread(fd, pv, cb, static_cast<off_t>(ib));
  ::close(fd);
  return n == static_cast<ssize_t>(cb);
}

// pb must have room for n * 2048 bytes. Any gap, audio frame or frame past the lead-out fails the
// whole request, though sectors before it may already be in pb. A count of 0 succeeds.
bool DiscImage::ReadSectors(uint32_t iFrame, uint32_t n, uint8_t* pb) const {
  for (uint32_t i = 0; i < n;) {
    const Track* t = TrackAt(iFrame + i);
    if (!t || t->tAudio || iFrame + i < t->iStart) return false;
    uint32_t k = iFrame + i - t->iStart;
    if (k >= t->cFileFrames) return false;
    // Raw sectors hold other bytes around the user data, so they cannot be read as one block and
    // go one at a time.
    if (t->cbFileSector != kcbSector || t->ibUserData != 0) {
      if (!ReadSector(iFrame + i, pb + static_cast<size_t>(i) * kcbSector)) return false;
      ++i;
      continue;
    }
    // Plain 2048-byte sectors lie back to back and are read in one call, up to the end of the
    // track's file frames. Asking for 10 frames with 3 left reads 3, and the loop then looks up
    // the next track.
    uint32_t run = std::min(n - i, t->cFileFrames - k);
    if (!ReadFile(t->iFile, t->ibFile + static_cast<uint64_t>(k) * kcbSector, pb + static_cast<size_t>(i) * kcbSector,
                  static_cast<size_t>(run) * kcbSector))
      return false;
    i += run;
  }
  return true;
}

bool DiscImage::ReadSector(uint32_t iFrame, uint8_t* pb) const {
  const Track* t = TrackAt(iFrame);
  if (!t || t->tAudio || iFrame < t->iStart) return false;
  uint32_t i = iFrame - t->iStart;
  if (i >= t->cFileFrames) return false;  // postgap
  // Skips whole stored sectors, then the bytes before the user data: sector 16 of a MODE1/2352
  // track at file offset 0 is read from 16 * 2352 + 16 = 37648.
  return ReadFile(t->iFile, t->ibFile + static_cast<uint64_t>(i) * t->cbFileSector + t->ibUserData, pb, kcbSector);
}

bool DiscImage::ReadAudio(uint32_t iFrame, uint8_t* pb) const {
  const Track* t = TrackAt(iFrame);
  if (!t || !t->tAudio) return false;
  // Frames before INDEX 01 and in the postgap play as silence, which is all zero samples, so
  // playback can run across a gap without an error.
  if (iFrame < t->iStart || iFrame - t->iStart >= t->cFileFrames) {
    std::memset(pb, 0, kcbRawSector);
    return true;
  }
  uint32_t i = iFrame - t->iStart;
  return ReadFile(t->iFile, t->ibFile + static_cast<uint64_t>(i) * kcbRawSector, pb, kcbRawSector);
}

// Searches from the last track backwards, so on a disc with several data tracks the last one with
// a volume descriptor 16 sectors after its start wins. Data tracks where that sector is unreadable
// or unrecognised are passed over. The signed 64-bit result keeps -1 distinct from every frame
// number.
int64_t DiscImage::DataTrackStart() const {
  uint8_t ab[kcbSector];
  for (auto it = m_tracks.rbegin(); it != m_tracks.rend(); ++it) {
    if (it->tAudio) continue;
    if (ReadSector(it->iStart + 16, ab) && (IsIso9660Descriptor(ab) || IsHighSierraDescriptor(ab)))
      return it->iStart;
  }
  return -1;
}

std::string DiscImage::VolumeId() const {
  int64_t i = DataTrackStart();
  // A disc without a recognised data track, such as a pure audio disc, has an empty volume name.
  if (i < 0) return {};
  uint8_t ab[kcbSector];
  if (!ReadSector(static_cast<uint32_t>(i) + 16, ab)) return {};
  return VolumeIdOfDescriptor(ab);
}

}  // namespace kebrcd3
