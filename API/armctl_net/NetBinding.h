// armctl_net's module state: the loaded armwire_net, its bound entry points
// and the configuration in force. Defined with the lifecycle; everything that
// talks to armwire_net directly (framing, discovery, selection, the joint-count
// rule, RS-485 activation) calls through these pointers.
#pragma once

#include "ApiNames.h"
#include "CommunicationLayer.h"
#include "EthernetCommunication.h"

ARMCTL_NS_BEGIN

extern EthernetCommConfig gEthernetCommConfig;
extern void* handle;
extern bool dllFunctionsLoaded;

// File name (or, in tests, path) of the communication library to load.
extern const char* gCommLibraryName;

extern EthComm_GetDevices_t* fptrGetDevices;
extern EthComm_SetActiveDevice_t* fptrSetActiveDeviceEthernet;
extern EthComm_GetActiveDevice_t* fptrGetActiveDevice;
extern EthComm_GetDeviceCount_t* fptrGetDeviceCount;
extern EthComm_SendPacketList_t* fptrSendPacketList;
extern EthComm_SendPacket_t* fptrSendPacket;
extern EthComm_BroadcastSendPacket_t* fptrBroadcastSendPacket;
extern EthComm_InitCommunicationEthernet_t* fptrInitCommunicationEthernet;
extern EthComm_CloseCommunication_t* fptrCloseCommunication;
extern EthComm_InitDataStructures_t* fptrInitDataStructures;
extern EthComm_OpenRS485_Activate_t* fptrOpenRS485_Activate;
extern EthComm_ScanForNewDevice_t* fptrScanForNewDevice;

ARMCTL_NS_END

#include <armctl/OrvaneTypes.h>

#include <cstdint>
#include <vector>

#include "Codec.h"

ARMCTL_NS_BEGIN

// One broadcast of the identity request: each reply packet as it came and
// its sender (IPv4, network byte order), in arrival order and as many of each
// (never more than the transport actually handed back). Both empty on a
// failure.
int BroadcastIdentities(std::vector<Packet>& replies, std::vector<uint32_t>& senders);

ARMCTL_NS_END
