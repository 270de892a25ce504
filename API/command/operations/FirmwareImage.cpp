#include "FirmwareImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "CommandIds.h"
#include "CommandLayer.h"
#include "Framing.h"
#include "OrvaneTypes.h"

API_NS_BEGIN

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

int PrepareFlashPages(const char* filename, std::vector<PacketList>& pages) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;

  std::vector<unsigned char> image;
  const int read = ReadFirmwareImage(filename, image);
  if (read != NO_ERROR_ORVANE) return read;

  // Erasing takes the arm a while; it is given the time whatever it answered.
  const int erase = SendSetHeaderOnly(USB_COMMAND_ERASEFLASH);
  usleep(2000000);
  if (erase != NO_ERROR_ORVANE) return erase;

  usleep(10000);
  try {
    pages = SplitDataByPage(std::move(image), USB_COMMAND_PROGRAMFLASH);
  } catch (const std::bad_alloc&) {
    return ERROR_MEMORY;
  }
  return NO_ERROR_ORVANE;
}

API_NS_END
