// Firmware programming over Ethernet: the image is cut into flash pages of
// 2048 bytes, each built when its turn comes and sent as one two-packet
// message of command 12.
#pragma once

#include <armctl/CatalogueFactory.h>  // Ethernet_ProgramFlash

#include <cstddef>
#include <vector>

#include "ApiNames.h"
#include "CommunicationLayer.h"

namespace Ethernet {

// Page p starts at image offset 2048 p: its first packet carries that address
// (signed 32-bit little-endian) and the page's first 1452 bytes, its second
// the remaining 596 bytes; image bytes past the end travel as zero.
// BuildFlashPage fills `page` with the page at `address`; SplitDataByPage
// gives one PacketList per page, in page order (an empty image gives none).
void BuildFlashPage(const std::vector<unsigned char>& image, std::size_t address, unsigned short cmd,
                    std::vector<Packet>& page);
std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd);

}  // namespace Ethernet
