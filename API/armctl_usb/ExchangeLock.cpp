// The system-wide exchange lock.
//
// The named semaphore is the lock itself, so programs that know only the
// semaphore still exclude and are excluded. What a semaphore cannot tell is
// whether its holder is still alive: a process killed inside an exchange
// leaves the count at 0 for good. A companion file beside it carries that:
//
//   - the holder keeps a record lock on byte 0 of the file (open file
//     description locks, which the kernel drops when the holder dies);
//   - bytes 0..7 count the acquisitions, so that a waiter can tell "still the
//     same dead holder" from "taken and released again in between" (record
//     locks are advisory: they do not stand in the way of the count);
//   - a waiter that wants to repair takes a write lock on byte 1 first, so
//     repairs are serialised.
//
// A waiter that finds the semaphore at 0, no holder lock and the count of
// acquisitions unchanged for the grace period (staleMs) concludes that the
// holder died: a live holder shows no lock only for the instant between
// taking the semaphore and locking the file. Under
// the repair lock it checks all three again and, if they still hold, takes
// over the dead holder's place: it locks byte 0 and counts an acquisition,
// leaving the semaphore at 0. The semaphore is never posted by a repair, so
// its count cannot rise above 1; a second waiter finds the holder lock or a
// new count and repairs nothing, hence one repair per dead holder.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>

#include "UsbBinding.h"

const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

namespace {

constexpr off_t kHolderByte = 0;
constexpr off_t kRepairByte = 1;

int gCompanion = -1;              // the companion file, or -1 when it could not be opened
bool gCompanionWritable = false;  // read-only: holds and watches, but neither counts nor repairs
pid_t gCompanionOpener = 0;       // a forked child shares the opening, and so the holder lock
// Threads of one process share the open file description, so the record
// lock does not show a holder of this process to another of its threads.
std::atomic<int> gHeldHere{0};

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

// Whether some process (other than this one) holds the holder lock.
bool HolderLockTaken() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kHolderByte;
  fl.l_len = 1;
  // When the question cannot be asked, the holder counts as alive.
  if (fcntl(gCompanion, F_OFD_GETLK, &fl) != 0) return true;
  return fl.l_type != F_UNLCK;
}

uint64_t Acquisitions() {
  uint64_t n = 0;
  if (pread(gCompanion, &n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = 0;
  return n;
}

void CountAcquisition() {
  if (!gCompanionWritable) return;
  const uint64_t n = Acquisitions() + 1;
  (void)!pwrite(gCompanion, &n, sizeof n, 0);
}

// Called with the semaphore taken (or a dead holder's place taken over).
void MarkHeld() {
  gHeldHere.fetch_add(1);
  if (gCompanion >= 0 && RecordLock(F_RDLCK, kHolderByte)) CountAcquisition();
}

bool SemaphoreAtZero() {
  int value = -1;
  return sem_getvalue(mutex, &value) == 0 && value <= 0;
}

bool LooksAbandoned() { return gHeldHere.load() == 0 && SemaphoreAtZero() && !HolderLockTaken(); }

// Takes over the place of a holder that died, if it is still the same one.
// Not waited for: a repair lock in use means another waiter is taking over.
bool TakeOverFrom(uint64_t acquisitions) {
  if (!RecordLock(F_WRLCK, kRepairByte)) return false;
  const bool abandoned = LooksAbandoned() && Acquisitions() == acquisitions;
  if (abandoned) MarkHeld();
  RecordLock(F_UNLCK, kRepairByte);
  return abandoned;
}

}  // namespace

void OpenExchangeLockCompanion() {
  CloseExchangeLockCompanion();
  const std::string path = CompanionPath();
  // Every user of the semaphore must be able to open it: the same 0666
  // (less the umask) as the semaphore.
  gCompanionOpener = getpid();
  gCompanion = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  gCompanionWritable = gCompanion >= 0;
  if (gCompanion < 0) gCompanion = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

void CloseExchangeLockCompanion() {
  if (gCompanion >= 0) close(gCompanion);
  gCompanion = -1;
  gCompanionWritable = false;
}

bool TakeExchangeLock() {
  if (mutex == nullptr) return false;
  // A child forked after initialisation would share its parent's holder lock
  // and so take a live parent for a dead holder: it opens the file anew.
  if (gCompanion >= 0 && gCompanionOpener != getpid()) {
    gHeldHere.store(0);
    OpenExchangeLockCompanion();
  }
  const ExchangeLockTiming timing = gExchangeLockTiming;
  const long long deadline = NowMs() + timing.boundMs;
  long long staleSince = -1;
  uint64_t staleAcquisitions = 0;
  for (;;) {
    const long long now = NowMs();
    const long long sliceEnd = now + timing.sliceMs < deadline ? now + timing.sliceMs : deadline;
    const timespec until = MonotonicAt(sliceEnd);
    if (gExchangeLockWait(mutex, CLOCK_MONOTONIC, &until) == 0) {
      MarkHeld();
      return true;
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
    if (staleSince < 0 || acquisitions != staleAcquisitions) {
      staleSince = after;
      staleAcquisitions = acquisitions;
      continue;
    }
    if (after - staleSince < timing.staleMs) continue;
    if (TakeOverFrom(staleAcquisitions)) return true;
    staleSince = -1;
  }
}

void ReleaseExchangeLock() {
  // The holder lock goes first: another thread of this process may take the
  // semaphore as soon as it is posted, and its holder lock is this one.
  gHeldHere.fetch_sub(1);
  if (gCompanion >= 0) RecordLock(F_UNLCK, kHolderByte);
  // Posted only from 0: a count that someone else raised meanwhile is not
  // raised further, which would let two holders in.
  if (SemaphoreAtZero()) sem_post(mutex);
}
