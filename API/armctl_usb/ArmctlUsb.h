// armctl_usb's exports as applications see them (start-up, close, device list
// and selection beside the catalogue): the public entry header is the one truth.
#pragma once

#include <armctl/armctl_usb.h>
