// The active device as armwire_usb reports it, for the joint-count rule and
// the finger initialisation: six actuators unless armwire_usb, while
// initialised, reports a seven-actuator arm as the active device (a failed
// lookup, or a record it did not fill, never selects the larger layout).
#include "ActiveDevice.h"

#include <armctl/CommandLayer.h>

#include "Framing.h"
#include "TransportBinding.h"

int QueryActiveDevice(OrvaneDevice& device) {
  // The transport stays loaded after a close; its device is not asked then.
  if (!m_APIIsInit || fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  return fptrGetActiveDevice(device);
}
