// The C library's semaphore as the exchange lock's watch reads it: one
// 64-bit word, its count in the low half and its sleepers in the high half
// (ExchangeLockWatch.h). Shared with SemaphoreLayoutProbe.cpp, which checks
// at configure time that this is how the C library lays it out.
#pragma once

#include <semaphore.h>

#include <cstdint>

constexpr uint64_t kOneSleeper = uint64_t{1} << 32;
constexpr uint64_t kCountMask = kOneSleeper - 1;
// This library's sleepers sleep on this bit alone; the C library's match
// every bit, so a wake of every other bit reaches only theirs.
constexpr uint32_t kWatchBit = 1u << 30;

// The low half of a 64-bit word, where a futex on the word's value sleeps.
inline uint32_t* LowHalf(uint64_t* word) {
  auto* halves = reinterpret_cast<uint32_t*>(word);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? halves : halves + 1;
}

inline uint64_t* SemaphoreWord(sem_t* s) { return reinterpret_cast<uint64_t*>(s); }
inline uint32_t* CountHalf(sem_t* s) { return LowHalf(SemaphoreWord(s)); }
