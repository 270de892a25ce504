/*
 * Writes the Ethernet configuration as its 20-byte wire image and reads it back. The robot
 * identity is read with the same DecodeInto path, which does the bounds check, the index advance
 * and the all-or-nothing write that the header promises. The writer's field order must match the
 * reader lambda's field order.
 */
#include "NetworkCodec.h"

#include "Decode.h"
#include "RobotIdentityWire.h"

ARMCTL_NS_BEGIN

void SerializeEthernetConfiguration(ByteBuffer& data, const EthernetConfiguration& config) {
  // The image is built in a scratch buffer and then appended at data's end, so bytes already in
  // data are kept in front of it.
  ByteBuffer image;
  image.reserve(ETHERNET_CONFIGURATION_SIZE);
  PutBytes(image, config.IPAddress, IP_ADDRESS_LENGTH);
  PutBytes(image, config.MacAddress, MAC_ADDRESS_LENGTH);
  PutU16(image, config.PortNumber);
  PutBytes(image, config.Subnet, IP_ADDRESS_LENGTH);
  PutBytes(image, config.Gateway, IP_ADDRESS_LENGTH);
  data.insert(data.end(), image.begin(), image.end());
}

int DeserializeEthernetConfiguration(int& index, const ByteBuffer& data, EthernetConfiguration& out) {
  return DecodeInto(index, data, out, [](ByteReader& in, EthernetConfiguration& read) {
    in.Bytes(read.IPAddress, IP_ADDRESS_LENGTH);
    in.Bytes(read.MacAddress, MAC_ADDRESS_LENGTH);
    // This is the 16-bit unsigned port that PutU16 writes, read between the MAC address and the
    // subnet mask.
    read.PortNumber = in.UShort();
    in.Bytes(read.Subnet, IP_ADDRESS_LENGTH);
    in.Bytes(read.Gateway, IP_ADDRESS_LENGTH);
  });
}

int DeserializeRobotIdentity(int& index, const ByteBuffer& data, RobotIdentity& Response) {
  return DecodeInto(index, data, Response, DecodeRobotIdentity);
}

ARMCTL_NS_END
