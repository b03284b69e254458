// CD time conversions and the track and playlist key formatters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CDTIME.h"

namespace {

// Checks the CD time conversions, the digit helpers, the stored module handle and the formatters
// of track and playlist keys. The conversions run through value tables and a walk over the whole
// range. The key tests compare the returned length as well as the text, and the bounded ones fill
// memory with '#' beforehand, so that a byte written too far shows up.
const char kszVolKey[] = "0123456789abcdef0123456789abcdef";

TEST(CdTime, MsfAndFramesConvertBothWays) {
  struct {
    u32 rb;
    // An address holds minute, second and frame in its three low bytes, and the count is minute *
    // 4500 + second * 75 + frame - 150. 0x0000024A is second 2, frame 74: 150 + 74 - 150 = 74.
    i32 frames;
  } const aCase[] = {
      {0x00000200, 0},    {0x00010000, 4350}, {0x00000000, -150},
      {0x0000024A, 74},   {0x00000300, 75},   {0x00FF3B4A, 255 * 4500 + 59 * 75 + 74 - 150},
  };
  for (const auto& c : aCase) {
    EXPECT_EQ(MsfToFrames(c.rb), c.frames) << std::hex << c.rb;
    // FramesToMsf takes an unsigned count, so the address before frame 0, which gives -150, is
    // tested in one direction only.
    if (c.frames >= 0) {
      EXPECT_EQ(FramesToMsf(static_cast<u32>(c.frames)), c.rb) << c.frames;
    }
  }
}

TEST(CdTime, InverseBelow256Minutes) {
  // This is 1151849, the frame at minute 255, second 59, frame 74. It is not a multiple of 7, so
  // the loop steps past it and it gets its own check below.
  const u32 kLast = 256u * 4500u - 150u - 1u;
  for (u32 f = 0; f <= kLast; f += 7)
    ASSERT_EQ(MsfToFrames(FramesToMsf(f)), static_cast<i32>(f)) << f;
  EXPECT_EQ(MsfToFrames(FramesToMsf(kLast)), static_cast<i32>(kLast));
  // Minutes wrap at 256.
  EXPECT_EQ(FramesToMsf(kLast + 1), 0u);
}

TEST(CdTime, DigitsToNumberAndText) {
  EXPECT_EQ(DigitsToNumber("1996", 4), 1996);
  EXPECT_EQ(DigitsToNumber("1996", 2), 19);
  EXPECT_EQ(DigitsToNumber("1996", 0), 0);
  // 16-bit unsigned arithmetic.
  EXPECT_EQ(DigitsToNumber("65536", 5), 0);
  // Five digits and the terminator fill the six bytes exactly.
  char ach[6];
  EXPECT_EQ(DigitsToText(ach, 1, 2, 3, 4, 5), ach);
  EXPECT_STREQ(ach, "12345");
}

TEST(CdTime, ModuleInstanceIsStored) {
  EXPECT_EQ(GetModuleInstance(), nullptr);
  HINSTANCE h = reinterpret_cast<HINSTANCE>(0x1234);
  EXPECT_EQ(SetModuleInstance(h), h);
  EXPECT_EQ(GetModuleInstance(), h);
  // The handle outlives the test, and the first expectation needs it to be null, so it is put back
  // for a repeated run.
  SetModuleInstance(nullptr);
}

TEST(CdKey, TrackAndPlayKeysFromValues) {
  struct {
    u16 n;
    // Numbers are padded to at least three digits but never cut to three: 7 gives "007", 1000
    // gives "1000".
    const char* kszDigits;
  } const aCase[] = {{0, "000"}, {7, "007"}, {123, "123"}, {1000, "1000"}, {65535, "65535"}};
  for (const auto& c : aCase) {
    char ach[44];
    std::string strWant = std::string(kszVolKey) + c.kszDigits;
    EXPECT_EQ(FormatTrackKey(ach, kszVolKey, c.n), static_cast<int>(strWant.size()));
    EXPECT_EQ(ach, strWant);
    strWant = std::string("Party") + c.kszDigits;
    EXPECT_EQ(FormatPlayKey(ach, "Party", c.n), static_cast<int>(strWant.size()));
    EXPECT_EQ(ach, strWant);
  }
}

TEST(CdKey, TrackAndPlayKeysFromRecords) {
  // The record field is 32 bits wide, so 99999, which would not fit the u16 argument of the
  // formatters above, must come out whole.
  struct {
    u32 n;
    const char* kszDigits;
  } const aCase[] = {{0, "000"}, {7, "007"}, {1234, "1234"}, {99999, "99999"}};
  for (const auto& c : aCase) {
    CRecTrack track;
    std::strcpy(track.achVolKey, kszVolKey);
    track.u32Track = c.n;
    char ach[44];
    std::string strWant = std::string(kszVolKey) + c.kszDigits;
    EXPECT_EQ(FormatTrackRecKey(ach, &track), static_cast<int>(strWant.size()));
    EXPECT_EQ(ach, strWant);

    CRecPlay play;
    std::strcpy(play.achPlaylist, "Road trip");
    play.u32Entry = c.n;
    strWant = std::string("Road trip") + c.kszDigits;
    EXPECT_EQ(FormatPlayRecKey(ach, &play), static_cast<int>(strWant.size()));
    EXPECT_EQ(ach, strWant);
  }
  // A cleared record gives the key 000.
  CRecTrack empty;
  char ach[44];
  FormatTrackRecKey(ach, &empty);
  EXPECT_STREQ(ach, "000");
}

// Stored keys were made with a 32-bit signed format: a number above 2^31 reads
// as negative, exactly as in the existing files.
TEST(CdKey, NumberPrintedAsStored32BitValue) {
  CRecPlay play;
  std::strcpy(play.achPlaylist, "P");
  play.u32Entry = 0xFFFFFFFFu;
  char ach[44];
  FormatPlayRecKey(ach, &play);
  // As a signed number the entry is -1, and the sign counts towards the three padded places, which
  // leaves "-01".
  EXPECT_STREQ(ach, "P-01");
}

// Records come from shared files: a text field without a terminator within
// its width, or a long number, must not make the key run past the key buffer.
TEST(CdKey, UnterminatedFieldAndLongNumberStayWithinTheBuffer) {
  // Both members are char arrays, so the guard starts directly after the last key byte.
  struct Guarded {
    char achKey[kcbRecKeyBuf];
    char achGuard[16];
  };
  CRecTrack track;
  std::memset(track.achVolKey, 'k', sizeof(track.achVolKey));
  track.u32Track = 0x7FFFFFFF;  // "2147483647"
  std::memset(track.achTitle, 't', sizeof(track.achTitle));  // follows the key field

  Guarded g;
  std::memset(&g, '#', sizeof(g));
  int n = FormatTrackRecKey(g.achKey, &track);
  // The 36 characters and ten digits would make 46; the result is the length after the cut to 42,
  // not the length wanted.
  EXPECT_EQ(n, keTrackKeyLen);
  EXPECT_EQ(std::strlen(g.achKey), static_cast<size_t>(keTrackKeyLen));
  // 36 characters of the key field, then the first 6 digits of the number.
  EXPECT_EQ(std::string(g.achKey), std::string(36, 'k') + "214748");
  EXPECT_EQ(std::string(g.achGuard, sizeof(g.achGuard)), std::string(16, '#'));

  CRecPlay play;
  std::memset(play.achPlaylist, 'p', sizeof(play.achPlaylist));
  play.u32Entry = 5;
  std::memset(&g, '#', sizeof(g));
  n = FormatPlayRecKey(g.achKey, &play);
  EXPECT_EQ(std::string(g.achKey), std::string(36, 'p') + "005");
  EXPECT_EQ(n, 39);
  EXPECT_EQ(std::string(g.achGuard, sizeof(g.achGuard)), std::string(16, '#'));
}

TEST(CdKey, ExplicitBufferSizeIsHonoured) {
  char ach[8];
  std::memset(ach, '#', sizeof(ach));
  // A size of 6 leaves room for five characters and the terminator at index 5, so index 6 must
  // still hold its '#'.
  EXPECT_EQ(FormatTrackKey(ach, kszVolKey, 7, 6), 5);
  EXPECT_STREQ(ach, "01234");
  EXPECT_EQ(ach[6], '#');
  std::memset(ach, '#', sizeof(ach));
  // With a size of 0 there is no room even for a terminator, so the first byte stays as it was.
  EXPECT_EQ(FormatPlayKey(ach, "abc", 1, 0), 0);
  EXPECT_EQ(ach[0], '#');
}

}  // namespace
