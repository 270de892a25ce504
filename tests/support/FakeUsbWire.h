// A scripted stand-in for armwire_usb, loaded by armctl_usb like the real
// one. Tests reach its state through FakeUsbWire_State() (dlsym on the loaded
// library); the state lives as long as the library.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "CommunicationLayer.h"

struct FakeUsbReply {
  Packet packet;
  int status;  // transport result handed back with it
};

struct FakeUsbWire {
  int initCalls = 0;
  int closeCalls = 0;
  int scanCalls = 0;
  int rs485Calls = 0;
  int initResult = NO_ERROR_ORVANE;
  int scanResult = NO_ERROR_ORVANE;
  int rs485Result = NO_ERROR_ORVANE;

  // The device list and the active device.
  std::vector<OrvaneDevice> devices;
  int devicesResult = NO_ERROR_ORVANE;
  OrvaneDevice active = {};
  int activeResult = NO_ERROR_ORVANE;

  // Command exchanges: the scripted replies are used first; then `respond`
  // answers, if set; otherwise the transfer fails (1014).
  std::deque<FakeUsbReply> replies;
  std::function<int(const Packet& request, Packet& reply)> respond;
  std::vector<Packet> requests;
  // Called at every SendPacket, before it answers (e.g. to look at the lock).
  std::function<void()> onSend;
};

extern "C" FakeUsbWire* FakeUsbWire_State();
