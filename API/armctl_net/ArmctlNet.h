// armctl_net's exports as applications see them (lifecycle, discovery and
// selection beside the catalogue): the public entry header is the one truth.
#pragma once

#include <armctl/armctl_net.h>
