// How the finger initialisation drives the hand: velocities for the three
// fingers and how many of them (1..watched) must report ready.
#pragma once

#include <armctl/OrvaneTypes.h>

#include "ApiNames.h"

ARMCTL_NS_BEGIN

struct FingerDrive {
  FingersPosition velocity;
  int watched;  // 0: nothing to drive
};

// typeKnown is false when the active arm's type could not be read: such an
// arm is not taken for the assistive model, the finger count decides.
FingerDrive PlanFingerDrive(bool typeKnown, int robotType, int fingerCount);

ARMCTL_NS_END
