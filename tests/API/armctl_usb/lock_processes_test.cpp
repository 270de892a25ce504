// The exchange lock under what users and administrators do to the programs
// that share it: processes forked from this test take the test process's
// private lock exactly as programs of this library do (each opens it itself)
// and count, on a board they share, how often two of them were inside at
// once, how long they waited and which takes failed (2012). A dead holder of
// this library is taken over after 300 ms. A wait gives up, and a queued
// waiter that leaves a free lock untaken is passed over as stopped, only after
// sim::kLongWaitMs, as long as a loaded machine may keep a live process from
// running; the tests of those two set them short. Programs that know only the
// semaphore count their exchanges on the same board.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CommandIds.h"
#include "ExchangeLock.h"
#include "FakeUsbHarness.h"
#include "Waits.h"

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Slept for real: this test program's usleep only records its waits.
void SleepUs(long us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

constexpr int kMostProcesses = 8;

struct Tally {
  std::atomic<long long> ops{0};
  std::atomic<long long> opsAfterMark{0};  // after Board::markMs
  std::atomic<long long> failures{0};      // takes that answered false (2012)
  std::atomic<long long> longestWaitMs{0};
  std::atomic<long long> longestHoldMs{0};
  std::atomic<long long> tookAtMs{0};          // when its last take succeeded
  std::atomic<long long> firstAfterMarkMs{0};  // when its first take after Board::markMs did
  std::atomic<long long> mostAhead{0};         // exchanges of others during one wait, at most

  void Reset() {
    for (auto* n :
         {&ops, &opsAfterMark, &failures, &longestWaitMs, &longestHoldMs, &tookAtMs, &firstAfterMarkMs, &mostAhead})
      *n = 0;
  }
};

// Shared by the test and every process it forks.
struct Board {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> stop{0};
  std::atomic<int> release{0};
  std::atomic<int> pause{0};  // a program of this library asks for nothing meanwhile
  std::atomic<int> ready{0};
  std::atomic<int> grandchild{0};
  std::atomic<long long> markMs{0};
  std::atomic<long long> semaphoreOnlyHolds{0};  // begun, by programs that know only the semaphore and keep no tally
  Tally tally[kMostProcesses];
};

// A process forked from the test, killed (if still running) and reaped at
// the end.
class Forked {
 public:
  explicit Forked(const std::function<void()>& body) {
    pid_ = fork();
    if (pid_ == 0) {
      body();
      _exit(0);
    }
  }
  ~Forked() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Forked(const Forked&) = delete;
  Forked& operator=(const Forked&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }
  // Its exit status (-1 once reaped).
  int Wait() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

class UsbLockProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    sem_unlink(usbtest::LockName().c_str());
    unlink(usbtest::CompanionPath().c_str());
    void* at = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(at, MAP_FAILED);
    board = new (at) Board;
    gExchangeLockTiming = kTiming;  // inherited by every process forked
  }
  void TearDown() override {
    gExchangeLockTiming = ExchangeLockTiming{};
    munmap(board, sizeof(Board));
  }

  // Another case within one test: no lock files, and a board cleared.
  void StartAnew() const {
    sem_unlink(usbtest::LockName().c_str());
    unlink(usbtest::CompanionPath().c_str());
    board->ready = 0;
    board->stop = 0;
    board->release = 0;
    board->pause = 0;
    board->markMs = 0;
    board->overlaps = 0;
    board->semaphoreOnlyHolds = 0;
    for (Tally& t : board->tally) t.Reset();
  }

  // Opens the lock as an initialisation does (the files exist by then).
  static void OpenLock() {
    if (OpenExchangeLockSemaphore() != 0 || !OpenExchangeLockCompanion()) _exit(90);
  }

  // One exchange: another process inside meanwhile is an overlap.
  void Exchange(int holdUs) const {
    if (board->inside.fetch_add(1) > 0) ++board->overlaps;
    SleepUs(holdUs);
    board->inside.fetch_sub(1);
  }

  // Takes the lock once and keeps the tally of process `self`; the
  // exchanges that `others` counts meanwhile were ahead of it.
  bool Take(int self, const std::atomic<long long>* others = nullptr) const {
    Tally& t = board->tally[self];
    const long long before = others != nullptr ? others->load() : 0;
    const long long start = NowMs();
    if (!TakeExchangeLock()) {
      ++t.failures;
      return false;
    }
    Waited(t, start, others != nullptr ? *others - before : 0);
    return true;
  }
  static void Waited(Tally& t, long long start, long long ahead) {
    const long long now = NowMs();
    if (now - start > t.longestWaitMs) t.longestWaitMs = now - start;
    if (ahead > t.mostAhead) t.mostAhead = ahead;
    t.tookAtMs = now;
  }

  // Takes the lock and keeps it, as a holder inside an exchange that never
  // ends, until killed.
  void HoldUntilKilled() const {
    OpenLock();
    if (TakeExchangeLock()) ++board->ready;
    pause();
  }

  // Exchanges of holdUs, one after the other (gapUs apart), until stopped.
  // Each is counted before the release, so that a process counting it as
  // ahead of itself has seen it by the time it gets the lock.
  void Loop(int self, int holdUs, int gapUs = 0, const std::atomic<long long>* others = nullptr) const {
    OpenLock();
    ++board->ready;
    Tally& t = board->tally[self];
    while (!board->stop) {
      if (Take(self, others)) {
        Exchange(holdUs);
        ++t.ops;
        t.longestHoldMs = std::max(t.longestHoldMs.load(), NowMs() - t.tookAtMs);
        if (board->markMs != 0 && t.tookAtMs > board->markMs && t.opsAfterMark++ == 0) {
          t.firstAfterMarkMs = t.tookAtMs.load();
        }
        ReleaseExchangeLock();
      }
      if (gapUs > 0) SleepUs(gapUs);
    }
  }

  // A program of this library whose exchanges go through the scripted
  // transport: the transport counts each one on the board (Exchange), and
  // its arm answers at once. Gets until released, but while paused; tally
  // `self` counts those answered, and those after Board::markMs.
  void LibraryLoop(int self, int exchangeUs) const {
    static std::string transport;
    transport = usbtest::FakePath("full");
    gTransportLibraryName = transport.c_str();
    if (InitAPI() != NO_ERROR_ORVANE) _exit(93);
    FakeUsbWire* fake = usbtest::LoadedFake();
    if (fake == nullptr) _exit(94);
    fake->onSend = [this, exchangeUs] { Exchange(exchangeUs); };
    fake->respond = [](const Packet&, Packet& reply) {
      reply = usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4);
      return NO_ERROR_ORVANE;
    };
    Tally& t = board->tally[self];
    ++board->ready;
    while (!board->release) {
      if (board->pause) {
        SleepUs(1000);
        continue;
      }
      fake->requests.clear();
      ByteBuffer message;
      const int result = GetMessage(USB_COMMAND_GETANGULARPOSITION, message);
      if (result == ERROR_SEMAPHORE_FAILED) ++t.failures;
      if (result != NO_ERROR_ORVANE) continue;
      ++t.ops;
      if (board->markMs != 0 && NowMs() > board->markMs) ++t.opsAfterMark;
    }
    CloseAPI();
  }

  void WaitReady(int n) const {
    ASSERT_TRUE(usbtest::Within(sim::kLongWaitMs, [&] { return board->ready >= n; })) << board->ready;
  }
  // Until n processes of this library wait in line.
  static void UntilInLine(uint32_t n) {
    ASSERT_TRUE(usbtest::Within(sim::kLongWaitMs, [n] { return usbtest::WaitersInLine() >= n; }))
        << usbtest::WaitersInLine() << " in line";
  }

  // A program that knows only the semaphore: exchanges of holdUs, each
  // sem_wait, exchange, sem_post, then gapUs; one exchange only, or until
  // stopped. It never gives up waiting, and makes the semaphore if need be.
  // Its holds count in Board::semaphoreOnlyHolds; with a tally `self` it
  // keeps that instead, as Take does, those holds ahead of it.
  void SemaphoreOnly(int holdUs, int gapUs, bool loops, int self = -1) const {
    sem_t* s = sem_open(usbtest::LockName().c_str(), O_CREAT, 0666, 1);
    if (s == SEM_FAILED) _exit(95);
    ++board->ready;
    do {
      const long long before = board->semaphoreOnlyHolds;
      const long long start = NowMs();
      while (sem_wait(s) != 0) {
      }
      if (self < 0) {
        ++board->semaphoreOnlyHolds;
      } else {
        Waited(board->tally[self], start, board->semaphoreOnlyHolds - before);
      }
      Exchange(holdUs);
      if (self >= 0) ++board->tally[self].ops;
      sem_post(s);
      if (gapUs > 0) SleepUs(gapUs);
    } while (loops && !board->stop);
  }

  // A signal handler runs every everyMs in this process (a periodic timer),
  // breaking off whatever it waits in.
  static void Interrupted(int everyMs) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every{{0, everyMs * 1000}, {0, everyMs * 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }

  // The semaphore's count sampled until `done`: the highest seen.
  static int HighestCount(const std::function<bool()>& done) {
    int highest = -1;
    while (!done()) {
      highest = std::max(highest, usbtest::SemaphoreCount());
      SleepUs(2000);
    }
    return highest;
  }

  static constexpr ExchangeLockTiming kTiming{sim::kLongWaitMs, 300, 20, sim::kLongWaitMs};
  // How late a loaded machine may be to run a process that has something to
  // do (a few hundred milliseconds seen beside busy loops, at a lower
  // priority than theirs): the slack of a time a test measures.
  static constexpr int kLateMs = 2000;
  Board* board = nullptr;
};

// A program that knows only the semaphore loops holds back to back
// (sem_wait, exchange, sem_post, sem_wait again at once), as one polling an
// arm that stopped answering does; each hold lasts 2 s, longer than the
// grace after which such a holder used to be taken for dead. A program of
// this library beside it never exchanges at the same time, whatever it
// goes through while it waits: it waits (2012 at the bound) or gets the
// semaphore at a release. The semaphore's count never goes above 1; once the
// loop stops, the program goes on, and the count is 1.
struct SemaphoreOnlyLoop {
  const char* name;
  bool anotherWaits;  // a second program that knows only the semaphore waits in sem_wait all along
  bool stopped;       // the program of this library is stopped (Ctrl-Z) for longer than a hold
  int signalEveryMs;  // and receives a signal that often (0: never)
};
void PrintTo(const SemaphoreOnlyLoop& c, std::ostream* out) { *out << c.name; }
class UsbLockBesideASemaphoreOnlyLoop : public UsbLockProcesses,
                                        public ::testing::WithParamInterface<SemaphoreOnlyLoop> {};

TEST_P(UsbLockBesideASemaphoreOnlyLoop, NeverOvertaken) {
  const SemaphoreOnlyLoop& c = GetParam();
  constexpr int kHoldUs = 2000000;
  gExchangeLockTiming.boundMs = 4000;  // within the loop's time: it runs into the bound too
  int highest = -1;
  {
    Forked library([&] {
      if (c.signalEveryMs > 0) Interrupted(c.signalEveryMs);
      LibraryLoop(0, 1000);
    });
    WaitReady(1);  // the library made the lock's files
    Forked looping([&] { SemaphoreOnly(kHoldUs, 0, true); });
    WaitReady(2);
    ASSERT_TRUE(usbtest::Within(sim::kLongWaitMs, [] { return usbtest::SemaphoreCount() == 0; }));
    std::unique_ptr<Forked> waiting;
    if (c.anotherWaits) waiting = std::make_unique<Forked>([&] { SemaphoreOnly(kHoldUs, 0, false); });
    const long long loopEnd = NowMs() + 5 * kHoldUs / 2000;
    if (c.stopped) {
      std::this_thread::sleep_for(std::chrono::microseconds(kHoldUs / 2));
      library.Signal(SIGSTOP);
      std::this_thread::sleep_for(std::chrono::microseconds(kHoldUs * 6 / 5));
      library.Signal(SIGCONT);
    }
    highest = HighestCount([&] { return NowMs() >= loopEnd; });
    // The loop ends after its next hold. The library program, which loops
    // without a pause, would take the semaphore back before it at nearly
    // every release on a loaded machine: it waits meanwhile.
    board->pause = 1;
    board->stop = 1;
    EXPECT_EQ(looping.Wait(), 0);
    if (waiting) {
      EXPECT_EQ(waiting->Wait(), 0);
    }
    board->markMs = NowMs();
    board->pause = 0;
    usbtest::Within(sim::kLongWaitMs, [&] { return board->tally[0].opsAfterMark >= 3; });
    board->release = 1;
    EXPECT_EQ(library.Wait(), 0);
  }
  std::printf("%s: %lld exchanges of the library program, %lld answered 2012, %d overlaps, highest count %d\n", c.name,
              board->tally[0].ops.load(), board->tally[0].failures.load(), board->overlaps.load(), highest);
  EXPECT_EQ(board->overlaps, 0) << "exchanges beside the semaphore-only program";
  EXPECT_LE(highest, 1) << "a second token";
  EXPECT_GE(board->tally[0].opsAfterMark, 3) << "the library program stopped";
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbLockBesideASemaphoreOnlyLoop,
                         ::testing::Values(SemaphoreOnlyLoop{"Alone", false, false, 0},
                                           SemaphoreOnlyLoop{"BesideASemaphoreOnlyWaiter", true, false, 0},
                                           SemaphoreOnlyLoop{"StoppedForAWhile", false, true, 0},
                                           SemaphoreOnlyLoop{"SignalledEvery50ms", false, false, 50}),
                         [](const ::testing::TestParamInfo<SemaphoreOnlyLoop>& param) {
                           return std::string(param.param.name);
                         });

// Two programs that know only the semaphore hand it to each other (200 ms
// holds, 10 ms apart), and a program of this library asks for it every
// 50 ms. Its first waiter waits in the semaphore's queue and keeps its place
// there, so it gets its turn in their order, as a third program that knows
// only the semaphore and asks the same way does: about every third hold.
// (A waiter that leaves the queue to look, even briefly, comes back behind
// both and never gets the semaphore.) That third program is the measure: on
// a loaded machine a waiter woken late loses the semaphore to the program
// that posted and came back, whichever kind of waiter it is, so one
// longest wait may by chance come out about twice the other's.
TEST_F(UsbLockProcesses, FirstWaiterKeepsItsTurnBesideSemaphoreOnlyPrograms) {
  constexpr int kHoldUs = 200000;
  constexpr int kSeconds = 5;
  {
    Forked first([&] { SemaphoreOnly(kHoldUs, 10000, true); });
    Forked second([&] { SemaphoreOnly(kHoldUs, 10000, true); });
    WaitReady(2);
    Forked library([&] { Loop(0, 1000, 50000, &board->semaphoreOnlyHolds); });
    Forked control([&] { SemaphoreOnly(1000, 50000, true, 1); });
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    board->stop = 1;
    EXPECT_EQ(library.Wait(), 0);
    EXPECT_EQ(control.Wait(), 0);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
  }
  const Tally& t = board->tally[0];
  const Tally& control = board->tally[1];
  std::printf(
      "in %d s, of %lld holds of the two: the library program %lld exchanges, %lld answered 2012, at most %lld "
      "holds ahead in a wait (the longest %lld ms); the other asking the same way %lld, %lld (%lld ms)\n",
      kSeconds, board->semaphoreOnlyHolds.load(), t.ops.load(), t.failures.load(), t.mostAhead.load(),
      t.longestWaitMs.load(), control.ops.load(), control.mostAhead.load(), control.longestWaitMs.load());
  EXPECT_EQ(t.failures, 0) << "answered 2012";
  EXPECT_GE(2 * t.ops, control.ops) << "fewer turns than a program that knows only the semaphore";
  EXPECT_LE(t.mostAhead, 2 * control.mostAhead + 3) << "a longest wait far beyond that program's";
  EXPECT_EQ(board->overlaps, 0);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

// A program that knows only the semaphore dies holding it: nothing shows
// whether it is dead or only slow, so it is never taken over. The program of
// this library sends nothing and answers 2012 at each bound, and the count
// stays 0, however long (two bounds here). Once the semaphore's file is
// removed (by hand, as the README says), the program moves to a new semaphore
// within one bound: the wait under way runs to it, the next one moves.
TEST_F(UsbLockProcesses, DeadSemaphoreOnlyHolderLeavesTheCountAt0) {
  gExchangeLockTiming.boundMs = 2000;  // longer than any grace given such a holder before
  Forked holder([&] {
    sem_t* s = sem_open(usbtest::LockName().c_str(), O_CREAT, 0666, 1);
    if (s == SEM_FAILED || sem_wait(s) != 0) _exit(1);
    ++board->ready;
    pause();
  });
  WaitReady(1);
  holder.Signal(SIGKILL);
  holder.Wait();
  Forked library([&] { Loop(0, 1000); });
  const long long giveUpAt = NowMs() + 2 * gExchangeLockTiming.boundMs + sim::kLongWaitMs;
  const int highest = HighestCount([&] { return board->tally[0].failures >= 2 || NowMs() >= giveUpAt; });
  EXPECT_EQ(highest, 0) << "the dead holder's token was made anew";
  EXPECT_EQ(board->tally[0].ops, 0) << "exchanged beside a holder that may be alive";
  EXPECT_GE(board->tally[0].failures, 2);

  const long long failuresBefore = board->tally[0].failures;
  board->markMs = NowMs();
  ASSERT_EQ(sem_unlink(usbtest::LockName().c_str()), 0);
  usbtest::Within(gExchangeLockTiming.boundMs + sim::kLongWaitMs, [&] { return board->tally[0].opsAfterMark > 0; });
  board->stop = 1;
  library.Wait();
  std::printf("after the removal the program exchanged again %lld ms later\n",
              board->tally[0].tookAtMs - board->markMs);
  EXPECT_GT(board->tally[0].opsAfterMark, 0) << "still on the removed semaphore";
  EXPECT_LE(board->tally[0].failures - failuresBefore, 1) << "more than one bound on the removed semaphore";
  EXPECT_EQ(board->overlaps, 0);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

// Two programs of this library loop, one holding the lock 300 ms each time.
// The other's every wait lasts at most one of those holds: the slow one
// queues behind it, and the token is not handed back and forth between two
// waiters, each taking the other for one that cannot see it. Everything the
// lock does on a timer (looks, graces, hand-off windows) takes seconds here,
// so that a wait that ends on one instead of the release shows beside the
// time a loaded machine may take to run the waiter it wakes.
TEST_F(UsbLockProcesses, WaitBesideASlowLoopLastsOneHold) {
  constexpr int kSlowUs = 300000;
  gExchangeLockTiming = {sim::kLongWaitMs, sim::kLongWaitMs, sim::kLongWaitMs, sim::kLongWaitMs};
  const Tally& slow = board->tally[0];
  Forked slowLoop([&] { Loop(0, kSlowUs); });
  WaitReady(1);
  Forked quick([&] {
    OpenLock();
    while (board->tally[1].ops < 10) {
      if (!Take(1, &slow.ops)) return;
      Exchange(1000);
      ReleaseExchangeLock();
      ++board->tally[1].ops;
    }
  });
  EXPECT_EQ(quick.Wait(), 0);
  board->stop = 1;
  slowLoop.Wait();
  const Tally& t = board->tally[1];
  std::printf(
      "the quick program: the longest wait %lld ms, at most %lld holds of the slow one in a wait (its longest "
      "%lld ms)\n",
      t.longestWaitMs.load(), t.mostAhead.load(), slow.longestHoldMs.load());
  EXPECT_EQ(t.failures, 0);
  EXPECT_LE(t.mostAhead, 1) << "holds of the slow program during one wait";
  EXPECT_LT(t.longestWaitMs, slow.longestHoldMs + kLateMs) << "the wait ended on a timer";
  EXPECT_EQ(board->overlaps, 0);
}

// A program forks a child (a worker, a daemon) and then dies in an exchange.
// The child's copy of its parent's opening of the companion file must not
// keep the dead holder looking alive, whether the child ever exchanged or
// not: a waiter goes on after the dead-holder grace, not 2012 at the bound.
TEST_F(UsbLockProcesses, ChildOfAHolderThatDiedKeepsNothingAlive) {
  for (bool childExchanges : {false, true}) {
    SCOPED_TRACE(childExchanges ? "the child exchanged once" : "the child never exchanges");
    board->ready = 0;
    Forked holder([&] {
      OpenLock();
      const pid_t child = fork();
      if (child == 0) {
        if (childExchanges && TakeExchangeLock()) ReleaseExchangeLock();
        ++board->ready;
        pause();
        _exit(0);
      }
      board->grandchild = child;
      usbtest::Within(sim::kLongWaitMs, [&] { return board->ready >= 1; });
      if (TakeExchangeLock()) ++board->ready;
      pause();
    });
    WaitReady(2);
    Forked waiter([&] {
      OpenLock();
      if (Take(0)) ReleaseExchangeLock();
    });
    UntilInLine(1);
    const long long killedMs = NowMs();
    holder.Signal(SIGKILL);
    holder.Wait();
    waiter.Wait();
    kill(board->grandchild, SIGKILL);
    std::printf("%s: the lock %lld ms after the kill\n",
                childExchanges ? "the child exchanged once" : "the child never exchanges",
                board->tally[0].tookAtMs - killedMs);
    EXPECT_EQ(board->tally[0].failures, 0) << "the waiter gave up on a holder that is gone";
    EXPECT_LT(board->tally[0].tookAtMs - killedMs, kTiming.deadHolderMs + kLateMs);
    EXPECT_EQ(usbtest::SemaphoreCount(), 1);
    board->tally[0].Reset();
  }
}

// A waiter first in line is stopped (Ctrl-Z, a debugger) while two programs
// loop. It is passed over once and then for good: it costs the loops one
// hand-off window, not one at every hand-off, so they keep about the pace
// they have once it is gone (taken in the same run, the machine as loaded);
// and once resumed the stopped waiter gets its turn. The window is longer
// than a loaded machine usually keeps a live loop from running, which would
// pass that one over too; the looks the lock paces by the slice take seconds,
// so that a hand-off that waits for one instead of the release shows.
TEST_F(UsbLockProcesses, StoppedWaiterIsPassedOverOnce) {
  gExchangeLockTiming.handoffMs = 300;
  gExchangeLockTiming.sliceMs = sim::kLongWaitMs;
  Forked holder([&] {
    OpenLock();
    if (!TakeExchangeLock()) _exit(1);
    ++board->ready;
    while (!board->release) SleepUs(1000);
    ReleaseExchangeLock();
  });
  WaitReady(1);
  Forked stopped([&] {
    OpenLock();
    if (Take(2)) ReleaseExchangeLock();
  });
  UntilInLine(1);
  stopped.Signal(SIGSTOP);
  Forked loopA([&] { Loop(0, 2000); });
  Forked loopB([&] { Loop(1, 2000); });
  UntilInLine(3);
  const auto exchanges = [&] { return board->tally[0].ops + board->tally[1].ops; };
  board->release = 1;
  holder.Wait();
  const long long stoppedFrom = NowMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const long long besideStopped = exchanges();
  const long long stoppedMs = NowMs() - stoppedFrom;
  stopped.Signal(SIGCONT);
  stopped.Wait();
  const long long aloneFrom = NowMs();
  const long long before = exchanges();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long long alone = exchanges() - before;
  const long long aloneMs = NowMs() - aloneFrom;
  board->stop = 1;
  loopA.Wait();
  loopB.Wait();

  std::printf(
      "the loops: %lld exchanges in %lld ms beside the stopped waiter, %lld in %lld ms alone; the longest waits %lld "
      "and %lld ms\n",
      besideStopped, stoppedMs, alone, aloneMs, board->tally[0].longestWaitMs.load(),
      board->tally[1].longestWaitMs.load());
  EXPECT_EQ(board->tally[0].failures, 0);
  EXPECT_EQ(board->tally[1].failures, 0);
  EXPECT_GE(5 * besideStopped * aloneMs, alone * stoppedMs) << "a hand-off window lost again and again";
  EXPECT_EQ(board->tally[2].failures, 0) << "the resumed waiter got no turn";
  EXPECT_EQ(board->overlaps, 0);
}

// Programs that may only read the companion file (made by another user
// under umask 022) wait like any other: they take over a holder that died
// in an exchange after the dead-holder grace, and get their turn beside a
// program that loops. Run as another user than the file's (root's test
// drops to "nobody"; anyone else makes the file read-only to all).
TEST_F(UsbLockProcesses, ReadOnlyWaitersRecoverADeadHolderAndGetTheirTurn) {
  const bool root = geteuid() == 0;
  // The files as the first program made them.
  ASSERT_EQ(OpenExchangeLockSemaphore(), 0);
  ASSERT_TRUE(OpenExchangeLockCompanion());
  CloseExchangeLock();
  ASSERT_EQ(chmod(usbtest::SemaphorePath().c_str(), 0666), 0);
  ASSERT_EQ(chmod(usbtest::CompanionPath().c_str(), root ? 0644 : 0444), 0);
  const auto readOnly = [root] {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(91);
    if (access(usbtest::CompanionPath().c_str(), W_OK) == 0) _exit(92);
  };

  // A holder that dies in its exchange, two read-only waiters.
  Forked holder([&] { HoldUntilKilled(); });
  WaitReady(1);
  std::vector<std::unique_ptr<Forked>> waiters;
  for (int self : {0, 1}) {
    waiters.push_back(std::make_unique<Forked>([&, self] {
      readOnly();
      OpenLock();
      if (!Take(self)) return;
      Exchange(50000);
      ReleaseExchangeLock();
    }));
  }
  UntilInLine(2);
  const long long killedMs = NowMs();
  holder.Signal(SIGKILL);
  holder.Wait();
  for (auto& w : waiters) EXPECT_EQ(w->Wait(), 0);
  for (int self : {0, 1}) {
    std::printf("waiter %d: the lock %lld ms after the kill\n", self, board->tally[self].tookAtMs - killedMs);
    EXPECT_EQ(board->tally[self].failures, 0) << "waiter " << self << " gave up";
    EXPECT_LT(board->tally[self].tookAtMs - killedMs, kTiming.deadHolderMs + kLateMs);
  }
  EXPECT_EQ(board->overlaps, 0);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);

  // A read-only program's exchanges beside one that loops: each waits for
  // the loop's exchange under way, and for one more at most if it was slow
  // to get in line.
  board->tally[0].Reset();
  Forked loop([&] { Loop(1, 50000); });
  WaitReady(2);
  Forked reader([&] {
    readOnly();
    OpenLock();
    for (int i = 0; i < 10; ++i) {
      if (!Take(0, &board->tally[1].ops)) return;
      Exchange(1000);
      ReleaseExchangeLock();
    }
  });
  EXPECT_EQ(reader.Wait(), 0);
  board->stop = 1;
  loop.Wait();
  std::printf("the read-only program: at most %lld exchanges of the loop in a wait, the longest wait %lld ms\n",
              board->tally[0].mostAhead.load(), board->tally[0].longestWaitMs.load());
  EXPECT_EQ(board->tally[0].failures, 0) << "the read-only program got no turn";
  EXPECT_LE(board->tally[0].mostAhead, 2) << "the loop went ahead of it";
  EXPECT_EQ(board->overlaps, 0);
}

// An administrator removes the lock's files while programs loop (to clear a
// "stuck" lock), and programs start afterwards. Every program moves to the
// files at the names at its next take: never two inside at once, no 2012,
// and all of them go on.
TEST_F(UsbLockProcesses, RemovedFilesLeaveOneLock) {
  struct Case {
    const char* what;
    bool semaphore;
    bool companion;
  };
  for (const Case& c :
       {Case{"the semaphore", true, false}, Case{"the companion", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.what);
    StartAnew();
    {
      std::vector<std::unique_ptr<Forked>> loops;
      for (int self = 0; self < 3; ++self) loops.push_back(std::make_unique<Forked>([&, self] { Loop(self, 2000); }));
      WaitReady(3);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      board->markMs = NowMs();
      if (c.semaphore) {
        ASSERT_EQ(unlink(usbtest::SemaphorePath().c_str()), 0);
      }
      if (c.companion) {
        ASSERT_EQ(unlink(usbtest::CompanionPath().c_str()), 0);
      }
      // Programs started afterwards, once the exchange in flight has ended:
      // each loop has ended one since (one that starts beside it cannot see
      // it when both files are gone).
      long long ended[3];
      for (int self = 0; self < 3; ++self) ended[self] = board->tally[self].ops;
      EXPECT_TRUE(usbtest::Within(sim::kLongWaitMs, [&] {
        return board->tally[0].ops > ended[0] && board->tally[1].ops > ended[1] && board->tally[2].ops > ended[2];
      })) << "a loop stopped after the removal";
      for (int self = 3; self < 5; ++self) loops.push_back(std::make_unique<Forked>([&, self] { Loop(self, 2000); }));
      // At least 1.2 s of all five, each exchanging.
      const long long runUntil = NowMs() + 1200;
      usbtest::Within(sim::kLongWaitMs, [&] {
        return NowMs() >= runUntil &&
               std::all_of(board->tally, board->tally + 5, [](const Tally& t) { return t.opsAfterMark > 0; });
      });
      board->stop = 1;
      for (auto& l : loops) l->Wait();
    }
    EXPECT_EQ(board->overlaps, 0) << "two locks";
    for (int self = 0; self < 5; ++self) {
      EXPECT_EQ(board->tally[self].failures, 0) << "process " << self;
      EXPECT_GT(board->tally[self].opsAfterMark, 0) << "process " << self << " stopped after the removal";
    }
    EXPECT_EQ(usbtest::SemaphoreCount(), 1);
  }
}

// Both files are removed (rm /dev/shm/*OrvaneMutex*, to clear what looked
// like a stuck lock) while a holder is inside a long exchange, with two
// programs waiting. They still have the old files: they wait for that
// holder, and move to the new files only once it has released or died.
TEST_F(UsbLockProcesses, BothFilesRemovedDuringAnExchangeWaitForIt) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the holder is killed" : "the holder releases");
    StartAnew();
    Forked holder([&] {
      OpenLock();
      if (!TakeExchangeLock()) _exit(1);
      if (board->inside.fetch_add(1) > 0) ++board->overlaps;
      ++board->ready;
      while (!board->release) SleepUs(1000);
      board->inside.fetch_sub(1);
      ReleaseExchangeLock();
    });
    WaitReady(1);
    Forked loopA([&] { Loop(0, 1000); });
    Forked loopB([&] { Loop(1, 1000); });
    UntilInLine(2);
    board->markMs = NowMs();
    ASSERT_EQ(unlink(usbtest::CompanionPath().c_str()), 0);
    ASSERT_EQ(unlink(usbtest::SemaphorePath().c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(25 * kTiming.sliceMs));
    const long long endMs = NowMs();
    if (killed) {
      board->inside.fetch_sub(1);  // it dies in its exchange
      holder.Signal(SIGKILL);
      holder.Wait();
    } else {
      board->release = 1;
      EXPECT_EQ(holder.Wait(), 0);
    }
    usbtest::Within(sim::kLongWaitMs,
                    [&] { return board->tally[0].opsAfterMark > 0 && board->tally[1].opsAfterMark > 0; });
    board->stop = 1;
    loopA.Wait();
    loopB.Wait();
    EXPECT_EQ(board->overlaps, 0) << "exchanged beside the holder on the removed files";
    for (int self : {0, 1}) {
      const Tally& t = board->tally[self];
      SCOPED_TRACE("loop " + std::to_string(self));
      EXPECT_EQ(t.failures, 0);
      EXPECT_GE(t.firstAfterMarkMs, endMs) << "exchanged before the holder's exchange ended";
      EXPECT_GT(t.opsAfterMark, 0) << "stopped after the removal";
    }
    EXPECT_EQ(usbtest::SemaphoreCount(), 1);
  }
}

// A holder of this library dies just as the companion file is removed, and a
// program starts afterwards, making a new one. Only the program that was
// waiting still has the old file, where the dead holder's lock is missing:
// it carries what that proves over to the new file, and both programs go on
// after the grace, as after any death of a holder of this library.
TEST_F(UsbLockProcesses, HolderKilledAsTheCompanionIsRemovedIsStillKnownDead) {
  Forked holder([&] { HoldUntilKilled(); });
  WaitReady(1);
  const auto waiter = [&](int self) {
    OpenLock();
    if (!Take(self)) return;
    Exchange(1000);
    ReleaseExchangeLock();
  };
  Forked waiting([&] { waiter(0); });
  UntilInLine(1);  // with the companion file that is about to go
  const long long killedMs = NowMs();
  holder.Signal(SIGKILL);
  holder.Wait();
  ASSERT_EQ(unlink(usbtest::CompanionPath().c_str()), 0);
  Forked starting([&] { waiter(1); });
  EXPECT_EQ(waiting.Wait(), 0);
  EXPECT_EQ(starting.Wait(), 0);
  for (int self : {0, 1}) {
    const Tally& t = board->tally[self];
    std::printf("%s program: the lock %lld ms after the kill\n", self == 0 ? "the waiting" : "the starting",
                t.tookAtMs - killedMs);
    EXPECT_EQ(t.failures, 0) << self;
    EXPECT_LT(t.tookAtMs - killedMs, kTiming.deadHolderMs + kLateMs) << self;
  }
  EXPECT_EQ(board->overlaps, 0);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

// A holder of this library is killed in its exchange while programs of every
// kind wait: one that knows only the semaphore and loops, one of this
// library whose periodic timer breaks off its waits every 50 ms, and another
// one. Each program of this library goes on within the grace, and they all
// keep taking turns.
TEST_F(UsbLockProcesses, HolderKilledBesideEveryKindOfWaiterIsRecoveredFrom) {
  Forked holder([&] { HoldUntilKilled(); });
  WaitReady(1);
  Forked semaphoreOnly([&] { SemaphoreOnly(100000, 10000, true); });
  Forked interrupted([&] {
    Interrupted(50);
    Loop(0, 1000);
  });
  Forked plain([&] { Loop(1, 1000); });
  WaitReady(4);
  UntilInLine(2);
  board->markMs = NowMs();
  holder.Signal(SIGKILL);
  holder.Wait();
  usbtest::Within(sim::kLongWaitMs,
                  [&] { return board->tally[0].opsAfterMark >= 3 && board->tally[1].opsAfterMark >= 3; });
  board->stop = 1;
  EXPECT_EQ(semaphoreOnly.Wait(), 0);
  EXPECT_EQ(interrupted.Wait(), 0);
  EXPECT_EQ(plain.Wait(), 0);
  for (int self : {0, 1}) {
    const Tally& t = board->tally[self];
    std::printf("%s program: the lock %lld ms after the kill, %lld exchanges after it\n",
                self == 0 ? "the interrupted" : "the plain", t.firstAfterMarkMs - board->markMs, t.opsAfterMark.load());
    SCOPED_TRACE(self);
    EXPECT_EQ(t.failures, 0);
    EXPECT_GE(t.opsAfterMark, 3);
    EXPECT_GT(t.firstAfterMarkMs, 0);
    EXPECT_LT(t.firstAfterMarkMs - board->markMs, kTiming.deadHolderMs + kLateMs);
  }
  EXPECT_EQ(board->overlaps, 0);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

}  // namespace
