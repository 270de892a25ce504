// The USB page format of firmware programming.
#pragma once

#include <cstddef>
#include <vector>

#include "CommunicationLayer.h"

// A page is 40 packets {k, 40, cmd, 2048}, k = 1..40, whose data carry the
// page address (signed 32-bit little-endian) and then image bytes
// address + 52 (k - 1) onwards, 52 of them; bytes past the image travel as
// zero. The 40 shares cover 2080 bytes, so the last packet repeats the first
// 32 bytes of the next page. BuildFlashPage fills `page` with the page at
// `address`; SplitDataByPage gives one PacketList per 2048-byte page, in page
// order (an empty image gives none).
void BuildFlashPage(const std::vector<unsigned char>& image, std::size_t address, unsigned short cmd,
                    std::vector<Packet>& page);
std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd);
