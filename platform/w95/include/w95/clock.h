// The machine's clock. One clock serves every process of a machine: it lives
// in the machine's file `clock`. Without that file the clock is real
// (GetTickCount is the host's monotonic milliseconds, time() the host's time).
//
// Virtual mode: time moves only when advanced (W95ClockAdvance, `w95 clock
// advance 250ms`), and every process of the machine sees the new time at
// once. Sleep then waits until the clock reaches its target. Auto mode is
// virtual time for single-process tests: Sleep advances the clock itself.
//
// A process that waits for timers watches W95ClockWatchFd(): it becomes
// readable whenever the clock of the machine is advanced or changes mode;
// W95ClockWatchDrain() empties it again.
#pragma once

#include <w95/types.h>

#include <cstdint>
#include <ctime>

enum W95ClockMode { kW95ClockReal = 0, kW95ClockVirtual = 1, kW95ClockAuto = 2 };

// Milliseconds since the clock's start (real mode: the host's monotonic clock).
uint64_t W95ClockNowMs();
// True in virtual and in auto mode.
bool W95ClockIsVirtual();
W95ClockMode W95ClockGetMode();
// Creates the clock file when needed. Switching to a virtual mode keeps the
// virtual time reached so far (0 for a new clock).
bool W95ClockSetMode(W95ClockMode mode);
// Moves virtual time forward (no effect in real mode; returns false then).
bool W95ClockAdvance(uint64_t ms);
// Virtual mode: the calendar time (seconds since 1970) that virtual time 0
// stands for, and setting it so that W95Time() now gives tNow.
time_t W95ClockEpoch();
bool W95ClockSetTime(time_t tNow);
// Waits until W95ClockNowMs() >= targetMs or maxRealMs real milliseconds
// passed (UINT64_MAX: no limit); true when the target was reached. Auto mode
// advances the clock to the target at once.
bool W95ClockWaitUntil(uint64_t targetMs, uint64_t maxRealMs);
// A descriptor that is readable after the clock changed (see above), or -1.
int W95ClockWatchFd();
void W95ClockWatchDrain();
// The runtime's time() on the machine's clock.
time_t W95Time(time_t* pt);
