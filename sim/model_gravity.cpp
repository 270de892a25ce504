/*
 * Overrides an arm's 107 and 109 replies. The arm then reports the angles of the last trajectory
 * point (command 300) it stored, and the torques a caller's TorqueModel computes from those
 * angles. Both overrides read the stored payload on every request, so a later point changes the
 * answers without reinstalling.
 */
#include "model_gravity.h"

#include <cstring>

namespace sim {
namespace {

constexpr int kAngularCommand = 107;
constexpr int kAngularForce = 109;
constexpr int kTrajectoryPush = 300;
// Type, Delay, then the Cartesian block with its spacers: 64 bytes before
// the actuator angles.
constexpr std::size_t kAnglesOffset = 64;

std::vector<float> LastTarget(const ArmState& s) {
  // Zero angles stand in when no point was stored or its payload is too short.
  auto it = s.stored.find(kTrajectoryPush);
  std::vector<float> angles;
  if (it != s.stored.end()) angles = TrajectoryPointAngles(it->second, s.actuators());
  if (angles.empty()) angles.assign(static_cast<std::size_t>(s.actuators()), 0.0f);
  return angles;
}

std::vector<uint8_t> AngularReply(const std::vector<float>& values, std::size_t actuators) {
  std::vector<uint8_t> out;
  // Pads with zeros when the torque model returns fewer values than there are actuators, and
  // ignores any extra values.
  for (std::size_t i = 0; i < actuators; ++i) PutF32(out, i < values.size() ? values[i] : 0.0f);
  for (int finger = 0; finger < 3; ++finger) PutF32(out, 0.0f);
  return out;
}

}  // namespace

std::vector<float> TrajectoryPointAngles(const std::vector<uint8_t>& payload, int actuators) {
  const std::size_t n = static_cast<std::size_t>(actuators);
  // Six actuators need 64 + 24 = 88 bytes, and seven need 92.
  if (payload.size() < kAnglesOffset + 4 * n) return {};
  std::vector<float> angles(n);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&angles[i], payload.data() + kAnglesOffset + 4 * i, 4);
  return angles;
}

void InstallGravityArm(ArmModel& model, std::size_t arm, TorqueModel torques) {
  model.With(arm, [&](ArmState& s) {
    s.getOverride[kAngularCommand] = [](ArmState& st, const Packet&) {
      return AngularReply(LastTarget(st), static_cast<std::size_t>(st.actuators()));
    };
    // torques is captured by copy, so the caller's function object need not outlive this call.
    s.getOverride[kAngularForce] = [torques](ArmState& st, const Packet&) {
      return AngularReply(torques(LastTarget(st)), static_cast<std::size_t>(st.actuators()));
    };
  });
}

}  // namespace sim
