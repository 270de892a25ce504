// armctl_usb.so end to end: the library's test copy (its own objects, with a
// private exchange lock) loads the test build of armwire_usb beside it in
// out/usb-emulated, which drives emulated arms through the real libusb-1.0
// and umockdev.
#include <armctl/armctl_usb.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "EmulatedArm.h"
#include "LockProbe.h"
#include "TestBytes.h"
#include "TestPackets.h"

namespace {

class UsbEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    first = model.AddArm({"USB-SER-1", "USB-MODEL-6", 3});
    second = model.AddArm({"USB-SER-2", "USB-MODEL-7", SPHERICAL_7DOF_SERVICE});
    arms.push_back(std::make_unique<sim::usb::EmulatedArm>(bus, model, first, 1));
    arms.push_back(std::make_unique<sim::usb::EmulatedArm>(bus, model, second, 2));
  }
  // libusb stops before the devices and the bus go.
  void TearDown() override {
    CloseAPI();
    EXPECT_EQ(usbtest::SemaphoreCount(), 1);
  }

  // The listed arm of this serial number.
  OrvaneDevice Listed(const char* serial) {
    OrvaneDevice list[MAX_ORVANE_DEVICE];
    int result = 0;
    const int count = GetDevices(list, result);
    for (int i = 0; i < count; ++i)
      if (std::strncmp(list[i].SerialNumber, serial, SERIAL_LENGTH) == 0) return list[i];
    ADD_FAILURE() << serial << " not listed";
    return OrvaneDevice{};
  }

  sim::usb::Testbed bus;  // first in, last out
  sim::ArmModel model;
  std::size_t first = 0, second = 0;
  std::vector<std::unique_ptr<sim::usb::EmulatedArm>> arms;
};

// Reads of the model's joint angles (180, 270, ...) and Cartesian pose
// (0.21, -0.26, ...): each must answer 1 with its own values. The two layouts
// have the same size, so a reply of the other command decodes without error.
void ExpectOwnAngles() {
  AngularPosition position;
  std::memset(&position, 0, sizeof position);
  ASSERT_EQ(GetAngularPosition(position), NO_ERROR_ORVANE);
  EXPECT_FLOAT_EQ(position.Actuators.Actuator1, 180.f);
  EXPECT_FLOAT_EQ(position.Actuators.Actuator2, 270.f);
}
void ExpectOwnPose() {
  CartesianPosition cart;
  std::memset(&cart, 0, sizeof cart);
  ASSERT_EQ(GetCartesianPosition(cart), NO_ERROR_ORVANE);
  EXPECT_FLOAT_EQ(cart.Coordinates.X, 0.21f);
  EXPECT_FLOAT_EQ(cart.Coordinates.Y, -0.26f);
}

TEST_F(UsbEndToEnd, ListSelectReadAndWrite) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(list[0].DeviceID, 1);
  EXPECT_EQ(list[1].DeviceID, 3);

  // The seven-actuator arm: its joint angles come in seven.
  const OrvaneDevice seven = Listed("USB-SER-2");
  ASSERT_EQ(SetActiveDevice(seven), NO_ERROR_ORVANE);
  model.With(second, [](sim::ArmState& s) { s.angles[6] = 42.5f; });
  AngularPosition position;
  std::memset(&position, 0, sizeof position);
  ASSERT_EQ(GetAngularPosition(position), NO_ERROR_ORVANE);
  EXPECT_FLOAT_EQ(position.Actuators.Actuator1, 180.f);
  EXPECT_FLOAT_EQ(position.Actuators.Actuator7, 42.5f);
  EXPECT_EQ(model.Requests(first, USB_COMMAND_GETANGULARPOSITION).size(), 0u) << "the other arm is not asked";

  // A trajectory point spans several 56-byte packets, each with the whole size.
  TrajectoryPoint point;
  point.InitStruct();
  point.Position.Type = ANGULAR_POSITION;
  point.Position.Actuators.Actuator7 = 12.f;
  ASSERT_EQ(SendAdvanceTrajectory(point), NO_ERROR_ORVANE);
  const std::vector<sim::RequestRecord> pushed = model.Requests(second, USB_COMMAND_SENDADVANCETRAJECTORY);
  ASSERT_GE(pushed.size(), 2u);
  for (std::size_t k = 0; k < pushed.size(); ++k) {
    EXPECT_EQ(pushed[k].idPacket, static_cast<int>(k + 1));
    EXPECT_EQ(pushed[k].totalPacketCount, static_cast<int>(pushed.size()));
    EXPECT_EQ(pushed[k].totalDataSize, pushed.front().totalDataSize);
  }
  EXPECT_EQ(pushed.size(), (static_cast<std::size_t>(pushed.front().totalDataSize) + 55) / 56);
  EXPECT_EQ(model.Snapshot(second).trajectoryPushed, 1u);
  EXPECT_EQ(usbtest::SemaphoreCount(), 1);
}

// A reply that reaches the IN endpoint after its reply transfer failed, for
// a get and for the first packet of a multi-packet set, before the next
// operation or while it runs (while its wait for the missed reply reads the
// endpoint): that operation answers its own data, and the late reply is
// gone from the endpoint.
TEST_F(UsbEndToEnd, LateRepliesNeverAnswerTheNextOperation) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  struct Case {
    const char* name;
    int command;
    bool landedBefore;  // the late reply waits on the endpoint before the next request
  };
  const Case cases[] = {{"get, landed before", USB_COMMAND_GETANGULARPOSITION, true},
                        {"get, lands during", USB_COMMAND_GETANGULARPOSITION, false},
                        {"set of several packets, landed before", USB_COMMAND_SETCLIENTCONFIG, true},
                        {"set of several packets, lands during", USB_COMMAND_SETCLIENTCONFIG, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.With(first, [&](sim::ArmState& s) {
      s.faults = sim::Faults{};
      s.faults.command = c.command;
      s.faults.count = 1;
      s.faults.hold = sim::Hold::UntilReleased;
      s.faults.refuse = true;
      s.faultSeen = 0;
    });
    arms[0]->device().FailTransfers(sim::usb::kCommandIn, -EPROTO);
    if (c.command == USB_COMMAND_GETANGULARPOSITION) {
      AngularPosition position;
      std::memset(&position, 0, sizeof position);
      EXPECT_EQ(GetAngularPosition(position), ERROR_NO_DEVICE_FOUND);
    } else {
      ClientConfigurations config;
      std::memset(static_cast<void*>(&config), 0, sizeof config);
      EXPECT_EQ(SetClientConfigurations(config), ERROR_NO_DEVICE_FOUND);
    }
    ASSERT_TRUE(c.landedBefore ? arms[0]->ReleaseHeld(1) : arms[0]->ReleaseHeldWhenRead(1));
    CartesianPosition cart;
    std::memset(&cart, 0, sizeof cart);
    ASSERT_EQ(GetCartesianPosition(cart), NO_ERROR_ORVANE);
    EXPECT_FLOAT_EQ(cart.Coordinates.X, 0.21f);
    EXPECT_FLOAT_EQ(cart.Coordinates.Y, -0.26f);
    EXPECT_EQ(arms[0]->device().QueuedIn(sim::usb::kCommandIn), 0u);
  }
}

// Every reply packet of a multi-packet get sent twice: the copies are not
// merged, and the next read is not disturbed by them.
TEST_F(UsbEndToEnd, DuplicatedReplyPacketsAreNotMerged) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  ClientConfigurations sent;
  std::memset(static_cast<void*>(&sent), 0, sizeof sent);
  std::strcpy(sent.ClientName, "twice");
  sent.MaxForce = 3.25f;
  ASSERT_EQ(SetClientConfigurations(sent), NO_ERROR_ORVANE);
  model.With(first, [](sim::ArmState& s) {
    s.faults.command = USB_COMMAND_GETCLIENTCONFIG;
    s.faults.duplicates = 1;
  });
  for (int run = 0; run < 3; ++run) {
    ClientConfigurations got;
    std::memset(static_cast<void*>(&got), 0, sizeof got);
    ASSERT_EQ(GetClientConfigurations(got), NO_ERROR_ORVANE);
    EXPECT_STREQ(got.ClientName, "twice");
    EXPECT_FLOAT_EQ(got.MaxForce, 3.25f);
    AngularPosition position;
    std::memset(&position, 0, sizeof position);
    ASSERT_EQ(GetAngularPosition(position), NO_ERROR_ORVANE);
    EXPECT_FLOAT_EQ(position.Actuators.Actuator1, 180.f);
  }
}

// A bus that delivers every reply twice, the copy late: it lands with the
// next request, ahead of that request's own reply. With back-to-back reads
// of two commands, a read skips the other command's copy.
TEST_F(UsbEndToEnd, RepeatedRepliesNeverAnswerAnotherCommand) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  model.With(first, [](sim::ArmState& s) { s.link = {0, 1, 0, sim::Hold::UntilNextRequest}; });
  for (int run = 0; run < 3; ++run) {
    ExpectOwnAngles();
    ExpectOwnPose();
  }
}

// A reply, and a refusal, of another command later than the wait for a missed
// reply, so that it lands while the next read waits: the Cartesian read loses
// its reply transfer at once; the next read first waits 500 ms for that
// reply, then sends its own request, and the Cartesian reply lands with it,
// ahead of that request's reply.
TEST_F(UsbEndToEnd, LateRepliesOfAnotherCommandNeverAnswerTheNextRead) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "late refusal" : "late reply");
    model.With(first, [&](sim::ArmState& s) {
      s.faults = sim::Faults{};
      s.faults.command = USB_COMMAND_GETCARTESIANPOSITION;
      s.faults.count = 1;
      s.faults.hold = sim::Hold::UntilNextRequest;
      s.faults.refuse = refused;
      s.faultSeen = 0;
    });
    arms[0]->device().FailTransfers(sim::usb::kCommandIn, -EPROTO);
    CartesianPosition cart;
    std::memset(&cart, 0, sizeof cart);
    EXPECT_EQ(GetCartesianPosition(cart), ERROR_NO_DEVICE_FOUND);
    ExpectOwnAngles();
    EXPECT_EQ(arms[0]->HeldPackets(), 0u);
    EXPECT_EQ(arms[0]->device().QueuedIn(sim::usb::kCommandIn), 0u) << "each case on a quiet bus";
  }
}

// Every acknowledgement of a three-packet trajectory point delivered twice,
// the copy with the next request: each copy lands while the next packet
// waits for its acknowledgement, ahead of it. The arm refuses the last
// packet: the set answers that refusal, not the copy of the second
// acknowledgement. Without the refusal it answers 1, once the refusal's own
// copy is off the endpoint (a read of another command skips it; the next set
// would take it, as a refusal of its own command).
TEST_F(UsbEndToEnd, RepeatedAcknowledgementsNeverStandForTheNextPacket) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  model.With(first, [](sim::ArmState& s) {
    s.link = {0, 1, 0, sim::Hold::UntilNextRequest};
    s.faults.command = USB_COMMAND_SENDADVANCETRAJECTORY;
    s.faults.skip = 2;
    s.faults.count = 1;
    s.faults.refuse = true;
    s.faultSeen = 0;
  });
  TrajectoryPoint point;
  point.InitStruct();
  EXPECT_EQ(SendAdvanceTrajectory(point), DYRA_NACK_NORMAL);
  EXPECT_EQ(model.Requests(first, USB_COMMAND_SENDADVANCETRAJECTORY).size(), 3u);
  ASSERT_EQ(arms[0]->HeldPackets(), 1u) << "the refusal's copy, for the next request";
  ExpectOwnAngles();
  EXPECT_EQ(SendAdvanceTrajectory(point), NO_ERROR_ORVANE);
  ExpectOwnPose();
}

// USB gives IdCommand 9999 no meaning: a packet carrying it answers no
// request, wherever it comes. One waiting ahead of the reply (numbered 1 or
// 7, with data of its own) is skipped and the operation answers its own
// data. An arm that answers a request only with 9999s never answers it: 18 of
// them, so the exchange gives up after skipping armwire_usb's bound of 17
// instead of waiting out its 5 s, and the next exchange throws the last away
// as the reply it missed.
TEST_F(UsbEndToEnd, PacketsCarrying9999AnswerNoRequest) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  constexpr int kNackFlood = 18;
  struct Case {
    const char* name;
    int command;
    short aheadNumbered;  // > 0: a 9999 packet so numbered waits on the endpoint first
    int answered;         // else: requests answered as usual before the 9999s
    int expected;
  };
  const Case cases[] = {
      {"get answered only by 9999s", USB_COMMAND_GETANGULARPOSITION, 0, 0, ERROR_NO_DEVICE_FOUND},
      {"9999 numbered 1 ahead of the reply", USB_COMMAND_GETANGULARPOSITION, 1, 0, NO_ERROR_ORVANE},
      {"9999 numbered 7 ahead of the reply", USB_COMMAND_GETANGULARPOSITION, 7, 0, NO_ERROR_ORVANE},
      {"9999s in place of packet 40 of a 79-packet get", USB_COMMAND_GETPROTECTIONZONE, 0, 39, ERROR_NO_DEVICE_FOUND},
      {"one-packet set answered only by 9999s", USB_COMMAND_SETENDEFFECTOROFFSET, 0, 0, ERROR_NO_DEVICE_FOUND},
  };
  int late = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.With(first, [&](sim::ArmState& s) {
      s.faults = sim::Faults{};
      if (c.aheadNumbered > 0) return;
      s.faults.command = c.command;
      s.faults.skip = c.answered;
      s.faults.count = 1;
      s.faults.nack = true;
      s.faults.duplicates = kNackFlood - 1;
      s.faultSeen = 0;
    });
    if (c.aheadNumbered > 0) {
      // The size of the angles' reply, every angle -1.
      std::vector<uint8_t> bogus(36);
      for (std::size_t at = 0; at < bogus.size(); at += 4) armtest::SetF32(bogus, at, -1.f);
      const Packet nack = MakePacket(c.aheadNumbered, ERROR_NACK_RECEIVED, 36, bogus);
      arms[0]->device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(nack));
    }
    if (c.command == USB_COMMAND_GETANGULARPOSITION) {
      AngularPosition position;
      std::memset(&position, 0, sizeof position);
      EXPECT_EQ(GetAngularPosition(position), c.expected);
      if (c.expected == NO_ERROR_ORVANE) {
        EXPECT_FLOAT_EQ(position.Actuators.Actuator1, 180.f);
        EXPECT_FLOAT_EQ(position.Actuators.Actuator2, 270.f);
      }
    } else if (c.command == USB_COMMAND_GETPROTECTIONZONE) {
      auto zones = std::make_unique<ZoneList>();
      EXPECT_EQ(GetProtectionZone(*zones), c.expected);
      EXPECT_EQ(model.Requests(first, c.command).size(), 40u);
    } else {
      EXPECT_EQ(SetEndEffectorOffset(1, 0.f, 0.f, 0.f), c.expected);
    }
    if (c.aheadNumbered == 0) {
      late += kNackFlood - 1;
      ASSERT_TRUE(arms[0]->WaitForLateReplies(late));
    }
    ExpectOwnPose();  // nothing of the case is left on the endpoint
    model.ClearLog(first);
  }
}

TEST_F(UsbEndToEnd, UsbLayoutsTravelAsOneWholePacketAndFrameTypeIsRead) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  float value = 2.9f;
  ASSERT_EQ(SetSpasmFilterValues(&value, 1), NO_ERROR_ORVANE);
  const std::vector<sim::RequestRecord> spasm = model.Requests(first, USB_COMMAND_SETSPASMFILTERVALUE);
  ASSERT_EQ(spasm.size(), 1u);
  EXPECT_EQ(spasm[0].idPacket, 1);
  EXPECT_EQ(spasm[0].totalPacketCount, 1);
  EXPECT_EQ(spasm[0].totalDataSize, 56);
  std::vector<uint8_t> expected(56, 0);
  expected[0] = 1;
  expected[4] = 2;
  EXPECT_EQ(model.Snapshot(first).stored.at(USB_COMMAND_SETSPASMFILTERVALUE), expected);

  ASSERT_EQ(SetEndEffectorOffset(1, 0.f, 0.f, 0.f), NO_ERROR_ORVANE);
  const std::vector<sim::RequestRecord> offset = model.Requests(first, USB_COMMAND_SETENDEFFECTOROFFSET);
  ASSERT_EQ(offset.size(), 1u);
  EXPECT_EQ(offset[0].totalDataSize, 56);

  // The client configuration written and read back, tens of packets each way.
  ClientConfigurations config;
  std::memset(static_cast<void*>(&config), 0, sizeof config);
  ASSERT_EQ(GetClientConfigurations(config), NO_ERROR_ORVANE);
  config.FrameType = 4;
  config.MaxForce = 7.5f;
  ASSERT_EQ(SetClientConfigurations(config), NO_ERROR_ORVANE);
  ClientConfigurations back;
  std::memset(static_cast<void*>(&back), 0, sizeof back);
  back.FrameType = -1;
  ASSERT_EQ(GetClientConfigurations(back), NO_ERROR_ORVANE);
  EXPECT_EQ(back.FrameType, 4);
  EXPECT_FLOAT_EQ(back.MaxForce, 7.5f);
}

TEST_F(UsbEndToEnd, ProgramFlashSendsTheImageIn40PacketPages) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(SetActiveDevice(Listed("USB-SER-1")), NO_ERROR_ORVANE);
  char path[] = "/tmp/armctl_usb_e2e_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> image(100);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(0x80 + i);
  ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(fd);

  EXPECT_EQ(ProgramFlash(path), NO_ERROR_ORVANE);
  std::remove(path);

  EXPECT_EQ(model.Requests(first, USB_COMMAND_ERASEFLASH).size(), 1u);
  const std::vector<sim::RequestRecord> pages = model.Requests(first, USB_COMMAND_PROGRAMFLASH);
  ASSERT_EQ(pages.size(), 40u);
  EXPECT_EQ(pages[0].totalDataSize, 2048);
  ASSERT_GE(pages[1].data.size(), 56u);
  EXPECT_EQ(pages[1].data[4], image[52]);
  EXPECT_EQ(pages[1].data[4 + 47], image[99]);
  EXPECT_EQ(pages[1].data[4 + 48], 0);
  EXPECT_EQ(pages[39].data[0] | pages[39].data[4], 0);
}

TEST_F(UsbEndToEnd, RefreshAfterCloseAndReinit) {
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(RefresDevicesList(), NO_ERROR_ORVANE);
  EXPECT_EQ(CloseAPI(), NO_ERROR_ORVANE);
  AngularPosition position;
  EXPECT_EQ(GetAngularPosition(position), ERROR_NOT_INITIALIZED);
  ASSERT_EQ(InitAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(GetAngularPosition(position), NO_ERROR_ORVANE);
}

}  // namespace
