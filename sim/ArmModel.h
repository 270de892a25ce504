// The simulated arm: the arm's side of the command protocol, independent of
// how packets reach it. A front end (UDP on loopback, an emulated USB device)
// hands each request packet to ArmModel::Exchange and sends back what it
// answers. Used by the tests, the benchmarks and the demo; never shipped.
//
// Command replies are registered per command, each area in its own file
// (sim/model_<area>.cpp) with a function RegisterAllCommands calls:
//
//   void RegisterMotionCommands(CommandTable& table) {
//     AddCommands(table, {
//         {105, [](sim::ArmState& s, const Packet&) { return AngularBytes(s); }, nullptr},
//         {300, nullptr, [](sim::ArmState& s, const std::vector<uint8_t>& p) { ... }},
//     });
//   }
//
// A get handler returns the whole reply payload; the model splits it into
// packets by the request's IdPacket and sets TotalDataSize to its size. A set
// handler sees the reassembled payload of a completed set message (after the
// model has stored it in ArmState::stored). Commands nobody registered answer
// an empty payload and store what they are sent. Handlers run under the
// model's lock: they must not call back into the model.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommunicationLayer.h"

namespace sim {

struct ArmState;

using GetHandler = std::function<std::vector<uint8_t>(ArmState&, const Packet& request)>;
using SetHandler = std::function<void(ArmState&, const std::vector<uint8_t>& payload)>;

struct CommandSpec {
  int command;
  GetHandler get;  // may be empty
  SetHandler set;  // may be empty
};

// The registered command replies, by command. The model itself answers 121
// (identity), 300/308/301/304 (trajectory queue) and, unless a model file
// registers them, 104/105 (positions) as fallbacks.
using CommandTable = std::map<int, CommandSpec>;

// Adds replies to a table. A command added twice keeps the first non-empty
// handler of each kind.
void AddCommands(CommandTable& table, std::vector<CommandSpec> entries);

// One per model file. Called by name, so linking the model pulls every area
// in (no file registers itself from a static object).
void RegisterConfigCommands(CommandTable& table);           // model_config.cpp
void RegisterFlashAndNetworkCommands(CommandTable& table);  // model_flash_and_network.cpp
void RegisterMotionCommands(CommandTable& table);           // model_motion.cpp
void RegisterAllCommands(CommandTable& table);

// The table every ArmModel answers from: RegisterAllCommands' table, built
// on first use and read-only after that (for tests and front ends too).
const CommandTable& RegisteredCommands();

// One request as the arm received it.
struct RequestRecord {
  int command = 0;  // IdCommand of the request
  int idPacket = 0;
  int totalPacketCount = 0;
  int totalDataSize = 0;
  std::vector<uint8_t> data;                   // the data bytes that travelled
  bool broadcast = false;                      // reached the arm as a broadcast (UDP)
  std::chrono::steady_clock::time_point at{};  // when it reached the arm
};

// When a held reply, or copy, goes out: late by the order of events rather
// than by the clock. A reply late by a fixed delay is late only while the
// machine keeps up: a client that was not scheduled for longer than the
// delay finds it waiting and takes it as on time. A held one cannot reach
// the exchange it belongs to.
enum class Hold {
  None,              // when it is due (delayMs)
  UntilReleased,     // when the test calls the front end's ReleaseHeld()
  UntilNextRequest,  // with the arm's next request, just ahead of that request's answer
};

// Faults injected into the arm's replies. `command` restricts them to one
// command (-1: every command); `skip` lets that many matching requests pass
// untouched first; `count` is how many matching requests are affected after
// that (-1: all). Model faults change the reply itself; front-end faults
// (delay, foreign sender, duplicates, flood) are carried out by the front end.
struct Faults {
  int command = -1;
  int skip = 0;
  int count = -1;

  // Model faults (both front ends).
  bool noReply = false;                  // the request is logged, never answered
  bool refuse = false;                   // reply IdCommand gets bit 15 (negative)
  bool fail = false;                     // reply IdCommand gets the fail bit (DYRA_FAIL_BIT_VALUE)
  bool nack = false;                     // reply IdCommand is 9999
  int shortReply = -1;                   // >= 0: the reply carries only this many bytes in all (header included)
  std::optional<int16_t> totalDataSize;  // replaces the reply's TotalDataSize (wrong or negative)

  // Front-end faults. Both front ends: delayMs, duplicates and hold; the others
  // are UDP only. Over USB a late reply (with its copies) does not answer
  // its own transfer: it lands on the IN endpoint delayMs later, whatever
  // transfer waits there then; the copies of an on-time reply follow it at
  // once (EmulatedArm::WaitForLateReplies tells when they are there). With holdRequest the USB arm instead keeps the
  // request on the bus worker for delayMs, then answers it as usual: the
  // client stays inside its exchange meanwhile, and so does every other
  // device on that bus.
  int delayMs = 0;            // answer this late
  bool holdRequest = false;   // USB: delayMs holds the request instead of the reply
  bool foreignFirst = false;  // a foreign host sends a datagram to the client first
  int duplicates = 0;         // send the reply this many extra times
  int floodReplies = 0;       // extra identity replies to a discovery broadcast
  int floodIntervalMs = 0;    // spacing of those extra replies
  Hold hold = Hold::None;     // the reply, with its copies, held (delayMs is then ignored)
};

// What the path between the arm and its client does to every reply, whatever
// the faults say: a slow network, one that repeats datagrams. Carried out by
// the front ends like the front-end faults. Over USB a delayed reply or copy
// lands on the IN endpoint when it comes, whatever transfer waits there then.
struct Link {
  int delayMs = 0;               // every reply (with a fault's copies) this much later; a fault's delayMs adds to it
  int duplicates = 0;            // every reply sent this many extra times,
  int duplicateDelayMs = 0;      // that much after the reply itself,
  Hold copiesHeld = Hold::None;  // or held (duplicateDelayMs is then ignored)
};

// The arm's flash memory, as erase (13) and page writes (12) leave it.
struct FlashMemory {
  int erases = 0;                   // erase commands received
  std::vector<uint8_t> contents;    // from address 0; 0xFF where nothing was programmed since the last erase
  std::vector<int32_t> pageWrites;  // address of every completed page message, in arrival order
  int writesBeforeErase = 0;        // pages received while the flash was not erased
  int malformed = 0;                // page messages not of 4 + 2048 bytes or with a negative address
};

// Which control mode the last mode request (47 angular, 49 Cartesian) chose.
struct MotionExtras {
  int controlType = 0;  // 0 Cartesian, 1 angular
};

struct ArmState {
  std::string serial;
  std::string model;
  int robotType = 0;                  // ROBOT_TYPE; 8 is the seven-actuator arm
  uint32_t codeVersion = 0x00050203;  // bits 16-23 major, 8-15 minor, 0-7 release
  int actuators() const { return robotType == 8 ? 7 : 6; }

  // Motion state the model's fallback replies report (105 joint angles and
  // 104 Cartesian pose, fingers in both); model files may use them too.
  float angles[7] = {180.f, 270.f, 90.f, 180.f, 180.f, 0.f, 0.f};
  float cartesian[6] = {0.21f, -0.26f, 0.48f, 1.65f, 1.11f, 0.12f};
  float fingers[3] = {0.f, 0.f, 0.f};

  std::map<int, std::vector<uint8_t>> stored;  // last payload of every set command
  std::vector<RequestRecord> log;              // every request, in arrival order
  bool logRequests = true;                     // off for long benchmark runs
  std::map<int, GetHandler> getOverride;       // per-test replies, ahead of the registered ones
  Faults faults;
  Link link;
  // An arm that does not number its set acknowledgements: each carries
  // IdPacket 1, whatever packet of the message it answers.
  bool acksNumberedOne = false;
  FlashMemory flash;    // what erase (13) and page writes (12) left; see model_flash_and_network.h
  MotionExtras motion;  // motion state only the replies of model_motion.cpp use

  // Trajectory queue: points pushed by commands 300 and 308, one executed every
  // trajectoryPointMs; 301 erases it; 304 reports it.
  uint32_t trajectoryCount = 0;
  uint32_t trajectoryMax = 4000;
  int trajectoryPointMs = 20;
  std::chrono::steady_clock::time_point trajectoryDrainedAt{};
  uint32_t trajectoryPushed = 0;  // total points ever received
  void DrainTrajectory();         // executes the points whose time has come

  // Model-internal: reassembly of a multi-packet set, the payload of the get
  // being read packet by packet, and the fault counters.
  struct Pending {
    int command = -1;
    int total = 0;
    int packets = 0;
    int received = 0;
    std::vector<uint8_t> bytes;
  } pendingSet;
  int pendingGetCommand = -1;
  std::vector<uint8_t> pendingGet;
  int faultSeen = 0;
};

// The answer to one request, with what the front end has to do with it.
struct Reply {
  Packet packet{};
  std::size_t length = 0;  // bytes to send: header + data that travel (<= 8 + dataPerPacket)
  bool cut = false;        // the short-reply fault applied: length is all that travels, even over USB
  int delayMs = 0;
  bool holdRequest = false;
  bool foreignFirst = false;
  int duplicates = 0;
  int floodReplies = 0;
  int floodIntervalMs = 0;
  int linkDuplicates = 0;  // the link's copies, linkDuplicateDelayMs after the reply
  int linkDuplicateDelayMs = 0;
  Hold hold = Hold::None;            // the reply with the fault's copies
  Hold linkCopiesHeld = Hold::None;  // the link's copies
};

class ArmModel {
 public:
  // One arm per identity; robot type 8 makes a seven-actuator arm.
  struct ArmSpec {
    std::string serial;
    std::string model;
    int robotType = 0;
  };

  ArmModel() = default;
  explicit ArmModel(const std::vector<ArmSpec>& arms);

  std::size_t AddArm(const ArmSpec& arm);  // returns its index
  std::size_t ArmCount() const;

  // Answers one request to `arm`; empty when the arm stays silent.
  // dataPerPacket: 1456 over UDP, 56 over USB.
  std::optional<Packet> Exchange(std::size_t arm, const Packet& request, std::size_t dataPerPacket);
  // The same with the length that travels and the front-end faults.
  // requestLength: bytes received (header included), for the log; 0 = by the packet's own header.
  std::optional<Reply> Respond(std::size_t arm, const Packet& request, std::size_t dataPerPacket,
                               std::size_t requestLength = 0, bool broadcast = false);

  // Runs f on an arm's state under the model's lock (set faults, overrides,
  // read stored payloads).
  void With(std::size_t arm, const std::function<void(ArmState&)>& f);
  std::vector<RequestRecord> Log(std::size_t arm) const;
  void ClearLog(std::size_t arm);
  // Requests of one command in the log.
  std::vector<RequestRecord> Requests(std::size_t arm, int command) const;
  ArmState Snapshot(std::size_t arm) const;

 private:
  const CommandTable& commands_ = RegisteredCommands();
  mutable std::mutex mutex_;
  std::deque<ArmState> arms_;  // an arm's state never moves once added
};

// The 48-byte identity (command 121) of an arm.
std::vector<uint8_t> IdentityBytes(const ArmState& s);

// Little-endian helpers for model files.
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutI32(std::vector<uint8_t>& out, int32_t v) { PutU32(out, static_cast<uint32_t>(v)); }
void PutF32(std::vector<uint8_t>& out, float f);
void PutF64(std::vector<uint8_t>& out, double d);
void PutText(std::vector<uint8_t>& out, const std::string& s, std::size_t width);  // zero-padded, cut to width

}  // namespace sim
