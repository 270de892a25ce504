// The real Ethernet libraries against simulated arms on loopback
// (LoopbackArms.h): where the libraries under test lie, a pair of arms to
// serve, and set messages built by hand. FakeNetHarness.h is the other way
// in: the command library against the scripted armwire_net.
#pragma once

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CommunicationLayer.h"
#include "LoopbackArms.h"
#include "TestBytes.h"
#include "TestPackets.h"

namespace nettest {

inline unsigned long Ip(const char* text) { return inet_addr(text); }

// Where the libraries under test lie: beside the test binary. (A bare-name
// dlopen from here would search our RUNPATH, but the sanitizer runtimes
// interpose dlopen and the search then misses it.)
inline std::string OutDir() {
  char path[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string exe(path, n > 0 ? static_cast<std::size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/'));
}
inline std::string LibraryPath(const char* name) { return OutDir() + "/" + name; }

using armtest::LoopbackArms;
using armtest::Pattern;

inline std::vector<sim::ArmModel::ArmSpec> TwoArms() {
  return {{"NET6-0001", "TESTARM-6", 7}, {"NET7-0002", "TESTARM-7", 8}};
}

// The packets of one set message, 1456 data bytes each (the framing's rule).
inline std::vector<Packet> SetMessage(int command, const std::vector<uint8_t>& payload) {
  std::vector<Packet> list;
  const std::size_t size = payload.size();
  const std::size_t n = size <= 1455 ? 1 : (size + ETH_PACKET_DATA_SIZE - 1) / ETH_PACKET_DATA_SIZE;
  for (std::size_t i = 0; i < n; ++i) {
    Packet p{};
    p.IdPacket = static_cast<short>(i + 1);
    p.TotalPacketCount = static_cast<short>(n);
    p.IdCommand = static_cast<short>(command);
    p.TotalDataSize = static_cast<short>(size);
    const std::size_t off = i * ETH_PACKET_DATA_SIZE;
    const std::size_t len = std::min<std::size_t>(ETH_PACKET_DATA_SIZE, size - off);
    if (len) std::memcpy(p.Data, payload.data() + off, len);
    list.push_back(p);
  }
  return list;
}

}  // namespace nettest
