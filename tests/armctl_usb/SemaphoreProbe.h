// The system-wide lock "OrvaneMutex" as tests see it from outside.
#pragma once

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace usbtest {

// The system-wide lock's count as another process sees it (-1: it does not exist).
inline int SemaphoreCount() {
  sem_t* s = sem_open("OrvaneMutex", 0);
  if (s == SEM_FAILED) return -1;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  return value;
}

// A test that died inside an exchange leaves the lock taken for good, and
// every later user would wait forever: give the current holder ample time,
// then take the lock back to count 1.
inline void RepairSemaphore() {
  sem_t* s = sem_open("OrvaneMutex", O_CREAT, 0666, 1);
  if (s == SEM_FAILED) return;
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += 30;
  int rc;
  while ((rc = sem_timedwait(s, &until)) != 0 && errno == EINTR) {
  }
  if (rc != 0) std::fprintf(stderr, "OrvaneMutex was left taken; releasing it\n");
  sem_post(s);
  int value = 0;
  while (sem_getvalue(s, &value) == 0 && value > 1 && sem_trywait(s) == 0) {
  }
  sem_close(s);
}

}  // namespace usbtest
