// The order in which waiters get the exchange lock (ExchangeLockQueue.cpp):
// the threads of one process pass a gate one at a time, and the processes
// queue by ticket. Also the count of acquisitions, and the word of changes
// on which queued waiters sleep.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <vector>

// Milliseconds as a timespec: a point on CLOCK_MONOTONIC, or a span.
inline timespec MillisecondsToTimespec(long long ms) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ms / 1000);
  t.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  return t;
}

// Threads of one process go through one at a time, in the order they came;
// only the thread inside takes part in the lock between processes (the
// record locks of one opening of a file do not tell its threads apart).
class ThreadGate {
 public:
  ThreadGate();
  ThreadGate(const ThreadGate&) = delete;
  ThreadGate& operator=(const ThreadGate&) = delete;

  // false: the deadline (CLOCK_MONOTONIC, ms) passed first.
  bool Enter(long long deadlineMs);
  void Leave();
  // In a forked child, whose only thread is not inside.
  void ResetInChild();

 private:
  void Init();
  pthread_mutex_t mutex_;
  pthread_cond_t turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
  std::vector<uint64_t> gaveUp_;  // tickets of threads that stopped waiting
};

// A process's place in line for as long as it waits: a ticket drawn from the
// semaphore file's words, shown as a read lock on its byte of the companion
// file (dropped by the kernel if the process dies).
class Place {
 public:
  Place();
  ~Place() { Leave(); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // Leaves the line; the waiters behind look again.
  void Leave();
  // Whether a waiter with an earlier ticket is still in line, but for those
  // passed over as stopped.
  bool Behind() const;
  // The earliest waiter ahead left a free lock untaken for the hand-off
  // window: it is stopped. Every waiter passes it over from now on, until
  // it leaves the line.
  void PassFirstAhead();
  // Shows, for as long as it waits in the semaphore's own queue (where only
  // a post reaches it), that this waiter does; false: it cannot show it.
  bool ShowOnSemaphore();
  void HideOnSemaphore();

 private:
  uint32_t ticket_ = 0;
  bool shown_ = false;
  bool onSemaphore_ = false;
};

// Whether a waiter shows that it waits in the semaphore's queue, but for
// those passed over as stopped.
bool WaiterOnSemaphoreShown();

// At a release: whether any process waits in line. A count of waiters that
// died is found out and cleared here.
bool WaitersInLine();

uint64_t Acquisitions();
void CountAcquisition();
void CountRelease();
// The word that every hold, release and departure from the line changes, and
// on which waiters sleep: read before a look, so that nothing that happens
// after the look goes unnoticed by the sleep that follows it.
uint32_t Changes();
// A full barrier between what this process just did to the lock and its next
// look, paired with the same call in another process: a read-modify-write of
// one shared word orders what each did before it against what the other
// looks at after it.
void Handshake();
// Wakes the queued waiters, so they look again.
void WakeQueue();
// Sleeps until the changes move from `seen`, a wake, or ms pass.
void SleepUntilChange(uint32_t seen, long long ms);
