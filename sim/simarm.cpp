// simarm: the simulated arms on loopback, from the command line.
//
//   simarm [--port N] [--arm SERIAL:MODEL:TYPE]... [--first-address A] [--port-file F]
//
// Arm i answers at 127.0.0.(2 + i) on UDP port N: 55000 by default, the arms'
// port that armctl_net and examples/list_arms use too; 0 lets the system choose
// one (printed, and written to --port-file). Without --arm it plays a
// six-actuator arm (type 7) and a seven-actuator arm (type 8). Runs until
// SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "UdpArmServer.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

// The arms' UDP port of armctl_net's defaults and of examples/list_arms.
constexpr uint16_t kDefaultPort = 55000;

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: simarm [--port N] [--arm SERIAL:MODEL:TYPE]... [--first-address A] [--port-file F]\n"
               "\n"
               "Simulated arms answering armctl_net on loopback: arm i at 127.0.0.(2 + i).\n"
               "Runs until interrupted (Ctrl-C) or terminated.\n"
               "\n"
               "  --port N            UDP port the arms answer on (default %u, the arms' port of\n"
               "                      armctl_net and of list_arms); 0: any free port, printed\n"
               "  --arm S:M:T         one arm: serial number S (1 to 20 characters, no ':'),\n"
               "                      model name M (up to 20), robot type T (0 to 8, 254 or\n"
               "                      255; 8 is the seven-actuator arm, 7 a six-actuator one);\n"
               "                      repeat for more arms. Default: SIM6-000001:SIM-6DOF:7\n"
               "                      and SIM7-000002:SIM-7DOF:8\n"
               "  --first-address A   address of the first arm, on loopback 127.0.0.0/8\n"
               "                      (default 127.0.0.2); the next arms take the following\n"
               "                      addresses\n"
               "  --port-file F       write the port number to file F once the arms answer\n"
               "                      (for scripts that use --port 0); a file that cannot be\n"
               "                      written stops simarm before the arms answer\n"
               "  -h, --help          this text\n"
               "\n"
               "Example, with the example program of the SDK in another terminal:\n"
               "  simarm\n"
               "  list_arms                      # finds both arms on 127.0.0.0/8, port %u\n"
               "or on another port:\n"
               "  simarm --port 56000 --arm ARM-1:MY-ARM:8\n"
               "  list_arms --port 56000\n",
               kDefaultPort, kDefaultPort);
}

// The identity carries 20 characters of each text.
constexpr std::size_t kTextLength = 20;

// Says which argument was refused and why; the usage is one --help away.
int Refuse(const std::string& option, const std::string& value, const char* expected) {
  std::fprintf(stderr, "simarm: %s %s: expected %s (simarm --help)\n", option.c_str(), value.c_str(), expected);
  return 2;
}

// Names the port file (and the file that failed, when it is its temporary).
int PortFileFailed(const std::string& portFile, const std::string& failed, int error) {
  if (failed == portFile)
    std::fprintf(stderr, "simarm: --port-file %s: cannot write it: %s\n", portFile.c_str(), std::strerror(error));
  else
    std::fprintf(stderr, "simarm: --port-file %s: cannot write %s: %s\n", portFile.c_str(), failed.c_str(),
                 std::strerror(error));
  return 1;
}

// The robot types an arm reports: 0 to 8, 254 (generic) and 255 (error).
bool KnownRobotType(long type) { return (type >= 0 && type <= 8) || type == 254 || type == 255; }

bool ParseArm(const std::string& text, sim::ArmModel::ArmSpec& out) {
  const auto a = text.find(':');
  const auto b = a == std::string::npos ? std::string::npos : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  out.serial = text.substr(0, a);
  out.model = text.substr(a + 1, b - a - 1);
  const char* typeText = text.c_str() + b + 1;
  char* end = nullptr;
  const long type = std::strtol(typeText, &end, 10);
  if (end == typeText || *end != '\0' || !KnownRobotType(type)) return false;
  out.robotType = static_cast<int>(type);
  return !out.serial.empty() && out.serial.size() <= kTextLength && out.model.size() <= kTextLength;
}

// Every arm's address on loopback, the broadcast address excluded.
bool LoopbackRange(const std::string& first, std::size_t arms) {
  in_addr a{};
  if (inet_pton(AF_INET, first.c_str(), &a) != 1) return false;
  const uint32_t host = ntohl(a.s_addr);
  const uint64_t last = static_cast<uint64_t>(host) + (arms == 0 ? 0 : arms - 1);
  return (host >> 24) == 127 && (host & 0x00ffffffu) != 0 && last < 0x7fffffffu;
}

}  // namespace

int main(int argc, char** argv) {
  sim::UdpArmServer::Options options;
  options.port = kDefaultPort;
  std::vector<sim::ArmModel::ArmSpec> arms;
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    const bool known = arg == "--port" || arg == "--arm" || arg == "--first-address" || arg == "--port-file";
    if (!known) {
      std::fprintf(stderr, "simarm: %s: %s (simarm --help)\n",
                   arg.size() > 1 && arg[0] == '-' ? "unknown option" : "unexpected argument", arg.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "simarm: %s needs a value (simarm --help)\n", arg.c_str());
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      const long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535)
        return Refuse(arg, value, "a port from 0 to 65535 (0: any free port)");
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--arm") {
      sim::ArmModel::ArmSpec arm;
      if (!ParseArm(value, arm))
        return Refuse(arg, value,
                      "SERIAL:MODEL:TYPE: serial 1 to 20 characters, model up to 20, type 0 to 8, 254 or 255");
      arms.push_back(arm);
    } else if (arg == "--first-address") {
      options.firstArmAddress = value;
    } else {
      if (value.empty()) return Refuse(arg, "''", "a file name");
      portFile = value;
    }
  }
  if (arms.empty()) {
    arms.push_back({"SIM6-000001", "SIM-6DOF", 7});
    arms.push_back({"SIM7-000002", "SIM-7DOF", 8});
  }
  if (!LoopbackRange(options.firstArmAddress, arms.size()))
    return Refuse("--first-address", options.firstArmAddress,
                  "an address on loopback 127.0.0.0/8 that leaves room for every arm");

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  // The port file is written whole, then renamed, so a reader never sees half
  // a number. Its temporary is created before the arms answer: a file that
  // cannot be written stops simarm here, not a script waiting for it.
  const std::string portTmp = portFile + ".tmp";
  std::FILE* portOut = nullptr;
  if (!portFile.empty()) {
    portOut = std::fopen(portTmp.c_str(), "w");
    if (portOut == nullptr) return PortFileFailed(portFile, portTmp, errno);
    // A folder in its place would fail only the rename, after the arms answer.
    struct stat existing {};
    if (stat(portFile.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
      std::fclose(portOut);
      std::remove(portTmp.c_str());
      return PortFileFailed(portFile, portFile, EISDIR);
    }
  }

  sim::ArmModel model(arms);
  // Each arm in a pose of its own, so their readings tell them apart.
  for (std::size_t i = 0; i < arms.size(); ++i)
    model.With(i, [i](sim::ArmState& s) {
      s.logRequests = false;
      const float shift = 15.f * static_cast<float>(i);
      for (int j = 0; j < s.actuators(); ++j) s.angles[j] += shift * static_cast<float>(j % 3);
      s.cartesian[0] += 0.05f * static_cast<float>(i);
      s.cartesian[2] -= 0.04f * static_cast<float>(i);
    });
  try {
    sim::UdpArmServer server(model, options);
    std::printf("simarm: UDP port %u\n", server.port());
    for (std::size_t i = 0; i < arms.size(); ++i)
      std::printf("simarm: arm %s (%s, type %d, %d actuators) at %s\n", arms[i].serial.c_str(), arms[i].model.c_str(),
                  arms[i].robotType, arms[i].robotType == 8 ? 7 : 6, server.ArmAddressText(i).c_str());
    std::fflush(stdout);
    if (portOut != nullptr) {
      const bool written = std::fprintf(portOut, "%u\n", server.port()) > 0;
      const int writeError = errno;
      const bool closed = std::fclose(portOut) == 0;
      portOut = nullptr;
      if (!written || !closed) {
        std::remove(portTmp.c_str());
        return PortFileFailed(portFile, portTmp, written ? errno : writeError);
      }
      if (std::rename(portTmp.c_str(), portFile.c_str()) != 0) {
        const int renameError = errno;
        std::remove(portTmp.c_str());
        return PortFileFailed(portFile, portFile, renameError);
      }
    }
    while (!gStop) usleep(50 * 1000);
    std::printf("simarm: stopping\n");
  } catch (const std::exception& e) {
    if (portOut != nullptr) {
      std::fclose(portOut);
      std::remove(portTmp.c_str());
    }
    std::fprintf(stderr, "simarm: %s\n", e.what());
    return 1;
  }
  return 0;
}
