// The command layer's request framing, exported under its C++ names for
// applications that build requests themselves (ArmwireNet.h).
#include "ArmwireNet.h"
#include "EthernetFraming.h"
#include "PacketSplit.h"

ARMCTL_EXPORT void Ethernet_Communication_PrepareGetPacket(Packet& packet, int CommandID) {
  FillGetRequest(packet, CommandID);
}

ARMCTL_EXPORT std::vector<Packet> Ethernet_Communication_BuildSetCommand(int commandID,
                                                                         std::vector<unsigned char> data) {
  return SplitMessage(commandID, data, ETH_PACKET_DATA_SIZE, true);
}
