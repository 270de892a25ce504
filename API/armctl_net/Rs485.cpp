// Switching armwire_net into its RS-485 pass-through mode (command 700).
#include <armctl/armctl_net.h>

#include "Framing.h"
#include "TransportBinding.h"

ARMCTL_EXPORT int Ethernet_OpenRS485_Activate() {
  if (!Ethernet::m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // Bound with the rest of the transport at initialisation; checked anyway so
  // a half-bound library answers a code instead of crashing.
  if (Ethernet::fptrOpenRS485_Activate == nullptr) return ERROR_OPEN_RS485_ACTIVATE;
  return Ethernet::fptrOpenRS485_Activate();
}
