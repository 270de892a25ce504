// The simulated arm's flash memory and network settings: erase (13), page
// writes (12), and the Ethernet settings written by 6002 and read by 6003.
// Refusing or failing pages on demand goes through the arm's Faults with
// `command` 12: a page is two requests, and a refusal of its first packet
// stops the page there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ArmModel.h"

namespace sim {

// The arm's flash (ArmState::flash, FlashMemory is declared beside it). Use
// it where the arm's state is locked (inside ArmModel::With or a handler).
// A new arm starts with an empty flash; ResetFlash empties it again.
FlashMemory& Flash(ArmState& s);
void ResetFlash(ArmModel& model, std::size_t arm);

// A copy of arm `arm`'s flash, taken under the model's lock.
FlashMemory FlashOf(ArmModel& model, std::size_t arm);

// The settings command 6003 answers until 6002 stores others.
std::vector<uint8_t> DefaultEthernetSettings();

}  // namespace sim
