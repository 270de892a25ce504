// Module state of armwire_usb, shared by its translation units. File-level
// state as the library's callers expect: one bus, one active arm, no lock.
#pragma once

#include <libusb.h>

#include <vector>

#include "CommunicationLayer.h"

namespace armwire_usb {

// The list of one enumeration, from its retrieval to its release in the same call.
extern libusb_device** DeviceList;
// USB devices of that enumeration, or its negative libusb error.
extern int m_DeviceCount;
// Each arm twice in a row: the k-th arm at 2k and 2k + 1, so that the entry at
// an arm's DeviceID (2k + 1) is its device. Every entry owns one reference,
// given back when the list is emptied (ReleaseDetectedDevices).
extern std::vector<libusb_device*> m_DetectedDevice;
extern std::vector<OrvaneDevice> m_OrvaneDeviceList;  // identified arms, enumeration order
extern int m_DyraCount;                               // arms of the last scan
extern OrvaneDevice m_ActiveDevice;                   // where exchanges go
extern bool m_CommunicationInitialized;
// Set by OpenRS485_Activate and cleared by nothing while loaded: SendPacket
// answers 1021 from then on.
extern bool m_Rs485Activated;
extern bool m_LibusbRunning;  // keeps libusb_init and libusb_exit paired

void ReleaseDetectedDevices();
int ScanDevices();
int GetDeviceInfo(libusb_device* device, OrvaneDevice& info);
// One request and reply with `device`; `result` as SendPacket reports it.
Packet SendPacketInternal(libusb_device* device, const Packet& packetOut, Packet& packetIn, int& result);
// The same; `numbered`: a reply must also answer the packet the request
// calls for (AnswersPacket), else it is skipped (the command exchanges). A
// reply of another command is skipped in both.
// After a failed reply transfer, the next exchange with that arm first throws
// away the reply that may still come.
Packet SendPacketInternal(libusb_device* device, const Packet& packetOut, Packet& packetIn, int& result, bool numbered);
// Forgets which arms were seen numbering their set acknowledgements: a new
// scan learns it anew.
void ForgetAckNumbering();

}  // namespace armwire_usb
