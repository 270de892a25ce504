// The 64-byte command exchange: one interrupt transfer out, one back, with
// the arm's device opened and interface 0 claimed around each exchange.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "ArmwireUsb.h"
#include "ReplyStatus.h"
#include "UsbModule.h"
#include "UsbWire.h"

namespace armwire_usb {

namespace {

using Clock = std::chrono::steady_clock;

// Arms whose last reply transfer failed: the arm may still put that reply on
// its IN endpoint, where the next exchange's reply transfer would take it.
// Keyed by bus position, which a rescan keeps; a handful of entries.
struct Straggler {
  int position;
  Clock::time_point deadline;  // the reply is looked for until then
};
std::vector<Straggler> gStragglers;

// How long after a failed reply transfer its reply is still waited for.
// Short next to the 5 s transfer time-out: it is paid once, after a failure.
constexpr int kStragglerWaitMs = 500;
// How long one transfer of the exchange may take. Test copies of the library
// build with a shorter one, so that a silent arm costs them less.
#ifndef ARMWIRE_USB_TRANSFER_TIMEOUT_MS
#define ARMWIRE_USB_TRANSFER_TIMEOUT_MS COMMUNICATION_TIME_OUT
#endif
constexpr int kTransferTimeOutMs = ARMWIRE_USB_TRANSFER_TIMEOUT_MS;
// How many stale packets one exchange throws away at most, so an arm that
// floods its IN endpoint cannot hold the caller beyond these reads.
constexpr int kMaxStaleReplies = 16;

int BusPosition(libusb_device* device) {
  return (libusb_get_bus_number(device) << 8) | libusb_get_device_address(device);
}

// Reads, and throws away, the reply an earlier failed exchange with this arm
// left behind: a short read of the IN endpoint, until the straggler's
// deadline (at least 1 ms: libusb reads a zero time-out as none). Nothing
// when the last exchange with the arm went well.
void DropStraggler(libusb_device_handle* handle, int position) {
  auto it =
      std::find_if(gStragglers.begin(), gStragglers.end(), [&](const Straggler& s) { return s.position == position; });
  if (it == gStragglers.end()) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(it->deadline - Clock::now()).count();
  gStragglers.erase(it);
  unsigned char scratch[PACKET_SIZE];
  int transferred = 0;
  libusb_interrupt_transfer(handle, EP_RESPONSE, scratch, PACKET_SIZE, &transferred,
                            static_cast<unsigned int>(std::clamp<long long>(left, 1, kStragglerWaitMs)));
}

void NoteMissedReply(int position) {
  gStragglers.push_back({position, Clock::now() + std::chrono::milliseconds(kStragglerWaitMs)});
}

// The arms (by bus position) seen numbering their set acknowledgements
// (AnswersPacket), since the last scan; looked at only for packets 2.. of a set.
AckNumbering<int> gNumberingArms;

}  // namespace

void ForgetAckNumbering() { gNumberingArms.Forget(); }

Packet SendPacketInternal(libusb_device* device, const Packet& packetOut, Packet& packetIn, int& result) {
  return SendPacketInternal(device, packetOut, packetIn, result, false);
}

// A reply of another command (AnswersCommand; on USB a packet carrying 9999
// is one) and, with `numbered`, one that does not answer the packet asked for
// (AnswersPacket: a duplicate, a stale packet) is thrown away and the reply
// transfer repeated, within the one time-out.
Packet SendPacketInternal(libusb_device* device, const Packet& packetOut, Packet& packetIn, int& result,
                          bool numbered) {
  result = NO_ERROR_ORVANE;
  unsigned char request[PACKET_SIZE] = {};
  unsigned char reply[PACKET_SIZE] = {};
  EncodePacket(packetOut, request);
  const int position = BusPosition(device);
  bool numbersAcks = numbered && IsLaterSetPacket(packetOut) && gNumberingArms.Knows(position);

  libusb_device_handle* handle = nullptr;
  int rc = libusb_open(device, &handle);
  if (rc != 0) {
    result = rc;
    return packetIn;
  }
  rc = libusb_claim_interface(handle, COMMAND_INTERFACE);
  if (rc != 0) {
    result = rc;
  } else {
    DropStraggler(handle, position);
    int transferred = 0;
    rc = libusb_interrupt_transfer(handle, EP_COMMAND, request, PACKET_SIZE, &transferred, kTransferTimeOutMs);
    Packet received = packetIn;  // data bytes 56 and up keep what they held
    if (rc == 0) {
      const auto deadline = Clock::now() + std::chrono::milliseconds(kTransferTimeOutMs);
      for (int stale = 0;; ++stale) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || stale > kMaxStaleReplies) {
          rc = LIBUSB_ERROR_TIMEOUT;
          break;
        }
        std::memset(reply, 0, sizeof reply);
        rc = libusb_interrupt_transfer(handle, EP_RESPONSE, reply, PACKET_SIZE, &transferred,
                                       static_cast<unsigned int>(left));
        if (rc != 0) break;
        DecodePacket(reply, received);
        if (AnswersCommand(received, packetOut, ReplyWire::Usb) &&
            (!numbered || AnswersPacket(received, packetOut, numbersAcks, ReplyWire::Usb)))
          break;
      }
      // Kept whatever the outcome: a skipped stale acknowledgement shows it too.
      if (numbersAcks) gNumberingArms.Learn(position);
      if (rc != 0) NoteMissedReply(position);
    }
    if (rc != 0) {
      // A lost reply is as much a failed exchange as a lost request.
      result = CommandTransferResult(rc);
    } else {
      // A short reply leaves zeros in the bytes that did not come.
      packetIn = received;
      result = NO_ERROR_ORVANE;
    }
  }
  libusb_release_interface(handle, COMMAND_INTERFACE);
  libusb_close(handle);
  return packetIn;
}

}  // namespace armwire_usb

using namespace armwire_usb;

extern "C" ARMCTL_EXPORT Packet SendPacket(Packet& packetOut, Packet& packetIn, int& result) {
  result = NO_ERROR_ORVANE;
  if (!m_CommunicationInitialized) {
    result = ERROR_NOT_INITIALIZED;
    return packetIn;
  }
  if (m_Rs485Activated) {
    result = ERROR_FUNCTION_NOT_ACCESSIBLE;
    return packetIn;
  }
  // The active arm is found by serial number; with duplicates the last wins.
  int deviceId = -1;
  const std::size_t arms =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(m_DyraCount, 0)), m_OrvaneDeviceList.size());
  for (std::size_t k = 0; k < arms; ++k) {
    if (std::strncmp(m_OrvaneDeviceList[k].SerialNumber, m_ActiveDevice.SerialNumber, SERIAL_LENGTH) == 0)
      deviceId = m_OrvaneDeviceList[k].DeviceID;
  }
  if (deviceId < 0 || static_cast<std::size_t>(deviceId) >= m_DetectedDevice.size()) {
    result = ERROR_UNKNOWN_DEVICE;
    return packetIn;
  }
  return SendPacketInternal(m_DetectedDevice[static_cast<std::size_t>(deviceId)], packetOut, packetIn, result, true);
}
