// armwire_usb's tests that wait out its transfer time-out: a silent arm, a
// reply that is never taken. They run on the test copy built with a 300 ms
// time-out (out/usb-emulated-quick), so that each silence costs 300 ms, not
// the deliverable's 5 s the other transport tests keep. The answers they
// need besides do not race those 300 ms: the emulated arm answers within the
// request's own transfer, so its reply waits on the endpoint before the
// client reads, and libusb takes a transfer that completed even when the
// client runs again only after its time-out has passed. An exchange that
// skips a stale packet first does race them (a stall between its reads
// spends the time-out): such tests belong in transport_test.cpp.
#include "CommandIds.h"
#include "EmulatedBus.h"

namespace {

using armtest::Filled;
using armtest::SameBytes;

using Transport = EmulatedBus;

TEST_F(Transport, SilentArmTimesOutAsAFailedExchange) {
  auto& arm = Plug("SER-A", 1);
  ScriptProbe(arm);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  model.With(arm.arm(), [](sim::ArmState& s) {
    s.faults.command = kProbe;
    s.faults.noReply = true;
    s.faults.count = 1;
    s.faultSeen = 0;  // count from here
  });

  Packet out = GetRequest(kProbe), in = Filled<Packet>(0x33);
  const Packet before = in;
  int result = 0;
  SendPacket(out, in, result);  // waits out the transfer time-out
  EXPECT_EQ(result, ERROR_SENDPACKET_UNKNOWN);
  EXPECT_TRUE(SameBytes(in, before));

  SendPacket(out, in, result);  // the cancelled reply transfer left nothing behind
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(in.IdCommand, kProbe);
}

// The identity exchange of an enumeration takes only a plain reply. A 9999
// answers nothing on USB (skipped until the transfer time-out), and a refusal
// or failure holds no identity: the arm is listed as a silent one, with empty
// texts and zero numbers, never with those bytes.
TEST_F(Transport, IdentityIsTakenOnlyFromAPlainReply) {
  auto& arm = Plug("SER-A", 1, 8);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  sim::Faults nack, refuse, fail;
  nack.nack = refuse.refuse = fail.fail = true;
  const std::pair<const char*, sim::Faults> cases[] = {{"9999", nack}, {"refused", refuse}, {"failed", fail}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    sim::Faults fault = c.second;  // a plain variable: a lambda captures it (a binding it cannot, in C++17)
    fault.command = USB_COMMAND_GETDEVICEINFO;
    model.With(arm.arm(), [&](sim::ArmState& s) {
      s.faults = fault;
      s.faultSeen = 0;
    });
    ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
    OrvaneDevice list[MAX_ORVANE_DEVICE];
    int result = 0;
    ASSERT_EQ(GetDevices(list, result), 1);
    EXPECT_EQ(list[0].DeviceID, 1);
    EXPECT_EQ(std::string(list[0].SerialNumber, SERIAL_LENGTH), std::string(SERIAL_LENGTH, '\0'));
    EXPECT_EQ(std::string(list[0].Model, SERIAL_LENGTH), std::string(SERIAL_LENGTH, '\0'));
    EXPECT_EQ(list[0].DeviceType, 0);
    EXPECT_EQ(list[0].VersionMajor, 0);
  }
  model.With(arm.arm(), [](sim::ArmState& s) { s.faults = sim::Faults{}; });
  ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
  OrvaneDevice active{};
  ASSERT_EQ(GetActiveDevice(active), NO_ERROR_ORVANE);
  EXPECT_EQ(std::string(active.SerialNumber), "SER-A");
  EXPECT_EQ(active.DeviceType, 8);
}

// Acknowledgements of packets 2.. of a set, sent one packet at a time as
// armctl_usb sends them. An arm seen numbering them is held to that
// numbering, by its bus position, until the arms are enumerated again; an arm
// that numbers them all 1 is never held to anything.
TEST_F(Transport, AcknowledgementNumberingIsLearntPerArmUntilRescan) {
  constexpr short kSet = 5003;  // a set nobody registered: stored, answered empty
  Plug("SER-A", 1);
  auto& unnumbered = Plug("SER-B", 2);
  model.With(unnumbered.arm(), [](sim::ArmState& s) { s.acksNumberedOne = true; });
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  auto sendSet = [&](const char* serial) {
    OrvaneDevice record{};
    std::strcpy(record.SerialNumber, serial);
    EXPECT_EQ(SetActiveDevice(record), NO_ERROR_ORVANE);
    for (short k = 1; k <= 3; ++k) {
      Packet out = GetRequest(kSet), in = Filled<Packet>(0);
      out.IdPacket = k;
      out.TotalPacketCount = 3;
      out.TotalDataSize = 150;
      int result = 0;
      SendPacket(out, in, result);
      if (result != NO_ERROR_ORVANE) return result;
    }
    return NO_ERROR_ORVANE;
  };
  EXPECT_EQ(sendSet("SER-A"), NO_ERROR_ORVANE);  // numbered 1, 2, 3
  EXPECT_EQ(sendSet("SER-B"), NO_ERROR_ORVANE);  // all numbered 1
  EXPECT_EQ(sendSet("SER-B"), NO_ERROR_ORVANE);
  // The numbering arm starts to number them all 1 (another firmware at the
  // same position): its acknowledgement of packet 2 is no longer taken.
  model.With(arms[0]->arm(), [](sim::ArmState& s) { s.acksNumberedOne = true; });
  EXPECT_EQ(sendSet("SER-A"), ERROR_SENDPACKET_UNKNOWN);
  ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
  EXPECT_EQ(sendSet("SER-A"), NO_ERROR_ORVANE);
}

}  // namespace
