// Switches armwire_net into its RS-485 pass-through mode (command 700);
// declared with armctl_net's other exports.
#pragma once

#include <armctl/armctl_net.h>
