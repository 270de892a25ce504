// Whole messages over the exchanges: what the operations call.
#include <armctl/CommandLayer.h>

#include <algorithm>
#include <cstring>

#include "Framing.h"

ARMCTL_NS_BEGIN

int ReceiveMessage(Packet& request, ByteBuffer& message) {
  ByteBuffer response;
  int size = 0;
  int rc = SendGetCommand(request, response, &size);
  if (rc != NO_ERROR_ORVANE) return rc;
  response.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), response.size()));
  // On failure the function has already returned, so message is only replaced once the exchange
  // succeeded.
  message.swap(response);
  return rc;
}

int GetMessage(int command, ByteBuffer& message) {
  Packet request;
  std::memset(&request, 0, sizeof request);
  PrepareGetPacket(request, command);
  return ReceiveMessage(request, message);
}

int SendSetMessage(int command, const ByteBuffer& payload) {
  // The check comes before BuildSetCommand, so an oversized payload never reaches the packet
  // framing.
  if (payload.size() > MAX_MESSAGE_SIZE) return ERROR_INVALID_PARAM;
  std::vector<Packet> packets = BuildSetCommand(command, payload);
  return SendSetCommand(packets);
}

int SendSetHeaderOnly(int command) {
  // The packet list starts empty, so the set exchange sends exactly the one header packet.
  std::vector<Packet> packets;
  PrepareSetPacket(packets, command);
  return SendSetCommand(packets);
}

ARMCTL_NS_END
