// The pass-through to the actuators' RS-485 bus: 64-byte blocks of up to three
// messages by bulk transfer, always with the first arm of the list.
#include <vector>

#include "ArmwireUsb.h"
#include "CommandIds.h"
#include "UsbModule.h"
#include "UsbWire.h"

namespace armwire_usb {
namespace {

// Opens the first arm, claims interface 0, runs one bulk transfer, releases.
// Returns 0 or the libusb error of whichever step failed.
int BulkWithFirstArm(unsigned char endpoint, unsigned char* data, int length, int& transferred) {
  transferred = 0;
  libusb_device_handle* handle = nullptr;
  int rc = libusb_open(m_DetectedDevice.front(), &handle);
  if (rc != 0) return rc;
  rc = libusb_claim_interface(handle, COMMAND_INTERFACE);
  if (rc == 0) rc = libusb_bulk_transfer(handle, endpoint, data, length, &transferred, COMMUNICATION_TIME_OUT);
  libusb_release_interface(handle, COMMAND_INTERFACE);
  libusb_close(handle);
  return rc;
}

}  // namespace
}  // namespace armwire_usb

using namespace armwire_usb;

extern "C" ARMCTL_EXPORT int OpenRS485_Activate() {
  if (!m_CommunicationInitialized) return ERROR_NOT_INITIALIZED;
  Packet request{};
  request.IdPacket = 1;
  request.TotalPacketCount = 1;
  request.IdCommand = RS485_COMMAND_ACTIVATE;
  request.TotalDataSize = 64;
  if (!m_DetectedDevice.empty()) {
    Packet reply{};
    int result = NO_ERROR_ORVANE;
    SendPacketInternal(m_DetectedDevice.front(), request, reply, result);  // the arm's answer is not needed
  }
  m_Rs485Activated = true;
  return NO_ERROR_ORVANE;
}

// The write and the read need no initialisation of their own: they answer
// 1015 whenever the device list holds no arm, before a start, after one
// that found none and after a close alike.
extern "C" ARMCTL_EXPORT int OpenRS485_Write(RS485_Message* PackagesOut, int QtyToSend, int& QtySent) {
  QtySent = 0;
  // Counts the transfer buffer cannot carry are refused before anything moves.
  if (QtyToSend < 0 || (QtyToSend > 0 && PackagesOut == nullptr)) return ERROR_OPERATION_INCOMPLETED;
  if (QtyToSend > RS485_MAX_WRITE_MESSAGES) return ERROR_RS485_NOT_ENOUGH_MEMORY;

  const int blocks = Rs485WriteBlockCount(QtyToSend);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(blocks) * RS485_BLOCK_SIZE + 1);
  PackRs485Blocks(PackagesOut, QtyToSend, buffer.data());
  if (m_DetectedDevice.empty()) return ERROR_NO_DEVICE_FOUND;

  int transferred = 0;
  const int length = blocks * RS485_BLOCK_SIZE;
  const int rc = BulkWithFirstArm(EP_RS485COMMAND, buffer.data(), length, transferred);
  if (rc != 0) return Rs485TransferResult(rc);
  QtySent = transferred / RS485_BLOCK_SIZE;
  return transferred == length ? NO_ERROR_ORVANE : ERROR_OPERATION_INCOMPLETED;
}

extern "C" ARMCTL_EXPORT int OpenRS485_Read(RS485_Message* PackagesIn, int ExpectedMessageIn, int& ReceivedQtyIn) {
  ReceivedQtyIn = 0;
  if (ExpectedMessageIn < 0 || (ExpectedMessageIn > 0 && PackagesIn == nullptr)) return ERROR_OPERATION_INCOMPLETED;
  const int blocks = Rs485ReadBlockCount(ExpectedMessageIn);
  if (blocks > RS485_MAX_BLOCKS) return ERROR_RS485_NOT_ENOUGH_MEMORY;
  if (m_DetectedDevice.empty()) return ERROR_NO_DEVICE_FOUND;

  // The read asks for a fifth more blocks than expected and delivers every
  // message they bring: the caller's array has room for three per block.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(blocks) * RS485_BLOCK_SIZE + 1);
  int transferred = 0;
  const int rc = BulkWithFirstArm(EP_RS485RESPONSE, buffer.data(), blocks * RS485_BLOCK_SIZE, transferred);
  if (rc != 0) return Rs485TransferResult(rc);
  ReceivedQtyIn = UnpackRs485Blocks(buffer.data(), static_cast<std::size_t>(transferred), PackagesIn,
                                    blocks * RS485_MESSAGE_MAX_COUNT);
  return ReceivedQtyIn > 0 ? NO_ERROR_ORVANE : ERROR_OPERATION_INCOMPLETED;
}
