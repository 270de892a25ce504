// The system-wide exchange lock.
//
// The named semaphore is the lock itself, so programs that know only the
// semaphore still exclude and are excluded. What a semaphore cannot tell is
// whether its holder is alive, or who is waiting. A companion file beside it
// carries that; every process of this library opens it (or does not run) and
// maps its start:
//
//   bytes 0..7   the count of acquisitions, so that a waiter can tell "still
//                the same holder" from "taken and released in between"; its
//                low half is also the futex word on which a process that lets
//                others go first sleeps;
//   bytes 8..11  what the holder is: kHeldByUs while a holder of this library
//                holds, kTokenAbroad after a takeover that did not hand the
//                lock on (see below), 0 otherwise.
//
// and record locks (open file description locks: the kernel drops them when
// their process dies; advisory, so they never stand in the way of the words):
//
//   byte 0             the holder, for as long as it holds;
//   byte 1             repairs (takeovers, a second holder stepping aside);
//   kWaiterBase + pid  a process waiting on the semaphore;
//   kYielderBase + pid a process letting the waiters go first.
//
// Turns. sem_post wakes a waiter, but the process that just posted is already
// running and, looping, takes the semaphore again before the waiter gets to
// it. So a holder looks, as it releases, for processes waiting; if there are
// any, its next take first lets them go: it sleeps on the count until as many
// acquisitions as there were waiters have been counted, or every one of them
// has stopped waiting (served, given up or dead), or the lock has stayed free
// for a hand-off window with nobody taking it (a waiter that is stopped). Only
// then does it compete, and a process that is waiting is let past by every
// holder of this library that releases: it waits at most about one exchange
// of each process ahead of it. The yielder sleeps on a futex that each
// contended acquisition, and each release that sees a yielder, wakes; the
// sleeps are bounded (sliceMs, handoffMs) for the programs that wake nobody.
// An uncontended take and release cost one record lock, one unlock and one
// lock query: no more system calls than before.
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

#include "UsbBinding.h"

const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

// The defaults keep the promises made in UsbBinding.h: a program that knows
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
// One byte per process id (below 2^22 on Linux) in each range.
constexpr off_t kWaiterBase = 64;
constexpr off_t kYielderBase = kWaiterBase + (off_t{1} << 22);
constexpr off_t kCompanionSize = 64;

constexpr uint32_t kHeldByUs = 1;
constexpr uint32_t kTokenAbroad = 2;

struct CompanionWords {
  uint64_t acquisitions;
  uint32_t holder;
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

// The waiters seen at this process's last release, owed a turn.
constexpr int kTurnSlots = 32;
struct Turn {
  uint64_t acquisitions = 0;  // the count at that release
  int owed = 0;               // how many were waiting
  int slots = 0;              // the first kTurnSlots of them: their waiter bytes
  off_t slot[kTurnSlots] = {};
};
std::mutex gTurnMutex;  // guards gTurn and gPresent
Turn gTurn;
std::atomic<bool> gTurnOwed{false};
int gPresent[2] = {0, 0};  // threads of this process waiting, yielding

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

// Whether another process holds a lock on this byte. When the question
// cannot be asked, the answer is yes.
bool LockedElsewhere(off_t at) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  if (fcntl(gCompanion, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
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

// Wakes the processes that let the waiters go first, so they look again.
void WakeYielders() {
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

bool SemaphoreAtZero() {
  int value = -1;
  return sem_getvalue(mutex, &value) == 0 && value <= 0;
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

// Marks this process as waiting (or yielding) for as long as one of its
// threads does.
class Presence {
 public:
  explicit Presence(off_t base) : base_(base) { Change(1); }
  ~Presence() { Leave(); }
  Presence(const Presence&) = delete;
  Presence& operator=(const Presence&) = delete;
  void Leave() {
    if (!in_) return;
    in_ = false;
    Change(-1);
  }

 private:
  void Change(int by) {
    std::lock_guard<std::mutex> guard(gTurnMutex);
    int& present = gPresent[base_ == kWaiterBase ? 0 : 1];
    const int before = present;
    present += by;
    if (gCompanion < 0) return;
    if (before == 0 && present == 1) RecordLock(F_RDLCK, base_ + gCompanionOpener);
    if (before == 1 && present == 0) RecordLock(F_UNLCK, base_ + gCompanionOpener);
  }

  off_t base_;
  bool in_ = true;
};

// What a release finds in the companion file besides its own locks.
struct Survey {
  bool otherHolder = false;
  bool yielders = false;
  Turn turn;
};

// Every lock that other processes hold in [from, to) (to 0: no end). The
// kernel answers one conflicting lock, not the lowest, so both sides of it
// are searched again; budget caps the queries.
void Collect(off_t from, off_t to, Survey& seen, int& budget) {
  if (budget-- <= 0) return;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = from;
  fl.l_len = to == 0 ? 0 : to - from;
  if (fcntl(gCompanion, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return;
  const off_t at = fl.l_start;
  const off_t end = fl.l_len == 0 ? 0 : at + fl.l_len;
  if (at == kHolderByte) {
    seen.otherHolder = true;
  } else if (at >= kYielderBase) {
    seen.yielders = true;
  } else if (at >= kWaiterBase) {
    Turn& turn = seen.turn;
    ++turn.owed;
    if (turn.slots < kTurnSlots) turn.slot[turn.slots++] = at;
  }
  if (at > from) Collect(from, at, seen, budget);
  if (end != 0 && (to == 0 || end < to)) Collect(end, to, seen, budget);
}

// Whether any of the waiters owed a turn still waits; forgets the others.
bool StillWaiting(Turn& turn) {
  int kept = 0;
  for (int i = 0; i < turn.slots; ++i) {
    if (LockedElsewhere(turn.slot[i])) turn.slot[kept++] = turn.slot[i];
  }
  turn.slots = kept;
  return kept > 0;
}

// Before competing again, lets the processes that were waiting when this
// process last released go first (see the top of the file).
void LetWaitersGoFirst(const ExchangeLockTiming& timing, long long deadline) {
  if (!gTurnOwed.load()) return;
  Turn turn;
  {
    std::lock_guard<std::mutex> guard(gTurnMutex);
    turn = gTurn;
    gTurnOwed.store(false);
  }
  if (turn.owed == 0 || gCompanion < 0) return;
  Presence yielding(kYielderBase);
  uint64_t seen = Acquisitions();
  long long freeSince = -1;
  for (;;) {
    const uint64_t now = Acquisitions();
    if (now - turn.acquisitions >= static_cast<uint64_t>(turn.owed)) return;
    if (now != seen) {
      seen = now;
      freeSince = -1;
    }
    if (!StillWaiting(turn)) return;
    const long long t = NowMs();
    if (t >= deadline) return;
    long long sleepMs = timing.sliceMs;
    if (!SemaphoreAtZero()) {
      // Free: a waiter woken by the post takes it at once. Nobody taking it
      // within the hand-off window means nobody able to.
      if (freeSince < 0) freeSince = t;
      if (t - freeSince >= timing.handoffMs) return;
      sleepMs = freeSince + timing.handoffMs - t;
    } else {
      freeSince = -1;
    }
    SleepOnCount(seen, sleepMs < deadline - t ? sleepMs : deadline - t);
  }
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
  // The only thread of a new child: nothing of the parent's threads holds.
  gHeldHere.store(0);
  gOwesToken.store(false);
  gTurnOwed.store(false);
  gPresent[0] = gPresent[1] = 0;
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
  gTurnOwed.store(false);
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
  LetWaitersGoFirst(timing, deadline);

  // A time already past: taken if free, without waiting.
  const timespec past{};
  if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &past) == 0) {
    MarkHeld();
    return true;
  }
  if (errno != ETIMEDOUT && errno != EINTR) return false;

  // Waiting: shown to the releasing holders, so that they let this process in.
  Presence waiting(kWaiterBase);
  const auto held = [&waiting] {
    waiting.Leave();
    WakeYielders();
    return true;
  };
  long long staleSince = -1;
  uint64_t staleAcquisitions = 0;
  uint32_t staleMark = 0;
  for (;;) {
    const long long now = NowMs();
    const long long sliceEnd = now + timing.sliceMs < deadline ? now + timing.sliceMs : deadline;
    const timespec until = MonotonicAt(sliceEnd);
    if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &until) == 0) {
      MarkHeld();
      return held();
    }
    // A signal resumes the wait (within the same bound); any other failure
    // than the end of a slice means the lock is unusable.
    if (errno == EINTR) continue;
    if (errno != ETIMEDOUT) return false;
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
    if (TakeOverFrom(staleAcquisitions, staleMark)) return held();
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
    seen.turn.acquisitions = Acquisitions();
    int budget = 64;
    Collect(0, 0, seen, budget);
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
  if (seen.turn.owed > 0 || gTurnOwed.load()) {
    std::lock_guard<std::mutex> guard(gTurnMutex);
    gTurn = seen.turn;
    gTurnOwed.store(seen.turn.owed > 0);
  }
  SettleCount(target);
  if (seen.yielders) WakeYielders();
}
