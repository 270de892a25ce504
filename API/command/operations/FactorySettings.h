// Factory and network settings of the arm: serial number, model name and MAC
// address (behind the factory access code), and the arm's Ethernet settings.
// Shared by both command libraries (Ethernet_X in armctl_net, X in armctl_usb).
#pragma once

#include <armctl/CatalogueFactory.h>  // the exported operations

#include "ApiNames.h"
#include "NetworkCodec.h"

ARMCTL_NS_BEGIN

// True when password is a terminated text equal to the factory access code
// (case counts, no trailing characters). A null password never matches. The
// comparison takes the same time whichever characters differ.
bool FactoryAccessCodeMatches(const char* password);

ARMCTL_NS_END
