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
#include "Waits.h"

namespace armtest {

// The receive time-out of a test whose exchanges must be answered: a loopback
// arm answers in microseconds on an idle machine, but on a loaded one its
// thread can wait its turn for hundreds of milliseconds. An answered exchange
// ends at its answer, so the length costs nothing there; a test that checks a
// time-out, silence or a late reply passes a short one of its own, chosen
// for what it checks. A discovery lasts one time-out past the last reply: see
// ListArms (LoopbackDiscovery.h) for one that only needs the arms listed.
constexpr unsigned long kAnswerTimeoutMs = sim::kLongWaitMs;

// The time-out of a test that has exchanges time out on purpose and needs
// others answered under the same configuration (what it checks lives in the
// transport between them: a straggler awaited, a numbering learnt, the
// catalogue's failure path). Each time-out costs this much; an answer has
// it all, several times what a loaded machine was seen to need.
constexpr unsigned long kTimeOutBesideAnswersMs = 1000;

// The first discovery window of a test that needs the arms listed,
// discovering again with longer ones until they are (ListArms): long enough
// for an idle machine's answers, short enough that a test pays little.
constexpr unsigned long kListingWindowMs = 100;

// Arms on 127.0.0.2, .3, ...; the client on 127.0.0.1/8 so the discovery
// broadcast goes to 127.255.255.255. Local ports 0: the system picks them,
// as the suite runs in parallel.
class LoopbackArms {
 public:
  // Arms added later (model.AddArm) are served as well.
  LoopbackArms() : LoopbackArms(std::vector<sim::ArmModel::ArmSpec>{}) {}
  explicit LoopbackArms(const std::vector<sim::ArmModel::ArmSpec>& arms) : model(arms), server(model) {}

  EthernetCommConfig Config(std::size_t arm = 0, unsigned long timeoutMs = kAnswerTimeoutMs) const {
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
