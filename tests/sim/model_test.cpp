// The simulated arm's own framing, as both front ends rely on it: a get
// reply split by the request's IdPacket, a set message reassembled from its
// packets, at the UDP (1456) and USB (56) packet sizes.
#include <gtest/gtest.h>

#include <cstring>

#include "ArmModel.h"
#include "CommandIds.h"
#include "TestBytes.h"

namespace {

constexpr int kGet = 4242;  // commands nobody else registers
constexpr int kSet = 4243;

using armtest::Pattern;

// The header fields are narrowed to short as Packet holds them; data bytes past n stay zero.
Packet Request(int command, int idPacket, int count, int total, const uint8_t* data = nullptr, std::size_t n = 0) {
  Packet p{};
  p.IdPacket = static_cast<short>(idPacket);
  p.TotalPacketCount = static_cast<short>(count);
  p.IdCommand = static_cast<short>(command);
  p.TotalDataSize = static_cast<short>(total);
  if (n) std::memcpy(p.Data, data, n);
  return p;
}

}  // namespace

TEST(ArmModel, GetReplySplitsByRequestedPacket) {
  for (std::size_t perPacket : {std::size_t{56}, std::size_t{1456}}) {
    SCOPED_TRACE(perPacket);
    sim::ArmModel model({{"M-1", "M", 7}});
    // Two full packets plus 18 bytes make a reply of three packets with a short last one.
    const auto payload = Pattern(perPacket * 2 + 18, 1);
    int calls = 0;
    model.With(0, [&](sim::ArmState& s) {
      s.getOverride[kGet] = [&](sim::ArmState&, const Packet&) {
        ++calls;
        return payload;
      };
    });
    std::vector<uint8_t> joined;
    for (int k = 1; k <= 3; ++k) {
      // Each request asks for packet k; its own counts (1 of 1) do not limit the reply, which
      // reports 3 packets.
      auto reply = model.Respond(0, Request(kGet, k, 1, 1), perPacket);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->packet.IdPacket, k);
      EXPECT_EQ(reply->packet.TotalPacketCount, 3);
      EXPECT_EQ(reply->packet.TotalDataSize, static_cast<short>(payload.size()));
      const std::size_t n = k < 3 ? perPacket : 18;
      // The length is 8 header bytes plus the data carried, e.g. 8 + 18 = 26 for the last packet.
      EXPECT_EQ(reply->length, 8 + n);
      joined.insert(joined.end(), reply->packet.Data, reply->packet.Data + n);
    }
    EXPECT_EQ(joined, payload);
    EXPECT_EQ(calls, 1);  // one message, read packet by packet
  }
}

TEST(ArmModel, SetMessageIsReassembledBeforeItIsStored) {
  for (std::size_t perPacket : {std::size_t{56}, std::size_t{1456}}) {
    SCOPED_TRACE(perPacket);
    sim::ArmModel model({{"M-1", "M", 7}});
    // Two full packets plus 5 bytes: packet k carries the bytes from (k - 1) * perPacket, and the
    // last one carries only 5.
    const auto payload = Pattern(perPacket * 2 + 5, 1);
    for (int k = 1; k <= 3; ++k) {
      const std::size_t off = (k - 1) * perPacket;
      const std::size_t n = std::min(perPacket, payload.size() - off);
      auto reply =
          model.Respond(0, Request(kSet, k, 3, static_cast<int>(payload.size()), payload.data() + off, n), perPacket);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->packet.IdCommand, kSet);
      EXPECT_EQ(reply->packet.IdPacket, k);
      // Nothing is stored until the third packet completes the message.
      const bool stored = model.Snapshot(0).stored.count(kSet) != 0;
      EXPECT_EQ(stored, k == 3) << "packet " << k;
    }
    // The stored message is exactly the payload, without the unused data space of the short last
    // packet.
    EXPECT_EQ(model.Snapshot(0).stored.at(kSet), payload);
  }
}

TEST(ArmModel, FaultsCountMatchingRequests) {
  sim::ArmModel model({{"M-1", "M", 7}});
  sim::Faults f;
  f.command = USB_COMMAND_GETDEVICEINFO;
  // With skip 1 and count 2, the first matching request is answered, the next two are refused, and
  // later ones are answered again.
  f.skip = 1;
  f.count = 2;
  f.refuse = true;
  model.With(0, [&](sim::ArmState& s) { s.faults = f; });
  std::vector<short> ids;
  for (int i = 0; i < 5; ++i) {
    model.Respond(0, Request(USB_COMMAND_GETANGULARPOSITION, 1, 1, 1), 1456);  // another command: not counted
    ids.push_back(model.Respond(0, Request(USB_COMMAND_GETDEVICEINFO, 1, 1, 1), 1456)->packet.IdCommand);
  }
  const short answered = USB_COMMAND_GETDEVICEINFO;
  // A refusal answers with the command id with the NACK bit set.
  const short refused = static_cast<short>(USB_COMMAND_GETDEVICEINFO | DYRA_NACK_BIT_VALUE);
  EXPECT_EQ(ids, (std::vector<short>{answered, refused, refused, answered, answered}));
  // Every request is logged, refused or not and whatever its command: 5 of each.
  EXPECT_EQ(model.Log(0).size(), 10u);
}

// The link's delay and copies come with every reply, a fault's delay on top;
// an arm that does not number its set acknowledgements answers each with 1.
TEST(ArmModel, LinkAndUnnumberedAcknowledgementsShapeEveryReply) {
  sim::ArmModel model({{"M-1", "M", 7}});
  sim::Faults slower;
  slower.command = USB_COMMAND_GETANGULARPOSITION;
  slower.delayMs = 50;
  model.With(0, [&](sim::ArmState& s) {
    // The link fields are read by the next three checks as a 200 ms delay, 1 duplicate, and 100 ms
    // before the copy.
    s.link = {200, 1, 100};
    s.faults = slower;
    s.acksNumberedOne = true;
  });
  // Cartesian position does not match the fault's command, so only the link's 200 ms applies.
  auto reply = model.Respond(0, Request(USB_COMMAND_GETCARTESIANPOSITION, 1, 1, 1), 1456);
  EXPECT_EQ(reply->delayMs, 200);
  EXPECT_EQ(reply->linkDuplicates, 1);
  EXPECT_EQ(reply->linkDuplicateDelayMs, 100);
  // Here the fault matches, so its 50 ms adds to the link's 200 ms.
  EXPECT_EQ(model.Respond(0, Request(USB_COMMAND_GETANGULARPOSITION, 1, 1, 1), 1456)->delayMs, 250);
  const auto payload = Pattern(3000, 1);
  // 3000 bytes go as 1456, 1456 and 88; with acksNumberedOne every acknowledgement carries
  // IdPacket 1, yet the message is still reassembled in full.
  for (int k = 1; k <= 3; ++k) {
    const std::size_t off = static_cast<std::size_t>(k - 1) * 1456;
    const std::size_t n = std::min<std::size_t>(1456, payload.size() - off);
    EXPECT_EQ(model.Respond(0, Request(kSet, k, 3, 3000, payload.data() + off, n), 1456)->packet.IdPacket, 1);
  }
  EXPECT_EQ(model.Snapshot(0).stored.at(kSet), payload);
}
