#include "FirmwareImage.h"

#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

#include "CommandIds.h"
#include "Framing.h"

ARMCTL_NS_BEGIN

namespace {

// Closes the file descriptor it holds when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

 private:
  int fd_;
};

}  // namespace

int ReadFirmwareImage(const char* filename, std::vector<unsigned char>& image) {
  if (filename == nullptr) return ERROR_UNKNOWFILE;
  // Only a regular file has a length to page. Anything else is refused
  // before it is opened: opening a FIFO waits for a writer, and opening a
  // device can act on it.
  struct stat st;
  if (stat(filename, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_UNKNOWFILE;
  // The path can name something else by the time it is opened: open without
  // waiting (no effect on a regular file), then check what was opened.
  const int fd = open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ERROR_UNKNOWFILE;
  const Descriptor closer(fd);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_UNKNOWFILE;

  // An empty file holds no firmware: the arm must not be erased for it.
  if (st.st_size <= 0) return ERROR_FILEREADING;
  // Page addresses travel as signed 32-bit numbers.
  if (st.st_size > std::numeric_limits<int32_t>::max()) return ERROR_MEMORY;

  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return ERROR_MEMORY;
  }
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ERROR_FILEREADING;
    got += static_cast<std::size_t>(n);
  }
  image.swap(buffer);
  return NO_ERROR_ORVANE;
}

std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd) {
  std::vector<PacketList> pages;
  pages.reserve((data.size() + PAGE_SIZE - 1) / PAGE_SIZE);
  for (std::size_t address = 0; address < data.size(); address += PAGE_SIZE) {
    pages.emplace_back();
    BuildFlashPage(data, address, cmd, pages.back().packets);
  }
  return pages;
}

int PrepareFlashImage(const char* filename, std::vector<unsigned char>& image) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;

  const int read = ReadFirmwareImage(filename, image);
  if (read != NO_ERROR_ORVANE) return read;

  // Erasing takes the arm a while; it is given the time whatever it answered.
  const int erase = SendSetHeaderOnly(USB_COMMAND_ERASEFLASH);
  usleep(2000000);
  if (erase != NO_ERROR_ORVANE) return erase;

  usleep(10000);
  return NO_ERROR_ORVANE;
}

int ProgramFlashByPage(const char* filename, int (*sendPage)(std::vector<Packet>& page, bool& stop)) {
  std::vector<unsigned char> image;
  const int ready = PrepareFlashImage(filename, image);
  if (ready != NO_ERROR_ORVANE) return ready;

  int result = NO_ERROR_ORVANE;
  std::vector<Packet> page;
  for (std::size_t address = 0; address < image.size(); address += PAGE_SIZE) {
    try {
      BuildFlashPage(image, address, USB_COMMAND_PROGRAMFLASH, page);  // only the first page allocates
    } catch (const std::bad_alloc&) {
      return ERROR_MEMORY;
    }
    bool stop = false;
    const int code = sendPage(page, stop);
    if (code != NO_ERROR_ORVANE) result = code;
    if (stop) break;
  }
  return result;
}

ARMCTL_NS_END
