// The system-wide exchange lock: what it guarantees, and how.
//
// The named semaphore is the lock, so programs that know only the semaphore
// still exclude and are excluded. It is used through the C library's calls
// only (sem_open, sem_trywait, sem_clockwait, sem_getvalue, sem_post). What a
// semaphore cannot tell is who holds it, whether that holder lives, and who
// waits: for the processes of this library, the words after it in its file
// (ExchangeLockFiles.h: a count of acquisitions, the holder's mark, the
// tickets) and the record locks of the companion file carry that. Every
// process of this library can write the words (it can use the semaphore);
// the companion it only locks, so a user who may only read it takes part
// like any other.
//
// One exchange at a time. A holder has a token of the semaphore and the
// companion's holder byte, exclusively (a reader of the companion read-locks
// it and then looks that nobody else holds it). Two processes of this
// library are never inside at once, even on two semaphores (one whose name
// was removed, and its replacement): they share the companion, and a holder
// that finds the holder byte taken waits for it with its token in hand.
//
// One token. This library posts only a token it took, or that of a dead
// holder whose place it took, and only from a count of 0: it never raises
// the count above 1. A count above 0 while held was raised behind the lock's
// back: the holder takes the excess back (sem_trywait), at its take and at
// its release.
//
// Only a holder proven dead is taken over. A holder of this library locks
// the holder byte and then marks itself in the words, naming the companion
// it locked; it clears the mark, posts, and only then unlocks. So a lock
// that is taken (count 0), marked in this companion and without a holder
// lock belongs to a holder whose lock the kernel dropped: it died. Once it
// stays so for deadHolderMs, any waiter takes its place under the
// companion's flock (which needs no write access): it checks everything
// again, locks the holder byte and counts an acquisition, leaving the count
// at 0, so the dead holder's token passes to it. Any other holder is waited
// for, however long it holds: one that knows only the semaphore shows
// nothing that could prove it dead. Unproven, and never taken over: one that
// knows only the semaphore and died holding it; a holder of this library
// killed between taking the token and marking itself. A free token is taken
// with the holder byte in hand and marked at once, so that kill falls
// between two instructions; a token from the semaphore's queue comes before
// the holder byte, one system call. Either leaves the count at 0 until the
// semaphore's file is removed.
//
// Turns. sem_post wakes a waiter, but the process that just posted is already
// running and, looping, takes the semaphore again first. So a waiter of this
// library draws a ticket and shows its place; only the first in ticket order
// goes for the semaphore, the others sleep until those before them are gone
// (served, given up or dead). A process takes a free semaphore at once only
// when nobody of this library waits in line. Each process then gets the lock
// before any other process of this library has had it twice.
// A first waiter that leaves a free lock untaken for the hand-off window is
// stopped (Ctrl-Z, a debugger): the next one passes it over and writes it
// down, so that every waiter passes it over until it leaves the line; a
// stopped waiter costs the others one window, not one per hand-off.
//
// The first waiter's place in the semaphore's queue. Beside a holder that is
// not of this library (or none), the first waiter waits in sem_clockwait,
// once, up to its bound: it keeps its place among the semaphore's sleepers
// and gets the lock in their order. Beside a holder of this library (its
// holder lock or its mark shown) it waits on that holder instead: it sleeps
// until the holder's release wakes it, and looks every slice whether the
// holder died. Nothing but a post reaches a waiter in sem_clockwait, so no
// holder of this library may go unseen by it: the waiter shows that it waits
// on the semaphore (a record lock) and then looks for a holder; a holder
// locks the holder byte, marks itself and then looks for such a waiter, not
// passed over; one of the two sees the other. A holder that sees one hands
// its token back to the semaphore and queues. A signal ends the wait
// (EINTR), and the waiter looks again.
//
// Files removed or replaced. A take checks, with the token in hand, that the
// semaphore still has its name (one fstat) and that the companion is the one
// the others use (the words name it). A process on a removed semaphore posts
// it back (to those still waiting on it, which move too) and moves to the
// semaphore at the name, made anew by the first that comes; one whose
// companion was replaced opens the one at the name. Waiters look every
// slice, and before they wait on the semaphore. Only a process that still has
// a replaced companion can see whether a holder marked in it holds its lock
// there: a waiter stays on it while that holder does, and moves the mark of
// one that died to the new companion, where the others then know it dead.
// With both files removed, nothing links the old files to the new ones: a
// waiter that has both old ones stays while a holder is inside there (its
// holder lock in the old companion), and moves once it released or died. A
// program that opens the files only after both were removed never sees that
// holder, and its exchanges can overlap the one in flight.
//
// Forked children. A child shares its parent's opening of the companion, and
// with it the parent's record locks: a dead parent would look alive for as
// long as the child lives. The child gives its copy up at the fork and opens
// its own at its first take.
//
// An uncontended take and release costs three system calls: the holder lock,
// the fstat, and the unlock.
#include "ExchangeLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "ExchangeLockFiles.h"
#include "ExchangeLockQueue.h"

sem_t* mutex = nullptr;
const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

// The defaults keep the promise made in ExchangeLock.h: a waiter outlasts the
// recovery from a dead holder of this library.
constexpr int kLongestExchangeMs = 2 * 5000;
constexpr ExchangeLockTiming kDefaults{};
static_assert(kDefaults.boundMs > kLongestExchangeMs + kDefaults.deadHolderMs + 2 * kDefaults.sliceMs,
              "a waiter gives up before a dead holder of this library is recovered");

namespace {

ThreadGate gGate;

enum class Outcome {
  kHeld,
  kAgain,    // the lock's files moved, or the token was handed back: taken again
  kNotFree,  // (a take without waiting) the lock is taken
  kFailed,
};

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int SemaphoreCount() {
  int value = -1;
  return sem_getvalue(mutex, &value) == 0 ? value : -1;
}

uint32_t HolderMark() { return __atomic_load_n(&gLockFiles.words->holder, __ATOMIC_SEQ_CST); }
void SetHolderMark(uint32_t mark) { __atomic_store_n(&gLockFiles.words->holder, mark, __ATOMIC_SEQ_CST); }

bool HolderLockTaken() { return LockedElsewhere(kHolderByte, 1); }

// A mark read before this call that a holder of this library made in this
// process's companion file.
bool MarkedHere(uint32_t mark) {
  return mark == kHeldByUs &&
         __atomic_load_n(&gLockFiles.words->holderCompanion, __ATOMIC_SEQ_CST) == gLockFiles.companionId;
}

// A holder of this library shows itself: its holder lock, or its mark (which
// without the lock means that it died, or is between two steps).
bool HolderOfOursShown() { return HolderMark() == kHeldByUs || HolderLockTaken(); }

// Takes the holder byte. A read-only opening can only read-lock it, which
// does not exclude another read lock: it looks whether anyone else holds one.
bool LockHolderByte() {
  if (gLockFiles.companionWritable) return SetLockByte(F_WRLCK, kHolderByte);
  if (!SetLockByte(F_RDLCK, kHolderByte)) return false;
  if (!HolderLockTaken()) return true;
  SetLockByte(F_UNLCK, kHolderByte);
  return false;
}

// Takes back what the count holds above `target` (raised behind the lock's
// back; never below it: a sem_trywait fails at 0), and posts this process's
// token when it is below.
void SettleCount(int target) {
  for (;;) {
    const int value = SemaphoreCount();
    if (value < 0) return;
    if (value > target) {
      if (sem_trywait(mutex) != 0) return;
      continue;
    }
    if (value < target) sem_post(mutex);
    return;
  }
}
void PostToken() { SettleCount(1); }

// With the holder byte, and a token of the semaphore or a dead holder's
// place taken over.
void MarkHeld() {
  CountAcquisition();
  __atomic_store_n(&gLockFiles.words->holderCompanion, gLockFiles.companionId, __ATOMIC_SEQ_CST);
  SetHolderMark(kHeldByUs);
  SettleCount(0);
}

// Gives the token back and the holder byte up. The mark goes first, so that
// a marked lock without a holder lock always means a holder that is gone;
// the post follows it at once (no system call between), and the unlock last.
void Unhold() {
  SetHolderMark(0);
  PostToken();
  SetLockByte(F_UNLCK, kHolderByte);
  CountRelease();
}

// The holder byte, with a token in hand. The previous holder unlocks it just
// after its post; a holder on another semaphore (one whose name was removed)
// ends its exchange first.
bool WaitForHolderByte(long long deadline) {
  constexpr unsigned kQuickTries = 64;
  for (unsigned tries = 0;; ++tries) {
    if (LockHolderByte()) return true;
    const long long now = NowMs();
    if (now >= deadline) return false;
    if (tries < kQuickTries) {
      sched_yield();
      continue;
    }
    // Two readers that saw each other try again at different times.
    SleepUntilChange(Changes(), std::min<long long>(5 + (static_cast<unsigned>(getpid()) + tries) % 5, deadline - now));
  }
}

// Marked and holding the holder byte: kept, unless a waiter shows that it
// waits in the semaphore's queue, where it may not have seen this holder (it
// would not see it die either). Then the token goes back to the semaphore,
// and the waiters in line look again.
Outcome KeepOrHandBack() {
  Handshake();
  if (!WaiterOnSemaphoreShown()) return Outcome::kHeld;
  Unhold();
  WakeQueue();
  return Outcome::kAgain;
}

// Marked: the place in line left, the semaphore's name checked, the token
// kept or handed back. A waiter keeps its place in line until it has marked
// itself, so that the waiter after it, becoming first, sees the one or the
// other and does not wait in the semaphore's queue beside it.
Outcome Held(Place* place) {
  if (place != nullptr) place->Leave();
  if (LockSemaphoreGone()) {
    Unhold();  // to those still waiting on it: they move too
    return FollowLockSemaphore() ? Outcome::kAgain : Outcome::kFailed;
  }
  return KeepOrHandBack();
}

// With a token from the semaphore's queue: the holder byte, then the mark.
// A kill between the take and the mark is the one that nothing proves: here
// it is the holder lock's system call.
Outcome HoldWithToken(long long deadline, Place& place) {
  if ((LockCompanionMoved() && !OpenLockCompanion()) || !WaitForHolderByte(deadline)) {
    PostToken();
    return Outcome::kFailed;
  }
  MarkHeld();
  return Held(&place);
}

// A free token, taken with the holder byte already in hand and marked at
// once: a kill between the take and the mark falls between two instructions.
// kNotFree: the byte or the token is taken.
Outcome TakeFreeToken(Place* place) {
  if (LockCompanionMoved() && !OpenLockCompanion()) return Outcome::kFailed;
  if (!LockHolderByte()) return Outcome::kNotFree;
  const timespec past{};
  if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &past) == 0) {
    MarkHeld();
    return Held(place);
  }
  const int why = errno;
  SetLockByte(F_UNLCK, kHolderByte);
  return why == ETIMEDOUT || why == EINTR ? Outcome::kNotFree : Outcome::kFailed;
}

bool LooksAbandoned() { return SemaphoreCount() == 0 && !HolderLockTaken(); }

// Both files this process has were removed, and a holder is still inside on
// them: a waiter that moved now would exchange beside it.
bool HolderInsideRemovedFiles() { return LockCompanionGone() && HolderLockTaken(); }

// A taken lock without a holder lock as a waiter last looked at it, and since
// when it has looked so: a new acquisition or mark starts it anew.
struct Unchanged {
  long long since = -1;
  uint64_t acquisitions = 0;
  uint32_t mark = 0;

  // Whether the lock looks as at the last look (false: it starts anew).
  bool Still(long long now) {
    const uint64_t a = Acquisitions();
    const uint32_t m = HolderMark();
    if (since >= 0 && a == acquisitions && m == mark) return true;
    since = now;
    acquisitions = a;
    mark = m;
    return false;
  }
  void Reset() { since = -1; }
};

// Takes over the place of a holder of this library that died, if nothing
// moved since the look. Not waited for: the flock in use means another
// waiter is taking over.
bool TakeOverFrom(const Unchanged& look) {
  if (flock(gLockFiles.companionFd, LOCK_EX | LOCK_NB) != 0) return false;
  // The lock is looked at before the mark, which goes before the lock.
  const bool taken =
      LooksAbandoned() && Acquisitions() == look.acquisitions && MarkedHere(HolderMark()) && LockHolderByte();
  if (taken) MarkHeld();
  flock(gLockFiles.companionFd, LOCK_UN);
  return taken;
}

// The processes moved to another companion file. Only a process that still
// has this one can see whether a holder marked in it holds its lock here:
// while one does, this process stays; the mark of one that died moves to the
// file in use, where its lock is missing too, so that the others know it
// dead. false: stay for now.
bool LeaveMovedCompanion() {
  if (!MarkedHere(HolderMark())) return true;
  if (flock(gLockFiles.companionFd, LOCK_EX | LOCK_NB) != 0) return false;
  bool leave = !MarkedHere(HolderMark());
  if (!leave && LooksAbandoned()) {
    uint64_t here = gLockFiles.companionId;
    __atomic_compare_exchange_n(&gLockFiles.words->holderCompanion, &here,
                                __atomic_load_n(&gLockFiles.words->companion, __ATOMIC_SEQ_CST), false,
                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    leave = true;
  }
  flock(gLockFiles.companionFd, LOCK_UN);
  return leave;
}

Outcome WaitInLine(const ExchangeLockTiming& timing, long long deadline) {
  Place place;
  Unchanged look;
  uint64_t seen = Acquisitions();
  long long freeSince = -1;
  long long nextLook = 0;
  for (;;) {
    const long long now = NowMs();
    if (now >= deadline) return Outcome::kFailed;
    const uint32_t changes = Changes();
    const uint64_t count = Acquisitions();
    const bool first = !place.Behind();
    const bool onSemaphore = first && !HolderOfOursShown();
    if (now >= nextLook || onSemaphore) {
      // Files removed or replaced while waiting: wait on the ones in use.
      nextLook = now + timing.sliceMs;
      if (LockSemaphoreGone() && !HolderInsideRemovedFiles()) {
        place.Leave();
        return FollowLockSemaphore() ? Outcome::kAgain : Outcome::kFailed;
      }
      if (LockCompanionMoved() && LeaveMovedCompanion()) {
        place.Leave();
        return OpenLockCompanion() ? Outcome::kAgain : Outcome::kFailed;
      }
    }

    if (onSemaphore && place.ShowOnSemaphore()) {
      Handshake();
      if (!HolderOfOursShown()) {
        const timespec until = MillisecondsToTimespec(deadline);
        const int result = gExchangeLockWait(mutex, CLOCK_MONOTONIC, &until);
        const int why = errno;
        if (result == 0) return HoldWithToken(deadline, place);
        place.HideOnSemaphore();
        if (why != EINTR) return Outcome::kFailed;
        continue;  // a signal handler ran: look again
      }
      place.HideOnSemaphore();
    }

    if (first) {
      // Waiting on a holder of this library: its release frees the token.
      freeSince = -1;
      if (SemaphoreCount() > 0) {
        const Outcome outcome = TakeFreeToken(&place);
        if (outcome != Outcome::kNotFree) return outcome;
      }
    } else if (count != seen || SemaphoreCount() <= 0) {
      seen = count;
      freeSince = -1;
    } else if (freeSince < 0) {
      freeSince = now;
    } else if (now - freeSince >= timing.handoffMs) {
      // A free lock that the waiter before this one does not take within
      // the hand-off window: it is stopped, and passed over.
      place.PassFirstAhead();
      freeSince = -1;
      continue;
    }
    // Every sleep ends within a slice, for programs that wake nobody.
    const long long sliceEnd = std::min(now + timing.sliceMs, deadline);
    const long long wake = freeSince >= 0 ? std::min(freeSince + timing.handoffMs, sliceEnd) : sliceEnd;
    SleepUntilChange(changes, wake - now);

    // Still taken: has its holder died?
    const long long after = NowMs();
    if (!LooksAbandoned()) {
      look.Reset();
      continue;
    }
    if (!look.Still(after) || !MarkedHere(look.mark) || after - look.since < timing.deadHolderMs) continue;
    if (TakeOverFrom(look)) {
      place.Leave();
      return KeepOrHandBack();
    }
    look.Reset();
  }
}

Outcome TakeOnce(const ExchangeLockTiming& timing, long long deadline) {
  if (gLockFiles.words == nullptr && !FollowLockSemaphore()) return Outcome::kFailed;
  if (gLockFiles.companionFd < 0 && !OpenLockCompanion()) return Outcome::kFailed;
  // Free and nobody of this library in line: taken at once.
  if (__atomic_load_n(&gLockFiles.words->waiters, __ATOMIC_SEQ_CST) == 0) {
    const Outcome outcome = TakeFreeToken(nullptr);
    if (outcome != Outcome::kNotFree) return outcome;
  }
  return WaitInLine(timing, deadline);
}

void AfterForkInChild() {
  gGate.ResetInChild();
  GiveUpLockCompanionInChild();
}

}  // namespace

int OpenExchangeLockSemaphore() {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, AfterForkInChild); });
  return OpenLockSemaphore();
}

bool OpenExchangeLockCompanion() { return OpenLockCompanion(); }

void CloseExchangeLock() { CloseLockFiles(); }

bool TakeExchangeLock() {
  if (!gLockFiles.wanted) return false;
  const ExchangeLockTiming timing = gExchangeLockTiming;
  const long long deadline = NowMs() + timing.boundMs;
  if (!gGate.Enter(deadline)) return false;
  for (;;) {
    const Outcome outcome = TakeOnce(timing, deadline);
    if (outcome == Outcome::kHeld) return true;
    if (outcome == Outcome::kFailed || NowMs() >= deadline) break;
  }
  gGate.Leave();
  return false;
}

void ReleaseExchangeLock() {
  Unhold();
  // The waiters in line look whether the first of them takes it.
  if (WaitersInLine()) WakeQueue();
  gGate.Leave();
}
