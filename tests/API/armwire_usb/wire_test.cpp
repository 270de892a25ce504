// The result codes of armwire_usb's failed transfers, including the libusb
// errors that the emulated bus cannot provoke (busy, not supported, time-out).
#include <gtest/gtest.h>
#include <libusb.h>

#include "UsbWire.h"

namespace {

TEST(UsbWire, CommandTransferErrors) {
  const int cases[][2] = {
      {LIBUSB_ERROR_NO_DEVICE, ERROR_LIBUSB_NO_DEVICE},
      {LIBUSB_ERROR_BUSY, ERROR_LIBUSB_BUSY},
      {LIBUSB_ERROR_NOT_SUPPORTED, ERROR_LIBUSB_NOT_SUPPORTED},
      {LIBUSB_ERROR_TIMEOUT, ERROR_SENDPACKET_UNKNOWN},
      {LIBUSB_ERROR_PIPE, ERROR_SENDPACKET_UNKNOWN},
      {LIBUSB_ERROR_IO, ERROR_SENDPACKET_UNKNOWN},
  };
  for (const auto& c : cases) EXPECT_EQ(armwire_usb::CommandTransferResult(c[0]), c[1]) << c[0];
}

TEST(UsbWire, Rs485TransferErrors) {
  const int cases[][2] = {
      {LIBUSB_ERROR_OVERFLOW, ERROR_RS485_IO_PENDING},
      {LIBUSB_ERROR_TIMEOUT, ERROR_RS485_TIMEOUT},
      {LIBUSB_ERROR_NO_DEVICE, UNKNOWN_ERROR},
      {LIBUSB_ERROR_ACCESS, UNKNOWN_ERROR},
  };
  for (const auto& c : cases) EXPECT_EQ(armwire_usb::Rs485TransferResult(c[0]), c[1]) << c[0];
}

}  // namespace
