// A gravity-loaded arm for the identification runs: the arm reports as its
// commanded angles (107) the angles of the last trajectory point it was sent,
// and as its joint torques (109) what a given torque model makes of them.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "ArmModel.h"

namespace sim {

// Joint angles (6 or 7, as the arm has actuators) -> joint torques.
using TorqueModel = std::function<std::vector<float>(const std::vector<float>& angles)>;

// The actuator angles of a trajectory-point payload (command 300), or an
// empty vector when the payload is too short to hold them.
std::vector<float> TrajectoryPointAngles(const std::vector<uint8_t>& payload, int actuators);

// Installs the 107 and 109 replies on `arm` (per-arm overrides). Before the
// first point both report zero angles.
void InstallGravityArm(ArmModel& model, std::size_t arm, TorqueModel torques);

}  // namespace sim
