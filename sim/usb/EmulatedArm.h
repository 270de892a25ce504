// An arm on the emulated USB bus: the command endpoints (interrupt 0x02 out,
// 0x82 in) carry 64-byte packets to and from the shared arm model; the RS-485
// endpoints (bulk 0x01 out, 0x81 in) record what is written and deliver what
// the test queued.
//
//   sim::usb::Testbed bus;                        // before libusb starts
//   sim::ArmModel model({{"SER-1", "MODEL", 3}});
//   sim::usb::EmulatedArm arm(bus, model, 0, 1);  // model arm 0 on port 1
//
// Libraries recognise it by kEmulatedVendorId (the test build of
// armwire_usb, <out>/usb-emulated/armwire_usb.so, is made with it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ArmModel.h"
#include "UsbTestbed.h"
#include "Waits.h"

namespace sim::usb {

#ifdef ARMSIM_USB_EMULATED_VENDOR_ID
constexpr uint16_t kEmulatedVendorId = ARMSIM_USB_EMULATED_VENDOR_ID;
#else
constexpr uint16_t kEmulatedVendorId = 0x7E57;
#endif
constexpr uint16_t kEmulatedProductId = 0x0001;

constexpr uint8_t kCommandOut = 0x02;
constexpr uint8_t kCommandIn = 0x82;
constexpr uint8_t kRs485Out = 0x01;
constexpr uint8_t kRs485In = 0x81;

// The 64-byte USB form of a packet (8 header bytes, 56 data bytes) and back.
Bytes EncodeUsbPacket(const Packet& packet);
Packet DecodeUsbPacket(const Bytes& bytes);  // missing bytes read as zero

class EmulatedArm {
 public:
  EmulatedArm(Testbed& bus, ArmModel& model, std::size_t arm, int port, uint16_t vendor = kEmulatedVendorId);
  ~EmulatedArm();  // waits for replies still on their way
  EmulatedArm(const EmulatedArm&) = delete;
  EmulatedArm& operator=(const EmulatedArm&) = delete;

  UsbDevice& device() { return device_; }
  std::size_t arm() const { return arm_; }
  void Unplug() { device_.Unplug(); }

  // The request packets that reached the command endpoint, as 64 raw bytes.
  std::vector<Bytes> CommandRequests() const;
  // Every RS-485 write, as the bytes of its one bulk transfer.
  std::vector<Bytes> Rs485Writes() const;
  // Blocks the next RS-485 read receives (one bulk transfer).
  void QueueRs485(Bytes blocks) { device_.QueueIn(kRs485In, std::move(blocks)); }
  // Waits until `n` replies delayed or repeated by the faults or the link have reached the
  // command IN endpoint (false when the wait times out). Held ones are not
  // counted: they land when let go.
  bool WaitForLateReplies(int n, int timeoutMs = kLongWaitMs) const;

  // Replies and copies held (Hold::UntilReleased or Hold::UntilNextRequest)
  // and not yet let go. A reply is held before the client sees its request's
  // transfer complete: once the exchange is over, its packets are counted.
  std::size_t HeldPackets() const;
  // Waits until at least n packets are held, then lands every held one on
  // the command IN endpoint, behind what waits there already. False when
  // the wait timed out.
  bool ReleaseHeld(std::size_t n = 1, int timeoutMs = kLongWaitMs);
  // The same, but they land only once a read of the command IN endpoint
  // waits with nothing else to take: while the client's next read waits.
  bool ReleaseHeldWhenRead(std::size_t n = 1, int timeoutMs = kLongWaitMs);

 private:
  std::vector<Bytes> OnOut(uint8_t endpoint, const Bytes& data);

  // Puts `copies` of a reply on the command IN endpoint after `delayMs`.
  void DeliverLater(Bytes reply, int delayMs, int copies);
  // Keeps `copies` of a reply until the event `hold` names.
  void Keep(Hold hold, const Bytes& reply, int copies);
  // Takes held packets out, in their order: all of them, or only those held
  // until the next request.
  std::vector<Bytes> TakeHeld(bool untilNextRequestOnly);

  ArmModel& model_;
  std::size_t arm_;
  UsbDevice device_;
  std::mutex lateMutex_;
  std::vector<std::thread> late_;  // the replies the faults delay or repeat
  std::atomic<int> lateDelivered_{0};
  struct HeldPacket {
    Hold hold;
    Bytes packet;
  };
  mutable std::mutex heldMutex_;
  std::vector<HeldPacket> held_;  // in the order they were held
};

}  // namespace sim::usb
