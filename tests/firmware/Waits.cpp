#include <unistd.h>

#include <mutex>
#include <vector>

#include "FirmwareFixture.h"

namespace {
std::mutex waitsMutex;
std::vector<useconds_t> waits;
}  // namespace

// Replaces the C library's usleep for everything in this process: the waits
// are recorded, not slept.
extern "C" int usleep(useconds_t us) {
  std::lock_guard<std::mutex> lock(waitsMutex);
  waits.push_back(us);
  return 0;
}

namespace fwtest {

std::vector<useconds_t> Waits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  return waits;
}

void ClearWaits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  waits.clear();
}

}  // namespace fwtest
