// The RS-485 pass-through to the actuators' bus: one exchange per call, a
// 64-byte block of up to three messages, with the selected arm.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ArmwireNet.h"
#include "CommandIds.h"
#include "NetModule.h"

namespace Ethernet {
namespace Communication {
namespace {

constexpr int kRs485BlockSize = 64;
constexpr int kRs485HeaderBytes = 4;

Packet Rs485Request(int command, int dataSize) {
  Packet p{};
  p.IdPacket = 1;
  p.TotalPacketCount = 1;
  p.IdCommand = static_cast<short>(command);
  p.TotalDataSize = static_cast<short>(dataSize);
  return p;
}

}  // namespace
}  // namespace Communication
}  // namespace Ethernet

using namespace Ethernet::Communication;

// Answers 1 whatever the arm answers, and whether it answers. Unlike the USB
// transport, which refuses every exchange after an activation, this one keeps
// exchanging: it holds no activation state.
extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Activate() {
  Packet request = Rs485Request(RS485_COMMAND_ACTIVATE, 0);
  request.Data[0] = 1;
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  return NO_ERROR_ORVANE;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Write(RS485_Message* PackagesOut, int QtyToSend,
                                                                    int& QtySent) {
  // One block holds three messages: the count the caller's number gives
  // (a third of it, rounded up) is cut to what the block carries, and the
  // count bytes and QtySent say what actually travelled.
  int q = QtyToSend > 0 ? static_cast<int>(std::ceil(static_cast<float>(QtyToSend) / 3.0f)) : 0;
  q = std::min(q, RS485_MESSAGE_MAX_COUNT);
  if (PackagesOut == nullptr) q = 0;
  Packet request = Rs485Request(RS485_COMMAND_WRITE, kRs485BlockSize);
  request.Data[0] = static_cast<unsigned char>(q);
  request.Data[1] = static_cast<unsigned char>(q);
  for (int i = 0; i < q; ++i)
    std::memcpy(request.Data + kRs485HeaderBytes + i * RS485_MESSAGE_SIZE, &PackagesOut[i], RS485_MESSAGE_SIZE);
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  QtySent = result == NO_ERROR_ORVANE ? q : 0;
  return result;
}

extern "C" ARMCTL_EXPORT int Ethernet_Communication_OpenRS485_Read(RS485_Message* PackagesIn, int /*ExpectedMessageIn*/,
                                                                   int& ReceivedQtyIn) {
  Packet request = Rs485Request(RS485_COMMAND_READ, 0);
  Packet reply{};
  int result = NO_ERROR_ORVANE;
  LockedExchange(request, reply, result);
  if (result != NO_ERROR_ORVANE) {
    ReceivedQtyIn = 0;
    return result;
  }
  // The block holds three messages whatever count the arm reports; a larger
  // count would send the caller past the records that were filled.
  ReceivedQtyIn = std::min<int>(reply.Data[0], RS485_MESSAGE_MAX_COUNT);
  if (PackagesIn != nullptr)
    for (int i = 0; i < RS485_MESSAGE_MAX_COUNT; ++i)
      std::memcpy(&PackagesIn[i], reply.Data + kRs485HeaderBytes + i * RS485_MESSAGE_SIZE, RS485_MESSAGE_SIZE);
  return result;
}
