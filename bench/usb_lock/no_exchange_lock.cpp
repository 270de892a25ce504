// armctl_usb's exchange lock taken out, for usb_lock_probe only: every take
// succeeds at once and every release does nothing. Run against it, the probe
// must count overlaps, or it measures nothing.
#include "ExchangeLock.h"

sem_t* mutex = nullptr;
const char* gExchangeLockName = "OrvaneMutex";
ExchangeLockTiming gExchangeLockTiming;
int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*) = sem_clockwait;

int OpenExchangeLockSemaphore() {
  static sem_t unused;
  mutex = &unused;
  return 0;
}
bool OpenExchangeLockCompanion() { return true; }
void CloseExchangeLock() { mutex = nullptr; }
bool TakeExchangeLock() { return true; }
void ReleaseExchangeLock() {}
