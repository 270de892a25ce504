// A stand-in for armwire_usb, for usb_lock_probe: found by armctl_usb
// through LD_LIBRARY_PATH, it has no arm, and its rescan (ScanForNewDevice,
// which armctl_usb calls only under the exchange lock) is the exchange that
// the probe counts: it lasts ARMCTL_PROBE_EXCHANGE_US microseconds (1000 if
// unset).
#include <armctl/ArmctlSpelling.h>

#include <cstdlib>

#include "CommunicationLayer.h"
#include "exchange_board.h"

#define STAND_IN_EXPORT extern "C" ARMCTL_EXPORT

STAND_IN_EXPORT int InitCommunication() { return NO_ERROR_ORVANE; }
STAND_IN_EXPORT int CloseCommunication() { return NO_ERROR_ORVANE; }

STAND_IN_EXPORT int GetDeviceCount(int& result) {
  result = NO_ERROR_ORVANE;
  return 0;
}

STAND_IN_EXPORT Packet SendPacket(Packet&, Packet& packetIn, int& result) {
  result = ERROR_NO_DEVICE_FOUND;
  return packetIn;
}

STAND_IN_EXPORT int SetActiveDevice(OrvaneDevice) { return ERROR_NO_DEVICE_FOUND; }
STAND_IN_EXPORT int GetActiveDevice(OrvaneDevice&) { return ERROR_NO_DEVICE_FOUND; }

STAND_IN_EXPORT int GetDevices(OrvaneDevice[MAX_ORVANE_DEVICE], int& result) {
  result = NO_ERROR_ORVANE;
  return 0;
}

STAND_IN_EXPORT int OpenRS485_Activate() { return ERROR_NO_DEVICE_FOUND; }

STAND_IN_EXPORT int ScanForNewDevice() {
  const char* us = std::getenv("ARMCTL_PROBE_EXCHANGE_US");
  CountedExchange(us != nullptr ? std::atoll(us) : 1000);
  return NO_ERROR_ORVANE;
}
