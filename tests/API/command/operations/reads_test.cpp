// State reads and peripherals end to end: armctl_net.so against the
// simulated arm over loopback UDP.
#include <cstring>
#include <functional>
#include <string>

#include "ArmFixture.h"
#include "MotionCodec.h"
#include "PositionCodec.h"
#include "TestBytes.h"

using armtest::OffsetFloats;
using namespace Ethernet;

namespace {

// One read: which command it must send, the reply it gets, and the record it
// must produce (the decoder applied to the same reply for the expected joint
// count), all compared as raw record bytes. Records start filled with a
// sentinel so fields the layout does not carry must keep it.
struct ReadCase {
  // Shown by SCOPED_TRACE and matched as a string: the tests single out "PeripheralInventory" by
  // this name.
  std::string name;
  // The command the read must send, and the one whose simulated reply is replaced with the test's
  // bytes.
  int command;
  std::size_t replySize;  // six-actuator layout; seven adds extra7
  // Bytes the seven-actuator layout adds. Zero means the layout does not depend on the joint
  // count, and then the test of the other layout is skipped.
  std::size_t extra7;
  // Size of the output buffer handed to both call and decode, so the two records can be compared
  // byte for byte.
  std::size_t recordSize;
  // Runs the library read on the raw buffer and returns its code.
  std::function<int(void*)> call;
  // Decodes a reply into a second buffer for a given joint count. This is how the expected record
  // is built, and the test also uses it with the wrong count.
  std::function<int(const ByteBuffer&, void*, int actuators)> decode;
};

// Erases the record type: the buffer is passed as void* and cast back to T. recordSize is
// sizeof(T), so the library and the decoder write the same span.
template <class T>
ReadCase Read(std::string name, int command, std::size_t size, std::size_t extra7, int (*op)(T&),
              std::function<int(int&, const ByteBuffer&, T&, int)> dec) {
  return {name,
          command,
          size,
          extra7,
          sizeof(T),
          [op](void* r) { return op(*static_cast<T*>(r)); },
          [dec](const ByteBuffer& b, void* r, int a) {
            // A new cursor at byte 0 on every call, because each ReadCase's decoder runs more than
            // once on the same reply.
            int i = 0;
            return dec(i, b, *static_cast<T*>(r), a);
          }};
}

// Wraps a decoder that takes no joint count so it fits the four-argument form. The count is
// dropped, which suits the entries whose extra7 is 0.
template <class T>
std::function<int(int&, const ByteBuffer&, T&, int)> Fixed(int (*dec)(int&, const ByteBuffer&, T&)) {
  return [dec](int& i, const ByteBuffer& b, T& r, int) { return dec(i, b, r); };
}

// Builds a new list on every call. Each test walks it in order and fills the buffers itself.
std::vector<ReadCase> ReadCases() {
  using namespace Ethernet;
  std::vector<ReadCase> c = {
      Read<AngularPosition>("AngularPosition", USB_COMMAND_GETANGULARPOSITION, 36, 4, Ethernet_GetAngularPosition,
                            DeserializeAngularPosition),
      Read<AngularPosition>("AngularCommand", USB_COMMAND_GETANGULARCOMMAND, 36, 4, Ethernet_GetAngularCommand,
                            DeserializeAngularPosition),
      Read<AngularPosition>("AngularCurrentMotor", USB_COMMAND_GETANGULARCURRENTMOTOR, 36, 4,
                            Ethernet_GetAngularCurrentMotor, DeserializeAngularPosition),
      Read<AngularPosition>("AngularVelocity", USB_COMMAND_GETANGULARVELOCITY, 36, 4, Ethernet_GetAngularVelocity,
                            DeserializeAngularPosition),
      Read<AngularPosition>("AngularForce", USB_COMMAND_GETANGULARFORCE, 36, 4, Ethernet_GetAngularForce,
                            DeserializeAngularPosition),
      Read<AngularPosition>("AngularForceGravityFree", USB_COMMAND_GETANGULARFORCEGRAVITYFREE, 36, 4,
                            Ethernet_GetAngularForceGravityFree, DeserializeAngularPosition),
      Read<AngularPosition>("AngularCurrent", USB_COMMAND_GETANGULARCURRENT, 36, 4, Ethernet_GetAngularCurrent,
                            DeserializeAngularPosition),
      Read<CartesianPosition>("CartesianPosition", USB_COMMAND_GETCARTESIANPOSITION, 36, 0,
                              Ethernet_GetCartesianPosition, Fixed(DeserializeCartesianPosition)),
      Read<CartesianPosition>("CartesianCommand", USB_COMMAND_GETCARTESIANCOMMAND, 36, 0, Ethernet_GetCartesianCommand,
                              Fixed(DeserializeCartesianPosition)),
      Read<CartesianPosition>("CartesianForce", USB_COMMAND_GETCARTESIANFORCE, 36, 0, Ethernet_GetCartesianForce,
                              Fixed(DeserializeCartesianPosition)),
      Read<AngularAcceleration>("ActuatorAcceleration", USB_COMMAND_GETACTUATORACCELERATION, 72, 12,
                                Ethernet_GetActuatorAcceleration, DeserializeActuatorAcceleration),
      Read<SensorsInfo>("SensorsInfo", USB_COMMAND_GETSENSORSINFO, 56, 4, Ethernet_GetSensorsInfo,
                        DeserializeSensorsInfo),
      Read<ForcesInfo>("ForcesInfo", USB_COMMAND_GETALLFORCESINFO, 48, 4, Ethernet_GetForcesInfo,
                       DeserializeForcesInfo),
      Read<SingularityVector>("SingularityVector", USB_COMMAND_GETSINGULARITYVECTOR, 56, 0,
                              Ethernet_GetSingularityVector, Fixed(DeserializeSingularityVector)),
      Read<TrajectoryFIFO>("GlobalTrajectoryInfo", USB_COMMAND_GETGLOBALTRAJECTORYINFO, 12, 0,
                           Ethernet_GetGlobalTrajectoryInfo, Fixed(DeserializeGlobalTrajectory)),
      Read<QuickStatus>("QuickStatus", USB_COMMAND_GETQUICKSTATUS, 15, 0, Ethernet_GetQuickStatus,
                        Fixed(DeserializeQuickStatus)),
      Read<TrajectoryPoint>("ActualTrajectoryInfo", USB_COMMAND_GETACTUALTRAJECTORY, 148, 8,
                            Ethernet_GetActualTrajectoryInfo, DeserializeTrajectoryPoint),
      Read<JoystickCommand>("JoystickValue", USB_COMMAND_GETJOYSTICKVALUE, 56, 0, Ethernet_GetJoystickValue,
                            Fixed(DeserializeJoystickCommand)),
      Read<Gripper>("GripperStatus", USB_COMMAND_GETGRIPPERSTATUS, 416, 0, Ethernet_GetGripperStatus,
                    Fixed(DeserializeGripper)),
      Read<int>("ControlType", USB_COMMAND_GETCONTROLTYPE, 4, 0, Ethernet_GetControlType, Fixed(DeserializeInt)),
      Read<int>("TrajectoryTorqueMode", USB_COMMAND_GETTRAJECTORYTORQUEMODE, 4, 0, Ethernet_GetTrajectoryTorqueMode,
                Fixed(DeserializeInt)),
      Read<unsigned int>("ValidateCartesianTransition", USB_COMMAND_VALIDATECARTESIANTRANSITION, 4, 0,
                         Ethernet_ValidateCartesianTransition, Fixed(DeserializeCartesianValidation)),
  };
  // Array outputs.
  c.push_back({"PositionCurrentActuators", USB_COMMAND_GETPOSITIONCURRENTACTUATOR, 48, 8, 14 * sizeof(float),
               [](void* r) { return Ethernet_GetPositionCurrentActuators(static_cast<float*>(r)); },
               [](const ByteBuffer& b, void* r, int a) {
                 // The output is a plain float array. Its recordSize of 14 floats holds the
                 // seven-actuator reply of 48 + 8 bytes.
                 int i = 0;
                 return DeserializePositionCurrentActuators(i, b, static_cast<float*>(r), a);
               }});
  // The decoder takes no joint count, and the third lambda argument is ignored.
  c.push_back({"CodeVersion", USB_COMMAND_GETCODEVERSION, 56, 0, CODE_VERSION_COUNT * sizeof(int),
               [](void* r) { return Ethernet_GetCodeVersion(static_cast<int*>(r)); },
               [](const ByteBuffer& b, void* r, int) {
                 int i = 0;
                 return DeserializeCodeVersion(i, b, static_cast<int*>(r));
               }});
  // Two outputs share one 13-float buffer: the first starts at float 0 and the second at float 6.
  // Call and decode split it the same way, so their records compare.
  c.push_back({"CommandVelocity", USB_COMMAND_GETCOMMANDVELOCITY, 52, 0, 13 * sizeof(float),
               [](void* r) {
                 // The library writes the first output at f and the second at f + 6.
                 float* f = static_cast<float*>(r);
                 return Ethernet_GetCommandVelocity(f, f + 6);
               },
               [](const ByteBuffer& b, void* r, int) {
                 int i = 0;
                 float* f = static_cast<float*>(r);
                 return DeserializeCommandVelocity(i, b, f, f + 6);
               }});
  // The record spans MAX_INVENTORY entries. The other tests treat this case apart, because the
  // library presets the entries on its own.
  c.push_back({"PeripheralInventory", USB_COMMAND_GETPERIPHERALINVENTORY, 300, 0,
               MAX_INVENTORY * sizeof(PeripheralInfo),
               [](void* r) { return Ethernet_GetPeripheralInventory(static_cast<PeripheralInfo*>(r)); },
               [](const ByteBuffer& b, void* r, int) {
                 int i = 0;
                 return DeserializePeripheralInventory(i, b, static_cast<PeripheralInfo*>(r));
               }});
  return c;
}

// The sentinel byte that fills every record before a read. Any byte still holding it was not
// written.
constexpr unsigned char kFill = 0xA5;

// The parameter is the robot type given to StartArm.
class MotionReads : public MotionArm, public ::testing::WithParamInterface<int> {};

}  // namespace

// Every read sends its own command as a get request and fills its record by
// the layout of the active arm.
TEST_P(MotionReads, EachOperationSendsItsCommandAndDecodesItsLayout) {
  const int robotType = GetParam();
  // Robot type 8 gives seven actuators and any other type six. The instantiated values 7 and 8
  // therefore cover 6 and 7.
  const int actuators = robotType == 8 ? 7 : 6;
  ASSERT_NO_FATAL_FAILURE(StartArm(robotType, true));
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    // The reply has the exact length of the active layout. For AngularPosition on type 8 that is
    // 36 + 4 = 40 bytes.
    const std::vector<uint8_t> reply = OffsetFloats(c.replySize + (actuators == 7 ? c.extra7 : 0));
    Override(c.command, reply);
    // Empties the log so that the one request this read makes is all that is checked below.
    model.ClearLog(0);

    // Both records start as the same sentinel, so fields the layout leaves out compare equal.
    std::vector<unsigned char> got(c.recordSize, kFill), want(c.recordSize, kFill);
    ASSERT_EQ(c.call(got.data()), 1);
    ASSERT_EQ(c.decode(reply, want.data(), actuators), 1);
    EXPECT_EQ(got, want);
    // The joint count is that of the active arm: the other layout reads differently.
    if (c.extra7 > 0) {
      std::vector<unsigned char> other(c.recordSize, kFill);
      // 13 - actuators picks the other count: 6 gives 7 and 7 gives 6. The decoded record must
      // differ from what the library produced.
      c.decode(reply, other.data(), 13 - actuators);
      EXPECT_NE(got, other);
    }

    const auto log = model.Log(0);
    // A read makes exactly one request. The test expects it to carry a data size of 1.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command, c.command);
    EXPECT_EQ(log[0].totalDataSize, 1);
  }
}

// Robot types 7 and 8, which give the six-actuator and the seven-actuator layouts.
INSTANTIATE_TEST_SUITE_P(SixAndSevenActuators, MotionReads, ::testing::Values(7, 8));

// A reply one byte short of its layout answers 2100 and leaves the record as
// the caller passed it (the inventory reads as empty: its presets stand).
TEST_F(MotionArm, ShortRepliesAnswerInvalidParamAndWriteNothing) {
  ASSERT_NO_FATAL_FAILURE(StartArm(8, true));
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    // Type 8 has seven actuators, so the full length is replySize + extra7. One byte less must
    // fail the read.
    Override(c.command, OffsetFloats(c.replySize + c.extra7 - 1));
    std::vector<unsigned char> got(c.recordSize, kFill);
    EXPECT_EQ(c.call(got.data()), ERROR_INVALID_PARAM);
    // The inventory is left out of the check, because its presets replace the sentinel even on
    // failure.
    if (c.name != "PeripheralInventory") {
      EXPECT_EQ(got, std::vector<unsigned char>(c.recordSize, kFill));
    }
  }
}

// A refused first packet: the exchange's code, every output untouched; the
// inventory reads as "no device" in every entry.
TEST_F(MotionArm, RefusedReadsKeepTheCallersValues) {
  // Type 7, so the six-actuator layouts apply here.
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  sim::Faults refuse;
  refuse.refuse = true;
  // Only refuse is set, and every read below expects DYRA_NACK_FIRST.
  Faults(refuse);
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> got(c.recordSize, kFill);
    EXPECT_EQ(c.call(got.data()), DYRA_NACK_FIRST);
    // Whatever the caller passed, each entry reads back as the preset for "no device".
    if (c.name == "PeripheralInventory") {
      const auto* list = reinterpret_cast<const PeripheralInfo*>(got.data());
      for (int k = 0; k < MAX_INVENTORY; ++k) {
        EXPECT_EQ(list[k].Handle, 0xFFFFFFFFu);
        EXPECT_EQ(list[k].Type, 0u);
        EXPECT_EQ(list[k].Port, 0u);
        EXPECT_EQ(list[k].Address, 0xFFFFFFFFu);
        EXPECT_EQ(list[k].CodeVersion, 0xFFFFFFFFu);
      }
    } else {
      EXPECT_EQ(got, std::vector<unsigned char>(c.recordSize, kFill));
    }
  }
}

// Before initialisation nothing is sent: the joint-angle read answers 1010,
// the library version 1 with 5.2.0, everything else 2101 with its outputs
// untouched.
TEST(MotionNotInitialised, ReadsAnswerTheirCodesWithoutWriting) {
  // No fixture starts an arm here, so the library has not been initialised.
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> got(c.recordSize, kFill);
    // Only the joint-angle read answers ERROR_NOT_INITIALIZED. Every other read answers
    // ERROR_API_NOT_INITIALIZED.
    EXPECT_EQ(c.call(got.data()),
              c.command == USB_COMMAND_GETANGULARPOSITION ? ERROR_NOT_INITIALIZED : ERROR_API_NOT_INITIALIZED);
    EXPECT_EQ(got, std::vector<unsigned char>(c.recordSize, kFill));
  }
  float list[MAX_ACTUATORS + DYRA_FINGERS_COUNT] = {};
  EXPECT_EQ(Ethernet::Custom_GetActuatorsPosition(list), ERROR_API_NOT_INITIALIZED);
  int version[API_VERSION_COUNT] = {};
  // The library version is answered without initialisation and holds 5, 2, 0.
  EXPECT_EQ(Ethernet_GetAPIVersion(version), 1);
  EXPECT_EQ(version[0], 5);
  EXPECT_EQ(version[1], 2);
  EXPECT_EQ(version[2], 0);
}

// The actuator lists carry their own counts: at most the caller's ten floats
// and no more than the reply holds, or 2100 with nothing written. The
// velocity read asks for velocities (2004), not positions.
TEST_F(MotionArm, ActuatorListsBoundTheArmsCounts) {
  ASSERT_NO_FATAL_FAILURE(StartArm(8, true));
  // Builds a reply with four u16 header fields (1, 0, the actuator count, the finger count),
  // followed by floats valued 1.0 + i.
  auto reply = [](uint16_t actuators, uint16_t fingers, int floats) {
    ByteBuffer b;
    Ethernet::PutU16(b, 1);
    Ethernet::PutU16(b, 0);
    Ethernet::PutU16(b, actuators);
    Ethernet::PutU16(b, fingers);
    for (int i = 0; i < floats; ++i) Ethernet::PutFloat(b, 1.0f + i);
    return b;
  };
  struct Case {
    uint16_t actuators, fingers;
    // expect is the code the read must return. written is how many leading floats must hold the
    // reply's values.
    int floats, expect, written;
  };
  // Worked cases: 7+3 with 10 floats writes all 10. 6+3 with 9 writes 9. 0+0 succeeds and writes
  // nothing. 60000+60000 is far past the list, so 2100. 8+3 is eleven, one over ten, so 2100. 7+3
  // with only 4 floats means the reply is short, so 2100.
  const Case cases[] = {{7, 3, 10, 1, 10},           {6, 3, 9, 1, 9},     {0, 0, 0, 1, 0},
                        {60000, 60000, 40, 2100, 0}, {8, 3, 11, 2100, 0}, {7, 3, 4, 2100, 0}};
  for (int command : {USB_COMMAND_GET_ACTUATORS_POSITION, USB_COMMAND_GET_ACTUATORS_VELOCITY}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << command << ": " << c.actuators << "+" << c.fingers);
      Override(command, reply(c.actuators, c.fingers, c.floats));
      model.ClearLog(0);
      // Four spare floats past the caller's list, preset to -1, catch any write beyond its end.
      float list[MAX_ACTUATORS + DYRA_FINGERS_COUNT + 4];
      std::fill(std::begin(list), std::end(list), -1.0f);
      const int rc = command == USB_COMMAND_GET_ACTUATORS_POSITION ? Ethernet::Custom_GetActuatorsPosition(list)
                                                                   : Ethernet::Custom_GetActuatorsVelocity(list);
      EXPECT_EQ(rc, c.expect);
      for (int i = 0; i < static_cast<int>(std::size(list)); ++i)
        EXPECT_EQ(list[i], i < c.written ? 1.0f + i : -1.0f) << i;
      // Each call must send only the command of its own function, so the velocity read cannot fall
      // back to the position command.
      EXPECT_EQ(Commands(), std::vector<int>{command});
    }
  }
  float list[MAX_ACTUATORS + DYRA_FINGERS_COUNT];
  model.ClearLog(0);
  // Any command may be asked; a reply without the header is refused.
  EXPECT_EQ(Ethernet::Custom_GetStandardActuatorsInfo(list, USB_COMMAND_GET_ACTUATORS_TEMPERATURE),
            ERROR_INVALID_PARAM);
  // The one request carries the command the caller passed in.
  EXPECT_EQ(Commands(), std::vector<int>{USB_COMMAND_GET_ACTUATORS_TEMPERATURE});
}

// The simulated arm's own replies decode as they should for both arms, and
// what was set reads back.
TEST_F(MotionArm, SetThenGetRoundTrips) {
  ASSERT_NO_FATAL_FAILURE(StartArm(8, true));
  // Sends a joystick command with a negative button value and a fractional rotation, then reads
  // the same values back.
  JoystickCommand sent{};
  sent.ButtonValue[3] = -1;
  sent.Rotate = 0.75f;
  ASSERT_EQ(Ethernet_SendJoystickCommand(sent), 1);
  JoystickCommand back{};
  ASSERT_EQ(Ethernet_GetJoystickValue(back), 1);
  EXPECT_EQ(back.ButtonValue[3], -1);
  EXPECT_EQ(back.Rotate, 0.75f);

  // Starts at -1, so a read that writes nothing would show. Angular control reads 1 and cartesian
  // control reads 0.
  int control = -1;
  ASSERT_EQ(Ethernet_SetAngularControl(), 1);
  ASSERT_EQ(Ethernet_GetControlType(control), 1);
  EXPECT_EQ(control, 1);
  ASSERT_EQ(Ethernet_SetCartesianControl(), 1);
  ASSERT_EQ(Ethernet_GetControlType(control), 1);
  EXPECT_EQ(control, 0);

  // Sends an angular trajectory with limits. It is read back both as the angular command and as
  // the actual trajectory.
  TrajectoryPoint point;
  point.InitStruct();
  point.Position.Type = ANGULAR_POSITION;
  point.Position.Actuators = {10, 20, 30, 40, 50, 60, 70};
  point.LimitationsActive = 1;
  point.SynchroType = 4;
  point.Limitations.speedParameter2 = 12.5f;
  ASSERT_EQ(Ethernet_SendAdvanceTrajectory(point), 1);
  AngularPosition command;
  command.InitStruct();
  ASSERT_EQ(Ethernet_GetAngularCommand(command), 1);
  EXPECT_EQ(command.Actuators.Actuator7, 70.0f);
  TrajectoryPoint actual;
  actual.InitStruct();
  // SynchroType was sent as 4, but the expected value is still -3, so this read leaves the
  // caller's SynchroType in place.
  actual.SynchroType = -3;
  ASSERT_EQ(Ethernet_GetActualTrajectoryInfo(actual), 1);
  EXPECT_EQ(actual.Position.Type, ANGULAR_POSITION);
  EXPECT_EQ(actual.Position.Actuators.Actuator7, 70.0f);
  EXPECT_EQ(actual.LimitationsActive, 1);
  EXPECT_EQ(actual.SynchroType, -3);
  EXPECT_EQ(actual.Limitations.speedParameter2, 12.5f);

  PeripheralInfo inventory[MAX_INVENTORY];
  ASSERT_EQ(Ethernet_GetPeripheralInventory(inventory), 1);
  int fingers = 0;
  // Counts the entries of type 200 or 201. The simulated arm is expected to report three of them.
  for (const PeripheralInfo& p : inventory) fingers += p.Type == 200 || p.Type == 201;
  EXPECT_EQ(fingers, 3);
  Gripper gripper;
  ASSERT_EQ(Ethernet_GetGripperStatus(gripper), 1);
  EXPECT_EQ(std::string(gripper.Fingers[2].ID), "Finger3");
  float currents[POSITION_CURRENT_COUNT_7DOF];
  ASSERT_EQ(Ethernet_GetPositionCurrentActuators(currents), 1);
  // Index 6 reads 70, the seventh joint's angle from the trajectory sent above.
  EXPECT_EQ(currents[6], 70.0f);
  int code[CODE_VERSION_COUNT];
  ASSERT_EQ(Ethernet_GetCodeVersion(code), 1);
  // The code version read from the simulated arm is expected to be 5, 2, 3.
  EXPECT_EQ(code[0], 5);
  EXPECT_EQ(code[1], 2);
  EXPECT_EQ(code[2], 3);
}
