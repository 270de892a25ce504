// armwire_net on its own, loaded by file name as the command library loads
// it, against simulated arms on loopback.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "CommandIds.h"
#include "EthernetCommunication.h"
#include "LoopbackNetHarness.h"

using namespace nettest;
using armtest::Filled;
using armtest::NonZeroPattern;

namespace {

constexpr int kAngular = USB_COMMAND_GETANGULARPOSITION;
constexpr int kCartesian = USB_COMMAND_GETCARTESIANPOSITION;
constexpr int kIdentity = USB_COMMAND_GETDEVICEINFO;
constexpr int kSetConfig = USB_COMMAND_SETCLIENTCONFIG;

// A discovery broadcast's out-parameters: the caller's result, count and
// lists of replies and their senders.
struct Discovery {
  int result = 0;
  int count = 0;
  std::vector<Packet> replies;
  std::vector<uint32_t> senders;
};

struct Wire {
  Wire() {
    handle = dlopen(LibraryPath("armwire_net.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    Bind(init, "Ethernet_Communication_InitCommunicationEthernet");
    Bind(close, "Ethernet_Communication_CloseCommunication");
    Bind(reset, "Ethernet_Communication_InitDataStructures");
    Bind(send, "Ethernet_Communication_SendPacket");
    Bind(sendList, "Ethernet_Communication_SendPacketList");
    Bind(broadcast, "Ethernet_Communication_BroadcastSendPacket");
    Bind(select, "Ethernet_Communication_SetActiveDevice");
    Bind(active, "Ethernet_Communication_GetActiveDevice");
    Bind(devices, "Ethernet_Communication_GetDevices");
    Bind(deviceCount, "Ethernet_Communication_GetDeviceCount");
    Bind(scan, "Ethernet_Communication_ScanForNewDevice");
    Bind(rsActivate, "Ethernet_Communication_OpenRS485_Activate");
    Bind(rsWrite, "Ethernet_Communication_OpenRS485_Write");
    Bind(rsRead, "Ethernet_Communication_OpenRS485_Read");
  }
  ~Wire() {
    close();
    dlclose(handle);
  }
  template <class F>
  void Bind(F*& f, const char* name) {
    f = reinterpret_cast<F*>(dlsym(handle, name));
    if (!f) throw std::runtime_error(name);
  }

  // One get exchange: result and reply.
  int Get(int command, Packet& reply) {
    Packet request = GetRequest(command);
    int result = 0;
    send(request, reply, result);
    return result;
  }

  // One discovery broadcast; the out-parameters start as given.
  Discovery Discover(Discovery d = {}) {
    Packet request = GetRequest(kIdentity);
    broadcast(request, d.replies, d.result, d.senders, d.count);
    return d;
  }

  void* handle = nullptr;
  EthComm_InitCommunicationEthernet_t* init;
  EthComm_CloseCommunication_t* close;
  EthComm_InitDataStructures_t* reset;
  EthComm_SendPacket_t* send;
  EthComm_SendPacketList_t* sendList;
  EthComm_BroadcastSendPacket_t* broadcast;
  EthComm_SetActiveDevice_t* select;
  EthComm_GetActiveDevice_t* active;
  EthComm_GetDevices_t* devices;
  EthComm_GetDeviceCount_t* deviceCount;
  EthComm_ScanForNewDevice_t* scan;
  EthComm_OpenRS485_Activate_t* rsActivate;
  EthComm_OpenRS485_Write_t* rsWrite;
  EthComm_OpenRS485_Read_t* rsRead;
};

// A get handler that answers with a payload naming the command, so a reply
// taken for the wrong request shows.
sim::GetHandler Echo(int command, std::size_t size = 12) {
  return [command, size](sim::ArmState&, const Packet&) { return Pattern(size, static_cast<uint8_t>(command)); };
}

class Transport : public ::testing::Test {
 protected:
  // The receive time-out is the long one of exchanges that must be answered
  // unless the test chooses another for what it checks.
  void Start(std::vector<sim::ArmModel::ArmSpec> arms = TwoArms(),
             unsigned long timeoutMs = armtest::kAnswerTimeoutMs) {
    sim_ = std::make_unique<LoopbackArms>(std::move(arms));
    config_ = sim_->Config(0, timeoutMs);
    ASSERT_EQ(wire_.init(config_), 1);
  }
  // Initialised again with another receive time-out (what was learnt of the
  // arms is forgotten).
  void Retime(unsigned long timeoutMs) {
    config_.rxTimeOutInMs = timeoutMs;
    ASSERT_EQ(wire_.init(config_), 1);
  }
  LoopbackArms& sim() { return *sim_; }

  // A get of kAngular from arm 0 under the fault, answered with Echo. The
  // reply record starts with IdPacket 99, so one left alone shows.
  int GetUnder(const sim::Faults& fault, Packet& reply) {
    sim().Override(0, kAngular, Echo(kAngular));
    sim().Fault(0, fault);
    reply = Packet{};
    reply.IdPacket = 99;
    return wire_.Get(kAngular, reply);
  }

  std::unique_ptr<LoopbackArms> sim_;
  Wire wire_;
  EthernetCommConfig config_{};
};

}  // namespace

// A discovery lasts one time-out past its last reply: a second here, as long
// as the arms' replies may take on a loaded machine.
TEST_F(Transport, DiscoveryCollectsEveryArmWithItsSenderAddress) {
  Start({{"A-1", "M", 7}, {"A-2", "M", 8}, {"A-3", "M", 7}}, armtest::kTimeOutBesideAnswersMs);
  // Replies of different lengths: the shorter one must not carry the longer one's bytes.
  sim().Override(0, kIdentity, Echo(1, 300));
  // Stale content in the caller's lists is replaced.
  const Discovery d = wire_.Discover({0, -1, std::vector<Packet>(5, Packet{}), {42}});

  EXPECT_EQ(d.result, 1);
  ASSERT_EQ(d.count, 3);
  ASSERT_EQ(d.replies.size(), 3u);
  ASSERT_EQ(d.senders.size(), 3u);
  std::set<uint32_t> want{sim().server.ArmAddress(0), sim().server.ArmAddress(1), sim().server.ArmAddress(2)};
  EXPECT_EQ(std::set<uint32_t>(d.senders.begin(), d.senders.end()), want);
  for (int k = 0; k < d.count; ++k) {
    const Packet& p = d.replies[k];
    if (d.senders[k] == sim().server.ArmAddress(0)) {
      EXPECT_EQ(p.TotalDataSize, 300);
    } else {
      EXPECT_EQ(p.TotalDataSize, 48);
      const std::string serial(reinterpret_cast<const char*>(p.Data));
      EXPECT_TRUE(serial == "A-2" || serial == "A-3") << serial;
      for (std::size_t i = 48; i < ETH_PACKET_DATA_SIZE; ++i) ASSERT_EQ(p.Data[i], 0) << "byte " << i;
    }
  }
  // One 9-byte datagram, seen by every arm as a broadcast.
  for (std::size_t arm = 0; arm < 3; ++arm) {
    auto log = sim().model.Log(arm);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].broadcast);
    EXPECT_EQ(log[0].data, std::vector<uint8_t>{1});
  }
}

TEST_F(Transport, DiscoveryWithNoArmAnswersOneAndEmptyLists) {
  Start({}, 100);  // the window of silence
  const Discovery d = wire_.Discover({0, -1, std::vector<Packet>(2), std::vector<uint32_t>(2)});
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.count, 0);
  EXPECT_TRUE(d.replies.empty());
  EXPECT_TRUE(d.senders.empty());
}

// The flood ends the discovery at the bound on replies; should the socket
// have dropped some, one second of silence does.
TEST_F(Transport, DiscoveryFloodIsBoundedInMemory) {
  Start({{"F-1", "M", 7}}, armtest::kTimeOutBesideAnswersMs);
  sim::Faults flood;
  flood.floodReplies = 600;
  sim().Fault(0, flood);
  const Discovery d = wire_.Discover();
  EXPECT_EQ(d.result, 1);
  EXPECT_GT(d.count, 20);
  EXPECT_LE(d.count, 256);
  EXPECT_EQ(d.replies.size(), static_cast<std::size_t>(d.count));
}

TEST_F(Transport, DiscoveryOfAStreamThatNeverFallsSilentEnds) {
  // One reply every 20 ms for 20 s: only the bound on the collection's
  // length (five windows, fewer replies than its bound on their number)
  // ends it (ctest's time-out would catch a hang). The window outlasts the
  // pauses a loaded machine puts between two replies.
  constexpr unsigned long kWindowMs = 500;
  Start({{"F-1", "M", 7}}, kWindowMs);
  sim::Faults stream;
  stream.floodReplies = 1000;
  stream.floodIntervalMs = 20;
  sim().Fault(0, stream);
  const Discovery d = wire_.Discover();
  EXPECT_EQ(d.result, 1);
  EXPECT_GT(d.count, 1);
  EXPECT_LT(d.count, 1000);
}

TEST_F(Transport, BroadcastAddressFollowsTheMask) {
  Start({{"B-1", "M", 7}, {"B-2", "M", 7}});
  // A /32 mask makes the "broadcast" the local address itself: with the
  // client on arm 1's address only arm 1 hears it.
  EthernetCommConfig c = config_;
  c.localIpAddress = sim().server.ArmAddress(1);
  c.subnetMask = Ip("255.255.255.255");
  c.rxTimeOutInMs = armtest::kTimeOutBesideAnswersMs;  // the discovery's window
  ASSERT_EQ(wire_.init(c), 1);
  EXPECT_EQ(wire_.Discover().count, 1);
  EXPECT_TRUE(sim().model.Log(0).empty());
  EXPECT_EQ(sim().model.Log(1).size(), 1u);
}

TEST_F(Transport, UnicastGoesToTheSelectedArmAndRetargets) {
  Start();
  Packet reply{};
  ASSERT_EQ(wire_.Get(kIdentity, reply), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data), "NET6-0001");

  OrvaneDevice dev{};
  std::strcpy(dev.SerialNumber, "NET7-0002");
  dev.DeviceType = 8;
  EXPECT_EQ(wire_.select(dev, sim().server.ArmAddress(1)), 1);
  ASSERT_EQ(wire_.Get(kIdentity, reply), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data), "NET7-0002");
  OrvaneDevice got{};
  EXPECT_EQ(wire_.active(got), 1);
  EXPECT_EQ(got.DeviceType, 8);
  EXPECT_EQ(sim().model.Log(0).size(), 1u);
  EXPECT_EQ(sim().model.Log(1).size(), 1u);

  // A get request is a 9-byte datagram whatever its other data bytes hold.
  Packet request = GetRequest(kAngular);
  std::memset(request.Data + 1, 0x55, 100);
  int result = 0;
  wire_.send(request, reply, result);
  EXPECT_EQ(sim().model.Requests(1, kAngular).at(0).data, std::vector<uint8_t>{1});

  // A re-initialisation goes back to the configured arm; the same selection
  // again leaves it there (compared with the previous selection).
  ASSERT_EQ(wire_.init(config_), 1);
  EXPECT_EQ(wire_.select(dev, sim().server.ArmAddress(1)), 1);
  ASSERT_EQ(wire_.Get(kIdentity, reply), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data), "NET6-0001");
}

TEST_F(Transport, SelectionWithoutInitialisationStillRetargets) {
  Start();
  wire_.reset();
  OrvaneDevice dev{};
  EXPECT_EQ(wire_.select(dev, sim().server.ArmAddress(1)), 1010);
  OrvaneDevice got{};
  got.DeviceID = 77;
  EXPECT_EQ(wire_.active(got), 1010);
  EXPECT_EQ(got.DeviceID, 77);
  // The packet list tests no flag, so it shows where datagrams now go.
  std::vector<Packet> list = SetMessage(kSetConfig, Pattern(10));
  int result = 0;
  EXPECT_EQ(wire_.sendList(list, result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sim().model.Log(1).size(), 1u);
  EXPECT_TRUE(sim().model.Log(0).empty());
}

TEST_F(Transport, SetMessagesTravelByTheLengthRuleAndArriveWhole) {
  Start();
  struct Case {
    std::size_t size;
    std::vector<std::size_t> dataBytes;  // per datagram
  };
  const Case cases[] = {
      {0, {0}}, {100, {100}}, {1456, {1456}}, {1457, {1456, 1}}, {3000, {1456, 1456, 88}}, {2912, {1456, 1456}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    sim().model.ClearLog(0);
    const auto payload = Pattern(c.size, 3);
    std::vector<Packet> list = SetMessage(kSetConfig, payload);
    int result = 0;
    EXPECT_EQ(wire_.sendList(list, result), 1);
    EXPECT_EQ(result, 1);
    auto log = sim().model.Log(0);
    ASSERT_EQ(log.size(), c.dataBytes.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].data.size(), c.dataBytes[i]) << "datagram " << i;
    sim().model.With(0, [&](sim::ArmState& s) { EXPECT_EQ(s.stored[kSetConfig], payload); });
  }
}

TEST_F(Transport, ReplyBytesBeyondTheDatagramAreZero) {
  Start();
  sim().Override(0, kAngular, Echo(kAngular, 12));  // a 20-byte datagram
  Packet reply;
  std::memset(&reply, 0xAB, sizeof reply);
  ASSERT_EQ(wire_.Get(kAngular, reply), 1);
  EXPECT_EQ(reply.TotalDataSize, 12);
  EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + 12), Pattern(12, kAngular));
  for (std::size_t i = 12; i < ETH_PACKET_DATA_SIZE; ++i) ASSERT_EQ(reply.Data[i], 0) << "byte " << i;

  // A datagram too short to hold a header is no reply: the wait goes on, to
  // the end of a short time-out.
  Retime(100);
  sim::Faults cut;
  cut.shortReply = 5;
  sim().Fault(0, cut);
  std::memset(&reply, 0xAB, sizeof reply);
  EXPECT_EQ(wire_.Get(kAngular, reply), 1022);
  EXPECT_EQ(reply.IdPacket, static_cast<short>(0xABAB));
}

// The transport hands a reply on as it came: status bits and a NACK are the
// caller's to judge, and so is a negative size.
TEST_F(Transport, UnicastRepliesArePassedOnAsTheyCame) {
  Start();
  struct Case {
    const char* name;
    sim::Faults fault;
    int result;
    short idCommand;
  };
  sim::Faults none, nack, refuse, fail, negative;
  nack.nack = true;
  refuse.refuse = true;
  fail.fail = true;
  negative.totalDataSize = -5;
  const Case cases[] = {
      {"ok", none, 1, kAngular},
      {"nack", nack, 9999, ETHERNET_NACK_ERROR},
      {"refused", refuse, 1, static_cast<short>(kAngular | DYRA_NACK_BIT_VALUE)},
      {"failed", fail, 1, static_cast<short>(kAngular | DYRA_FAIL_BIT_VALUE)},
      {"negative size", negative, 1, kAngular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Packet reply;
    EXPECT_EQ(GetUnder(c.fault, reply), c.result);
    EXPECT_EQ(reply.IdCommand, c.idCommand);
    EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + 12), Pattern(12, kAngular));
  }
}

// Silence, and a datagram short of the bytes its own header claims (missing
// bytes would read as zeros), are no reply: the exchange times out and leaves
// the caller's record alone.
TEST_F(Transport, UnicastWithoutAWholeReplyTimesOut) {
  Start(TwoArms(), 100);  // nothing is answered
  struct Case {
    const char* name;
    sim::Faults fault;
  };
  sim::Faults silent, cut;
  silent.noReply = true;
  cut.shortReply = 8 + 6;  // 6 of the 12 data bytes its header claims
  for (const Case& c : {Case{"no reply", silent}, Case{"datagram short of its own size", cut}}) {
    SCOPED_TRACE(c.name);
    Packet reply;
    EXPECT_EQ(GetUnder(c.fault, reply), 1022);
    EXPECT_EQ(reply.IdPacket, 99);
  }
}

TEST_F(Transport, UnicastSkipsAForeignDatagramAheadOfItsReply) {
  Start();
  sim::Faults foreign;
  foreign.foreignFirst = true;
  const uint64_t before = sim().server.DatagramsSent();
  Packet reply;
  EXPECT_EQ(GetUnder(foreign, reply), 1);
  EXPECT_EQ(reply.IdCommand, kAngular);
  EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + 12), Pattern(12, kAngular));
  EXPECT_TRUE(sim().server.WaitForSent(before + 2));  // the foreign datagram did go out
}

// A reply that comes after its exchange timed out (held until the exchange
// answered 1022) lands during the next exchange: the next exchange answers
// its own reply, never the straggler. For a get and for a packet of a set
// list.
TEST_F(Transport, LateRepliesNeverAnswerTheNextRequest) {
  Start(TwoArms(), armtest::kTimeOutBesideAnswersMs);
  sim().Override(0, kAngular, Echo(kAngular));
  sim().Override(0, kCartesian, Echo(kCartesian));
  struct Case {
    const char* name;
    int command;
    int skip;  // the late one among the exchange's packets
    bool list;
  };
  const Case cases[] = {{"get", kAngular, 0, false}, {"second packet of a set", kSetConfig, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Faults late;
    late.command = c.command;
    late.skip = c.skip;
    late.count = 1;
    late.hold = sim::Hold::UntilReleased;
    late.refuse = true;  // a late refusal must not be taken for anything either
    sim().Fault(0, late);
    Packet reply{};
    if (c.list) {
      std::vector<Packet> list = SetMessage(kSetConfig, Pattern(4000));
      int result = 0;
      EXPECT_EQ(wire_.sendList(list, result), 1022);
    } else {
      EXPECT_EQ(wire_.Get(c.command, reply), 1022);
    }
    ASSERT_TRUE(sim().server.ReleaseHeld());
    // Several exchanges in a row: the first one's wait must catch the straggler.
    for (int i = 0; i < 3; ++i) {
      std::memset(&reply, 0, sizeof reply);
      ASSERT_EQ(wire_.Get(kCartesian, reply), 1);
      EXPECT_EQ(reply.IdCommand, kCartesian);
      EXPECT_EQ(reply.Data[0], Pattern(1, kCartesian)[0]);
    }
    // And the wait did not outlast the straggler: the next set goes through.
    std::vector<Packet> list = SetMessage(kSetConfig, Pattern(4000));
    int result = 0;
    EXPECT_EQ(wire_.sendList(list, result), 1);
  }

  // Duplicates of a successful reply, taken off before the next request.
  sim::Faults dup;
  dup.command = kAngular;
  dup.duplicates = 3;
  sim().Fault(0, dup);
  Packet reply{};
  const uint64_t before = sim().server.DatagramsSent();
  ASSERT_EQ(wire_.Get(kAngular, reply), 1);
  ASSERT_TRUE(sim().server.WaitForSent(before + 4));
  ASSERT_EQ(wire_.Get(kCartesian, reply), 1);
  EXPECT_EQ(reply.IdCommand, kCartesian);
}

TEST_F(Transport, PacketListStopsAtTheFirstBadReply) {
  Start();
  const auto payload = Pattern(4000);  // three packets
  struct Case {
    const char* name;
    sim::Faults fault;
    int returned;
    int result;
    std::size_t sent;
    // An unanswered packet costs the whole time-out, and the ones ahead of
    // it need their answers.
    unsigned long timeoutMs = armtest::kAnswerTimeoutMs;
  };
  constexpr unsigned long kBeside = armtest::kTimeOutBesideAnswersMs;
  auto at = [](int skip) {
    sim::Faults f;
    f.skip = skip;
    f.count = 1;
    return f;
  };
  sim::Faults firstRefused = at(0), laterRefused = at(1), failed = at(1), firstFailed = at(0), bothBits = at(0),
              silent = at(1), nack = at(1), lastSilent = at(2);
  firstRefused.refuse = laterRefused.refuse = true;
  failed.fail = firstFailed.fail = true;
  bothBits.refuse = bothBits.fail = true;
  silent.noReply = lastSilent.noReply = true;
  nack.nack = true;
  const Case cases[] = {
      {"all accepted", sim::Faults{}, 1, 1, 3},
      {"first refused", firstRefused, 2003, 1, 1},
      {"first refused and failed", bothBits, 2003, 1, 1},
      {"first failed", firstFailed, 2004, 1, 1},
      {"second refused", laterRefused, 2005, 1, 2},
      {"second failed", failed, 2004, 1, 2},
      // A lost or refused packet in the middle ends the list with its status.
      {"second unanswered", silent, 1022, 1022, 2, kBeside},
      {"second nack", nack, 9999, 9999, 2},
      {"last unanswered", lastSilent, 1022, 1022, 3, kBeside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Retime(c.timeoutMs);
    sim().Fault(0, c.fault);
    sim().model.ClearLog(0);
    std::vector<Packet> list = SetMessage(kSetConfig, payload);
    int result = -1;
    EXPECT_EQ(wire_.sendList(list, result), c.returned);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sim().model.Log(0).size(), c.sent);
  }

  std::vector<Packet> empty;
  int result = 1234;
  EXPECT_EQ(wire_.sendList(empty, result), 1);
  EXPECT_EQ(result, 1234);
}

// Acknowledgements of packets 2.. of a set. An arm seen numbering them is
// held to that numbering, by its address, until the next initialisation; an
// arm that numbers them all 1 is never held to anything.
TEST_F(Transport, AcknowledgementNumberingIsLearntPerArmUntilReinitialised) {
  // One time-out (the acknowledgement no longer taken) among answered sets:
  // what was learnt lasts until a new initialisation.
  Start(TwoArms(), armtest::kTimeOutBesideAnswersMs);
  sim().model.With(1, [](sim::ArmState& s) { s.acksNumberedOne = true; });
  auto sendSet = [&](std::size_t arm) {
    OrvaneDevice dev{};
    wire_.select(dev, sim().server.ArmAddress(arm));
    std::vector<Packet> list = SetMessage(kSetConfig, Pattern(5000));  // four packets
    int result = 0;
    const int rc = wire_.sendList(list, result);
    return rc != 1 ? rc : result;
  };
  EXPECT_EQ(sendSet(0), 1);  // numbered 1, 2, 3, 4
  EXPECT_EQ(sendSet(1), 1);  // all numbered 1
  EXPECT_EQ(sendSet(1), 1);
  // The numbering arm starts to number them all 1 (another firmware at the
  // same address): its acknowledgement of packet 2 is no longer taken.
  sim().model.With(0, [](sim::ArmState& s) { s.acksNumberedOne = true; });
  EXPECT_EQ(sendSet(0), 1022);
  EXPECT_EQ(sim().model.Requests(0, kSetConfig).size(), 4u + 2u);
  ASSERT_EQ(wire_.init(config_), 1);
  EXPECT_EQ(sendSet(0), 1);
}

// A bind to a port another socket holds fails at once, with the lines the
// host's operator reads; the next initialisation binds and exchanges. (A
// port taken on loopback, not a foreign address: no host of the suite can
// have it free.)
TEST_F(Transport, BindToATakenPortFailsAndTheNextInitialisationWorks) {
  Start();
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in held{};
  held.sin_family = AF_INET;
  held.sin_addr.s_addr = config_.localIpAddress;
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&held), sizeof held), 0);
  socklen_t heldSize = sizeof held;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&held), &heldSize), 0);
  EthernetCommConfig bad = config_;
  bad.localCmdport = ntohs(held.sin_port);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(wire_.init(bad), 1010);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Initializing sockets . . .\nCreating sockets . . .\nSockets creation successful.\n\n"
            "Binding socket to address . . .\nBind failed with error\n");
  close(holder);

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(wire_.init(config_), 1);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Initializing sockets . . .\nCreating sockets . . .\nSockets creation successful.\n\n"
            "Binding socket to address . . .\nSockets bind successfully.\n");
  Packet reply{};
  EXPECT_EQ(wire_.Get(kIdentity, reply), 1);
}

// A new configuration replaces the sockets and the destination.
TEST_F(Transport, InitialisationWithAnotherConfigurationRetargets) {
  Start();
  EthernetCommConfig other = sim().Config(1);
  ASSERT_EQ(wire_.init(other), 1);
  Packet reply{};
  ASSERT_EQ(wire_.Get(kIdentity, reply), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data), "NET7-0002");
}

// ScanForNewDevice is the initialisation once more, with the configuration
// in force.
TEST_F(Transport, ScanForNewDeviceInitialisesAgainWithTheLatestConfiguration) {
  Start();
  EthernetCommConfig other = sim().Config(1);
  ASSERT_EQ(wire_.init(other), 1);
  EXPECT_EQ(wire_.scan(), 1);
  Packet reply{};
  ASSERT_EQ(wire_.Get(kIdentity, reply), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(reply.Data), "NET7-0002");
}

// The device-list entry points: nothing listed, the count's result untouched.
TEST_F(Transport, DeviceListEntryPointsListNothing) {
  Start();
  int result = 55;
  EXPECT_EQ(wire_.deviceCount(result), 0);
  EXPECT_EQ(result, 55);
  OrvaneDevice list[MAX_ORVANE_DEVICE];
  EXPECT_EQ(wire_.devices(list, result), 0);
  EXPECT_EQ(result, 1);
}

// Both closes answer 1; the second one reports that its sockets were gone.
TEST_F(Transport, SecondCloseReportsItsFailure) {
  Start();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(wire_.close(), 1);
  EXPECT_EQ(wire_.close(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nFinished sending. Closing socket.\n\n"
            "\nFinished sending. Closing socket.\n\nclosesocket failed with error\n");
}

// After a close every exchange fails at the send (1003); a discovery leaves
// the caller's lists as they were. (The capture starts before the close: its
// files must not take the closed sockets' descriptors.)
TEST_F(Transport, ExchangesAfterCloseFailAtTheSend) {
  Start();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(wire_.close(), 1);
  Packet reply{};
  EXPECT_EQ(wire_.Get(kIdentity, reply), 1003);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nFinished sending. Closing socket.\n\nPacket sendto failed with error \n");
  std::vector<Packet> two = SetMessage(kSetConfig, Pattern(2000));
  int result = 0;
  EXPECT_EQ(wire_.sendList(two, result), 1003);
  EXPECT_EQ(result, 1003);

  ::testing::internal::CaptureStdout();
  const Discovery d = wire_.Discover({0, 5, std::vector<Packet>(1), std::vector<uint32_t>(1)});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "BCAST sendto failed with error " + std::to_string(EBADF) + "\n");
  EXPECT_EQ(d.result, 1003);
  EXPECT_EQ(d.count, 0);
  EXPECT_EQ(d.replies.size(), 1u);  // the lists are left as they were
}

// The reset clears the initialised flag: exchanges that test it answer 1010.
TEST_F(Transport, AfterTheResetExchangesAnswerNotInitialised) {
  Start();
  wire_.reset();
  Packet reply{};
  EXPECT_EQ(wire_.Get(kIdentity, reply), 1010);
  int result = 0;
  EXPECT_EQ(wire_.deviceCount(result), 0);
  EXPECT_EQ(result, 1010);
  const Discovery d = wire_.Discover({0, 7});
  EXPECT_EQ(d.result, 1010);
  EXPECT_EQ(d.count, 7);
}

TEST_F(Transport, ZeroTimeOutStillEnds) {
  // A receive time-out of 0 would wait forever; it counts as one second.
  Start(TwoArms(), 0);
  sim::Faults silent;
  silent.noReply = true;
  sim().Fault(0, silent);
  Packet reply{};
  EXPECT_EQ(wire_.Get(kAngular, reply), 1022);
}

TEST_F(Transport, Rs485PassThrough) {
  // An unanswered activation costs one time-out; the exchange after it must
  // be answered.
  Start(TwoArms(), armtest::kTimeOutBesideAnswersMs);
  RS485_Message out[12];
  for (int i = 0; i < 12; ++i) {
    std::memset(&out[i], 0, sizeof out[i]);
    out[i].Command = static_cast<short>(0x100 + i);
    out[i].SourceAddress = static_cast<unsigned char>(i);
    out[i].DataByte[15] = static_cast<unsigned char>(0xA0 + i);
  }
  struct Case {
    int qty;
    int carried;
  };
  // A third of the count, rounded up, and never more than the block holds.
  const Case cases[] = {{0, 0}, {2, 1}, {4, 2}, {9, 3}, {12, 3}, {-4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qty);
    sim().model.ClearLog(0);
    int sent = -1;
    EXPECT_EQ(wire_.rsWrite(out, c.qty, sent), 1);
    EXPECT_EQ(sent, c.carried);
    const auto req = sim().model.Requests(0, RS485_COMMAND_WRITE).at(0);
    ASSERT_EQ(req.data.size(), 64u);
    EXPECT_EQ(req.data[0], c.carried);
    EXPECT_EQ(req.data[1], c.carried);
    for (int i = 0; i < 3; ++i) {
      RS485_Message m;
      std::memcpy(&m, req.data.data() + 4 + 20 * i, sizeof m);
      if (i < c.carried)
        EXPECT_EQ(m.Command, 0x100 + i);
      else
        EXPECT_EQ(m.Command, 0);
    }
  }

  // A read fills three records, and reports no more than it filled.
  sim().Override(0, RS485_COMMAND_READ, [](sim::ArmState&, const Packet&) {
    std::vector<uint8_t> block(64, 0);
    block[0] = 200;
    for (int i = 0; i < 3; ++i) block[4 + 20 * i] = static_cast<uint8_t>(0x30 + i);
    return block;
  });
  RS485_Message in[3];
  std::memset(in, 0x77, sizeof in);
  int received = -1;
  EXPECT_EQ(wire_.rsRead(in, 1, received), 1);
  EXPECT_EQ(received, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in[i].Command, 0x30 + i);
  EXPECT_EQ(sim().model.Requests(0, RS485_COMMAND_READ).at(0).data.size(), 0u);

  sim::Faults nack;
  nack.nack = true;
  sim().Fault(0, nack);
  std::memset(in, 0x77, sizeof in);
  EXPECT_EQ(wire_.rsRead(in, 1, received), 9999);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(in[0].SourceAddress, 0x77);

  // The activation answers 1 even unanswered, and changes nothing after it.
  sim::Faults silent;
  silent.noReply = true;
  sim().Fault(0, silent);
  EXPECT_EQ(wire_.rsActivate(), 1);
  EXPECT_TRUE(sim().model.Requests(0, RS485_COMMAND_ACTIVATE).at(0).data.empty());
  sim().Fault(0, sim::Faults{});
  Packet reply{};
  EXPECT_EQ(wire_.Get(kIdentity, reply), 1);
}

TEST_F(Transport, ConcurrentCallersEachGetTheirOwnReply) {
  // Each discovery lasts one time-out past its last reply.
  Start(TwoArms(), armtest::kTimeOutBesideAnswersMs);
  constexpr int kThreads = 6, kRounds = 40;
  for (int t = 0; t < kThreads; ++t) sim().Override(0, 1000 + t, Echo(1000 + t, 24));
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Packet reply{};
        if (wire_.Get(1000 + t, reply) != 1)
          ++failed;
        else if (reply.IdCommand != 1000 + t || reply.Data[0] != Pattern(1, static_cast<uint8_t>(1000 + t))[0])
          ++wrong;
      }
    });
  }
  // Packet lists and discoveries at the same time.
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      std::vector<Packet> list = SetMessage(kSetConfig, Pattern(3000));
      int result = 0;
      if (wire_.sendList(list, result) != 1) ++failed;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 2; ++i) {
      const Discovery d = wire_.Discover();
      if (d.result != 1 || d.count != 2) ++failed;
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TransportLibrary, UnloadsAtClose) {
  { Wire wire; }
  EXPECT_EQ(dlopen(LibraryPath("armwire_net.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// The two framing helpers armwire_net exports under their C++ names frame
// exactly as the command layer does.
TEST(TransportFraming, ExportedFramingHelpersMatchTheCommandLayer) {
  void* lib = dlopen(LibraryPath("armwire_net.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Prepare = void(Packet&, int);
  using Build = std::vector<Packet>(int, std::vector<unsigned char>);
  auto* prepare = reinterpret_cast<Prepare*>(dlsym(lib, "_Z39Ethernet_Communication_PrepareGetPacketR6Packeti"));
  auto* build = reinterpret_cast<Build*>(dlsym(lib, "_Z38Ethernet_Communication_BuildSetCommandiSt6vectorIhSaIhEE"));
  ASSERT_NE(prepare, nullptr);
  ASSERT_NE(build, nullptr);

  Packet p = Filled<Packet>(0xAB);
  prepare(p, kAngular);
  ExpectPreparedGet(p, kAngular, 0xAB);

  const std::vector<unsigned char> payload = NonZeroPattern(1457);
  const std::vector<Packet> packets = build(USB_COMMAND_SENDADVANCETRAJECTORY, payload);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[1].IdPacket, 2);
  EXPECT_EQ(packets[1].TotalPacketCount, 2);
  EXPECT_EQ(packets[1].TotalDataSize, 1457);
  EXPECT_EQ(packets[1].Data[0], payload[1456]);
  EXPECT_EQ(packets[1].Data[1], 0);
  EXPECT_TRUE(build(USB_COMMAND_SENDADVANCETRAJECTORY, std::vector<unsigned char>(32768)).empty())
      << "a size TotalDataSize cannot carry";
  dlclose(lib);
}
