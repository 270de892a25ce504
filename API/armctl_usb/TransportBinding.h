// armctl_usb's module state: the loaded armwire_usb and its bound entry
// points. Defined in Lifecycle.cpp; Framing.cpp, Discovery.cpp,
// ActiveDevice.cpp and Rs485.cpp call armwire_usb only through these
// pointers.
#pragma once

#include "CommunicationLayer.h"

// The entry points of armwire_usb as armctl_usb binds them.
using UsbComm_InitCommunication_t = int();
using UsbComm_CloseCommunication_t = int();
using UsbComm_GetDeviceCount_t = int(int& result);
using UsbComm_SendPacket_t = Packet(Packet& packetOut, Packet& packetIn, int& result);
using UsbComm_SetActiveDevice_t = int(OrvaneDevice device);
using UsbComm_GetActiveDevice_t = int(OrvaneDevice& device);
using UsbComm_GetDevices_t = int(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result);
using UsbComm_OpenRS485_Activate_t = int();
using UsbComm_ScanForNewDevice_t = int();

extern void* commLayer_Handle;
// File name (or, in tests, path) of the transport library to load.
extern const char* gTransportLibraryName;

extern UsbComm_InitCommunication_t* fptrInitComm;
extern UsbComm_CloseCommunication_t* fptrCloseComm;
extern UsbComm_GetDeviceCount_t* fptrGetDeviceCount;
extern UsbComm_SendPacket_t* fptrSendPacket;
extern UsbComm_SetActiveDevice_t* fptrSetActiveDevice;
extern UsbComm_GetActiveDevice_t* fptrGetActiveDevice;
extern UsbComm_GetDevices_t* fptrGetDevices;
extern UsbComm_OpenRS485_Activate_t* fptrOpenRS485_Activate;
extern UsbComm_ScanForNewDevice_t* fptrScanForNewDevice;
