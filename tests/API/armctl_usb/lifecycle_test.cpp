// Start-up, close, binding and the device operations of armctl_usb.
#include <armctl/CatalogueMotion.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "FakeUsbHarness.h"

namespace {

using usbtest::SemaphoreCount;

// Adds nothing to usbtest::UsbTest; it only gives these tests their own suite name.
class UsbLifecycle : public usbtest::UsbTest {};

// Builds a zeroed OrvaneDevice, so the bytes after the serial's terminator are 0 as well; snprintf
// cuts a long serial to fit SerialNumber and always ends it with a NUL.
OrvaneDevice Device(const char* serial, int id, int type) {
  OrvaneDevice d;
  std::memset(&d, 0, sizeof d);
  std::snprintf(d.SerialNumber, sizeof d.SerialNumber, "%s", serial);
  d.DeviceID = id;
  d.DeviceType = type;
  return d;
}

TEST_F(UsbLifecycle, SecondInitAnswers1WithoutEnumeratingAgain) {
  FakeUsbWire* fake = Start();
  ASSERT_NE(fake, nullptr);
  EXPECT_TRUE(m_APIIsInit);
  EXPECT_EQ(SemaphoreCount(), 1);
  // A second InitAPI answers NO_ERROR_ORVANE, and initCalls stays 1: the transport's init is not
  // run again while the library is initialised.
  EXPECT_EQ(InitAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->initCalls, 1);
  EXPECT_EQ(SemaphoreCount(), 1);

  // Close, then start again: the enumeration runs anew and exchanges work.
  EXPECT_EQ(CloseAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->closeCalls, 1);
  EXPECT_FALSE(m_APIIsInit);
  // The close drops the semaphore handle, so the next InitAPI has to open it anew.
  EXPECT_EQ(mutex, nullptr);
  EXPECT_EQ(InitAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->initCalls, 2);
  // One queued reply answers the exchange; the count back at 1 afterwards shows the lock was
  // released when it ended.
  fake->replies.push_back({usbtest::Reply(1, USB_COMMAND_GETANGULARPOSITION, 0), NO_ERROR_ORVANE});
  ByteBuffer message;
  EXPECT_EQ(GetMessage(USB_COMMAND_GETANGULARPOSITION, message), NO_ERROR_ORVANE);
  EXPECT_EQ(SemaphoreCount(), 1);
}

TEST_F(UsbLifecycle, NothingIsCalledBeforeInitialisation) {
  // CloseAPI before any InitAPI still answers NO_ERROR_ORVANE, while each device operation answers
  // ERROR_API_NOT_INITIALIZED; GetDevices returns a count of 0 and puts its code in result.
  EXPECT_EQ(CloseAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(RefresDevicesList(), ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(SetActiveDevice(Device("S", 1, 3)), ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(OpenRS485_Activate(), ERROR_API_NOT_INITIALIZED);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  EXPECT_EQ(GetDevices(list, result), 0);
  EXPECT_EQ(result, ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(commLayer_Handle, nullptr);
}

TEST_F(UsbLifecycle, MissingLibraryAnswers2002AndALaterInitSucceeds) {
  // The load fails with ERROR_LOAD_COMM_DLL, but m_InitializationResult stays NO_ERROR_ORVANE, so
  // this failure does not stick and the Start at the end succeeds.
  gTransportLibraryName = "/nonexistent/armwire_usb.so";
  EXPECT_EQ(InitAPI(), ERROR_LOAD_COMM_DLL);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(m_InitializationResult, NO_ERROR_ORVANE);
  EXPECT_EQ(SemaphoreCount(), 1);
  AngularPosition position;
  // An exchange before initialisation answers ERROR_NOT_INITIALIZED, a different code from the one
  // the device operations answer.
  EXPECT_EQ(GetAngularPosition(position), ERROR_NOT_INITIALIZED);
  int result = 0;
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  EXPECT_EQ(GetDevices(list, result), 0);
  EXPECT_EQ(result, ERROR_API_NOT_INITIALIZED);

  FakeUsbWire* fake = Start();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->initCalls, 1);
}

TEST_F(UsbLifecycle, LastMissingEntryPointDecidesAndNothingIsStarted) {
  // This variant lacks GetDevices (2011) and ScanForNewDevice (2013).
  FakeUsbWire* fake = Start("no_scan", ERROR_SCAN_FOR_NEW_DEVICE);
  ASSERT_NE(fake, nullptr);
  // When an entry point is missing, the transport's init is never called.
  EXPECT_EQ(fake->initCalls, 0);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(fptrGetDevices, nullptr);
  EXPECT_NE(fptrSendPacket, nullptr) << "what was found stays bound";
  EXPECT_EQ(InitAPI(), ERROR_SCAN_FOR_NEW_DEVICE) << "and the next attempt binds again";
  EXPECT_EQ(fake->initCalls, 0);

  // The no_setactive variant is checked the same way, against ERROR_SET_ACTIVE_DEVICE_METHOD.
  Start("no_setactive", ERROR_SET_ACTIVE_DEVICE_METHOD);
}

TEST_F(UsbLifecycle, FailedEnumerationStillInitialises) {
  // armwire_usb found no arm: its code is the answer, but the library counts
  // as initialised and forwards the device operations.
  FakeUsbWire* fake = Start("full", NO_ERROR_ORVANE);
  ASSERT_NE(fake, nullptr);
  // Closes so that the next InitAPI runs the transport's init again, this time with the failing
  // results set below.
  CloseAPI();
  fake->initResult = ERROR_NO_DEVICE_FOUND;
  fake->devicesResult = ERROR_NOT_INITIALIZED;
  fake->scanResult = ERROR_LOAD_USB_LIBRARY;
  EXPECT_EQ(InitAPI(), ERROR_NO_DEVICE_FOUND);
  EXPECT_TRUE(m_APIIsInit);
  EXPECT_EQ(InitAPI(), NO_ERROR_ORVANE) << "already initialised";
  // Two calls: the one in Start and the one that failed with ERROR_NO_DEVICE_FOUND; the
  // already-initialised call added none.
  EXPECT_EQ(fake->initCalls, 2);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  EXPECT_EQ(GetDevices(list, result), 0);
  EXPECT_EQ(result, ERROR_NOT_INITIALIZED);
  EXPECT_EQ(RefresDevicesList(), ERROR_LOAD_USB_LIBRARY);
}

TEST_F(UsbLifecycle, DeviceOperationsForwardToTheTransport) {
  FakeUsbWire* fake = Start();
  ASSERT_NE(fake, nullptr);
  fake->devices = {Device("SER-A", 1, 3), Device("SER-B", 3, 8)};
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  // The count comes back as the return value, and the entries come in the transport's order.
  ASSERT_EQ(GetDevices(list, result), 2);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(list[1].DeviceID, 3);
  EXPECT_STREQ(list[1].SerialNumber, "SER-B");

  // The array is written by armwire_usb: none given, nothing forwarded.
  result = 0;
  EXPECT_EQ(GetDevices(nullptr, result), 0);
  EXPECT_EQ(result, ERROR_INVALID_PARAM);

  EXPECT_EQ(SetActiveDevice(list[1]), NO_ERROR_ORVANE);
  EXPECT_STREQ(fake->active.SerialNumber, "SER-B");

  // Any command exchange fails the test, which shows that the refresh and RS485 activation go
  // straight to their transport entry points.
  fake->onSend = [] { ADD_FAILURE() << "no command exchange"; };
  fake->scanResult = NO_ERROR_ORVANE;
  EXPECT_EQ(RefresDevicesList(), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->scanCalls, 1);
  // An arbitrary code, to show that the transport's answer is passed on unchanged.
  fake->rs485Result = 1010;
  EXPECT_EQ(OpenRS485_Activate(), 1010);
  EXPECT_EQ(fake->rs485Calls, 1);
}

TEST_F(UsbLifecycle, JointCountFollowsTheActiveDevice) {
  // The count is 6 unless the active device's type is SPHERICAL_7DOF_SERVICE; not being
  // initialised, a failed lookup or a close all fall back to 6.
  EXPECT_EQ(ActuatorCount(), 6) << "not initialised";
  FakeUsbWire* fake = Start();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(ActuatorCount(), 6) << "no arm selected";
  fake->active = Device("SER-B", 3, SPHERICAL_7DOF_SERVICE);
  EXPECT_EQ(ActuatorCount(), 7);
  fake->activeResult = ERROR_NOT_INITIALIZED;
  EXPECT_EQ(ActuatorCount(), 6) << "a failed lookup";
  fake->activeResult = NO_ERROR_ORVANE;
  CloseAPI();
  EXPECT_EQ(ActuatorCount(), 6) << "after the close";
}

TEST_F(UsbLifecycle, SemaphoreUnopenableForLackOfDescriptorsKeepsItsName) {
  // Makes the semaphore beforehand and records its inode, so that the test can later tell whether
  // it was removed and made again.
  sem_t* existing = sem_open(usbtest::LockName().c_str(), O_CREAT, 0666, 1);
  ASSERT_NE(existing, SEM_FAILED);
  sem_close(existing);
  struct stat before;
  ASSERT_EQ(stat(usbtest::SemaphorePath().c_str(), &before), 0);
  // No descriptor left for this process: the semaphore cannot be opened here,
  // but it is sound and stays for the other processes that share it.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free descriptor; a soft limit equal to it leaves no descriptor to open.
  // For example, with 0 to 4 open, dup gives 5, and a limit of 5 allows only 0 to 4.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int result = InitAPI();
  // Restored right after InitAPI, so that stat and the test's output can open files again.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(result, ERROR_SEMAPHORE_FAILED);
  EXPECT_EQ(m_InitializationResult, ERROR_SEMAPHORE_FAILED);
  struct stat after;
  ASSERT_EQ(stat(usbtest::SemaphorePath().c_str(), &after), 0) << "the name was removed";
  // The same inode shows that the failed open neither unlinked nor remade the semaphore.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A semaphore that cannot be opened: a directory stands where its name lives.
class UsbSemaphoreBlocked : public usbtest::UsbTest {
 protected:
  // A directory at the semaphore's path makes the open fail; if mkdir fails (for example because
  // the name exists), the test is skipped.
  void SetUp() override {
    UsbTest::SetUp();
    semaphorePath = usbtest::SemaphorePath();
    if (mkdir(semaphorePath.c_str(), 0700) != 0) GTEST_SKIP() << "cannot block the semaphore's name";
    blocked = true;
  }
  void TearDown() override {
    if (blocked) rmdir(semaphorePath.c_str());
    UsbTest::TearDown();
  }
  std::string semaphorePath;
  // Set only when this fixture made the directory, so that TearDown removes nothing else.
  bool blocked = false;
};

TEST_F(UsbSemaphoreBlocked, InitAnswers2012AndKeepsAnsweringIt) {
  const std::string path = usbtest::FakePath("full");
  gTransportLibraryName = path.c_str();
  EXPECT_EQ(InitAPI(), ERROR_SEMAPHORE_FAILED);
  EXPECT_EQ(m_InitializationResult, ERROR_SEMAPHORE_FAILED);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(InitAPI(), ERROR_SEMAPHORE_FAILED);

  // Even once the semaphore can be opened, this process stays failed and
  // loads nothing.
  rmdir(semaphorePath.c_str());
  blocked = false;
  // The failure sticks in this process: after the directory is gone, InitAPI still answers
  // ERROR_SEMAPHORE_FAILED without loading the transport.
  EXPECT_EQ(InitAPI(), ERROR_SEMAPHORE_FAILED);
  EXPECT_EQ(commLayer_Handle, nullptr);
  EXPECT_FALSE(m_APIIsInit);
  // A count of 1 shows the semaphore was taken during the attempt and released again.
  EXPECT_EQ(SemaphoreCount(), 1) << "taken and released";
}

}  // namespace
