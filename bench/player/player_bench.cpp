// The entries list of the player's playlist panel refilled (its Refresh, as
// Show, OK, Playlist, New and Open do it) for a playlist of 1000 entries and
// for an empty one, over the sample changer scanned into the catalogue. The
// ratio full/empty is the cost of the rows themselves: the list finds every
// queue item in the catalogue tables, which must not cost a catalogue
// lookup per row.
#include <benchmark/benchmark.h>

#include <w95/kebrcd3.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "CONTROLS.h"
#include "DbSession.h"
#include "ERRMGR.h"
#include "Mgreng.h"
#include "PLAYMODEL.h"
#include "ratio_reporter.h"

namespace {

constexpr int kcEntries = 1000;

struct Bench {
  w95test::TempMachine machine;
  CErrorMgr errMgr{"ERROR.TXT", 0};
  CPlaylistEntryList* pList = nullptr;
  bool tOk = false;

  Bench() {
    std::string err;
    if (kebrcd3::MakeSampleChanger(machine.Dir(), &err) != 0) {
      std::fprintf(stderr, "sample changer: %s\n", err.c_str());
      return;
    }
    CreateDirectoryA("c:\\zrcmgr95", nullptr);
    if (!SetCurrentDirectoryA("c:\\zrcmgr95")) return;
    {
      u16 e = 0;
      CManagerEng eng(&errMgr, 0xFFFF, "", keModeManager, &e);
      if (e != 0 || eng.EScan(nullptr, nullptr, nullptr, nullptr, 0) != 0) return;
    }
    // "Big": the tracks of the two audio CDs (slots 1 and 4) over and over.
    {
      u16 e = 0;
      CDbSession vols(&errMgr, keDbVol, &e);
      CRecVol v1, v4;
      if (e != 0 || vols.EGet(keVolIdxSlot, &v1, (u32)1) != 0 || vols.EGet(keVolIdxSlot, &v4, (u32)4) != 0) return;
      CDbSession plays(&errMgr, keDbPlay, &e);
      if (e != 0) return;
      for (int i = 0; i < kcEntries; i++) {
        CRecPlay r;
        bool tFirst = i % 5 < 3;
        std::memcpy(r.achVolKey, tFirst ? v1.achKey : v4.achKey, sizeof(r.achVolKey));
        std::strcpy(r.achPlaylist, "Big");
        r.u32Entry = (u32)i;
        r.u32Track = tFirst ? (u32)(i % 5 + 1) : (u32)(i % 5 - 2);
        if (plays.EInsert(&r) != 0) return;
      }
    }
    i32 x = 0, y = 0;
    if (PlayStartup(nullptr, nullptr, "", &x, &y) != 1) return;
    PlaySetMode(keModeProgram, keSubModeAll);
    pList = new CPlaylistEntryList();
    tOk = true;
  }
  ~Bench() { delete pList; }
};

Bench* g_pBench = nullptr;

i16 RowCount(CPlaylistEntryList* p) {
  i16 c = 0, d = 0, t = 0, n = 0;
  for (; n < kcMaxRows; n++) {
    p->RowNumbers(n, &c, &d, &t);
    if (c == 0) break;
  }
  return n;
}

void Refresh(benchmark::State& state, const char* kszPlaylist, i16 cExpected) {
  PlaySelectPlaylist(kszPlaylist);
  for (auto _ : state) g_pBench->pList->Refresh();
  if (RowCount(g_pBench->pList) != cExpected) state.SkipWithError("the list does not hold the playlist's rows");
}

void BM_RefreshEmptyPlaylist(benchmark::State& state) { Refresh(state, nullptr, 0); }
void BM_Refresh1000Entries(benchmark::State& state) { Refresh(state, "Big", kcEntries); }

}  // namespace

BENCHMARK(BM_RefreshEmptyPlaylist)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Refresh1000Entries)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench bench;
  if (!bench.tOk) return 1;
  g_pBench = &bench;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.m_mapTime.find("BM_Refresh1000Entries/iterations:20");
  auto b = reporter.m_mapTime.find("BM_RefreshEmptyPlaylist/iterations:20");
  if (a != reporter.m_mapTime.end() && b != reporter.m_mapTime.end() && b->second > 0)
    std::printf("\nentries list refresh, %d entries / empty: %6.2fx (target: within 2x)\n", kcEntries,
                a->second / b->second);
  g_pBench = nullptr;
  PlayModelReset();
  benchmark::Shutdown();
  return 0;
}
