/*
 * Registers the flash and network commands and keeps their effects in each arm's FlashMemory.
 * Erase counts the erase and empties the contents. Program takes a four-byte little-endian address
 * and one 2048-byte page, records the write and copies the page in. The Ethernet get answers the
 * 20 bytes stored by 6002, or the defaults. FlashOf and ResetFlash go through ArmModel::With, so
 * they take the same lock as the handlers.
 */
#include "model_flash_and_network.h"

#include <algorithm>

namespace sim {
namespace {

constexpr int kProgramFlash = 12;
constexpr int kEraseFlash = 13;
constexpr int kSetEthernetConfig = 6002;
constexpr int kGetEthernetConfig = 6003;
constexpr std::size_t kAddressBytes = 4;
constexpr std::size_t kPage = 2048;
constexpr std::size_t kSettingsBytes = 20;

void Erase(ArmState& s, const std::vector<uint8_t>&) {
  FlashMemory& f = Flash(s);
  ++f.erases;
  // Only the contents empty; pageWrites and the counters carry over across erases.
  f.contents.clear();
}

void Program(ArmState& s, const std::vector<uint8_t>& payload) {
  FlashMemory& f = Flash(s);
  if (payload.size() != kAddressBytes + kPage) {
    ++f.malformed;
    return;
  }
  int32_t address = 0;
  // Little-endian; a top byte of 0x80 or more makes the address negative, which counts as
  // malformed.
  for (std::size_t i = 0; i < kAddressBytes; ++i) address |= static_cast<int32_t>(payload[i]) << (8 * i);
  if (address < 0) {
    ++f.malformed;
    return;
  }
  // A page sent before any erase is still written, but it is also counted in writesBeforeErase.
  if (f.erases == 0) ++f.writesBeforeErase;
  f.pageWrites.push_back(address);
  const std::size_t end = static_cast<std::size_t>(address) + kPage;
  // Gaps below a page read as 0xFF, like erased flash: a first write at 4096 leaves bytes 0 to
  // 4095 at 0xFF.
  if (f.contents.size() < end) f.contents.resize(end, 0xFF);
  std::copy(payload.begin() + kAddressBytes, payload.end(), f.contents.begin() + address);
}

std::vector<uint8_t> EthernetSettings(ArmState& s, const Packet&) {
  const auto it = s.stored.find(kSetEthernetConfig);
  // A stored payload of any other size is ignored, and the defaults are answered.
  if (it != s.stored.end() && it->second.size() == kSettingsBytes) return it->second;
  return DefaultEthernetSettings();
}

}  // namespace

void RegisterFlashAndNetworkCommands(CommandTable& table) {
  AddCommands(table, {
                         {kEraseFlash, nullptr, Erase},
                         {kProgramFlash, nullptr, Program},
                         {kGetEthernetConfig, EthernetSettings, nullptr},
                     });
}

FlashMemory& Flash(ArmState& s) { return s.flash; }

void ResetFlash(ArmModel& model, std::size_t arm) {
  model.With(arm, [](ArmState& s) { Flash(s) = FlashMemory{}; });
}

FlashMemory FlashOf(ArmModel& model, std::size_t arm) {
  FlashMemory copy;
  model.With(arm, [&](ArmState& s) { copy = Flash(s); });
  return copy;
}

std::vector<uint8_t> DefaultEthernetSettings() {
  // IP 10.20.30.40, MAC 02:00:00:00:00:01, port 55000, mask 255.255.255.0,
  // gateway 10.20.30.1: bytes only, the simulated arm opens nothing with them.
  return {10, 20, 30, 40, 0x02, 0, 0, 0, 0, 0x01, 0xD8, 0xD6, 255, 255, 255, 0, 10, 20, 30, 1};
}

}  // namespace sim
