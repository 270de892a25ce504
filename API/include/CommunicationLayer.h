// Declarations shared by both communication libraries and included by both
// command libraries: the packet, device, RS-485 and Ethernet configuration
// records, the communication-layer result codes and size constants.
#pragma once

#include <cstdint>
#include <vector>

// ---- Result codes of the communication layers ------------------------------
#define NO_ERROR_ORVANE 1
#define UNKNOWN_ERROR 666
#define ERROR_LOAD_USB_LIBRARY 1001
#define ERROR_OPEN_METHOD 1002
#define ERROR_WRITE_METHOD 1003
#define ERROR_READ_METHOD 1004
#define ERROR_READ_INT_METHOD 1005
#define ERROR_FREE_LIBRARY 1006
#define ERROR_DYRA_CONNECTION 1007
#define ERROR_CLAIM_INTERFACE 1008
#define ERROR_UNKNOWN_DEVICE 1009
#define ERROR_NOT_INITIALIZED 1010
#define ERROR_LIBUSB_NO_DEVICE 1011
#define ERROR_LIBUSB_BUSY 1012
#define ERROR_LIBUSB_NOT_SUPPORTED 1013
#define ERROR_SENDPACKET_UNKNOWN 1014
#define ERROR_NO_DEVICE_FOUND 1015
#define ERROR_OPERATION_INCOMPLETED 1016
#define ERROR_RS485_INVALID_HANDLE 1017
#define ERROR_RS485_IO_PENDING 1018
#define ERROR_RS485_NOT_ENOUGH_MEMORY 1019
#define ERROR_RS485_TIMEOUT 1020
#define ERROR_FUNCTION_NOT_ACCESSIBLE 1021
#define ERROR_COMM_TIMEOUT 1022
#define ERROR_NACK_RECEIVED 9999

// ---- Sizes -----------------------------------------------------------------
#define PACKET_HEADER_SIZE 8
#define ETH_PACKET_HEADER_SIZE 10  // unused: the datagram header is 8 bytes
#define ETH_PACKET_DATA_SIZE 1456
#define PACKET_MAX_DATA_SIZE 1456
#define ETH_PACKET_SIZE 1464
#define PACKET_SIZE 64
#define PACKET_DATA_SIZE 56
#define COMMUNICATION_TIME_OUT 5000
#define SERIAL_LENGTH 20
#define MAX_ORVANE_DEVICE 20
#define RS485_MESSAGE_SIZE 20
#define RS485_MESSAGE_MAX_COUNT 3
#define COMM_LAYER_VERSION 10003

// Largest message a packet header can describe (TotalDataSize is signed 16-bit).
#define MAX_MESSAGE_SIZE 32767

// ---- RS-485 message commands (carried unchanged) ---------------------------
#define RS485_MSG_SET_ADDRESS 0x00
#define RS485_MSG_GET_ACTUALPOSITION 0x01
#define RS485_MSG_SEND_ACTUALPOSITION 0x02
#define RS485_MSG_STAR_ASSERV 0x03
#define RS485_MSG_STOP_ASSERV 0x04
#define RS485_MSG_FEEDTHROUGH 0x09
#define RS485_MSG_GET_POSITION_COMMAND 0x10
#define RS485_MSG_SEND_POSITION_CURRENT 0x11
#define RS485_MSG_GET_POSITION_COMMAND_ALL_VALUES 0x14
#define RS485_MSG_SEND_ALL_VALUES_1 0x15
#define RS485_MSG_SEND_ALL_VALUES_2 0x16
#define RS485_MSG_SEND_ALL_VALUES_3 0x17
#define RS485_MSG_POSITION_MAX_MIN 0x21
#define RS485_MSG_KP_GAIN 0x24
#define RS485_MSG_KI_KD_GAIN 0x25
#define RS485_MSG_PROGRAM_JOINT_ZERO 0x26
#define RS485_MSG_GET_CODE_VERSION 0x27
#define RS485_MSG_SEND_CODE_VERSION 0x28
#define RS485_MSG_GET_DEVICE_INFO 0x29
#define RS485_MSG_SEND_DEVICE_INFO 0x2A
#define RS485_MSG_GET_TEMPERATURE 0x2E
#define RS485_MSG_SET_TEMPERATURE 0x2F
#define RS485_MSG_REPORT_ERROR 0x30
#define RS485_MSG_CLEAR_FAULT_FLAG 0x33
#define RS485_MSG_NACK 0x3E
#define RS485_MSG_ACK 0x3F
#define RS485_SET_PID_FILTERS 0x40
#define RS485_SET_ZERO_TORQUESENSOR 0x41
#define RS485_SET_GAIN_TORQUESENSOR 0x42
#define RS485_SET_CONTROL_WITH_ENCODER 0x43
#define RS485_GET_ENCODER_STATUSSES 0x44
#define RS485_SET_PID_ADVANCED_PARAMETERS 0x45

// ---- Records ---------------------------------------------------------------

// The unit of every command exchange. In memory exactly the wire layout on a
// little-endian host: 8 header bytes, then the data.
struct Packet {
  short IdPacket;
  short TotalPacketCount;
  short IdCommand;
  short TotalDataSize;
  unsigned char Data[ETH_PACKET_DATA_SIZE];
};
static_assert(sizeof(short) == 2, "16-bit header fields");
static_assert(sizeof(Packet) == PACKET_HEADER_SIZE + ETH_PACKET_DATA_SIZE, "Packet is header + data, no padding");
static_assert(sizeof(Packet) == ETH_PACKET_SIZE, "a Packet is one largest datagram");

// The packets of one firmware page.
struct PacketList {
  std::vector<Packet> packets;
};

// An arm as a device list gives it.
struct OrvaneDevice {
  char SerialNumber[SERIAL_LENGTH];
  char Model[SERIAL_LENGTH];
  int VersionMajor;
  int VersionMinor;
  int VersionRelease;
  int DeviceType;
  int DeviceID;
};
static_assert(sizeof(OrvaneDevice) == 60, "OrvaneDevice layout");

// One message of the actuators' RS-485 bus; 20 bytes in memory and on the wire.
struct RS485_Message {
  short Command;
  unsigned char SourceAddress;
  unsigned char DestinationAddress;
  union {
    unsigned char DataByte[16];
    float DataFloat[4];
    uint32_t DataLong[4];
  };
};
static_assert(sizeof(RS485_Message) == RS485_MESSAGE_SIZE, "RS485_Message layout");

// Ethernet settings handed from armctl_net to armwire_net. Addresses are IPv4
// addresses in network byte order in the low 32 bits (as inet_addr returns
// them); ports are host order. The command library writes the defaults.
struct EthernetCommConfig {
  unsigned long localIpAddress;
  unsigned long subnetMask;
  unsigned long robotIpAddress;
  unsigned short localCmdport;
  unsigned short localBcastPort;
  unsigned short robotPort;
  unsigned long rxTimeOutInMs;
};
