// The two sockets and their configuration: initialisation, close, reset and
// rescan, and the datagram reception both exchanges share.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ArmwireNet.h"
#include "NetModule.h"

namespace Ethernet {
namespace Communication {

EthernetCommConfig gEthernetCommConfig{};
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

namespace {

constexpr int kDefaultTimeOutMs = 1000;
constexpr int kMaxDrained = 1024;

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

void CloseSocket(int& fd, bool& failed) {
  if (fd == -1 || close(fd) != 0) failed = true;
  fd = -1;
}

}  // namespace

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

// Data bytes a reply's own header says this packet carries: its share of
// the message, by the same rule as a request's.
long ClaimedDataBytes(const Packet& p) {
  const long t = p.TotalDataSize;
  if (t <= 0) return 0;
  const long before = static_cast<long>(std::max<short>(p.IdPacket, 1) - 1) * ETH_PACKET_DATA_SIZE;
  return std::clamp<long>(t - before, 0, ETH_PACKET_DATA_SIZE);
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
  ForgetExchangeHistory();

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

// Clears the initialised flag only: the sockets stay open.
extern "C" ARMCTL_EXPORT int Ethernet_Communication_InitDataStructures() {
  m_CommunicationInitialized = false;
  return NO_ERROR_ORVANE;
}

// The initialisation once more, with the configuration it was last given.
extern "C" ARMCTL_EXPORT int Ethernet_Communication_ScanForNewDevice() {
  EthernetCommConfig config = gEthernetCommConfig;
  return Ethernet_Communication_InitCommunicationEthernet(config);
}
