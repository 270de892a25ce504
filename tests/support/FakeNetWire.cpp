// Built several times: each FAKE_NO_* definition leaves one entry point out.
#include "FakeNetWire.h"

#include <armctl/ArmctlSpelling.h>

#include <cstring>

#include "EthernetCommunication.h"

// C linkage keeps the names unmangled, so the command library can look up each entry point by its
// plain name.
#define FAKE_EXPORT extern "C" ARMCTL_EXPORT

// There is one instance per loaded copy of this library; tests reach it through FakeWire_State.
static FakeWire g_state;

FAKE_EXPORT FakeWire* FakeWire_State() { return &g_state; }

#ifndef FAKE_NO_GETDEVICES
// Reports success with no devices: the return value is 0 and the list is never written.
FAKE_EXPORT int Ethernet_Communication_GetDevices(OrvaneDevice*, int& result) {
  result = NO_ERROR_ORVANE;
  return 0;
}
#endif

#ifndef FAKE_NO_SETACTIVE
// Records the device, its address and the number of calls, so tests can check what was selected.
FAKE_EXPORT int Ethernet_Communication_SetActiveDevice(OrvaneDevice device, unsigned long IpAddress) {
  g_state.active = device;
  g_state.activeIp = IpAddress;
  ++g_state.setActiveCalls;
  return NO_ERROR_ORVANE;
}
#endif

FAKE_EXPORT int Ethernet_Communication_GetActiveDevice(OrvaneDevice& device) {
  device = g_state.active;
  return NO_ERROR_ORVANE;
}

// Reports zero devices, with a success status.
FAKE_EXPORT int Ethernet_Communication_GetDeviceCount(int& result) {
  result = NO_ERROR_ORVANE;
  return 0;
}

// Keeps a copy of each list handed over; the status and the return value are scripted separately.
FAKE_EXPORT int Ethernet_Communication_SendPacketList(std::vector<Packet>& listPacket, int& result) {
  g_state.lists.push_back(listPacket);
  result = g_state.listStatus;
  return g_state.listReturn;
}

// Records every request. With no scripted reply left, it reports ERROR_COMM_TIMEOUT and hands
// packetIn back unchanged; otherwise the front reply and its status are consumed.
FAKE_EXPORT Packet Ethernet_Communication_SendPacket(Packet& packetOut, Packet& packetIn, int& result) {
  g_state.requests.push_back(packetOut);
  if (g_state.replies.empty()) {
    result = ERROR_COMM_TIMEOUT;
    return packetIn;
  }
  packetIn = g_state.replies.front().packet;
  result = g_state.replies.front().status;
  g_state.replies.pop_front();
  return packetIn;
}

FAKE_EXPORT Packet Ethernet_Communication_BroadcastSendPacket(Packet& packetOut, std::vector<Packet>& packetInList,
                                                              int& result, std::vector<uint32_t>& ipAdresses,
                                                              int& count) {
  g_state.bcastRequests.push_back(packetOut);
  result = g_state.bcastStatus;
  packetInList = g_state.bcastReplies;
  ipAdresses = g_state.bcastSenders;
  // A negative bcastCount reports the number of replies, e.g. 3 replies give 3; a count set from
  // zero up is reported as given, even if it differs from the list.
  count = g_state.bcastCount >= 0 ? g_state.bcastCount : static_cast<int>(packetInList.size());
  // The returned packet is zeroed; callers get the replies only through packetInList.
  Packet last;
  std::memset(&last, 0, sizeof last);
  return last;
}

// Keeps the configuration so tests can check what the library passed down; initResult lets a test
// make start-up fail.
FAKE_EXPORT int Ethernet_Communication_InitCommunicationEthernet(EthernetCommConfig& config) {
  ++g_state.initCalls;
  g_state.lastConfig = config;
  return g_state.initResult;
}

FAKE_EXPORT int Ethernet_Communication_CloseCommunication() {
  ++g_state.closeCalls;
  return NO_ERROR_ORVANE;
}

FAKE_EXPORT int Ethernet_Communication_InitDataStructures() { return NO_ERROR_ORVANE; }

FAKE_EXPORT int Ethernet_Communication_OpenRS485_Activate() { return NO_ERROR_ORVANE; }

#ifndef FAKE_NO_SCAN
FAKE_EXPORT int Ethernet_Communication_ScanForNewDevice() { return NO_ERROR_ORVANE; }
#endif
