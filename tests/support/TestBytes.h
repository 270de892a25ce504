// Byte helpers the tests share: records filled and compared as raw bytes,
// payloads whose bytes tell where they sit, and little-endian fields read
// from and written into a byte buffer (at() throughout: a read past the end
// throws instead of reading garbage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace armtest {

// A record whose every byte is `byte`: what the code under test leaves alone
// keeps it, so a stray or missing write shows.
template <class T>
T Filled(unsigned char byte) {
  T t;
  std::memset(static_cast<void*>(&t), byte, sizeof t);
  return t;
}

// The same bytes, padding included.
template <class T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(static_cast<const void*>(&a), static_cast<const void*>(&b), sizeof(T)) == 0;
}

// A payload whose every byte tells where it sits, so a misplaced or lost
// byte shows (the i >> 8 term keeps it from repeating every 256 bytes).
inline std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed = 0) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  return v;
}

// The same kind of payload that is never zero, so a zero in what was built
// from it is always fill.
inline std::vector<uint8_t> NonZeroPattern(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
  return v;
}

inline uint32_t U32At(const std::vector<uint8_t>& b, std::size_t off) {
  return uint32_t(b.at(off)) | uint32_t(b.at(off + 1)) << 8 | uint32_t(b.at(off + 2)) << 16 |
         uint32_t(b.at(off + 3)) << 24;
}
inline int32_t I32At(const std::vector<uint8_t>& b, std::size_t off) { return static_cast<int32_t>(U32At(b, off)); }
inline float F32At(const std::vector<uint8_t>& b, std::size_t off) {
  const uint32_t u = U32At(b, off);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline double F64At(const std::vector<uint8_t>& b, std::size_t off) {
  const uint64_t u = uint64_t(U32At(b, off)) | uint64_t(U32At(b, off + 4)) << 32;
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

inline void SetU32(std::vector<uint8_t>& b, std::size_t off, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void SetF32(std::vector<uint8_t>& b, std::size_t off, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  SetU32(b, off, u);
}
inline void SetF64(std::vector<uint8_t>& b, std::size_t off, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  SetU32(b, off, static_cast<uint32_t>(u));
  SetU32(b, off + 4, static_cast<uint32_t>(u >> 32));
}

// A reply in which the float at offset k holds k (the tail past the last
// whole float is zero): every field decoded from it reads back as its own
// offset, so a misplaced field shows at once.
inline std::vector<uint8_t> OffsetFloats(std::size_t size) {
  std::vector<uint8_t> b(size, 0);
  for (std::size_t k = 0; k + 4 <= size; k += 4) SetF32(b, k, static_cast<float>(k));
  return b;
}

}  // namespace armtest
