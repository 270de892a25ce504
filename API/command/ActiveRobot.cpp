// armctl_net's lookup of the active arm's type; armctl_usb defines its own
// beside its binding.
#include "ActiveRobot.h"

#if defined(ARMCTL_ETHERNET)
#include "CommandLayer.h"
#include "CommunicationLayer.h"
#include "NetBinding.h"

API_NS_BEGIN

int ActiveRobotType(int& robotType) {
  if (fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  OrvaneDevice device{};
  const int rc = fptrGetActiveDevice(device);
  if (rc != NO_ERROR_ORVANE) return rc;
  robotType = device.DeviceType;
  return NO_ERROR_ORVANE;
}

API_NS_END
#endif
