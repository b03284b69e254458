// The I/O engine on the changer driver of a temporary machine: the request
// bytes it sends, the replies it takes, retries, audio status and MCI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <strings.h>

#include <w95/mmsystem.h>

#include "IOENG.h"
#include "TDOS.h"
#include "changer_testing.h"

using namespace changertest;

namespace {

// Takes the whole 81-byte request block, so a comparison also covers the bytes a request leaves at
// zero and would show remains of an earlier request in them.
std::vector<uint8_t> Bytes(const Req& r) { return std::vector<uint8_t>(r.b, r.b + 81); }

// Gives each test a sample machine with the driver trace running. A test acts through the engine
// and then takes the new requests with Sent(). Tests often call Sent() just to drop what the
// construction or a load has sent, so that the next check sees its own requests alone.
class IoEng : public SampleMachine {
 protected:
  void SetUp() override {
    // The machine is set up before the trace starts, so the records begin with what the test
    // itself causes.
    SampleMachine::SetUp();
    kebrcd3::TraceStart();
  }
  void TearDown() override { kebrcd3::TraceStop(); }
  // The requests sent since the last call.
  std::vector<kebrcd3::TraceRecord> Sent() {
    auto all = kebrcd3::TraceTake();
    // The trace hands back all records since its start each time, so the ones already seen are
    // skipped by count. After the two requests of a construction m_cSeen is 2, and the next call
    // starts at record 2.
    std::vector<kebrcd3::TraceRecord> v(all.begin() + static_cast<long>(m_cSeen), all.end());
    m_cSeen = all.size();
    return v;
  }
  std::vector<uint16_t> Functions(const std::vector<kebrcd3::TraceRecord>& v) {
    std::vector<uint16_t> f;
    // The function number is the little-endian word in bytes 0 and 1 of a request.
    for (auto& r : v) f.push_back(static_cast<uint16_t>(r.request[0] | r.request[1] << 8));
    return f;
  }
  void Fault(const char* kind, int key, int count) {
    std::string err;
    // What key and count mean depends on the kind: for "fn" the function number and how many
    // requests fail, for "load" the slot, for "nodisc" the drive letter, and for "audiostatus" the
    // count carries the status byte. A count of -1 lasts until the faults are cleared. A failed
    // ASSERT here leaves this helper, not the calling test.
    ASSERT_TRUE(kebrcd3::ChangerSetFault(kind, key, count, &err)) << err;
  }
  void EditIni(const std::string& from, const std::string& to) {
    std::string path = m.Path("changer/changer.ini");
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // Replaces the first match only. Text that isn't found fails the check, so a changed sample
    // file can't turn an edit into a silent no-op.
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    // The temporary stream is flushed and closed at the end of this statement, so an engine
    // constructed next finds the complete file.
    std::ofstream(path) << text;
  }
  size_t m_cSeen = 0;
  std::string m_err;
};

TEST_F(IoEng, ConstructionSendsIdentifyThenConfiguration) {
  // A start value that is neither 0 nor an expected error, so the check for 0 proves that the
  // constructor wrote the status.
  u16 st = 0xEEEE;
  CIoEng eng(nullptr, &st, 0);
  ASSERT_EQ(st, 0);
  auto v = Sent();
  ASSERT_EQ(v.size(), 2u) << "no MCI flag: no device read, no load";
  EXPECT_EQ(v[0].request, Bytes(Req(0, 7)));
  // Offsets given to U16 and U32 count from byte 4, after the request's head: offset 32 here is
  // byte 36, which the player mode test reads as request[4 + 32].
  EXPECT_EQ(v[1].request, Bytes(Req(1, 34).U16(32, 0)));
  EXPECT_EQ(eng.EGetDeviceMode(), keDeviceModePerDevice);
  EXPECT_EQ(eng.CDevices(), 1);
  EXPECT_EQ(eng.CTotalSlots(), 6);
  EXPECT_EQ(eng.CSubUnits(), 1);
  EXPECT_EQ(eng.NGetDrive(0), 4);
  EXPECT_EQ(eng.ChGetDriveLetter(0), 'E');
  int n = m.AssertCount();
  EXPECT_EQ(eng.NGetDrive(1), 0) << "beyond the sub-units: reported, the table's entry";
  EXPECT_EQ(m.AssertCount(), n + 1);
}

TEST_F(IoEng, ConstructionFailures) {
  u16 st = 0;
  // A count of 1 is used up by one construction. The next one therefore gets past function 0 and
  // fails at function 1, which the longer list of sent functions shows.
  Fault("fn", 0, 1);
  { CIoEng eng(nullptr, &st, 0); }
  EXPECT_EQ(st, eIoErrRequest);
  EXPECT_EQ(Functions(Sent()), std::vector<uint16_t>{0});
  Fault("fn", 1, 1);
  { CIoEng eng(nullptr, &st, 0); }
  EXPECT_EQ(st, eIoErrRequest);
  EXPECT_EQ(Functions(Sent()), (std::vector<uint16_t>{0, 1}));
  std::remove(m.Path("changer/changer.ini").c_str());
  { CIoEng eng(nullptr, &st, 0); }
  EXPECT_EQ(st, eIoErrOpenDriver);
}

TEST_F(IoEng, MoreThan24SubUnitsAreRefused) {
  std::string letters;
  // A, B and D to Z: C is the machine's own drive, which no changer drive may take.
  for (int i = 0; i < 25; ++i) letters += std::string(1, static_cast<char>(i < 2 ? 'A' + i : 'B' + i)) + " ";
  // In slot mode each slot has a drive of its own and counts as a sub-unit, so 25 slots need 25
  // letters and give 25 sub-units, one above the limit.
  EditIni("mode = device", "mode = slot");
  EditIni("drives = E", "drives = " + letters);
  EditIni("slots = 6", "slots = 25");
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  EXPECT_EQ(st, eIoErrRequest);
  EXPECT_EQ(eng.CSubUnits(), 0);
  EditIni("slots = 25", "slots = 24");
  // Takes the last letter out of the list, leaving 24 for 24 slots. Sub-unit 23 is then 'B' + 23,
  // which is 'Y'.
  EditIni("Z ", "");
  CIoEng eng24(nullptr, &st, 0);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(eng24.CSubUnits(), 24);
  EXPECT_EQ(eng24.ChGetDriveLetter(23), 'Y');
}

// Every driver operation against the bytes of its request and the reply it
// takes; each block is cleared before its request.
TEST_F(IoEng, RequestBytesFunctionByFunction) {
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  ASSERT_EQ(st, 0);
  Sent();
  u8 buf[2048];
  u16 sub0 = 0;
  zDevRec rec;
  // The fill pattern shows afterwards which fields the engine wrote and which it left alone.
  std::memset(&rec, 0x5A, sizeof rec);
  int cur = -1;
  u8 changed[8], present[8];
  u8 ports[8];
  u16 slot = 0;
  u32 u32v = 0;
  u16 u16v = 0;
  u8 desc[2048] = {};
  // The rows run in order on one engine and build on each other: the load of slot 2 is what the
  // later slot status reports as current, and the volume is read before it is set.
  struct Row {
    const char* kszName;
    std::function<u16()> op;
    // The requests the call must send, in order; an empty list means that none may go out. In the
    // volume row each port is one word, channel in the low byte and level in the high one: port 0
    // with (0, 200) gives channel 0 + 1 and 200 = 0xC8, so 0xC801, while port 3 with (2, 7) goes
    // unshifted as 0x0702.
    std::vector<Req> want;
  } rows[] = {
      {"device", [&] { return eng.EGetDevice(0, &rec); }, {Req(2, 77).U16(0, 0)}},
      {"sub-unit slot", [&] { return eng.EGetSubUnitSlot(0, &slot, &u32v, &u16v); }, {Req(3, 10).U16(0, 0)}},
      {"load",
       [&] { return eng.ELoadSlot(2, 0, &sub0); },
       {Req(4, 10).U16(0, 2).U16(6, 0).U16(8, 0), Req(6, 12).U16(4, 804).U16(10, 0)}},
      {"toc", [&] { return eng.EReadToc(0, 7, 9, 804, buf, 0xFFFF, 0xFFFFFFFF); },
       {Req(6, 12).U16(0, 7).U16(2, 9).U16(4, 804).U16(10, 0)}},
      {"sector at a base", [&] { return eng.EReadSector(0, buf, 0, 0xFFFF, 16); },
       {Req(7, 8).U16(0, 0).U32(2, 16).U16(6, 1)}},
      {"sector without a base", [&] { return eng.EReadSector(0, buf, 1, 0, 0xFFFFFFFF); },
       {Req(7, 8).U16(0, 0).U32(2, 17).U16(6, 1)}},
      {"slot status", [&] { return eng.EGetSlotStatus(0, &cur, changed, present); }, {Req(17, 20).U16(0, 0)}},
      {"get volume",
       [&] {
         return eng.EGetAudioVolume(0, &ports[0], &ports[1], &ports[2], &ports[3], &ports[4], &ports[5], &ports[6],
                                    &ports[7]);
       },
       {Req(14, 10).U16(0, 0)}},
      {"set volume", [&] { return eng.ESetAudioVolume(0, 0, 200, 1, 100, 0, 0, 2, 7); },
       {Req(15, 10).U16(0, 0).U16(2, 0xC801).U16(4, 0x6402).U16(6, 0).U16(8, 0x0702)}},
      {"eject", [&] { return eng.EEject(3, 0); }, {}},
  };
  for (auto& r : rows) {
    EXPECT_EQ(r.op(), 0) << r.kszName;
    // Taken after every call, so a request too many or too few is charged to the row that caused
    // it. The size is asserted before the loop because the loop indexes r.want by the number sent.
    auto v = Sent();
    ASSERT_EQ(v.size(), r.want.size()) << r.kszName;
    for (size_t i = 0; i < v.size(); ++i) {
      EXPECT_EQ(v[i].request, Bytes(r.want[i])) << r.kszName << " request " << i;
      EXPECT_TRUE(v[i].ok) << r.kszName;
    }
  }
  // The replies, as the engine took them.
  EXPECT_STREQ(rec.achName, "Sample Changer");
  EXPECT_EQ(rec.u32cSlots, 6u);
  EXPECT_EQ(rec.u32cCartridges, 0u);
  EXPECT_EQ(rec.u32cSlotsPerCart, 0x5A5A5A5Au) << "loose discs: left as the caller had it";
  // The record was filled by the first row, before slot 2 was loaded, so it still says slot 0
  // while cur, read later, says 2.
  EXPECT_EQ(rec.u16iCurrentSlot, 0);
  EXPECT_EQ(rec.ab8Reserved1[0], 0x5A);
  EXPECT_EQ(rec.ab8Reserved2[0], 0x5A);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(cur, 2);
  const u8 wantPresent[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(present, wantPresent, 8), 0);
  // The levels from the row that ran before the volume was set: channels 1 and 2 at 255, the other
  // two ports at 0.
  const u8 wantPorts[8] = {1, 255, 2, 255, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(ports, wantPorts, 8), 0);
  EXPECT_EQ(eng.EGetAudioVolume(0, &ports[0], &ports[1], &ports[2], &ports[3], &ports[4], &ports[5], &ports[6],
                                &ports[7]),
            0);
  const u8 setPorts[8] = {1, 200, 2, 100, 0, 0, 2, 7};
  EXPECT_EQ(std::memcmp(ports, setPorts, 8), 0) << "ports 0 and 1 as index + 1, ports 2 and 3 as given";

  // The requests that carry a buffer handle in place of an address.
  Sent();
  EXPECT_EQ(eng.ESetVolumeDescriptor(2, 16, 0, desc), 0);
  auto v = Sent();
  ASSERT_EQ(v.size(), 1u);
  Req want18(18, 14);
  want18.U16(0, 2).U32(2, 16).U32(6, 0);
  std::vector<uint8_t> got = v[0].request;
  // The handle is a little-endian double word at offset 10 of the parameters, thus at bytes 14 to
  // 17.
  u32 h = got[14] | got[15] << 8 | got[16] << 16 | static_cast<u32>(got[17]) << 24;
  EXPECT_NE(h, 0u);
  // The handle's value can't be known in advance, so it is checked for being nonzero and then
  // cleared, which lets the rest of the block be compared byte for byte.
  std::memset(&got[14], 0, 4);
  EXPECT_EQ(got, Bytes(want18));
  EXPECT_EQ(W95DriverBufferResolve(h, 1), nullptr) << "released after the request";

  // The start values 9 and 7 are ones the call must replace: the status and flags from the driver
  // are written although the call as a whole returns eIoErrMci.
  u32 flags = 9, tt = 0, at = 0;
  u16 track = 0, ps = 7;
  EXPECT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), eIoErrMci) << "no CD-audio device without the MCI flag";
  v = Sent();
  ASSERT_EQ(v.size(), 1u);
  got = v[0].request;
  EXPECT_NE(got[8] | got[9] | got[10] | got[11], 0);
  std::memset(&got[8], 0, 4);
  EXPECT_EQ(got, Bytes(Req(13, 8).U16(0, 0).U16(2, 16)));
  EXPECT_EQ(ps, kePlayStatusStopped);
  EXPECT_EQ(flags, 0u);

  u32 s1 = 1, s2 = 2;
  u16 s3 = 3;
  EXPECT_EQ(eng.EGetPlayRange(0, &s1, &s2, &s3), 0);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(s1 + s2 + s3, 6u) << "nothing written";
}

TEST_F(IoEng, DeviceNameIsBoundedAndSlotsPerCartridge) {
  // 63 characters put the terminator at index 63. The fill byte that remains at index 64 shows
  // that the copy ends there.
  EditIni("name = Sample Changer", "name = " + std::string(63, 'N'));
  EditIni("cartridges = 0", "cartridges = 4");
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  zDevRec rec;
  std::memset(&rec, 0x5A, sizeof rec);
  ASSERT_EQ(eng.EGetDevice(0, &rec), 0);
  EXPECT_EQ(std::string(rec.achName), std::string(63, 'N'));
  EXPECT_EQ(rec.achName[63], 0);
  EXPECT_EQ(rec.achName[64], 0x5A);
  EXPECT_EQ(rec.u32cCartridges, 4u);
  EXPECT_EQ(rec.u32cSlotsPerCart, 1u) << "6 / 4";
  // Each of the two refused calls, a device index beyond the last and a null record, must report
  // exactly one assertion besides returning the error.
  int n = m.AssertCount();
  EXPECT_EQ(eng.EGetDevice(1, &rec), eIoErrRequest);
  EXPECT_EQ(eng.EGetDevice(0, nullptr), eIoErrRequest);
  EXPECT_EQ(m.AssertCount(), n + 2);
}

TEST_F(IoEng, LoadAndSectorReadsAreRetriedFiveTimes) {
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 0);
  Sent();
  // A load sends function 4 once and then function 6 up to five times. With four failures the
  // fifth try succeeds and the load returns 0; with five the tries are used up. A failing function
  // 4 ends the load at once, without a retry or a function 6.
  struct {
    int fn;
    int cFails;
    u16 eWant;
    std::vector<uint16_t> sent;
  } rows[] = {
      {6, 4, 0, {4, 6, 6, 6, 6, 6}},
      {6, 5, eIoErrRequest, {4, 6, 6, 6, 6, 6}},
      {6, 0, 0, {4, 6}},
      {4, 1, eIoErrRequest, {4}},
  };
  for (auto& r : rows) {
    if (r.cFails) Fault("fn", r.fn, r.cFails);
    EXPECT_EQ(eng.ELoadSlot(1, 0, &sub0), r.eWant) << r.fn << " fails " << r.cFails;
    EXPECT_EQ(Functions(Sent()), r.sent) << r.fn << " fails " << r.cFails;
    ASSERT_TRUE(kebrcd3::ChangerClearFaults(&m_err));
  }
  // The fault is tied to slot 5, so the load of slot 0 after it succeeds and gives the sector
  // reads a disc.
  Fault("load", 5, -1);
  EXPECT_EQ(eng.ELoadSlot(5, 0, &sub0), eIoErrRequest);
  ASSERT_EQ(eng.ELoadSlot(0, 0, &sub0), 0);
  Sent();
  u8 buf[2048];
  Fault("fn", 7, 4);
  EXPECT_EQ(eng.EReadSector(0, buf, 0, 0xFFFF, 16), 0);
  EXPECT_EQ(Functions(Sent()), (std::vector<uint16_t>{7, 7, 7, 7, 7}));
  // Sector 16 of an ISO 9660 disc holds a volume descriptor with "CD001" from byte 1 on, so this
  // proves that the successful fifth try filled the buffer.
  EXPECT_EQ(std::memcmp(buf + 1, "CD001", 5), 0);
  Fault("fn", 7, 5);
  EXPECT_EQ(eng.EReadSector(0, buf, 0, 0xFFFF, 16), eIoErrRequest);
  EXPECT_EQ(Functions(Sent()).size(), 5u);
}

TEST_F(IoEng, AudioStatusByteToPlayStatus) {
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  const std::pair<int, u16> rows[] = {{0x00, kePlayStatusStopped}, {0x11, kePlayStatusPlaying},
                                      {0x12, kePlayStatusPaused},  {0x13, kePlayStatusStopped},
                                      {0x14, kePlayStatusStopped}, {0x15, kePlayStatusStopped},
                                      {0x42, 7},                   {0x10, 7}};
  for (auto& [byte, want] : rows) {
    Fault("audiostatus", 0, byte);
    u32 flags = 0, tt = 0, at = 0;
    // 7 stands for "not written": the last two rows, 0x42 and 0x10, expect it back because the
    // engine leaves the play status as it was for a byte it doesn't map.
    u16 track = 0, ps = 7;
    // The result is not checked, since an engine without the MCI flag has no CD-audio device and
    // the play status is written regardless.
    eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps);
    EXPECT_EQ(ps, want) << std::hex << byte;
  }
}

// A disc with a long first track and a pregap before track 2, as sparse silence.
void MakeLongDisc(const std::string& dir) {
  int fd = ::open((dir + "/long.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // 70 seconds of 75 frames of 2352 bytes, 12,348,000 bytes in all. Extending an empty file this
  // way makes it read as zeros without writing them.
  ASSERT_EQ(::ftruncate(fd, 70 * 75 * 2352), 0);
  ::close(fd);
  // Track 2 has its pregap from 01:00:00 (frame 4500) and its music from 01:01:00 (frame 4575), so
  // frames 4500 to 4574 already belong to track 2 but lie before its start.
  std::ofstream(dir + "/long.cue") << "FILE \"long.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                      " TRACK 02 AUDIO\n  INDEX 00 01:00:00\n  INDEX 01 01:01:00\n";
}

TEST_F(IoEng, TrackTimeAndDiscTime) {
  MakeLongDisc(m.Path("changer/discs"));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, "long.cue", &err)) << err;
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 0);
  ASSERT_EQ(eng.ELoadSlot(5, 0, &sub0), 0);
  // The test opens the drive's CD-audio device itself to move the position, because this engine
  // was made without the MCI flag and has none.
  MCI_OPEN_PARMSA op = {};
  op.lpstrDeviceType = "cdaudio";
  op.lpstrElementName = "E:";
  ASSERT_EQ(mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_OPEN_SHAREABLE,
                            reinterpret_cast<DWORD_PTR>(&op)),
            0u);
  // Expected times are packed as minute, second and frame from the third byte down. Frame 4350 is
  // 58 s into track 1, so 0x003A00; on the disc it is 4350 + 150 = 4500 frames, one minute, so
  // 0x010000. Within the pregap the track time stays 0.
  struct {
    u32 frame;
    u16 track;
    u32 rbTrack;
    u32 rbDisc;
  } rows[] = {
      {4350, 1, 0x003A00, 0x010000},  // 58 s into track 1
      {0, 1, 0, 0x000200},
      {74, 1, 0x00004A, 0x00024A},
      {4500, 2, 0, 0x010200},  // the pregap of track 2: 75 frames before it
      {4575 + 75, 2, 0x000100, 0x010400},
  };
  for (auto& r : rows) {
    MCI_SEEK_PARMS sk = {};
    // Disc addresses in minutes, seconds and frames run 150 frames (two seconds) ahead of the
    // frame count, so frame 0 is 00:02:00.
    u32 x = r.frame + 150;
    sk.dwTo = MCI_MAKE_MSF(x / 4500, (x / 75) % 60, x % 75);
    ASSERT_EQ(mciSendCommandA(op.wDeviceID, MCI_SEEK, MCI_TO, reinterpret_cast<DWORD_PTR>(&sk)), 0u);
    u32 flags = 0, tt = 0xEE, at = 0xEE;
    u16 track = 0, ps = 0;
    // Without CD-audio devices the engine ends at its MCI step with the
    // driver's values written.
    EXPECT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), eIoErrMci);
    EXPECT_EQ(track, r.track) << r.frame;
    EXPECT_EQ(tt, r.rbTrack) << r.frame;
    EXPECT_EQ(at, r.rbDisc) << r.frame;
  }
  mciSendCommandA(op.wDeviceID, MCI_CLOSE, 0, 0);
}

TEST_F(IoEng, PlayerModeOpensCdAudioAndLoadsTheCurrentSlot) {
  u16 st = 0, sub0 = 0;
  {
    CIoEng mgr(nullptr, &st, 0);
    // Leaves slot 2 as the driver's current slot. That outlasts this engine, and the player engine
    // below tries it first.
    ASSERT_EQ(mgr.ELoadSlot(2, 0, &sub0), 0);
    EXPECT_EQ(mgr.EPlay(0, 0x00FFFFFF, 0xFFFFFFFF), eIoErrMci) << "manager mode: no CD-audio device";
    EXPECT_EQ(mgr.EStop(0), eIoErrMci);
  }
  // With slots 2 and 0 refusing, the search has to go past both and end at slot 1.
  Fault("load", 2, -1);
  Fault("load", 0, -1);
  Sent();
  CIoEng eng(nullptr, &st, 1);
  ASSERT_EQ(st, 0) << "a failed first load is no failure";
  auto v = Sent();
  std::vector<uint16_t> loads;
  for (auto& r : v)
    if (r.request[0] == 4) {
      loads.push_back(static_cast<uint16_t>(r.request[4] | r.request[5] << 8));
      EXPECT_EQ(r.request[12], 1) << "the MCI flag goes with the load";
    }
  EXPECT_EQ(loads, (std::vector<uint16_t>{2, 0, 1})) << "the current slot, then slots from 0 until one loads";
  // The record at index 1 is the configuration request, as identify comes first.
  EXPECT_EQ(v[1].request[4 + 32], 1) << "the MCI flag goes with the configuration";
  EXPECT_EQ(eng.EStop(0), 0u);
}

TEST_F(IoEng, PlayFromToAndTheMciModeOverride) {
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(eng.ELoadSlot(1, 0, &sub0), 0);
  u32 flags = 0, tt = 0, at = 0;
  u16 track = 0, ps = 0;
  // From 00:03:00 to 00:05:00: one second into track 1, for two seconds.
  ASSERT_EQ(eng.EPlay(0, 0x000300, 0x000500), 0);
  // The clock is advanced by hand, so positions are exact: one second after 00:03:00 the disc time
  // is 00:04:00, and with track 1 starting at 00:02:00 the track time is two seconds.
  W95ClockAdvance(1000);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusPlaying);
  EXPECT_EQ(track, 1);
  EXPECT_EQ(tt, 0x000200u);
  EXPECT_EQ(at, 0x000400u);
  // 2.5 seconds in all, past the end of the two-second range, so the position must stand at the
  // end given and not run on.
  W95ClockAdvance(1500);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusStopped) << "completed at 00:05:00";
  EXPECT_EQ(at, 0x000500u);
  // Without from and to: from where it is to the end of the disc's audio.
  ASSERT_EQ(eng.EPlay(0, 0x00FFFFFF, 0xFFFFFFFF), 0);
  W95ClockAdvance(1000);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusPlaying);
  EXPECT_EQ(track, 2) << "track 2 starts at 00:05:00";
  EXPECT_EQ(at, 0x000600u);
  EXPECT_EQ(tt, 0x000100u);
  // While the driver said "playing", a drive that turns not ready keeps the
  // driver's values; after a stop the same drive makes the MCI step fail.
  Fault("nodisc", 'E', -1);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusStopped);
  EXPECT_EQ(at, 0x000200u);
  EXPECT_EQ(eng.EStop(0), eIoErrMci) << "the drive has no disc";
  EXPECT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), eIoErrMci);
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&m_err));
  // An open door: stopped, nothing but the flag.
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err));
  // Values that an open door must overwrite, so the checks below can't pass on what the last call
  // left.
  track = 9;
  ps = kePlayStatusPlaying;
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(track, 0);
  EXPECT_EQ(tt | at, 0u);
  EXPECT_EQ(ps, kePlayStatusStopped);
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err));
  ASSERT_EQ(eng.EPlay(0, 0x000200, 0xFFFFFFFF), 0);
  W95ClockAdvance(500);
  ASSERT_EQ(eng.EPause(0), 0);
  // Time that passes during the pause must not move the position: it stays at the 500 ms played,
  // which are 37 whole frames, 0x25.
  W95ClockAdvance(5000);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusPaused);
  EXPECT_EQ(at, 0x000225u) << "paused after 37 frames";
}

TEST_F(IoEng, TheTimeFormatIsMsfAgainAfterAFailedPositionRead) {
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(eng.ELoadSlot(1, 0, &sub0), 0);
  // Not playing and the drive not ready: the engine switches to TMSF for the
  // track position, and that read fails.
  Fault("nodisc", 'E', -1);
  u32 flags = 0, tt = 0, at = 0;
  u16 track = 0, ps = 0;
  EXPECT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), eIoErrMci);
  // Cleared before the play, so that what follows depends on the time format alone and not on a
  // drive that is still not ready.
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&m_err));
  // The device reads positions as MSF again: a play from 00:03:00 to 00:05:00
  // is not taken for track 0.
  ASSERT_EQ(eng.EPlay(0, 0x000300, 0x000500), 0);
  W95ClockAdvance(1000);
  ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
  EXPECT_EQ(ps, kePlayStatusPlaying);
  EXPECT_EQ(at, 0x000400u);
  EXPECT_EQ(tt, 0x000200u);
}

// A non-shareable open of the drive's CD-audio device: fails while any other
// open of it lasts.
MCIERROR OpenAlone(const char* kszDrive, MCIDEVICEID* pId) {
  MCI_OPEN_PARMSA op = {};
  op.lpstrDeviceType = "cdaudio";
  op.lpstrElementName = kszDrive;
  // Leaves out MCI_OPEN_SHAREABLE, which makes the open a probe for devices still held. A caller
  // that gets 0 owns the device and must close it, or later opens of that drive fail.
  MCIERROR e = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT, reinterpret_cast<DWORD_PTR>(&op));
  *pId = op.wDeviceID;
  return e;
}

TEST_F(IoEng, PlayerModeStopsAtAFailedMciCommandAndClosesWhatItOpened) {
  EditIni("mode = device", "mode = slot");
  EditIni("drives = E", "drives = E F G H I J");
  MCIDEVICEID idF = 0, id = 0;
  // Blocks the second of the six drives, so the engine has one device open when its construction
  // fails and four it has not reached.
  ASSERT_EQ(OpenAlone("F:", &idF), 0u);  // the engine's shareable open of F fails
  Sent();
  u16 st = 0;
  {
    CIoEng eng(nullptr, &st, 1);
    EXPECT_EQ(st, eIoErrMci);
    EXPECT_EQ(Functions(Sent()), (std::vector<uint16_t>{0, 1, 2})) << "no slot is loaded";
    // The engine object still exists after its failed construction and holds E until its
    // destructor runs at the end of this block.
    EXPECT_EQ(OpenAlone("E:", &id), static_cast<MCIERROR>(MCIERR_MUST_USE_SHAREABLE)) << "E stays open";
    ASSERT_EQ(OpenAlone("G:", &id), 0u) << "nothing after F was opened";
    mciSendCommandA(id, MCI_CLOSE, 0, 0);
  }
  ASSERT_EQ(OpenAlone("E:", &id), 0u) << "the engine closed E when it went";
  mciSendCommandA(id, MCI_CLOSE, 0, 0);
  mciSendCommandA(idF, MCI_CLOSE, 0, 0);
  // With F free the same construction succeeds, and its devices go with it.
  {
    CIoEng eng(nullptr, &st, 1);
    EXPECT_EQ(st, 0);
  }
  // An exclusive open of each drive succeeds only if the engine has closed all six devices.
  for (const char* kszDrive : {"E:", "F:", "G:", "H:", "I:", "J:"}) {
    ASSERT_EQ(OpenAlone(kszDrive, &id), 0u) << kszDrive;
    mciSendCommandA(id, MCI_CLOSE, 0, 0);
  }
}

TEST_F(IoEng, SlotStatusOfADeviceOfMoreThanEightSlotsCoversTheFirstEight) {
  std::filesystem::copy_file(Disc("data2.iso"), Disc("data9.iso"));
  EditIni("slots = 6", "slots = 10");
  // Keeps the empty slot 5 and adds a disc in slot 9, beyond the eight slots that the status
  // covers.
  EditIni("slot 5 =", "slot 5 =\nslot 9 = data9.iso");
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 0);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(eng.CTotalSlots(), 10);
  ASSERT_EQ(eng.ELoadSlot(9, 0, &sub0), 0);
  Sent();
  int cur = -1;
  // Longer than the eight entries a call fills, so the pattern left in entries 8 to 11 shows that
  // nothing is written past them.
  u8 changed[12], present[12];
  std::memset(changed, 0x5A, sizeof changed);
  std::memset(present, 0x5A, sizeof present);
  ASSERT_EQ(eng.EGetSlotStatus(0, &cur, changed, present), 0);
  auto v = Sent();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].request, Bytes(Req(17, 20).U16(0, 0)));
  EXPECT_EQ(cur, 9) << "the current slot is reported whole";
  const u8 wantPresent[12] = {1, 1, 1, 1, 1, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(std::vector<u8>(present, present + 12), std::vector<u8>(wantPresent, wantPresent + 12))
      << "slots 0-7 only; slot 9's disc is not among them";
  for (int i = 8; i < 12; ++i) EXPECT_EQ(changed[i], 0x5A) << i;
}

TEST_F(IoEng, TheDriverHandleGoesWithTheEngine) {
  // Handles are taken lowest first: the handle a new open gets shows whether
  // any engine left one behind.
  auto NextHandle = [] {
    // The handle is closed again before it is returned, so the probe takes up no handle itself and
    // two calls give the same value if nothing was opened between them.
    HANDLE h = CreateFileA("c:\\next.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    return h;
  };
  HANDLE hBefore = NextHandle();
  u16 st = 0;
  for (int i = 0; i < 100; ++i) {
    // Alternates between engines without and with the MCI flag, so both kinds of construction and
    // destruction are covered.
    CIoEng eng(nullptr, &st, static_cast<u16>(i % 2));
    ASSERT_EQ(st, 0) << i;
  }
  // A construction that fails after opening the driver must give its handle back too; this is
  // tried at both of its first two requests.
  Fault("fn", 1, 1);
  { CIoEng eng(nullptr, &st, 0); }
  EXPECT_EQ(st, eIoErrRequest);
  Fault("fn", 0, 1);
  { CIoEng eng(nullptr, &st, 1); }
  EXPECT_EQ(st, eIoErrRequest);
  EXPECT_EQ(NextHandle(), hBefore);
}

// Carries the machine in and the report out through the void pointer of the wait callback, which
// captures nothing.
struct TProbeWait {
  const w95test::TempMachine* pm;
  std::string sOut;
};

// The directory the probe program reported, once it wrote its report and
// closed it ("" when it never did).
std::string ProbeDirectory(const w95test::TempMachine& m) {
  TProbeWait w{&m, ""};
  bool fDone = w95test::WaitFor(
      30000,
      [](void* pv) {
        auto* p = static_cast<TProbeWait*>(pv);
        std::string s = p->pm->ReadFile("c:\\probe.out");
        // The report counts as complete with its tick line and a final newline. An empty text
        // fails the first test, so back() is not reached for it.
        if (s.find("\ntick=") == std::string::npos || s.back() != '\n') return false;
        // Deleting also clears the report away, so the next launch can't be judged by an old one.
        if (!DeleteFileA("c:\\probe.out")) return false;  // still open in the program
        p->sOut = s;
        return true;
      },
      &w);
  if (!fDone) return "";
  size_t at = w.sOut.find("cwd=[");
  size_t end = w.sOut.find("]", at);
  // The 5 is the length of "cwd=[". For "cwd=[c:\work]" the bracket closes at 12, so 7 characters
  // from 5 give c:\work.
  return at == std::string::npos ? "" : w.sOut.substr(at + 5, end - at - 5);
}

TEST_F(IoEng, LaunchedProgramStartsInItsDirectoryAndTheCallersIsRestored) {
  ASSERT_TRUE(m.CopyProgram(W95PROBE_PATH, "c:\\tools\\probe.exe"));
  // The files are there for the directories that come into being with them; their content is not
  // used.
  ASSERT_TRUE(m.WriteFile("c:\\work\\sub\\keep.txt", "x"));
  ASSERT_TRUE(m.WriteFile("c:\\start\\keep.txt", "x"));
  ASSERT_TRUE(m.WriteFile("c:\\own\\keep.txt", "x"));
  std::filesystem::create_directories(m.Path("drives/d/ddir"));
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  struct {
    const char* kszCallerDrive;
    const char* kszCallerDir;
    const char* kszDir;
    const char* kszStartsIn;
  } rows[] = {
      {"c:", "\\start", "c:\\work\\sub", "c:\\work\\sub"},
      {"c:", "\\start", "d:\\ddir", "d:\\ddir"},
      {"c:", "\\start", "\\work", "c:\\work"},     // no drive: the current one
      {"c:", "\\start", "", "c:\\start"},           // nothing changes
      {"d:", "\\ddir", "c:", "c:\\own"},            // a drive alone keeps its own directory
      {"d:", "\\ddir", "C:\\WORK", "c:\\work"},
  };
  for (auto& r : rows) {
    // Each drive keeps its own current directory. Drive c: is put in \own first, so when the
    // caller then moves to d:, a launch into plain "c:" must start in c:\own. It also undoes what
    // the row before left on c:.
    ASSERT_TRUE(SetCurrentDir("c:", "\\own"));
    ASSERT_TRUE(SetCurrentDir(r.kszCallerDrive, r.kszCallerDir));
    EXPECT_EQ(eng.ELaunchProgram(r.kszDir, "c:\\tools\\probe.exe"), 0) << r.kszDir;
    std::string sDir = ProbeDirectory(m);
    // Compared without regard to case, as a directory given as C:\WORK may be reported in either
    // spelling.
    EXPECT_EQ(strcasecmp(sDir.c_str(), r.kszStartsIn), 0) << r.kszDir << " started in " << sDir;
    char drive[3], dir[260];
    ASSERT_TRUE(GetCurrentDrive(drive));
    ASSERT_TRUE(GetCurrentDir(dir));
    EXPECT_STREQ(drive, r.kszCallerDrive) << r.kszDir;
    EXPECT_STREQ(dir, r.kszCallerDir) << r.kszDir;
  }
}

TEST_F(IoEng, LauncherRestoresDriveAndDirectory) {
  ASSERT_TRUE(m.WriteFile("c:\\work\\sub\\keep.txt", "x"));
  ASSERT_TRUE(m.WriteFile("c:\\start\\keep.txt", "x"));
  std::filesystem::create_directories(m.Path("drives/d/ddir"));
  u16 st = 0;
  CIoEng eng(nullptr, &st, 0);
  ASSERT_TRUE(SetCurrentDir("c:", "\\start"));
  char drive[3], dir[260];
  struct {
    const char* kszDir;
    const char* kszCmd;
    u16 eWant;
  } rows[] = {
      {"c:\\work\\sub", "nothere.exe", keIoLaunchErrBase + 2},
      {"c:", "nothere.exe", keIoLaunchErrBase + 2},
      {"", "nothere.exe", keIoLaunchErrBase + 2},
      {"\\work", "nothere.exe", keIoLaunchErrBase + 2},
      {"c:\\missing", "nothere.exe", keIoLaunchErrBase + 3},
      {"d:\\missing", "nothere.exe", keIoLaunchErrBase + 3},  // the drive changed, the directory failed
      {"q:\\", "nothere.exe", keIoLaunchErrBase + 3},
  };
  for (auto& r : rows) {
    EXPECT_EQ(eng.ELaunchProgram(r.kszDir, r.kszCmd), r.eWant) << r.kszDir;
    ASSERT_TRUE(GetCurrentDrive(drive));
    ASSERT_TRUE(GetCurrentDir(dir));
    EXPECT_STREQ(drive, "c:") << r.kszDir;
    EXPECT_STREQ(dir, "\\start") << r.kszDir;
  }
}

// Loads into sub-units other than 0 (one drive per slot): function 4 and the
// table-of-contents reads after it name the sub-unit, and a player-mode
// engine loads the device's current slot into that slot's own sub-unit.
TEST_F(IoEng, LoadsIntoTheSubUnitOfASlot) {
  EditIni("mode = device", "mode = slot");
  EditIni("drives = E", "drives = E F G H I J");
  u16 st = 0;
  {
    CIoEng mgr(nullptr, &st, 0);
    ASSERT_EQ(st, 0);
    Sent();
    u16 sub = 3;
    ASSERT_EQ(mgr.ELoadSlot(3, 0, &sub), 0);
    auto v = Sent();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].request, Bytes(Req(4, 10).U16(0, 3).U16(6, 3).U16(8, 0)));
    EXPECT_EQ(v[1].request, Bytes(Req(6, 12).U16(4, 804).U16(10, 3)));
    EXPECT_EQ(sub, 3) << "read only";
    sub = 2;
    ASSERT_EQ(mgr.ELoadSlot(2, 0, &sub), 0) << "slot 2 becomes the device's current slot";
  }
  Sent();
  CIoEng eng(nullptr, &st, 1);
  ASSERT_EQ(st, 0);
  std::vector<std::pair<u16, u16>> loads;  // slot, sub-unit
  for (auto& r : Sent())
    if (r.request[0] == 4)
      loads.emplace_back(static_cast<u16>(r.request[4] | r.request[5] << 8),
                         static_cast<u16>(r.request[10] | r.request[11] << 8));
  EXPECT_EQ(loads, (std::vector<std::pair<u16, u16>>{{2, 2}})) << "the current slot into its own sub-unit";
}

// Play, stop and pause each forget that the driver reported play: a drive
// that then turns not ready no longer keeps the driver's position, and the
// MCI step fails.
TEST_F(IoEng, PlayStopAndPauseForgetThatTheDriverReportedPlay) {
  u16 st = 0, sub0 = 0;
  CIoEng eng(nullptr, &st, 1);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(eng.ELoadSlot(1, 0, &sub0), 0);
  struct {
    const char* kszOp;
    std::function<u16()> op;
  } rows[] = {
      {"play", [&] { return eng.EPlay(0, 0x000200, 0xFFFFFFFF); }},
      {"stop", [&] { return eng.EStop(0); }},
      {"pause", [&] { return eng.EPause(0); }},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.kszOp);
    ASSERT_TRUE(kebrcd3::ChangerClearFaults(&m_err));
    ASSERT_EQ(eng.EPlay(0, 0x000200, 0xFFFFFFFF), 0);
    W95ClockAdvance(500);
    u32 flags = 0, tt = 0, at = 0;
    u16 track = 0, ps = 0;
    ASSERT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), 0);
    ASSERT_EQ(ps, kePlayStatusPlaying) << "the driver reported play";
    ASSERT_EQ(r.op(), 0);
    Fault("nodisc", 'E', -1);
    EXPECT_EQ(eng.EGetAudioStatus(0, &flags, &track, &tt, &at, &ps), eIoErrMci);
  }
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&m_err));
  eng.EStop(0);
}

}  // namespace
