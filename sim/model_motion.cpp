// The simulated arm's motion-state, status, control-mode and peripheral
// replies. Sizes follow the arm's joint count (seven actuators for robot
// type 8); values are plausible and deterministic, and several reflect what
// was set before (the last trajectory point, the joystick state, the control
// mode).
#include <cmath>
#include <cstring>
#include <string>

#include "ArmModel.h"

namespace sim {
namespace {

// Torques treats the stored angles as degrees.
constexpr float kDegToRad = 3.14159265f / 180.0f;

// Assembles the bytes little-endian whatever the host order; the caller must keep off + 4 within
// b.
float FloatAt(const std::vector<uint8_t>& b, std::size_t off) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(b[off + i]) << (8 * i);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

int32_t IntAt(const std::vector<uint8_t>& b, std::size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[off + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Full trajectory-point sizes; the readers below use a stored point only when it has exactly this
// size.
std::size_t TrajectoryPointSize(const ArmState& s) { return s.actuators() == 7 ? 160 : 152; }

// The joint angles last commanded: those of the last angular trajectory
// point, else the arm's resting angles.
std::vector<float> CommandedAngles(const ArmState& s) {
  // Starts from the resting angles, which are answered whenever no usable point was stored.
  std::vector<float> a(s.angles, s.angles + s.actuators());
  auto it = s.stored.find(300);
  // A point is used only at the full size and with type 2 in its first int, the angular type
  // ActualTrajectoryReply writes by default; any other type leaves the resting angles.
  if (it != s.stored.end() && it->second.size() == TrajectoryPointSize(s) && IntAt(it->second, 0) == 2)
    for (int i = 0; i < s.actuators(); ++i) a[i] = FloatAt(it->second, 64 + 4 * i);
  return a;
}

// Joint values then the three finger values.
std::vector<uint8_t> AngularReply(const ArmState& s, const std::vector<float>& joints) {
  std::vector<uint8_t> out;
  for (float v : joints) PutF32(out, v);
  for (float f : s.fingers) PutF32(out, f);
  return out;
}

// PerJoint(s, 0.2, 0.05) on six actuators gives 0.2, 0.25, 0.3, 0.35, 0.4 and 0.45.
std::vector<float> PerJoint(const ArmState& s, float base, float step) {
  std::vector<float> v;
  for (int i = 0; i < s.actuators(); ++i) v.push_back(base + step * i);
  return v;
}

// Torques a gravity-loaded arm would show at the commanded angles.
std::vector<float> Torques(const ArmState& s) {
  std::vector<float> t;
  // 12 times the sine of the angle: 90 degrees gives 12, 30 degrees about 6, and 0 degrees 0.
  for (float a : CommandedAngles(s)) t.push_back(12.0f * std::sin(a * kDegToRad));
  return t;
}

std::vector<uint8_t> CartesianReply(const ArmState& s, const float* six) {
  std::vector<uint8_t> out;
  for (int i = 0; i < 6; ++i) PutF32(out, six[i]);
  for (float f : s.fingers) PutF32(out, f);
  return out;
}

std::vector<uint8_t> Int32Reply(int32_t v) {
  std::vector<uint8_t> out;
  PutI32(out, v);
  return out;
}

std::vector<uint8_t> QuickStatusReply(const ArmState& s) {
  std::vector<uint8_t> out(15, 0);
  out[0] = out[1] = out[2] = 1;  // fingers initialised
  out[6] = 1;                    // control enabled
  // Follows the mode requests 47 and 49, which set controlType.
  out[7] = static_cast<uint8_t>(s.motion.controlType);
  out[11] = 0;
  out[12] = static_cast<uint8_t>(s.robotType);
  return out;
}

std::vector<uint8_t> SensorsReply(const ArmState& s) {
  std::vector<uint8_t> out;
  PutF32(out, 24.0f);  // voltage
  PutF32(out, 0.45f);  // current
  PutF32(out, 0.0f);   // acceleration X, Y, Z
  PutF32(out, 0.0f);
  PutF32(out, -1.0f);
  // Joint temperatures from 31 in steps of 0.5, then three more at 28, 29 and 30.
  for (float t : PerJoint(s, 31.0f, 0.5f)) PutF32(out, t);
  for (int i = 0; i < 3; ++i) PutF32(out, 28.0f + i);
  return out;
}

std::vector<uint8_t> ForcesReply(const ArmState& s) {
  std::vector<uint8_t> out;
  for (float t : Torques(s)) PutF32(out, t);
  // Six Cartesian values, 0 to 0.5 in steps of 0.1, follow the joint torques.
  for (int i = 0; i < 6; ++i) PutF32(out, 0.1f * i);
  return out;
}

std::vector<uint8_t> AccelerationReply(const ArmState& s) {
  std::vector<uint8_t> out;
  // One X, Y, Z triple per actuator, each reading -1 on Z.
  for (int j = 0; j < s.actuators(); ++j) {
    PutF32(out, 0.0f);
    PutF32(out, 0.0f);
    PutF32(out, -1.0f);
  }
  return out;
}

std::vector<uint8_t> PositionCurrentReply(const ArmState& s) {
  std::vector<uint8_t> out;
  for (float a : CommandedAngles(s)) PutF32(out, a);
  for (float c : PerJoint(s, 0.2f, 0.05f)) PutF32(out, c);
  return out;  // 12 floats, 14 on the seven-actuator arm
}

std::vector<uint8_t> SingularityReply() {
  std::vector<uint8_t> out;
  PutI32(out, 0);
  PutI32(out, 0);
  PutF32(out, 0.35f);
  PutF32(out, 0.5f);
  PutF64(out, 0.0);
  for (int i = 0; i < 3; ++i) PutF32(out, 0.0f);
  PutF64(out, 0.0);
  for (int i = 0; i < 3; ++i) PutF32(out, 0.0f);
  return out;  // 56 bytes
}

// Thirteen zero floats, whatever the actuator count.
std::vector<uint8_t> CommandVelocityReply() { return std::vector<uint8_t>(13 * 4, 0); }

std::vector<uint8_t> CodeVersionReply(const ArmState& s) {
  std::vector<uint8_t> out;
  PutU32(out, s.codeVersion);
  // Each following word repeats k in its three low bytes: k = 2 gives 0x020202.
  for (uint32_t k = 1; k < 14; ++k) PutU32(out, (k << 16) | (k << 8) | k);
  return out;
}

// The point in execution: the last advance point sent, else a default point.
std::vector<uint8_t> ActualTrajectoryReply(const ArmState& s) {
  auto it = s.stored.find(300);
  // A stored point of the full size is returned as it is, of either type; otherwise a default
  // angular point is built at rest.
  if (it != s.stored.end() && it->second.size() == TrajectoryPointSize(s)) return it->second;
  std::vector<uint8_t> out;
  PutI32(out, 2);  // angular position
  PutF32(out, 0.0f);
  PutF64(out, 3.0);
  for (int i = 0; i < 3; ++i) PutF32(out, s.cartesian[i]);
  PutF32(out, 0.0f);
  PutF64(out, 3.0);
  for (int i = 3; i < 6; ++i) PutF32(out, s.cartesian[i]);
  PutF32(out, 0.0f);
  PutF64(out, 3.0);
  for (int i = 0; i < s.actuators(); ++i) PutF32(out, s.angles[i]);
  // The seventh angle and this spacer make the seven-actuator point 8 bytes longer: 152 bytes for
  // six actuators, 160 for seven, matching TrajectoryPointSize.
  if (s.actuators() == 7) PutF32(out, 0.0f);
  PutI32(out, 1);  // position mode
  for (float f : s.fingers) PutF32(out, f);
  PutI32(out, 0);  // limitations inactive
  PutI32(out, 0);
  for (int i = 0; i < 9; ++i) PutF32(out, 0.0f);
  PutU32(out, 0);
  return out;
}

std::vector<uint8_t> JoystickReply(const ArmState& s) {
  auto it = s.stored.find(305);
  // Only a 56-byte stored joystick state is echoed; otherwise 56 zero bytes.
  if (it != s.stored.end() && it->second.size() == 56) return it->second;
  return std::vector<uint8_t>(56, 0);
}

// Header (version, reserved, actuator count, finger count) and the values.
std::vector<uint8_t> ActuatorsInfoReply(const ArmState& s, bool velocities) {
  std::vector<uint8_t> out;
  auto u16 = [&out](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  u16(1);
  u16(0);
  u16(static_cast<uint16_t>(s.actuators()));
  u16(3);
  // Velocities use the same layout with every value zero.
  for (float a : CommandedAngles(s)) PutF32(out, velocities ? 0.0f : a);
  for (float f : s.fingers) PutF32(out, velocities ? 0.0f : f);
  return out;
}

// The joints' actuators, then three fingers, then empty entries: 15 x 20 bytes.
std::vector<uint8_t> InventoryReply(const ArmState& s) {
  std::vector<uint8_t> out;
  uint32_t k = 0;
  auto entry = [&out, &k](uint32_t type, uint32_t port, uint32_t address) {
    // Each entry takes the next id from 0x100, and the same count k stops the padding loop below.
    PutU32(out, 0x100 + k++);
    PutU32(out, type);
    PutU32(out, port);
    PutU32(out, address);
    PutU32(out, type ? 0x00010203u : 0xFFFFFFFFu);
  };
  // The first three joints get type 101 and the rest 103; then the fingers get type 201 on port 2.
  for (int j = 0; j < s.actuators(); ++j) entry(j < 3 ? 101 : 103, 1, 0x10 + j);
  for (int f = 0; f < 3; ++f) entry(201, 2, 0x16 + f);
  while (k < 15) entry(0, 0, 0xFFFFFFFFu);
  // Six actuators and three fingers fill nine entries, followed by six empty ones; seven actuators
  // leave five empty.
  return out;
}

std::vector<uint8_t> GripperReply(const ArmState& s) {
  std::vector<uint8_t> out;
  PutText(out, s.model + " hand", 20);
  for (int f = 0; f < 3; ++f) {
    PutText(out, "Finger" + std::to_string(f + 1), 20);
    // Of the eight floats, only index 5 carries the finger's position.
    for (int i = 0; i < 8; ++i) PutF32(out, i == 5 ? s.fingers[f] : 0.0f);  // ActualPosition
    PutI32(out, 0);                                                         // communication errors
    PutI32(out, 0);                                                         // oscillator tuning
    for (int i = 0; i < 11; ++i) PutF32(out, 0.0f);
    for (int i = 0; i < 12; ++i) out.push_back(0);
    PutU32(out, 0x16 + f);  // device id
    PutU32(out, 0x00010203u);
    for (uint16_t v : {uint16_t{1}, static_cast<uint16_t>(f), static_cast<uint16_t>(0x16 + f), uint16_t{1}}) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return out;  // 416 bytes
}

// Fits a reply that needs only the arm state to the GetHandler signature, ignoring the request.
GetHandler Fixed(std::vector<uint8_t> (*reply)(const ArmState&)) {
  return [reply](ArmState& s, const Packet&) { return reply(s); };
}

}  // namespace

// Each entry is a command, its get handler and its set handler. Several gets read what other
// commands stored (300, 305, 1004), so their answers follow earlier sets; 47, 49 and 311 only act
// when set.
void RegisterMotionCommands(CommandTable& table) {
  AddCommands(table,
              {
                  {107, [](ArmState& s, const Packet&) { return AngularReply(s, CommandedAngles(s)); }, nullptr},
                  {109, [](ArmState& s, const Packet&) { return AngularReply(s, Torques(s)); }, nullptr},
                  {116, [](ArmState& s, const Packet&) { return AngularReply(s, PerJoint(s, 0.0f, 0.0f)); }, nullptr},
                  {110, [](ArmState& s, const Packet&) { return AngularReply(s, PerJoint(s, 0.2f, 0.05f)); }, nullptr},
                  {113, [](ArmState& s, const Packet&) { return AngularReply(s, PerJoint(s, 0.3f, 0.05f)); }, nullptr},
                  {114, [](ArmState& s, const Packet&) { return AngularReply(s, PerJoint(s, 0.0f, 0.0f)); }, nullptr},
                  {106, [](ArmState& s, const Packet&) { return CartesianReply(s, s.cartesian); }, nullptr},
                  {108,
                   [](ArmState& s, const Packet&) {
                     // Only Z carries a force, -9.8.
                     const float force[6] = {0.0f, 0.0f, -9.8f, 0.0f, 0.0f, 0.0f};
                     return CartesianReply(s, force);
                   },
                   nullptr},
                  {117, Fixed(AccelerationReply), nullptr},
                  {111, Fixed(SensorsReply), nullptr},
                  {115, Fixed(ForcesReply), nullptr},
                  {112, Fixed(PositionCurrentReply), nullptr},
                  {310, [](ArmState&, const Packet&) { return SingularityReply(); }, nullptr},
                  {123, [](ArmState&, const Packet&) { return CommandVelocityReply(); }, nullptr},
                  {36, Fixed(CodeVersionReply), nullptr},
                  {307, Fixed(ActualTrajectoryReply), nullptr},
                  {62, Fixed(QuickStatusReply), nullptr},
                  {118, [](ArmState&, const Packet&) { return Int32Reply(1); }, nullptr},
                  {10, [](ArmState& s, const Packet&) { return Int32Reply(s.motion.controlType); }, nullptr},
                  {1043,
                   [](ArmState& s, const Packet&) {
                     // Reads the first int that 1004 stored; with nothing stored, or fewer than 4
                     // bytes, the answer is 0.
                     auto it = s.stored.find(1004);  // the trajectory/torque switch
                     return Int32Reply(it != s.stored.end() && it->second.size() >= 4 ? IntAt(it->second, 0) : 0);
                   },
                   nullptr},
                  {2000, [](ArmState& s, const Packet&) { return ActuatorsInfoReply(s, false); }, nullptr},
                  {2004, [](ArmState& s, const Packet&) { return ActuatorsInfoReply(s, true); }, nullptr},
                  {120, Fixed(JoystickReply), nullptr},
                  {403, Fixed(InventoryReply), nullptr},
                  {103, Fixed(GripperReply), nullptr},
                  // Mode requests: the control type read back follows them.
                  {47, nullptr, [](ArmState& s, const std::vector<uint8_t>&) { s.motion.controlType = 1; }},
                  {49, nullptr, [](ArmState& s, const std::vector<uint8_t>&) { s.motion.controlType = 0; }},
                  // Going to the ready position queues a short motion that drains over time.
                  {311, nullptr,
                   [](ArmState& s, const std::vector<uint8_t>&) {
                     // Drains first, so trajectoryCount leaves out points that have already
                     // finished before the three new ones are added.
                     s.DrainTrajectory();
                     // The drain time restarts only when nothing was queued, so a motion already
                     // in progress keeps its timing.
                     if (s.trajectoryCount == 0) s.trajectoryDrainedAt = std::chrono::steady_clock::now();
                     s.trajectoryCount += 3;
                   }},
              });
}

}  // namespace sim
