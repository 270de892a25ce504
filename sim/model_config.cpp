// The simulated arm's configuration and settings: client configuration,
// control mapping, protection zones, general information and error log,
// maintenance and torque readings. A get answers what the matching set last
// stored (so set-then-get round trips), else a default of the arm's layout.
#include <cstring>

#include "ArmModel.h"

namespace sim {
namespace {

constexpr int kGetClientConfig = 1, kSetClientConfig = 0;
constexpr int kGetMapping = 41, kSetMapping = 40;
constexpr int kGetZones = 39, kSetZones = 38, kEraseZones = 37;
constexpr int kGetGeneralInfo = 200;
constexpr int kGetErrorCount = 23, kGetError = 21, kClearErrorLog = 25;
constexpr int kSetDevValue = 5000, kGetDevValue = 5001;
constexpr int kSetSpasm = 504, kGetSpasm = 505;
constexpr int kSetEndEffector = 506, kGetEndEffector = 507;
constexpr int kGetTorqueCommand = 1023, kGetTorqueGravity = 1024;

constexpr uint32_t kErrorLogEntries = 3;

// The stored payload of `setCommand`, or `fallback` when nothing (or a
// payload of another size, say after the arm type changed) was stored.
std::vector<uint8_t> StoredOr(const ArmState& s, int setCommand, std::vector<uint8_t> fallback) {
  auto it = s.stored.find(setCommand);
  if (it != s.stored.end() && it->second.size() == fallback.size()) return it->second;
  return fallback;
}

std::size_t PositionSize(const ArmState& s) { return s.actuators() == 7 ? 112 : 104; }

// A UserPosition image: angles as actuators, the pose as Cartesian values.
void PutPosition(std::vector<uint8_t>& out, const ArmState& s, int type) {
  PutI32(out, type);
  PutF32(out, 0.f);
  PutF64(out, 3.0);
  for (int i = 0; i < 3; ++i) PutF32(out, s.cartesian[i]);
  PutF32(out, 0.f);
  PutF64(out, 3.0);
  for (int i = 3; i < 6; ++i) PutF32(out, s.cartesian[i]);
  PutF32(out, 0.f);
  PutF64(out, 3.0);
  for (int i = 0; i < s.actuators(); ++i) PutF32(out, s.angles[i]);
  if (s.actuators() == 7) PutF32(out, 0.f);
  PutI32(out, 1);
  for (float f : s.fingers) PutF32(out, f);
}

std::vector<uint8_t> ClientConfig(ArmState& s, const Packet&) {
  std::vector<uint8_t> img;
  PutText(img, "client", 20);
  PutText(img, "name", 20);
  PutText(img, "organization", 20);
  PutText(img, s.serial, 20);
  PutText(img, s.model, 20);
  PutI32(img, 0);  // right hand
  for (float f : {0.2f, 0.6f, 0.8f, 1.0f, 12.0f, 1.0f, 0.07f}) PutF32(img, f);
  PutI32(img, 0);                                    // ComplexRetractActive
  PutF32(img, 25.f);                                 // RetractedPositionAngle
  PutI32(img, 0);                                    // RetractedPositionCount
  img.resize(img.size() + 20 * PositionSize(s), 0);  // no retract positions
  PutF32(img, 0.1f);                                 // DrinkingDistance
  PutI32(img, 0);
  PutF32(img, 0.2f);                           // DrinkingLenght
  for (int i = 0; i < 6; ++i) PutI32(img, 0);  // ... FrameType
  img.resize(img.size() + 195 * 4, 0);
  return StoredOr(s, kSetClientConfig, img);
}

std::vector<uint8_t> Mapping(ArmState& s, const Packet&) {
  std::vector<uint8_t> img;
  PutI32(img, 6);  // NumOfConfiguredMapping
  PutI32(img, 1);  // ActualControlMapping
  img.resize(14816, 0);
  return StoredOr(s, kSetMapping, img);
}

std::vector<uint8_t> Zones(ArmState& s, const Packet&) { return StoredOr(s, kSetZones, std::vector<uint8_t>(4408, 0)); }

void EraseZones(ArmState& s, const std::vector<uint8_t>&) { s.stored.erase(kSetZones); }

std::vector<uint8_t> GeneralInfo(ArmState& s, const Packet&) {
  const int n = s.actuators();
  std::vector<uint8_t> out;
  PutF64(out, 1000.5);  // TimeAbsolute
  PutF64(out, 20.25);   // TimeFromStartup
  PutU32(out, 42);      // IndexStartup
  PutI32(out, 0);
  for (int i = 0; i < 12; ++i) PutF32(out, i == 2 ? 24.0f : 0.f);  // SupplyVoltage third
  PutU32(out, s.codeVersion);
  PutU32(out, 0);
  const uint16_t shorts[12] = {0, 0, 0, 1, static_cast<uint16_t>(n), 2, 0, 0, 0, 0, 0, 0};
  for (uint16_t v : shorts) out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
  for (int i = 0; i < 11; ++i) PutU32(out, i == 0 ? 1u : 0u);  // JoystickActive
  PutU32(out, 0);                                              // not read
  for (int k = 0; k < 4; ++k) PutPosition(out, s, 2);
  for (int i = 0; i < 9; ++i) PutF32(out, 1.f);  // limitations
  for (int i = 0; i < n + 3; ++i) PutF32(out, 0.5f);
  out.resize(out.size() + 56, 0);  // joystick at rest
  for (int i = 0; i < 8; ++i) PutU32(out, 0);
  for (int i = 0; i < n + 6; ++i) PutF32(out, 30.f + float(i));  // temperatures
  for (int i = 0; i < n + 3; ++i) PutI32(out, 0);
  PutI32(out, 0);
  PutF64(out, 1000.5);
  PutF64(out, 20.25);
  return out;
}

std::vector<uint8_t> ErrorCount(ArmState& s, const Packet&) {
  std::vector<uint8_t> out;
  PutU32(out, s.stored.count(kClearErrorLog) ? 0 : kErrorLogEntries);
  return out;
}

// Entry i of the log; the index is the request's four data bytes (over UDP
// only the first travels, the rest arrive as zero).
std::vector<uint8_t> ErrorEntry(ArmState&, const Packet& request) {
  uint32_t index = 0;
  for (int i = 0; i < 4; ++i) index |= uint32_t(request.Data[i]) << (8 * i);
  std::vector<uint8_t> out;
  PutU32(out, index);                    // ErrorHeader: which entry answered
  PutI32(out, int32_t(5 + index % 12));  // ErrorType
  PutI32(out, 0x050203);
  PutI32(out, 1);
  PutU32(out, 1000 + index);
  for (int i = 0; i < 7; ++i) out.push_back(i == 1 ? 1 : 0);
  PutI32(out, 3600);
  PutI32(out, 2);
  for (uint32_t k = 0; k < 50; ++k) PutU32(out, index * 100 + k);
  return out;
}

std::vector<uint8_t> DevValue(ArmState& s, const Packet&) {
  std::vector<uint8_t> out;
  for (int k = 0; k < 14; ++k) PutF32(out, float(k));
  return StoredOr(s, kSetDevValue, out);
}

std::vector<uint8_t> Spasm(ArmState& s, const Packet&) {
  std::vector<uint8_t> out;
  PutI32(out, 0);
  PutI32(out, 5);
  auto it = s.stored.find(kSetSpasm);
  if (it != s.stored.end() && it->second.size() >= out.size())
    std::memcpy(out.data(), it->second.data(), out.size());  // the USB payload is padded
  return out;
}

std::vector<uint8_t> EndEffector(ArmState& s, const Packet&) {
  std::vector<uint8_t> out(16, 0);
  auto it = s.stored.find(kSetEndEffector);
  if (it != s.stored.end() && it->second.size() >= out.size()) std::memcpy(out.data(), it->second.data(), 16);
  return out;
}

// Count (a float), then one value per actuator.
std::vector<uint8_t> TorqueValues(ArmState& s, float base) {
  std::vector<uint8_t> out;
  PutF32(out, float(s.actuators()));
  for (int i = 0; i < s.actuators(); ++i) PutF32(out, base + float(i));
  return out;
}

}  // namespace

void RegisterConfigCommands(CommandTable& table) {
  AddCommands(table,
              {
                  {kGetClientConfig, ClientConfig, nullptr},
                  {kGetMapping, Mapping, nullptr},
                  {kGetZones, Zones, nullptr},
                  {kEraseZones, nullptr, EraseZones},
                  {kGetGeneralInfo, GeneralInfo, nullptr},
                  {kGetErrorCount, ErrorCount, nullptr},
                  {kGetError, ErrorEntry, nullptr},
                  {kGetDevValue, DevValue, nullptr},
                  {kGetSpasm, Spasm, nullptr},
                  {kGetEndEffector, EndEffector, nullptr},
                  {kGetTorqueCommand, [](ArmState& s, const Packet&) { return TorqueValues(s, 1.5f); }, nullptr},
                  {kGetTorqueGravity, [](ArmState& s, const Packet&) { return TorqueValues(s, -2.5f); }, nullptr},
              });
}

}  // namespace sim
