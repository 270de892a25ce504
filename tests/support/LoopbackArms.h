// Simulated arms on loopback behind the UDP front end, and the loopback
// configuration a library under test is initialised with. Every Ethernet
// test that needs an arm starts here.
#pragma once

#include <armctl/CommunicationRecords.h>
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ArmModel.h"
#include "UdpArmServer.h"

namespace armtest {

// A loopback arm answers in microseconds, and discovery ends only after one
// silent receive time-out, so the default is short. Tests that need headroom
// (slow replies on purpose) pass their own.
constexpr unsigned long kLoopbackTimeoutMs = 100;

// Arms on 127.0.0.2, .3, ...; the client on 127.0.0.1/8 so the discovery
// broadcast goes to 127.255.255.255. Local ports 0: the system picks them,
// as the suite runs in parallel.
class LoopbackArms {
 public:
  // Arms added later (model.AddArm) are served as well.
  LoopbackArms() : LoopbackArms(std::vector<sim::ArmModel::ArmSpec>{}) {}
  explicit LoopbackArms(const std::vector<sim::ArmModel::ArmSpec>& arms) : model(arms), server(model) {}

  EthernetCommConfig Config(std::size_t arm = 0, unsigned long timeoutMs = kLoopbackTimeoutMs) const {
    EthernetCommConfig c{};
    c.localIpAddress = inet_addr("127.0.0.1");
    c.subnetMask = inet_addr("255.0.0.0");
    c.robotIpAddress = server.ArmAddress(arm);
    c.localCmdport = 0;
    c.localBcastPort = 0;
    c.robotPort = server.port();
    c.rxTimeOutInMs = timeoutMs;
    return c;
  }

  // Sets one arm's faults; their counters start again.
  void Fault(std::size_t arm, const sim::Faults& f) {
    model.With(arm, [&](sim::ArmState& s) {
      s.faults = f;
      s.faultSeen = 0;
    });
  }
  void Override(std::size_t arm, int command, sim::GetHandler h) {
    model.With(arm, [&](sim::ArmState& s) { s.getOverride[command] = std::move(h); });
  }
  // The commands the arm received since its log was last cleared, in order.
  std::vector<int> Commands(std::size_t arm = 0) const {
    std::vector<int> out;
    for (const sim::RequestRecord& r : model.Log(arm)) out.push_back(r.command);
    return out;
  }

  sim::ArmModel model;
  sim::UdpArmServer server;
};

}  // namespace armtest
