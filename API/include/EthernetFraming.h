// The Ethernet form of a request, shared by armctl_net's framing and the two
// framing helpers that armwire_net exports: 1456 payload bytes per packet.
#pragma once

#include <cstring>
#include <vector>

#include "CommunicationLayer.h"

// A get request for CommandID: header {1, 1, CommandID, 1}, data bytes 1, 0,
// 0, 0 (only the first travels); the other data bytes are left as they were.
inline void FillGetRequest(Packet& packet, int CommandID) {
  packet.IdCommand = static_cast<short>(CommandID);
  packet.IdPacket = 1;
  packet.TotalDataSize = 1;
  packet.TotalPacketCount = 1;
  packet.Data[0] = 1;
  packet.Data[1] = 0;
  packet.Data[2] = 0;
  packet.Data[3] = 0;
}

// A set message cut into packets numbered from 1, each carrying the whole
// message size; up to 1455 bytes travel in one packet. Empty for a payload
// that TotalDataSize cannot describe (over 32767 bytes).
inline std::vector<Packet> EthernetSetPackets(int commandID, const std::vector<unsigned char>& data) {
  std::vector<Packet> list;
  // TotalDataSize cannot describe a larger message: nothing to send.
  if (data.size() > MAX_MESSAGE_SIZE) return list;
  const int size = static_cast<int>(data.size());

  Packet packet;
  std::memset(&packet, 0, sizeof packet);
  packet.IdCommand = static_cast<short>(commandID);
  packet.TotalDataSize = static_cast<short>(size);

  if (size <= ETH_PACKET_DATA_SIZE - 1) {
    packet.IdPacket = 1;
    packet.TotalPacketCount = 1;
    if (size > 0) std::memcpy(packet.Data, data.data(), static_cast<std::size_t>(size));
    list.push_back(packet);
    return list;
  }

  const int full = size / ETH_PACKET_DATA_SIZE;
  const int last = size % ETH_PACKET_DATA_SIZE;
  const int count = full + (last > 0 ? 1 : 0);
  list.reserve(static_cast<std::size_t>(count));
  packet.TotalPacketCount = static_cast<short>(count);
  for (int i = 0; i < full; ++i) {
    packet.IdPacket = static_cast<short>(i + 1);
    std::memcpy(packet.Data, data.data() + static_cast<std::size_t>(i) * ETH_PACKET_DATA_SIZE, ETH_PACKET_DATA_SIZE);
    list.push_back(packet);
  }
  if (last > 0) {
    packet.IdPacket = static_cast<short>(full + 1);
    std::memset(packet.Data, 0, sizeof packet.Data);
    std::memcpy(packet.Data, data.data() + static_cast<std::size_t>(full) * ETH_PACKET_DATA_SIZE,
                static_cast<std::size_t>(last));
    list.push_back(packet);
  }
  return list;
}
