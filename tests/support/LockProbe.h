// The test process's own exchange lock (LockSandbox.cpp) as tests see it
// from outside.
#pragma once

#include <fcntl.h>
#include <semaphore.h>

#include <string>

extern "C" const char* ArmctlUsbTest_LockName();

namespace usbtest {

inline std::string LockName() { return ArmctlUsbTest_LockName(); }
inline std::string SemaphorePath() { return "/dev/shm/sem." + LockName(); }
inline std::string CompanionPath() { return "/dev/shm/" + LockName() + ".lock"; }

// The lock's count as another process sees it (-1: it does not exist).
inline int SemaphoreCount() {
  sem_t* s = sem_open(LockName().c_str(), 0);
  if (s == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  return value;
}

}  // namespace usbtest
