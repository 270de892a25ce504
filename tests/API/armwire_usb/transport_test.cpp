// armwire_usb through the real libusb-1.0 against emulated arms: enumeration,
// the device list, selection and the 64-byte command exchange (what waits out
// its time-out: timeout_test.cpp).
#include <libusb.h>

#include <cerrno>

#include "CommandIds.h"
#include "EmulatedBus.h"

namespace {

using armtest::Filled;
using armtest::SameBytes;
using sim::usb::Bytes;

// Where the arm of `serial` stands in a device list (-1: not there).
int IndexOf(const OrvaneDevice* list, int count, const std::string& serial) {
  for (int i = 0; i < count; ++i)
    if (std::string(list[i].SerialNumber, strnlen(list[i].SerialNumber, SERIAL_LENGTH)) == serial) return i;
  return -1;
}

using Transport = EmulatedBus;

TEST_F(Transport, NoArmOnTheBusLeavesTheLibraryUninitialised) {
  PlugForeign(1);
  EXPECT_EQ(InitCommunication(), ERROR_NO_DEVICE_FOUND);

  OrvaneDevice list[MAX_ORVANE_DEVICE];
  std::memset(list, 0x5A, sizeof list);
  int result = 0;
  EXPECT_EQ(GetDevices(list, result), 0);
  EXPECT_EQ(result, ERROR_NOT_INITIALIZED);
  EXPECT_EQ(list[0].DeviceID, 0x5A5A5A5A) << "nothing is written while not initialised";
  EXPECT_EQ(ScanForNewDevice(), ERROR_LOAD_USB_LIBRARY);
  OrvaneDevice active{};
  EXPECT_EQ(GetActiveDevice(active), ERROR_NOT_INITIALIZED);

  Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
  SendPacket(out, in, result);
  EXPECT_EQ(result, ERROR_NOT_INITIALIZED);
}

TEST_F(Transport, ArmsAreListedInBusOrderWithOddIdsAndOthersIgnored) {
  auto& first = Plug("SER-A", 1, 3);
  PlugForeign(2);  // between the arms: does not shift the numbering
  auto& second = Plug("SER-B-20-CHARACTERS!", 3, 8);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);

  OrvaneDevice list[MAX_ORVANE_DEVICE];
  std::memset(list, 0x5A, sizeof list);
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  // Numbered in libusb's enumeration order, whatever that is.
  EXPECT_EQ(list[0].DeviceID, 1);
  EXPECT_EQ(list[1].DeviceID, 3);
  const OrvaneDevice& a = list[IndexOf(list, 2, "SER-A")];
  const OrvaneDevice& b = list[IndexOf(list, 2, "SER-B-20-CHARACTERS!")];
  EXPECT_EQ(std::string(a.Model), "MODEL-SER-A");
  EXPECT_EQ(a.DeviceType, 3);
  EXPECT_EQ(b.DeviceType, 8);
  // A 20-character text fills its field: no terminating zero, and the next
  // field is not run into.
  EXPECT_EQ(std::string(b.Model, SERIAL_LENGTH), "MODEL-SER-B-20-CHARA");
  // The model's code version 0x00050203: major 5, minor 2, release 3.
  EXPECT_EQ(a.VersionMajor, 5);
  EXPECT_EQ(a.VersionMinor, 2);
  EXPECT_EQ(a.VersionRelease, 3);
  for (int i = 2; i < MAX_ORVANE_DEVICE; ++i) {
    EXPECT_EQ(list[i].DeviceID, -1);
    EXPECT_EQ(list[i].DeviceType, -1);
    EXPECT_EQ(list[i].VersionMajor, -1);
    EXPECT_EQ(list[i].SerialNumber[0], 0);
    EXPECT_EQ(list[i].Model[SERIAL_LENGTH - 1], 0);
  }

  result = 77;
  EXPECT_EQ(GetDeviceCount(result), 2);
  EXPECT_EQ(result, 77) << "an initialised count leaves the caller's code alone";

  OrvaneDevice active{};
  ASSERT_EQ(GetActiveDevice(active), NO_ERROR_ORVANE);
  EXPECT_EQ(active.DeviceID, 1) << "the first arm found is active";
  EXPECT_EQ(std::string(active.SerialNumber, SERIAL_LENGTH), std::string(list[0].SerialNumber, SERIAL_LENGTH));

  // The identity request: 64 bytes, header 1/1/identity/1 (little-endian
  // shorts; the identity's number fits its low byte), data byte 0 = 1, zeros.
  static_assert(USB_COMMAND_GETDEVICEINFO < 256);
  for (auto* arm : {&first, &second}) {
    const auto requests = arm->CommandRequests();
    ASSERT_EQ(requests.size(), 1u);
    Bytes expected(64, 0);
    expected[0] = 1, expected[2] = 1, expected[4] = USB_COMMAND_GETDEVICEINFO, expected[6] = 1, expected[8] = 1;
    EXPECT_EQ(requests[0], expected);
  }
}

TEST_F(Transport, ExchangeGoesToTheSelectedArmAsOne64BytePacket) {
  auto& first = Plug("SER-A", 1);
  auto& second = Plug("SER-B", 2);
  ScriptProbe(first);
  ScriptProbe(second);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);

  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  ASSERT_EQ(SetActiveDevice(list[IndexOf(list, 2, "SER-B")]), NO_ERROR_ORVANE);

  Packet out = GetRequest(kProbe);
  for (int i = 1; i < ETH_PACKET_DATA_SIZE; ++i) out.Data[i] = static_cast<unsigned char>(i);
  Packet in = Filled<Packet>(0xAB);
  SendPacket(out, in, result);
  ASSERT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(Probes(first), 0u);
  ASSERT_EQ(Probes(second), 1u);

  // Only the header and data bytes 0..55 travel.
  const Bytes sent = second.CommandRequests().back();
  ASSERT_EQ(sent.size(), 64u);
  EXPECT_EQ(0, std::memcmp(sent.data() + 8, out.Data, 56));

  EXPECT_EQ(in.IdPacket, 1);
  EXPECT_EQ(in.TotalPacketCount, 1);
  EXPECT_EQ(in.IdCommand, kProbe);
  EXPECT_EQ(in.TotalDataSize, 56);
  EXPECT_EQ(Bytes(in.Data, in.Data + 56), Payload56());
  EXPECT_EQ(in.Data[56], 0xAB) << "data bytes past 56 keep what they held";
  EXPECT_EQ(in.Data[ETH_PACKET_DATA_SIZE - 1], 0xAB);

  // Every exchange claims interface 0 and gives it back.
  for (auto* arm : {&first, &second}) EXPECT_EQ(arm->device().Claims(), arm->device().Releases());
}

TEST_F(Transport, ActiveArmIsFoundBySerialNumber) {
  ScriptProbe(Plug("TWIN", 1, 3, "ONE"));
  ScriptProbe(Plug("TWIN", 2, 3, "TWO"));
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  auto& earlier = *arms[std::string(list[0].Model) == "ONE" ? 0 : 1];
  auto& later = *arms[&earlier == arms[0].get() ? 1 : 0];

  // Two arms with one serial number: the later one of the list answers.
  Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
  SendPacket(out, in, result);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(Probes(earlier), 0u);
  EXPECT_EQ(Probes(later), 1u);

  // A serial number of no arm on the list: 1009 and nothing sent.
  OrvaneDevice stranger{};
  std::strcpy(stranger.SerialNumber, "NOBODY");
  stranger.DeviceID = 1;
  ASSERT_EQ(SetActiveDevice(stranger), NO_ERROR_ORVANE);
  const auto before = earlier.device().Transfers().size() + later.device().Transfers().size();
  in = Filled<Packet>(0x11);
  SendPacket(out, in, result);
  EXPECT_EQ(result, ERROR_UNKNOWN_DEVICE);
  EXPECT_EQ(in.IdCommand, 0x1111) << "the reply record is untouched";
  EXPECT_EQ(earlier.device().Transfers().size() + later.device().Transfers().size(), before);
}

TEST_F(Transport, MoreArmsThanTheListHoldsStayReachable) {
  constexpr int kArms = MAX_ORVANE_DEVICE + 2;
  for (int k = 0; k < kArms; ++k) ScriptProbe(Plug("ARM-" + std::to_string(k), k + 1));
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);

  // Exactly twenty records of room: anything written past them is caught.
  auto list = std::make_unique<OrvaneDevice[]>(MAX_ORVANE_DEVICE);
  int result = 0;
  ASSERT_EQ(GetDevices(list.get(), result), MAX_ORVANE_DEVICE);
  EXPECT_EQ(list[MAX_ORVANE_DEVICE - 1].DeviceID, 2 * (MAX_ORVANE_DEVICE - 1) + 1);
  EXPECT_EQ(GetDeviceCount(result), kArms);

  // The arms left off the list are reached by their serial numbers.
  int unlisted = 0;
  for (int k = 0; k < kArms; ++k) {
    const std::string serial = "ARM-" + std::to_string(k);
    if (IndexOf(list.get(), MAX_ORVANE_DEVICE, serial) >= 0) continue;
    ++unlisted;
    OrvaneDevice record{};
    std::strcpy(record.SerialNumber, serial.c_str());
    ASSERT_EQ(SetActiveDevice(record), NO_ERROR_ORVANE);
    Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
    SendPacket(out, in, result);
    EXPECT_EQ(result, NO_ERROR_ORVANE);
    EXPECT_EQ(Probes(*arms[static_cast<std::size_t>(k)]), 1u) << serial;
  }
  EXPECT_EQ(unlisted, kArms - MAX_ORVANE_DEVICE);
}

// A failed transfer in either direction: the reply record untouched, the
// code by the table of the request transfer, and the arm usable again.
TEST_F(Transport, FailedTransfersMapToResultCodes) {
  struct Case {
    uint8_t endpoint;
    int status;  // the URB's completion status
    int expected;
  };
  const Case cases[] = {
      {sim::usb::kCommandOut, -ENODEV, ERROR_LIBUSB_NO_DEVICE},   // libusb: no device
      {sim::usb::kCommandOut, -EPIPE, ERROR_SENDPACKET_UNKNOWN},  // libusb: pipe (stall)
      {sim::usb::kCommandIn, -ENODEV, ERROR_LIBUSB_NO_DEVICE},
      {sim::usb::kCommandIn, -EPIPE, ERROR_SENDPACKET_UNKNOWN},
      {sim::usb::kCommandIn, -EPROTO, ERROR_SENDPACKET_UNKNOWN},  // libusb: I/O error
  };
  auto& arm = Plug("SER-A", 1);
  ScriptProbe(arm);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);

  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "endpoint 0x" << std::hex << int(c.endpoint) << std::dec << " status "
                                    << c.status);
    arm.device().FailTransfers(c.endpoint, c.status);
    Packet out = GetRequest(kProbe), in = Filled<Packet>(0x22);
    const Packet before = in;
    int result = 0;
    SendPacket(out, in, result);
    EXPECT_EQ(result, c.expected);
    EXPECT_TRUE(SameBytes(in, before));

    SendPacket(out, in, result);
    EXPECT_EQ(result, NO_ERROR_ORVANE);
    EXPECT_EQ(Bytes(in.Data, in.Data + 56), Payload56());
  }
  EXPECT_EQ(arm.device().Claims(), arm.device().Releases());
}

// The reply of a failed exchange that reaches the IN endpoint afterwards is
// thrown away, not read as the next exchange's reply; packets whose number
// was not asked for (stale, duplicated) are skipped while the reply is
// awaited.
TEST_F(Transport, LateAndStaleRepliesAreNotTakenForTheNextReply) {
  constexpr short kOther = 5002;
  auto& arm = Plug("SER-A", 1);
  ScriptProbe(arm);
  model.With(arm.arm(), [](sim::ArmState& s) {
    s.getOverride[kOther] = [](sim::ArmState&, const Packet&) { return Bytes(56, 0x5A); };
  });
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  model.With(arm.arm(), [](sim::ArmState& s) {
    s.faults.command = kProbe;
    s.faults.count = 1;
    s.faults.hold = sim::Hold::UntilReleased;  // let go after the reply transfer below failed
    s.faultSeen = 0;
  });
  arm.device().FailTransfers(sim::usb::kCommandIn, -EPROTO);
  Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
  int result = 0;
  SendPacket(out, in, result);
  ASSERT_EQ(result, ERROR_SENDPACKET_UNKNOWN);
  ASSERT_TRUE(arm.ReleaseHeld(1));  // it waits on the endpoint now

  Packet other = GetRequest(kOther);
  SendPacket(other, in, result);
  ASSERT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(in.IdCommand, kOther);
  EXPECT_EQ(Bytes(in.Data, in.Data + 56), Bytes(56, 0x5A));

  // A stale packet numbered 3 waits on the endpoint; a refusal is taken
  // whatever its number.
  Packet stale = GetRequest(kProbe);
  stale.IdPacket = 3;
  arm.device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(stale));
  SendPacket(other, in, result);
  ASSERT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(in.IdCommand, kOther);
  EXPECT_EQ(in.IdPacket, 1);
  stale.IdCommand = static_cast<short>(0x8000 | kOther);
  arm.device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(stale));
  SendPacket(other, in, result);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(in.IdPacket, 3);
  EXPECT_LT(in.IdCommand, 0);

  // Packets of another command are skipped whatever they carry: a reply, a
  // refusal; also by the identity exchange of an enumeration.
  Packet another = GetRequest(kProbe);
  std::memset(another.Data, 'X', 56);
  arm.device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(another));
  another.IdCommand = static_cast<short>(0x8000 | kProbe);
  arm.device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(another));
  SendPacket(other, in, result);
  ASSERT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_EQ(in.IdCommand, kOther);
  EXPECT_EQ(Bytes(in.Data, in.Data + 56), Bytes(56, 0x5A));
  another.IdCommand = kProbe;
  arm.device().QueueIn(sim::usb::kCommandIn, sim::usb::EncodeUsbPacket(another));
  ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
  OrvaneDevice listed{};
  ASSERT_EQ(GetActiveDevice(listed), NO_ERROR_ORVANE);
  EXPECT_EQ(std::string(listed.SerialNumber, strnlen(listed.SerialNumber, SERIAL_LENGTH)), "SER-A");
}

TEST_F(Transport, ShortReplyLeavesZerosInTheMissingBytes) {
  auto& arm = Plug("SER-A", 1);
  ScriptProbe(arm);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  model.With(arm.arm(), [](sim::ArmState& s) {
    s.faults.command = kProbe;
    s.faults.shortReply = 12;  // header and four data bytes
  });

  Packet out = GetRequest(kProbe), in = Filled<Packet>(0x44);
  int result = 0;
  SendPacket(out, in, result);
  EXPECT_EQ(result, NO_ERROR_ORVANE) << "the length of a reply is not checked";
  EXPECT_EQ(in.IdCommand, kProbe);
  const Bytes payload = Payload56();
  EXPECT_EQ(Bytes(in.Data, in.Data + 4), Bytes(payload.begin(), payload.begin() + 4));
  EXPECT_EQ(Bytes(in.Data + 4, in.Data + 56), Bytes(52, 0));
  EXPECT_EQ(in.Data[56], 0x44);
}

TEST_F(Transport, UnpluggedArm) {
  auto& arm = Plug("SER-A", 1);
  ScriptProbe(arm);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  arm.Unplug();

  // Before a rescan the device cannot be opened: libusb's own code.
  Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
  int result = 0;
  SendPacket(out, in, result);
  EXPECT_EQ(result, LIBUSB_ERROR_NO_DEVICE);

  // After it the list is empty, the active record still names the arm.
  ASSERT_EQ(RescanUntil(0), 0);
  OrvaneDevice active{};
  ASSERT_EQ(GetActiveDevice(active), NO_ERROR_ORVANE);
  EXPECT_EQ(std::string(active.SerialNumber), "SER-A");
  SendPacket(out, in, result);
  EXPECT_EQ(result, ERROR_UNKNOWN_DEVICE);
}

// Scans, closes and new starts give back every device reference exactly once
// (a leak or a second release shows under the sanitizers).
TEST_F(Transport, RescanCloseAndRestart) {
  auto& first = Plug("SER-A", 1);
  Plug("SER-B", 2);
  ScriptProbe(first);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);

  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  ASSERT_EQ(SetActiveDevice(list[1]), NO_ERROR_ORVANE);
  ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
  ASSERT_EQ(ScanForNewDevice(), NO_ERROR_ORVANE);
  OrvaneDevice active{};
  ASSERT_EQ(GetActiveDevice(active), NO_ERROR_ORVANE);
  EXPECT_EQ(active.DeviceID, 1) << "a rescan makes the first arm active again";
  EXPECT_EQ(std::string(active.SerialNumber), std::string(list[0].SerialNumber));

  EXPECT_EQ(CloseCommunication(), NO_ERROR_ORVANE);
  EXPECT_EQ(GetDevices(list, result), 2) << "the last scan's count stays readable";
  EXPECT_EQ(result, ERROR_NOT_INITIALIZED);
  EXPECT_EQ(CloseCommunication(), NO_ERROR_ORVANE);

  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  Packet out = GetRequest(kProbe), in = Filled<Packet>(0);
  SendPacket(out, in, result);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
}

}  // namespace
