// Byte layouts of the configuration records: golden offsets for six and
// seven actuators, round trips, and replies too short for their layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ConfigCodec.h"
#include "PositionCodec.h"
#include "TestBytes.h"

using namespace Ethernet;
using namespace armtest;

namespace {

// Checks the half-open range [from, to), so an empty range (from == to) counts as all zero.
bool AllZero(const ByteBuffer& b, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (b.at(i) != 0) return false;
  return true;
}

// Every field is the seed plus a distinct offset, so each retract slot can be told apart on the
// wire. With seed 100, Actuator1 is 111 and Finger3 is 123, the values checked for slot 1 of the
// golden layout.
UserPosition SamplePosition(float seed) {
  UserPosition p;
  p.InitStruct();
  p.Type = ANGULAR_POSITION;
  p.Delay = seed;
  p.CartesianPosition = {seed + 1, seed + 2, seed + 3, seed + 4, seed + 5, seed + 6};
  p.Actuators = {seed + 11, seed + 12, seed + 13, seed + 14, seed + 15, seed + 16, seed + 17};
  p.HandMode = VELOCITY_MODE;
  p.Fingers = {seed + 21, seed + 22, seed + 23};
  return p;
}

// Filled with zero first so that unset fields and padding are zero. All
// NB_ADVANCE_RETRACT_POSITION slots get a sample position, even beyond retractCount, so any zero
// slot on the wire shows the encoder skipped it rather than found it empty.
ClientConfigurations SampleConfig(int retractCount) {
  ClientConfigurations c = Filled<ClientConfigurations>(0);
  std::memcpy(c.ClientID, "ABCDEFGHIJKLMNOPQRST", 20);  // full: no terminator
  std::strcpy(c.ClientName, "name");
  std::strcpy(c.Organization, "org");
  std::strcpy(c.Serial, "SER");
  std::strcpy(c.Model, "MDL");
  c.Laterality = LEFTHAND;
  c.MaxTranslationVelocity = 0.2f;
  c.MaxForce = 12.5f;
  c.DrinkingHeight = 0.07f;
  c.ComplexRetractActive = 1;
  c.RetractedPositionAngle = 25.0f;
  c.RetractedPositionCount = retractCount;
  for (int k = 0; k < NB_ADVANCE_RETRACT_POSITION; ++k) c.RetractPositions[k] = SamplePosition(100.0f * k);
  c.DrinkingDistance = 0.1f;
  c.Fingers2and3Inverted = 1;
  c.DrinkingLenght = 0.2f;
  c.DeletePreProgrammedPositionsAtRetract = 1;
  c.EnableFlashErrorLog = 1;
  c.EnableFlashPositionLog = 0;
  c.RobotConfigSelect = 3;
  c.TorqueSensorsEnable = 1;
  c.FrameType = 2;
  // Expansion words run from 1000 to 1194, so the last word of the image must read 1194.
  for (int i = 0; i < 195; ++i) c.Expansion[i] = 1000 + i;
  return c;
}

// ---- Client configuration -------------------------------------------------------

TEST(ClientConfigCodec, GoldenOffsetsForSixAndSevenActuators) {
  // The same record is encoded for six and seven actuators, and only the size of each retract slot
  // differs between the two.
  for (int n : {6, 7}) {
    SCOPED_TRACE(n);
    // A seven-actuator slot is 8 bytes longer: Actuator7 plus four zero bytes after it.
    const std::size_t slot = n == 7 ? 112 : 104;
    // There are twenty slots after a 144-byte head: 144 + 20 * 112 = 2384 and 144 + 20 * 104 =
    // 2224.
    const std::size_t tail = 144 + 20 * slot;  // DrinkingDistance
    ByteBuffer img;
    int index = 0;
    ASSERT_EQ(SerializeClientConfiguration(index, img, SampleConfig(3), n), 1);
    // The tail is ten 4-byte fields plus 195 Expansion words: 2384 + 36 + 780 = 3200 and 2224 + 36
    // + 780 = 3040, a difference of 20 slots times 8 bytes.
    ASSERT_EQ(img.size(), n == 7 ? 3200u : 3040u);
    EXPECT_EQ(index, int(img.size()));
    EXPECT_EQ(tail, n == 7 ? 2384u : 2224u);

    // ClientID fills all 20 bytes, so it is copied without a terminator.
    EXPECT_EQ(0, std::memcmp(img.data(), "ABCDEFGHIJKLMNOPQRST", 20));
    EXPECT_EQ(0, std::memcmp(img.data() + 20, "name\0", 5));
    EXPECT_EQ(U32At(img, 100), 1u);  // LEFTHAND
    EXPECT_EQ(F32At(img, 120), 12.5f);
    // RetractedPositionCount sits at offset 140, just before the first slot.
    EXPECT_EQ(U32At(img, 140), 3u);
    // Slot 1: the client configuration's own spacers.
    const std::size_t s1 = 144 + slot;
    // Slot 1 was built with seed 100, so its Delay is 100 and its actuators start at 111.
    EXPECT_EQ(U32At(img, s1), uint32_t(ANGULAR_POSITION));
    EXPECT_EQ(F32At(img, s1 + 4), 100.0f);
    // The spacer doubles do not carry the sample's Cartesian values. They read 3.0 at +8 and +32
    // and the actuator count at +56.
    EXPECT_EQ(F64At(img, s1 + 8), 3.0);
    EXPECT_EQ(F64At(img, s1 + 32), 3.0);
    EXPECT_EQ(F64At(img, s1 + 56), n == 7 ? 7.0 : 6.0);
    // Actuators start at +64, so six floats end at +88 and seven at +92.
    EXPECT_EQ(F32At(img, s1 + 64), 111.0f);  // Actuator1
    if (n == 7) {
      EXPECT_EQ(F32At(img, s1 + 88), 117.0f);  // Actuator7
      EXPECT_TRUE(AllZero(img, s1 + 92, s1 + 96));
    }
    // Finger3 is always the last float of a slot, whatever its size.
    EXPECT_EQ(F32At(img, s1 + slot - 4), 123.0f);  // Finger3
    // Slots 3 to 19 unused: zero.
    EXPECT_TRUE(AllZero(img, 144 + 3 * slot, tail));
    EXPECT_EQ(F32At(img, tail), 0.1f);
    // The tail fields are 4 bytes each: DrinkingDistance at +0 through RobotConfigSelect at +24,
    // TorqueSensorsEnable at +28, FrameType at +32, then Expansion from +36.
    EXPECT_EQ(U32At(img, tail + 24), 3u);  // RobotConfigSelect
    EXPECT_EQ(U32At(img, tail + 32), 2u);  // FrameType
    EXPECT_EQ(U32At(img, tail + 36), 1000u);
    EXPECT_EQ(U32At(img, img.size() - 4), 1194u);
  }
}

// The stored count is written as given, but the slots written are clamped to the range 0 to 20. So
// 25 fills 20 slots and -4 fills none.
TEST(ClientConfigCodec, RetractCountDecidesTheSlotsBothWays) {
  struct Case {
    int count;
    int slotsUsed;
  } cases[] = {{0, 0}, {3, 3}, {25, 20}, {-4, 0}};
  for (int n : {6, 7}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(testing::Message() << n << " actuators, count " << tc.count);
      const std::size_t slot = n == 7 ? 112 : 104;
      ByteBuffer img;
      int index = 0;
      SerializeClientConfiguration(index, img, SampleConfig(tc.count), n);
      // The count goes on the wire unclamped, negative values included.
      EXPECT_EQ(int32_t(U32At(img, 140)), tc.count);
      for (int k = 0; k < 20; ++k) {
        const bool used = k < tc.slotsUsed;
        // A used slot can never be all zero, because even seed 0 gives Cartesian values of 1 and
        // up.
        EXPECT_EQ(!AllZero(img, 144 + k * slot, 144 + (k + 1) * slot), used) << "slot " << k;
      }

      // Decoding fills the used slots only, and never FrameType or Expansion.
      ClientConfigurations out = Filled<ClientConfigurations>(0x5A);
      // FrameType and slot 19 are given sentinel values so that fields the decoder must leave
      // alone can be checked.
      out.FrameType = 5;
      const UserPosition untouched = out.RetractPositions[19];
      index = 0;
      ASSERT_EQ(DeserializeClientConfiguration(index, img, out, n), 1);
      // Decoding stops after TorqueSensorsEnable at tail + 32: 2384 + 32 = 2416 and 2224 + 32 =
      // 2256. FrameType and Expansion are never read.
      EXPECT_EQ(index, n == 7 ? 2416 : 2256);  // read through TorqueSensorsEnable
      EXPECT_EQ(out.FrameType, 5);
      // Expansion keeps the 0x5A fill byte in every byte.
      EXPECT_EQ(out.Expansion[0], 0x5A5A5A5A);
      EXPECT_EQ(out.RetractedPositionCount, tc.count);
      EXPECT_EQ(out.TorqueSensorsEnable, 1);
      for (int k = 0; k < 20; ++k) {
        if (k < tc.slotsUsed) {
          // Decoded slot k must match seed 100 * k, for example Finger3 = 100 * k + 23.
          EXPECT_EQ(out.RetractPositions[k].Fingers.Finger3, 100.0f * k + 23) << k;
          EXPECT_EQ(out.RetractPositions[k].Actuators.Actuator6, 100.0f * k + 16) << k;
        } else {
          EXPECT_TRUE(SameBytes(out.RetractPositions[k], untouched)) << k;
        }
      }
    }
  }
}

// The text arrays are copied at full size, so the zeros after "name" in the source overwrite the
// 0x7F sentinel in the destination.
TEST(ClientConfigCodec, TextFieldsTravelWhole) {
  ByteBuffer img;
  int index = 0;
  SerializeClientConfiguration(index, img, SampleConfig(0), 6);
  ClientConfigurations out = Filled<ClientConfigurations>(0x7F);
  index = 0;
  ASSERT_EQ(DeserializeClientConfiguration(index, img, out, 6), 1);
  EXPECT_EQ(0, std::memcmp(out.ClientID, "ABCDEFGHIJKLMNOPQRST", 20));
  EXPECT_EQ(0, std::memcmp(out.ClientName, "name\0\0\0\0", 8));
  EXPECT_EQ(out.Laterality, LEFTHAND);
  EXPECT_EQ(out.MaxForce, 12.5f);
}

// ---- Control mapping ------------------------------------------------------------------

ControlMappingCharts SampleMapping() {
  // v counts up one byte per stick or button value and wraps past 255. The last button field is
  // set to 255 so its position can be found in the image. Mapping 5 gets Mode 9, which is outside
  // the enumeration.
  ControlMappingCharts c = Filled<ControlMappingCharts>(0);
  c.NumOfConfiguredMapping = 4;
  c.ActualControlMapping = 2;
  unsigned char v = 1;
  for (int m = 0; m < 6; ++m) {
    ControlMapping& map = c.Mapping[m];
    map.NumOfModesA = m + 1;
    map.NumOfModesB = m + 2;
    map.ActualModeA = m + 3;
    map.ActualModeB = m + 4;
    map.Mode = m == 5 ? static_cast<ControlMappingMode>(9) : SixAxis;
    for (ControlsModeMap* side : {map.ModeControlsA, map.ModeControlsB}) {
      for (int j = 0; j < 6; ++j) {
        side[j].DiagonalsLocked = j;
        side[j].Expansion = 77;
        // Braced initialisers are evaluated left to right, so the two v++ give consecutive values.
        for (StickEvents& s : side[j].ControlSticks) s = {v++, v++};
        for (ButtonEvents& b : side[j].ControlButtons) b = {v++, v++, v++, v++, v++, v++, 255};
      }
    }
  }
  return c;
}

TEST(ControlMappingCodec, LayoutIsFixedWithZeroTailPerModeMap) {
  ByteBuffer img;
  int index = 0;
  ASSERT_EQ(SerializeControlMappingCharts(index, img, SampleMapping()), 1);
  // The image is an 8-byte head plus six mappings of 2468 bytes: 8 + 6 * 2468 = 14816. Each
  // mapping is a 20-byte head plus twelve 204-byte mode maps.
  ASSERT_EQ(img.size(), 14816u);
  EXPECT_EQ(index, 14816);
  EXPECT_EQ(U32At(img, 0), 4u);
  EXPECT_EQ(U32At(img, 4), 2u);
  // Mapping 5 starts at 8 + 5 * 2468 = 12348.
  const std::size_t m5 = 8 + 5 * 2468;
  EXPECT_EQ(U32At(img, m5), 6u);
  // The mapping head holds NumOfModesA, NumOfModesB, ActualModeA, ActualModeB and Mode, in that
  // order, at 4-byte steps.
  EXPECT_EQ(U32At(img, m5 + 16), 9u);  // Mode outside the enumeration
  int maps = 0;
  for (int m = 0; m < 6; ++m) {
    for (int j = 0; j < 12; ++j) {
      // j runs from 0 to 11: ModeControlsA occupies 0 to 5 and ModeControlsB follows directly as 6
      // to 11.
      const std::size_t map = 8 + m * 2468 + 20 + j * 204;
      EXPECT_EQ(U32At(img, map + 4), 77u);         // Expansion written
      // Buttons start at +20 and are 7 bytes each, so 26 buttons end at 202. That leaves two zero
      // bytes to pad the mode map to 204.
      EXPECT_EQ(img[map + 20 + 6], 255);           // HoldDown of button 0
      EXPECT_EQ(img[map + 20 + 25 * 7 + 6], 255);  // HoldDown of button 25
      EXPECT_EQ(img[map + 202], 0);
      EXPECT_EQ(img[map + 203], 0);
      ++maps;
    }
  }
  EXPECT_EQ(maps, 72);

  ByteBuffer one;
  index = 0;
  // A single mapping encoded alone must equal its slice of the charts image.
  ASSERT_EQ(SerializeControlMapping(index, one, SampleMapping().Mapping[5]), 1);
  EXPECT_EQ(one.size(), 2468u);
  EXPECT_TRUE(std::equal(one.begin(), one.end(), img.begin() + m5));
}

// The encoded count is 4 and the encoded Expansion is 77, but decoding must keep the caller's 7
// and -1. This shows those fields are not read back.
TEST(ControlMappingCodec, DecodeKeepsConfiguredCountAndExpansions) {
  ByteBuffer img;
  int index = 0;
  const ControlMappingCharts in = SampleMapping();
  SerializeControlMappingCharts(index, img, in);

  ControlMappingCharts out = Filled<ControlMappingCharts>(0);
  out.NumOfConfiguredMapping = 7;
  for (ControlMapping& m : out.Mapping) {
    for (ControlsModeMap& map : m.ModeControlsA) map.Expansion = -1;
    for (ControlsModeMap& map : m.ModeControlsB) map.Expansion = -1;
  }
  index = 0;
  ASSERT_EQ(DeserializeControlMappingCharts(index, img, out), 1);
  EXPECT_EQ(index, 14816);
  EXPECT_EQ(out.NumOfConfiguredMapping, 7);
  EXPECT_EQ(out.ActualControlMapping, 2);
  EXPECT_EQ(static_cast<int>(out.Mapping[5].Mode), 9);
  for (int m = 0; m < 6; ++m) {
    // The expected mapping is the input with Expansion set to -1, so a byte-wise comparison covers
    // every other field.
    ControlMapping expected = in.Mapping[m];
    for (ControlsModeMap& map : expected.ModeControlsA) map.Expansion = -1;
    for (ControlsModeMap& map : expected.ModeControlsB) map.Expansion = -1;
    EXPECT_TRUE(SameBytes(out.Mapping[m], expected)) << "mapping " << m;
  }
}

// ---- Protection zones ---------------------------------------------------------------------

TEST(ZoneCodec, LayoutAndRoundTrip) {
  // Starts from zero so that padding and unset fields compare equal after the round trip.
  ZoneList list = Filled<ZoneList>(0);
  list.NbZones = 3;
  list.Expansion1 = -2;
  for (int z = 0; z < 10; ++z) {
    Zone& zone = list.Zones[z];
    zone.ID = z + 1;
    zone.Expansion1 = 10 * z;
    // Zone 9 gets shape type 42, outside the enumeration, to show it is stored as a plain number.
    zone.zoneShape.shapeType = z == 9 ? static_cast<ShapeType>(42) : Pyramid;
    zone.zoneShape.Expansion1 = -z;
    for (int p = 0; p < 8; ++p) {
      float b = 100.0f * z + 10.0f * p;
      zone.zoneShape.Points[p] = {b + 1, b + 2, b + 3, b + 4, b + 5, b + 6};
    }
    zone.zoneLimitation = {1, 2, 3, 4, 5, 6, 7, 8, float(z)};
    zone.Expansion2 = 99;
  }
  ByteBuffer img;
  int index = 0;
  ASSERT_EQ(SerializeZoneList(index, img, list), 1);
  // The head is NbZones plus Expansion1 (8 bytes), followed by ten 440-byte zones: 8 + 4400 =
  // 4408.
  ASSERT_EQ(img.size(), 4408u);
  EXPECT_EQ(index, 4408);
  // Zone 9 starts at 8 + 9 * 440 = 3968. Its ID is z + 1 = 10.
  const std::size_t z9 = 8 + 9 * 440;
  EXPECT_EQ(U32At(img, z9), 10u);
  EXPECT_EQ(U32At(img, z9 + 8), 42u);
  // Points start at zone offset +16 and take 48 bytes each. Each point holds 8 zero bytes, X Y Z,
  // 12 zero bytes, the three angles, then 4 zero bytes.
  const std::size_t p2 = z9 + 16 + 2 * 48;
  EXPECT_TRUE(AllZero(img, p2, p2 + 8));
  // For zone 9, point 2, b = 900 + 20 = 920, so X is 921 and ThetaZ is 926.
  EXPECT_EQ(F32At(img, p2 + 8), 921.0f);  // X
  EXPECT_TRUE(AllZero(img, p2 + 20, p2 + 32));
  EXPECT_EQ(F32At(img, p2 + 40), 926.0f);  // ThetaZ
  EXPECT_TRUE(AllZero(img, p2 + 44, p2 + 48));
  // The limitation's ninth float ends at +436. Expansion2 takes the last 4 bytes of the 440.
  EXPECT_EQ(F32At(img, z9 + 432), 9.0f);
  EXPECT_EQ(U32At(img, z9 + 436), 99u);

  // All ten zones come back, whatever NbZones says.
  ZoneList out = Filled<ZoneList>(0x33);
  // Expansion1 = -2 and shape type 42 must survive decoding, along with all ten zones.
  index = 0;
  ASSERT_EQ(DeserializeZoneList(index, img, out), 1);
  EXPECT_EQ(index, 4408);
  EXPECT_TRUE(SameBytes(out, list));
}

TEST(ZoneCodec, ZeroZoneIsAllZeroBytes) {
  ByteBuffer img;
  int index = 0;
  // A zero zone encodes to zeros only, so the encoder adds no constant bytes of its own.
  ASSERT_EQ(SerializeZone(index, img, Filled<Zone>(0)), 1);
  ASSERT_EQ(img.size(), 440u);
  EXPECT_TRUE(AllZero(img, 0, 440));
}

// ---- General information ---------------------------------------------------------------------

// A reply with a recognisable value at each field boundary of the table.
ByteBuffer GeneralInfoReply(int n) {
  // Offsets are built cumulatively from the field sizes, and the trailing comments give the six-
  // and seven-actuator values.
  const bool seven = n == 7;
  ByteBuffer b(seven ? 876 : 832, 0);
  const std::size_t pos = 152, up = seven ? 112 : 104;
  SetF64(b, 0, 1.5);
  SetF64(b, 8, 2.5);
  SetU32(b, 16, 7);
  SetF32(b, 32, 24.0f);  // SupplyVoltage
  SetF32(b, 68, 9.0f);   // SensorExpansion3
  SetU32(b, 72, 0x050203);
  // Status is two bytes, little-endian, so 0x34 then 0x12 decodes to 0x1234.
  b[80] = 0x34;
  b[81] = 0x12;                  // Status
  b[102] = 0xFE, b[103] = 0xFF;  // ErrorsExternalCANCount
  SetU32(b, 104, 1);             // JoystickActive
  SetU32(b, 144, 0xDEAD);        // MajorErrorOccured
  // These four bytes are set to all ones, and no checked field may take them on.
  SetU32(b, 148, 0xFFFFFFFF);    // not read
  for (int k = 0; k < 4; ++k) {
    // The four positions are 104 or 112 bytes each from 152. Type k lets each be told apart: slot
    // 0 is checked as Position and slot 3 as Force.
    SetU32(b, pos + k * up, uint32_t(k));             // Type
    SetF32(b, pos + k * up + up - 4, float(10 + k));  // Finger3
  }
  const std::size_t lim = pos + 4 * up;  // 568 / 600
  SetF32(b, lim, 0.5f);
  SetF32(b, lim + 32, 8.5f);
  const std::size_t inc = lim + 36;  // 604 / 636
  SetF32(b, inc, 1.0f);
  SetF32(b, inc + 4 * (n - 1), float(n));
  const std::size_t finc = inc + 4 * n;  // 628 / 664
  SetF32(b, finc + 8, 3.0f);
  const std::size_t joy = finc + 12;  // 640 / 676
  // ButtonValue elements are two bytes here, so 0xFFFF reads back as -1.
  b[joy] = 0xFF, b[joy + 1] = 0xFF;   // ButtonValue[0] = -1
  SetF32(b, joy + 52, -1.0f);         // PushPull
  const std::size_t per = joy + 56;   // 696 / 732
  SetU32(b, per + 12, 4);
  SetU32(b, per + 16, 201);
  const std::size_t temp = per + 32;  // 728 / 764
  SetF32(b, temp + 4 * (n - 1), 45.0f);
  const std::size_t ftemp = temp + 4 * n;  // 752 / 792
  SetF32(b, ftemp + 20, 33.0f);            // FutureTemperatures[2]
  const std::size_t comm = ftemp + 24;     // 776 / 816
  SetU32(b, comm + 4 * (n - 1), uint32_t(-3));
  SetU32(b, comm + 4 * n + 8, 6);              // FingersCommErrors[2]
  const std::size_t last = comm + 4 * n + 12;  // 812 / 856
  SetU32(b, last, uint32_t(-9));
  SetF64(b, last + 4, 100.25);
  SetF64(b, last + 12, 200.5);
  // Confirms that the running offsets add up to the whole reply: 812 + 20 = 832 and 856 + 20 =
  // 876.
  EXPECT_EQ(last + 20, b.size());
  return b;
}

TEST(GeneralInformationsCodec, GoldenOffsetsForSixAndSevenActuators) {
  for (int n : {6, 7}) {
    SCOPED_TRACE(n);
    const ByteBuffer reply = GeneralInfoReply(n);
    // The 0x11 fill shows which fields the decoder leaves untouched.
    GeneralInformations g = Filled<GeneralInformations>(0x11);
    const GeneralInformations before = g;
    int index = 0;
    ASSERT_EQ(DeserializeGeneralInformations(index, reply, g, n), 1);
    EXPECT_EQ(index, n == 7 ? 876 : 832);
    EXPECT_EQ(g.TimeAbsolute, 1.5);
    EXPECT_EQ(g.TimeFromStartup, 2.5);
    EXPECT_EQ(g.IndexStartup, 7u);
    EXPECT_EQ(g.SupplyVoltage, 24.0f);
    EXPECT_EQ(g.SensorExpansion3, 9.0f);
    EXPECT_EQ(g.CodeVersion, 0x050203u);
    EXPECT_EQ(g.Status, 0x1234);
    EXPECT_EQ(g.ErrorsExternalCANCount, 0xFFFE);
    EXPECT_EQ(g.ActualSystemStatus.JoystickActive, 1u);
    EXPECT_EQ(g.ActualSystemStatus.MajorErrorOccured, 0xDEADu);
    EXPECT_EQ(g.Position.Type, NOMOVEMENT_POSITION);
    EXPECT_EQ(g.Force.Type, RETRACTED);
    EXPECT_EQ(g.Position.Fingers.Finger3, 10.0f);
    EXPECT_EQ(g.Force.Fingers.Finger3, 13.0f);
    EXPECT_EQ(g.ActualLimitations.speedParameter1, 0.5f);
    EXPECT_EQ(g.ActualLimitations.accelerationParameter3, 8.5f);
    EXPECT_EQ(g.ControlIncrement[0], 1.0f);
    EXPECT_EQ(g.ControlIncrement[n - 1], float(n));
    EXPECT_EQ(g.FingerControlIncrement[2], 3.0f);
    EXPECT_EQ(g.ActualJoystickCommand.ButtonValue[0], -1);
    EXPECT_EQ(g.ActualJoystickCommand.PushPull, -1.0f);
    EXPECT_EQ(g.PeripheralsConnected[3], 4u);
    EXPECT_EQ(g.PeripheralsDeviceID[0], 201u);
    EXPECT_EQ(g.ActuatorsTemperatures[n - 1], 45.0f);
    EXPECT_EQ(g.FutureTemperatures[2], 33.0f);
    EXPECT_EQ(g.ActuatorsCommErrors[n - 1], -3);
    EXPECT_EQ(g.FingersCommErrors[2], 6);
    EXPECT_EQ(g.ExpansionLong2, -9);
    EXPECT_EQ(g.ControlTimeAbsolute, 100.25);
    EXPECT_EQ(g.ControlTimeFromStartup, 200.5);
    EXPECT_EQ(0, std::memcmp(g.ExpansionsBytes, before.ExpansionsBytes, sizeof g.ExpansionsBytes));
    // With six actuators the reply has no seventh entries, so those fields keep the caller's fill
    // bytes.
    if (n == 6) {
      // The seventh actuator's slots are not on the wire: the caller's values stay.
      EXPECT_TRUE(SameBytes(g.ControlIncrement[6], before.ControlIncrement[6]));
      EXPECT_TRUE(SameBytes(g.ActuatorsTemperatures[6], before.ActuatorsTemperatures[6]));
      EXPECT_EQ(g.ActuatorsCommErrors[6], before.ActuatorsCommErrors[6]);
      EXPECT_TRUE(SameBytes(g.Position.Actuators.Actuator7, before.Position.Actuators.Actuator7));
    }
  }
}

// ---- Error log entry -------------------------------------------------------------------------

TEST(SystemErrorCodec, PackedLayoutWithOddOffsets) {
  // The record is packed: LifeTime at 27 and DataCount at 31 are not aligned to 4 bytes, and
  // Data's 50 words run from 35 to 235.
  ByteBuffer b(235, 0);
  SetU32(b, 0, 0xA5A5);
  SetU32(b, 4, 99);  // outside the enumeration: stored as it comes
  SetU32(b, 16, 123456);
  // Each LayerErrorStatus entry is one byte that reads true when nonzero: bytes 20 and 26 make
  // layers 0 and 6 true.
  b[20] = 0x02;
  b[26] = 0x01;
  SetU32(b, 27, 77);  // LifeTime
  SetU32(b, 31, 3);   // DataCount does not limit the words read
  for (int k = 0; k < 50; ++k) SetU32(b, 35 + 4 * k, 1000u + k);
  SystemError e = Filled<SystemError>(0);
  int index = 0;
  ASSERT_EQ(DeserializeSystemError(index, b, e), 1);
  EXPECT_EQ(index, 235);
  EXPECT_EQ(e.ErrorHeader, 0xA5A5u);
  EXPECT_EQ(static_cast<int>(e.ErrorType), 99);
  EXPECT_EQ(e.SystemTime, 123456u);
  const bool layers[7] = {true, false, false, false, false, false, true};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(e.LayerErrorStatus[k], layers[k]) << k;
  EXPECT_EQ(e.LifeTime, 77);
  EXPECT_EQ(e.DataCount, 3);
  EXPECT_EQ(e.Data[0], 1000u);
  EXPECT_EQ(e.Data[49], 1049u);
}

// ---- Every decoder refuses a reply too short for its layout -----------------------------------

// Decodes into a sentinel record; on failure the record must be untouched.
template <class T, class F>
int DecodeIntoSentinel(F decode) {
  // Fills the record with 0x6B, so any decoder that writes before checking the length is caught by
  // the byte comparison.
  T out = Filled<T>(0x6B);
  const T before = out;
  const int rc = decode(out);
  if (rc != 1) {
    EXPECT_TRUE(SameBytes(out, before));
  }
  return rc;
}

// Wraps each decoder behind one signature, so the same length checks can run over all of them. The
// captureless outer lambdas convert to this function pointer.
struct Decoder {
  const char* name;
  int fullSize;  // the bytes the decoder reads from index 0
  int (*decode)(int& index, const ByteBuffer& data);
};

// clang-format off
const Decoder kDecoders[] = {
    {"client config 6", 2256, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<ClientConfigurations>([&](ClientConfigurations& o) { return DeserializeClientConfiguration(i, d, o, 6); }); }},
    {"client config 7", 2416, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<ClientConfigurations>([&](ClientConfigurations& o) { return DeserializeClientConfiguration(i, d, o, 7); }); }},
    {"mapping charts", 14816, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<ControlMappingCharts>([&](ControlMappingCharts& o) { return DeserializeControlMappingCharts(i, d, o); }); }},
    {"one mapping", 2468, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<ControlMapping>([&](ControlMapping& o) { return DeserializeControlMapping(i, d, o); }); }},
    {"zone list", 4408, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<ZoneList>([&](ZoneList& o) { return DeserializeZoneList(i, d, o); }); }},
    {"zone", 440, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<Zone>([&](Zone& o) { return DeserializeZone(i, d, o); }); }},
    {"general info 6", 832, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<GeneralInformations>([&](GeneralInformations& o) { return DeserializeGeneralInformations(i, d, o, 6); }); }},
    {"general info 7", 876, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<GeneralInformations>([&](GeneralInformations& o) { return DeserializeGeneralInformations(i, d, o, 7); }); }},
    {"system error", 235, [](int& i, const ByteBuffer& d) { return DecodeIntoSentinel<SystemError>([&](SystemError& o) { return DeserializeSystemError(i, d, o); }); }},
};
// clang-format on

TEST(ConfigDecoders, ShortNegativeOrEmptyInputWritesNothing) {
  // Each decoder must accept exactly fullSize bytes from index 0. It must return 2100 and leave
  // the record and index unchanged when fewer bytes remain, when index is negative, or when the
  // input is empty.
  for (const Decoder& d : kDecoders) {
    SCOPED_TRACE(d.name);
    // Exactly the bytes it reads: accepted.
    ByteBuffer exact(d.fullSize, 0);
    int index = 0;
    EXPECT_EQ(d.decode(index, exact), 1);
    // One byte short, from index 0 or from an index that leaves it short.
    ByteBuffer shortBuf(d.fullSize - 1, 0);
    index = 0;
    EXPECT_EQ(d.decode(index, shortBuf), 2100);
    EXPECT_EQ(index, 0);
    // Starting at index 1 leaves fullSize - 1 bytes, one short.
    index = 1;
    EXPECT_EQ(d.decode(index, exact), 2100);
    EXPECT_EQ(index, 1);
    index = -1;
    EXPECT_EQ(d.decode(index, exact), 2100);
    ByteBuffer empty;
    index = 0;
    EXPECT_EQ(d.decode(index, empty), 2100);
  }
}

// ---- Maintenance and torque payloads ---------------------------------------------------------

TEST(MaintenanceCodec, SpasmFilterValueMustFitTheInteger) {
  // The float is truncated toward zero, and must land inside int32: 2.9 gives 2 and -2.9 gives -2.
  struct Case {
    float value;
    bool fits;
    int32_t sent;
  } cases[] = {
      {2.9f, true, 2},
      {-2.9f, true, -2},
      {2147483520.0f, true, 2147483520},  // the largest float below 2^31
      {2147483648.0f, false, 0},
      {-2147483648.0f, true, INT32_MIN},
      {-2147483904.0f, false, 0},
      {std::numeric_limits<float>::quiet_NaN(), false, 0},
      {std::numeric_limits<float>::infinity(), false, 0},
  };
  // -2^31 is exactly INT32_MIN and fits. 2^31 and the next float below -2^31 do not. NaN and
  // infinity never fit.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(SpasmFilterValueFits(c.value), c.fits);
    if (!c.fits) continue;
    ByteBuffer b;
    int index = 0;
    // The payload is a 4-byte count (1 here) followed by the truncated integer, 8 bytes in all.
    SerializeSpasmFilterValue(index, b, &c.value, 1);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(index, 8);
    EXPECT_EQ(U32At(b, 0), 1u);
    EXPECT_EQ(int32_t(U32At(b, 4)), c.sent);
  }
}

TEST(MaintenanceCodec, DevValueReadGrowsShortVectorsOnly) {
  // 56 bytes hold the 14 floats the decoder expects.
  ByteBuffer reply(56, 0);
  for (int k = 0; k < 14; ++k) SetF32(reply, 4 * k, float(k) + 0.5f);
  std::vector<float> shortVec(3, -1.0f), longVec(20, -1.0f);
  int index = 0;
  // A vector shorter than 14 is grown to 14. A longer one keeps its size, and only its first 14
  // entries are overwritten.
  ASSERT_EQ(DeserializeDevValue(index, reply, shortVec), 1);
  ASSERT_EQ(shortVec.size(), 14u);
  EXPECT_EQ(shortVec[13], 13.5f);
  index = 0;
  ASSERT_EQ(DeserializeDevValue(index, reply, longVec), 1);
  ASSERT_EQ(longVec.size(), 20u);
  EXPECT_EQ(longVec[13], 13.5f);
  EXPECT_EQ(longVec[14], -1.0f);
  // A reply without 14 floats changes nothing.
  std::vector<float> kept(3, -1.0f);
  // 52 bytes hold only 13 floats, so the reply is refused and the vector keeps its values.
  ByteBuffer cut(reply.begin(), reply.begin() + 52);
  index = 0;
  EXPECT_EQ(DeserializeDevValue(index, cut, kept), 2100);
  EXPECT_EQ(kept, std::vector<float>(3, -1.0f));
}

// The header is four bytes: the actuator count, a zero, the finger count 3, and a zero. Only the
// six values asked for follow, so 4 + 24 = 28 bytes, ending with 6.0.
TEST(TorqueCodec, BlockHeaderCarriesActuatorsAndFingers) {
  const float v[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (int n : {6, 7}) {
    ByteBuffer b;
    SerializeTorqueValue(b, v, 6, n);  // the Cartesian force: six values whatever the arm
    ASSERT_EQ(b.size(), 28u);
    EXPECT_EQ(b[0], n);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(F32At(b, 24), 6.0f);
  }
}

// The first float is the count, and the cases act as if it is rounded up: 0.25 gives 1, 6.5 gives
// 7, and 7.5 gives 8, which is over the caller's cap of 7. A negative, NaN or infinite count is
// refused, as is a count larger than the floats in the reply.
TEST(TorqueCodec, ReplyCountIsBoundedByCallerAndReply) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float count;
    int floatsInReply;
    int rc;
    int written;
  } cases[] = {
      {0.0f, 7, 1, 0},   {7.0f, 7, 1, 7},    {6.0f, 6, 1, 6},    {6.5f, 7, 1, 7},     {0.25f, 1, 1, 1},
      {-0.0f, 0, 1, 0},  {7.5f, 8, 2100, 0}, {8.0f, 8, 2100, 0}, {1e30f, 8, 2100, 0}, {-1.0f, 7, 2100, 0},
      {nan, 7, 2100, 0}, {inf, 7, 2100, 0},  {7.0f, 3, 2100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", " << c.floatsInReply << " floats");
    ByteBuffer reply(4 + 4 * c.floatsInReply, 0);
    SetF32(reply, 0, c.count);
    for (int i = 0; i < c.floatsInReply; ++i) SetF32(reply, 4 + 4 * i, float(i + 1));
    // out has one slot beyond the cap of 7, so out[7] must always keep -7, and no write past the
    // cap goes unseen.
    float out[8];
    for (float& f : out) f = -7.0f;
    int index = 0;
    EXPECT_EQ(DeserializeTorqueValues(index, reply, out, 7), c.rc);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], i < c.written ? float(i + 1) : -7.0f) << i;
  }
}

}  // namespace
