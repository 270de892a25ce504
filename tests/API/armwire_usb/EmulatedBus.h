// A test on the emulated USB bus: the testbed exists before armwire_usb
// starts libusb and goes after it has stopped; arms sit behind the shared
// arm model. Each test runs in its own process (one testbed per process).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArmwireUsb.h"
#include "EmulatedArm.h"
#include "TestBytes.h"
#include "TestPackets.h"

class EmulatedBus : public ::testing::Test {
 protected:
  void TearDown() override { CloseCommunication(); }  // libusb stops before the devices and the bus go

  // An arm of the model on `port`; robot type 3 and model "MODEL-<serial>" unless given.
  sim::usb::EmulatedArm& Plug(const std::string& serial, int port, int robotType = 3, std::string name = "") {
    const std::size_t index = model.AddArm({serial, name.empty() ? "MODEL-" + serial : name, robotType});
    arms.push_back(std::make_unique<sim::usb::EmulatedArm>(bus, model, index, port));
    return *arms.back();
  }
  // A device of another maker.
  void PlugForeign(int port) { foreign.push_back(std::make_unique<sim::usb::UsbDevice>(bus, 0x1234, 0x5678, port)); }

  // A get the tests script per arm: it answers Payload56().
  static constexpr short kProbe = 5001;
  static sim::usb::Bytes Payload56() {
    sim::usb::Bytes b(56);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0xC0 + i);
    return b;
  }
  void ScriptProbe(sim::usb::EmulatedArm& arm) {
    model.With(arm.arm(), [](sim::ArmState& s) {
      s.getOverride[kProbe] = [](sim::ArmState&, const Packet&) { return Payload56(); };
    });
  }
  std::size_t Probes(const sim::usb::EmulatedArm& arm) { return model.Requests(arm.arm(), kProbe).size(); }

  // libusb hears of an unplugged device on its own thread: rescan until the
  // list has `arms` entries (bounded; a failure shows as a wrong count).
  static int RescanUntil(int expectedArms) {
    OrvaneDevice list[MAX_ORVANE_DEVICE];
    int result = 0, count = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(sim::kLongWaitMs);
    for (int i = 0; count != expectedArms && std::chrono::steady_clock::now() < end; ++i) {
      if (i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ScanForNewDevice();
      count = GetDevices(list, result);
    }
    return count;
  }

  sim::usb::Testbed bus;  // first in, last out
  sim::ArmModel model;
  std::vector<std::unique_ptr<sim::usb::EmulatedArm>> arms;
  std::vector<std::unique_ptr<sim::usb::UsbDevice>> foreign;
};
