// Finding the arms (armwire_usb enumerates the bus anew), listing them and
// selecting one: each forwards to armwire_usb.
#include <armctl/armctl_usb.h>

#include "ExchangeLock.h"
#include "Framing.h"
#include "TransportBinding.h"

ARMCTL_FN(int, GetDevices)(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result) {
  if (!m_APIIsInit) {
    result = ERROR_API_NOT_INITIALIZED;
    return 0;
  }
  // armwire_usb writes MAX_ORVANE_DEVICE records into the array.
  if (devices == nullptr) {
    result = ERROR_INVALID_PARAM;
    return 0;
  }
  return fptrGetDevices(devices, result);
}

ARMCTL_FN(int, RefresDevicesList)() {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // The rescan sends identity requests to the arms: it holds the exchange
  // lock like every other exchange.
  if (!TakeExchangeLock()) return ERROR_SEMAPHORE_FAILED;
  const int result = fptrScanForNewDevice();
  ReleaseExchangeLock();
  return result;
}

ARMCTL_FN(int, SetActiveDevice)(OrvaneDevice device) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  return fptrSetActiveDevice(device);
}
