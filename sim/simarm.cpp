// simarm: the simulated arms on loopback, from the command line.
//
//   simarm [--port N] [--arm SERIAL:MODEL:TYPE]... [--first-address A] [--port-file F]
//
// Arm i answers at 127.0.0.(2 + i) on the given UDP port (0 or absent: one
// chosen by the system, printed and written to --port-file). Without --arm
// it plays a six-actuator arm (type 7) and a seven-actuator arm (type 8).
// Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "UdpArmServer.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

void Usage() {
  std::fprintf(stderr,
               "usage: simarm [--port N] [--arm SERIAL:MODEL:TYPE]... [--first-address A] [--port-file F]\n"
               "  TYPE is the robot type; 8 is the seven-actuator arm.\n");
}

bool ParseArm(const std::string& text, sim::ArmModel::ArmSpec& out) {
  const auto a = text.find(':');
  const auto b = a == std::string::npos ? std::string::npos : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  out.serial = text.substr(0, a);
  out.model = text.substr(a + 1, b - a - 1);
  char* end = nullptr;
  const long type = std::strtol(text.c_str() + b + 1, &end, 10);
  if (end == text.c_str() + b + 1 || *end != '\0') return false;
  out.robotType = static_cast<int>(type);
  return !out.serial.empty();
}

}  // namespace

int main(int argc, char** argv) {
  sim::UdpArmServer::Options options;
  std::vector<sim::ArmModel::ArmSpec> arms;
  std::string portFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      char* end = nullptr;
      const long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        Usage();
        return 2;
      }
      options.port = static_cast<uint16_t>(port);
    } else if (arg == "--arm" && hasValue) {
      sim::ArmModel::ArmSpec arm;
      if (!ParseArm(argv[++i], arm)) {
        Usage();
        return 2;
      }
      arms.push_back(arm);
    } else if (arg == "--first-address" && hasValue) {
      options.firstArmAddress = argv[++i];
    } else if (arg == "--port-file" && hasValue) {
      portFile = argv[++i];
    } else {
      Usage();
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  if (arms.empty()) {
    arms.push_back({"SIM6-000001", "SIM-6DOF", 7});
    arms.push_back({"SIM7-000002", "SIM-7DOF", 8});
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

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
    if (!portFile.empty()) {
      // Written whole, then renamed, so a reader never sees half a number.
      const std::string tmp = portFile + ".tmp";
      std::ofstream(tmp) << server.port() << "\n";
      std::rename(tmp.c_str(), portFile.c_str());
    }
    while (!gStop) usleep(50 * 1000);
    std::printf("simarm: stopping\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simarm: %s\n", e.what());
    return 1;
  }
  return 0;
}
