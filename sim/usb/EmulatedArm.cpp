#include "EmulatedArm.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace sim::usb {

namespace {
constexpr std::size_t kUsbPacket = 64;
constexpr std::size_t kUsbHeader = 8;
constexpr std::size_t kUsbData = 56;

void Put16(Bytes& out, std::size_t at, int16_t v) {
  out[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
  out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
int16_t Get16(const Bytes& in, std::size_t at) {
  const uint8_t lo = at < in.size() ? in[at] : 0;
  const uint8_t hi = at + 1 < in.size() ? in[at + 1] : 0;
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}
}  // namespace

Bytes EncodeUsbPacket(const Packet& packet) {
  Bytes out(kUsbPacket, 0);
  Put16(out, 0, packet.IdPacket);
  Put16(out, 2, packet.TotalPacketCount);
  Put16(out, 4, packet.IdCommand);
  Put16(out, 6, packet.TotalDataSize);
  std::memcpy(out.data() + kUsbHeader, packet.Data, kUsbData);
  return out;
}

Packet DecodeUsbPacket(const Bytes& bytes) {
  Packet p;
  std::memset(&p, 0, sizeof p);
  p.IdPacket = Get16(bytes, 0);
  p.TotalPacketCount = Get16(bytes, 2);
  p.IdCommand = Get16(bytes, 4);
  p.TotalDataSize = Get16(bytes, 6);
  if (bytes.size() > kUsbHeader)
    std::memcpy(p.Data, bytes.data() + kUsbHeader, std::min(bytes.size() - kUsbHeader, kUsbData));
  return p;
}

EmulatedArm::EmulatedArm(Testbed& bus, ArmModel& model, std::size_t arm, int port, uint16_t vendor)
    : model_(model),
      arm_(arm),
      device_(bus, vendor, kEmulatedProductId, port,
              [this](uint8_t endpoint, const Bytes& data) { return OnOut(endpoint, data); }) {}

EmulatedArm::~EmulatedArm() {
  std::lock_guard<std::mutex> lock(lateMutex_);
  for (auto& t : late_) t.join();
}

// Not from the testbed's thread: it holds the device's lock while it asks
// for the reply, and QueueIn takes it.
void EmulatedArm::DeliverLater(Bytes reply, int delayMs, int copies) {
  std::lock_guard<std::mutex> lock(lateMutex_);
  late_.emplace_back([this, reply = std::move(reply), delayMs, copies] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    for (int i = 0; i < copies; ++i) {
      device_.QueueIn(kCommandIn, reply);
      ++lateDelivered_;
    }
  });
}

bool EmulatedArm::WaitForLateReplies(int n, int timeoutMs) const {
  return Within(timeoutMs, [&] { return lateDelivered_.load() >= n; });
}

void EmulatedArm::Keep(Hold hold, const Bytes& reply, int copies) {
  std::lock_guard<std::mutex> lock(heldMutex_);
  for (int i = 0; i < copies; ++i) held_.push_back(HeldPacket{hold, reply});
}

std::size_t EmulatedArm::HeldPackets() const {
  std::lock_guard<std::mutex> lock(heldMutex_);
  return held_.size();
}

std::vector<Bytes> EmulatedArm::TakeHeld(bool untilNextRequestOnly) {
  std::lock_guard<std::mutex> lock(heldMutex_);
  std::vector<Bytes> taken;
  auto kept = held_.begin();
  for (HeldPacket& h : held_) {
    if (!untilNextRequestOnly || h.hold == Hold::UntilNextRequest)
      taken.push_back(std::move(h.packet));
    else
      *kept++ = std::move(h);
  }
  held_.erase(kept, held_.end());
  return taken;
}

bool EmulatedArm::ReleaseHeld(std::size_t n, int timeoutMs) {
  if (!Within(timeoutMs, [&] { return HeldPackets() >= n; })) return false;
  for (Bytes& packet : TakeHeld(false)) device_.QueueIn(kCommandIn, std::move(packet));
  return true;
}

bool EmulatedArm::ReleaseHeldWhenRead(std::size_t n, int timeoutMs) {
  if (!Within(timeoutMs, [&] { return HeldPackets() >= n; })) return false;
  device_.QueueInWhenRead(kCommandIn, TakeHeld(false));
  return true;
}

// Runs on the testbed's worker thread. Returns what lands on the command IN
// endpoint now, in order: what was held until this request, then the
// answer with its copies.
std::vector<Bytes> EmulatedArm::OnOut(uint8_t endpoint, const Bytes& data) {
  if (endpoint != kCommandOut) return {};  // RS-485 writes are only recorded
  std::vector<Bytes> now = TakeHeld(true);
  const Packet request = DecodeUsbPacket(data);
  auto reply = model_.Respond(arm_, request, kUsbData, std::min(data.size(), kUsbPacket));
  if (!reply) return now;  // a silent arm
  // A held request: the delay passes on this worker thread, so the client
  // stays inside its exchange meanwhile.
  if (reply->holdRequest && reply->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply->delayMs));
  // A USB arm always answers a whole packet; the model's short-reply fault
  // cuts it to what the model says travelled.
  Bytes out = EncodeUsbPacket(reply->packet);
  if (reply->cut) out.resize(std::min(reply->length, kUsbPacket));
  // The front-end faults the UDP arm has too: a late reply lands on the IN
  // endpoint whenever it comes, whatever transfer is waiting then; a held
  // one when the test lets it go or with the next request.
  const int delayMs = reply->holdRequest ? 0 : reply->delayMs;
  const int copies = std::max(reply->duplicates, 0);
  if (reply->hold != Hold::None) {
    Keep(reply->hold, out, 1 + copies);
  } else if (delayMs > 0) {
    DeliverLater(out, delayMs, 1 + copies);
  } else {
    now.insert(now.end(), static_cast<std::size_t>(1 + copies), out);
    lateDelivered_ += copies;
  }
  if (reply->linkDuplicates > 0) {
    const int copyDelayMs = delayMs + reply->linkDuplicateDelayMs;
    if (reply->linkCopiesHeld != Hold::None) {
      Keep(reply->linkCopiesHeld, out, reply->linkDuplicates);
    } else if (copyDelayMs > 0) {
      DeliverLater(out, copyDelayMs, reply->linkDuplicates);
    } else {
      now.insert(now.end(), static_cast<std::size_t>(reply->linkDuplicates), out);
      lateDelivered_ += reply->linkDuplicates;
    }
  }
  return now;
}

std::vector<Bytes> EmulatedArm::CommandRequests() const {
  std::vector<Bytes> out;
  for (auto& t : device_.Transfers(kCommandOut))
    if (t.status == 0) out.push_back(t.data);
  return out;
}

std::vector<Bytes> EmulatedArm::Rs485Writes() const {
  std::vector<Bytes> out;
  for (auto& t : device_.Transfers(kRs485Out))
    if (t.status == 0) out.push_back(t.data);
  return out;
}

}  // namespace sim::usb
