// Wire form of positions, trajectory points and joystick input.
//
// Pure functions: the actuator count (6 or 7, see ActuatorCount()) is passed
// in by the caller. Writers append a fixed-size block in which every byte
// they do not set is zero, advance index by the block's size and answer 1.
// Readers answer 2100 (ERROR_INVALID_PARAM) and write nothing, leaving index
// as it was, for a negative index, an empty buffer or a buffer too short for
// the layout; otherwise they fill the record, advance index and answer 1.
#pragma once

#include <armctl/OrvaneTypes.h>

#include "Codec.h"

ARMCTL_NS_BEGIN

// Size of a UserPosition on the wire: 104 bytes, 112 on a seven-actuator arm.
int UserPositionWireSize(int actuators);
// Size of an advance trajectory payload: 152 bytes, 160 on a seven-actuator arm.
int TrajectoryPointWireSize(int actuators);
constexpr int kBasicTrajectorySize = 52;
constexpr int kJoystickWireSize = 56;

// The spacer doubles of the position layout depend on who writes it: a
// trajectory point carries 3.0 in all three, the client configuration 3.0,
// 3.0 and 6.0 (7.0 on a seven-actuator arm).
struct PositionSpacers {
  double first;
  double second;
  double third;
};
constexpr PositionSpacers kTrajectorySpacers{3.0, 3.0, 3.0};
PositionSpacers ClientConfigSpacers(int actuators);

int SerializeUserPosition(int& index, ByteBuffer& data, const UserPosition& position, int actuators,
                          PositionSpacers spacers);
int DeserializeUserPosition(int& index, const ByteBuffer& data, UserPosition& position, int actuators);
// The position layout read in place, for the records that embed positions;
// the record's decoder tests r.ok().
void ReadUserPosition(ByteReader& r, UserPosition& position, int actuators);

// Advance trajectory payload (command 300).
int SerializeTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators);
// The point read back from the arm: position, LimitationsActive, 4 bytes not
// read (SynchroType keeps the caller's value), the nine limitations.
int DeserializeTrajectoryPoint(int& index, const ByteBuffer& data, TrajectoryPoint& point, int actuators);
// Basic trajectory payload (command 308): always 52 bytes.
int SerializeBasicTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators);

int SerializeJoystickCommand(int& index, ByteBuffer& data, const JoystickCommand& joystick);
int DeserializeJoystickCommand(int& index, const ByteBuffer& data, JoystickCommand& joystick);
void ReadJoystickCommand(ByteReader& r, JoystickCommand& joystick);

// Blocks of six Cartesian floats (24 bytes) and of the actuator floats (24,
// or 28 on a seven-actuator arm).
int SerializeCartesianInfo(int& index, ByteBuffer& data, const CartesianInfo& info);
int SerializeAngularInfo(int& index, ByteBuffer& data, const AngularInfo& info, int actuators);

ARMCTL_NS_END
