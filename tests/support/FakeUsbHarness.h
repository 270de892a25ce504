// Unit tests of armctl_usb's own code (linked in statically) against the
// scripted armwire_usb of FakeUsbWire.cpp. Every test runs in its own
// process, so the module state starts fresh; the exchange lock is the
// process's own (support/LockSandbox.cpp), so tests run side by side.
#pragma once

#include <armctl/CommandLayer.h>
#include <armctl/armctl_usb.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ExchangeLock.h"
#include "FakeUsbWire.h"
#include "Framing.h"
#include "LockProbe.h"
#include "TestPackets.h"
#include "TransportBinding.h"

namespace usbtest {

inline std::string FakePath(const char* variant) {
  return std::string(FAKE_USB_DIR) + "/" + variant + "/armwire_usb.so";
}

// The state of the scripted transport that armctl_usb loaded, or null.
inline FakeUsbWire* LoadedFake() {
  if (commLayer_Handle == nullptr) return nullptr;
  auto state = reinterpret_cast<FakeUsbWire* (*)()>(dlsym(commLayer_Handle, "FakeUsbWire_State"));
  return state ? state() : nullptr;
}

// Every data byte of the reply is fill.
inline Packet Reply(short idPacket, short command, short totalDataSize, unsigned char fill = 0) {
  Packet p = MakePacket(idPacket, command, totalDataSize);
  std::memset(p.Data, fill, PACKET_DATA_SIZE);
  return p;
}

class UsbTest : public ::testing::Test {
 protected:
  // The process's own lock (never the host's), made anew for each test.
  void SetUp() override {
    sem_unlink(LockName().c_str());
    unlink(CompanionPath().c_str());
  }
  void TearDown() override {
    CloseAPI();
    // -1: never made, as when nothing was initialised.
    const int count = SemaphoreCount();
    if (count != -1) {
      EXPECT_EQ(count, 1) << "the lock is free after the test";
    }
  }

  // Initialises against a fake variant; its state, or null when not loaded.
  FakeUsbWire* Start(const char* variant = "full", int expect = NO_ERROR_ORVANE) {
    static std::string path;
    path = FakePath(variant);
    gTransportLibraryName = path.c_str();
    EXPECT_EQ(InitAPI(), expect);
    return LoadedFake();
  }
};

}  // namespace usbtest
