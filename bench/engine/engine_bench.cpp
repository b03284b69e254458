// The manager engine at work on a changer of 100 discs: a scan into an empty
// catalogue, a scan into a full one, and one mount, each against the driver
// requests the engine makes for it issued bare through the I/O engine (load,
// table of contents, volume descriptor; for the mount also the label
// override). The ratio engine/bare is the engine's own cost per slot: the
// catalogue's reads and writes, the digest and the bookkeeping.
#include <benchmark/benchmark.h>

#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ERRMGR.h"
#include "IOENG.h"
#include "Mgreng.h"
#include "ratio_reporter.h"

namespace fs = std::filesystem;

namespace {

// Slots 0 to 99 are filled, so the slot 42 of the mount benchmarks exists; the same number turns
// the scan times into a time per slot.
constexpr int kcDiscs = 100;

// The state the benchmarks share: a temporary machine whose sample changer is set up anew for the
// bench discs. An early return from the constructor leaves tOk false, and main then stops before a
// benchmark runs.
struct Bench {
  w95test::TempMachine machine;
  CErrorMgr errMgr{"ERROR.TXT", 0};
  bool tOk = false;

  Bench() {
    std::string err;
    if (kebrcd3::MakeSampleChanger(machine.Dir(), &err) != 0) {
      std::fprintf(stderr, "sample changer: %s\n", err.c_str());
      return;
    }
    // 100 data discs: copies of a sample image, each with a volume
    // identifier (and so a key) of its own.
    std::string discs = machine.Dir() + "/changer/discs/";
    std::ifstream f(discs + "data1.iso", std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    std::string iso = o.str();
    std::string ini = "[changer]\nmode = device\ndrives = E\n[device 0]\nname = Bench Tower\nslots = " +
                      std::to_string(kcDiscs) + "\ncartridges = 0\n";
    for (int i = 0; i < kcDiscs; i++) {
      char achId[33];
      // 11 characters of text, 3 digits and 18 blanks make exactly 32 characters, and the
      // terminator fills the 33rd byte of achId.
      std::snprintf(achId, sizeof(achId), "BENCH_DISC_%03d%-18s", i, "");
      // In ISO 9660 the primary volume descriptor is sector 16, at 16 * 2048 = 32768, and its
      // volume identifier is the 32 bytes at offset 40. Replacing 32 bytes by 32 leaves the rest
      // of the image in place.
      iso.replace(32768 + 40, 32, achId, 32);
      std::string name = "bench" + std::to_string(i) + ".iso";
      std::ofstream(discs + name, std::ios::binary) << iso;
      ini += "slot " + std::to_string(i) + " = " + name + "\n";
    }
    std::ofstream(machine.Dir() + "/changer/changer.ini", std::ios::binary | std::ios::trunc) << ini;
    CreateDirectoryA("c:\\zrcmgr95", nullptr);
    // The engine's ".\" and the pattern in EmptyCatalogue are both relative to this directory, so
    // the bench cannot go on without it.
    tOk = SetCurrentDirectoryA("c:\\zrcmgr95") != 0;
  }

  // Deletes by bare file name, so it works on the current directory; no match means nothing to do.
  // ScanEngine destroys its engine before calling this in the loop, so the files do not vanish
  // under a live engine.
  void EmptyCatalogue() {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("QXB*.*", &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do DeleteFileA(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
  }
};

Bench* g_pBench = nullptr;

void ScanEngine(benchmark::State& state, bool tFull) {
  u16 e = 0;
  g_pBench->EmptyCatalogue();
  auto pEng = std::make_unique<CManagerEng>(&g_pBench->errMgr, 0xFFFF, ".\\", 1, &e);
  // The full case needs one scan before the clock starts, to fill the catalogue that the timed
  // scans then meet.
  if (e != 0 || (tFull && pEng->EScan(nullptr, nullptr, nullptr, nullptr, 0) != 0)) {
    state.SkipWithError("engine did not start");
    return;
  }
  for (auto _ : state) {
    if (!tFull) {
      // Without this untimed reset the second iteration would scan into the catalogue the first
      // one filled.
      state.PauseTiming();
      pEng.reset();
      g_pBench->EmptyCatalogue();
      pEng = std::make_unique<CManagerEng>(&g_pBench->errMgr, 0xFFFF, ".\\", 1, &e);
      state.ResumeTiming();
    }
    if (pEng->EScan(nullptr, nullptr, nullptr, nullptr, 0) != 0) state.SkipWithError("scan failed");
  }
  // Seconds per slot.
  state.counters["per_slot"] = benchmark::Counter(kcDiscs, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

void BM_ScanEmptyCatalogue(benchmark::State& state) { ScanEngine(state, false); }
void BM_ScanFullCatalogue(benchmark::State& state) { ScanEngine(state, true); }

// The driver requests of one identification of a data disc: load (with its
// table-of-contents read), table of contents, volume descriptor.
bool BareSlot(CIoEng& io, u16 u16Slot, u8* pu8Toc, u8* pu8Sector) {
  // Stops at the first request that fails. pu8Toc must hold 804 bytes and pu8Sector one 2048-byte
  // sector.
  u16 u16iSubUnit = 0;
  if (io.ELoadSlot(u16Slot, 0, &u16iSubUnit) != 0) return false;
  if (io.EReadToc(0, 0, 0, 804, pu8Toc, 0xFFFF, 0xFFFFFFFF) != 0) return false;
  return io.EReadSector(0, pu8Sector, 0, 0xFFFF, 16) == 0;
}

void BM_BareScanRequests(benchmark::State& state) {
  u16 e = 0;
  int iScratch = 0;
  CIoEng io(&iScratch, &e, 0);
  if (e != 0) {
    state.SkipWithError("I/O engine did not start");
    return;
  }
  u8 au8Toc[804], au8Sector[2048];
  for (auto _ : state)
    for (u16 s = 0; s < kcDiscs; s++)
      if (!BareSlot(io, s, au8Toc, au8Sector)) state.SkipWithError("request failed");
  // Seconds per slot.
  state.counters["per_slot"] = benchmark::Counter(kcDiscs, benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
}

void BM_Mount(benchmark::State& state) {
  g_pBench->EmptyCatalogue();
  u16 e = 0;
  CManagerEng eng(&g_pBench->errMgr, 0xFFFF, ".\\", 1, &e);
  u16 au16Slot[] = {42};
  // Scanning slot 42 alone is enough: it puts into the catalogue the volume whose key the timed
  // mounts ask for.
  if (e != 0 || eng.EScan(nullptr, nullptr, nullptr, au16Slot, 1) != 0) {
    state.SkipWithError("engine did not start");
    return;
  }
  u16 u16e = 0;
  CDbSession vols(&g_pBench->errMgr, keDbVol, &u16e);
  CRecVol vol;
  if (u16e != 0 || vols.EGet(keVolIdxSlot, &vol, (u32)42) != 0) {
    state.SkipWithError("no volume in slot 42");
    return;
  }
  u16 u16Drive = 0;
  for (auto _ : state)
    if (eng.EMount(vol.achKey, 1, &u16Drive) != 0) state.SkipWithError("mount failed");
}

void BM_BareMountRequests(benchmark::State& state) {
  u16 e = 0;
  int iScratch = 0;
  CIoEng io(&iScratch, &e, 0);
  u8 au8Toc[804], au8Sector[2048];
  for (auto _ : state) {
    // The sector BareSlot has just read is handed back as the override, so the order matters, and
    // || skips the override when the read failed.
    if (!BareSlot(io, 42, au8Toc, au8Sector) || io.ESetVolumeDescriptor(42, 16, 0, au8Sector) != 0)
      state.SkipWithError("request failed");
  }
}

}  // namespace

// The fixed counts become part of the run names, as in BM_Mount/iterations:50, and main looks the
// times up by those names. A count changed here must be changed there too, or its ratio is
// silently left out.
BENCHMARK(BM_ScanEmptyCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScanFullCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareScanRequests)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Mount)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_BareMountRequests)->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.tOk) return 1;
  g_pBench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* kszEngine, const char* kszBare) {
    auto a = reporter.m_mapTime.find(kszEngine), b = reporter.m_mapTime.find(kszBare);
    // A benchmark left out by a filter has no time, and then no ratio is printed. Both sides do
    // the same number of slots or mounts per iteration, so 30 ms against 20 ms prints 1.50x.
    if (a == reporter.m_mapTime.end() || b == reporter.m_mapTime.end() || b->second <= 0) return;
    std::printf("%-40s %6.2fx the bare driver requests\n", kszEngine, a->second / b->second);
  };
  std::printf("\nengine/bare, per slot (%d slots) and per mount:\n", kcDiscs);
  ratio("BM_ScanEmptyCatalogue/iterations:5", "BM_BareScanRequests/iterations:5");
  ratio("BM_ScanFullCatalogue/iterations:5", "BM_BareScanRequests/iterations:5");
  ratio("BM_Mount/iterations:50", "BM_BareMountRequests/iterations:50");
  g_pBench = nullptr;
  benchmark::Shutdown();
  return 0;
}
