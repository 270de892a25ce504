// The exchange lock between processes, measured: forked processes take and
// release armctl_usb's lock (the process's own, tests/support/LockSandbox.cpp:
// never the host's "OrvaneMutex")
// and report how long they waited, how many acquisitions of others came
// before theirs, whether two were ever inside at once, and how long the lock
// takes to recover when its holder is killed.
//
//   usb_lock_chaos turns PROCESSES SECONDS HOLD_US [SLOW_US [KILL_EVERY_MS]]
//     every process takes the lock again as soon as it released it, holding
//     it HOLD_US on average (process 0: SLOW_US, when given and not 0); with
//     KILL_EVERY_MS one of them is killed (SIGKILL) that often and restarted.
//   usb_lock_chaos death ours|semaphore-only
//     a holder (of this library, or one that knows only the semaphore) is
//     killed while three processes wait; when did each get the lock?
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ExchangeLock.h"
#include "LockProbe.h"

namespace {

constexpr int kMostProcesses = 16;
constexpr int kMostAhead = 32;

struct Process {
  std::atomic<int> inside;
  std::atomic<long long> ops, longestWaitUs, failures, overlaps;
};
struct Board {
  Process process[kMostProcesses];
  std::atomic<long long> ahead[kMostAhead + 1];  // how many waits saw n acquisitions of others
  std::atomic<long long> acquiredMs[3];
  std::atomic<int> stop;
};
Board* gBoard = nullptr;

long long NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void OpenLock() {
  mutex = sem_open(gExchangeLockName, O_CREAT, 0666, 1);
  if (mutex == SEM_FAILED || !OpenExchangeLockCompanion()) _exit(5);
}

uint64_t Acquisitions(int fd) {
  uint64_t n = 0;
  return pread(fd, &n, sizeof n, 0) == static_cast<ssize_t>(sizeof n) ? n : 0;
}

void CountOthersInside(int self) {
  for (int k = 0; k < kMostProcesses; ++k) {
    if (k != self && gBoard->process[k].inside.load()) ++gBoard->process[self].overlaps;
  }
}

[[noreturn]] void Loop(int self, int holdUs, int slowUs) {
  OpenLock();
  const int count = open(usbtest::CompanionPath().c_str(), O_RDONLY);
  std::mt19937 random(static_cast<unsigned>(getpid()));
  Process& me = gBoard->process[self];
  while (!gBoard->stop.load()) {
    const uint64_t before = Acquisitions(count);
    const long long start = NowUs();
    if (!TakeExchangeLock()) {
      ++me.failures;
      continue;
    }
    const long long waited = NowUs() - start;
    const long long ahead = static_cast<long long>(Acquisitions(count) - before) - 1;
    ++gBoard->ahead[std::min<long long>(std::max<long long>(ahead, 0), kMostAhead)];
    if (waited > me.longestWaitUs.load()) me.longestWaitUs = waited;
    me.inside = 1;
    CountOthersInside(self);
    usleep(self == 0 && slowUs > 0 ? static_cast<useconds_t>(slowUs)
                                   : static_cast<useconds_t>(holdUs / 2 + static_cast<int>(random() % (holdUs + 1))));
    CountOthersInside(self);
    me.inside = 0;
    ++me.ops;
    ReleaseExchangeLock();
  }
  _exit(0);
}

int Turns(int processes, int seconds, int holdUs, int slowUs, int killEveryMs) {
  pid_t pid[kMostProcesses];
  for (int i = 0; i < processes; ++i) {
    pid[i] = fork();
    if (pid[i] == 0) Loop(i, holdUs, slowUs);
  }
  std::mt19937 random(1);
  const long long end = NowUs() + seconds * 1000000LL;
  int kills = 0;
  while (NowUs() < end) {
    usleep(static_cast<useconds_t>(killEveryMs > 0 ? killEveryMs * 1000 : 100000));
    if (killEveryMs <= 0) continue;
    const int victim = static_cast<int>(random() % static_cast<unsigned>(processes));
    kill(pid[victim], SIGKILL);
    waitpid(pid[victim], nullptr, 0);
    ++kills;
    gBoard->process[victim].inside = 0;
    pid[victim] = fork();
    if (pid[victim] == 0) Loop(victim, holdUs, slowUs);
  }
  gBoard->stop = 1;
  for (int i = 0; i < processes; ++i) waitpid(pid[i], nullptr, 0);

  long long ops = 0, failures = 0, overlaps = 0, longest = 0;
  for (int i = 0; i < processes; ++i) {
    const Process& p = gBoard->process[i];
    std::printf("process %d: %lld operations, longest wait %.1f ms\n", i, p.ops.load(), p.longestWaitUs / 1000.0);
    ops += p.ops;
    failures += p.failures;
    overlaps += p.overlaps;
    longest = std::max(longest, p.longestWaitUs.load());
  }
  int mostAhead = 0;
  for (int n = 0; n <= kMostAhead; ++n) {
    if (gBoard->ahead[n] > 0) mostAhead = n;
  }
  std::printf(
      "%d processes, %d s, %d kills: %lld operations, longest wait %.1f ms, at most %d acquisitions of others "
      "during one wait, %lld not had in time (2012), %lld times another inside\n",
      processes, seconds, kills, ops, longest / 1000.0, mostAhead, failures, overlaps);
  std::printf("waits by acquisitions of others before them:");
  for (int n = 0; n <= mostAhead; ++n) std::printf(" %d:%lld", n, gBoard->ahead[n].load());
  std::printf("\n");
  return overlaps == 0 && failures == 0 ? 0 : 1;
}

int Death(bool semaphoreOnly) {
  OpenLock();
  const pid_t holder = fork();
  if (holder == 0) {
    OpenLock();
    if (semaphoreOnly) {
      sem_wait(mutex);
    } else {
      TakeExchangeLock();
    }
    pause();
    _exit(0);
  }
  int value = 1;
  while (value != 0) {
    usleep(1000);
    sem_getvalue(mutex, &value);
  }
  pid_t waiter[3];
  for (int i = 0; i < 3; ++i) {
    waiter[i] = fork();
    if (waiter[i] == 0) {
      OpenLock();
      const bool taken = TakeExchangeLock();
      gBoard->acquiredMs[i] = taken ? NowUs() / 1000 : -1;
      usleep(2000);
      if (taken) ReleaseExchangeLock();
      _exit(0);
    }
  }
  usleep(500000);  // they wait
  const long long killedMs = NowUs() / 1000;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  for (pid_t w : waiter) waitpid(w, nullptr, 0);
  long long after[3];
  for (int i = 0; i < 3; ++i) after[i] = gBoard->acquiredMs[i] < 0 ? -1 : gBoard->acquiredMs[i] - killedMs;
  std::sort(after, after + 3);
  sem_getvalue(mutex, &value);
  std::printf(
      "%s holder killed (waiters waiting 500 ms already): they got the lock %lld, %lld and %lld ms after; count %d\n",
      semaphoreOnly ? "a semaphore-only" : "this library's", after[0], after[1], after[2], value);
  return after[0] >= 0 && value == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  gBoard = static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  int result = 2;
  if (mode == "turns" && argc >= 5) {
    const int processes = std::clamp(std::atoi(argv[2]), 1, kMostProcesses);
    result = Turns(processes, std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 0,
                   argc > 6 ? std::atoi(argv[6]) : 0);
  } else if (mode == "death" && argc >= 3) {
    result = Death(std::strcmp(argv[2], "semaphore-only") == 0);
  } else {
    std::fprintf(stderr,
                 "usage: %s turns PROCESSES SECONDS HOLD_US [SLOW_US [KILL_EVERY_MS]]\n"
                 "       %s death ours|semaphore-only\n",
                 argv[0], argv[0]);
  }
  return result;
}
