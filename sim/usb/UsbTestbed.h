// An emulated USB bus for tests: the real libusb-1.0 of the test process
// enumerates, opens and runs transfers against devices whose usbfs node is
// served by code here (umockdev's testbed and its ioctl emulation).
//
// The process must run with libumockdev-preload.so.0 preloaded
// (`umockdev-wrapper ./test`). Create the Testbed before libusb is
// initialised and destroy it after libusb_exit: without /dev/bus/usb libusb
// cannot start. One Testbed per process; several devices share it on
// different ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim::usb {

using Bytes = std::vector<uint8_t>;

class Testbed {
 public:
  Testbed();  // throws std::runtime_error outside the mock environment
  ~Testbed();
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;
  UMockdevTestbed* handle() const { return testbed_; }

 private:
  UMockdevTestbed* testbed_ = nullptr;
};

// One transfer as the device saw it.
struct Transfer {
  uint8_t endpoint = 0;
  int requested = 0;  // buffer length of the request
  Bytes data;         // OUT: the bytes sent; IN: the bytes delivered
  int status = 0;     // 0 or the negative errno the transfer completed with
};

// A device with one configuration and one vendor-specific interface 0:
// bulk 0x01/0x81 and interrupt 0x02/0x82, 64-byte packets.
class UsbDevice {
 public:
  // Sees every completed OUT transfer; what it returns is queued, in order,
  // as the data of the next IN transfers on (endpoint | 0x80). It runs with
  // the device locked: it hands its packets back instead of queuing them.
  using OutHandler = std::function<std::vector<Bytes>(uint8_t endpoint, const Bytes& data)>;

  // port 1..99: /dev/bus/usb/001/<port + 1>.
  UsbDevice(Testbed& bus, uint16_t vendor, uint16_t product, int port, OutHandler onOut = nullptr);
  ~UsbDevice();  // unplugs; only when no libusb handle is open on it
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;

  // Removes the device from the bus (libusb hears of it asynchronously).
  void Unplug();
  // Data for the next IN transfer(s) on `endpoint`, one queued item each.
  void QueueIn(uint8_t endpoint, Bytes data);
  // The same, but queued only once an IN transfer waits on `endpoint` with
  // nothing else to take (at once when one waits already): data that lands
  // while the client's read waits, whatever the clock.
  void QueueInWhenRead(uint8_t endpoint, std::vector<Bytes> data);
  // Items queued on `endpoint` that no transfer has taken yet.
  std::size_t QueuedIn(uint8_t endpoint) const;
  // The next `count` transfers on `endpoint` complete with `status` (a
  // negative errno such as -ENODEV or -EPIPE) and no data.
  void FailTransfers(uint8_t endpoint, int status, int count = 1);

  std::vector<Transfer> Transfers() const;
  std::vector<Transfer> Transfers(uint8_t endpoint) const;
  int Claims() const;    // interface claims so far
  int Releases() const;  // interface releases so far
  std::vector<unsigned long> UnknownIoctls() const;

 private:
  struct Urb {
    UMockdevIoctlData* urb = nullptr;  // the client's struct usbdevfs_urb (owned reference)
    UMockdevIoctlData* buf = nullptr;  // its transfer buffer (owned reference, null when empty)
  };
  static int OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  void Handle(UMockdevIoctlClient* client);
  void Submit(Urb urb);
  void Complete(Urb urb, int status, int actual, Bytes data);
  void ServeIn(uint8_t endpoint);
  void UpdateReadiness();
  Bytes Control(const uint8_t* setup, int& status) const;
  bool TakeFault(uint8_t endpoint, int& status);

  UMockdevTestbed* testbed_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::string devnode_, syspath_;
  uint16_t vendor_, product_;
  OutHandler onOut_;

  mutable std::mutex mutex_;
  std::map<uint8_t, std::deque<Bytes>> inData_;    // endpoint -> queued IN payloads
  std::map<uint8_t, std::deque<Bytes>> whenRead_;  // endpoint -> payloads for the next read that would wait
  std::map<uint8_t, std::deque<Urb>> inWaiting_;   // endpoint -> IN requests without data yet
  std::map<uint8_t, std::deque<int>> faults_;      // endpoint -> statuses of the next transfers
  std::deque<Urb> reapable_;                       // completed, not yet reaped
  std::vector<Transfer> transfers_;
  std::vector<unsigned long> unknown_;
  int claims_ = 0, releases_ = 0;
  int fifo_ = -1;         // our end of the FIFO that stands in for the device node
  bool writable_ = true;  // whether libusb's poll() sees the node ready
};

}  // namespace sim::usb
