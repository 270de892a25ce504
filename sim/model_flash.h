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

struct FlashMemory {
  int erases = 0;                  // erase commands received
  std::vector<uint8_t> contents;   // from address 0; 0xFF where nothing was programmed since the last erase
  std::vector<int32_t> pageWrites; // address of every completed page message, in arrival order
  int writesBeforeErase = 0;       // pages received while the flash was not erased
  int malformed = 0;               // page messages not of 4 + 2048 bytes or with a negative address
};

// The arm's flash. Use it where the arm's state is locked (inside
// ArmModel::With or a handler). It is kept beside the ArmState, found by its
// address: add the arms before the first exchange, and reset the flash of a
// new arm (an earlier model's arm may have lived at the same address).
FlashMemory& Flash(ArmState& s);
void ResetFlash(ArmModel& model, std::size_t arm);

// A copy of arm `arm`'s flash, taken under the model's lock.
FlashMemory FlashOf(ArmModel& model, std::size_t arm);

// The settings command 6003 answers until 6002 stores others.
std::vector<uint8_t> DefaultEthernetSettings();

}  // namespace sim
