// Tests never use the host's exchange lock: linked into a test program (or
// into the test copy of armctl_usb.so, or a benchmark of the lock), this
// gives the process a lock of its own, named after it, and removes it when
// the process ends. Children forked from the process share it.
#include <armctl/ArmctlSpelling.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "ExchangeLock.h"

namespace {

char gName[64];
pid_t gOwner = 0;

void PrivateLock() __attribute__((constructor));
void PrivateLock() {
  gOwner = getpid();
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::snprintf(gName, sizeof gName, "OrvaneMutex-test-%d-%ld", static_cast<int>(gOwner), static_cast<long>(t.tv_nsec));
  gExchangeLockName = gName;
}

void RemovePrivateLock() __attribute__((destructor));
void RemovePrivateLock() {
  if (getpid() != gOwner) return;  // a forked child leaves it to its parent
  sem_unlink(gName);
  unlink((std::string("/dev/shm/") + gName + ".lock").c_str());
}

}  // namespace

extern "C" ARMCTL_EXPORT const char* ArmctlUsbTest_LockName() { return gExchangeLockName; }

// How long the lock must look abandoned before a waiter takes it over from a
// holder of this library that died.
extern "C" ARMCTL_EXPORT int ArmctlUsbTest_DeadHolderMs() { return gExchangeLockTiming.deadHolderMs; }

// How long a waiter leaves a free lock untaken before the next one passes it
// over as stopped; the previous value. Beside busy loops a live waiter can
// wait its turn for a processor longer than the real window: a test of turns
// that does not stop a waiter makes it long.
extern "C" ARMCTL_EXPORT int ArmctlUsbTest_SetHandoffMs(int ms) {
  const int before = gExchangeLockTiming.handoffMs;
  gExchangeLockTiming.handoffMs = ms;
  return before;
}
