// Firmware programming over Ethernet: the image is cut into flash pages of
// 2048 bytes, each sent as one two-packet message of command 12.
#pragma once

#include <vector>

#include "ApiNames.h"
#include "CommunicationLayer.h"

namespace Ethernet {

// One PacketList per page, in page order; an empty image gives none. Page p
// starts at image offset 2048 p: its first packet carries that address
// (signed 32-bit little-endian) and the page's first 1452 bytes, its second
// the remaining 596 bytes; image bytes past the end travel as zero.
std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd);

}  // namespace Ethernet

// Erases the arm's flash and programs it with the image file `filename`.
// Answers 1, 2101 (not initialised), 5001 (file cannot be opened), 5002 (no
// memory, or an image too large to address), 5003 (short read), the erase's
// code, or the code of the last page that still failed after five retries.
extern "C" ARMCTL_EXPORT int Ethernet_ProgramFlash(const char* filename);
