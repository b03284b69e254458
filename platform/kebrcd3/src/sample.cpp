// The sample changer of `w95 machine init --sample`: one device of six slots
// with two data discs, two audio discs, one mixed disc (audio tracks followed
// by a data track) and an empty slot.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <w95/kebrcd3.h>

// Builds a complete changer folder from nothing but constants: ISO images made by an outside
// program, tones computed here, and the CUE sheets and changer.ini that tie them together.
// MakeSampleChanger drives it all: MakeIso lays out a source folder and runs a tool on it through
// Exec, then AudioTracks writes each BIN and returns the CUE text that describes it. Each step
// runs only if the ones before it worked. changer.ini is written after the images it names, and
// the state of an earlier changer is removed last.
extern char** environ;

namespace fs = std::filesystem;

namespace kebrcd3 {

namespace {

// Runs a program with an argument vector (no shell) and its output dropped;
// true when it ran and exited with 0.
bool Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, which must stay unchanged until the spawn has
  // returned. The cast is there because posix_spawnp takes char* without const, and the list must
  // end with a null pointer.
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard input is /dev/null as well, so a tool that asks a question reads end of file and does
  // not wait for an answer.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Looks the program up in PATH. A missing one shows either as an error here or as a failing exit
  // status, and both give false, which lets MakeIso try its second tool.
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal has no exit status and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteText(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}

struct DataDisc {
  const char* kszFile;
  const char* kszVolId;
  const char* kszDate;  // YYYYMMDDhhmmsscc
  // Path on the disc and content; a '/' in the path makes a folder, as in "DOCS/MANUAL.TXT".
  std::vector<std::pair<const char*, std::string>> files;
};

// Builds an ISO 9660 image with xorriso, or genisoimage when xorriso is missing.
bool MakeIso(const fs::path& discs, const DataDisc& d, std::string* pErr) {
  fs::path src = discs / (std::string(".src-") + d.kszFile);
  std::error_code ec;
  // Files left from an earlier run would be packed into the image, as the tools take the whole
  // folder.
  fs::remove_all(src, ec);
  for (auto& [name, text] : d.files) {
    fs::path p = src / name;
    fs::create_directories(p.parent_path(), ec);
    if (!WriteText(p, text)) {
      *pErr = "cannot write " + p.string();
      return false;
    }
  }
  fs::path out = discs / d.kszFile;
  fs::remove(out, ec);
  // kszDate reaches the image only through xorriso; the genisoimage call below passes no date.
  bool ok = Exec({"xorriso", "-no_rc", "-outdev", out.string(), "-padding", "0", "-volid", d.kszVolId,
                  "-volume_date", "uuid", d.kszDate, "-map", src.string(), "/", "-commit"});
  if (!ok) {
    // A failed first attempt may leave part of an image, which must not be taken for the result of
    // the second.
    fs::remove(out, ec);
    ok = Exec({"genisoimage", "-quiet", "-V", d.kszVolId, "-o", out.string(), src.string()});
  }
  fs::remove_all(src, ec);
  if (!ok) *pErr = "neither xorriso nor genisoimage made " + out.string();
  return ok;
}

// Sine tones as 16-bit stereo PCM at 44.1 kHz, a whole number of CD frames.
void AppendTone(std::vector<uint8_t>* pcm, double hz, double seconds) {
  // One CD frame is 1/75 second, which is 44100 / 75 = 588 samples or 588 * 4 = 2352 bytes. A part
  // of a frame is cut off, so 3 seconds give 225 frames and 0.99 seconds give 74. AudioTracks
  // relies on whole frames when it divides the size by 2352.
  size_t cFrames = static_cast<size_t>(seconds * 75);
  size_t cSamples = cFrames * 588;
  for (size_t i = 0; i < cSamples; ++i) {
    // The factor 0.3 keeps the peak near 9830 of 32767. The phase starts at 0 for every tone.
    double v = 0.3 * std::sin(2 * M_PI * hz * static_cast<double>(i) / 44100.0);
    auto s = static_cast<int16_t>(v * 32767);
    for (int ch = 0; ch < 2; ++ch) {
      // Low byte first, as a BINARY file of a CUE sheet holds it, and the same sample for left and
      // right.
      pcm->push_back(static_cast<uint8_t>(s & 0xFF));
      pcm->push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
  }
}

// An audio BIN of tones and its CUE lines; returns the CUE text of the tracks.
std::string AudioTracks(const fs::path& bin, const std::vector<std::pair<double, double>>& tones, int nFirst,
                        bool* pOk) {
  std::vector<uint8_t> pcm;
  std::string cue = "FILE \"" + bin.filename().string() + "\" BINARY\n";
  int n = nFirst;
  for (auto& [hz, sec] : tones) {
    // A track starts where the PCM data so far ends, so the index is taken before the tone is
    // added. Tones of 3, 2 and 2 seconds start at frames 0, 225 and 375, written as 00:00:00,
    // 00:03:00 and 00:05:00.
    size_t frame = pcm.size() / 2352;
    char line[64];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02zu:%02zu:%02zu\n", n++, frame / 4500,
                  (frame / 75) % 60, frame % 75);
    cue += line;
    AppendTone(&pcm, hz, sec);
  }
  std::ofstream f(bin, std::ios::binary);
  f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  *pOk = static_cast<bool>(f);
  return cue;
}

// The slot lines must name the files that MakeSampleChanger writes into changer/discs.
const char kszIni[] =
    "; The changer of this machine. Edit freely: `w95 changer` shows what the\n"
    "; changer makes of this file, and reports malformed lines with their number.\n"
    "\n"
    "[changer]\n"
    "mode = device      ; device, slot or onedrive: how slots map to drive letters\n"
    "drives = E         ; drive letters of the sub-units, in order\n"
    "audio = none       ; none, or wav:FILE to record CD audio under changer/\n"
    "\n"
    "[device 0]\n"
    "name = Sample Changer\n"
    "slots = 6\n"
    "cartridges = 0     ; 0 = loose discs\n"
    "; each slot holds an image under changer/discs (.iso or .cue), or nothing\n"
    "slot 0 = data1.iso\n"
    "slot 1 = audio1.cue\n"
    "slot 2 = data2.iso\n"
    "slot 3 = mixed.cue\n"
    "slot 4 = audio2.cue\n"
    "slot 5 =\n";

}  // namespace

// Returns 0 on success and 1 on failure with a message in *pErr. Files made before a failure stay;
// a new run writes over them.
int MakeSampleChanger(const std::string& machineDir, std::string* pErr) {
  std::error_code ec;
  fs::path dir = fs::path(machineDir) / "changer";
  fs::path discs = dir / "discs";
  fs::create_directories(discs, ec);
  if (ec) {
    *pErr = "cannot make " + discs.string();
    return 1;
  }
  DataDisc d1{"data1.iso", "SAMPLE_DATA_ONE", "1996051714302500",
              {{"README.TXT", "The first data disc of the sample changer.\r\n"},
               {"SETUP.INI", "[setup]\r\nprogram=demo.exe\r\n"},
               {"DOCS/MANUAL.TXT", "Manual of the first sample disc.\r\n"}}};
  DataDisc d2{"data2.iso", "SAMPLE_DATA_TWO", "1998110209150000",
              {{"README.TXT", "The second data disc of the sample changer.\r\n"},
               {"DATA/NUMBERS.TXT", "1 2 3 4 5 6 7 8 9 10\r\n"}}};
  DataDisc d3{"mixed-data.iso", "SAMPLE_MIXED", "2001030112000000",
              {{"EXTRAS.TXT", "The data track of the mixed sample disc.\r\n"}}};
  for (auto* d : {&d1, &d2, &d3})
    if (!MakeIso(discs, *d, pErr)) return 1;
  bool ok = true;
  std::string cue1 = AudioTracks(discs / "audio1.bin", {{440.0, 3}, {554.4, 2}, {659.3, 2}}, 1, &ok);
  if (ok) ok = WriteText(discs / "audio1.cue", "REM sample audio disc: three tones\n" + cue1);
  // AudioTracks sets ok anew on each call, so it is called only while ok is still true; otherwise
  // a later success would hide an earlier failure.
  std::string cue2 = ok ? AudioTracks(discs / "audio2.bin", {{329.6, 1}, {392.0, 2}}, 1, &ok) : "";
  if (ok) ok = WriteText(discs / "audio2.cue", "REM sample audio disc: two tones\n" + cue2);
  // These tones fill 225 frames and the gap of 2:32 is 152 * 75 = 11400 frames, so the data track
  // starts at frame 11625. No file holds the gap; it exists only as the PREGAP line.
  std::string cue3 = ok ? AudioTracks(discs / "mixed-audio.bin", {{523.3, 2}, {587.3, 1}}, 1, &ok) : "";
  // The data track follows the audio tracks after the gap of 2:32 that
  // separates the sessions of a mixed disc.
  if (ok)
    ok = WriteText(discs / "mixed.cue", "REM sample mixed disc: two tones, then a data track\n" + cue3 +
                                            "FILE \"mixed-data.iso\" BINARY\n"
                                            "  TRACK 03 MODE1/2048\n"
                                            "    PREGAP 02:32:00\n"
                                            "    INDEX 01 00:00:00\n");
  if (ok) ok = WriteText(dir / "changer.ini", kszIni);
  if (!ok) {
    *pErr = "cannot write the sample discs in " + discs.string();
    return 1;
  }
  // State kept from an earlier changer would not fit the new discs. There may be none, so the
  // error code is ignored.
  fs::remove(dir / "state", ec);
  return 0;
}

}  // namespace kebrcd3
