/*
 * Replaces usleep so that every wait asked of it is appended to one list under a mutex, and is
 * also slept only after SleepRecordedWaits(true); the other functions copy, clear or sum that list
 * under the same mutex.
 */
#include "RecordedWaits.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {
std::mutex waitsMutex;
std::vector<useconds_t> waits;
std::atomic<bool> alsoSleep{false};
}  // namespace

// Replaces the C library's usleep for everything in this process.
extern "C" int usleep(useconds_t us) {
  {
    std::lock_guard<std::mutex> lock(waitsMutex);
    waits.push_back(us);
  }
  if (alsoSleep) {
    // 1500000 us becomes {1 s, 500000000 ns}.
    timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // After a signal, nanosleep leaves the unslept remainder in t, so the loop resumes with only
    // that.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }
  return 0;
}

void SleepRecordedWaits(bool sleep) { alsoSleep = sleep; }

std::vector<useconds_t> RecordedWaits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  return waits;
}

void ClearRecordedWaits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  waits.clear();
}

long long RecordedWaitTotalUs() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  long long total = 0;
  // Summing in long long keeps many long waits from wrapping.
  for (useconds_t us : waits) total += us;
  return total;
}
