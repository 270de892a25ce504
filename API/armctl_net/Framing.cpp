// Get and set exchanges over armwire_net: 1456 payload bytes per packet, a
// get one packet at a time, a set handed over as one packet list.
#include "Framing.h"

#include <armctl/CommandLayer.h>

#include "CommandIds.h"
#include "PacketSplit.h"
#include "TransportBinding.h"

ARMCTL_NS_BEGIN

std::vector<Packet> BuildSetCommand(int commandID, std::vector<unsigned char> data) {
  // A header-only packet carries an empty message.
  return SplitMessage(commandID, data, ETH_PACKET_DATA_SIZE, true);
}

int SendGetCommand(Packet& OutPaquet, std::vector<unsigned char>& Response, int* messageSize) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  return CollectReply(OutPaquet, Response, messageSize, ETH_PACKET_DATA_SIZE, false,
                      [](Packet& request, Packet& reply) { return TransferPacket(fptrSendPacket, request, reply); });
}

int SendSetCommand(std::vector<Packet>& listPacket) {
  // An empty list is what BuildSetCommand makes of a payload it refuses.
  if (listPacket.empty()) return ERROR_INVALID_PARAM;
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  int status = 0;
  int code = fptrSendPacketList(listPacket, status);
  return code != NO_ERROR_ORVANE ? code : status;
}

const WireFormat& Wire() { return kEthernetWire; }

ARMCTL_NS_END
