// How long a test, and the simulated arm's own helpers, wait for something
// that must happen: an answer of the arm, a datagram sent, a held reply to
// let go. As long as a loaded machine may need: there a thread can wait its
// turn for hundreds of milliseconds (under AddressSanitizer, beside busy
// loops on every CPU). It costs nothing when the thing happens at once;
// only a test that fails waits it out.
#pragma once

namespace sim {

constexpr int kLongWaitMs = 10000;

}  // namespace sim
