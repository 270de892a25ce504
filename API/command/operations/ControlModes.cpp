// Mode switches, on/off settings, trajectory and joystick sends, and the
// paired force and inertia settings: one set exchange each.
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "Framing.h"
#include "PositionCodec.h"
#include "RecordExchange.h"

using namespace API_NS;

namespace {

// An on/off setting travels as its signed 32-bit argument, whatever its value.
int SendState(int command, int state) {
  ByteBuffer payload;
  // The payload starts empty, so this one value is all it carries, and the caller's int reaches
  // the arm unchanged, not narrowed to 0 or 1.
  PutInt(payload, state);
  return SendSetMessage(command, payload);
}

}  // namespace

// Each of these commands takes no argument, so only the set header goes out and its answer is
// returned directly; they differ only in command id.
ARMCTL_FN(int, SetAngularControl)() { return SendSetHeaderOnly(USB_COMMAND_SETANGULARCONTROL); }
ARMCTL_FN(int, SetCartesianControl)() { return SendSetHeaderOnly(USB_COMMAND_SETCARTESIANCONTROL); }
ARMCTL_FN(int, StartControlAPI)() { return SendSetHeaderOnly(USB_COMMAND_STARTCONTROLAPI); }
ARMCTL_FN(int, StopControlAPI)() { return SendSetHeaderOnly(USB_COMMAND_STOPCONTROLAPI); }
ARMCTL_FN(int, RestoreFactoryDefault)() { return SendSetHeaderOnly(USB_COMMAND_RESTOREFACTORYDEFAULT); }
ARMCTL_FN(int, StartForceControl)() { return SendSetHeaderOnly(USB_COMMAND_STARTFORCECONTROL); }
ARMCTL_FN(int, StopForceControl)() { return SendSetHeaderOnly(USB_COMMAND_STOPFORCECONTROL); }
ARMCTL_FN(int, StartCurrentLimitation)() { return SendSetHeaderOnly(USB_COMMAND_STARTCURRENTLIMITATION); }
ARMCTL_FN(int, StopCurrentLimitation)() { return SendSetHeaderOnly(USB_COMMAND_STOPCURRENTLIMITATION); }
ARMCTL_FN(int, StartRedundantJointNullSpaceMotion)() {
  return SendSetHeaderOnly(USB_COMMAND_STARTREDUNDANTJOINTNULLSPACEMOTION);
}
ARMCTL_FN(int, StopRedundantJointNullSpaceMotion)() {
  return SendSetHeaderOnly(USB_COMMAND_STOPREDUNDANTJOINTNULLSPACEMOTION);
}
ARMCTL_FN(int, EraseAllTrajectories)() { return SendSetHeaderOnly(USB_COMMAND_ERASETRAJECTORIES); }

// The four Activate calls differ only in command id; each forwards state untouched to SendState.
ARMCTL_FN(int, ActivateExtraProtectionPinchingWrist)(int state) {
  return SendState(USB_COMMAND_EXTRAPROTECTIONPINCHING, state);
}
ARMCTL_FN(int, ActivateCollisionAutomaticAvoidance)(int state) {
  return SendState(USB_COMMAND_AUTOCOLLISIONAVOIDANCE, state);
}
ARMCTL_FN(int, ActivateSingularityAutomaticAvoidance)(int state) {
  return SendState(USB_COMMAND_AUTOSINGULARITYAVOIDANCE, state);
}
ARMCTL_FN(int, ActivateAutoNullSpaceMotionCartesian)(int state) {
  return SendState(USB_COMMAND_AUTONULLSPACEMOTIONCARTESIAN, state);
}

// The advance and basic sends take the same TrajectoryPoint but use different serializers and
// command ids; both read the actuator count at call time.
ARMCTL_FN(int, SendAdvanceTrajectory)(TrajectoryPoint trajectory) {
  return SendRecord(USB_COMMAND_SENDADVANCETRAJECTORY, SerializeTrajectoryPoint, trajectory, ActuatorCount());
}

ARMCTL_FN(int, SendBasicTrajectory)(TrajectoryPoint trajectory) {
  return SendRecord(USB_COMMAND_SENDBASICTRAJECTORY, SerializeBasicTrajectoryPoint, trajectory, ActuatorCount());
}

// A joystick command is serialized without an actuator count, unlike the trajectory sends above.
ARMCTL_FN(int, SendJoystickCommand)(JoystickCommand joystickCommand) {
  return SendRecord(USB_COMMAND_SENDJOYSTICKCOMMAND, SerializeJoystickCommand, joystickCommand);
}

ARMCTL_FN(int, GetJoystickValue)(JoystickCommand& joystickCommand) {
  // Among this file's operations only this read checks initialisation itself, answering
  // ERROR_API_NOT_INITIALIZED before any exchange.
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  return ReadRecord(USB_COMMAND_GETJOYSTICKVALUE, joystickCommand, DeserializeJoystickCommand);
}

namespace {

// Both records go into one payload through a shared index, so the wire order is the argument
// order: for the force limits, min then max.
int SendCartesianPair(int command, const CartesianInfo& first, const CartesianInfo& second) {
  ByteBuffer payload;
  int index = 0;
  SerializeCartesianInfo(index, payload, first);
  SerializeCartesianInfo(index, payload, second);
  return SendSetMessage(command, payload);
}

int SendAngularPair(int command, const AngularInfo& first, const AngularInfo& second) {
  ByteBuffer payload;
  int index = 0;
  // The count is read once, so both records are serialized with the same value even if it changes
  // between the two calls.
  const int actuators = ActuatorCount();
  SerializeAngularInfo(index, payload, first, actuators);
  SerializeAngularInfo(index, payload, second, actuators);
  return SendSetMessage(command, payload);
}

}  // namespace

// min is serialized first and max second, following SendCartesianPair's argument order.
ARMCTL_FN(int, SetCartesianForceMinMax)(CartesianInfo min, CartesianInfo max) {
  return SendCartesianPair(USB_COMMAND_SETCARTESIANFORCEMAXMIN, min, max);
}
ARMCTL_FN(int, SetCartesianInertiaDamping)(CartesianInfo inertia, CartesianInfo damping) {
  return SendCartesianPair(USB_COMMAND_SETCARTESIANINERTIADAMPING, inertia, damping);
}
// Both torque records are sized by the same actuator count through SendAngularPair.
ARMCTL_FN(int, SetAngularTorqueMinMax)(AngularInfo min, AngularInfo max) {
  return SendAngularPair(USB_COMMAND_SETANGULARFORCEMAXMIN, min, max);
}
ARMCTL_FN(int, SetAngularInertiaDamping)(AngularInfo inertia, AngularInfo damping) {
  return SendAngularPair(USB_COMMAND_SETANGULARINERTIADAMPING, inertia, damping);
}
