// armctl_usb's own exports: start-up, close, and the device list and
// selection through armwire_usb. The catalogue's operations are declared with
// the command layer.
#pragma once

#include "ApiNames.h"
#include "CommunicationLayer.h"

API_FN(int, InitAPI)();
API_FN(int, CloseAPI)();
API_FN(int, GetDevices)(OrvaneDevice devices[MAX_ORVANE_DEVICE], int& result);
API_FN(int, RefresDevicesList)();
API_FN(int, SetActiveDevice)(OrvaneDevice device);
API_FN(int, ProgramFlash)(const char* filename);
API_FN(int, OpenRS485_Activate)();
