// Get and set exchanges over armwire_usb: 56 payload bytes per packet, every
// packet sent and its reply tested here, each whole exchange under the
// system-wide lock.
#include "Framing.h"

#include <armctl/CommandLayer.h>

#include <cstring>

#include "CommandIds.h"
#include "ExchangeLock.h"
#include "PacketSplit.h"
#include "ReplyStatus.h"
#include "TransportBinding.h"

namespace {

int Transfer(Packet& request, Packet& reply) { return TransferPacket(fptrSendPacket, request, reply); }

}  // namespace

std::vector<Packet> BuildSetCommand(int commandID, std::vector<unsigned char> data) {
  // An empty message sends nothing: SendSetCommand answers 1 for it.
  return SplitMessage(commandID, data, PACKET_DATA_SIZE, false);
}

int SendSetCommand(std::vector<Packet>& listPacket) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  if (!TakeExchangeLock()) return ERROR_SEMAPHORE_FAILED;
  int result = NO_ERROR_ORVANE;
  for (std::size_t k = 0; k < listPacket.size() && result == NO_ERROR_ORVANE; ++k) {
    Packet& packet = listPacket[k];
    // Only the first 56 data bytes travel; keep the rest of a header-only
    // request from carrying anything.
    if (packet.TotalDataSize == 0) std::memset(packet.Data, 0, PACKET_DATA_SIZE);
    Packet reply;
    result = Transfer(packet, reply);
    if (result == NO_ERROR_ORVANE) result = ReplyStatus(reply, k == 0);
  }
  ReleaseExchangeLock();
  return result;
}

int SendGetCommand(Packet& OutPaquet, std::vector<unsigned char>& Response, int* messageSize) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  if (!TakeExchangeLock()) return ERROR_SEMAPHORE_FAILED;
  const int result = CollectReply(OutPaquet, Response, messageSize, PACKET_DATA_SIZE, true, Transfer);
  ReleaseExchangeLock();
  return result;
}

const WireFormat& Wire() { return kUsbWire; }
