// The first access to a 650 MB data disc copies its files into changer/cache.
// While one thread does that, another sends the slot-status request (driver
// function 17) that the tray program and the player poll with, as fast as it
// is answered. The benchmark reports how long the first access takes and the
// longest and the mean time one of those requests took meanwhile, against the
// same request on an idle changer (ratio others_max/idle). The two threads
// meet in the changer exactly as two programs do: the per-process mutex and
// the state file's lock.
//
// The disc is a sparse image (one file of zeros): cheap to build, and its
// copy is as long as reading 650 MB through the disc's sectors.
#include <benchmark/benchmark.h>

#include <w95/kebrcd3.h>
#include <w95/kernel.h>
#include <w95/testing.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "disc_making.h"

namespace fs = std::filesystem;

namespace {

struct Machine {
  w95test::TempMachine machine;
  HANDLE h = INVALID_HANDLE_VALUE;
  bool tOk = false;

  Machine() {
    std::string err;
    if (kebrcd3::MakeSampleChanger(machine.Dir(), &err) != 0) {
      std::fprintf(stderr, "sample changer: %s\n", err.c_str());
      return;
    }
    if (!changertest::MakeSparseIso(machine.Dir(), machine.Path("changer/discs/big.iso"), 650ull << 20) ||
        !kebrcd3::ChangerInsert(5, "big.iso", &err)) {
      std::fprintf(stderr, "650 MB disc: %s\n", err.c_str());
      return;
    }
    h = CreateFileA("\\\\.\\KEBRCD3", 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    uint8_t load[81] = {4, 0, 10, 0, 5, 0};
    DWORD n = 0;
    tOk = h != INVALID_HANDLE_VALUE && DeviceIoControl(h, 1, load, 81, load + 4, 10, &n, nullptr);
  }
  ~Machine() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // One slot-status request; its time in seconds, or -1 when it failed.
  double SlotStatus() {
    uint8_t r[81] = {17, 0, 20, 0};
    DWORD n = 0;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = DeviceIoControl(h, 1, r, 81, r + 4, 20, &n, nullptr);
    return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : -1;
  }
};

Machine& M() {
  static auto* m = new Machine;
  return *m;
}

void BM_SlotStatusIdle(benchmark::State& state) {
  Machine& m = M();
  if (!m.tOk) {
    state.SkipWithError("no machine");
    return;
  }
  for (auto _ : state)
    if (m.SlotStatus() < 0) state.SkipWithError("request failed");
}

void BM_FirstAccessOf650MBDisc(benchmark::State& state) {
  Machine& m = M();
  if (!m.tOk) {
    state.SkipWithError("no machine");
    return;
  }
  // The idle request, for the ratio.
  double idle = 0;
  for (int i = 0; i < 200; ++i) idle += m.SlotStatus();
  idle /= 200;
  double worst = 0, sum = 0, access = 0;
  long count = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(m.machine.Path("changer/cache"), ec);
    state.ResumeTiming();
    std::atomic<bool> done{false};
    bool found = false;
    auto t0 = std::chrono::steady_clock::now();
    std::thread first([&] {
      found = GetFileAttributesA("E:\\BIG.DAT") != INVALID_FILE_ATTRIBUTES;
      done = true;
    });
    while (!done) {
      double t = m.SlotStatus();
      if (t < 0) break;
      worst = std::max(worst, t);
      sum += t;
      ++count;
    }
    first.join();
    access += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!found) state.SkipWithError("the first access found no BIG.DAT");
  }
  state.counters["first_access_ms"] = 1000 * access / static_cast<double>(state.iterations());
  state.counters["others_max_ms"] = 1000 * worst;
  state.counters["others_mean_ms"] = count ? 1000 * sum / static_cast<double>(count) : 0;
  state.counters["others_requests"] = static_cast<double>(count);
  state.counters["idle_ms"] = 1000 * idle;
  state.counters["others_max/idle"] = idle > 0 ? worst / idle : 0;
}

BENCHMARK(BM_SlotStatusIdle);
BENCHMARK(BM_FirstAccessOf650MBDisc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
