// Client configuration, control mapping, protection zones, general
// information and error log through armctl_net.so against the simulated arm.
#include "ConfigFixture.h"
#include "TestBytes.h"

namespace {

using armtest::Filled;
using armtest::SameBytes;
using cfgtest::ConfigArmTest;
using namespace Ethernet;

ClientConfigurations Config(int retract) {
  ClientConfigurations c = Filled<ClientConfigurations>(0);
  // Exactly 20 bytes with no terminating zero, which is why the round trip compares ClientID with
  // memcmp rather than as a string.
  std::memcpy(c.ClientID, "ABCDEFGHIJKLMNOPQRST", 20);
  std::strcpy(c.Model, "TESTARM");
  c.MaxForce = 15.0f;
  // Position k gets actuators 1 to 6 and 7.5, and Finger3 equal to k, so position 1 reads back
  // Finger3 1.0; `retract` must stay within RetractPositions.
  c.RetractedPositionCount = retract;
  for (int k = 0; k < retract; ++k) {
    // Slots beyond `retract` keep the zero fill.
    c.RetractPositions[k].InitStruct();
    c.RetractPositions[k].Type = ANGULAR_POSITION;
    c.RetractPositions[k].Actuators = {1, 2, 3, 4, 5, 6, 7.5f};
    c.RetractPositions[k].Fingers.Finger3 = float(k);
  }
  c.TorqueSensorsEnable = 1;
  c.FrameType = 1;
  return c;
}

// Headers of a multi-packet set as the arm received them.
void ExpectSetPackets(const std::vector<sim::RequestRecord>& sent, int packets, int total) {
  // A count mismatch stops the test before the loop reads past the end of the log.
  ASSERT_EQ(int(sent.size()), packets);
  for (int i = 0; i < packets; ++i) {
    // Packet ids run from 1 up to the count, and every header repeats both the packet count and
    // the size of the whole record.
    EXPECT_EQ(sent[i].idPacket, i + 1);
    EXPECT_EQ(sent[i].totalPacketCount, packets);
    EXPECT_EQ(sent[i].totalDataSize, total);
  }
}

// The parameter is the robot type passed to Start; these tests treat type 8 as the seven-actuator
// arm and 7 as the six-actuator arm.
class ArmTypeE2E : public ConfigArmTest, public ::testing::WithParamInterface<int> {};

TEST_P(ArmTypeE2E, SetThenGetRoundTrips) {
  const int robotType = GetParam();
  Start(robotType);
  const bool seven = robotType == 8;
  // The assembled record is 3200 bytes when seven actuators travel and 3040 otherwise; both take
  // three packets.
  const int size = seven ? 3200 : 3040;
  ASSERT_EQ(Ethernet_SetClientConfigurations(Config(2)), 1);
  ExpectSetPackets(Sent(USB_COMMAND_SETCLIENTCONFIG), 3, size);
  // Stored is the payload the simulated arm put together from the packets, so its bytes show the
  // wire layout.
  const std::vector<uint8_t> stored = Stored(USB_COMMAND_SETCLIENTCONFIG);
  ASSERT_EQ(int(stored.size()), size);
  // Taken as 144 plus one retract position width: 104 bytes on the six-actuator arm, 112 on the
  // seven.
  const std::size_t slot1 = 144 + (seven ? 112 : 104);
  // The spacer ahead of the actuators: 6.0 (00 .. 18 40), 7.0 (00 .. 1C 40).
  EXPECT_EQ(stored[slot1 + 56 + 6], seven ? 0x1C : 0x18);
  // The high byte is the same in both layouts; only byte 6 tells them apart.
  EXPECT_EQ(stored[slot1 + 56 + 7], 0x40);

  // The 0x22 fill shows which fields the getter leaves unwritten; FrameType gets its own value to
  // show it is not read back.
  ClientConfigurations out = Filled<ClientConfigurations>(0x22);
  out.FrameType = 5;
  ASSERT_EQ(Ethernet_GetClientConfigurations(out), 1);
  EXPECT_EQ(0, std::memcmp(out.ClientID, "ABCDEFGHIJKLMNOPQRST", 20));
  EXPECT_EQ(out.MaxForce, 15.0f);
  EXPECT_EQ(out.RetractedPositionCount, 2);
  // Position 1 is checked, so the offset of a later slot matters as well as the first.
  EXPECT_EQ(out.RetractPositions[1].Actuators.Actuator6, 6.0f);
  EXPECT_EQ(out.RetractPositions[1].Fingers.Finger3, 1.0f);
  EXPECT_EQ(out.TorqueSensorsEnable, 1);
  EXPECT_EQ(out.FrameType, 5);  // never read over Ethernet
  // Only the seven-actuator arm sends Actuator7; on the six it keeps the 0x22 pattern.
  if (seven) {
    EXPECT_EQ(out.RetractPositions[1].Actuators.Actuator7, 7.5f);
  } else {
    EXPECT_EQ(out.RetractPositions[1].Actuators.Actuator7, Filled<float>(0x22));
  }
}

INSTANTIATE_TEST_SUITE_P(ConfigArms, ArmTypeE2E, ::testing::Values(7, 8));

TEST_F(ConfigArmTest, ControlMappingTravelsInElevenPackets) {
  Start();
  ControlMappingCharts in = Filled<ControlMappingCharts>(0);
  in.NumOfConfiguredMapping = 3;
  in.ActualControlMapping = 2;
  // A mode outside the named enumerators and a HoldDown of 255 deep in the record check that it
  // travels byte for byte.
  in.Mapping[5].Mode = static_cast<ControlMappingMode>(9);
  in.Mapping[5].ModeControlsB[5].ControlButtons[25].HoldDown = 255;
  ASSERT_EQ(Ethernet_SetControlMapping(in), 1);
  ExpectSetPackets(Sent(USB_COMMAND_SETMAPPING), 11, 14816);
  ASSERT_EQ(Stored(USB_COMMAND_SETMAPPING).size(), 14816u);

  ControlMappingCharts out = Filled<ControlMappingCharts>(0);
  // Preset to 7, not the 3 that was sent, because the getter must leave this field alone.
  out.NumOfConfiguredMapping = 7;
  ASSERT_EQ(Ethernet_GetControlMapping(out), 1);
  EXPECT_EQ(out.NumOfConfiguredMapping, 7);
  EXPECT_EQ(out.ActualControlMapping, 2);
  EXPECT_EQ(static_cast<int>(out.Mapping[5].Mode), 9);
  EXPECT_EQ(out.Mapping[5].ModeControlsB[5].ControlButtons[25].HoldDown, 255);
}

TEST_F(ConfigArmTest, ProtectionZonesSetGetErase) {
  Start();
  ZoneList in = Filled<ZoneList>(0);
  in.NbZones = 0;  // all ten zones travel anyway
  in.Zones[9].ID = 10;
  in.Zones[9].zoneShape.Points[7].ThetaZ = 1.25f;
  in.Zones[9].zoneLimitation.accelerationParameter3 = 4.0f;
  ASSERT_EQ(Ethernet_SetProtectionZone(in), 1);
  // 4408 bytes in four packets, all ten zones whatever NbZones says.
  ExpectSetPackets(Sent(USB_COMMAND_SETPROTECTIONZONE), 4, 4408);

  // With a 0x44 fill, a byte-wise match with `in` shows the getter overwrote the whole record.
  ZoneList out = Filled<ZoneList>(0x44);
  ASSERT_EQ(Ethernet_GetProtectionZone(out), 1);
  EXPECT_TRUE(SameBytes(out, in));

  // Erasing sends one packet with no data, after which the arm reports every zone byte as zero.
  ASSERT_EQ(Ethernet_EraseAllProtectionZones(), 1);
  const auto erase = Sent(USB_COMMAND_ERASEPROTECTIONZONES);
  ASSERT_EQ(erase.size(), 1u);
  EXPECT_EQ(erase[0].totalDataSize, 0);
  ASSERT_EQ(Ethernet_GetProtectionZone(out), 1);
  EXPECT_TRUE(SameBytes(out, Filled<ZoneList>(0)));
}

TEST_P(ArmTypeE2E, GeneralInformationsFollowTheArmType) {
  Start(GetParam());
  // Temperatures count up from 30 across the actuators and then the fingers: with n equal to 6 the
  // last actuator reads 35 and the first finger 36.
  const int n = GetParam() == 8 ? 7 : 6;
  GeneralInformations g = Filled<GeneralInformations>(0x55);
  ASSERT_EQ(Ethernet_GetGeneralInformations(g), 1);
  EXPECT_EQ(g.TimeAbsolute, 1000.5);
  EXPECT_EQ(g.SupplyVoltage, 24.0f);
  EXPECT_EQ(g.ConnectedActuatorCount, n);
  EXPECT_EQ(g.Position.Actuators.Actuator1, 180.0f);
  EXPECT_EQ(g.Force.Type, ANGULAR_POSITION);
  EXPECT_EQ(g.ActuatorsTemperatures[n - 1], 30.0f + float(n - 1));
  EXPECT_EQ(g.FingersTemperatures[0], 30.0f + float(n));
  EXPECT_EQ(g.ControlTimeFromStartup, 20.25);
  EXPECT_EQ(g.ExpansionsBytes[191], 0x55);
  if (n == 6) {
    // With six actuators the seventh comm-error slot keeps the fill pattern.
    EXPECT_EQ(g.ActuatorsCommErrors[6], 0x55555555);
  }
}

TEST_F(ConfigArmTest, ErrorLogCountEntryAndClear) {
  Start();
  // The simulated log starts with three entries; the preset 99 shows whether the getter wrote.
  unsigned int count = 99;
  ASSERT_EQ(Ethernet_GetSystemErrorCount(count), 1);
  EXPECT_EQ(count, 3u);

  SystemError e = Filled<SystemError>(0);
  ASSERT_EQ(Ethernet_GetSystemError(2, e), 1);
  // The index travels as a single byte, the only data in the request.
  const auto sent = Sent(USB_COMMAND_GETERROR);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].totalDataSize, 1);
  ASSERT_FALSE(sent[0].data.empty());
  EXPECT_EQ(sent[0].data[0], 2);
  // The simulated arm answers with the requested index in ErrorHeader.
  EXPECT_EQ(e.ErrorHeader, 2u);
  EXPECT_EQ(e.LifeTime, 3600);
  EXPECT_TRUE(e.LayerErrorStatus[1]);
  EXPECT_FALSE(e.LayerErrorStatus[0]);
  EXPECT_EQ(e.Data[49], 249u);

  // Only the index's low byte would travel: refused, nothing sent.
  SystemError kept = Filled<SystemError>(0x66);
  EXPECT_EQ(Ethernet_GetSystemError(258, kept), 2100);
  // Still only the earlier request: the refused index sent nothing.
  EXPECT_EQ(Sent(USB_COMMAND_GETERROR).size(), 1u);
  EXPECT_TRUE(SameBytes(kept, Filled<SystemError>(0x66)));

  // Clearing sends a packet without data and empties the log, so the count reads 0 afterwards.
  ASSERT_EQ(Ethernet_ClearErrorLog(), 1);
  ASSERT_EQ(Sent(USB_COMMAND_CLEARERRORLOG).size(), 1u);
  EXPECT_EQ(Sent(USB_COMMAND_CLEARERRORLOG)[0].totalDataSize, 0);
  ASSERT_EQ(Ethernet_GetSystemErrorCount(count), 1);
  EXPECT_EQ(count, 0u);
}

// Every reader, given a reply shorter than what it reads, answers 2100 and
// leaves the caller's output as it was.
TEST_F(ConfigArmTest, ShortRepliesAreRefusedWithOutputsUntouched) {
  Start();
  // One row per reader: which command's reply to shorten, to what length, and a check run against
  // it.
  struct Reader {
    int command;
    std::size_t replyBytes;  // one short of what the reader needs
    bool (*run)();           // true when the answer is 2100 and nothing changed
  };
  // Each length is the reader's need minus one: the 14816-byte mapping becomes 14815 and the
  // 4408-byte zone list 4407.
  const Reader readers[] = {
      {USB_COMMAND_GETCLIENTCONFIG, 2255,
       [] {
         auto o = Filled<ClientConfigurations>(1);
         return Ethernet_GetClientConfigurations(o) == 2100 && SameBytes(o, Filled<ClientConfigurations>(1));
       }},
      {USB_COMMAND_GETMAPPING, 14815,
       [] {
         auto o = Filled<ControlMappingCharts>(1);
         return Ethernet_GetControlMapping(o) == 2100 && SameBytes(o, Filled<ControlMappingCharts>(1));
       }},
      {USB_COMMAND_GETPROTECTIONZONE, 4407,
       [] {
         auto o = Filled<ZoneList>(1);
         return Ethernet_GetProtectionZone(o) == 2100 && SameBytes(o, Filled<ZoneList>(1));
       }},
      {USB_COMMAND_GETGENERALINFORMATION, 831,
       [] {
         auto o = Filled<GeneralInformations>(1);
         return Ethernet_GetGeneralInformations(o) == 2100 && SameBytes(o, Filled<GeneralInformations>(1));
       }},
      {USB_COMMAND_GETERROR, 234,
       [] {
         auto o = Filled<SystemError>(1);
         // Index 0 is accepted, so the refusal comes from the short reply and not the index.
         return Ethernet_GetSystemError(0, o) == 2100 && SameBytes(o, Filled<SystemError>(1));
       }},
      {USB_COMMAND_GETERRORCOUNT, 3,
       [] {
         unsigned int o = 7;
         return Ethernet_GetSystemErrorCount(o) == 2100 && o == 7;
       }},
      {USB_COMMAND_GETDEVVALUE, 55,
       [] {
         std::vector<float> o(2, 1.f);
         return Ethernet_GetDevValue(o) == 2100 && o == std::vector<float>(2, 1.f);
       }},
      {USB_COMMAND_GETSPASMFILTERVALUE, 7,
       [] {
         float v = 1.f;
         int s = 9;
         return Ethernet_GetSpasmFilterValues(&v, s) == 2100 && v == 1.f && s == 9;
       }},
      {USB_COMMAND_GETENDEFFECTOROFFSET, 15,
       [] {
         unsigned int s = 9;
         float x = 1, y = 1, z = 1;
         return Ethernet_GetEndEffectorOffset(s, x, y, z) == 2100 && s == 9 && x == 1 && y == 1 && z == 1;
       }},
  };
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.command);
    const std::size_t bytes = r.replyBytes;
    // Replaces the simulated handler for this command with one that answers `bytes` bytes of 0xAB
    // whatever the request; the length is captured by value so each row keeps its own.
    Override(r.command, [bytes](sim::ArmState&, const Packet&) { return std::vector<uint8_t>(bytes, 0xAB); });
    EXPECT_TRUE(r.run());
  }
}

// Before initialisation nothing travels and outputs stay as they were.
TEST(ConfigNotInitialised, ReadersAnswer2101Or1010) {
  // A plain TEST with no Start, so the library has no connection.
  auto cc = Filled<ClientConfigurations>(1);
  EXPECT_EQ(Ethernet_GetClientConfigurations(cc), 2101);
  EXPECT_TRUE(SameBytes(cc, Filled<ClientConfigurations>(1)));
  auto gi = Filled<GeneralInformations>(1);
  EXPECT_EQ(Ethernet_GetGeneralInformations(gi), 2101);
  EXPECT_TRUE(SameBytes(gi, Filled<GeneralInformations>(1)));
  unsigned int count = 7;
  EXPECT_EQ(Ethernet_GetSystemErrorCount(count), 2101);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(Ethernet_ClearErrorLog(), 2101);
  EXPECT_EQ(Ethernet_EraseAllProtectionZones(), 2101);
  // Setters answer 2101 too, with nothing sent.
  EXPECT_EQ(Ethernet_SetClientConfigurations(Config(1)), 2101);
  float v = 1.f;
  int status = 9;
  // The spasm filter getter answers 1010 rather than 2101, and still leaves both outputs alone.
  EXPECT_EQ(Ethernet_GetSpasmFilterValues(&v, status), 1010);
  EXPECT_EQ(v, 1.f);
  EXPECT_EQ(status, 9);
  unsigned int s = 9;
  float x = 1, y = 1, z = 1;
  EXPECT_EQ(Ethernet_GetEndEffectorOffset(s, x, y, z), 2101);
  EXPECT_EQ(s, 9u);
}

}  // namespace

namespace {

// A refusal part-way through a large write stops it; a refused read leaves
// the caller's record alone.
TEST_F(ConfigArmTest, RefusedExchangesAnswerTheirCodes) {
  Start();
  // Fault rule on arm 0: one client configuration packet goes through, then one is refused.
  model.With(0, [](sim::ArmState& s) {
    // Faults are reset first so fields of an earlier rule do not leak into this one.
    s.faults = sim::Faults{};
    s.faults.command = USB_COMMAND_SETCLIENTCONFIG;
    s.faults.skip = 1;
    s.faults.count = 1;
    s.faults.refuse = true;
  });
  // Config(0) has no retract positions, yet the record still spans three packets and the write
  // stops after the refusal.
  EXPECT_EQ(Ethernet_SetClientConfigurations(Config(0)), 2005);
  EXPECT_EQ(Sent(USB_COMMAND_SETCLIENTCONFIG).size(), 2u);  // the third packet is not sent

  model.With(0, [](sim::ArmState& s) {
    s.faults = sim::Faults{};
    // faultSeen is zeroed with the faults, so the new rule starts from zero.
    s.faultSeen = 0;
    s.faults.command = USB_COMMAND_GETGENERALINFORMATION;
    s.faults.refuse = true;
  });
  GeneralInformations g = Filled<GeneralInformations>(0x12);
  // A refused read answers 2003, unlike the 2005 of the refused write, and writes nothing into g.
  EXPECT_EQ(Ethernet_GetGeneralInformations(g), 2003);
  EXPECT_TRUE(SameBytes(g, Filled<GeneralInformations>(0x12)));
}

}  // namespace
