// The active arm as the communication library reports it: the joint-count
// rule and the robot type, asked anew for every use.
#include "ActiveRobot.h"

#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>

#include "Framing.h"

ARMCTL_NS_BEGIN

int ActuatorCount() {
  OrvaneDevice device = {};
  // Nothing bound, no active arm or a failed lookup: the six-actuator layout.
  if (QueryActiveDevice(device) != NO_ERROR_ORVANE) return GetNumberActuatorDevice(0);
  return GetNumberActuatorDevice(device.DeviceType);
}

int ActiveRobotType(int& robotType) {
  OrvaneDevice device = {};
  const int rc = QueryActiveDevice(device);
  if (rc == NO_ERROR_ORVANE) robotType = device.DeviceType;
  return rc;
}

ARMCTL_NS_END
