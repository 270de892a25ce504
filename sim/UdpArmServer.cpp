/*
 * Runs a UDP responder on one socket and one background thread. The constructor binds the socket,
 * opens a self-pipe and starts Serve. Serve polls both, reads each request with the address it was
 * sent to, asks the ArmModel for each targeted arm's reply, and queues the replies by due time in
 * a multimap. Replies with a Hold wait in held_ under heldMutex_; ReleaseHeld moves them to
 * released_ and writes to the pipe so the thread queues them first. Stop clears running_, wakes
 * the thread and joins it, and the destructor calls Stop before closing any descriptor.
 */
#include "UdpArmServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
// Passed to ArmModel::Respond as the data size a single UDP packet carries.
constexpr std::size_t kUdpDataPerPacket = ETH_PACKET_DATA_SIZE;

// Reads errno when it is called, so it belongs right after the system call that failed.
[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string("sim::UdpArmServer: ") + what + ": " + std::strerror(errno));
}

// Returns the address in network order; text that inet_pton rejects, such as a hostname or an IPv6
// address, throws invalid_argument.
uint32_t ParseAddress(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) throw std::invalid_argument("sim::UdpArmServer: bad address " + text);
  return a.s_addr;
}

// Sends `bytes` to `to` from the address `from` (network order).
bool SendFrom(int fd, const std::vector<uint8_t>& bytes, uint32_t from, sockaddr_in to) {
  // sendmsg only reads through the iovec, so the const_cast only satisfies iovec's non-const
  // pointer.
  iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  // Room for exactly one in_pktinfo control message; alignas keeps the cmsghdr that CMSG_FIRSTHDR
  // points into properly aligned.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = &to;
  msg.msg_namelen = sizeof to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  // ipi_ifindex stays 0, so the kernel routes by destination, while ipi_spec_dst sets the source
  // address; this is how one socket answers as many arms.
  in_pktinfo info{};
  info.ipi_spec_dst.s_addr = from;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  // Reports only whether the kernel accepted the datagram, and Serve counts only accepted ones in
  // sent_.
  return sendmsg(fd, &msg, 0) >= 0;
}

}  // namespace

UdpArmServer::UdpArmServer(ArmModel& model) : UdpArmServer(model, Options{}) {}

UdpArmServer::UdpArmServer(ArmModel& model, const Options& options) : model_(model) {
  first_ = ntohl(ParseAddress(options.firstArmAddress));
  foreign_ = ParseAddress(options.foreignAddress);
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) Fail("socket");
  const int yes = 1;
  // IP_PKTINFO must be on before any request arrives, because it makes recvmsg report each
  // request's destination, which Serve uses to pick the arm.
  setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &yes, sizeof yes);
  setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(options.port);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
    close(fd_);
    Fail("bind");
  }
  socklen_t len = sizeof any;
  // With port 0 the system picks the port at bind time; getsockname reads it back so that port()
  // reports the real one.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &len);
  port_ = ntohs(any.sin_port);
  // Self-pipe that wakes poll; nonblocking, so Wake never stalls and the drain loop in Serve ends
  // once the pipe is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(fd_);
    Fail("pipe");
  }
  // Set before the thread starts, so Serve's loop sees true on its first check.
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
}

UdpArmServer::~UdpArmServer() {
  // Stop joins the thread first, so no descriptor is closed while Serve may still poll or send on
  // it.
  Stop();
  if (fd_ >= 0) close(fd_);
  for (int& w : wake_)
    if (w >= 0) close(w);
}

void UdpArmServer::Wake() {
  // One byte is enough because Serve drains whatever is there; if the pipe is full, the write
  // fails but a wake is already pending.
  const char c = 0;
  (void)!write(wake_[1], &c, 1);
}

void UdpArmServer::Stop() {
  // The exchange lets only the first Stop write the wake byte, and joinable() skips the join once
  // the thread has been joined.
  if (running_.exchange(false)) Wake();
  if (thread_.joinable()) thread_.join();
}

std::size_t UdpArmServer::HeldDatagrams() const {
  std::lock_guard<std::mutex> lock(heldMutex_);
  return held_.size();
}

bool UdpArmServer::ReleaseHeld(std::size_t n, int timeoutMs) {
  // Polls HeldDatagrams every millisecond through Within, since held_ grows only as the server
  // thread handles requests. Once n are held, every held datagram is let go, even beyond n, in the
  // order they were held.
  if (!Within(timeoutMs, [&] { return HeldDatagrams() >= n; })) return false;
  {
    std::lock_guard<std::mutex> lock(heldMutex_);
    for (Held& h : held_) released_.push_back(std::move(h.datagram));
    held_.clear();
  }
  // Without this wake, released_ would wait until poll's 200 ms timeout or the next request.
  Wake();
  return true;
}

uint32_t UdpArmServer::ArmAddress(std::size_t arm) const { return htonl(first_ + static_cast<uint32_t>(arm)); }

std::string UdpArmServer::ArmAddressText(std::size_t arm) const {
  in_addr a{ArmAddress(arm)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool UdpArmServer::WaitForSent(uint64_t n, int timeoutMs) const {
  // sent_ rises only on the server thread, after each send the kernel accepted.
  return Within(timeoutMs, [&] { return sent_.load() >= n; });
}

void UdpArmServer::Serve() {
  // A multimap inserts an equal key after the ones already there, so datagrams due at the same
  // instant leave in the order they were scheduled.
  std::multimap<Clock::time_point, Outgoing> queue;  // equal times keep their order
  // The room past ETH_PACKET_SIZE lets a slightly oversized datagram arrive whole; handle clamps
  // the length it gives Respond to ETH_PACKET_SIZE.
  unsigned char buffer[ETH_PACKET_SIZE + 64];

  // Let-go held datagrams go ahead of anything else due, in their order.
  constexpr Clock::time_point kFirst = Clock::time_point::min();
  auto schedule = [&](Clock::time_point when, const uint8_t* bytes, std::size_t n, uint32_t from,
                      const sockaddr_in& to) {
    // Copies the bytes, so the queued datagram does not depend on the reply it came from.
    queue.emplace(when, Outgoing{std::vector<uint8_t>(bytes, bytes + n), from, to});
  };
  // A reply or copy at `when`, or held until the event `hold` names.
  auto send = [&](Clock::time_point when, Hold hold, std::size_t arm, const uint8_t* bytes, std::size_t n,
                  uint32_t from, const sockaddr_in& to) {
    // Hold::None goes straight to the time queue; any other hold ignores `when` and waits in held_
    // until it is let go.
    if (hold == Hold::None) return schedule(when, bytes, n, from, to);
    std::lock_guard<std::mutex> lock(heldMutex_);
    held_.push_back(Held{arm, hold, Outgoing{std::vector<uint8_t>(bytes, bytes + n), from, to}});
  };
  // What an arm held until its next request goes out ahead of that request's answer.
  auto releaseUntilNextRequest = [&](std::size_t arm) {
    // The queue belongs to the server thread alone, but held_ is shared with ReleaseHeld, so it is
    // locked. The kept iterator compacts the remaining entries in their order, as std::remove_if
    // would.
    std::lock_guard<std::mutex> lock(heldMutex_);
    auto kept = held_.begin();
    for (Held& h : held_) {
      // At kFirst these go ahead of every timed entry, including the replies the new request is
      // about to produce.
      if (h.arm == arm && h.hold == Hold::UntilNextRequest)
        queue.emplace(kFirst, std::move(h.datagram));
      else
        *kept++ = std::move(h);
    }
    held_.erase(kept, held_.end());
  };

  auto handle = [&](std::size_t len, uint32_t dest, const sockaddr_in& client) {
    if (len < PACKET_HEADER_SIZE) return;  // no header: nothing an arm could read
    // Bound to every address so that broadcasts reach it, the socket could
    // hear another host too: the arms answer loopback only, so nothing they
    // send ever leaves this host.
    if ((ntohl(client.sin_addr.s_addr) >> 24) != 127) return;
    Packet request{};
    // Copies at most sizeof(Packet); a shorter request leaves the rest of request zeroed.
    std::memcpy(&request, buffer, std::min(len, sizeof request));
    const std::size_t arms = model_.ArmCount();
    const uint32_t destHost = ntohl(dest);
    std::vector<std::size_t> targets;
    bool broadcast = false;
    if (destHost >= first_ && destHost - first_ < arms) {
      targets.push_back(destHost - first_);
    } else if ((destHost & 0xffu) == 0xffu || destHost == INADDR_BROADCAST) {
      broadcast = true;
      for (std::size_t i = 0; i < arms; ++i) targets.push_back(i);
    } else {
      // Also reached when no IP_PKTINFO message came with the request, since dest then stays 0.
      ++stray_;
      return;
    }
    // All replies to one request share this base time, so only their delays order them.
    const auto now = Clock::now();
    // Every targeted arm lets go of its UntilNextRequest datagrams before any new reply is made,
    // so those go out ahead of every answer to this request.
    for (std::size_t arm : targets) releaseUntilNextRequest(arm);
    for (std::size_t arm : targets) {
      auto reply =
          model_.Respond(arm, request, kUdpDataPerPacket, std::min<std::size_t>(len, ETH_PACKET_SIZE), broadcast);
      // An empty result means the arm stays silent for this request.
      if (!reply) continue;
      const auto when = now + std::chrono::milliseconds(reply->delayMs);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&reply->packet);
      const uint32_t from = ArmAddress(arm);
      if (reply->foreignFirst) {
        // A plausible reply from a host that was not asked: if taken, its
        // data would show in the caller's record.
        Packet foreign = reply->packet;
        // Overwrites only the data bytes with a fill pattern so they are recognizable; the header
        // stays as the arm built it, and the source is foreign_.
        std::memset(foreign.Data, 0xEE, sizeof foreign.Data);
        send(when, reply->hold, arm, reinterpret_cast<const uint8_t*>(&foreign), reply->length, foreign_, client);
      }
      // The <= sends the reply once plus `duplicates` extra copies: duplicates 2 gives three
      // identical datagrams.
      for (int copy = 0; copy <= reply->duplicates; ++copy)
        send(when, reply->hold, arm, bytes, reply->length, from, client);
      // Link copies are due linkDuplicateDelayMs later and follow their own hold, linkCopiesHeld.
      for (int copy = 0; copy < reply->linkDuplicates; ++copy)
        send(when + std::chrono::milliseconds(reply->linkDuplicateDelayMs), reply->linkCopiesHeld, arm, bytes,
             reply->length, from, client);
      if (broadcast) {
        // Flood replies bypass holds. j runs from 1 to floodReplies, so with a 10 ms interval and
        // 3 replies they are due at when plus 10, 20 and 30 ms.
        for (int j = 1; j <= reply->floodReplies; ++j)
          schedule(when + std::chrono::milliseconds(static_cast<long>(reply->floodIntervalMs) * j), bytes,
                   reply->length, from, client);
      }
    }
  };

  while (running_) {
    // poll returns at least every 200 ms, so a cleared running_ is noticed even without a wake
    // byte. It returns sooner when the earliest queued datagram is due.
    int waitMs = 200;
    if (!queue.empty()) {
      const auto next = queue.begin()->first;
      const auto now = Clock::now();
      // Rounding up keeps poll from returning just before the due time: 2.3 ms left waits 3 ms.
      const auto due = next <= now ? 0 : std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      waitMs = static_cast<int>(std::clamp<long long>(due, 0, 200));
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = poll(fds, 2, waitMs);
    // EINTR only repeats the loop; any other poll error ends the thread.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[1].revents & POLLIN)) {
      char drained[16];
      // Drains every wake byte, so the pipe does not keep poll returning at once.
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      // Handles every queued request on each wake until recvmsg fails, which it does with EAGAIN
      // under MSG_DONTWAIT once the socket is empty.
      for (;;) {
        sockaddr_in client{};
        iovec iov{buffer, sizeof buffer};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr msg{};
        msg.msg_name = &client;
        msg.msg_namelen = sizeof client;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < 0) break;
        uint32_t dest = 0;
        // ipi_addr is the address the request was sent to (an arm's or a broadcast one), which
        // picks the targets in handle.
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            dest = info.ipi_addr.s_addr;
          }
        }
        handle(static_cast<std::size_t>(n), dest, client);
      }
    }
    {
      std::lock_guard<std::mutex> lock(heldMutex_);
      // At kFirst and after any entries already there, released datagrams keep ReleaseHeld's order
      // and go out in this same pass.
      for (Outgoing& o : released_) queue.emplace(kFirst, std::move(o));
      released_.clear();
    }
    const auto now = Clock::now();
    // Sends every due datagram once; a failed send is dropped, not counted and not retried.
    while (!queue.empty() && queue.begin()->first <= now) {
      const Outgoing& o = queue.begin()->second;
      if (SendFrom(fd_, o.bytes, o.from, o.to)) ++sent_;
      queue.erase(queue.begin());
    }
  }
}

}  // namespace sim
