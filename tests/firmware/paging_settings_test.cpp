// Byte-level tests of the firmware pages, the Ethernet settings image and the
// factory access code, without any exchange.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FactorySettings.h"
#include "ProgramFlash.h"

namespace {

// Each byte is 1 plus a value mod 255, so it stays in 1..255; the i / 251 term shifts the sequence
// by one every 251 bytes, e.g. byte 1 is 8 and byte 251 is 229.
std::vector<unsigned char> Image(std::size_t n) {
  std::vector<unsigned char> image(n);
  // Never zero, so a zero in a page always means fill.
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<unsigned char>(1 + (i * 7 + i / 251) % 255);
  return image;
}

// The page message as the arm must reassemble it: the address, then the 2048
// bytes of the page, zero past the end of the image.
std::vector<unsigned char> ExpectedMessage(const std::vector<unsigned char>& image, std::size_t address) {
  // The buffer starts all zero, so the bytes past the image's end need no separate fill step.
  std::vector<unsigned char> msg(4 + 2048, 0);
  // The address is stored least significant byte first: byte b holds bits 8b to 8b + 7.
  for (int b = 0; b < 4; ++b) msg[b] = static_cast<unsigned char>(address >> (8 * b));
  // The copy stops at the image's end, e.g. at address 8192 of a 10000-byte image only 1808 bytes
  // are copied.
  for (std::size_t i = 0; i < 2048 && address + i < image.size(); ++i) msg[4 + i] = image[address + i];
  return msg;
}

TEST(SplitDataByPage, PagesCarryAddressImageAndZeroFill) {
  // The sizes sit on the boundaries: 1452 fills the first packet exactly after the 4 address
  // bytes, 1453 spills into the second, 2048/2049 and 4096/4097 straddle a page end, 0 gives no
  // page, and 10000 gives (10000 + 2047) / 2048 = 5 pages.
  for (std::size_t size : {0u, 1u, 1452u, 1453u, 2048u, 2049u, 4096u, 4097u, 10000u}) {
    SCOPED_TRACE("image of " + std::to_string(size) + " bytes");
    const auto image = Image(size);
    const auto pages = Ethernet::SplitDataByPage(image, 12);
    ASSERT_EQ(pages.size(), (size + 2047) / 2048);
    for (std::size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const auto& packets = pages[p].packets;
      // Every page, a partial last one included, is one 2052-byte message split into two packets.
      ASSERT_EQ(packets.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(packets[i].IdPacket, i + 1);
        EXPECT_EQ(packets[i].TotalPacketCount, 2);
        EXPECT_EQ(packets[i].IdCommand, 12);
        EXPECT_EQ(packets[i].TotalDataSize, 2052);
      }
      const auto msg = ExpectedMessage(image, 2048 * p);
      // The first packet carries 1456 bytes and the second the remaining 2052 - 1456 = 596; the
      // other 860 bytes of the second packet's data must be zero.
      EXPECT_EQ(0, std::memcmp(packets[0].Data, msg.data(), 1456));
      EXPECT_EQ(0, std::memcmp(packets[1].Data, msg.data() + 1456, 596));
      const std::vector<unsigned char> zeros(1456 - 596, 0);
      EXPECT_EQ(0, std::memcmp(packets[1].Data + 596, zeros.data(), zeros.size()));
    }
  }
}

TEST(SplitDataByPage, AddressIsLittleEndianAndCommandIsPassedOn) {
  // With 130 pages the last address needs a third byte; 0x7123 fits in a short, so the command id
  // should arrive unchanged.
  const auto pages = Ethernet::SplitDataByPage(Image(2048 * 130), 0x7123);
  ASSERT_EQ(pages.size(), 130u);
  // Page 129 starts at 0x40800.
  const unsigned char* d = pages[129].packets[0].Data;
  EXPECT_EQ(d[0], 0x00);
  EXPECT_EQ(d[1], 0x08);
  EXPECT_EQ(d[2], 0x04);
  EXPECT_EQ(d[3], 0x00);
  EXPECT_EQ(pages[129].packets[1].IdCommand, 0x7123);
}

EthernetConfiguration SampleConfig() {
  EthernetConfiguration c;
  const unsigned char ip[4] = {192, 168, 1, 20}, mac[6] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  const unsigned char mask[4] = {255, 255, 254, 0}, gw[4] = {192, 168, 1, 254};
  std::memcpy(c.IPAddress, ip, 4);
  std::memcpy(c.MacAddress, mac, 6);
  c.PortNumber = 0x1234;
  std::memcpy(c.Subnet, mask, 4);
  std::memcpy(c.Gateway, gw, 4);
  return c;
}

// The order is IP, MAC, port low byte first (0x1234 as 0x34 0x12), subnet, gateway: 4 + 6 + 2 + 4
// + 4 = 20 bytes.
const std::vector<unsigned char> kSampleImage = {192,  168,  1,   20,  0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,
                                                 0x34, 0x12, 255, 255, 254,  0,    192,  168,  1,    254};

TEST(EthernetConfigurationImage, EncodesTwentyBytesInWireOrder) {
  Ethernet::ByteBuffer out = {0xEE};  // appended after what is there
  Ethernet::SerializeEthernetConfiguration(out, SampleConfig());
  ASSERT_EQ(out.size(), 21u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(std::vector<unsigned char>(out.begin() + 1, out.end()), kSampleImage);
}

TEST(EthernetConfigurationImage, DecodesAtIndexAndRejectsShortInput) {
  Ethernet::ByteBuffer in = kSampleImage;
  in.insert(in.begin(), 0xEE);  // the image sits at index 1
  EthernetConfiguration c;
  std::memset(&c, 0, sizeof c);
  int index = 1;
  ASSERT_EQ(Ethernet::DeserializeEthernetConfiguration(index, in, c), 1);
  // A successful decode advances the index past the 20 bytes it read, from 1 to 21.
  EXPECT_EQ(index, 21);
  const EthernetConfiguration want = SampleConfig();
  EXPECT_EQ(0, std::memcmp(c.IPAddress, want.IPAddress, 4));
  EXPECT_EQ(0, std::memcmp(c.MacAddress, want.MacAddress, 6));
  EXPECT_EQ(c.PortNumber, 0x1234);
  EXPECT_EQ(0, std::memcmp(c.Subnet, want.Subnet, 4));
  EXPECT_EQ(0, std::memcmp(c.Gateway, want.Gateway, 4));

  // One byte short, a negative index, nothing at all: 2100, record and index untouched.
  struct Case {
    Ethernet::ByteBuffer data;
    int index;
  } cases[] = {
      {Ethernet::ByteBuffer(kSampleImage.begin(), kSampleImage.end() - 1), 0},
      {kSampleImage, 1},
      {kSampleImage, -1},
      {{}, 0},
  };
  // Each case leaves fewer than 20 bytes from its index: 19 from index 0, 19 from index 1, an
  // index below zero, or an empty buffer. The record is first filled with 0x5A so that any partial
  // write shows up in the byte check.
  for (auto& k : cases) {
    EthernetConfiguration untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    int i = k.index;
    EXPECT_EQ(Ethernet::DeserializeEthernetConfiguration(i, k.data, untouched), 2100);
    EXPECT_EQ(i, k.index);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&untouched);
    for (std::size_t b = 0; b < sizeof untouched; ++b) ASSERT_EQ(raw[b], 0x5A);
  }
}

TEST(FactoryAccessCode, OnlyTheExactCodeOpens) {
  // The code comes from a build-time macro, and every wrong variant is derived from it rather than
  // spelled out.
  const std::string code = ARMCTL_FACTORY_ACCESS_CODE;
  std::string upper = code, changedLast = code;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // XOR with 1 flips the lowest bit, so the last character always differs from the original.
  changedLast.back() = static_cast<char>(changedLast.back() ^ 1);
  // Upper-casing changes the string only if the code holds a lower-case letter; without one, the
  // case check would test the exact code.
  ASSERT_NE(upper, code) << "the case test needs a letter in the code";

  EXPECT_TRUE(Ethernet::FactoryAccessCodeMatches(code.c_str()));
  // Failures name the case, never the code.
  const std::pair<const char*, std::string> wrong[] = {{"one more character", code + "x"},
                                                       {"one less", code.substr(0, code.size() - 1)},
                                                       {"other case", upper},
                                                       {"last character changed", changedLast},
                                                       {"empty", ""},
                                                       {"trailing space", code + " "}};
  for (const auto& [name, w] : wrong) EXPECT_FALSE(Ethernet::FactoryAccessCodeMatches(w.c_str())) << name;
  // A null pointer must be rejected as a mismatch.
  EXPECT_FALSE(Ethernet::FactoryAccessCodeMatches(nullptr));
}

}  // namespace
