// The test program's own usleep: the libraries it loads bind to it, so their
// waits are recorded, not slept. Link RecordedWaits.cpp into the program
// (armctl_test_support(... RECORD_WAITS)), which also exports it.
#pragma once

#include <unistd.h>

#include <vector>

// Every wait asked for since the last ClearRecordedWaits(), in microseconds.
std::vector<useconds_t> RecordedWaits();
void ClearRecordedWaits();
// Their sum, in microseconds.
long long RecordedWaitTotalUs();
// From now on the waits are also slept, for a test whose peer moves in real
// time (the simulated arm's trajectory queue drains by the clock).
void SleepRecordedWaits(bool sleep);
