// Loading, binding, starting and closing the communication library. Each
// test runs in its own process, so each starts from the load-time state.
#include <gtest/gtest.h>

#include "CommandIds.h"
#include "FakeNetHarness.h"
#include "Framing.h"

using namespace Ethernet;

namespace {

bool FakeLoaded(const std::string& variant) {
  void* h = dlopen(FakePath(variant).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

}  // namespace

TEST(Lifecycle, CloseBeforeAnyInitialisationAnswersOne) {
  EXPECT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(Ethernet_RefresDevicesList(), ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(SendSetHeaderOnly(USB_COMMAND_STARTCONTROLAPI), ERROR_API_NOT_INITIALIZED);
}

TEST(Lifecycle, InitialiseUseAndClose) {
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  EXPECT_TRUE(m_APIIsInit);
  EXPECT_TRUE(dllFunctionsLoaded);
  FakeWire* fake = Fake();
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->initCalls, 1);
  EXPECT_EQ(fake->lastConfig.robotIpAddress, inet_addr("127.0.0.2"));
  EXPECT_EQ(fake->lastConfig.robotPort, 40003);
  EXPECT_EQ(gEthernetCommConfig.localCmdport, 40001);

  // A second initialisation starts the same, already bound library again.
  void* first = handle;
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  EXPECT_EQ(handle, first);
  EXPECT_EQ(fake->initCalls, 2);

  EXPECT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(fptrSendPacket, nullptr);
  EXPECT_EQ(fptrCloseCommunication, nullptr);
  EXPECT_FALSE(FakeLoaded("full")) << "the close unloads the library";
  EXPECT_EQ(SendSetHeaderOnly(USB_COMMAND_STARTCONTROLAPI), ERROR_API_NOT_INITIALIZED);
}

namespace {

// The default addresses, only as values the command library hands to the
// scripted transport, which opens no socket and sends nothing. The tests that
// meet them first start that transport, loaded by its full path, on loopback
// and make sure it is the one in use (a later initialisation keeps the loaded
// library), so no real socket ever sees them; they check that nothing at all
// was asked of it, and close before they end.
const in_addr_t kDefaultLocal = inet_addr("192.168.100.100");
const in_addr_t kDefaultArm = inet_addr("192.168.100.10");

void ExpectNothingAskedOfTheTransport() {
  EXPECT_TRUE(Fake()->requests.empty());
  EXPECT_TRUE(Fake()->lists.empty());
  EXPECT_TRUE(Fake()->bcastRequests.empty());
}

}  // namespace

TEST(Lifecycle, ZeroRobotAddressIsReplacedInTheCallersRecord) {
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  ASSERT_NE(Fake(), nullptr) << "only the scripted transport may see the default addresses";
  EthernetCommConfig c = LoopbackConfig();
  c.robotIpAddress = 0;
  ASSERT_EQ(Ethernet_InitEthernetAPI(c), NO_ERROR_ORVANE);
  ASSERT_NE(Fake(), nullptr);
  EXPECT_EQ(c.robotIpAddress, kDefaultArm);
  EXPECT_EQ(Fake()->lastConfig.robotIpAddress, kDefaultArm);
  ExpectNothingAskedOfTheTransport();
  EXPECT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
}

TEST(Lifecycle, DefaultsAreWrittenOnceThenTheLatestConfigurationStays) {
  // A custom configuration first: the first InitAPI of the process still
  // writes the defaults over it. (The fake opens no socket.)
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  ASSERT_NE(Fake(), nullptr) << "only the scripted transport may see the default addresses";
  ASSERT_EQ(Ethernet_InitAPI(), NO_ERROR_ORVANE);
  ASSERT_NE(Fake(), nullptr);
  EthernetCommConfig used = Fake()->lastConfig;
  EXPECT_EQ(used.localIpAddress, kDefaultLocal);
  EXPECT_EQ(used.subnetMask, inet_addr("255.255.255.0"));
  EXPECT_EQ(used.robotIpAddress, kDefaultArm);
  EXPECT_EQ(used.localCmdport, 25025);
  EXPECT_EQ(used.localBcastPort, 25015);
  EXPECT_EQ(used.robotPort, 55000);
  EXPECT_EQ(used.rxTimeOutInMs, 1000u);
  ExpectNothingAskedOfTheTransport();

  // A custom configuration survives a close: the next InitAPI uses it.
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  ASSERT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
  ASSERT_EQ(Ethernet_InitAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(Fake()->lastConfig.robotIpAddress, inet_addr("127.0.0.2"));
  EXPECT_EQ(Fake()->lastConfig.localCmdport, 40001);
  EXPECT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
}

TEST(Lifecycle, BareFileNameIsFoundThroughTheSearchPath) {
  // This binary's RUNPATH holds the complete fake; the real library is elsewhere.
  EXPECT_STREQ(gTransportLibraryName, "armwire_net.so");
  EthernetCommConfig c = LoopbackConfig();
  ASSERT_EQ(Ethernet_InitEthernetAPI(c), NO_ERROR_ORVANE);
  EXPECT_NE(Fake(), nullptr);
}

TEST(Lifecycle, LibraryThatCannotBeLoaded) {
  UseFake("absent");
  EthernetCommConfig c = LoopbackConfig();
  EXPECT_EQ(Ethernet_InitEthernetAPI(c), ERROR_LOAD_COMM_DLL);
  EXPECT_EQ(handle, nullptr);
  EXPECT_FALSE(m_APIIsInit);
  EXPECT_EQ(gEthernetCommConfig.robotPort, 0) << "configuration in force unchanged";
}

TEST(Lifecycle, MissingEntryPointsFailTheBindingByTheLatestInTableOrder) {
  struct Case {
    const char* variant;
    int want;
  };
  // Lacks GetDevices (2011) and ScanForNewDevice (2013): the later decides.
  for (const Case& c :
       {Case{"no_scan", ERROR_SCAN_FOR_NEW_DEVICE}, Case{"no_setactive", ERROR_SET_ACTIVE_DEVICE_METHOD}}) {
    SCOPED_TRACE(c.variant);
    EXPECT_EQ(InitWithFake(c.variant), c.want);
    EXPECT_EQ(InitWithFake(c.variant), c.want) << "every later initialisation looks them up again";
    EXPECT_FALSE(m_APIIsInit);
    EXPECT_FALSE(dllFunctionsLoaded);
    EXPECT_EQ(Fake()->initCalls, 0) << "an unbound library is never started";
    EXPECT_EQ(gEthernetCommConfig.robotPort, 0);
    EXPECT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
    EXPECT_FALSE(FakeLoaded(c.variant));
  }
}

TEST(Lifecycle, FailedStartKeepsTheConfigurationAndAnEarlierSuccess) {
  ASSERT_EQ(InitWithFake(), NO_ERROR_ORVANE);
  Fake()->initResult = ERROR_NOT_INITIALIZED;
  EthernetCommConfig c = LoopbackConfig();
  c.robotPort = 40111;
  EXPECT_EQ(Ethernet_InitEthernetAPI(c), ERROR_NOT_INITIALIZED);
  EXPECT_TRUE(m_APIIsInit) << "an earlier success stands";
  EXPECT_EQ(gEthernetCommConfig.robotPort, 40111);

  ASSERT_EQ(Ethernet_CloseAPI(), NO_ERROR_ORVANE);
  EXPECT_EQ(InitWithFake(), NO_ERROR_ORVANE) << "a fresh load starts from a fresh library";
}
