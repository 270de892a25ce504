#include "RecordedWaits.h"

#include <mutex>

namespace {
std::mutex waitsMutex;
std::vector<useconds_t> waits;
}  // namespace

// Replaces the C library's usleep for everything in this process.
extern "C" int usleep(useconds_t us) {
  std::lock_guard<std::mutex> lock(waitsMutex);
  waits.push_back(us);
  return 0;
}

std::vector<useconds_t> RecordedWaits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  return waits;
}

void ClearRecordedWaits() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  waits.clear();
}

long long RecordedWaitTotalUs() {
  std::lock_guard<std::mutex> lock(waitsMutex);
  long long total = 0;
  for (useconds_t us : waits) total += us;
  return total;
}
