// Exclusion of armctl_usb's exchange lock, measured from outside: programs
// of a given armctl_usb.so (the deliverable, with its real timing, or a build
// without the lock) loop rescans through the stand-in transport
// (stand_in_wire.cpp, first on LD_LIBRARY_PATH), beside a program that knows
// only the semaphore: sem_open("OrvaneMutex"), then sem_wait, an exchange,
// sem_post and sem_wait again at once, as a program polling an arm that
// stopped answering does. Both count their exchanges on one board
// (exchange_board.h); none of the lock's own calls is watched.
//
//   usb_lock_probe LIBRARY beside-a-loop SECONDS HOLD_MS
//     a program of LIBRARY loops 1 ms exchanges; the semaphore-only program
//     loops exchanges of HOLD_MS for SECONDS, then stops; a second program
//     of LIBRARY joins one second later, and both loop 5 s more.
//   usb_lock_probe LIBRARY killed HOLD_MS
//     the same start; the semaphore-only program is killed (SIGKILL) half
//     way through its second exchange, and the library program goes on.
//
// It uses the name "OrvaneMutex", so it first gives itself a /dev/shm of its
// own, empty (root only), and refuses to run where it cannot: the host's lock
// is never touched.
// Exit 0: no overlap, no 2012 where none is due, the count 1 at the end.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "exchange_board.h"

namespace {

constexpr const char* kLockName = "OrvaneMutex";
constexpr int kSuccess = 1;        // NO_ERROR_ORVANE
constexpr int kLockNotHad = 2012;  // ERROR_SEMAPHORE_FAILED
constexpr long long kLibraryExchangeUs = 1000;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(long long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What each program of the library did, shared with the probe.
struct Program {
  std::atomic<int> ready;
  std::atomic<int> stop;
  std::atomic<long long> exchanges, notHad, others;
  std::atomic<long long> firstAfterMarkMs;   // when its first exchange to end after Shared::markMs ended (0: none)
  std::atomic<long long> secondAfterMarkMs;  // and the next one
  std::atomic<long long> longestWaitMs;
};
struct Shared {
  Program program[2];
  std::atomic<int> semaphoreOnlyStop;
  std::atomic<int> semaphoreOnlyHolds;  // holds begun
  std::atomic<long long> markMs;
};
Shared* gShared = nullptr;

// Gives this process and its children a /dev/shm of their own, empty (a
// mount namespace of their own: root only).
bool PrivateShm() {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

using IntFn = int (*)();

[[noreturn]] void LibraryProgram(const char* library, int self) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    _exit(3);
  }
  const auto init = reinterpret_cast<IntFn>(dlsym(handle, "InitAPI"));
  const auto rescan = reinterpret_cast<IntFn>(dlsym(handle, "RefresDevicesList"));
  const auto close = reinterpret_cast<IntFn>(dlsym(handle, "CloseAPI"));
  if (init == nullptr || rescan == nullptr || close == nullptr) _exit(4);
  const int initialised = init();
  if (initialised != kSuccess) {
    std::fprintf(stderr, "program %d: InitAPI answered %d\n", self, initialised);
    _exit(5);
  }
  Program& me = gShared->program[self];
  me.ready = 1;
  while (!me.stop) {
    const long long start = NowMs();
    const int result = rescan();
    const long long now = NowMs();
    if (result == kSuccess) {
      ++me.exchanges;
      if (now - start > me.longestWaitMs) me.longestWaitMs = now - start;
      if (gShared->markMs != 0 && me.firstAfterMarkMs == 0 && now >= gShared->markMs) me.firstAfterMarkMs = now;
      if (gShared->markMs != 0 && me.secondAfterMarkMs == 0 && me.firstAfterMarkMs != now) me.secondAfterMarkMs = now;
    } else if (result == kLockNotHad) {
      ++me.notHad;
    } else {
      ++me.others;
    }
  }
  close();
  _exit(0);
}

[[noreturn]] void SemaphoreOnlyProgram(long long holdMs) {
  sem_t* s = sem_open(kLockName, O_CREAT, 0666, 1);
  if (s == SEM_FAILED) _exit(6);
  while (sem_wait(s) != 0) {
  }
  for (;;) {
    ++gShared->semaphoreOnlyHolds;
    CountedExchange(holdMs * 1000);
    sem_post(s);
    if (gShared->semaphoreOnlyStop) break;
    while (sem_wait(s) != 0) {
    }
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

void StopProgram(int self, pid_t pid) {
  gShared->program[self].stop = 1;
  waitpid(pid, nullptr, 0);
}

void Report(const char* what, int self) {
  const Program& p = gShared->program[self];
  std::printf("  %s: %lld exchanges, %lld answered 2012, %lld answered otherwise, longest wait %.1f s\n", what,
              p.exchanges.load(), p.notHad.load(), p.others.load(), p.longestWaitMs / 1000.0);
}

int BesideALoop(const char* library, int seconds, long long holdMs, ExchangeBoard* board) {
  const pid_t first = Start([&] { LibraryProgram(library, 0); });
  if (!WaitUntil([] { return gShared->program[0].ready.load() != 0; }, 30000)) return 2;
  const pid_t looping = Start([&] { SemaphoreOnlyProgram(holdMs); });
  SleepMs(seconds * 1000LL);
  gShared->semaphoreOnlyStop = 1;
  waitpid(looping, nullptr, 0);
  const long long duringLoop = board->overlaps;
  const long long notHadDuringLoop = gShared->program[0].notHad;
  SleepMs(1000);
  const pid_t second = Start([&] { LibraryProgram(library, 1); });
  SleepMs(5000);
  StopProgram(0, first);
  StopProgram(1, second);
  const long long after = board->overlaps - duringLoop;
  const int count = SemaphoreCount();
  std::printf("beside a semaphore-only program looping %lld ms exchanges for %d s:\n", holdMs, seconds);
  std::printf("  overlapping exchanges: %lld while it looped (its %d exchanges), %lld after it stopped\n", duringLoop,
              gShared->semaphoreOnlyHolds.load(), after);
  Report("first library program", 0);
  std::printf("  (of which 2012 while the loop ran: %lld)\n", notHadDuringLoop);
  Report("second library program, from 1 s after the loop", 1);
  std::printf("  semaphore count at the end: %d\n", count);
  const bool bothWent = gShared->program[1].exchanges > 0 && gShared->program[1].notHad == 0;
  return board->overlaps == 0 && count == 1 && bothWent ? 0 : 1;
}

int Killed(const char* library, long long holdMs, ExchangeBoard* board) {
  const pid_t program = Start([&] { LibraryProgram(library, 0); });
  if (!WaitUntil([] { return gShared->program[0].ready.load() != 0; }, 30000)) return 2;
  const pid_t holder = Start([&] { SemaphoreOnlyProgram(holdMs); });
  if (!WaitUntil([] { return gShared->semaphoreOnlyHolds.load() >= 2; }, 60000)) return 2;
  SleepMs(holdMs / 2);
  const long long overlapsBefore = board->overlaps;
  gShared->markMs = NowMs();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  board->inside.fetch_sub(1);  // it died in its exchange
  const long long killedMs = gShared->markMs;
  WaitUntil([] { return gShared->program[0].firstAfterMarkMs.load() != 0; }, 40000);
  SleepMs(20000);  // and then: does it go on?
  StopProgram(0, program);
  const long long first = gShared->program[0].firstAfterMarkMs;
  const long long second = gShared->program[0].secondAfterMarkMs;
  const int count = SemaphoreCount();
  const auto after = [killedMs](long long ms) { return ms == 0 ? -1.0 : (ms - killedMs) / 1000.0; };
  std::printf("semaphore-only program killed in its second %lld ms exchange:\n", holdMs);
  std::printf("  the library program's first exchange ended %.1f s after the kill, its second %.1f s after\n",
              after(first), after(second));
  Report("library program, the whole run", 0);
  std::printf("  overlapping exchanges: %lld before the kill, %lld after; semaphore count at the end: %d\n",
              overlapsBefore, board->overlaps - overlapsBefore, count);
  return first != 0 && gShared->program[0].notHad == 0 && board->overlaps == 0 && count == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: %s LIBRARY beside-a-loop SECONDS HOLD_MS\n"
                 "       %s LIBRARY killed HOLD_MS\n",
                 argv[0], argv[0]);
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
  setenv("ARMCTL_PROBE_EXCHANGE_US", std::to_string(kLibraryExchangeUs).c_str(), 1);
  ExchangeBoard* board = MapExchangeBoard();
  gShared =
      static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (board == nullptr || gShared == MAP_FAILED) return 2;

  const char* library = argv[1];
  const std::string mode = argv[2];
  int result = 2;
  if (mode == "beside-a-loop" && argc >= 5) {
    result = BesideALoop(library, std::atoi(argv[3]), std::atoll(argv[4]), board);
  } else if (mode == "killed") {
    result = Killed(library, std::atoll(argv[3]), board);
  }
  unlink(boardPath);
  return result;
}
