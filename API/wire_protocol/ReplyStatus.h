// The status an arm's reply carries in its IdCommand: one rule for every
// place that reads it (both command libraries' framing and armwire_net's
// packet list). Beside it, the rule that tells which reply belongs to a
// request, for both transports: it differs between the wires in one point,
// IdCommand 9999 (ReplyWire).
#pragma once

#include <armctl/CommandLayer.h>

#include "CommunicationLayer.h"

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

// Which reply belongs to a request, for the transports: a reply that does
// not is skipped (a duplicate, a straggler, another request's) and the wait
// goes on within the same time-out.

// The wire a reply came over, for what IdCommand 9999 means. An Ethernet arm
// refuses with 9999, naming no command, so there it answers whatever request
// is waiting, as a refusal (armwire_net reports it as 9999, never as
// success). USB gives 9999 no meaning: such a packet is some other command's
// reply and answers no request, or its data would pass for the reply's.
enum class ReplyWire { Ethernet, Usb };

inline bool IsEthernetNack(const Packet& reply, ReplyWire wire) {
  return wire == ReplyWire::Ethernet && reply.IdCommand == ERROR_NACK_RECEIVED;
}

// The arm answers with the request's IdCommand, with the status bits set as
// the case may be; a refusal or failure carries the command too, so it is
// matched like any reply. Compared as unsigned 16-bit values, so the sign of
// a refusal does not spill into the command bits; a request never carries
// status bits.
constexpr unsigned kCommandBits = 0x3FFF;
inline bool AnswersCommand(const Packet& reply, const Packet& request, ReplyWire wire) {
  const unsigned id = static_cast<unsigned short>(reply.IdCommand);
  return ((id ^ static_cast<unsigned short>(request.IdCommand)) & kCommandBits) == 0 || IsEthernetNack(reply, wire);
}

// A refusal, failure or (over Ethernet) 9999 is taken whatever packet number
// it carries: bare status replies need not be numbered, and one of the same
// command can only turn the exchange into a failure, never into a success.
// Nor is the data of such a reply a record (an identity, say).
inline bool CarriesStatus(const Packet& reply, ReplyWire wire) {
  return reply.IdCommand < 0 || (reply.IdCommand & DYRA_FAIL_BIT_VALUE) != 0 || IsEthernetNack(reply, wire);
}

// Whether the request is packet 2.. of a set: the only requests whose
// answer depends on what is known of the arm.
inline bool IsLaterSetPacket(const Packet& request) {
  return request.IdPacket >= 2 && request.IdPacket <= request.TotalPacketCount;
}

// Whether a reply of the request's command also answers its packet, by
// IdPacket. A first packet is answered by reply packet 1, a later pass of a
// get (IdPacket beyond the request's own count) by the packet it asks for.
// How an arm numbers its acknowledgements of packets 2..N of a set is not
// laid down, so it is learnt: numbersAcks says whether this arm has been seen
// numbering them (the caller keeps it per arm), and is set here when a reply
// shows it: an acknowledgement of packet k numbered k, or one numbered
// another packet of the set's 2..N (a stale one, skipped). From then on packet
// k takes only k. An arm that numbers them all 1 never shows it, and its
// acknowledgements are taken unchecked, as ever.
inline bool AnswersPacket(const Packet& reply, const Packet& request, bool& numbersAcks, ReplyWire wire) {
  const short k = request.IdPacket;
  const bool laterSetPacket = IsLaterSetPacket(request);
  if (reply.IdPacket == k) {
    if (laterSetPacket && !CarriesStatus(reply, wire)) numbersAcks = true;
    return true;
  }
  if (CarriesStatus(reply, wire) || k < 1) return true;  // k < 1: no number to expect
  if (!laterSetPacket) return false;
  if (reply.IdPacket >= 2 && reply.IdPacket <= request.TotalPacketCount) numbersAcks = true;
  return !numbersAcks;
}

// The arms a transport has seen numbering their set acknowledgements, by its
// own key (an address, a bus position), until it forgets them all. A fixed
// handful without allocation: an arm beyond them is not remembered, and its
// acknowledgements are taken unchecked, as for an arm not yet seen.
template <typename Key>
class AckNumbering {
 public:
  bool Knows(Key arm) const {
    for (int i = 0; i < count_; ++i)
      if (arms_[i] == arm) return true;
    return false;
  }
  void Learn(Key arm) {
    if (!Knows(arm) && count_ < kArms) arms_[count_++] = arm;
  }
  void Forget() { count_ = 0; }

 private:
  static constexpr int kArms = 64;
  Key arms_[kArms] = {};
  int count_ = 0;
};
