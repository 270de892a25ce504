// The exchange lock inside one process: a wait that fails, a lock left by a
// holder that is gone, a waiter in the semaphore's queue that must see every
// holder, a companion file that cannot be opened. The other process is
// played by the test itself: the semaphore taken from its own handle and, for
// a process of this library, the companion file written and locked through
// its own opening, exactly as another process would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "CommandIds.h"
#include "ExchangeLockFiles.h"
#include "FakeUsbHarness.h"
#include "Waits.h"

namespace {

using usbtest::SemaphoreCount;
using Clock = std::chrono::steady_clock;

static_assert(usbtest::kWaitersAt == kWordsAt + static_cast<off_t>(offsetof(ExchangeLockWords, waiters)),
              "the probe reads another word");

// The C library's wait, and then, at the first take, another program that
// starts to wait in the semaphore's queue: it found no holder when it
// looked, just before this process locked and marked.
std::function<void()> gAfterTake;
std::atomic<bool> gAnotherWaits{false};
int TakeThenAnotherWaits(sem_t* semaphore, clockid_t clock, const timespec* at) {
  const int taken = sem_clockwait(semaphore, clock, at);
  if (taken == 0 && gAfterTake && !gAnotherWaits) {
    gAfterTake();
    gAnotherWaits = true;
  }
  return taken;
}

// Who the other holder is.
enum class Other {
  kOursAlive,      // a program of this library inside an exchange
  kOursDead,       // the same, killed inside it: marked and counted, no holder lock
  kSemaphoreOnly,  // a program that knows only the semaphore
};

class UsbExchangeLock : public usbtest::UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    fake = Start();
    ASSERT_NE(fake, nullptr);
    fake->onSend = [this] { ++sends; };
    other = sem_open(usbtest::LockName().c_str(), 0);
    ASSERT_NE(other, SEM_FAILED);
  }
  void TearDown() override {
    gExchangeLockTiming = ExchangeLockTiming{};
    gExchangeLockWait = sem_clockwait;
    gAfterTake = nullptr;
    gAnotherWaits = false;
    if (companion >= 0) close(companion);  // drops the other holder's lock
    if (words >= 0) close(words);
    if (other != SEM_FAILED) sem_close(other);
    UsbTest::TearDown();
  }

  void OtherTakes(Other who) {
    ASSERT_EQ(sem_trywait(other), 0);
    if (who == Other::kSemaphoreOnly) return;
    OtherCounts();
    if (who == Other::kOursAlive) OtherLocks();
  }
  // A program of this library that has taken the semaphore: it locks the
  // holder byte, counts and marks.
  void OtherLocks() {
    OpenCompanion();
    ASSERT_TRUE(OtherTriesHolderLock());
  }
  // A record lock on one byte of the companion, through the other's opening.
  bool OtherLocksByte(short type, off_t at) const {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return fcntl(companion, F_OFD_SETLK, &fl) == 0;
  }
  // With the companion open. false: another holder (this process's library)
  // has the holder lock.
  bool OtherTriesHolderLock() const { return OtherLocksByte(F_RDLCK, kHolderByte); }
  void OtherCounts() {
    OpenCompanion();
    OpenWords();
    uint64_t count = 0;
    ASSERT_EQ(pread(words, &count, sizeof count, usbtest::kAcquisitionsAt), 8);
    ++count;
    ASSERT_EQ(pwrite(words, &count, sizeof count, usbtest::kAcquisitionsAt), 8);
    const uint32_t mark = usbtest::kHeldByUs;
    ASSERT_EQ(pwrite(words, &mark, sizeof mark, usbtest::kHolderMarkAt), 4);
    struct stat st {};
    ASSERT_EQ(fstat(companion, &st), 0);
    const uint64_t shownIn = st.st_ino;
    ASSERT_EQ(pwrite(words, &shownIn, sizeof shownIn, usbtest::kHolderCompanionAt), 8);
  }
  void OtherReleases() {
    if (companion >= 0) close(companion);
    companion = -1;
    sem_post(other);
  }
  void OpenCompanion() {
    if (companion < 0) companion = open(usbtest::CompanionPath().c_str(), O_RDWR);
    ASSERT_GE(companion, 0);
  }
  void OpenWords() {
    if (words < 0) words = open(usbtest::SemaphorePath().c_str(), O_RDWR);
    ASSERT_GE(words, 0);
  }
  uint32_t Word(std::size_t field) const {
    uint32_t value = 0;
    EXPECT_EQ(pread(words, &value, sizeof value, kWordsAt + static_cast<off_t>(field)), 4);
    return value;
  }
  void SetWord(std::size_t field, uint32_t value) const {
    EXPECT_EQ(pwrite(words, &value, sizeof value, kWordsAt + static_cast<off_t>(field)), 4);
  }
  // A program of this library that waits in line, first, in the semaphore's
  // own queue: a ticket drawn, its place and its wait on the semaphore shown.
  void OtherWaitsOnTheSemaphore() {
    OpenCompanion();
    OpenWords();
    const uint32_t ticket = Word(offsetof(ExchangeLockWords, nextTicket));
    SetWord(offsetof(ExchangeLockWords, nextTicket), ticket + 1);
    const off_t at = ticket & (kTicketRing - 1);
    EXPECT_TRUE(OtherLocksByte(F_RDLCK, kPlaceBase + at));
    SetWord(offsetof(ExchangeLockWords, waiters), Word(offsetof(ExchangeLockWords, waiters)) + 1);
    EXPECT_TRUE(OtherLocksByte(F_RDLCK, kOnSemaphoreBase + at));
  }
  // One get exchange answered at once; how long it waited for the lock.
  Clock::duration Exchange() {
    fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4), NO_ERROR_ORVANE});
    const auto start = Clock::now();
    ByteBuffer message;
    EXPECT_EQ(GetMessage(USB_COMMAND_GETANGULARPOSITION, message), NO_ERROR_ORVANE);
    return Clock::now() - start;
  }

  FakeUsbWire* fake = nullptr;
  int sends = 0;
  sem_t* other = SEM_FAILED;
  int companion = -1;
  int words = -1;  // the semaphore's file, for the words after it
};

int FailingWait(sem_t*, clockid_t, const timespec*) {
  errno = EINVAL;
  return -1;
}

// Neither a live holder that keeps the lock past the bound nor a wait that
// fails outright lets anything through: 2012, nothing sent, nothing posted.
TEST_F(UsbExchangeLock, WaitFailureAnswers2012AndSendsAndPostsNothing) {
  struct Case {
    const char* what;
    bool liveHolder;
  };
  for (const Case& c : {Case{"a live holder past the bound", true}, Case{"the wait fails", false}}) {
    SCOPED_TRACE(c.what);
    gExchangeLockTiming.boundMs = 400;
    // Far shorter than the bound: the live holder is still not overtaken.
    gExchangeLockTiming.deadHolderMs = 50;
    if (c.liveHolder) {
      OtherTakes(Other::kOursAlive);
    } else {
      gExchangeLockWait = FailingWait;
    }
    const int countBefore = SemaphoreCount();
    const int initsBefore = fake->initCalls;

    ByteBuffer message;
    EXPECT_EQ(GetMessage(USB_COMMAND_GETANGULARPOSITION, message), ERROR_SEMAPHORE_FAILED);
    std::vector<Packet> list = BuildSetCommand(USB_COMMAND_SENDADVANCETRAJECTORY, ByteBuffer(60, 1));
    EXPECT_EQ(SendSetCommand(list), ERROR_SEMAPHORE_FAILED);
    EXPECT_EQ(RefresDevicesList(), ERROR_SEMAPHORE_FAILED);
    EXPECT_EQ(fake->scanCalls, 0);
    // A start-up that cannot take the lock loads and enumerates nothing, and
    // a later one may try again.
    CloseAPI();
    EXPECT_EQ(InitAPI(), ERROR_SEMAPHORE_FAILED);
    EXPECT_FALSE(m_APIIsInit);
    EXPECT_EQ(m_InitializationResult, NO_ERROR_ORVANE);
    EXPECT_EQ(fake->initCalls, initsBefore);
    EXPECT_EQ(sends, 0);
    EXPECT_EQ(SemaphoreCount(), countBefore) << "nothing posted";

    if (c.liveHolder) OtherReleases();
    gExchangeLockWait = sem_clockwait;
    ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
    EXPECT_EQ(fake->initCalls, initsBefore + 1);
    EXPECT_EQ(SemaphoreCount(), 1);
  }
}

// A holder of this library gone without releasing: marked and counted, no
// holder lock left. It is known dead: taken over after the grace, and the
// taker hands the lock on. (One that knows only the semaphore is never taken
// over: UsbLockProcesses.DeadSemaphoreOnlyHolderLeavesTheCountAt0.)
TEST_F(UsbExchangeLock, LockOfAHolderThatIsGoneIsTakenOver) {
  gExchangeLockTiming.deadHolderMs = 200;
  OtherTakes(Other::kOursDead);
  close(companion);  // dead
  companion = -1;
  int countInside = -1;
  fake->onSend = [&] { countInside = SemaphoreCount(); };

  EXPECT_GE(Exchange(), std::chrono::milliseconds(200)) << "not before the grace";
  EXPECT_EQ(countInside, 0) << "taken over, not posted and taken";
  EXPECT_EQ(SemaphoreCount(), 1);
  EXPECT_EQ(usbtest::HolderMark(), 0u);

  // The next exchange finds the lock free at once: with a grace and a bound
  // longer than a loaded machine may take for it, a wait for either shows.
  gExchangeLockTiming.deadHolderMs = sim::kLongWaitMs;
  gExchangeLockTiming.boundMs = sim::kLongWaitMs;
  countInside = -1;
  EXPECT_LT(Exchange(), std::chrono::milliseconds(sim::kLongWaitMs));
  EXPECT_EQ(countInside, 0);
  EXPECT_EQ(SemaphoreCount(), 1);
}

// A program that knows only the semaphore and holds it for one slow
// exchange (longer than the 3 s after which the lock used to be taken over,
// within its two 5 s transfer time-outs) is waited for, with the real timing.
TEST_F(UsbExchangeLock, SemaphoreOnlyHolderInASlowExchangeIsNotOvertaken) {
  OtherTakes(Other::kSemaphoreOnly);
  std::atomic<long long> sentAt{0};
  fake->onSend = [&] { sentAt = Clock::now().time_since_epoch().count(); };
  fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4), NO_ERROR_ORVANE});
  int result = 0;
  std::thread exchange([&] {
    ByteBuffer message;
    result = GetMessage(USB_COMMAND_GETANGULARPOSITION, message);
  });
  EXPECT_TRUE(usbtest::Within(sim::kLongWaitMs, [] { return usbtest::WaitersInLine() == 1; })) << "not waiting";
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  const long long releasedAt = Clock::now().time_since_epoch().count();
  OtherReleases();
  exchange.join();
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_GE(sentAt.load(), releasedAt) << "overtaken while alive";
  EXPECT_EQ(SemaphoreCount(), 1);
}

// A program waiting in the semaphore's queue sees nothing but posts, so it
// could not see this holder die. A take that finds one there, come after its
// last look, gives the token back to the semaphore at once and sends
// nothing; it goes on once that program has had its turn.
TEST_F(UsbExchangeLock, TokenGoesBackToAWaiterInTheSemaphoresQueue) {
  gExchangeLockTiming.handoffMs = sim::kLongWaitMs;  // the other never counts as stopped
  gAfterTake = [this] { OtherWaitsOnTheSemaphore(); };
  gExchangeLockWait = TakeThenAnotherWaits;
  std::atomic<int> sent{0};
  fake->onSend = [&] { ++sent; };
  fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4), NO_ERROR_ORVANE});
  int result = 0;
  std::thread exchange([&] {
    ByteBuffer message;
    result = GetMessage(USB_COMMAND_GETANGULARPOSITION, message);
  });
  usbtest::Within(sim::kLongWaitMs, [] { return gAnotherWaits && SemaphoreCount() == 1; });
  ASSERT_EQ(SemaphoreCount(), 1) << "the token was kept";
  ASSERT_EQ(sem_trywait(other), 0);  // the other's turn
  EXPECT_TRUE(usbtest::Within(sim::kLongWaitMs, [] { return usbtest::WaitersInLine() == 2; })) << "not in line again";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sent, 0) << "sent beside the other program";
  EXPECT_EQ(usbtest::HolderMark(), 0u);
  SetWord(offsetof(ExchangeLockWords, waiters), Word(offsetof(ExchangeLockWords, waiters)) - 1);
  OtherReleases();
  exchange.join();
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(SemaphoreCount(), 1);
}

// Someone posts while this process holds the lock (a program that released a
// lock it did not hold): the excess is taken back, and the release does not
// raise the count above 1.
TEST_F(UsbExchangeLock, ReleaseNeverRaisesTheCountAbove1) {
  fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4), NO_ERROR_ORVANE});
  fake->onSend = [this] {
    sem_post(other);
    sem_post(other);
  };
  ByteBuffer message;
  EXPECT_EQ(GetMessage(USB_COMMAND_GETANGULARPOSITION, message), NO_ERROR_ORVANE);
  EXPECT_EQ(SemaphoreCount(), 1);
}

// A child forked after initialisation shares its parent's opening of the
// companion file; it must still see its parent, taking the lock after the
// fork, as a live holder.
TEST_F(UsbExchangeLock, ForkedChildDoesNotTakeOverFromItsLiveParent) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(2);
    gExchangeLockTiming.boundMs = 600;
    gExchangeLockTiming.deadHolderMs = 100;
    ByteBuffer message;
    _exit(GetMessage(USB_COMMAND_GETANGULARPOSITION, message) == ERROR_SEMAPHORE_FAILED ? 0 : 1);
  }
  ASSERT_TRUE(TakeExchangeLock());
  ASSERT_EQ(write(go[1], "g", 1), 1);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ReleaseExchangeLock();
  close(go[0]);
  close(go[1]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child went in beside its parent";
  EXPECT_EQ(SemaphoreCount(), 1);
}

// A program that cannot open the companion file would hold the lock unseen,
// and be taken for dead: it does not start (2012, nothing loaded), as with a
// semaphore it cannot open; at once, even where a FIFO takes the file's
// place. One that can read it works. Run by another user (root's test drops
// to "nobody"; anyone else lowers the owner's bits), with the semaphore
// opened up to everyone as after a chmod of that file alone.
TEST_F(UsbExchangeLock, CompanionThatCannotBeOpenedAnswers2012) {
  enum class Kind { kFile, kLink, kFolder, kFifo };
  struct Case {
    const char* what;
    Kind kind;
    int mode;  // of the file, the link's target or the FIFO
    int expect;
  };
  const std::string path = usbtest::CompanionPath();
  const bool root = geteuid() == 0;
  CloseAPI();
  ASSERT_EQ(chmod(usbtest::SemaphorePath().c_str(), 0666), 0);
  const std::string target = path + ".target";
  for (const Case& c : {Case{"no access", Kind::kFile, root ? 0600 : 0, ERROR_SEMAPHORE_FAILED},
                        Case{"read only", Kind::kFile, root ? 0644 : 0444, NO_ERROR_ORVANE},
                        Case{"a symbolic link", Kind::kLink, 0666, ERROR_SEMAPHORE_FAILED},
                        Case{"a directory", Kind::kFolder, 0777, ERROR_SEMAPHORE_FAILED},
                        Case{"a FIFO it may only read", Kind::kFifo, root ? 0644 : 0444, ERROR_SEMAPHORE_FAILED},
                        Case{"a FIFO it may write", Kind::kFifo, 0666, ERROR_SEMAPHORE_FAILED}}) {
    SCOPED_TRACE(c.what);
    unlink(path.c_str());
    if (c.kind == Kind::kFolder) {
      ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
    } else if (c.kind == Kind::kFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.mode)), 0);
    } else {
      const int fd = open(c.kind == Kind::kLink ? target.c_str() : path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, 64), 0);
      ASSERT_EQ(fchmod(fd, static_cast<mode_t>(c.mode)), 0);
      close(fd);
      if (c.kind == Kind::kLink) {
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
      }
    }
    const int initsBefore = fake->initCalls;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(sim::kLongWaitMs / 1000);  // an initialisation that blocks fails the case instead of the whole run
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
      if (InitAPI() != c.expect) _exit(11);
      if (c.expect != NO_ERROR_ORVANE) _exit(fake->initCalls == initsBefore && mutex == nullptr ? 0 : 12);
      fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 4), NO_ERROR_ORVANE});
      ByteBuffer message;
      _exit(GetMessage(USB_COMMAND_GETANGULARPOSITION, message) == NO_ERROR_ORVANE && SemaphoreCount() == 1 ? 0 : 13);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    if (c.kind == Kind::kFolder) rmdir(path.c_str());
    unlink(target.c_str());
  }
  // Once the file can be opened, a later start-up goes ahead.
  unlink(path.c_str());
  EXPECT_EQ(InitAPI(), NO_ERROR_ORVANE);
}

}  // namespace
