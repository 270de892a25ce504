// Packets as the tests build them by hand: a single packet (1 of 1) carrying
// the given data bytes, the rest zero, such as a scripted transport hands
// back; the get request every transport sends, and what preparing one must
// make of a packet.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CommunicationLayer.h"

inline Packet MakePacket(short idPacket, short idCommand, short totalDataSize,
                         const std::vector<unsigned char>& data = {}) {
  Packet p;
  std::memset(&p, 0, sizeof p);
  p.IdPacket = idPacket;
  p.TotalPacketCount = 1;
  p.IdCommand = idCommand;
  p.TotalDataSize = totalDataSize;
  if (!data.empty()) std::memcpy(p.Data, data.data(), std::min(data.size(), sizeof p.Data));
  return p;
}

// A get request: one data byte, 1.
inline Packet GetRequest(int command) { return MakePacket(1, static_cast<short>(command), 1, {1}); }

// What PrepareGetPacket (the command layer's, or armwire_net's exported copy)
// must make of a packet whose every byte was `fill`: a get request of
// `command` that sets data bytes 0-3 and no more.
inline void ExpectPreparedGet(const Packet& p, int command, unsigned char fill) {
  EXPECT_EQ(p.IdPacket, 1);
  EXPECT_EQ(p.TotalPacketCount, 1);
  EXPECT_EQ(p.IdCommand, command);
  EXPECT_EQ(p.TotalDataSize, 1);
  EXPECT_EQ(std::vector<unsigned char>(p.Data, p.Data + 5), (std::vector<unsigned char>{1, 0, 0, 0, fill}))
      << "only bytes 0-3 are set";
}
