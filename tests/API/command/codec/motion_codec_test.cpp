// Byte layouts of the motion-state, position, joystick and peripheral codecs.
//
// Most decoding tests use a reply in which the float at offset k holds the
// value k: every field then reads back as its own offset, so a misplaced field
// shows at once. Fields the layout does not carry keep a sentinel.
#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "FingerDrive.h"
#include "MotionCodec.h"
#include "PositionCodec.h"
#include "TestBytes.h"

using namespace Ethernet;
using armtest::F32At;
using armtest::F64At;
using armtest::I32At;
using armtest::OffsetFloats;

namespace {

// Offsets in these replies are non-negative multiples of four, so no decoded field can hold this
// value; a field that still holds it was not written by the decoder.
constexpr float kSentinel = -7777.0f;

// Every float of the record holds kSentinel.
template <class T>
T SentinelFilled() {
  T t;
  // The record is treated as a run of floats, so integer and enum fields also get the sentinel's
  // bit pattern; the count truncates, so only whole four-byte slots are filled.
  float* f = reinterpret_cast<float*>(&t);
  for (std::size_t i = 0; i < sizeof(T) / sizeof(float); ++i) f[i] = kSentinel;
  return t;
}

}  // namespace

// ---- Motion-state decoders: offsets for six and seven actuators -------------------

TEST(MotionDecoders, AngularPositionLayouts) {
  // Sixty-four bytes cover the longest layout read here, forty bytes for seven actuators and three
  // fingers.
  const ByteBuffer reply = OffsetFloats(64);
  for (int actuators : {6, 7}) {
    SCOPED_TRACE(actuators);
    AngularPosition p = SentinelFilled<AngularPosition>();
    int index = 0;
    // The decoders report success as 1 and move the index past the bytes they consumed.
    ASSERT_EQ(DeserializeAngularPosition(index, reply, p, actuators), 1);
    const AngularInfo& a = p.Actuators;
    // The six actuator angles are consecutive floats at offsets 0 to 20 on both arm sizes.
    EXPECT_EQ((std::vector<float>{a.Actuator1, a.Actuator2, a.Actuator3, a.Actuator4, a.Actuator5, a.Actuator6}),
              (std::vector<float>{0, 4, 8, 12, 16, 20}));
    // The fingers follow the last actuator, at 24 after six actuators and at 28 after the seventh.
    const float f0 = actuators == 7 ? 28 : 24;
    // On the six-actuator arm Actuator7 is not written at all, so it keeps the sentinel instead of
    // being zeroed.
    EXPECT_EQ(a.Actuator7, actuators == 7 ? 24 : kSentinel);
    EXPECT_EQ((std::vector<float>{p.Fingers.Finger1, p.Fingers.Finger2, p.Fingers.Finger3}),
              (std::vector<float>{f0, f0 + 4, f0 + 8}));
    // The index ends just past Finger3: 24 + 12 = 36 for six actuators and 28 + 12 = 40 for seven.
    EXPECT_EQ(index, actuators == 7 ? 40 : 36);
  }
}

TEST(MotionDecoders, SensorsForcesAccelerationAndCurrentsLayouts) {
  // 128 bytes reach past the largest layout here, the 84-byte acceleration block.
  const ByteBuffer reply = OffsetFloats(128);
  for (int actuators : {6, 7}) {
    SCOPED_TRACE(actuators);
    const bool seven = actuators == 7;
    // The seventh actuator inserts one float, so every field after its slot sits four bytes later
    // on the larger arm.
    const float shift = seven ? 4 : 0;

    SensorsInfo s = SentinelFilled<SensorsInfo>();
    int index = 0;
    ASSERT_EQ(DeserializeSensorsInfo(index, reply, s, actuators), 1);
    // Voltage leads at 0 and AccelerationZ sits at 16, so five floats come before the first
    // actuator temperature at 20.
    EXPECT_EQ(s.Voltage, 0);
    EXPECT_EQ(s.AccelerationZ, 16);
    EXPECT_EQ(s.ActuatorTemp1, 20);
    EXPECT_EQ(s.ActuatorTemp6, 40);
    // Actuator temperatures run 20, 24 … 40 for six actuators; only the larger arm has a seventh
    // at 44, and on the six-actuator arm that slot holds FingerTemp1 instead.
    EXPECT_EQ(s.ActuatorTemp7, seven ? 44 : kSentinel);
    EXPECT_EQ(s.FingerTemp1, 44 + shift);
    EXPECT_EQ(s.FingerTemp3, 52 + shift);
    // Three finger temperatures end the block: 52 + 4 = 56 bytes, or 60 with the shift.
    EXPECT_EQ(index, seven ? 60 : 56);

    ForcesInfo f = SentinelFilled<ForcesInfo>();
    index = 0;
    ASSERT_EQ(DeserializeForcesInfo(index, reply, f, actuators), 1);
    // Forces start with the actuator values at 0 to 20, then six Cartesian values, X through
    // ThetaZ, at 24 to 44, or at 28 to 48 on the larger arm.
    EXPECT_EQ(f.Actuator6, 20);
    EXPECT_EQ(f.Actuator7, seven ? 24 : kSentinel);
    EXPECT_EQ(f.X, 24 + shift);
    EXPECT_EQ(f.ThetaX, 36 + shift);
    EXPECT_EQ(f.ThetaZ, 44 + shift);
    EXPECT_EQ(index, seven ? 52 : 48);

    AngularAcceleration a = SentinelFilled<AngularAcceleration>();
    index = 0;
    ASSERT_EQ(DeserializeActuatorAcceleration(index, reply, a, actuators), 1);
    // Acceleration holds three floats per actuator in X, Y, Z order, so actuator n's Y sits at
    // 12(n−1) + 4: 4 for the first, and Actuator6_Z lands at 12·5 + 8 = 68.
    EXPECT_EQ(a.Actuator1_Y, 4);
    EXPECT_EQ(a.Actuator6_Z, 68);
    EXPECT_EQ(a.Actuator7_X, seven ? 72 : kSentinel);
    EXPECT_EQ(a.Actuator7_Z, seven ? 80 : kSentinel);
    // Six actuators take 6 × 12 = 72 bytes and seven take 84; Actuator7's X and Z at 72 and 80
    // exist only on the larger arm.
    EXPECT_EQ(index, seven ? 84 : 72);

    // The array is sized for the seven-actuator arm. The six-actuator layout fills only the first
    // 12 slots (48 bytes) and leaves the rest at the sentinel, while the seven-actuator layout
    // reads 14 floats (56 bytes).
    float currents[POSITION_CURRENT_COUNT_7DOF];
    std::fill(std::begin(currents), std::end(currents), kSentinel);
    index = 0;
    ASSERT_EQ(DeserializePositionCurrentActuators(index, reply, currents, actuators), 1);
    for (int i = 0; i < POSITION_CURRENT_COUNT_7DOF; ++i)
      EXPECT_EQ(currents[i], (seven || i < 12) ? 4.0f * i : kSentinel) << i;
    EXPECT_EQ(index, seven ? 56 : 48);
  }
}

TEST(MotionDecoders, FixedLayoutsSkipTheirGaps) {
  const ByteBuffer reply = OffsetFloats(64);

  CartesianPosition c = SentinelFilled<CartesianPosition>();
  int index = 0;
  ASSERT_EQ(DeserializeCartesianPosition(index, reply, c), 1);
  // The six coordinates take 0 to 20 and the three fingers 24 to 32, with no gaps between them.
  EXPECT_EQ(c.Coordinates.ThetaZ, 20);
  EXPECT_EQ(c.Fingers.Finger3, 32);
  EXPECT_EQ(index, 36);

  SingularityVector s = SentinelFilled<SingularityVector>();
  index = 0;
  ASSERT_EQ(DeserializeSingularityVector(index, reply, s), 1);
  float four = 4.0f;
  int32_t fourBits;
  std::memcpy(&fourBits, &four, 4);
  EXPECT_EQ(s.OrientationSingularityCount, fourBits);  // an integer field: the raw bits of offset 4
  // Both distances are plain floats at 8 and 12.
  EXPECT_EQ(s.TranslationSingularityDistance, 8);
  EXPECT_EQ(s.OrientationSingularityDistance, 12);
  // RepulsionVector starts at 24, and its angular half starts at 44 rather than right after Z at
  // 32, so the float slots at 36 and 40 must not reach ThetaX.
  EXPECT_EQ(s.RepulsionVector.X, 24);
  EXPECT_EQ(s.RepulsionVector.Z, 32);
  EXPECT_EQ(s.RepulsionVector.ThetaX, 44);
  EXPECT_EQ(s.RepulsionVector.ThetaZ, 52);
  // The last read is ThetaZ at 52, so this layout is 56 bytes long.
  EXPECT_EQ(index, 56);

  ByteBuffer fifoBytes;
  // A count just below the 32-bit maximum shows that the field is read as a full unsigned 32-bit
  // value.
  PutU32(fifoBytes, 0xFFFFFFFEu);
  PutFloat(fifoBytes, 12.5f);
  PutU32(fifoBytes, 4000);
  TrajectoryFIFO fifo{};
  index = 0;
  ASSERT_EQ(DeserializeGlobalTrajectory(index, fifoBytes, fifo), 1);
  EXPECT_EQ(fifo.TrajectoryCount, 0xFFFFFFFEu);
  EXPECT_EQ(fifo.UsedPercentage, 12.5f);
  EXPECT_EQ(fifo.MaxSize, 4000u);
  EXPECT_EQ(index, 12);
}

TEST(MotionDecoders, QuickStatusReadsAbsoluteBytesAndSkipsByteThree) {
  ByteBuffer reply;
  // Each status byte holds 0xA0 plus its position, so a field's value shows which byte it came
  // from.
  for (int i = 0; i < 15; ++i) reply.push_back(static_cast<unsigned char>(0xA0 + i));
  // Zero padding behind the fifteen status bytes gives the run that starts at index 100 a long
  // reply as well.
  reply.resize(1456, 0);
  for (int start : {0, 100}) {
    QuickStatus q{};
    int index = start;
    ASSERT_EQ(DeserializeQuickStatus(index, reply, q), 1);
    // The index stays where it was, and both starting points read the same bytes from the front of
    // the reply, so the status fields sit at fixed positions in the whole reply.
    EXPECT_EQ(index, start);
    // Finger1Status is byte 0 and Finger3Status byte 2; further on, RobotType is byte 12 and
    // TorqueSensorsStatus is byte 14, the last of the fifteen.
    EXPECT_EQ(q.Finger1Status, 0xA0);
    EXPECT_EQ(q.Finger3Status, 0xA2);
    EXPECT_EQ(q.RetractType, 0xA4);  // byte 3 never reaches the record
    EXPECT_EQ(q.RobotType, 0xAC);
    EXPECT_EQ(q.TorqueSensorsStatus, 0xAE);
  }
}

TEST(MotionDecoders, CommandVelocityScalesEveryValue) {
  ByteBuffer reply;
  // Thirteen floats, six Cartesian values then seven actuator values: 0.25, 0.5 … 3.25.
  for (int i = 0; i < 13; ++i) PutFloat(reply, 0.25f * (i + 1));
  float cart[CARTESIAN_SIZE];
  float ang[MAX_ACTUATORS];
  int index = 0;
  ASSERT_EQ(DeserializeCommandVelocity(index, reply, cart, ang), 1);
  // Each value is multiplied by 100. The first, 0.25, gives 25 and the sixth, 1.5, gives 150; the
  // seventh, 1.75, becomes ang[0] = 175, and the last, 3.25, gives 325.
  EXPECT_EQ(cart[0], 25.0f);
  EXPECT_EQ(cart[5], 150.0f);
  EXPECT_EQ(ang[0], 175.0f);
  EXPECT_EQ(ang[6], 325.0f);
}

TEST(MotionDecoders, CodeVersionSplitsEachWordIntoThreeBytes) {
  ByteBuffer reply;
  // Fourteen four-byte words make 56 bytes, and the release byte k tells the words apart.
  for (int k = 0; k < 14; ++k) {
    reply.push_back(static_cast<unsigned char>(k));  // release
    reply.push_back(0x03);                           // minor
    reply.push_back(0xFE);                           // major
    reply.push_back(0x77);                           // never read
  }
  int out[CODE_VERSION_COUNT] = {};
  int index = 0;
  ASSERT_EQ(DeserializeCodeVersion(index, reply, out), 1);
  for (int k = 0; k < 14; ++k) {
    // Each word yields three outputs in reverse byte order, major first; 0xFE comes back as 254,
    // so the bytes are read unsigned.
    EXPECT_EQ(out[3 * k], 0xFE);
    EXPECT_EQ(out[3 * k + 1], 3);
    EXPECT_EQ(out[3 * k + 2], k);
  }
}

// Every decoder: a negative index, an empty reply or a reply one byte short of
// its layout answers 2100, leaves the index alone and writes nothing.
TEST(MotionDecoders, RejectBadStartsAndShortRepliesWithoutWriting) {
  // Each case binds one decoder to a raw record buffer, so the same bad inputs and checks apply to
  // all seventeen decoders.
  struct Case {
    std::string name;
    std::size_t layout;  // bytes the decoder needs from index 0
    std::function<int(int&, const ByteBuffer&, unsigned char* record)> decode;
  };
  // The sizes follow the layouts checked elsewhere: 300 is fifteen 20-byte inventory entries, 416
  // is a 20-byte model plus three 132-byte finger blocks, and 56 is fourteen code-version words.
  const std::vector<Case> cases = {
      {"angular6", 36,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeAngularPosition(i, b, *reinterpret_cast<AngularPosition*>(r), 6);
       }},
      {"angular7", 40,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeAngularPosition(i, b, *reinterpret_cast<AngularPosition*>(r), 7);
       }},
      {"cartesian", 36,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeCartesianPosition(i, b, *reinterpret_cast<CartesianPosition*>(r));
       }},
      {"acceleration7", 84,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeActuatorAcceleration(i, b, *reinterpret_cast<AngularAcceleration*>(r), 7);
       }},
      {"sensors7", 60,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeSensorsInfo(i, b, *reinterpret_cast<SensorsInfo*>(r), 7);
       }},
      {"forces6", 48,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeForcesInfo(i, b, *reinterpret_cast<ForcesInfo*>(r), 6);
       }},
      {"currents7", 56,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializePositionCurrentActuators(i, b, reinterpret_cast<float*>(r), 7);
       }},
      {"singularity", 56,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeSingularityVector(i, b, *reinterpret_cast<SingularityVector*>(r));
       }},
      {"fifo", 12,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeGlobalTrajectory(i, b, *reinterpret_cast<TrajectoryFIFO*>(r));
       }},
      {"validation", 4,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeCartesianValidation(i, b, *reinterpret_cast<unsigned int*>(r));
       }},
      {"quickstatus", 15,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeQuickStatus(i, b, *reinterpret_cast<QuickStatus*>(r));
       }},
      {"codeversion", 56,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeCodeVersion(i, b, reinterpret_cast<int*>(r));
       }},
      {"userposition7", 112,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeUserPosition(i, b, *reinterpret_cast<UserPosition*>(r), 7);
       }},
      {"trajectorypoint6", 148,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeTrajectoryPoint(i, b, *reinterpret_cast<TrajectoryPoint*>(r), 6);
       }},
      {"joystick", 56,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeJoystickCommand(i, b, *reinterpret_cast<JoystickCommand*>(r));
       }},
      {"inventory", 300,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializePeripheralInventory(i, b, reinterpret_cast<PeripheralInfo*>(r));
       }},
      {"gripper", 416,
       [](int& i, const ByteBuffer& b, unsigned char* r) {
         return DeserializeGripper(i, b, *reinterpret_cast<Gripper*>(r));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alignas(16) unsigned char record[2048];
    // With every byte at 0x5A, any byte that a rejecting decoder writes shows up.
    std::memset(record, 0x5A, sizeof record);
    struct Input {
      int index;
      ByteBuffer data;
    };
    const std::vector<Input> inputs = {
        {-1, ByteBuffer(c.layout + 16, 1)}, {0, ByteBuffer{}}, {0, ByteBuffer(c.layout - 1, 1)}};
    for (const Input& in : inputs) {
      int index = in.index;
      EXPECT_EQ(c.decode(index, in.data, record), ERROR_INVALID_PARAM);
      EXPECT_EQ(index, in.index);
      // ASSERT stops the case at the first changed byte instead of reporting up to 2048 failures.
      for (std::size_t i = 0; i < sizeof record; ++i) ASSERT_EQ(record[i], 0x5A) << "byte " << i << " written";
    }
    // The exact layout size is enough.
    int index = 0;
    // Success with exactly layout bytes shows that the length check takes the full layout and no
    // more.
    EXPECT_EQ(c.decode(index, ByteBuffer(c.layout, 1), record), 1);
  }
}

// ---- Positions and trajectory points on the wire -----------------------------------

namespace {

// Each group of fields gets its own range of values (Cartesian 11–16, actuators 21–27, fingers
// 31–33, limitations 41–49), so a number found at an offset names its field.
TrajectoryPoint NumberedPoint() {
  TrajectoryPoint t;
  t.InitStruct();
  UserPosition& p = t.Position;
  p.Type = ANGULAR_POSITION;
  p.Delay = 1.5f;
  p.CartesianPosition = {11, 12, 13, 14, 15, 16};
  p.Actuators = {21, 22, 23, 24, 25, 26, 27};
  p.HandMode = VELOCITY_MODE;
  p.Fingers = {31, 32, 33};
  t.LimitationsActive = 1;
  t.SynchroType = 5;
  t.Limitations = {41, 42, 43, 44, 45, 46, 47, 48, 49};
  return t;
}

}  // namespace

TEST(PositionWire, AdvanceTrajectoryPointLayouts) {
  for (int actuators : {6, 7}) {
    SCOPED_TRACE(actuators);
    const bool seven = actuators == 7;
    const std::size_t s = seven ? 8 : 0;  // every field after Actuator6 moves by 8
    ByteBuffer out{0xEE};                 // appends after what is there
    // The index counts only the bytes this call writes; it starts at 0 even though the buffer
    // already holds one byte.
    int index = 0;
    ASSERT_EQ(SerializeTrajectoryPoint(index, out, NumberedPoint(), actuators), 1);
    // The point is 152 bytes for six actuators and 160 for seven; the extra 8 are Actuator7 and a
    // zero word.
    ASSERT_EQ(out.size(), 1u + (seven ? 160 : 152));
    EXPECT_EQ(index, seven ? 160 : 152);
    const ByteBuffer b(out.begin() + 1, out.end());

    // Type is an integer at 0 and Delay a float at 4. The Cartesian values then come in two
    // halves, X–Z at 16–24 and ThetaX–ThetaZ at 40–48. Each half follows a double spacer and is
    // followed by a zero word, at 28 or at 52.
    EXPECT_EQ(I32At(b, 0), ANGULAR_POSITION);
    EXPECT_EQ(F32At(b, 4), 1.5f);
    EXPECT_EQ(F32At(b, 16), 11);
    EXPECT_EQ(F32At(b, 24), 13);
    EXPECT_EQ(F32At(b, 40), 14);
    EXPECT_EQ(F32At(b, 48), 16);
    // The actuators start at 64, after the third spacer at 56, so Actuator6 lands at 84.
    EXPECT_EQ(F32At(b, 64), 21);
    EXPECT_EQ(F32At(b, 84), 26);
    if (seven) {
      EXPECT_EQ(F32At(b, 88), 27);
      EXPECT_EQ(I32At(b, 92), 0);
    }
    // HandMode follows the actuators, at 88 for six and 96 for seven.
    EXPECT_EQ(I32At(b, 88 + s), VELOCITY_MODE);
    EXPECT_EQ(F32At(b, 92 + s), 31);
    EXPECT_EQ(F32At(b, 100 + s), 33);
    // LimitationsActive and SynchroType are integers; the nine limitation floats then fill 112 to
    // 144, shifted by s.
    EXPECT_EQ(I32At(b, 104 + s), 1);
    EXPECT_EQ(I32At(b, 108 + s), 5);
    EXPECT_EQ(F32At(b, 112 + s), 41);
    EXPECT_EQ(F32At(b, 144 + s), 49);
    // A final zero word closes the point at 148 + s.
    EXPECT_EQ(I32At(b, 148 + s), 0);
    // Spacers: the three doubles 3.0 (00 00 00 00 00 00 08 40), the floats zero.
    const ByteBuffer three = {0, 0, 0, 0, 0, 0, 0x08, 0x40};
    for (std::size_t off : {8u, 32u, 56u}) EXPECT_EQ(ByteBuffer(b.begin() + off, b.begin() + off + 8), three);
    EXPECT_EQ(I32At(b, 28), 0);
    EXPECT_EQ(I32At(b, 52), 0);
  }
}

TEST(PositionWire, UserPositionRoundTripsAndClientConfigSpacers) {
  for (int actuators : {6, 7}) {
    SCOPED_TRACE(actuators);
    const TrajectoryPoint t = NumberedPoint();
    ByteBuffer b;
    int index = 0;
    // Only the user position is written here, without the trajectory point's limitation fields;
    // its length must match UserPositionWireSize.
    SerializeUserPosition(index, b, t.Position, actuators, ClientConfigSpacers(actuators));
    ASSERT_EQ(b.size(), static_cast<std::size_t>(UserPositionWireSize(actuators)));
    EXPECT_EQ(F64At(b, 8), 3.0);
    EXPECT_EQ(F64At(b, 32), 3.0);
    // ClientConfigSpacers puts the actuator count in the third spacer, where
    // SerializeTrajectoryPoint writes 3.0 like the other two.
    EXPECT_EQ(F64At(b, 56), actuators == 7 ? 7.0 : 6.0);

    UserPosition back;
    back.InitStruct();
    // Actuator7 is set to the sentinel to show that the six-actuator decode leaves it alone.
    back.Actuators.Actuator7 = kSentinel;
    int read = 0;
    ASSERT_EQ(DeserializeUserPosition(read, b, back, actuators), 1);
    // Decoding consumes exactly the bytes the serializer wrote.
    EXPECT_EQ(read, UserPositionWireSize(actuators));
    EXPECT_EQ(back.Type, ANGULAR_POSITION);
    EXPECT_EQ(back.Delay, 1.5f);
    EXPECT_EQ(back.CartesianPosition.ThetaZ, 16);
    EXPECT_EQ(back.Actuators.Actuator6, 26);
    EXPECT_EQ(back.Actuators.Actuator7, actuators == 7 ? 27 : kSentinel);
    EXPECT_EQ(back.HandMode, VELOCITY_MODE);
    EXPECT_EQ(back.Fingers.Finger3, 33);
  }
}

// The two enumerations are stored as the arm sent them, named or not.
TEST(PositionWire, UnnamedEnumerationValuesPassUnchanged) {
  // 104 bytes is a six-actuator user position: HandMode sits at 88 after Actuator6 at 84, and the
  // three fingers run to 104.
  ByteBuffer b(104, 0);
  b[0] = 99;
  // The four 0xFF bytes form the integer -1 in HandMode's slot.
  b[88] = 0xFF;
  b[89] = 0xFF;
  b[90] = 0xFF;
  b[91] = 0xFF;
  UserPosition p;
  p.InitStruct();
  int index = 0;
  ASSERT_EQ(DeserializeUserPosition(index, b, p, 6), 1);
  // Out-of-range values of both enums pass through without being clamped or refused.
  EXPECT_EQ(static_cast<int>(p.Type), 99);
  EXPECT_EQ(static_cast<int>(p.HandMode), -1);
}

TEST(PositionWire, TrajectoryPointReadBackKeepsSynchroType) {
  for (int actuators : {6, 7}) {
    SCOPED_TRACE(actuators);
    ByteBuffer b;
    int index = 0;
    // Serialization writes 152 or 160 bytes.
    SerializeTrajectoryPoint(index, b, NumberedPoint(), actuators);
    TrajectoryPoint back;
    back.InitStruct();
    // 99 is a value the bytes do not carry, so it shows whether the decoder writes this field.
    back.SynchroType = 99;
    int read = 0;
    ASSERT_EQ(DeserializeTrajectoryPoint(read, b, back, actuators), 1);
    // The decode stops 4 bytes short of what was written, at 148 instead of 152, so the closing
    // zero word is not consumed.
    EXPECT_EQ(read, actuators == 7 ? 156 : 148);
    EXPECT_EQ(back.LimitationsActive, 1);
    // The bytes hold SynchroType 5, yet the decoder leaves the record's value in place.
    EXPECT_EQ(back.SynchroType, 99);
    EXPECT_EQ(back.Limitations.speedParameter1, 41);
    EXPECT_EQ(back.Limitations.accelerationParameter3, 49);
    EXPECT_EQ(back.Position.Fingers.Finger1, 31);
  }
}

TEST(PositionWire, BasicTrajectoryBlockDependsOnType) {
  struct Case {
    POSITION_TYPE type;
    int actuators;
    std::size_t tail;  // where Finger1 lands
    float firstValue;  // float at offset 0 (the block's first value, or Finger1)
    bool zeroPad;      // 0.0 at offset 24 on a seven-actuator Cartesian point
  };
  // Of the seven-actuator cases, only the Cartesian one has a zero word at 24; the angular one
  // puts Actuator7 there, and the no-movement one has no block at all.
  const Case cases[] = {
      {CARTESIAN_POSITION, 6, 24, 11, false}, {CARTESIAN_VELOCITY, 7, 28, 11, true},
      {ANGULAR_POSITION, 6, 24, 21, false},   {ANGULAR_VELOCITY, 7, 28, 21, false},
      {NOMOVEMENT_POSITION, 7, 0, 31, false}, {TIME_DELAY, 6, 0, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.actuators);
    TrajectoryPoint t = NumberedPoint();
    t.Position.Type = c.type;
    ByteBuffer b;
    int index = 0;
    ASSERT_EQ(SerializeBasicTrajectoryPoint(index, b, t, c.actuators), 1);
    // The block is 52 bytes whatever the type and arm.
    ASSERT_EQ(b.size(), 52u);
    // Cartesian types start with X (11), angular types with Actuator1 (21), and types without
    // movement start directly with Finger1 (31).
    EXPECT_EQ(F32At(b, 0), c.firstValue);
    if (c.zeroPad) {
      EXPECT_EQ(I32At(b, 24), 0);
    }
    if (c.type == ANGULAR_VELOCITY) {
      EXPECT_EQ(F32At(b, 24), 27);  // Actuator7 on the seven-actuator arm
    }
    EXPECT_EQ(F32At(b, c.tail), 31);
    EXPECT_EQ(F32At(b, c.tail + 8), 33);
    EXPECT_EQ(F32At(b, c.tail + 12), 1.5f);
    EXPECT_EQ(I32At(b, c.tail + 16), VELOCITY_MODE);
    EXPECT_EQ(I32At(b, c.tail + 20), c.type);
    // The type ends the used part at tail + 24. With tail 24 that is 48, leaving 4 zero bytes;
    // with tail 28 it is 52, leaving none; with tail 0, bytes 24 to 51 are zero.
    for (std::size_t i = c.tail + 24; i < 52; ++i) EXPECT_EQ(b[i], 0) << i;
  }
}

// The joystick record is sixteen 2-byte button values followed by six floats.
TEST(PositionWire, JoystickAndPairedBlocks) {
  JoystickCommand j{};
  j.ButtonValue[0] = -1;
  j.ButtonValue[15] = 0x1234;
  j.InclineLeftRight = 0.5f;
  j.PushPull = -2.0f;
  ByteBuffer b;
  int index = 0;
  ASSERT_EQ(SerializeJoystickCommand(index, b, j), 1);
  ASSERT_EQ(b.size(), 56u);
  // ButtonValue[0] = -1 becomes 0xFF 0xFF, so each button is a 2-byte little-endian value;
  // ButtonValue[15] starts at 15 × 2 = 30, with its low byte 0x34.
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0xFF);
  EXPECT_EQ(b[30], 0x34);
  // The floats begin at 32 with InclineLeftRight and end with PushPull at 52, 56 bytes in all.
  EXPECT_EQ(F32At(b, 32), 0.5f);
  EXPECT_EQ(F32At(b, 52), -2.0f);
  JoystickCommand back{};
  int read = 0;
  ASSERT_EQ(DeserializeJoystickCommand(read, b, back), 1);
  EXPECT_EQ(read, 56);
  EXPECT_EQ(back.ButtonValue[0], -1);
  EXPECT_EQ(back.ButtonValue[15], 0x1234);
  EXPECT_EQ(back.PushPull, -2.0f);

  for (int actuators : {6, 7}) {
    ByteBuffer pair;
    int i = 0;
    SerializeAngularInfo(i, pair, AngularInfo{1, 2, 3, 4, 5, 6, 7}, actuators);
    SerializeAngularInfo(i, pair, AngularInfo{8, 9, 10, 11, 12, 13, 14}, actuators);
    // The second block starts where the first ended, at 6 × 4 = 24 or 7 × 4 = 28, and the index
    // carries across both calls.
    const std::size_t second = actuators == 7 ? 28 : 24;
    EXPECT_EQ(pair.size(), 2 * second);
    EXPECT_EQ(i, static_cast<int>(2 * second));
    EXPECT_EQ(F32At(pair, second), 8);
  }
  ByteBuffer cart;
  int i = 0;
  SerializeCartesianInfo(i, cart, CartesianInfo{1, 2, 3, 4, 5, 6});
  SerializeCartesianInfo(i, cart, CartesianInfo{7, 8, 9, 10, 11, 12});
  // A Cartesian block is six floats, 24 bytes, whatever the arm.
  EXPECT_EQ(cart.size(), 48u);
  EXPECT_EQ(F32At(cart, 24), 7);
  EXPECT_EQ(F32At(cart, 44), 12);
}

// ---- Peripherals -----------------------------------------------------------------------

TEST(PeripheralWire, InventoryEntriesAndPresets) {
  // Each inventory entry is five unsigned 32-bit values in the order Handle, Type, Port, Address,
  // CodeVersion; the added constant marks the field and k marks the entry.
  ByteBuffer b;
  for (uint32_t k = 0; k < MAX_INVENTORY; ++k) {
    PutU32(b, 1000 + k);
    // Type is zero except in two entries, so a type read from the wrong entry would show.
    PutU32(b, k == 3 ? 201 : k == 7 ? 200 : 0);
    PutU32(b, 2000 + k);
    PutU32(b, 3000 + k);
    PutU32(b, 4000 + k);
  }
  PeripheralInfo list[MAX_INVENTORY];
  // The preset fills Handle, Address and CodeVersion with all ones and zeroes Type and Port.
  PresetPeripheralInventory(list);
  EXPECT_EQ(list[14].Handle, 0xFFFFFFFFu);
  EXPECT_EQ(list[14].Type, 0u);
  EXPECT_EQ(list[14].Port, 0u);
  EXPECT_EQ(list[14].Address, 0xFFFFFFFFu);
  EXPECT_EQ(list[14].CodeVersion, 0xFFFFFFFFu);
  int index = 0;
  ASSERT_EQ(DeserializePeripheralInventory(index, b, list), 1);
  // 300 bytes are read, fifteen entries of 20 bytes, and each overwrites its preset.
  EXPECT_EQ(index, 300);
  EXPECT_EQ(list[3].Type, 201u);
  EXPECT_EQ(list[7].Type, 200u);
  EXPECT_EQ(list[14].Handle, 1014u);
  EXPECT_EQ(list[14].Port, 2014u);
  EXPECT_EQ(list[14].CodeVersion, 4014u);
}

TEST(PeripheralWire, GripperFingerBlocksAndTexts) {
  // A gripper reply is a 20-byte model followed by three 132-byte finger blocks: 20 + 3 × 132 =
  // 416.
  ByteBuffer b(416, 0);
  std::memset(b.data(), 'M', 20);  // 20 characters: no terminator
  for (int f = 0; f < 3; ++f) {
    // Each finger block starts with a 20-byte ID text, and its fields follow from base + 20.
    const std::size_t base = 20 + 132 * f;
    b[base] = static_cast<unsigned char>('A' + f);
    ByteBuffer fields;
    // The loop writes 23 floats, two more than the 21 fields; those two and the next four bytes
    // are then overwritten by the skipped run at base + 104.
    for (int i = 0; i < 21 + 2; ++i) PutFloat(fields, 100.0f * f + i);  // 8 floats, 2 ints, 11 floats
    std::copy(fields.begin(), fields.end(), b.begin() + base + 20);
    // The first integer field is the ninth value, at base + 20 + 8 × 4 = base + 52, so it is
    // written over its float as raw integer bits.
    int32_t errors = -5 - f;
    std::memcpy(&b[base + 52], &errors, 4);
    std::memset(&b[base + 104], 0xCC, 12);  // skipped
    uint32_t id = 7000 + f;
    std::memcpy(&b[base + 116], &id, 4);
    // Four 2-byte flags at base + 124 end the block, and the last one, 0xFFFF, must come back as
    // 65535.
    uint16_t flags[4] = {1, static_cast<uint16_t>(f), 0x55, 0xFFFF};
    std::memcpy(&b[base + 124], flags, 8);
  }
  Gripper g;
  std::memset(&g, 0, sizeof g);
  int index = 0;
  ASSERT_EQ(DeserializeGripper(index, b, g), 1);
  EXPECT_EQ(index, 416);
  // The model has no terminator, so it is compared over all 20 bytes.
  EXPECT_EQ(std::string(g.Model, 20), std::string(20, 'M'));
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    const Finger& fi = g.Fingers[f];
    EXPECT_EQ(fi.ID[0], 'A' + f);
    EXPECT_EQ(fi.ActualCommand, 100.0f * f);
    // ActualTemperature is value 7; CycleCount, value 10, comes after the two integers; MinAngle
    // is value 20, the last of the 21.
    EXPECT_EQ(fi.ActualTemperature, 100.0f * f + 7);
    EXPECT_EQ(fi.CommunicationErrors, -5 - f);
    EXPECT_EQ(fi.CycleCount, 100.0f * f + 10);
    EXPECT_EQ(fi.MinAngle, 100.0f * f + 20);
    // DeviceID is read from base + 116, just past the skipped run.
    EXPECT_EQ(fi.DeviceID, 7000u + f);
    EXPECT_EQ(fi.IsFingerInit, 1);
    EXPECT_EQ(fi.Index, f);
    EXPECT_EQ(fi.FingerAddress, 0x55);
    EXPECT_EQ(fi.IsFingerConnected, 0xFFFF);
  }
}

// ---- Actuator lists whose counts come from the arm ------------------------------------

TEST(ActuatorListWire, CountsAreBoundedByArrayAndReply) {
  // The reply starts with four 16-bit words, the third and fourth being the actuator and finger
  // counts; the floats after them hold their own byte offsets: 8, 12, 16 …
  auto reply = [](uint16_t actuators, uint16_t fingers, int floats) {
    ByteBuffer b;
    PutU16(b, 1);
    PutU16(b, 0);
    PutU16(b, actuators);
    PutU16(b, fingers);
    for (int i = 0; i < floats; ++i) PutFloat(b, 8.0f + 4 * i);
    return b;
  };
  struct Case {
    uint16_t actuators, fingers;
    int floats;
    int expect;
    int written;
  };
  const Case cases[] = {
      {6, 3, 9, 1, 9},      // offsets 8 to 40
      {7, 3, 10, 1, 10},    // the largest arm fills the array exactly
      {0, 0, 0, 1, 0},      // nothing to write
      {7, 4, 11, 2100, 0},  // more than the caller's array holds
      {0xFFFF, 0xFFFF, 2, 2100, 0},
      {6, 3, 8, 2100, 0},  // more than the reply carries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.actuators << "+" << c.fingers);
    // Two spare slots past the capacity given to the decoder catch any write beyond it.
    float out[MAX_ACTUATORS + DYRA_FINGERS_COUNT + 2];
    std::fill(std::begin(out), std::end(out), kSentinel);
    int index = 0;
    // The decoder writes actuators + fingers floats only when that sum fits both the capacity
    // argument and the floats in the reply; otherwise it answers 2100 and writes nothing.
    EXPECT_EQ(DeserializeStandardActuatorsInfo(index, reply(c.actuators, c.fingers, c.floats), out,
                                               MAX_ACTUATORS + DYRA_FINGERS_COUNT),
              c.expect);
    for (int i = 0; i < MAX_ACTUATORS + DYRA_FINGERS_COUNT + 2; ++i)
      EXPECT_EQ(out[i], i < c.written ? 8.0f + 4 * i : kSentinel) << i;
  }
}

// ---- Finger drive of the finger initialisation ------------------------------------------

TEST(FingerDrivePlan, AssistiveArmOnlyWhenItsTypeIsKnown) {
  // Each case pairs the inputs with the expected velocity for each finger and the number of
  // fingers watched.
  struct Case {
    bool typeKnown;
    int robotType, fingers;
    FingersPosition velocity;
    int watched;
  };
  // With a known type, the assistive arm drives all three fingers at -300 whatever the finger
  // count. The service arms drive each present finger at -3000 with two or three fingers and
  // nothing with one; the generic robot with four fingers drives nothing.
  const Case cases[] = {
      {true, DYRAV1_ASSISTIVE, 0, {-300, -300, -300}, 3},  // whatever the inventory says
      {true, SPHERICAL_7DOF_SERVICE, 2, {-3000, -3000, 0}, 2},
      {true, SPHERICAL_6DOF_SERVICE, 3, {-3000, -3000, -3000}, 3},
      {true, SPHERICAL_6DOF_SERVICE, 1, {0, 0, 0}, 0},
      {true, GENERIC_ROBOT, 4, {0, 0, 0}, 0},
      // An unreadable type (the -1 placeholder, or a stale 0) goes by the finger count.
      {false, 0, 0, {0, 0, 0}, 0},
      {false, 0, 2, {-3000, -3000, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.typeKnown << "/" << c.robotType << "/" << c.fingers);
    // With the type unknown, the tested plans follow the finger count: nothing for zero fingers,
    // two fingers at -3000 for two.
    const FingerDrive d = PlanFingerDrive(c.typeKnown, c.robotType, c.fingers);
    EXPECT_EQ(d.watched, c.watched);
    EXPECT_EQ(d.velocity.Finger1, c.velocity.Finger1);
    EXPECT_EQ(d.velocity.Finger2, c.velocity.Finger2);
    EXPECT_EQ(d.velocity.Finger3, c.velocity.Finger3);
  }
}
