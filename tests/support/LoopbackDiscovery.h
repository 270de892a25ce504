// Discovery through armctl_net for a test that needs the simulated arms
// listed (to select one), not one that checks what a discovery lists.
#pragma once

#include <armctl/armctl_net.h>

#include <chrono>

#include "LoopbackArms.h"

namespace armtest {

// A discovery lasts one receive time-out past the last reply, so the time-out
// every exchange needs on a loaded machine (kAnswerTimeoutMs) would make each
// one last that long. This runs discoveries with a short window instead, one
// after another until `expected` arms are listed, each window twice the one
// before (on a loaded machine an arm can answer past a window; the next
// discovery drops that reply), for as long as an answer is waited for. Then
// it initialises armctl_net again with `config`, whose time-out the exchanges
// that follow use; the listing, and so the selection by it, survives that.
// Returns the count listed, the arms in `devices`; nothing is selected.
inline int ListArms(EthernetCommConfig config, int expected, OrvaneDevice (&devices)[MAX_ORVANE_DEVICE]) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  EthernetCommConfig window = config;
  int count = 0;
  for (window.rxTimeOutInMs = kListingWindowMs;; window.rxTimeOutInMs *= 2) {
    if (Ethernet_InitEthernetAPI(window) != 1 || Ethernet_RefresDevicesList() != 1) return -1;
    int result = 0;
    count = Ethernet_GetDevices(devices, result);
    if (result != 1) return -1;
    if (count >= expected || std::chrono::steady_clock::now() >= end) break;
  }
  if (Ethernet_InitEthernetAPI(config) != 1) return -1;
  return count;
}

}  // namespace armtest
