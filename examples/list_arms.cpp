// Finds the arms on the local network, then for each one reads its identity
// and positions and sends it one trajectory point.
//
//   list_arms [--port N] [--local A.B.C.D] [--mask A.B.C.D] [--timeout MS]
//             [--command-port N] [--discovery-port N]
//
// The defaults suit the simulated arms on loopback (simarm, ./scripts/demo):
// local address 127.0.0.1 with mask 255.0.0.0, so discovery broadcasts to
// 127.255.255.255, and the arms' port 55000 (simarm's default too). The two
// local ports are left to the system (0), so several runs can go at once.
//
// Build it against an installed SDK with find_package(armctl) (see
// CMakeLists.txt here) or with
//   g++ list_arms.cpp $(pkg-config --cflags --libs armctl_net)
#include <armctl/armctl_net.h>
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Device text fields need not end in a NUL within STRING_LENGTH bytes, so the length is capped
// there instead of running past the field.
std::string Text(const char* field) { return std::string(field, strnlen(field, STRING_LENGTH)); }

// Any type other than SPHERICAL_7DOF_SERVICE is reported as six actuators; the same test decides
// how many joints ShowArm prints.
const char* ArmKind(int deviceType) { return deviceType == SPHERICAL_7DOF_SERVICE ? "7 actuators" : "6 actuators"; }

const char* const kUsage =
    "usage: list_arms [--port N] [--local A.B.C.D] [--mask A.B.C.D] [--timeout MS]\n"
    "                 [--command-port N] [--discovery-port N]\n"
    "  --port N            the arms' UDP port (default 55000)\n"
    "  --local A.B.C.D     this host's address the sockets bind to (default 127.0.0.1)\n"
    "  --mask A.B.C.D      its subnet mask; discovery broadcasts on that subnet (default 255.0.0.0)\n"
    "  --timeout MS        how long a reply is awaited (default 300; 0: the library's 1000)\n"
    "  --command-port N    local UDP port of the command socket (default 0: the system picks)\n"
    "  --discovery-port N  local UDP port of the discovery socket (default 0: the system picks)\n";

// A whole decimal number within [low, high], nothing else.
bool ParseNumber(const char* text, unsigned long low, unsigned long high, unsigned long& out) {
  // Requiring a digit first refuses an empty string, leading blanks and a sign, all of which
  // strtoul would take: "-1" would otherwise wrap to a huge value and pass the range check.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  // errno catches overflow (ERANGE), and *end rejects trailing text, so "80x" fails rather than
  // giving 80.
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool ParseAddress(const char* text, unsigned long& out) {
  in_addr address{};
  // inet_pton leaves s_addr in network byte order, the same form inet_addr gives in main, so
  // parsed and default addresses mix freely in the broadcast computation.
  if (inet_pton(AF_INET, text, &address) != 1) return false;
  out = address.s_addr;
  return true;
}

// Fills config from the arguments; on a refused one, says which and why.
bool ParseArgs(int argc, char** argv, EthernetCommConfig& config) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::printf("%s", kUsage);
      std::exit(0);
    }
    // Only these six take a value; anything else stops parsing. A lone "-" counts as an unexpected
    // argument, not an option.
    const bool known = arg == "--port" || arg == "--command-port" || arg == "--discovery-port" || arg == "--timeout" ||
                       arg == "--local" || arg == "--mask";
    if (!known) {
      std::fprintf(stderr, "list_arms: %s: %s\n",
                   arg.size() > 1 && arg[0] == '-' ? "unknown option" : "unexpected argument", arg.c_str());
      return false;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "list_arms: %s needs a value\n", arg.c_str());
      return false;
    }
    // The value is consumed here, so the loop's ++i skips past it to the next option.
    const char* value = argv[++i];
    unsigned long number = 0;
    bool ok = true;
    if (arg == "--port") {
      ok = ParseNumber(value, 1, 65535, number);
      config.robotPort = static_cast<unsigned short>(number);
    } else if (arg == "--command-port") {
      ok = ParseNumber(value, 0, 65535, number);
      config.localCmdport = static_cast<unsigned short>(number);
    } else if (arg == "--discovery-port") {
      ok = ParseNumber(value, 0, 65535, number);
      config.localBcastPort = static_cast<unsigned short>(number);
    } else if (arg == "--timeout") {
      // 0 is let through on purpose: it asks the library for its own timeout, which the message in
      // main shows as 1000 ms.
      ok = ParseNumber(value, 0, 3600000, number);
      config.rxTimeOutInMs = number;
    } else if (arg == "--local") {
      ok = ParseAddress(value, config.localIpAddress);
    } else {  // --mask
      ok = ParseAddress(value, config.subnetMask);
    }
    if (!ok) {
      std::fprintf(stderr, "list_arms: %s %s: expected %s\n", arg.c_str(), value,
                   arg == "--local" || arg == "--mask" ? "an IPv4 address A.B.C.D"
                   : arg == "--port"                   ? "a port from 1 to 65535"
                   : arg == "--timeout"                ? "milliseconds from 0 to 3600000"
                                                       : "a port from 0 to 65535 (0: the system picks)");
      return false;
    }
  }
  return true;
}

std::string AddressText(unsigned long address) {
  in_addr a{};
  a.s_addr = static_cast<in_addr_t>(address);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

void ShowArm(const OrvaneDevice& device) {
  std::printf("\n== %s (%s, %s) ==\n", Text(device.SerialNumber).c_str(), Text(device.Model).c_str(),
              ArmKind(device.DeviceType));
  // The identity, position and trajectory calls below name no device, so they act on the selected
  // arm. If selection fails, the arm is skipped entirely.
  int rc = Ethernet_SetActiveDevice(device);
  if (rc != NO_ERROR_ORVANE) {
    std::printf("  selection failed: %d\n", rc);
    return;
  }

  RobotIdentity identity{};
  rc = Ethernet_GetRobotIdentity(identity);
  // CodeVersion packs the firmware as three bytes, major highest: 0x010203 prints as 1.2.3.
  if (rc == NO_ERROR_ORVANE)
    std::printf("  identity      serial %s, model %s, firmware %u.%u.%u, robot type %d\n",
                Text(identity.SerialNumber).c_str(), Text(identity.Model).c_str(), (identity.CodeVersion >> 16) & 0xff,
                (identity.CodeVersion >> 8) & 0xff, identity.CodeVersion & 0xff, identity.RobotType);
  else
    std::printf("  identity      failed: %d\n", rc);

  // The array below always holds seven values, but only the first six or seven are printed, going
  // by the device type.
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
  // InitStruct fills in the point's defaults before only the position type and joints are set.
  point.InitStruct();
  point.Position.Type = ANGULAR_POSITION;
  // The joints come from the read above; if that read failed, angular is still zero-filled from
  // its declaration.
  point.Position.Actuators = angular.Actuators;
  point.Position.Actuators.Actuator1 += 5.f;
  rc = Ethernet_SendAdvanceTrajectory(point);
  // The temporary from std::to_string lasts until the end of the full expression, so its c_str()
  // stays valid during printf.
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
  // The arm address has no option; it is replaced by what discovery finds through
  // Ethernet_SetActiveDevice.
  config.robotIpAddress = inet_addr("127.0.0.2");
  config.localCmdport = 0;
  config.localBcastPort = 0;
  config.robotPort = 55000;
  config.rxTimeOutInMs = 300;
  if (!ParseArgs(argc, argv, config)) {
    std::fprintf(stderr, "list_arms --help tells the options\n");
    return 2;
  }

  int rc = Ethernet_InitEthernetAPI(config);
  if (rc != NO_ERROR_ORVANE) {
    std::printf("initialisation failed: %d\n", rc);
    // Only this code gets the bind explanation. It prints the ports as given, so 0 means the
    // system was to choose.
    if (rc == ERROR_NOT_INITIALIZED)
      std::printf(
          "the sockets could not be bound to %s, local ports %u and %u (not this host's address, or a "
          "port taken)\n",
          AddressText(config.localIpAddress).c_str(), config.localCmdport, config.localBcastPort);
    return 1;
  }
  // Its result is not checked: Ethernet_GetDevices below reports what the rescan found, and a
  // failed rescan shows up as zero arms.
  Ethernet_RefresDevicesList();
  OrvaneDevice devices[MAX_ORVANE_DEVICE] = {};
  int result = 0;
  // The count is returned directly; the result out-parameter is filled but not read.
  const int count = Ethernet_GetDevices(devices, result);
  std::printf("\n%d arm(s) found\n", count);
  for (int i = 0; i < count; ++i)
    std::printf("  %d: %-20s %-20s firmware %d.%d.%d, %s\n", devices[i].DeviceID, Text(devices[i].SerialNumber).c_str(),
                Text(devices[i].Model).c_str(), devices[i].VersionMajor, devices[i].VersionMinor,
                devices[i].VersionRelease, ArmKind(devices[i].DeviceType));
  if (count == 0) {
    const unsigned long broadcast = (config.localIpAddress & config.subnetMask) | (~config.subnetMask & 0xffffffffUL);
    std::printf("no arm answered the discovery broadcast to %s, UDP port %u, sent from %s within %lu ms\n",
                AddressText(broadcast).c_str(), config.robotPort, AddressText(config.localIpAddress).c_str(),
                config.rxTimeOutInMs == 0 ? 1000UL : config.rxTimeOutInMs);
  }
  for (int i = 0; i < count; ++i) ShowArm(devices[i]);

  std::printf("\n");
  Ethernet_CloseAPI();
  // Exit status is 0 only when at least one arm answered, whether or not the per-arm queries
  // succeeded; bad arguments return 2 earlier.
  return count > 0 ? 0 : 1;
}
