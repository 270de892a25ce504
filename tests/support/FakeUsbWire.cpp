// Built in variants: each FAKE_NO_* definition leaves one entry point out.
#include "FakeUsbWire.h"

#include <armctl/ArmctlSpelling.h>

#include <algorithm>
#include <cstring>

#define FAKE_EXPORT extern "C" ARMCTL_EXPORT

static FakeUsbWire g_state;

FAKE_EXPORT FakeUsbWire* FakeUsbWire_State() { return &g_state; }

FAKE_EXPORT int InitCommunication() {
  ++g_state.initCalls;
  return g_state.initResult;
}

FAKE_EXPORT int CloseCommunication() {
  ++g_state.closeCalls;
  return NO_ERROR_ORVANE;
}

// Returns the size of the scripted list, which can exceed what GetDevices copies.
FAKE_EXPORT int GetDeviceCount(int& result) {
  result = NO_ERROR_ORVANE;
  return static_cast<int>(g_state.devices.size());
}

// Answers in order of precedence: scripted replies, then respond, then ERROR_SENDPACKET_UNKNOWN.
// onSend runs after the request is recorded and before any answer, so it sees the state the
// exchange runs under.
FAKE_EXPORT Packet SendPacket(Packet& packetOut, Packet& packetIn, int& result) {
  g_state.requests.push_back(packetOut);
  if (g_state.onSend) g_state.onSend();
  if (!g_state.replies.empty()) {
    result = g_state.replies.front().status;
    // packetIn is overwritten only on success, so a failed transfer leaves the caller's buffer as
    // it was.
    if (result == NO_ERROR_ORVANE) packetIn = g_state.replies.front().packet;
    g_state.replies.pop_front();
  } else if (g_state.respond) {
    // The reply is zeroed so that respond starts from no leftover bytes.
    Packet reply;
    std::memset(&reply, 0, sizeof reply);
    result = g_state.respond(packetOut, reply);
    if (result == NO_ERROR_ORVANE) packetIn = reply;
  } else {
    result = ERROR_SENDPACKET_UNKNOWN;
  }
  return packetIn;
}

#ifndef FAKE_NO_SETACTIVE
FAKE_EXPORT int SetActiveDevice(OrvaneDevice device) {
  g_state.active = device;
  return NO_ERROR_ORVANE;
}
#endif

FAKE_EXPORT int GetActiveDevice(OrvaneDevice& device) {
  // As with SendPacket, the device is written only on success.
  if (g_state.activeResult == NO_ERROR_ORVANE) device = g_state.active;
  return g_state.activeResult;
}

#ifndef FAKE_NO_GETDEVICES
FAKE_EXPORT int GetDevices(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result) {
  // At most MAX_ORVANE_DEVICE entries are copied into the fixed-size list, and the number copied
  // is returned.
  const int count = static_cast<int>(std::min<std::size_t>(g_state.devices.size(), MAX_ORVANE_DEVICE));
  std::copy(g_state.devices.begin(), g_state.devices.begin() + count, list);
  result = g_state.devicesResult;
  return count;
}
#endif

FAKE_EXPORT int OpenRS485_Activate() {
  ++g_state.rs485Calls;
  return g_state.rs485Result;
}

#ifndef FAKE_NO_SCAN
FAKE_EXPORT int ScanForNewDevice() {
  ++g_state.scanCalls;
  return g_state.scanResult;
}
#endif
