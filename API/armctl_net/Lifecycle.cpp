// Start-up and close of armctl_net: loading armwire_net by file name, binding
// its entry points, starting it with an Ethernet configuration.
#include <arpa/inet.h>
#include <dlfcn.h>

#include "ArmctlNet.h"
#include "CommLibrary.h"
#include "Framing.h"
#include "NetBinding.h"

API_NS_BEGIN

bool m_APIIsInit = false;
int m_InitializationResult = 1;
EthernetCommConfig gEthernetCommConfig = {};
void* handle = nullptr;
bool dllFunctionsLoaded = false;
const char* gCommLibraryName = COMM_LAYER_ETHERNET_PATH;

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

void APIConstructor() __attribute__((constructor));
void APIConstructor() {
  m_InitializationResult = 1;
  m_APIIsInit = false;
}

void ClearBindings() {
  fptrGetDevices = nullptr;
  fptrSetActiveDeviceEthernet = nullptr;
  fptrGetActiveDevice = nullptr;
  fptrGetDeviceCount = nullptr;
  fptrSendPacketList = nullptr;
  fptrSendPacket = nullptr;
  fptrBroadcastSendPacket = nullptr;
  fptrInitCommunicationEthernet = nullptr;
  fptrCloseCommunication = nullptr;
  fptrInitDataStructures = nullptr;
  fptrOpenRS485_Activate = nullptr;
  fptrScanForNewDevice = nullptr;
}

// All twelve are looked up even after a failure; the missing entry latest in
// this order decides the result.
int BindAll() {
  int result = NO_ERROR_ORVANE;
  BindEntryPoint(handle, fptrGetDevices, "Ethernet_Communication_GetDevices", ERROR_GET_DEVICES_LIST_METHOD, result);
  BindEntryPoint(handle, fptrSetActiveDeviceEthernet, "Ethernet_Communication_SetActiveDevice",
                 ERROR_SET_ACTIVE_DEVICE_METHOD, result);
  BindEntryPoint(handle, fptrGetActiveDevice, "Ethernet_Communication_GetActiveDevice", ERROR_GET_ACTIVE_DEVICE_METHOD,
                 result);
  BindEntryPoint(handle, fptrGetDeviceCount, "Ethernet_Communication_GetDeviceCount", ERROR_GET_DEVICE_COUNT_METHOD,
                 result);
  BindEntryPoint(handle, fptrSendPacketList, "Ethernet_Communication_SendPacketList", ERROR_SEND_PACKET_METHOD, result);
  BindEntryPoint(handle, fptrSendPacket, "Ethernet_Communication_SendPacket", ERROR_SEND_PACKET_METHOD, result);
  BindEntryPoint(handle, fptrBroadcastSendPacket, "Ethernet_Communication_BroadcastSendPacket",
                 ERROR_SEND_PACKET_METHOD, result);
  BindEntryPoint(handle, fptrInitCommunicationEthernet, "Ethernet_Communication_InitCommunicationEthernet",
                 ERROR_INIT_COMM_METHOD, result);
  BindEntryPoint(handle, fptrCloseCommunication, "Ethernet_Communication_CloseCommunication", ERROR_CLOSE_METHOD,
                 result);
  BindEntryPoint(handle, fptrInitDataStructures, "Ethernet_Communication_InitDataStructures",
                 ERROR_INIT_DATA_STRUCTURES_METHOD, result);
  BindEntryPoint(handle, fptrOpenRS485_Activate, "Ethernet_Communication_OpenRS485_Activate", ERROR_OPEN_RS485_ACTIVATE,
                 result);
  BindEntryPoint(handle, fptrScanForNewDevice, "Ethernet_Communication_ScanForNewDevice", ERROR_SCAN_FOR_NEW_DEVICE,
                 result);
  // A partly bound table is never used for an exchange: operations test
  // m_APIIsInit and the joint-count rule tests dllFunctionsLoaded.
  return result;
}

}  // namespace

API_NS_END

using namespace API_NS;

API_FN(int, InitAPI)() {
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
  return API_NAME(InitEthernetAPI)(gEthernetCommConfig);
}

API_FN(int, InitEthernetAPI)(EthernetCommConfig& config) {
  if (config.robotIpAddress == 0) config.robotIpAddress = inet_addr("192.168.100.10");

  int result = NO_ERROR_ORVANE;
  if (handle == nullptr) handle = OpenCommLibrary(gCommLibraryName);

  if (handle == nullptr) {
    result = ERROR_LOAD_COMM_DLL;
  } else {
    if (!dllFunctionsLoaded) {
      result = BindAll();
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

API_FN(int, CloseAPI)() {
  int result = NO_ERROR_ORVANE;
  if (handle != nullptr && fptrCloseCommunication != nullptr) {
    result = fptrCloseCommunication();
  }
  if (handle != nullptr) dlclose(handle);
  ClearBindings();
  dllFunctionsLoaded = false;
  handle = nullptr;
  m_APIIsInit = false;
  return result;
}
