// The rules built on the active device: the joint count and the robot type.
#include "ActiveDevice.h"

#include <armctl/CommandLayer.h>

#include "Codec.h"

ARMCTL_NS_BEGIN

int ActuatorCount() {
  OrvaneDevice device = {};
  // Nothing bound, no active arm or a failed lookup: the six-actuator layout.
  if (QueryActiveDevice(device) != NO_ERROR_ORVANE) return GetNumberActuatorDevice(0);
  return GetNumberActuatorDevice(device.DeviceType);
}

int ActiveDeviceType(int& robotType) {
  OrvaneDevice device = {};
  const int rc = QueryActiveDevice(device);
  if (rc == NO_ERROR_ORVANE) robotType = device.DeviceType;
  return rc;
}

ARMCTL_NS_END
