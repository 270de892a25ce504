// Firmware programming over Ethernet: the image is cut into flash pages of
// 2048 bytes, each built when its turn comes and sent as one two-packet
// message of command 12. Page p starts at image offset 2048 p: its first
// packet carries that address (signed 32-bit little-endian) and the page's
// first 1452 bytes, its second the remaining 596 bytes; image bytes past the
// end travel as zero.
#include <armctl/CatalogueFactory.h>
#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "CommandIds.h"
#include "FirmwareImage.h"
#include "Framing.h"

namespace Ethernet {

namespace {

constexpr std::size_t kPage = PAGE_SIZE;                                           // 2048
constexpr std::size_t kFirstShare = ETH_PACKET_DATA_SIZE - ADDRESS_PAGE_SIZE;      // 1452 image bytes
constexpr std::size_t kSecondShare = kPage - kFirstShare;                          // 596 image bytes
constexpr short kPageMessageSize = static_cast<short>(ADDRESS_PAGE_SIZE + kPage);  // 2052

constexpr useconds_t kRetryWaitStep = 50000;  // the n-th retry waits n times this
constexpr int kRetries = 5;

// One set exchange of a page. The exchange is given its own copy, so every
// attempt sends exactly the page as built.
int SendPage(const std::vector<Packet>& page) {
  std::vector<Packet> packets = page;
  return SendSetCommand(packets);
}

}  // namespace

void BuildFlashPage(const std::vector<unsigned char>& image, std::size_t address, unsigned short cmd,
                    std::vector<Packet>& page) {
  page.assign(2, Packet{});  // zeroed: bytes past the image travel as zero
  for (int i = 0; i < 2; ++i) {
    Packet& p = page[i];
    p.IdPacket = static_cast<short>(i + 1);
    p.TotalPacketCount = 2;
    p.IdCommand = static_cast<short>(cmd);
    p.TotalDataSize = kPageMessageSize;
  }
  const uint32_t a = static_cast<uint32_t>(address);
  for (int b = 0; b < ADDRESS_PAGE_SIZE; ++b) page[0].Data[b] = static_cast<unsigned char>(a >> (8 * b));

  const std::size_t left = image.size() - address;
  const std::size_t first = std::min(left, kFirstShare);
  std::memcpy(page[0].Data + ADDRESS_PAGE_SIZE, image.data() + address, first);
  if (left > kFirstShare) {
    const std::size_t second = std::min(left - kFirstShare, kSecondShare);
    std::memcpy(page[1].Data, image.data() + address + kFirstShare, second);
  }
}

}  // namespace Ethernet

using namespace Ethernet;

ARMCTL_FN(int, ProgramFlash)(const char* filename) {
  // A page is retried with growing waits; one that still fails after its
  // retries leaves a gap but does not stop the others.
  return ProgramFlashByPage(filename, [](std::vector<Packet>& page, bool&) {
    int code = SendPage(page);
    for (int attempt = 1; attempt <= kRetries && code != NO_ERROR_ORVANE; ++attempt) {
      usleep(static_cast<useconds_t>(attempt) * kRetryWaitStep);
      code = SendPage(page);
    }
    return code;
  });
}
