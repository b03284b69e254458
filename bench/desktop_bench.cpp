// The desktop's message routing between two programs against a plain Unix
// socket round trip between the same two kinds of process (the floor):
// a cross-program SendMessage round trip, and a stream of PostMessage.
#include <w95/ctl.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <sched.h>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <ctime>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr UINT kCmdFocus = WM_APP + 23;   // dskhelp.exe answers at once, records nothing
constexpr UINT kStreamMsg = WM_APP + 17;  // dskhelp.exe counts it

struct zSetup {
  w95test::TempMachine* machine = nullptr;
  pid_t helper = -1;
  HWND hwnd = nullptr;
  bool ok = false;
};

zSetup& Env() {
  static zSetup s = [] {
    zSetup e;
    w95test::MachineOptions o;
    o.clock = kW95ClockVirtual;
    e.machine = new w95test::TempMachine(o);
    std::string err;
    if (!w95ctl::DesktopStart(&err)) {
      std::fprintf(stderr, "no desktop: %s\n", err.c_str());
      return e;
    }
    std::string prog = w95test::BinDir() + "/dskhelp.exe";
    char a0[] = "dskhelp.exe", a1[] = "BenchPeer", a2[] = "hidden", a3[] = "notray";
    char* argv[] = {a0, a1, a2, a3, nullptr};
    if (posix_spawn(&e.helper, prog.c_str(), nullptr, nullptr, argv, environ) != 0) return e;
    e.hwnd = w95ctl::WaitForWindow("DskHelp", "BenchPeer", 10000);
    e.ok = e.hwnd != nullptr;
    return e;
  }();
  return s;
}

double g_nsFloor = 0, g_nsSend = 0, g_nsPost = 0;

void BM_UnixSocketRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    char buf[40];
    for (;;) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) _exit(0);
      if (write(sv[1], buf, size_t(n)) != n) _exit(0);
    }
  }
  close(sv[1]);
  char msg[40] = {};  // a frame header and a message's worth of bytes
  for (auto _ : state) {
    if (write(sv[0], msg, sizeof msg) != ssize_t(sizeof msg)) break;
    size_t got = 0;
    while (got < sizeof msg) {
      ssize_t n = read(sv[0], msg + got, sizeof msg - got);
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  close(sv[0]);
  waitpid(pid, nullptr, 0);
}

void BM_SendMessageRoundTrip(benchmark::State& state) {
  zSetup& e = Env();
  if (!e.ok) {
    state.SkipWithError("no helper program");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageA(e.hwnd, kCmdFocus, 0, 0));
}

void BM_PostMessageStream(benchmark::State& state) {
  zSetup& e = Env();
  if (!e.ok) {
    state.SkipWithError("no helper program");
    return;
  }
  WPARAM n = 0;
  for (auto _ : state) PostMessageA(e.hwnd, kStreamMsg, ++n, 1);
  // The stream counts once the receiver has taken all of it.
  SendMessageA(e.hwnd, kCmdFocus, 0, 0);
}

// The ratios side by side: rounds of a batch of bare round trips, a batch of
// SendMessage round trips and a batch of posts, one after the other, so that
// the three see the same load of the machine; the ratio of each round is kept
// and the median printed (the load of a shared machine changes from one
// second to the next, which separate runs would take for the code's cost).
struct zRatios {
  double send = 0, post = 0;
  int rounds = 0;
};

double NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

zRatios Interleaved(int rounds, int batch) {
  zRatios out;
  zSetup& e = Env();
  int sv[2];
  if (!e.ok || socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return out;
  pid_t pid = fork();
  if (pid == 0) {
    close(sv[0]);
    char buf[40];
    for (;;) {
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) _exit(0);
      if (write(sv[1], buf, size_t(n)) != n) _exit(0);
    }
  }
  close(sv[1]);
  std::vector<double> send, post;
  char msg[40] = {};
  WPARAM seq = 0;
  for (int r = 0; r < rounds; ++r) {
    double t0 = NowNs();
    for (int i = 0; i < batch; ++i) {
      if (write(sv[0], msg, sizeof msg) != ssize_t(sizeof msg)) break;
      size_t got = 0;
      while (got < sizeof msg) {
        ssize_t n = read(sv[0], msg + got, sizeof msg - got);
        if (n <= 0) break;
        got += size_t(n);
      }
    }
    double t1 = NowNs();
    for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(SendMessageA(e.hwnd, kCmdFocus, 0, 0));
    double t2 = NowNs();
    for (int i = 0; i < batch; ++i) PostMessageA(e.hwnd, kStreamMsg, ++seq, 2);
    // A post costs until the receiver has taken it: the batch ends with a
    // message sent to it, answered after it took the posts.
    SendMessageA(e.hwnd, kCmdFocus, 0, 0);
    double t3 = NowNs();
    double floor = t1 - t0;
    if (floor <= 0) continue;
    send.push_back((t2 - t1) / floor);
    post.push_back((t3 - t2) / floor);
  }
  close(sv[0]);
  waitpid(pid, nullptr, 0);
  out.send = Median(send);
  out.post = Median(post);
  out.rounds = int(send.size());
  return out;
}

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      double ns = r.GetAdjustedRealTime();
      std::string name = r.benchmark_name();
      if (name.find("UnixSocket") != std::string::npos) g_nsFloor = ns;
      if (name.find("SendMessage") != std::string::npos) g_nsSend = ns;
      if (name.find("PostMessage") != std::string::npos) g_nsPost = ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_UnixSocketRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SendMessageRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostMessageStream)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  if (g_nsFloor > 0) {
    if (g_nsSend > 0) std::printf("SendMessage round trip / Unix socket round trip: %.2fx\n", g_nsSend / g_nsFloor);
    if (g_nsPost > 0) std::printf("PostMessage (each) / Unix socket round trip: %.2fx\n", g_nsPost / g_nsFloor);
  }
  // Then side by side on one CPU: this process, the bare socket's peer (forked
  // from it), the desktop and the receiving program. Spread over the CPUs of a
  // machine shared with other work, the processes meet that work at every
  // hop and the figures above swing by several times from run to run; on one
  // CPU every hop costs what the code makes it cost.
  zSetup& env = Env();
  w95ctl::zStatus st;
  if (env.ok && w95ctl::DesktopStatus(&st)) {
    cpu_set_t one;
    CPU_ZERO(&one);
    int cpu = sched_getcpu();
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    bool pinned = sched_setaffinity(0, sizeof one, &one) == 0 &&
                  sched_setaffinity(env.helper, sizeof one, &one) == 0 &&
                  sched_setaffinity(pid_t(st.pid), sizeof one, &one) == 0;
    zRatios r = Interleaved(400, 50);
    if (r.rounds > 0) {
      const char* where = pinned ? "on one CPU" : "on any CPU";
      std::printf("side by side %s, median of %d rounds: SendMessage round trip / Unix socket round trip: %.2fx\n",
                  where, r.rounds, r.send);
      std::printf("side by side %s, median of %d rounds: PostMessage (each, until taken) / Unix socket round trip: "
                  "%.2fx\n",
                  where, r.rounds, r.post);
    }
  }
  zSetup& e = Env();
  if (e.helper > 0) {
    kill(e.helper, SIGKILL);
    waitpid(e.helper, nullptr, 0);
  }
  w95ctl::DesktopStop();
  delete e.machine;
  return 0;
}
