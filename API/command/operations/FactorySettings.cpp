#include "FactorySettings.h"

#include <armctl/CommandLayer.h>

#include <cstring>

#include "CommandIds.h"
#include "Framing.h"
#include "NetworkCodec.h"
#include "RecordExchange.h"

// The access code is a build setting (see API/CMakeLists.txt), never a literal
// in the sources.
#ifndef ARMCTL_FACTORY_ACCESS_CODE
#error "ARMCTL_FACTORY_ACCESS_CODE must be defined by the build"
#endif

ARMCTL_NS_BEGIN

namespace {

constexpr int kSetEthernetConfig = ETHERNET_COMMAND_SETETHERNETCONFIG;
constexpr int kGetEthernetConfig = ETHERNET_COMMAND_GETETHERNETCONFIG;
constexpr int kSetMacAddress = ETHERNET_COMMAND_SETMACADDRESS;

constexpr char kAccessCode[] = ARMCTL_FACTORY_ACCESS_CODE;
constexpr std::size_t kAccessCodeLength = sizeof kAccessCode - 1;
static_assert(kAccessCodeLength > 0, "the factory access code must not be empty");

// Sends a text field (serial number, model) after the gate.
int SendTextField(int command, const char* text, const char* password) {
  if (!FactoryAccessCodeMatches(password) || text == nullptr) return ERROR_INVALID_PARAM;
  return SendRecord(command, SerializeString, text);
}

}  // namespace

bool FactoryAccessCodeMatches(const char* password) {
  if (password == nullptr) return false;
  // Every character of the code is compared, whatever differed before, so the
  // time taken tells nothing about how much of a guess was right. Reading stops
  // at the password's own terminator, never past it.
  volatile unsigned char diff = 0;
  std::size_t i = 0;
  for (; i < kAccessCodeLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(password[i]);
    diff = static_cast<unsigned char>(diff | (c ^ static_cast<unsigned char>(kAccessCode[i])));
    if (c == 0) break;  // shorter than the code: already differs (the code has no zero)
  }
  if (i == kAccessCodeLength && password[i] != 0) diff = static_cast<unsigned char>(diff | 1);
  return diff == 0;
}

ARMCTL_NS_END

using namespace API_NS;

ARMCTL_FN(int, SetSerialNumber)(const char* serial, const char* temp) {
  return SendTextField(USB_COMMAND_SETSERIALNUMBER, serial, temp);
}

ARMCTL_FN(int, SetModel)(const char* model, const char* temp) {
  return SendTextField(USB_COMMAND_SETMODEL, model, temp);
}

ARMCTL_FN(int, SetLocalMACAddress)(const unsigned char* mac, const char* temp) {
  if (!FactoryAccessCodeMatches(temp) || mac == nullptr) return ERROR_INVALID_PARAM;
  const ByteBuffer payload(mac, mac + MAC_ADDRESS_LENGTH);
  return SendSetMessage(kSetMacAddress, payload);
}

ARMCTL_FN(int, SetEthernetConfiguration)(const EthernetConfiguration* config) {
  if (config == nullptr) return ERROR_INVALID_PARAM;
  ByteBuffer payload;
  SerializeEthernetConfiguration(payload, *config);
  return SendSetMessage(kSetEthernetConfig, payload);
}

ARMCTL_FN(int, GetEthernetConfiguration)(EthernetConfiguration* config) {
  if (config == nullptr) return ERROR_INVALID_PARAM;
  return ReadRecord(kGetEthernetConfig, *config, DeserializeEthernetConfiguration);
}
