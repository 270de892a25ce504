// The exchange lock across processes: programs forked from this test, each
// with its own emulated arm and armctl_usb.so, share only the lock (the test
// process's private one). A holder killed inside an exchange must not stop
// the others; a holder that is alive and slow must not be overtaken; a
// program that takes the lock again and again must not keep it from the
// others.
#include <armctl/armctl_usb.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandIds.h"
#include "EmulatedArm.h"
#include "LockProbe.h"
#include "Waits.h"

extern "C" int ArmctlUsbTest_DeadHolderMs();
extern "C" int ArmctlUsbTest_SetHandoffMs(int ms);

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC: one clock for all processes
long long Ms(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// What a child tells the test.
struct Note {
  int step = 0;             // kInit, kExchange or kLoop
  int result = 0;           // the operation's answer (kLoop: the first that was not 1, or 1)
  int count = 0;            // kLoop: how many exchanges; their arrival times follow the note
  long long startedMs = 0;  // when the operation was called
  long long arrivedMs = 0;  // when its first request (identity or angles) reached its arm
  long long endedMs = 0;    // when the operation returned
  char mockDir[200] = {};   // the child's emulated-device folder
};
constexpr int kInit = 1;
constexpr int kExchange = 2;
constexpr int kLoop = 3;

// What a forked program does after its start-up.
struct Script {
  int replyDelayMs = 0;   // how long its arm keeps each joint-angle request before answering
  bool waitForGo = true;  // whether its exchanges wait for Go()
  int exchanges = 1;      // one note each; 0: exchanges one after the other until the next Go()
};

// A forked program: it reports Notes and waits for a byte before its exchanges.
class Program {
 public:
  Program(int replyDelayMs, bool waitForGo) : Program(Script{replyDelayMs, waitForGo, 1}) {}
  explicit Program(const Script& script) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      _exit(Run(up[1], down[0], script));
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    close(from_);
    close(to_);
    if (!mockDir_.empty()) std::filesystem::remove_all(mockDir_);
  }

  void Go() { (void)!write(to_, "g", 1); }

  // The next note, or false when none came within timeoutMs.
  bool Next(Note& note, int timeoutMs) {
    if (!Read(&note, sizeof note, timeoutMs)) return false;
    if (note.mockDir[0] != 0) mockDir_ = note.mockDir;
    return true;
  }
  // The arrival times that follow a kLoop note.
  bool Arrivals(const Note& note, std::vector<long long>& arrivals, int timeoutMs) {
    arrivals.resize(static_cast<std::size_t>(note.count));
    return Read(arrivals.data(), arrivals.size() * sizeof(long long), timeoutMs);
  }

  void Kill() {
    kill(pid_, SIGKILL);
    Reap();
  }
  int Reap() {
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  bool Read(void* to, std::size_t size, int timeoutMs) {
    auto* at = static_cast<char*>(to);
    while (size > 0) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) != 1) return false;
      const ssize_t n = read(from_, at, size);
      if (n <= 0) return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static bool GoCame(int down) {
    pollfd p{down, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

  static int Run(int up, int down, const Script& script) {
    {
      sim::usb::Testbed bus;
      sim::ArmModel model;
      const std::size_t arm = model.AddArm({"LOCK-SER", "LOCK-MODEL", 3});
      sim::usb::EmulatedArm device(bus, model, arm, 1);
      model.With(arm, [&](sim::ArmState& s) {
        s.faults.command = USB_COMMAND_GETANGULARPOSITION;
        s.faults.delayMs = script.replyDelayMs;
        s.faults.holdRequest = true;
      });
      Note note;
      note.step = kInit;
      const char* dir = std::getenv("UMOCKDEV_DIR");
      if (dir) std::snprintf(note.mockDir, sizeof note.mockDir, "%s", dir);
      note.startedMs = Ms(Clock::now());
      note.result = InitAPI();
      note.endedMs = Ms(Clock::now());
      const std::vector<sim::RequestRecord> identified = model.Requests(arm, USB_COMMAND_GETDEVICEINFO);
      if (!identified.empty()) note.arrivedMs = Ms(identified.front().at);
      (void)!write(up, &note, sizeof note);

      char go = 0;
      if (script.waitForGo && read(down, &go, 1) != 1) return 3;
      AngularPosition position;
      if (script.exchanges == 0) {
        note = Note{};
        note.step = kLoop;
        note.result = NO_ERROR_ORVANE;
        while (!GoCame(down)) {
          const int result = GetAngularPosition(position);
          if (note.result == NO_ERROR_ORVANE) note.result = result;
          ++note.count;
        }
        std::vector<long long> arrivals;
        for (const sim::RequestRecord& r : model.Requests(arm, USB_COMMAND_GETANGULARPOSITION))
          arrivals.push_back(Ms(r.at));
        note.count = static_cast<int>(arrivals.size());
        (void)!write(up, &note, sizeof note);
        (void)!write(up, arrivals.data(), arrivals.size() * sizeof(long long));
      }
      for (int i = 0; i < script.exchanges; ++i) {
        note = Note{};
        note.step = kExchange;
        note.startedMs = Ms(Clock::now());
        note.result = GetAngularPosition(position);
        note.endedMs = Ms(Clock::now());
        const std::vector<sim::RequestRecord> asked = model.Requests(arm, USB_COMMAND_GETANGULARPOSITION);
        if (!asked.empty()) note.arrivedMs = Ms(asked.back().at);
        (void)!write(up, &note, sizeof note);
      }
      CloseAPI();  // libusb stops before the device and the bus go
    }
    return 0;
  }

  pid_t pid_ = -1;
  int from_ = -1, to_ = -1;
  std::string mockDir_;
};

// Waits until the lock is taken (count 0), at most timeoutMs.
bool LockTakenWithin(int timeoutMs) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    if (usbtest::SemaphoreCount() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Whether anyone holds the holder lock of the companion file.
bool HolderLockTaken() {
  const int fd = open(usbtest::CompanionPath().c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  const bool taken = fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
  close(fd);
  return taken;
}

// Generous: a stuck test fails instead of hanging.
constexpr int kNoteTimeoutMs = 40000;

class UsbLockAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    sem_unlink(usbtest::LockName().c_str());
    unlink(usbtest::CompanionPath().c_str());
  }
  void TearDown() override {
    EXPECT_EQ(usbtest::SemaphoreCount(), 1) << "the lock is free after the case";
    EXPECT_FALSE(HolderLockTaken());
  }
};

// A holder killed inside its exchange: a program already waiting to exchange
// and one starting up go on, within 10 s and with no hand repair, and the
// lock is taken over from the dead holder only once (their exchanges do not
// overlap).
TEST_F(UsbLockAcrossProcesses, HolderKilledMidExchangeIsRecoveredFrom) {
  Program exchanging(300, true);  // each answer 300 ms late: an overlap would show
  Note note;
  ASSERT_TRUE(exchanging.Next(note, kNoteTimeoutMs));
  ASSERT_EQ(note.result, NO_ERROR_ORVANE);

  Program holder(600000, false);  // its arm never answers in time
  ASSERT_TRUE(holder.Next(note, kNoteTimeoutMs));
  ASSERT_EQ(note.result, NO_ERROR_ORVANE);
  ASSERT_TRUE(LockTakenWithin(kNoteTimeoutMs)) << "the holder is inside its exchange";
  ASSERT_TRUE(HolderLockTaken());

  exchanging.Go();
  Program starting(300, false);
  ASSERT_TRUE(usbtest::Within(sim::kLongWaitMs, [] { return usbtest::WaitersInLine() == 2; })) << "both waiting";
  ASSERT_EQ(usbtest::SemaphoreCount(), 0);

  holder.Kill();
  const long long killedMs = Ms(Clock::now());

  Note first, init, second;
  ASSERT_TRUE(exchanging.Next(first, kNoteTimeoutMs));
  ASSERT_TRUE(starting.Next(init, kNoteTimeoutMs));
  ASSERT_TRUE(starting.Next(second, kNoteTimeoutMs));
  EXPECT_EQ(first.step, kExchange);
  EXPECT_EQ(first.result, NO_ERROR_ORVANE);
  EXPECT_EQ(init.result, NO_ERROR_ORVANE);
  EXPECT_EQ(second.result, NO_ERROR_ORVANE);
  EXPECT_EQ(exchanging.Reap(), 0);
  EXPECT_EQ(starting.Reap(), 0);

  const long long exchangingDelay = first.endedMs - killedMs;
  const long long startingDelay = init.endedMs - killedMs;
  const long long takeover = std::min(first.arrivedMs, init.arrivedMs) - killedMs;
  std::printf(
      "after the holder's death: taken over in %lld ms; the waiting exchange ended in %lld ms, "
      "the start-up in %lld ms (grace %d ms, arm answers 300 ms late)\n",
      takeover, exchangingDelay, startingDelay, ArmctlUsbTest_DeadHolderMs());
  RecordProperty("takeover_ms", std::to_string(takeover));
  RecordProperty("recovery_exchange_ms", std::to_string(exchangingDelay));
  RecordProperty("recovery_init_ms", std::to_string(startingDelay));
  EXPECT_LE(exchangingDelay, 10000);
  EXPECT_LE(startingDelay, 10000);

  // One holder at a time: each holds the lock from before its request
  // reaches its arm until after the answer, 300 ms later, so the two
  // requests arrive at least 300 ms apart. Two takeovers would let both in
  // at once.
  EXPECT_GE(std::llabs(first.arrivedMs - second.arrivedMs), 300)
      << "requests arrived at " << first.arrivedMs << " and " << second.arrivedMs;
}

// A holder that is alive but slow (longer than the grace after which a dead
// one is taken over) is waited for: the waiter's request reaches its arm only
// after the holder's exchange has ended.
TEST_F(UsbLockAcrossProcesses, SlowLiveHolderIsWaitedForAndNotOvertaken) {
  const int slowMs = ArmctlUsbTest_DeadHolderMs() + 1000;
  Program waiter(0, true);
  Note note;
  ASSERT_TRUE(waiter.Next(note, kNoteTimeoutMs));
  ASSERT_EQ(note.result, NO_ERROR_ORVANE);

  Program holder(slowMs, false);
  ASSERT_TRUE(holder.Next(note, kNoteTimeoutMs));
  ASSERT_EQ(note.result, NO_ERROR_ORVANE);
  ASSERT_TRUE(LockTakenWithin(kNoteTimeoutMs));
  const long long goMs = Ms(Clock::now());
  waiter.Go();

  Note held, waited;
  ASSERT_TRUE(holder.Next(held, kNoteTimeoutMs + slowMs));
  ASSERT_TRUE(waiter.Next(waited, kNoteTimeoutMs));
  EXPECT_EQ(held.result, NO_ERROR_ORVANE);
  EXPECT_EQ(waited.result, NO_ERROR_ORVANE);
  // The holder's arm answers slowMs after its request arrived, and the
  // holder releases only after the answer.
  EXPECT_GE(waited.arrivedMs, held.arrivedMs + slowMs) << "overtaken";
  std::printf("the waiter waited %lld ms for a holder %d ms late\n", waited.arrivedMs - goMs, slowMs);
  EXPECT_EQ(holder.Reap(), 0);
  EXPECT_EQ(waiter.Reap(), 0);
}

// A program that takes the lock again as soon as it has released it (a loop
// of exchanges) does not keep it from the others: every operation of theirs
// gets the lock after at most about one exchange of each process ahead of it,
// and none answers 2012. (Without turns, the loop would win nearly every
// time: the others would wait for many of its exchanges, up to 2012.)
TEST_F(UsbLockAcrossProcesses, EveryWaitingProgramGetsItsTurnBesideALoop) {
  struct Case {
    const char* what;
    int loopExchangeMs;  // how long each exchange of the loop holds the lock
    int waiters;
    int exchanges;  // of each waiter, one after the other
  };
  // The loop's exchanges that may start while an operation of a waiter waits:
  // the waiters get the lock in the order they came, the loop queuing behind
  // them, hence at most one; and one more that starts before a waiter slow to
  // get in line.
  constexpr int kMostAhead = 2;
  // A waiter that leaves the lock untaken for the hand-off window is passed
  // over as stopped, and then gets it only when it beats the loop to it; a
  // loaded machine can keep a live waiter from running that long, so the
  // window is made longer than that here.
  const int handoffMs = ArmctlUsbTest_SetHandoffMs(sim::kLongWaitMs);
  struct Restore {
    int ms;
    ~Restore() { ArmctlUsbTest_SetHandoffMs(ms); }
  } restore{handoffMs};
  for (const Case& c : {Case{"two beside a quick loop", 20, 2, 6}, Case{"one beside a slow arm", 300, 1, 3}}) {
    SCOPED_TRACE(c.what);
    Program loop(Script{c.loopExchangeMs, true, 0});
    std::vector<std::unique_ptr<Program>> waiters;
    for (int i = 0; i < c.waiters; ++i) waiters.push_back(std::make_unique<Program>(Script{0, true, c.exchanges}));
    Note note;
    ASSERT_TRUE(loop.Next(note, kNoteTimeoutMs));
    ASSERT_EQ(note.result, NO_ERROR_ORVANE);
    for (auto& w : waiters) {
      ASSERT_TRUE(w->Next(note, kNoteTimeoutMs));
      ASSERT_EQ(note.result, NO_ERROR_ORVANE);
    }
    loop.Go();
    ASSERT_TRUE(LockTakenWithin(kNoteTimeoutMs)) << "the loop runs";
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * c.loopExchangeMs));
    for (auto& w : waiters) w->Go();

    std::vector<Note> waited;
    for (auto& w : waiters) {
      for (int i = 0; i < c.exchanges; ++i) {
        ASSERT_TRUE(w->Next(note, kNoteTimeoutMs));
        waited.push_back(note);
      }
    }
    loop.Go();
    std::vector<long long> arrivals;
    ASSERT_TRUE(loop.Next(note, kNoteTimeoutMs));
    ASSERT_EQ(note.step, kLoop);
    ASSERT_TRUE(loop.Arrivals(note, arrivals, kNoteTimeoutMs));
    EXPECT_EQ(note.result, NO_ERROR_ORVANE);
    EXPECT_EQ(loop.Reap(), 0);
    for (auto& w : waiters) EXPECT_EQ(w->Reap(), 0);

    long long longest = 0;
    int mostAhead = 0;
    for (const Note& n : waited) {
      EXPECT_EQ(n.result, NO_ERROR_ORVANE);
      const auto ahead = std::count_if(arrivals.begin(), arrivals.end(),
                                       [&](long long at) { return at > n.startedMs && at < n.arrivedMs; });
      EXPECT_LE(ahead, kMostAhead) << "an operation that waited from " << n.startedMs << " to " << n.arrivedMs;
      mostAhead = std::max(mostAhead, static_cast<int>(ahead));
      longest = std::max(longest, n.arrivedMs - n.startedMs);
    }
    std::printf("%s: the longest wait %lld ms, at most %d of %zu exchanges of the loop (%d ms each) ahead\n", c.what,
                longest, mostAhead, arrivals.size(), c.loopExchangeMs);
  }
}

}  // namespace
