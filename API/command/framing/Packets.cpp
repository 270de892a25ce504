// Request packets of both wires, and the appending of a reply packet's data.
#include <armctl/CommandLayer.h>

#include <cstring>

#include "EthernetFraming.h"
#include "Framing.h"

ARMCTL_NS_BEGIN

void PrepareGetPacket(Packet& packet, int CommandID) { FillGetRequest(packet, CommandID); }

void PrepareSetPacket(std::vector<Packet>& packetList, int CommandID) {
  Packet packet;
  // The memset clears the data bytes and every header field not set here, so the request is one
  // packet, id 1 of 1, with no data.
  std::memset(&packet, 0, sizeof packet);
  packet.IdPacket = 1;
  packet.TotalPacketCount = 1;
  packet.IdCommand = static_cast<short>(CommandID);
  packet.TotalDataSize = 0;
  packetList.push_back(packet);
}

std::vector<unsigned char> Merge(int BSize, std::vector<unsigned char> A, const unsigned char* B) {
  // Exactly BSize bytes of B are appended. A taken by value lets the caller move the buffer in,
  // and a null B or a size of zero or less returns A unchanged.
  if (BSize > 0 && B != nullptr) A.insert(A.end(), B, B + BSize);
  return A;
}

ARMCTL_NS_END
