#include "PositionCodec.h"

#include <armctl/CommandLayer.h>

#include "Decode.h"

ARMCTL_NS_BEGIN

namespace {

// Appends a finished block to the request and moves the caller's index past it.
int Append(int& index, ByteBuffer& data, const ByteBuffer& block) {
  data.insert(data.end(), block.begin(), block.end());
  index += static_cast<int>(block.size());
  return NO_ERROR_ORVANE;
}

void PutAngular(ByteBuffer& out, const AngularInfo& a, int actuators) {
  PutFloat(out, a.Actuator1);
  PutFloat(out, a.Actuator2);
  PutFloat(out, a.Actuator3);
  PutFloat(out, a.Actuator4);
  PutFloat(out, a.Actuator5);
  PutFloat(out, a.Actuator6);
  if (actuators == 7) PutFloat(out, a.Actuator7);
}

void PutCartesian(ByteBuffer& out, const CartesianInfo& c) {
  PutFloat(out, c.X);
  PutFloat(out, c.Y);
  PutFloat(out, c.Z);
  PutFloat(out, c.ThetaX);
  PutFloat(out, c.ThetaY);
  PutFloat(out, c.ThetaZ);
}

void PutPosition(ByteBuffer& out, const UserPosition& p, int actuators, PositionSpacers spacers) {
  PutInt(out, static_cast<int32_t>(p.Type));
  PutFloat(out, p.Delay);
  PutDouble(out, spacers.first);
  PutFloat(out, p.CartesianPosition.X);
  PutFloat(out, p.CartesianPosition.Y);
  PutFloat(out, p.CartesianPosition.Z);
  PutFloat(out, 0.0f);
  PutDouble(out, spacers.second);
  PutFloat(out, p.CartesianPosition.ThetaX);
  PutFloat(out, p.CartesianPosition.ThetaY);
  PutFloat(out, p.CartesianPosition.ThetaZ);
  PutFloat(out, 0.0f);
  PutDouble(out, spacers.third);
  PutAngular(out, p.Actuators, actuators);
  if (actuators == 7) PutFloat(out, 0.0f);
  PutInt(out, static_cast<int32_t>(p.HandMode));
  PutFloat(out, p.Fingers.Finger1);
  PutFloat(out, p.Fingers.Finger2);
  PutFloat(out, p.Fingers.Finger3);
}

// Reads the position layout into p; the caller checks r.ok() before using p.
void ReadPosition(ByteReader& r, UserPosition& p, int actuators) {
  p.Type = static_cast<POSITION_TYPE>(r.Int());
  p.Delay = r.Float();
  r.Skip(8);
  p.CartesianPosition.X = r.Float();
  p.CartesianPosition.Y = r.Float();
  p.CartesianPosition.Z = r.Float();
  r.Skip(12);
  p.CartesianPosition.ThetaX = r.Float();
  p.CartesianPosition.ThetaY = r.Float();
  p.CartesianPosition.ThetaZ = r.Float();
  r.Skip(12);
  p.Actuators.Actuator1 = r.Float();
  p.Actuators.Actuator2 = r.Float();
  p.Actuators.Actuator3 = r.Float();
  p.Actuators.Actuator4 = r.Float();
  p.Actuators.Actuator5 = r.Float();
  p.Actuators.Actuator6 = r.Float();
  if (actuators == 7) {
    p.Actuators.Actuator7 = r.Float();
    r.Skip(4);
  }
  p.HandMode = static_cast<HAND_MODE>(r.Int());
  p.Fingers.Finger1 = r.Float();
  p.Fingers.Finger2 = r.Float();
  p.Fingers.Finger3 = r.Float();
}

}  // namespace

int UserPositionWireSize(int actuators) { return actuators == 7 ? 112 : 104; }
int TrajectoryPointWireSize(int actuators) { return actuators == 7 ? 160 : 152; }

PositionSpacers ClientConfigSpacers(int actuators) { return {3.0, 3.0, actuators == 7 ? 7.0 : 6.0}; }

int SerializeUserPosition(int& index, ByteBuffer& data, const UserPosition& position, int actuators,
                          PositionSpacers spacers) {
  ByteBuffer block;
  block.reserve(UserPositionWireSize(actuators));
  PutPosition(block, position, actuators, spacers);
  return Append(index, data, block);
}

int DeserializeUserPosition(int& index, const ByteBuffer& data, UserPosition& position, int actuators) {
  return DecodeInto(index, data, position,
                    [actuators](ByteReader& r, UserPosition& p) { ReadPosition(r, p, actuators); });
}

int SerializeTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators) {
  ByteBuffer block;
  block.reserve(TrajectoryPointWireSize(actuators));
  PutPosition(block, point.Position, actuators, kTrajectorySpacers);
  PutInt(block, point.LimitationsActive);
  PutInt(block, point.SynchroType);
  const Limitation& l = point.Limitations;
  for (float f : {l.speedParameter1, l.speedParameter2, l.speedParameter3, l.forceParameter1, l.forceParameter2,
                  l.forceParameter3, l.accelerationParameter1, l.accelerationParameter2, l.accelerationParameter3})
    PutFloat(block, f);
  PutU32(block, 0);  // part of the message: the arm expects 152 (160) bytes
  return Append(index, data, block);
}

int DeserializeTrajectoryPoint(int& index, const ByteBuffer& data, TrajectoryPoint& point, int actuators) {
  return DecodeInto(index, data, point, [actuators](ByteReader& r, TrajectoryPoint& p) {
    ReadPosition(r, p.Position, actuators);
    p.LimitationsActive = r.Int();
    r.Skip(4);
    Limitation& l = p.Limitations;
    for (float* f :
         {&l.speedParameter1, &l.speedParameter2, &l.speedParameter3, &l.forceParameter1, &l.forceParameter2,
          &l.forceParameter3, &l.accelerationParameter1, &l.accelerationParameter2, &l.accelerationParameter3})
      *f = r.Float();
  });
}

int SerializeBasicTrajectoryPoint(int& index, ByteBuffer& data, const TrajectoryPoint& point, int actuators) {
  const UserPosition& p = point.Position;
  ByteBuffer block;
  block.reserve(kBasicTrajectorySize);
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
  PutFloat(block, p.Fingers.Finger1);
  PutFloat(block, p.Fingers.Finger2);
  PutFloat(block, p.Fingers.Finger3);
  PutFloat(block, p.Delay);
  PutInt(block, static_cast<int32_t>(p.HandMode));
  PutInt(block, static_cast<int32_t>(p.Type));
  block.resize(kBasicTrajectorySize, 0);
  return Append(index, data, block);
}

int SerializeJoystickCommand(int& index, ByteBuffer& data, const JoystickCommand& joystick) {
  ByteBuffer block;
  block.reserve(kJoystickWireSize);
  for (short b : joystick.ButtonValue) PutShort(block, b);
  PutFloat(block, joystick.InclineLeftRight);
  PutFloat(block, joystick.InclineForwardBackward);
  PutFloat(block, joystick.Rotate);
  PutFloat(block, joystick.MoveLeftRight);
  PutFloat(block, joystick.MoveForwardBackward);
  PutFloat(block, joystick.PushPull);
  return Append(index, data, block);
}

int DeserializeJoystickCommand(int& index, const ByteBuffer& data, JoystickCommand& joystick) {
  return DecodeInto(index, data, joystick, [](ByteReader& r, JoystickCommand& j) {
    for (short& b : j.ButtonValue) b = r.Short();
    j.InclineLeftRight = r.Float();
    j.InclineForwardBackward = r.Float();
    j.Rotate = r.Float();
    j.MoveLeftRight = r.Float();
    j.MoveForwardBackward = r.Float();
    j.PushPull = r.Float();
  });
}

int SerializeCartesianInfo(int& index, ByteBuffer& data, const CartesianInfo& info) {
  ByteBuffer block;
  PutCartesian(block, info);
  return Append(index, data, block);
}

int SerializeAngularInfo(int& index, ByteBuffer& data, const AngularInfo& info, int actuators) {
  ByteBuffer block;
  PutAngular(block, info, actuators);
  return Append(index, data, block);
}

ARMCTL_NS_END
