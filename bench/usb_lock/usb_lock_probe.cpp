// Exclusion of armctl_usb's exchange lock, measured from outside: programs
// of a given armctl_usb.so (the deliverable, with its real timing, or a build
// without the lock) loop rescans through the stand-in transport
// (stand_in_wire.cpp, first on LD_LIBRARY_PATH), beside programs that know
// only the semaphore: sem_open("OrvaneMutex"), then sem_wait, an exchange,
// sem_post, as a machine may run them. All count their exchanges on one
// board (exchange_board.h); none of the lock's own calls is watched. The
// semaphore's count is sampled all along, and after each run two plain
// semaphore-only programs take turns on it: an overlap of theirs means that
// the count was left above 1.
//
//   usb_lock_probe LIBRARY loop SECONDS HOLD_MS [realtime]
//     a program of LIBRARY loops; a semaphore-only program loops exchanges
//     of HOLD_MS back to back for SECONDS (with realtime: beside a second
//     one, SCHED_FIFO, waiting in sem_wait between its own such exchanges);
//     then a second program of LIBRARY joins, and both loop 5 s more.
//   usb_lock_probe LIBRARY turns SECONDS HOLD_MS [SIGNAL_MS]
//     two semaphore-only programs hand the semaphore to each other (holds of
//     HOLD_MS, 10 ms apart) beside a program of LIBRARY that loops (with
//     SIGNAL_MS: whose periodic timer interrupts it that often).
//   usb_lock_probe LIBRARY killed-ours
//     three programs of LIBRARY (one receives a signal every second) and a
//     semaphore-only program (1 s holds) loop; a fourth program of LIBRARY is
//     killed (SIGKILL) one second into a 10 s exchange.
//   usb_lock_probe LIBRARY killed-semaphore-only SECONDS
//     a semaphore-only program is killed holding the semaphore beside a
//     program of LIBRARY; SECONDS later the semaphore's file is removed.
//   usb_lock_probe LIBRARY removed semaphore|companion|both [killed|signalled|late|semaphore-only]
//     two programs of LIBRARY loop; a third begins a 10 s exchange (an arm
//     that stopped answering), and 3 s into it the lock's files are removed,
//     as rm /dev/shm/*OrvaneMutex* does. With killed, the third is killed
//     1 s after the removal; with signalled, a periodic timer interrupts one
//     of the loops every 10 ms; with late, another program of LIBRARY starts
//     0.5 s after it; with semaphore-only, a semaphore-only program loops
//     beside them all along (100 ms holds, 10 ms apart). The last two show
//     what the lock cannot prevent: they are expected to overlap.
//   usb_lock_probe LIBRARY killed-at-turn TRIALS [loaded]
//     a program of LIBRARY waits for the semaphore beside a semaphore-only
//     holder and is killed a set time after that holder posted (0 to 2 ms,
//     TRIALS times each; with loaded, beside a busy loop on every
//     processor); then a new program of LIBRARY must get the lock within
//     6 s, or the lock was left taken for good.
//
// It uses the name "OrvaneMutex", so it first gives itself a /dev/shm of its
// own, empty (root only), and refuses to run where it cannot: the host's lock
// is never touched.
// Exit 0: no overlap, the count never above 1 and 1 at the end (0 while a
// dead semaphore-only holder keeps it), and what the mode promises.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exchange_board.h"

namespace {

constexpr const char* kLockName = "OrvaneMutex";
constexpr const char* kSemaphorePath = "/dev/shm/sem.OrvaneMutex";
constexpr const char* kCompanionPath = "/dev/shm/OrvaneMutex.lock";
constexpr int kSuccess = 1;        // NO_ERROR_ORVANE
constexpr int kLockNotHad = 2012;  // ERROR_SEMAPHORE_FAILED
constexpr long long kLibraryExchangeUs = 1000;
constexpr int kMostPrograms = 4;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
long long NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(long long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What each program of the library did, shared with the probe.
struct Program {
  std::atomic<int> ready;
  std::atomic<int> stop;
  std::atomic<long long> exchanges, notHad, others;
  std::atomic<long long> lastSuccessMs;
  std::atomic<long long> longestGapMs;   // between two successes, from Shared::markMs on
  std::atomic<long long> firstAfterMs;   // its first success after Shared::markMs (0: none)
  std::atomic<long long> longestWaitMs;  // one call
};
struct Shared {
  Program program[kMostPrograms];
  std::atomic<int> semaphoreOnlyStop;
  std::atomic<long long> semaphoreOnlyHolds;
  std::atomic<long long> markMs;
  std::atomic<int> postNow;         // killed-at-turn: the holder may post
  std::atomic<long long> postedUs;  // when it did (just before its sem_post)
};
Shared* gShared = nullptr;
ExchangeBoard* gBoard = nullptr;

// Gives this process and its children a /dev/shm of their own, empty (a
// mount namespace of their own: root only).
bool PrivateShm() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

// A handler that runs every everyMs: it breaks off whatever the program
// waits in, as a periodic timer does.
void Interrupted(int everyMs) {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every{{everyMs / 1000, everyMs % 1000 * 1000}, {everyMs / 1000, everyMs % 1000 * 1000}};
  setitimer(ITIMER_REAL, &every, nullptr);
}

struct LibraryOptions {
  long long exchangeUs = kLibraryExchangeUs;
  int signalEveryMs = 0;
};

using IntFn = int (*)();

[[noreturn]] void LibraryProgram(const char* library, int self, const LibraryOptions& options) {
  setenv("ARMCTL_PROBE_EXCHANGE_US", std::to_string(options.exchangeUs).c_str(), 1);
  if (options.signalEveryMs > 0) Interrupted(options.signalEveryMs);
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(3);
  }
  const auto init = reinterpret_cast<IntFn>(dlsym(handle, "InitAPI"));
  const auto rescan = reinterpret_cast<IntFn>(dlsym(handle, "RefresDevicesList"));
  const auto close = reinterpret_cast<IntFn>(dlsym(handle, "CloseAPI"));
  if (init == nullptr || rescan == nullptr || close == nullptr) _exit(4);
  int initialised = init();
  while (initialised == kLockNotHad && !gShared->program[self].stop) initialised = init();
  Program& me = gShared->program[self];
  me.ready = 1;
  while (!me.stop) {
    const long long start = NowMs();
    const int result = rescan();
    const long long now = NowMs();
    if (now - start > me.longestWaitMs) me.longestWaitMs = now - start;
    if (result == kSuccess) {
      ++me.exchanges;
      const long long mark = gShared->markMs;
      if (mark != 0 && now >= mark) {
        if (me.firstAfterMs == 0) me.firstAfterMs = now;
        if (me.lastSuccessMs != 0 && now - me.lastSuccessMs > me.longestGapMs) me.longestGapMs = now - me.lastSuccessMs;
      }
      me.lastSuccessMs = now;
    } else if (result == kLockNotHad) {
      ++me.notHad;
    } else {
      ++me.others;
    }
  }
  if (initialised == kSuccess) close();
  _exit(0);
}

struct SemaphoreOnlyOptions {
  long long holdMs = 1000;
  long long gapMs = 0;    // after each post
  bool loops = true;      // until Shared::semaphoreOnlyStop; else one hold, then it pauses holding nothing
  bool realtime = false;  // SCHED_FIFO 10 on the last processor
  bool dies = false;      // one sem_wait, then it pauses holding the semaphore
};

[[noreturn]] void SemaphoreOnlyProgram(const SemaphoreOnlyOptions& o) {
  if (o.realtime) {
    const sched_param priority{10};
    cpu_set_t last;
    CPU_ZERO(&last);
    CPU_SET(static_cast<int>(std::thread::hardware_concurrency()) - 1, &last);
    if (sched_setaffinity(0, sizeof last, &last) != 0 || sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
      std::perror("real-time semaphore-only program");
      _exit(7);
    }
  }
  sem_t* s = sem_open(kLockName, O_CREAT, 0666, 1);
  if (s == SEM_FAILED) _exit(6);
  for (;;) {
    while (sem_wait(s) != 0) {
    }
    ++gShared->semaphoreOnlyHolds;
    if (o.dies) pause();
    CountedExchange(o.holdMs * 1000);
    sem_post(s);
    if (!o.loops || gShared->semaphoreOnlyStop) break;
    if (o.gapMs > 0) SleepMs(o.gapMs);
  }
  _exit(0);
}

pid_t Start(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  return pid;
}

bool WaitUntil(const std::function<bool()>& done, long long ms) {
  const long long until = NowMs() + ms;
  while (!done()) {
    if (NowMs() >= until) return false;
    SleepMs(1);
  }
  return true;
}

int SemaphoreCount() {
  sem_t* s = sem_open(kLockName, 0);
  if (s == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  return value;
}

// Samples the semaphore's count while `going`: the highest seen.
int HighestCountWhile(const std::function<bool()>& going) {
  int highest = -1;
  for (; going(); SleepMs(5)) highest = std::max(highest, SemaphoreCount());
  return highest;
}
// Sleeps ms, sampling the count likewise.
int HighestCountFor(long long ms) {
  const long long until = NowMs() + ms;
  return HighestCountWhile([until] { return NowMs() < until; });
}

pid_t StartLibrary(const char* library, int self, const LibraryOptions& options = {}) {
  const pid_t pid = Start([&] { LibraryProgram(library, self, options); });
  WaitUntil([self] { return gShared->program[self].ready.load() != 0; }, 120000);
  return pid;
}

void StopProgram(int self, pid_t pid) {
  gShared->program[self].stop = 1;
  waitpid(pid, nullptr, 0);
}

void StopSemaphoreOnly(std::initializer_list<pid_t> pids) {
  gShared->semaphoreOnlyStop = 1;
  for (pid_t pid : pids) {
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  gShared->semaphoreOnlyStop = 0;
}

void Report(const char* what, int self) {
  const Program& p = gShared->program[self];
  std::printf("  %s: %lld exchanges, %lld answered 2012, %lld answered otherwise, longest call %.1f s\n", what,
              p.exchanges.load(), p.notHad.load(), p.others.load(), p.longestWaitMs / 1000.0);
}

// Two plain semaphore-only programs take turns for 3 s: they overlap only
// if the count was left above 1. Their overlaps.
long long PlainProgramsOverlap() {
  const long long before = gBoard->overlaps;
  SemaphoreOnlyOptions o;
  o.holdMs = 100;
  o.gapMs = 10;
  const pid_t a = Start([&] { SemaphoreOnlyProgram(o); });
  const pid_t b = Start([&] { SemaphoreOnlyProgram(o); });
  SleepMs(3000);
  StopSemaphoreOnly({a, b});
  const long long overlaps = gBoard->overlaps - before;
  std::printf("  afterwards, two plain semaphore-only programs: %lld overlapping exchanges; count %d\n", overlaps,
              SemaphoreCount());
  return overlaps;
}

// What every run must show: no overlap, the count never above 1 and 1 at
// the end, and two plain programs afterwards that do not overlap.
bool Sound(int highest) {
  const long long overlaps = gBoard->overlaps;
  const int count = SemaphoreCount();
  std::printf("  overlapping exchanges: %lld; highest count seen %d, count at the end %d\n", overlaps, highest, count);
  return overlaps == 0 && highest <= 1 && count == 1 && PlainProgramsOverlap() == 0;
}

// (a), (b), (c): a semaphore-only loop beside a program of the library,
// which waits; a second one joins once the loop stopped.
int Loop(const char* library, int seconds, long long holdMs, bool realtime) {
  const pid_t first = StartLibrary(library, 0);
  SemaphoreOnlyOptions o;
  o.holdMs = holdMs;
  const pid_t looping = Start([&] { SemaphoreOnlyProgram(o); });
  pid_t rt = -1;
  if (realtime) {
    o.realtime = true;
    rt = Start([&] { SemaphoreOnlyProgram(o); });
  }
  int highest = HighestCountFor(seconds * 1000LL);
  const long long holds = gShared->semaphoreOnlyHolds;
  StopSemaphoreOnly({looping, rt});
  const long long duringLoop = gBoard->overlaps;
  const long long notHadDuringLoop = gShared->program[0].notHad;
  const long long libraryDuringLoop = gShared->program[0].exchanges;
  highest = std::max(highest, HighestCountFor(1000));
  const pid_t second = StartLibrary(library, 1);
  highest = std::max(highest, HighestCountFor(5000));
  StopProgram(0, first);
  StopProgram(1, second);
  std::printf("beside a semaphore-only program looping %lld ms holds%s for %d s:\n", holdMs,
              realtime ? " and a SCHED_FIFO one" : "", seconds);
  std::printf("  overlapping exchanges while it looped: %lld (its %lld holds)\n", duringLoop, holds);
  std::printf("  the library program while it looped: %lld exchanges, %lld answered 2012\n", libraryDuringLoop,
              notHadDuringLoop);
  Report("first library program, the whole run", 0);
  Report("second library program, from 1 s after the loop", 1);
  const bool bothWent = gShared->program[0].exchanges > libraryDuringLoop && gShared->program[1].exchanges > 0 &&
                        gShared->program[1].notHad == 0;
  return Sound(highest) && bothWent ? 0 : 1;
}

// (d): two semaphore-only programs hand the semaphore to each other; the
// program of the library gets its turns, none of its calls running out. A
// periodic signal puts it back at the end of the semaphore's queue at every
// interruption: then only exclusion is required of it.
int Turns(const char* library, int seconds, long long holdMs, int signalEveryMs) {
  SemaphoreOnlyOptions o;
  o.holdMs = holdMs;
  o.gapMs = 10;
  const pid_t a = Start([&] { SemaphoreOnlyProgram(o); });
  const pid_t b = Start([&] { SemaphoreOnlyProgram(o); });
  WaitUntil([] { return gShared->semaphoreOnlyHolds.load() >= 2; }, 10000);
  LibraryOptions options;
  options.signalEveryMs = signalEveryMs;
  const pid_t program = StartLibrary(library, 0, options);
  const int highest = HighestCountFor(seconds * 1000LL);
  StopProgram(0, program);
  const long long holds = gShared->semaphoreOnlyHolds;
  StopSemaphoreOnly({a, b});
  std::printf("beside two semaphore-only programs handing the semaphore on (%lld ms holds, 10 ms apart), %d s", holdMs,
              seconds);
  if (signalEveryMs > 0) std::printf(", the library program signalled every %d ms", signalEveryMs);
  std::printf(":\n  their holds: %lld\n", holds);
  Report("library program", 0);
  const Program& p = gShared->program[0];
  const bool gotTurns = signalEveryMs > 0 || (p.exchanges >= 10 && p.notHad == 0);
  return Sound(highest) && gotTurns ? 0 : 1;
}

// (e): a holder of the library killed inside an exchange, beside every kind
// of program; every program of the library exchanges again within 7 s of
// its last success.
int KilledOurs(const char* library) {
  SemaphoreOnlyOptions o;
  o.holdMs = 1000;
  o.gapMs = 10;
  const pid_t semaphoreOnly = Start([&] { SemaphoreOnlyProgram(o); });
  const pid_t plain = StartLibrary(library, 0);
  LibraryOptions signalled;
  signalled.signalEveryMs = 1000;
  const pid_t interrupted = StartLibrary(library, 1, signalled);
  const pid_t other = StartLibrary(library, 2);
  int highest = HighestCountFor(3000);
  LibraryOptions slow;
  slow.exchangeUs = 10000000;
  const pid_t victim = StartLibrary(library, 3, slow);
  if (!WaitUntil([victim] { return gBoard->lastEntered.load() == victim; }, 60000)) return 2;
  SleepMs(1000);
  gShared->markMs = NowMs();
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);
  gBoard->inside.fetch_sub(1);  // it died in its exchange
  const long long killedMs = gShared->markMs;
  highest = std::max(highest, HighestCountFor(15000));
  StopProgram(0, plain);
  StopProgram(1, interrupted);
  StopProgram(2, other);
  StopSemaphoreOnly({semaphoreOnly});
  std::printf("a program of the library killed 1 s into an exchange, beside a semaphore-only program (1 s holds):\n");
  const char* names[] = {"library program", "library program with a signal every second", "another library program"};
  bool within = true;
  for (int self = 0; self < 3; ++self) {
    const Program& p = gShared->program[self];
    Report(names[self], self);
    std::printf("    first exchange %.1f s after the kill; the longest time between two exchanges since: %.1f s\n",
                p.firstAfterMs == 0 ? -1.0 : (p.firstAfterMs - killedMs) / 1000.0, p.longestGapMs / 1000.0);
    within = within && p.firstAfterMs != 0 && p.longestGapMs <= 7000 && p.notHad == 0;
  }
  return Sound(highest) && within ? 0 : 1;
}

// (f): a semaphore-only program dies holding the semaphore. Nothing proves
// it dead: the program of the library sends nothing and the count stays 0
// until the file is removed; then it goes on.
int KilledSemaphoreOnly(const char* library, int seconds) {
  const pid_t program = StartLibrary(library, 0);
  SemaphoreOnlyOptions o;
  o.dies = true;
  const pid_t holder = Start([&] { SemaphoreOnlyProgram(o); });
  if (!WaitUntil([] { return gShared->semaphoreOnlyHolds.load() >= 1; }, 60000)) return 2;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const long long exchangesBefore = gBoard->exchanges;
  const long long notHadBefore = gShared->program[0].notHad;
  const int highestWhileDead = HighestCountFor(seconds * 1000LL);
  const long long sentWhileDead = gBoard->exchanges - exchangesBefore;
  const long long notHadWhileDead = gShared->program[0].notHad - notHadBefore;
  gShared->markMs = NowMs();
  unlink(kSemaphorePath);
  WaitUntil([] { return gShared->program[0].firstAfterMs.load() != 0; }, 60000);
  const long long after = gShared->program[0].firstAfterMs;
  const int highest = HighestCountFor(2000);
  StopProgram(0, program);
  std::printf("a semaphore-only program killed holding the semaphore, beside a library program:\n");
  std::printf("  for %d s: %lld exchanges sent, %lld calls answered 2012, highest count %d\n", seconds, sentWhileDead,
              notHadWhileDead, highestWhileDead);
  std::printf("  the semaphore's file removed: the library program exchanged again %.1f s later\n",
              after == 0 ? -1.0 : (after - gShared->markMs) / 1000.0);
  Report("library program, the whole run", 0);
  const bool waited = sentWhileDead == 0 && highestWhileDead == 0 && notHadWhileDead >= seconds / 31;
  return Sound(highest) && waited && after != 0 && after - gShared->markMs <= 40000 ? 0 : 1;
}

// (g): the lock's files removed while a program of the library is inside a
// 10 s exchange, beside two that loop. Those that had the files wait for it,
// and go on once it has ended (or died) without overlapping it.
int Removed(const char* library, const std::string& what, const std::string& variant) {
  const bool killed = variant == "killed";
  pid_t semaphoreOnly = -1;
  const pid_t loopA = StartLibrary(library, 0);
  LibraryOptions b;
  if (variant == "signalled") b.signalEveryMs = 10;
  const pid_t loopB = StartLibrary(library, 1, b);
  if (variant == "semaphore-only") {
    SemaphoreOnlyOptions o;
    o.holdMs = 100;
    o.gapMs = 10;
    semaphoreOnly = Start([&] { SemaphoreOnlyProgram(o); });
  }
  int highest = HighestCountFor(1000);
  LibraryOptions slow;
  slow.exchangeUs = 10000000;
  const pid_t holder = StartLibrary(library, 2, slow);
  if (!WaitUntil([holder] { return gBoard->lastEntered.load() == holder; }, 60000)) return 2;
  gShared->program[2].stop = 1;  // that one exchange only
  highest = std::max(highest, HighestCountFor(3000));
  const long long removedMs = NowMs();
  gShared->markMs = removedMs;
  // In the order of rm /dev/shm/*OrvaneMutex*.
  if (what != "semaphore") unlink(kCompanionPath);
  if (what != "companion") unlink(kSemaphorePath);
  pid_t late = -1;
  if (variant == "late") {
    SleepMs(500);
    late = StartLibrary(library, 3);
  }
  long long endedMs = 0;
  if (killed) {
    SleepMs(1000);
    for (int self : {0, 1}) gShared->program[self].firstAfterMs = 0;
    gShared->markMs = NowMs();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    gBoard->inside.fetch_sub(1);  // it died in its exchange
    endedMs = gShared->markMs;
  } else {
    highest = std::max(highest, HighestCountWhile([holder] { return waitpid(holder, nullptr, WNOHANG) == 0; }));
    endedMs = NowMs();
  }
  highest = std::max(highest, HighestCountFor(3000));
  StopProgram(0, loopA);
  StopProgram(1, loopB);
  if (late > 0) StopProgram(3, late);
  if (semaphoreOnly > 0) StopSemaphoreOnly({semaphoreOnly});
  std::printf("the lock's %s removed 3 s into a 10 s exchange of a library program, beside two library loops",
              what == "both" ? "two files" : what.c_str());
  if (killed) std::printf(", the holder killed 1 s after");
  if (b.signalEveryMs > 0) std::printf(", one loop signalled every 10 ms");
  if (late > 0) std::printf(", a library program starting 0.5 s after");
  if (semaphoreOnly > 0) std::printf(" and a semaphore-only loop");
  std::printf(":\n");
  bool wentOn = true;
  for (int self = 0; self < 2; ++self) {
    const Program& p = gShared->program[self];
    Report("library loop", self);
    std::printf("    first exchange %.1f s after the %s\n",
                p.firstAfterMs == 0 ? -1.0 : (p.firstAfterMs - gShared->markMs) / 1000.0, killed ? "kill" : "removal");
    wentOn = wentOn && p.notHad == 0 && p.lastSuccessMs > endedMs &&
             (!killed || (p.firstAfterMs != 0 && p.firstAfterMs - endedMs <= 7000));
  }
  if (late > 0) Report("library program started after the removal", 3);
  return Sound(highest) && wentOn ? 0 : 1;
}

// (h): a program of the library killed just after its turn came from the
// semaphore's queue. Killed after it took the semaphore and before it marked
// itself, it leaves the lock taken for good: nobody can prove it dead.
int KilledAtTurn(const char* library, int trials, bool loaded) {
  std::vector<pid_t> busy;
  for (unsigned n = loaded ? std::thread::hardware_concurrency() : 0; n > 0; --n) {
    busy.push_back(Start([] {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }));
  }
  constexpr int kSteps = 21;  // 0 to 2 ms after the post, 100 us apart
  constexpr long long kStepUs = 100;
  struct Step {
    int kills = 0, free = 0, recovered = 0, lost = 0;
    long long lostFromUs = -1, lostToUs = -1;
  } steps[kSteps];
  for (int trial = 0; trial < trials; ++trial) {
    for (int step = 0; step < kSteps; ++step) {
      unlink(kSemaphorePath);
      unlink(kCompanionPath);
      gBoard->inside = 0;
      gShared->semaphoreOnlyHolds = 0;
      gShared->postNow = 0;
      gShared->postedUs = 0;
      for (int self : {0, 1}) gShared->program[self].ready = gShared->program[self].stop = 0;
      const pid_t holder = Start([] {
        sem_t* s = sem_open(kLockName, O_CREAT, 0666, 1);
        if (s == SEM_FAILED || sem_wait(s) != 0) _exit(6);
        ++gShared->semaphoreOnlyHolds;
        while (!gShared->postNow) SleepMs(1);
        gShared->postedUs = NowUs();
        sem_post(s);
        _exit(0);
      });
      WaitUntil([] { return gShared->semaphoreOnlyHolds.load() == 1; }, 10000);
      const pid_t victim = Start([library] { LibraryProgram(library, 0, {}); });
      SleepMs(300);  // waiting in the semaphore's queue by now
      gShared->postNow = 1;
      for (const long long until = NowUs() + 10000000; gShared->postedUs == 0;) {
        if (NowUs() >= until) return 2;
      }
      const long long killAtUs = gShared->postedUs + step * kStepUs;
      while (NowUs() < killAtUs) {
      }
      const long long killedUs = NowUs() - gShared->postedUs;
      kill(victim, SIGKILL);
      waitpid(victim, nullptr, 0);
      waitpid(holder, nullptr, 0);
      Step& st = steps[step];
      ++st.kills;
      if (SemaphoreCount() != 0) {
        ++st.free;
        continue;
      }
      gBoard->inside = 0;
      const pid_t checker = Start([library] { LibraryProgram(library, 1, {}); });
      if (WaitUntil([] { return gShared->program[1].ready.load() != 0; }, 6000)) {
        ++st.recovered;
      } else {
        ++st.lost;
        if (st.lostFromUs < 0 || killedUs < st.lostFromUs) st.lostFromUs = killedUs;
        st.lostToUs = std::max(st.lostToUs, killedUs);
      }
      kill(checker, SIGKILL);
      waitpid(checker, nullptr, 0);
    }
  }
  for (pid_t pid : busy) kill(pid, SIGKILL);
  for (pid_t pid : busy) waitpid(pid, nullptr, 0);
  std::printf("a library program killed after its turn came from the semaphore's queue%s:\n",
              loaded ? " (a busy loop on every processor)" : "");
  int lost = 0, kills = 0;
  for (int step = 0; step < kSteps; ++step) {
    const Step& st = steps[step];
    std::printf("  %4lld us after the post: %d kills; lock free %d, recovered %d, left taken %d", step * kStepUs,
                st.kills, st.free, st.recovered, st.lost);
    if (st.lost > 0) std::printf(" (killed %.2f-%.2f ms after the post)", st.lostFromUs / 1000.0, st.lostToUs / 1000.0);
    std::printf("\n");
    lost += st.lost;
    kills += st.kills;
  }
  std::printf("  left taken for good: %d of %d kills\n", lost, kills);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s LIBRARY loop SECONDS HOLD_MS [realtime]\n"
                 "       %s LIBRARY turns SECONDS HOLD_MS [SIGNAL_MS]\n"
                 "       %s LIBRARY killed-ours\n"
                 "       %s LIBRARY killed-semaphore-only SECONDS\n"
                 "       %s LIBRARY removed semaphore|companion|both [killed|signalled|late|semaphore-only]\n"
                 "       %s LIBRARY killed-at-turn TRIALS [loaded]\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  if (!PrivateShm()) {
    std::fprintf(stderr, "%s uses the name \"%s\" in a /dev/shm of its own, which it cannot make: %s\n", argv[0],
                 kLockName, std::strerror(errno));
    return 2;
  }
  char boardPath[] = "/dev/shm/usb-lock-probe-board-XXXXXX";
  const int fd = mkstemp(boardPath);
  if (fd < 0 || ftruncate(fd, sizeof(ExchangeBoard)) != 0) return 2;
  close(fd);
  setenv("ARMCTL_PROBE_BOARD", boardPath, 1);
  gBoard = MapExchangeBoard();
  gShared =
      static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (gBoard == nullptr || gShared == MAP_FAILED) return 2;

  const char* library = argv[1];
  const std::string mode = argv[2];
  int result = 2;
  if (mode == "loop" && argc >= 5) {
    result = Loop(library, std::atoi(argv[3]), std::atoll(argv[4]), argc > 5 && std::strcmp(argv[5], "realtime") == 0);
  } else if (mode == "turns" && argc >= 5) {
    result = Turns(library, std::atoi(argv[3]), std::atoll(argv[4]), argc > 5 ? std::atoi(argv[5]) : 0);
  } else if (mode == "killed-ours") {
    result = KilledOurs(library);
  } else if (mode == "killed-semaphore-only" && argc >= 4) {
    result = KilledSemaphoreOnly(library, std::atoi(argv[3]));
  } else if (mode == "removed" && argc >= 4 &&
             (std::strcmp(argv[3], "semaphore") == 0 || std::strcmp(argv[3], "companion") == 0 ||
              std::strcmp(argv[3], "both") == 0)) {
    result = Removed(library, argv[3], argc > 4 ? argv[4] : "");
  } else if (mode == "killed-at-turn" && argc >= 4) {
    result = KilledAtTurn(library, std::atoi(argv[3]), argc > 4 && std::strcmp(argv[4], "loaded") == 0);
  }
  unlink(boardPath);
  return result;
}
