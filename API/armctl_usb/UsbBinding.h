// armctl_usb's module state: the system-wide exchange lock, the loaded
// armwire_usb and its bound entry points. Defined with the lifecycle; the
// framing, the device operations, the joint-count rule and RS-485 activation
// call armwire_usb only through these pointers.
#pragma once

#include <semaphore.h>
#include <time.h>

#include "CommunicationLayer.h"

// The entry points of armwire_usb as armctl_usb binds them.
using UsbComm_InitCommunication_t = int();
using UsbComm_CloseCommunication_t = int();
using UsbComm_GetDeviceCount_t = int(int& result);
using UsbComm_SendPacket_t = Packet(Packet& packetOut, Packet& packetIn, int& result);
using UsbComm_SetActiveDevice_t = int(OrvaneDevice device);
using UsbComm_GetActiveDevice_t = int(OrvaneDevice& device);
using UsbComm_GetDevices_t = int(OrvaneDevice list[MAX_ORVANE_DEVICE], int& result);
using UsbComm_OpenRS485_Activate_t = int();
using UsbComm_ScanForNewDevice_t = int();

// The system-wide named semaphore around every whole exchange; null until the
// first initialisation.
extern sem_t* mutex;
extern void* commLayer_Handle;
// File name (or, in tests, path) of the communication library to load.
extern const char* gUsbCommLibraryName;

extern UsbComm_InitCommunication_t* fptrInitComm;
extern UsbComm_CloseCommunication_t* fptrCloseComm;
extern UsbComm_GetDeviceCount_t* fptrGetDeviceCount;
extern UsbComm_SendPacket_t* fptrSendPacket;
extern UsbComm_SetActiveDevice_t* fptrSetActiveDevice;
extern UsbComm_GetActiveDevice_t* fptrGetActiveDevice;
extern UsbComm_GetDevices_t* fptrGetDevices;
extern UsbComm_OpenRS485_Activate_t* fptrOpenRS485_Activate;
extern UsbComm_ScanForNewDevice_t* fptrScanForNewDevice;

// Name of the system-wide lock: "OrvaneMutex" (tests use a private one).
extern const char* gExchangeLockName;

// How long a waiter waits for the lock. boundMs covers the longest hold of a
// live holder: three packet exchanges that each run into both 5000 ms
// transfer time-outs; staleMs is how long the lock must look abandoned
// before a waiter takes over from a dead holder; sliceMs paces the checks.
struct ExchangeLockTiming {
  int boundMs = 30000;
  int staleMs = 3000;
  int sliceMs = 100;
};
extern ExchangeLockTiming gExchangeLockTiming;
// The wait on the semaphore (sem_clockwait; replaced only by tests).
extern int (*gExchangeLockWait)(sem_t*, clockid_t, const timespec*);

// The companion file that tells a live holder from a dead one; opened at
// initialisation (after the semaphore), closed at close.
void OpenExchangeLockCompanion();
void CloseExchangeLockCompanion();
// Takes the exchange lock, waiting at most gExchangeLockTiming.boundMs (a
// signal resumes the wait). false: not taken (the bound passed or the wait
// failed); nothing must be sent and nothing released then.
bool TakeExchangeLock();
void ReleaseExchangeLock();
