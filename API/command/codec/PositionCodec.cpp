/*
 * Encodes and decodes the position layout, advanced and basic trajectory points, joystick input,
 * and the bare Cartesian and angular blocks. Each writer builds its record in a local block with
 * the RecordBlocks helpers and hands it to AppendBlock, which appends it and advances index. Each
 * reader runs a ByteReader lambda through DecodeInto. PutPosition and ReadUserPosition share one
 * layout that the trajectory point wraps, so a change on one side must be mirrored on the other
 * and in the wire sizes.
 */
#include "PositionCodec.h"

#include <armctl/CommandLayer.h>

#include "Decode.h"
#include "RecordBlocks.h"

ARMCTL_NS_BEGIN

namespace {

// The layout is type, delay, the spread Cartesian block (48 bytes), the third spacer (8), the
// actuators, hand mode and fingers. With six actuators that is 4+4+48+8+24+4+12 = 104 bytes. With
// seven, Actuator7 and the zero float add 8 bytes, giving 112.
void PutPosition(ByteBuffer& out, const UserPosition& p, int actuators, PositionSpacers spacers) {
  PutInt(out, static_cast<int32_t>(p.Type));
  PutFloat(out, p.Delay);
  PutSpreadCartesian(out, p.CartesianPosition, spacers.first, spacers.second);
  PutDouble(out, spacers.third);
  PutAngular(out, p.Actuators, actuators);
  if (actuators == 7) PutFloat(out, 0.0f);
  PutInt(out, static_cast<int32_t>(p.HandMode));
  PutFingers(out, p.Fingers);
}

}  // namespace

void ReadUserPosition(ByteReader& r, UserPosition& p, int actuators) {
  p.Type = static_cast<POSITION_TYPE>(r.Int());
  p.Delay = r.Float();
  ReadSpreadCartesian(r, p.CartesianPosition);
  r.Skip(8);  // the third spacer
  ReadAngular(r, p.Actuators, actuators);
  // This skips the zero float that PutPosition writes after Actuator7, so HandMode is read from
  // the right offset.
  if (actuators == 7) r.Skip(4);
  p.HandMode = static_cast<HAND_MODE>(r.Int());
  ReadFingers(r, p.Fingers);
}

int UserPositionWireSize(int actuators) { return actuators == 7 ? 112 : 104; }
// The size is the position plus LimitationsActive, SynchroType, nine limitation floats and a
// trailing zero word: 104+4+4+36+4 = 152, or 160 with seven actuators.
int TrajectoryPointWireSize(int actuators) { return actuators == 7 ? 160 : 152; }

PositionSpacers ClientConfigSpacers(int actuators) { return {3.0, 3.0, actuators == 7 ? 7.0 : 6.0}; }

int SerializeUserPosition(int& index, ByteBuffer& data, const UserPosition& position, int actuators,
                          PositionSpacers spacers) {
  ByteBuffer block;
  // The reserve is only a capacity hint; the block's length is whatever PutPosition writes.
  block.reserve(UserPositionWireSize(actuators));
  PutPosition(block, position, actuators, spacers);
  return AppendBlock(index, data, block);
}

int DeserializeUserPosition(int& index, const ByteBuffer& data, UserPosition& position, int actuators) {
  return DecodeInto(index, data, position,
                    [actuators](ByteReader& r, UserPosition& p) { ReadUserPosition(r, p, actuators); });
}

int SerializeTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators) {
  ByteBuffer block;
  block.reserve(TrajectoryPointWireSize(actuators));
  // A trajectory point carries 3.0 in all three spacers, whatever spacers the client configuration
  // uses.
  PutPosition(block, point.Position, actuators, kTrajectorySpacers);
  PutInt(block, point.LimitationsActive);
  PutInt(block, point.SynchroType);
  PutLimitation(block, point.Limitations);
  PutU32(block, 0);  // part of the message: the arm expects 152 (160) bytes
  return AppendBlock(index, data, block);
}

int DeserializeTrajectoryPoint(int& index, const ByteBuffer& data, TrajectoryPoint& point, int actuators) {
  return DecodeInto(index, data, point, [actuators](ByteReader& r, TrajectoryPoint& p) {
    ReadUserPosition(r, p.Position, actuators);
    p.LimitationsActive = r.Int();
    r.Skip(4);
    ReadLimitation(r, p.Limitations);
  });
}

int SerializeBasicTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators) {
  const UserPosition& p = point.Position;
  ByteBuffer block;
  block.reserve(kBasicTrajectorySize);
  // The type chooses the position block: Cartesian types write 24 bytes (28 with the zero float on
  // seven actuators), angular types write 24 or 28, and any other type writes none. Fingers,
  // delay, hand mode and type then follow directly after it.
  switch (p.Type) {
    case CARTESIAN_POSITION:
    case CARTESIAN_VELOCITY:
      PutCartesian(block, p.CartesianPosition);
      if (actuators == 7) PutFloat(block, 0.0f);
      break;
    case ANGULAR_POSITION:
    case ANGULAR_VELOCITY:
      PutAngular(block, p.Actuators, actuators);
      break;
    default:
      break;  // no position block: the tail starts at 0
  }
  PutFingers(block, p.Fingers);
  PutFloat(block, p.Delay);
  PutInt(block, static_cast<int32_t>(p.HandMode));
  PutInt(block, static_cast<int32_t>(p.Type));
  // This zero-fills to 52 bytes. A six-actuator Cartesian point has 24+24 = 48 bytes, plus 4 bytes
  // of padding. A seven-actuator point has 28+24, which fills the block exactly.
  block.resize(kBasicTrajectorySize, 0);
  return AppendBlock(index, data, block);
}

int SerializeJoystickCommand(int& index, ByteBuffer& data, const JoystickCommand& joystick) {
  ByteBuffer block;
  block.reserve(kJoystickWireSize);
  // The buttons come first, then the six axes, in the order ReadJoystickCommand reads them back.
  for (short b : joystick.ButtonValue) PutShort(block, b);
  PutFloat(block, joystick.InclineLeftRight);
  PutFloat(block, joystick.InclineForwardBackward);
  PutFloat(block, joystick.Rotate);
  PutFloat(block, joystick.MoveLeftRight);
  PutFloat(block, joystick.MoveForwardBackward);
  PutFloat(block, joystick.PushPull);
  return AppendBlock(index, data, block);
}

void ReadJoystickCommand(ByteReader& r, JoystickCommand& j) {
  for (short& b : j.ButtonValue) b = r.Short();
  for (float* f : {&j.InclineLeftRight, &j.InclineForwardBackward, &j.Rotate, &j.MoveLeftRight, &j.MoveForwardBackward,
                   &j.PushPull})
    *f = r.Float();
}

int DeserializeJoystickCommand(int& index, const ByteBuffer& data, JoystickCommand& joystick) {
  return DecodeInto(index, data, joystick, ReadJoystickCommand);
}

// This layout does not depend on the actuator count: it is always 24 bytes.
int SerializeCartesianInfo(int& index, ByteBuffer& data, const CartesianInfo& info) {
  ByteBuffer block;
  PutCartesian(block, info);
  return AppendBlock(index, data, block);
}

int SerializeAngularInfo(int& index, ByteBuffer& data, const AngularInfo& info, int actuators) {
  ByteBuffer block;
  PutAngular(block, info, actuators);
  return AppendBlock(index, data, block);
}

ARMCTL_NS_END
