// One source, two spellings. The command-layer sources are compiled into
// armctl_net (ARMCTL_ETHERNET: exports Ethernet_X, internals in namespace
// Ethernet) and into armctl_usb (exports X, internals at file level). The
// spelling itself is the public headers' (armctl/ArmctlSpelling.h); these are
// the sources' short names for it.
#pragma once

#include "ArmctlSpelling.h"

#define API_NAME(name) ARMCTL_NAME(name)
#define API_NS_BEGIN ARMCTL_NS_BEGIN
#define API_NS_END ARMCTL_NS_END
#if defined(ARMCTL_ETHERNET)
#define API_NS Ethernet
#define API_NATIVE_WIRE kEthernetWire
#else
// Internals sit at file level here; the empty namespace only keeps
// `using namespace API_NS;` valid in shared sources. Qualify nothing with it.
namespace ArmctlFileScope {}
#define API_NS ArmctlFileScope
#define API_NATIVE_WIRE kUsbWire
#endif

// Declares (or defines) an exported, unmangled operation: API_FN(int, GetX)(args)
#define API_FN(ret, name) ARMCTL_FN(ret, name)
