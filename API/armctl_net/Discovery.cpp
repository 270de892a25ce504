// Finding the arms on the local subnet (one broadcast of the identity
// request), listing them and selecting one by serial number.
#include <armctl/armctl_net.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "Framing.h"
#include "NetworkCodec.h"
#include "RecordExchange.h"
#include "ReplyStatus.h"
#include "RobotIdentityWire.h"
#include "TransportBinding.h"

// Serial number -> sender address (IPv4, network byte order) of the last
// discovery, and the snapshot of it that the last listing took; selection
// reads the snapshot.
std::map<std::string, unsigned long> RobotIpaddressMap;
std::map<std::string, unsigned long> RobotIpaddressMapCache;

ARMCTL_NS_BEGIN

RobotIdentity m_RobotIdentity[MAX_ORVANE_DEVICE];
int m_RobotCount = 0;

namespace {

std::string SerialKey(const char (&serial)[STRING_LENGTH]) {
  return std::string(serial, strnlen(serial, STRING_LENGTH));
}

void PrepareIdentityRequest(Packet& request) {
  std::memset(&request, 0, sizeof request);
  PrepareGetPacket(request, USB_COMMAND_GETDEVICEINFO);
}

// One broadcast of the identity request: each reply packet as it came and
// its sender (IPv4, network byte order), in arrival order and as many of each
// (never more than the transport actually handed back). Both empty on a
// failure.
int BroadcastIdentities(std::vector<Packet>& replies, std::vector<uint32_t>& senders) {
  replies.clear();
  senders.clear();
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  Packet request;
  PrepareIdentityRequest(request);
  int count = 0;
  int status = NO_ERROR_ORVANE;
  fptrBroadcastSendPacket(request, replies, status, senders, count);
  if (status != NO_ERROR_ORVANE) {
    replies.clear();
    senders.clear();
    return TransportFailure(status);
  }
  // Trust no count beyond the replies and senders actually handed back.
  count = std::max(0, std::min({count, static_cast<int>(replies.size()), static_cast<int>(senders.size())}));
  replies.resize(static_cast<std::size_t>(count));
  senders.resize(static_cast<std::size_t>(count));
  return NO_ERROR_ORVANE;
}

}  // namespace

ARMCTL_NS_END

using namespace API_NS;

ARMCTL_FN(int, GetAllRobotIdentity)(RobotIdentity robotIdentity[MAX_ORVANE_DEVICE], int& count) {
  // Nowhere to put the replies: nothing is sent, the map and count are kept.
  // Before initialisation the 2101 below comes first, as everywhere.
  if (robotIdentity == nullptr && m_APIIsInit) return ERROR_INVALID_PARAM;
  std::vector<Packet> replies;
  std::vector<uint32_t> senders;
  int result = BroadcastIdentities(replies, senders);

  RobotIpaddressMap.clear();
  if (result == ERROR_API_NOT_INITIALIZED) return result;
  count = 0;
  if (result != NO_ERROR_ORVANE) return result;

  // At most MAX_ORVANE_DEVICE arms are kept, in arrival order. A refusal
  // (9999 or bit 15) or a failure lists no arm: its bytes are no identity.
  // Only the bytes a reply says it carries are decoded: one too short for an
  // identity is refused by the decoder and skipped.
  for (std::size_t k = 0; k < replies.size() && count < MAX_ORVANE_DEVICE; ++k) {
    if (CarriesStatus(replies[k], ReplyWire::Ethernet)) continue;
    const int size = std::clamp<int>(replies[k].TotalDataSize, 0, ETH_PACKET_DATA_SIZE);
    const ByteBuffer reply(replies[k].Data, replies[k].Data + size);
    int index = 0;
    RobotIdentity id = {};
    if (DeserializeRobotIdentity(index, reply, id) != NO_ERROR_ORVANE) continue;
    robotIdentity[count] = id;
    // A serial number that answers twice keeps its later sender.
    RobotIpaddressMap[SerialKey(id.SerialNumber)] = senders[k];
    ++count;
  }
  return result;
}

ARMCTL_FN(int, RefresDevicesList)() {
  m_RobotCount = 0;
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // A failed broadcast shows as an empty list.
  ARMCTL_NAME(GetAllRobotIdentity)(m_RobotIdentity, m_RobotCount);
  return NO_ERROR_ORVANE;
}

ARMCTL_FN(int, GetDevices)(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result) {
  result = NO_ERROR_ORVANE;
  // Nothing listed, so the selection keeps the snapshot of the last listing.
  if (m_APIIsInit && devices == nullptr) {
    result = ERROR_INVALID_PARAM;
    return m_RobotCount;
  }
  if (m_APIIsInit) {
    for (int k = 0; k < m_RobotCount && k < MAX_ORVANE_DEVICE; ++k)
      devices[k] = DeviceFromIdentity(m_RobotIdentity[k], k);
  } else {
    result = ERROR_API_NOT_INITIALIZED;
  }
  RobotIpaddressMapCache = RobotIpaddressMap;
  return m_RobotCount;
}

ARMCTL_FN(int, SetActiveDevice)(OrvaneDevice device) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // Only an arm of the last listing can be selected; any other serial number
  // would send every later command to 0.0.0.0.
  auto it = RobotIpaddressMapCache.find(SerialKey(device.SerialNumber));
  if (it == RobotIpaddressMapCache.end()) return ERROR_NO_DEVICE_FOUND;
  return fptrSetActiveDeviceEthernet(device, it->second);
}

ARMCTL_FN(int, GetRobotIdentity)(RobotIdentity& Response) {
  Packet request;
  PrepareIdentityRequest(request);
  return ReadRecord(request, Response, DeserializeRobotIdentity);
}
