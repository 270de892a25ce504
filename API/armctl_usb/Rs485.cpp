// Switching armwire_usb into its RS-485 pass-through mode.
#include <armctl/armctl_usb.h>

#include "ExchangeLock.h"
#include "Framing.h"
#include "TransportBinding.h"

ARMCTL_FN(int, OpenRS485_Activate)() {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // The activation sends a request to the arm: it holds the exchange lock.
  if (!TakeExchangeLock()) return ERROR_SEMAPHORE_FAILED;
  const int result = fptrOpenRS485_Activate();
  ReleaseExchangeLock();
  return result;
}
