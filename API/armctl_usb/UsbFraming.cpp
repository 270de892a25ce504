// Get and set exchanges over armwire_usb: 56 payload bytes per packet, every
// packet sent and its reply tested here, each whole exchange under the
// system-wide lock.
#include <cstring>

#include "CommandIds.h"
#include "CommandLayer.h"
#include "Framing.h"
#include "PacketSplit.h"
#include "ReplyStatus.h"
#include "UsbBinding.h"

namespace {

// One packet exchange through armwire_usb: its failure as the framing
// reports it (1021 passed on, anything else 1015), or 1.
int Transfer(Packet& request, Packet& reply) {
  std::memset(&reply, 0, sizeof reply);
  int status = NO_ERROR_ORVANE;
  fptrSendPacket(request, reply, status);
  if (status == NO_ERROR_ORVANE) return NO_ERROR_ORVANE;
  return status == ERROR_FUNCTION_NOT_ACCESSIBLE ? ERROR_FUNCTION_NOT_ACCESSIBLE : ERROR_NO_DEVICE_FOUND;
}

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
  int result = NO_ERROR_ORVANE;
  std::size_t received = 0;
  for (;;) {
    Packet reply;
    result = Transfer(OutPaquet, reply);
    if (result == NO_ERROR_ORVANE) result = ReplyStatus(reply, reply.IdPacket == 1);
    if (result != NO_ERROR_ORVANE) break;
    // A message never exceeds 32767 bytes: a negative size would never be
    // reached, so it is a failed exchange rather than an endless one.
    if (reply.TotalDataSize < 0) {
      result = ERROR_NO_DEVICE_FOUND;
      break;
    }
    Response = Merge(PACKET_DATA_SIZE, std::move(Response), reply.Data);
    received += PACKET_DATA_SIZE;
    OutPaquet.IdPacket = static_cast<short>(reply.IdPacket + 1);
    OutPaquet.TotalDataSize = reply.TotalDataSize;
    if (received >= static_cast<std::size_t>(reply.TotalDataSize)) {
      if (messageSize != nullptr) *messageSize = reply.TotalDataSize;
      break;
    }
  }
  ReleaseExchangeLock();
  return result;
}

// Six actuators unless armwire_usb, while initialised, reports a
// seven-actuator arm as the active device: a failed lookup (or a record it
// did not fill) never selects the larger layout.
int QueryActiveDevice(OrvaneDevice& device) {
  // The transport stays loaded after a close; its device is not asked then.
  if (!m_APIIsInit || fptrGetActiveDevice == nullptr) return ERROR_API_NOT_INITIALIZED;
  return fptrGetActiveDevice(device);
}

const WireFormat& Wire() { return kUsbWire; }
