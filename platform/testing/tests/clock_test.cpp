// The machine's clock: virtual time seen by every process of the machine,
// auto mode for single-process tests, calendar time on the clock.
#include <w95/machine.h>
#include <w95/testing.h>
#include <w95/windows.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Clock, AutoModeSleepMovesTimeAtOnce) {
  w95test::TempMachine m;  // auto mode by default
  EXPECT_TRUE(W95ClockIsVirtual());
  EXPECT_EQ(W95ClockGetMode(), kW95ClockAuto);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(GetTickCount(), t0);  // time stands still between calls
  Sleep(250);
  EXPECT_EQ(GetTickCount(), t0 + 250);
  time_t s0 = W95Time(nullptr);
  Sleep(3000);
  EXPECT_EQ(W95Time(nullptr), s0 + 3);
  EXPECT_TRUE(W95ClockWaitUntil(W95ClockNowMs() + 1000, 0));  // auto: reached at once
  EXPECT_EQ(GetTickCount(), t0 + 4250);
}

TEST(Clock, CalendarTimeFollowsTheVirtualClock) {
  w95test::TempMachine m;
  ASSERT_TRUE(W95ClockSetTime(865166400));  // 1997-06-01 12:00:00 UTC
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 1997);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wDayOfWeek, 0);  // a Sunday
  W95ClockAdvance(61500);
  GetSystemTime(&st);
  EXPECT_EQ(st.wMinute, 1);
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 500);
  time_t t;
  EXPECT_EQ(W95Time(&t), 865166461);
  EXPECT_EQ(t, 865166461);
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wMinute, 1);
  EXPECT_EQ(back.wMilliseconds, 500);
}

TEST(Clock, RealWithoutAClockFile) {
  w95test::TempMachine m(w95test::MachineOptions{kW95ClockReal, true, false});
  EXPECT_FALSE(W95ClockIsVirtual());
  EXPECT_FALSE(W95ClockAdvance(100));
  time_t now = time(nullptr);
  EXPECT_LE(std::labs(W95Time(nullptr) - now), 2);
  // Switching is seen at once by this process.
  ASSERT_TRUE(W95ClockSetMode(kW95ClockVirtual));
  uint64_t v = W95ClockNowMs();
  EXPECT_TRUE(W95ClockAdvance(5));
  EXPECT_EQ(W95ClockNowMs(), v + 5);
}

TEST(Clock, VirtualTimeIsSeenByEveryProcessOfTheMachine) {
  w95test::TempMachine m;
  ASSERT_TRUE(W95ClockSetMode(kW95ClockVirtual));
  uint64_t start = W95ClockNowMs();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    W95ResetProcessState();
    int watch = W95ClockWatchFd();
    W95ClockWatchDrain();
    char c = watch >= 0 ? 'r' : 'n';
    if (write(fds[1], &c, 1) != 1) _exit(9);
    // Waits for the other process to move the clock to the target.
    bool reached = W95ClockWaitUntil(start + 1000, 20000);
    uint64_t woke = W95ClockNowMs();
    // Sleep waits on virtual time too: the parent keeps advancing it.
    uint64_t before = W95ClockNowMs();
    Sleep(500);
    uint64_t slept = W95ClockNowMs() - before;
    W95ClockAdvance(7);  // a change made here is seen there
    if (!reached || woke < start + 1000) _exit(1);
    if (slept < 500) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  ASSERT_EQ(c, 'r');
  // The child waits: its time does not pass on its own, only as it is moved.
  int status = 0;
  pid_t done = 0;
  uint64_t advanced = 0;
  for (int i = 0; i < 4000 && done == 0; ++i) {
    W95ClockAdvance(50);
    advanced += 50;
    usleep(2000);
    done = waitpid(pid, &status, WNOHANG);
  }
  ASSERT_EQ(done, pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  EXPECT_EQ(W95ClockNowMs(), start + advanced + 7);
  // A change made by another process makes the watch descriptor readable.
  int watch = W95ClockWatchFd();
  ASSERT_GE(watch, 0);
  W95ClockWatchDrain();
  struct pollfd p = {watch, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
  pid = fork();
  if (pid == 0) {
    W95ResetProcessState();
    _exit(W95ClockAdvance(1) ? 0 : 1);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(poll(&p, 1, 1000), 1);
  W95ClockWatchDrain();
  EXPECT_EQ(poll(&p, 1, 0), 0);
  // A wait with a real bound ends without the clock reaching its target.
  EXPECT_FALSE(W95ClockWaitUntil(W95ClockNowMs() + 1, 30));
}

}  // namespace
