// The status an arm's reply carries in its IdCommand: one rule for every
// place that reads it (both command libraries' framing and armwire_net's
// packet list).
#pragma once

#include "CommunicationLayer.h"
#include "armctl/CommandLayer.h"

// Reply status bits of IdCommand. Bit 15 is tested as a negative IdCommand,
// and before bit 14: a reply with both set is a refusal.
constexpr int DYRA_NACK_BIT_VALUE = 0x8000;
constexpr int DYRA_FAIL_BIT_VALUE = 0x4000;

// 2003 for a refused first packet, 2005 for a refused later one, 2004 for a
// failed one, 1 otherwise. Which packet counts as the first is the caller's
// to say: a set goes by list position, a get by the reply's IdPacket.
inline int ReplyStatus(const Packet& reply, bool first) {
  if (reply.IdCommand < 0) return first ? DYRA_NACK_FIRST : DYRA_NACK_NORMAL;
  if (reply.IdCommand & DYRA_FAIL_BIT_VALUE) return DYRA_COMM_FAILED;
  return NO_ERROR_ORVANE;
}

// Which reply belongs to a request, for the transports that skip stale or
// duplicated packets while they wait.
//
// The reply IdPacket a request calls for, or 0 when its number is not
// predictable. A first packet is answered by reply packet 1 and a later pass
// of a get (IdPacket beyond the request's own count) by the packet it asks
// for; how an arm numbers its answers to packets 2.. of a set is not known,
// so those are not checked.
inline short ExpectedReplyNumber(const Packet& request) {
  if (request.IdPacket == 1 || request.IdPacket > request.TotalPacketCount) return request.IdPacket;
  return 0;
}

// A refusal, failure or NACK is taken whatever number it carries: bare
// status replies need not be numbered, and a stale one can only turn the
// exchange into a failure, never into a success.
inline bool CarriesStatus(const Packet& reply) {
  return reply.IdCommand < 0 || (reply.IdCommand & DYRA_FAIL_BIT_VALUE) != 0 || reply.IdCommand == ERROR_NACK_RECEIVED;
}
