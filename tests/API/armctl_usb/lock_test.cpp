// The exchange lock inside one process: a wait that fails, a lock left by a
// holder that is gone, a count raised behind the holder's back. The other
// holder is played by the test itself: the semaphore taken from its own
// handle, and (when alive) the holder lock taken through its own opening of
// the companion file, exactly as another process would.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "FakeUsbHarness.h"

namespace {

using usbtest::SemaphoreCount;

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
    if (companion >= 0) close(companion);  // drops the other holder's lock
    if (other != SEM_FAILED) sem_close(other);
    UsbTest::TearDown();
  }

  // Another process takes the lock; alive: it also shows its holder lock.
  void OtherTakes(bool alive) {
    ASSERT_EQ(sem_trywait(other), 0);
    if (!alive) return;
    companion = open(usbtest::CompanionPath().c_str(), O_RDWR);
    ASSERT_GE(companion, 0);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    ASSERT_EQ(fcntl(companion, F_OFD_SETLK, &fl), 0);
  }
  void OtherReleases() {
    if (companion >= 0) close(companion);
    companion = -1;
    sem_post(other);
  }

  FakeUsbWire* fake = nullptr;
  int sends = 0;
  sem_t* other = SEM_FAILED;
  int companion = -1;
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
    gExchangeLockTiming.staleMs = 50;  // far shorter than the bound: the live holder is still not overtaken
    if (c.liveHolder) {
      OtherTakes(true);
    } else {
      gExchangeLockWait = FailingWait;
    }
    const int countBefore = SemaphoreCount();
    const int initsBefore = fake->initCalls;

    ByteBuffer message;
    EXPECT_EQ(GetMessage(105, message), ERROR_SEMAPHORE_FAILED);
    std::vector<Packet> list = BuildSetCommand(200, ByteBuffer(60, 1));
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

// A holder gone without releasing (no holder lock left): the waiter takes its
// place after the grace period, once, and the count ends at 1.
TEST_F(UsbExchangeLock, LockOfAHolderThatIsGoneIsTakenOver) {
  gExchangeLockTiming.staleMs = 300;
  OtherTakes(false);
  fake->replies.push_back({usbtest::Reply(1, 105, 4), NO_ERROR_ORVANE});
  fake->replies.push_back({usbtest::Reply(1, 105, 4), NO_ERROR_ORVANE});
  int countInside = -1;
  fake->onSend = [&] { countInside = SemaphoreCount(); };

  const auto start = std::chrono::steady_clock::now();
  ByteBuffer message;
  EXPECT_EQ(GetMessage(105, message), NO_ERROR_ORVANE);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300)) << "not before the grace period";
  EXPECT_EQ(countInside, 0) << "taken over, not posted and taken";
  EXPECT_EQ(SemaphoreCount(), 1);

  // The next exchange finds the lock free at once.
  countInside = -1;
  EXPECT_EQ(GetMessage(105, message), NO_ERROR_ORVANE);
  EXPECT_EQ(countInside, 0);
  EXPECT_EQ(SemaphoreCount(), 1);
}

// Someone posts while this process holds the lock (a program that released a
// lock it did not hold): the release does not raise the count further.
TEST_F(UsbExchangeLock, ReleaseNeverRaisesTheCountAbove1) {
  fake->replies.push_back({usbtest::Reply(1, 105, 4), NO_ERROR_ORVANE});
  fake->onSend = [this] { sem_post(other); };
  ByteBuffer message;
  EXPECT_EQ(GetMessage(105, message), NO_ERROR_ORVANE);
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
    gExchangeLockTiming.staleMs = 100;
    ByteBuffer message;
    _exit(GetMessage(105, message) == ERROR_SEMAPHORE_FAILED ? 0 : 1);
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

}  // namespace
