// Byte layouts of the network records: the arm's Ethernet settings image and
// the identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "NetworkCodec.h"

using namespace Ethernet;

namespace {

// Each field gets its own distinct bytes, so a swapped or shifted field changes the image.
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

// The 20-byte image has the IP address at 0, the MAC at 4, the port at 10 as a little-endian
// 16-bit value (0x1234 gives 0x34 0x12), the subnet at 12 and the gateway at 16.
const std::vector<unsigned char> kSampleImage = {192,  168,  1,   20,  0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,
                                                 0x34, 0x12, 255, 255, 254,  0,    192,  168,  1,    254};

TEST(EthernetConfigurationImage, EncodesTwentyBytesInWireOrder) {
  ByteBuffer out = {0xEE};  // appended after what is there
  SerializeEthernetConfiguration(out, SampleConfig());
  ASSERT_EQ(out.size(), 21u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(std::vector<unsigned char>(out.begin() + 1, out.end()), kSampleImage);
}

TEST(EthernetConfigurationImage, DecodesAtIndexAndRejectsShortInput) {
  ByteBuffer in = kSampleImage;
  // Decoding starts at the given index and moves it 20 bytes, from 1 to 21.
  in.insert(in.begin(), 0xEE);  // the image sits at index 1
  EthernetConfiguration c;
  std::memset(&c, 0, sizeof c);
  int index = 1;
  ASSERT_EQ(DeserializeEthernetConfiguration(index, in, c), 1);
  EXPECT_EQ(index, 21);
  const EthernetConfiguration want = SampleConfig();
  EXPECT_EQ(0, std::memcmp(c.IPAddress, want.IPAddress, 4));
  EXPECT_EQ(0, std::memcmp(c.MacAddress, want.MacAddress, 6));
  EXPECT_EQ(c.PortNumber, 0x1234);
  EXPECT_EQ(0, std::memcmp(c.Subnet, want.Subnet, 4));
  EXPECT_EQ(0, std::memcmp(c.Gateway, want.Gateway, 4));

  // One byte short, a negative index, nothing at all: 2100, record and index untouched.
  struct Case {
    ByteBuffer data;
    int index;
  } cases[] = {
      {ByteBuffer(kSampleImage.begin(), kSampleImage.end() - 1), 0},
      {kSampleImage, 1},
      {kSampleImage, -1},
      {{}, 0},
  };
  // Starting at index 1 in the bare 20-byte image leaves 19 bytes, one short, just like the
  // truncated image at 0.
  for (auto& k : cases) {
    EthernetConfiguration untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    int i = k.index;
    EXPECT_EQ(DeserializeEthernetConfiguration(i, k.data, untouched), 2100);
    EXPECT_EQ(i, k.index);
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(&untouched);
    for (std::size_t b = 0; b < sizeof untouched; ++b) ASSERT_EQ(raw[b], 0x5A);
  }
}

TEST(DeserializeIdentity, RefusesWhatCannotHoldAnIdentity) {
  RobotIdentity id;
  std::memset(&id, 0x11, sizeof id);
  const RobotIdentity before = id;
  // Serial "S" (20 bytes), model "M" (20), version 1 (u32), type 2 (i32).
  ByteBuffer full(48, 0);
  // The zero bytes after 'S' and 'M' end the texts, so they read back as one-character strings.
  full[0] = 'S';
  full[20] = 'M';
  full[40] = 1;
  full[44] = 2;
  struct Case {
    int index;
    ByteBuffer data;
  };
  // Index 1 in the 48-byte reply leaves 47 bytes, the same shortfall as the 47-byte reply read
  // from 0.
  for (const Case& c : {Case{-1, full}, Case{0, ByteBuffer{}}, Case{0, ByteBuffer(47, 1)}, Case{1, full}}) {
    int index = c.index;
    EXPECT_EQ(DeserializeRobotIdentity(index, c.data, id), ERROR_INVALID_PARAM);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(std::memcmp(&id, &before, sizeof id), 0);
  }
  int index = 0;
  // 48 bytes are consumed: two 20-byte texts, then the version and the type at 4 bytes each.
  EXPECT_EQ(DeserializeRobotIdentity(index, full, id), NO_ERROR_ORVANE);
  EXPECT_EQ(index, 48);
  EXPECT_STREQ(id.SerialNumber, "S");
  EXPECT_STREQ(id.Model, "M");
  EXPECT_EQ(id.CodeVersion, 1u);
  EXPECT_EQ(id.RobotType, 2);
}

}  // namespace
