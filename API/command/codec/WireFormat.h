// The layouts in which the two command libraries' wires differ. The codec
// takes one as an argument, so one build can produce and check either;
// the framing answers the one of its own wire (Wire(), Framing.h).
#pragma once

#include "ApiNames.h"

ARMCTL_NS_BEGIN

struct WireFormat {
  int packetData;               // payload bytes of one packet
  int padToPacket;              // short set payloads are zero-padded to this many bytes (0: not padded)
  bool clientConfigFrameType;   // the client configuration carries FrameType after TorqueSensorsEnable
  bool getRequestCarriesIndex;  // a get request's data bytes reach the arm (Ethernet sends only byte 0)
};

inline constexpr WireFormat kEthernetWire{1456, 0, false, false};
inline constexpr WireFormat kUsbWire{56, 56, true, true};

// The layouts of the library being compiled: the codec's default.
inline constexpr const WireFormat& kNativeWire = API_NATIVE_WIRE;

ARMCTL_NS_END
