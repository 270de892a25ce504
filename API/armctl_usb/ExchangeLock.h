// The system-wide exchange lock around every whole exchange with armwire_usb
// (ExchangeLock.cpp): the named semaphore, and the companion file beside it.
#pragma once

#include <semaphore.h>
#include <time.h>

// The system-wide named semaphore, opened (sem_open) by each
// initialisation; null until the first, and after a close.
extern sem_t* mutex;

// Name of the system-wide lock: "OrvaneMutex" (tests use a private one).
extern const char* gExchangeLockName;

// How the lock is waited for (milliseconds).
//   boundMs: the longest wait for the lock before 2012. A waiter must not
//     give up on a dead holder of this library before it is recovered: it may
//     have waited through the holder's exchange (at most its two 5000 ms
//     transfer time-outs) before it died, then deadHolderMs pass: 13.2 s
//     with the slices. Past 30 s the holder is alive and keeps the lock
//     (stopped, or a program that knows only the semaphore holding it that
//     long or taking it back at every release), died without leaving a proof
//     (one that knows only the semaphore), or the exchanges ahead all run
//     into their time-outs.
//   deadHolderMs: how long a taken lock must stay unchanged before a waiter
//     takes it over from a holder that marked itself as this library's and
//     whose holder lock is gone: it died (a live one keeps its lock).
//   sliceMs: paces the looks of a waiter that is not in the semaphore's
//     queue; handoffMs: how long a queued waiter leaves a free lock to the
//     waiter before it (one that does not take it by then is stopped, and
//     passed over for as long as it waits).
struct ExchangeLockTiming {
  int boundMs = 30000;
  int deadHolderMs = 3000;
  int sliceMs = 100;
  int handoffMs = 50;
};
extern ExchangeLockTiming gExchangeLockTiming;
// The C library's wait on the semaphore: a take when it is free, and the
// wait of the first in line (sem_clockwait; replaced only by tests).
extern int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*);

// Opens the semaphore, creating it when it does not exist (mode 0666 less
// the umask, count 1), and sets `mutex`. 0, or the errno of the failure.
int OpenExchangeLockSemaphore();
// Opens the companion file, after the semaphore. false: it cannot be opened,
// not even for reading, or is not a regular file; the lock is not usable.
bool OpenExchangeLockCompanion();
// Closes both; `mutex` becomes null.
void CloseExchangeLock();

// Takes the exchange lock, waiting at most gExchangeLockTiming.boundMs (a
// signal resumes the wait). false: not taken (the bound passed, the wait
// failed, or the lock's files cannot be opened); nothing must be sent and
// nothing released then.
bool TakeExchangeLock();
void ReleaseExchangeLock();
