// The test process's own exchange lock (LockSandbox.cpp) as tests see it
// from outside.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "Waits.h"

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
// writes them: the count of acquisitions, what the holder is, the companion
// file it shows its holder lock in, and how many wait in line (tests that
// play such a process write them as it would).
constexpr off_t kAcquisitionsAt = 64;
constexpr off_t kHolderMarkAt = 72;
constexpr off_t kHolderCompanionAt = 80;
constexpr off_t kWaitersAt = 96;
constexpr uint32_t kHeldByUs = 1;

// One of those words (0 when the file cannot be read).
inline uint32_t LockWord(off_t at) {
  uint32_t word = 0;
  const int fd = open(SemaphorePath().c_str(), O_RDONLY);
  if (fd < 0) return 0;
  if (pread(fd, &word, sizeof word, at) != static_cast<ssize_t>(sizeof word)) word = 0;
  close(fd);
  return word;
}
inline uint32_t HolderMark() { return LockWord(kHolderMarkAt); }
inline uint32_t WaitersInLine() { return LockWord(kWaitersAt); }

// Whether a condition came true within ms: for a test that wants the
// processes somewhere (in line, holding) before it goes on.
using sim::Within;

}  // namespace usbtest
