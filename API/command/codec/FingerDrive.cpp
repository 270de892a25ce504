/*
 * Chooses the finger initialisation drive: a known assistive arm moves all three fingers at the
 * slower velocity; otherwise two or three fingers, by count, move at the faster one.
 */
#include "FingerDrive.h"

ARMCTL_NS_BEGIN

namespace {
constexpr float kAssistiveFingerVelocity = -300.0f;
constexpr float kFingerVelocity = -3000.0f;
}  // namespace

FingerDrive PlanFingerDrive(bool typeKnown, int robotType, int fingerCount) {
  if (typeKnown && robotType == DYRAV1_ASSISTIVE)
    return {{kAssistiveFingerVelocity, kAssistiveFingerVelocity, kAssistiveFingerVelocity}, 3};
  if (fingerCount == 2) return {{kFingerVelocity, kFingerVelocity, 0.0f}, 2};
  if (fingerCount == 3) return {{kFingerVelocity, kFingerVelocity, kFingerVelocity}, 3};
  // Any other finger count, such as 0 or 4, drives nothing.
  return {{0.0f, 0.0f, 0.0f}, 0};
}

ARMCTL_NS_END
