// Get and set exchanges over armwire_net: 1456 payload bytes per packet, a
// get one packet at a time, a set handed over as one packet list.
#include <cstring>

#include "CommandIds.h"
#include "CommandLayer.h"
#include "Framing.h"
#include "NetBinding.h"

API_NS_BEGIN

std::vector<Packet> BuildSetCommand(int commandID, std::vector<unsigned char> data) {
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

    // The sign test comes first: a reply with bits 15 and 14 set is refused.
    if (reply.IdCommand < 0) return reply.IdPacket == 1 ? DYRA_NACK_FIRST : DYRA_NACK_NORMAL;
    if (reply.IdCommand & DYRA_FAIL_BIT_VALUE) return DYRA_COMM_FAILED;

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

API_NS_END
