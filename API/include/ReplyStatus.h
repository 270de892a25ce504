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
