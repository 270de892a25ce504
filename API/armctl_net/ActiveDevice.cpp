// The active device as armwire_net reports it, for the joint-count rule and
// the finger initialisation.
#include "ActiveDevice.h"

#include <armctl/CommandLayer.h>

#include "TransportBinding.h"

ARMCTL_NS_BEGIN

int QueryActiveDevice(OrvaneDevice& device) {
  if (!dllFunctionsLoaded || fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  return fptrGetActiveDevice(device);
}

ARMCTL_NS_END
