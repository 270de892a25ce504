// Cutting a set message into packets: one rule for both packet sizes (1456
// data bytes over Ethernet, 56 over USB).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "CommunicationLayer.h"

// The message cut into packets of packetData bytes (at most 1456), numbered
// from 1, each carrying the packet count and the whole message size; the last
// one is zero-padded. Empty for a message that TotalDataSize cannot describe
// (over 32767 bytes). An empty message is one header-only packet when
// emptyAsOnePacket (Ethernet), otherwise no packet at all (USB).
inline std::vector<Packet> SplitMessage(int commandID, const std::vector<unsigned char>& data, int packetData,
                                        bool emptyAsOnePacket) {
  std::vector<Packet> list;
  if (data.size() > MAX_MESSAGE_SIZE || packetData <= 0 || packetData > ETH_PACKET_DATA_SIZE) return list;
  const std::size_t size = data.size();
  const std::size_t chunk = static_cast<std::size_t>(packetData);
  std::size_t count = (size + chunk - 1) / chunk;
  if (count == 0 && emptyAsOnePacket) count = 1;
  list.reserve(count);

  Packet packet;
  std::memset(&packet, 0, sizeof packet);
  packet.TotalPacketCount = static_cast<short>(count);
  packet.IdCommand = static_cast<short>(commandID);
  packet.TotalDataSize = static_cast<short>(size);
  for (std::size_t k = 0; k < count; ++k) {
    packet.IdPacket = static_cast<short>(k + 1);
    // Bytes past the packet size are never written, so they stay zero.
    const std::size_t begin = k * chunk;
    const std::size_t n = std::min(chunk, size - begin);
    if (n > 0) std::memcpy(packet.Data, data.data() + begin, n);
    if (n < chunk) std::memset(packet.Data + n, 0, chunk - n);
    list.push_back(packet);
  }
  return list;
}
