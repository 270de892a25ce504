// Firmware images: reading the file, the USB page format, and programming.
#include <armctl/OrvaneTypes.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>

#include "CommandIds.h"
#include "FakeUsbHarness.h"
#include "FifoWithoutWriter.h"
#include "FirmwareImage.h"
#include "RecordedWaits.h"
#include "TestBytes.h"

namespace {}  // namespace

// Every operator new of this process is counted: the bytes live now and the
// most live since a test last reset the peak. Sizes are the allocator's own
// (malloc_usable_size), so new and delete count the same amount.
namespace {
std::atomic<std::size_t> g_liveBytes{0};
std::atomic<std::size_t> g_peakBytes{0};
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t size = malloc_usable_size(p);
  const std::size_t live = g_liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using armtest::NonZeroPattern;

// A file in the test's own temporary folder, removed with the fixture.
class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/armctl_usb_flash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(dir.c_str());
  }
  std::string Write(const char* name, const ByteBuffer& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    files.push_back(path);
    return path;
  }
  std::string dir;
  std::vector<std::string> files;
};

using FirmwareImageFile = TempFiles;

TEST_F(FirmwareImageFile, ReadsTheWholeFileOrSaysWhyNot) {
  const ByteBuffer bytes = NonZeroPattern(3000);
  ByteBuffer image{9, 9};
  ASSERT_EQ(ReadFirmwareImage(Write("a.bin", bytes).c_str(), image), NO_ERROR_ORVANE);
  EXPECT_EQ(image, bytes);

  image = {9};
  EXPECT_EQ(ReadFirmwareImage(Write("empty.bin", {}).c_str(), image), ERROR_FILEREADING) << "no image to program";
  EXPECT_EQ(ReadFirmwareImage((dir + "/missing.bin").c_str(), image), ERROR_UNKNOWFILE);
  EXPECT_EQ(ReadFirmwareImage(nullptr, image), ERROR_UNKNOWFILE);
  EXPECT_EQ(ReadFirmwareImage(dir.c_str(), image), ERROR_UNKNOWFILE) << "a directory has no image";
  EXPECT_EQ(image, ByteBuffer{9}) << "untouched on failure";

  // Larger than a signed 32-bit page address can reach (a sparse file: no
  // disk space is used, and nothing is read).
  const std::string huge = Write("huge.bin", {});
  ASSERT_EQ(truncate(huge.c_str(), 0x80000000LL), 0);
  EXPECT_EQ(ReadFirmwareImage(huge.c_str(), image), ERROR_MEMORY);
}

TEST(UsbPages, PageOf2048BytesIs40PacketsOf52ImageBytes) {
  const ByteBuffer image = NonZeroPattern(2048);
  const std::vector<PacketList> pages = SplitDataByPage(image, USB_COMMAND_PROGRAMFLASH);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].packets.size(), 40u);
  for (int k = 0; k < 40; ++k) {
    const Packet& p = pages[0].packets[k];
    EXPECT_EQ(p.IdPacket, k + 1);
    EXPECT_EQ(p.TotalPacketCount, 40);
    EXPECT_EQ(p.IdCommand, USB_COMMAND_PROGRAMFLASH);
    EXPECT_EQ(p.TotalDataSize, 2048);
    EXPECT_EQ(p.Data[0] | p.Data[1] | p.Data[2] | p.Data[3], 0) << "address 0";
    for (int i = 0; i < 52; ++i) {
      const std::size_t at = 52 * static_cast<std::size_t>(k) + i;
      ASSERT_EQ(p.Data[4 + i], at < 2048 ? image[at] : 0) << "packet " << k + 1 << " byte " << i;
    }
  }
  EXPECT_TRUE(SplitDataByPage({}, USB_COMMAND_PROGRAMFLASH).empty());
}

TEST(UsbPages, LastPacketOfAPageRunsIntoTheNext) {
  const ByteBuffer image = NonZeroPattern(2049);
  const std::vector<PacketList> pages = SplitDataByPage(image, USB_COMMAND_PROGRAMFLASH);
  ASSERT_EQ(pages.size(), 2u);
  const Packet& last = pages[0].packets[39];
  EXPECT_EQ(last.Data[4 + 20], image[2048]);
  EXPECT_EQ(last.Data[4 + 21], 0);
  const Packet& next = pages[1].packets[0];
  EXPECT_EQ(next.Data[0], 0x00);
  EXPECT_EQ(next.Data[1], 0x08);  // address 2048, little-endian
  EXPECT_EQ(next.Data[2] | next.Data[3], 0);
  EXPECT_EQ(next.Data[4], image[2048]);
  EXPECT_EQ(next.Data[5], 0);
}

class UsbProgramFlash : public usbtest::UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    char pattern[] = "/tmp/armctl_usb_flash_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fake = Start();
    ASSERT_NE(fake, nullptr);
    // The arm accepts everything but what a test refuses, by page number.
    fake->respond = [this](const Packet& req, Packet& reply) {
      reply.IdPacket = req.IdPacket;
      reply.IdCommand = req.IdCommand;
      if (req.IdCommand == USB_COMMAND_PROGRAMFLASH) {
        if (req.IdPacket == 1) ++page;
        auto it = pageAnswer.find(page);
        if (it != pageAnswer.end() && req.IdPacket == 1) reply.IdCommand = it->second;
      } else if (req.IdCommand == USB_COMMAND_ERASEFLASH) {
        reply.IdCommand = eraseAnswer;
      }
      return NO_ERROR_ORVANE;
    };
    ClearRecordedWaits();
  }
  void TearDown() override {
    std::remove(file.c_str());
    rmdir(dir.c_str());
    UsbTest::TearDown();
  }
  const char* ImageFile(std::size_t n) {
    file = dir + "/image.bin";
    const ByteBuffer bytes = NonZeroPattern(n);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file.c_str();
  }
  std::size_t Sent(short command) const {
    std::size_t n = 0;
    for (const Packet& p : fake->requests) n += p.IdCommand == command;
    return n;
  }

  FakeUsbWire* fake = nullptr;
  std::string dir, file;
  int page = 0;
  short eraseAnswer = USB_COMMAND_ERASEFLASH;
  std::map<int, short> pageAnswer;
};

TEST_F(UsbProgramFlash, EveryPageIsSentOnceAndTheLastFailureAnswers) {
  pageAnswer[3] = static_cast<short>(DYRA_NACK_BIT_VALUE | USB_COMMAND_PROGRAMFLASH);  // refused: 2003
  EXPECT_EQ(ProgramFlash(ImageFile(5 * 2048)), DYRA_NACK_FIRST);
  EXPECT_EQ(Sent(USB_COMMAND_ERASEFLASH), 1u);
  EXPECT_EQ(Sent(USB_COMMAND_PROGRAMFLASH), 5u * 40u - 39u) << "the refused page stops at its first packet, no retry";
  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000, 10000}));
  const Packet& firstOfPage5 = fake->requests[1 + 2 * 40 + 1 + 40];
  EXPECT_EQ(firstOfPage5.IdPacket, 1);
  EXPECT_EQ(firstOfPage5.Data[1], 0x20) << "address 4 x 2048 = 0x2000";

  fake->requests.clear();
  page = 0;
  pageAnswer[5] = DYRA_FAIL_BIT_VALUE | USB_COMMAND_PROGRAMFLASH;  // failed: 2004, the later one decides
  EXPECT_EQ(ProgramFlash(ImageFile(5 * 2048)), DYRA_COMM_FAILED);
  EXPECT_EQ(page, 5);
}

// Each page is built when its turn comes and dropped after it was sent: while
// programming, no more than the image and about one page (40 x 1464 bytes) is
// held, where building every page first would hold some 29 times the image.
TEST_F(UsbProgramFlash, PagesGoOutInOrderOneAtATime) {
  const std::size_t size = 64 * 2048 + 100;  // a short last page
  const std::vector<PacketList> want = SplitDataByPage(NonZeroPattern(size), USB_COMMAND_PROGRAMFLASH);
  const char* path = ImageFile(size);
  std::size_t sent = 0, wrong = 0, firstWrong = 0;
  fake->respond = [&](const Packet& req, Packet& reply) {
    reply.IdPacket = req.IdPacket;
    reply.IdCommand = req.IdCommand;
    if (req.IdCommand == USB_COMMAND_PROGRAMFLASH) {
      const std::size_t p = sent / 40, k = sent % 40;
      if (p >= want.size() || std::memcmp(&req, &want[p].packets[k], sizeof req) != 0) {
        if (wrong++ == 0) firstWrong = sent;
      }
      ++sent;
    }
    fake->requests.clear();  // the fake's own record must not grow either
    return NO_ERROR_ORVANE;
  };

  const std::size_t before = g_liveBytes.load();
  g_peakBytes.store(before);
  ASSERT_EQ(ProgramFlash(path), NO_ERROR_ORVANE);
  const std::size_t peak = g_peakBytes.load() - before;

  EXPECT_EQ(sent, want.size() * 40);
  EXPECT_EQ(wrong, 0u) << "first wrong packet: " << firstWrong;
  EXPECT_GE(peak, size) << "the image itself is counted";
  EXPECT_LT(peak, size + 128 * 1024) << "one page at a time, not all " << want.size();
}

TEST_F(UsbProgramFlash, RefusedEraseSendsNoPage) {
  eraseAnswer = static_cast<short>(DYRA_NACK_BIT_VALUE | USB_COMMAND_ERASEFLASH);
  EXPECT_EQ(ProgramFlash(ImageFile(100)), DYRA_NACK_FIRST);
  EXPECT_EQ(Sent(USB_COMMAND_PROGRAMFLASH), 0u);
  EXPECT_EQ(RecordedWaits(), (std::vector<useconds_t>{2000000}));
}

// The arm is not erased for a file that gives no image: an empty one would
// leave it without firmware, and one that is not a regular file must not
// block the call (a FIFO without a writer) or be read as an image.
TEST_F(UsbProgramFlash, FileProblemsAnswerBeforeAnythingIsSent) {
  const armtest::FifoWithoutWriter fifo(dir + "/fifo.bin");
  ASSERT_TRUE(fifo.made());
  const struct {
    const char* name;
    std::string path;
    int code;
  } cases[] = {
      {"missing file", dir + "/missing.bin", ERROR_UNKNOWFILE},
      {"FIFO without a writer", fifo.path(), ERROR_UNKNOWFILE},
      {"character device", "/dev/zero", ERROR_UNKNOWFILE},
      {"empty file", ImageFile(0), ERROR_FILEREADING},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fifo.Within(std::chrono::seconds(5), [&] { return ProgramFlash(c.path.c_str()); }), c.code) << c.name;
  }
  EXPECT_EQ(ProgramFlash(nullptr), ERROR_UNKNOWFILE);
  EXPECT_TRUE(fake->requests.empty());
  CloseAPI();
  EXPECT_EQ(ProgramFlash(ImageFile(10)), ERROR_API_NOT_INITIALIZED);
  EXPECT_TRUE(fake->requests.empty());
  EXPECT_TRUE(RecordedWaits().empty());
}

}  // namespace
