// The joint-count rule: the active device decides between the six- and the
// seven-actuator layouts, asked anew for every record.
#include "CommandLayer.h"
#include "Framing.h"
#include "NetBinding.h"
#include "OrvaneTypes.h"

API_NS_BEGIN

int ActuatorCount() {
  OrvaneDevice device = {};
  if (dllFunctionsLoaded && fptrGetActiveDevice != nullptr) fptrGetActiveDevice(device);
  return GetNumberActuatorDevice(device.DeviceType);
}

API_NS_END
