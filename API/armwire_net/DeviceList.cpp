// Discovery (the broadcast of a request on the local subnet and the replies
// it collects), the device list and the active device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ArmwireNet.h"
#include "NetModule.h"
#include "ReplyStatus.h"

namespace Ethernet {
namespace Communication {
namespace {

// A discovery ends at the first silence of one time-out, and in any case
// after this many time-outs or this many replies, so a flood of datagrams can
// neither hold the caller nor fill its memory.
constexpr int kBroadcastTimeOutMultiple = 5;
constexpr std::size_t kMaxBroadcastReplies = 256;

OrvaneDevice m_ActiveDevice{};
// The address last selected: selecting it again leaves the destination as it
// is, even after an initialisation set another.
unsigned long previousIpAddress = 0;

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
    if (!AnswersCommand(header, packetOut, ReplyWire::Ethernet)) continue;
    if (n - PACKET_HEADER_SIZE < ClaimedDataBytes(header)) continue;
    ToPacket(buffer, last);
    packetInList.push_back(last);
    ipAdresses.push_back(from.sin_addr.s_addr);
    ++count;
  }
  return last;
}

}  // namespace Communication
}  // namespace Ethernet

using namespace Ethernet::Communication;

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

// The transport lists no arm: the command library keeps the arms a discovery
// found. The two entry points stay because the export list fixes them (and
// armctl_net looks them up at initialisation); they answer an empty list.
extern "C" ARMCTL_EXPORT int Ethernet_Communication_GetDevices(OrvaneDevice[MAX_ORVANE_DEVICE], int& result) {
  result = m_CommunicationInitialized ? NO_ERROR_ORVANE : ERROR_NOT_INITIALIZED;
  return 0;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_GetDeviceCount(int& result) {
  if (!m_CommunicationInitialized) result = ERROR_NOT_INITIALIZED;
  return 0;
}
