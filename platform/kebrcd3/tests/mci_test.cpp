// MCI "cdaudio" over the sample changer: open, status items, play with the
// machine's clock, pause, stop, doors, and the WAV sink.
#include <gtest/gtest.h>

#include <fstream>

#include <w95/mmsystem.h>

#include "changer_testing.h"

using namespace changertest;

namespace {

// Sends MCI commands to the "cdaudio" device on drive E: and checks return codes, status values
// and the recorded sound. OpenCd fills the open block; the Mci fixture opens one shareable device,
// loads slot 1 through the driver and closes the device at the end, so each of its tests starts
// with a known disc. Status, Format and Play wrap the parameter blocks for that device. Tests move
// time with W95ClockAdvance, which lets them compare positions to the exact frame. MciOpen builds
// its own machine because it also needs the state before a changer exists.
MCIERROR OpenCd(const char* element, DWORD flags, MCIDEVICEID* pid, const char* type = "cdaudio") {
  MCI_OPEN_PARMSA p = {};
  p.lpstrDeviceType = type;
  p.lpstrElementName = element;
  MCIERROR e = mciSendCommandA(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&p));
  *pid = p.wDeviceID;
  return e;
}

class Mci : public SampleMachine {
 protected:
  // The base runs first because an open succeeds only once the machine has a changer, as MciOpen
  // checks. The device is shareable so that a test can open a second one on the same drive.
  void SetUp() override {
    SampleMachine::SetUp();
    ASSERT_EQ(OpenCd("E:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE, &id), 0u);
    Load(1);
  }
  void TearDown() override { mciSendCommandA(id, MCI_CLOSE, 0, 0); }
  // Goes through a driver handle of its own instead of MCI, so a test can change the loaded disc
  // while the MCI device stays open. Request 4 takes the slot as a 16-bit number at offset 0.
  void Load(int slot) {
    HANDLE h = OpenDriver();
    Req r(4, 10);
    r.U16(0, static_cast<uint16_t>(slot));
    ASSERT_TRUE(InPlace(h, r));
    CloseHandle(h);
  }
  // A track other than 0 adds MCI_TRACK, so the item is asked of that track; 0 asks about the disc
  // as a whole. Without pe an error fails the test; with pe the code is handed back, for cases
  // that expect one. A dev of 0 stands for the fixture's own device.
  DWORD Status(DWORD item, DWORD track = 0, MCIERROR* pe = nullptr, MCIDEVICEID dev = 0) {
    MCI_STATUS_PARMS p = {};
    p.dwItem = item;
    p.dwTrack = track;
    MCIERROR e = mciSendCommandA(dev ? dev : id, MCI_STATUS, MCI_STATUS_ITEM | (track ? MCI_TRACK : 0),
                                 reinterpret_cast<DWORD_PTR>(&p));
    if (pe) *pe = e;
    else EXPECT_EQ(e, 0u) << "status item " << item;
    return static_cast<DWORD>(p.dwReturn);
  }
  MCIERROR Format(DWORD f) {
    MCI_SET_PARMS p = {};
    p.dwTimeFormat = f;
    return mciSendCommandA(id, MCI_SET, MCI_SET_TIME_FORMAT, reinterpret_cast<DWORD_PTR>(&p));
  }
  // The from and to values count only when flags holds MCI_FROM or MCI_TO; Play(0) sends both as
  // zeros that are not used.
  MCIERROR Play(DWORD flags, DWORD from = 0, DWORD to = 0) {
    MCI_PLAY_PARMS p = {};
    p.dwFrom = from;
    p.dwTo = to;
    return mciSendCommandA(id, MCI_PLAY, flags, reinterpret_cast<DWORD_PTR>(&p));
  }
  MCIDEVICEID id = 0;
};

TEST(MciOpen, TypesElementsAndSharing) {
  w95test::TempMachine m;
  MCIDEVICEID id = 0;
  EXPECT_EQ(OpenCd("E:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &id), static_cast<MCIERROR>(MCIERR_CANNOT_LOAD_DRIVER))
      << "no changer on this machine";
  std::string err;
  ASSERT_EQ(kebrcd3::MakeSampleChanger(m.Dir(), &err), 0) << err;
  // Every row spoils one thing: the type flag left out, another device type, a drive that is not
  // the changer's, a path behind the drive, and a type given by id.
  const struct {
    const char* kszElement;
    DWORD flags;
    const char* kszType;
    MCIERROR e;
  } rows[] = {
      {"E:", MCI_OPEN_ELEMENT, "cdaudio", MCIERR_MISSING_PARAMETER},
      {"E:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, "waveaudio", MCIERR_INVALID_DEVICE_NAME},
      {"C:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, "cdaudio", MCIERR_INVALID_DEVICE_NAME},
      {"E:\\x", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, "cdaudio", MCIERR_INVALID_DEVICE_NAME},
      {"E:", MCI_OPEN_TYPE_ID, "cdaudio", MCIERR_UNSUPPORTED_FUNCTION},
  };
  for (auto& r : rows) EXPECT_EQ(OpenCd(r.kszElement, r.flags, &id, r.kszType), r.e) << r.kszElement << r.kszType;
  MCIDEVICEID a = 0, b = 0, c = 0;
  // Case does not matter in the drive or the type name, and the next open shows that a trailing
  // backslash is accepted too.
  ASSERT_EQ(OpenCd("e:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE, &a, "CDAudio"), 0u);
  ASSERT_EQ(OpenCd("E:\\", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE, &b), 0u);
  EXPECT_NE(a, b);
  // The drive is already held by two shareable devices, so an open without the flag must be
  // refused.
  EXPECT_EQ(OpenCd("E:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, &c), static_cast<MCIERROR>(MCIERR_MUST_USE_SHAREABLE));
  EXPECT_EQ(mciSendCommandA(a, MCI_CLOSE, 0, 0), 0u);
  // The first close ends the id, so a second one must fail, while b on the same drive still closes
  // normally.
  EXPECT_EQ(mciSendCommandA(a, MCI_CLOSE, 0, 0), static_cast<MCIERROR>(MCIERR_INVALID_DEVICE_ID));
  EXPECT_EQ(mciSendCommandA(b, MCI_CLOSE, 0, 0), 0u);
  char text[128];
  EXPECT_TRUE(mciGetErrorStringA(MCIERR_DEVICE_NOT_READY, text, sizeof text));
  EXPECT_STREQ(text, "The device is not ready.");
}

TEST_F(Mci, StatusItemsOfAnAudioDisc) {
  // Tracks of 3, 2 and 2 seconds.
  EXPECT_EQ(Status(MCI_STATUS_NUMBER_OF_TRACKS), 3u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_STOP));
  EXPECT_EQ(Status(MCI_STATUS_MEDIA_PRESENT), static_cast<DWORD>(TRUE));
  EXPECT_EQ(Status(MCI_STATUS_TIME_FORMAT), static_cast<DWORD>(MCI_FORMAT_MSF));
  // MSF positions count from two seconds before track 1, so the disc starts at 0:02. Track 2 then
  // starts at 2 + 3 = 5 s, and the whole length is 3 + 2 + 2 = 7 s.
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_MSF(0, 2, 0));
  EXPECT_EQ(Status(MCI_STATUS_POSITION, 2), MCI_MAKE_MSF(0, 5, 0));
  EXPECT_EQ(Status(MCI_STATUS_LENGTH, 2), MCI_MAKE_MSF(0, 2, 0));
  EXPECT_EQ(Status(MCI_STATUS_LENGTH), MCI_MAKE_MSF(0, 7, 0));
  EXPECT_EQ(Status(MCI_CDA_STATUS_TYPE_TRACK, 3), static_cast<DWORD>(MCI_CDA_TRACK_AUDIO));
  MCIERROR e = 0;
  // The disc has three tracks, so track 4 is the first number out of range.
  Status(MCI_STATUS_POSITION, 4, &e);
  EXPECT_EQ(e, static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
  ASSERT_EQ(Format(MCI_FORMAT_TMSF), 0u);
  // TMSF times are relative to their track, so the start of track 3 is 3:0:0:0 and not its place
  // on the disc.
  EXPECT_EQ(Status(MCI_STATUS_POSITION, 3), MCI_MAKE_TMSF(3, 0, 0, 0));
  // A refused format must leave the one set before in force, which the next line checks.
  EXPECT_EQ(Format(MCI_FORMAT_HMS), static_cast<MCIERROR>(MCIERR_BAD_TIME_FORMAT));
  EXPECT_EQ(Status(MCI_STATUS_TIME_FORMAT), static_cast<DWORD>(MCI_FORMAT_TMSF));
}

TEST_F(Mci, PlayMovesWithTheMachineClock) {
  ASSERT_EQ(Format(MCI_FORMAT_TMSF), 0u);
  // From the start of track 2 to one second into track 3 is 2 + 1 = 3 s of play.
  ASSERT_EQ(Play(MCI_FROM | MCI_TO, MCI_MAKE_TMSF(2, 0, 0, 0), MCI_MAKE_TMSF(3, 0, 1, 0)), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_PLAY));
  W95ClockAdvance(1000);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_TMSF(2, 0, 1, 0));
  EXPECT_EQ(Status(MCI_STATUS_CURRENT_TRACK), 2u);
  ASSERT_EQ(mciSendCommandA(id, MCI_PAUSE, 0, 0), 0u);
  W95ClockAdvance(10000);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_PAUSE));
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_TMSF(2, 0, 1, 0)) << "a pause holds the position";
  ASSERT_EQ(mciSendCommandA(id, MCI_RESUME, 0, 0), 0u);
  W95ClockAdvance(1500);
  // Played so far: 1 s before the pause and 1.5 s after it, 2.5 s in all. Track 2 takes 2 s, which
  // leaves 0.5 s in track 3: 75 frames a second give 37.5, cut to 37.
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_TMSF(3, 0, 0, 37));
  // This makes 3.5 s against the 3 s asked for, so the play must end by itself and the position
  // must stay at the end point.
  W95ClockAdvance(1000);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_STOP)) << "ended at track 3 + 1 s";
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_TMSF(3, 0, 1, 0));
  // Another device on the same drive sees the same play.
  MCIDEVICEID other = 0;
  ASSERT_EQ(OpenCd("E:", MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE, &other), 0u);
  ASSERT_EQ(Play(0), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE, 0, nullptr, other), static_cast<DWORD>(MCI_MODE_PLAY));
  ASSERT_EQ(mciSendCommandA(other, MCI_STOP, 0, 0), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_STOP));
  mciSendCommandA(other, MCI_CLOSE, 0, 0);
  // First a start behind the end, then a track the disc does not have; both are refused as out of
  // range.
  EXPECT_EQ(Play(MCI_FROM | MCI_TO, MCI_MAKE_TMSF(3, 0, 1, 0), MCI_MAKE_TMSF(2, 0, 0, 0)),
            static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
  EXPECT_EQ(Play(MCI_FROM, MCI_MAKE_TMSF(9, 0, 0, 0)), static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
}

TEST_F(Mci, DoorsAndDiscsThatAreNotThere) {
  MCI_SET_PARMS s = {};
  ASSERT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_DOOR_OPEN, reinterpret_cast<DWORD_PTR>(&s)), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_OPEN));
  EXPECT_EQ(Status(MCI_STATUS_MEDIA_PRESENT), static_cast<DWORD>(FALSE));
  EXPECT_EQ(Play(0), static_cast<MCIERROR>(MCIERR_DEVICE_NOT_READY));
  EXPECT_NE(kebrcd3::ChangerReport().find("door open"), std::string::npos);
  ASSERT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_DOOR_CLOSED, reinterpret_cast<DWORD_PTR>(&s)), 0u);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_STOP));
  EXPECT_EQ(mciSendCommandA(id, MCI_SET, MCI_SET_DOOR_OPEN | MCI_SET_DOOR_CLOSED, reinterpret_cast<DWORD_PTR>(&s)),
            static_cast<MCIERROR>(MCIERR_FLAGS_NOT_COMPATIBLE));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSetFault("nodisc", 'E', -1, &err));
  // A missing disc reads as not ready, unlike the open door above, which has a mode of its own.
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_NOT_READY));
  EXPECT_EQ(mciSendCommandA(id, 0x0999, 0, 0), static_cast<MCIERROR>(MCIERR_UNRECOGNIZED_COMMAND));
  // MCI_STATUS needs its parameter block, so a null one must come back as an error.
  EXPECT_EQ(mciSendCommandA(id, MCI_STATUS, MCI_STATUS_ITEM, 0), static_cast<MCIERROR>(MCIERR_NULL_PARAMETER_BLOCK));
}

TEST_F(Mci, AMixedDiscPlaysItsAudioOnly) {
  Load(3);
  EXPECT_EQ(Status(MCI_CDA_STATUS_TYPE_TRACK, 3), static_cast<DWORD>(MCI_CDA_TRACK_OTHER));
  ASSERT_EQ(Play(0), 0u);
  W95ClockAdvance(60000);
  EXPECT_EQ(Status(MCI_STATUS_MODE), static_cast<DWORD>(MCI_MODE_STOP));
  // The play starts at 0:02 and the audio lasts 3 s, so it stops at 0:05 although 60 s have
  // passed.
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_MSF(0, 5, 0)) << "the audio ends after 3 s, before the data track";
  ASSERT_EQ(Format(MCI_FORMAT_TMSF), 0u);
  // Track 3 exists but holds data, and a start there is refused with the same code as a track that
  // is not on the disc.
  EXPECT_EQ(Play(MCI_FROM, MCI_MAKE_TMSF(3, 0, 0, 0)), static_cast<MCIERROR>(MCIERR_OUTOFRANGE));
}

TEST_F(Mci, TheWavSinkGetsThePcmOfWhatPlayed) {
  std::string ini = m.Path("changer/changer.ini");
  std::string text;
  {
    std::ifstream f(ini);
    text.assign(std::istreambuf_iterator<char>(f), {});
  }
  // 12 is the length of "audio = none". If the text were not there, find would give npos and
  // replace would throw, so the test cannot go on with an unchanged file.
  text.replace(text.find("audio = none"), 12, "audio = wav:played.wav");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the play below. The device stays open across the change.
  std::ofstream(ini) << text;
  // 0:03 is one second into track 1, which starts at 0:02.
  ASSERT_EQ(Play(MCI_FROM, MCI_MAKE_MSF(0, 3, 0)), 0u);
  W95ClockAdvance(1000);
  EXPECT_EQ(Status(MCI_STATUS_POSITION), MCI_MAKE_MSF(0, 4, 0));
  std::vector<uint8_t> wav = FileBytes(m.Path("changer/played.wav"), 0, 1 << 20);
  // A 44-byte header and one second of sound: 75 sectors of 2352 bytes, 176400 in all. A larger
  // file would hold more than was played.
  ASSERT_EQ(wav.size(), 44u + 75 * 2352);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  // The data size is stored low byte first from offset 40. 176400 is below 1 << 24, so three bytes
  // are enough to compare it.
  EXPECT_EQ(wav[40] | wav[41] << 8 | wav[42] << 16, 75 * 2352);
  // The play began one second into the track, so the expected bytes begin 75 sectors into the
  // image.
  std::vector<uint8_t> pcm = FileBytes(Disc("audio1.bin"), 75 * 2352, 75 * 2352);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), wav.begin() + 44)) << "second 1 to 2 of track 1";
}

}  // namespace
