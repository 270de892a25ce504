// Decoders of the motion-state, status and peripheral replies.
//
// Pure: the actuator count (6 or 7) is passed in where the layout depends on
// it, and on a six-actuator arm the seventh actuator's fields keep the
// caller's values. Each answers 2100 (ERROR_INVALID_PARAM) and writes nothing,
// index untouched, for a negative index, an empty buffer or a buffer too
// short for the layout; otherwise it fills the output, advances index past
// what it read and answers 1.
#pragma once

#include <armctl/OrvaneTypes.h>

#include "Codec.h"

ARMCTL_NS_BEGIN

int DeserializeAngularPosition(int& index, const ByteBuffer& data, AngularPosition& out, int actuators);
int DeserializeCartesianPosition(int& index, const ByteBuffer& data, CartesianPosition& out);
int DeserializeActuatorAcceleration(int& index, const ByteBuffer& data, AngularAcceleration& out, int actuators);
int DeserializeSensorsInfo(int& index, const ByteBuffer& data, SensorsInfo& out, int actuators);
int DeserializeForcesInfo(int& index, const ByteBuffer& data, ForcesInfo& out, int actuators);
// 12 floats, 14 on a seven-actuator arm, in wire order.
int DeserializePositionCurrentActuators(int& index, const ByteBuffer& data, float* out, int actuators);
int DeserializeSingularityVector(int& index, const ByteBuffer& data, SingularityVector& out);
int DeserializeGlobalTrajectory(int& index, const ByteBuffer& data, TrajectoryFIFO& out);
int DeserializeCartesianValidation(int& index, const ByteBuffer& data, unsigned int& out);
// Reads bytes 0-2 and 4-14 of the reply whatever the index (only its sign is
// tested); index is not advanced.
int DeserializeQuickStatus(int& index, const ByteBuffer& data, QuickStatus& out);
// Six Cartesian then seven angular floats, every arm, each times 100.
int DeserializeCommandVelocity(int& index, const ByteBuffer& data, float* cartesianVelocity, float* angularVelocity);

// One signed 32-bit word (control type, trajectory torque mode).
int DeserializeInt(int& index, const ByteBuffer& data, int& out);
// 14 words, each split into its third, second and first byte: 42 ints.
int DeserializeCodeVersion(int& index, const ByteBuffer& data, int* out);
// Header (version, reserved, actuator count, finger count: 16-bit each), then
// that many floats. A count above capacity answers 2100 with nothing written.
int DeserializeStandardActuatorsInfo(int& index, const ByteBuffer& data, float* out, int capacity);

// Peripheral inventory: MAX_INVENTORY entries of 20 bytes.
int DeserializePeripheralInventory(int& index, const ByteBuffer& data, PeripheralInfo* out);
// Sets every entry to "no device" (Type 0).
void PresetPeripheralInventory(PeripheralInfo* list);
int DeserializeGripper(int& index, const ByteBuffer& data, Gripper& out);

ARMCTL_NS_END
