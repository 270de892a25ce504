// The unicast exchange with the selected arm: one request datagram, the reply
// that answers it, the late reply of a failed exchange; a single packet and a
// packet list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "ArmwireNet.h"
#include "NetModule.h"
#include "ReplyStatus.h"

namespace Ethernet {
namespace Communication {
namespace {

// A reply outstanding on SendSocket: the last exchange with the arm at
// gStragglerFrom ended in a time-out, so its reply may still come. Guarded by
// the two exchange locks.
bool gReplyOutstanding = false;
in_addr_t gStragglerFrom = 0;
std::chrono::steady_clock::time_point gStragglerDeadline{};

// Waits, at most until one receive time-out after the failed exchange ended,
// for the reply it missed, and throws it away: a reply in flight would
// otherwise land during the next exchange and be taken as its answer. The
// first datagram from the arm ends the wait, so neither a straggler that
// came nor a flooding arm holds the caller longer; datagrams of other senders
// are dropped on the way. Costs nothing after a successful exchange.
void AwaitStraggler() {
  if (!gReplyOutstanding) return;
  gReplyOutstanding = false;
  // Another arm was selected since: the old one's replies are dropped by
  // sender anyway.
  if (AddrSendTo.sin_addr.s_addr != gStragglerFrom) return;
  unsigned char buffer[ETH_PACKET_SIZE];
  for (;;) {
    sockaddr_in from{};
    const long n = ReceiveUntil(SendSocket, buffer, from, gStragglerDeadline);
    if (n < 0) return;
    if (from.sin_family == AF_INET && from.sin_addr.s_addr == gStragglerFrom) return;
  }
}

void NoteMissedReply() {
  gReplyOutstanding = true;
  gStragglerFrom = AddrSendTo.sin_addr.s_addr;
  gStragglerDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOutMs());
}

// The arms (by address) seen numbering their set acknowledgements
// (AnswersPacket), since the last initialisation. Guarded by the two exchange
// locks; looked at only for packets 2.. of a set.
AckNumbering<in_addr_t> gNumberingArms;

// The unicast exchange, without locks of its own.
//
// A reply must come from the arm the request went to (ports are not
// compared), hold at least a whole header and answer the request's command
// (AnswersCommand); a get reply (WholeShare) must also carry every data byte
// its header claims, or its missing bytes would pass as zeros; a numbered
// reply must answer the packet asked for (AnswersPacket: a duplicate or a
// stale packet does not). Anything else is dropped and the wait goes on,
// within the one time-out.
//
// Whatever already waits is drained first, and after a time-out the next
// exchange first waits for the missing reply (AwaitStraggler), so that a
// late reply of the same command does not answer the next request either.
// A copy of a reply to the same command, later than that, can still be taken
// for the next identical request: the replies carry no request number.
Packet Exchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check, Numbered numbered) {
  result = NO_ERROR_ORVANE;
  AwaitStraggler();
  DrainSocket(SendSocket);
  const in_addr_t arm = AddrSendTo.sin_addr.s_addr;
  bool numbersAcks = numbered == Numbered::Yes && IsLaterSetPacket(packetOut) && gNumberingArms.Knows(arm);
  const std::size_t length = PACKET_HEADER_SIZE + DatagramDataBytes(packetOut);
  const ssize_t sent =
      sendto(SendSocket, &packetOut, length, 0, reinterpret_cast<const sockaddr*>(&AddrSendTo), sizeof AddrSendTo);
  if (sent < 0) {
    std::printf("Packet sendto failed with error \n");
    result = ERROR_WRITE_METHOD;
    return packetIn;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOutMs());
  unsigned char buffer[ETH_PACKET_SIZE];
  long n;
  for (bool first = true;; first = false) {
    sockaddr_in from{};
    if (first) {
      // The common case in one call: the socket's own receive time-out is
      // the whole time-out. Only after a dropped datagram is the rest of it
      // waited for by deadline.
      std::memset(buffer, 0, sizeof buffer);
      socklen_t len = sizeof from;
      n = recvfrom(SendSocket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0 && errno == EINTR) n = ReceiveUntil(SendSocket, buffer, from, deadline);
    } else {
      n = ReceiveUntil(SendSocket, buffer, from, deadline);
    }
    if (n < 0) break;
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != arm) continue;
    if (n < PACKET_HEADER_SIZE) continue;
    Packet header;
    std::memcpy(&header, buffer, PACKET_HEADER_SIZE);
    if (!AnswersCommand(header, packetOut, ReplyWire::Ethernet)) continue;
    if (check == ReplyCheck::WholeShare && n - PACKET_HEADER_SIZE < ClaimedDataBytes(header)) continue;
    if (numbered == Numbered::Yes && !AnswersPacket(header, packetOut, numbersAcks, ReplyWire::Ethernet)) continue;
    break;
  }
  // Kept whatever the outcome: a skipped stale acknowledgement shows it too.
  if (numbersAcks) gNumberingArms.Learn(arm);
  if (n < 0) {
    NoteMissedReply();
    result = ERROR_COMM_TIMEOUT;
    return packetIn;
  }
  ToPacket(buffer, packetIn);
  result = packetIn.IdCommand == ERROR_NACK_RECEIVED ? ERROR_NACK_RECEIVED : NO_ERROR_ORVANE;
  return packetIn;
}

}  // namespace

Packet SendPacketInternal(int /*ID*/, Packet& packetOut, Packet& packetIn, int& result) {
  return Exchange(packetOut, packetIn, result, ReplyCheck::HeaderOnly, Numbered::Yes);
}

void LockedExchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check, Numbered numbered) {
  std::lock_guard<std::mutex> comm(gCommInProgressMutex);
  std::lock_guard<std::mutex> data(gDataInProgressMutex);
  Exchange(packetOut, packetIn, result, check, numbered);
}

void ForgetExchangeHistory() {
  gReplyOutstanding = false;
  gNumberingArms.Forget();
}

}  // namespace Communication
}  // namespace Ethernet

using namespace Ethernet::Communication;

extern "C" ARMCTL_EXPORT Packet Ethernet_Communication_SendPacket(Packet& packetOut, Packet& packetIn, int& result) {
  result = NO_ERROR_ORVANE;
  if (!m_CommunicationInitialized) {
    result = ERROR_NOT_INITIALIZED;
    return packetIn;
  }
  // A get exchange: the reply's data is what the caller reads.
  LockedExchange(packetOut, packetIn, result, ReplyCheck::WholeShare, Numbered::Yes);
  return packetIn;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_SendPacketList(std::vector<Packet>& listPacket, int& result) {
  std::lock_guard<std::mutex> comm(gCommInProgressMutex);
  std::lock_guard<std::mutex> data(gDataInProgressMutex);
  for (std::size_t k = 0; k < listPacket.size(); ++k) {
    Packet reply{};
    SendPacketInternal(0, listPacket[k], reply, result);
    // A packet that was not sent, not answered or refused with 9999 ends the
    // list: a hole in a message must not pass as success.
    if (result != NO_ERROR_ORVANE) return result;
    const int status = ReplyStatus(reply, k == 0);
    if (status != NO_ERROR_ORVANE) return status;
  }
  return NO_ERROR_ORVANE;
}
