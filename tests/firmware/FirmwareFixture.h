// One simulated arm on loopback, armctl_net initialised against it, and the
// waits the library asks for recorded instead of slept (this test program
// provides usleep, which the libraries it loads bind to).
#pragma once

#include <arpa/inet.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ArmModel.h"
#include "ArmctlNet.h"
#include "UdpArmServer.h"
#include "model_flash.h"

namespace fwtest {

// Every wait requested since the last ClearWaits(), in microseconds.
std::vector<useconds_t> Waits();
void ClearWaits();

// A fresh directory for the test's files, removed with it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "fwtestXXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made) path_ = made;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::string path_;
};

// Bytes that tell where they sit and are never zero, so a zero is always fill.
inline std::vector<uint8_t> Image(std::size_t n) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
  return v;
}

class ArmOnLoopback : public ::testing::Test {
 protected:
  ArmOnLoopback() : model({{"FW-0001", "FWSIM", 7}}), server(model) { sim::ResetFlash(model, 0); }

  void SetUp() override {
    EthernetCommConfig c{};
    c.localIpAddress = inet_addr("127.0.0.1");
    c.subnetMask = inet_addr("255.0.0.0");
    c.robotIpAddress = server.ArmAddress(0);
    c.localCmdport = 0;  // the system picks the ports: tests run in parallel
    c.localBcastPort = 0;
    c.robotPort = server.port();
    c.rxTimeOutInMs = 150;
    ASSERT_EQ(Ethernet_InitEthernetAPI(c), 1);
    ClearWaits();
  }
  void TearDown() override { Ethernet_CloseAPI(); }

  void Fault(const sim::Faults& f) {
    model.With(0, [&](sim::ArmState& s) {
      s.faults = f;
      s.faultSeen = 0;
    });
  }
  std::vector<sim::RequestRecord> Log() const { return model.Log(0); }
  sim::FlashMemory Flash() { return sim::FlashOf(model, 0); }

  sim::ArmModel model;
  sim::UdpArmServer server;
};

}  // namespace fwtest
