// The test process's own exchange lock (LockSandbox.cpp) as tests see it
// from outside.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdint>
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

// The words after the semaphore in its file, as a process of this library
// writes them: the count of acquisitions, what the holder is, and the
// companion file it shows its holder lock in (tests that play such a
// process write them as it would).
constexpr off_t kAcquisitionsAt = 64;
constexpr off_t kHolderMarkAt = 72;
constexpr off_t kHolderCompanionAt = 80;
constexpr uint32_t kHeldByUs = 1;

inline uint32_t HolderMark() {
  uint32_t mark = 0;
  const int fd = open(SemaphorePath().c_str(), O_RDONLY);
  if (fd < 0) return 0;
  if (pread(fd, &mark, sizeof mark, kHolderMarkAt) != static_cast<ssize_t>(sizeof mark)) mark = 0;
  close(fd);
  return mark;
}

}  // namespace usbtest
