// A scripted stand-in for armwire_net, loaded by the command library like the
// real one. Tests reach its state through FakeWire_State() (found with dlsym
// once the library is loaded); the state lives and dies with the library.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "CommunicationLayer.h"

struct FakeReply {
  Packet packet;
  int status;  // transport status handed back with the packet
};

struct FakeWire {
  // Lifecycle.
  int initCalls = 0;
  int closeCalls = 0;
  int initResult = NO_ERROR_ORVANE;
  EthernetCommConfig lastConfig = {};

  // Unicast get exchanges: one scripted reply per call; none left is a time-out.
  std::deque<FakeReply> replies;
  std::vector<Packet> requests;

  // Packet lists: what was handed over, and what to answer.
  std::vector<std::vector<Packet>> lists;
  int listReturn = NO_ERROR_ORVANE;
  int listStatus = NO_ERROR_ORVANE;

  // Broadcast: every reply with its sender; count reported as given, or the
  // number of replies when negative.
  std::vector<Packet> bcastReplies;
  std::vector<uint32_t> bcastSenders;
  int bcastStatus = NO_ERROR_ORVANE;
  int bcastCount = -1;
  std::vector<Packet> bcastRequests;

  // Active device.
  OrvaneDevice active = {};
  unsigned long activeIp = 0;
  int setActiveCalls = 0;
};

extern "C" FakeWire* FakeWire_State();
