// The arm's own network settings, as written and read back by the network
// configuration operations.
#include <armctl/OrvaneTypes.h>  // first, outside the guard: it includes this header back

#ifndef ARMCTL_ORVANE_TYPES_NETWORK_H
#define ARMCTL_ORVANE_TYPES_NETWORK_H

// Fields in wire order; the command layer does not interpret the values.
// On the wire (both directions) the record is 20 bytes: IPAddress at 0,
// MacAddress at 4, PortNumber little-endian at 10, Subnet at 12, Gateway at 16.
// In memory it is the same 20 bytes on a little-endian host, but the codec
// never relies on that.
struct EthernetConfiguration {
  unsigned char IPAddress[IP_ADDRESS_LENGTH];
  unsigned char MacAddress[MAC_ADDRESS_LENGTH];
  unsigned short PortNumber;
  unsigned char Subnet[IP_ADDRESS_LENGTH];
  unsigned char Gateway[IP_ADDRESS_LENGTH];
};

// Bytes of the record's wire image.
#define ETHERNET_CONFIGURATION_SIZE 20

#endif
