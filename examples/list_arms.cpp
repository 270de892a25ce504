// Finds the arms on the local network, then for each one reads its identity
// and positions and sends it one trajectory point.
//
//   list_arms [--port N] [--local A.B.C.D] [--mask A.B.C.D] [--timeout MS]
//
// The defaults suit the simulated arms on loopback (simarm, ./scripts/demo):
// local address 127.0.0.1 with mask 255.0.0.0, so discovery broadcasts to
// 127.255.255.255, and the arms' port 55000 (simarm's default too).
//
// Build it against an installed SDK with find_package(armctl) (see
// CMakeLists.txt here) or with
//   g++ list_arms.cpp $(pkg-config --cflags --libs armctl_net)
#include <armctl/armctl_net.h>
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Text(const char* field) { return std::string(field, strnlen(field, STRING_LENGTH)); }

const char* ArmKind(int deviceType) { return deviceType == SPHERICAL_7DOF_SERVICE ? "7 actuators" : "6 actuators"; }

bool ParseArgs(int argc, char** argv, EthernetCommConfig& config) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--port")
      config.robotPort = static_cast<unsigned short>(std::atoi(value));
    else if (arg == "--local")
      config.localIpAddress = inet_addr(value);
    else if (arg == "--mask")
      config.subnetMask = inet_addr(value);
    else if (arg == "--timeout")
      config.rxTimeOutInMs = std::strtoul(value, nullptr, 10);
    else
      return false;
  }
  return true;
}

void ShowArm(const OrvaneDevice& device) {
  std::printf("\n== %s (%s, %s) ==\n", Text(device.SerialNumber).c_str(), Text(device.Model).c_str(),
              ArmKind(device.DeviceType));
  int rc = Ethernet_SetActiveDevice(device);
  if (rc != NO_ERROR_ORVANE) {
    std::printf("  selection failed: %d\n", rc);
    return;
  }

  RobotIdentity identity{};
  rc = Ethernet_GetRobotIdentity(identity);
  if (rc == NO_ERROR_ORVANE)
    std::printf("  identity      serial %s, model %s, firmware %u.%u.%u, robot type %d\n",
                Text(identity.SerialNumber).c_str(), Text(identity.Model).c_str(), (identity.CodeVersion >> 16) & 0xff,
                (identity.CodeVersion >> 8) & 0xff, identity.CodeVersion & 0xff, identity.RobotType);
  else
    std::printf("  identity      failed: %d\n", rc);

  const int actuators = device.DeviceType == SPHERICAL_7DOF_SERVICE ? 7 : 6;
  AngularPosition angular{};
  rc = Ethernet_GetAngularPosition(angular);
  if (rc == NO_ERROR_ORVANE) {
    const float joints[7] = {angular.Actuators.Actuator1, angular.Actuators.Actuator2, angular.Actuators.Actuator3,
                             angular.Actuators.Actuator4, angular.Actuators.Actuator5, angular.Actuators.Actuator6,
                             angular.Actuators.Actuator7};
    std::printf("  joints (deg) ");
    for (int j = 0; j < actuators; ++j) std::printf(" %8.2f", joints[j]);
    std::printf("\n  fingers       %8.2f %8.2f %8.2f\n", angular.Fingers.Finger1, angular.Fingers.Finger2,
                angular.Fingers.Finger3);
  } else {
    std::printf("  joints        failed: %d\n", rc);
  }

  CartesianPosition cartesian{};
  rc = Ethernet_GetCartesianPosition(cartesian);
  if (rc == NO_ERROR_ORVANE)
    std::printf("  position (m)  x %.3f  y %.3f  z %.3f\n  orientation   %.3f %.3f %.3f (rad)\n",
                cartesian.Coordinates.X, cartesian.Coordinates.Y, cartesian.Coordinates.Z, cartesian.Coordinates.ThetaX,
                cartesian.Coordinates.ThetaY, cartesian.Coordinates.ThetaZ);
  else
    std::printf("  position      failed: %d\n", rc);

  // One angular trajectory point: the current joints, the first one 5 degrees on.
  TrajectoryPoint point;
  point.InitStruct();
  point.Position.Type = ANGULAR_POSITION;
  point.Position.Actuators = angular.Actuators;
  point.Position.Actuators.Actuator1 += 5.f;
  rc = Ethernet_SendAdvanceTrajectory(point);
  std::printf("  trajectory    point sent: %s\n", rc == NO_ERROR_ORVANE ? "ok" : std::to_string(rc).c_str());
  TrajectoryFIFO fifo{};
  if (Ethernet_GetGlobalTrajectoryInfo(fifo) == NO_ERROR_ORVANE)
    std::printf("  queue         %u point(s) waiting of %u\n", fifo.TrajectoryCount, fifo.MaxSize);
}

}  // namespace

int main(int argc, char** argv) {
  EthernetCommConfig config{};
  config.localIpAddress = inet_addr("127.0.0.1");
  config.subnetMask = inet_addr("255.0.0.0");
  config.robotIpAddress = inet_addr("127.0.0.2");
  config.localCmdport = 25025;
  config.localBcastPort = 25015;
  config.robotPort = 55000;
  config.rxTimeOutInMs = 300;
  if (!ParseArgs(argc, argv, config)) {
    std::fprintf(stderr, "usage: list_arms [--port N] [--local A.B.C.D] [--mask A.B.C.D] [--timeout MS]\n");
    return 2;
  }

  int rc = Ethernet_InitEthernetAPI(config);
  if (rc != NO_ERROR_ORVANE) {
    std::printf("initialisation failed: %d\n", rc);
    return 1;
  }
  Ethernet_RefresDevicesList();
  OrvaneDevice devices[MAX_ORVANE_DEVICE] = {};
  int result = 0;
  const int count = Ethernet_GetDevices(devices, result);
  std::printf("\n%d arm(s) found\n", count);
  for (int i = 0; i < count; ++i)
    std::printf("  %d: %-20s %-20s firmware %d.%d.%d, %s\n", devices[i].DeviceID, Text(devices[i].SerialNumber).c_str(),
                Text(devices[i].Model).c_str(), devices[i].VersionMajor, devices[i].VersionMinor,
                devices[i].VersionRelease, ArmKind(devices[i].DeviceType));
  for (int i = 0; i < count; ++i) ShowArm(devices[i]);

  std::printf("\n");
  Ethernet_CloseAPI();
  return count > 0 ? 0 : 1;
}
