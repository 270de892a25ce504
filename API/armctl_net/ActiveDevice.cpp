// The active device as armwire_net reports it, for the joint-count rule and
// the finger initialisation.
#include "CommandLayer.h"
#include "Framing.h"
#include "NetBinding.h"
#include "OrvaneTypes.h"

API_NS_BEGIN

int QueryActiveDevice(OrvaneDevice& device) {
  if (!dllFunctionsLoaded || fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  return fptrGetActiveDevice(device);
}

API_NS_END
