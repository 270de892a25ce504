// Get and set exchanges over armwire_net: 1456 payload bytes per packet, a
// get one packet at a time, a set handed over as one packet list.
#include <cstring>

#include "CommandIds.h"
#include "CommandLayer.h"
#include "Framing.h"
#include "NetBinding.h"
#include "PacketSplit.h"
#include "ReplyStatus.h"

API_NS_BEGIN

std::vector<Packet> BuildSetCommand(int commandID, std::vector<unsigned char> data) {
  // A header-only packet carries an empty message.
  return SplitMessage(commandID, data, ETH_PACKET_DATA_SIZE, true);
}

int SendGetCommand(Packet& OutPaquet, std::vector<unsigned char>& Response, int* messageSize) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;

  std::size_t received = 0;
  for (;;) {
    Packet reply;
    std::memset(&reply, 0, sizeof reply);
    int status = NO_ERROR_ORVANE;
    fptrSendPacket(OutPaquet, reply, status);
    if (status == ERROR_FUNCTION_NOT_ACCESSIBLE) return ERROR_FUNCTION_NOT_ACCESSIBLE;
    if (status != NO_ERROR_ORVANE) return ERROR_NO_DEVICE_FOUND;

    const int replyStatus = ReplyStatus(reply, reply.IdPacket == 1);
    if (replyStatus != NO_ERROR_ORVANE) return replyStatus;

    // A message never exceeds 32767 bytes: a negative size would never be
    // reached, so it is a failed exchange rather than an endless one.
    if (reply.TotalDataSize < 0) return ERROR_NO_DEVICE_FOUND;

    Response = Merge(ETH_PACKET_DATA_SIZE, std::move(Response), reply.Data);
    received += ETH_PACKET_DATA_SIZE;
    OutPaquet.IdPacket = static_cast<short>(reply.IdPacket + 1);

    if (received >= static_cast<std::size_t>(reply.TotalDataSize)) {
      if (messageSize != nullptr) *messageSize = reply.TotalDataSize;
      return NO_ERROR_ORVANE;
    }
  }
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

API_NS_END
