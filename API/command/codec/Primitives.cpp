// Number readers, text and float writers, and the robot-type joint count.
#include <armctl/OrvaneTypes.h>

#include <cstring>

#include "Codec.h"

ARMCTL_NS_BEGIN

namespace {

// One number through a ByteReader: the index moves only when the whole
// number was there to read.
template <class T, class Read>
T ReadAt(int& index, const ByteBuffer& data, Read read) {
  if (index < 0) return T{};
  ByteReader r(data, static_cast<std::size_t>(index));
  T v = read(r);
  if (!r.ok()) return T{};
  index = static_cast<int>(r.index());
  return v;
}

}  // namespace

int16_t GetShortFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<int16_t>(index, data, [](ByteReader& r) { return r.Short(); });
}
uint16_t GetUShortFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<uint16_t>(index, data, [](ByteReader& r) { return r.UShort(); });
}
int32_t GetIntFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<int32_t>(index, data, [](ByteReader& r) { return r.Int(); });
}
uint32_t GetUIntFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<uint32_t>(index, data, [](ByteReader& r) { return r.UInt(); });
}
float GetFloatFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<float>(index, data, [](ByteReader& r) { return r.Float(); });
}
double GetDoubleFromVector(int& index, const ByteBuffer& data) {
  return ReadAt<double>(index, data, [](ByteReader& r) { return r.Double(); });
}

int SerializeString(int& index, ByteBuffer& data, const char* apiString) {
  unsigned char field[STRING_LENGTH] = {};
  if (apiString != nullptr) {
    // strnlen: a text without terminator is read no further than the field.
    std::memcpy(field, apiString, strnlen(apiString, STRING_LENGTH));
  }
  PutBytes(data, field, sizeof field);
  index += STRING_LENGTH;
  return 1;
}

int SerializeFloatVector(ByteBuffer& data, const float* command, int size) {
  if (command == nullptr) return 1;
  for (int i = 0; i < size; ++i) PutFloat(data, command[i]);
  return 1;
}

int GetNumberActuatorDevice(int type) { return type == SPHERICAL_7DOF_SERVICE ? 7 : 6; }

ARMCTL_NS_END
