// The changer driver through CreateFileA and DeviceIoControl on the sample
// changer of a temporary machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>

#include <strings.h>
#include <sys/stat.h>

#include <w95/faults.h>

#include "changer_testing.h"
#include "config.h"
#include "disc.h"
#include "iso9660.h"

using namespace changertest;

namespace {

// Opens one driver handle for each test and wraps the common requests. The helpers report failure
// as false or as an empty vector, so tests can check refusals as well as successes.
class Driver : public SampleMachine {
 protected:
  void SetUp() override {
    // The changer has to be made first: on a machine without one the open fails with
    // ERROR_FILE_NOT_FOUND.
    SampleMachine::SetUp();
    h = OpenDriver();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, so h may still hold its initial invalid value.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Function 4 takes the slot at parameter offset 0 and the sub-unit at offset 6. False stands for
  // any refusal; tests that need the reason read the log.
  bool Load(uint16_t slot, uint16_t sub = 0) {
    Req r(4, 10);
    r.U16(0, slot).U16(6, sub);
    return InPlace(h, r);
  }
  // Returns as many bytes as the driver reports, or an empty vector when the request fails. The
  // 804 bytes are a 4-byte header and 100 entries of 8, enough for the 99 tracks a CD can have and
  // the lead-out.
  std::vector<uint8_t> Toc(uint16_t sub = 0) {
    Req r(6, 12);
    r.U16(4, 804).U16(10, sub);
    // The 0xEE filling keeps bytes the driver did not write from passing as plausible zeros.
    std::vector<uint8_t> buf(804, 0xEE);
    DWORD n = 0;
    if (!DeviceIoControl(h, 1, r.b, 81, buf.data(), 804, &n, nullptr)) return {};
    buf.resize(n);
    return buf;
  }
  // Reads one sector of 2048 bytes at a frame counted from the start of the disc, not of the
  // track. The caller's buffer must hold 2048 bytes.
  bool Sector(uint32_t frame, uint8_t* out, uint16_t sub = 0) {
    Req r(7, 8);
    r.U16(0, sub).U32(2, frame).U16(6, 1);
    return ToBuffer(h, r, out, 2048);
  }
  // In the returned request, the word at offset 2 is the device's current slot, bytes 4-11 are the
  // changed flags and bytes 12-19 the present flags. Asking clears the changed flags of the handle
  // used, so a second call on it reports only newer changes.
  Req SlotStatus(HANDLE hh, uint16_t dev = 0) {
    Req r(17, 20);
    r.U16(0, dev);
    EXPECT_TRUE(InPlace(hh, r));
    return r;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST(DriverOpen, NoChangerNoDriver) {
  w95test::TempMachine m;
  // Clears the error first, so that a code left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DriverOpen, MachineInitWithSampleMakesTheSampleChanger) {
  w95test::MachineOptions o;
  o.sample = true;
  w95test::TempMachine m(o);
  HANDLE h = OpenDriver();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Req r(17, 20);
  ASSERT_TRUE(InPlace(h, r));
  // The sample has six slots with discs in 0-4. Slot 5 is empty, and places 6 and 7 of the reply
  // have no slot behind them.
  const uint8_t present[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(r.P() + 12, r.P() + 20), std::vector<uint8_t>(present, present + 8));
  CloseHandle(h);
  char label[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_ONE");
}

TEST_F(Driver, IdentifyConfigurationAndDevice) {
  Req id(0, 7);
  ASSERT_TRUE(InPlace(h, id));
  EXPECT_EQ(id.R16(0), 0x0100);

  Req cfg(1, 34);
  cfg.U16(32, 1);  // the MCI flag is overwritten by the reply
  ASSERT_TRUE(InPlace(h, cfg));
  // The four words are the mode, the number of drives, of devices and of slots; drive numbers
  // follow, counted from A = 0, so E is 4. The bytes not listed are zero, which also proves that
  // the 1 put at offset 32 was overwritten.
  const uint8_t want[34] = {0, 0, 1, 0, 1, 0, 6, 0, 4 /* E: */};
  EXPECT_EQ(std::vector<uint8_t>(cfg.P(), cfg.P() + 34), std::vector<uint8_t>(want, want + 34));
  EXPECT_EQ(cfg.b[4 + 34], 0) << "nothing written beyond the reply";

  Req dev(2, 77);
  dev.U16(0, 0);
  ASSERT_TRUE(InPlace(h, dev));
  // The name starts at offset 7. Behind it are three words: slot count at 71, cartridges at 73 and
  // current slot at 75.
  EXPECT_STREQ(reinterpret_cast<char*>(dev.P() + 7), "Sample Changer");
  EXPECT_EQ(dev.R16(71), 6);
  EXPECT_EQ(dev.R16(73), 0);
  EXPECT_EQ(dev.R16(75), 0);

  // The sample has one device, number 0, so device 1 must be refused.
  Req none(2, 77);
  none.U16(0, 1);
  EXPECT_FALSE(InPlace(h, none));
}

TEST_F(Driver, LongDeviceNameFillsTheNameAreaWithItsTerminatorAt70) {
  std::string ini = m.Path("changer/changer.ini");
  // The inner scope closes the file before it is written again below.
  std::string text;
  {
    std::ifstream f(ini);
    text.assign(std::istreambuf_iterator<char>(f), {});
  }
  std::string name(70, 'N');
  size_t at = text.find("name = Sample Changer");
  // The 21 characters replaced are the whole of "name = Sample Changer". If the text were missing,
  // replace would throw and the test would fail here.
  text.replace(at, 21, "name = " + name);
  { std::ofstream(ini) << text; }
  Req dev(2, 77);
  // The handle was opened before the file changed, so this also shows that the driver takes the
  // new changer.ini without a new open.
  ASSERT_TRUE(InPlace(h, dev));
  // The name area runs from offset 7 to 70: 63 characters fill 7-69 and the terminator takes 70,
  // so the slot count at 71 stays intact.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dev.P() + 7)), std::string(63, 'N'));
  EXPECT_EQ(dev.P()[70], 0);
  EXPECT_EQ(dev.R16(71), 6);
  EXPECT_NE(kebrcd3::ChangerReport().find("longer than 63 characters"), std::string::npos);
}

// Every sample disc loads and reads back as the tools wrote it: its table of
// contents, and the volume descriptor of its data track, whose digest equals
// that of bytes 32768-34815 of the ISO file.
TEST_F(Driver, SampleDiscsReadBackAsWritten) {
  struct Case {
    uint16_t slot;
    std::vector<std::pair<bool, uint32_t>> tracks;  // audio?, start frame
    const char* kszIso;                             // file of the data track, or null
  } cases[] = {
      {0, {{false, 0}}, "data1.iso"},
      {1, {{true, 0}, {true, 225}, {true, 375}}, nullptr},
      {2, {{false, 0}}, "data2.iso"},
      {3, {{true, 0}, {true, 150}, {false, 225 + 11400}}, "mixed-data.iso"},
      {4, {{true, 0}, {true, 75}}, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE("slot " + std::to_string(c.slot));
    ASSERT_TRUE(Load(c.slot));
    // Function 3 gives the slot now in the drive as the word at offset 2.
    Req q(3, 10);
    ASSERT_TRUE(InPlace(h, q));
    EXPECT_EQ(q.R16(2), c.slot);
    std::vector<uint8_t> toc = Toc();
    // A 4-byte header, then 8 bytes for each track and for the lead-out. Slot 1 has three tracks,
    // so 4 + 8 * 4 = 36 bytes.
    ASSERT_EQ(toc.size(), 4 + 8 * (c.tracks.size() + 1));
    EXPECT_EQ(toc[2], 1);
    EXPECT_EQ(toc[3], c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const uint8_t* d = &toc[4 + 8 * i];
      // The low half of this byte tells audio (0) from data (4).
      EXPECT_EQ(d[1], c.tracks[i].first ? 0x10 : 0x14);
      EXPECT_EQ(d[2], i + 1);
      // Times are minutes, seconds and frames at 75 frames a second, and frame 0 is at 00:02:00,
      // hence the 150. The data track of slot 3 starts at 11625: 11625 + 150 = 11775, which is
      // 02:37:00.
      EXPECT_EQ(d[5] * 4500u + d[6] * 75u + d[7] - 150u, c.tracks[i].second);
    }
    EXPECT_EQ(toc[4 + 8 * c.tracks.size() + 2], 0xAA);
    uint8_t sec[2048];
    if (!c.kszIso) {
      EXPECT_FALSE(Sector(16, sec)) << "audio frames are no data sectors";
      continue;
    }
    // The volume descriptor is sector 16 of the data track, not of the disc. On slot 3 it is
    // therefore read at frame 11625 + 16 = 11641, while its place in the ISO file stays 16 * 2048
    // = 32768.
    uint32_t start = 0;
    for (auto& t : c.tracks)
      if (!t.first) start = t.second;
    ASSERT_TRUE(Sector(start + 16, sec));
    std::vector<uint8_t> want = FileBytes(Disc(c.kszIso), 32768, 2048);
    // Checked before the digests, since a missing or short ISO file gives fewer bytes.
    ASSERT_EQ(want.size(), 2048u);
    EXPECT_EQ(Md5Hex(sec, 2048), Md5Hex(want.data(), want.size()));
  }
  Req dev(2, 77);
  ASSERT_TRUE(InPlace(h, dev));
  EXPECT_EQ(dev.R16(75), 4) << "the device's current slot follows the load";
}

TEST_F(Driver, EmptySlotDoesNotLoadAndTheDriveKeepsItsDisc) {
  ASSERT_TRUE(Load(2));
  // Slot 5 exists but is empty. A refused load must leave the drive as it was, so the next request
  // still has to report slot 2.
  EXPECT_FALSE(Load(5));
  Req q(3, 10);
  ASSERT_TRUE(InPlace(h, q));
  EXPECT_EQ(q.R16(2), 2);
  EXPECT_FALSE(Load(6)) << "no slot 6";
  EXPECT_FALSE(Load(0, 1)) << "no sub-unit 1";
  // Both the load that worked and the one that failed leave a log line, and the failed one gives
  // its cause.
  std::string log = m.ReadLog("changer.log");
  EXPECT_NE(log.find("function 4 (load slot) slot 2 into sub-unit 0 (mci 0): ok"), std::string::npos) << log;
  EXPECT_NE(log.find("function 4 (load slot) slot 5 into sub-unit 0 (mci 0): no disc in the slot: failed"),
            std::string::npos)
      << log;
}

TEST_F(Driver, MalformedRequestsFail) {
  uint8_t out[2048];
  // Each row breaks one rule and names the error that must result. cbIn and cbOut are the lengths
  // passed to DeviceIoControl, which may differ from the parameter count inside the block.
  struct Case {
    const char* kszWhat;
    Req r;
    DWORD cbIn;
    DWORD cbOut;
    DWORD dwError;
  } cases[] = {
      {"unknown function", Req(5, 10), 81, 10, ERROR_INVALID_FUNCTION},
      {"wrong parameter count", Req(1, 33), 81, 34, ERROR_INVALID_PARAMETER},
      {"short block", Req(0, 7), 80, 7, ERROR_INVALID_PARAMETER},
      {"short in-place buffer", Req(2, 77), 81, 76, ERROR_INSUFFICIENT_BUFFER},
      {"two sectors", Req(7, 8).U16(6, 2), 81, 2048, ERROR_INVALID_PARAMETER},
      {"sector buffer too small", Req(7, 8).U16(6, 1), 81, 2047, ERROR_INVALID_PARAMETER},
      {"audio status without a buffer handle", Req(13, 8).U16(2, 16).U32(4, 0x7777), 81, 16,
       ERROR_INVALID_PARAMETER},
      {"descriptor without a buffer handle", Req(18, 14).U32(10, 0), 81, 0, ERROR_INVALID_PARAMETER},
      {"volume of a missing sub-unit", Req(14, 10).U16(0, 3), 81, 10, ERROR_INVALID_PARAMETER},
      {"slot status of a missing device", Req(17, 20).U16(0, 1), 81, 20, ERROR_INVALID_PARAMETER},
  };
  for (auto& c : cases) {
    DWORD n = 99;
    // Rows with up to 77 bytes of output use the parameter area, as an in-place request does. The
    // sector rows need the larger buffer, so that only the stated fault can fail them.
    void* pOut = c.cbOut <= 77 ? static_cast<void*>(c.r.P()) : static_cast<void*>(out);
    SetLastError(0);
    EXPECT_FALSE(DeviceIoControl(h, 1, c.r.b, c.cbIn, pOut, c.cbOut, &n, nullptr)) << c.kszWhat;
    EXPECT_EQ(GetLastError(), c.dwError) << c.kszWhat;
  }
  // A well-formed request under another control code must fail too, because the tests' working
  // requests go out under code 1.
  Req id(0, 7);
  DWORD n = 0;
  EXPECT_FALSE(DeviceIoControl(h, 2, id.b, 81, id.P(), 7, &n, nullptr)) << "control code 2";
}

TEST_F(Driver, ChangedBitsArePerHandleAndPresentBitsFollowTheDiscs) {
  // Opened before the swap, so both handles start from the same discs and each has the same news
  // to report.
  HANDLE h2 = OpenDriver();
  ASSERT_NE(h2, INVALID_HANDLE_VALUE);
  Req s = SlotStatus(h);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.P()[4 + i], 0) << "nothing changed since the open, slot " << i;
  const uint8_t present[8] = {1, 1, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(s.P() + 12, s.P() + 20), std::vector<uint8_t>(present, present + 8));

  std::string err;
  // Slot 5 was empty, so the swap moves the disc of slot 0 there. Both slots count as changed, and
  // the present flags trade places.
  ASSERT_TRUE(kebrcd3::ChangerSwap(0, 5, &err)) << err;
  s = SlotStatus(h);
  const uint8_t changed[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  const uint8_t present2[8] = {0, 1, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(s.P() + 4, s.P() + 12), std::vector<uint8_t>(changed, changed + 8));
  EXPECT_EQ(std::vector<uint8_t>(s.P() + 12, s.P() + 20), std::vector<uint8_t>(present2, present2 + 8));
  // The first report used up this handle's news, but not that of h2, which is asked only
  // afterwards.
  s = SlotStatus(h);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.P()[4 + i], 0) << "reported once, slot " << i;
  Req s2 = SlotStatus(h2);
  EXPECT_EQ(std::vector<uint8_t>(s2.P() + 4, s2.P() + 12), std::vector<uint8_t>(changed, changed + 8))
      << "the other handle still has its own news";
  CloseHandle(h2);
}

TEST_F(Driver, FaultsFailRequestsAsSet) {
  std::string err;
  // The arguments are the kind of fault, what it applies to and how often it strikes. For "fn" the
  // second is the function number, so 6 hits the table of contents.
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 6, 2, &err));
  EXPECT_TRUE(Toc().empty());
  EXPECT_TRUE(Toc().empty());
  EXPECT_FALSE(Toc().empty()) << "two failures, then reads work";

  // For "load" the number is a slot, and -1 keeps the fault until it is cleared. Loading slot 1
  // must still work in the meantime.
  ASSERT_TRUE(kebrcd3::ChangerSetFault("load", 2, -1, &err));
  EXPECT_FALSE(Load(2));
  EXPECT_FALSE(Load(2));
  EXPECT_TRUE(Load(1));
  // Here the target is a drive letter. The changer can still move discs, but reads from the drive
  // behave as if it were empty.
  ASSERT_TRUE(kebrcd3::ChangerSetFault("nodisc", 'E', -1, &err));
  EXPECT_TRUE(Load(0)) << "the load itself works";
  EXPECT_TRUE(Toc().empty());
  uint8_t sec[2048];
  EXPECT_FALSE(Sector(16, sec));
  ASSERT_TRUE(kebrcd3::ChangerClearFaults(&err));
  // Slot 2 still had its lasting load fault, so this load succeeds only because the faults were
  // cleared.
  EXPECT_TRUE(Load(2));
  EXPECT_FALSE(Toc().empty());
  // A count of 1 fails the next request and no more, so the same request sent again succeeds.
  ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 17, 1, &err));
  Req s(17, 20);
  EXPECT_FALSE(InPlace(h, s));
  EXPECT_TRUE(InPlace(h, s));
}

TEST_F(Driver, AudioPortsAndIdleAudioStatus) {
  Req v(14, 10);
  ASSERT_TRUE(InPlace(h, v));
  const uint8_t def[8] = {1, 255, 2, 255, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(v.P() + 2, v.P() + 10), std::vector<uint8_t>(def, def + 8));
  Req set(15, 10);
  const uint8_t ports[8] = {1, 10, 2, 200, 0, 30, 0, 255};
  std::memcpy(set.P() + 2, ports, 8);
  DWORD n = 0;
  // Function 15 has no reply and is sent without an output buffer.
  ASSERT_TRUE(DeviceIoControl(h, 1, set.b, 81, nullptr, 0, &n, nullptr));
  // Read back through a fresh request, so the bytes compared come from the driver and not from the
  // block that set them.
  Req v2(14, 10);
  ASSERT_TRUE(InPlace(h, v2));
  EXPECT_EQ(std::vector<uint8_t>(v2.P() + 2, v2.P() + 10), std::vector<uint8_t>(ports, ports + 8));

  ASSERT_TRUE(Load(1));
  uint8_t a[16];
  std::memset(a, 0xEE, sizeof a);
  // The request carries a 32-bit handle for the caller's buffer rather than its address. It must
  // be released after the request, and from then on it resolves to null.
  DWORD hb = W95DriverBufferHandle(a, sizeof a);
  Req st(13, 8);
  st.U16(2, 16).U32(4, hb);
  ASSERT_TRUE(ToBuffer(h, st, a, 16));
  W95DriverBufferRelease(hb);
  // 0x15 is the audio status for nothing to report: the disc is loaded but nothing has been
  // played. The position is then track 1 with its time bytes zero, which one OR checks together.
  EXPECT_EQ(a[1], 0x15);
  EXPECT_EQ(a[6], 1);
  EXPECT_EQ(a[8] | a[9] | a[10] | a[11], 0);
  EXPECT_EQ(W95DriverBufferResolve(hb, 1), nullptr) << "released";
}

TEST_F(Driver, ReplacementDescriptorIsTheDrivesLabelNotItsSectors) {
  ASSERT_TRUE(Load(0));
  char label[64] = {};
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_ONE");
  uint8_t pvd[2048], own[2048];
  ASSERT_TRUE(Sector(16, pvd));
  // A copy of the disc's own descriptor, kept to show later that sector reads do not return the
  // replacement.
  std::memcpy(own, pvd, 2048);
  // The volume identifier is the 32 bytes at offset 40, padded with blanks. The label read back
  // below comes without the padding.
  std::memcpy(pvd + 40, "Holiday Pictures                ", 32);
  DWORD hb = W95DriverBufferHandle(pvd, sizeof pvd);
  Req r(18, 14);
  r.U16(0, 0).U32(2, 16).U32(6, 0).U32(10, hb);
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(h, 1, r.b, 81, nullptr, 0, &n, nullptr));
  W95DriverBufferRelease(hb);
  std::memset(pvd, 0, sizeof pvd);  // the driver kept its own copy
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "Holiday Pictures");
  uint8_t again[2048];
  ASSERT_TRUE(Sector(16, again));
  EXPECT_EQ(std::memcmp(again, own, 2048), 0) << "sector reads keep the disc's own descriptor";
  // Another disc in the drive shows its own label. Loading slot 0 again brings the replacement
  // back without sending it a second time.
  ASSERT_TRUE(Load(2));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_TWO");
  ASSERT_TRUE(Load(0));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "Holiday Pictures") << "kept per slot";
  std::string err;
  // The two swaps put the same image back into slot 0, yet the replacement is gone: it belongs to
  // the disc's stay in the slot, not to the image. The drive shows the disc again without a new
  // load.
  ASSERT_TRUE(kebrcd3::ChangerSwap(0, 5, &err));
  ASSERT_TRUE(kebrcd3::ChangerSwap(0, 5, &err));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_ONE") << "a disc put in again is a new disc";
}

TEST_F(Driver, TheDriveShowsTheLoadedDiscReadOnly) {
  ASSERT_TRUE(Load(0));
  HANDLE f = CreateFileA("E:\\docs\\manual.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buf[128] = {};
  DWORD n = 0;
  // One byte less than the buffer is read, so the zeroed last byte ends the string.
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf - 1, &n, nullptr));
  CloseHandle(f);
  EXPECT_STREQ(buf, "Manual of the first sample disc.\r\n");
  // Creating a file must fail even though the name is free, since the drive is read-only.
  EXPECT_EQ(CreateFileA("E:\\NEW.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_CDROM));
  ASSERT_TRUE(Load(2));
  // INVALID_FILE_ATTRIBUTES has its bits set, the directory bit among them, so a zero here shows
  // both that the file exists and that it is no folder.
  EXPECT_EQ(GetFileAttributesA("E:\\DATA\\NUMBERS.TXT") & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // This folder was on the first disc; it must not linger after the second is loaded.
  EXPECT_EQ(GetFileAttributesA("E:\\DOCS"), INVALID_FILE_ATTRIBUTES);
  char label[64];
  // The data track of a mixed disc lies after its audio tracks.
  ASSERT_TRUE(Load(3));
  EXPECT_NE(GetFileAttributesA("E:\\EXTRAS.TXT"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_MIXED");
  // An audio disc shows no files.
  ASSERT_TRUE(Load(1));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "Audio CD");
  WIN32_FIND_DATAA fd;
  // On an audio disc the search itself fails, rather than succeeding with an empty list. The
  // handle is closed below only in case the check was wrong.
  HANDLE hf = FindFirstFileA("E:\\*.*", &fd);
  EXPECT_EQ(hf, INVALID_HANDLE_VALUE);
  if (hf != INVALID_HANDLE_VALUE) FindClose(hf);
  ASSERT_TRUE(Load(2));
  std::string err;
  // The open door makes the drive not ready and blocks loads, but the slot is not forgotten: after
  // the door closes the label is back without a new load.
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err));
  SetLastError(0);
  EXPECT_FALSE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_FALSE(Load(2)) << "no load through an open door";
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err));
  EXPECT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
}

// Two devices under each device mode: which sub-unit serves which slot, what
// the drive letters show, and slots counted globally and within a device.
TEST_F(Driver, DeviceModesAndTwoDevices) {
  // Slots count through both devices: 0-2 are Left's and 3-4 Right's, so global slot 4 is slot 1
  // of Right. Slot 2 has no disc.
  const char* kszDevices =
      "[device 0]\nname = Left\nslots = 3\nslot 0 = data1.iso\nslot 1 = audio1.cue\n"
      "[device 1]\nname = Right\nslots = 2\ncartridges = 1\nslot 0 = data2.iso\nslot 1 = audio2.cue\n";
  struct LoadCase {
    uint16_t slot, sub;
    bool ok;
  };
  // In device mode sub-unit n serves the slots of device n, so slot 3 loads into sub-unit 1 and
  // not 0. In slot mode sub-unit n serves slot n alone. In onedrive mode the one drive takes slots
  // of both devices: after loading slot 4 the current slots are 0 for Left and 1 for Right, and
  // slot 2 fails for want of a disc.
  struct Case {
    const char* kszChanger;
    std::vector<uint8_t> config;  // reply of function 1, bytes 0-12
    std::vector<LoadCase> loads;
    std::vector<std::pair<const char*, const char*>> labels;  // after the loads; null = not ready
    std::vector<uint16_t> current;                           // per device, after the loads
  } cases[] = {
      {"mode = device\ndrives = E F\n",
       {0, 0, 2, 0, 2, 0, 5, 0, 4, 5, 0, 0, 0},
       {{3, 1, true}, {3, 0, false}, {1, 0, true}, {4, 0, false}},
       {{"E:\\", "Audio CD"}, {"F:\\", "SAMPLE_DATA_TWO"}},
       {1, 0}},
      {"mode = slot\ndrives = E F G H I\n",
       {1, 0, 5, 0, 2, 0, 5, 0, 4, 5, 6, 7, 8},
       {{4, 4, true}, {4, 3, false}, {3, 3, true}},
       {{"E:\\", "SAMPLE_DATA_ONE"}, {"G:\\", nullptr}, {"H:\\", "SAMPLE_DATA_TWO"}, {"I:\\", "Audio CD"}},
       {0, 0}},
      {"mode = onedrive\ndrives = E\n",
       {2, 0, 1, 0, 2, 0, 5, 0, 4, 0, 0, 0, 0},
       {{4, 0, true}, {2, 0, false}},
       {{"E:\\", "Audio CD"}},
       {0, 1}},
  };
  std::string ini = m.Path("changer/changer.ini");
  for (auto& c : cases) {
    SCOPED_TRACE(c.kszChanger);
    // The state file remembers what the drives hold. It goes first, so that no case starts with
    // the slots loaded by the one before.
    std::remove(m.Path("changer/state").c_str());
    { std::ofstream(ini) << "[changer]\n" << c.kszChanger << kszDevices; }
    Req cfg(1, 34);
    ASSERT_TRUE(InPlace(h, cfg));
    EXPECT_EQ(std::vector<uint8_t>(cfg.P(), cfg.P() + 13), c.config);
    // The loads run in order, and the refused ones stand between or after good ones. The labels
    // checked next thus also show that a refusal left the drives alone.
    for (auto& l : c.loads) EXPECT_EQ(Load(l.slot, l.sub), l.ok) << "slot " << l.slot << " sub-unit " << l.sub;
    for (auto& [root, want] : c.labels) {
      char label[64] = {};
      BOOL ok = GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
      // A null label stands for a drive whose slot has no disc, such as G: in slot mode, which
      // belongs to the empty slot 2.
      if (!want) {
        EXPECT_FALSE(ok) << root;
        continue;
      }
      EXPECT_TRUE(ok) << root;
      EXPECT_STREQ(label, want) << root;
    }
    for (uint16_t d = 0; d < 2; ++d) {
      Req s = SlotStatus(h, d);
      // Counted within the device, not globally: in device mode global slot 3 was loaded, and
      // Right reports 0.
      EXPECT_EQ(s.R16(2), c.current[d]) << "device " << d;
      Req dev(2, 77);
      dev.U16(0, d);
      ASSERT_TRUE(InPlace(h, dev));
      EXPECT_EQ(dev.R16(75), c.current[d]) << "device " << d;
      // The slot and cartridge counts come from each device's own section. Left names no
      // cartridges and reports 0.
      EXPECT_EQ(dev.R16(71), d == 0 ? 3 : 2);
      EXPECT_EQ(dev.R16(73), d == 0 ? 0 : 1);
    }
  }
}

TEST_F(Driver, MalformedImagesAndLinesAreSlotsWithoutDisc) {
  { std::ofstream(Disc("bad.cue")) << "FILE \"bad.bin\" BINARY\n  TRACK 01 AUDIO\n  INDEX 01 00:00:99\n"; }
  { std::ofstream(Disc("short.iso")) << "not an image"; }
  // Put into changer.ini by hand: the tool refuses them.
  auto setSlot5 = [&](const std::string& disc) {
    std::string ini = m.Path("changer/changer.ini");
    std::ifstream in(ini, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The assertion leaves only this lambda, not the test, but it still marks the test as failed.
    ASSERT_TRUE(kebrcd3::SetSlotDisc(&text, 0, 5, disc));
    text += "; " + disc + "\n";  // a new size, so the change shows whatever the clock's grain
    std::ofstream(ini, std::ios::trunc) << text;
  };
  std::string err;
  // The cue sheet gives frame 99, while a second has frames 0-74. The message names the file and
  // its third line, where the bad time stands.
  EXPECT_FALSE(kebrcd3::ChangerInsert(5, "bad.cue", &err));
  EXPECT_NE(err.find("changer/discs/bad.cue:3: bad time '00:00:99'"), std::string::npos) << err;
  setSlot5("bad.cue");
  Req s = SlotStatus(h);
  EXPECT_EQ(s.P()[12 + 5], 0);
  // The slot had no disc before and has no usable one now, yet it counts as changed because its
  // line in changer.ini is new.
  EXPECT_EQ(s.P()[4 + 5], 1);
  EXPECT_FALSE(Load(5));
  setSlot5("short.iso");
  EXPECT_FALSE(Load(5));
  std::string report = kebrcd3::ChangerReport();
  EXPECT_NE(report.find("changer/discs/short.iso: not an ISO 9660 image"), std::string::npos) << report;
  setSlot5("bad.cue");
  report = kebrcd3::ChangerReport();
  EXPECT_NE(report.find("changer/discs/bad.cue:3: bad time '00:00:99'"), std::string::npos) << report;
  // An image that cannot be read still fills its slot. The slot has to be emptied with
  // ChangerRemove before another disc goes in.
  EXPECT_FALSE(kebrcd3::ChangerInsert(5, "data1.iso", &err)) << "the slot is full";
  EXPECT_FALSE(kebrcd3::ChangerInsert(9, "data1.iso", &err));
  EXPECT_NE(err.find("no slot 9"), std::string::npos);
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;

  // A slot line that leaves the discs folder is refused; the rest of the
  // changer goes on working.
  std::string ini = m.Path("changer/changer.ini");
  // The lines are counted before two bad ones are appended, so the reports are expected at cLines
  // + 1 and cLines + 2 whatever the file's length.
  int cLines = 0;
  {
    std::ifstream in(ini);
    for (std::string l; std::getline(in, l);) ++cLines;
  }
  { std::ofstream(ini, std::ios::app) << "slot 5 = ../../system.reg\nbogus line\n"; }
  s = SlotStatus(h);
  EXPECT_EQ(s.P()[12 + 5], 0);
  // Slot 0 keeps its disc, so the bad lines cost only what they name.
  EXPECT_EQ(s.P()[12 + 0], 1);
  report = kebrcd3::ChangerReport();
  std::string at = "changer/changer.ini:" + std::to_string(cLines + 1) + ": ";
  EXPECT_NE(report.find(at + "slot 5: '../../system.reg' must name an image"), std::string::npos) << report;
  at = "changer/changer.ini:" + std::to_string(cLines + 2) + ": ";
  EXPECT_NE(report.find(at + "expected KEY = VALUE"), std::string::npos) << report;
}

}  // namespace

namespace {

// A file that cannot be opened gives "unreadable", which no digest can equal, so a missing file
// shows up as a difference.
std::string FileMd5(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return f || f.eof() ? Md5Hex(v.data(), v.size()) : "unreadable";
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Every file under a folder with its digest, to see that nothing changed.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> t;
  // Keys are relative to the folder, and folders are entered as "dir", so a new empty folder makes
  // two trees differ as well.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir))
    t[std::filesystem::relative(e.path(), dir).string()] = e.is_regular_file() ? FileMd5(e.path().string()) : "dir";
  return t;
}

}  // namespace

// An insert is checked before anything is written: a full slot or an image
// the changer cannot read leaves changer/discs and changer.ini as they were,
// and an image whose name is taken by other bytes gets a folder of its own.
TEST_F(Driver, InsertNeverOverwritesAnImageAndRefusesWhatTheChangerCannotRead) {
  namespace fs = std::filesystem;
  // This folder lies outside the changer and holds three tests of naming: data1.iso with the bytes
  // of data2, again/data1.iso with the very bytes of data1, and copy.iso with those bytes under a
  // free name.
  std::string other = m.Path("other");
  fs::create_directories(other);
  fs::copy_file(Disc("data2.iso"), other + "/data1.iso");
  fs::create_directories(other + "/again");
  fs::copy_file(Disc("data1.iso"), other + "/again/data1.iso");
  fs::copy_file(Disc("data1.iso"), other + "/copy.iso");
  { std::ofstream(other + "/notes.txt") << "root:x:0:0:root:/root:/bin/sh\n"; }
  { std::ofstream(other + "/short.iso") << "not an image"; }
  // A mixed disc whose data file has another disc's bytes under the sample's name.
  for (const char* f : {"mixed.cue", "mixed-audio.bin"}) fs::copy_file(Disc(f), other + "/" + f);
  fs::copy_file(Disc("data2.iso"), other + "/mixed-data.iso");
  // Whole sectors without a volume descriptor: a data disc and the data track
  // of a mixed disc, from outside and already under changer/discs.
  const std::string kZeros(40 * 2048, '\0');
  { std::ofstream(other + "/zero.iso", std::ios::binary) << kZeros; }
  { std::ofstream(Disc("zero.iso"), std::ios::binary) << kZeros; }
  {
    std::string cue = ReadText(Disc("mixed.cue"));
    ASSERT_NE(cue.find("\"mixed-data.iso\""), std::string::npos) << cue;
    // The 16 characters are the file name with its quotes. The sheet stays valid and only its data
    // track points to the image of zeros, so any refusal must come from the track's contents.
    cue.replace(cue.find("\"mixed-data.iso\""), 16, "\"zero.iso\"");
    std::ofstream(other + "/blank.cue") << cue;
    std::ofstream(Disc("blank.cue")) << cue;
  }
  std::string ini = m.Path("changer/changer.ini");
  const std::string kDiscs = m.Path("changer/discs");
  // Taken after the bad images were put under changer/discs, so they are part of what must stay
  // unchanged.
  const auto kTree = Tree(kDiscs);
  const std::string kIni = ReadText(ini);

  // The rows cover a full slot, a slot that does not exist, images of the wrong type or content,
  // and relative paths that lead out of the discs folder. The message must contain the text in
  // why.
  struct Refused {
    int slot;
    std::string image, why;
  } refused[] = {
      {3, other + "/data1.iso", "slot 3 already holds mixed.cue"},
      {9, other + "/data1.iso", "no slot 9"},
      {5, other + "/notes.txt", "unknown image type"},
      {5, other + "/short.iso", "not an ISO 9660 image"},
      {5, other + "/zero.iso", "zero.iso: not an ISO 9660 image (no volume descriptor"},
      {5, other + "/blank.cue", "blank.cue: not an ISO 9660 image (no volume descriptor"},
      {5, "zero.iso", "changer/discs/zero.iso: not an ISO 9660 image (no volume descriptor"},
      {5, "blank.cue", "changer/discs/blank.cue: not an ISO 9660 image (no volume descriptor"},
      {5, "../../system.reg", "no image '../../system.reg'"},
      {5, "../changer.ini", "no image '../changer.ini'"},
  };
  std::string err;
  for (auto& r : refused) {
    SCOPED_TRACE(r.image);
    EXPECT_FALSE(kebrcd3::ChangerInsert(r.slot, r.image, &err));
    EXPECT_NE(err.find(r.why), std::string::npos) << err;
    // Checked after each refusal, so a half-done copy or a line written too early is blamed on the
    // right row.
    EXPECT_EQ(Tree(kDiscs), kTree);
    EXPECT_EQ(ReadText(ini), kIni);
  }
  EXPECT_FALSE(kebrcd3::ChangerRemove(5, &err)) << "slot 5 is empty";
  EXPECT_NE(err.find("slot 5 is empty"), std::string::npos) << err;

  char label[64];
  // The name data1.iso is taken by other bytes, so the new image goes to data1-2/data1.iso and the
  // old one stays. The loads below show that slot 0 still has the first disc and slot 5 the
  // second.
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, other + "/data1.iso", &err)) << err;
  EXPECT_EQ(FileMd5(Disc("data1.iso")), kTree.at("data1.iso"));
  EXPECT_EQ(FileMd5(Disc("data1-2/data1.iso")), kTree.at("data2.iso"));
  EXPECT_NE(ReadText(ini).find("slot 5 = data1-2/data1.iso\n"), std::string::npos) << ReadText(ini);
  ASSERT_TRUE(Load(0));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_ONE");
  ASSERT_TRUE(Load(5));
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "SAMPLE_DATA_TWO");

  // The very image under its own name is taken as it lies; a new image under a
  // free name is copied under that name.
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;
  // Name and bytes both match the image already there, so the slot line names that one and no
  // data1-3 folder appears, as checked at the end.
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, other + "/again/data1.iso", &err)) << err;
  EXPECT_NE(ReadText(ini).find("slot 5 = data1.iso\n"), std::string::npos);
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;
  // The bytes equal those of data1.iso, but the name is free, so the name decides and a separate
  // copy is made.
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, other + "/copy.iso", &err)) << err;
  EXPECT_NE(ReadText(ini).find("slot 5 = copy.iso\n"), std::string::npos);
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(4, &err)) << err;
  // The cue sheet and the audio file match the ones present, but the data file does not. The whole
  // set moves to mixed-2, because the sheet finds its files by name beside itself.
  ASSERT_TRUE(kebrcd3::ChangerInsert(4, other + "/mixed.cue", &err)) << err;
  EXPECT_NE(ReadText(ini).find("slot 4 = mixed-2/mixed.cue\n"), std::string::npos);
  EXPECT_EQ(FileMd5(Disc("mixed-data.iso")), kTree.at("mixed-data.iso"));
  EXPECT_EQ(FileMd5(Disc("mixed-2/mixed-data.iso")), kTree.at("data2.iso"));
  auto t = Tree(kDiscs);
  // Looking up a missing name gives an empty string, which differs from any digest, so deleted
  // images are caught too.
  for (auto& [name, md5] : kTree) EXPECT_EQ(t[name], md5) << name;
  EXPECT_EQ(t.count("data1-3"), 0u);
  // The seven are two entries for data1-2, four for mixed-2 and one for copy.iso. Copies stay even
  // though their slots were emptied again, since ChangerRemove does not delete images.
  EXPECT_EQ(t.size(), kTree.size() + 7) << "data1-2 with its image, mixed-2 with its three files, copy.iso";
}

// A damaged state file may give a drive audio without a slot; the drive
// shows neither.
TEST_F(Driver, ADriveWithoutASlotHasNoAudio) {
  // One value below the slots and one beyond them. Both must be read as no slot loaded.
  for (const char* slot : {"-1", "99"}) {
    SCOPED_TRACE(slot);
    {
      std::ofstream(m.Path("changer/state")) << "drive.0.slot=" << slot << "\ndrive.0.audio=17 0 120000 0 0 0\n";
    }
    std::string report = kebrcd3::ChangerReport();
    EXPECT_NE(report.find("Drive E: (sub-unit 0) no slot loaded, door closed\n"), std::string::npos) << report;
    Req r(13, 8);
    uint8_t pos[16] = {};
    DWORD hb = W95DriverBufferHandle(pos, 16);
    r.U16(0, 0).U16(2, 16).U32(4, hb);
    // The result is not checked, because either answer is acceptable. The buffer starts zeroed, so
    // a refused request also passes the check that the status is not 0x11, playing, which the
    // state file gives as 17.
    ToBuffer(h, r, pos, 16);
    W95DriverBufferRelease(hb);
    EXPECT_NE(pos[1], 0x11) << "audio status";
  }
}

// changer.ini that cannot be served: no program sees a changer, the machine's
// own drive stays its own, and mending the file brings the changer back.
TEST_F(Driver, ARefusedChangerIniIsNoChanger) {
  std::string ini = m.Path("changer/changer.ini");
  const std::string kIni = ReadText(ini);
  std::string bad = kIni;
  // The new text is as long as the old, so the comment line appended when the file is written is
  // what gives it a new size.
  bad.replace(bad.find("drives = E "), 11, "drives = C ");
  { std::ofstream(ini, std::ios::trunc) << bad << "; C is taken\n"; }
  EXPECT_EQ(OpenDriver(), INVALID_HANDLE_VALUE);
  Req cfg(1, 34);
  // The handle was opened while the changer was good, and it is not closed by the refusal: the
  // same handle works again once the file is mended.
  EXPECT_FALSE(InPlace(h, cfg)) << "an open handle's requests fail";
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  // With the changer refused, its drive letter is gone altogether, not merely without a disc.
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
  std::string report = kebrcd3::ChangerReport();
  EXPECT_NE(report.find("Changer refused"), std::string::npos) << report;
  EXPECT_NE(report.find("changer/changer.ini:6: drive C: is a drive of the machine"), std::string::npos) << report;
  std::string err;
  // Faults are kept in the changer's state, so setting and clearing them must fail as well while
  // the file is refused.
  EXPECT_FALSE(kebrcd3::ChangerSetFault("load", 2, -1, &err)) << "the state is not served";
  EXPECT_NE(err.find("changer.ini is refused"), std::string::npos) << err;
  EXPECT_FALSE(kebrcd3::ChangerClearFaults(&err));
  { std::ofstream(ini, std::ios::trunc) << kIni; }
  HANDLE again = OpenDriver();
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  if (again != INVALID_HANDLE_VALUE) CloseHandle(again);
  EXPECT_TRUE(InPlace(h, cfg));
  EXPECT_EQ(GetDriveTypeA("E:\\"), static_cast<UINT>(DRIVE_CDROM));
}

namespace {

// A tree with names that only Rock Ridge or Joliet keep: blanks, lower case,
// a name of 70 letters, eight levels, a hard link and a symbolic link.
const std::string kLong = std::string(70, 'L') + ".txt";
void NamesTree(const std::string& src) {
  namespace fs = std::filesystem;
  fs::create_directories(src + "/Mixed Case Folder");
  // Seven nested folders, with x.txt as the eighth level. That is within the depth ExtractIso
  // accepts.
  fs::create_directories(src + "/deep/1/2/3/4/5/6");
  std::ofstream(src + "/Read Me First.txt") << "hello\n";
  std::ofstream(src + "/Mixed Case Folder/notes.text") << "notes\n";
  std::ofstream(src + "/" + kLong) << "long\n";
  std::ofstream(src + "/deep/1/2/3/4/5/6/x.txt") << "deep\n";
  fs::create_hard_link(src + "/Read Me First.txt", src + "/hard.txt");
  // The target is relative, so the link is valid inside the tree. It must still be absent from
  // what is extracted.
  fs::create_symlink("Read Me First.txt", src + "/sym.txt");
}

// The paths below DIR, the list of unreadable parts aside.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.path().filename() != kebrcd3::kszUnreadableList)
      v.push_back(std::filesystem::relative(e.path(), dir).generic_string());
  std::sort(v.begin(), v.end());
  return v;
}

// The copy of an image's file tree as the drive makes it.
struct Copy {
  bool ok = false;
  std::vector<std::string> notes;
  std::string err;
  std::string Notes() const {
    std::string s;
    for (auto& n : notes) s += n + "\n";
    return s;
  }
};
Copy Extract(const std::string& iso, const std::string& out) {
  Copy c;
  kebrcd3::DiscImage disc;
  if (!disc.Open(iso, &c.err)) return c;
  c.ok = kebrcd3::ExtractIso(disc, 0, out, &c.notes, &c.err);
  return c;
}

// A folder of names one level in (60 letters each, 1 to N).
std::string LongFolders(int n) {
  std::string p;
  for (int i = 1; i <= n; ++i) p += (i > 1 ? "/" : "") + std::string(59, static_cast<char>('a' + i)) + std::to_string(i);
  return p;
}

}  // namespace

// The names a disc shows are its Joliet names, else its ISO 9660 names (the
// Rock Ridge names are not the machine's); files come with their bytes, hard
// links as files, symbolic links not at all (but for the empty file that the
// ISO 9660 tree of a Rock Ridge disc holds for one).
TEST(DiscFiles, JolietNamesWhereTheDiscHasThemElseIso9660Names) {
  w95test::TempMachine m;
  std::string src = m.Path("src");
  NamesTree(src);
  const std::vector<std::string> kTree = {"Mixed Case Folder", "Mixed Case Folder/notes.text", "Read Me First.txt",
                                          "deep", "deep/1", "deep/1/2", "deep/1/2/3", "deep/1/2/3/4", "deep/1/2/3/4/5",
                                          "deep/1/2/3/4/5/6", "deep/1/2/3/4/5/6/x.txt", "hard.txt"};
  struct Case {
    const char* kszOptions;
    const char* kszReadMe;
    size_t cLinkFiles;
  } cases[] = {
      {"-joliet on", "Read Me First.txt", 0},
      {"-rockridge on -joliet off", "READ_ME_FIRST.TXT", 1},
      {"-rockridge off -joliet on", "Read Me First.txt", 0},
      {"-rockridge off -joliet off", "READ_ME_FIRST.TXT", 0},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.kszOptions);
    std::string iso = m.Path("d" + std::to_string(i) + ".iso"), out = m.Path("out" + std::to_string(i++));
    ASSERT_TRUE(MakeIso(src, iso, c.kszOptions));
    Copy x = Extract(iso, out);
    ASSERT_TRUE(x.ok) << x.err;
    std::vector<std::string> names = Names(out);
    EXPECT_EQ(std::count(names.begin(), names.end(), kLong), 0) << "no Rock Ridge name";
    EXPECT_EQ(names.size(), kTree.size() + 1 + c.cLinkFiles) << "every file and folder, the long name";
    EXPECT_EQ(ReadText(out + "/" + c.kszReadMe), "hello\n");
    if (c.kszReadMe == kTree[2]) {
      names.erase(std::remove_if(names.begin(), names.end(), [](auto& n) { return n.rfind("LLLL", 0) == 0; }),
                  names.end());
      EXPECT_EQ(names, kTree);
      EXPECT_EQ(ReadText(out + "/hard.txt"), "hello\n");
      EXPECT_EQ(ReadText(out + "/deep/1/2/3/4/5/6/x.txt"), "deep\n");
    }
  }
}

// Names beyond ASCII (UCS-2 in Joliet) arrive as UTF-8 whatever the
// program's locale.
TEST(DiscFiles, NamesBeyondAsciiArriveAsUtf8) {
  w95test::TempMachine m;
  std::string src = m.Path("src");
  std::filesystem::create_directories(src);
  const std::string kName = "Gr\xc3\xbc\xc3\x9f" "e.txt";
  std::ofstream(src + "/" + kName) << "u";
  int i = 0;
  for (const char* options : {"-rockridge off -joliet on", "-joliet on"}) {
    SCOPED_TRACE(options);
    std::string iso = m.Path("u" + std::to_string(i) + ".iso"), out = m.Path("out" + std::to_string(i++));
    ASSERT_TRUE(MakeIso(src, iso, options));
    Copy x = Extract(iso, out);
    ASSERT_TRUE(x.ok) << x.err;
    EXPECT_EQ(Names(out), std::vector<std::string>{kName});
  }
}

// An entry the machine cannot show is left out and told, and the rest of
// the disc is shown: trees as deep as the machine's paths allow, a path
// longer than 259 characters left out with what lies under it.
TEST(DiscFiles, AnEntryLeftOutHidesNothingElse) {
  namespace fs = std::filesystem;
  w95test::TempMachine m;
  const std::string kDeep = "a/b/c/d/e/f/g/h/i/j/k/l";
  struct Case {
    const char* kszName;
    std::string cmd;                   // makes ISO from SRC, or xorriso's options ("-...")
    std::vector<std::string> files;    // made in the source tree
    std::vector<std::string> shown;    // expected below the copy, besides TOP.TXT and the folders
    std::vector<std::string> absent;
    const char* kszNote;               // a note that names what was left out
  } cases[] = {
      {"twelve levels, genisoimage", "genisoimage -quiet -R -J -o ISO SRC", {kDeep + "/deep.txt"},
       {kDeep + "/deep.txt"}, {}, nullptr},
      {"twelve levels, xorriso", "-joliet on", {kDeep + "/deep.txt"}, {kDeep + "/deep.txt"}, {}, nullptr},
      {"a path longer than 259 characters", "-joliet on -compliance joliet_long_paths",
       {LongFolders(4) + "/in.txt", LongFolders(5) + "/out.txt"},
       {LongFolders(4) + "/in.txt"}, {LongFolders(5), LongFolders(5) + "/out.txt"},
       "is left out: its path is longer than the machine allows"},
  };
  int i = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.kszName);
    std::string src = m.Path("src" + std::to_string(i)), iso = src + ".iso", out = m.Path("out" + std::to_string(i++));
    fs::create_directories(src);
    std::ofstream(src + "/TOP.TXT") << "top";
    for (auto& f : c.files) {
      fs::create_directories((fs::path(src) / f).parent_path());
      std::ofstream(src + "/" + f) << f;
    }
    if (c.cmd[0] == '-') {
      ASSERT_TRUE(MakeIso(src, iso, c.cmd));
    } else {
      std::string cmd = c.cmd;
      cmd.replace(cmd.find("ISO"), 3, "'" + iso + "'");
      cmd.replace(cmd.find("SRC"), 3, "'" + src + "'");
      ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
    }
    Copy x = Extract(iso, out);
    ASSERT_TRUE(x.ok) << x.err;
    EXPECT_EQ(ReadText(out + "/TOP.TXT"), "top");
    for (auto& f : c.shown) EXPECT_EQ(ReadText(out + "/" + f), f) << f;
    for (auto& f : c.absent) EXPECT_FALSE(fs::exists(out + "/" + f)) << f;
    if (c.kszNote)
      EXPECT_NE(x.Notes().find(c.kszNote), std::string::npos) << x.Notes();
    else
      EXPECT_EQ(x.Notes(), "");
  }
}

// Characters the machine cannot take in a name become '_', so no file of a
// disc is out of reach; two names that then agree keep the first.
TEST(DiscFiles, NamesTheMachineCannotHoldAreShownWithUnderscores) {
  namespace fs = std::filesystem;
  w95test::TempMachine m;
  std::string src = m.Path("src");
  fs::create_directories(src);
  const char* kNames[] = {"a:b.txt", "c*d.txt", "e?f.txt", "g\"h.txt", "i<j.txt", "k>l.txt", "m|n.txt",
                          "back\\slash.txt", "trail. .", "ctl\x01name.txt"};
  for (auto* n : kNames) std::ofstream(src + "/" + n) << n;
  std::string iso = m.Path("names.iso"), out = m.Path("out");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on"));
  Copy x = Extract(iso, out);
  ASSERT_TRUE(x.ok) << x.err;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a_b.txt", "back_slash.txt", "c_d.txt", "ctl_name.txt", "e_f.txt",
                                                  "g_h.txt", "i_j.txt", "k_l.txt", "m_n.txt", "trail"}));
  EXPECT_EQ(ReadText(out + "/i_j.txt"), "i<j.txt");
  EXPECT_EQ(x.Notes(), "");
}

// The machine's names do not differ by case alone: folders of one name in
// two cases show as one, and a second file of a name is left out and told
// (folders come first, so a file of a folder's name is the second); the
// rest is shown.
TEST(DiscFiles, NamesThatDifferOnlyInCaseGoToTheFirst) {
  namespace fs = std::filesystem;
  w95test::TempMachine m;
  std::string src = m.Path("src");
  for (const char* d : {"Foo", "foo", "BAR", "x"}) fs::create_directories(src + "/" + d);
  for (const char* f : {"Foo/a.txt", "foo/b.txt", "bar", "BAR/c.txt", "X.TXT", "x.txt", "top.txt"})
    std::ofstream(src + "/" + f) << f;
  std::string iso = m.Path("case.iso"), out = m.Path("out");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on"));
  Copy x = Extract(iso, out);
  ASSERT_TRUE(x.ok) << x.err;
  EXPECT_EQ(Names(out), (std::vector<std::string>{"BAR", "BAR/c.txt", "Foo", "Foo/a.txt", "Foo/b.txt", "X.TXT",
                                                  "top.txt", "x"}));
  EXPECT_EQ(ReadText(out + "/Foo/b.txt"), "foo/b.txt");
  EXPECT_EQ(x.Notes(), "'bar' is left out: a second entry of that name\n'x.txt' is left out: a second entry of that name\n");
}

// A file whose data lies past the end of a cut image keeps its size and
// what of it reads; the rest is listed as unreadable, and so are files of
// more data than twice the disc (one file under many hard links).
TEST(DiscFiles, WhatDoesNotReadIsListedAndSizesStay) {
  namespace fs = std::filesystem;
  w95test::TempMachine m;
  std::string src = m.Path("src");
  fs::create_directories(src);
  std::string big;
  for (uint32_t i = 0; i < 300000 / 4; ++i) {
    uint32_t v = i * 2654435761u;
    big.append(reinterpret_cast<const char*>(&v), 4);
  }
  std::ofstream(src + "/BIG.BIN", std::ios::binary) << big;
  std::ofstream(src + "/ZLAST.TXT") << "last";
  std::string iso = m.Path("cut.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on"));
  fs::resize_file(iso, 80 * 2048);  // the file's data starts before sector 80 and ends after it
  Copy x = Extract(iso, m.Path("out-cut"));
  ASSERT_TRUE(x.ok) << x.err;
  EXPECT_EQ(Names(m.Path("out-cut")), (std::vector<std::string>{"BIG.BIN", "ZLAST.TXT"}));
  EXPECT_EQ(fs::file_size(m.Path("out-cut/BIG.BIN")), 300000u);
  EXPECT_EQ(fs::file_size(m.Path("out-cut/ZLAST.TXT")), 4u);
  auto bad = kebrcd3::UnreadableRangesOf(m.Path("out-cut"), m.Path("out-cut/BIG.BIN"));
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_GT(bad[0].first, 0u);
  EXPECT_EQ(bad[0].first % 2048, 0u);
  EXPECT_EQ(bad[0].second, 300000u);
  EXPECT_EQ(ReadText(m.Path("out-cut/BIG.BIN")).substr(0, bad[0].first), big.substr(0, bad[0].first));
  EXPECT_EQ(kebrcd3::UnreadableRangesOf(m.Path("out-cut"), m.Path("out-cut/ZLAST.TXT")),
            (std::vector<std::pair<uint64_t, uint64_t>>{{0, 4}}));

  for (int i = 0; i < 6; ++i) fs::create_hard_link(src + "/BIG.BIN", src + "/link" + std::to_string(i) + ".bin");
  iso = m.Path("links.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on -padding 0"));
  ASSERT_LT(fs::file_size(iso) * 2, 7u * 300000) << "the tree is larger than twice the disc";
  x = Extract(iso, m.Path("out-links"));
  ASSERT_TRUE(x.ok) << x.err;
  EXPECT_NE(x.Notes().find("file tree larger than the disc"), std::string::npos) << x.Notes();
  EXPECT_EQ(Names(m.Path("out-links")).size(), 8u) << "every name is shown";
  int cUnreadable = 0;
  for (auto& n : Names(m.Path("out-links"))) {
    EXPECT_EQ(fs::file_size(m.Path("out-links/" + n)), n == "ZLAST.TXT" ? 4u : 300000u) << n;
    cUnreadable += !kebrcd3::UnreadableRangesOf(m.Path("out-links"), m.Path("out-links/" + n)).empty();
  }
  EXPECT_GT(cUnreadable, 0);
}

// A file recorded in two extents (two directory records of one name, the
// first flagged "not the last extent") is one file of both parts.
TEST(DiscFiles, AFileOfTwoExtentsIsOneFile) {
  namespace fs = std::filesystem;
  w95test::TempMachine m;
  std::string src = m.Path("src");
  fs::create_directories(src);
  std::ofstream(src + "/PARTA.BIN", std::ios::binary) << std::string(4096, 'A');
  std::ofstream(src + "/PARTB.BIN", std::ios::binary) << std::string(100, 'B');
  std::string iso = m.Path("multi.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-rockridge off -joliet off -padding 0"));
  std::fstream f(iso, std::ios::in | std::ios::out | std::ios::binary);
  uint8_t pvd[2048];
  f.seekg(16 * 2048);
  f.read(reinterpret_cast<char*>(pvd), 2048);
  auto le32 = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; };
  uint8_t dir[2048];
  f.seekg(static_cast<std::streamoff>(le32(pvd + 156 + 2)) * 2048);
  f.read(reinterpret_cast<char*>(dir), 2048);
  int cPatched = 0;
  for (size_t i = 0; i < 2048 && dir[i] != 0; i += dir[i]) {
    std::string name(reinterpret_cast<char*>(dir + i + 33), dir[i + 32]);
    if (name == "PARTA.BIN;1") dir[i + 25] |= 0x80, ++cPatched;
    if (name == "PARTB.BIN;1") std::memcpy(dir + i + 33, "PARTA", 5), ++cPatched;
  }
  ASSERT_EQ(cPatched, 2);
  f.seekp(static_cast<std::streamoff>(le32(pvd + 156 + 2)) * 2048);
  f.write(reinterpret_cast<char*>(dir), 2048);
  f.close();
  Copy x = Extract(iso, m.Path("out"));
  ASSERT_TRUE(x.ok) << x.err;
  EXPECT_EQ(Names(m.Path("out")), std::vector<std::string>{"PARTA.BIN"});
  EXPECT_EQ(ReadText(m.Path("out/PARTA.BIN")), std::string(4096, 'A') + std::string(100, 'B'));
}

// Through the drive: the loaded disc's long names as a program sees them; the
// label stays the primary volume identifier, which identifies the disc.
TEST_F(Driver, TheDriveShowsTheDiscsLongNames) {
  std::string src = m.Path("src");
  NamesTree(src);
  std::string iso = m.Path("names.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on -volid NAMES_DISC"));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, iso, &err)) << err;
  ASSERT_TRUE(Load(5));
  char label[64];
  ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, "NAMES_DISC");
  HANDLE f = CreateFileA("E:\\Mixed Case Folder\\notes.text", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buf[16] = {};
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(f, buf, sizeof buf - 1, &n, nullptr));
  CloseHandle(f);
  EXPECT_STREQ(buf, "notes\n");
  std::vector<std::string> root;
  WIN32_FIND_DATAA fd;
  HANDLE hf = FindFirstFileA("E:\\*", &fd);
  ASSERT_NE(hf, INVALID_HANDLE_VALUE);
  do root.push_back(fd.cFileName);
  while (FindNextFileA(hf, &fd));
  FindClose(hf);
  std::sort(root.begin(), root.end());
  root.erase(std::remove_if(root.begin(), root.end(), [](auto& s) { return s == "." || s == ".."; }), root.end());
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(root[0].rfind("LLLL", 0), 0u) << "the long name as Joliet holds it";
  root.erase(root.begin());
  EXPECT_EQ(root, (std::vector<std::string>{"Mixed Case Folder", "Read Me First.txt", "deep", "hard.txt"}));
}

namespace {

// The folders of changer/cache that hold discs' files (16 hex digits), and
// everything else there.
std::pair<std::vector<std::string>, std::vector<std::string>> CacheEntries(const std::string& cache) {
  std::pair<std::vector<std::string>, std::vector<std::string>> r;
  std::error_code ec;
  // With an error code the iterator does not throw when the folder is missing, and the result is
  // two empty lists.
  for (auto& e : std::filesystem::directory_iterator(cache, ec)) {
    std::string n = e.path().filename().string();
    bool key = n.size() == 16 && n.find_first_not_of("0123456789abcdef") == std::string::npos;
    (key ? r.first : r.second).push_back(n);
  }
  std::sort(r.first.begin(), r.first.end());
  std::sort(r.second.begin(), r.second.end());
  return r;
}

}  // namespace

// A disc whose image changed loses its copy in the cache when the next copy
// is made, and a disc that left the changer at once; so do leftovers of a
// program that ended while copying. The cache holds no more than the discs
// present.
TEST_F(Driver, TheCacheHoldsOnlyTheDiscsPresent) {
  namespace fs = std::filesystem;
  std::string cache = m.Path("changer/cache");
  ASSERT_TRUE(Load(0));
  ASSERT_NE(GetFileAttributesA("E:\\README.TXT"), INVALID_FILE_ATTRIBUTES);
  auto first = CacheEntries(cache).first;
  ASSERT_EQ(first.size(), 1u);
  // Left by a program that is gone (no such process id).
  fs::create_directories(cache + "/.tmp-0123456789abcdef-999999999/DOCS");
  fs::create_directories(cache + "/.old-0123456789abcdef-999999999");
  auto touch = [&](const char* disc, int hours) {
    fs::last_write_time(Disc(disc), fs::file_time_type::clock::now() + std::chrono::hours(hours));
  };
  touch("data1.iso", 1);
  ASSERT_NE(GetFileAttributesA("E:\\README.TXT"), INVALID_FILE_ATTRIBUTES);
  auto now = CacheEntries(cache);
  ASSERT_EQ(now.first.size(), 1u);
  EXPECT_NE(now.first, first) << "a new copy of the touched disc";
  for (auto& n : now.second) EXPECT_EQ(n.find("-999999999"), std::string::npos) << n;

  ASSERT_TRUE(Load(2));
  ASSERT_NE(GetFileAttributesA("E:\\README.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(CacheEntries(cache).first.size(), 2u) << "both discs are in the changer";
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  EXPECT_EQ(CacheEntries(cache).first, now.first) << "data2's copy goes with the disc at once";
  ASSERT_TRUE(Load(0));
  touch("data1.iso", 2);
  ASSERT_NE(GetFileAttributesA("E:\\README.TXT"), INVALID_FILE_ATTRIBUTES);
  now = CacheEntries(cache);
  EXPECT_EQ(now.first.size(), 1u) << "data2's copy went with the disc";
  EXPECT_EQ(now.second.size(), 1u) << "the lock file of the disc present";
}

namespace {

struct ReadResult {
  bool ok;
  DWORD dwError;
  std::string bytes;
};
ReadResult ReadMachineFile(const char* ksz, DWORD ib, DWORD cb) {
  HANDLE f = CreateFileA(ksz, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return {false, GetLastError(), ""};
  SetFilePointer(f, static_cast<LONG>(ib), nullptr, FILE_BEGIN);
  std::string buf(cb, '\0');
  DWORD n = 0;
  SetLastError(0);
  bool ok = ReadFile(f, buf.data(), cb, &n, nullptr) != FALSE;
  DWORD e = GetLastError();
  CloseHandle(f);
  buf.resize(n);
  return {ok, ok ? 0 : e, buf};
}

DWORD MachineFileSize(const char* ksz) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(ksz, &fd);
  if (h == INVALID_HANDLE_VALUE) return 0xFFFFFFFF;
  FindClose(h);
  return fd.nFileSizeLow;
}

}  // namespace

// Through the drive: a cut image's files keep their sizes, what reads reads,
// and a read of what does not fails as a bad sector's read does; such a file
// does not copy.
TEST_F(Driver, WhatADamagedDiscCannotGiveIsAReadError) {
  namespace fs = std::filesystem;
  std::string src = m.Path("src");
  fs::create_directories(src);
  std::string big;
  for (uint32_t i = 0; i < 300000 / 4; ++i) {
    uint32_t v = i * 2654435761u;
    big.append(reinterpret_cast<const char*>(&v), 4);
  }
  std::ofstream(src + "/BIG.BIN", std::ios::binary) << big;
  std::ofstream(src + "/ZLAST.TXT") << "last";
  std::string iso = m.Path("cut.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on -volid CUT_DISC"));
  fs::resize_file(iso, 80 * 2048);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, iso, &err)) << err;
  ASSERT_TRUE(Load(5));
  EXPECT_EQ(MachineFileSize("E:\\BIG.BIN"), 300000u);
  EXPECT_EQ(MachineFileSize("E:\\ZLAST.TXT"), 4u);
  struct {
    const char* kszFile;
    DWORD ib, cb;
    bool tOk;
  } rows[] = {
      {"E:\\BIG.BIN", 0, 4096, true},
      {"E:\\BIG.BIN", 0, 300000, false},
      {"E:\\BIG.BIN", 290000, 10000, false},
      {"E:\\ZLAST.TXT", 0, 4, false},
      {"E:\\ZLAST.TXT", 4, 10, true},  // at the end: nothing to read
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.kszFile) + " at " + std::to_string(r.ib));
    ReadResult got = ReadMachineFile(r.kszFile, r.ib, r.cb);
    EXPECT_EQ(got.ok, r.tOk);
    if (r.tOk)
      EXPECT_EQ(got.bytes, r.ib < big.size() && r.kszFile[3] == 'B' ? big.substr(r.ib, r.cb) : "");
    else
      EXPECT_EQ(got.dwError, static_cast<DWORD>(ERROR_CRC));
  }
  EXPECT_FALSE(CopyFileA("E:\\BIG.BIN", "C:\\big.bin", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
  EXPECT_TRUE(CopyFileA("E:\\ZLAST.TXT", "C:\\z.txt", FALSE) == FALSE);
}

// A copy the host cuts short (its disk full from the n-th write on, for
// every n) is never what the drive shows: the drive is not ready, and once
// the host has room again the next access shows the whole disc.
TEST_F(Driver, ACopyTheHostCutsShortIsNeverTheDisc) {
  namespace fs = std::filesystem;
  std::string src = m.Path("src");
  fs::create_directories(src + "/SUB");
  std::string multi;
  for (uint32_t i = 0; i < 1000000 / 4; ++i) {
    uint32_t v = i * 2246822519u + 1;
    multi.append(reinterpret_cast<const char*>(&v), 4);
  }
  std::ofstream(src + "/multi.bin", std::ios::binary) << multi;
  std::ofstream(src + "/SUB/later.txt") << "later";
  std::ofstream(src + "/zlast.txt") << "last";
  std::string iso = m.Path("full.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on -volid FULL_DISC"));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, iso, &err)) << err;
  ASSERT_TRUE(Load(5));
  SetErrorMode(SEM_FAILCRITICALERRORS);
  std::string cache = m.Path("changer/cache");
  auto whole = [&] {
    return MachineFileSize("E:\\multi.bin") == 1000000u && ReadMachineFile("E:\\multi.bin", 0, 1000000).bytes == multi &&
           ReadMachineFile("E:\\SUB\\later.txt", 0, 100).bytes == "later" &&
           ReadMachineFile("E:\\zlast.txt", 0, 100).bytes == "last";
  };
  bool tCut = true;
  for (int n = 0; tCut && n < 200; ++n) {
    SCOPED_TRACE("writes fail from the " + std::to_string(n) + "th on");
    fs::remove_all(cache);
    ASSERT_TRUE(W95FaultsAdd(("write:*\\changer\\cache\\*:-1:ENOSPC:skip=" + std::to_string(n)).c_str()));
    DWORD a = GetFileAttributesA("E:\\multi.bin");
    tCut = a == INVALID_FILE_ATTRIBUTES;
    if (tCut)
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    else
      EXPECT_TRUE(whole()) << "a copy the host let through is whole";
    W95FaultsClear();
    EXPECT_TRUE(whole()) << "the next access makes the copy again";
    for (auto& e : fs::directory_iterator(cache))
      EXPECT_EQ(e.path().filename().string().rfind(".tmp-", 0), std::string::npos) << e.path();
  }
  EXPECT_FALSE(tCut) << "some number of writes lets the copy through";
}

// Through the drive, an entry left out hides nothing else, and names from a
// disc go into log/changer.log escaped: a file name that holds a line break
// and a log line, ESC and BEL forges nothing.
TEST_F(Driver, NamesOfADiscCannotForgeLinesOfTheLog) {
  namespace fs = std::filesystem;
  std::string src = m.Path("src");
  // Left out (its path is too long), so the name is logged.
  const std::string kPlace = "xQ2273999 pid 1Z function 18 (label FORGED)Z okWV.txt";
  fs::create_directories(src + "/" + LongFolders(4));
  std::ofstream(src + "/" + LongFolders(4) + "/" + kPlace) << "x";
  std::ofstream(src + "/TOP.TXT") << "top";
  std::ofstream(src + "/a:b.txt") << "a:b";
  std::string iso = m.Path("forge.iso");
  ASSERT_TRUE(MakeIso(src, iso, "-joliet on -compliance joliet_long_paths -volid FORGE"));
  // The Joliet name (UCS-2, big-endian) gets the characters no writer puts there.
  std::string image = ReadText(iso), ucs;
  for (char c : kPlace) ucs += std::string(1, '\0') + c;
  size_t at = image.find(ucs);
  ASSERT_NE(at, std::string::npos);
  for (size_t i = 0; i < kPlace.size(); ++i) {
    char& c = image[at + 2 * i + 1];
    c = c == 'Q' ? '\n' : c == 'Z' ? ':' : c == 'W' ? '\x1b' : c == 'V' ? '\x07' : c;
  }
  std::ofstream(iso, std::ios::binary | std::ios::trunc) << image;
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, iso, &err)) << err;
  ASSERT_TRUE(Load(5));
  // The rest of the disc is there, under the names the machine can open.
  EXPECT_EQ(ReadMachineFile("E:\\TOP.TXT", 0, 10).bytes, "top");
  EXPECT_EQ(ReadMachineFile("E:\\a_b.txt", 0, 10).bytes, "a:b");
  std::string log = m.ReadLog("changer.log");
  EXPECT_NE(log.find("x\\n2273999 pid 1: function 18 (label FORGED): ok\\x1b\\x07.txt' is left out"), std::string::npos)
      << log;
  EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos);
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    size_t digits = line.find_first_not_of("0123456789");
    EXPECT_TRUE(digits > 0 && line.compare(digits, 5, " pid ") == 0) << line;
    EXPECT_EQ(line.find("(label FORGED): ok", 0) != std::string::npos && line.find("left out") == std::string::npos,
              false)
        << line;
  }
}

namespace {

// An audio disc of one track: SHEET naming DATA as the sheet writes it, the
// data file under its own name NAME with BYTE repeated.
void AudioDisc(const std::string& dir, const char* kszSheet, const char* kszData, const char* kszName, char byte) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/" + kszSheet) << "FILE \"" << kszData << "\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n";
  std::ofstream(dir + "/" + kszName, std::ios::binary) << std::string(2352 * 300, byte);
}

}  // namespace

// Insert takes every disc the system reads: standard identifiers in any
// case; CUE sheets whose names differ in case from their files, copied so
// that no sheet there finds another disc's file; sparse images kept sparse.
TEST_F(Driver, InsertTakesEveryDiscTheSystemReads) {
  namespace fs = std::filesystem;
  std::string err;
  // "cd001" and "Cd001": the engine identifies both.
  for (const char* id : {"cd001", "Cd001"}) {
    SCOPED_TRACE(id);
    std::string iso = m.Path(std::string("id-") + id + ".iso");
    std::string image = ReadText(Disc("data2.iso"));
    image.replace(16 * 2048 + 1, 5, id);
    std::ofstream(iso, std::ios::binary) << image;
    ASSERT_TRUE(kebrcd3::ChangerInsert(5, iso, &err)) << err;
    ASSERT_TRUE(Load(5));
    char label[64] = {};
    ASSERT_TRUE(GetVolumeInformationA("E:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_STREQ(label, "SAMPLE_DATA_TWO");
    ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;
  }

  // A sheet naming "Z.BIN" beside z.bin.
  AudioDisc(m.Path("r1"), "z.cue", "Z.BIN", "z.bin", 'z');
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, m.Path("r1/z.cue"), &err)) << err;
  ASSERT_TRUE(Load(5));
  EXPECT_EQ(ReadText(Disc("z.bin")), ReadText(m.Path("r1/z.bin")));
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;

  // x's sheet there names "TRACK.BIN" for track.bin; y brings its own
  // TRACK.BIN, another recording: a name taken in another case is taken.
  AudioDisc(m.Path("changer/discs"), "x.cue", "TRACK.BIN", "track.bin", 'x');
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, "x.cue", &err)) << err;
  AudioDisc(m.Path("r3"), "y.cue", "TRACK.BIN", "TRACK.BIN", 'y');
  ASSERT_TRUE(kebrcd3::ChangerRemove(4, &err)) << err;
  ASSERT_TRUE(kebrcd3::ChangerInsert(4, m.Path("r3/y.cue"), &err)) << err;
  EXPECT_FALSE(fs::exists(Disc("TRACK.BIN"))) << "nothing beside x's sheet answers it";
  EXPECT_EQ(ReadText(Disc("track.bin")), std::string(2352 * 300, 'x'));
  std::string report = kebrcd3::ChangerReport();
  EXPECT_NE(report.find("slot 4: y-2/y.cue"), std::string::npos) << report;
  EXPECT_NE(report.find("slot 5: x.cue"), std::string::npos) << report;
  ASSERT_TRUE(kebrcd3::ChangerRemove(5, &err)) << err;

  // A sparse image of 32 MB that holds a few sectors.
  std::string sparse = m.Path("sparse.iso");
  ASSERT_TRUE(MakeSparseIso(m.Path("sp"), sparse, 32u << 20));
  ASSERT_TRUE(kebrcd3::ChangerInsert(5, sparse, &err)) << err;
  struct stat st;
  ASSERT_EQ(::stat(Disc("sparse.iso").c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), 32u << 20);
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 4u << 20) << "the holes are kept";
  EXPECT_EQ(std::system(("cmp -s '" + Disc("sparse.iso") + "' '" + sparse + "'").c_str()), 0);
}

// A state that cannot be locked is said, not shown as an empty changer.
TEST_F(Driver, AReportWithoutTheStatesLockSaysWhy) {
  namespace fs = std::filesystem;
  fs::remove(m.Path("changer/state"));
  fs::create_directories(m.Path("changer/state"));
  bool tRefused = true;
  std::string err;
  EXPECT_EQ(kebrcd3::ChangerReport(&tRefused, &err), "");
  EXPECT_NE(err.find("the changer's state cannot be locked"), std::string::npos) << err;
  EXPECT_FALSE(tRefused);
}
