// The RS-485 pass-through of armwire_usb through the real libusb-1.0: the
// activation, the 64-byte blocks of a write and a read, and their limits.
#include <cerrno>

#include "CommandIds.h"
#include "EmulatedBus.h"

namespace {

using sim::usb::Bytes;

RS485_Message Message(int k) {
  RS485_Message m{};
  m.Command = static_cast<short>(0x7F00 + k);
  m.SourceAddress = static_cast<unsigned char>(k);
  m.DestinationAddress = 0xF0;
  for (int i = 0; i < 16; ++i) m.DataByte[i] = static_cast<unsigned char>(k * 7 + i);
  return m;
}
std::vector<RS485_Message> Messages(int n) {
  std::vector<RS485_Message> out;
  for (int k = 0; k < n; ++k) out.push_back(Message(k));
  return out;
}
// A message as it travels: Command little-endian, the two addresses, 16 data bytes.
Bytes Wire(const RS485_Message& m) {
  Bytes b(20);
  b[0] = static_cast<uint8_t>(m.Command & 0xFF);
  b[1] = static_cast<uint8_t>((m.Command >> 8) & 0xFF);
  b[2] = m.SourceAddress;
  b[3] = m.DestinationAddress;
  std::copy(m.DataByte, m.DataByte + 16, b.begin() + 4);
  return b;
}
bool Same(const RS485_Message& a, const RS485_Message& b) { return Wire(a) == Wire(b); }

// Blocks of up to three messages from `first` on; `count` goes to byte 0.
Bytes Block(int count, int first, int messages) {
  Bytes b(64, 0);
  b[0] = static_cast<uint8_t>(count);
  for (int s = 0; s < messages; ++s) {
    const Bytes m = Wire(Message(first + s));
    std::copy(m.begin(), m.end(), b.begin() + 4 + 20 * s);
  }
  return b;
}

// With no arm in the device list, the write and the read answer 1015 and
// carry nothing.
void ExpectNoArmToWriteOrRead() {
  const auto msgs = Messages(3);
  RS485_Message in[6];
  int qty = -1;
  EXPECT_EQ(OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), 3, qty), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(qty, 0);
  qty = -1;
  EXPECT_EQ(OpenRS485_Read(in, 3, qty), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(qty, 0);
}

class Rs485 : public EmulatedBus {
 protected:
  void SetUp() override {
    arm = &Plug("SER-A", 1);
    ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  }
  std::size_t BulkTransfers() {
    return arm->device().Transfers(sim::usb::kRs485Out).size() + arm->device().Transfers(sim::usb::kRs485In).size();
  }
  sim::usb::EmulatedArm* arm = nullptr;
};

TEST_F(Rs485, WriteLaysMessagesOutInBlocksOfThree) {
  const struct {
    int messages;
    int blocks;
  } cases[] = {{0, 0}, {1, 1}, {3, 1}, {7, 3}, {300, 100}, {936, 312}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.messages);
    const auto msgs = Messages(c.messages);
    int sent = -1;
    EXPECT_EQ(OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), c.messages, sent), NO_ERROR_ORVANE);
    EXPECT_EQ(sent, c.blocks) << "whole blocks, not messages";
    const Bytes wire = arm->Rs485Writes().back();
    ASSERT_EQ(wire.size(), static_cast<std::size_t>(c.blocks) * 64);

    for (int b = 0; b < c.blocks; ++b) {
      const uint8_t* block = wire.data() + 64 * b;
      const int inBlock = std::min(3, c.messages - 3 * b);
      EXPECT_EQ(block[0], inBlock);
      EXPECT_EQ(block[1], c.messages & 0xFF) << "the low byte of the whole count, in every block";
      EXPECT_EQ(block[2] | block[3], 0);
      for (int s = 0; s < 3; ++s) {
        const Bytes slot(block + 4 + 20 * s, block + 24 + 20 * s);
        EXPECT_EQ(slot, s < inBlock ? Wire(msgs[static_cast<std::size_t>(3 * b + s)]) : Bytes(20, 0));
      }
    }
  }
}

TEST_F(Rs485, ReadAsksAFifthMoreAndDeliversEveryMessageThatCame) {
  const struct {
    int expected;
    int blocks;
  } cases[] = {{1, 1}, {3, 2}, {10, 4}, {780, 312}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Bytes stream;  // full blocks: three messages each, more than expected
    for (int b = 0; b < c.blocks; ++b) {
      const Bytes block = Block(3, 3 * b, 3);
      stream.insert(stream.end(), block.begin(), block.end());
    }
    arm->QueueRs485(stream);
    // Exactly the documented room, three per block: a write past it is caught.
    auto in = std::make_unique<RS485_Message[]>(static_cast<std::size_t>(3 * c.blocks));
    int received = -1;
    EXPECT_EQ(OpenRS485_Read(in.get(), c.expected, received), NO_ERROR_ORVANE);
    EXPECT_EQ(arm->device().Transfers(sim::usb::kRs485In).back().requested, 64 * c.blocks);
    ASSERT_EQ(received, 3 * c.blocks) << "none of the messages that came is dropped";
    for (int k = 0; k < received; ++k) EXPECT_TRUE(Same(in[static_cast<std::size_t>(k)], Message(k))) << k;
  }

  // Fewer than the blocks asked for: what came, no more.
  Bytes partial = Block(3, 40, 3);
  const Bytes second = Block(1, 43, 1);
  partial.insert(partial.end(), second.begin(), second.end());
  arm->QueueRs485(partial);
  RS485_Message in[12];
  int received = -1;
  ASSERT_EQ(OpenRS485_Read(in, 10, received), NO_ERROR_ORVANE);
  ASSERT_EQ(received, 4);
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Same(in[k], Message(40 + k))) << k;
}

TEST_F(Rs485, ReadTakesWholeBlocksAndAtMostThreeMessagesEach) {
  // An empty block, one claiming seven messages, one with one, a partial tail.
  Bytes stream = Block(0, 0, 0);
  for (const Bytes& b : {Block(7, 10, 3), Block(1, 20, 1), Bytes(30, 0x77)})
    stream.insert(stream.end(), b.begin(), b.end());
  arm->QueueRs485(stream);
  RS485_Message in[10];
  int received = 0;
  ASSERT_EQ(OpenRS485_Read(in, 10, received), NO_ERROR_ORVANE);
  ASSERT_EQ(received, 4);
  EXPECT_TRUE(Same(in[0], Message(10)));
  EXPECT_TRUE(Same(in[2], Message(12)));
  EXPECT_TRUE(Same(in[3], Message(20)));

  arm->QueueRs485(Block(0, 0, 0));
  EXPECT_EQ(OpenRS485_Read(in, 3, received), ERROR_OPERATION_INCOMPLETED);
  EXPECT_EQ(received, 0);
}

TEST_F(Rs485, CountsOutsideTheTransferBufferAreRefused) {
  const auto msgs = Messages(937);
  RS485_Message in[3];
  int qty = -1;
  EXPECT_EQ(OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), 937, qty), ERROR_RS485_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(qty, 0);
  EXPECT_EQ(OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), -1, qty), ERROR_OPERATION_INCOMPLETED);
  EXPECT_EQ(OpenRS485_Read(in, 781, qty), ERROR_RS485_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(qty, 0);
  EXPECT_EQ(OpenRS485_Read(in, -3, qty), ERROR_OPERATION_INCOMPLETED);
  EXPECT_EQ(BulkTransfers(), 0u);
}

TEST_F(Rs485, FailedTransfersMapToResultCodes) {
  const struct {
    uint8_t endpoint;
    int status;
    int expected;
  } cases[] = {
      {sim::usb::kRs485Out, -EOVERFLOW, ERROR_RS485_IO_PENDING},  // libusb: overflow
      {sim::usb::kRs485Out, -EPIPE, UNKNOWN_ERROR},
      {sim::usb::kRs485In, -EOVERFLOW, ERROR_RS485_IO_PENDING},
      {sim::usb::kRs485In, -ENODEV, UNKNOWN_ERROR},
  };
  const auto msgs = Messages(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    arm->device().FailTransfers(c.endpoint, c.status);
    int qty = -1;
    RS485_Message in[4];
    const int rc = c.endpoint == sim::usb::kRs485Out ? OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), 4, qty)
                                                     : (arm->QueueRs485(Block(3, 0, 3)), OpenRS485_Read(in, 4, qty));
    EXPECT_EQ(rc, c.expected);
    EXPECT_EQ(qty, 0);
  }
}

TEST_F(Rs485, ActivationShutsCommandExchangesForGood) {
  Plug("SER-B", 2);  // plugged while running: libusb hears of it on its own thread
  ASSERT_EQ(RescanUntil(2), 2);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  int result = 0;
  ASSERT_EQ(GetDevices(list, result), 2);
  // The arm found first, and the other one, made active.
  auto& first = *arms[std::string(list[0].SerialNumber) == "SER-A" ? 0 : 1];
  auto& other = *arms[&first == arms[0].get() ? 1 : 0];
  ASSERT_EQ(SetActiveDevice(list[1]), NO_ERROR_ORVANE);

  // The activation and the pass-through go to the first arm, not the active one.
  ASSERT_EQ(OpenRS485_Activate(), NO_ERROR_ORVANE);
  EXPECT_TRUE(model.Requests(other.arm(), RS485_COMMAND_ACTIVATE).empty());
  const auto opens = model.Requests(first.arm(), RS485_COMMAND_ACTIVATE);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].idPacket, 1);
  EXPECT_EQ(opens[0].totalDataSize, 64);
  EXPECT_EQ(opens[0].data, Bytes(56, 0));

  const std::size_t before = other.device().Transfers().size();
  Packet out = GetRequest(USB_COMMAND_GETDEVICEINFO), in = GetRequest(0);
  SendPacket(out, in, result);
  EXPECT_EQ(result, ERROR_FUNCTION_NOT_ACCESSIBLE);
  EXPECT_EQ(other.device().Transfers().size(), before) << "refused without touching the bus";

  // Neither a close nor a new start clears the mode; the pass-through still works.
  ASSERT_EQ(CloseCommunication(), NO_ERROR_ORVANE);
  ASSERT_EQ(InitCommunication(), NO_ERROR_ORVANE);
  SendPacket(out, in, result);
  EXPECT_EQ(result, ERROR_FUNCTION_NOT_ACCESSIBLE);
  ASSERT_EQ(GetDevices(list, result), 2);
  auto& firstNow = *arms[std::string(list[0].SerialNumber) == "SER-A" ? 0 : 1];
  const auto msgs = Messages(2);
  int sent = 0;
  EXPECT_EQ(OpenRS485_Write(const_cast<RS485_Message*>(msgs.data()), 2, sent), NO_ERROR_ORVANE);
  EXPECT_EQ(firstNow.Rs485Writes().size(), 1u);
}

TEST_F(Rs485, NothingTouchesTheBusAfterClose) {
  ASSERT_EQ(CloseCommunication(), NO_ERROR_ORVANE);
  // The close empties the device list: no arm to write to or read from.
  ExpectNoArmToWriteOrRead();
  EXPECT_EQ(OpenRS485_Activate(), ERROR_NOT_INITIALIZED);
  Packet out = GetRequest(USB_COMMAND_GETDEVICEINFO), reply = GetRequest(0);
  int result = 0;
  SendPacket(out, reply, result);
  EXPECT_EQ(result, ERROR_NOT_INITIALIZED);
  EXPECT_EQ(BulkTransfers(), 0u);
  EXPECT_EQ(arm->CommandRequests().size(), 1u) << "only the identification at the start";
}

// Before any start, and after one that found only another maker's device,
// the list holds no arm: the write and the read answer 1015.
class Rs485WithoutArm : public EmulatedBus {};

TEST_F(Rs485WithoutArm, WriteAndReadAnswer1015) {
  PlugForeign(1);
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "after a start that found no arm" : "before any start");
    if (started) {
      ASSERT_EQ(InitCommunication(), ERROR_NO_DEVICE_FOUND);
    }
    ExpectNoArmToWriteOrRead();
  }
  EXPECT_TRUE(foreign[0]->Transfers().empty());
}

}  // namespace
