// The payload codec's primitives: little-endian writers appending to byte
// buffers. Pure: no I/O, no globals. Every record decoder reads through a
// ByteReader, which never reads past the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ApiNames.h"
#include "ByteReader.h"

ARMCTL_NS_BEGIN

using ByteBuffer = std::vector<unsigned char>;

// Little-endian writers appending to a request buffer.
inline void PutU16(ByteBuffer& out, uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void PutShort(ByteBuffer& out, int16_t v) { PutU16(out, static_cast<uint16_t>(v)); }
inline void PutU32(ByteBuffer& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void PutInt(ByteBuffer& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
inline void PutFloat(ByteBuffer& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(out, bits);
}
inline void PutDouble(ByteBuffer& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
}
inline void PutBytes(ByteBuffer& out, const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  out.insert(out.end(), b, b + n);
}

// Appends a finished block to the request and moves index past it; returns 1.
inline int AppendBlock(int& index, ByteBuffer& out, const ByteBuffer& block) {
  out.insert(out.end(), block.begin(), block.end());
  index += static_cast<int>(block.size());
  return 1;
}

// Appends a fixed 20-byte text field: the text up to its terminator, at most
// 20 characters, zero-filled (a 20-character text carries no terminator).
// A null text is an empty one. Advances index by 20; returns 1.
int SerializeString(int& index, ByteBuffer& data, const char* apiString);
// Appends size floats little-endian (nothing for size <= 0 or a null array);
// returns 1.
int SerializeFloatVector(ByteBuffer& data, const float* command, int size);

// Actuators of a robot type: 7 for SPHERICAL_7DOF_SERVICE, 6 for any other.
int GetNumberActuatorDevice(int type);

ARMCTL_NS_END
