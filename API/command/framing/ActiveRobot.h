// The robot type of the active arm, as the communication library reports it.
#pragma once

#include "ApiNames.h"

ARMCTL_NS_BEGIN

// 1 and robotType set when the communication library is bound and reports an
// active device; any other code, robotType untouched, otherwise.
int ActiveRobotType(int& robotType);

ARMCTL_NS_END
