/*
 * Emulates a usbfs device node under umockdev. Testbed creates the umockdev testbed and refuses to
 * run outside the preloaded mock environment. UsbDevice adds a device record with generated
 * descriptors, turns its node into a FIFO, and answers the client's usbdevfs ioctls on the
 * testbed's worker thread. Control urbs are answered from the descriptors; OUT urbs complete at
 * once and go to the OutHandler, whose replies queue on the matching IN endpoint; IN urbs wait
 * until ServeIn pairs them with queued data. Every completed urb goes to reapable_, which the reap
 * ioctls drain and the FIFO's writability mirrors, all under mutex_.
 */
#include "UsbTestbed.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace sim::usb {

namespace {

// The direction bit of an endpoint address: Submit tests it, and ORs it into an OUT endpoint to
// name the IN endpoint of the same number, e.g. 0x02 | 0x80 = 0x82.
constexpr uint8_t kIn = 0x80;

// Device descriptor, then the configuration: one vendor-specific interface
// with bulk 0x01/0x81 and interrupt 0x02/0x82, 64-byte packets, full speed.
Bytes Descriptors(uint16_t vendor, uint16_t product) {
  // lo and hi split a 16-bit id into its low and high bytes, low first as the descriptor stores
  // them, e.g. 0x7E57 gives 0x57 then 0x7E.
  const auto lo = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  // Control hands out the first 18 bytes of this vector as the device descriptor and the rest as
  // the configuration, so the two parts must stay in this order.
  return {
      0x12,       0x01,        0x00,        0x02, 0x00, 0x00, 0x00, 0x40, lo(vendor),
      hi(vendor), lo(product), hi(product), 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // no string descriptors
      0x09,       0x02,        0x2E,        0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration 1, 46 bytes
      0x09,       0x04,        0x00,        0x00, 0x04, 0xFF, 0x00, 0x00, 0x00,  // interface 0, four endpoints
      0x07,       0x05,        0x01,        0x02, 0x40, 0x00, 0x00,              // bulk out
      0x07,       0x05,        0x81,        0x02, 0x40, 0x00, 0x00,              // bulk in
      0x07,       0x05,        0x02,        0x03, 0x40, 0x00, 0x01,              // interrupt out
      0x07,       0x05,        0x82,        0x03, 0x40, 0x00, 0x01,              // interrupt in
  };
}

// Two upper-case hex digits per byte, for the H: line of the umockdev record, e.g. {0x12, 0x01}
// gives "1201".
std::string Hex(const Bytes& bytes) {
  std::string s;
  char b[3];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X", x);
    s += b;
  }
  return s;
}

// Valid only for data resolved with at least sizeof(usbdevfs_urb) bytes, as SUBMITURB resolves it.
usbdevfs_urb& UrbOf(UMockdevIoctlData* data) { return *reinterpret_cast<usbdevfs_urb*>(data->data); }

}  // namespace

Testbed::Testbed() {
  testbed_ = umockdev_testbed_new();  // sets $UMOCKDEV_DIR for this process
  // Asked only now: the answer depends on $UMOCKDEV_DIR and is cached.
  if (!umockdev_in_mock_environment()) {
    // The destructor does not run when the constructor throws, so the testbed is released here.
    g_object_unref(testbed_);
    testbed_ = nullptr;
    throw std::runtime_error("no emulated USB: run under umockdev-wrapper (LD_PRELOAD=libumockdev-preload.so.0)");
  }
}

Testbed::~Testbed() {
  if (testbed_) g_object_unref(testbed_);
}

// The steps run in order: add the record, replace its node with a FIFO, then attach the ioctl
// handler; any failure throws.
UsbDevice::UsbDevice(Testbed& bus, uint16_t vendor, uint16_t product, int port, OutHandler onOut)
    : testbed_(bus.handle()), vendor_(vendor), product_(product), onOut_(std::move(onOut)) {
  if (port < 1 || port > 99) throw std::invalid_argument("sim::usb::UsbDevice: port 1..99");
  // Port 1 gives devnum 2, node /dev/bus/usb/001/002 and minor 1; the 1..99 range keeps the node
  // name at three digits.
  const int devnum = port + 1;
  char node[64];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum);
  devnode_ = node;
  syspath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port);
  const std::string descriptors = Hex(Descriptors(vendor, product));

  // umockdev's record format; numeric sysfs attributes carry a newline.
  char ids[640];
  std::snprintf(ids, sizeof ids,
                "E: DEVNAME=%s\nE: BUSNUM=001\nE: DEVNUM=%03d\nE: MAJOR=189\nE: MINOR=%d\n"
                "E: PRODUCT=%x/%x/100\nA: idVendor=%04x\nA: idProduct=%04x\n"
                "A: busnum=1\\n\nA: devnum=%d\\n\nA: dev=189:%d\nA: devpath=%d\n",
                node, devnum, devnum - 1, vendor, product, vendor, product, devnum, devnum - 1, port);
  // substr(4) drops "/sys" and substr(5) drops "/dev/", as the P: and N: lines of the record take
  // the paths without them.
  const std::string record = "P: " + syspath_.substr(4) + "\n" + "N: " + devnode_.substr(5) + "\n" +
                             "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" + ids +
                             "A: speed=12\\n\nA: bConfigurationValue=1\\n\nA: bNumConfigurations=1\n"
                             "H: descriptors=" +
                             descriptors + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    const std::string what = error ? error->message : "?";
    if (error) g_error_free(error);
    throw std::runtime_error("sim::usb: cannot add device: " + what);
  }

  // umockdev makes the node a regular file, which poll() always reports
  // ready: libusb would spin at full speed while a transfer is pending. A FIFO
  // that is writable only while a completed request waits to be reaped lets
  // libusb sleep in poll() as on a real usbfs node.
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  const std::string path = std::string(root) + devnode_;
  g_free(root);
  // The regular file umockdev created is removed first, since mkfifo fails on an existing path.
  if (unlink(path.c_str()) != 0 || mkfifo(path.c_str(), 0666) != 0)
    throw std::runtime_error("sim::usb: cannot make " + path + " a FIFO");
  // O_RDWR lets the open succeed without a second opener and lets this one descriptor both fill
  // and drain the pipe; O_NONBLOCK lets UpdateReadiness fill it until a write would block.
  fifo_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_ < 0) throw std::runtime_error("sim::usb: cannot open " + path);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    UpdateReadiness();
  }

  handler_ = umockdev_ioctl_base_new();
  // this travels as the signal's user data; OnIoctl casts it back to reach Handle.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbDevice::OnIoctl), this);
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, &error)) {
    const std::string what = error ? error->message : "?";
    if (error) g_error_free(error);
    throw std::runtime_error("sim::usb: cannot attach the ioctl handler: " + what);
  }
}

// Unplug runs first so no ioctl arrives while the urbs are dropped; urbs still waiting or not yet
// reaped are released here, as no client will take them.
UsbDevice::~UsbDevice() {
  Unplug();
  std::lock_guard<std::mutex> lock(mutex_);
  auto drop = [](Urb& u) {
    g_object_unref(u.urb);
    if (u.buf) g_object_unref(u.buf);
  };
  for (auto& kv : inWaiting_)
    for (auto& u : kv.second) drop(u);
  for (auto& u : reapable_) drop(u);
  inWaiting_.clear();
  reapable_.clear();
}

// A null handler_ makes a second call a no-op, as the destructor calls it after a test may have.
// fifo_ is closed under the lock because UpdateReadiness checks it there.
void UsbDevice::Unplug() {
  if (!handler_) return;
  umockdev_testbed_uevent(testbed_, syspath_.c_str(), "remove");
  umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
  umockdev_testbed_remove_device(testbed_, syspath_.c_str());
  g_object_unref(handler_);
  handler_ = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (fifo_ >= 0) close(fifo_);
  fifo_ = -1;
}

// A read already waiting on the endpoint is served at once; the readiness update follows because
// that read now waits to be reaped.
void UsbDevice::QueueIn(uint8_t endpoint, Bytes data) {
  std::lock_guard<std::mutex> lock(mutex_);
  inData_[endpoint].push_back(std::move(data));
  ServeIn(endpoint);
  UpdateReadiness();
}

// These stay apart from inData_: ServeIn moves them in only when a read waits and inData_ has
// nothing left for it.
void UsbDevice::QueueInWhenRead(uint8_t endpoint, std::vector<Bytes> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Bytes& d : data) whenRead_[endpoint].push_back(std::move(d));
  ServeIn(endpoint);
  UpdateReadiness();
}

std::size_t UsbDevice::QueuedIn(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  // Counts what waits in both queues for the endpoint.
  for (const auto* queues : {&inData_, &whenRead_}) {
    const auto it = queues->find(endpoint);
    if (it != queues->end()) n += it->second.size();
  }
  return n;
}

// Each later transfer submitted on the endpoint takes one status, in the order queued, before any
// data is looked at.
void UsbDevice::FailTransfers(uint8_t endpoint, int status, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int i = 0; i < count; ++i) faults_[endpoint].push_back(status);
}

std::vector<Transfer> UsbDevice::Transfers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfers_;
}

// Filters a copy taken under the lock, so the lock is not held while it filters.
std::vector<Transfer> UsbDevice::Transfers(uint8_t endpoint) const {
  std::vector<Transfer> out;
  for (auto& t : Transfers())
    if (t.endpoint == endpoint) out.push_back(t);
  return out;
}

int UsbDevice::Claims() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return claims_;
}

int UsbDevice::Releases() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return releases_;
}

std::vector<unsigned long> UsbDevice::UnknownIoctls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unknown_;
}

// The FIFO holds 16 pages: kept full it is not writable; one page short, it is.
void UsbDevice::UpdateReadiness() {
  static char page[4096];
  const bool want = !reapable_.empty();
  if (fifo_ < 0 || want == writable_) return;
  if (want) {
    // Draining one page leaves the FIFO one page short and so writable; a short read leaves
    // writable_ unchanged, so the next call tries again.
    if (read(fifo_, page, sizeof page) != static_cast<ssize_t>(sizeof page)) return;
  } else {
    // Writes until the non-blocking descriptor refuses a whole page, which leaves the FIFO full.
    while (write(fifo_, page, sizeof page) == static_cast<ssize_t>(sizeof page)) {
    }
  }
  writable_ = want;
}

int UsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<UsbDevice*>(self)->Handle(client);
  return TRUE;
}

// Runs on the testbed's worker thread. Every request is completed exactly
// once, or the client would hang inside its ioctl.
void UsbDevice::Handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  // The lock is held across the switch, the OutHandler call included, so that handler must not
  // call QueueIn or another method taking mutex_.
  std::lock_guard<std::mutex> lock(mutex_);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), &error);
      // Scatter-gather: libusb hands over a bulk transfer of any length as
      // one request, so each transfer is seen whole.
      *reinterpret_cast<uint32_t*>(caps->data) = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                 USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      g_object_unref(caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
      ++claims_;
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    case USBDEVFS_RELEASEINTERFACE:
      ++releases_;
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP:
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    case USBDEVFS_GETDRIVER:  // no kernel driver holds the interface
      // ENODATA reports that no driver is bound, so the client does not try to detach one.
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      break;
    case USBDEVFS_SUBMITURB: {
      // The Urb keeps references to the client's resolved data until it is reaped or the device is
      // destroyed.
      Urb u;
      u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
      if (!u.urb) {
        if (error) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        break;
      }
      const int length = UrbOf(u.urb).buffer_length;
      if (length > 0)
        u.buf = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(length), &error);
      Submit(u);
      // Submission itself always succeeds here; the transfer's own status is reported later,
      // through the reaped urb.
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      // Both variants answer EAGAIN on an empty queue; the blocking one never waits here, and the
      // client learns of completions by polling the FIFO.
      if (reapable_.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        break;
      }
      Urb u = reapable_.front();
      reapable_.pop_front();
      // The argument receives the client's address of the completed urb;
      // completing flushes the urb and its buffer back to the client.
      UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
      // Writes the client's address of the completed urb into the client's pointer slot.
      umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
      g_object_unref(slot);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(u.urb);
      if (u.buf) g_object_unref(u.buf);
      break;
    }
    case USBDEVFS_DISCARDURB: {  // a time-out cancels a waiting IN request
      // The argument is the client's address of the urb to cancel, matched against the client_addr
      // of the waiting IN urbs; one already completed or not waiting gives EINVAL.
      const auto address = *reinterpret_cast<unsigned long*>(arg->data);
      bool found = false;
      for (auto& kv : inWaiting_) {
        auto& waiting = kv.second;
        auto it =
            std::find_if(waiting.begin(), waiting.end(), [&](const Urb& w) { return w.urb->client_addr == address; });
        if (it != waiting.end()) {
          Urb u = *it;
          waiting.erase(it);
          // -ENOENT marks it cancelled; it still goes through reapable_, so the client reaps it as
          // it would any other.
          Complete(u, -ENOENT, 0, {});
          found = true;
          break;
        }
      }
      umockdev_ioctl_client_complete(client, found ? 0 : -1, found ? 0 : EINVAL);
      break;
    }
    default:
      unknown_.push_back(request);
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      break;
  }
  // Runs after every ioctl, since submitting, reaping and discarding all change reapable_.
  UpdateReadiness();
}

bool UsbDevice::TakeFault(uint8_t endpoint, int& status) {
  auto it = faults_.find(endpoint);
  if (it == faults_.end() || it->second.empty()) return false;
  status = it->second.front();
  it->second.pop_front();
  return true;
}

void UsbDevice::Submit(Urb u) {
  usbdevfs_urb& urb = UrbOf(u.urb);
  uint8_t* buffer = u.buf ? reinterpret_cast<uint8_t*>(u.buf->data) : nullptr;
  const int length = urb.buffer_length;

  if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
    int status = 0;
    // The first 8 buffer bytes are the setup packet; the reply goes after them, cut to the room
    // left, e.g. a 17-byte buffer asking for the configuration gets its first 9 bytes.
    const Bytes reply = buffer && length >= 8 ? Control(buffer, status) : Bytes{};
    const int n = std::min<int>(static_cast<int>(reply.size()), length - 8);
    if (n > 0) std::memcpy(buffer + 8, reply.data(), static_cast<std::size_t>(n));
    usbdevfs_urb& c = UrbOf(u.urb);
    c.status = status;
    // A stalled request reports no data.
    c.actual_length = status ? 0 : n;
    reapable_.push_back(u);
    return;
  }

  const uint8_t endpoint = urb.endpoint;
  int status = 0;
  if (TakeFault(endpoint, status)) {
    // An IN transfer that fails loses the reply that was waiting for it.
    if ((endpoint & kIn) && !inData_[endpoint].empty()) inData_[endpoint].pop_front();
    Complete(u, status, 0, {});
    return;
  }
  if (!(endpoint & kIn)) {
    Bytes data(buffer, buffer + (buffer ? length : 0));
    // The OUT urb completes before the handler runs, so transfers_ records the request ahead of
    // any reply it causes.
    Complete(u, 0, length, data);
    std::vector<Bytes> replies = onOut_ ? onOut_(endpoint, data) : std::vector<Bytes>{};
    if (!replies.empty()) {
      // Replies queue on the IN endpoint of the same number, in the order the handler returned
      // them.
      for (Bytes& reply : replies) inData_[endpoint | kIn].push_back(std::move(reply));
      ServeIn(endpoint | kIn);
    }
  } else {
    inWaiting_[endpoint].push_back(u);
    ServeIn(endpoint);
  }
}

void UsbDevice::Complete(Urb u, int status, int actual, Bytes data) {
  usbdevfs_urb& urb = UrbOf(u.urb);
  urb.status = status;
  urb.actual_length = actual;
  // Every completion is logged, failed and cancelled ones too, with empty data for those.
  transfers_.push_back(Transfer{urb.endpoint, urb.buffer_length, std::move(data), status});
  reapable_.push_back(u);
}

// Pairs queued data with waiting reads oldest first, one queued item per read.
void UsbDevice::ServeIn(uint8_t endpoint) {
  auto& data = inData_[endpoint];
  auto& waiting = inWaiting_[endpoint];
  while (!data.empty() && !waiting.empty()) {
    Urb u = waiting.front();
    waiting.pop_front();
    Bytes d = std::move(data.front());
    data.pop_front();
    const std::size_t room = static_cast<std::size_t>(std::max(UrbOf(u.urb).buffer_length, 0));
    if (d.size() > room) {  // the rest waits for the next request, as packets would
      data.push_front(Bytes(d.begin() + static_cast<std::ptrdiff_t>(room), d.end()));
      d.resize(room);
    }
    if (u.buf && !d.empty()) std::memcpy(u.buf->data, d.data(), d.size());
    const int n = static_cast<int>(d.size());
    Complete(u, 0, n, std::move(d));
  }
  // A read waits with nothing to take: what was kept for it lands now.
  auto& whenRead = whenRead_[endpoint];
  // The loop ended with a read still waiting, so data is empty here: the swap moves every kept
  // packet in and leaves whenRead empty, which stops the recursion after one level.
  if (!waiting.empty() && !whenRead.empty()) {
    data.swap(whenRead);
    ServeIn(endpoint);
  }
}

Bytes UsbDevice::Control(const uint8_t* setup, int& status) const {
  const uint8_t requestType = setup[0], request = setup[1], type = setup[3];
  // setup[3] is the descriptor type: 1 returns the 18-byte device descriptor, 2 the configuration;
  // every other type, as every other request, stalls.
  if (requestType == 0x80 && request == 0x06) {  // GET_DESCRIPTOR
    const Bytes all = Descriptors(vendor_, product_);
    if (type == 1) return Bytes(all.begin(), all.begin() + 18);
    if (type == 2) return Bytes(all.begin() + 18, all.end());
  }
  status = -EPIPE;  // everything else stalls
  return {};
}

}  // namespace sim::usb
