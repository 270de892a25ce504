// The exchange lock between processes, measured: forked processes take and
// release armctl_usb's lock (the process's own, tests/support/LockSandbox.cpp:
// never the host's "OrvaneMutex") with the library's real timing, and report
// how long they waited, how many acquisitions of others came before theirs,
// whether two were ever inside at once, which takes failed (2012), and how
// long the lock takes to recover from what users and administrators do.
//
//   usb_lock_chaos turns PROCESSES SECONDS HOLD_US [SLOW_US [KILL_EVERY_MS]]
//     every process takes the lock again as soon as it released it, holding
//     it HOLD_US on average (process 0: SLOW_US, when given and not 0); with
//     KILL_EVERY_MS one of them is killed (SIGKILL) that often and restarted.
//   usb_lock_chaos stopped PROCESSES SECONDS HOLD_US
//     the same turns, beside one more process that loops too but is stopped
//     (SIGSTOP) for 1.5 s of every 2 s, mostly while it waits in line.
//   usb_lock_chaos removed semaphore|companion|both PROCESSES SECONDS HOLD_US
//     the same turns; a third into the run the file(s) are removed, as an
//     administrator clearing a "stuck" lock would, and half the processes
//     are restarted.
//   usb_lock_chaos death ours|semaphore-only|forked|read-only [beside-a-loop]
//     a holder is killed while three processes wait; when did each get the
//     lock? ours: a holder of this library; forked: one of this library that
//     forked a child first (which never exchanges); read-only: the waiters
//     may only read the companion file. beside-a-loop: a fourth process loops
//     all along. semaphore-only: one that knows only the semaphore, which
//     nothing proves dead: each waiter must answer 2012 at its bound, the
//     count left at 0.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

constexpr int kMostProcesses = 40;
constexpr int kMostAhead = 32;

struct Process {
  std::atomic<int> inside;
  std::atomic<long long> ops, longestWaitUs, failures, overlaps, lastFailureMs;
};
struct Board {
  Process process[kMostProcesses];
  std::atomic<long long> ahead[kMostAhead + 1];  // how many waits saw n acquisitions of others
  std::atomic<long long> acquiredMs[3];
  std::atomic<int> failedWaiters;
  std::atomic<int> stop;
};
Board* gBoard = nullptr;

long long NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void OpenLock() {
  if (OpenExchangeLockSemaphore() != 0 || !OpenExchangeLockCompanion()) _exit(5);
}

// A waiter that may only read the companion file (made by another user):
// root becomes "nobody"; anyone else finds the file read-only to all.
void BecomeReadOnly() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(6);
}
void MakeCompanionReadOnly() {
  OpenLock();
  CloseExchangeLock();
  if (chmod(usbtest::SemaphorePath().c_str(), 0666) != 0 ||
      chmod(usbtest::CompanionPath().c_str(), geteuid() == 0 ? 0644 : 0444) != 0) {
    std::perror("chmod");
    std::exit(2);
  }
}

uint64_t Acquisitions(int fd) {
  uint64_t n = 0;
  return pread(fd, &n, sizeof n, usbtest::kAcquisitionsAt) == static_cast<ssize_t>(sizeof n) ? n : 0;
}

void CountOthersInside(int self) {
  for (int k = 0; k < kMostProcesses; ++k) {
    if (k != self && gBoard->process[k].inside.load()) ++gBoard->process[self].overlaps;
  }
}

[[noreturn]] void Loop(int self, int holdUs, int slowUs) {
  OpenLock();
  const int count = open(usbtest::SemaphorePath().c_str(), O_RDONLY);
  std::mt19937 random(static_cast<unsigned>(getpid()));
  Process& me = gBoard->process[self];
  while (!gBoard->stop.load()) {
    const uint64_t before = Acquisitions(count);
    const long long start = NowUs();
    if (!TakeExchangeLock()) {
      ++me.failures;
      me.lastFailureMs = NowUs() / 1000;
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

pid_t StartLoop(int self, int holdUs, int slowUs) {
  const pid_t pid = fork();
  if (pid == 0) Loop(self, holdUs, slowUs);
  return pid;
}

// What happens to the turns meanwhile.
struct Disturbance {
  int killEveryMs = 0;            // a random process killed and restarted that often
  bool stoppedWaiter = false;     // one more process, stopped 1.5 s of every 2 s
  const char* removed = nullptr;  // "semaphore", "companion" or "both": removed a third in
};

int Turns(int processes, int seconds, int holdUs, int slowUs, const Disturbance& d) {
  pid_t pid[kMostProcesses];
  for (int i = 0; i < processes; ++i) pid[i] = StartLoop(i, holdUs, slowUs);
  const int stopped = processes;  // its board entry, not counted with the others
  pid_t stoppedPid = d.stoppedWaiter ? StartLoop(stopped, holdUs, 0) : -1;
  std::mt19937 random(1);
  const long long startMs = NowUs() / 1000;
  const long long end = NowUs() + seconds * 1000000LL;
  long long removedMs = 0;
  int kills = 0;
  while (NowUs() < end) {
    if (stoppedPid > 0) {
      usleep(500000);
      // Stopped while it waits, not while it holds the lock (that is a
      // stopped holder, which everyone must wait for).
      for (;;) {
        while (gBoard->process[stopped].inside) usleep(100);
        kill(stoppedPid, SIGSTOP);
        if (!gBoard->process[stopped].inside) break;
        kill(stoppedPid, SIGCONT);
      }
      usleep(1500000);
      kill(stoppedPid, SIGCONT);
      continue;
    }
    usleep(static_cast<useconds_t>(d.killEveryMs > 0 ? d.killEveryMs * 1000 : 100000));
    if (d.removed != nullptr && removedMs == 0 && NowUs() / 1000 - startMs >= seconds * 1000 / 3) {
      removedMs = NowUs() / 1000;
      if (std::strcmp(d.removed, "companion") != 0) unlink(usbtest::SemaphorePath().c_str());
      if (std::strcmp(d.removed, "semaphore") != 0) unlink(usbtest::CompanionPath().c_str());
      for (int i = 0; i < processes; i += 2) {
        kill(pid[i], SIGKILL);
        waitpid(pid[i], nullptr, 0);
        gBoard->process[i].inside = 0;
        pid[i] = StartLoop(i, holdUs, slowUs);
      }
    }
    if (d.killEveryMs <= 0) continue;
    const int victim = static_cast<int>(random() % static_cast<unsigned>(processes));
    kill(pid[victim], SIGKILL);
    waitpid(pid[victim], nullptr, 0);
    ++kills;
    gBoard->process[victim].inside = 0;
    pid[victim] = StartLoop(victim, holdUs, slowUs);
  }
  gBoard->stop = 1;
  if (stoppedPid > 0) kill(stoppedPid, SIGCONT);
  for (int i = 0; i < processes; ++i) waitpid(pid[i], nullptr, 0);
  if (stoppedPid > 0) waitpid(stoppedPid, nullptr, 0);

  long long ops = 0, failures = 0, overlaps = 0, longest = 0, lastFailure = 0;
  int mostFailures = 0;
  for (int i = 0; i < processes; ++i) {
    const Process& p = gBoard->process[i];
    std::printf("process %d: %lld operations, longest wait %.1f ms, %lld not had in time\n", i, p.ops.load(),
                p.longestWaitUs / 1000.0, p.failures.load());
    ops += p.ops;
    failures += p.failures;
    overlaps += p.overlaps;
    longest = std::max(longest, p.longestWaitUs.load());
    mostFailures = std::max(mostFailures, static_cast<int>(p.failures.load()));
    lastFailure = std::max(lastFailure, p.lastFailureMs.load());
  }
  int mostAhead = 0;
  for (int n = 0; n <= kMostAhead; ++n) {
    if (gBoard->ahead[n] > 0) mostAhead = n;
  }
  std::printf(
      "%d processes, %d s, %d kills: %lld operations, longest wait %.1f ms, at most %d acquisitions of others "
      "during one wait, %lld not had in time (2012), %lld times another inside\n",
      processes, seconds, kills, ops, longest / 1000.0, mostAhead, failures, overlaps);
  if (stoppedPid > 0) std::printf("the stopped process: %lld operations\n", gBoard->process[stopped].ops.load());
  if (removedMs > 0) {
    std::printf("%s removed at %.1f s; at most %d 2012 in one process, the last %s\n", d.removed,
                (removedMs - startMs) / 1000.0, mostFailures,
                failures == 0 ? "never" : (std::to_string((lastFailure - removedMs) / 1000.0) + " s after").c_str());
  }
  std::printf("at the end: count %d, holder mark %u\n", usbtest::SemaphoreCount(), usbtest::HolderMark());
  std::printf("waits by acquisitions of others before them:");
  for (int n = 0; n <= mostAhead; ++n) std::printf(" %d:%lld", n, gBoard->ahead[n].load());
  std::printf("\n");
  return overlaps == 0 && failures == 0 ? 0 : 1;
}

int Death(const std::string& who, bool besideALoop) {
  const bool readOnly = who == "read-only";
  if (readOnly) MakeCompanionReadOnly();
  OpenLock();
  pid_t grandchild = -1;
  int toHolder[2];
  if (pipe(toHolder) != 0) return 2;
  const pid_t holder = fork();
  if (holder == 0) {
    OpenLock();
    if (who == "forked") {
      const pid_t child = fork();
      if (child == 0) {
        pause();  // a worker that never exchanges
        _exit(0);
      }
      (void)!write(toHolder[1], &child, sizeof child);
    }
    if (who == "semaphore-only") {
      sem_wait(mutex);
    } else {
      TakeExchangeLock();
    }
    pause();
    _exit(0);
  }
  if (who == "forked" && read(toHolder[0], &grandchild, sizeof grandchild) != sizeof grandchild) return 2;
  int value = 1;
  while (value != 0) {
    usleep(1000);
    sem_getvalue(mutex, &value);
  }
  const pid_t loop = besideALoop ? StartLoop(3, 2000, 0) : -1;
  // Each waiter exchanges five times: the first take follows the death, the
  // others show whether it gets its turns beside the loop. Beside a dead
  // holder that is never taken over, once.
  const bool recovered = who != "semaphore-only";
  const int takes = recovered ? 5 : 1;
  pid_t waiter[3];
  for (int i = 0; i < 3; ++i) {
    waiter[i] = fork();
    if (waiter[i] == 0) {
      if (readOnly) BecomeReadOnly();
      OpenLock();
      for (int k = 0; k < takes; ++k) {
        const long long start = NowUs();
        const bool taken = TakeExchangeLock();
        const long long waited = NowUs() - start;
        if (!taken) ++gBoard->failedWaiters;
        if (k == 0) gBoard->acquiredMs[i] = taken ? NowUs() / 1000 : -1;
        if (k > 0 && waited > gBoard->process[i].longestWaitUs) gBoard->process[i].longestWaitUs = waited;
        usleep(2000);
        if (taken) ReleaseExchangeLock();
      }
      _exit(0);
    }
  }
  usleep(500000);  // they wait
  const long long killedMs = NowUs() / 1000;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  for (pid_t w : waiter) waitpid(w, nullptr, 0);
  gBoard->stop = 1;
  if (loop > 0) waitpid(loop, nullptr, 0);
  if (grandchild > 0) kill(grandchild, SIGKILL);
  long long after[3];
  for (int i = 0; i < 3; ++i) after[i] = gBoard->acquiredMs[i] < 0 ? -1 : gBoard->acquiredMs[i] - killedMs;
  std::sort(after, after + 3);
  sem_getvalue(mutex, &value);
  long long longestLater = 0;
  for (int i = 0; i < 3; ++i) longestLater = std::max(longestLater, gBoard->process[i].longestWaitUs.load());
  std::printf(
      "%s holder killed (waiters waiting 500 ms already%s): they got the lock %lld, %lld and %lld ms after, then "
      "waited %.1f ms at the longest for their next four; %d not had in time (2012); count %d\n",
      who.c_str(), besideALoop ? ", beside a loop" : "", after[0], after[1], after[2], longestLater / 1000.0,
      gBoard->failedWaiters.load(), value);
  if (loop > 0)
    std::printf("the loop: %lld operations, %lld not had in time\n", gBoard->process[3].ops.load(),
                gBoard->process[3].failures.load());
  if (!recovered) return after[2] < 0 && gBoard->failedWaiters == 3 && value == 0 ? 0 : 1;
  return after[0] >= 0 && gBoard->failedWaiters == 0 && value == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  gBoard = static_cast<Board*>(mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  const auto processesAt = [&](int k) { return std::clamp(std::atoi(argv[k]), 1, kMostProcesses - 1); };
  int result = 2;
  if (mode == "turns" && argc >= 5) {
    Disturbance d;
    d.killEveryMs = argc > 6 ? std::atoi(argv[6]) : 0;
    result = Turns(processesAt(2), std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 0, d);
  } else if (mode == "stopped" && argc >= 5) {
    Disturbance d;
    d.stoppedWaiter = true;
    result = Turns(processesAt(2), std::atoi(argv[3]), std::atoi(argv[4]), 0, d);
  } else if (mode == "removed" && argc >= 6 &&
             (std::strcmp(argv[2], "semaphore") == 0 || std::strcmp(argv[2], "companion") == 0 ||
              std::strcmp(argv[2], "both") == 0)) {
    Disturbance d;
    d.removed = argv[2];
    result = Turns(processesAt(3), std::atoi(argv[4]), std::atoi(argv[5]), 0, d);
  } else if (mode == "death" && argc >= 3 &&
             (std::strcmp(argv[2], "ours") == 0 || std::strcmp(argv[2], "semaphore-only") == 0 ||
              std::strcmp(argv[2], "forked") == 0 || std::strcmp(argv[2], "read-only") == 0)) {
    result = Death(argv[2], argc > 3 && std::strcmp(argv[3], "beside-a-loop") == 0);
  } else {
    std::fprintf(stderr,
                 "usage: %s turns PROCESSES SECONDS HOLD_US [SLOW_US [KILL_EVERY_MS]]\n"
                 "       %s stopped PROCESSES SECONDS HOLD_US\n"
                 "       %s removed semaphore|companion|both PROCESSES SECONDS HOLD_US\n"
                 "       %s death ours|semaphore-only|forked|read-only [beside-a-loop]\n",
                 argv[0], argv[0], argv[0], argv[0]);
  }
  return result;
}
