// Start-up and close of armctl_usb: opening the system-wide exchange lock,
// loading armwire_usb by file name, binding its entry points, starting it.
#include <armctl/armctl_usb.h>

#include <cerrno>
#include <iterator>

#include "ExchangeLock.h"
#include "Framing.h"
#include "TransportBinding.h"
#include "TransportLoader.h"

void* commLayer_Handle = nullptr;
const char* gTransportLibraryName = COMM_LAYER_PATH;

UsbComm_InitCommunication_t* fptrInitComm = nullptr;
UsbComm_CloseCommunication_t* fptrCloseComm = nullptr;
UsbComm_GetDeviceCount_t* fptrGetDeviceCount = nullptr;
UsbComm_SendPacket_t* fptrSendPacket = nullptr;
UsbComm_SetActiveDevice_t* fptrSetActiveDevice = nullptr;
UsbComm_GetActiveDevice_t* fptrGetActiveDevice = nullptr;
UsbComm_GetDevices_t* fptrGetDevices = nullptr;
UsbComm_OpenRS485_Activate_t* fptrOpenRS485_Activate = nullptr;
UsbComm_ScanForNewDevice_t* fptrScanForNewDevice = nullptr;

namespace {

// Looked up in this order, every one even after a failure: the missing entry
// latest in the table decides the result. GetDeviceCount is bound but never
// called: the binding contract is the whole table, so a transport that lacks
// it still answers its code here.
const EntryPoint kUsbEntryPoints[] = {
    {"InitCommunication", ERROR_INIT_COMM_METHOD, SetSlot<fptrInitComm>},
    {"CloseCommunication", ERROR_CLOSE_METHOD, SetSlot<fptrCloseComm>},
    {"GetDeviceCount", ERROR_GET_DEVICE_COUNT_METHOD, SetSlot<fptrGetDeviceCount>},
    {"SendPacket", ERROR_SEND_PACKET_METHOD, SetSlot<fptrSendPacket>},
    {"SetActiveDevice", ERROR_SET_ACTIVE_DEVICE_METHOD, SetSlot<fptrSetActiveDevice>},
    {"GetActiveDevice", ERROR_GET_ACTIVE_DEVICE_METHOD, SetSlot<fptrGetActiveDevice>},
    {"GetDevices", ERROR_GET_DEVICES_LIST_METHOD, SetSlot<fptrGetDevices>},
    {"OpenRS485_Activate", ERROR_OPEN_RS485_ACTIVATE, SetSlot<fptrOpenRS485_Activate>},
    {"ScanForNewDevice", ERROR_SCAN_FOR_NEW_DEVICE, SetSlot<fptrScanForNewDevice>},
};

}  // namespace

ARMCTL_FN(int, InitAPI)() {
  if (m_APIIsInit) return NO_ERROR_ORVANE;

  // A handle left by an earlier initialisation that failed to bind is closed
  // first (opening closes it), so repeated attempts do not pile up handles.
  const int why = OpenExchangeLockSemaphore();
  if (why != 0) {
    // The name is removed so that a semaphore this process cannot use is made
    // anew by the next one, but not when only this process ran out of
    // descriptors or memory: that semaphore is sound and may be in use, and
    // removing its name would give later processes a lock of their own.
    if (why != EMFILE && why != ENFILE && why != ENOMEM) sem_unlink(gExchangeLockName);
    m_InitializationResult = ERROR_SEMAPHORE_FAILED;
    return ERROR_SEMAPHORE_FAILED;
  }

  // Without the companion file this process could hold the lock unseen and
  // be taken for dead: it does not take part, as with a semaphore it cannot
  // open (but a later initialisation tries again).
  if (!OpenExchangeLockCompanion()) {
    CloseExchangeLock();
    return ERROR_SEMAPHORE_FAILED;
  }

  // Not taken within its bound: the lock is in use for longer than any
  // exchange lasts, or unusable. Nothing is loaded and nothing released.
  if (!TakeExchangeLock()) return ERROR_SEMAPHORE_FAILED;
  int result = m_InitializationResult;
  if (result == NO_ERROR_ORVANE) {
    commLayer_Handle = OpenTransportLibrary(gTransportLibraryName);
    if (commLayer_Handle == nullptr) {
      result = ERROR_LOAD_COMM_DLL;
    } else {
      result = BindEntryPoints(commLayer_Handle, kUsbEntryPoints, std::size(kUsbEntryPoints));
      if (result == NO_ERROR_ORVANE) {
        result = fptrInitComm();
        // Initialised once loading and binding succeeded, whatever the
        // enumeration found: the application closes before enumerating anew.
        m_APIIsInit = true;
      }
    }
  }
  ReleaseExchangeLock();
  return result;
}

ARMCTL_FN(int, CloseAPI)() {
  int result = NO_ERROR_ORVANE;
  if (m_APIIsInit) {
    result = fptrCloseComm();
    CloseExchangeLock();
    m_APIIsInit = false;
  }
  return result;
}
