// The board on which usb_lock_probe's processes count their exchanges: a
// file named by ARMCTL_PROBE_BOARD, mapped by each process at its first
// exchange, where the stand-in transport (for programs of armctl_usb) and
// the program that knows only the semaphore both count. Two exchanges in
// progress at once are an overlap, whatever the lock's own calls say.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

struct ExchangeBoard {
  std::atomic<int> inside;
  std::atomic<long long> exchanges;
  std::atomic<long long> overlaps;  // exchanges begun while another was in progress
  std::atomic<int> lastEntered;     // the process that began the latest exchange
};

// The board, or null when ARMCTL_PROBE_BOARD names no file of the right size.
inline ExchangeBoard* MapExchangeBoard() {
  const char* path = std::getenv("ARMCTL_PROBE_BOARD");
  if (path == nullptr) return nullptr;
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* at = mmap(nullptr, sizeof(ExchangeBoard), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<ExchangeBoard*>(at);
}

// One exchange of `us` microseconds, counted on the board.
inline void CountedExchange(long long us) {
  static ExchangeBoard* const board = MapExchangeBoard();
  if (board == nullptr) std::abort();
  if (board->inside.fetch_add(1) > 0) ++board->overlaps;
  board->lastEntered = static_cast<int>(getpid());
  ++board->exchanges;
  std::this_thread::sleep_for(std::chrono::microseconds(us));
  board->inside.fetch_sub(1);
}
