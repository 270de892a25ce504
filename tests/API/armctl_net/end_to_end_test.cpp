// End to end: the application's calls into armctl_net.so, which loads
// armwire_net.so by name, which talks UDP to simulated arms on loopback.
#include <armctl/armctl_net.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "CommandIds.h"
#include "LoopbackDiscovery.h"
#include "LoopbackNetHarness.h"

using namespace Ethernet;
using namespace nettest;
using armtest::kTimeOutBesideAnswersMs;

namespace {

constexpr int kAngular = USB_COMMAND_GETANGULARPOSITION;
constexpr int kSetClientConfig = USB_COMMAND_SETCLIENTCONFIG;
constexpr int kGetClientConfig = USB_COMMAND_GETCLIENTCONFIG;

bool WireLoaded() {
  void* h = dlopen(LibraryPath("armwire_net.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);  // the look-up took a reference
  return h != nullptr;
}

class ArmctlNet : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = sim_.Config(0);
    ASSERT_EQ(Ethernet_InitEthernetAPI(config_), 1);
  }
  void TearDown() override { Ethernet_CloseAPI(); }

  // Initialised again with another receive time-out; requests go to arm 0.
  void Restart(unsigned long timeoutMs) {
    Ethernet_CloseAPI();
    config_ = sim_.Config(0, timeoutMs);
    ASSERT_EQ(Ethernet_InitEthernetAPI(config_), 1);
  }
  // Initialised again without a close, with another receive time-out: a
  // selection of arm 0 (config_'s) stands; what the transport learnt of the
  // arm (a reply it missed) is forgotten.
  void Retime(unsigned long timeoutMs) {
    config_.rxTimeOutInMs = timeoutMs;
    ASSERT_EQ(Ethernet_InitEthernetAPI(config_), 1);
  }

  // Discovery and listing until both arms are listed; the arms by serial
  // number. The library is initialised again with config_.
  void ListBoth() {
    count_ = armtest::ListArms(config_, 2, devices_);
    ASSERT_EQ(count_, 2);
  }
  // One discovery and listing, for a test that checks what it lists: a
  // window of a second, as long as the arms' replies may take on a loaded
  // machine. The library is then initialised again with config_.
  void DiscoverOnce() {
    ASSERT_NO_FATAL_FAILURE(Retime(kTimeOutBesideAnswersMs));
    ASSERT_EQ(Ethernet_RefresDevicesList(), 1);
    int result = 0;
    count_ = Ethernet_GetDevices(devices_, result);
    ASSERT_EQ(result, 1);
    ASSERT_NO_FATAL_FAILURE(Retime(armtest::kAnswerTimeoutMs));
  }
  const OrvaneDevice* Find(const char* serial) const {
    for (int i = 0; i < count_; ++i)
      if (std::strncmp(devices_[i].SerialNumber, serial, SERIAL_LENGTH) == 0) return &devices_[i];
    return nullptr;
  }
  void Select(const char* serial) {
    const OrvaneDevice* d = Find(serial);
    ASSERT_NE(d, nullptr) << serial;
    ASSERT_EQ(Ethernet_SetActiveDevice(*d), 1);
  }

  LoopbackArms sim_{TwoArms()};
  EthernetCommConfig config_{};
  OrvaneDevice devices_[MAX_ORVANE_DEVICE] = {};
  int count_ = 0;
};

// Reads of the model's joint angles (180, 270, ...) and Cartesian pose
// (0.21, -0.26, ...): each must answer 1 with its own values. The two layouts
// have the same size, so a reply of the other command decodes without error.
void ExpectOwnAngles() {
  AngularPosition pos{};
  ASSERT_EQ(Ethernet_GetAngularPosition(pos), 1);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 180.f);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator2, 270.f);
}
void ExpectOwnPose() {
  CartesianPosition cart{};
  ASSERT_EQ(Ethernet_GetCartesianPosition(cart), 1);
  EXPECT_FLOAT_EQ(cart.Coordinates.X, 0.21f);
  EXPECT_FLOAT_EQ(cart.Coordinates.Y, -0.26f);
}

}  // namespace

TEST_F(ArmctlNet, DiscoversSelectsBySerialAndReadsEachArm) {
  sim_.model.With(0, [](sim::ArmState& s) { s.codeVersion = 0x00050203; });
  sim_.model.With(1, [](sim::ArmState& s) {
    for (int i = 0; i < 7; ++i) s.angles[i] = 10.f * static_cast<float>(i + 1);
    s.fingers[0] = 5.5f;
  });
  DiscoverOnce();
  ASSERT_EQ(count_, 2);
  const OrvaneDevice* six = Find("NET6-0001");
  const OrvaneDevice* seven = Find("NET7-0002");
  ASSERT_TRUE(six && seven);
  EXPECT_EQ(six->DeviceType, 7);
  EXPECT_EQ(seven->DeviceType, 8);
  EXPECT_EQ(six->VersionMajor, 5);
  EXPECT_EQ(six->VersionMinor, 2);
  EXPECT_EQ(six->VersionRelease, 3);
  EXPECT_STREQ(seven->Model, "TESTARM-7");

  // The seven-actuator arm: its layout has the seventh joint.
  Select("NET7-0002");
  AngularPosition pos{};
  pos.Actuators.Actuator7 = -1.f;
  ASSERT_EQ(Ethernet_GetAngularPosition(pos), 1);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 10.f);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator7, 70.f);
  EXPECT_FLOAT_EQ(pos.Fingers.Finger1, 5.5f);
  RobotIdentity id{};
  ASSERT_EQ(Ethernet_GetRobotIdentity(id), 1);
  EXPECT_EQ(std::string(id.SerialNumber, strnlen(id.SerialNumber, SERIAL_LENGTH)), "NET7-0002");

  // The six-actuator arm: the seventh joint keeps the caller's value.
  Select("NET6-0001");
  pos.Actuators.Actuator7 = -1.f;
  ASSERT_EQ(Ethernet_GetAngularPosition(pos), 1);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 180.f);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator7, -1.f);
  CartesianPosition cart{};
  ASSERT_EQ(Ethernet_GetCartesianPosition(cart), 1);
  EXPECT_FLOAT_EQ(cart.Coordinates.Z, 0.48f);

  EXPECT_EQ(sim_.model.Requests(0, kAngular).size(), 1u);
  EXPECT_EQ(sim_.model.Requests(1, kAngular).size(), 1u);
}

TEST_F(ArmctlNet, SetAndGetOfSeveralPacketsRoundTrip) {
  ListBoth();
  Select("NET6-0001");
  ClientConfigurations sent{};
  std::strcpy(sent.ClientName, "round trip");
  sent.MaxForce = 12.5f;
  sent.Sensibility = 0.75f;
  ASSERT_EQ(Ethernet_SetClientConfigurations(sent), 1);
  auto sets = sim_.model.Requests(0, kSetClientConfig);
  ASSERT_EQ(sets.size(), 3u);  // 3040 bytes: 1456 + 1456 + 128
  EXPECT_EQ(sets[2].data.size(), 128u);
  EXPECT_EQ(sim_.model.Snapshot(0).stored.at(kSetClientConfig).size(), 3040u);

  ClientConfigurations got{};
  ASSERT_EQ(Ethernet_GetClientConfigurations(got), 1);
  auto gets = sim_.model.Requests(0, kGetClientConfig);
  ASSERT_EQ(gets.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gets[i].idPacket, i + 1);
  EXPECT_STREQ(got.ClientName, "round trip");
  EXPECT_FLOAT_EQ(got.MaxForce, 12.5f);
  EXPECT_FLOAT_EQ(got.Sensibility, 0.75f);
}

// Each case with a receive time-out chosen for it: a silent arm's costs its
// whole length, an answer needs a loaded machine's headroom.
TEST_F(ArmctlNet, ArmFaultsBecomeResultCodes) {
  ListBoth();
  Select("NET6-0001");
  struct Case {
    const char* name;
    sim::Faults fault;
    int get;  // GetAngularPosition
    int set;  // SendAdvanceTrajectory
    unsigned long timeoutMs = armtest::kAnswerTimeoutMs;
  };
  constexpr unsigned long kSilent = 200;  // nothing is answered
  sim::Faults silent, refuse, fail, nack, negative, tooShort, cut;
  silent.noReply = true;
  refuse.refuse = true;
  fail.fail = true;
  nack.nack = true;
  negative.totalDataSize = -8;
  tooShort.totalDataSize = 8;  // says 8 bytes: fewer than the layout
  cut.shortReply = 8 + 20;     // the datagram ends inside what it claims
  const Case cases[] = {
      {"no reply", silent, 1015, 1022, kSilent},
      {"refused", refuse, 2003, 2003},
      {"failed", fail, 2004, 2004},
      {"nack", nack, 1015, 9999},
      {"negative size", negative, 1015, 1},
      {"size short of the layout", tooShort, 2100, 1},
      // The cut reply is dropped: the get times out, the set is answered.
      {"datagram short of its size", cut, 1015, 1, kTimeOutBesideAnswersMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Retime(c.timeoutMs));
    sim_.Fault(0, c.fault);
    AngularPosition pos{};
    pos.Actuators.Actuator1 = 42.f;
    EXPECT_EQ(Ethernet_GetAngularPosition(pos), c.get);
    if (c.get != 1) {
      EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 42.f);
    }
    TrajectoryPoint point;
    point.InitStruct();
    EXPECT_EQ(Ethernet_SendAdvanceTrajectory(point), c.set);
  }

  // A refusal of a later reply packet.
  ASSERT_NO_FATAL_FAILURE(Retime(armtest::kAnswerTimeoutMs));
  sim::Faults second;
  second.command = kGetClientConfig;
  second.skip = 1;
  second.refuse = true;
  sim_.Fault(0, second);
  ClientConfigurations config{};
  EXPECT_EQ(Ethernet_GetClientConfigurations(config), 2005);
}

TEST_F(ArmctlNet, ForeignAndStaleDatagramsAreNotTakenForReplies) {
  ListBoth();
  Select("NET7-0002");
  sim::Faults foreign;
  foreign.foreignFirst = true;
  sim_.Fault(1, foreign);
  AngularPosition pos{};
  ASSERT_EQ(Ethernet_GetAngularPosition(pos), 1);
  EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 180.f);  // not the foreign 0xEE bytes
}

// An arm that answers after the operation timed out: each reply is held
// until the operation has answered 1015, then lands during the next one (in
// its wait for the missed reply), which answers its own data, never the late
// reply's.
TEST_F(ArmctlNet, LateRepliesNeverAnswerTheNextOperation) {
  Restart(kTimeOutBesideAnswersMs);
  ListBoth();
  Select("NET6-0001");

  sim::Faults late;
  late.command = kAngular;
  late.hold = sim::Hold::UntilReleased;
  sim_.Fault(0, late);
  for (int run = 0; run < 3; ++run) {
    AngularPosition pos{};
    EXPECT_EQ(Ethernet_GetAngularPosition(pos), 1015);
    ASSERT_TRUE(sim_.server.ReleaseHeld());
    CartesianPosition cart{};
    cart.Coordinates.X = 99.f;
    ASSERT_EQ(Ethernet_GetCartesianPosition(cart), 1);
    EXPECT_FLOAT_EQ(cart.Coordinates.X, 0.21f);
    EXPECT_FLOAT_EQ(cart.Coordinates.Y, -0.26f);
  }

  // Every reply late and every trajectory point refused: each refusal lands
  // during the next point's exchange, ahead of that one's (late) reply. Never 1.
  late.command = -1;
  late.refuse = true;
  late.hold = sim::Hold::UntilNextRequest;
  sim_.Fault(0, late);
  TrajectoryPoint point;
  point.InitStruct();
  for (int run = 0; run < 3; ++run) {
    const int rc = Ethernet_SendAdvanceTrajectory(point);
    EXPECT_TRUE(rc == 1022 || rc == 2003 || rc == 2005) << rc;
  }
}

// Every reply packet sent twice: a multi-packet get skips the copies, and the
// copies do not answer the next read.
TEST_F(ArmctlNet, DuplicatedReplyPacketsAreNotMerged) {
  ListBoth();
  Select("NET6-0001");
  ClientConfigurations sent{};
  std::strcpy(sent.ClientName, "twice");
  sent.MaxForce = 3.25f;
  ASSERT_EQ(Ethernet_SetClientConfigurations(sent), 1);

  sim::Faults dup;
  dup.duplicates = 1;
  for (int run = 0; run < 5; ++run) {
    sim_.Fault(0, dup);
    ClientConfigurations got{};
    ASSERT_EQ(Ethernet_GetClientConfigurations(got), 1);  // three packets
    EXPECT_STREQ(got.ClientName, "twice");
    EXPECT_FLOAT_EQ(got.MaxForce, 3.25f);
    sim_.Fault(0, sim::Faults{});
    AngularPosition pos{};
    ASSERT_EQ(Ethernet_GetAngularPosition(pos), 1);
    EXPECT_FLOAT_EQ(pos.Actuators.Actuator1, 180.f);
    ClientConfigurations again{};
    ASSERT_EQ(Ethernet_GetClientConfigurations(again), 1);
    EXPECT_STREQ(again.ClientName, "twice");
  }
}

// A network that delivers every reply twice, the copy late enough to land
// during the next read (it goes out with the arm's next request, ahead of
// that request's answer): with back-to-back reads of two commands, a read
// skips the other command's copy.
TEST_F(ArmctlNet, RepeatedRepliesNeverAnswerAnotherCommand) {
  sim_.model.With(0, [](sim::ArmState& s) {
    s.link.duplicates = 1;
    s.link.copiesHeld = sim::Hold::UntilNextRequest;
  });
  for (int run = 0; run < 3; ++run) {
    ExpectOwnAngles();
    ExpectOwnPose();
  }
}

// A reply, and a refusal, of another command later than the wait for a missed
// reply, so that it lands during the next read: the Cartesian read times out,
// the next read waits for its reply in vain, then sends, and the Cartesian
// reply comes ahead of the read's own.
TEST_F(ArmctlNet, LateRepliesOfAnotherCommandNeverAnswerTheNextRead) {
  Restart(kTimeOutBesideAnswersMs);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "late refusal" : "late reply");
    sim::Faults late;
    late.command = USB_COMMAND_GETCARTESIANPOSITION;
    late.count = 1;
    late.hold = sim::Hold::UntilNextRequest;
    late.refuse = refused;
    sim_.Fault(0, late);
    const uint64_t before = sim_.server.DatagramsSent();
    CartesianPosition cart{};
    EXPECT_EQ(Ethernet_GetCartesianPosition(cart), 1015);
    ExpectOwnAngles();
    ASSERT_TRUE(sim_.server.WaitForSent(before + 2));  // the late reply went out with the read
  }
}

// Every acknowledgement of a four-packet zone list delivered twice, the copy
// late enough to land during the next packet's exchange (it goes out with
// the arm's next request, ahead of that request's answer). The arm refuses
// the last packet: the set answers that refusal, not the copy of the third
// acknowledgement; without the refusal (once the refusal's own copy is past)
// it answers 1.
TEST_F(ArmctlNet, RepeatedAcknowledgementsNeverStandForTheNextPacket) {
  sim_.model.With(0, [](sim::ArmState& s) {
    s.link.duplicates = 1;
    s.link.copiesHeld = sim::Hold::UntilNextRequest;
  });
  sim::Faults last;
  last.command = USB_COMMAND_SETPROTECTIONZONE;
  last.skip = 3;
  last.count = 1;
  last.refuse = true;
  sim_.Fault(0, last);
  ZoneList zones;
  std::memset(&zones, 0, sizeof zones);
  zones.NbZones = 1;
  const uint64_t before = sim_.server.DatagramsSent();
  EXPECT_EQ(Ethernet_SetProtectionZone(zones), 2005);
  EXPECT_EQ(sim_.model.Requests(0, USB_COMMAND_SETPROTECTIONZONE).size(), 4u);
  // The refusal's copy goes out now, before the next set drains what waits.
  ASSERT_TRUE(sim_.server.ReleaseHeld());
  ASSERT_TRUE(sim_.server.WaitForSent(before + 8));
  EXPECT_EQ(Ethernet_SetProtectionZone(zones), 1);
  ExpectOwnAngles();
}

// An identity reply cut short of its 48 bytes is not listed: its robot type
// would read as 0 and the arm be driven with the six-actuator layouts. The
// arms answer a broadcast in their order, so a discovery that lists the
// second arm has had the first one's cut reply too.
TEST_F(ArmctlNet, TruncatedIdentityReplyIsNotListed) {
  sim::Faults cut;
  cut.command = USB_COMMAND_GETDEVICEINFO;
  cut.shortReply = 8 + 20;
  sim_.Fault(0, cut);
  DiscoverOnce();
  EXPECT_EQ(count_, 1);
  EXPECT_EQ(Find("NET6-0001"), nullptr);
  EXPECT_NE(Find("NET7-0002"), nullptr);
}

TEST_F(ArmctlNet, TrajectoryQueueFillsAndEmpties) {
  ListBoth();
  Select("NET6-0001");
  sim_.model.With(0, [](sim::ArmState& s) { s.trajectoryPointMs = 60 * 60 * 1000; });  // hold the points
  TrajectoryPoint point;
  point.InitStruct();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Ethernet_SendAdvanceTrajectory(point), 1);
  TrajectoryFIFO fifo{};
  ASSERT_EQ(Ethernet_GetGlobalTrajectoryInfo(fifo), 1);
  EXPECT_EQ(fifo.TrajectoryCount, 3u);
  EXPECT_EQ(fifo.MaxSize, 4000u);
  ASSERT_EQ(Ethernet_EraseAllTrajectories(), 1);
  ASSERT_EQ(Ethernet_GetGlobalTrajectoryInfo(fifo), 1);
  EXPECT_EQ(fifo.TrajectoryCount, 0u);

  // Executed over time: the queue runs empty by itself.
  sim_.model.With(0, [](sim::ArmState& s) { s.trajectoryPointMs = 1; });
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Ethernet_SendAdvanceTrajectory(point), 1);
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(Ethernet_GetGlobalTrajectoryInfo(fifo), 1);
    if (fifo.TrajectoryCount == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fifo.TrajectoryCount, 0u);
}

TEST_F(ArmctlNet, ReinitialiseCloseAndReopen) {
  EXPECT_TRUE(WireLoaded());
  // A new configuration while initialised: the unicast destination follows it.
  EthernetCommConfig other = sim_.Config(1);
  ASSERT_EQ(Ethernet_InitEthernetAPI(other), 1);
  RobotIdentity id{};
  ASSERT_EQ(Ethernet_GetRobotIdentity(id), 1);
  EXPECT_EQ(std::string(id.SerialNumber, strnlen(id.SerialNumber, SERIAL_LENGTH)), "NET7-0002");

  ASSERT_EQ(Ethernet_CloseAPI(), 1);
  EXPECT_FALSE(WireLoaded());
  EXPECT_EQ(Ethernet_GetRobotIdentity(id), 2101);
  EXPECT_EQ(Ethernet_RefresDevicesList(), 2101);

  // Reopened from scratch: no selection survives in the transport.
  ASSERT_EQ(Ethernet_InitEthernetAPI(config_), 1);
  EXPECT_TRUE(WireLoaded());
  ASSERT_EQ(Ethernet_GetRobotIdentity(id), 1);
  EXPECT_EQ(std::string(id.SerialNumber, strnlen(id.SerialNumber, SERIAL_LENGTH)), "NET6-0001");
  ListBoth();
}

TEST_F(ArmctlNet, DiscoveryFloodListsNoMoreThanTwentyArms) {
  sim::Faults flood;
  flood.floodReplies = 100;
  sim_.Fault(0, flood);
  DiscoverOnce();
  EXPECT_EQ(count_, MAX_ORVANE_DEVICE);
}
