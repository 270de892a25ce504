// How long a test, and the simulated arm's own helpers, wait for something
// that must happen: an answer of the arm, a datagram sent, a held reply to
// let go. As long as a loaded machine may need: there a thread can wait its
// turn for hundreds of milliseconds (under AddressSanitizer, beside busy
// loops on every CPU). It costs nothing when the thing happens at once;
// only a test that fails waits it out.
#pragma once

#include <chrono>
#include <thread>

namespace sim {

constexpr int kLongWaitMs = 10000;

// Whether `holds` came true within ms, looked at every millisecond.
template <typename Holds>
bool Within(int ms, Holds holds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace sim
