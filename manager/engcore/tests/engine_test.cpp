// The manager engine over the real parts: a temporary machine with the
// simulated changer (sample discs and changers written for a test), the
// catalogue in its record database, the registry.
#include <gtest/gtest.h>

#include <w95/faults.h>
#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DBENG.h"
#include "ERRMGR.h"
#include "IOENG.h"
#include "Mgreng.h"

namespace fs = std::filesystem;

namespace {

// Reaches the engine's protected members.
class CTestEng : public CManagerEng {
 public:
  using CManagerEng::CManagerEng;
  using CManagerEng::PRT_ECdTypeGetVolumeInfo;
  using CManagerEng::PRT_ISubUnitFmDrive;
  using CManagerEng::PRT_ReplaceCdromWithDrive;
  using CManagerEng::PRT_TUpdateIcon;
};

std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

void WriteHostFile(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// The volume key of bytes by an outside tool: md5sum's digest, each group of
// eight digits written byte-reversed.
std::string IndependentKey(const std::string& bytes) {
  std::string tmp = fs::temp_directory_path() / ("engkey" + std::to_string(::getpid()));
  WriteHostFile(tmp, bytes);
  std::string cmd = "md5sum " + tmp;
  FILE* p = popen(cmd.c_str(), "r");
  char ach[64] = {};
  if (p == nullptr || std::fgets(ach, sizeof(ach), p) == nullptr) ach[0] = 0;
  if (p) pclose(p);
  fs::remove(tmp);
  std::string hex(ach, 32), key;
  for (int w = 0; w < 4; w++)
    for (int b = 3; b >= 0; b--) key += hex.substr(8 * w + 2 * b, 2);
  return key;
}

// A test machine with a changer and the install directory as the current
// directory, where the catalogue files lie.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_EQ(kebrcd3::MakeSampleChanger(m_machine.Dir(), &err), 0) << err;
    CreateDirectoryA("c:\\zrcmgr95", nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\zrcmgr95"));
  }

  std::string Discs() const { return m_machine.Dir() + "/changer/discs/"; }
  void WriteIni(const std::string& text) { WriteHostFile(m_machine.Dir() + "/changer/changer.ini", text); }

  // A copy of the first sample ISO with another volume identifier (and so
  // another key), patched in its primary volume descriptor.
  std::string MakeIsoVariant(const std::string& name, const std::string& volId,
                             const char* kszSystem = nullptr, const char* kszApp = nullptr) {
    std::string iso = ReadHostFile(Discs() + "data1.iso");
    std::string field = volId;
    field.resize(32, ' ');
    iso.replace(32768 + 40, 32, field);
    if (kszSystem) {
      std::string s = kszSystem;
      s.resize(32, ' ');
      iso.replace(32768 + 8, 32, s);
    }
    if (kszApp) {
      std::string s = kszApp;
      s.resize(128, ' ');
      iso.replace(32768 + 574, 128, s);
    }
    WriteHostFile(Discs() + name, iso);
    return name;
  }

  // Number of records of a catalogue database.
  u16 CountRecords(u16 u16Db, u16 iIndex) {
    u16 e = 0;
    CDbSession s(&m_errMgr, u16Db, &e);
    if (e != 0) return 0;
    std::vector<char> rec(6400);
    u16 c = 0;
    for (u16 r = s.EGet(iIndex, rec.data()); r == 0; r = s.EGetNext(iIndex, rec.data())) c++;
    return c;
  }

  // Every volume record in key order.
  std::vector<CRecVol> Volumes() {
    std::vector<CRecVol> vols;
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    if (e != 0) return vols;
    CRecVol v;
    for (u16 r = s.EGet(keVolIdxKey, &v); r == 0; r = s.EGetNext(keVolIdxKey, &v)) vols.push_back(v);
    return vols;
  }

  // The volume record of a key; false when there is none.
  bool Volume(const char* kszKey, CRecVol* pVol) {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    return e == 0 && s.EGet(keVolIdxKey, pVol, kszKey) == 0;
  }

  // The volume record in a global slot; false when there is none.
  bool SlotVolume(u16 u16Slot, CRecVol* pVol) {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    return e == 0 && s.EGet(keVolIdxSlot, pVol, (u32)u16Slot) == 0;
  }

  // Replaces the volume record of a key by what fn makes of it.
  template <class F>
  bool EditVolume(const char* kszKey, F fn) {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    CRecVol v;
    if (e != 0 || s.EGet(keVolIdxKey, &v, kszKey) != 0) return false;
    fn(&v);
    return s.EWrite(keVolIdxKey, &v) == 0;
  }

  w95test::TempMachine m_machine;
  CErrorMgr m_errMgr{"ERROR.TXT", 0};
};

}  // namespace

namespace {

constexpr u16 kDriveE = 4;

const char kszTwoDevices[] =
    "[changer]\nmode = %s\ndrives = %s\n"
    "[device 0]\nname = Tower A\nslots = 6\ncartridges = 0\n"
    "slot 0 = data1.iso\nslot 1 = audio1.cue\n"
    "[device 1]\nname = Tower B\nslots = 4\ncartridges = 0\n"
    "slot 0 = data2.iso\n";

std::string TwoDevices(const char* kszMode, const char* kszDrives) {
  char ach[1024];
  std::snprintf(ach, sizeof(ach), kszTwoDevices, kszMode, kszDrives);
  return ach;
}

// ---- Construction ----

TEST_F(EngineTest, ManagerModeCreatesTheCatalogue) {
  u16 e = 0xEEEE;
  {
    CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(eng.CDevices(), 1);
  }
  for (const char* ksz : {"QXBAPP.DAT", "QXBVOL.DAT", "QXBCFG.DAT", "QXBTRACK.DAT", "QXBPLAY.DAT"})
    EXPECT_EQ(GetFileAttributesA(ksz) != INVALID_FILE_ATTRIBUTES, true) << ksz;
  // Player mode opens what exists and creates nothing: without the
  // playlists the status says so, and the device table is still there.
  ASSERT_TRUE(DeleteFileA("QXBPLAY.DAT"));
  CTestEng player(&m_errMgr, 0xFFFF, "", keModePlayer, &e);
  EXPECT_EQ(e, eCErrNoCatalogue);
  EXPECT_EQ(player.CDevices(), 1);
  zDevRec dev;
  EXPECT_EQ(player.EGetDevice(&dev, 0), 0);
  EXPECT_EQ(GetFileAttributesA("QXBPLAY.DAT"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(EngineTest, WithoutAChangerNothingIsServed) {
  fs::remove(m_machine.Dir() + "/changer/changer.ini");
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  EXPECT_EQ(e, eMErrNoChanger);
  EXPECT_EQ(eng.CDevices(), 0);
  zDevRec dev;
  EXPECT_EQ(eng.EGetDevice(&dev, 0), eMErrBadDevice);
  u16 u16Drive = 77;
  EXPECT_NE(eng.EMount("0123456789abcdef0123456789abcdef", 1, &u16Drive), 0);
  EXPECT_EQ(u16Drive, 77);
  EXPECT_NE(eng.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(eng.EPlay(kDriveE, 0x00FFFFFF, 0xFFFFFFFF), eMErrNotChangerDrive);
}

// ---- Devices and slots ----

TEST_F(EngineTest, GlobalSlotsOfTwoDevices) {
  WriteIni(TwoDevices("device", "E F"));
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  ASSERT_EQ(eng.CDevices(), 2);
  EXPECT_EQ(eng.IDeviceFirstSlot(0), 0);
  EXPECT_EQ(eng.IDeviceFirstSlot(1), 6);
  struct {
    u16 g, dev, inDev;
  } kaCases[] = {{0, 0, 0}, {5, 0, 5}, {6, 1, 0}, {7, 1, 1}, {9, 1, 3}, {10, 0xFFFF, 0xFFFF}};
  for (const auto& c : kaCases) {
    EXPECT_EQ(eng.IDeviceFmSlot(c.g), c.dev) << c.g;
    EXPECT_EQ(eng.IDeviceSlotFmGlobalSlot(c.g), c.inDev) << c.g;
  }
  EXPECT_EQ(eng.IDeviceSlotFmGlobalSlot(0xFFFF), 0xFFFF);

  zDevRec dev;
  std::memset(&dev, 0x5A, sizeof(dev));
  zDevRec untouched = dev;
  EXPECT_EQ(eng.EGetDevice(&dev, 2), eMErrBadDevice);
  EXPECT_EQ(std::memcmp(&dev, &untouched, sizeof(dev)), 0);
  ASSERT_EQ(eng.EGetDevice(&dev, 1), 0);
  EXPECT_STREQ(dev.achName, "Tower B");
  EXPECT_EQ(dev.u32cSlots, 4u);
}

TEST_F(EngineTest, DrivesBySlotInEachDeviceMode) {
  // E=4 F=5 ... ; C: (2) is no changer drive.
  struct {
    const char* kszMode;
    const char* kszDrives;
    u16 u16Mode;
    u16 au16DriveOfSlot[4];  // slots 0, 5, 6, 9
    u16 au16FirstDrive[2];   // devices 0 and 1
  } kaCases[] = {
      {"device", "E F", 0, {4, 4, 5, 5}, {4, 5}},
      {"slot", "E F G H I J K L M N", 1, {4, 9, 10, 13}, {4, 10}},
      {"onedrive", "E", 2, {4, 4, 4, 4}, {4, 4}},
  };
  for (const auto& c : kaCases) {
    SCOPED_TRACE(c.kszMode);
    WriteIni(TwoDevices(c.kszMode, c.kszDrives));
    u16 e = 0;
    CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
    ASSERT_EQ(e, 0);
    EXPECT_EQ(eng.EGetDeviceMode(), c.u16Mode);
    const u16 kau16Slots[4] = {0, 5, 6, 9};
    for (int i = 0; i < 4; i++) EXPECT_EQ(eng.NDriveFmSlot(kau16Slots[i]), c.au16DriveOfSlot[i]) << i;
    EXPECT_EQ(eng.NGetDeviceFirstDrive(0), c.au16FirstDrive[0]);
    EXPECT_EQ(eng.NGetDeviceFirstDrive(1), c.au16FirstDrive[1]);
    EXPECT_EQ(eng.PRT_ISubUnitFmDrive(4), 0);
    EXPECT_EQ(eng.PRT_ISubUnitFmDrive(2), 0xFFFF);
    EXPECT_EQ(eng.ChGetDriveLetter(0), 'E');
    EXPECT_EQ(eng.ChGetDriveLetter(30), 0);  // no such sub-unit: no letter
    EXPECT_EQ(eng.IGetCurrentSlot(2), 0xFFFF);
  }
}

TEST_F(EngineTest, TwoSubUnitsOnOneDriveFindTheLowerOne) {
  WriteIni("[changer]\nmode = slot\ndrives = F F\n[device 0]\nname = Twin\nslots = 2\nslot 0 = data1.iso\n");
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  EXPECT_EQ(eng.PRT_ISubUnitFmDrive(5), 0);
  EXPECT_EQ(eng.NDriveFmSlot(1), 5);
}

TEST_F(EngineTest, CurrentSlotOfADrive) {
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  u16 au16Slots[] = {2};
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, au16Slots, 1), 0);
  EXPECT_EQ(eng.IGetCurrentSlot(kDriveE), 2);
  int nCurrent = -1;
  u8 au8Changed[8], au8Present[8];
  ASSERT_EQ(eng.EGetSlotStatus(0, &nCurrent, au8Changed, au8Present), 0);
  EXPECT_EQ(nCurrent, 2);
  EXPECT_NE(au8Present[0], 0);
  EXPECT_EQ(au8Present[5], 0);  // the sample's empty slot
}

// ---- Identification of the discs in the changer ----

TEST_F(EngineTest, IdentifiesEveryKindOfSampleDisc) {
  MakeIsoVariant("padded.iso", "SIXLET");
  MakeIsoVariant("mixedcase.iso", "Holiday Pics 99");
  MakeIsoVariant("photo.iso", "PHOTOS", "CDI/RTOS", "KODAK/PCD");
  WriteIni(
      "[changer]\nmode = device\ndrives = E\n[device 0]\nname = Sample Changer\nslots = 8\n"
      "slot 0 = data1.iso\nslot 1 = audio1.cue\nslot 2 = data2.iso\nslot 3 = mixed.cue\n"
      "slot 4 = padded.iso\nslot 5 = mixedcase.iso\nslot 6 = photo.iso\n");
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  std::string iso1 = ReadHostFile(Discs() + "data1.iso");
  struct {
    u16 u16Slot;
    const char* kszImage;  // a data disc's ISO image, else null
    u32 u32Type;
    const char* kszVolId;
    u32 cData, cAudio;
  } kaCases[] = {
      {0, "data1.iso", keCdTypeIso9660, "SAMPLE_DATA_ONE", 1, 0},
      {1, nullptr, keCdTypeAudio, "Audio CD", 0, 3},
      {2, "data2.iso", keCdTypeIso9660, "SAMPLE_DATA_TWO", 1, 0},
      {3, nullptr, keCdTypeEnhanced, "SAMPLE_MIXED", 1, 2},
      {4, "padded.iso", keCdTypeIso9660, "SIXLET", 1, 0},
      {5, "mixedcase.iso", keCdTypeIso9660, "Holiday Pics 99", 1, 0},
      {6, "photo.iso", keCdTypePhotoCd, "PHOTOS", 1, 0},
  };
  for (const auto& c : kaCases) {
    SCOPED_TRACE(c.u16Slot);
    u16 u16iSubUnit = 0;
    CRecVol vol;
    u8 au8Descriptor[2048];
    u32 u32DataStart = 0xDEAD;
    // The engine's own load: a scan of one slot puts it into the drive.
    u16 au16Slot[] = {c.u16Slot};
    ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, au16Slot, 1), 0);
    ASSERT_EQ(eng.PRT_ECdTypeGetVolumeInfo(&vol, u16iSubUnit, 0, &u32DataStart, au8Descriptor), 0);
    EXPECT_EQ(vol.u32CdType, c.u32Type);
    EXPECT_STREQ(vol.achVolId, c.kszVolId);
    EXPECT_STREQ(vol.achAlias, c.kszVolId);
    EXPECT_EQ(vol.u32cDataTracks, c.cData);
    EXPECT_EQ(vol.u32cAudioTracks, c.cAudio);
    EXPECT_EQ(std::strlen(vol.achKey), 32u);
    if (c.kszImage != nullptr) {
      // The key of a data disc: bytes 32768-34815 of its image.
      std::string image = ReadHostFile(Discs() + c.kszImage);
      EXPECT_EQ(vol.achKey, IndependentKey(image.substr(32768, 2048)));
      EXPECT_EQ(u32DataStart, 0u);
      EXPECT_EQ(std::memcmp(au8Descriptor, image.data() + 32768, 2048), 0);
    }
    if (c.u16Slot == 0) {
      // 17 May 1996, 14:30:25.
      EXPECT_EQ(vol.u32Date, 16u << 25 | 5u << 21 | 17u << 16 | 14u << 11 | 30u << 5 | 12u);
      const u8* pu8Size = reinterpret_cast<const u8*>(iso1.data()) + 32768 + 80;
      EXPECT_EQ(vol.u32cSectors, (u32)(pu8Size[0] | pu8Size[1] << 8 | pu8Size[2] << 16 | pu8Size[3] << 24));
      EXPECT_GT(vol.u32cSectors, 16u);
    }
  }
}

TEST_F(EngineTest, AudioDiscKeyIsTheDigestOfItsTableOfContents) {
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  u16 au16Slot[] = {1};
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, au16Slot, 1), 0);
  CRecVol vol;
  ASSERT_TRUE(SlotVolume(1, &vol));
  // The table of contents as the driver gives it, through an I/O engine of
  // the test's own.
  u16 eIo = 0;
  int iScratch = 0;
  CIoEng io(&iScratch, &eIo, 0);
  ASSERT_EQ(eIo, 0);
  u8 au8Toc[804] = {};
  ASSERT_EQ(io.EReadToc(0, 0, 0, 804, au8Toc, 0xFFFF, 0xFFFFFFFF), 0);
  size_t cbLen = (size_t)(au8Toc[0] << 8 | au8Toc[1]);
  EXPECT_EQ(cbLen, 2u + 8 * 4);  // three tracks and the lead-out
  EXPECT_EQ(vol.achKey, IndependentKey(std::string((const char*)au8Toc, cbLen)));
  EXPECT_EQ(vol.u32CdType, keCdTypeAudio);
  EXPECT_EQ(vol.u32Date, 0u);
  EXPECT_EQ(vol.u32cSectors, 0u);

  // Its track records: "Track n", each ending one frame before the next.
  u16 eT = 0;
  CDbSession tracks(&m_errMgr, keDbTrack, &eT);
  ASSERT_EQ(eT, 0);
  CRecTrack t;
  std::vector<CRecTrack> a;
  for (u16 r = tracks.EGetNearest(0, &t, vol.achKey); r == 0 && std::strncmp(t.achVolKey, vol.achKey, 32) == 0;
       r = tracks.EGetNext(0, &t))
    a.push_back(t);
  ASSERT_EQ(a.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    char achTitle[16];
    std::snprintf(achTitle, sizeof(achTitle), "Track %d", (int)i + 1);
    EXPECT_STREQ(a[i].achTitle, achTitle);
    const u8* p = au8Toc + 4 + 8 * i;
    EXPECT_EQ(a[i].u32rbStart, (u32)(p[5] << 16 | p[6] << 8 | p[7]));
    const u8* n = p + 8;
    int iNext = n[5] * 4500 + n[6] * 75 + n[7] - 1;  // the frame before the next start
    EXPECT_EQ(a[i].u32rbEnd, (u32)((iNext / 4500) << 16 | (iNext / 75 % 60) << 8 | iNext % 75));
  }
  // A title the player changed survives a rescan.
  CRecTrack renamed = a[0];
  tracks.EGet(0, &t, (std::string(vol.achKey) + "001").c_str());
  std::strcpy(renamed.achTitle, "Overture");
  ASSERT_EQ(tracks.EWrite(0, &renamed), 0);
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, au16Slot, 1), 0);
  ASSERT_EQ(tracks.EGet(0, &t, (std::string(vol.achKey) + "001").c_str()), 0);
  EXPECT_STREQ(t.achTitle, "Overture");
}

}  // namespace

namespace {

// Function numbers of the driver requests recorded since TraceStart.
std::vector<int> TracedFunctions() {
  std::vector<int> a;
  for (const auto& r : kebrcd3::TraceTake())
    if (r.request.size() >= 2) a.push_back(r.request[0] | r.request[1] << 8);
  return a;
}

std::string DriveLabel(char chDrive) {
  char achRoot[] = "?:\\";
  achRoot[0] = chDrive;
  char achLabel[64] = {};
  if (!GetVolumeInformationA(achRoot, achLabel, sizeof(achLabel), nullptr, nullptr, nullptr, nullptr, 0))
    return "<none>";
  return achLabel;
}

// An engine over the sample changer, scanned whole.
class MountTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    u16 e = 0;
    m_pEng = std::make_unique<CTestEng>(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(m_pEng->EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_TRUE(SlotVolume(0, &m_data1));
    ASSERT_TRUE(SlotVolume(1, &m_audio1));
    ASSERT_TRUE(SlotVolume(2, &m_data2));
  }
  std::unique_ptr<CTestEng> m_pEng;
  CRecVol m_data1, m_audio1, m_data2;
};

TEST_F(MountTest, VerifiedMountLoadsChecksAndRelabels) {
  ASSERT_TRUE(EditVolume(m_data1.achKey, [](CRecVol* p) { std::strcpy(p->achAlias, "Games"); }));
  u16 u16Drive = 0;
  kebrcd3::TraceStart();
  ASSERT_EQ(m_pEng->EMount(m_data1.achKey, 1, &u16Drive), 0);
  std::vector<int> aFns = TracedFunctions();
  kebrcd3::TraceStop();
  EXPECT_EQ(u16Drive, kDriveE);
  // Load, its table-of-contents read, identification (table of contents and
  // the descriptor), then the label override.
  EXPECT_EQ(aFns, (std::vector<int>{4, 6, 6, 7, 18}));
  EXPECT_EQ(m_pEng->IGetCurrentSlot(kDriveE), 0);
  EXPECT_EQ(DriveLabel('E'), "Games");

  // Mounting the volume that is in the drive already does it all again, and
  // the label follows the user's new name.
  ASSERT_TRUE(EditVolume(m_data1.achKey, [](CRecVol* p) { std::strcpy(p->achAlias, "Games Two"); }));
  kebrcd3::TraceStart();
  ASSERT_EQ(m_pEng->EMount(m_data1.achKey, 0, &u16Drive), 0);
  EXPECT_EQ(TracedFunctions(), (std::vector<int>{4, 6, 6, 7, 18}));
  kebrcd3::TraceStop();
  EXPECT_EQ(DriveLabel('E'), "Games Two");
}

TEST_F(MountTest, KeysCompareWithoutCaseAndAudioDiscsKeepTheirLabel) {
  std::string upper = m_data2.achKey;
  for (char& ch : upper) ch = (char)std::toupper((unsigned char)ch);
  // The lookup uses the caller's key as given.
  u16 u16Drive = 0;
  EXPECT_EQ(m_pEng->EMount(upper.c_str(), 1, &u16Drive), eCErrNotFound);

  kebrcd3::TraceStart();
  ASSERT_EQ(m_pEng->EMount(m_audio1.achKey, 1, &u16Drive), 0);
  std::vector<int> aFns = TracedFunctions();
  kebrcd3::TraceStop();
  EXPECT_EQ(aFns, (std::vector<int>{4, 6, 6}));  // no descriptor, no override
}

TEST_F(MountTest, FailureRows) {
  // A record whose slot is gone from the changer (an older configuration or
  // an edited file) is not in the changer: nothing is loaded and the load
  // does not assert.
  CRecVol stale = m_data2;
  std::strcpy(stale.achKey, "00000000000000000000000000000001");
  stale.u32GlobalSlot = 57;
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    ASSERT_EQ(s.EInsert(&stale), 0);
  }
  std::string err;
  // Slot 4 (audio2) is out, its record says so.
  CRecVol out;
  ASSERT_TRUE(SlotVolume(4, &out));
  ASSERT_TRUE(EditVolume(out.achKey, [](CRecVol* p) { p->u32GlobalSlot = 0xFFFF; }));

  struct {
    const char* kszName;
    std::string key;
    std::function<void()> prepare;
    u16 eResult;
    std::vector<int> aFns;  // driver requests of the mount
  } kaCases[] = {
      {"no such volume", "ffffffffffffffffffffffffffffffff", [] {}, eCErrNotFound, {}},
      {"not in the changer", out.achKey, [] {}, eCErrNotInChanger, {}},
      {"stale slot", stale.achKey, [] {}, eCErrNotInChanger, {}},
      {"slot does not load",
       m_data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSetFault("load", 0, 1, &err)) << err; },
       eMErrMountFailed,
       {4}},
      {"disc not identified",
       m_data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSetFault("fn", 7, 5, &err)) << err; },
       eMErrMountFailed,
       {4, 6, 6, 7, 7, 7, 7, 7}},
      {"another disc in the slot",
       m_data1.achKey,
       [&] { ASSERT_TRUE(kebrcd3::ChangerSwap(0, 2, &err)) << err; },
       eCErrWrongDisc,
       {4, 6, 6, 7}},
  };
  for (auto& c : kaCases) {
    SCOPED_TRACE(c.kszName);
    c.prepare();
    int cAsserts = m_machine.AssertCount();
    u16 u16Drive = 99;
    kebrcd3::TraceStart();
    EXPECT_EQ(m_pEng->EMount(c.key.c_str(), 1, &u16Drive), c.eResult);
    EXPECT_EQ(TracedFunctions(), c.aFns);
    kebrcd3::TraceStop();
    EXPECT_EQ(u16Drive, 99);  // written only for a verified disc
    EXPECT_EQ(m_machine.AssertCount(), cAsserts);
    kebrcd3::ChangerClearFaults(&err);
  }
}

TEST_F(MountTest, CatalogueUnavailable) {
  m_pEng.reset();
  ASSERT_TRUE(DeleteFileA("QXBVOL.DAT"));
  u16 e = 0;
  // Player mode does not create the files again.
  CTestEng player(&m_errMgr, 0xFFFF, "", keModePlayer, &e);
  EXPECT_EQ(e, eCErrNoCatalogue);
  u16 u16Drive = 99;
  kebrcd3::TraceStart();
  EXPECT_EQ(player.EMount(m_data1.achKey, 1, &u16Drive), eCErrUnavailable);
  // Only what the player-mode start-up of the I/O engine did, nothing of the mount.
  EXPECT_EQ(TracedFunctions(), std::vector<int>{});
  kebrcd3::TraceStop();
  EXPECT_EQ(u16Drive, 99);
  EXPECT_NE(player.EScan(nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(MountTest, EjectLooksTheVolumeUpOnly) {
  kebrcd3::TraceStart();
  EXPECT_EQ(m_pEng->EEject(m_data1.achKey, 0), 0);
  EXPECT_EQ(m_pEng->EEject("ffffffffffffffffffffffffffffffff", 0), eCErrNotFound);
  EXPECT_EQ(TracedFunctions(), std::vector<int>{});
  kebrcd3::TraceStop();
}

TEST_F(MountTest, LaunchMountsThenStartsTheCommand) {
  // An application without a command but with its start flag: mounted with
  // a removal notice, nothing started.
  u16 e = 0;
  CDbSession apps(&m_errMgr, keDbApp, &e);
  ASSERT_EQ(e, 0);
  CRecApp app;
  ASSERT_EQ(apps.EGetNearest(keAppIdxVolName, &app, m_data1.achKey), 0);
  app.u32tLaunch = 1;
  app.achCommand[0] = 0;
  ASSERT_EQ(apps.EWrite(keAppIdxVolName, &app), 0);
  CRecApp written;
  ASSERT_EQ(apps.EGetNearest(keAppIdxVolName, &written, m_data1.achKey), 0);
  u16 u16Drive = 0;
  EXPECT_EQ(m_pEng->ELaunch(written.u32AppId, &u16Drive), 0);
  EXPECT_EQ(u16Drive, kDriveE);
  EXPECT_EQ(m_pEng->ELaunch(12345, &u16Drive), eCErrNotFound);
}

TEST_F(EngineTest, CdromBecomesTheDriveAndIconsNeedAProgram) {
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  struct {
    const char* kszSource;
    u16 u16Drive;
    const char* kszExpected;
  } kaCases[] = {
      {"CDROM:\\setup.exe /dir CDROM:\\data", 3, "D:\\setup.exe /dir D:\\data"},
      {"cdrom:\\setup.exe", 3, "cdrom:\\setup.exe"},
      {"CDROM:", 4, "E:"},
      {"CDROMCDROM::", 4, "CDROME::"},
      {"", 4, ""},
  };
  for (const auto& c : kaCases) {
    char achSource[64], achDest[64];
    std::strcpy(achSource, c.kszSource);
    eng.PRT_ReplaceCdromWithDrive(achDest, achSource, c.u16Drive);
    EXPECT_STREQ(achDest, c.kszExpected) << c.kszSource;
  }
  CRecApp app;
  for (const char* ksz : {"CDROM:", "cdrom:", "c:\\nothing\\here.exe /x"}) {
    char ach[64];
    std::strcpy(ach, ksz);
    EXPECT_FALSE(eng.PRT_TUpdateIcon(&app, ach)) << ksz;
  }
}

TEST_F(EngineTest, IconsComeFromProgramFilesThatExist) {
  ASSERT_TRUE(m_machine.WriteFile("c:\\zrcmgr95\\setup.exe", "MZ"));
  ASSERT_TRUE(m_machine.WriteFile("c:\\zrcmgr95\\readme.txt", "text"));
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  // A long command whose program name ends within the 263 characters read.
  std::string sLong = "c:\\zrcmgr95\\setup.exe " + std::string(300, 'x');
  struct {
    std::string sCommand;
    bool tIcon;
  } kaCases[] = {
      {"c:\\zrcmgr95\\setup.exe /x", true},
      {"C:\\ZRCMGR95\\SETUP.EXE", true},
      {sLong, true},
      {"c:\\zrcmgr95\\readme.txt", false},
      {"c:\\zrcmgr95 \\setup.exe", false},  // the folder before the blank
  };
  CRecApp app;
  for (const auto& c : kaCases) {
    std::vector<char> ach(c.sCommand.begin(), c.sCommand.end());
    ach.push_back(0);
    EXPECT_EQ(eng.PRT_TUpdateIcon(&app, ach.data()) != FALSE, c.tIcon) << c.sCommand.substr(0, 40);
    // The command is read, never changed.
    EXPECT_EQ(std::string(ach.data()), c.sCommand);
  }
}

}  // namespace

namespace {

// What the scan's callbacks saw.
struct ScanLog {
  std::vector<std::pair<u16, u16>> aProgress;  // phase, count
  std::vector<std::string> aVolumes;           // "type|volid|device|slot"
  std::vector<std::string> aCartridges;        // device names
  const char* kszAlias = nullptr;              // what the volume callback writes, or null
  const char* kszCartName = nullptr;           // what the cartridge callback writes, or null
  u32 u32Value1 = 0xFFFFFFFF, u32Value2 = 0xFFFFFFFF;
};
ScanLog* g_pScanLog = nullptr;

extern "C" int OnProgress(u16 u16Phase, void* pv) {
  g_pScanLog->aProgress.push_back({u16Phase, *static_cast<u16*>(pv)});
  return 0;
}
extern "C" int OnVolume(u16 u16Type, const char* kszVolId, const char* kszDev, u16 u16Slot, char* szAlias,
                        u32* pu32V1, u32* pu32V2) {
  g_pScanLog->aVolumes.push_back(std::to_string(u16Type) + "|" + kszVolId + "|" + kszDev + "|" +
                                 std::to_string(u16Slot) + "|" + szAlias);
  EXPECT_EQ(*pu32V1, 0xFFFFFFFFu);
  EXPECT_EQ(*pu32V2, 0xFFFFFFFFu);
  if (g_pScanLog->kszAlias) std::strcpy(szAlias, g_pScanLog->kszAlias);
  *pu32V1 = g_pScanLog->u32Value1;
  *pu32V2 = g_pScanLog->u32Value2;
  return 0;
}
extern "C" int OnCartridge(const char* kszDev, char* szName) {
  g_pScanLog->aCartridges.push_back(kszDev);
  EXPECT_STREQ(szName, "New Cartridge");
  if (g_pScanLog->kszCartName) std::strcpy(szName, g_pScanLog->kszCartName);
  return 0;
}

class ScanTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_pScanLog = &m_log;
  }
  void TearDown() override { g_pScanLog = nullptr; }

  std::unique_ptr<CTestEng> Engine(u16 tMode = keModeManager) {
    u16 e = 0;
    auto p = std::make_unique<CTestEng>(&m_errMgr, 0xFFFF, ".\\", tMode, &e);
    EXPECT_EQ(e, 0);
    return p;
  }
  u16 Scan(CTestEng* pEng, std::vector<u16> aSlots, bool tAll = false) {
    return pEng->EScan(&OnProgress, &OnVolume, &OnCartridge, tAll ? nullptr : aSlots.data(), (u16)aSlots.size());
  }
  std::vector<CRecApp> Apps() {
    std::vector<CRecApp> a;
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbApp, &e);
    CRecApp app;
    for (u16 r = s.EGet(keAppIdxId, &app); e == 0 && r == 0; r = s.EGetNext(keAppIdxId, &app)) a.push_back(app);
    return a;
  }
  // Four applications for the icon refresh, in the catalogue the engine
  // created: two due for a refresh, one whose program has no icon, one
  // already current.
  void InsertIconApps() {
    struct {
      u32 u32Id;
      const char* kszCommand;
      u32 u32DcInfo1, u32DcInfo2;
    } kaApps[] = {
        {100, "c:\\zrcmgr95\\app.exe /go", 0, 0},  // refreshed
        {200, "c:\\zrcmgr95\\gone.exe", 0, 0},     // no icon
        {300, "c:\\zrcmgr95\\app.exe", 7, 8},      // already current
        {400, "c:\\zrcmgr95\\app.exe", 7, 0},      // refreshed
    };
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbApp, &e);
    ASSERT_EQ(e, 0);
    for (const auto& a : kaApps) {
      CRecApp app;
      std::snprintf(app.achVolKey, sizeof(app.achVolKey), "key%u", a.u32Id);
      std::snprintf(app.achName, sizeof(app.achName), "App %u", a.u32Id);
      std::strcpy(app.achCommand, a.kszCommand);
      app.u32AppId = a.u32Id;
      app.u32DcInfo1 = a.u32DcInfo1;
      app.u32DcInfo2 = a.u32DcInfo2;
      ASSERT_EQ(s.EInsert(&app), 0);
    }
  }
  // The application records are byte for byte those read before.
  void ExpectAppsAsBefore(const std::vector<CRecApp>& aBefore) {
    std::vector<CRecApp> aAfter = Apps();
    ASSERT_EQ(aAfter.size(), aBefore.size());
    for (size_t i = 0; i < aBefore.size(); i++)
      EXPECT_EQ(std::memcmp(&aBefore[i], &aAfter[i], sizeof(CRecApp)), 0) << aBefore[i].u32AppId;
  }
  bool AppOf(const char* kszVolKey, CRecApp* pApp) {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbApp, &e);
    return e == 0 && s.EGetNearest(keAppIdxVolName, pApp, kszVolKey) == 0;
  }

  ScanLog m_log;
};

TEST_F(ScanTest, FullScanOfLooseDiscsThenADiscTakenOut) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  std::vector<std::pair<u16, u16>> aExpected = {{0, 6}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}};
  EXPECT_EQ(m_log.aProgress, aExpected);
  // The five discs are new; the empty slot 5 gives no record.
  ASSERT_EQ(m_log.aVolumes.size(), 5u);
  EXPECT_EQ(m_log.aVolumes[0], "1|SAMPLE_DATA_ONE|Sample Changer|1|SAMPLE_DATA_ONE");
  EXPECT_EQ(m_log.aVolumes[1], "4|Audio CD|Sample Changer|2|Audio CD");
  EXPECT_EQ(m_log.aVolumes[3], "5|SAMPLE_MIXED|Sample Changer|4|SAMPLE_MIXED");
  EXPECT_TRUE(m_log.aCartridges.empty());
  std::vector<CRecVol> vols = Volumes();
  ASSERT_EQ(vols.size(), 5u);
  for (const CRecVol& v : vols) {
    EXPECT_STREQ(v.achCartName, "Current CDs");
    EXPECT_EQ(v.u32CartId, (u32)keCartIdCurrentCds);
    EXPECT_EQ(v.u32iDevice, 0u);
    EXPECT_LT(v.u32GlobalSlot, 5u);
    EXPECT_EQ(v.u32Flags, 1u);
  }
  // One application per disc, each with an id of its own although the
  // machine's clock stands still.
  std::vector<CRecApp> apps = Apps();
  ASSERT_EQ(apps.size(), 5u);
  for (size_t i = 1; i < apps.size(); i++) EXPECT_GT(apps[i].u32AppId, apps[i - 1].u32AppId);
  for (const CRecApp& a : apps) {
    EXPECT_EQ(a.achCommand[0], 0);
    EXPECT_EQ(a.u32tLaunch, 0u);
    EXPECT_EQ(a.u32ScanValue1, 0xFFFFFFFFu);
    EXPECT_EQ(a.u32ScanValue2, 0xFFFFFFFFu);
    CRecVol v;
    ASSERT_TRUE(Volume(a.achVolKey, &v));
    EXPECT_STREQ(a.achName, v.achAlias);
  }
  EXPECT_EQ(CountRecords(keDbTrack, 0), 3 + 2 + 2);

  // Slot 2's disc taken out: its record leaves the changer for "Available CDs".
  CRecVol data2;
  ASSERT_TRUE(SlotVolume(2, &data2));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerRemove(2, &err)) << err;
  m_log = ScanLog();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  EXPECT_TRUE(m_log.aVolumes.empty());  // nothing new
  CRecVol v;
  ASSERT_TRUE(Volume(data2.achKey, &v));
  EXPECT_EQ(v.u32GlobalSlot, 0xFFFFu);
  EXPECT_EQ(v.u32iDevice, 0xFFFFu);
  EXPECT_STREQ(v.achCartName, "Available CDs");
  EXPECT_EQ(v.u32CartId, (u32)keCartIdAvailableCds);
  EXPECT_EQ(Volumes().size(), 5u);
  EXPECT_EQ(Apps().size(), 5u);
  EXPECT_EQ(CountRecords(keDbTrack, 0), 7);
}

TEST_F(ScanTest, KnownDiscKeepsItsNameAndFlagInItsNewPlace) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  CRecVol data1;
  ASSERT_TRUE(SlotVolume(0, &data1));
  ASSERT_TRUE(EditVolume(data1.achKey, [](CRecVol* p) {
    std::strcpy(p->achAlias, "My Games");
    p->u32Flags = 0;
  }));
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerSwap(0, 2, &err)) << err;
  // One slot at a time, as the tray program does at start.
  for (u16 u16Slot = 0; u16Slot < 6; u16Slot++) ASSERT_EQ(Scan(pEng.get(), {u16Slot}), 0);
  CRecVol v;
  ASSERT_TRUE(Volume(data1.achKey, &v));
  EXPECT_STREQ(v.achAlias, "My Games");
  EXPECT_EQ(v.u32Flags, 0u);
  EXPECT_EQ(v.u32GlobalSlot, 2u);
  EXPECT_EQ(v.u32iDevice, 0u);
  EXPECT_EQ(Volumes().size(), 5u);
  EXPECT_EQ(Apps().size(), 5u);
}

TEST_F(ScanTest, NamesOfNewDiscs) {
  MakeIsoVariant("noid.iso", "");
  MakeIsoVariant("photo.iso", "", "RTOS", "PCD");
  MakeIsoVariant("long.iso", "LONGNAME");
  WriteIni("[changer]\nmode = device\ndrives = E\n[device 0]\nname = Sample Changer\nslots = 4\n"
           "slot 0 = noid.iso\nslot 1 = photo.iso\nslot 2 = audio1.cue\nslot 3 = long.iso\n");
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {0, 1, 2}), 0);
  CRecVol v;
  ASSERT_TRUE(SlotVolume(0, &v));
  EXPECT_STREQ(v.achAlias, "Data CD");
  EXPECT_STREQ(v.achVolId, "");
  ASSERT_TRUE(SlotVolume(1, &v));
  EXPECT_STREQ(v.achAlias, "Photo CD");
  ASSERT_TRUE(SlotVolume(2, &v));
  EXPECT_STREQ(v.achAlias, "Audio CD");

  // The callback's name and values go into the records; a name longer than
  // the field is cut to 35 characters.
  m_log.kszAlias = "A name far longer than the thirty-five characters of its field";
  m_log.u32Value1 = 7;
  m_log.u32Value2 = 9;
  ASSERT_EQ(Scan(pEng.get(), {3}), 0);
  ASSERT_TRUE(SlotVolume(3, &v));
  EXPECT_EQ(std::string(v.achAlias), std::string(m_log.kszAlias, 35));
  CRecApp app;
  ASSERT_TRUE(AppOf(v.achKey, &app));
  EXPECT_EQ(std::string(app.achName), std::string(m_log.kszAlias, 35));
  EXPECT_EQ(app.u32ScanValue1, 7u);
  EXPECT_EQ(app.u32ScanValue2, 9u);
}

TEST_F(ScanTest, ApplicationTemplatesFromTheSettings) {
  auto pEng = Engine();
  {
    u16 e = 0;
    CDbSession cfg(&m_errMgr, keDbCfg, &e);
    ASSERT_EQ(e, 0);
    CRecCfg tpl;
    CRecApp* pTpl = reinterpret_cast<CRecApp*>(&tpl);
    std::strcpy(pTpl->achVolKey, kszCfgKeyDataApp);
    std::strcpy(pTpl->achCommand, "CDROM:\\setup.exe");
    std::strcpy(pTpl->achDirectory, "CDROM:\\");
    pTpl->u32DcInfo1 = 3;
    ASSERT_EQ(cfg.EInsert(&tpl), 0);
  }
  ASSERT_EQ(Scan(pEng.get(), {0, 1}), 0);
  CRecVol data1, audio1;
  ASSERT_TRUE(SlotVolume(0, &data1));
  ASSERT_TRUE(SlotVolume(1, &audio1));
  CRecApp app;
  ASSERT_TRUE(AppOf(data1.achKey, &app));
  EXPECT_STREQ(app.achCommand, "CDROM:\\setup.exe");
  EXPECT_STREQ(app.achDirectory, "CDROM:\\");
  EXPECT_EQ(app.u32DcInfo1, 3u);
  EXPECT_EQ(app.u32tLaunch, 1u);
  EXPECT_STREQ(app.achName, "SAMPLE_DATA_ONE");
  EXPECT_STREQ(app.achVolKey, data1.achKey);
  // No audio template: a cleared record with the alias as its name.
  ASSERT_TRUE(AppOf(audio1.achKey, &app));
  EXPECT_EQ(app.achCommand[0], 0);
  EXPECT_EQ(app.u32tLaunch, 0u);
  EXPECT_STREQ(app.achName, "Audio CD");
}

// With the display-info words set, the refresh rewrites the records whose
// program has an icon; the walk over the records must still end and every
// record stay as it was.
TEST_F(ScanTest, IconRefreshKeepsEveryRecord) {
  ASSERT_TRUE(m_machine.WriteFile("c:\\zrcmgr95\\app.exe", "MZ"));
  auto pEng = Engine();  // creates the catalogue
  ASSERT_NO_FATAL_FAILURE(InsertIconApps());
  std::vector<CRecApp> aBefore = Apps();
  ASSERT_EQ(aBefore.size(), 4u);
  pEng->UpdateIcons();  // display-info words unset: nothing to do
  pEng->InitDCInfo(7, 8);
  pEng->UpdateIcons();
  ExpectAppsAsBefore(aBefore);
}

TEST_F(ScanTest, CartridgesBeginEveryFifthSlot) {
  std::string ini = "[changer]\nmode = device\ndrives = E\n[device 0]\nname = Magazine\nslots = 10\ncartridges = 2\n";
  for (int i = 0; i < 10; i++) ini += "slot " + std::to_string(i) + " = " + MakeIsoVariant("v" + std::to_string(i) + ".iso", "DISC_" + std::to_string(i)) + "\n";
  WriteIni(ini);
  auto pEng = Engine();
  m_log.kszCartName = "Magazine A";
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  EXPECT_EQ(m_log.aCartridges, (std::vector<std::string>{"Magazine", "Magazine"}));
  CRecVol a[10];
  for (u16 i = 0; i < 10; i++) ASSERT_TRUE(SlotVolume(i, &a[i])) << i;
  for (int i = 1; i < 5; i++) {
    EXPECT_EQ(a[i].u32CartId, a[0].u32CartId) << i;
    EXPECT_EQ(a[i + 5].u32CartId, a[5].u32CartId) << i;
    EXPECT_STREQ(a[i].achCartName, "Magazine A");
  }
  // Both cartridges were begun within the same second of the machine's
  // clock, and still have ids of their own, above the pseudo cartridges.
  EXPECT_GT(a[5].u32CartId, a[0].u32CartId);
  EXPECT_GT(a[0].u32CartId, (u32)keCartIdAvailableCds);

  // One slot per call: every slot begins a cartridge of its own, named from
  // its old record.
  u32 u32Before = a[9].u32CartId;
  m_log = ScanLog();
  for (u16 i = 0; i < 10; i++) ASSERT_EQ(Scan(pEng.get(), {i}), 0);
  EXPECT_TRUE(m_log.aCartridges.empty());
  CRecVol b[10];
  for (u16 i = 0; i < 10; i++) {
    ASSERT_TRUE(SlotVolume(i, &b[i]));
    EXPECT_STREQ(b[i].achCartName, "Magazine A");
    EXPECT_GT(b[i].u32CartId, i == 0 ? u32Before : b[i - 1].u32CartId) << i;
  }
}

TEST_F(ScanTest, MoreCartridgesThanSlotsMeansLooseDiscs) {
  WriteIni("[changer]\nmode = device\ndrives = E\n[device 0]\nname = Odd\nslots = 3\ncartridges = 8\n"
           "slot 0 = data1.iso\nslot 1 = audio1.cue\nslot 2 = data2.iso\n");
  auto pEng = Engine();
  zDevRec dev;
  ASSERT_EQ(pEng->EGetDevice(&dev, 0), 0);
  ASSERT_EQ(dev.u32cCartridges, 8u);
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  std::vector<CRecVol> vols = Volumes();
  ASSERT_EQ(vols.size(), 3u);
  for (const CRecVol& v : vols) {
    EXPECT_STREQ(v.achCartName, "Current CDs");
    EXPECT_EQ(v.u32CartId, (u32)keCartIdCurrentCds);
  }
}

TEST_F(ScanTest, SlotListsRepeatedAndEmpty) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {0, 0}), 0);
  EXPECT_EQ(m_log.aProgress, (std::vector<std::pair<u16, u16>>{{0, 2}, {1, 1}, {1, 2}}));
  EXPECT_EQ(m_log.aVolumes.size(), 1u);  // new the first time only
  EXPECT_EQ(Volumes().size(), 1u);
  m_log = ScanLog();
  u16 u16Unused = 0;
  ASSERT_EQ(pEng->EScan(&OnProgress, &OnVolume, &OnCartridge, &u16Unused, 0), 0);
  EXPECT_EQ(m_log.aProgress, (std::vector<std::pair<u16, u16>>{{0, 0}}));
  EXPECT_EQ(Volumes().size(), 1u);
  // A slot the changer does not have is an empty slot: nothing is loaded and
  // nothing asserts.
  m_log = ScanLog();
  int cAsserts = m_machine.AssertCount();
  kebrcd3::TraceStart();
  ASSERT_EQ(Scan(pEng.get(), {99}), 0);
  EXPECT_EQ(TracedFunctions(), std::vector<int>{});
  kebrcd3::TraceStop();
  EXPECT_EQ(m_log.aProgress, (std::vector<std::pair<u16, u16>>{{0, 1}, {1, 1}}));
  EXPECT_EQ(m_machine.AssertCount(), cAsserts);
  EXPECT_EQ(Volumes().size(), 1u);
}

TEST_F(ScanTest, FullResetReachesEveryRecord) {
  // Volumes of an older, larger configuration: slots far beyond the
  // changer's, all under "Current CDs". Rewriting each moves it in the slot
  // index the reset walks; none may be passed over.
  auto pEng = Engine();
  {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    ASSERT_EQ(e, 0);
    for (int i = 0; i < 12; i++) {
      CRecVol v;
      std::snprintf(v.achKey, sizeof(v.achKey), "%032x", 0xabc00 + i);
      std::strcpy(v.achAlias, "old");
      std::strcpy(v.achCartName, "Current CDs");
      v.u32CartId = keCartIdCurrentCds;
      v.u32GlobalSlot = 100 + i;
      v.u32iDevice = 0;
      ASSERT_EQ(s.EInsert(&v), 0);
    }
  }
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  std::vector<CRecVol> vols = Volumes();
  ASSERT_EQ(vols.size(), 12u + 5u);
  int cOld = 0;
  for (const CRecVol& v : vols) {
    if (std::strcmp(v.achAlias, "old") != 0) continue;
    cOld++;
    EXPECT_EQ(v.u32GlobalSlot, 0xFFFFu) << v.achKey;
    EXPECT_EQ(v.u32iDevice, 0xFFFFu) << v.achKey;
    EXPECT_EQ(v.u32CartId, (u32)keCartIdAvailableCds) << v.achKey;
    EXPECT_STREQ(v.achCartName, "Available CDs");
  }
  EXPECT_EQ(cOld, 12);
}

TEST_F(ScanTest, KnownDiscSurvivesAnApplicationDatabaseThatDoesNotOpen) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {0}), 0);
  CRecVol data1;
  ASSERT_TRUE(SlotVolume(0, &data1));
  ASSERT_TRUE(EditVolume(data1.achKey, [](CRecVol* p) {
    std::strcpy(p->achAlias, "Keep Me");
    p->u32Flags = 0;
  }));
  ASSERT_TRUE(DeleteFileA("QXBAPP.DAT"));
  EXPECT_NE(Scan(pEng.get(), {0}), 0);
  CRecVol v;
  ASSERT_TRUE(Volume(data1.achKey, &v));
  EXPECT_STREQ(v.achAlias, "Keep Me");
  EXPECT_EQ(v.u32Flags, 0u);
  EXPECT_EQ(v.u32GlobalSlot, 0u);
  EXPECT_EQ(Volumes().size(), 1u);
}

TEST_F(ScanTest, FailedVolumeWritesPutTheOriginalBack) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {0}), 0);
  CRecVol data1;
  ASSERT_TRUE(SlotVolume(0, &data1));
  ASSERT_TRUE(EditVolume(data1.achKey, [](CRecVol* p) { std::strcpy(p->achAlias, "Keep Me"); }));
  // The n-th write of the volumes' files from now fails, for each n the scan
  // makes: the previous occupant's rewrite and the disc's own record among
  // them. A failure is reported and leaves the original; a scan that goes
  // through has the disc in its slot, and nothing is lost either way.
  int cFailures = 0;
  for (int iSkip = 0; iSkip < 12; iSkip++) {
    SCOPED_TRACE(iSkip);
    std::string rule = "write:*QXBVOL.*:1:ENOSPC:skip=" + std::to_string(iSkip);
    ASSERT_TRUE(W95FaultsAdd(rule.c_str()));
    u16 e = Scan(pEng.get(), {0});
    W95FaultsClear();
    std::vector<CRecVol> vols = Volumes();
    ASSERT_EQ(vols.size(), 1u);
    EXPECT_STREQ(vols[0].achAlias, "Keep Me");
    if (e != 0) {
      EXPECT_EQ(e, eCErrUnavailable);
      cFailures++;
    } else {
      EXPECT_EQ(vols[0].u32GlobalSlot, 0u);
    }
    // A scan that goes through puts everything right again.
    ASSERT_EQ(Scan(pEng.get(), {0}), 0);
    CRecVol v;
    ASSERT_TRUE(SlotVolume(0, &v));
    EXPECT_STREQ(v.achAlias, "Keep Me");
  }
  // The previous occupant's rewrite and the disc's own record each failed once.
  EXPECT_GE(cFailures, 2);
}

}  // namespace

namespace {

// ---- Audio on a changer drive (player mode: the drives' MCI devices) ----

TEST_F(EngineTest, AudioOnTheChangerDrive) {
  u16 e = 0;
  {
    CTestEng mgr(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);  // creates the catalogue
  }
  CTestEng eng(&m_errMgr, 0xFFFF, "", keModePlayer, &e);
  ASSERT_EQ(e, 0);
  u16 au16Slot[] = {1};
  ASSERT_EQ(eng.EScan(nullptr, nullptr, nullptr, au16Slot, 1), 0);  // the audio disc into E:

  ASSERT_EQ(eng.EPlay(kDriveE, 0x00FFFFFF, 0xFFFFFFFF), 0);
  u16 u16nTrack = 0, u16eStatus = 9, u16tEjected = 9;
  u32 rbTrack = 0, rbDisc = 0;
  ASSERT_EQ(eng.EGetAudioStatus(kDriveE, &u16nTrack, &rbTrack, &rbDisc, &u16eStatus, &u16tEjected), 0);
  EXPECT_EQ(u16eStatus, 1);  // playing
  EXPECT_EQ(u16nTrack, 1);
  EXPECT_EQ(u16tEjected, 0);
  ASSERT_EQ(eng.EPause(kDriveE), 0);
  ASSERT_EQ(eng.EGetAudioStatus(kDriveE, &u16nTrack, &rbTrack, &rbDisc, &u16eStatus, &u16tEjected), 0);
  EXPECT_EQ(u16eStatus, 2);  // paused
  ASSERT_EQ(eng.EStop(kDriveE), 0);
  ASSERT_EQ(eng.EGetAudioStatus(kDriveE, &u16nTrack, &rbTrack, &rbDisc, &u16eStatus, &u16tEjected), 0);
  EXPECT_EQ(u16eStatus, 0);  // stopped
  // Play from 00:04:00 to 00:05:00.
  ASSERT_EQ(eng.EPlay(kDriveE, 0x000400, 0x000500), 0);
  ASSERT_EQ(eng.EGetAudioStatus(kDriveE, &u16nTrack, &rbTrack, &rbDisc, &u16eStatus, &u16tEjected), 0);
  EXPECT_EQ(rbDisc, 0x000400u);
  std::string err;
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', true, &err)) << err;
  ASSERT_EQ(eng.EGetAudioStatus(kDriveE, &u16nTrack, &rbTrack, &rbDisc, &u16eStatus, &u16tEjected), 0);
  EXPECT_EQ(u16tEjected, 1);
  EXPECT_EQ(u16eStatus, 0);
  ASSERT_TRUE(kebrcd3::ChangerDoor('E', false, &err)) << err;

  // Volume: both channels at the level; the answer is the loudest of ports
  // 0-2, whatever port 3 says.
  ASSERT_EQ(eng.ESetAudioVolume(kDriveE, 200), 0);
  u16 u16nVolume = 0;
  ASSERT_EQ(eng.EGetAudioVolume(kDriveE, &u16nVolume), 0);
  EXPECT_EQ(u16nVolume, 200);
  u16 eIo = 0;
  int iScratch = 0;
  CIoEng io(&iScratch, &eIo, 0);
  ASSERT_EQ(io.ESetAudioVolume(0, 0, 10, 1, 200, 0, 30, 0, 255), 0);
  ASSERT_EQ(eng.EGetAudioVolume(kDriveE, &u16nVolume), 0);
  EXPECT_EQ(u16nVolume, 200);
  ASSERT_EQ(io.ESetAudioVolume(0, 0, 10, 1, 20, 0, 30, 0, 255), 0);
  ASSERT_EQ(eng.EGetAudioVolume(kDriveE, &u16nVolume), 0);
  EXPECT_EQ(u16nVolume, 30);
}

TEST_F(EngineTest, AudioOutsideTheChanger) {
  u16 e = 0;
  CTestEng eng(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
  ASSERT_EQ(e, 0);
  const u16 kDriveC = 2;
  u16 u16n = 0, u16s = 0, u16t = 0;
  u32 rb1 = 0, rb2 = 0;
  kebrcd3::TraceStart();
  EXPECT_EQ(eng.EPlay(kDriveC, 0x00FFFFFF, 0xFFFFFFFF), eMErrNotChangerDrive);
  EXPECT_EQ(eng.EStop(kDriveC), eMErrNotChangerDrive);
  EXPECT_EQ(eng.EPause(kDriveC), eMErrNotChangerDrive);
  EXPECT_EQ(eng.EGetAudioVolume(kDriveC, &u16n), eMErrNotChangerDrive);
  EXPECT_EQ(eng.ESetAudioVolume(kDriveC, 100), eMErrNotChangerDrive);
  EXPECT_EQ(eng.EGetAudioStatus(kDriveC, &u16n, &rb1, &rb2, &u16s, &u16t), eMErrNotChangerDrive);
  EXPECT_EQ(TracedFunctions(), std::vector<int>{});  // the driver was not asked
  kebrcd3::TraceStop();
}

// ---- Registry settings ----

const char kszSettings[] = "SYSTEM\\CurrentControlSet\\Services\\ZRCMGR\\Parameters";

bool ReadSetting(const char* kszName, DWORD* pdwType, std::string* pData) {
  HKEY hKey;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettings, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return false;
  BYTE ab[512];
  DWORD cb = sizeof(ab);
  LONG l = RegQueryValueExA(hKey, kszName, nullptr, pdwType, ab, &cb);
  RegCloseKey(hKey);
  if (l != ERROR_SUCCESS) return false;
  pData->assign((const char*)ab, cb);
  return true;
}

class RegistryTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    u16 e = 0;
    m_pEng = std::make_unique<CTestEng>(&m_errMgr, 0xFFFF, ".\\", keModeManager, &e);
    ASSERT_EQ(e, 0);
    // The settings key exists, empty.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kszSettings);
    u32 u32Error = 0, u32Zero = 0;
    char achName[] = "Scratch";
    ASSERT_EQ(m_pEng->ESetRegMachineValue(achName, REG_DWORD, (u8*)&u32Zero, 4, &u32Error), 1);
    HKEY hKey;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kszSettings, 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
    RegDeleteValueA(hKey, "Scratch");
    RegCloseKey(hKey);
  }
  std::unique_ptr<CTestEng> m_pEng;
};

TEST_F(RegistryTest, MissingValuesGetTheirDefaultsWrittenBack) {
  struct {
    const char* kszName;
    u32 u32Type;
    std::string strDefault;  // empty: no default
    u32 u32cbBuffer;
    u8 u8Fill;               // the caller's buffer before the call
    std::string strBuffer;   // the buffer after the call (first u32cbBuffer bytes)
  } kaCases[] = {
      {"PollDuration", REG_DWORD, std::string("\xE8\x03\x00\x00", 4), 4, 0, std::string("\xE8\x03\x00\x00", 4)},
      {"BackGroundPoll", REG_DWORD, std::string(4, '\0'), 4, 0, std::string(4, '\0')},
      {"Install", REG_SZ, std::string("c:\\zrcmgr95\0", 12), 64, 'x',
       std::string("c:\\zrcmgr95\0", 12) + std::string(52, 'x')},
      // A number copied as a string stops at its first zero byte.
      {"UseVellicorAudioPlayer", REG_DWORD, std::string("\xE8\x03\x00\x00", 4), 4, 0xFF,
       std::string("\xE8\x03\x00\xFF", 4)},
      // A default larger than the caller's buffer stays inside the buffer.
      {"AudioPlayer", REG_SZ, std::string("cdplayer.exe /play %1\0", 22), 8, 'x',
       std::string("cdplaye\0", 8)},
      {"DrawerSystem", REG_DWORD, "", 4, 0x11, std::string(4, '\x11')},
  };
  for (const auto& c : kaCases) {
    SCOPED_TRACE(c.kszName);
    std::vector<u8> buf(c.u32cbBuffer + 16, c.u8Fill);
    u32 u32cb = c.u32cbBuffer, u32Error = 77;
    char achName[64];
    std::strcpy(achName, c.kszName);
    std::string def = c.strDefault;
    u16 t = m_pEng->EGetRegMachineValue(achName, c.u32Type, buf.data(), &u32cb,
                                        def.empty() ? nullptr : (u8*)def.data(), (u32)def.size(), &u32Error);
    EXPECT_EQ(t, 1);
    EXPECT_EQ(u32cb, c.u32cbBuffer);  // unchanged
    EXPECT_EQ(std::string((const char*)buf.data(), c.u32cbBuffer), c.strBuffer);
    for (size_t i = c.u32cbBuffer; i < buf.size(); i++) ASSERT_EQ(buf[i], c.u8Fill) << "past the buffer at " << i;
    DWORD dwType = 0;
    std::string stored;
    if (def.empty()) {
      EXPECT_FALSE(ReadSetting(c.kszName, &dwType, &stored));
    } else {
      ASSERT_TRUE(ReadSetting(c.kszName, &dwType, &stored));
      EXPECT_EQ(dwType, c.u32Type);
      EXPECT_EQ(stored, def);
      EXPECT_EQ(u32Error, 0u);
    }
    // Read again: the stored value, whole.
    if (!def.empty() && def.size() <= c.u32cbBuffer) {
      std::vector<u8> again(c.u32cbBuffer, 0);
      u32cb = c.u32cbBuffer;
      EXPECT_EQ(m_pEng->EGetRegMachineValue(achName, c.u32Type, again.data(), &u32cb, nullptr, 0, &u32Error), 1);
      EXPECT_EQ(u32cb, def.size());
      EXPECT_EQ(std::string((const char*)again.data(), u32cb), def);
    }
  }
}

TEST_F(RegistryTest, DefaultOfNoBytesCopiesNothing) {
  char achName[] = "EmptyDefault";
  u8 au8Default[1] = {0x01};
  u8 au8Buf[4] = {0x22, 0x22, 0x22, 0x22};
  u32 u32cb = sizeof(au8Buf), u32Error = 77;
  EXPECT_EQ(m_pEng->EGetRegMachineValue(achName, REG_BINARY, au8Buf, &u32cb, au8Default, 0, &u32Error), 1);
  EXPECT_EQ(std::string((const char*)au8Buf, 4), std::string(4, '\x22'));
  DWORD dwType = 0;
  std::string stored = "x";
  ASSERT_TRUE(ReadSetting("EmptyDefault", &dwType, &stored));
  EXPECT_EQ(dwType, (DWORD)REG_BINARY);
  EXPECT_EQ(stored, "");
}

TEST_F(RegistryTest, ValueTooLargeForTheBufferIsNotReplaced) {
  char achName[] = "Install";
  char achValue[] = "c:\\a much longer install path";
  u32 u32Error = 0;
  ASSERT_EQ(m_pEng->ESetRegMachineValue(achName, REG_SZ, (u8*)achValue, sizeof(achValue), &u32Error), 1);
  char ach[8];
  std::memset(ach, 'x', sizeof(ach));
  u32 u32cb = sizeof(ach);
  char achDefault[] = "c:\\zrcmgr95";
  EXPECT_EQ(m_pEng->EGetRegMachineValue(achName, REG_SZ, (u8*)ach, &u32cb, (u8*)achDefault, sizeof(achDefault),
                                        &u32Error),
            0);
  EXPECT_EQ(u32Error, (u32)ERROR_MORE_DATA);
  EXPECT_EQ(u32cb, sizeof(achValue));  // the size it needs
  EXPECT_EQ(std::string(ach, 8), std::string(8, 'x'));
  DWORD dwType;
  std::string stored;
  ASSERT_TRUE(ReadSetting("Install", &dwType, &stored));
  EXPECT_EQ(stored, std::string(achValue, sizeof(achValue)));
}

TEST_F(RegistryTest, MissingKeyIsReadAsFailureAndCreatedByAWrite) {
  ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kszSettings), ERROR_SUCCESS);
  char achName[] = "PollDuration";
  u32 u32Default = 1000, u32Buf = 0, u32cb = 4, u32Error = 0;
  EXPECT_EQ(m_pEng->EGetRegMachineValue(achName, REG_DWORD, (u8*)&u32Buf, &u32cb, (u8*)&u32Default, 4, &u32Error), 0);
  EXPECT_EQ(u32Error, (u32)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(u32Buf, 0u);
  DWORD dwType;
  std::string stored;
  EXPECT_FALSE(ReadSetting("PollDuration", &dwType, &stored));
  EXPECT_EQ(m_pEng->ESetRegMachineValue(achName, REG_DWORD, (u8*)&u32Default, 4, &u32Error), 1);
  EXPECT_EQ(u32Error, 0u);
  ASSERT_TRUE(ReadSetting("PollDuration", &dwType, &stored));
  EXPECT_EQ(dwType, (DWORD)REG_DWORD);
  EXPECT_EQ(stored, std::string("\xE8\x03\x00\x00", 4));
}

TEST_F(RegistryTest, ShellPlayCommands) {
  struct {
    const char* kszKey;
    u16 (CManagerEng::*pfnGet)(u8*, u32*, u32*);
    u16 (CManagerEng::*pfnSet)(u8*, u32, u32*);
  } kaCases[] = {
      {"AudioCD\\shell\\play\\command", &CManagerEng::EGetRegClassAudioString, &CManagerEng::ESetRegClassAudioString},
      {"cdafile\\shell\\play\\command", &CManagerEng::EGetRegClassCdafile, &CManagerEng::ESetRegClassCdafile},
  };
  for (const auto& c : kaCases) {
    SCOPED_TRACE(c.kszKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, c.kszKey);
    char ach[64] = "unchanged";
    u32 u32cb = sizeof(ach), u32Error = 0;
    EXPECT_EQ((m_pEng.get()->*c.pfnGet)((u8*)ach, &u32cb, &u32Error), 0);
    EXPECT_NE(u32Error, 0u);
    char achCommand[] = "c:\\zrcmgr95\\zrcplay.exe %1";
    EXPECT_EQ((m_pEng.get()->*c.pfnSet)((u8*)achCommand, sizeof(achCommand), &u32Error), 1);
    EXPECT_EQ(u32Error, 0u);
    u32cb = sizeof(ach);
    EXPECT_EQ((m_pEng.get()->*c.pfnGet)((u8*)ach, &u32cb, &u32Error), 1);
    EXPECT_STREQ(ach, achCommand);
    EXPECT_EQ(u32cb, sizeof(achCommand));
    HKEY hKey;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, c.kszKey, 0, KEY_ALL_ACCESS, &hKey), ERROR_SUCCESS);
    DWORD dwType = 0;
    char achRead[64];
    DWORD cb = sizeof(achRead);
    ASSERT_EQ(RegQueryValueExA(hKey, nullptr, nullptr, &dwType, (BYTE*)achRead, &cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(dwType, (DWORD)REG_SZ);
    EXPECT_STREQ(achRead, achCommand);
  }
}

}  // namespace

namespace {

// ---- Scans and rewrites under a lasting write failure, cartridges across
// devices and empty first slots, the second device in the callbacks, the
// icon refresh at work ----

// A full disk for good: no scan may lose a volume record, whatever it
// rewrites (the full reset, the previous occupant of a slot, a known disc's
// own record). Each scan reports the failure; the records stay as they were.
TEST_F(ScanTest, LastingWriteFailureLosesNoVolume) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  CRecVol data1;
  ASSERT_TRUE(SlotVolume(0, &data1));
  ASSERT_TRUE(EditVolume(data1.achKey, [](CRecVol* p) {
    std::strcpy(p->achAlias, "Keep Me");
    p->u32Flags = 0;
  }));
  struct {
    const char* kszName;
    std::function<void()> prepare;
    std::vector<u16> aSlots;
    bool tAll;
  } aCases[] = {
      {"full scan (the reset)", [] {}, {}, true},
      {"slot 0 (its previous occupant)", [] {}, {0}, false},
      // The disc of slot 0 known but catalogued out of the changer: no
      // previous occupant, its own record is rewritten.
      {"a known disc's own record",
       [&] { ASSERT_TRUE(EditVolume(data1.achKey, [](CRecVol* p) { p->u32GlobalSlot = 0xFFFF; })); }, {0}, false},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    c.prepare();
    std::vector<CRecVol> aBefore = Volumes();
    ASSERT_EQ(aBefore.size(), 5u);
    ASSERT_TRUE(W95FaultsAdd("write:*QXBVOL*:-1:ENOSPC"));
    EXPECT_NE(Scan(pEng.get(), c.aSlots, c.tAll), 0);
    W95FaultsClear();
    std::vector<CRecVol> aAfter = Volumes();
    ASSERT_EQ(aAfter.size(), aBefore.size());
    for (size_t i = 0; i < aBefore.size(); i++)
      EXPECT_EQ(std::memcmp(&aBefore[i], &aAfter[i], sizeof(CRecVol)), 0) << aBefore[i].achAlias;
    // Once the disk takes writes again a scan puts the disc in its place,
    // with the user's name and flags.
    ASSERT_EQ(Scan(pEng.get(), {0}), 0);
    CRecVol v;
    ASSERT_TRUE(Volume(data1.achKey, &v));
    EXPECT_STREQ(v.achAlias, "Keep Me");
    EXPECT_EQ(v.u32Flags, 0u);
    EXPECT_EQ(v.u32GlobalSlot, 0u);
    EXPECT_EQ(Volumes().size(), 5u);
  }
}

// A full disk from the n-th write of the volumes' files on, for every n a
// full scan makes: each scan leaves one record per disc in every index,
// loses none, and a clean scan afterwards puts every disc back in its slot
// with the discs of a cartridge in the order they had.
TEST_F(ScanTest, AFullDiskFromAnyWriteOnLeavesOneRecordPerDisc) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  auto walk = [&](u16 iIndex) {
    std::vector<std::string> keys;
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbVol, &e);
    CRecVol v;
    for (u16 r = s.EGet(iIndex, &v); e == 0 && r == 0; r = s.EGetNext(iIndex, &v)) keys.push_back(v.achKey);
    return keys;
  };
  std::vector<std::string> aBaseline = walk(keVolIdxCartId);
  std::set<std::string> aDiscs(aBaseline.begin(), aBaseline.end());
  ASSERT_EQ(aDiscs.size(), 5u);
  int n = 0;
  for (;; n++) {
    SCOPED_TRACE("failing from write " + std::to_string(n));
    ASSERT_LT(n, 400) << "the scan never got through";
    std::string rule = "write:*QXBVOL*:-1:ENOSPC:skip=" + std::to_string(n);
    ASSERT_TRUE(W95FaultsAdd(rule.c_str()));
    u16 e = Scan(pEng.get(), {}, true);
    W95FaultsClear();
    for (u16 iIndex : {keVolIdxKey, keVolIdxAlias, keVolIdxSlot, keVolIdxCartId}) {
      std::vector<std::string> keys = walk(iIndex);
      EXPECT_EQ(keys.size(), 5u) << "index " << iIndex;
      EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), aDiscs) << "index " << iIndex;
    }
    ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
    EXPECT_EQ(walk(keVolIdxCartId), aBaseline);
    for (u16 u16Slot : {0, 1, 2, 3, 4}) {
      CRecVol v;
      EXPECT_TRUE(SlotVolume(u16Slot, &v)) << "slot " << u16Slot;
    }
    if (HasFailure() || e == 0) break;
  }
  EXPECT_GT(n, 10) << "the scan made fewer writes than expected";
}

// The running cartridge of a scan belongs to one cartridge of one device: a
// device begins afresh, and so does every cartridge at its first slot,
// whether that slot holds a disc or not. The volume callback numbers a
// device's slots from 1 in every device.
TEST_F(ScanTest, EveryDeviceAndEveryCartridgeBeginsAfresh) {
  struct {
    const char* kszName;
    std::string strIni;
    // Per global slot: "" empty, "loose" (Current CDs), or a letter naming
    // the cartridge the disc must share with the other slots of that letter.
    std::vector<std::string> aWant;
    std::vector<std::string> aCallbacks;  // device|slot of each new disc
    size_t cCartridges;                   // cartridge-name callbacks
  } aCases[] = {
      {"a loose device, then a device of cartridges whose first slot is empty",
       "[changer]\nmode = device\ndrives = E F\n"
       "[device 0]\nname = Loose\nslots = 2\ncartridges = 0\nslot 0 = d0.iso\nslot 1 = d1.iso\n"
       "[device 1]\nname = Magazine\nslots = 4\ncartridges = 2\nslot 1 = d3.iso\nslot 3 = d5.iso\n",
       {"loose", "loose", "", "A", "", "B"},
       {"Loose|1", "Loose|2", "Magazine|2", "Magazine|4"},
       2},
      {"ten slots in two cartridges, slot 5 empty",
       "[changer]\nmode = device\ndrives = E\n"
       "[device 0]\nname = Magazine\nslots = 10\ncartridges = 2\n"
       "slot 0 = d0.iso\nslot 1 = d1.iso\nslot 2 = d2.iso\nslot 3 = d3.iso\nslot 4 = d4.iso\n"
       "slot 6 = d6.iso\nslot 7 = d7.iso\nslot 8 = d8.iso\nslot 9 = d9.iso\n",
       {"A", "A", "A", "A", "A", "", "B", "B", "B", "B"},
       {"Magazine|1", "Magazine|2", "Magazine|3", "Magazine|4", "Magazine|5", "Magazine|7", "Magazine|8",
        "Magazine|9", "Magazine|10"},
       2},
      {"a device of cartridges, then one of one cartridge whose first slot is empty",
       "[changer]\nmode = device\ndrives = E F\n"
       "[device 0]\nname = Left\nslots = 2\ncartridges = 1\nslot 0 = d0.iso\nslot 1 = d1.iso\n"
       "[device 1]\nname = Right\nslots = 2\ncartridges = 1\nslot 1 = d3.iso\n",
       {"A", "A", "", "B"},
       {"Left|1", "Left|2", "Right|2"},
       2},
  };
  for (auto& c : aCases) {
    SCOPED_TRACE(c.kszName);
    for (int i = 0; i < 10; i++) MakeIsoVariant("d" + std::to_string(i) + ".iso", "DISC_" + std::to_string(i));
    WriteIni(c.strIni);
    for (const char* ksz : {"QXBVOL", "QXBAPP", "QXBCFG", "QXBTRACK", "QXBPLAY"}) CDatabaseCbt::statEDelete(ksz);
    auto pEng = Engine();
    m_log = ScanLog();
    m_log.kszCartName = nullptr;
    ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
    std::vector<std::string> aSeen;
    for (const std::string& s : m_log.aVolumes) {
      // "type|volid|device|slot|alias": keep device and slot.
      size_t p1 = s.find('|'), p2 = s.find('|', p1 + 1), p3 = s.find('|', p2 + 1), p4 = s.find('|', p3 + 1);
      aSeen.push_back(s.substr(p2 + 1, p4 - p2 - 1));
    }
    EXPECT_EQ(aSeen, c.aCallbacks);
    EXPECT_EQ(m_log.aCartridges.size(), c.cCartridges);
    std::map<std::string, u32> mapIds;
    std::set<u32> setIds;
    for (u16 i = 0; i < c.aWant.size(); i++) {
      SCOPED_TRACE("slot " + std::to_string(i));
      CRecVol v;
      const std::string& want = c.aWant[i];
      if (want.empty()) {
        EXPECT_FALSE(SlotVolume(i, &v));
        continue;
      }
      ASSERT_TRUE(SlotVolume(i, &v));
      if (want == "loose") {
        EXPECT_STREQ(v.achCartName, "Current CDs");
        EXPECT_EQ(v.u32CartId, (u32)keCartIdCurrentCds);
        continue;
      }
      EXPECT_STREQ(v.achCartName, "New Cartridge");
      EXPECT_GT(v.u32CartId, (u32)keCartIdAvailableCds);
      auto it = mapIds.find(want);
      if (it == mapIds.end()) {
        EXPECT_TRUE(setIds.insert(v.u32CartId).second) << "a cartridge's id taken over by another";
        mapIds[want] = v.u32CartId;
      } else {
        EXPECT_EQ(v.u32CartId, it->second);
      }
    }
  }
}

// With the display-info words set, the refresh rewrites exactly the records
// whose program has an icon and whose words differ from the engine's, and a
// rewrite that cannot be written leaves the record.
TEST_F(ScanTest, IconRefreshRewritesWhatItShouldAndLosesNothing) {
  ASSERT_TRUE(m_machine.WriteFile("c:\\zrcmgr95\\app.exe", "MZ"));
  auto pEng = Engine();
  ASSERT_NO_FATAL_FAILURE(InsertIconApps());
  std::vector<CRecApp> aBefore = Apps();
  ASSERT_EQ(aBefore.size(), 4u);
  // Whether a write of the applications' data file still fails: a probe
  // record, taken out again when it went in.
  auto probeWrites = [&] {
    u16 e = 0;
    CDbSession s(&m_errMgr, keDbApp, &e);
    CRecApp probe;
    std::strcpy(probe.achVolKey, "probe");
    if (e != 0 || s.EInsert(&probe) != 0) return false;
    CRecApp r;
    EXPECT_EQ(s.EGetNearest(keAppIdxVolName, &r, "probe"), 0);
    EXPECT_EQ(s.EDelete(keAppIdxVolName), 0);
    return true;
  };

  pEng->InitDCInfo(7, 8);
  // Each refresh that cannot write uses up one failing write and leaves its
  // record: two failures are used up by the two records due, a third is
  // still there for the probe.
  for (int cFail : {1, 2, 3}) {
    SCOPED_TRACE(cFail);
    ASSERT_TRUE(W95FaultsAdd(("write:*QXBAPP.DAT:" + std::to_string(cFail) + ":ENOSPC").c_str()));
    pEng->UpdateIcons();
    EXPECT_EQ(probeWrites(), cFail <= 2);
    W95FaultsClear();
    ExpectAppsAsBefore(aBefore);
  }
  // A full disk for good: every refresh fails, no record is lost.
  ASSERT_TRUE(W95FaultsAdd("write:*QXBAPP*:-1:ENOSPC"));
  pEng->UpdateIcons();
  W95FaultsClear();
  ExpectAppsAsBefore(aBefore);
}

// One write of the volumes database fails during a full scan, for each write
// of the reset (the writes before the first failure that ends the scan at a
// slot). The scan never stops before its first slot: a reset that could not
// mark a volume out goes on and reports the failure at the end, once every
// slot has been scanned and every disc is back in its slot. Whatever the
// failure hit, each disc keeps one record.
TEST_F(ScanTest, AFailedWriteInTheResetStillScansEverySlot) {
  auto pEng = Engine();
  ASSERT_EQ(Scan(pEng.get(), {}, true), 0);
  std::vector<CRecVol> aScanned = Volumes();
  ASSERT_EQ(aScanned.size(), 5u);
  int cResetFailures = 0;
  for (int iSkip = 0; iSkip < 400; iSkip++) {
    SCOPED_TRACE(iSkip);
    m_log.aProgress.clear();
    ASSERT_TRUE(W95FaultsAdd(("write:*QXBVOL*:1:ENOSPC:skip=" + std::to_string(iSkip)).c_str()));
    u16 e = Scan(pEng.get(), {}, true);
    W95FaultsClear();
    size_t cSlotsReached = m_log.aProgress.empty() ? 0 : m_log.aProgress.size() - 1;
    ASSERT_GT(cSlotsReached, 0u) << "result 0x" << std::hex << e;
    EXPECT_TRUE(e == 0 || e == eCErrUnavailable) << e;
    std::vector<CRecVol> aVols = Volumes();
    ASSERT_EQ(aVols.size(), aScanned.size()) << "result " << e;
    if (cSlotsReached < 6) break;  // past the reset: a slot's own write failed
    if (e != 0) cResetFailures++;
    // Every disc in its slot, under "Current CDs".
    for (size_t i = 0; i < aVols.size(); i++) {
      EXPECT_STREQ(aVols[i].achKey, aScanned[i].achKey);
      EXPECT_EQ(aVols[i].u32GlobalSlot, aScanned[i].u32GlobalSlot) << aVols[i].achAlias;
      EXPECT_EQ(aVols[i].u32CartId, (u32)keCartIdCurrentCds) << aVols[i].achAlias;
    }
  }
  EXPECT_GT(cResetFailures, 0) << "no failure fell in the reset";
}

}  // namespace

namespace {

// A default that cannot be written reports the registry's error, not 0: the
// registry sets the last error on its failures.
TEST_F(RegistryTest, ADefaultThatCannotBeWrittenReportsWhy) {
  char achName[] = "Bad\x01Name";  // no value can have this name
  u32 u32Default = 1000, u32Buf = 0, u32cb = 4, u32Error = 77;
  SetLastError(0);
  EXPECT_EQ(m_pEng->EGetRegMachineValue(achName, REG_DWORD, (u8*)&u32Buf, &u32cb, (u8*)&u32Default, 4, &u32Error), 1);
  EXPECT_EQ(u32Error, (u32)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(u32Buf, 1000u);  // the caller still gets the default
  DWORD dwType;
  std::string stored;
  EXPECT_FALSE(ReadSetting(achName, &dwType, &stored));
}

}  // namespace
