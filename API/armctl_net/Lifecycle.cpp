// Start-up and close of armctl_net: loading armwire_net by file name, binding
// its entry points, starting it with an Ethernet configuration.
#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <dlfcn.h>

#include <iterator>

#include "Framing.h"
#include "TransportBinding.h"
#include "TransportLoader.h"

ARMCTL_NS_BEGIN

EthernetCommConfig gEthernetCommConfig = {};
void* handle = nullptr;
bool dllFunctionsLoaded = false;
const char* gTransportLibraryName = COMM_LAYER_ETHERNET_PATH;

EthComm_GetDevices_t* fptrGetDevices = nullptr;
EthComm_SetActiveDevice_t* fptrSetActiveDeviceEthernet = nullptr;
EthComm_GetActiveDevice_t* fptrGetActiveDevice = nullptr;
EthComm_GetDeviceCount_t* fptrGetDeviceCount = nullptr;
EthComm_SendPacketList_t* fptrSendPacketList = nullptr;
EthComm_SendPacket_t* fptrSendPacket = nullptr;
EthComm_BroadcastSendPacket_t* fptrBroadcastSendPacket = nullptr;
EthComm_InitCommunicationEthernet_t* fptrInitCommunicationEthernet = nullptr;
EthComm_CloseCommunication_t* fptrCloseCommunication = nullptr;
EthComm_InitDataStructures_t* fptrInitDataStructures = nullptr;
EthComm_OpenRS485_Activate_t* fptrOpenRS485_Activate = nullptr;
EthComm_ScanForNewDevice_t* fptrScanForNewDevice = nullptr;

namespace {

bool firstPassDone = false;

// Looked up in this order, every one even after a failure: the missing entry
// latest in the table decides the result. A partly bound table is never used
// for an exchange: operations test m_APIIsInit and the joint-count rule tests
// dllFunctionsLoaded. GetDevices, GetDeviceCount, InitDataStructures and
// ScanForNewDevice are bound but never called: the binding contract is the
// whole table, so a transport that lacks one still answers its code here.
const EntryPoint kNetEntryPoints[] = {
    {"Ethernet_Communication_GetDevices", ERROR_GET_DEVICES_LIST_METHOD, SetSlot<fptrGetDevices>},
    {"Ethernet_Communication_SetActiveDevice", ERROR_SET_ACTIVE_DEVICE_METHOD, SetSlot<fptrSetActiveDeviceEthernet>},
    {"Ethernet_Communication_GetActiveDevice", ERROR_GET_ACTIVE_DEVICE_METHOD, SetSlot<fptrGetActiveDevice>},
    {"Ethernet_Communication_GetDeviceCount", ERROR_GET_DEVICE_COUNT_METHOD, SetSlot<fptrGetDeviceCount>},
    {"Ethernet_Communication_SendPacketList", ERROR_SEND_PACKET_METHOD, SetSlot<fptrSendPacketList>},
    {"Ethernet_Communication_SendPacket", ERROR_SEND_PACKET_METHOD, SetSlot<fptrSendPacket>},
    {"Ethernet_Communication_BroadcastSendPacket", ERROR_SEND_PACKET_METHOD, SetSlot<fptrBroadcastSendPacket>},
    {"Ethernet_Communication_InitCommunicationEthernet", ERROR_INIT_COMM_METHOD,
     SetSlot<fptrInitCommunicationEthernet>},
    {"Ethernet_Communication_CloseCommunication", ERROR_CLOSE_METHOD, SetSlot<fptrCloseCommunication>},
    {"Ethernet_Communication_InitDataStructures", ERROR_INIT_DATA_STRUCTURES_METHOD, SetSlot<fptrInitDataStructures>},
    {"Ethernet_Communication_OpenRS485_Activate", ERROR_OPEN_RS485_ACTIVATE, SetSlot<fptrOpenRS485_Activate>},
    {"Ethernet_Communication_ScanForNewDevice", ERROR_SCAN_FOR_NEW_DEVICE, SetSlot<fptrScanForNewDevice>},
};

}  // namespace

ARMCTL_NS_END

using namespace API_NS;

ARMCTL_FN(int, InitAPI)() {
  if (!firstPassDone) {
    gEthernetCommConfig.localBcastPort = 25015;
    gEthernetCommConfig.localCmdport = 25025;
    gEthernetCommConfig.robotPort = 55000;
    gEthernetCommConfig.localIpAddress = inet_addr("192.168.100.100");
    gEthernetCommConfig.robotIpAddress = inet_addr("192.168.100.10");
    gEthernetCommConfig.subnetMask = inet_addr("255.255.255.0");
    gEthernetCommConfig.rxTimeOutInMs = 1000;
    firstPassDone = true;
  }
  return ARMCTL_NAME(InitEthernetAPI)(gEthernetCommConfig);
}

ARMCTL_FN(int, InitEthernetAPI)(EthernetCommConfig& config) {
  if (config.robotIpAddress == 0) config.robotIpAddress = inet_addr("192.168.100.10");

  int result = NO_ERROR_ORVANE;
  if (handle == nullptr) handle = OpenTransportLibrary(gTransportLibraryName);

  if (handle == nullptr) {
    result = ERROR_LOAD_COMM_DLL;
  } else {
    if (!dllFunctionsLoaded) {
      result = BindEntryPoints(handle, kNetEntryPoints, std::size(kNetEntryPoints));
      dllFunctionsLoaded = (result == NO_ERROR_ORVANE);
    }
    if (result == NO_ERROR_ORVANE) {
      // The argument may be gEthernetCommConfig itself.
      if (&config != &gEthernetCommConfig) gEthernetCommConfig = config;
      result = fptrInitCommunicationEthernet(config);
    }
  }

  // A failed re-initialisation leaves an earlier success standing.
  if (result == NO_ERROR_ORVANE) m_APIIsInit = true;
  return result;
}

ARMCTL_FN(int, CloseAPI)() {
  int result = NO_ERROR_ORVANE;
  if (handle != nullptr && fptrCloseCommunication != nullptr) {
    result = fptrCloseCommunication();
  }
  if (handle != nullptr) dlclose(handle);
  ClearEntryPoints(kNetEntryPoints, std::size(kNetEntryPoints));
  dllFunctionsLoaded = false;
  handle = nullptr;
  m_APIIsInit = false;
  return result;
}
