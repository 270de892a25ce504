// Start and stop of libusb-1.0, enumeration of the arms on the bus, the
// device list and the active device.
#include <algorithm>
#include <cstring>

#include "ArmwireUsb.h"
#include "CommandIds.h"
#include "ReplyStatus.h"
#include "UsbModule.h"
#include "UsbWire.h"

namespace armwire_usb {

// The enumeration libusb hands back. It is held only between Enumerate and FreeEnumeration, and
// the scan reads arms from it while it lives.
libusb_device** DeviceList = nullptr;
// Devices of the last enumeration, or libusb's negative error code when it failed, in which case
// ScanDevices' loop runs zero times.
int m_DeviceCount = 0;
// Each entry holds a reference taken by ScanDevices, so it outlives the freed enumeration.
// ReleaseDetectedDevices gives the references back, and SendPacket picks its device here by
// DeviceID.
std::vector<libusb_device*> m_DetectedDevice;
std::vector<OrvaneDevice> m_OrvaneDeviceList;
int m_DyraCount = 0;
OrvaneDevice m_ActiveDevice{};
bool m_CommunicationInitialized = false;
// Read by SendPacket, which refuses every exchange while it is set.
bool m_Rs485Activated = false;
// Keeps libusb_init from running twice and libusb_exit from running without it, so a repeated
// InitCommunication reuses the running library.
bool m_LibusbRunning = false;

namespace {

int Enumerate() {
  const ssize_t n = libusb_get_device_list(nullptr, &DeviceList);  // the default context
  // On a failure DeviceList is cleared, so FreeEnumeration frees nothing.
  if (n < 0) DeviceList = nullptr;
  m_DeviceCount = static_cast<int>(n);
  return m_DeviceCount;
}

void FreeEnumeration() {
  // The 1 drops the enumeration's own references; the entries of m_DetectedDevice keep theirs.
  if (DeviceList != nullptr) libusb_free_device_list(DeviceList, 1);
  DeviceList = nullptr;
}

}  // namespace

void ReleaseDetectedDevices() {
  for (libusb_device* device : m_DetectedDevice) libusb_unref_device(device);
  m_DetectedDevice.clear();
}

// Rebuilds the lists from DeviceList, so Enumerate must run before it and FreeEnumeration after.
// Everything the previous scan found is dropped first, including which arms number their
// acknowledgements. Only devices with the arm's vendor id are listed.
int ScanDevices() {
  m_DyraCount = 0;
  m_OrvaneDeviceList.clear();
  ReleaseDetectedDevices();
  ForgetAckNumbering();
  for (int i = 0; i < m_DeviceCount; ++i) {
    libusb_device* device = DeviceList[i];
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(device, &descriptor);
    if (static_cast<int>(descriptor.idVendor) != kArmVendorId) continue;

    OrvaneDevice info{};
    m_DetectedDevice.push_back(libusb_ref_device(device));
    info.DeviceID = static_cast<int>(m_DetectedDevice.size());
    GetDeviceInfo(device, info);
    m_DetectedDevice.push_back(libusb_ref_device(device));
    m_OrvaneDeviceList.push_back(info);
    // Every scan makes the first arm found active again, replacing any arm a caller chose with
    // SetActiveDevice.
    if (m_DyraCount == 0) m_ActiveDevice = info;
    ++m_DyraCount;
  }
  return NO_ERROR_ORVANE;
}

int GetDeviceInfo(libusb_device* device, OrvaneDevice& info) {
  Packet request{};
  request.IdPacket = 1;
  request.TotalPacketCount = 1;
  request.IdCommand = USB_COMMAND_GETDEVICEINFO;
  request.TotalDataSize = 1;
  request.Data[0] = 1;
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  SendPacketInternal(device, request, reply, result);
  if (result == NO_ERROR_ORVANE) result = ReplyStatus(reply, true);
  // A silent arm is still listed, with empty texts and zero numbers, and so
  // is one that refused or failed the request: those bytes are no identity.
  if (result != NO_ERROR_ORVANE) reply = Packet{};
  DecodeIdentity(reply, info);
  return result;
}

}  // namespace armwire_usb

using namespace armwire_usb;

extern "C" ARMCTL_EXPORT int InitCommunication() {
  if (!m_LibusbRunning) {
    const int rc = libusb_init(nullptr);  // the default context
    if (rc != 0) return rc;
    m_LibusbRunning = true;
  }
  // A failed enumeration returns libusb's negative code and leaves the initialised flag as it was.
  if (Enumerate() < 0) return m_DeviceCount;
  ScanDevices();
  FreeEnumeration();
  const int result = m_DyraCount > 0 ? NO_ERROR_ORVANE : ERROR_NO_DEVICE_FOUND;
  // With no arm found the library counts as uninitialised, though libusb keeps running.
  m_CommunicationInitialized = result == NO_ERROR_ORVANE;
  return result;
}

extern "C" ARMCTL_EXPORT int CloseCommunication() {
  m_CommunicationInitialized = false;
  ReleaseDetectedDevices();
  if (m_LibusbRunning) libusb_exit(nullptr);
  m_LibusbRunning = false;
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int ScanForNewDevice() {
  if (!m_CommunicationInitialized) return ERROR_LOAD_USB_LIBRARY;
  // A failed enumeration scans no device: the lists end up empty.
  Enumerate();
  ScanDevices();
  FreeEnumeration();
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int GetDeviceCount(int& result) {
  if (!m_CommunicationInitialized) result = ERROR_NOT_INITIALIZED;
  return m_DyraCount;
}

extern "C" ARMCTL_EXPORT int GetDevices(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result) {
  result = NO_ERROR_ORVANE;
  // Computed before the check, so an uninitialised caller still learns the count while its list
  // stays untouched.
  const int count = static_cast<int>(std::min<std::size_t>(m_OrvaneDeviceList.size(), MAX_ORVANE_DEVICE));
  if (!m_CommunicationInitialized) {
    result = ERROR_NOT_INITIALIZED;
    return count;
  }
  // All MAX_ORVANE_DEVICE records are reset first, so slots past the arms read as unused: with 2
  // arms, records 2 and up hold DeviceID -1 and empty texts.
  for (int i = 0; i < MAX_ORVANE_DEVICE; ++i) {
    OrvaneDevice& record = list[i];
    record.DeviceID = record.DeviceType = -1;
    record.VersionMajor = record.VersionMinor = record.VersionRelease = -1;
    std::memset(record.SerialNumber, 0, SERIAL_LENGTH);
    std::memset(record.Model, 0, SERIAL_LENGTH);
  }
  for (int i = 0; i < count; ++i) {
    const OrvaneDevice& arm = m_OrvaneDeviceList[static_cast<std::size_t>(i)];
    list[i].DeviceID = arm.DeviceID;
    list[i].DeviceType = arm.DeviceType;
    list[i].VersionMajor = arm.VersionMajor;
    list[i].VersionMinor = arm.VersionMinor;
    list[i].VersionRelease = arm.VersionRelease;
    std::memcpy(list[i].Model, arm.Model, SERIAL_LENGTH);
    std::memcpy(list[i].SerialNumber, arm.SerialNumber, SERIAL_LENGTH);
  }
  return count;
}

extern "C" ARMCTL_EXPORT int GetActiveDevice(OrvaneDevice& device) {
  if (!m_CommunicationInitialized) return ERROR_NOT_INITIALIZED;
  device = m_ActiveDevice;
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int SetActiveDevice(OrvaneDevice device) {
  if (!m_CommunicationInitialized) return ERROR_NOT_INITIALIZED;
  // Taken unchecked: SendPacket matches it to a listed arm by serial number and answers an error
  // when none matches.
  m_ActiveDevice = device;
  return NO_ERROR_ORVANE;
}
