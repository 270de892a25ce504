// armctl_net's own code against the scripted armwire_net (FakeNetWire.h),
// loaded as the real one is: the fake's path and state, the loopback
// configuration it is started with, and FakeNetTest, the fixture of every
// test that starts from an initialised library. LoopbackNetHarness.h is the
// other way in: the real libraries against simulated arms on loopback.
#pragma once

#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FakeNetWire.h"
#include "TestPackets.h"
#include "TransportBinding.h"

inline std::string FakePath(const std::string& variant) {
  return std::string(FAKE_NET_DIR) + "/" + variant + "/armwire_net.so";
}

// The loaded fake's state, or null when none is loaded. Looked up through the
// command library's handle: a lookup through RTLD_DEFAULT would tie the fake
// to this binary and keep it loaded past a close.
inline FakeWire* Fake() {
  if (Ethernet::handle == nullptr) return nullptr;
  auto state = reinterpret_cast<FakeWire* (*)()>(dlsym(Ethernet::handle, "FakeWire_State"));
  return state != nullptr ? state() : nullptr;
}

// Addresses on loopback only; the fake opens no socket anyway.
inline EthernetCommConfig LoopbackConfig() {
  EthernetCommConfig c = {};
  c.localIpAddress = inet_addr("127.0.0.1");
  c.subnetMask = inet_addr("255.0.0.0");
  c.robotIpAddress = inet_addr("127.0.0.2");
  c.localCmdport = 40001;
  c.localBcastPort = 40002;
  c.robotPort = 40003;
  c.rxTimeOutInMs = 50;
  return c;
}

// Makes the command library load this variant of the fake.
inline void UseFake(const std::string& variant) {
  static std::string path;
  path = FakePath(variant);
  Ethernet::gTransportLibraryName = path.c_str();
}

inline int InitWithFake(const std::string& variant = "full") {
  UseFake(variant);
  EthernetCommConfig c = LoopbackConfig();
  return Ethernet_InitEthernetAPI(c);
}

// The complete fake, started before each test and closed after it. Every test
// runs in its own process, so the library's state starts fresh.
class FakeNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
    fake = Fake();
    ASSERT_NE(fake, nullptr);
  }
  void TearDown() override { Ethernet_CloseAPI(); }

  // Scripts the answer to the next unicast get exchange.
  void Reply(const Packet& p, int status = NO_ERROR_ORVANE) { fake->replies.push_back({p, status}); }

  FakeWire* fake = nullptr;
};
