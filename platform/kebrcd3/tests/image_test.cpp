// CUE sheets, disc layout, tables of contents and changer.ini, without a machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "disc.h"

using namespace kebrcd3;

namespace {

// One malformed sheet and the error expected for it. kszWhat is matched as a substring, so the
// rest of the message may be reworded without touching the table.
struct BadCue {
  const char* kszText;
  int nLine;  // 0: the message names no line
  const char* kszWhat;
};

TEST(CueSheet, MalformedSheetsNameTheFileAndLine) {
  const BadCue cases[] = {
      {"TRACK 01 AUDIO\n", 1, "TRACK before any FILE"},
      {"FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n", 2, "has no INDEX 01"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 3, "bad time"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n", 4, "does not follow"},
      {"FILE \"a.bin\" WAVE\n", 1, "only BINARY"},
      {"FILE \"a.bin BINARY\n", 1, "unterminated"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 CDG\n", 2, "not supported"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", 4,
       "starts before the end of track 1"},
      {"REM fine\r\nFOO bar\r\n", 2, "unknown command"},
      {"", 0, "no TRACK"},
      {"FILE \"a.bin\" BINARY\nTRACK 100 AUDIO\n", 2, "bad track number"},
      {"FILE \"a.bin\" BINARY\nTRACK 00 AUDIO\n", 2, "out of range"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nINDEX 00 00:00:00\n", 4, "INDEX 00 after INDEX 01"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 1:2\n", 3, "bad time"},
      {"FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nPREGAP\n", 3, "needs a time"},
  };
  for (const auto& c : cases) {
    CueSheet sheet;
    std::string err;
    std::string text = c.kszText;
    EXPECT_FALSE(ParseCue(text, "discs/x.cue", &sheet, &err)) << c.kszText;
    // For nLine 3 the prefix is "discs/x.cue:3: ". An empty sheet has no line to blame, so its
    // message carries the path alone.
    std::string where = c.nLine ? "discs/x.cue:" + std::to_string(c.nLine) + ": " : "discs/x.cue: ";
    // rfind with position 0 can match only at the very start, so this is a prefix test: the result
    // is 0 or npos.
    EXPECT_EQ(err.rfind(where, 0), 0u) << err;
    EXPECT_NE(err.find(c.kszWhat), std::string::npos) << err;
  }
}

TEST(CueSheet, BinaryDataIsNoSheet) {
  CueSheet sheet;
  std::string err;
  EXPECT_FALSE(ParseCue(std::string("FILE \"a.bin\" BINARY\n\0\x01", 22), "b.cue", &sheet, &err));
  EXPECT_EQ(err, "b.cue:1: not a text file");
}

// acbFiles holds one byte size per FILE command, in sheet order. aiStarts and acFrames run in
// parallel, one entry per track, and both count in frames of 1/75 second. iLeadout is the first
// frame after the last track.
struct LayoutCase {
  const char* kszName;
  const char* kszCue;
  std::vector<uint64_t> acbFiles;
  std::vector<uint32_t> aiStarts;
  std::vector<uint32_t> acFrames;
  uint32_t iLeadout;
};

TEST(CueSheet, LaysTracksOutOnTheDisc) {
  const uint64_t kA = kcbRawSector;
  // Times become frames at 75 a second, so 00:04:00 is 300. In the second case INDEX 00 ends track
  // 1 at frame 300 and INDEX 01 starts track 2 at 450, so the 150 frames between count for neither
  // track. In the third, PREGAP 02:32:00 is 152 * 75 = 11400 frames that exist in no file; they
  // push the data track to 750 + 11400. A POSTGAP is likewise absent from the file but lengthens
  // its track: 40 + 150 = 190.
  const LayoutCase cases[] = {
      {"one file, three tracks",
       "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:04:00\n"
       " TRACK 03 AUDIO\n  INDEX 01 00:08:00\n",
       {1000 * kA},
       {0, 300, 600},
       {300, 300, 400},
       1000},
      {"a pregap inside the file belongs to the next track",
       "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 00 00:04:00\n"
       "  INDEX 01 00:06:00\n",
       {1000 * kA},
       {0, 450},
       {300, 550},
       1000},
      {"audio, then a data file after the gap between the sessions",
       "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:05:00\n"
       "FILE \"d.iso\" BINARY\n TRACK 03 MODE1/2048\n  PREGAP 02:32:00\n  INDEX 01 00:00:00\n",
       {750 * kA, 100 * kcbSector},
       {0, 375, 750 + 11400},
       {375, 375, 100},
       750 + 11400 + 100},
      {"raw data track and a postgap",
       "FILE \"d.bin\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n  POSTGAP 00:02:00\n",
       {40 * kA},
       {0},
       {40 + 150},
       190},
      {"first index after the file's start",
       "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:02:00\n",
       {400 * kA},
       {150},
       {250},
       400},
  };
  for (const auto& c : cases) {
    CueSheet sheet;
    std::string err;
    ASSERT_TRUE(ParseCue(c.kszCue, "x.cue", &sheet, &err)) << c.kszName << ": " << err;
    std::vector<Track> tracks;
    uint32_t lead = 0;
    ASSERT_TRUE(LayOutCue(sheet, c.acbFiles, "x.cue", &tracks, &lead, &err)) << c.kszName << ": " << err;
    // This has to stop the test on a mismatch, because the loop below indexes the expected vectors
    // by the number of tracks actually returned.
    ASSERT_EQ(tracks.size(), c.aiStarts.size()) << c.kszName;
    for (size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].iStart, c.aiStarts[i]) << c.kszName << " track " << i + 1;
      EXPECT_EQ(tracks[i].cFrames, c.acFrames[i]) << c.kszName << " track " << i + 1;
    }
    EXPECT_EQ(lead, c.iLeadout) << c.kszName;
  }
}

// These sheets parse cleanly; the fault shows once the file size is known, which is why ParseCue
// must succeed here and LayOutCue must fail. 1000 bytes is no multiple of 2352. In the second case
// track 2 begins at frame 750 of a file with 100 frames, and the message blames track 1, whose end
// would lie outside the file. The last file holds 100 * 60 * 75 = 450000 frames, which is 100
// minutes.
TEST(CueSheet, FilesThatDoNotFitTheSheetAreRefused) {
  struct {
    const char* kszCue;
    uint64_t cb;
    const char* kszWhat;
  } cases[] = {
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", 1000, "whole 2352-byte sector"},
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:10:00\n",
       100 * kcbRawSector, "track 1"},
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", 0, "no frames"},
      {"FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n", 100ull * 60 * 75 * kcbRawSector,
       "99 minutes"},
  };
  for (auto& c : cases) {
    CueSheet sheet;
    std::string err;
    ASSERT_TRUE(ParseCue(c.kszCue, "x.cue", &sheet, &err)) << err;
    std::vector<Track> tracks;
    uint32_t lead = 0;
    EXPECT_FALSE(LayOutCue(sheet, {c.cb}, "x.cue", &tracks, &lead, &err)) << c.kszCue;
    EXPECT_EQ(err.rfind("x.cue:", 0), 0u) << err;
    EXPECT_NE(err.find(c.kszWhat), std::string::npos) << err;
  }
}

// Sets just what the table of contents tests vary. The length is left as Track initialises it;
// BuildToc gets the end of the disc as a separate lead-out argument.
Track T(int n, bool audio, uint32_t start) {
  Track t;
  t.nNumber = n;
  t.tAudio = audio;
  t.iStart = start;
  return t;
}

TEST(Toc, ReplyBytesInMsfForm) {
  // Two audio tracks and a data track, then the lead-out.
  std::vector<uint8_t> toc = BuildToc({T(1, true, 0), T(2, true, 4350), T(3, false, 16000)}, 20000);
  // The length field is big-endian and leaves out its own two bytes: 2 bytes of track range plus 4
  // entries of 8 make 34. Addresses are 150 frames above the disc layout's numbers, so frame 0
  // reads 00:02:00. They are plain binary, not BCD: 16000 + 150 = 16150 is 3 minutes (13500), 35
  // seconds (2625) and 25 frames, stored as 3, 35, 25. Track 0xAA is the lead-out.
  const std::vector<uint8_t> want = {
      0x00, 0x22, 1, 3,                   // 34 bytes follow; tracks 1-3
      0, 0x10, 1, 0, 0, 0, 2, 0,          // 00:02:00
      0, 0x10, 2, 0, 0, 1, 0, 0,          // frame 4350 = 01:00:00
      0, 0x14, 3, 0, 0, 3, 35, 25,        // 16150 = 03:35:25, data
      0, 0x14, 0xAA, 0, 0, 4, 28, 50,     // 20150 = 04:28:50
  };
  EXPECT_EQ(toc, want);
}

// An empty vector is how BuildToc reports failure. Track numbers must be consecutive and start at
// 1 or above, starts must rise strictly, and the last track must begin before the lead-out, which
// may not exceed kMaxDiscFrames.
TEST(Toc, InvalidTrackListsGiveNoToc) {
  EXPECT_TRUE(BuildToc({}, 100).empty());
  EXPECT_TRUE(BuildToc({T(1, true, 0), T(3, true, 50)}, 100).empty());   // numbers skip
  EXPECT_TRUE(BuildToc({T(1, true, 50), T(2, true, 50)}, 100).empty());  // starts do not rise
  EXPECT_TRUE(BuildToc({T(1, true, 0), T(2, true, 100)}, 100).empty());  // track at the lead-out
  EXPECT_TRUE(BuildToc({T(0, true, 0)}, 100).empty());
  EXPECT_TRUE(BuildToc({T(1, true, 0)}, kMaxDiscFrames + 1).empty());
  // 20 bytes are the 4-byte header and two 8-byte entries, one for track 5 and one for the
  // lead-out.
  EXPECT_EQ(BuildToc({T(5, true, 0)}, 100).size(), 20u);  // a disc may start at any track number
}

// Minute, second and frame are packed one byte apiece from bit 16 down, after adding 150. Frame 74
// gives 224, two seconds and 74 frames, hence 0x4A; frame 75 carries into the third second. 449850
// + 150 is 100 minutes, 0x64, which again rules out BCD.
TEST(Toc, FrameToMsf) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0x000200}, {4350, 0x010000}, {74, 0x00024A}, {75, 0x000300}, {449850, 0x640000}};
  for (auto& [f, msf] : cases) EXPECT_EQ(MsfOfFrame(f), msf) << f;
}

// High Sierra descriptors keep their fields 8 bytes further on than ISO 9660 ones: the signature
// at 9 instead of 1, the volume name at 48 instead of 40. The name is 32 bytes padded with spaces
// and has no terminator, so the reader must trim the padding and must also stop at 32 when the
// field is full, as in the second descriptor.
TEST(Descriptor, VolumeIdOfIsoAndHighSierra) {
  uint8_t iso[kcbSector] = {};
  std::memcpy(iso + 1, "CD001", 5);
  std::memcpy(iso + 40, "MY_DISC                         ", 32);
  EXPECT_EQ(VolumeIdOfDescriptor(iso), "MY_DISC");
  uint8_t hs[kcbSector] = {};
  std::memcpy(hs + 9, "CDROM", 5);
  std::memcpy(hs + 48, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
  EXPECT_EQ(VolumeIdOfDescriptor(hs), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  uint8_t none[kcbSector] = {};
  EXPECT_EQ(VolumeIdOfDescriptor(none), "");
}

// Drive letters may be separated by commas or spaces and may carry a colon, and a comment may
// follow a value on its line. Slot mode needs one drive per slot, here three for 2 + 1 slots. An
// empty "slot 0 =" is accepted as an empty slot.
TEST(Config, ParsesDevicesSlotsAndDrives) {
  Config c = ParseConfig(
      "; comment\n[changer]\nmode = slot\ndrives = E, F G:\n\n[device 0]\nname = Left ; note\nslots = 2\n"
      "slot 0 = a.iso\nslot 1 = sub/b.cue\n[device 1]\nslots = 1\ncartridges = 1\nslot 0 =\n",
      "changer.ini");
  // The streamed message is evaluated only when the check fails, and then the list has a first
  // element; front() is not called on an empty vector.
  EXPECT_TRUE(c.errors.empty()) << c.errors.front();
  EXPECT_EQ(c.eMode, keModePerSlot);
  EXPECT_EQ(c.drives, (std::vector<char>{'E', 'F', 'G'}));
  ASSERT_EQ(c.devices.size(), 2u);
  EXPECT_EQ(c.devices[0].name, "Left");
  EXPECT_EQ(c.devices[0].discs, (std::vector<std::string>{"a.iso", "sub/b.cue"}));
  EXPECT_EQ(c.devices[1].cCartridges, 1);
  EXPECT_EQ(c.TotalSlots(), 3);
  // Slots are numbered through the devices in order: device 0 owns 0 and 1, so device 1 begins at
  // 2. Slot 3 lies past the end and belongs to no device, hence -1.
  EXPECT_EQ(c.FirstSlot(1), 2);
  EXPECT_EQ(c.DeviceOfSlot(2), 1);
  EXPECT_EQ(c.DeviceOfSlot(3), -1);
}

// One bad line must not cost the reader its neighbours. The rejected "slots = many" is followed by
// a good count of 3, and that count is the limit which makes slot 9 an error.
TEST(Config, MalformedLinesAreReportedWithTheirLineAndSkipped) {
  Config c = ParseConfig(
      "[changer]\n"            // 1
      "mode = sideways\n"      // 2
      "drives = E 7\n"         // 3
      "[device 0]\n"           // 4
      "slots = many\n"         // 5
      "slots = 3\n"            // 6
      "slot 0 = ../../etc/passwd\n"  // 7
      "slot 1 = /abs.iso\n"    // 8
      "slot 2 = good.iso\n"    // 9
      "slot 9 = far.iso\n"     // 10
      "colour = red\n"         // 11
      "no equals sign\n"       // 12
      "[device 3]\n"           // 13
      "[weird\n",              // 14
      "changer/changer.ini");
  const std::pair<int, const char*> want[] = {
      {2, "mode 'sideways'"},      {3, "drive '7'"},           {5, "slots 'many'"},
      {7, "must name an image"},   {8, "must name an image"},  {10, "beyond the device's 3 slots"},
      {11, "unknown key 'colour'"}, {12, "expected KEY = VALUE"}, {13, "expected [device 1]"},
      {14, "without ']'"},
  };
  for (auto& [line, what] : want) {
    std::string prefix = "changer/changer.ini:" + std::to_string(line) + ": ";
    bool found = false;
    // Messages are looked up by line prefix and text, so the order in which the parser reports
    // them does not matter.
    for (auto& e : c.errors) found |= e.rfind(prefix, 0) == 0 && e.find(what) != std::string::npos;
    EXPECT_TRUE(found) << prefix << what;
  }
  ASSERT_EQ(c.devices.size(), 1u);
  // Rejected images leave empty strings behind rather than shortening the list, so good.iso keeps
  // its index 2. The out-of-sequence [device 3] adds no device.
  EXPECT_EQ(c.devices[0].discs, (std::vector<std::string>{"", "", "good.iso"}));
  EXPECT_EQ(c.eMode, keModePerDevice);
  EXPECT_EQ(c.drives, std::vector<char>{'E'});
}

// In device mode the number of drives must equal the number of devices, one here. The count can be
// judged only after the devices are read, yet the message points back at the drives line, 3.
TEST(Config, DriveCountMustMatchTheMode) {
  Config c = ParseConfig("[changer]\nmode = device\ndrives = E F\n[device 0]\nslots = 1\n", "c.ini");
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_NE(c.errors[0].find("c.ini:3: 2 drive letters given, 1 expected"), std::string::npos) << c.errors[0];
  Config many = ParseConfig("[changer]\nmode=slot\ndrives=A B C D E F G H I J K L M N O P Q R S T U V W X Y Z E\n",
                            "c.ini");
  // 27 letters are given and the second E is the odd one out, so 26 remain.
  EXPECT_EQ(many.drives.size(), 26u);
}

// A hardware description the engine cannot be given refuses the whole
// changer, naming the line; a sound one next to each shows what is accepted.
TEST(Config, HardwareThatCannotBeServedRefusesTheChanger) {
  struct Case {
    const char* kszChanger;
    const char* kszDevice;
    const char* kszError;  // null: accepted
  } cases[] = {
      {"drives = E", "slots = 6", nullptr},
      {"drives = C", "slots = 6", "c.ini:2: drive C: is a drive of the machine"},
      {"drives = c:", "slots = 6", "c.ini:2: drive C: is a drive of the machine"},
      {"drives = E E\nmode = onedrive", "slots = 6", "c.ini:2: drive E: given twice"},
      {"drives = E e", "slots = 6\n[device 1]\nslots = 2", "c.ini:2: drive E: given twice"},
      {"mode = slot\ndrives = E F e", "slots = 3", nullptr},
      {"drives = 1", "slots = 6", "c.ini:2: drive '1': expected a drive letter"},
      {"drives = E", "slots = 0", "c.ini:4: slots '0': expected 1-1000"},
      {"drives = E", "slots = 1001", "c.ini:4: slots '1001': expected 1-1000"},
      {"drives = E", "slots = 1000", nullptr},
      {"drives = E", "slots = 1", nullptr},
      {"drives = E", "name = x", "c.ini:3: [device 0] has no 'slots' line"},
      {"drives = E F", "slots = 6", "c.ini:2: 2 drive letters given, 1 expected"},
      {"mode = bogus\ndrives = E", "slots = 6", "c.ini:2: mode 'bogus': expected device, slot or onedrive"},
      {"drives = E\nmode =", "slots = 6", "c.ini:3: mode '': expected device, slot or onedrive"},
      {"mode = OneDrive\ndrives = E", "slots = 6", nullptr},
      {"mode = 2\ndrives = E", "slots = 6", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.kszChanger) + " / " + c.kszDevice);
    // The last argument lists letters that belong to the machine itself. C is among them, so it is
    // refused, also when written as "c:".
    Config cfg = ParseConfig(std::string("[changer]\n") + c.kszChanger + "\n[device 0]\n" + c.kszDevice + "\n",
                             "c.ini", "AC");
    EXPECT_EQ(cfg.tRefused, c.kszError != nullptr);
    if (!c.kszError) {
      EXPECT_TRUE(cfg.errors.empty()) << cfg.errors.front();
      continue;
    }
    bool found = false;
    for (auto& e : cfg.errors) found |= e.rfind(c.kszError, 0) == 0;
    EXPECT_TRUE(found) << (cfg.errors.empty() ? "no error" : cfg.errors.front());
  }
}

// SetSlotDisc edits the text in place instead of writing it anew from a Config, so comments and
// blank lines survive. An existing slot line is replaced, trailing blanks included. A missing one
// goes after the section's last slot line, or after its slots line if there is none, not at the
// section's end, where it would land below "; keep me". Device 2 has no section, so that edit
// returns false and leaves the text alone.
TEST(Config, SlotEditsKeepThePersonsText) {
  std::string text =
      "; my changer\n[changer]\ndrives = E\n\n[device 0]\nslots = 3 ; three\nslot 0 = a.iso   \n"
      "; keep me\n\n[device 1]\nslots = 1\n";
  ASSERT_TRUE(SetSlotDisc(&text, 0, 0, "b.iso"));
  ASSERT_TRUE(SetSlotDisc(&text, 0, 2, "c.cue"));
  ASSERT_TRUE(SetSlotDisc(&text, 1, 0, "d.iso"));
  EXPECT_FALSE(SetSlotDisc(&text, 2, 0, "x.iso"));
  EXPECT_EQ(text,
            "; my changer\n[changer]\ndrives = E\n\n[device 0]\nslots = 3 ; three\nslot 0 = b.iso\n"
            "slot 2 = c.cue\n; keep me\n\n[device 1]\nslots = 1\nslot 0 = d.iso\n");
  Config c = ParseConfig(text, "c.ini");
  EXPECT_EQ(c.devices[0].discs, (std::vector<std::string>{"b.iso", "", "c.cue"}));
}

}  // namespace

#include "changer.h"

namespace {

TEST(State, RoundTripAndDamagedFiles) {
  State s;
  s.aiCurrent = {2, 0};
  s.drives.resize(2);
  s.drives[1].iSlot = 4;
  s.drives[1].tDoorOpen = true;
  s.drives[0].audio = AudioState{keAudioPaused, 10, 500, 1234, 77, 60};
  s.slots[3].u64Gen = 9;
  s.slots[3].ident = "a.iso|1|2.3";
  s.slots[3].label.assign(kcbSector, 0x41);
  s.slots[3].u32LabelDataStart = 11625;
  s.failFn[6] = 3;
  s.failLoad[2] = -1;
  s.noDisc['F'] = -1;
  s.audioByte[1] = 0x42;
  s.u64NextGen = 12;
  std::string text = SerializeState(s);
  // Compares text with text: a value that is written but not read back correctly makes the second
  // serialization differ from the first.
  EXPECT_EQ(SerializeState(ParseState(text)), text);

  // A damaged state file: what can be read is kept, the rest dropped.
  State d = ParseState(
      "device.0.current=1\ndevice.99.current=3\ndrive.0.slot=-7\ndrive.0.audio=garbage\n"
      "drive.1.ports=1 2 3\nslot.2.label=zz\nslot.2.gen=x\nfault.fn.6=99999999999\n\x01\x02=\n"
      "slot.70000.gen=1\ndrive.30.slot=1\nnextgen=5\n");
  // Device 99 is dropped instead of stretching the vector to a hundred entries; drive 30 likewise
  // leaves the drive count at 2.
  EXPECT_EQ(d.aiCurrent, std::vector<int>{1});
  ASSERT_EQ(d.drives.size(), 2u);
  // A negative slot such as -7 comes back as -1, the value for no slot.
  EXPECT_EQ(d.drives[0].iSlot, -1);
  EXPECT_EQ(d.drives[1].au8Ports[1], 255) << "malformed ports keep the defaults";
  EXPECT_EQ(d.drives[0].audio.u8Status, keAudioNoStatus);
  EXPECT_TRUE(d.slots[2].label.empty());
  // 99999999999 does not fit in 32 bits; the entry is dropped, not clamped or wrapped.
  EXPECT_TRUE(d.failFn.empty());
  // nextgen is the last line, so reading it proves that the parser went on past the damaged lines
  // before it.
  EXPECT_EQ(d.u64NextGen, 5u);
}

TEST(State, AudioPositionFollowsTheClock) {
  // Plays frames 100 to 250 from clock time 1000 ms. Position is 100 plus elapsed ms * 75 / 1000,
  // rounded down: at 1999 that is 74.9, so 174. The 150 frames last exactly two seconds, so 2999
  // still plays at 249 and 3000 is completed. The end frame is exclusive, and the position stays
  // there however late the clock.
  AudioState a{keAudioPlaying, 100, 250, 1000, 0, 0};
  const struct {
    uint64_t ms;
    uint8_t st;
    uint32_t pos;
  } rows[] = {{500, keAudioPlaying, 100}, {1000, keAudioPlaying, 100}, {1999, keAudioPlaying, 174},
              {2000, keAudioPlaying, 175}, {2999, keAudioPlaying, 249}, {3000, keAudioCompleted, 250}, {90000, keAudioCompleted, 250}};
  for (auto& r : rows) {
    uint8_t st = 0;
    uint32_t pos = 0;
    AudioAt(a, r.ms, &st, &pos);
    EXPECT_EQ(st, r.st) << r.ms;
    EXPECT_EQ(pos, r.pos) << r.ms;
  }
}

}  // namespace
