// Uncontended take and release of the exchange lock, on the process's own
// lock (tests/support/LockSandbox.cpp: never the host's "OrvaneMutex"),
// removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdio>

#include "ExchangeLock.h"

namespace {

void OpenLock() {
  if (mutex != nullptr) return;
  if (OpenExchangeLockSemaphore() != 0 || !OpenExchangeLockCompanion()) {
    std::perror("opening the lock");
    _exit(1);
  }
}

void CloseLock() {
  if (mutex == nullptr) return;
  CloseExchangeLock();
}

// TakeExchangeLock + ReleaseExchangeLock, nobody else around.
void BM_TakeRelease(benchmark::State& state) {
  OpenLock();
  for (auto _ : state) {
    if (!TakeExchangeLock()) state.SkipWithError("not taken");
    ReleaseExchangeLock();
  }
}
BENCHMARK(BM_TakeRelease);

// The floor: the same semaphore, waited on and posted, nothing else.
void BM_SemaphoreOnly(benchmark::State& state) {
  OpenLock();
  for (auto _ : state) {
    sem_wait(mutex);
    sem_post(mutex);
  }
}
BENCHMARK(BM_SemaphoreOnly);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CloseLock();
  return 0;
}
