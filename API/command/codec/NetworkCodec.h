// Wire form of the network records: the arm's Ethernet settings and the
// identity an arm answers the identity request with. Readers answer 2100 and
// write nothing, leaving index as it was, for a negative index, an empty
// buffer or a buffer too short for the record.
#pragma once

#include <armctl/OrvaneTypes.h>

#include "Codec.h"

ARMCTL_NS_BEGIN

// Appends the 20-byte wire image of config: IP address, MAC address, port
// (u16), subnet mask, gateway.
void SerializeEthernetConfiguration(ByteBuffer& data, const EthernetConfiguration& config);
// Reads the 20-byte image at index into out and advances index by 20.
int DeserializeEthernetConfiguration(int& index, const ByteBuffer& data, EthernetConfiguration& out);

// Reads the 48-byte identity at index (layout in RobotIdentityWire.h).
int DeserializeRobotIdentity(int& index, const ByteBuffer& data, RobotIdentity& Response);

ARMCTL_NS_END
