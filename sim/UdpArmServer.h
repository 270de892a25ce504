// The UDP front end of the simulated arm: one socket bound to
// 0.0.0.0:<port> plays every arm of an ArmModel, arm i at 127.0.0.(2 + i).
// IP_PKTINFO tells which address a request was sent to (an arm's, or the
// broadcast address, which every arm answers, arm 0 first) and makes each reply leave from
// that arm's address. Requests from outside 127.0.0.0/8 go unanswered.
// Serves from its own thread until destroyed.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ArmModel.h"
#include "Waits.h"

namespace sim {

class UdpArmServer {
 public:
  struct Options {
    uint16_t port = 0;                          // 0: chosen by the system, see port()
    std::string firstArmAddress = "127.0.0.2";  // arm i answers at this + i
    std::string foreignAddress = "127.0.1.9";   // where unsolicited datagrams come from
  };

  explicit UdpArmServer(ArmModel& model);
  UdpArmServer(ArmModel& model, const Options& options);
  ~UdpArmServer();
  UdpArmServer(const UdpArmServer&) = delete;
  UdpArmServer& operator=(const UdpArmServer&) = delete;

  uint16_t port() const { return port_; }
  // Arm i's IPv4 address, network byte order (as inet_addr gives it).
  uint32_t ArmAddress(std::size_t arm) const;
  std::string ArmAddressText(std::size_t arm) const;
  uint32_t ForeignAddress() const { return foreign_; }

  // Datagrams sent so far (replies, duplicates, foreign and flood datagrams).
  uint64_t DatagramsSent() const { return sent_.load(); }
  // Waits until at least n datagrams have been sent (or the wait times out).
  bool WaitForSent(uint64_t n, int timeoutMs = kLongWaitMs) const;

  // Datagrams held (Hold::UntilReleased or Hold::UntilNextRequest) and not
  // yet let go.
  std::size_t HeldDatagrams() const;
  // Waits until at least n datagrams are held (their requests have been
  // answered, however late the server's thread ran), then lets every held
  // one go, ahead of anything else due. False when the wait timed out.
  bool ReleaseHeld(std::size_t n = 1, int timeoutMs = kLongWaitMs);

  // Requests to an address that is no arm's.
  uint64_t StrayRequests() const { return stray_.load(); }

  void Stop();

 private:
  struct Outgoing {
    std::vector<uint8_t> bytes;
    uint32_t from = 0;  // network order
    sockaddr_in to{};
  };
  struct Held {
    std::size_t arm;
    Hold hold;
    Outgoing datagram;
  };

  void Serve();
  void Wake();

  ArmModel& model_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  uint32_t first_ = 0;    // host order
  uint32_t foreign_ = 0;  // network order
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> stray_{0};
  std::atomic<bool> running_{false};
  mutable std::mutex heldMutex_;
  std::vector<Held> held_;          // in the order they were held
  std::vector<Outgoing> released_;  // let go by ReleaseHeld, for the server's thread to send
  std::thread thread_;
};

}  // namespace sim
