// The Ethernet form of a get request, shared by armctl_net's framing and the
// framing helper that armwire_net exports.
#pragma once

#include <cstring>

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
