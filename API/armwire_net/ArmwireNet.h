// armwire_net: the UDP transport of armctl_net, loaded at run time by file
// name ("armwire_net.so"). Two sockets (commands to the selected arm,
// discovery broadcast), one datagram per packet. Callers may be on several
// threads: the exchanges, the discovery and the initialisation take the
// module's locks (NetModule.h).
//
// The unmangled entry points are declared in EthernetCommunication.h with the
// function types the command library binds them by, so a definition of
// another type does not compile. Every one answers a result code of
// CommunicationLayer.h, and every one stays, called or not: the export list
// (tests/exports/armwire_net/) fixes them.
#pragma once

#include <armctl/ArmctlSpelling.h>

#include <vector>

#include "CommunicationLayer.h"
#include "EthernetCommunication.h"

// The command layer's request framing, exported for applications that build
// requests themselves; nothing binds them. They keep their C++ names.
ARMCTL_EXPORT void Ethernet_Communication_PrepareGetPacket(Packet& packet, int CommandID);
ARMCTL_EXPORT std::vector<Packet> Ethernet_Communication_BuildSetCommand(int commandID,
                                                                         std::vector<unsigned char> data);
