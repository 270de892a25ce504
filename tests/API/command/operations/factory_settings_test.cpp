// Factory and network settings end to end against the simulated arm, and the
// RS-485 activation.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FirmwareFixture.h"

using namespace Ethernet;

namespace fwtest {
namespace {

// The code is held as a std::string so that wrong variants can be derived from it by appending,
// cutting or changing case.
const std::string kCode = ARMCTL_FACTORY_ACCESS_CODE;

// Builds the fixed 20-byte text field: longer text keeps its first 20 bytes, and shorter text is
// zero-padded. For example, "SN-42" becomes 5 bytes followed by 15 zeros.
std::vector<uint8_t> Text20(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.begin() + std::min<std::size_t>(s.size(), 20));
  v.resize(20, 0);
  return v;
}

// Gives every field a known value, so the request and the read-back can be compared byte for byte
// with kConfigImage.
EthernetConfiguration Config() {
  EthernetConfiguration c;
  const uint8_t bytes[] = {10, 1, 2, 3, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
  std::memcpy(c.IPAddress, bytes, 4);
  std::memcpy(c.MacAddress, bytes + 4, 6);
  c.PortNumber = 0x1234;
  const uint8_t mask[] = {255, 255, 0, 0}, gw[] = {10, 1, 0, 1};
  std::memcpy(c.Subnet, mask, 4);
  std::memcpy(c.Gateway, gw, 4);
  return c;
}
// The 20-byte wire image of Config(): IP (4), MAC (6), port low byte first (0x1234 travels as 0x34
// 0x12), subnet (4), gateway (4).
const std::vector<uint8_t> kConfigImage = {10,   1,    2,   3,   0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6,
                                           0x34, 0x12, 255, 255, 0,    0,    10,   1,    0,    1};
const uint8_t kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

// Lays a record out in the same 20-byte order as the wire image, so a read-back compares directly
// with kConfigImage or with the simulator's defaults.
std::vector<uint8_t> Bytes(const EthernetConfiguration& c) {
  std::vector<uint8_t> v(c.IPAddress, c.IPAddress + 4);
  v.insert(v.end(), c.MacAddress, c.MacAddress + 6);
  v.push_back(static_cast<uint8_t>(c.PortNumber));
  v.push_back(static_cast<uint8_t>(c.PortNumber >> 8));
  v.insert(v.end(), c.Subnet, c.Subnet + 4);
  v.insert(v.end(), c.Gateway, c.Gateway + 4);
  return v;
}

using FactorySettings = ArmOnLoopback;

// Each setting must arrive as exactly one single-packet request (packet 1 of 1) whose
// totalDataSize and data equal the expected payload.
TEST_F(FactorySettings, EachSettingTravelsAsOneRequestWithItsPayload) {
  const EthernetConfiguration config = Config();
  const struct {
    const char* name;
    std::function<int()> call;
    int command;
    std::vector<uint8_t> payload;
  } cases[] = {
      {"serial number, zero-filled", [] { return Ethernet_SetSerialNumber("SN-42", kCode.c_str()); },
       USB_COMMAND_SETSERIALNUMBER, Text20("SN-42")},
      {"model, cut to 20", [] { return Ethernet_SetModel("MODEL-NAME-LONGER-THAN-20", kCode.c_str()); },
       USB_COMMAND_SETMODEL, Text20("MODEL-NAME-LONGER-THAN-20")},
      {"MAC address", [] { return Ethernet_SetLocalMACAddress(kMac, kCode.c_str()); }, ETHERNET_COMMAND_SETMACADDRESS,
       std::vector<uint8_t>(kMac, kMac + 6)},
      {"Ethernet settings", [&] { return Ethernet_SetEthernetConfiguration(&config); },
       ETHERNET_COMMAND_SETETHERNETCONFIG, kConfigImage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is cleared per case so that log[0] is this call's request and the size check counts
    // only it.
    model.ClearLog(0);
    ASSERT_EQ(c.call(), 1);
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command, c.command);
    EXPECT_EQ(log[0].idPacket, 1);
    EXPECT_EQ(log[0].totalPacketCount, 1);
    EXPECT_EQ(log[0].totalDataSize, static_cast<int>(c.payload.size()));
    EXPECT_EQ(log[0].data, c.payload);
  }
}

TEST_F(FactorySettings, WrongAccessCodeSendsNothing) {
  std::string upper = kCode;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string more = kCode + "0", less = kCode.substr(0, kCode.size() - 1);
  // The empty string and nullptr must be refused like near misses. SetEthernetConfiguration takes
  // no code, so only its null argument is checked below.
  const char* wrong[] = {more.c_str(), less.c_str(), upper.c_str(), "", nullptr};
  for (const char* w : wrong) {
    EXPECT_EQ(Ethernet_SetSerialNumber("SN-42", w), 2100);
    EXPECT_EQ(Ethernet_SetModel("MODEL", w), 2100);
    EXPECT_EQ(Ethernet_SetLocalMACAddress(kMac, w), 2100);
  }
  // Missing arguments behind the right code are refused too, not dereferenced.
  EXPECT_EQ(Ethernet_SetSerialNumber(nullptr, kCode.c_str()), 2100);
  EXPECT_EQ(Ethernet_SetLocalMACAddress(nullptr, kCode.c_str()), 2100);
  EXPECT_EQ(Ethernet_SetEthernetConfiguration(nullptr), 2100);
  EXPECT_EQ(Ethernet_GetEthernetConfiguration(nullptr), 2100);
  // No refused call, whether for a bad code or a null argument, reached the arm.
  EXPECT_TRUE(Log().empty());
}

// The first read returns the simulator's default settings. The second, after a set, shows that the
// arm kept what was written.
TEST_F(FactorySettings, GetReadsWhatTheArmHolds) {
  EthernetConfiguration got;
  std::memset(&got, 0, sizeof got);
  ASSERT_EQ(Ethernet_GetEthernetConfiguration(&got), 1);
  EXPECT_EQ(Bytes(got), sim::DefaultEthernetSettings());

  const EthernetConfiguration written = Config();
  ASSERT_EQ(Ethernet_SetEthernetConfiguration(&written), 1);
  ASSERT_EQ(Ethernet_GetEthernetConfiguration(&got), 1);
  EXPECT_EQ(Bytes(got), kConfigImage);
  const auto gets = model.Requests(0, ETHERNET_COMMAND_GETETHERNETCONFIG);
  ASSERT_EQ(gets.size(), 2u);
  // The get request carries a single byte of data, not the 20-byte record.
  EXPECT_EQ(gets[0].totalDataSize, 1);  // an ordinary get request
}

// Filling the record with 0x5A makes any partial write visible. A 19-byte reply, one short of 20,
// answers 2100, and a refusal answers 2003; neither may touch the record.
TEST_F(FactorySettings, GetLeavesTheRecordAloneWhenTheReplyIsShortOrFailed) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    int code;
  } cases[] = {
      {"19-byte reply",
       [&] {
         // The override replaces the arm's normal reply for this command until the fixture is torn
         // down.
         model.With(0, [](sim::ArmState& s) {
           s.getOverride[ETHERNET_COMMAND_GETETHERNETCONFIG] = [](sim::ArmState&, const Packet&) {
             return std::vector<uint8_t>(19, 0x77);
           };
         });
       },
       2100},
      {"refused",
       [&] {
         sim::Faults f;
         f.command = ETHERNET_COMMAND_GETETHERNETCONFIG;
         f.refuse = true;
         Fault(f);
       },
       2003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EthernetConfiguration got;
    std::memset(&got, 0x5A, sizeof got);
    EXPECT_EQ(Ethernet_GetEthernetConfiguration(&got), c.code);
    const auto* raw = reinterpret_cast<const uint8_t*>(&got);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + sizeof got), std::vector<uint8_t>(sizeof got, 0x5A));
  }
}

// Activation is one request with an empty payload. The get that follows succeeding shows that
// exchanges still work afterwards.
TEST_F(FactorySettings, Rs485ActivationSendsCommand700AndExchangesGoOn) {
  EXPECT_EQ(Ethernet_OpenRS485_Activate(), 1);
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].command, RS485_COMMAND_ACTIVATE);
  EXPECT_EQ(log[0].totalDataSize, 0);
  EXPECT_TRUE(log[0].data.empty());
  EthernetConfiguration got;
  EXPECT_EQ(Ethernet_GetEthernetConfiguration(&got), 1);
}

// Before initialisation there is no transport: a wrong code is still 2100
// (the gate comes first), everything else 2101, and no wait is spent.
TEST(NotInitialised, AnswerWithoutSending) {
  // This test has no fixture, so no arm is started and nothing is initialised. Waits are cleared
  // so the final check sees only this test's waits.
  ClearRecordedWaits();
  TempDir dir;
  // A real 100-byte file is written so that ProgramFlash gets an existing path.
  const std::string file = dir.Write("image.bin", NonZeroPattern(100));
  const EthernetConfiguration config = Config();
  EthernetConfiguration got;
  std::memset(&got, 0x5A, sizeof got);

  // A wrong code answers 2100 even before initialisation, because the code check comes first; the
  // right code then reaches the 2101 check.
  EXPECT_EQ(Ethernet_SetSerialNumber("SN", "wrong"), 2100);
  EXPECT_EQ(Ethernet_SetSerialNumber("SN", kCode.c_str()), 2101);
  EXPECT_EQ(Ethernet_SetModel("M", kCode.c_str()), 2101);
  EXPECT_EQ(Ethernet_SetLocalMACAddress(kMac, kCode.c_str()), 2101);
  EXPECT_EQ(Ethernet_SetEthernetConfiguration(&config), 2101);
  EXPECT_EQ(Ethernet_GetEthernetConfiguration(&got), 2101);
  // 0x5A5A, the fill pattern, shows that the failed get left the record untouched.
  EXPECT_EQ(got.PortNumber, 0x5A5A);
  EXPECT_EQ(Ethernet_OpenRS485_Activate(), 2101);
  EXPECT_EQ(Ethernet_ProgramFlash(file.c_str()), 2101);
  // None of the refused calls spent a wait.
  EXPECT_TRUE(RecordedWaits().empty());
}

}  // namespace
}  // namespace fwtest
