// armctl_net's module state: the loaded armwire_net, its bound entry points
// and the configuration in force. Defined in Lifecycle.cpp; everything that
// talks to armwire_net directly (Framing.cpp, Discovery.cpp, ActiveDevice.cpp,
// Rs485.cpp) calls through these pointers.
#pragma once

#include "ApiNames.h"
#include "CommunicationLayer.h"
#include "EthernetCommunication.h"

ARMCTL_NS_BEGIN

extern EthernetCommConfig gEthernetCommConfig;
extern void* handle;
extern bool dllFunctionsLoaded;

// File name (or, in tests, path) of the transport library to load.
extern const char* gTransportLibraryName;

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
