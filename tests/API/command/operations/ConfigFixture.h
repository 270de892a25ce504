// One simulated arm on loopback and armctl_net.so initialised against it.
#pragma once

#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "CommandIds.h"  // after armctl_net.h: the identifiers in namespace Ethernet
#include "LoopbackArms.h"

namespace cfgtest {

class ConfigArmTest : public ::testing::Test {
 protected:
  // robotType 8 is the seven-actuator arm; it is then selected, so the
  // library uses its layouts.
  void Start(int robotType = 7) {
    model.AddArm({"CFG-0001", "TESTARM", robotType});
    EthernetCommConfig c = arms.Config(0);
    ASSERT_EQ(Ethernet_InitEthernetAPI(c), 1);
    if (robotType == 8) {
      ASSERT_EQ(Ethernet_RefresDevicesList(), 1);
      OrvaneDevice devices[MAX_ORVANE_DEVICE] = {};
      int result = 0;
      ASSERT_EQ(Ethernet_GetDevices(devices, result), 1);
      ASSERT_EQ(Ethernet_SetActiveDevice(devices[0]), 1);
    }
    model.ClearLog(0);
  }
  void TearDown() override { Ethernet_CloseAPI(); }

  std::vector<sim::RequestRecord> Sent(int command) const {
    return model.ArmCount() ? model.Requests(0, command) : std::vector<sim::RequestRecord>{};
  }
  std::vector<uint8_t> Stored(int command) const { return model.Snapshot(0).stored[command]; }
  void Override(int command, sim::GetHandler h) { arms.Override(0, command, std::move(h)); }

  armtest::LoopbackArms arms;
  sim::ArmModel& model = arms.model;
};

inline std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> out;
  for (float f : v) sim::PutF32(out, f);
  return out;
}

}  // namespace cfgtest
