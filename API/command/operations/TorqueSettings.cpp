// Torque-control and gravity-model settings. Every array setting is one row
// of a descriptor table (command, how many values, accepted range); the
// exported functions only pick their row.
#include <armctl/CatalogueConfig.h>

#include <cmath>
#include <limits>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"
#include "RecordExchange.h"

#if defined(__FAST_MATH__)
#error "the argument checks rely on IEEE comparisons; build without -ffast-math"
#endif

using namespace API_NS;

namespace {

// Used as the bound of an unbounded side, since x >= -kInf and x <= kInf hold for every finite
// float; such a side rejects nothing.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Accepted values of a setting, compared in single precision. An unbounded
// side is an infinity, which no finite value passes.
struct Range {
  // Lower bound. When lowOpen is set the test is x > low (exclusive); otherwise it is x >= low
  // (inclusive).
  float low;
  bool lowOpen;
  // Upper bound. When highOpen is set the test is x < high (exclusive); otherwise it is x <= high
  // (inclusive).
  float high;
  bool highOpen;
};

constexpr Range kAnyFinite{-kInf, false, kInf, false};
// Inclusive at zero, so -0.0f passes, because -0.0f >= 0.0f holds in IEEE comparison.
constexpr Range kNonNegative{0.0f, false, kInf, false};
// Open at zero: both 0.0f and -0.0f fail, while the smallest positive float passes.
constexpr Range kPositive{0.0f, true, kInf, false};
// Closed at both ends: 0 and 50 pass, 50.0001f fails. Only the actuator gain row uses it.
constexpr Range kGain{0.0f, false, 50.0f, false};
constexpr Range kDamping{0.0f, false, 25.0f, false};
// Half-open [0, 1000): 999.9f passes, 1000.0f fails.
constexpr Range kFilter{0.0f, false, 1000.0f, true};
// Closed [0, 1]. Only SetTorqueVibrationController uses it.
constexpr Range kUnit{0.0f, false, 1.0f, false};

// Non-finite values fail first. Each bound is tested in negated form, so a value passes only when
// the comparison is actually true.
bool Accepted(float x, const Range& r) {
  if (!FloatIsFinite(x)) return false;  // not range-checked
  if (r.lowOpen ? !(x > r.low) : !(x >= r.low)) return false;
  if (r.highOpen ? !(x < r.high) : !(x <= r.high)) return false;
  return true;
}

// Selects how many floats a setting reads. ValueCount resolves it on each call, so the count
// follows what ActuatorCount() reports at that moment.
enum class Count {
  Actuators,            // n, the arm's actuator count
  ActuatorsAndFingers,  // n + 3
  Cartesian,            // always 6
};

// One table row: the command to send, how many values it takes, and the range every value must
// pass.
struct TorqueArraySetting {
  int command;
  Count count;
  Range range;
};

// A row never stores a count; it is recomputed on every call. The final return 0 is reached only
// for a value outside the three enumerators, and count 0 is then passed on with no value checked.
int ValueCount(Count count) {
  switch (count) {
    case Count::Actuators:
      return ActuatorCount();
    case Count::ActuatorsAndFingers:
      return ActuatorCount() + kTorqueFingerCount;
    case Count::Cartesian:
      return CARTESIAN_SIZE;
  }
  return 0;
}

// Checks every value (a failing one does not stop the loop), then sends the
// torque block. Nothing is encoded or sent when any value failed; the
// framing answers 2101 for a valid array while the library is not initialised.
int SendTorqueArray(const TorqueArraySetting& s, const float* values) {
  // values must point to at least ValueCount(s.count) floats; only a null pointer is caught here.
  if (!values) return ERROR_INVALID_PARAM;
  const int count = ValueCount(s.count);
  int result = NO_ERROR_ORVANE;
  for (int i = 0; i < count; ++i) {
    if (!Accepted(values[i], s.range)) result = ERROR_INVALID_PARAM;
  }
  if (result != NO_ERROR_ORVANE) return result;
  ByteBuffer payload;
  // The arm's actuator count is passed next to count, so the encoder gets both the number of
  // values and the arm size. For example, the Cartesian row gives CARTESIAN_SIZE values whatever
  // the arm.
  SerializeTorqueValue(payload, values, count, ActuatorCount());
  // The result is whatever the framing returns; this function itself adds only
  // ERROR_INVALID_PARAM.
  return SendSetMessage(s.command, payload);
}

// Encodes one int with no check, so each caller makes its own range test first where one applies.
int SendInt(int command, int value) {
  ByteBuffer payload;
  PutInt(payload, value);
  return SendSetMessage(command, payload);
}

// Same as SendInt for one float; callers decide whether Accepted runs first.
int SendFloat(int command, float value) {
  ByteBuffer payload;
  PutFloat(payload, value);
  return SendSetMessage(command, payload);
}

// The deserializer is given MAX_ACTUATORS rather than ActuatorCount(), so the size it works with
// does not follow the connected arm.
int ReadTorqueValues(int command, float* out) {
  if (!out) return ERROR_INVALID_PARAM;
  // ReadRecord supplies the read index and the received message; the lambda only forwards them
  // along with the fixed size.
  return ReadRecord(command, out, [](int& i, const ByteBuffer& m, float* o) {
    return DeserializeTorqueValues(i, m, o, MAX_ACTUATORS);
  });
}

// Gravity settings: bare floats, every one finite, no range.
int SendGravityArray(int command, const float* values, int count) {
  // There is no range row here: the caller supplies count, and each value only has to be finite.
  if (!values) return ERROR_INVALID_PARAM;
  int result = NO_ERROR_ORVANE;
  for (int i = 0; i < count; ++i) {
    if (!FloatIsFinite(values[i])) result = ERROR_INVALID_PARAM;
  }
  if (result != NO_ERROR_ORVANE) return result;
  ByteBuffer payload;
  // A plain float vector; unlike the torque block, no actuator count travels with it.
  SerializeFloatVector(payload, values, count);
  return SendSetMessage(command, payload);
}

// clang-format off
constexpr TorqueArraySetting kAngularTorqueCommand{USB_COMMAND_SENDTORQUECOMMAND, Count::ActuatorsAndFingers, kAnyFinite};
// CARTESIAN_SIZE values whatever the arm. Any finite value of either sign passes, as for the
// angular torque command above.
constexpr TorqueArraySetting kCartesianForceCommand{USB_COMMAND_SENDFORCECOMMAND, Count::Cartesian, kAnyFinite};
// Gain and damping are the only rows whose upper bound is finite and closed; the filter rows below
// are open at their top.
constexpr TorqueArraySetting kActuatorGain{USB_COMMAND_SETACTUATORGAIN, Count::Actuators, kGain};
constexpr TorqueArraySetting kActuatorDamping{USB_COMMAND_SETACTUATORDAMPING, Count::Actuators, kDamping};
// This and most rows below accept any finite value >= 0, including zero.
constexpr TorqueArraySetting kCommandMax{USB_COMMAND_SETTORQUECOMMANDMAX, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kGainMax{USB_COMMAND_SETTORQUEGAINDMAX, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kRateLimiter{USB_COMMAND_SETTORQUERATELIMITER, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kFeedCurrent{USB_COMMAND_SETTORQUEFEEDCURRENT, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kFeedVelocity{USB_COMMAND_SETTORQUEFEEDVELOCITY, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kPosLimDampingGain{USB_COMMAND_SETTORQUEPOSITIONLIMITDAMPINGGAIN, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kPosLimDampingMax{USB_COMMAND_SETTORQUEPOSITIONLIMITDAMPINGMAX, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kPosLimRepulsGain{USB_COMMAND_SETTORQUEPOSITIONLIMITREPULSGAIN, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kPosLimRepulsMax{USB_COMMAND_SETTORQUEPOSITIONLIMITREPULSTMAX, Count::Actuators, kNonNegative};
// The four filter rows share [0, 1000).
constexpr TorqueArraySetting kFilterVelocity{USB_COMMAND_SETTORQUEFILTERVELOCITY, Count::Actuators, kFilter};
constexpr TorqueArraySetting kFilterMeasuredTorque{USB_COMMAND_SETTORQUEFILTERMEASUREDTORQUE, Count::Actuators, kFilter};
constexpr TorqueArraySetting kFilterError{USB_COMMAND_SETTORQUEFILTERERROR, Count::Actuators, kFilter};
constexpr TorqueArraySetting kFilterControlEffort{USB_COMMAND_SETTORQUEFILTERCONTROLEFFORT, Count::Actuators, kFilter};
// This is the only row that combines the finger count with a strictly positive range. A zero for
// any single actuator or finger makes the whole call fail.
constexpr TorqueArraySetting kActuatorMaxVelocity{USB_COMMAND_SETACTUATORMAXVELOCITY, Count::ActuatorsAndFingers, kPositive};
constexpr TorqueArraySetting kSwitchThreshold{USB_COMMAND_SETTORQUESWITCHTHRESHOLD, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kPositionLimitDistance{USB_COMMAND_SETTORQUEPOSITIONLIMITDISTANCE, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kVelocityLimitFilter{USB_COMMAND_SETTORQUEVELOCITYLIMITFILTER, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kFeedFilter{USB_COMMAND_SETTORQUEFEEDFILTER, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kStaticFriction{USB_COMMAND_SETTORQUESTATICFRICTION, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kErrorDeadband{USB_COMMAND_SETTORQUEERRORDEADBAND, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kBrake{USB_COMMAND_SETTORQUEBRAKE, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kInactivityTimeActuator{USB_COMMAND_SETTORQUEINACTIVITYTIMEACTUATOR, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kDampingMax{USB_COMMAND_SETTORQUEDAMPINGMAX, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kFeedVelocityUnderGain{USB_COMMAND_SETTORQUEFEEDVELOCITYUNDERGAIN, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kFeedCurrentVoltage{USB_COMMAND_SETTORQUEFEEDCURRENTVOLTAGE, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kStaticFrictionMax{USB_COMMAND_SETTORQUESTATICFRICTIONMAX, Count::Actuators, kNonNegative};
constexpr TorqueArraySetting kErrorResend{USB_COMMAND_SETTORQUEERRORRESEND, Count::Actuators, kNonNegative};
// clang-format on

}  // namespace

// ---- Torque control ---------------------------------------------------------------------

ARMCTL_FN(int, SendAngularTorqueCommand)(float* Command) { return SendTorqueArray(kAngularTorqueCommand, Command); }
ARMCTL_FN(int, SendCartesianForceCommand)(float* Command) { return SendTorqueArray(kCartesianForceCommand, Command); }
// Each wrapper below differs only in its table row. The caller's array must hold as many floats as
// that row's Count gives.
ARMCTL_FN(int, SetTorqueActuatorGain)(float* Command) { return SendTorqueArray(kActuatorGain, Command); }
ARMCTL_FN(int, SetTorqueActuatorDamping)(float* Command) { return SendTorqueArray(kActuatorDamping, Command); }
ARMCTL_FN(int, SetTorqueCommandMax)(float* Command) { return SendTorqueArray(kCommandMax, Command); }
ARMCTL_FN(int, SetTorqueGainMax)(float* Command) { return SendTorqueArray(kGainMax, Command); }
ARMCTL_FN(int, SetTorqueRateLimiter)(float* Command) { return SendTorqueArray(kRateLimiter, Command); }
ARMCTL_FN(int, SetTorqueFeedCurrent)(float* Command) { return SendTorqueArray(kFeedCurrent, Command); }
ARMCTL_FN(int, SetTorqueFeedVelocity)(float* Command) { return SendTorqueArray(kFeedVelocity, Command); }
ARMCTL_FN(int, SetTorquePositionLimitDampingGain)(float* Command) {
  return SendTorqueArray(kPosLimDampingGain, Command);
}
ARMCTL_FN(int, SetTorquePositionLimitDampingMax)(float* Command) { return SendTorqueArray(kPosLimDampingMax, Command); }
ARMCTL_FN(int, SetTorquePositionLimitRepulsGain)(float* Command) { return SendTorqueArray(kPosLimRepulsGain, Command); }
ARMCTL_FN(int, SetTorquePositionLimitRepulsMax)(float* Command) { return SendTorqueArray(kPosLimRepulsMax, Command); }
ARMCTL_FN(int, SetTorqueFilterVelocity)(float* Command) { return SendTorqueArray(kFilterVelocity, Command); }
ARMCTL_FN(int, SetTorqueFilterMeasuredTorque)(float* Command) {
  return SendTorqueArray(kFilterMeasuredTorque, Command);
}
ARMCTL_FN(int, SetTorqueFilterError)(float* Command) { return SendTorqueArray(kFilterError, Command); }
ARMCTL_FN(int, SetTorqueFilterControlEffort)(float* Command) { return SendTorqueArray(kFilterControlEffort, Command); }
// The finger entries are read too, so this array is longer than the one for the actuator-only
// settings.
ARMCTL_FN(int, SetActuatorMaxVelocity)(float* Command) { return SendTorqueArray(kActuatorMaxVelocity, Command); }
ARMCTL_FN(int, SetSwitchThreshold)(float* Command) { return SendTorqueArray(kSwitchThreshold, Command); }
ARMCTL_FN(int, SetPositionLimitDistance)(float* Command) { return SendTorqueArray(kPositionLimitDistance, Command); }
ARMCTL_FN(int, SetTorqueVelocityLimitFilter)(float* Command) { return SendTorqueArray(kVelocityLimitFilter, Command); }
ARMCTL_FN(int, SetTorqueFeedFilter)(float* Command) { return SendTorqueArray(kFeedFilter, Command); }
ARMCTL_FN(int, SetTorqueStaticFriction)(float* Command) { return SendTorqueArray(kStaticFriction, Command); }
ARMCTL_FN(int, SetTorqueErrorDeadband)(float* Command) { return SendTorqueArray(kErrorDeadband, Command); }
ARMCTL_FN(int, SetTorqueBrake)(float* Command) { return SendTorqueArray(kBrake, Command); }
ARMCTL_FN(int, SetTorqueInactivityTimeActuator)(float* Command) {
  return SendTorqueArray(kInactivityTimeActuator, Command);
}
ARMCTL_FN(int, SetTorqueDampingMax)(float* Command) { return SendTorqueArray(kDampingMax, Command); }
ARMCTL_FN(int, SetTorqueFeedVelocityUnderGain)(float* Command) {
  return SendTorqueArray(kFeedVelocityUnderGain, Command);
}
ARMCTL_FN(int, SetTorqueFeedCurrentVoltage)(float* Command) { return SendTorqueArray(kFeedCurrentVoltage, Command); }
ARMCTL_FN(int, SetTorqueStaticFrictionMax)(float* Command) { return SendTorqueArray(kStaticFrictionMax, Command); }
ARMCTL_FN(int, SetTorqueErrorResend)(float* Command) { return SendTorqueArray(kErrorResend, Command); }

// The enum is cast and sent unchecked, so any value the type holds goes to the arm.
ARMCTL_FN(int, SwitchTrajectoryTorque)(GENERALCONTROL_TYPE type) {
  return SendInt(USB_COMMAND_SWITCHTRAJECTORYTORQUE, static_cast<int>(type));
}
// Sent as given, not even tested for finiteness: the arm owns this check.
ARMCTL_FN(int, SetTorqueSafetyFactor)(float factor) { return SendFloat(USB_COMMAND_SETTORQUESAFETYFACTOR, factor); }
ARMCTL_FN(int, SetTorqueControlType)(TORQUECONTROL_TYPE type) {
  return SendInt(USB_COMMAND_SETTORQUECONTROLTYPE, static_cast<int>(type));
}
// NaN and infinities fail inside Accepted. For example, 0.5 is sent, while 1.5 returns
// ERROR_INVALID_PARAM and nothing is sent.
ARMCTL_FN(int, SetTorqueVibrationController)(float level) {
  if (!Accepted(level, kUnit)) return ERROR_INVALID_PARAM;
  return SendFloat(USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER, level);
}
// No range check: negative levels are sent as they are, unlike the two inactivity setters below.
ARMCTL_FN(int, SetTorqueRobotProtection)(int protectionLevel) {
  return SendInt(USB_COMMAND_SETTORQUEROBOTPROTECTION, protectionLevel);
}
// Zero passes; only negative values are refused.
ARMCTL_FN(int, SetTorqueInactivityTimeMainController)(int time) {
  if (time < 0) return ERROR_INVALID_PARAM;
  return SendInt(USB_COMMAND_SETTORQUEINACTIVITYTIMEMAINCONTROLLER, time);
}
ARMCTL_FN(int, SetTorqueInactivityType)(int type) {
  if (type < 0) return ERROR_INVALID_PARAM;
  return SendInt(USB_COMMAND_SETTORQUEINACTIVITYTYPE, type);
}

ARMCTL_FN(int, GetAngularTorqueCommand)(float* Command) {
  return ReadTorqueValues(USB_COMMAND_GETANGULARTORQUECOMMAND, Command);
}
// Same read path as GetAngularTorqueCommand; only the command id differs.
ARMCTL_FN(int, GetAngularTorqueGravityEstimation)(float* Command) {
  return ReadTorqueValues(USB_COMMAND_GETANGULARTORQUEGRAVITYFREE, Command);
}

// ---- Gravity model ------------------------------------------------------------------------

ARMCTL_FN(int, SetGravityType)(GRAVITY_TYPE type) {
  // The enum is cast to int and sent without a check.
  return SendInt(USB_COMMAND_SETGRAVITYTYPE, static_cast<int>(type));
}
// GRAVITY_VECTOR_SIZE floats, each tested only for finiteness; no range applies.
ARMCTL_FN(int, SetGravityVector)(float* gravityVector) {
  return SendGravityArray(USB_COMMAND_SETGRAVITYVECTOR, gravityVector, GRAVITY_VECTOR_SIZE);
}
// This setter, the manual-input one and the default one share GRAVITY_PARAM_SIZE; only the payload
// setter uses GRAVITY_PAYLOAD_SIZE.
ARMCTL_FN(int, SetGravityOptimalZParam)(float* Command) {
  return SendGravityArray(USB_COMMAND_SETGRAVITYOPTIMALZPARAM, Command, GRAVITY_PARAM_SIZE);
}
ARMCTL_FN(int, SetGravityManualInputParam)(float* Command) {
  return SendGravityArray(USB_COMMAND_SETGRAVITYMANUALINPUTPARAM, Command, GRAVITY_PARAM_SIZE);
}
ARMCTL_FN(int, SetGravityPayload)(float* Command) {
  return SendGravityArray(USB_COMMAND_SETGRAVITYPAYLOAD, Command, GRAVITY_PAYLOAD_SIZE);
}
ARMCTL_FN(int, SetDefaultGravityParam)(float* Command) {
  return SendGravityArray(USB_COMMAND_SETDEFAULTGRAVITYPARAM, Command, GRAVITY_PARAM_SIZE);
}
