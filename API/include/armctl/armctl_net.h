// armctl_net: the arm's command API over Ethernet. The one header an
// application of armctl_net includes; link armctl_net.so (keep armwire_net.so
// in the same folder: it is loaded at initialisation by the dynamic loader's
// search, LD_LIBRARY_PATH first, then that folder).
//
// Usual order: Ethernet_InitAPI (or Ethernet_InitEthernetAPI),
// Ethernet_RefresDevicesList, Ethernet_GetDevices, Ethernet_SetActiveDevice,
// the operations, Ethernet_CloseAPI. Every operation answers a result code,
// 1 (NO_ERROR_ORVANE) on success; the codes are in CommunicationRecords.h,
// CommandLayer.h and OrvaneTypes.h.
//
// The operations of the catalogue are declared once for both command
// libraries (Catalogue*.h); this header picks their Ethernet_ spelling.
// One translation unit uses one of armctl_net.h and armctl_usb.h.
#ifndef ARMCTL_ARMCTL_NET_H
#define ARMCTL_ARMCTL_NET_H

// The API passes references and C++ records: a C source cannot use it.
#ifndef __cplusplus
#error "armctl_net.h is a C++ header (C++11 or later): compile the source that includes it as C++"
#endif

#if defined(ARMCTL_ARMCTL_USB_H)
#error "armctl_net.h and armctl_usb.h spell the same operations differently: include one of them per source file"
#endif
#ifndef ARMCTL_ETHERNET
#define ARMCTL_ETHERNET 1
#endif

#include <armctl/ArmctlSpelling.h>
#include <armctl/CatalogueConfig.h>
#include <armctl/CatalogueFactory.h>
#include <armctl/CatalogueIdentification.h>
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>
#include <armctl/CommunicationRecords.h>
#include <armctl/OrvaneTypes.h>

// ---- Lifecycle ------------------------------------------------------------------

// Initialise with the configuration in force: the defaults on the first call
// of the process (local 192.168.100.100/24, arm 192.168.100.10, ports 25025,
// 25015 and 55000, 1000 ms). 1010 when the sockets cannot be bound (the local
// address is not on this host, or a port is taken), 2002 when armwire_net.so
// cannot be loaded (see above for where it is looked for).
extern "C" ARMCTL_EXPORT int Ethernet_InitAPI();
// Load, bind and start armwire_net with this configuration; calling it again
// restarts the transport with the new one. A robotIpAddress of 0 is replaced,
// in the caller's record too, by 192.168.100.10.
extern "C" ARMCTL_EXPORT int Ethernet_InitEthernetAPI(EthernetCommConfig& config);
// Stop and unload armwire_net. 1 when nothing was loaded.
extern "C" ARMCTL_EXPORT int Ethernet_CloseAPI();

// ---- Discovery and selection -------------------------------------------------------

// Broadcast an identity request and keep the arms that answer (at most
// MAX_ORVANE_DEVICE). 1 whatever the broadcast gave, 2101 when not initialised.
extern "C" ARMCTL_EXPORT int Ethernet_RefresDevicesList();
// The broadcast itself, into the caller's array (room for MAX_ORVANE_DEVICE).
extern "C" ARMCTL_EXPORT int Ethernet_GetAllRobotIdentity(RobotIdentity robotIdentity[MAX_ORVANE_DEVICE], int& count);
// The arms of the last discovery; devices has room for MAX_ORVANE_DEVICE.
// Returns their number; result gets 1 or 2101.
extern "C" ARMCTL_EXPORT int Ethernet_GetDevices(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result);
// Select a listed arm by its serial number: 1, 1010, 2101, or 1015 for a
// serial number the last listing did not hold.
extern "C" ARMCTL_EXPORT int Ethernet_SetActiveDevice(OrvaneDevice device);
// Ask the selected arm alone for its identity.
extern "C" ARMCTL_EXPORT int Ethernet_GetRobotIdentity(RobotIdentity& Response);

// Switch armwire_net into its RS-485 pass-through mode. C++ (mangled) name.
// 2101 when not initialised; otherwise what armwire_net answers.
ARMCTL_EXPORT int Ethernet_OpenRS485_Activate();

#endif
