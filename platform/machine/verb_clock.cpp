// `w95 clock`: the machine's clock.
#include <w95/cli.h>
#include <w95/clock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// "250ms", "2s", "1.5s", "3m", "250" (milliseconds).
bool ParseDuration(const char* ksz, uint64_t* pMs) {
  // strtod reads the number and leaves end at the unit. "1.5s" gives 1.5 and "s", so 1.5 * 1000 +
  // 0.5 is cut to 1500; the added 0.5 rounds to the nearest millisecond.
  char* end = nullptr;
  double v = std::strtod(ksz, &end);
  if (end == ksz || v < 0) return false;
  std::string unit = end;
  // -1 marks an unknown unit, which the next line refuses.
  double scale = unit.empty() || unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "m" || unit == "min" ? 60000
               : unit == "h" ? 3600000 : -1;
  if (scale < 0) return false;
  *pMs = (uint64_t)(v * scale + 0.5);
  return true;
}

// "1997-06-01T12:00:00" or "1997-06-01 12:00:00" (UTC), or seconds since 1970.
bool ParseTime(const char* ksz, time_t* pt) {
  struct tm tm{};
  const char* rest = strptime(ksz, "%Y-%m-%dT%H:%M:%S", &tm);
  // strptime stops at the first character that does not fit, so text left over counts as a failure
  // and the next form is tried.
  if (!rest || *rest) rest = strptime(ksz, "%Y-%m-%d %H:%M:%S", &tm);
  if (rest && !*rest) {
    *pt = timegm(&tm);
    return true;
  }
  // The whole text must be a number. A date without a time, such as "1997-06-01", stops at the
  // first dash and is refused.
  char* end = nullptr;
  long long v = std::strtoll(ksz, &end, 10);
  if (end == ksz || *end) return false;
  *pt = (time_t)v;
  return true;
}

void Show() {
  W95ClockMode mode = W95ClockGetMode();
  const char* name = mode == kW95ClockReal ? "real" : mode == kW95ClockAuto ? "auto" : "virtual";
  time_t t = W95Time(nullptr);
  char buf[64];
  struct tm tm;
  // The time is broken down as UTC, to agree with what "set" takes and with the label printed
  // below.
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  std::printf("clock %s: %llu ms, time %s\n", name, (unsigned long long)W95ClockNowMs(), buf);
}

// Gives 0 when done, 1 when the clock did not take the change and 2 for a wrong command line.
// After each change Show prints the state that resulted.
int CmdClock(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "show")) {
    Show();
    return 0;
  }
  std::string sub = argv[1];
  if (sub == "--help") {
    std::printf(
        "usage: w95 clock [show]            the clock's mode and time\n"
        "       w95 clock real|virtual|auto switch the machine's clock\n"
        "       w95 clock advance 250ms     move virtual time forward (ms, s, m, h)\n"
        "       w95 clock set 1997-06-01T12:00:00   set the virtual calendar time (UTC)\n");
    return 0;
  }
  if (sub == "real" || sub == "virtual" || sub == "auto") {
    W95ClockMode m = sub == "real" ? kW95ClockReal : sub == "auto" ? kW95ClockAuto : kW95ClockVirtual;
    if (!W95ClockSetMode(m)) {
      std::fprintf(stderr, "w95 clock: cannot write the machine's clock file\n");
      return 1;
    }
    Show();
    return 0;
  }
  if (sub == "advance") {
    uint64_t ms;
    if (argc < 3 || !ParseDuration(argv[2], &ms)) {
      std::fprintf(stderr, "usage: w95 clock advance DURATION (250ms, 2s ...)\n");
      return 2;
    }
    // Time can be moved only when the clock is not real; a false result is reported as that, here
    // and for "set".
    if (!W95ClockAdvance(ms)) {
      std::fprintf(stderr, "w95 clock: the clock is real; switch it to virtual first\n");
      return 1;
    }
    Show();
    return 0;
  }
  if (sub == "set") {
    time_t t;
    if (argc < 3 || !ParseTime(argv[2], &t)) {
      std::fprintf(stderr, "usage: w95 clock set YYYY-MM-DDTHH:MM:SS\n");
      return 2;
    }
    if (!W95ClockSetTime(t)) {
      std::fprintf(stderr, "w95 clock: the clock is real; switch it to virtual first\n");
      return 1;
    }
    Show();
    return 0;
  }
  std::fprintf(stderr, "w95 clock: unknown command '%s'\n", sub.c_str());
  return 2;
}

// Nothing else here calls CmdClock; this object ties it to the word "clock".
w95cli::Verb g_clock("clock", "show, switch and advance the machine's clock", &CmdClock);

}  // namespace
