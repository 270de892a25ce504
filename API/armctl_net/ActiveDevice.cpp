// The active device as armwire_net reports it, for the joint-count rule and
// the finger initialisation.
#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>

#include "Framing.h"
#include "NetBinding.h"

ARMCTL_NS_BEGIN

int QueryActiveDevice(OrvaneDevice& device) {
  if (!dllFunctionsLoaded || fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  return fptrGetActiveDevice(device);
}

ARMCTL_NS_END
