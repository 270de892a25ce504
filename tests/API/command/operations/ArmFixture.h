// One simulated arm on loopback and armctl_net.so initialised against it,
// with ports chosen at run time: the fixture of the operations tests.
#pragma once

#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "CommandIds.h"  // after armctl_net.h: the identifiers in namespace Ethernet
#include "LoopbackArms.h"
#include "LoopbackDiscovery.h"

class OneArmTest : public ::testing::Test {
 protected:
  // Starts one arm of the given robot type and initialises armctl_net with
  // it; selects it through discovery when asked (before any selection the
  // library sees a six-actuator arm of type 0).
  // The receive time-out is the long one of exchanges that must be
  // answered (Retime chooses another).
  void StartArm(int robotType, bool select) {
    model.AddArm({"SIM-CAT-0001", "SIMARM", robotType});
    EthernetCommConfig config = arms.Config(0);
    if (select) {
      OrvaneDevice devices[MAX_ORVANE_DEVICE];
      ASSERT_EQ(armtest::ListArms(config, 1, devices), 1);
      ASSERT_EQ(devices[0].DeviceType, robotType);
      ASSERT_EQ(Ethernet_SetActiveDevice(devices[0]), 1);
    } else {
      ASSERT_EQ(Ethernet_InitEthernetAPI(config), 1);
    }
    model.ClearLog(0);
  }

  void TearDown() override { Ethernet_CloseAPI(); }

  // Initialised again with another receive time-out, for a test whose arm
  // stays silent on purpose beside answers it needs; a selection stands
  // (requests still go to the one arm).
  void Retime(unsigned long timeoutMs) {
    EthernetCommConfig config = arms.Config(0, timeoutMs);
    ASSERT_EQ(Ethernet_InitEthernetAPI(config), 1);
  }

  // The arm answers `command` with these bytes, or as the handler says.
  void Override(int command, std::vector<uint8_t> reply) {
    arms.Override(0, command, [reply](sim::ArmState&, const Packet&) { return reply; });
  }
  void Override(int command, sim::GetHandler h) { arms.Override(0, command, std::move(h)); }
  void Faults(const sim::Faults& f) { arms.Fault(0, f); }

  // What the arm received: the commands in order, the requests of one
  // command (none before an arm was started), a set message's payload.
  std::vector<int> Commands() const { return arms.Commands(0); }
  std::vector<sim::RequestRecord> Sent(int command) const {
    return model.ArmCount() ? model.Requests(0, command) : std::vector<sim::RequestRecord>{};
  }
  std::vector<uint8_t> Stored(int command) const { return model.Snapshot(0).stored[command]; }

  armtest::LoopbackArms arms;
  sim::ArmModel& model = arms.model;
};

// The motion and state-read tests' name for it.
using MotionArm = OneArmTest;
