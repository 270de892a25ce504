// The active device: the arm the transport sends to, as the transport
// reports it, asked anew for every use.
#pragma once

#include <armctl/OrvaneTypes.h>

#include "ApiNames.h"

ARMCTL_NS_BEGIN

// The transport's active device: its answer, or 2101 when no transport is
// bound (defined per command library, in its ActiveDevice.cpp).
int QueryActiveDevice(OrvaneDevice& device);

// The joint-count rule: 7 when the active device is a seven-actuator arm,
// 6 otherwise (also when nothing is bound or the lookup fails). Asked anew
// for every record encoded or decoded.
int ActuatorCount();

// 1 and robotType set when the transport is bound and reports an active
// device; any other code, robotType untouched, otherwise.
int ActiveDeviceType(int& robotType);

ARMCTL_NS_END
