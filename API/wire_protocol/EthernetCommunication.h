// The entry points of armwire_net as the command library binds them: one
// function type per exported name, and each name declared with its type, so
// a transport that defines an entry point with another type does not compile
// (C linkage allows one type per name). armctl_net looks them up by name and
// calls them through pointers of these types.
#pragma once

#include <cstdint>
#include <vector>

#include "CommunicationLayer.h"

using EthComm_GetDevices_t = int(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result);
using EthComm_SetActiveDevice_t = int(OrvaneDevice device, unsigned long IpAddress);
using EthComm_GetActiveDevice_t = int(OrvaneDevice& device);
using EthComm_GetDeviceCount_t = int(int& result);
using EthComm_SendPacketList_t = int(std::vector<Packet>& listPacket, int& result);
using EthComm_SendPacket_t = Packet(Packet& packetOut, Packet& packetIn, int& result);
// ipAdresses: the sender of each reply, IPv4 in network byte order.
using EthComm_BroadcastSendPacket_t = Packet(Packet& packetOut, std::vector<Packet>& packetInList, int& result,
                                             std::vector<uint32_t>& ipAdresses, int& count);
using EthComm_InitCommunicationEthernet_t = int(EthernetCommConfig& config);
using EthComm_CloseCommunication_t = int();
using EthComm_InitDataStructures_t = int();
using EthComm_OpenRS485_Activate_t = int();
using EthComm_ScanForNewDevice_t = int();
// Exported by armwire_net for direct use; the command library does not bind them.
using EthComm_OpenRS485_Write_t = int(RS485_Message* PackagesOut, int QtyToSend, int& QtySent);
using EthComm_OpenRS485_Read_t = int(RS485_Message* PackagesIn, int ExpectedMessageIn, int& ReceivedQtyIn);

extern "C" {
EthComm_GetDevices_t Ethernet_Communication_GetDevices;
EthComm_SetActiveDevice_t Ethernet_Communication_SetActiveDevice;
EthComm_GetActiveDevice_t Ethernet_Communication_GetActiveDevice;
EthComm_GetDeviceCount_t Ethernet_Communication_GetDeviceCount;
EthComm_SendPacketList_t Ethernet_Communication_SendPacketList;
EthComm_SendPacket_t Ethernet_Communication_SendPacket;
EthComm_BroadcastSendPacket_t Ethernet_Communication_BroadcastSendPacket;
EthComm_InitCommunicationEthernet_t Ethernet_Communication_InitCommunicationEthernet;
EthComm_CloseCommunication_t Ethernet_Communication_CloseCommunication;
EthComm_InitDataStructures_t Ethernet_Communication_InitDataStructures;
EthComm_OpenRS485_Activate_t Ethernet_Communication_OpenRS485_Activate;
EthComm_ScanForNewDevice_t Ethernet_Communication_ScanForNewDevice;
EthComm_OpenRS485_Write_t Ethernet_Communication_OpenRS485_Write;
EthComm_OpenRS485_Read_t Ethernet_Communication_OpenRS485_Read;
}
