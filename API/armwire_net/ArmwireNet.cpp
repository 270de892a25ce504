// armwire_net: the UDP transport of armctl_net. Two sockets (commands to the
// selected arm, discovery broadcast), one datagram per packet, three locks
// taken in one order: gCommInProgressMutex, gDataInProgressMutex,
// gBroadcastInProgressMutex.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "CommandIds.h"
#include "CommunicationLayer.h"
#include "EthernetCommunication.h"
#include "EthernetFraming.h"
#include "PacketSplit.h"
#include "ReplyStatus.h"

namespace Ethernet {
namespace Communication {

EthernetCommConfig gEthernetCommConfig{};
// Usable, unlocked, from the moment the library is loaded: a packet list sent
// before any initialisation takes them too.
std::mutex gCommInProgressMutex;
std::mutex gDataInProgressMutex;
std::mutex gBroadcastInProgressMutex;

int SendSocket = -1;
int BroadcastSocket = -1;
sockaddr_in AddrSendTo{};
sockaddr_in AddrSendToBcast{};
sockaddr_in AddrRecvFrom{};
sockaddr_in AddrRecvFromBcast{};

bool m_CommunicationInitialized = false;
bool m_Rs485Activated = false;
OrvaneDevice m_ActiveDevice{};
std::vector<OrvaneDevice> m_OrvaneDeviceList;
int m_DyraCount = 0;
unsigned long previousIpAddress = 0;

namespace {

constexpr int kDefaultTimeOutMs = 1000;
// A discovery ends at the first silence of one time-out, and in any case
// after this many time-outs or this many replies, so a flood of datagrams can
// neither hold the caller nor fill its memory.
constexpr int kBroadcastTimeOutMultiple = 5;
constexpr std::size_t kMaxBroadcastReplies = 256;
constexpr int kMaxDrained = 1024;

constexpr int kRs485BlockSize = 64;
constexpr int kRs485HeaderBytes = 4;

// A time-out of 0 would make the platform wait forever.
int TimeOutMs() {
  const unsigned long t = gEthernetCommConfig.rxTimeOutInMs;
  if (t == 0) return kDefaultTimeOutMs;
  return t > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(t);
}

// Data bytes a packet carries on the wire, from its own header. Headers the
// framing never produces (negative size, impossible numbering) are clamped so
// nothing beyond the packet's data is ever sent.
std::size_t DatagramDataBytes(const Packet& p) {
  const long t = p.TotalDataSize;
  if (t <= 0) return 0;
  if (t <= ETH_PACKET_DATA_SIZE) return static_cast<std::size_t>(t);
  if (p.IdPacket != p.TotalPacketCount) return ETH_PACKET_DATA_SIZE;
  const long n = t - static_cast<long>(p.TotalPacketCount - 1) * ETH_PACKET_DATA_SIZE;
  return static_cast<std::size_t>(std::clamp<long>(n, 0, ETH_PACKET_DATA_SIZE));
}

sockaddr_in MakeAddress(unsigned long ip, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = static_cast<in_addr_t>(ip & 0xffffffffUL);
  return a;
}

void SetTimeOut(int fd, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Throws away whatever already waits on a socket: replies that came after
// their exchange ended (duplicates, stragglers). A reply still in flight is
// not caught here; see AwaitStraggler. Bounded, so a sender that never stops
// cannot hold the caller here.
void DrainSocket(int fd) {
  unsigned char scratch[ETH_PACKET_SIZE];
  for (int i = 0; i < kMaxDrained && recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) >= 0; ++i) {
  }
}

// Waits for one datagram until the deadline. Returns its length, or -1 on
// time-out or error. The buffer is cleared first, so bytes beyond the
// datagram read as zero.
long ReceiveUntil(int fd, unsigned char (&buffer)[ETH_PACKET_SIZE], sockaddr_in& from,
                  std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 0x7fffffff)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    std::memset(buffer, 0, sizeof buffer);
    socklen_t len = sizeof from;
    const long n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return -1;
    }
    return n;
  }
}

void ToPacket(const unsigned char (&buffer)[ETH_PACKET_SIZE], Packet& out) {
  static_assert(sizeof(Packet) == ETH_PACKET_SIZE, "a reply fills one whole Packet");
  std::memcpy(&out, buffer, sizeof out);
}

// Data bytes a reply's own header says this packet carries: its share of
// the message, by the same rule as a request's.
long ClaimedDataBytes(const Packet& p) {
  const long t = p.TotalDataSize;
  if (t <= 0) return 0;
  const long before = static_cast<long>(std::max<short>(p.IdPacket, 1) - 1) * ETH_PACKET_DATA_SIZE;
  return std::clamp<long>(t - before, 0, ETH_PACKET_DATA_SIZE);
}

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
// locks; a handful of entries, looked at only for packets 2.. of a set.
std::vector<in_addr_t> gNumberingArms;

bool NumbersAcks(in_addr_t arm) {
  return std::find(gNumberingArms.begin(), gNumberingArms.end(), arm) != gNumberingArms.end();
}

enum class ReplyCheck { HeaderOnly, WholeShare };
// Whether the reply's IdPacket is checked (AnswersPacket).
enum class Numbered { No, Yes };

Packet Exchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check, Numbered numbered);

// One unicast exchange under the two exchange locks.
void LockedExchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check = ReplyCheck::HeaderOnly,
                    Numbered numbered = Numbered::No);

}  // namespace

// The unicast exchange, without locks of its own. ID is not used.
Packet SendPacketInternal(int /*ID*/, Packet& packetOut, Packet& packetIn, int& result) {
  return Exchange(packetOut, packetIn, result, ReplyCheck::HeaderOnly, Numbered::Yes);
}

namespace {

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
  const bool knownToNumber = numbered == Numbered::Yes && IsLaterSetPacket(packetOut) && NumbersAcks(arm);
  bool numbersAcks = knownToNumber;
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
    if (!AnswersCommand(header, packetOut)) continue;
    if (check == ReplyCheck::WholeShare && n - PACKET_HEADER_SIZE < ClaimedDataBytes(header)) continue;
    if (numbered == Numbered::Yes && !AnswersPacket(header, packetOut, numbersAcks)) continue;
    break;
  }
  // Kept whatever the outcome: a skipped stale acknowledgement shows it too.
  if (numbersAcks && !knownToNumber) gNumberingArms.push_back(arm);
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

Packet SendBroadcastPacketInternal(Packet& packetOut, std::vector<Packet>& packetInList, int& result,
                                   std::vector<uint32_t>& ipAdresses, int& count) {
  Packet last{};
  result = NO_ERROR_ORVANE;
  if (!m_CommunicationInitialized) {
    result = ERROR_NOT_INITIALIZED;
    return last;
  }
  count = 0;
  const std::size_t length = PACKET_HEADER_SIZE + DatagramDataBytes(packetOut);

  std::unique_lock<std::mutex> comm(gCommInProgressMutex);
  std::lock_guard<std::mutex> bcast(gBroadcastInProgressMutex);
  DrainSocket(BroadcastSocket);
  const ssize_t sent = sendto(BroadcastSocket, &packetOut, length, 0,
                              reinterpret_cast<const sockaddr*>(&AddrSendToBcast), sizeof AddrSendToBcast);
  const int sendError = errno;
  std::this_thread::sleep_for(std::chrono::microseconds(10000));
  comm.unlock();

  if (sent < 0) {
    std::printf("BCAST sendto failed with error %d\n", sendError);
    result = ERROR_WRITE_METHOD;
    return last;
  }

  packetInList.clear();
  ipAdresses.clear();
  const int timeOut = TimeOutMs();
  const auto hardEnd =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut) * kBroadcastTimeOutMultiple;
  unsigned char buffer[ETH_PACKET_SIZE];
  while (packetInList.size() < kMaxBroadcastReplies) {
    const auto silenceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
    sockaddr_in from{};
    const long n = ReceiveUntil(BroadcastSocket, buffer, from, std::min(silenceEnd, hardEnd));
    if (n < 0) break;
    if (n < PACKET_HEADER_SIZE) continue;  // not even a header: no reply
    // A reply cut short would list its missing bytes as zeros (an identity
    // without its robot type reads as a six-actuator arm).
    Packet header;
    std::memcpy(&header, buffer, PACKET_HEADER_SIZE);
    if (!AnswersCommand(header, packetOut)) continue;
    if (n - PACKET_HEADER_SIZE < ClaimedDataBytes(header)) continue;
    ToPacket(buffer, last);
    packetInList.push_back(last);
    ipAdresses.push_back(from.sin_addr.s_addr);
    ++count;
  }
  return last;
}

namespace {

void LockedExchange(Packet& packetOut, Packet& packetIn, int& result, ReplyCheck check, Numbered numbered) {
  std::lock_guard<std::mutex> comm(gCommInProgressMutex);
  std::lock_guard<std::mutex> data(gDataInProgressMutex);
  Exchange(packetOut, packetIn, result, check, numbered);
}

void CloseSocket(int& fd, bool& failed) {
  if (fd == -1 || close(fd) != 0) failed = true;
  fd = -1;
}

}  // namespace
}  // namespace Communication
}  // namespace Ethernet

using namespace Ethernet::Communication;

extern "C" ARMCTL_EXPORT int Ethernet_Communication_InitCommunicationEthernet(EthernetCommConfig& config) {
  std::lock_guard<std::mutex> comm(gCommInProgressMutex);
  std::lock_guard<std::mutex> data(gDataInProgressMutex);
  std::lock_guard<std::mutex> bcast(gBroadcastInProgressMutex);
  // Only under the locks: a running exchange reads its time-out from here.
  gEthernetCommConfig = config;
  // The straggler of an old socket cannot reach the new one; what was learnt
  // of the arms is learnt anew.
  gReplyOutstanding = false;
  gNumberingArms.clear();

  std::printf("Initializing sockets . . .\n");
  std::printf("Creating sockets . . .\n");
  if (SendSocket != -1) close(SendSocket);
  SendSocket = -1;
  if (BroadcastSocket != -1) close(BroadcastSocket);
  BroadcastSocket = -1;

  SendSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  BroadcastSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (SendSocket == -1 || BroadcastSocket == -1) {
    std::printf("Socket creating failed with error\n");
    return ERROR_NOT_INITIALIZED;
  }
  std::printf("Sockets creation successful.\n\n");

  const int timeOut = TimeOutMs();
  SetTimeOut(SendSocket, timeOut);
  const int yes = 1;
  setsockopt(BroadcastSocket, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  SetTimeOut(BroadcastSocket, timeOut);

  const unsigned long local = config.localIpAddress & 0xffffffffUL;
  const unsigned long mask = config.subnetMask & 0xffffffffUL;
  AddrSendTo = MakeAddress(config.robotIpAddress, config.robotPort);
  AddrSendToBcast = MakeAddress((local & mask) | (~mask & 0xffffffffUL), config.robotPort);
  AddrRecvFrom = MakeAddress(local, config.localCmdport);
  AddrRecvFromBcast = MakeAddress(local, config.localBcastPort);

  std::printf("Binding socket to address . . .\n");
  const bool cmdBound = bind(SendSocket, reinterpret_cast<const sockaddr*>(&AddrRecvFrom), sizeof AddrRecvFrom) == 0;
  const bool bcastBound =
      bind(BroadcastSocket, reinterpret_cast<const sockaddr*>(&AddrRecvFromBcast), sizeof AddrRecvFromBcast) == 0;
  if (!cmdBound || !bcastBound) {
    std::printf("Bind failed with error\n");
    return ERROR_NOT_INITIALIZED;
  }
  std::printf("Sockets bind successfully.\n");
  m_CommunicationInitialized = true;
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_CloseCommunication() {
  std::printf("\nFinished sending. Closing socket.\n\n");
  bool failed = false;
  CloseSocket(SendSocket, failed);
  CloseSocket(BroadcastSocket, failed);
  if (failed) std::printf("closesocket failed with error\n");
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_InitDataStructures() {
  m_DyraCount = 0;
  m_CommunicationInitialized = false;
  m_OrvaneDeviceList.clear();
  return NO_ERROR_ORVANE;
}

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
    if (result == ERROR_FUNCTION_NOT_ACCESSIBLE) return ERROR_FUNCTION_NOT_ACCESSIBLE;
    // A packet that was not sent, not answered or refused with 9999 ends the
    // list: a hole in a message must not pass as success.
    if (result != NO_ERROR_ORVANE) return result;
    const int status = ReplyStatus(reply, k == 0);
    if (status != NO_ERROR_ORVANE) return status;
  }
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT Packet Ethernet_Communication_BroadcastSendPacket(
    Packet& packetOut, std::vector<Packet>& packetInList, int& result, std::vector<uint32_t>& ipAdresses, int& count) {
  return SendBroadcastPacketInternal(packetOut, packetInList, result, ipAdresses, count);
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_SetActiveDevice(OrvaneDevice device, unsigned long IpAddress) {
  int result = ERROR_NOT_INITIALIZED;
  if (m_CommunicationInitialized) {
    m_ActiveDevice = device;
    result = NO_ERROR_ORVANE;
  }
  if (IpAddress != previousIpAddress) {
    previousIpAddress = IpAddress;
    AddrSendTo.sin_addr.s_addr = static_cast<in_addr_t>(IpAddress & 0xffffffffUL);
  }
  return result;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_GetActiveDevice(OrvaneDevice& device) {
  if (!m_CommunicationInitialized) return ERROR_NOT_INITIALIZED;
  device = m_ActiveDevice;
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_GetDevices(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result) {
  result = NO_ERROR_ORVANE;
  if (!m_CommunicationInitialized) {
    result = ERROR_NOT_INITIALIZED;
  } else if (list != nullptr) {
    const std::size_t n = std::min<std::size_t>(m_OrvaneDeviceList.size(), MAX_ORVANE_DEVICE);
    for (std::size_t i = 0; i < n; ++i) {
      const OrvaneDevice& d = m_OrvaneDeviceList[i];
      std::memcpy(list[i].SerialNumber, d.SerialNumber, sizeof d.SerialNumber);
      std::memcpy(list[i].Model, d.Model, sizeof d.Model);
      list[i].DeviceID = d.DeviceID;
      list[i].DeviceType = d.DeviceType;
      list[i].VersionMajor = d.VersionMajor;
      list[i].VersionMinor = d.VersionMinor;
      list[i].VersionRelease = d.VersionRelease;
    }
  }
  return static_cast<int>(m_OrvaneDeviceList.size());
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_GetDeviceCount(int& result) {
  if (!m_CommunicationInitialized) result = ERROR_NOT_INITIALIZED;
  return m_DyraCount;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_ScanForNewDevice() {
  EthernetCommConfig config = gEthernetCommConfig;
  return Ethernet_Communication_InitCommunicationEthernet(config);
}

// ---- RS-485 pass-through -----------------------------------------------------

namespace {

Packet Rs485Request(int command, int dataSize) {
  Packet p{};
  p.IdPacket = 1;
  p.TotalPacketCount = 1;
  p.IdCommand = static_cast<short>(command);
  p.TotalDataSize = static_cast<short>(dataSize);
  return p;
}

}  // namespace

extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Activate() {
  Packet request = Rs485Request(RS485_COMMAND_ACTIVATE, 0);
  request.Data[0] = 1;
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  m_Rs485Activated = true;
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Write(RS485_Message* PackagesOut, int QtyToSend,
                                                                    int& QtySent) {
  // One block holds three messages: the count the caller's number gives
  // (a third of it, rounded up) is cut to what the block carries, and the
  // count bytes and QtySent say what actually travelled.
  int q = QtyToSend > 0 ? static_cast<int>(std::ceil(static_cast<float>(QtyToSend) / 3.0f)) : 0;
  q = std::min(q, RS485_MESSAGE_MAX_COUNT);
  if (PackagesOut == nullptr) q = 0;
  Packet request = Rs485Request(RS485_COMMAND_WRITE, kRs485BlockSize);
  request.Data[0] = static_cast<unsigned char>(q);
  request.Data[1] = static_cast<unsigned char>(q);
  for (int i = 0; i < q; ++i)
    std::memcpy(request.Data + kRs485HeaderBytes + i * RS485_MESSAGE_SIZE, &PackagesOut[i], RS485_MESSAGE_SIZE);
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  QtySent = result == NO_ERROR_ORVANE ? q : 0;
  return result;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Read(RS485_Message* PackagesIn, int /*ExpectedMessageIn*/,
                                                                   int& ReceivedQtyIn) {
  Packet request = Rs485Request(RS485_COMMAND_READ, 0);
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  if (result != NO_ERROR_ORVANE) {
    ReceivedQtyIn = 0;
    return result;
  }
  // The block holds three messages whatever count the arm reports; a larger
  // count would send the caller past the records that were filled.
  ReceivedQtyIn = std::min<int>(reply.Data[0], RS485_MESSAGE_MAX_COUNT);
  if (PackagesIn != nullptr)
    for (int i = 0; i < RS485_MESSAGE_MAX_COUNT; ++i)
      std::memcpy(&PackagesIn[i], reply.Data + kRs485HeaderBytes + i * RS485_MESSAGE_SIZE, RS485_MESSAGE_SIZE);
  return result;
}

// The command layer's request framing, exported for applications that build
// requests themselves; nothing binds them. They keep their C++ names.
ARMCTL_EXPORT void Ethernet_Communication_PrepareGetPacket(Packet& packet, int CommandID) {
  FillGetRequest(packet, CommandID);
}

ARMCTL_EXPORT std::vector<Packet> Ethernet_Communication_BuildSetCommand(int commandID,
                                                                         std::vector<unsigned char> data) {
  return SplitMessage(commandID, data, ETH_PACKET_DATA_SIZE, true);
}
