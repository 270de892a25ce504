// A record's exchange, the one way the catalogue spells it. Getters: one get
// exchange, then the reply decoded from its start into the caller's record.
// Setters: the record serialized into a fresh payload, then one set message.
#pragma once

#include <armctl/CommandLayer.h>

#include "Framing.h"

ARMCTL_NS_BEGIN

namespace detail {

// The second half of ReadRecord: the exchange's code rc when it failed;
// otherwise the reply decoded from its start into out, 2100 when the decoder
// refuses it.
template <class T, class Decode>
int DecodeReply(int rc, const ByteBuffer& message, T& out, Decode& decode) {
  if (rc != NO_ERROR_ORVANE) return rc;
  int index = 0;
  if (decode(index, message, out) != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  return rc;
}

}  // namespace detail

// decode(int& index, const ByteBuffer& message, T& out) runs only after the
// exchange answered 1 (so a joint count it asks for is asked at decode time).
// The exchange's failure code passes through; a reply the decoder refuses
// answers 2100, and out stays as the caller passed it.
template <class T, class Decode>
int ReadRecord(int command, T& out, Decode decode) {
  ByteBuffer message;
  const int rc = GetMessage(command, message);
  return detail::DecodeReply(rc, message, out, decode);
}

// The same for a request that carries data of its own (prepared by the caller).
template <class T, class Decode>
int ReadRecord(Packet& request, T& out, Decode decode) {
  ByteBuffer message;
  const int rc = ReceiveMessage(request, message);
  return detail::DecodeReply(rc, message, out, decode);
}

// serialize(int& index, ByteBuffer& payload, args...) appends the record; the
// set message answers.
template <class Serialize, class... Args>
int SendRecord(int command, Serialize serialize, const Args&... args) {
  ByteBuffer payload;
  int index = 0;
  serialize(index, payload, args...);
  return SendSetMessage(command, payload);
}

ARMCTL_NS_END
