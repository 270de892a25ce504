// Discovery by broadcast, the device listing, selection by serial number and
// the identity query.
#include <gtest/gtest.h>

#include <string>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "FakeNetHarness.h"
#include "Framing.h"

using namespace Ethernet;

namespace {

// IdentityBytes builds the 48-byte identity layout the fake arms send back: serial in bytes 0 to
// 19, model in 20 to 39, version at 40 and type at 44, each low byte first. Longer strings are cut
// at 20 bytes, and shorter ones keep the zero padding, so a 20-character serial has no terminator
// inside its field.
ByteBuffer IdentityBytes(const std::string& serial, const std::string& model, uint32_t version, int32_t type) {
  ByteBuffer b(48, 0);
  std::memcpy(b.data(), serial.data(), std::min<std::size_t>(serial.size(), 20));
  std::memcpy(b.data() + 20, model.data(), std::min<std::size_t>(model.size(), 20));
  // For example, version 0x00050203 gives bytes 03 02 05 00 at offsets 40 to 43, which the listing
  // shows as major 5, minor 2 and release 3.
  for (int i = 0; i < 4; ++i) b[40 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(version >> (8 * i));
  for (int i = 0; i < 4; ++i)
    b[44 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(static_cast<uint32_t>(type) >> (8 * i));
  return b;
}

// inet_addr returns the address in network byte order, and that is the form the fake records in
// activeIp and bcastSenders.
uint32_t Loopback(int last) { return inet_addr(("127.0.0." + std::to_string(last)).c_str()); }

// Only the serial number is set, so a selection made with this record shows that
// Ethernet_SetActiveDevice looks the arm up by serial alone.
OrvaneDevice DeviceWithSerial(const std::string& serial) {
  OrvaneDevice d = {};
  std::memcpy(d.SerialNumber, serial.data(), std::min<std::size_t>(serial.size(), 20));
  return d;
}

// Answer pushes a reply packet and its sender onto two parallel vectors, so entry i of each
// describes one answering arm. The size argument is the reply's declared data size: 48 is a whole
// identity, and anything shorter tests rejection.
class Discovery : public FakeNetTest {
 protected:
  // An arm at `sender` answers the discovery broadcast.
  void Answer(const ByteBuffer& identity, uint32_t sender, short size = 48) {
    fake->bcastReplies.push_back(MakePacket(1, USB_COMMAND_GETDEVICEINFO, size, identity));
    fake->bcastSenders.push_back(sender);
  }
};

}  // namespace

TEST_F(Discovery, TwoArmsAreListedInArrivalOrderAndSelectable) {
  Answer(IdentityBytes("PJ00900006153000001", "Model-A", 0x00050203, 8), Loopback(11));
  Answer(IdentityBytes("PJ00900006153000002", "Model-B", 0x00060000, 7), Loopback(12));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);

  // A discovery sends exactly one broadcast: packet 1 of the identity command, carrying a single
  // data byte of 1.
  ASSERT_EQ(fake->bcastRequests.size(), 1u);
  const Packet& req = fake->bcastRequests[0];
  EXPECT_EQ(req.IdCommand, USB_COMMAND_GETDEVICEINFO);
  EXPECT_EQ(req.IdPacket, 1);
  EXPECT_EQ(req.TotalDataSize, 1);
  EXPECT_EQ(req.Data[0], 1);

  OrvaneDevice devices[MAX_ORVANE_DEVICE] = {};
  int result = 0;
  // The return value is the count, and DeviceID is the arm's index in arrival order, not anything
  // the arm sent.
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 2);
  EXPECT_EQ(result, NO_ERROR_ORVANE);
  EXPECT_STREQ(devices[0].SerialNumber, "PJ00900006153000001");
  EXPECT_STREQ(devices[0].Model, "Model-A");
  EXPECT_EQ(devices[0].DeviceID, 0);
  EXPECT_EQ(devices[0].DeviceType, 8);
  EXPECT_EQ(devices[0].VersionMajor, 5);
  EXPECT_EQ(devices[0].VersionMinor, 2);
  EXPECT_EQ(devices[0].VersionRelease, 3);
  EXPECT_STREQ(devices[1].SerialNumber, "PJ00900006153000002");
  EXPECT_EQ(devices[1].DeviceID, 1);
  EXPECT_EQ(devices[1].VersionMajor, 6);

  // The actuator count follows the selected arm's type: type 7 gives 6 actuators and type 8 gives
  // 7, so switching back and forth checks that the layout changes with each selection.
  ASSERT_EQ(Ethernet_SetActiveDevice(devices[1]), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->activeIp, Loopback(12));
  EXPECT_EQ(ActuatorCount(), 6);
  ASSERT_EQ(Ethernet_SetActiveDevice(devices[0]), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->activeIp, Loopback(11));
  EXPECT_EQ(ActuatorCount(), 7) << "the seven-actuator arm is now active";
}

// Selection consults the snapshot taken by Ethernet_GetDevices, not the map filled by the refresh.
// Before the listing, even a discovered serial is reported as not found, and the transport is
// never asked to switch.
TEST_F(Discovery, SelectionReadsTheSnapshotOfTheLastListing) {
  Answer(IdentityBytes("SN-A", "M", 0, 6), Loopback(11));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  // Found, but not listed yet: an unknown serial number changes nothing.
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(fake->setActiveCalls, 0);

  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 1);
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), NO_ERROR_ORVANE);
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-B")), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(fake->setActiveCalls, 1);
  EXPECT_EQ(fake->activeIp, Loopback(11));
}

// Both replies are listed, but the serial-to-address map keeps only the later sender. Selecting
// either record therefore reaches 127.0.0.22.
TEST_F(Discovery, DuplicateSerialNumbersAreBothListedAndSelectTheLaterSender) {
  Answer(IdentityBytes("TWIN", "first", 0, 6), Loopback(21));
  Answer(IdentityBytes("TWIN", "second", 0, 6), Loopback(22));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 2);
  for (const OrvaneDevice& d : {devices[0], devices[1]}) {
    ASSERT_EQ(Ethernet_SetActiveDevice(d), NO_ERROR_ORVANE);
    EXPECT_EQ(fake->activeIp, Loopback(22));
  }
}

// The key is all 20 bytes, with no terminator needed. A serial and its 19-character prefix are two
// separate arms with two addresses.
TEST_F(Discovery, TwentyCharacterSerialIsTheWholeKey) {
  const std::string full = "ABCDEFGHIJKLMNOPQRST";
  Answer(IdentityBytes(full, "M", 0, 6), Loopback(31));
  Answer(IdentityBytes(full.substr(0, 19), "M", 0, 6), Loopback(32));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 2);
  ASSERT_EQ(Ethernet_SetActiveDevice(devices[0]), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->activeIp, Loopback(31));
  ASSERT_EQ(Ethernet_SetActiveDevice(devices[1]), NO_ERROR_ORVANE);
  EXPECT_EQ(fake->activeIp, Loopback(32));
}

// A 47-byte reply is one byte short of an identity and is skipped. Of the 25 whole replies, only
// the first 20 in arrival order are kept.
TEST_F(Discovery, KeepsAtMostTwentyArmsAndSkipsShortReplies) {
  Answer(IdentityBytes("SHORT", "M", 0, 6), Loopback(1), 47);
  for (int i = 0; i < 25; ++i) Answer(IdentityBytes("ARM" + std::to_string(i), "M", 0, 6), Loopback(100 + i));

  // The caller's array has room for exactly 20; guard bytes sit behind it.
  struct {
    RobotIdentity ids[MAX_ORVANE_DEVICE];
    unsigned char guard[64];
  } out;
  // Filling everything with 0xCD makes any write past the 20 slots show up as a changed guard
  // byte.
  std::memset(&out, 0xCD, sizeof out);
  int count = -1;
  ASSERT_EQ(Ethernet_GetAllRobotIdentity(out.ids, count), NO_ERROR_ORVANE);
  EXPECT_EQ(count, MAX_ORVANE_DEVICE);
  EXPECT_EQ(ByteBuffer(out.guard, out.guard + sizeof out.guard), ByteBuffer(sizeof out.guard, 0xCD));
  EXPECT_EQ(std::string(out.ids[0].SerialNumber), "ARM0");
  EXPECT_EQ(std::string(out.ids[19].SerialNumber), "ARM19");

  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  int result = 0;
  EXPECT_EQ(Ethernet_GetDevices(devices, result), MAX_ORVANE_DEVICE);
  // ARM20 is the 21st arm and was dropped. SHORT was never listed.
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("ARM20")), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SHORT")), ERROR_NO_DEVICE_FOUND);
}

// A refusal (9999, or the identity command with bit 15) or a failure of the
// identity request lists no arm, whatever identity its bytes hold; the arm
// that answered beside it is listed.
TEST_F(Discovery, RefusalsAndFailuresListNoArm) {
  struct Case {
    const char* name;
    short idCommand;
  };
  const Case cases[] = {
      {"9999", ETHERNET_NACK_ERROR},
      {"refused", static_cast<short>(DYRA_NACK_BIT_VALUE | USB_COMMAND_GETDEVICEINFO)},
      {"failed", static_cast<short>(DYRA_FAIL_BIT_VALUE | USB_COMMAND_GETDEVICEINFO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning the vectors replaces whatever is queued, so the refuser answers first and SN-A,
    // appended next, answers second. SN-A still gets DeviceID 0 because the refuser takes no slot.
    fake->bcastReplies = {MakePacket(1, c.idCommand, 48, IdentityBytes("REFUSER", "M", 0, 8))};
    fake->bcastSenders = {Loopback(11)};
    Answer(IdentityBytes("SN-A", "M", 0, 6), Loopback(12));
    ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
    OrvaneDevice devices[MAX_ORVANE_DEVICE];
    int result = 0;
    EXPECT_EQ(Ethernet_GetDevices(devices, result), 1);
    EXPECT_STREQ(devices[0].SerialNumber, "SN-A");
    EXPECT_EQ(devices[0].DeviceID, 0);
    EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("REFUSER")), ERROR_NO_DEVICE_FOUND);
  }
}

TEST_F(Discovery, CountBeyondTheRepliesHandedBackIsNotTrusted) {
  Answer(IdentityBytes("ONLY", "M", 0, 6), Loopback(5));
  // The broadcast claims 7 replies while only one is handed back, and the reported count follows
  // the replies actually returned.
  fake->bcastCount = 7;
  RobotIdentity ids[MAX_ORVANE_DEVICE];
  int count = 0;
  ASSERT_EQ(Ethernet_GetAllRobotIdentity(ids, count), NO_ERROR_ORVANE);
  EXPECT_EQ(count, 1);
}

TEST_F(Discovery, FailedBroadcastShowsAsAnEmptyList) {
  Answer(IdentityBytes("SN-A", "M", 0, 6), Loopback(11));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 1);

  struct Case {
    int status;
    int want;
  };
  // Write failures and an uninitialised transport both surface as ERROR_NO_DEVICE_FOUND, while
  // ERROR_FUNCTION_NOT_ACCESSIBLE is passed through. In every case the count is zeroed and a
  // refresh still answers NO_ERROR_ORVANE with an empty listing.
  for (const Case& c :
       {Case{ERROR_WRITE_METHOD, ERROR_NO_DEVICE_FOUND}, Case{ERROR_NOT_INITIALIZED, ERROR_NO_DEVICE_FOUND},
        Case{ERROR_FUNCTION_NOT_ACCESSIBLE, ERROR_FUNCTION_NOT_ACCESSIBLE}}) {
    fake->bcastStatus = c.status;
    RobotIdentity ids[MAX_ORVANE_DEVICE];
    int count = 5;
    EXPECT_EQ(Ethernet_GetAllRobotIdentity(ids, count), c.want);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
    EXPECT_EQ(Ethernet_GetDevices(devices, result), 0);
  }
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), ERROR_NO_DEVICE_FOUND) << "the map was emptied";
}

// A null array is refused with 2100 and changes nothing: no broadcast, the
// discovery's map, the listing's snapshot and the caller's count all stay.
TEST_F(Discovery, NullArraysAreRefusedAndChangeNothing) {
  Answer(IdentityBytes("SN-A", "M", 0, 6), Loopback(11));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  ASSERT_EQ(fake->bcastRequests.size(), 1u);

  int result = 0;
  // Even with a null array, the return value is the count from the last discovery. The refusal
  // arrives only through result, and because no snapshot is taken, selection still fails.
  EXPECT_EQ(Ethernet_GetDevices(nullptr, result), 1) << "the count of the last discovery";
  EXPECT_EQ(result, ERROR_INVALID_PARAM);
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), ERROR_NO_DEVICE_FOUND) << "no snapshot taken";

  int count = 7;
  EXPECT_EQ(Ethernet_GetAllRobotIdentity(nullptr, count), ERROR_INVALID_PARAM);
  // The refused call leaves the caller's count untouched, unlike a failed broadcast, which zeroes
  // it.
  EXPECT_EQ(count, 7);
  EXPECT_EQ(fake->bcastRequests.size(), 1u) << "nothing sent";

  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  ASSERT_EQ(Ethernet_GetDevices(devices, result), 1);
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), NO_ERROR_ORVANE) << "the map was kept";
}

TEST_F(Discovery, AfterCloseTheListingAnswers2101AndTheLastCount) {
  Answer(IdentityBytes("SN-A", "M", 0, 6), Loopback(11));
  ASSERT_EQ(Ethernet_RefresDevicesList(), NO_ERROR_ORVANE);
  ASSERT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);

  OrvaneDevice devices[MAX_ORVANE_DEVICE];
  // The 0x5A fill exposes any write. Unchanged DeviceID bytes read back as 0x5A5A5A5A.
  std::memset(devices, 0x5A, sizeof devices);
  int result = 0;
  EXPECT_EQ(Ethernet_GetDevices(devices, result), 1);
  EXPECT_EQ(result, ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(devices[0].DeviceID, 0x5A5A5A5A) << "nothing written";
  EXPECT_EQ(Ethernet_SetActiveDevice(DeviceWithSerial("SN-A")), ERROR_API_NOT_INITIALIZED);

  RobotIdentity ids[MAX_ORVANE_DEVICE];
  int count = 9;
  EXPECT_EQ(Ethernet_GetAllRobotIdentity(ids, count), ERROR_API_NOT_INITIALIZED);
  // Once closed, the identity query leaves count as it was, matching the null-array case.
  EXPECT_EQ(count, 9);
  EXPECT_EQ(Ethernet_RefresDevicesList(), ERROR_API_NOT_INITIALIZED);
  // The refresh attempted while closed did reset the remembered discovery count, even though it
  // returned an error.
  EXPECT_EQ(Ethernet_GetDevices(devices, result), 0) << "a refresh while closed empties the count";
}

TEST_F(Discovery, IdentityOfTheSelectedArm) {
  // Reply queues a unicast answer for the selected arm, which is separate from the broadcast
  // replies the discovery tests use.
  Reply(MakePacket(1, USB_COMMAND_GETDEVICEINFO, 48, IdentityBytes("SN-Q", "Model-Q", 0x00010203, 8)));
  RobotIdentity id = {};
  ASSERT_EQ(Ethernet_GetRobotIdentity(id), NO_ERROR_ORVANE);
  EXPECT_STREQ(id.SerialNumber, "SN-Q");
  EXPECT_STREQ(id.Model, "Model-Q");
  EXPECT_EQ(id.CodeVersion, 0x00010203u);
  EXPECT_EQ(id.RobotType, 8);
  ASSERT_EQ(fake->requests.size(), 1u);
  EXPECT_EQ(fake->requests[0].IdCommand, USB_COMMAND_GETDEVICEINFO);

  // A reply too short for an identity leaves the caller's record untouched.
  Reply(MakePacket(1, USB_COMMAND_GETDEVICEINFO, 40, IdentityBytes("SN-R", "M", 0, 6)));
  // The 40-byte reply ends before the version and type fields at 40 to 47, so it is rejected as
  // invalid.
  EXPECT_EQ(Ethernet_GetRobotIdentity(id), ERROR_INVALID_PARAM);
  EXPECT_STREQ(id.SerialNumber, "SN-Q");
  // A failed exchange answers its code.
  EXPECT_EQ(Ethernet_GetRobotIdentity(id), ERROR_NO_DEVICE_FOUND);
}
