// Byte-level tests of the Ethernet firmware pages, without any exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "FirmwareImage.h"
#include "TestBytes.h"

namespace {

using armtest::NonZeroPattern;
using Ethernet::USB_COMMAND_PROGRAMFLASH;

// The page message as the arm must reassemble it: the address, then the 2048
// bytes of the page, zero past the end of the image.
std::vector<unsigned char> ExpectedMessage(const std::vector<unsigned char>& image, std::size_t address) {
  // The message holds 4 address bytes plus a 2048-byte page, which is the 2052 that TotalDataSize
  // reports.
  std::vector<unsigned char> msg(4 + 2048, 0);
  // The address is written least significant byte first.
  for (int b = 0; b < 4; ++b) msg[b] = static_cast<unsigned char>(address >> (8 * b));
  for (std::size_t i = 0; i < 2048 && address + i < image.size(); ++i) msg[4 + i] = image[address + i];
  return msg;
}

TEST(SplitDataByPage, PagesCarryAddressImageAndZeroFill) {
  // Sizes straddle the page size of 2048 and 1452, the image bytes that fit in the first packet
  // after the 4-byte address. The page count is ceil(size / 2048), so an empty image gives no
  // pages.
  for (std::size_t size : {0u, 1u, 1452u, 1453u, 2048u, 2049u, 4096u, 4097u, 10000u}) {
    SCOPED_TRACE("image of " + std::to_string(size) + " bytes");
    const auto image = NonZeroPattern(size);
    const auto pages = Ethernet::SplitDataByPage(image, USB_COMMAND_PROGRAMFLASH);
    ASSERT_EQ(pages.size(), (size + 2047) / 2048);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const auto& packets = pages[p].packets;
      // Each 2052-byte message needs two packets: 1456 bytes go in the first and 2052 − 1456 = 596
      // in the second.
      ASSERT_EQ(packets.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(packets[i].IdPacket, i + 1);
        EXPECT_EQ(packets[i].TotalPacketCount, 2);
        EXPECT_EQ(packets[i].IdCommand, USB_COMMAND_PROGRAMFLASH);
        EXPECT_EQ(packets[i].TotalDataSize, 2052);
      }
      const auto msg = ExpectedMessage(image, 2048 * p);
      EXPECT_EQ(0, std::memcmp(packets[0].Data, msg.data(), 1456));
      EXPECT_EQ(0, std::memcmp(packets[1].Data, msg.data() + 1456, 596));
      const std::vector<unsigned char> zeros(1456 - 596, 0);
      // The other 860 bytes of the second packet are zero.
      EXPECT_EQ(0, std::memcmp(packets[1].Data + 596, zeros.data(), zeros.size()));
    }
  }
}

TEST(SplitDataByPage, AddressIsLittleEndianAndCommandIsPassedOn) {
  // Page 129 starts at 129 × 2048 = 264192, which is 0x40800 and is written as 00 08 04 00.
  const auto pages = Ethernet::SplitDataByPage(NonZeroPattern(2048 * 130), 0x7123);
  ASSERT_EQ(pages.size(), 130u);
  // Page 129 starts at 0x40800.
  const unsigned char* d = pages[129].packets[0].Data;
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x08);
  EXPECT_EQ(d[2], 0x04);
  EXPECT_EQ(d[3], 0x00);
  // The command passed in is copied into the IdCommand of the packets.
  EXPECT_EQ(pages[129].packets[1].IdCommand, 0x7123);
}

}  // namespace
