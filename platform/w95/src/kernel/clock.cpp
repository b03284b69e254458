// The machine's clock in the machine file `clock`: a small shared mapping
// that every process of the machine reads, with a notification on each
// change through inotify.
#include "internal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Layout of the clock file (host byte order).
struct ClockData {
  char magic[8];          // "W95CLOCK"
  uint32_t version;       // 1
  uint32_t mode;          // W95ClockMode
  uint64_t nowMs;         // virtual milliseconds
  int64_t epoch;          // calendar seconds at virtual 0
  uint64_t changes;       // count of changes
  char touch[24];         // written with pwrite so that watchers wake up
};
// 8+4+4+8+8+8+24 bytes. Processes share these bytes, so the layout must be the same in each. The
// 64-bit fields start at offsets 16, 24 and 32, which gives them the alignment that atomic access
// needs.
static_assert(sizeof(ClockData) == 64);
constexpr off_t kTouchOffset = offsetof(ClockData, touch);
constexpr int64_t kDefaultEpoch = 852076800;  // 1997-01-01 00:00:00 UTC

// The process's own hold on the clock. fd stays open after mapping because Touch writes through
// it; watchFd is made when first asked for.
struct ClockState {
  int fd = -1;
  ClockData* data = nullptr;
  int watchFd = -1;
};

ClockState& C() {
  static ClockState c;
  return c;
}

// Counts from an arbitrary start and does not jump when the calendar time is set, so it suits
// timeouts.
uint64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

// On success the descriptor belongs to the clock state; on failure the caller still has to close
// it. MAP_SHARED makes stores visible to the other processes.
bool MapFile(int fd) {
  void* p = mmap(nullptr, sizeof(ClockData), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  C().fd = fd;
  C().data = static_cast<ClockData*>(p);
  return true;
}

// Maps the clock file when it exists (or creates it); nullptr when the
// machine has none.
ClockData* Data(bool fCreate) {
  // The lock must be recursive: W95MachinePath below takes it again, and W95ClockWatchFd calls in
  // here while holding it.
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  ClockState& c = C();
  // Only success is remembered. After a failure the next call tries again, so a clock file that
  // another process makes later is picked up.
  if (c.data) return c.data;
  std::string path = W95MachinePath("clock");
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (fCreate ? O_CREAT : 0), 0600);
  if (fd < 0) return nullptr;
  // Makes the size check and the first write one step between processes: a second creator waits
  // here and then finds a full file. On the error paths, close releases the lock.
  flock(fd, LOCK_EX);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  if (st.st_size < (off_t)sizeof(ClockData)) {
    if (!fCreate) {  // being made by another process
      flock(fd, LOCK_UN);
      close(fd);
      return nullptr;
    }
    ClockData init{};
    std::memcpy(init.magic, "W95CLOCK", 8);
    init.version = 1;
    init.mode = kW95ClockReal;
    init.epoch = kDefaultEpoch;
    if (pwrite(fd, &init, sizeof init, 0) != (ssize_t)sizeof init) {
      close(fd);
      return nullptr;
    }
  }
  flock(fd, LOCK_UN);
  if (!MapFile(fd)) {
    close(fd);
    return nullptr;
  }
  // MapFile has already stored the pointer and descriptor in c, so a file with the wrong mark must
  // be undone there too, or the next call would return it.
  if (std::memcmp(c.data->magic, "W95CLOCK", 8) != 0) {
    munmap(c.data, sizeof(ClockData));
    close(fd);
    c.data = nullptr;
    c.fd = -1;
    return nullptr;
  }
  return c.data;
}

// Gives atomic access to a plain field of the mapping, which other processes may change at any
// moment.
template <class T>
std::atomic_ref<T> A(T& v) {
  return std::atomic_ref<T>(v);
}

// No clock file, or a mode value that is not known here, counts as real time. A result other than
// real therefore means that d is not null.
W95ClockMode ModeOf(ClockData* d) {
  if (!d) return kW95ClockReal;
  uint32_t m = A(d->mode).load();
  return m == kW95ClockVirtual ? kW95ClockVirtual : m == kW95ClockAuto ? kW95ClockAuto : kW95ClockReal;
}

// Wakes watchers. A store through the mapping raises no inotify event, but pwrite does. Callers
// store the new values first, so a woken watcher finds them. The file must already be mapped.
void Touch() {
  ClockState& c = C();
  A(c.data->changes).fetch_add(1);
  char z = 0;
  ssize_t n = pwrite(c.fd, &z, 1, kTouchOffset);
  (void)n;
}

// After a signal nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
void SleepRealMs(uint64_t ms) {
  struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

namespace w95k {
// Lets go of the mapping and both descriptors. The next use opens the file again, under whatever
// machine folder is then set.
void ResetClock() {
  std::lock_guard<std::recursive_mutex> g(Lock());
  ClockState& c = C();
  if (c.data) munmap(c.data, sizeof(ClockData));
  if (c.fd >= 0) close(c.fd);
  if (c.watchFd >= 0) close(c.watchFd);
  c = ClockState{};
}
}  // namespace w95k

W95ClockMode W95ClockGetMode() { return ModeOf(Data(false)); }
bool W95ClockIsVirtual() { return W95ClockGetMode() != kW95ClockReal; }

uint64_t W95ClockNowMs() {
  ClockData* d = Data(false);
  if (ModeOf(d) == kW95ClockReal) return MonotonicMs();
  return A(d->nowMs).load();
}

// The one setter that creates the clock file. The virtual milliseconds and the epoch are left
// alone, so they carry over between modes.
bool W95ClockSetMode(W95ClockMode mode) {
  ClockData* d = Data(true);
  if (!d) return false;
  A(d->mode).store((uint32_t)mode);
  Touch();
  return true;
}

// Fails on real time, which cannot be moved. The atomic add lets advances from several processes
// sum up.
bool W95ClockAdvance(uint64_t ms) {
  ClockData* d = Data(false);
  if (ModeOf(d) == kW95ClockReal) return false;
  A(d->nowMs).fetch_add(ms);
  Touch();
  return true;
}

time_t W95ClockEpoch() {
  ClockData* d = Data(false);
  return d ? (time_t)A(d->epoch).load() : kDefaultEpoch;
}

// Moves the epoch and not nowMs, so ticks and waits do not jump. With nowMs 5500 and tNow 1000 the
// epoch becomes 1000 - 5 = 995, and W95Time then gives 995 + 5 = 1000.
bool W95ClockSetTime(time_t tNow) {
  ClockData* d = Data(false);
  if (ModeOf(d) == kW95ClockReal) return false;
  A(d->epoch).store((int64_t)tNow - (int64_t)(A(d->nowMs).load() / 1000));
  Touch();
  return true;
}

// Creates the clock file if needed, since inotify can only watch an existing path. The descriptor
// is kept and later closed by ResetClock, so callers must not close it.
int W95ClockWatchFd() {
  std::lock_guard<std::recursive_mutex> g(w95k::Lock());
  ClockState& c = C();
  if (c.watchFd >= 0) return c.watchFd;
  if (!Data(true)) return -1;
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, W95MachinePath("clock").c_str(), IN_MODIFY) < 0) {
    close(fd);
    return -1;
  }
  c.watchFd = fd;
  return fd;
}

void W95ClockWatchDrain() {
  int fd;
  {
    std::lock_guard<std::recursive_mutex> g(w95k::Lock());
    fd = C().watchFd;
  }
  if (fd < 0) return;
  char buf[4096];
  // The descriptor is non-blocking, so the loop ends when the queued events are used up.
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

// True once the clock reaches targetMs, false once maxRealMs of real time has passed; UINT64_MAX
// means no limit. The mode is read again on each round, so a switch during the wait takes effect.
bool W95ClockWaitUntil(uint64_t targetMs, uint64_t maxRealMs) {
  uint64_t start = MonotonicMs();
  for (;;) {
    ClockData* d = Data(false);
    W95ClockMode mode = ModeOf(d);
    uint64_t now = W95ClockNowMs();
    if (now >= targetMs) return true;
    if (mode == kW95ClockAuto) {
      // In auto mode the waiter itself moves the clock to its target, so no real time is spent.
      W95ClockAdvance(targetMs - now);
      return true;
    }
    uint64_t waited = MonotonicMs() - start;
    if (maxRealMs != UINT64_MAX && waited >= maxRealMs) return false;
    uint64_t left = maxRealMs == UINT64_MAX ? UINT64_MAX : maxRealMs - waited;
    if (mode == kW95ClockReal) {
      SleepRealMs(std::min<uint64_t>(targetMs - now, left));
      continue;
    }
    // Virtual: wait for a change of the clock file; look again at least every
    // 100 ms, so a missed notification only delays.
    int fd = W95ClockWatchFd();
    int slice = (int)std::min<uint64_t>(left, 100);
    if (fd >= 0) {
      struct pollfd pfd = {fd, POLLIN, 0};
      if (poll(&pfd, 1, slice) > 0) W95ClockWatchDrain();
    } else {
      SleepRealMs((uint64_t)slice);
    }
  }
}

// Virtual calendar time is the epoch plus whole virtual seconds: 852076800 with nowMs 2500 gives
// 852076802.
time_t W95Time(time_t* pt) {
  ClockData* d = Data(false);
  time_t t = ModeOf(d) == kW95ClockReal ? time(nullptr)
                                        : (time_t)(A(d->epoch).load() + (int64_t)(A(d->nowMs).load() / 1000));
  if (pt) *pt = t;
  return t;
}

// The cast wraps after 2^32 ms, about 49.7 days; unsigned differences stay right across the wrap.
DWORD GetTickCount() { return (DWORD)W95ClockNowMs(); }

// In auto mode this advances the clock and returns at once. In virtual mode it blocks until the
// clock has been moved far enough, with no real-time limit.
void Sleep(DWORD dwMilliseconds) {
  ClockData* d = Data(false);
  switch (ModeOf(d)) {
    case kW95ClockReal:
      if (dwMilliseconds == 0)
        sched_yield();
      else
        SleepRealMs(dwMilliseconds);
      break;
    case kW95ClockAuto: W95ClockAdvance(dwMilliseconds); break;
    case kW95ClockVirtual:
      W95ClockWaitUntil(W95ClockNowMs() + dwMilliseconds, dwMilliseconds == INFINITE ? UINT64_MAX : UINT64_MAX);
      break;
  }
}

// ---- Calendar time ------------------------------------------------------------------
static void NowCalendar(time_t* pSec, int* pMs) {
  ClockData* d = Data(false);
  if (ModeOf(d) == kW95ClockReal) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *pSec = ts.tv_sec;
    *pMs = (int)(ts.tv_nsec / 1000000);
  } else {
    // Loaded once, so that seconds and milliseconds come from the same instant.
    uint64_t ms = A(d->nowMs).load();
    *pSec = (time_t)(A(d->epoch).load() + (int64_t)(ms / 1000));
    *pMs = (int)(ms % 1000);
  }
}

// struct tm counts years from 1900 and months from 0, so 97 and 0 become 1997 and 1. Both sides
// count weekdays from Sunday as 0.
static void ToSystemTime(const struct tm& tm, int ms, LPSYSTEMTIME p) {
  p->wYear = (WORD)(tm.tm_year + 1900);
  p->wMonth = (WORD)(tm.tm_mon + 1);
  p->wDayOfWeek = (WORD)tm.tm_wday;
  p->wDay = (WORD)tm.tm_mday;
  p->wHour = (WORD)tm.tm_hour;
  p->wMinute = (WORD)tm.tm_min;
  p->wSecond = (WORD)tm.tm_sec;
  p->wMilliseconds = (WORD)ms;
}

// The machine's present time, broken down by localtime_r or gmtime_r.
static void NowSystemTime(struct tm* (*pfnBreakDown)(const time_t*, struct tm*), LPSYSTEMTIME p) {
  time_t s;
  int ms;
  NowCalendar(&s, &ms);
  struct tm tm;
  pfnBreakDown(&s, &tm);
  ToSystemTime(tm, ms, p);
}

void GetLocalTime(LPSYSTEMTIME lpSystemTime) { NowSystemTime(localtime_r, lpSystemTime); }

void GetSystemTime(LPSYSTEMTIME lpSystemTime) { NowSystemTime(gmtime_r, lpSystemTime); }

static constexpr ULONGLONG kEpochDiff = 11644473600ull;  // 1601 to 1970 in seconds

// A file time counts 100 ns units from 1601. 116444736000000000 / 10000000 is 11644473600, and
// less kEpochDiff that is 0, the start of 1970. Values with the top bit set are refused.
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return FALSE;
  ULONGLONG t = ((ULONGLONG)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
  if (t >= 0x8000000000000000ull) return FALSE;
  time_t s = (time_t)((long long)(t / 10000000ull) - (long long)kEpochDiff);
  struct tm tm;
  if (!gmtime_r(&s, &tm)) return FALSE;
  ToSystemTime(tm, (int)((t / 10000) % 1000), st);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft) return FALSE;
  // A year from 1601 on keeps the sum below from going negative. wDayOfWeek is not looked at.
  if (st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 || st->wDay > 31 || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999 || st->wYear < 1601)
    return FALSE;
  struct tm tm{};
  tm.tm_year = st->wYear - 1900;
  tm.tm_mon = st->wMonth - 1;
  tm.tm_mday = st->wDay;
  tm.tm_hour = st->wHour;
  tm.tm_min = st->wMinute;
  tm.tm_sec = st->wSecond;
  time_t s = timegm(&tm);
  // timegm reads the fields as UTC. 1970-01-01 00:00:00.250 gives 116444736000000000 + 2500000.
  ULONGLONG t = ((ULONGLONG)((long long)s + (long long)kEpochDiff)) * 10000000ull + st->wMilliseconds * 10000ull;
  ft->dwLowDateTime = (DWORD)t;
  ft->dwHighDateTime = (DWORD)(t >> 32);
  return TRUE;
}

// Uses the offset in force at that very moment, daylight saving included. One hour east adds 3600
// * 10000000 units, and the fraction of a second is kept.
BOOL FileTimeToLocalFileTime(const FILETIME* ft, LPFILETIME lft) {
  if (!ft || !lft) return FALSE;
  ULONGLONG t = ((ULONGLONG)ft->dwHighDateTime << 32) | ft->dwLowDateTime;
  time_t s = (time_t)((long long)(t / 10000000ull) - (long long)kEpochDiff);
  struct tm tm;
  localtime_r(&s, &tm);
  long long off = tm.tm_gmtoff;
  t = (ULONGLONG)((long long)t + off * 10000000ll);
  lft->dwLowDateTime = (DWORD)t;
  lft->dwHighDateTime = (DWORD)(t >> 32);
  return TRUE;
}

// The halves are joined first, so the high part decides. Both pointers must be valid.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = ((ULONGLONG)a->dwHighDateTime << 32) | a->dwLowDateTime;
  ULONGLONG y = ((ULONGLONG)b->dwHighDateTime << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}
