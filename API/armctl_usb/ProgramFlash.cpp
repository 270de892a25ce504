// Firmware programming over USB: every 2048-byte page travels as 40 packets
// that each repeat the page address and carry 52 image bytes; each page is
// built when its turn comes, as one set exchange, sent once.
//
// A page is 40 packets {k, 40, cmd, 2048}, k = 1..40, whose data carry the
// page address (signed 32-bit little-endian) and then image bytes
// address + 52 (k - 1) onwards, 52 of them; bytes past the image travel as
// zero. The 40 shares cover 2080 bytes, so the last packet repeats the first
// 32 bytes of the next page.
#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>
#include <armctl/armctl_usb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "CommandIds.h"
#include "FirmwareImage.h"
#include "Framing.h"

void BuildFlashPage(const std::vector<unsigned char>& image, std::size_t address, unsigned short cmd,
                    std::vector<Packet>& page) {
  const std::size_t size = image.size();
  page.assign(PACKET_PER_PAGE_QTY, Packet{});  // zeroed: bytes past the image travel as zero
  const uint32_t a = static_cast<uint32_t>(address);
  for (int k = 0; k < PACKET_PER_PAGE_QTY; ++k) {
    Packet& p = page[static_cast<std::size_t>(k)];
    p.IdPacket = static_cast<short>(k + 1);
    p.TotalPacketCount = static_cast<short>(PACKET_PER_PAGE_QTY);
    p.IdCommand = static_cast<short>(cmd);
    p.TotalDataSize = static_cast<short>(PAGE_SIZE);
    for (int b = 0; b < ADDRESS_PAGE_SIZE; ++b) p.Data[b] = static_cast<unsigned char>(a >> (8 * b));
    // The 40 shares cover 2080 bytes: the last one runs 32 bytes into the
    // next page, as the arm expects.
    const std::size_t from = address + static_cast<std::size_t>(k) * PAGEPACKET_SIZE;
    if (from < size) {
      std::memcpy(p.Data + ADDRESS_PAGE_SIZE, image.data() + from, std::min<std::size_t>(PAGEPACKET_SIZE, size - from));
    }
  }
}

ARMCTL_FN(int, ProgramFlash)(const char* filename) {
  // No retries: a failing page leaves a gap and the others are still sent.
  // A page that could not take the exchange lock within its bound ends the
  // run: each further page would wait as long again for a lock that stays
  // taken.
  return ProgramFlashByPage(filename, [](std::vector<Packet>& page, bool& stop) {
    const int code = SendSetCommand(page);
    stop = code == ERROR_SEMAPHORE_FAILED;
    return code;
  });
}
