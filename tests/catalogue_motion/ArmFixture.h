// An in-process simulated arm on loopback and armctl_net initialised against
// it, with ports chosen at run time.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ArmModel.h"
#include "ArmctlNet.h"
#include "UdpArmServer.h"

class MotionArm : public ::testing::Test {
 protected:
  // Starts one arm of the given robot type and initialises armctl_net with
  // it; selects it through discovery when asked (before any selection the
  // library sees a six-actuator arm of type 0).
  void StartArm(int robotType, bool select) {
    model_.AddArm({"SIM-CAT-0001", "SIMARM", robotType});
    server_ = std::make_unique<sim::UdpArmServer>(model_);
    EthernetCommConfig config{};
    config.localIpAddress = inet_addr("127.0.0.1");
    config.subnetMask = inet_addr("255.0.0.0");
    config.robotIpAddress = server_->ArmAddress(0);
    config.localCmdport = 0;
    config.localBcastPort = 0;
    config.robotPort = server_->port();
    config.rxTimeOutInMs = 1000;  // generous: the suite runs in parallel under the sanitizers
    ASSERT_EQ(Ethernet_InitEthernetAPI(config), 1);
    if (select) {
      ASSERT_EQ(Ethernet_RefresDevicesList(), 1);
      OrvaneDevice devices[MAX_ORVANE_DEVICE];
      int result = 0;
      ASSERT_EQ(Ethernet_GetDevices(devices, result), 1);
      ASSERT_EQ(result, 1);
      ASSERT_EQ(devices[0].DeviceType, robotType);
      ASSERT_EQ(Ethernet_SetActiveDevice(devices[0]), 1);
    }
    model_.ClearLog(0);
  }

  void TearDown() override {
    Ethernet_CloseAPI();
    server_.reset();
  }

  void Override(int command, std::vector<uint8_t> reply) {
    model_.With(0, [&](sim::ArmState& s) {
      s.getOverride[command] = [reply](sim::ArmState&, const Packet&) { return reply; };
    });
  }
  void Faults(const sim::Faults& f) {
    model_.With(0, [&](sim::ArmState& s) {
      s.faults = f;
      s.faultSeen = 0;  // skip counts from now on
    });
  }
  std::vector<int> Commands() const {
    std::vector<int> out;
    for (const sim::RequestRecord& r : model_.Log(0)) out.push_back(r.command);
    return out;
  }
  std::vector<uint8_t> Stored(int command) const { return model_.Snapshot(0).stored[command]; }

  sim::ArmModel model_;
  std::unique_ptr<sim::UdpArmServer> server_;
};
