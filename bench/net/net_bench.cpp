// One joint-position read through armctl_net and armwire_net against the
// simulated arm on loopback, and the floor under it: a raw UDP ping-pong of
// the same datagrams (9 bytes out, 44 back) between the same two endpoints.
// Both go through the same simulated arm, so the difference is what the
// libraries add.
//
// Counters: allocs_per_op counts heap allocations made on the calling
// thread per operation (the simulated arm allocates on its own thread and is
// not counted).
#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "EthernetCommunication.h"
#include "LoopbackArms.h"

namespace {
thread_local unsigned long tAllocations = 0;
}

void* operator new(std::size_t n) {
  ++tAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kAngular = 105;

struct Arms : armtest::LoopbackArms {
  Arms() : armtest::LoopbackArms({{"BENCH-6", "BENCH", 7}}) {
    model.With(0, [](sim::ArmState& s) { s.logRequests = false; });
  }
  EthernetCommConfig Config() const { return LoopbackArms::Config(0, 1000); }
};

Packet AngularRequest() {
  Packet p{};
  p.IdPacket = 1;
  p.TotalPacketCount = 1;
  p.IdCommand = kAngular;
  p.TotalDataSize = 1;
  p.Data[0] = 1;
  return p;
}

void BM_GetAngularPosition(benchmark::State& state) {
  Arms arms;
  EthernetCommConfig config = arms.Config();
  if (Ethernet_InitEthernetAPI(config) != 1) {
    state.SkipWithError("initialisation failed");
    return;
  }
  AngularPosition pos{};
  unsigned long allocations = 0;
  for (auto _ : state) {
    const unsigned long before = tAllocations;
    if (Ethernet_GetAngularPosition(pos) != 1) {
      state.SkipWithError("exchange failed");
      break;
    }
    allocations += tAllocations - before;
    benchmark::DoNotOptimize(pos);
  }
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  Ethernet_CloseAPI();
}
BENCHMARK(BM_GetAngularPosition)->UseRealTime();

// The transport alone: one armwire_net exchange of the same request.
void BM_TransportExchange(benchmark::State& state) {
  Arms arms;
  void* lib = dlopen((std::string(ARMCTL_OUT_DIR) + "/armwire_net.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  auto* init = lib ? reinterpret_cast<EthComm_InitCommunicationEthernet_t*>(
                         dlsym(lib, "Ethernet_Communication_InitCommunicationEthernet"))
                   : nullptr;
  auto* send = lib ? reinterpret_cast<EthComm_SendPacket_t*>(dlsym(lib, "Ethernet_Communication_SendPacket")) : nullptr;
  auto* close =
      lib ? reinterpret_cast<EthComm_CloseCommunication_t*>(dlsym(lib, "Ethernet_Communication_CloseCommunication"))
          : nullptr;
  EthernetCommConfig config = arms.Config();
  if (!init || !send || !close || init(config) != 1) {
    state.SkipWithError("armwire_net not usable");
    return;
  }
  Packet request = AngularRequest();
  Packet reply{};
  int result = 0;
  unsigned long allocations = 0;
  for (auto _ : state) {
    const unsigned long before = tAllocations;
    send(request, reply, result);
    allocations += tAllocations - before;
    if (result != 1) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  close();
  dlclose(lib);
}
BENCHMARK(BM_TransportExchange)->UseRealTime();

// The floor: the same 9-byte request and 44-byte reply on a plain socket.
void BM_RawUdpPingPong(benchmark::State& state) {
  Arms arms;
  const int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = inet_addr("127.0.0.1");
  sockaddr_in arm{};
  arm.sin_family = AF_INET;
  arm.sin_port = htons(arms.server.port());
  arm.sin_addr.s_addr = arms.server.ArmAddress(0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    state.SkipWithError("socket");
    return;
  }
  const Packet request = AngularRequest();
  unsigned char buffer[ETH_PACKET_SIZE];
  for (auto _ : state) {
    sendto(fd, &request, PACKET_HEADER_SIZE + 1, 0, reinterpret_cast<const sockaddr*>(&arm), sizeof arm);
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n != PACKET_HEADER_SIZE + 36) {
      state.SkipWithError("unexpected reply");
      break;
    }
    benchmark::DoNotOptimize(buffer);
  }
  close(fd);
}
BENCHMARK(BM_RawUdpPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
