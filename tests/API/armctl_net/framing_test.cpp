// Request framing and reply assembly: packet splits, the get loop and its
// status bits, the set exchange's answer, and the bounds on message size.
#include "Framing.h"

#include <gtest/gtest.h>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "FakeNetHarness.h"
#include "TestBytes.h"

using namespace Ethernet;

using armtest::Filled;
using armtest::Pattern;

// The packet starts filled with 0xEE, so a header field that PrepareGetPacket failed to set cannot
// read as zero by chance.
TEST(Framing, PrepareGetAndSetPackets) {
  Packet get = Filled<Packet>(0xEE);
  PrepareGetPacket(get, USB_COMMAND_GETANGULARPOSITION);
  ExpectPreparedGet(get, USB_COMMAND_GETANGULARPOSITION, 0xEE);

  // The list starts with one element and PrepareSetPacket appends to it rather than replacing it.
  // The header-only packet therefore lands at index 1, numbered 1 of 1, with a zero data size and
  // an all-zero Data area.
  std::vector<Packet> list(1);
  PrepareSetPacket(list, USB_COMMAND_STARTCONTROLAPI);
  ASSERT_EQ(list.size(), 2u);
  const Packet& set = list[1];
  EXPECT_EQ(set.IdPacket, 1);
  EXPECT_EQ(set.TotalPacketCount, 1);
  EXPECT_EQ(set.IdCommand, USB_COMMAND_STARTCONTROLAPI);
  EXPECT_EQ(set.TotalDataSize, 0);
  EXPECT_EQ(ByteBuffer(set.Data, set.Data + sizeof set.Data), ByteBuffer(sizeof set.Data, 0));
}

TEST(Framing, MergeAppends) {
  const unsigned char b[] = {4, 5, 6};
  // The first argument counts bytes taken from b and appended to the buffer. A count of 2 appends
  // {4, 5} and leaves 6 out, and a count of 0 leaves {1} unchanged.
  EXPECT_EQ(Merge(2, {1, 2}, b), (ByteBuffer{1, 2, 4, 5}));
  EXPECT_EQ(Merge(0, {1}, b), (ByteBuffer{1}));
}

TEST(Framing, BuildSetCommandSplitsIntoNumberedPackets) {
  struct Case {
    std::size_t size;
    int packets;
  };
  // The cases bracket the 1456-byte data area of a packet. 1456 bytes fit one packet, 1457 need
  // two, 2912 fill exactly two and 2913 need three. 32767, the largest size a short TotalDataSize
  // holds, needs 23 packets because 22 × 1456 is only 32032. An empty payload still yields one
  // packet.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{1455, 1}, Case{1456, 1}, Case{1457, 2}, Case{2912, 2},
                        Case{2913, 3}, Case{32767, 23}}) {
    SCOPED_TRACE(c.size);
    const ByteBuffer payload = Pattern(c.size, 1);
    std::vector<Packet> list = BuildSetCommand(USB_COMMAND_SETGRAVITYVECTOR, payload);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(c.packets));
    ByteBuffer joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Every packet carries the header of the whole command: its own 1-based number, the total
      // packet count and the full payload size, not the size of its own slice.
      EXPECT_EQ(list[i].IdPacket, static_cast<short>(i + 1));
      EXPECT_EQ(list[i].TotalPacketCount, c.packets);
      EXPECT_EQ(list[i].IdCommand, USB_COMMAND_SETGRAVITYVECTOR);
      EXPECT_EQ(list[i].TotalDataSize, static_cast<short>(c.size));
      // Joining the full Data area of each packet in order rebuilds the payload, followed by the
      // padding of the last packet.
      joined.insert(joined.end(), list[i].Data, list[i].Data + ETH_PACKET_DATA_SIZE);
    }
    ASSERT_GE(joined.size(), c.size);
    EXPECT_EQ(ByteBuffer(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(c.size)), payload);
    if (c.packets > 1) {
      // The tail of a partly filled last packet is cleared.
      EXPECT_EQ(ByteBuffer(joined.begin() + static_cast<std::ptrdiff_t>(c.size), joined.end()),
                ByteBuffer(joined.size() - c.size, 0));
    }
  }
}

TEST(Framing, BuildSetCommandRefusesWhatTotalDataSizeCannotDescribe) {
  // 32768 is one past what the short TotalDataSize can hold, so BuildSetCommand returns an empty
  // list instead of packets with a wrapped size.
  EXPECT_TRUE(BuildSetCommand(USB_COMMAND_SETGRAVITYVECTOR, ByteBuffer(32768, 1)).empty());
}

// This plain test runs without the fixture and before any initialisation, so each exchange stops
// with ERROR_API_NOT_INITIALIZED.
TEST(Framing, ExchangesBeforeInitialisationSendNothing) {
  Packet request = GetRequest(USB_COMMAND_GETANGULARPOSITION);
  ByteBuffer response;
  EXPECT_EQ(SendGetCommand(request, response), ERROR_API_NOT_INITIALIZED);
  std::vector<Packet> list = BuildSetCommand(USB_COMMAND_SENDADVANCETRAJECTORY, ByteBuffer(10, 1));
  EXPECT_EQ(SendSetCommand(list), ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(SendSetHeaderOnly(USB_COMMAND_STARTCONTROLAPI), ERROR_API_NOT_INITIALIZED);
  ByteBuffer message = {7};
  EXPECT_EQ(GetMessage(USB_COMMAND_GETANGULARPOSITION, message), ERROR_API_NOT_INITIALIZED);
  // A failed GetMessage leaves the caller's buffer as it was.
  EXPECT_EQ(message, ByteBuffer{7});
  // The handle stays null, so none of the refused calls loaded the transport library.
  EXPECT_EQ(handle, nullptr) << "nothing was loaded";
}

using Exchange = FakeNetTest;

// One reply is queued per expected pass, each numbered in order and carrying the full total.
// SendGetCommand sends numbered requests until its packets cover the total, and a total of 0 still
// takes one pass.
TEST_F(Exchange, GetCollectsPassesUntilTheMessageIsComplete) {
  struct Case {
    short total;
    int passes;
  };
  for (const Case& c : {Case{0, 1}, Case{36, 1}, Case{1456, 1}, Case{1457, 2}, Case{2913, 3}}) {
    SCOPED_TRACE(c.total);
    fake->requests.clear();
    for (int i = 0; i < c.passes; ++i) {
      Reply(MakePacket(static_cast<short>(i + 1), USB_COMMAND_GETANGULARPOSITION, c.total,
                       {static_cast<unsigned char>(0x10 + i)}));
    }
    Packet request;
    PrepareGetPacket(request, USB_COMMAND_GETANGULARPOSITION);
    ByteBuffer response;
    int size = -1;
    ASSERT_EQ(SendGetCommand(request, response, &size), NO_ERROR_ORVANE);
    EXPECT_EQ(size, c.total);
    // The response keeps the whole Data area of every pass, so a total of 1457 yields 2 × 1456 =
    // 2912 bytes, while size reports the 1457 separately.
    ASSERT_EQ(response.size(), static_cast<std::size_t>(c.passes) * ETH_PACKET_DATA_SIZE);
    ASSERT_EQ(fake->requests.size(), static_cast<std::size_t>(c.passes));
    for (int i = 0; i < c.passes; ++i) {
      EXPECT_EQ(fake->requests[static_cast<std::size_t>(i)].IdPacket, i + 1) << "pass " << i;
      EXPECT_EQ(fake->requests[static_cast<std::size_t>(i)].IdCommand, USB_COMMAND_GETANGULARPOSITION);
      // The first byte of each reply, 0x10 + i, sits at the start of its own 1456-byte slot, which
      // shows the passes are joined in order.
      EXPECT_EQ(response[static_cast<std::size_t>(i) * ETH_PACKET_DATA_SIZE], 0x10 + i);
    }
    // Every queued reply was consumed, so no pass was skipped and nothing is left over for the
    // next case.
    EXPECT_TRUE(fake->replies.empty());
  }
}

// The two replies join into 2912 bytes and GetMessage cuts them to the declared 1500. The second
// packet's data starts at offset 1456.
TEST_F(Exchange, GetMessageIsCutToTheBytesTheArmSent) {
  Reply(MakePacket(1, USB_COMMAND_GETGENERALINFORMATION, 1500, {1, 2, 3}));
  Reply(MakePacket(2, USB_COMMAND_GETGENERALINFORMATION, 1500, {4, 5}));
  ByteBuffer message;
  ASSERT_EQ(GetMessage(USB_COMMAND_GETGENERALINFORMATION, message), NO_ERROR_ORVANE);
  ASSERT_EQ(message.size(), 1500u);
  EXPECT_EQ(message[0], 1);
  EXPECT_EQ(message[1456], 4);
  EXPECT_EQ(message[1457], 5);
}

// The transport status is checked first. ERROR_FUNCTION_NOT_ACCESSIBLE passes through unchanged,
// while a time-out, a write failure or a NACK datagram all become ERROR_NO_DEVICE_FOUND. Only with
// a status of 1 are the NACK and FAIL bits in the reply's IdCommand read.
TEST_F(Exchange, GetAnswersByTransportStatusThenStatusBits) {
  constexpr short kGet = USB_COMMAND_GETANGULARPOSITION;
  constexpr short kRefused = static_cast<short>(DYRA_NACK_BIT_VALUE | kGet);
  constexpr short kFailed = DYRA_FAIL_BIT_VALUE | kGet;
  constexpr short kRefusedAndFailed = static_cast<short>(DYRA_NACK_BIT_VALUE | DYRA_FAIL_BIT_VALUE | kGet);
  struct Case {
    const char* what;
    Packet reply;
    int status;
    int want;
  };
  // A NACK bit on packet 1 gives DYRA_NACK_FIRST and on a later packet gives DYRA_NACK_NORMAL.
  // NACK outranks FAIL when both bits are set. FAIL gives DYRA_COMM_FAILED whatever the packet
  // number, and a negative total size counts as no device.
  const Case cases[] = {
      {"not accessible", MakePacket(1, kGet, 36), ERROR_FUNCTION_NOT_ACCESSIBLE, ERROR_FUNCTION_NOT_ACCESSIBLE},
      {"time-out", MakePacket(1, kGet, 36), ERROR_COMM_TIMEOUT, ERROR_NO_DEVICE_FOUND},
      {"not sent", MakePacket(1, kGet, 36), ERROR_WRITE_METHOD, ERROR_NO_DEVICE_FOUND},
      {"nack datagram", MakePacket(1, ETHERNET_NACK_ERROR, 36), ERROR_NACK_RECEIVED, ERROR_NO_DEVICE_FOUND},
      {"refused first", MakePacket(1, kRefused, 36), 1, DYRA_NACK_FIRST},
      {"refused later", MakePacket(2, kRefused, 36), 1, DYRA_NACK_NORMAL},
      {"refused and failed", MakePacket(1, kRefusedAndFailed, 36), 1, DYRA_NACK_FIRST},
      {"failed", MakePacket(1, kFailed, 36), 1, DYRA_COMM_FAILED},
      {"failed later", MakePacket(3, kFailed, 36), 1, DYRA_COMM_FAILED},
      {"negative size", MakePacket(1, kGet, -5), 1, ERROR_NO_DEVICE_FOUND},
  };
  for (const Case& c : cases) {
    fake->replies.clear();
    Reply(c.reply, c.status);
    Reply(MakePacket(2, kGet, 36));  // would end a loop that went on
    ByteBuffer message = {0xAB};
    EXPECT_EQ(GetMessage(kGet, message), c.want) << c.what;
    EXPECT_EQ(message, ByteBuffer{0xAB}) << c.what << ": the caller's buffer is untouched";
  }
}

// When the list call returns something other than 1, that code is the answer. When it returns 1,
// the last status the fake reports decides, so a time-out, write error or NACK still surfaces.
TEST_F(Exchange, SetAnswersTheListCodeElseTheLastStatus) {
  struct Case {
    int listReturn;
    int listStatus;
    int want;
  };
  for (const Case& c :
       {Case{1, 1, 1}, Case{1, ERROR_COMM_TIMEOUT, ERROR_COMM_TIMEOUT}, Case{1, ERROR_WRITE_METHOD, ERROR_WRITE_METHOD},
        Case{1, ERROR_NACK_RECEIVED, ERROR_NACK_RECEIVED}, Case{DYRA_NACK_FIRST, 1, DYRA_NACK_FIRST},
        Case{DYRA_NACK_NORMAL, 1, DYRA_NACK_NORMAL}, Case{DYRA_COMM_FAILED, 1, DYRA_COMM_FAILED},
        Case{ERROR_FUNCTION_NOT_ACCESSIBLE, 1, ERROR_FUNCTION_NOT_ACCESSIBLE}}) {
    // These two fields script what the fake's list send returns and which status it reports.
    fake->listReturn = c.listReturn;
    fake->listStatus = c.listStatus;
    EXPECT_EQ(SendSetMessage(USB_COMMAND_SENDADVANCETRAJECTORY, ByteBuffer(152, 3)), c.want)
        << c.listReturn << "/" << c.listStatus;
  }
}

// 2912 bytes split into exactly two full packets, the second starting at payload[1456]. The
// header-only set hands over a one-packet list with a zero data size.
TEST_F(Exchange, SetHandsTheWholeListOver) {
  const ByteBuffer payload = Pattern(2912, 1);
  ASSERT_EQ(SendSetMessage(1111, payload), NO_ERROR_ORVANE);
  ASSERT_EQ(SendSetHeaderOnly(USB_COMMAND_STARTCONTROLAPI), NO_ERROR_ORVANE);
  ASSERT_EQ(fake->lists.size(), 2u);
  ASSERT_EQ(fake->lists[0].size(), 2u);
  EXPECT_EQ(fake->lists[0][1].IdPacket, 2);
  EXPECT_EQ(fake->lists[0][1].Data[0], payload[1456]);
  ASSERT_EQ(fake->lists[1].size(), 1u);
  EXPECT_EQ(fake->lists[1][0].IdCommand, USB_COMMAND_STARTCONTROLAPI);
  EXPECT_EQ(fake->lists[1][0].TotalDataSize, 0);
}

// Neither the 32768-byte payload nor the empty list built from 40000 bytes reaches the fake. Both
// are refused with ERROR_INVALID_PARAM.
TEST_F(Exchange, OversizedPayloadIsRefusedAndNothingSent) {
  EXPECT_EQ(SendSetMessage(1111, ByteBuffer(32768, 1)), ERROR_INVALID_PARAM);
  std::vector<Packet> none = BuildSetCommand(1111, ByteBuffer(40000, 1));
  EXPECT_EQ(SendSetCommand(none), ERROR_INVALID_PARAM);
  EXPECT_TRUE(fake->lists.empty());
}

// ActuatorCount gives 7 for SPHERICAL_7DOF_SERVICE and 6 otherwise, including when no arm is
// selected. After a close it gives 6 even though the fake's record still says 7.
TEST_F(Exchange, JointCountFollowsTheActiveDevice) {
  EXPECT_EQ(ActuatorCount(), 6) << "no arm selected";
  fake->active.DeviceType = SPHERICAL_7DOF_SERVICE;
  EXPECT_EQ(ActuatorCount(), 7);
  fake->active.DeviceType = SPHERICAL_6DOF_SERVICE;
  EXPECT_EQ(ActuatorCount(), 6);
  fake->active.DeviceType = SPHERICAL_7DOF_SERVICE;
  Ethernet_CloseAPI();
  EXPECT_EQ(ActuatorCount(), 6) << "nothing bound after a close";
}
