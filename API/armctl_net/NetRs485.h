// Switches armwire_net into its RS-485 pass-through mode (command 700).
// Exported under its C++ (mangled) name, as the arm's applications expect.
#pragma once

#include "ApiNames.h"

// 2101 when armctl_net is not initialised; otherwise what armwire_net answers.
ARMCTL_EXPORT int Ethernet_OpenRS485_Activate();
