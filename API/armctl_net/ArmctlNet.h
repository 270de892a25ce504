// The lifecycle, discovery and selection operations of armctl_net, as an
// application calls them. Usual order: Ethernet_InitAPI (or
// Ethernet_InitEthernetAPI), Ethernet_RefresDevicesList, Ethernet_GetDevices,
// Ethernet_SetActiveDevice, the operations of the catalogue, Ethernet_CloseAPI.
#pragma once

#include "CommandLayer.h"
#include "CommunicationLayer.h"
#include "OrvaneTypes.h"

#define ARMCTL_NET_API extern "C" __attribute__((visibility("default")))

// Initialise with the configuration in force (the defaults on the first call
// of the process).
ARMCTL_NET_API int Ethernet_InitAPI();
// Load, bind and start armwire_net with this configuration. A robotIpAddress
// of 0 is replaced, in the caller's record too, by 192.168.100.10.
ARMCTL_NET_API int Ethernet_InitEthernetAPI(EthernetCommConfig& config);
// Stop and unload armwire_net. 1 when nothing was loaded.
ARMCTL_NET_API int Ethernet_CloseAPI();

// Broadcast an identity request and keep the arms that answer (at most
// MAX_ORVANE_DEVICE). 1 whatever the broadcast gave, 2101 when not initialised.
ARMCTL_NET_API int Ethernet_RefresDevicesList();
// The broadcast itself, into the caller's array (room for MAX_ORVANE_DEVICE).
ARMCTL_NET_API int Ethernet_GetAllRobotIdentity(RobotIdentity robotIdentity[MAX_ORVANE_DEVICE], int& count);
// The arms of the last discovery; devices has room for MAX_ORVANE_DEVICE.
// Returns their number; result gets 1 or 2101.
ARMCTL_NET_API int Ethernet_GetDevices(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result);
// Select a listed arm by its serial number: 1, 1010, 2101, or 1015 for a
// serial number the last listing did not hold.
ARMCTL_NET_API int Ethernet_SetActiveDevice(OrvaneDevice device);
// Ask the selected arm alone for its identity.
ARMCTL_NET_API int Ethernet_GetRobotIdentity(RobotIdentity& Response);
