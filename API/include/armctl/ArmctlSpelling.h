// How the operations are spelled. One set of declarations serves both command
// libraries: armctl_net exports Ethernet_X (internal helpers and the Custom_
// operations in namespace Ethernet), armctl_usb exports X. The entry header
// (armctl_net.h) defines ARMCTL_ETHERNET to pick the first; armctl_usb.h
// leaves it undefined. Applications include an entry header, not this one.
#ifndef ARMCTL_ARMCTL_SPELLING_H
#define ARMCTL_ARMCTL_SPELLING_H

#define ARMCTL_EXPORT __attribute__((visibility("default")))

#if defined(ARMCTL_ETHERNET)
#define ARMCTL_NAME(name) Ethernet_##name
#define ARMCTL_NS_BEGIN namespace Ethernet {
#define ARMCTL_NS_END }
#else
#define ARMCTL_NAME(name) name
#define ARMCTL_NS_BEGIN
#define ARMCTL_NS_END
#endif

// An exported operation with an unmangled name: ARMCTL_FN(int, GetX)(args)
#define ARMCTL_FN(ret, name) extern "C" ARMCTL_EXPORT ret ARMCTL_NAME(name)

#endif
