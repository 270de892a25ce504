// Get and set exchanges over armwire_usb: 56 payload bytes per packet, every
// packet sent and its reply tested here, each whole exchange under the
// system-wide lock.
#include <cstring>

#include "CommandIds.h"
#include "CommandLayer.h"
#include "Framing.h"
#include "UsbBinding.h"

namespace {

// The reply's status bits. Which packet counts as the first differs: a set
// goes by list position, a get by the reply's IdPacket. The sign test comes
// first: a reply with bits 15 and 14 set is refused.
int StatusBits(const Packet& reply, bool first) {
  if (reply.IdCommand < 0) return first ? DYRA_NACK_FIRST : DYRA_NACK_NORMAL;
  if (reply.IdCommand & DYRA_FAIL_BIT_VALUE) return DYRA_COMM_FAILED;
  return NO_ERROR_ORVANE;
}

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
  std::vector<Packet> list;
  // TotalDataSize cannot describe a larger message: nothing to send.
  if (data.size() > MAX_MESSAGE_SIZE) return list;
  const int size = static_cast<int>(data.size());
  const int full = size / PACKET_DATA_SIZE;
  const int last = size - PACKET_DATA_SIZE * full;
  const int count = full + (last > 0 ? 1 : 0);
  list.reserve(static_cast<std::size_t>(count));

  Packet packet;
  std::memset(&packet, 0, sizeof packet);
  packet.TotalPacketCount = static_cast<short>(count);
  packet.IdCommand = static_cast<short>(commandID);
  packet.TotalDataSize = static_cast<short>(size);
  for (int i = 0; i < full; ++i) {
    packet.IdPacket = static_cast<short>(i + 1);
    std::memcpy(packet.Data, data.data() + static_cast<std::size_t>(i) * PACKET_DATA_SIZE, PACKET_DATA_SIZE);
    list.push_back(packet);
  }
  if (last > 0) {
    packet.IdPacket = static_cast<short>(full + 1);
    std::memset(packet.Data, 0, PACKET_DATA_SIZE);
    std::memcpy(packet.Data, data.data() + static_cast<std::size_t>(full) * PACKET_DATA_SIZE,
                static_cast<std::size_t>(last));
    list.push_back(packet);
  }
  return list;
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
    if (result == NO_ERROR_ORVANE) result = StatusBits(reply, k == 0);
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
    if (result == NO_ERROR_ORVANE) result = StatusBits(reply, reply.IdPacket == 1);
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
