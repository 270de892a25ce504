// The system-wide exchange lock.
//
// The named semaphore is the lock itself, so programs that know only the
// semaphore still exclude and are excluded. What a semaphore cannot tell is
// whether its holder is alive, or who waits and since when. A companion file
// beside it carries that; every process of this library opens it (or does not
// run) and maps its start:
//
//   bytes 0..7   the count of acquisitions, so that a waiter can tell "still
//                the same holder" from "taken and released in between"; its
//                low half is also the futex word on which queued waiters sleep;
//   bytes 8..11  what the holder is: kHeldByUs while a holder of this library
//                holds, kTokenAbroad after a takeover that did not hand the
//                lock on (see below), 0 otherwise;
//   bytes 12..15 the next waiting ticket;
//
// and record locks (open file description locks: the kernel drops them when
// their process dies; advisory, so they never stand in the way of the words):
//
//   byte 0                       the holder, for as long as it holds;
//   byte 1                       repairs (takeovers, a second holder stepping aside);
//   kWaiterBase + ticket % ring  a waiter with that ticket;
//   kUnticketedBase + pid        a waiter that cannot draw tickets (read-only file).
//
// Turns. sem_post wakes a waiter, but the process that just posted is already
// running and, looping, takes the semaphore again before the waiter gets to
// it. So a waiter draws a ticket and shows it; only the first in ticket order
// waits on the semaphore, the others sleep on the count until those before
// them are gone (served, given up or dead). A holder that sees waiters as it
// releases does not try the free semaphore at its next take: it draws a
// ticket behind them. Each process then gets the lock before any other
// process of this library has had it twice: a wait lasts at most about one
// exchange of each process ahead. A queued waiter that does not take a free
// lock within the hand-off window (it is stopped) is passed. Every sleep is
// bounded by a slice, for the programs that wake nobody. An uncontended take
// and release cost one record lock, one unlock and one lock query: no more
// system calls than before.
//
// Dead holders. A holder of this library always shows its holder lock, so a
// lock that is taken, with no holder lock, marked kHeldByUs and with the count
// unchanged for deadHolderMs belongs to a holder that died (a live one lacks
// its lock only between taking the semaphore and locking byte 0, before it
// marks). Without the mark the holder may be a live program that knows only
// the semaphore, in the middle of its longest exchange: it is waited for
// staleMs, longer than that exchange. Under the repair lock the waiter checks
// everything again and, if nothing moved, takes over: it locks byte 0 and
// counts an acquisition, leaving the semaphore at 0. A second waiter finds the
// holder lock or a new count and repairs nothing, hence one repair per dead
// holder.
//
// Second holders. Count the tokens: the semaphore's count plus the processes
// inside should be 1. A takeover from a holder that was alive after all makes
// it 2, and from then on each release would let someone in beside the other
// holder, for ever. So:
//   - a holder that sees the count above 0 while it holds takes the excess
//     back (sem_trywait: it cannot take below 0, and a count above 0 while
//     the lock is held is always excess); a release leaves the count at 1,
//     and posts only from 0;
//   - a holder that sees another holder's lock as it releases drops its own
//     token (does not post), deciding under the repair lock so that two
//     holders releasing together do not both drop theirs;
//   - a takeover from an unmarked holder does not post at its release unless
//     that holder's token came back meanwhile (the count above 0, or counted
//     acquisitions by others): a live overtaken holder posts at its own
//     release, and that post hands the lock on. If it never comes (the holder
//     was dead), the mark kTokenAbroad lets a waiter take over after
//     deadHolderMs, and that taker posts as usual.
// At worst the overtaken holder's one exchange overlaps another.
#include "ExchangeLock.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

sem_t* mutex = nullptr;
const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

// The defaults keep the promises made in ExchangeLock.h: a program that knows
// only the semaphore is not taken for dead within its longest exchange, and a
// waiter outlasts the recovery from a dead holder.
constexpr int kLongestForeignExchangeMs = 2 * 5000;
static_assert(ExchangeLockTiming{}.staleMs > kLongestForeignExchangeMs, "grace shorter than an exchange");
static_assert(ExchangeLockTiming{}.boundMs > kLongestForeignExchangeMs + ExchangeLockTiming{}.staleMs +
                                                 ExchangeLockTiming{}.deadHolderMs + 2 * ExchangeLockTiming{}.sliceMs,
              "a waiter gives up before a dead holder is recovered");

namespace {

constexpr off_t kHolderByte = 0;
constexpr off_t kRepairByte = 1;
// Tickets wrap around a ring of bytes; a waiter looks for those before its
// own in the half of the ring below it. Process ids stay below 2^22 on Linux.
constexpr off_t kWaiterBase = 64;
constexpr uint32_t kTicketRing = uint32_t{1} << 22;
constexpr uint32_t kTicketsBefore = kTicketRing / 2;
constexpr off_t kUnticketedBase = kWaiterBase + kTicketRing;
constexpr off_t kCompanionSize = 64;

constexpr uint32_t kHeldByUs = 1;
constexpr uint32_t kTokenAbroad = 2;

struct CompanionWords {
  uint64_t acquisitions;
  uint32_t holder;
  uint32_t nextTicket;
};

int gCompanion = -1;               // the companion file, or -1 when it could not be opened
bool gCompanionWritable = false;   // read-only: holds, waits and watches, but neither counts nor repairs
CompanionWords* gWords = nullptr;  // its start, mapped (null: read and written by pread/pwrite)
pid_t gCompanionOpener = 0;        // a forked child shares the opening, and so the holder lock
// Threads of one process share the open file description, so the record
// lock does not show a holder of this process to another of its threads.
std::atomic<int> gHeldHere{0};
// This hold took over from an unmarked holder that may still be alive, when
// the count stood at gTakeoverCount.
std::atomic<bool> gOwesToken{false};
std::atomic<uint64_t> gTakeoverCount{0};

// Waiters were seen at this process's last release: its next take queues
// behind them instead of trying the semaphore at once.
std::atomic<bool> gQueueNext{false};
// Threads of this process waiting without a ticket: they share one byte.
std::mutex gUnticketedMutex;
int gUnticketed = 0;

std::string CompanionPath() { return std::string("/dev/shm/") + gExchangeLockName + ".lock"; }

long long NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

timespec MonotonicAt(long long ms) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  return t;
}

// Sets or clears a lock on one byte of the companion file, never waiting.
bool RecordLock(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  return fcntl(gCompanion, F_OFD_SETLK, &fl) == 0;
}

// Looks for a lock that another process holds in [from, from + len) (len 0:
// to the end of the file); `found` says which, or F_UNLCK. false when the
// question cannot be asked.
bool FindLock(off_t from, off_t len, struct flock& found) {
  found = {};
  found.l_type = F_WRLCK;
  found.l_whence = SEEK_SET;
  found.l_start = from;
  found.l_len = len;
  return fcntl(gCompanion, F_OFD_GETLK, &found) == 0;
}

// Whether another process holds a lock on this byte. When the question
// cannot be asked, the answer is yes.
bool LockedElsewhere(off_t at) {
  struct flock fl {};
  return !FindLock(at, 1, fl) || fl.l_type != F_UNLCK;
}

bool HolderLockTaken() { return LockedElsewhere(kHolderByte); }

uint64_t Acquisitions() {
  if (gWords != nullptr) return __atomic_load_n(&gWords->acquisitions, __ATOMIC_SEQ_CST);
  uint64_t n = 0;
  if (pread(gCompanion, &n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = 0;
  return n;
}

void CountAcquisition() {
  if (!gCompanionWritable) return;
  if (gWords != nullptr) {
    __atomic_add_fetch(&gWords->acquisitions, 1, __ATOMIC_SEQ_CST);
    return;
  }
  const uint64_t n = Acquisitions() + 1;
  (void)!pwrite(gCompanion, &n, sizeof n, 0);
}

uint32_t HolderMark() {
  if (gWords != nullptr) return __atomic_load_n(&gWords->holder, __ATOMIC_SEQ_CST);
  uint32_t mark = 0;
  if (pread(gCompanion, &mark, sizeof mark, 8) != static_cast<ssize_t>(sizeof mark)) mark = 0;
  return mark;
}

void SetHolderMark(uint32_t mark) {
  if (!gCompanionWritable) return;
  if (gWords != nullptr) {
    __atomic_store_n(&gWords->holder, mark, __ATOMIC_SEQ_CST);
  } else {
    (void)!pwrite(gCompanion, &mark, sizeof mark, 8);
  }
}

// The futex word: the low half of the count of acquisitions.
uint32_t* CountWord() {
  uint32_t* halves = reinterpret_cast<uint32_t*>(&gWords->acquisitions);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? halves : halves + 1;
}

// Wakes the queued waiters, so they look again.
void WakeQueue() {
  if (gWords != nullptr) syscall(SYS_futex, CountWord(), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps until the count moves from `seen`, a wake, or ms pass.
void SleepOnCount(uint64_t seen, long long ms) {
  if (ms <= 0) return;
  const timespec span = MonotonicAt(ms);
  if (gWords != nullptr) {
    syscall(SYS_futex, CountWord(), FUTEX_WAIT, static_cast<uint32_t>(seen), &span, nullptr, 0);
  } else {
    nanosleep(&span, nullptr);
  }
}

int SemaphoreCount() {
  int value = -1;
  return sem_getvalue(mutex, &value) == 0 ? value : -1;
}

bool SemaphoreAtZero() { return SemaphoreCount() == 0; }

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

// Whether another process holds a lock in [from, from + len).
bool LockInRange(off_t from, off_t len) {
  struct flock fl {};
  return FindLock(from, len, fl) && fl.l_type != F_UNLCK;
}

// A place in the queue of waiters, shown for as long as this thread waits:
// a ticket drawn from the companion file, or where it cannot be written, a
// byte of this process's own, outside the order.
class Place {
 public:
  Place() {
    if (gCompanion < 0) return;
    if (gCompanionWritable && gWords != nullptr) {
      ticket_ = __atomic_fetch_add(&gWords->nextTicket, 1, __ATOMIC_SEQ_CST);
      ticketed_ = true;
      shown_ = RecordLock(F_RDLCK, kWaiterBase + ticket_ % kTicketRing);
      return;
    }
    std::lock_guard<std::mutex> guard(gUnticketedMutex);
    if (gUnticketed++ == 0) RecordLock(F_RDLCK, kUnticketedBase + gCompanionOpener);
    shown_ = true;
  }
  ~Place() { Leave(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Leaves the queue; the waiters behind look again.
  void Leave() {
    if (!shown_) return;
    shown_ = false;
    if (ticketed_) {
      RecordLock(F_UNLCK, kWaiterBase + ticket_ % kTicketRing);
    } else {
      std::lock_guard<std::mutex> guard(gUnticketedMutex);
      if (--gUnticketed == 0) RecordLock(F_UNLCK, kUnticketedBase + gCompanionOpener);
    }
    WakeQueue();
  }

  // Whether a waiter with an earlier ticket is still there.
  bool Behind() const {
    if (!ticketed_ || !shown_) return false;
    const uint32_t at = ticket_ % kTicketRing;
    if (at >= kTicketsBefore) return LockInRange(kWaiterBase + at - kTicketsBefore, kTicketsBefore);
    return (at > 0 && LockInRange(kWaiterBase, at)) ||
           LockInRange(kWaiterBase + kTicketRing - (kTicketsBefore - at), kTicketsBefore - at);
  }

 private:
  uint32_t ticket_ = 0;
  bool ticketed_ = false;
  bool shown_ = false;
};

// What a release finds in the companion file besides its own locks.
struct Survey {
  bool otherHolder = false;
  bool waiters = false;
};

Survey Look() {
  Survey seen;
  struct flock fl {};
  if (!FindLock(0, 0, fl) || fl.l_type == F_UNLCK) return seen;
  // Something is locked: the kernel names one lock, not necessarily the
  // lowest, so each question is asked on its own.
  seen.otherHolder = fl.l_start == kHolderByte || HolderLockTaken();
  seen.waiters = fl.l_start >= kWaiterBase || LockInRange(kWaiterBase, 0);
  return seen;
}

// Called with the semaphore taken (or a dead holder's place taken over).
void MarkHeld() {
  gHeldHere.fetch_add(1);
  if (gCompanion >= 0 && RecordLock(F_RDLCK, kHolderByte) && gCompanionWritable) {
    CountAcquisition();
    SetHolderMark(kHeldByUs);
  }
  // Above 0 while held: raised behind the lock's back.
  SettleCount(0);
}

bool LooksAbandoned() { return gHeldHere.load() == 0 && SemaphoreAtZero() && !HolderLockTaken(); }

// Takes over the place of a holder that looks gone, if nothing moved since.
// Not waited for: a repair lock in use means another waiter is taking over.
bool TakeOverFrom(uint64_t acquisitions, uint32_t mark) {
  if (!RecordLock(F_WRLCK, kRepairByte)) return false;
  const bool abandoned = LooksAbandoned() && Acquisitions() == acquisitions && HolderMark() == mark;
  if (abandoned) {
    MarkHeld();
    // A holder that never marked itself may be alive: its own post is the
    // token this hold will hand on.
    gTakeoverCount.store(Acquisitions());
    gOwesToken.store(mark == 0);
  }
  RecordLock(F_UNLCK, kRepairByte);
  return abandoned;
}

// As a release finds another holder of this library inside: drops this
// holder's token if that one is still there, deciding under the repair lock.
// true: the holder lock is released and nothing is to be posted.
bool StepAside() {
  if (!gCompanionWritable || !RecordLock(F_WRLCK, kRepairByte)) return false;
  const bool other = HolderLockTaken();
  if (other) RecordLock(F_UNLCK, kHolderByte);
  RecordLock(F_UNLCK, kRepairByte);
  return other;
}

void ResetAfterFork() {
  // The only thread of a new child: nothing of the parent's threads holds
  // or waits.
  gHeldHere.store(0);
  gOwesToken.store(false);
  gQueueNext.store(false);
  gUnticketed = 0;
}

}  // namespace

bool OpenExchangeLockCompanion() {
  CloseExchangeLockCompanion();
  const std::string path = CompanionPath();
  // Every user of the semaphore must be able to open it: the same 0666
  // (less the umask) as the semaphore. Never through a link.
  gCompanionOpener = getpid();
  gCompanion = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  gCompanionWritable = gCompanion >= 0;
  if (gCompanion < 0) gCompanion = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (gCompanion >= 0 && (fstat(gCompanion, &st) != 0 || !S_ISREG(st.st_mode))) CloseExchangeLockCompanion();
  if (gCompanion < 0) return false;
  // Grown (never shrunk) to hold the words, then mapped; a read-only opener
  // of a file that nobody grew yet reads them with pread.
  if (gCompanionWritable && st.st_size < kCompanionSize && ftruncate(gCompanion, kCompanionSize) == 0) {
    st.st_size = kCompanionSize;
  }
  if (st.st_size >= kCompanionSize) {
    void* at =
        mmap(nullptr, kCompanionSize, PROT_READ | (gCompanionWritable ? PROT_WRITE : 0), MAP_SHARED, gCompanion, 0);
    if (at != MAP_FAILED) gWords = static_cast<CompanionWords*>(at);
  }
  return true;
}

void CloseExchangeLockCompanion() {
  if (gWords != nullptr) munmap(gWords, kCompanionSize);
  gWords = nullptr;
  if (gCompanion >= 0) close(gCompanion);
  gCompanion = -1;
  gCompanionWritable = false;
  gQueueNext.store(false);
}

bool TakeExchangeLock() {
  if (mutex == nullptr) return false;
  // A child forked after initialisation would share its parent's holder lock
  // and so take a live parent for a dead holder: it opens the file anew.
  if (gCompanionOpener != getpid()) {
    ResetAfterFork();
    if (!OpenExchangeLockCompanion()) return false;
  }
  const ExchangeLockTiming timing = gExchangeLockTiming;
  const long long deadline = NowMs() + timing.boundMs;

  // Free and nobody seen waiting at this process's last release: taken at
  // once (a time already past: no wait).
  if (!gQueueNext.exchange(false)) {
    const timespec past{};
    if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &past) == 0) {
      MarkHeld();
      return true;
    }
    if (errno != ETIMEDOUT && errno != EINTR) return false;
  }

  Place place;
  long long staleSince = -1;
  uint64_t staleAcquisitions = 0;
  uint32_t staleMark = 0;
  uint64_t seen = Acquisitions();
  long long freeSince = -1;
  for (;;) {
    const long long now = NowMs();
    const long long sliceEnd = now + timing.sliceMs < deadline ? now + timing.sliceMs : deadline;
    bool first = !place.Behind();
    if (!first) {
      // A free lock that the waiter before this one does not take within
      // the hand-off window: it is stopped, and passed.
      const uint64_t count = Acquisitions();
      if (count != seen || SemaphoreAtZero()) {
        seen = count;
        freeSince = -1;
      } else if (freeSince < 0) {
        freeSince = now;
      }
      first = freeSince >= 0 && now - freeSince >= timing.handoffMs;
    }
    if (first) {
      const timespec until = MonotonicAt(sliceEnd);
      if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &until) == 0) {
        MarkHeld();
        place.Leave();
        return true;
      }
      // A signal resumes the wait (within the same bound); any other failure
      // than the end of a slice means the lock is unusable.
      if (errno == EINTR) continue;
      if (errno != ETIMEDOUT) return false;
    } else {
      const long long wake = freeSince >= 0 ? freeSince + timing.handoffMs : sliceEnd;
      SleepOnCount(seen, (wake < sliceEnd ? wake : sliceEnd) - now);
    }
    const long long after = NowMs();
    if (after >= deadline) return false;

    // Still taken: has its holder died?
    if (gCompanion < 0 || !gCompanionWritable || !LooksAbandoned()) {
      staleSince = -1;
      continue;
    }
    const uint64_t acquisitions = Acquisitions();
    const uint32_t mark = HolderMark();
    if (staleSince < 0 || acquisitions != staleAcquisitions || mark != staleMark) {
      staleSince = after;
      staleAcquisitions = acquisitions;
      staleMark = mark;
      continue;
    }
    // Unmarked: possibly a live program that knows only the semaphore.
    const int grace = mark == 0 ? timing.staleMs : timing.deadHolderMs;
    if (after - staleSince < grace) continue;
    if (TakeOverFrom(staleAcquisitions, staleMark)) {
      place.Leave();
      return true;
    }
    staleSince = -1;
  }
}

void ReleaseExchangeLock() {
  // Another thread of this process inside as well is a second holder.
  const bool aloneHere = gHeldHere.fetch_sub(1) == 1;
  const bool owesToken = gOwesToken.exchange(false);
  int target = aloneHere ? 1 : 0;  // the semaphore's count to leave
  Survey seen;
  if (gCompanion >= 0) {
    seen = Look();
    bool unlocked = false;
    if (target == 1 && seen.otherHolder && StepAside()) {
      target = 0;
      unlocked = true;
    }
    if (!unlocked) {
      uint32_t mark = 0;
      if (target == 1 && owesToken && SemaphoreAtZero() && Acquisitions() == gTakeoverCount.load()) {
        // The overtaken holder's token has not come back: its post, or a
        // later takeover, hands the lock on.
        target = 0;
        mark = kTokenAbroad;
      }
      // The mark goes before the holder lock, so that a marked lock without
      // a holder lock always means a holder that is gone.
      SetHolderMark(mark);
      RecordLock(F_UNLCK, kHolderByte);
    }
  }
  gQueueNext.store(seen.waiters);
  SettleCount(target);
  // The queued waiters look whether the first of them takes it.
  if (seen.waiters) WakeQueue();
}
