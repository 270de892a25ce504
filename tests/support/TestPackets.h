// Packets as the tests build them by hand: a single packet (1 of 1) carrying
// the given data bytes, the rest zero, such as a scripted transport hands
// back; and the get request every transport sends.
#pragma once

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
