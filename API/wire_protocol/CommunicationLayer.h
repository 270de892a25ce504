// Declarations shared by both communication libraries and included by both
// command libraries: the packet and RS-485 records, on top of the result
// codes, sizes, device and Ethernet configuration records that applications
// see too (armctl/CommunicationRecords.h).
#pragma once

#include <armctl/CommunicationRecords.h>

#include <cstdint>
#include <vector>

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
