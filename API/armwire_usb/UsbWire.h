// The byte-level side of armwire_usb: packet and RS-485 block layouts, the
// block arithmetic and the translation of libusb-1.0 errors into result
// codes. Pure functions: they call no libusb function (the source takes only
// libusb's error codes from its header), so they are tested on their own.
#pragma once

#include <cstddef>

#include "CommunicationLayer.h"

namespace armwire_usb {

// Interface 0 of an arm's device.
constexpr unsigned char EP_COMMAND = 0x02;        // interrupt, out
constexpr unsigned char EP_RESPONSE = 0x82;       // interrupt, in
constexpr unsigned char EP_RS485COMMAND = 0x01;   // bulk, out
constexpr unsigned char EP_RS485RESPONSE = 0x81;  // bulk, in
constexpr int COMMAND_INTERFACE = 0;

constexpr int RS485_BLOCK_SIZE = 64;
constexpr int MAX_BUFFER_SIZE = 20000;                                // one RS-485 transfer, either direction
constexpr int RS485_MAX_BLOCKS = MAX_BUFFER_SIZE / RS485_BLOCK_SIZE;  // 312
constexpr int RS485_MAX_WRITE_MESSAGES = RS485_MAX_BLOCKS * RS485_MESSAGE_MAX_COUNT;  // 936

// The maker's vendor identifier is a build setting; without it no USB device
// is taken for an arm.
#ifdef ARMWIRE_USB_VENDOR_ID
constexpr int kArmVendorId = ARMWIRE_USB_VENDOR_ID;
static_assert(kArmVendorId >= 0 && kArmVendorId <= 0xFFFF, "a USB vendor identifier is 16 bits");
#else
constexpr int kArmVendorId = -1;
#endif

// 64 bytes: the header fields little-endian, then data bytes 0 to 55.
void EncodePacket(const Packet& packet, unsigned char out[PACKET_SIZE]);
// The reverse; data bytes 56 and up of `packet` keep what they held.
void DecodePacket(const unsigned char in[PACKET_SIZE], Packet& packet);
// The identity reply (command 121) into a device record; DeviceID untouched.
void DecodeIdentity(const Packet& reply, OrvaneDevice& device);

// A failed command transfer (either direction): 1011, 1012, 1013 or 1014.
int CommandTransferResult(int libusbError);
// A failed RS-485 open, claim or transfer: 1018, 1020 or 666.
int Rs485TransferResult(int libusbError);

// Blocks of one write: the count over three, in single precision, rounded up.
int Rs485WriteBlockCount(int messages);
// Blocks one read asks for: a fifth more than the messages expected.
int Rs485ReadBlockCount(int expectedMessages);
// Lays `messages` out in Rs485WriteBlockCount(messages) blocks at `out`.
void PackRs485Blocks(const RS485_Message* packages, int messages, unsigned char* out);
// Takes the messages of the whole blocks in `bytes` received bytes, at most
// `maxMessages` of them; returns how many were written to `packages`.
int UnpackRs485Blocks(const unsigned char* in, std::size_t bytes, RS485_Message* packages, int maxMessages);

}  // namespace armwire_usb
