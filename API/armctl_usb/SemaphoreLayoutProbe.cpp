// Run once at configure time (try_run in API/CMakeLists.txt): does this C
// library lay out a named semaphore as the exchange lock's watch expects
// (ExchangeLockWatch.h)? That is: one 64-bit word at its start, the count in
// its low half and the sleepers in its high half; the C library's sleepers
// woken by a wake of every bit but the watch's; and a sleeper that counts
// itself in the high half and sleeps on the low half, in another process
// than the poster, woken by a post that is taken back at once. Exit 0: yes; any
// other exit names the first check that failed, and the build falls back to
// waiting in sem_clockwait, which sees no post.
//
// Uses a semaphore of its own (a unique name, removed at once), never the
// exchange lock's, and the watch's own reading of the word (SemaphoreWord.h).
#include <fcntl.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "SemaphoreWord.h"

namespace {

uint64_t Load(const uint64_t* word) { return __atomic_load_n(word, __ATOMIC_SEQ_CST); }

bool WaitFor(const uint64_t* word, uint64_t expected) {
  for (int i = 0; i < 2000; ++i) {
    if (Load(word) == expected) return true;
    usleep(1000);
  }
  return false;
}

// A child that posts and takes the semaphore back at once, after delayUs.
pid_t PostAndTakeBack(sem_t* s, int delayUs) {
  const pid_t child = fork();
  if (child == 0) {
    usleep(static_cast<useconds_t>(delayUs));
    sem_post(s);
    while (sem_wait(s) != 0) {
    }
    _exit(0);
  }
  return child;
}

int Probe(sem_t* s) {
  uint64_t* word = SemaphoreWord(s);
  if (sizeof(sem_t) < 2 * sizeof(uint64_t)) return 11;
  int value = -1;
  if (Load(word) != 3 || sem_getvalue(s, &value) != 0 || value != 3) return 12;
  for (int i = 0; i < 3; ++i) sem_wait(s);
  if (Load(word) != 0) return 13;

  // A sleeper in sem_wait counts itself in the high half, and a wake of
  // every bit but ours reaches it (it lies down again).
  const pid_t waiter = fork();
  if (waiter == 0) _exit(sem_wait(s) == 0 ? 0 : 1);
  if (!WaitFor(word, kOneSleeper)) return 14;
  long others = 0;
  for (int i = 0; i < 200 && others == 0; ++i) {
    usleep(10000);  // asleep by now, or at the next try
    others = syscall(SYS_futex, CountHalf(s), FUTEX_WAKE_BITSET, 1, nullptr, nullptr, ~kWatchBit);
  }
  if (others != 1) return 19;
  sem_post(s);
  int status = -1;
  waitpid(waiter, &status, 0);
  if (status != 0 || Load(word) != 0) return 15;

  // A post taken back at once wakes a sleeper of our own making. The child
  // may post before the sleep began: tried again with longer delays.
  __atomic_fetch_add(word, kOneSleeper, __ATOMIC_SEQ_CST);
  bool woken = false;
  for (int delayUs = 50000; delayUs <= 800000 && !woken; delayUs *= 2) {
    const pid_t poster = PostAndTakeBack(s, delayUs);
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += 3;
    const long r = syscall(SYS_futex, CountHalf(s), FUTEX_WAIT_BITSET, 0u, &until, nullptr, kWatchBit);
    woken = r == 0;
    waitpid(poster, &status, 0);
    if (status != 0) return 16;
  }
  __atomic_fetch_sub(word, kOneSleeper, __ATOMIC_SEQ_CST);
  if (!woken) return 17;
  return Load(word) == 0 ? 0 : 18;
}

}  // namespace

int main() {
  char name[64];
  std::snprintf(name, sizeof name, "/armctl-layout-probe-%d", static_cast<int>(getpid()));
  sem_t* s = sem_open(name, O_CREAT | O_EXCL, 0600, 3);
  if (s == SEM_FAILED) return 10;
  sem_unlink(name);
  const int result = Probe(s);
  sem_close(s);
  if (result != 0) std::printf("check %d failed\n", result);
  return result;
}
