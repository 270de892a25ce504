// The framing seam: every operation of the catalogue reaches the transport
// through these functions. The shared ones live in command/framing/
// (InitState.cpp, Packets.cpp, Messages.cpp); the exchanges themselves
// (SendGetCommand, SendSetCommand, BuildSetCommand) and Wire() are defined per
// command library, in its Framing.cpp, since Ethernet and USB frame
// differently.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "ApiNames.h"
#include "Codec.h"
#include "CommunicationLayer.h"
#include "ReplyStatus.h"
#include "WireFormat.h"

ARMCTL_NS_BEGIN

// The layouts of this library's wire (defined with its framing).
const WireFormat& Wire();

// Module state of the command library: the initialised flag and the
// initialisation result (2012 once the exchange lock could not be opened).
// Set at load by APIConstructor (InitState.cpp), then by the lifecycle.
extern bool m_APIIsInit;
extern int m_InitializationResult;

// Request framing.
void PrepareGetPacket(Packet& packet, int CommandID);
void PrepareSetPacket(std::vector<Packet>& packetList, int CommandID);
std::vector<Packet> BuildSetCommand(int commandID, std::vector<unsigned char> data);
std::vector<unsigned char> Merge(int BSize, std::vector<unsigned char> A, const unsigned char* B);

// The exchanges. On success Response holds the reply in whole packet blocks;
// when messageSize is given it receives the reply's TotalDataSize, the number
// of leading bytes of Response that are the message.
int SendGetCommand(Packet& OutPaquet, std::vector<unsigned char>& Response, int* messageSize = nullptr);
int SendSetCommand(std::vector<Packet>& listPacket);

// The reassembly loop of a get, the same over both wires: transfer(request,
// reply) exchanges one packet and answers 1, 1021 or 1015; each reply's
// status is tested, its packetData data bytes appended to Response and the
// request turned to the next packet, until the message's TotalDataSize bytes
// have come. echoSize: the request also carries the reply's TotalDataSize
// (USB). A message never exceeds 32767 bytes, so the loop ends within that
// many bytes' worth of packets; a negative size, never reached, is a failed
// exchange (1015).
template <class Transfer>
int CollectReply(Packet& OutPaquet, std::vector<unsigned char>& Response, int* messageSize, int packetData,
                 bool echoSize, Transfer transfer) {
  std::size_t received = 0;
  for (;;) {
    Packet reply;
    int result = transfer(OutPaquet, reply);
    if (result == NO_ERROR_ORVANE) result = ReplyStatus(reply, reply.IdPacket == 1);
    if (result != NO_ERROR_ORVANE) return result;
    if (reply.TotalDataSize < 0) return ERROR_NO_DEVICE_FOUND;
    Response = Merge(packetData, std::move(Response), reply.Data);
    received += static_cast<std::size_t>(packetData);
    OutPaquet.IdPacket = static_cast<short>(reply.IdPacket + 1);
    if (echoSize) OutPaquet.TotalDataSize = reply.TotalDataSize;
    if (received >= static_cast<std::size_t>(reply.TotalDataSize)) {
      if (messageSize != nullptr) *messageSize = reply.TotalDataSize;
      return NO_ERROR_ORVANE;
    }
  }
}

// A transport's failing status as the framing reports it: 1021 passed on,
// anything else 1015.
inline int TransportFailure(int status) {
  return status == ERROR_FUNCTION_NOT_ACCESSIBLE ? ERROR_FUNCTION_NOT_ACCESSIBLE : ERROR_NO_DEVICE_FOUND;
}

// One packet through the transport's SendPacket entry point: 1, or its
// failure as TransportFailure reports it.
template <class SendPacket>
int TransferPacket(SendPacket* sendPacket, Packet& request, Packet& reply) {
  std::memset(&reply, 0, sizeof reply);
  int status = NO_ERROR_ORVANE;
  sendPacket(request, reply, status);
  return status == NO_ERROR_ORVANE ? NO_ERROR_ORVANE : TransportFailure(status);
}

// Operation helpers built on the above.
// A get exchange whose result, on success, is cut to the message itself, so
// bounded decoders see only bytes the arm actually sent.
int ReceiveMessage(Packet& request, ByteBuffer& message);
// PrepareGetPacket(command) + ReceiveMessage.
int GetMessage(int command, ByteBuffer& message);
// Encoded payload -> packets -> set exchange. A payload that TotalDataSize
// cannot describe (over 32767 bytes) answers 2100 and nothing is sent.
int SendSetMessage(int command, const ByteBuffer& payload);
// A header-only set request (PrepareSetPacket + SendSetCommand).
int SendSetHeaderOnly(int command);

ARMCTL_NS_END
