// Waiters in line: the gate of a process's threads, tickets and places,
// waiters passed over as stopped, and the futex they sleep on.
#include "ExchangeLockQueue.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

#include "ExchangeLockFiles.h"

namespace {

ExchangeLockWords& Words() { return *gLockFiles.words; }

template <typename T>
T Load(const T& word) {
  return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

template <typename T>
bool Replace(T& word, T expected, T desired) {
  return __atomic_compare_exchange_n(&word, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Positions in the ticket ring, and the places shown there.
constexpr uint32_t kRingMask = kTicketRing - 1;
constexpr uint32_t kAhead = kTicketRing / 2;

// A run of positions [from, from + len) of the ring.
struct Run {
  uint32_t from;
  uint32_t len;
};
constexpr int kMostRuns = kPassedSlots + 2;

// The runs `whole` (at most two, in ring order) with the positions of
// waiters passed over cut out: at most one run more than there are passed
// slots, and the wrap.
int WithoutPassed(const Run* whole, int wholeCount, Run* runs) {
  // The passed positions in order (a handful: sorted as they come).
  uint32_t passed[kPassedSlots];
  int passedCount = 0;
  for (const uint32_t& slot : Words().passed) {
    const uint32_t value = Load(slot);
    if (value == 0) continue;
    int i = passedCount++;
    for (; i > 0 && passed[i - 1] > value - 1; --i) passed[i] = passed[i - 1];
    passed[i] = value - 1;
  }
  int count = 0;
  for (int w = 0; w < wholeCount; ++w) {
    uint32_t from = whole[w].from;
    const uint32_t end = whole[w].from + whole[w].len;
    for (int p = 0; p < passedCount; ++p) {
      if (passed[p] < from || passed[p] >= end) continue;
      if (passed[p] > from) runs[count++] = {from, passed[p] - from};
      from = passed[p] + 1;
    }
    if (end > from) runs[count++] = {from, end - from};
  }
  return count;
}

// The positions ahead of `at`, earliest first, without those passed over.
int RunsAhead(uint32_t at, Run* runs) {
  if (at >= kAhead) {
    const Run whole{at - kAhead, kAhead};
    return WithoutPassed(&whole, 1, runs);
  }
  const Run whole[2] = {{kTicketRing - (kAhead - at), kAhead - at}, {0, at}};
  return WithoutPassed(whole, at > 0 ? 2 : 1, runs);
}

// Whether a lock is shown at a position of `runs`, counted from `base`.
bool ShownIn(off_t base, const Run* runs, int count) {
  for (int r = 0; r < count; ++r) {
    if (LockedElsewhere(base + runs[r].from, runs[r].len)) return true;
  }
  return false;
}

bool PlaceShown(uint32_t at, uint32_t len, off_t* found = nullptr) {
  return LockedElsewhere(kPlaceBase + at, len, found);
}

void ForgetPassed(uint32_t at) {
  for (uint32_t& slot : Words().passed) Replace(slot, at + 1, 0u);
}

void RememberPassed(uint32_t at) {
  ExchangeLockWords& words = Words();
  for (const uint32_t& slot : words.passed) {
    if (Load(slot) == at + 1) return;
  }
  for (uint32_t& slot : words.passed) {
    if (Replace(slot, 0u, at + 1)) return;
  }
  // Full: a slot whose waiter has left is reused; failing that, one stopped
  // waiter is forgotten (it costs the others one more hand-off window).
  for (uint32_t& slot : words.passed) {
    const uint32_t value = Load(slot);
    if (value != 0 && !PlaceShown(value - 1, 1) && Replace(slot, value, at + 1)) return;
  }
  __atomic_store_n(&words.passed[at % kPassedSlots], at + 1, __ATOMIC_SEQ_CST);
}

void CountChange() { __atomic_add_fetch(&Words().changes, 1, __ATOMIC_SEQ_CST); }

}  // namespace

ThreadGate::ThreadGate() { Init(); }

void ThreadGate::Init() {
  pthread_mutex_init(&mutex_, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&turn_, &attributes);
  pthread_condattr_destroy(&attributes);
  next_ = 0;
  serving_ = 0;
  gaveUp_.clear();
}

bool ThreadGate::Enter(long long deadlineMs) {
  const timespec deadline = MillisecondsToTimespec(deadlineMs);
  pthread_mutex_lock(&mutex_);
  const uint64_t ticket = next_++;
  while (ticket != serving_) {
    if (pthread_cond_timedwait(&turn_, &mutex_, &deadline) == ETIMEDOUT && ticket != serving_) {
      gaveUp_.push_back(ticket);
      pthread_mutex_unlock(&mutex_);
      return false;
    }
  }
  pthread_mutex_unlock(&mutex_);
  return true;
}

void ThreadGate::Leave() {
  pthread_mutex_lock(&mutex_);
  ++serving_;
  for (auto gone = std::find(gaveUp_.begin(), gaveUp_.end(), serving_); gone != gaveUp_.end();
       gone = std::find(gaveUp_.begin(), gaveUp_.end(), serving_)) {
    gaveUp_.erase(gone);
    ++serving_;
  }
  const bool waiting = next_ != serving_;
  pthread_mutex_unlock(&mutex_);
  if (waiting) pthread_cond_broadcast(&turn_);
}

// The parent's threads do not exist in the child, and may have left the
// gate's mutex held: everything is made anew.
void ThreadGate::ResetInChild() { Init(); }

Place::Place() {
  ticket_ = __atomic_fetch_add(&Words().nextTicket, 1, __ATOMIC_SEQ_CST);
  const uint32_t at = ticket_ & kRingMask;
  // A waiter passed over long ago at this position has left.
  ForgetPassed(at);
  shown_ = SetLockByte(F_RDLCK, kPlaceBase + at);
  if (shown_) __atomic_add_fetch(&Words().waiters, 1, __ATOMIC_SEQ_CST);
}

void Place::Leave() {
  if (!shown_) return;
  HideOnSemaphore();
  shown_ = false;
  uint32_t& waiters = Words().waiters;
  for (uint32_t n = Load(waiters); n > 0 && !Replace(waiters, n, n - 1); n = Load(waiters)) {
  }
  const uint32_t at = ticket_ & kRingMask;
  ForgetPassed(at);
  SetLockByte(F_UNLCK, kPlaceBase + at);
  CountChange();
  WakeQueue();
}

bool Place::Behind() const {
  if (!shown_) return false;
  Run runs[kMostRuns];
  return ShownIn(kPlaceBase, runs, RunsAhead(ticket_ & kRingMask, runs));
}

bool Place::ShowOnSemaphore() {
  onSemaphore_ = shown_ && SetLockByte(F_RDLCK, kOnSemaphoreBase + (ticket_ & kRingMask));
  return onSemaphore_;
}

void Place::HideOnSemaphore() {
  if (!onSemaphore_) return;
  onSemaphore_ = false;
  SetLockByte(F_UNLCK, kOnSemaphoreBase + (ticket_ & kRingMask));
}

void Place::PassFirstAhead() {
  if (!shown_) return;
  Run runs[kMostRuns];
  const int count = RunsAhead(ticket_ & kRingMask, runs);
  for (int r = 0; r < count; ++r) {
    off_t found = -1;
    if (!PlaceShown(runs[r].from, runs[r].len, &found) || found < 0) continue;
    // The kernel names one lock of the run, not the earliest: narrow down.
    uint32_t at = static_cast<uint32_t>(found - kPlaceBase);
    off_t earlier = -1;
    while (at > runs[r].from && PlaceShown(runs[r].from, at - runs[r].from, &earlier) && earlier >= 0) {
      at = static_cast<uint32_t>(earlier - kPlaceBase);
      earlier = -1;
    }
    RememberPassed(at);
    return;
  }
}

bool WaiterOnSemaphoreShown() {
  if (Load(Words().waiters) == 0) return false;
  const Run whole{0, kTicketRing};
  Run runs[kMostRuns];
  return ShownIn(kOnSemaphoreBase, runs, WithoutPassed(&whole, 1, runs));
}

bool WaitersInLine() {
  uint32_t& waiters = Words().waiters;
  const uint32_t hint = Load(waiters);
  if (hint == 0) return false;
  if (LockedElsewhere(kPlaceBase, kTicketRing)) return true;
  // Counted by waiters that died in line. The count was read before the
  // question: a waiter that came meanwhile shows its place before it counts
  // itself, so either the question saw it or its count makes this fail.
  Replace(waiters, hint, 0u);
  return false;
}

uint64_t Acquisitions() { return Load(Words().acquisitions); }

void CountAcquisition() {
  __atomic_add_fetch(&Words().acquisitions, 1, __ATOMIC_SEQ_CST);
  CountChange();
}

void CountRelease() { CountChange(); }

uint32_t Changes() { return Load(Words().changes); }

void Handshake() { __atomic_fetch_add(&Words().changes, 0u, __ATOMIC_SEQ_CST); }

void WakeQueue() { syscall(SYS_futex, &Words().changes, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

void SleepUntilChange(uint32_t seen, long long ms) {
  if (ms <= 0) return;
  const timespec span = MillisecondsToTimespec(ms);
  syscall(SYS_futex, &Words().changes, FUTEX_WAIT, seen, &span, nullptr, 0);
}
