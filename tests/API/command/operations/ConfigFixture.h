// The configuration tests' arm (ArmFixture.h), and their payload helper.
#pragma once

#include <initializer_list>
#include <vector>

#include "ArmFixture.h"

namespace cfgtest {

class ConfigArmTest : public OneArmTest {
 protected:
  // robotType 8 is the seven-actuator arm; it is then selected, so the
  // library uses its layouts.
  void Start(int robotType = 7) { StartArm(robotType, robotType == 8); }
};

inline std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> out;
  for (float f : v) sim::PutF32(out, f);
  return out;
}

}  // namespace cfgtest
