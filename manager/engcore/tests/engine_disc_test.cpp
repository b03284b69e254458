// Disc identification over small tables of contents and sectors, the MD5
// digest behind the volume key, descriptor dates, track ends and the label
// override.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Md5.h"
#include "Mgreng_disc.h"

namespace {

std::string Hex(const u8* pu8, size_t cb) {
  static const char kach[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < cb; i++) {
    s += kach[pu8[i] >> 4];
    s += kach[pu8[i] & 15];
  }
  return s;
}

std::string Md5Hex(const std::string& s) {
  u8 au8[16];
  CMd5::Digest(s.data(), s.size(), au8);
  return Hex(au8, 16);
}

// The volume key text of bytes: each group of 8 digits byte-reversed.
std::string KeyOf(const void* pv, size_t cb) {
  char achKey[33];
  CreateVolumeKey(achKey, pv, cb);
  return achKey;
}

TEST(EngineMd5, Rfc1321TestSuite) {
  struct {
    const char* kszInput;
    const char* kszDigest;
  } kaCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kaCases) EXPECT_EQ(Md5Hex(c.kszInput), c.kszDigest) << c.kszInput;
}

TEST(EngineMd5, PiecewiseUpdatesGiveTheSameDigest) {
  // Lengths around the 56-byte padding edge and the 64-byte block.
  for (size_t cb : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 2048u}) {
    std::string s(cb, 0);
    for (size_t i = 0; i < cb; i++) s[i] = (char)(i * 7 + 3);
    for (size_t cbFirst : {(size_t)0, (size_t)1, cb / 2, cb}) {
      CMd5 md5;
      md5.Update(s.data(), cbFirst);
      md5.Update(s.data() + cbFirst, cb - cbFirst);
      u8 au8[16];
      md5.Final(au8);
      EXPECT_EQ(Hex(au8, 16), Md5Hex(s)) << cb << " split at " << cbFirst;
    }
  }
}

TEST(EngineVolumeKey, PrintsFourLittleEndianWords) {
  EXPECT_EQ(KeyOf("abc", 3), "98500190b04fd23c7d3f96d6727fe128");
  EXPECT_EQ(KeyOf("", 0), "d98c1dd404b2008f980980e97e42f8ec");
}

TEST(EngineDiscDate, PacksDosDateAndTime) {
  struct {
    const char* kszDigits;
    u32 u32Year, u32Month, u32Day, u32Hour, u32Minute, u32Sec2;
  } kaCases[] = {
      {"1996051714302500", 16, 5, 17, 14, 30, 12},
      {"1980010100000000", 0, 1, 1, 0, 0, 0},
      {"2107123123595900", 127, 12, 31, 23, 59, 29},
      {"1979010100000000", 127, 1, 1, 0, 0, 0},  // year - 1980 modulo 128
  };
  for (const auto& c : kaCases) {
    u32 u32 = U32DosDateFmIsoDate(reinterpret_cast<const qIsoDt*>(c.kszDigits));
    EXPECT_EQ(u32 >> 25, c.u32Year) << c.kszDigits;
    EXPECT_EQ((u32 >> 21) & 15, c.u32Month) << c.kszDigits;
    EXPECT_EQ((u32 >> 16) & 31, c.u32Day) << c.kszDigits;
    EXPECT_EQ((u32 >> 11) & 31, c.u32Hour) << c.kszDigits;
    EXPECT_EQ((u32 >> 5) & 63, c.u32Minute) << c.kszDigits;
    EXPECT_EQ(u32 & 31, c.u32Sec2) << c.kszDigits;
  }
}

TEST(EngineDiscTime, OneFrameBefore) {
  struct {
    u32 rb, rbBefore;
  } kaCases[] = {
      {0x050000, 0x043B4A}, {0x050A00, 0x05094A}, {0x010203, 0x010202},
      {0x000001, 0x000000}, {0x000000, 0x000000}, {0x000100, 0x00004A},
  };
  for (const auto& c : kaCases) EXPECT_EQ(RbFrameBefore(c.rb), c.rbBefore) << std::hex << c.rb;
}

// ---- Fixtures: a table of contents and the sectors a disc answers with ----

u32 Rb(int m, int s, int f) { return (u32)(m << 16 | s << 8 | f); }
u32 RbFrame(int iFrame) {
  int x = iFrame + 150;
  return Rb(x / 4500, (x / 75) % 60, x % 75);
}

struct TocTrack {
  bool tData;
  int iTrack;
  u32 rb;
};

// A table of contents in an 804-byte heap buffer (so that any read past it
// is caught), tracks followed by the lead-out.
std::vector<u8> MakeToc(const std::vector<TocTrack>& aTracks, u32 rbLeadOut) {
  std::vector<u8> toc(kcbTocBuffer, 0);
  size_t cDesc = aTracks.size() + 1;
  u16 cbLen = (u16)(2 + 8 * cDesc);
  toc[0] = (u8)(cbLen >> 8);
  toc[1] = (u8)cbLen;
  toc[2] = (u8)aTracks.front().iTrack;
  toc[3] = (u8)aTracks.back().iTrack;
  for (size_t i = 0; i < cDesc; i++) {
    u8* p = &toc[4 + 8 * i];
    bool tLead = i == aTracks.size();
    p[1] = (u8)(0x10 | ((tLead ? aTracks.back().tData : aTracks[i].tData) ? 4 : 0));
    p[2] = tLead ? 0xAA : (u8)aTracks[i].iTrack;
    u32 rb = tLead ? rbLeadOut : aTracks[i].rb;
    p[5] = (u8)(rb >> 16);
    p[6] = (u8)(rb >> 8);
    p[7] = (u8)rb;
  }
  return toc;
}

void PutText(std::vector<u8>& sec, int iAt, const std::string& s, int cchField) {
  for (int i = 0; i < cchField; i++) sec[iAt + i] = i < (int)s.size() ? (u8)s[i] : ' ';
}

// A primary volume descriptor (ISO 9660) or its High Sierra form.
std::vector<u8> MakeIsoPvd(const std::string& strVolId, const char* kszStdId = "CD001",
                           const std::string& strSys = "LINUX", const std::string& strApp = "GENISO",
                           const char* kszDate = "1996051714302500", u32 u32cSectors = 1234) {
  std::vector<u8> sec(kcbSector, 0);
  sec[0] = 1;
  std::memcpy(&sec[1], kszStdId, 5);
  sec[6] = 1;
  PutText(sec, 8, strSys, 32);
  PutText(sec, 40, strVolId, 32);
  for (int i = 0; i < 4; i++) sec[80 + i] = (u8)(u32cSectors >> (8 * i));
  PutText(sec, 574, strApp, 128);
  std::memcpy(&sec[813], kszDate, 16);
  sec[881] = 1;
  return sec;
}

std::vector<u8> MakeHsVd(const std::string& strVolId, const char* kszStdId = "CDROM",
                         const char* kszDate = "1991022810111200", u32 u32cSectors = 777) {
  std::vector<u8> sec(kcbSector, 0);
  std::memcpy(&sec[9], kszStdId, 5);
  PutText(sec, 48, strVolId, 32);
  for (int i = 0; i < 4; i++) sec[88 + i] = (u8)(u32cSectors >> (8 * i));
  std::memcpy(&sec[790], kszDate, 16);
  return sec;
}

// The disc's sectors by the data-track frame they are read for; records
// every read so that tests see which descriptors were tried.
struct FakeDisc {
  std::map<u32, std::vector<u8>> mapSectors;
  std::vector<u32> aReads;

  static u16 Read(void* pv, u8* pu8Sector, u32 u32Frame) {
    auto* pDisc = static_cast<FakeDisc*>(pv);
    pDisc->aReads.push_back(u32Frame);
    auto it = pDisc->mapSectors.find(u32Frame);
    if (it == pDisc->mapSectors.end()) return 0x3004;
    std::memcpy(pu8Sector, it->second.data(), kcbSector);
    return 0;
  }
};

struct Identified {
  u16 eResult;
  zDiscInfo info;
  std::vector<u8> sector;
};

Identified Identify(const std::vector<u8>& toc, FakeDisc& disc) {
  Identified r;
  r.sector.assign(kcbSector, 0);
  r.eResult = EIdentifyDisc(toc.data(), &FakeDisc::Read, &disc, r.sector.data(), &r.info);
  return r;
}

std::vector<TocTrack> AudioTracks(int cTracks, int iMinuteEach = 3) {
  std::vector<TocTrack> a;
  for (int t = 1; t <= cTracks; t++) a.push_back({false, t, Rb((t - 1) * iMinuteEach, 2, 0)});
  return a;
}

TEST(EngineIdentify, AudioDiscIsKnownByItsTableOfContents) {
  std::vector<u8> toc = MakeToc(AudioTracks(12), Rb(36, 2, 0));
  FakeDisc disc;
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32CdType, keCdTypeAudio);
  EXPECT_STREQ(r.info.achVolId, "Audio CD");
  EXPECT_EQ(r.info.u32cAudioTracks, 12u);
  EXPECT_EQ(r.info.u32cDataTracks, 0u);
  EXPECT_EQ(r.info.u32FirstTrack, 1u);
  EXPECT_EQ(r.info.u32LastTrack, 12u);
  EXPECT_EQ(r.info.u32Date, 0u);
  EXPECT_EQ(r.info.u32cSectors, 0u);
  EXPECT_TRUE(disc.aReads.empty());
  // L = 2 + 8 * 13 bytes: the length bytes, track numbers and descriptors
  // less the last two bytes of the lead-out.
  EXPECT_EQ(r.info.achKey, KeyOf(toc.data(), 2 + 8 * 13));

  zDiscTrack aTracks[kcMaxTocTracks];
  ASSERT_EQ(CListAudioTracks(toc.data(), aTracks, kcMaxTocTracks), 12);
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(aTracks[i].u32Track, (u32)i + 1);
    EXPECT_EQ(aTracks[i].rbStart, Rb(i * 3, 2, 0));
  }
  EXPECT_EQ(aTracks[0].rbEnd, Rb(3, 1, 74));
  EXPECT_EQ(aTracks[11].rbEnd, Rb(36, 1, 74));  // one frame before the lead-out
}

TEST(EngineIdentify, DataDiscKinds) {
  struct {
    const char* kszName;
    std::vector<u8> sector;
    u32 u32Type;
    const char* kszVolId;
    u32 u32cSectors;
  } kaCases[] = {
      {"ISO 9660", MakeIsoPvd("GAMES_1996"), keCdTypeIso9660, "GAMES_1996", 1234},
      {"lower-case cd001", MakeIsoPvd("LOWER", "cd001"), keCdTypeIso9660, "LOWER", 1234},
      {"High Sierra", MakeHsVd("OLDDISC"), keCdTypeHighSierra, "OLDDISC", 777},
      {"mixed-case CdRoM", MakeHsVd("OLD2", "CdRoM"), keCdTypeHighSierra, "OLD2", 777},
      {"Photo CD", MakeIsoPvd("PHOTOS", "CD001", "CDI/RTOS", "PHOTO_CD/PCD"), keCdTypePhotoCd,
       "PHOTOS", 1234},
      {"pcd must match case", MakeIsoPvd("P2", "CD001", "RTOS", "pcd"), keCdTypeIso9660, "P2",
       1234},
      {"PCD without RTOS", MakeIsoPvd("P3", "CD001", "LINUX", "PCD"), keCdTypeIso9660, "P3", 1234},
      {"blank padded id", MakeIsoPvd("SIXLET"), keCdTypeIso9660, "SIXLET", 1234},
      {"mixed-case id", MakeIsoPvd("My Disc 2"), keCdTypeIso9660, "My Disc 2", 1234},
      {"32 characters, no zero", MakeIsoPvd("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"), keCdTypeIso9660,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 1234},
      {"empty id", MakeIsoPvd(""), keCdTypeIso9660, "", 1234},
  };
  for (auto& c : kaCases) {
    SCOPED_TRACE(c.kszName);
    std::vector<u8> toc = MakeToc({{true, 1, Rb(0, 2, 0)}}, Rb(20, 0, 0));
    FakeDisc disc;
    disc.mapSectors[0] = c.sector;
    Identified r = Identify(toc, disc);
    ASSERT_EQ(r.eResult, 0);
    EXPECT_EQ(r.info.u32CdType, c.u32Type);
    EXPECT_STREQ(r.info.achVolId, c.kszVolId);
    EXPECT_EQ(r.info.u32cSectors, c.u32cSectors);
    EXPECT_EQ(r.info.u32cDataTracks, 1u);
    EXPECT_EQ(r.info.u32cAudioTracks, 0u);
    EXPECT_EQ(r.info.u32DataStart, 0u);
    EXPECT_EQ(r.info.achKey, KeyOf(c.sector.data(), kcbSector));
    EXPECT_EQ(r.sector, c.sector);  // the identified descriptor stays in the buffer
  }
}

TEST(EngineIdentify, DescriptorDateOfIsoAndHighSierra) {
  std::vector<u8> toc = MakeToc({{true, 1, Rb(0, 2, 0)}}, Rb(20, 0, 0));
  FakeDisc iso, hs;
  iso.mapSectors[0] = MakeIsoPvd("D", "CD001", "", "", "1996051714302500");
  hs.mapSectors[0] = MakeHsVd("D", "CDROM", "1996051714302500");
  u32 u32Expected = 16u << 25 | 5u << 21 | 17u << 16 | 14u << 11 | 30u << 5 | 12u;
  EXPECT_EQ(Identify(toc, iso).info.u32Date, u32Expected);
  EXPECT_EQ(Identify(toc, hs).info.u32Date, u32Expected);
}

TEST(EngineIdentify, EnhancedDiscReadsItsTrailingDataTrack) {
  // Three audio tracks, then a data track at 20:00:00.
  std::vector<TocTrack> a = AudioTracks(3);
  a.push_back({true, 4, Rb(20, 0, 0)});
  std::vector<u8> toc = MakeToc(a, Rb(30, 0, 0));
  FakeDisc disc;
  u32 u32DataFrame = 20 * 4500 - 150;
  disc.mapSectors[u32DataFrame] = MakeIsoPvd("EXTRA");
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32CdType, keCdTypeEnhanced);
  EXPECT_EQ(r.info.u32cAudioTracks, 3u);
  EXPECT_EQ(r.info.u32cDataTracks, 1u);
  EXPECT_EQ(r.info.u32DataStart, u32DataFrame);
  EXPECT_EQ(disc.aReads, std::vector<u32>{u32DataFrame});

  zDiscTrack aTracks[kcMaxTocTracks];
  ASSERT_EQ(CListAudioTracks(toc.data(), aTracks, kcMaxTocTracks), 3);
  // The last audio track ends 11400 frames and one frame before the data.
  EXPECT_EQ(aTracks[2].rbEnd, RbFrameBefore(RbFrame((int)u32DataFrame - 11400)));
  EXPECT_EQ(aTracks[1].rbEnd, Rb(6, 1, 74));
}

TEST(EngineIdentify, DataBeforeTrackOne) {
  // Track 1 is audio but starts at 00:04:00: one more data track, read at 0.
  std::vector<TocTrack> a = {{false, 1, Rb(0, 4, 0)}, {false, 2, Rb(5, 0, 0)}};
  std::vector<u8> toc = MakeToc(a, Rb(9, 0, 0));
  FakeDisc disc;
  disc.mapSectors[0] = MakeIsoPvd("HIDDEN");
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32cDataTracks, 1u);
  EXPECT_EQ(r.info.u32cAudioTracks, 2u);
  EXPECT_EQ(r.info.u32CdType, keCdTypeEnhanced);
  EXPECT_EQ(r.info.u32DataStart, 0u);
  EXPECT_STREQ(r.info.achVolId, "HIDDEN");
  EXPECT_EQ(disc.aReads, std::vector<u32>{0});

  // Without a descriptor there the disc is an audio disc.
  FakeDisc blank;
  Identified rAudio = Identify(toc, blank);
  ASSERT_EQ(rAudio.eResult, 0);
  EXPECT_EQ(rAudio.info.u32CdType, keCdTypeAudio);
  EXPECT_STREQ(rAudio.info.achVolId, "Audio CD");
}

TEST(EngineIdentify, SearchesDataTracksFromTheLast) {
  // Data tracks 1-3; track 3 does not read, track 2 holds no descriptor,
  // track 1 is identified.
  std::vector<u8> toc = MakeToc(
      {{true, 1, Rb(0, 2, 0)}, {true, 2, Rb(10, 0, 0)}, {true, 3, Rb(20, 0, 0)}}, Rb(30, 0, 0));
  FakeDisc disc;
  disc.mapSectors[0] = MakeIsoPvd("FIRST");
  disc.mapSectors[10 * 4500 - 150] = std::vector<u8>(kcbSector, 0x55);
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_STREQ(r.info.achVolId, "FIRST");
  EXPECT_EQ(disc.aReads, (std::vector<u32>{20 * 4500 - 150, 10 * 4500 - 150, 0}));

  // The last data track that is recognised wins.
  disc.mapSectors[20 * 4500 - 150] = MakeIsoPvd("THIRD");
  disc.aReads.clear();
  EXPECT_STREQ(Identify(toc, disc).info.achVolId, "THIRD");
  EXPECT_EQ(disc.aReads.size(), 1u);
}

TEST(EngineIdentify, UnidentifiedDataDiscWithoutAudioFails) {
  std::vector<u8> toc = MakeToc({{true, 1, Rb(0, 2, 0)}}, Rb(20, 0, 0));
  FakeDisc unreadable, foreign;
  foreign.mapSectors[0] = std::vector<u8>(kcbSector, 0);
  EXPECT_EQ(Identify(toc, unreadable).eResult, 1);
  EXPECT_EQ(Identify(toc, foreign).eResult, 1);
}

TEST(EngineIdentify, SameDiscSameKey) {
  std::vector<u8> toc = MakeToc({{true, 1, Rb(0, 2, 0)}}, Rb(20, 0, 0));
  FakeDisc disc;
  disc.mapSectors[0] = MakeIsoPvd("TWICE");
  EXPECT_STREQ(Identify(toc, disc).info.achKey, Identify(toc, disc).info.achKey);
  // A disc differing in one byte of its descriptor has another key.
  FakeDisc other;
  other.mapSectors[0] = MakeIsoPvd("TWICF");
  EXPECT_STRNE(Identify(toc, disc).info.achKey, Identify(toc, other).info.achKey);
}

// ---- Hostile tables of contents and sectors stay inside their buffers ----

TEST(EngineIdentify, LengthFieldBeyondTheBufferIsBounded) {
  // L = 0xFFFF, tracks 1-255, every byte after the header an audio
  // descriptor pattern: the walk stops at the buffer's end (100 descriptors)
  // and the key digests the whole buffer.
  std::vector<u8> toc(kcbTocBuffer, 0);
  toc[0] = 0xFF;
  toc[1] = 0xFF;
  toc[2] = 1;
  toc[3] = 255;
  for (int i = 0; i < kcMaxTocTracks; i++) {
    u8* p = &toc[4 + 8 * i];
    p[1] = 0x10;
    p[2] = (u8)(i + 1);
    u32 rb = Rb(i, 2, 0);
    p[5] = (u8)(rb >> 16);
    p[6] = (u8)(rb >> 8);
  }
  FakeDisc disc;
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32cAudioTracks, (u32)kcMaxTocTracks);
  EXPECT_EQ(r.info.achKey, KeyOf(toc.data(), kcbTocBuffer));

  zDiscTrack aTracks[kcMaxTocTracks];
  ASSERT_EQ(CListAudioTracks(toc.data(), aTracks, kcMaxTocTracks), kcMaxTocTracks);
  // The last descriptor has no successor in the buffer: it ends at its start.
  EXPECT_EQ(aTracks[99].rbEnd, aTracks[99].rbStart);
  EXPECT_EQ(aTracks[98].rbEnd, Rb(99, 1, 74));
}

TEST(EngineIdentify, PhotoCdSearchesStopAtTheSectorEnd) {
  // Application and system identifiers that run to the end of the sector
  // without a zero byte; a "PCD" cut by the sector's end is not found.
  std::vector<u8> sec = MakeIsoPvd("EDGE");
  std::memset(&sec[574], 'x', kcbSector - 574);
  sec[kcbSector - 2] = 'P';
  sec[kcbSector - 1] = 'C';
  std::memset(&sec[8], 'y', 32);
  std::memcpy(&sec[8], "RTOS", 4);
  std::memset(&sec[72], 'y', kcbSector - 72);  // no zero after the system id either
  std::vector<u8> toc = MakeToc({{true, 1, Rb(0, 2, 0)}}, Rb(20, 0, 0));
  FakeDisc disc;
  disc.mapSectors[0] = sec;
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32CdType, keCdTypeIso9660);

  // "PCD" in the last three bytes is still found.
  disc.mapSectors[0][kcbSector - 3] = 'P';
  disc.mapSectors[0][kcbSector - 2] = 'C';
  disc.mapSectors[0][kcbSector - 1] = 'D';
  EXPECT_EQ(Identify(toc, disc).info.u32CdType, keCdTypePhotoCd);
}

TEST(EngineIdentify, TrackCloseBeforeADataTrackEndsAtItsStart) {
  // Track 2 starts at 00:30:00 (frame 2100), a data track 3 at 01:00:00
  // (frame 4350): 4350 - 11400 lies before track 2's start.
  std::vector<u8> toc = MakeToc(
      {{false, 1, Rb(0, 2, 0)}, {false, 2, Rb(0, 30, 0)}, {true, 3, Rb(1, 0, 0)}}, Rb(9, 0, 0));
  zDiscTrack aTracks[kcMaxTocTracks];
  ASSERT_EQ(CListAudioTracks(toc.data(), aTracks, kcMaxTocTracks), 2);
  EXPECT_EQ(aTracks[0].rbEnd, Rb(0, 29, 74));
  EXPECT_EQ(aTracks[1].rbStart, Rb(0, 30, 0));
  EXPECT_EQ(aTracks[1].rbEnd, Rb(0, 30, 0));
}

TEST(EngineIdentify, LeadOutInTheMiddleEndsTheCount) {
  // A lead-out is passed over without moving on, so the tracks after it are
  // never counted.
  std::vector<u8> toc = MakeToc(AudioTracks(3), Rb(12, 0, 0));
  toc[3] = 5;              // claims tracks 1-5
  toc[4 + 8 + 2] = 0xAA;   // descriptor of track 2 reads as a lead-out
  FakeDisc disc;
  Identified r = Identify(toc, disc);
  ASSERT_EQ(r.eResult, 0);
  EXPECT_EQ(r.info.u32cAudioTracks, 1u);
}

// ---- Label override ----

TEST(EngineLabel, OverrideFieldByType) {
  struct {
    u32 u32Type;
    int iField;  // -1: no override
  } kaCases[] = {
      {keCdTypeIso9660, 40}, {keCdTypePhotoCd, 40}, {keCdTypeEnhanced, 40},
      {keCdTypeHighSierra, 48}, {keCdTypeAudio, -1}, {9, -1},
  };
  for (const auto& c : kaCases) {
    std::vector<u8> sec(kcbSector, 0x77);
    bool t = TWriteLabelOverride(sec.data(), c.u32Type, "Games", 36);
    EXPECT_EQ(t, c.iField >= 0) << c.u32Type;
    if (c.iField < 0) {
      EXPECT_EQ(sec, std::vector<u8>(kcbSector, 0x77));
      continue;
    }
    EXPECT_EQ(std::string((const char*)&sec[c.iField], 32), "Games" + std::string(27, ' '));
    EXPECT_EQ(sec[c.iField - 1], 0x77);
    EXPECT_EQ(sec[c.iField + 32], 0x77);
  }
}

TEST(EngineLabel, LongAliasGivesItsFirst32Characters) {
  std::vector<u8> sec(kcbSector, 0);
  char achAlias[36];
  std::memset(achAlias, 'Q', sizeof(achAlias));  // 36 characters, no terminator
  TWriteLabelOverride(sec.data(), keCdTypeIso9660, achAlias, sizeof(achAlias));
  EXPECT_EQ(std::string((const char*)&sec[40], 32), std::string(32, 'Q'));
  EXPECT_EQ(sec[72], 0);
}

}  // namespace
