// The 64-byte command exchange: one interrupt transfer out, one back, with
// the arm's device opened and interface 0 claimed around each exchange.
#include <algorithm>
#include <cstring>

#include "ArmwireUsb.h"
#include "UsbModule.h"
#include "UsbWire.h"

namespace armwire_usb {

Packet SendPacketInternal(libusb_device* device, const Packet& packetOut, Packet& packetIn, int& result) {
  result = NO_ERROR_ORVANE;
  unsigned char request[PACKET_SIZE] = {};
  unsigned char reply[PACKET_SIZE] = {};
  EncodePacket(packetOut, request);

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
    int transferred = 0;
    rc = libusb_interrupt_transfer(handle, EP_COMMAND, request, PACKET_SIZE, &transferred, COMMUNICATION_TIME_OUT);
    if (rc == 0)
      rc = libusb_interrupt_transfer(handle, EP_RESPONSE, reply, PACKET_SIZE, &transferred, COMMUNICATION_TIME_OUT);
    if (rc != 0) {
      // A lost reply is as much a failed exchange as a lost request.
      result = CommandTransferResult(rc);
    } else {
      // A short reply leaves zeros in the bytes that did not come.
      DecodePacket(reply, packetIn);
      result = NO_ERROR_ORVANE;
    }
  }
  libusb_release_interface(handle, COMMAND_INTERFACE);
  libusb_close(handle);
  return packetIn;
}

}  // namespace armwire_usb

using namespace armwire_usb;

ARMWIRE_USB_API Packet SendPacket(Packet& packetOut, Packet& packetIn, int& result) {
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
  const std::size_t arms = std::min<std::size_t>(static_cast<std::size_t>(std::max(m_DyraCount, 0)), m_OrvaneDeviceList.size());
  for (std::size_t k = 0; k < arms; ++k) {
    if (std::strncmp(m_OrvaneDeviceList[k].SerialNumber, m_ActiveDevice.SerialNumber, SERIAL_LENGTH) == 0)
      deviceId = m_OrvaneDeviceList[k].DeviceID;
  }
  if (deviceId < 0 || static_cast<std::size_t>(deviceId) >= m_DetectedDevice.size()) {
    result = ERROR_UNKNOWN_DEVICE;
    return packetIn;
  }
  return SendPacketInternal(m_DetectedDevice[static_cast<std::size_t>(deviceId)], packetOut, packetIn, result);
}
