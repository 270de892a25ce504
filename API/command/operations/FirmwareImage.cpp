#include "FirmwareImage.h"

#include <armctl/CommandLayer.h>
#include <armctl/OrvaneTypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "CommandIds.h"
#include "Framing.h"

ARMCTL_NS_BEGIN

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

int ReadFirmwareImage(const char* filename, std::vector<unsigned char>& image) {
  if (filename == nullptr) return ERROR_UNKNOWFILE;
  File file(std::fopen(filename, "rb"));
  if (!file) return ERROR_UNKNOWFILE;
  // Only a regular file has a length to page: a directory or a device would
  // otherwise report a meaningless size (and a huge allocation).
  struct stat st;
  if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_UNKNOWFILE;

  if (std::fseek(file.get(), 0, SEEK_END) != 0) return ERROR_FILEREADING;
  const long size = std::ftell(file.get());
  if (size < 0) return ERROR_FILEREADING;
  std::rewind(file.get());
  // Page addresses travel as signed 32-bit numbers.
  if (static_cast<unsigned long>(size) > static_cast<unsigned long>(std::numeric_limits<int32_t>::max()))
    return ERROR_MEMORY;

  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return ERROR_MEMORY;
  }
  if (size > 0 && std::fread(buffer.data(), 1, buffer.size(), file.get()) != buffer.size()) return ERROR_FILEREADING;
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
