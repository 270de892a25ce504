// Programming the arm's flash end to end: armctl_net.so, armwire_net.so and
// the simulated arm on loopback, whose flash model keeps what it was sent.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "FifoWithoutWriter.h"
#include "FirmwareFixture.h"

using namespace Ethernet;

namespace fwtest {
namespace {

constexpr int kErase = USB_COMMAND_ERASEFLASH;
constexpr int kProgram = USB_COMMAND_PROGRAMFLASH;
const std::vector<useconds_t> kEraseWaits = {2000000, 10000};

std::vector<sim::RequestRecord> OfCommand(const std::vector<sim::RequestRecord>& log, int command) {
  std::vector<sim::RequestRecord> out;
  for (const auto& r : log)
    if (r.command == command) out.push_back(r);
  return out;
}

// The image as the flash must hold it: whole pages, zero past the image.
std::vector<uint8_t> Padded(std::vector<uint8_t> image) {
  image.resize((image.size() + 2047) / 2048 * 2048, 0);
  return image;
}

class ProgramFlash : public ArmOnLoopback {
 protected:
  TempDir dir;
};

class ProgramFlashImage : public ProgramFlash, public ::testing::WithParamInterface<std::size_t> {};

// The exact requests on the wire: the erase alone, then per page a datagram of
// the address and 1452 image bytes and one of the next 596 bytes.
TEST_P(ProgramFlashImage, ErasesThenSendsEveryPageOnce) {
  const std::size_t size = GetParam();
  const auto image = NonZeroPattern(size);
  ASSERT_EQ(Ethernet_ProgramFlash(dir.Write("image.bin", image).c_str()), 1);

  const auto log = Log();
  const std::size_t pages = (size + 2047) / 2048;
  ASSERT_EQ(log.size(), 1 + 2 * pages);
  EXPECT_EQ(log[0].command, kErase);
  EXPECT_EQ(log[0].idPacket, 1);
  EXPECT_EQ(log[0].totalPacketCount, 1);
  EXPECT_EQ(log[0].totalDataSize, 0);
  EXPECT_TRUE(log[0].data.empty());

  const auto flashImage = Padded(image);
  for (std::size_t p = 0; p < pages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const uint32_t address = static_cast<uint32_t>(2048 * p);
    std::vector<uint8_t> message;
    for (int b = 0; b < 4; ++b) message.push_back(static_cast<uint8_t>(address >> (8 * b)));
    message.insert(message.end(), flashImage.begin() + 2048 * p, flashImage.begin() + 2048 * (p + 1));
    const auto& first = log[1 + 2 * p];
    const auto& second = log[2 + 2 * p];
    for (const auto* r : {&first, &second}) {
      EXPECT_EQ(r->command, kProgram);
      EXPECT_EQ(r->totalPacketCount, 2);
      EXPECT_EQ(r->totalDataSize, 2052);
    }
    EXPECT_EQ(first.idPacket, 1);
    EXPECT_EQ(second.idPacket, 2);
    EXPECT_EQ(first.data, std::vector<uint8_t>(message.begin(), message.begin() + 1456));
    EXPECT_EQ(second.data, std::vector<uint8_t>(message.begin() + 1456, message.end()));
  }

  const auto flash = Flash();
  EXPECT_EQ(flash.erases, 1);
  EXPECT_EQ(flash.writesBeforeErase, 0);
  EXPECT_EQ(flash.malformed, 0);
  EXPECT_EQ(flash.pageWrites.size(), pages);
  EXPECT_EQ(flash.contents, flashImage);
  EXPECT_EQ(RecordedWaits(), kEraseWaits);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramFlashImage, ::testing::Values(1452, 4096, 4097));

TEST_F(ProgramFlash, PageRefusedTwiceIsRetriedAndSucceeds) {
  const auto image = NonZeroPattern(4096);
  sim::Faults f;
  f.command = kProgram;
  f.skip = 2;  // page 0 passes; the first packet of page 1 is refused twice
  f.count = 2;
  f.refuse = true;
  Fault(f);
  ASSERT_EQ(Ethernet_ProgramFlash(dir.Write("image.bin", image).c_str()), 1);

  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000, 10000, 50000, 100000}));
  const auto pages = OfCommand(Log(), kProgram);
  ASSERT_EQ(pages.size(), 6u);  // 2 + refused 1 + refused 1 + 2
  EXPECT_EQ(pages[2].idPacket, 1);
  EXPECT_EQ(pages[3].idPacket, 1);  // a refused first packet ends that attempt
  EXPECT_EQ(Flash().contents, image);
}

// The page keeps failing: six attempts with growing waits, a gap in the flash,
// the later pages still written, and the page's code as the answer.
TEST_F(ProgramFlash, PageFailingEveryAttemptLeavesAGapAndLaterPagesAreSent) {
  const auto image = NonZeroPattern(4097);
  sim::Faults f;
  f.command = kProgram;
  f.skip = 2;
  f.count = 6;
  f.fail = true;
  Fault(f);
  EXPECT_EQ(Ethernet_ProgramFlash(dir.Write("image.bin", image).c_str()), 2004);

  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000, 10000, 50000, 100000, 150000, 200000, 250000}));
  EXPECT_EQ(OfCommand(Log(), kProgram).size(), 2u + 6u + 2u);
  const auto flash = Flash();
  EXPECT_EQ(flash.pageWrites, (std::vector<int32_t>{0, 4096}));
  const auto want = Padded(image);
  ASSERT_EQ(flash.contents.size(), 6144u);
  EXPECT_TRUE(std::equal(want.begin(), want.begin() + 2048, flash.contents.begin()));
  EXPECT_EQ(std::vector<uint8_t>(flash.contents.begin() + 2048, flash.contents.begin() + 4096),
            std::vector<uint8_t>(2048, 0xFF));
  EXPECT_TRUE(std::equal(want.begin() + 4096, want.end(), flash.contents.begin() + 4096));
}

// A page whose first datagram got no answer must not pass as written: its
// second half alone would be taken by the arm as a page of zeros plus a tail.
TEST_F(ProgramFlash, LostFirstPacketFailsThePageWhichIsThenResent) {
  ASSERT_NO_FATAL_FAILURE(Retime(armtest::kTimeOutBesideAnswersMs));
  const auto image = NonZeroPattern(4096);
  sim::Faults f;
  f.command = kProgram;
  f.skip = 2;
  f.count = 1;
  f.noReply = true;
  Fault(f);
  ASSERT_EQ(Ethernet_ProgramFlash(dir.Write("image.bin", image).c_str()), 1);

  const auto pages = OfCommand(Log(), kProgram);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[2].idPacket, 1);  // lost: its second packet was not sent after it
  EXPECT_EQ(pages[3].idPacket, 1);
  EXPECT_EQ(pages[4].idPacket, 2);
  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000, 10000, 50000}));
  const auto flash = Flash();
  EXPECT_EQ(flash.pageWrites, (std::vector<int32_t>{0, 2048}));
  EXPECT_EQ(flash.contents, image);
}

TEST_F(ProgramFlash, RefusedEraseSendsNoPage) {
  sim::Faults f;
  f.command = kErase;
  f.refuse = true;
  Fault(f);
  EXPECT_EQ(Ethernet_ProgramFlash(dir.Write("image.bin", NonZeroPattern(3000)).c_str()), 2003);
  EXPECT_EQ(OfCommand(Log(), kProgram).size(), 0u);
  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000}));  // the erase's wait, whatever it answered
}

// Files that give no image: nothing is sent, the arm is not erased, no wait.
// An empty file among them: erasing for it would leave the arm without
// firmware.
TEST_F(ProgramFlash, FileWithoutImageSendsNothing) {
  // A sparse file past what a signed 32-bit page address reaches.
  const std::string huge = dir.path() + "/huge.bin";
  const int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
  close(fd);
  const armtest::FifoWithoutWriter fifo(dir.path() + "/fifo.bin");
  ASSERT_TRUE(fifo.made());

  const struct {
    const char* name;
    std::string path;
    int code;
  } cases[] = {
      {"missing file", dir.path() + "/missing.bin", 5001},
      {"directory", dir.path(), 5001},
      {"FIFO without a writer", fifo.path(), 5001},  // opening it to read waits for a writer
      {"character device", "/dev/zero", 5001},
      {"empty file", dir.Write("empty.bin", {}), 5003},  // no firmware: the arm must keep its own
      {"image too large to address", huge, 5002},
  };
  for (const auto& c : cases) {
    const int code = fifo.Within(std::chrono::seconds(5), [&] { return Ethernet_ProgramFlash(c.path.c_str()); });
    EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_EQ(Ethernet_ProgramFlash(nullptr), 5001);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Flash().erases, 0);
  EXPECT_TRUE(RecordedWaits().empty());
}

}  // namespace
}  // namespace fwtest
