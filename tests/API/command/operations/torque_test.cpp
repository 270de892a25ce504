// Torque-control and gravity-model settings through armctl_net.so: one row
// per setter with its boundary values, the payload the arm receives, and the
// getters' handling of the count the arm sends.
#include <cmath>
#include <limits>

#include "ConfigFixture.h"

namespace {

using cfgtest::ConfigArmTest;
using cfgtest::Floats;
using namespace Ethernet;

// Quiet NaN, refused by every setter in the table at any counted index.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The negative value nearest zero, just below -0.0: it tests whether a range that starts at zero
// admits only non-negative values.
constexpr float kTinyNeg = -std::numeric_limits<float>::denorm_min();
// Smallest positive float, the lowest value SetActuatorMaxVelocity takes, since it refuses zero of
// either sign.
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
const float kAbove50 = std::nextafter(50.0f, kInf);     // 50.000004
const float kAbove25 = std::nextafter(25.0f, kInf);     // 25.000002
// Upper edge of the filter settings, which refuse 1000 itself.
const float kBelow1000 = std::nextafter(1000.0f, 0.f);  // 999.99994

// How a setter's count of floats is found: the actuator count, that count plus three fingers,
// always six, or the row's fixed count.
enum class Values { Actuators, ActuatorsAndFingers, Six, Fixed };

// One row per array setter: how many floats it reads, its command, and values at and beyond its
// accepted range.
struct ArraySetter {
  const char* name;
  // Receives the array and returns 1 when it is accepted and sent, or an error code.
  int (*fn)(float*);
  int command;
  Values values;
  int fixed;                  // the count of a gravity setting
  bool header;                // torque block header ahead of the values
  float low, high;            // accepted, at the edges of the range
  std::vector<float> beyond;  // the next floats outside it
};

// clang-format off
const ArraySetter kSetters[] = {
  {"SendAngularTorqueCommand", Ethernet_SendAngularTorqueCommand, USB_COMMAND_SENDTORQUECOMMAND, Values::ActuatorsAndFingers, 0, true, -1e30f, 1e30f, {}},
  {"SendCartesianForceCommand", Ethernet_SendCartesianForceCommand, USB_COMMAND_SENDFORCECOMMAND, Values::Six, 0, true, -3e38f, 3e38f, {}},
  {"SetTorqueActuatorGain", Ethernet_SetTorqueActuatorGain, USB_COMMAND_SETACTUATORGAIN, Values::Actuators, 0, true, -0.0f, 50.0f, {kAbove50, kTinyNeg}},
  {"SetTorqueActuatorDamping", Ethernet_SetTorqueActuatorDamping, USB_COMMAND_SETACTUATORDAMPING, Values::Actuators, 0, true, 0.0f, 25.0f, {kAbove25, kTinyNeg}},
  {"SetTorqueCommandMax", Ethernet_SetTorqueCommandMax, USB_COMMAND_SETTORQUECOMMANDMAX, Values::Actuators, 0, true, -0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueGainMax", Ethernet_SetTorqueGainMax, USB_COMMAND_SETTORQUEGAINDMAX, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueRateLimiter", Ethernet_SetTorqueRateLimiter, USB_COMMAND_SETTORQUERATELIMITER, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedCurrent", Ethernet_SetTorqueFeedCurrent, USB_COMMAND_SETTORQUEFEEDCURRENT, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedVelocity", Ethernet_SetTorqueFeedVelocity, USB_COMMAND_SETTORQUEFEEDVELOCITY, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitDampingGain", Ethernet_SetTorquePositionLimitDampingGain, USB_COMMAND_SETTORQUEPOSITIONLIMITDAMPINGGAIN, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitDampingMax", Ethernet_SetTorquePositionLimitDampingMax, USB_COMMAND_SETTORQUEPOSITIONLIMITDAMPINGMAX, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitRepulsGain", Ethernet_SetTorquePositionLimitRepulsGain, USB_COMMAND_SETTORQUEPOSITIONLIMITREPULSGAIN, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitRepulsMax", Ethernet_SetTorquePositionLimitRepulsMax, USB_COMMAND_SETTORQUEPOSITIONLIMITREPULSTMAX, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFilterVelocity", Ethernet_SetTorqueFilterVelocity, USB_COMMAND_SETTORQUEFILTERVELOCITY, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterMeasuredTorque", Ethernet_SetTorqueFilterMeasuredTorque, USB_COMMAND_SETTORQUEFILTERMEASUREDTORQUE, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterError", Ethernet_SetTorqueFilterError, USB_COMMAND_SETTORQUEFILTERERROR, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterControlEffort", Ethernet_SetTorqueFilterControlEffort, USB_COMMAND_SETTORQUEFILTERCONTROLEFFORT, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetActuatorMaxVelocity", Ethernet_SetActuatorMaxVelocity, USB_COMMAND_SETACTUATORMAXVELOCITY, Values::ActuatorsAndFingers, 0, true, kTiny, 3e38f, {0.0f, -0.0f}},
  {"SetSwitchThreshold", Ethernet_SetSwitchThreshold, USB_COMMAND_SETTORQUESWITCHTHRESHOLD, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetPositionLimitDistance", Ethernet_SetPositionLimitDistance, USB_COMMAND_SETTORQUEPOSITIONLIMITDISTANCE, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueVelocityLimitFilter", Ethernet_SetTorqueVelocityLimitFilter, USB_COMMAND_SETTORQUEVELOCITYLIMITFILTER, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedFilter", Ethernet_SetTorqueFeedFilter, USB_COMMAND_SETTORQUEFEEDFILTER, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueStaticFriction", Ethernet_SetTorqueStaticFriction, USB_COMMAND_SETTORQUESTATICFRICTION, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueErrorDeadband", Ethernet_SetTorqueErrorDeadband, USB_COMMAND_SETTORQUEERRORDEADBAND, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueBrake", Ethernet_SetTorqueBrake, USB_COMMAND_SETTORQUEBRAKE, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueInactivityTimeActuator", Ethernet_SetTorqueInactivityTimeActuator, USB_COMMAND_SETTORQUEINACTIVITYTIMEACTUATOR, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueDampingMax", Ethernet_SetTorqueDampingMax, USB_COMMAND_SETTORQUEDAMPINGMAX, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedVelocityUnderGain", Ethernet_SetTorqueFeedVelocityUnderGain, USB_COMMAND_SETTORQUEFEEDVELOCITYUNDERGAIN, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedCurrentVoltage", Ethernet_SetTorqueFeedCurrentVoltage, USB_COMMAND_SETTORQUEFEEDCURRENTVOLTAGE, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueStaticFrictionMax", Ethernet_SetTorqueStaticFrictionMax, USB_COMMAND_SETTORQUESTATICFRICTIONMAX, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueErrorResend", Ethernet_SetTorqueErrorResend, USB_COMMAND_SETTORQUEERRORRESEND, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetGravityVector", Ethernet_SetGravityVector, USB_COMMAND_SETGRAVITYVECTOR, Values::Fixed, 3, false, -9.81f, 3e38f, {}},
  {"SetGravityOptimalZParam", Ethernet_SetGravityOptimalZParam, USB_COMMAND_SETGRAVITYOPTIMALZPARAM, Values::Fixed, 42, false, -3e38f, 3e38f, {}},
  {"SetGravityManualInputParam", Ethernet_SetGravityManualInputParam, USB_COMMAND_SETGRAVITYMANUALINPUTPARAM, Values::Fixed, 42, false, -1.0f, 1e20f, {}},
  {"SetGravityPayload", Ethernet_SetGravityPayload, USB_COMMAND_SETGRAVITYPAYLOAD, Values::Fixed, 4, false, 0.0f, 1e20f, {}},
  {"SetDefaultGravityParam", Ethernet_SetDefaultGravityParam, USB_COMMAND_SETDEFAULTGRAVITYPARAM, Values::Fixed, 42, false, -5.0f, 5.0f, {}},
};
// clang-format on

int CountFor(const ArraySetter& s, int n) {
  // On the seven-actuator arm, for example, SendAngularTorqueCommand reads 10 floats,
  // SetTorqueActuatorGain 7, SendCartesianForceCommand 6 and SetGravityOptimalZParam 42.
  switch (s.values) {
    case Values::Actuators:
      return n;
    case Values::ActuatorsAndFingers:
      return n + 3;
    case Values::Six:
      return 6;
    case Values::Fixed:
      return s.fixed;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

// A valid array of `count` values (both edges of the range) followed by
// values that are not finite: the setter must read exactly `count`.
std::vector<float> ValidArray(const ArraySetter& s, int count) {
  // 64 entries cover the largest count in the table, 42, so at least 22 NaNs follow the valid
  // values.
  std::vector<float> v(64, kNaN);
  // Even indices take low and odd ones high: a count of 3 gives low, high, low, so both edges
  // appear whenever count is at least 2.
  for (int i = 0; i < count; ++i) v[i] = i % 2 ? s.high : s.low;
  return v;
}

// The parameter is the robot type; 8 gives seven actuators, 7 gives six.
class TorqueSetters : public ConfigArmTest, public ::testing::WithParamInterface<int> {};

TEST_P(TorqueSetters, BoundaryAcceptedAndSentBeyondRefused) {
  Start(GetParam());
  const int n = GetParam() == 8 ? 7 : 6;
  for (const ArraySetter& s : kSetters) {
    SCOPED_TRACE(s.name);
    const int count = CountFor(s, n);
    std::vector<float> v = ValidArray(s, count);
    // The valid array is accepted and sent as exactly one packet.
    ASSERT_EQ(s.fn(v.data()), 1);
    ASSERT_EQ(Sent(s.command).size(), 1u);
    std::vector<uint8_t> expected;
    // Setters with a header send four bytes first: the actuator count, then 0, 3 and 0.
    if (s.header) expected = {uint8_t(n), 0, 3, 0};
    // Then the values in order, four bytes each: SetTorqueActuatorGain on the seven-actuator arm
    // stores 4 + 7 × 4 = 32 bytes.
    for (int i = 0; i < count; ++i) sim::PutF32(expected, v[i]);
    EXPECT_EQ(Stored(s.command), expected);
    // The packet header declares the same length as the payload the arm stored.
    EXPECT_EQ(Sent(s.command)[0].totalDataSize, int(expected.size()));

    // Each bad value at the last index, or an infinity first: 2100, nothing sent.
    std::vector<std::pair<int, float>> bad;
    // Rows with no beyond values, the torque and force commands and the gravity settings, still
    // get the NaN and infinity cases.
    for (float b : s.beyond) bad.push_back({count - 1, b});
    // The last counted index shows the setter checks every value it reads, not just the first.
    bad.push_back({count - 1, kNaN});
    bad.push_back({0, kInf});
    // A middle index too, for example index 3 for a count of 6.
    bad.push_back({count / 2, -kInf});
    for (auto [at, value] : bad) {
      // Each bad case starts from a fresh valid array so only one value is wrong.
      std::vector<float> w = ValidArray(s, count);
      w[at] = value;
      EXPECT_EQ(s.fn(w.data()), 2100) << "value " << value << " at " << at;
    }
    // Still the one packet from the valid call: every refused call sent nothing.
    EXPECT_EQ(Sent(s.command).size(), 1u);
    // A null array is refused with the same code.
    EXPECT_EQ(s.fn(nullptr), 2100);
  }
}

INSTANTIATE_TEST_SUITE_P(TorqueArms, TorqueSetters, ::testing::Values(7, 8));

// Without Start the value checks still run first: an invalid array answers 2100, and only a valid
// one reaches the 2101 of the missing connection.
TEST(TorqueNotInitialised, InvalidAnswers2100ValidAnswers2101) {
  for (const ArraySetter& s : kSetters) {
    SCOPED_TRACE(s.name);
    // With no arm every row gets its count as on a six-actuator arm, so fixed-count rows are
    // unaffected.
    const int count = CountFor(s, 6);  // no arm: the six-actuator rule
    std::vector<float> v = ValidArray(s, count);
    EXPECT_EQ(s.fn(v.data()), 2101);
    // NaN at the last counted index turns the same call into a 2100.
    v[count - 1] = kNaN;
    EXPECT_EQ(s.fn(v.data()), 2100);
  }
  // Scalar setters follow the same order: out of range answers 2100, in range answers 2101.
  EXPECT_EQ(Ethernet_SetTorqueVibrationController(2.0f), 2100);
  EXPECT_EQ(Ethernet_SetTorqueVibrationController(0.5f), 2101);
  EXPECT_EQ(Ethernet_SetTorqueInactivityType(-1), 2100);
  EXPECT_EQ(Ethernet_SetTorqueInactivityType(0), 2101);
  // SetGravityType has no invalid case here and answers 2101.
  EXPECT_EQ(Ethernet_SetGravityType(OPTIMAL), 2101);
  // Getters answer 2101 as well.
  float out[7] = {};
  EXPECT_EQ(Ethernet_GetAngularTorqueCommand(out), 2101);
}

// Each scalar setting that is accepted sends one packet whose stored payload is four bytes.
TEST_F(ConfigArmTest, ScalarSettingsSendFourBytes) {
  Start();
  struct Row {
    const char* name;
    int (*call)();
    // Expected return; any row not expecting 1 must send nothing, so its payload is left empty.
    int rc;
    int command;
    std::vector<uint8_t> payload;  // when sent
  };
  // NaN and infinity pass SetTorqueSafetyFactor and travel as they are;
  // SetTorqueVibrationController accepts only 0 through 1; the two inactivity settings refuse -1,
  // while SetTorqueRobotProtection sends -5 as FB FF FF FF; a gravity type of 7, outside the named
  // values, is sent unchanged.
  const Row rows[] = {
      {"SwitchTrajectoryTorque",
       [] { return Ethernet_SwitchTrajectoryTorque(TORQUE); },
       1,
       USB_COMMAND_SWITCHTRAJECTORYTORQUE,
       {1, 0, 0, 0}},
      {"SetTorqueControlType",
       [] { return Ethernet_SetTorqueControlType(IMPEDANCECARTESIAN); },
       1,
       USB_COMMAND_SETTORQUECONTROLTYPE,
       {2, 0, 0, 0}},
      {"SetTorqueRobotProtection",
       [] { return Ethernet_SetTorqueRobotProtection(-5); },
       1,
       USB_COMMAND_SETTORQUEROBOTPROTECTION,
       {0xFB, 0xFF, 0xFF, 0xFF}},
      {"SetTorqueSafetyFactor NaN", [] { return Ethernet_SetTorqueSafetyFactor(kNaN); }, 1,
       USB_COMMAND_SETTORQUESAFETYFACTOR, Floats({kNaN})},
      {"SetTorqueSafetyFactor inf", [] { return Ethernet_SetTorqueSafetyFactor(kInf); }, 1,
       USB_COMMAND_SETTORQUESAFETYFACTOR, Floats({kInf})},
      {"SetTorqueVibrationController 0", [] { return Ethernet_SetTorqueVibrationController(0.0f); }, 1,
       USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER, Floats({0.0f})},
      {"SetTorqueVibrationController 1", [] { return Ethernet_SetTorqueVibrationController(1.0f); }, 1,
       USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER, Floats({1.0f})},
      {"SetTorqueVibrationController above",
       [] { return Ethernet_SetTorqueVibrationController(std::nextafter(1.0f, 2.0f)); },
       2100,
       USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER,
       {}},
      {"SetTorqueVibrationController -0.5",
       [] { return Ethernet_SetTorqueVibrationController(-0.5f); },
       2100,
       USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER,
       {}},
      {"SetTorqueVibrationController NaN",
       [] { return Ethernet_SetTorqueVibrationController(kNaN); },
       2100,
       USB_COMMAND_SETTORQUEVIBRATIONCONTROLLER,
       {}},
      {"SetTorqueInactivityTimeMainController 0",
       [] { return Ethernet_SetTorqueInactivityTimeMainController(0); },
       1,
       USB_COMMAND_SETTORQUEINACTIVITYTIMEMAINCONTROLLER,
       {0, 0, 0, 0}},
      {"SetTorqueInactivityTimeMainController -1",
       [] { return Ethernet_SetTorqueInactivityTimeMainController(-1); },
       2100,
       USB_COMMAND_SETTORQUEINACTIVITYTIMEMAINCONTROLLER,
       {}},
      {"SetTorqueInactivityType 0",
       [] { return Ethernet_SetTorqueInactivityType(0); },
       1,
       USB_COMMAND_SETTORQUEINACTIVITYTYPE,
       {0, 0, 0, 0}},
      {"SetTorqueInactivityType -1",
       [] { return Ethernet_SetTorqueInactivityType(-1); },
       2100,
       USB_COMMAND_SETTORQUEINACTIVITYTYPE,
       {}},
      {"SetGravityType 7",
       [] { return Ethernet_SetGravityType(static_cast<GRAVITY_TYPE>(7)); },
       1,
       USB_COMMAND_SETGRAVITYTYPE,
       {7, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Several rows share a command, so the log is cleared before each row to let Sent and Stored
    // see only that row's packet.
    model.ClearLog(0);
    EXPECT_EQ(r.call(), r.rc);
    const auto sent = Sent(r.command);
    if (r.rc != 1) {
      // A refused call leaves no packet in the log.
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The four stored bytes must match the row's payload exactly.
    EXPECT_EQ(Stored(r.command), r.payload);
  }
}

TEST_F(ConfigArmTest, TorqueGettersWriteOnlyWhatFitsAndWhatCame) {
  Start();
  float out[8];
  // The -7 fill marks entries the getter leaves alone.
  std::fill(out, out + 8, -7.f);
  // The simulated arm answers six torques, 1.5 through 6.5, and the seventh slot keeps -7: the
  // getter writes only the count the arm sent.
  ASSERT_EQ(Ethernet_GetAngularTorqueCommand(out), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 1.5f + float(i));
  EXPECT_EQ(out[6], -7.f);
  ASSERT_EQ(Ethernet_GetAngularTorqueGravityEstimation(out), 1);
  // The gravity estimation getter reads its own reply; only its first value, -2.5, is checked.
  EXPECT_EQ(out[0], -2.5f);

  // Each reply leads with the count as a float, then `floats` values of 100.
  struct Reply {
    const char* name;
    float count;
    int floats;
    int rc;
  } replies[] = {
      {"zero count", 0.f, 7, 1},
      {"more than the caller holds", 9.f, 9, 2100},
      {"huge count, short reply", 1e9f, 2, 2100},
      {"more than the reply holds", 7.f, 3, 2100},
      {"negative", -1.f, 7, 2100},
      {"not a number", kNaN, 7, 2100},
  };
  // Only the zero count succeeds, and it writes nothing; a count too large for the caller, larger
  // than the reply, negative or NaN answers 2100.
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.name);
    const float count = r.count;
    const int floats = r.floats;
    // The handler captures the row's count and number of values by value.
    Override(USB_COMMAND_GETANGULARTORQUECOMMAND, [count, floats](sim::ArmState&, const Packet&) {
      std::vector<uint8_t> b;
      sim::PutF32(b, count);
      for (int i = 0; i < floats; ++i) sim::PutF32(b, 100.f);
      return b;
    });
    // Refilled before each row so a write by the previous row cannot hide one by this row.
    std::fill(out, out + 8, -7.f);
    EXPECT_EQ(Ethernet_GetAngularTorqueCommand(out), r.rc);
    // All eight entries are checked after every row, the successful zero-count one included.
    for (float f : out) EXPECT_EQ(f, -7.f);
  }
}

}  // namespace
