// armctl_usb: the arm's command API over USB. The one header an application
// of armctl_usb includes; link armctl_usb.so (keep armwire_usb.so in the same
// folder: it is loaded at initialisation by the dynamic loader's search,
// LD_LIBRARY_PATH first, then that folder).
//
// Usual order: InitAPI (enumerates the arms and makes the first one active),
// GetDevices, SetActiveDevice, the operations, CloseAPI. Every operation
// answers a result code, 1 (NO_ERROR_ORVANE) on success; the codes are in
// CommunicationRecords.h, CommandLayer.h and OrvaneTypes.h. Every exchange
// holds the system-wide named semaphore "OrvaneMutex".
//
// The operations of the catalogue are declared once for both command
// libraries (Catalogue*.h); this header picks their plain spelling.
// One translation unit uses one of armctl_net.h and armctl_usb.h.
#ifndef ARMCTL_ARMCTL_USB_H
#define ARMCTL_ARMCTL_USB_H

// The API passes references and C++ records: a C source cannot use it.
#ifndef __cplusplus
#error "armctl_usb.h is a C++ header (C++11 or later): compile the source that includes it as C++"
#endif

#if defined(ARMCTL_ETHERNET)
#error "armctl_usb.h and armctl_net.h spell the same operations differently: include one of them per source file"
#endif

#include <armctl/ArmctlSpelling.h>
#include <armctl/CatalogueConfig.h>
#include <armctl/CatalogueFactory.h>
#include <armctl/CatalogueIdentification.h>
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>
#include <armctl/CommunicationRecords.h>
#include <armctl/OrvaneTypes.h>

// ---- Lifecycle, device list and selection ---------------------------------------

// Load armwire_usb and enumerate the arms; the first one found is active.
// Answers the enumeration's code: 1, or 1015 when no arm was found (also what
// a build without ARMCTL_USB_VENDOR_ID answers); the library counts as
// initialised either way. 2002 when armwire_usb.so cannot be loaded, 2012
// when the named semaphore cannot be opened. 1 at once when initialised.
ARMCTL_FN(int, InitAPI)();
ARMCTL_FN(int, CloseAPI)();
// The arms found; devices has room for MAX_ORVANE_DEVICE. Returns their
// number; result gets the code.
ARMCTL_FN(int, GetDevices)(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result);
// Enumerate again; the first arm found, if any, is active again.
ARMCTL_FN(int, RefresDevicesList)();
ARMCTL_FN(int, SetActiveDevice)(OrvaneDevice device);
// Switch armwire_usb into its RS-485 pass-through mode.
ARMCTL_FN(int, OpenRS485_Activate)();

#endif
