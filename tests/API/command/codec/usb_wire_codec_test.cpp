// The USB wire's own layouts (kUsbWire): the client configuration decoder
// also reads FrameType, and the spasm-filter and end-effector payloads fill
// one whole 56-byte USB packet.
#include <gtest/gtest.h>

#include <cstring>

#include "ConfigCodec.h"

using namespace Ethernet;

namespace {

TEST(UsbConfigCodec, ClientConfigurationReadsFrameType) {
  for (int n : {6, 7}) {
    ClientConfigurations in;
    std::memset(static_cast<void*>(&in), 0, sizeof in);
    in.FrameType = 3;
    in.Expansion[0] = 11;
    ByteBuffer img;
    int index = 0;
    SerializeClientConfiguration(index, img, in, n);
    ClientConfigurations out;
    std::memset(static_cast<void*>(&out), 0x7F, sizeof out);
    out.FrameType = 5;
    index = 0;
    ASSERT_EQ(DeserializeClientConfiguration(index, img, out, n, kUsbWire), 1);
    EXPECT_EQ(index, n == 7 ? 2420 : 2260);
    EXPECT_EQ(out.FrameType, 3);
    EXPECT_EQ(out.Expansion[0], 0x7F7F7F7F);  // never read
    // The extra field must be present: one byte short is refused.
    ByteBuffer cut(img.begin(), img.begin() + (n == 7 ? 2419 : 2259));
    index = 0;
    EXPECT_EQ(DeserializeClientConfiguration(index, cut, out, n, kUsbWire), 2100);
  }
}

TEST(UsbConfigCodec, SmallPayloadsFillOnePacket) {
  ByteBuffer spasm;
  int index = 0;
  const float value = 2.9f;
  SerializeSpasmFilterValue(index, spasm, &value, 1, kUsbWire);
  ASSERT_EQ(spasm.size(), 56u);
  EXPECT_EQ(index, 8);
  const unsigned char head[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(spasm.data(), head, 8));
  for (std::size_t i = 8; i < 56; ++i) EXPECT_EQ(spasm[i], 0) << i;

  ByteBuffer offset;
  index = 0;
  SerializeEndEffectorOffset(index, offset, 1, 0.f, 0.f, 0.f, kUsbWire);
  ASSERT_EQ(offset.size(), 56u);
  EXPECT_EQ(index, 16);
  EXPECT_EQ(offset[0], 1);
  for (std::size_t i = 1; i < 56; ++i) EXPECT_EQ(offset[i], 0) << i;
}

}  // namespace
