// Opening, mapping and following the exchange lock's two files.
#include "ExchangeLockFiles.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ExchangeLock.h"

ExchangeLockFiles gLockFiles;

namespace {

// glibc keeps a named semaphore in /dev/shm as the file sem.<name>, so this is the file behind
// sem_open(gExchangeLockName).
std::string SemaphorePath() { return std::string("/dev/shm/sem.") + gExchangeLockName; }
std::string CompanionPath() { return std::string("/dev/shm/") + gExchangeLockName + ".lock"; }

// Resets every field even when nothing was open, so calling it twice, or before any open, does no
// harm.
void CloseSemaphore() {
  if (mutex != nullptr) sem_close(mutex);
  if (gLockFiles.semaphoreMap != nullptr) munmap(gLockFiles.semaphoreMap, kSemaphoreFileSize);
  if (gLockFiles.semaphoreFd >= 0) close(gLockFiles.semaphoreFd);
  gLockFiles.semaphoreMap = nullptr;
  gLockFiles.words = nullptr;
  gLockFiles.semaphoreFd = -1;
  mutex = nullptr;
}

// Device and inode identify a file whatever name reaches it, which is how a renamed-over path is
// told from the opened file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The open file no longer has a name (removed, or replaced by another file).
bool NameRemoved(int fd) {
  // A failed fstat counts as removed. A link count of zero means the name was unlinked or renamed
  // over.
  struct stat st {};
  return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

void CloseCompanion() {
  if (gLockFiles.companionFd >= 0) close(gLockFiles.companionFd);
  gLockFiles.companionFd = -1;
  gLockFiles.companionWritable = false;
}

// Other processes compare this shared inode with their own in LockCompanionMoved, so whichever
// process published last decides which companion they all use.
void PublishCompanion() { __atomic_store_n(&gLockFiles.words->companion, gLockFiles.companionId, __ATOMIC_SEQ_CST); }

}  // namespace

int OpenLockSemaphore() {
  CloseSemaphore();
  const std::string path = SemaphorePath();
  // The file is opened apart from sem_open, to map the words after the
  // semaphore and to tell when the name is removed or replaced
  // (LockSemaphoreGone); the semaphore itself is sem_open's, checked to be
  // the same file. A name replaced meanwhile is opened again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // O_NONBLOCK keeps a FIFO placed at the path from blocking the open, and O_NOFOLLOW rejects a
    // symbolic link.
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) return errno;
      // The file is created through sem_open so its contents are a real semaphore. The loop then
      // opens it again as a plain file.
      sem_t* made = sem_open(gExchangeLockName, O_CREAT, 0666, 1);
      if (made == SEM_FAILED) return errno;
      sem_close(made);
      continue;
    }
    struct stat st {};
    // A regular file smaller than a sem_t cannot be a semaphore, so EINVAL is returned instead of
    // mapping it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof(sem_t))) {
      close(fd);
      return EINVAL;
    }
    // A semaphore made by another program may be only sizeof(sem_t) bytes. Growing it to 256 bytes
    // zero-fills the new bytes, so the words at 64 start at zero.
    if (st.st_size < kSemaphoreFileSize && ftruncate(fd, kSemaphoreFileSize) != 0) {
      const int why = errno;
      close(fd);
      return why;
    }
    void* map = mmap(nullptr, kSemaphoreFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      const int why = errno;
      close(fd);
      return why;
    }
    // Without O_CREAT this opens whatever now has the name. The stat below rejects it if the name
    // was replaced after the open above.
    sem_t* semaphore = sem_open(gExchangeLockName, 0);
    const int why = semaphore == SEM_FAILED ? errno : 0;
    struct stat named {};
    if (semaphore != SEM_FAILED && stat(path.c_str(), &named) == 0 && SameFile(named, st)) {
      gLockFiles.semaphoreFd = fd;
      gLockFiles.semaphoreMap = map;
      gLockFiles.words = reinterpret_cast<ExchangeLockWords*>(static_cast<char*>(map) + kWordsAt);
      mutex = semaphore;
      gLockFiles.wanted = true;
      return 0;
    }
    if (semaphore != SEM_FAILED) sem_close(semaphore);
    munmap(map, kSemaphoreFileSize);
    close(fd);
    // ENOENT or a mismatch means the name changed meanwhile, so the loop tries again. Other
    // sem_open errors are returned.
    if (why != 0 && why != ENOENT) return why;
  }
  return EAGAIN;
}

bool OpenLockCompanion() {
  CloseCompanion();
  // The inode is published into the words, so the semaphore must be open first.
  if (gLockFiles.words == nullptr) return false;
  const std::string path = CompanionPath();
  // The same 0666 (less the umask) as the semaphore. Never blocking (a FIFO
  // in its place), never through a link.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  const bool writable = fd >= 0;
  // A read-only opening can still take the read locks that waiters use, because F_RDLCK needs only
  // read access.
  if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  gLockFiles.companionFd = fd;
  gLockFiles.companionWritable = writable;
  gLockFiles.companionId = static_cast<uint64_t>(st.st_ino);
  PublishCompanion();
  return true;
}

void CloseLockFiles() {
  CloseCompanion();
  CloseSemaphore();
  gLockFiles.wanted = false;
}

void GiveUpLockCompanionInChild() { CloseCompanion(); }

bool LockSemaphoreGone() { return NameRemoved(gLockFiles.semaphoreFd); }

bool LockCompanionGone() { return gLockFiles.companionFd >= 0 && NameRemoved(gLockFiles.companionFd); }

bool LockCompanionMoved() {
  return gLockFiles.companionFd < 0 ||
         __atomic_load_n(&gLockFiles.words->companion, __ATOMIC_SEQ_CST) != gLockFiles.companionId;
}

// The companion is opened only once the semaphore has been reopened, since it needs the new words.
bool FollowLockSemaphore() { return OpenLockSemaphore() == 0 && OpenLockCompanion(); }

bool SetLockByte(short type, off_t at) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  // F_OFD_SETLK never waits. It returns false at once when another opening holds a conflicting
  // lock on that byte.
  return fcntl(gLockFiles.companionFd, F_OFD_SETLK, &fl) == 0;
}

bool LockedElsewhere(off_t from, off_t len, off_t* at) {
  struct flock fl {};
  // A write-lock probe conflicts with read locks as well, so it finds any lock in the range. Locks
  // held by this opening never conflict and are not reported.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = from;
  fl.l_len = len;
  if (fcntl(gLockFiles.companionFd, F_OFD_GETLK, &fl) != 0) {
    if (at != nullptr) *at = -1;
    return true;
  }
  if (fl.l_type == F_UNLCK) return false;
  if (at != nullptr) *at = fl.l_start;
  return true;
}
