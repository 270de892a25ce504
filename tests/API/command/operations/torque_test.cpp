// Torque-control and gravity-model settings through armctl_net.so: one row
// per setter with its boundary values, the payload the arm receives, and the
// getters' handling of the count the arm sends.
#include <cmath>
#include <limits>

#include "ConfigFixture.h"

namespace {

using cfgtest::ConfigArmTest;
using cfgtest::Floats;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTinyNeg = -std::numeric_limits<float>::denorm_min();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();
const float kAbove50 = std::nextafter(50.0f, kInf);     // 50.000004
const float kAbove25 = std::nextafter(25.0f, kInf);     // 25.000002
const float kBelow1000 = std::nextafter(1000.0f, 0.f);  // 999.99994

enum class Values { Actuators, ActuatorsAndFingers, Six, Fixed };

struct ArraySetter {
  const char* name;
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
  {"SendAngularTorqueCommand", Ethernet_SendAngularTorqueCommand, 1000, Values::ActuatorsAndFingers, 0, true, -1e30f, 1e30f, {}},
  {"SendCartesianForceCommand", Ethernet_SendCartesianForceCommand, 1001, Values::Six, 0, true, -3e38f, 3e38f, {}},
  {"SetTorqueActuatorGain", Ethernet_SetTorqueActuatorGain, 1002, Values::Actuators, 0, true, -0.0f, 50.0f, {kAbove50, kTinyNeg}},
  {"SetTorqueActuatorDamping", Ethernet_SetTorqueActuatorDamping, 1003, Values::Actuators, 0, true, 0.0f, 25.0f, {kAbove25, kTinyNeg}},
  {"SetTorqueCommandMax", Ethernet_SetTorqueCommandMax, 1005, Values::Actuators, 0, true, -0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueGainMax", Ethernet_SetTorqueGainMax, 1007, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueRateLimiter", Ethernet_SetTorqueRateLimiter, 1008, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedCurrent", Ethernet_SetTorqueFeedCurrent, 1009, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedVelocity", Ethernet_SetTorqueFeedVelocity, 1010, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitDampingGain", Ethernet_SetTorquePositionLimitDampingGain, 1011, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitDampingMax", Ethernet_SetTorquePositionLimitDampingMax, 1012, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitRepulsGain", Ethernet_SetTorquePositionLimitRepulsGain, 1013, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorquePositionLimitRepulsMax", Ethernet_SetTorquePositionLimitRepulsMax, 1014, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFilterVelocity", Ethernet_SetTorqueFilterVelocity, 1015, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterMeasuredTorque", Ethernet_SetTorqueFilterMeasuredTorque, 1016, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterError", Ethernet_SetTorqueFilterError, 1017, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetTorqueFilterControlEffort", Ethernet_SetTorqueFilterControlEffort, 1018, Values::Actuators, 0, true, 0.0f, kBelow1000, {1000.0f, kTinyNeg}},
  {"SetActuatorMaxVelocity", Ethernet_SetActuatorMaxVelocity, 119, Values::ActuatorsAndFingers, 0, true, kTiny, 3e38f, {0.0f, -0.0f}},
  {"SetSwitchThreshold", Ethernet_SetSwitchThreshold, 1025, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetPositionLimitDistance", Ethernet_SetPositionLimitDistance, 1026, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueVelocityLimitFilter", Ethernet_SetTorqueVelocityLimitFilter, 1031, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedFilter", Ethernet_SetTorqueFeedFilter, 1032, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueStaticFriction", Ethernet_SetTorqueStaticFriction, 1033, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueErrorDeadband", Ethernet_SetTorqueErrorDeadband, 1034, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueBrake", Ethernet_SetTorqueBrake, 1035, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueInactivityTimeActuator", Ethernet_SetTorqueInactivityTimeActuator, 1036, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueDampingMax", Ethernet_SetTorqueDampingMax, 1037, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedVelocityUnderGain", Ethernet_SetTorqueFeedVelocityUnderGain, 1038, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueFeedCurrentVoltage", Ethernet_SetTorqueFeedCurrentVoltage, 1039, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueStaticFrictionMax", Ethernet_SetTorqueStaticFrictionMax, 1040, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetTorqueErrorResend", Ethernet_SetTorqueErrorResend, 1041, Values::Actuators, 0, true, 0.0f, 3e38f, {kTinyNeg}},
  {"SetGravityVector", Ethernet_SetGravityVector, 1020, Values::Fixed, 3, false, -9.81f, 3e38f, {}},
  {"SetGravityOptimalZParam", Ethernet_SetGravityOptimalZParam, 1021, Values::Fixed, 42, false, -3e38f, 3e38f, {}},
  {"SetGravityManualInputParam", Ethernet_SetGravityManualInputParam, 1022, Values::Fixed, 42, false, -1.0f, 1e20f, {}},
  {"SetGravityPayload", Ethernet_SetGravityPayload, 1028, Values::Fixed, 4, false, 0.0f, 1e20f, {}},
  {"SetDefaultGravityParam", Ethernet_SetDefaultGravityParam, 67, Values::Fixed, 42, false, -5.0f, 5.0f, {}},
};
// clang-format on

int CountFor(const ArraySetter& s, int n) {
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
  return 0;
}

// A valid array of `count` values (both edges of the range) followed by
// values that are not finite: the setter must read exactly `count`.
std::vector<float> ValidArray(const ArraySetter& s, int count) {
  std::vector<float> v(64, kNaN);
  for (int i = 0; i < count; ++i) v[i] = i % 2 ? s.high : s.low;
  return v;
}

class TorqueSetters : public ConfigArmTest, public ::testing::WithParamInterface<int> {};

TEST_P(TorqueSetters, BoundaryAcceptedAndSentBeyondRefused) {
  Start(GetParam());
  const int n = GetParam() == 8 ? 7 : 6;
  for (const ArraySetter& s : kSetters) {
    SCOPED_TRACE(s.name);
    const int count = CountFor(s, n);
    std::vector<float> v = ValidArray(s, count);
    ASSERT_EQ(s.fn(v.data()), 1);
    ASSERT_EQ(Sent(s.command).size(), 1u);
    std::vector<uint8_t> expected;
    if (s.header) expected = {uint8_t(n), 0, 3, 0};
    for (int i = 0; i < count; ++i) sim::PutF32(expected, v[i]);
    EXPECT_EQ(Stored(s.command), expected);
    EXPECT_EQ(Sent(s.command)[0].totalDataSize, int(expected.size()));

    // Each bad value at the last index, or an infinity first: 2100, nothing sent.
    std::vector<std::pair<int, float>> bad;
    for (float b : s.beyond) bad.push_back({count - 1, b});
    bad.push_back({count - 1, kNaN});
    bad.push_back({0, kInf});
    bad.push_back({count / 2, -kInf});
    for (auto [at, value] : bad) {
      std::vector<float> w = ValidArray(s, count);
      w[at] = value;
      EXPECT_EQ(s.fn(w.data()), 2100) << "value " << value << " at " << at;
    }
    EXPECT_EQ(Sent(s.command).size(), 1u);
    EXPECT_EQ(s.fn(nullptr), 2100);
  }
}

INSTANTIATE_TEST_SUITE_P(TorqueArms, TorqueSetters, ::testing::Values(7, 8));

TEST(TorqueNotInitialised, InvalidAnswers2100ValidAnswers2101) {
  for (const ArraySetter& s : kSetters) {
    SCOPED_TRACE(s.name);
    const int count = CountFor(s, 6);  // no arm: the six-actuator rule
    std::vector<float> v = ValidArray(s, count);
    EXPECT_EQ(s.fn(v.data()), 2101);
    v[count - 1] = kNaN;
    EXPECT_EQ(s.fn(v.data()), 2100);
  }
  EXPECT_EQ(Ethernet_SetTorqueVibrationController(2.0f), 2100);
  EXPECT_EQ(Ethernet_SetTorqueVibrationController(0.5f), 2101);
  EXPECT_EQ(Ethernet_SetTorqueInactivityType(-1), 2100);
  EXPECT_EQ(Ethernet_SetTorqueInactivityType(0), 2101);
  EXPECT_EQ(Ethernet_SetGravityType(OPTIMAL), 2101);
  float out[7] = {};
  EXPECT_EQ(Ethernet_GetAngularTorqueCommand(out), 2101);
}

TEST_F(ConfigArmTest, ScalarSettingsSendFourBytes) {
  Start();
  struct Row {
    const char* name;
    int (*call)();
    int rc;
    int command;
    std::vector<uint8_t> payload;  // when sent
  };
  const Row rows[] = {
      {"SwitchTrajectoryTorque", [] { return Ethernet_SwitchTrajectoryTorque(TORQUE); }, 1, 1004, {1, 0, 0, 0}},
      {"SetTorqueControlType", [] { return Ethernet_SetTorqueControlType(IMPEDANCECARTESIAN); }, 1, 1027, {2, 0, 0, 0}},
      {"SetTorqueRobotProtection",
       [] { return Ethernet_SetTorqueRobotProtection(-5); },
       1,
       1030,
       {0xFB, 0xFF, 0xFF, 0xFF}},
      {"SetTorqueSafetyFactor NaN", [] { return Ethernet_SetTorqueSafetyFactor(kNaN); }, 1, 1006, Floats({kNaN})},
      {"SetTorqueSafetyFactor inf", [] { return Ethernet_SetTorqueSafetyFactor(kInf); }, 1, 1006, Floats({kInf})},
      {"SetTorqueVibrationController 0", [] { return Ethernet_SetTorqueVibrationController(0.0f); }, 1, 1029,
       Floats({0.0f})},
      {"SetTorqueVibrationController 1", [] { return Ethernet_SetTorqueVibrationController(1.0f); }, 1, 1029,
       Floats({1.0f})},
      {"SetTorqueVibrationController above",
       [] { return Ethernet_SetTorqueVibrationController(std::nextafter(1.0f, 2.0f)); },
       2100,
       1029,
       {}},
      {"SetTorqueVibrationController -0.5",
       [] { return Ethernet_SetTorqueVibrationController(-0.5f); },
       2100,
       1029,
       {}},
      {"SetTorqueVibrationController NaN", [] { return Ethernet_SetTorqueVibrationController(kNaN); }, 2100, 1029, {}},
      {"SetTorqueInactivityTimeMainController 0",
       [] { return Ethernet_SetTorqueInactivityTimeMainController(0); },
       1,
       1042,
       {0, 0, 0, 0}},
      {"SetTorqueInactivityTimeMainController -1",
       [] { return Ethernet_SetTorqueInactivityTimeMainController(-1); },
       2100,
       1042,
       {}},
      {"SetTorqueInactivityType 0", [] { return Ethernet_SetTorqueInactivityType(0); }, 1, 1044, {0, 0, 0, 0}},
      {"SetTorqueInactivityType -1", [] { return Ethernet_SetTorqueInactivityType(-1); }, 2100, 1044, {}},
      {"SetGravityType 7", [] { return Ethernet_SetGravityType(static_cast<GRAVITY_TYPE>(7)); }, 1, 1019, {7, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    model.ClearLog(0);
    EXPECT_EQ(r.call(), r.rc);
    const auto sent = Sent(r.command);
    if (r.rc != 1) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Stored(r.command), r.payload);
  }
}

TEST_F(ConfigArmTest, TorqueGettersWriteOnlyWhatFitsAndWhatCame) {
  Start();
  float out[8];
  std::fill(out, out + 8, -7.f);
  ASSERT_EQ(Ethernet_GetAngularTorqueCommand(out), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], 1.5f + float(i));
  EXPECT_EQ(out[6], -7.f);
  ASSERT_EQ(Ethernet_GetAngularTorqueGravityEstimation(out), 1);
  EXPECT_EQ(out[0], -2.5f);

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
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.name);
    const float count = r.count;
    const int floats = r.floats;
    Override(1023, [count, floats](sim::ArmState&, const Packet&) {
      std::vector<uint8_t> b;
      sim::PutF32(b, count);
      for (int i = 0; i < floats; ++i) sim::PutF32(b, 100.f);
      return b;
    });
    std::fill(out, out + 8, -7.f);
    EXPECT_EQ(Ethernet_GetAngularTorqueCommand(out), r.rc);
    for (float f : out) EXPECT_EQ(f, -7.f);
  }
}

}  // namespace
