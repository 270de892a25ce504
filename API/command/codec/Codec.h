// The payload codec's primitives: little-endian readers and writers over byte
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

// The number readers of the codec: one little-endian number at a running
// index, which advances by the width read. Bounded: a read that would pass the
// end of data (or starts at a negative index) yields 0 and leaves index as it
// was; decoders of whole records use ByteReader and test ok() instead.
int16_t GetShortFromVector(int& index, const ByteBuffer& data);
uint16_t GetUShortFromVector(int& index, const ByteBuffer& data);
int32_t GetIntFromVector(int& index, const ByteBuffer& data);
uint32_t GetUIntFromVector(int& index, const ByteBuffer& data);
float GetFloatFromVector(int& index, const ByteBuffer& data);
double GetDoubleFromVector(int& index, const ByteBuffer& data);

// Appends a fixed 20-byte text field: the text up to its terminator, at most
// 20 characters, zero-filled (a 20-character text carries no terminator).
// A null text is an empty one. Advances index by 20; returns 1.
int SerializeString(int& index, ByteBuffer& data, const char* apiString);
// Appends size floats little-endian (nothing for size <= 0); returns 1.
int SerializeFloatVector(ByteBuffer& data, const float* command, int size);

// Actuators of a robot type: 7 for SPHERICAL_7DOF_SERVICE, 6 for any other.
int GetNumberActuatorDevice(int type);

ARMCTL_NS_END
