// armwire_usb: the USB transport of armctl_usb. Loaded at run time by file
// name ("armwire_usb.so"); an application may also load it itself for the
// RS-485 pass-through, which the command library does not bind.
//
// Every entry point answers a result code of CommunicationLayer.h (or a
// negative libusb-1.0 error where noted). The library takes no lock: callers
// serialise their calls (armctl_usb does so with its named semaphore).
#pragma once

#include <armctl/ArmctlSpelling.h>

#include "CommunicationLayer.h"

// Starts libusb-1.0 and identifies every arm on the bus; the first arm found
// becomes the active one. 1, 1015 (no arm), or libusb's negative error code.
extern "C" ARMCTL_EXPORT int InitCommunication();
// Gives back the devices held and stops libusb-1.0. Always 1.
extern "C" ARMCTL_EXPORT int CloseCommunication();
// Number of arms of the last scan; `result` becomes 1010 when not initialised
// and is left alone otherwise.
extern "C" ARMCTL_EXPORT int GetDeviceCount(int& result);
// Fills `list` (room for MAX_ORVANE_DEVICE records) and returns the number of
// arms written, at most MAX_ORVANE_DEVICE.
extern "C" ARMCTL_EXPORT int GetDevices(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result);
extern "C" ARMCTL_EXPORT int GetActiveDevice(OrvaneDevice& device);
extern "C" ARMCTL_EXPORT int SetActiveDevice(OrvaneDevice device);
// Enumerates and identifies the arms again. 1, or 1001 when not initialised.
extern "C" ARMCTL_EXPORT int ScanForNewDevice();
// One 64-byte request to the active arm and its 64-byte reply. `packetIn` is
// written only when `result` is 1. Returns a copy of `packetIn`.
extern "C" ARMCTL_EXPORT Packet SendPacket(Packet& packetOut, Packet& packetIn, int& result);
// Switches the first arm to RS-485 pass-through; from then on every
// SendPacket answers 1021 for as long as the library stays loaded.
extern "C" ARMCTL_EXPORT int OpenRS485_Activate();
// Writes `QtyToSend` messages to the actuator bus in blocks of three.
extern "C" ARMCTL_EXPORT int OpenRS485_Write(RS485_Message* PackagesOut, int QtyToSend, int& QtySent);
// Reads what the arm sends for `ExpectedMessageIn` expected messages: it asks
// for b = ceil(ExpectedMessageIn x 1.2 / 3) blocks and delivers every message
// they carry, up to three per block, so `PackagesIn` needs room for 3 x b
// messages, more than expected (3 expected: 2 blocks, up to 6 messages).
extern "C" ARMCTL_EXPORT int OpenRS485_Read(RS485_Message* PackagesIn, int ExpectedMessageIn, int& ReceivedQtyIn);
