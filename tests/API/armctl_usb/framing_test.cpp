// The 56-byte framing of get and set exchanges, and the lock around them.
#include "CommandIds.h"
#include "FakeUsbHarness.h"
#include "TestBytes.h"

namespace {

using usbtest::Reply;
using usbtest::SemaphoreCount;

using armtest::NonZeroPattern;

// A get and a set of the catalogue; the framing treats every command alike.
constexpr short kGet = USB_COMMAND_GETANGULARPOSITION;
constexpr short kSet = USB_COMMAND_SENDADVANCETRAJECTORY;
// The cast to short is needed because the NACK bit is the sign bit of IdCommand, so OR-ing it onto
// a command leaves the positive range of a short; the fail bit alone stays in range.
constexpr short kRefusedGet = static_cast<short>(DYRA_NACK_BIT_VALUE | kGet);
constexpr short kFailedGet = DYRA_FAIL_BIT_VALUE | kGet;
constexpr short kRefusedAndFailedGet = static_cast<short>(DYRA_NACK_BIT_VALUE | DYRA_FAIL_BIT_VALUE | kGet);
constexpr short kRefusedSet = static_cast<short>(DYRA_NACK_BIT_VALUE | kSet);
constexpr short kFailedSet = DYRA_FAIL_BIT_VALUE | kSet;

// Each packet carries 56 payload bytes, so n bytes need ceil(n/56) packets: 57 bytes give two, the
// second holding one byte then zeros, and an empty payload gives no packet at all.
TEST(UsbBuild, PayloadIsCutInto56ByteShares) {
  struct Case {
    std::size_t size;
    std::size_t packets;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{56, 1}, Case{57, 2}, Case{112, 2}, Case{113, 3}}) {
    SCOPED_TRACE(c.size);
    const ByteBuffer payload = NonZeroPattern(c.size);
    const std::vector<Packet> list = BuildSetCommand(USB_COMMAND_SETSPASMFILTERVALUE, payload);
    ASSERT_EQ(list.size(), c.packets);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const Packet& p = list[k];
      EXPECT_EQ(p.IdPacket, static_cast<short>(k + 1));
      EXPECT_EQ(p.TotalPacketCount, static_cast<short>(c.packets));
      EXPECT_EQ(p.IdCommand, USB_COMMAND_SETSPASMFILTERVALUE);
      EXPECT_EQ(p.TotalDataSize, static_cast<short>(c.size));  // every packet, a lone one too
      for (std::size_t i = 0; i < PACKET_DATA_SIZE; ++i) {
        // Byte i of packet k is payload byte 56k+i, and anything past the payload end must be
        // zero; for a size of 57, packet 1 byte 1 is position 57, so 0.
        const std::size_t at = 56 * k + i;
        EXPECT_EQ(p.Data[i], at < c.size ? payload[at] : 0) << "packet " << k << " byte " << i;
      }
    }
  }
}

// MAX_MESSAGE_SIZE is the largest payload that still frames, into 586 packets; one byte more
// yields an empty list instead of a TotalDataSize that cannot hold the size.
TEST(UsbBuild, PayloadTooLargeToDescribeIsNotFramed) {
  EXPECT_TRUE(BuildSetCommand(USB_COMMAND_SETSPASMFILTERVALUE, ByteBuffer(MAX_MESSAGE_SIZE + 1)).empty());
  EXPECT_EQ(BuildSetCommand(USB_COMMAND_SETSPASMFILTERVALUE, ByteBuffer(MAX_MESSAGE_SIZE)).size(), 586u);
}

// With no harness started, a get and a set both return ERROR_API_NOT_INITIALIZED (2101), and the
// get leaves its response buffer empty.
TEST(UsbBuild, ExchangesAnswer2101BeforeInitialisation) {
  Packet request;
  PrepareGetPacket(request, kGet);
  ByteBuffer response;
  EXPECT_EQ(SendGetCommand(request, response), ERROR_API_NOT_INITIALIZED);
  std::vector<Packet> list = BuildSetCommand(kSet, NonZeroPattern(10));
  EXPECT_EQ(SendSetCommand(list), ERROR_API_NOT_INITIALIZED);
  EXPECT_TRUE(response.empty());
}

// Each test starts the fake wire. onSend records the semaphore count seen during every send, so a
// test can check that the count is 0 while packets go out and back at 1 afterwards.
class UsbFraming : public usbtest::UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    fake = Start();
    ASSERT_NE(fake, nullptr);
    // Inside every exchange the lock is taken.
    fake->onSend = [this] { countsDuringSend.push_back(SemaphoreCount()); };
  }
  FakeUsbWire* fake = nullptr;
  std::vector<int> countsDuringSend;
};

// The first reply announces 100 bytes, more than one packet holds, so a second request goes out
// with IdPacket 2 and TotalDataSize 100. The raw response joins both packets' 56 data bytes into
// 112, the first reply's bytes ending at index 55 and the second's starting at 56.
TEST_F(UsbFraming, GetOf100BytesTakesTwoPassesAndAnnouncesTheSize) {
  fake->replies.push_back({Reply(1, kGet, 100, 0xA1), NO_ERROR_ORVANE});
  fake->replies.push_back({Reply(2, kGet, 100, 0xB2), NO_ERROR_ORVANE});
  Packet request;
  std::memset(&request, 0, sizeof request);
  PrepareGetPacket(request, kGet);
  ByteBuffer response;
  int size = -1;
  ASSERT_EQ(SendGetCommand(request, response, &size), NO_ERROR_ORVANE);

  ASSERT_EQ(fake->requests.size(), 2u);
  EXPECT_EQ(fake->requests[0].IdPacket, 1);
  EXPECT_EQ(fake->requests[0].TotalDataSize, 1);
  EXPECT_EQ(fake->requests[1].IdPacket, 2);
  EXPECT_EQ(fake->requests[1].TotalDataSize, 100);
  EXPECT_EQ(fake->requests[1].IdCommand, kGet);
  EXPECT_EQ(fake->requests[1].Data[0], 1) << "the request's data stays as prepared";
  ASSERT_EQ(response.size(), 112u);
  EXPECT_EQ(response[55], 0xA1);
  EXPECT_EQ(response[56], 0xB2);
  EXPECT_EQ(size, 100);
  EXPECT_EQ(countsDuringSend, (std::vector<int>{0, 0}));
  EXPECT_EQ(SemaphoreCount(), 1);

  // The operation helper hands on only the message itself.
  fake->replies.push_back({Reply(1, kGet, 100, 0xA1), NO_ERROR_ORVANE});
  fake->replies.push_back({Reply(2, kGet, 100, 0xB2), NO_ERROR_ORVANE});
  ByteBuffer message;
  // The same two replies through GetMessage give the 112 received bytes cut to the announced 100.
  ASSERT_EQ(GetMessage(kGet, message), NO_ERROR_ORVANE);
  EXPECT_EQ(message.size(), 100u);
}

// Announced sizes of 0, 1 and 56 all fit in the first reply's 56 data bytes, so no second request
// is sent and the message is exactly the announced length.
TEST_F(UsbFraming, ReplyOf0Or56BytesEndsAfterOnePass) {
  for (short announced : {0, 1, 56}) {
    SCOPED_TRACE(announced);
    fake->requests.clear();
    fake->replies.push_back({Reply(1, kGet, announced), NO_ERROR_ORVANE});
    ByteBuffer message;
    ASSERT_EQ(GetMessage(kGet, message), NO_ERROR_ORVANE);
    EXPECT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(message.size(), static_cast<std::size_t>(announced));
  }
}

// Status of one exchange: the transport result first, then the sign bit
// (refusal: first or later packet by the reply's IdPacket), then bit 14.
struct StatusCase {
  const char* name;
  int transport;
  short idPacket;
  short idCommand;
  int expect;
};
// transport is what the fake's send returns; idPacket and idCommand make up its reply. Every
// transport error but ERROR_FUNCTION_NOT_ACCESSIBLE becomes ERROR_NO_DEVICE_FOUND, even when the
// reply has the NACK bit set, as the libusb case shows.
const StatusCase kStatusCases[] = {
    {"accepted", NO_ERROR_ORVANE, 1, kGet, NO_ERROR_ORVANE},
    {"refused first", NO_ERROR_ORVANE, 1, kRefusedGet, DYRA_NACK_FIRST},
    {"refused later", NO_ERROR_ORVANE, 2, kRefusedGet, DYRA_NACK_NORMAL},
    {"failed first", NO_ERROR_ORVANE, 1, kFailedGet, DYRA_COMM_FAILED},
    {"failed later", NO_ERROR_ORVANE, 3, kFailedGet, DYRA_COMM_FAILED},
    {"refusal beats failure", NO_ERROR_ORVANE, 1, kRefusedAndFailedGet, DYRA_NACK_FIRST},
    {"RS-485 mode", ERROR_FUNCTION_NOT_ACCESSIBLE, 1, kGet, ERROR_FUNCTION_NOT_ACCESSIBLE},
    {"transfer failed", ERROR_SENDPACKET_UNKNOWN, 1, kGet, ERROR_NO_DEVICE_FOUND},
    {"not initialised below", ERROR_NOT_INITIALIZED, 1, kGet, ERROR_NO_DEVICE_FOUND},
    {"libusb error", -4, 1, static_cast<short>(DYRA_NACK_BIT_VALUE), ERROR_NO_DEVICE_FOUND},
};

// Each case is one exchange with a 10-byte reply. Only an accepted one fills the response with the
// packet's 56 data bytes; every other outcome leaves it empty, and the semaphore is back at 1 in
// all cases.
TEST_F(UsbFraming, GetStatusPrecedence) {
  for (const StatusCase& c : kStatusCases) {
    SCOPED_TRACE(c.name);
    fake->requests.clear();
    fake->replies.push_back({Reply(c.idPacket, c.idCommand, 10, 0x5A), c.transport});
    Packet request;
    std::memset(&request, 0, sizeof request);
    PrepareGetPacket(request, kGet);
    ByteBuffer response;
    EXPECT_EQ(SendGetCommand(request, response), c.expect);
    EXPECT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(response.size(), c.expect == NO_ERROR_ORVANE ? 56u : 0u);
    EXPECT_EQ(SemaphoreCount(), 1) << "released on every exit";
  }
}

// For a set, the refusal code follows the packet's place in the list, not the reply: a refused
// second packet gives DYRA_NACK_NORMAL, and a refused first packet gives DYRA_NACK_FIRST even when
// its reply claims IdPacket 2.
TEST_F(UsbFraming, SetStatusGoesByListPositionAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    int transport;  // of the second exchange
    short idCommand;
    int expect;
  };
  const Case cases[] = {
      {"refused", NO_ERROR_ORVANE, kRefusedSet, DYRA_NACK_NORMAL},
      {"failed", NO_ERROR_ORVANE, kFailedSet, DYRA_COMM_FAILED},
      {"RS-485 mode", ERROR_FUNCTION_NOT_ACCESSIBLE, kSet, ERROR_FUNCTION_NOT_ACCESSIBLE},
      {"transfer failed", ERROR_LIBUSB_NO_DEVICE, kSet, ERROR_NO_DEVICE_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->requests.clear();
    fake->replies.clear();
    // A reply's own IdPacket does not matter here: the second packet is a
    // later one even when its reply claims to be the first.
    fake->replies.push_back({Reply(1, kSet, 0), NO_ERROR_ORVANE});
    // Only this second exchange carries the case's outcome; the third reply is queued so that
    // sending it would show up in the request count.
    fake->replies.push_back({Reply(1, c.idCommand, 0), c.transport});
    fake->replies.push_back({Reply(3, kSet, 0), NO_ERROR_ORVANE});
    std::vector<Packet> list = BuildSetCommand(kSet, NonZeroPattern(150));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(SendSetCommand(list), c.expect);
    ASSERT_EQ(fake->requests.size(), 2u) << "the third packet is not sent";
    EXPECT_EQ(fake->requests[1].IdPacket, 2);
    EXPECT_EQ(SemaphoreCount(), 1);
  }

  // On the first packet a refusal is 2003.
  fake->requests.clear();
  fake->replies.clear();
  fake->replies.push_back({Reply(2, kRefusedSet, 0), NO_ERROR_ORVANE});
  std::vector<Packet> list = BuildSetCommand(kSet, NonZeroPattern(150));
  EXPECT_EQ(SendSetCommand(list), DYRA_NACK_FIRST);
  EXPECT_EQ(fake->requests.size(), 1u);
}

// The fake echoes each request's IdPacket and command, so every packet is accepted and the 150
// bytes go out as three packets that each announce the full size.
TEST_F(UsbFraming, SetSendsEveryPacketInOrder) {
  fake->respond = [](const Packet& req, Packet& reply) {
    reply.IdPacket = req.IdPacket;
    reply.IdCommand = req.IdCommand;
    return NO_ERROR_ORVANE;
  };
  const ByteBuffer payload = NonZeroPattern(150);
  EXPECT_EQ(SendSetMessage(kSet, payload), NO_ERROR_ORVANE);
  ASSERT_EQ(fake->requests.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(fake->requests[k].IdPacket, k + 1);
    EXPECT_EQ(fake->requests[k].TotalDataSize, 150);
  }
  // Position 149 is 2*56+37, so it is the last byte of the third packet, and Data[38] onward is
  // padding.
  EXPECT_EQ(fake->requests[2].Data[37], payload[149]);
  EXPECT_EQ(fake->requests[2].Data[38], 0);
  EXPECT_EQ(countsDuringSend, (std::vector<int>{0, 0, 0})) << "one lock for the whole list";

  // Too large for TotalDataSize: refused before anything is sent.
  fake->requests.clear();
  EXPECT_EQ(SendSetMessage(kSet, ByteBuffer(MAX_MESSAGE_SIZE + 1)), ERROR_INVALID_PARAM);
  EXPECT_TRUE(fake->requests.empty());
}

// An empty list still takes and releases the lock, sends nothing and reports success.
TEST_F(UsbFraming, EmptyListTakesTheLockAndSendsNothing) {
  std::vector<Packet> none;
  EXPECT_EQ(SendSetCommand(none), NO_ERROR_ORVANE);
  EXPECT_TRUE(fake->requests.empty());
  EXPECT_EQ(SemaphoreCount(), 1);
}

// PrepareSetPacket gives a single header-only packet. The 0xEE bytes written into its Data
// afterwards must not reach the wire, since the sent packet has TotalDataSize 0 and all-zero data.
TEST_F(UsbFraming, HeaderOnlyRequestCarriesNoStaleBytes) {
  std::vector<Packet> list;
  PrepareSetPacket(list, USB_COMMAND_ERASEFLASH);
  std::memset(list[0].Data, 0xEE, PACKET_DATA_SIZE);  // whatever the caller left there
  fake->replies.push_back({Reply(1, USB_COMMAND_ERASEFLASH, 0), NO_ERROR_ORVANE});
  EXPECT_EQ(SendSetCommand(list), NO_ERROR_ORVANE);
  ASSERT_EQ(fake->requests.size(), 1u);
  const Packet& sent = fake->requests[0];
  EXPECT_EQ(sent.IdPacket, 1);
  EXPECT_EQ(sent.TotalPacketCount, 1);
  EXPECT_EQ(sent.IdCommand, USB_COMMAND_ERASEFLASH);
  EXPECT_EQ(sent.TotalDataSize, 0);
  for (int i = 0; i < PACKET_DATA_SIZE; ++i) EXPECT_EQ(sent.Data[i], 0) << i;
}

TEST_F(UsbFraming, NegativeAnnouncedSizeEndsTheExchange) {
  // A size the arm can never reach would otherwise keep the loop (and the
  // system-wide lock) going for as long as the arm answers.
  fake->respond = [](const Packet& req, Packet& reply) {
    reply.IdPacket = req.IdPacket;
    reply.IdCommand = req.IdCommand;
    // Every reply echoes the request but announces -2 bytes, a size no run of packets can reach.
    reply.TotalDataSize = -2;
    return NO_ERROR_ORVANE;
  };
  ByteBuffer message;
  // The negative size ends the get after the first request with ERROR_NO_DEVICE_FOUND, and the
  // lock is released.
  EXPECT_EQ(GetMessage(kGet, message), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(fake->requests.size(), 1u);
  EXPECT_EQ(SemaphoreCount(), 1);
}

}  // namespace
