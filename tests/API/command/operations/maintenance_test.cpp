// Maintenance settings through armctl_net.so: the exact payload of every
// setter, the read-backs, and the argument checks.
#include <limits>

#include "ConfigFixture.h"

namespace {

using cfgtest::ConfigArmTest;
using cfgtest::Floats;
using namespace Ethernet;

// Keeps only the low 8 bits of each int, so expected bytes such as 0xFF or 0xC0 can be written as
// plain numbers.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int b : v) out.push_back(static_cast<uint8_t>(b));
  return out;
}
// Joins two byte images, for payloads made of an int32 header followed by floats.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConfigArmTest, EverySetterSendsItsExactPayload) {
  Start();
  std::vector<float> dev(14);
  // Fourteen distinct values, -3.5 to 9.5 in steps of 1, so a swapped or dropped element would
  // change the payload.
  for (int k = 0; k < 14; ++k) dev[k] = float(k) - 3.5f;
  std::vector<uint8_t> devBytes;
  for (float f : dev) sim::PutF32(devBytes, f);
  // The payloads below show the value travelling as a truncated int32 after a status word: 2.9
  // becomes 2, and -2.9 becomes -2 (FE FF FF FF).
  float spasm = 2.9f, spasmNeg = -2.9f;

  struct Row {
    const char* name;
    // A plain function pointer, so each row's lambda must be captureless. The vector and the two
    // spasm values therefore reach it through arguments.
    int (*call)(std::vector<float>&, float*, float*);
    int command;
    std::vector<uint8_t> payload;
  };
  // Worked encodings: -1 as int32 is FF FF FF FF; 1.5f is 0x3FC00000, sent low byte first as 00 00
  // C0 3F; ROBOT_CONFIG_GENERIC_ROBOT travels as 4.
  const Row rows[] = {
      {"SetActuatorAddress", [](std::vector<float>&, float*, float*) { return Ethernet_SetActuatorAddress(3, 16); },
       USB_COMMAND_SETACTUATORADDRESS, Bytes({3, 0, 0, 0, 16, 0, 0, 0})},
      {"SetFrameType", [](std::vector<float>&, float*, float*) { return Ethernet_SetFrameType(-1); },
       USB_COMMAND_SETFRAMETYPE, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"SetTorqueGain", [](std::vector<float>&, float*, float*) { return Ethernet_SetTorqueGain(2, 1.5f); },
       USB_COMMAND_SETGAINTORQUE, Bytes({2, 0, 0, 0, 0, 0, 0xC0, 0x3F})},
      {"SetJointZero", [](std::vector<float>&, float*, float*) { return Ethernet_SetJointZero(17); },
       USB_COMMAND_SETJOINTZERO, Bytes({17, 0, 0, 0})},
      {"SetTorqueZero", [](std::vector<float>&, float*, float*) { return Ethernet_SetTorqueZero(18); },
       USB_COMMAND_SETZEROTORQUE, Bytes({18, 0, 0, 0})},
      {"SetActuatorPID",
       [](std::vector<float>&, float*, float*) { return Ethernet_SetActuatorPID(19, 1.f, 2.f, -3.f); },
       USB_COMMAND_SETACTUATORPID, Cat(Bytes({19, 0, 0, 0}), Floats({1.f, 2.f, -3.f}))},
      {"SetActuatorPIDFilter",
       [](std::vector<float>&, float*, float*) { return Ethernet_SetActuatorPIDFilter(20, 0.5f, 0.25f, 0.125f); },
       USB_COMMAND_SETACTUATORPIDFILTER, Cat(Bytes({20, 0, 0, 0}), Floats({0.5f, 0.25f, 0.125f}))},
      {"SetRobotConfiguration",
       [](std::vector<float>&, float*, float*) { return Ethernet_SetRobotConfiguration(ROBOT_CONFIG_GENERIC_ROBOT); },
       USB_COMMAND_SETROBOTCONFIGURATION, Bytes({4, 0, 0, 0})},
      {"SetDevValue", [](std::vector<float>& d, float*, float*) { return Ethernet_SetDevValue(d); },
       USB_COMMAND_SETDEVVALUE, devBytes},
      {"SetSpasmFilterValues",
       [](std::vector<float>&, float* v, float*) { return Ethernet_SetSpasmFilterValues(v, 1); },
       USB_COMMAND_SETSPASMFILTERVALUE, Bytes({1, 0, 0, 0, 2, 0, 0, 0})},
      {"SetSpasmFilterValues negative",
       [](std::vector<float>&, float*, float* v) { return Ethernet_SetSpasmFilterValues(v, 0); },
       USB_COMMAND_SETSPASMFILTERVALUE, Bytes({0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
      {"SetEndEffectorOffset",
       [](std::vector<float>&, float*, float*) { return Ethernet_SetEndEffectorOffset(1, 0.f, 0.f, 0.f); },
       USB_COMMAND_SETENDEFFECTOROFFSET, Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    model.ClearLog(0);
    // Each call must succeed, send exactly one request of its command, and leave the expected
    // bytes stored on the arm.
    ASSERT_EQ(r.call(dev, &spasm, &spasmNeg), 1);
    const auto sent = Sent(r.command);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].totalDataSize, int(r.payload.size()));
    EXPECT_EQ(Stored(r.command), r.payload);
  }
}

TEST_F(ConfigArmTest, ReadBacksReturnWhatWasSet) {
  Start();
  std::vector<float> dev(14);
  for (int k = 0; k < 14; ++k) dev[k] = 0.5f * float(k);
  ASSERT_EQ(Ethernet_SetDevValue(dev), 1);
  std::vector<float> shortVec(3, -1.f), longVec(16, -1.f);
  // A 3-element vector is grown to the 14 values and equals what was set. The 16-element vector
  // below keeps its elements 14 and 15, so only 14 are written.
  ASSERT_EQ(Ethernet_GetDevValue(shortVec), 1);
  EXPECT_EQ(shortVec, dev);  // grown to 14, never written past
  ASSERT_EQ(Ethernet_GetDevValue(longVec), 1);
  // 0.5 × 13 = 6.5.
  EXPECT_EQ(longVec[13], 6.5f);
  EXPECT_EQ(longVec[14], -1.f);

  // A whole number survives the integer conversion unchanged. The status set to 1 is read back
  // alongside the value.
  float v = 7.0f;
  ASSERT_EQ(Ethernet_SetSpasmFilterValues(&v, 1), 1);
  float back = 0.f;
  int status = 0;
  ASSERT_EQ(Ethernet_GetSpasmFilterValues(&back, status), 1);
  EXPECT_EQ(back, 7.0f);
  EXPECT_EQ(status, 1);

  // The offset's status and three floats come back exactly as set.
  ASSERT_EQ(Ethernet_SetEndEffectorOffset(3, 0.1f, -0.2f, 0.3f), 1);
  unsigned int s = 0;
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(Ethernet_GetEndEffectorOffset(s, x, y, z), 1);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(x, 0.1f);
  EXPECT_EQ(y, -0.2f);
  EXPECT_EQ(z, 0.3f);
}

// Arguments that cannot travel are refused before anything else, so the
// answer is the same before and after initialisation.
void ExpectArgumentChecks() {
  // Only exactly 14 values are accepted: 13, 15 and 0 are refused.
  for (std::size_t n : {13u, 15u, 0u}) EXPECT_EQ(Ethernet_SetDevValue(std::vector<float>(n, 1.f)), 2100) << n;
  // Values with no int32 form are refused: NaN, infinity, 2147483648 (one past INT32_MAX), and
  // -3e9 (below INT32_MIN).
  for (float bad :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 2147483648.0f, -3.0e9f}) {
    EXPECT_EQ(Ethernet_SetSpasmFilterValues(&bad, 1), 2100) << bad;
  }
  EXPECT_EQ(Ethernet_SetSpasmFilterValues(nullptr, 1), 2100);
}

TEST_F(ConfigArmTest, InvalidArgumentsAreRefusedAndNothingSent) {
  Start();
  ExpectArgumentChecks();
  // None of the refused arguments reached the arm.
  EXPECT_TRUE(model.Log(0).empty());
}

TEST(MaintenanceNotInitialised, ChecksComeFirstThenTheInitialisedTest) {
  ExpectArgumentChecks();
  // Once the arguments pass, a valid call without initialisation answers 2101, except the spasm
  // setter below, which answers 1010.
  EXPECT_EQ(Ethernet_SetDevValue(std::vector<float>(14, 1.f)), 2101);
  float v = 2.9f;
  EXPECT_EQ(Ethernet_SetSpasmFilterValues(&v, 1), 1010);
  EXPECT_EQ(Ethernet_SetEndEffectorOffset(1, 0, 0, 0), 2101);
  EXPECT_EQ(Ethernet_SetTorqueGain(2, 1.5f), 2101);
  std::vector<float> kept(14, 4.f);
  EXPECT_EQ(Ethernet_GetDevValue(kept), 2101);
  // A failed read leaves the caller's vector as it was.
  EXPECT_EQ(kept, std::vector<float>(14, 4.f));
}

}  // namespace
