/*
 * Converts packets and RS-485 messages to and from the byte layouts sent over USB, and maps libusb
 * error codes to the library's result codes. A packet is four little-endian 16-bit header fields
 * followed by PACKET_DATA_SIZE data bytes. An RS-485 block is RS485_BLOCK_SIZE bytes: a 4-byte
 * block header, then up to three fixed-size messages. Writers spell out the byte order by hand
 * with PutLe16, and readers go through ByteReader. PackRs485Blocks sizes its output with
 * Rs485WriteBlockCount, so callers must allocate that many blocks before packing.
 */
#include "UsbWire.h"

#include <libusb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ByteReader.h"
#include "RobotIdentityWire.h"

namespace armwire_usb {

namespace {

// Bytes are read through ByteReader. The wire protocol has no writer to share
// (the codec's writers are the command layer's and append to a growing
// buffer), so the one field width written is spelled here.
void PutLe16(unsigned char* out, short v) {
  // The value goes through unsigned short so the shift works on a non-negative number: -2 becomes
  // 0xFFFE, giving out[0] = 0xFE and out[1] = 0xFF.
  const auto u = static_cast<unsigned short>(v);
  out[0] = static_cast<unsigned char>(u);
  out[1] = static_cast<unsigned char>(u >> 8);
}

// Each message is laid out as the 16-bit command at bytes 0-1, the source at 2, the destination at
// 3, and the data bytes from 4 on.
void EncodeMessage(const RS485_Message& m, unsigned char* out) {
  PutLe16(out, m.Command);
  out[2] = m.SourceAddress;
  out[3] = m.DestinationAddress;
  std::memcpy(out + 4, m.DataByte, sizeof m.DataByte);
}

void DecodeMessage(const unsigned char* in, RS485_Message& m) {
  // The reader is bounded to one message and reads the fields in the order EncodeMessage writes
  // them.
  ByteReader r(in, RS485_MESSAGE_SIZE);
  m.Command = r.Short();
  r.Bytes(&m.SourceAddress, 1);
  r.Bytes(&m.DestinationAddress, 1);
  r.Bytes(m.DataByte, sizeof m.DataByte);
}

// Messages start after the block header. Byte 0 holds the message count of the block, byte 1 the
// low byte of the total count, and bytes 2-3 stay zero.
constexpr int kMessageOffset = 4;

}  // namespace

void EncodePacket(const Packet& packet, unsigned char out[PACKET_SIZE]) {
  PutLe16(out + 0, packet.IdPacket);
  PutLe16(out + 2, packet.TotalPacketCount);
  PutLe16(out + 4, packet.IdCommand);
  PutLe16(out + 6, packet.TotalDataSize);
  std::memcpy(out + PACKET_HEADER_SIZE, packet.Data, PACKET_DATA_SIZE);
}

void DecodePacket(const unsigned char in[PACKET_SIZE], Packet& packet) {
  ByteReader r(in, PACKET_SIZE);
  packet.IdPacket = r.Short();
  packet.TotalPacketCount = r.Short();
  packet.IdCommand = r.Short();
  packet.TotalDataSize = r.Short();
  r.Bytes(packet.Data, PACKET_DATA_SIZE);
}

void DecodeIdentity(const Packet& reply, OrvaneDevice& device) {
  ByteReader r(reply.Data, PACKET_DATA_SIZE);
  RobotIdentity id{};
  DecodeRobotIdentity(r, id);  // a silent arm's zeroed reply reads as empty texts and zeros
  // The record's own DeviceID is passed back in, so the identity replaces every other field while
  // the ID survives.
  device = DeviceFromIdentity(id, device.DeviceID);
}

int CommandTransferResult(int libusbError) {
  // Any other error, timeout included, answers ERROR_SENDPACKET_UNKNOWN.
  switch (libusbError) {
    case LIBUSB_ERROR_NO_DEVICE:
      return ERROR_LIBUSB_NO_DEVICE;
    case LIBUSB_ERROR_BUSY:
      return ERROR_LIBUSB_BUSY;
    case LIBUSB_ERROR_NOT_SUPPORTED:
      return ERROR_LIBUSB_NOT_SUPPORTED;
    default:
      return ERROR_SENDPACKET_UNKNOWN;
  }
}

int Rs485TransferResult(int libusbError) {
  switch (libusbError) {
    case LIBUSB_ERROR_OVERFLOW:
      return ERROR_RS485_IO_PENDING;
    case LIBUSB_ERROR_TIMEOUT:
      return ERROR_RS485_TIMEOUT;
    default:
      return UNKNOWN_ERROR;
  }
}

// For 7 messages, 7 / 3 = 2.33 rounds up to 3 blocks; 0 messages gives 0 blocks.
int Rs485WriteBlockCount(int messages) { return static_cast<int>(std::ceil(static_cast<float>(messages) / 3.0f)); }

int Rs485ReadBlockCount(int expectedMessages) {
  // The double result is narrowed to float before ceil, which absorbs the rounding residue of 1.2.
  // For example, 4 messages give 4.8 / 3 = 1.6, so 2 blocks, and 10 messages give 4.0, so 4
  // blocks.
  const double blocks = static_cast<double>(static_cast<float>(expectedMessages)) * 1.2 / 3.0;
  return static_cast<int>(std::ceil(static_cast<float>(blocks)));
}

void PackRs485Blocks(const RS485_Message* packages, int messages, unsigned char* out) {
  const int blocks = Rs485WriteBlockCount(messages);
  // Zeroing the whole area makes header bytes 2-3 and the unused message slots of the last block
  // go out as zeros.
  std::memset(out, 0, static_cast<std::size_t>(blocks) * RS485_BLOCK_SIZE);
  int placed = 0;
  for (int b = 0; b < blocks; ++b) {
    unsigned char* block = out + static_cast<std::size_t>(b) * RS485_BLOCK_SIZE;
    // For 7 messages the blocks carry 3, 3 and 1.
    const int inBlock = std::min(RS485_MESSAGE_MAX_COUNT, messages - placed);
    block[0] = static_cast<unsigned char>(inBlock);
    // Every block repeats the low byte of the total count: 7 messages put 7 in each block, and 300
    // messages put 44.
    block[1] = static_cast<unsigned char>(messages & 0xFF);
    for (int m = 0; m < inBlock; ++m)
      EncodeMessage(packages[placed + m], block + kMessageOffset + m * RS485_MESSAGE_SIZE);
    placed += inBlock;
  }
}

int UnpackRs485Blocks(const unsigned char* in, std::size_t bytes, RS485_Message* packages, int maxMessages) {
  int taken = 0;
  const std::size_t blocks = bytes / RS485_BLOCK_SIZE;  // a trailing partial block is ignored
  // Reading stops once maxMessages are taken, and further messages are dropped without notice.
  for (std::size_t b = 0; b < blocks && taken < maxMessages; ++b) {
    const unsigned char* block = in + b * RS485_BLOCK_SIZE;
    // The count byte is clamped to three, so a larger value never reads past the block.
    const int inBlock = std::min<int>(block[0], RS485_MESSAGE_MAX_COUNT);
    for (int m = 0; m < inBlock && taken < maxMessages; ++m)
      DecodeMessage(block + kMessageOffset + m * RS485_MESSAGE_SIZE, packages[taken++]);
  }
  return taken;
}

}  // namespace armwire_usb
