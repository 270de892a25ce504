// Text and float writers, and the robot-type joint count.
#include <armctl/OrvaneTypes.h>

#include <cstring>

#include "Codec.h"

ARMCTL_NS_BEGIN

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
