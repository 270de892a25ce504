// Request framing shared by both command libraries, and the operation
// helpers built on the exchanges.
#include <armctl/CommandLayer.h>

#include <algorithm>
#include <cstring>

#include "EthernetFraming.h"
#include "Framing.h"

ARMCTL_NS_BEGIN

bool m_APIIsInit = false;
// Both values are set again by APIConstructor at load, so these initialisers only hold before it
// runs.
int m_InitializationResult = 1;

namespace {

// At load: not initialised, and no failure to report yet.
void APIConstructor() __attribute__((constructor));
// The constructor attribute runs this when the library is loaded, before any exported function can
// be called.
void APIConstructor() {
  m_InitializationResult = 1;
  m_APIIsInit = false;
}

}  // namespace

void PrepareGetPacket(Packet& packet, int CommandID) { FillGetRequest(packet, CommandID); }

void PrepareSetPacket(std::vector<Packet>& packetList, int CommandID) {
  Packet packet;
  // Zeroing first leaves the data bytes and every header field not set below at zero. A
  // header-only set is one packet, id 1 of 1, with TotalDataSize 0.
  std::memset(&packet, 0, sizeof packet);
  packet.IdPacket = 1;
  packet.TotalPacketCount = 1;
  packet.IdCommand = static_cast<short>(CommandID);
  packet.TotalDataSize = 0;
  packetList.push_back(packet);
}

std::vector<unsigned char> Merge(int BSize, std::vector<unsigned char> A, const unsigned char* B) {
  // A is taken by value and returned, so a caller that moves into it avoids a copy. A null B or a
  // size of zero or less returns A unchanged.
  if (BSize > 0 && B != nullptr) A.insert(A.end(), B, B + BSize);
  return A;
}

int ReceiveMessage(Packet& request, ByteBuffer& message) {
  ByteBuffer response;
  int size = 0;
  int rc = SendGetCommand(request, response, &size);
  if (rc != NO_ERROR_ORVANE) return rc;
  // Replies arrive in whole packet blocks, so the result is cut to TotalDataSize. For example, a
  // 20-byte reply over a 56-byte packet keeps 20 bytes. A negative size becomes 0, and a size
  // beyond what arrived keeps everything.
  response.resize(std::min<std::size_t>(static_cast<std::size_t>(std::max(size, 0)), response.size()));
  // Swapping only after success leaves the caller's message as it was on any failure.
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
  // Above the limit, TotalDataSize cannot describe the payload, so nothing is built or sent.
  if (payload.size() > MAX_MESSAGE_SIZE) return ERROR_INVALID_PARAM;
  std::vector<Packet> packets = BuildSetCommand(command, payload);
  return SendSetCommand(packets);
}

int SendSetHeaderOnly(int command) {
  std::vector<Packet> packets;
  PrepareSetPacket(packets, command);
  return SendSetCommand(packets);
}

ARMCTL_NS_END
