// One source, two spellings. The command-layer sources are compiled into
// armctl_net (ARMCTL_ETHERNET: exports Ethernet_X, internals in namespace
// Ethernet) and into armctl_usb (exports X, internals at file level). The
// spelling itself is the public headers' (ARMCTL_NAME, ARMCTL_FN,
// ARMCTL_NS_BEGIN / ARMCTL_NS_END in <armctl/ArmctlSpelling.h>); this header
// adds what only the sources need.
#pragma once

#include <armctl/ArmctlSpelling.h>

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
