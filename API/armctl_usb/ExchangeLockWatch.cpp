// Waiting on the semaphore as one of its own sleepers (ExchangeLockWatch.h).
#include "ExchangeLockWatch.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "ExchangeLock.h"
#include "ExchangeLockQueue.h"
#include "SemaphoreWord.h"

#ifndef ARMCTL_SEMAPHORE_WORD
#error "ARMCTL_SEMAPHORE_WORD is set by the build, after its layout probe"
#endif

bool ExchangeLockSeesPosts() { return ARMCTL_SEMAPHORE_WORD != 0; }

#if ARMCTL_SEMAPHORE_WORD

static_assert(sizeof(sem_t) >= 2 * sizeof(uint64_t), "not the semaphore the probe checked");

namespace {

// How often this thread has given up the processor: to sleep, or stopped.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// 0 when woken, else why not: EAGAIN (the count is no longer 0),
// ETIMEDOUT, EINTR, or a failure.
int SleepWhileZero(sem_t* s, long long deadlineMs) {
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC.
  const timespec until = MillisecondsToTimespec(deadlineMs);
  return syscall(SYS_futex, CountHalf(s), FUTEX_WAIT_BITSET, 0u, &until, nullptr, kWatchBit) == 0 ? 0 : errno;
}

}  // namespace

Watched SemaphoreWatch::Wait(sem_t* s, long long deadlineMs) {
  if (joined_ != s) {
    Stop();
    __atomic_fetch_add(SemaphoreWord(s), kOneSleeper, __ATOMIC_SEQ_CST);
    joined_ = s;
  }
  bool posted = false;
  for (;;) {
    uint64_t d = __atomic_load_n(SemaphoreWord(s), __ATOMIC_SEQ_CST);
    while ((d & kCountMask) != 0) {
      // The token and the leave in one step, as the C library's sleepers do.
      if (__atomic_compare_exchange_n(SemaphoreWord(s), &d, d - 1 - kOneSleeper, false, __ATOMIC_SEQ_CST,
                                      __ATOMIC_SEQ_CST)) {
        joined_ = nullptr;
        return Watched::kToken;
      }
    }
    if (posted) return Watched::kPost;  // taken back before this waiter ran
    const long switches = VoluntarySwitches();
    const int why = SleepWhileZero(s, deadlineMs);
    if (why == 0 || why == EAGAIN) {
      posted = true;  // woken by a post, or one came since the count was read
    } else if (why == ETIMEDOUT) {
      // One sleep is one switch. A stop takes the sleeper off the futex
      // until it runs again, and the kernel resumes the sleep unseen; a
      // signal handler the same: each adds switches.
      return VoluntarySwitches() - switches > 1 ? Watched::kBroken : Watched::kTimeout;
    } else {
      return why == EINTR ? Watched::kBroken : Watched::kFailed;
    }
  }
}

void SemaphoreWatch::Stop() {
  if (joined_ == nullptr) return;
  const uint64_t d = __atomic_sub_fetch(SemaphoreWord(joined_), kOneSleeper, __ATOMIC_SEQ_CST);
  // A post may have woken this waiter instead of another sleeper: hand it on.
  if ((d & kCountMask) != 0) syscall(SYS_futex, CountHalf(joined_), FUTEX_WAKE, 1, nullptr, nullptr, 0);
  joined_ = nullptr;
}

int SemaphoreWatch::OtherSleepers(sem_t* s) {
  // Woken, they take a token if there is one, as after any post, or lie
  // down again.
  const long woken = syscall(SYS_futex, CountHalf(s), FUTEX_WAKE_BITSET, INT_MAX, nullptr, nullptr, ~kWatchBit);
  return woken > 0 ? static_cast<int>(woken) : 0;
}

#else  // the layout is not the one checked: the C library's own wait

Watched SemaphoreWatch::Wait(sem_t* s, long long deadlineMs) {
  const timespec until = MillisecondsToTimespec(deadlineMs);
  if (gExchangeLockWait(s, CLOCK_MONOTONIC, &until) == 0) return Watched::kToken;
  if (errno == ETIMEDOUT) return Watched::kTimeout;
  return errno == EINTR ? Watched::kBroken : Watched::kFailed;
}

void SemaphoreWatch::Stop() {}

int SemaphoreWatch::OtherSleepers(sem_t*) { return 0; }

#endif
