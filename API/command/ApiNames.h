// One source, two spellings. The command-layer sources are compiled into
// armctl_net (ARMCTL_ETHERNET: exports Ethernet_X, internals in namespace
// Ethernet) and into armctl_usb (exports X, internals at file level).
#pragma once

#define ARMCTL_EXPORT __attribute__((visibility("default")))

#if defined(ARMCTL_ETHERNET)
#define API_NAME(name) Ethernet_##name
#define API_NS_BEGIN namespace Ethernet {
#define API_NS_END }
#define API_NS Ethernet
#else
#define API_NAME(name) name
#define API_NS_BEGIN
#define API_NS_END
// Internals sit at file level here; the empty namespace only keeps
// `using namespace API_NS;` valid in shared sources. Qualify nothing with it.
namespace ArmctlFileScope {}
#define API_NS ArmctlFileScope
#endif

// Declares (or defines) an exported, unmangled operation: API_FN(int, GetX)(args)
#define API_FN(ret, name) extern "C" ARMCTL_EXPORT ret API_NAME(name)
