// The communication layers' vocabulary that applications see: their result
// codes and sizes, the device record of a device list and the Ethernet
// configuration record.
#ifndef ARMCTL_COMMUNICATION_RECORDS_H
#define ARMCTL_COMMUNICATION_RECORDS_H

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

// ---- Records ---------------------------------------------------------------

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

#endif
