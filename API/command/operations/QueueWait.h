// The overall deadline of a wait for the arm's trajectory queue to empty. An
// arm that answers but holds its points (stopped by its emergency stop, say)
// would otherwise hold the caller for ever.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "ApiNames.h"

ARMCTL_NS_BEGIN

// A real arm homes from its farthest pose in tens of seconds, and a move
// between two poses of the identification, at its reduced speeds, takes no
// longer; 120 s leaves room for a slow arm and still frees the caller of a
// stuck one within two minutes.
constexpr std::chrono::seconds kQueueWaitDeadline{120};

// Time counts both by the monotonic clock and by the waits slept through
// here, whichever says more: in an application they agree (the exchanges add
// to the clock), while a usleep replaced by a test ends the wait after the
// same number of polls without taking real time.
class QueueWait {
 public:
  QueueWait() : start_(std::chrono::steady_clock::now()) {}

  void Sleep(useconds_t us) {
    usleep(us);
    slept_ += std::chrono::microseconds(us);
  }

  bool Passed() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return std::max<std::chrono::steady_clock::duration>(elapsed, slept_) >= kQueueWaitDeadline;
  }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::microseconds slept_{0};
};

ARMCTL_NS_END
