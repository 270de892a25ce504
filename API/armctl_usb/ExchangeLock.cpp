// The system-wide exchange lock: what it guarantees, and how.
//
// The named semaphore is the lock, so programs that know only the semaphore
// still exclude and are excluded. What a semaphore cannot tell is whether its
// holder is alive, or who waits and since when; the words after it in its
// file (ExchangeLockFiles.h: a count of acquisitions, the holder's mark, the
// tickets) and the record locks of the companion file carry that. Every
// process of this library can write the words (it can use the semaphore);
// the companion it only locks, so a user who may only read it takes part
// like any other.
//
// One exchange at a time. A holder of this library holds a token of the
// semaphore and the companion's holder byte, exclusively (a reader of the
// companion read-locks it and then looks that nobody else holds it). Two
// processes of this library are thus never inside at once, even on two
// semaphores: the ones still on a semaphore whose name was removed and the
// ones on its replacement share the companion, and a holder that finds the
// holder byte taken waits for it with its token in hand.
//
// Threads. The threads of a process pass a gate one at a time, in the order
// they came (ExchangeLockQueue.h); only the one inside takes part, since the
// record locks of one opening do not tell threads apart.
//
// Turns. sem_post wakes a waiter, but the process that just posted is already
// running and, looping, takes the semaphore again first. So a waiter draws a
// ticket and shows its place; only the first in ticket order waits on the
// semaphore, the others sleep on the count until those before them are gone
// (served, given up or dead). A holder that sees waiters as it releases does
// not try the free semaphore at its next take: it draws a ticket behind them.
// Each process then gets the lock before any other process of this library
// has had it twice. A first waiter that leaves a free lock untaken for the
// hand-off window is stopped (Ctrl-Z, a debugger): the next one passes it
// over and writes it down, so that every waiter passes it over until it
// leaves the line; a stopped waiter costs the others one window, not one
// per hand-off. Every sleep is bounded by a slice, for programs that wake
// nobody.
//
// Dead holders. A holder of this library always shows its holder lock, so a
// lock that is taken, with no holder lock, marked kHeldByUs in this companion
// and with the count unchanged for deadHolderMs belongs to a holder that died
// (a live one lacks its lock only between taking the semaphore and locking
// the byte, before it marks). Any waiter takes it over. The takeover happens
// under the companion's flock (which needs no write access): the waiter
// checks everything again, locks the holder byte and counts an acquisition,
// leaving the semaphore at 0. A second waiter finds the holder lock or a new
// count and repairs nothing.
//
// Holders that show only their posts. Any other holder of a taken lock
// without a holder lock may be a live program that knows only the semaphore,
// and all it shows is its posts: a looping one takes the semaphore back the
// moment it posted, so the lock looks held without a break. A live holder is
// never taken over, so:
//   - the first waiter in line counts itself among the semaphore's own
//     sleepers and sleeps on its count itself (ExchangeLockWatch.h): a post
//     wakes it even when it is taken back at once. It writes each post it
//     sees into the words, where the other waiters see it too;
//   - only that waiter takes such a holder over, once it has watched without
//     a break for the grace and seen no post, nor any other change of the
//     lock. It sleeps through to the end of the grace, waking for posts
//     only, so that no post falls between two of its sleeps. A sleep broken
//     off (the process stopped, or ran a signal handler) starts the grace
//     again: the kernel takes a stopped sleeper off the futex;
//   - a post wakes the sleeper that lay down first, and one that finds the
//     count taken back lies down again last. Beside n sleepers of the C
//     library (other programs that know only the semaphore, waiting), at
//     least one post in n + 1 reaches this waiter, so the grace is staleMs
//     times n + 1, with n counted at each new stretch.
// A waiter that never gets the semaphore beside such a live holder gives up
// at the bound (2012). A dead one is taken over a grace after its last post.
// Where the build cannot see posts (the C library's semaphore is not laid out
// as checked), such a holder is never taken over.
//
// Tokens. The semaphore's count plus the processes inside should be 1. A
// takeover from a holder that was alive after all makes it 2. So:
//   - a holder that sees the count above 0 takes the excess back
//     (sem_trywait: a count above 0 while held is always excess); a release
//     posts only from 0;
//   - a takeover from a holder not known to be dead does not post at its
//     release unless that holder's token came back meanwhile: a live
//     overtaken holder posts at its own release, and that hands the lock on.
//     The release marks the token kTokenAbroad, which is not known to be dead
//     either: its holder, if alive, posts within one exchange, and the
//     watching waiter sees it. Only after a second grace without a post does
//     a waiter take over again, and that taker posts as usual.
// At worst the overtaken holder's one exchange overlaps another: the lock
// excludes it again from its next release on.
//
// Files removed or replaced. A take checks, with the token in hand, that the
// semaphore still has its name (one fstat) and that the companion is the one
// the others use (the words name it). A process on a removed semaphore posts
// it back (to those still waiting on it, which move too) and moves to the
// semaphore at the name, made anew by the first that comes; one whose
// companion was replaced opens the one at the name. Waiters look every slice,
// the first in line beside a holder that shows only its posts at its posts.
// The companion keeps the groups apart no longer than one exchange: after
// both files were removed, an exchange in flight can overlap the first one of
// a program that made them anew.
//
// Forked children. A child shares its parent's opening of the companion, and
// with it the parent's record locks: a dead parent would look alive for as
// long as the child lives. The child gives its copy up at the fork and opens
// its own at its first take.
//
// An uncontended take and release costs three system calls: the fstat, the
// holder lock and its unlock.
#include "ExchangeLock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "ExchangeLockFiles.h"
#include "ExchangeLockQueue.h"
#include "ExchangeLockWatch.h"

sem_t* mutex = nullptr;
const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

// The defaults keep the promises made in ExchangeLock.h: a program that knows
// only the semaphore is not taken for dead within its longest exchange, and a
// waiter outlasts the recovery from a dead holder.
constexpr int kLongestForeignExchangeMs = 2 * 5000;
constexpr ExchangeLockTiming kDefaults{};
static_assert(kDefaults.staleMs > kLongestForeignExchangeMs, "grace shorter than an exchange");
static_assert(kDefaults.boundMs > kLongestForeignExchangeMs + kDefaults.deadHolderMs + 2 * kDefaults.sliceMs,
              "a waiter gives up before a dead holder of this library is recovered");
static_assert(kDefaults.boundMs > 2 * kDefaults.staleMs + 2 * kDefaults.sliceMs,
              "the second waiter gives up before a dead holder that knows only the semaphore is recovered");

namespace {

ThreadGate gGate;
// The rest is read and written by the thread inside the gate only.
// Waiters were seen at this process's last release: its next take queues
// behind them instead of trying the semaphore at once.
bool gQueueNext = false;
// This hold took over from a holder not known to be dead, when the count
// stood at gTakeoverCount.
bool gOwesToken = false;
uint64_t gTakeoverCount = 0;

enum class Outcome {
  kHeld,
  kMoved,  // the lock's files moved: taken again on the ones in use now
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

// Takes back what the count holds above `target` (never below it: a
// sem_trywait fails at 0), and posts when it is below.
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

uint32_t HolderMark() { return __atomic_load_n(&gLockFiles.words->holder, __ATOMIC_SEQ_CST); }
void SetHolderMark(uint32_t mark) { __atomic_store_n(&gLockFiles.words->holder, mark, __ATOMIC_SEQ_CST); }

bool HolderLockTaken() { return LockedElsewhere(kHolderByte, 1); }

// Takes the holder byte. A read-only opening can only read-lock it, which
// does not exclude another read lock: it looks whether anyone else holds one.
bool LockHolderByte() {
  if (gLockFiles.companionWritable) return SetLockByte(F_WRLCK, kHolderByte);
  if (!SetLockByte(F_RDLCK, kHolderByte)) return false;
  if (!HolderLockTaken()) return true;
  SetLockByte(F_UNLCK, kHolderByte);
  return false;
}

// With the holder byte, and a token of the semaphore or a dead holder's
// place taken over.
void MarkHeld() {
  CountAcquisition();
  __atomic_store_n(&gLockFiles.words->holderCompanion, gLockFiles.companionId, __ATOMIC_SEQ_CST);
  SetHolderMark(kHeldByUs);
  // Above 0 while held: raised behind the lock's back.
  SettleCount(0);
}

// A holder shows itself while this process has the semaphore's token: one
// on the semaphore whose name was removed that has not moved yet, or one that
// took over while a token was abroad. Its exchange ends first.
bool WaitForHolderByte(long long deadline) {
  for (unsigned tries = 0;; ++tries) {
    if (LockHolderByte()) return true;
    const long long now = NowMs();
    if (now >= deadline) return false;
    // Two readers that saw each other try again at different times.
    SleepOnCount(Acquisitions(),
                 std::min<long long>(5 + (static_cast<unsigned>(getpid()) + tries) % 5, deadline - now));
  }
}

// Called with a token of the semaphore. It is checked here, token in hand,
// that the files are still the ones in use.
Outcome HoldWithToken(long long deadline) {
  if (LockSemaphoreGone()) {
    sem_post(mutex);  // to those still waiting on it: they move too
    return FollowLockSemaphore() ? Outcome::kMoved : Outcome::kFailed;
  }
  if ((LockCompanionMoved() && !OpenLockCompanion()) || !WaitForHolderByte(deadline)) {
    sem_post(mutex);
    return Outcome::kFailed;
  }
  MarkHeld();
  return Outcome::kHeld;
}

bool LooksAbandoned() { return SemaphoreCount() == 0 && !HolderLockTaken(); }

uint32_t PostsSeen() { return __atomic_load_n(&gLockFiles.words->posts, __ATOMIC_SEQ_CST); }

// A holder of this library that showed itself in this companion and whose
// holder lock is gone: it died (a live one keeps its lock). Any other holder
// of a lock without a holder lock may be alive: one that knows only the
// semaphore, or the token abroad after a takeover from one.
bool KnownDead(uint32_t mark) {
  return mark == kHeldByUs &&
         __atomic_load_n(&gLockFiles.words->holderCompanion, __ATOMIC_SEQ_CST) == gLockFiles.companionId;
}

// A taken lock without a holder lock as a waiter last looked at it, and since
// when it has looked so: a new acquisition, mark or post starts it anew.
struct Unchanged {
  long long since = -1;
  uint64_t acquisitions = 0;
  uint32_t mark = 0;
  uint32_t posts = 0;

  // Whether the lock looks as at the last look (false: it starts anew).
  bool Still(long long now) {
    const uint64_t a = Acquisitions();
    const uint32_t m = HolderMark();
    const uint32_t p = PostsSeen();
    if (since >= 0 && a == acquisitions && m == mark && p == posts) return true;
    since = now;
    acquisitions = a;
    mark = m;
    posts = p;
    return false;
  }
  void Reset() { since = -1; }
};

// Takes over the place of a holder that looks gone, if nothing moved since
// the look. Not waited for: the flock in use means another waiter is taking
// over.
bool TakeOverFrom(const Unchanged& look) {
  if (flock(gLockFiles.companionFd, LOCK_EX | LOCK_NB) != 0) return false;
  const bool dead = KnownDead(look.mark);
  const bool taken = LooksAbandoned() && Acquisitions() == look.acquisitions && HolderMark() == look.mark &&
                     PostsSeen() == look.posts && LockHolderByte();
  if (taken) {
    MarkHeld();
    gTakeoverCount = Acquisitions();
    // A holder that may be alive posts its own token at its release: that
    // one is handed on. A token abroad that stayed away through a second
    // grace is lost: this hold's is handed on.
    gOwesToken = !dead && look.mark != kTokenAbroad;
  }
  flock(gLockFiles.companionFd, LOCK_UN);
  return taken;
}

// The first waiter's watch on a holder that shows only its posts: since when
// it has watched without a break and seen none, and for how long it must see
// none before it takes that holder over.
struct Quiet {
  long long since = -1;  // -1: not first in line
  int grace = 0;

  // A new stretch: a post was seen, or the watch began or broke off. The C
  // library's sleepers asleep now may lie ahead of this waiter, and one post
  // in n + 1 reaches it: a holder's grace covers n + 1 of its exchanges.
  void Restart(long long now, int staleMs) {
    since = now;
    grace = staleMs * (1 + SemaphoreWatch::OtherSleepers(mutex));
  }
  bool Over(long long now) const { return since >= 0 && now - since >= grace; }
};

Outcome WaitInLine(const ExchangeLockTiming& timing, long long deadline) {
  Place place;
  SemaphoreWatch watch;
  Unchanged look;
  Quiet quiet;
  // At the last look, the holder was not known to be dead: only a post can
  // tell anything new of it.
  bool unseenHolder = false;
  uint64_t seen = Acquisitions();
  long long freeSince = -1;
  long long nextLook = NowMs() + timing.sliceMs;
  for (;;) {
    const long long now = NowMs();
    const long long sliceEnd = std::min(now + timing.sliceMs, deadline);
    bool first = !place.Behind();
    if (!first) {
      // A free lock that the waiter before this one does not take within
      // the hand-off window: it is stopped, and passed over.
      const uint64_t count = Acquisitions();
      if (count != seen || SemaphoreCount() <= 0) {
        seen = count;
        freeSince = -1;
      } else if (freeSince < 0) {
        freeSince = now;
      } else if (now - freeSince >= timing.handoffMs) {
        place.PassFirstAhead();
        freeSince = -1;
        first = !place.Behind();
      }
    }
    if (first) {
      if (quiet.since < 0) quiet.Restart(now, timing.staleMs);
      // Beside a holder that shows only its posts, sleep through to the
      // end of its grace: each return to look is a moment in which a post
      // taken back at once would go unseen.
      const long long wakeAt =
          unseenHolder && ExchangeLockSeesPosts() ? std::min(quiet.since + quiet.grace, deadline) : sliceEnd;
      const Watched watched = watch.Wait(mutex, wakeAt);
      if (watched == Watched::kToken) {
        place.Leave();
        return HoldWithToken(deadline);
      }
      if (watched == Watched::kFailed) return Outcome::kFailed;
      if (watched == Watched::kPost) {
        // The holder is alive: every waiter's grace starts anew.
        // (The look below sees the new count and starts the stretch anew.)
        __atomic_add_fetch(&gLockFiles.words->posts, 1, __ATOMIC_SEQ_CST);
      } else if (watched == Watched::kBroken) {
        quiet.Restart(NowMs(), timing.staleMs);  // posts may have gone unseen meanwhile
      }
    } else {
      watch.Stop();
      quiet.since = -1;
      const long long wake = freeSince >= 0 ? freeSince + timing.handoffMs : sliceEnd;
      SleepOnCount(seen, std::min(wake, sliceEnd) - now);
    }
    const long long after = NowMs();
    if (after >= deadline) return Outcome::kFailed;
    if (after >= nextLook) {
      // Files removed or replaced while waiting: wait on the ones in use.
      nextLook = after + timing.sliceMs;
      const bool semaphoreGone = LockSemaphoreGone();
      if (semaphoreGone || LockCompanionMoved()) {
        place.Leave();
        return (semaphoreGone ? FollowLockSemaphore() : OpenLockCompanion()) ? Outcome::kMoved : Outcome::kFailed;
      }
    }

    // Still taken: has its holder died?
    unseenHolder = false;
    if (!LooksAbandoned()) {
      look.Reset();
      continue;
    }
    const bool still = look.Still(after);
    // A new holder, or a post seen (by this waiter or another): a new stretch.
    if (!still && quiet.since >= 0) quiet.Restart(after, timing.staleMs);
    if (KnownDead(look.mark)) {
      if (!still || after - look.since < timing.deadHolderMs) continue;
    } else {
      // Maybe alive, showing only its posts: taken over only by the first in
      // line, which sees them, once it has seen none for the grace.
      unseenHolder = true;
      if (!still || !ExchangeLockSeesPosts() || !quiet.Over(after)) continue;
    }
    if (TakeOverFrom(look)) {
      place.Leave();
      return Outcome::kHeld;
    }
    look.Reset();
  }
}

Outcome TakeOnce(const ExchangeLockTiming& timing, long long deadline) {
  if (gLockFiles.words == nullptr && !FollowLockSemaphore()) return Outcome::kFailed;
  if (gLockFiles.companionFd < 0 && !OpenLockCompanion()) return Outcome::kFailed;
  // Free and nobody seen waiting at this process's last release: taken at
  // once (a time already past: no wait).
  if (!gQueueNext) {
    const timespec past{};
    if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &past) == 0) return HoldWithToken(deadline);
    if (errno != ETIMEDOUT && errno != EINTR) return Outcome::kFailed;
  }
  gQueueNext = false;
  return WaitInLine(timing, deadline);
}

void AfterForkInChild() {
  gGate.ResetInChild();
  gQueueNext = false;
  gOwesToken = false;
  GiveUpLockCompanionInChild();
}

}  // namespace

int OpenExchangeLockSemaphore() {
  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, AfterForkInChild); });
  return OpenLockSemaphore();
}

bool OpenExchangeLockCompanion() { return OpenLockCompanion(); }

void CloseExchangeLock() {
  CloseLockFiles();
  gQueueNext = false;
}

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
  int target = 1;  // the semaphore's count to leave
  uint32_t mark = 0;
  if (gOwesToken && SemaphoreCount() == 0 && Acquisitions() == gTakeoverCount) {
    // The overtaken holder's token has not come back: its post, or a later
    // takeover, hands the lock on.
    target = 0;
    mark = kTokenAbroad;
  }
  gOwesToken = false;
  // The mark goes before the holder lock, so that a marked lock without a
  // holder lock always means a holder that is gone.
  SetHolderMark(mark);
  SetLockByte(F_UNLCK, kHolderByte);
  gQueueNext = WaitersInLine();
  SettleCount(target);
  // The queued waiters look whether the first of them takes it.
  if (gQueueNext) WakeQueue();
  gGate.Leave();
}
