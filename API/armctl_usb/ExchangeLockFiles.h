// The two files of the system-wide exchange lock (ExchangeLockFiles.cpp),
// as every process of this library opens them:
//
//   /dev/shm/sem.<name>   the named semaphore, the lock itself, which programs
//                         that know only the semaphore share (used through
//                         sem_open and its calls only); after it, in the same
//                         file, the words below. Whoever can use the
//                         semaphore can write its file, so every process of
//                         this library can write the words.
//   /dev/shm/<name>.lock  the companion: record locks only (never written),
//                         which the kernel drops when their process dies, so
//                         they tell a live holder or waiter from a dead one.
//                         A user who may only read it still locks it.
//
// Keeping the record locks apart from the semaphore's file is what lets
// the processes that use a semaphore whose name was removed, and those that
// made the new one, still see each other's holder (see ExchangeLock.cpp).
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <cstdint>

// The words after the semaphore. Zero in a semaphore just made; a field is
// only ever added at the end.
constexpr int kPassedSlots = 8;
struct ExchangeLockWords {
  uint64_t acquisitions;          // holds by this library
  uint32_t holder;                // kHeldByUs while a holder of this library holds, or 0
  uint32_t nextTicket;            // the next waiter's ticket
  uint64_t holderCompanion;       // the companion file in which the holder shows its holder lock
  uint64_t companion;             // the companion file the processes use (its inode)
  uint32_t waiters;               // places shown in the queue (a hint: a waiter that died leaves it high)
  uint32_t passed[kPassedSlots];  // tickets (+1) of waiters passed over as stopped; 0: none
  uint32_t changes;               // bumped at every hold, release and departure from the line: waiters sleep on it
};
constexpr uint32_t kHeldByUs = 1;
// Where the words start in the semaphore's file, and the size the file is
// grown to (never shrunk: a semaphore made by another program is smaller).
constexpr off_t kWordsAt = 64;
constexpr off_t kSemaphoreFileSize = 256;
static_assert(sizeof(sem_t) <= kWordsAt, "the words would overlap the semaphore");
static_assert(kWordsAt + static_cast<off_t>(sizeof(ExchangeLockWords)) <= kSemaphoreFileSize, "file too small");

// Record locks in the companion file, one byte each (advisory: the file is
// never written).
constexpr off_t kHolderByte = 0;
constexpr off_t kPlaceBase = off_t{1} << 24;         // a waiter's place: kPlaceBase + ticket % kTicketRing
constexpr uint32_t kTicketRing = uint32_t{1} << 22;  // a waiter looks for others in the half below its ticket
constexpr off_t kOnSemaphoreBase = off_t{1} << 25;   // the same position here: it waits in the semaphore's queue

// The lock as this process has it open.
struct ExchangeLockFiles {
  int semaphoreFd = -1;          // the semaphore's file, opened apart from sem_open to reach the words
  void* semaphoreMap = nullptr;  // that file's first kSemaphoreFileSize bytes; the words at kWordsAt
  ExchangeLockWords* words = nullptr;
  int companionFd = -1;  // -1: not open (or given up in a forked child: opened again at its next take)
  bool companionWritable = false;
  uint64_t companionId = 0;  // the companion's inode
  bool wanted = false;       // initialised: a file that moved is opened again at the next take
};
extern ExchangeLockFiles gLockFiles;

// Opens the semaphore (creating it when it does not exist, with mode 0666
// less the umask and count 1) and sets `mutex`; maps the words from the same
// file. 0, or the errno of the failure (EINVAL: the name is taken by
// something that is not a semaphore). Never blocks, never follows a link.
int OpenLockSemaphore();
// Opens the companion file (read-write, created 0666 less the umask; else
// read-only), never blocking and never through a link, and makes it the one
// the processes use: the file at the path is the one, whichever process last
// said otherwise, so opening it again is how a process follows a companion
// that moved. false: it cannot be opened, or is not a regular file.
bool OpenLockCompanion();
void CloseLockFiles();
// In a forked child: its copy of the parent's opening of the companion would
// keep the parent's record locks alive; closed (async-signal-safe), and
// opened anew at the child's first take.
void GiveUpLockCompanionInChild();

// Whether the semaphore this process uses lost its name (removed, or
// replaced by another file): one fstat.
bool LockSemaphoreGone();
// Whether the processes moved to another companion file than this process's
// (a memory read), or this process has none open.
bool LockCompanionMoved();
// Whether the companion file this process has open lost its name (removed,
// or replaced by another file): one fstat.
bool LockCompanionGone();
// Re-opens the semaphore that moved, then the companion. false: the lock
// cannot be used now.
bool FollowLockSemaphore();

// Record locks on one byte of the companion file; F_OFD_* locks, owned by
// this process's opening of it (a forked child gives its copy up).
bool SetLockByte(short type, off_t at);
// Whether another opening holds a lock in [from, from + len) (len 0: to the
// end). When the question cannot be asked, the answer is yes (and `at` -1);
// `at` receives the start of the lock found.
bool LockedElsewhere(off_t from, off_t len, off_t* at = nullptr);
