// The identity an arm sends in reply to the identity request: 48 bytes,
// serial number (20), model (20), code version (u32: bits 16-23 major, 8-15
// minor, 0-7 release) and robot type (i32). Read here for the command layer
// and the transports alike.
#pragma once

#include <armctl/OrvaneTypes.h>

#include <cstring>

#include "ByteReader.h"

static_assert(STRING_LENGTH == SERIAL_LENGTH, "an identity's texts fill a device's texts exactly");

// Reads the identity at the reader's position into id. False when the bytes
// ran out (the fields past that point read as zeros).
inline bool DecodeRobotIdentity(ByteReader& r, RobotIdentity& id) {
  r.Bytes(id.SerialNumber, STRING_LENGTH);
  r.Bytes(id.Model, STRING_LENGTH);
  id.CodeVersion = r.UInt();
  id.RobotType = r.Int();
  return r.ok();
}

// The device record listing an arm of this identity under deviceId.
inline OrvaneDevice DeviceFromIdentity(const RobotIdentity& id, int deviceId) {
  OrvaneDevice d{};
  std::memcpy(d.SerialNumber, id.SerialNumber, SERIAL_LENGTH);
  std::memcpy(d.Model, id.Model, SERIAL_LENGTH);
  d.VersionMajor = static_cast<int>((id.CodeVersion >> 16) & 0xFF);
  d.VersionMinor = static_cast<int>((id.CodeVersion >> 8) & 0xFF);
  d.VersionRelease = static_cast<int>(id.CodeVersion & 0xFF);
  d.DeviceType = id.RobotType;
  d.DeviceID = deviceId;
  return d;
}
