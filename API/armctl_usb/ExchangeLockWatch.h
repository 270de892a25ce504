// The first waiter in line waits on the semaphore here, and sees its posts
// (ExchangeLockWatch.cpp).
//
// A holder that knows only the semaphore shows nothing of itself but its
// posts, and one that loops takes the semaphore back the moment it posted,
// before any waiter runs: sem_wait sleeps on through that, and the lock
// would look held without a break. The C library's semaphore is one 64-bit
// word, its count in the low half and its sleepers in the high half, and
// sem_post wakes a sleeper on the low half whenever the high half is not 0.
// A waiter that counts itself among the sleepers, and sleeps on the low half
// itself, is woken by every post, even one taken back at once.
//
// The build checks that layout (SemaphoreLayoutProbe.cpp). Where it does
// not hold, the wait is sem_clockwait and no post is seen.
#pragma once

#include <semaphore.h>

// Whether this build sees the semaphore's posts.
bool ExchangeLockSeesPosts();

enum class Watched {
  kToken,    // a token of the semaphore taken
  kPost,     // a post, taken by another before this waiter could
  kTimeout,  // the deadline passed, asleep all along
  kBroken,   // the sleep was broken off (the process was stopped, or ran a
             // signal handler): a post may have come unseen meanwhile
  kFailed,   // the wait failed: the semaphore is not usable
};

// One waiter's watch on one semaphore, from its first Wait to Stop (or to
// the token, which ends it).
class SemaphoreWatch {
 public:
  SemaphoreWatch() = default;
  ~SemaphoreWatch() { Stop(); }
  SemaphoreWatch(const SemaphoreWatch&) = delete;
  SemaphoreWatch& operator=(const SemaphoreWatch&) = delete;

  // Sleeps until a token is taken, a post is seen, the sleep is broken off
  // or deadlineMs passes (CLOCK_MONOTONIC). Counted among the semaphore's
  // sleepers from the first call on. A post that comes while this waiter is
  // between two calls, and is taken back before the next, goes unseen: call
  // again soon, and sleep long.
  Watched Wait(sem_t* semaphore, long long deadlineMs);
  // No longer counted among the sleepers; a token this waiter may have been
  // woken for is handed on.
  void Stop();

  // How many of the C library's sleepers (programs that know only the
  // semaphore, in sem_wait) are asleep on the semaphore now; found by waking
  // them, which they take as any wake without a token. A post wakes the
  // sleeper that lay down first, and one that finds the count taken back
  // lies down again last: beside n of them, at least one post in n + 1
  // reaches this waiter.
  static int OtherSleepers(sem_t* semaphore);

 private:
  [[maybe_unused]] sem_t* joined_ = nullptr;  // among whose sleepers (where posts are watched)
};
