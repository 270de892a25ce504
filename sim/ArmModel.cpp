/*
 * The arm's side of the command protocol: Respond takes one request under the model's lock, logs
 * it, decides whether the injected faults apply, then either serves a get payload slice by slice
 * or reassembles a set message and passes the finished payload to a set handler. Lookup searches
 * three tables in order for each command's handlers: the builtins, the table RegisteredCommands
 * builds once, and the fallbacks. Each arm's ArmState carries the state between packets of one
 * message (pendingGet, pendingSet), and all of it is read and written only under mutex_. Exchange
 * wraps Respond for callers that need only the packet.
 */
#include "ArmModel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "ReplyStatus.h"

namespace sim {
namespace {

constexpr int kIdentity = 121;
constexpr int kTrajectoryPush = 300;
constexpr int kBasicTrajectoryPush = 308;
constexpr int kTrajectoryErase = 301;
constexpr int kTrajectoryInfo = 304;
constexpr int kCartesianPosition = 104;
constexpr int kAngularPosition = 105;
constexpr int kMaxMessage = 32767;  // TotalDataSize is signed 16-bit
// Reply lengths are this header size plus the data bytes that travel.
constexpr std::size_t kHeader = 8;
// dataPerPacket is clamped to this, so the memcpy calls into and out of Data stay inside the
// array.
constexpr std::size_t kDataCapacity = sizeof(Packet{}.Data);

// Drains first so the count reflects elapsed time. The 12-byte payload is the count, the fill
// percentage and the maximum: 1000 of 4000 gives 25.0. A zero maximum reports 0 instead of
// dividing by zero.
std::vector<uint8_t> TrajectoryInfo(ArmState& s) {
  s.DrainTrajectory();
  std::vector<uint8_t> out;
  PutU32(out, s.trajectoryCount);
  PutF32(out,
         s.trajectoryMax ? 100.f * static_cast<float>(s.trajectoryCount) / static_cast<float>(s.trajectoryMax) : 0.f);
  PutU32(out, s.trajectoryMax);
  return out;
}

// The model's own commands, and fallbacks a model file may replace.
const std::map<int, CommandSpec>& Builtins() {
  static const std::map<int, CommandSpec> builtins = [] {
    std::map<int, CommandSpec> m;
    m[kIdentity] = {kIdentity, [](ArmState& s, const Packet&) { return IdentityBytes(s); }, nullptr};
    // Shared by 300 and 308. When the queue was empty, the drain clock restarts now so idle time
    // is not credited to the new point. The count stops at trajectoryMax, but trajectoryPushed
    // counts every push.
    const SetHandler push = [](ArmState& s, const std::vector<uint8_t>&) {
      s.DrainTrajectory();
      if (s.trajectoryCount == 0) s.trajectoryDrainedAt = std::chrono::steady_clock::now();
      if (s.trajectoryCount < s.trajectoryMax) ++s.trajectoryCount;
      ++s.trajectoryPushed;
    };
    m[kTrajectoryPush] = {kTrajectoryPush, nullptr, push};
    m[kBasicTrajectoryPush] = {kBasicTrajectoryPush, nullptr, push};
    // Erasing leaves trajectoryPushed untouched.
    m[kTrajectoryErase] = {kTrajectoryErase, nullptr,
                           [](ArmState& s, const std::vector<uint8_t>&) { s.trajectoryCount = 0; }};
    m[kTrajectoryInfo] = {kTrajectoryInfo, [](ArmState& s, const Packet&) { return TrajectoryInfo(s); }, nullptr};
    return m;
  }();
  return builtins;
}

const std::map<int, CommandSpec>& Fallbacks() {
  static const std::map<int, CommandSpec> fallbacks = [] {
    std::map<int, CommandSpec> m;
    // The payload is actuators() angles then three fingers: 36 bytes, or 40 for robot type 8.
    m[kAngularPosition] = {kAngularPosition,
                           [](ArmState& s, const Packet&) {
                             std::vector<uint8_t> out;
                             for (int i = 0; i < s.actuators(); ++i) PutF32(out, s.angles[i]);
                             for (float f : s.fingers) PutF32(out, f);
                             return out;
                           },
                           nullptr};
    m[kCartesianPosition] = {kCartesianPosition,
                             [](ArmState& s, const Packet&) {
                               std::vector<uint8_t> out;
                               for (float f : s.cartesian) PutF32(out, f);
                               for (float f : s.fingers) PutF32(out, f);
                               return out;
                             },
                             nullptr};
    return m;
  }();
  return fallbacks;
}

// Which handlers answer a command: the model's own first, then the registered
// ones, then the fallbacks.
CommandSpec Lookup(const CommandTable& registered, int command) {
  // Each handler kind is filled separately, so one command can combine a builtin set with a
  // registered get. Fallbacks only fill kinds that are still empty.
  CommandSpec handlers{command, nullptr, nullptr};
  auto fill = [&](const std::map<int, CommandSpec>& m) {
    auto it = m.find(command);
    if (it == m.end()) return;
    if (!handlers.get) handlers.get = it->second.get;
    if (!handlers.set) handlers.set = it->second.set;
  };
  fill(Builtins());
  fill(registered);
  fill(Fallbacks());
  return handlers;
}

// Data bytes a packet carries by its own header (the datagram length rule),
// never more than one packet's share.
std::size_t DataBytesByHeader(const Packet& p, std::size_t dataPerPacket) {
  // Example with 56 bytes per packet, TotalDataSize 150 and TotalPacketCount 3: packets 1 and 2
  // carry 56, and packet 3 carries 150 - 2*56 = 38. A header whose count implies more than the
  // total gives 0.
  const int t = p.TotalDataSize;
  if (t <= 0) return 0;
  if (static_cast<std::size_t>(t) <= dataPerPacket) return static_cast<std::size_t>(t);
  if (p.IdPacket != p.TotalPacketCount) return dataPerPacket;
  const long last = static_cast<long>(t) - static_cast<long>(p.TotalPacketCount - 1) * static_cast<long>(dataPerPacket);
  if (last < 0) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(last), dataPerPacket);
}

// Only matters when a command has both a get and a set handler.
bool LooksLikeGetRequest(const Packet& p) { return p.TotalDataSize == 1; }

}  // namespace

// The first non-empty handler of each kind wins, so the order of the Register calls decides
// conflicts.
void AddCommands(CommandTable& table, std::vector<CommandSpec> entries) {
  for (auto& handlers : entries) {
    auto& slot = table[handlers.command];
    slot.command = handlers.command;
    if (!slot.get) slot.get = std::move(handlers.get);
    if (!slot.set) slot.set = std::move(handlers.set);
  }
}

void RegisterAllCommands(CommandTable& table) {
  RegisterConfigCommands(table);
  RegisterFlashAndNetworkCommands(table);
  RegisterMotionCommands(table);
}

const CommandTable& RegisteredCommands() {
  // Built once on first use; static local initialisation is thread-safe in C++11.
  static const CommandTable table = [] {
    CommandTable t;
    RegisterAllCommands(t);
    return t;
  }();
  return table;
}

// Example with 20 ms per point, 70 ms elapsed and 10 queued: 3 points execute, 7 remain, and the
// clock advances 60 ms, keeping 10 ms toward the next point. A non-positive interval empties the
// queue at once.
void ArmState::DrainTrajectory() {
  const auto now = std::chrono::steady_clock::now();
  if (trajectoryCount == 0 || trajectoryPointMs <= 0) {
    if (trajectoryPointMs <= 0) trajectoryCount = 0;
    trajectoryDrainedAt = now;
    return;
  }
  const auto step = std::chrono::milliseconds(trajectoryPointMs);
  const auto done = (now - trajectoryDrainedAt) / step;
  // The clock is not touched here, so partial intervals accumulate across calls.
  if (done <= 0) return;
  const auto executed = std::min<decltype(done)>(done, trajectoryCount);
  trajectoryCount -= static_cast<uint32_t>(executed);
  if (trajectoryCount == 0)
    trajectoryDrainedAt = now;
  else
    trajectoryDrainedAt += executed * step;
}

ArmModel::ArmModel(const std::vector<ArmSpec>& arms) {
  for (const auto& a : arms) AddArm(a);
}

std::size_t ArmModel::AddArm(const ArmSpec& arm) {
  std::lock_guard<std::mutex> lock(mutex_);
  ArmState s;
  s.serial = arm.serial;
  s.model = arm.model;
  s.robotType = arm.robotType;
  // A deque push_back keeps existing arms' states at their addresses, as the header requires.
  arms_.push_back(std::move(s));
  return arms_.size() - 1;
}

std::size_t ArmModel::ArmCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return arms_.size();
}

std::optional<Packet> ArmModel::Exchange(std::size_t arm, const Packet& request, std::size_t dataPerPacket) {
  auto reply = Respond(arm, request, dataPerPacket);
  if (!reply) return std::nullopt;
  return reply->packet;
}

std::optional<Reply> ArmModel::Respond(std::size_t arm, const Packet& request, std::size_t dataPerPacket,
                                       std::size_t requestLength, bool broadcast) {
  // Zero would divide by zero in the packet count, and a value above capacity would overrun Data.
  dataPerPacket = std::clamp<std::size_t>(dataPerPacket, 1, kDataCapacity);
  std::lock_guard<std::mutex> lock(mutex_);
  if (arm >= arms_.size()) throw std::out_of_range("sim::ArmModel: no such arm");
  ArmState& s = arms_[arm];
  const int command = request.IdCommand;

  // What travelled: the received length when the front end knows it.
  std::size_t carried = requestLength >= kHeader ? std::min(requestLength - kHeader, dataPerPacket)
                                                 : DataBytesByHeader(request, dataPerPacket);
  RequestRecord rec;
  rec.command = command;
  rec.idPacket = request.IdPacket;
  rec.totalPacketCount = request.TotalPacketCount;
  rec.totalDataSize = request.TotalDataSize;
  rec.data.assign(request.Data, request.Data + carried);
  rec.broadcast = broadcast;
  rec.at = std::chrono::steady_clock::now();
  // The record is built even with logging off; it is only appended when logging is on.
  if (s.logRequests) s.log.push_back(std::move(rec));

  // Does the injected fault apply to this request?
  const Faults f = s.faults;
  bool faulty = false;
  // faultSeen counts matching requests only. Example with skip 2 and count 1: requests 0 and 1
  // pass, 2 is faulty, 3 onward pass.
  if (f.command < 0 || f.command == command) {
    const int seen = s.faultSeen++;
    faulty = seen >= f.skip && (f.count < 0 || seen < f.skip + f.count);
  }
  // Returning here runs no handler, so a set is not stored and no get payload is computed; the
  // request is already logged.
  if (faulty && f.noReply) return std::nullopt;

  Reply reply;
  Packet& out = reply.packet;
  // Zeroing means unused Data bytes and fields go out as zeros.
  std::memset(&out, 0, sizeof out);
  out.IdCommand = static_cast<int16_t>(command);
  out.IdPacket = request.IdPacket;

  const auto over = s.getOverride.find(command);
  const CommandSpec handlers = Lookup(commands_, command);
  // An override makes any command a get. With both handlers, TotalDataSize 1 or IdPacket above 1
  // means get, unless a set of this command is being reassembled and this is a later packet.
  bool isGet;
  if (over != s.getOverride.end())
    isGet = true;
  else if (handlers.get && !handlers.set)
    isGet = true;
  else if (handlers.set && !handlers.get)
    isGet = false;
  else if (handlers.get && handlers.set)
    isGet = !(s.pendingSet.command == command && request.IdPacket > 1) &&
            (LooksLikeGetRequest(request) || request.IdPacket > 1);
  else
    isGet = false;  // nobody registered it: store what comes, answer an empty payload

  if (isGet) {
    // Packet numbers below 1 count as 1. The payload is computed on packet 1, or when the cached
    // one belongs to another command; later packets slice the cache, so all packets of one get
    // come from one payload.
    const int k = std::max<int>(1, request.IdPacket);
    if (k == 1 || s.pendingGetCommand != command) {
      s.pendingGet = over != s.getOverride.end() ? over->second(s, request) : handlers.get(s, request);
      if (s.pendingGet.size() > static_cast<std::size_t>(kMaxMessage)) s.pendingGet.resize(kMaxMessage);
      s.pendingGetCommand = command;
    }
    const std::size_t size = s.pendingGet.size();
    // Example with size 150 and 56 per packet: 3 packets, and k=3 starts at offset 112 and sends
    // 38 bytes. k=4 sends the header only. An empty payload still reports one packet.
    const std::size_t packets = std::max<std::size_t>(1, (size + dataPerPacket - 1) / dataPerPacket);
    const std::size_t offset = static_cast<std::size_t>(k - 1) * dataPerPacket;
    const std::size_t n = size > offset ? std::min(dataPerPacket, size - offset) : 0;
    out.IdPacket = static_cast<int16_t>(k);
    out.TotalPacketCount = static_cast<int16_t>(packets);
    out.TotalDataSize = static_cast<int16_t>(size);
    if (n) std::memcpy(out.Data, s.pendingGet.data() + offset, n);
    reply.length = kHeader + n;
  } else {
    const int total = std::clamp<int>(request.TotalDataSize, 0, kMaxMessage);
    const int index = std::max<int>(1, request.IdPacket);
    auto& p = s.pendingSet;
    // Packet 1, or a different command, discards any unfinished reassembly.
    if (index == 1 || p.command != command) {
      p = ArmState::Pending{};
      p.command = command;
      p.total = total;
      p.packets = std::max<int>(1, request.TotalPacketCount);
      p.bytes.assign(static_cast<std::size_t>(total), 0);
    }
    const std::size_t offset = static_cast<std::size_t>(index - 1) * dataPerPacket;
    // A packet past the buffer copies nothing but still counts as received.
    if (offset < p.bytes.size()) {
      // Limiting by carried keeps bytes that did not travel at zero.
      const std::size_t n = std::min({carried, dataPerPacket, p.bytes.size() - offset});
      std::memcpy(p.bytes.data() + offset, request.Data, n);
    }
    ++p.received;
    // Example with total 100, 56 per packet and 2 packets: packet 1 leaves the message open and
    // packet 2 completes it. With total 0, the first packet completes at once. pendingSet is reset
    // and the payload stored before the handler runs.
    if (index >= p.packets || offset + dataPerPacket >= p.bytes.size()) {
      std::vector<uint8_t> payload = std::move(p.bytes);
      p = ArmState::Pending{};
      s.stored[command] = payload;
      if (handlers.set) handlers.set(s, payload);
    }
    out.IdPacket = static_cast<int16_t>(s.acksNumberedOne ? 1 : index);
    out.TotalPacketCount = request.TotalPacketCount;
    out.TotalDataSize = 0;
    reply.length = kHeader;
  }

  // Link effects apply to every reply, faulty or not; a fault's delay adds to them.
  reply.delayMs = s.link.delayMs;
  reply.linkDuplicates = s.link.duplicates;
  reply.linkDuplicateDelayMs = s.link.duplicateDelayMs;
  reply.linkCopiesHeld = s.link.copiesHeld;
  if (faulty) {
    if (f.refuse) out.IdCommand = static_cast<int16_t>(static_cast<uint16_t>(out.IdCommand) | DYRA_NACK_BIT_VALUE);
    if (f.fail) out.IdCommand = static_cast<int16_t>(static_cast<uint16_t>(out.IdCommand) | DYRA_FAIL_BIT_VALUE);
    // Setting 9999 after the bit flags replaces them entirely.
    if (f.nack) out.IdCommand = 9999;
    if (f.totalDataSize) out.TotalDataSize = *f.totalDataSize;
    // A value above the current length does not lengthen the reply.
    if (f.shortReply >= 0) {
      reply.length = std::min(reply.length, static_cast<std::size_t>(f.shortReply));
      reply.cut = true;
      // The bytes that did not travel are not part of the reply.
      auto* raw = reinterpret_cast<unsigned char*>(&out);
      // Zeroing the tail means a front end that sends the whole struct still shows nothing past
      // the cut.
      std::memset(raw + reply.length, 0, sizeof out - reply.length);
    }
    reply.delayMs += f.delayMs;
    reply.holdRequest = f.holdRequest;
    reply.foreignFirst = f.foreignFirst;
    reply.duplicates = f.duplicates;
    reply.floodReplies = f.floodReplies;
    reply.floodIntervalMs = f.floodIntervalMs;
    reply.hold = f.hold;
  }
  return reply;
}

// at throws for a bad index. f must not call back into the model: std::mutex is not recursive.
void ArmModel::With(std::size_t arm, const std::function<void(ArmState&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f(arms_.at(arm));
}

std::vector<RequestRecord> ArmModel::Log(std::size_t arm) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller reads it without holding the lock.
  return arms_.at(arm).log;
}

void ArmModel::ClearLog(std::size_t arm) {
  std::lock_guard<std::mutex> lock(mutex_);
  arms_.at(arm).log.clear();
}

std::vector<RequestRecord> ArmModel::Requests(std::size_t arm, int command) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RequestRecord> out;
  for (const auto& r : arms_.at(arm).log)
    if (r.command == command) out.push_back(r);
  return out;
}

ArmState ArmModel::Snapshot(std::size_t arm) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies the whole state, including pending buffers and overrides.
  return arms_.at(arm);
}

// 20 + 20 + 4 + 4 = 48 bytes.
std::vector<uint8_t> IdentityBytes(const ArmState& s) {
  std::vector<uint8_t> out;
  PutText(out, s.serial, 20);
  PutText(out, s.model, 20);
  PutU32(out, s.codeVersion);
  PutI32(out, s.robotType);
  return out;
}

void PutF32(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  // memcpy reinterprets the float's bits without aliasing issues; PutU32 writes them least
  // significant byte first.
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(out, bits);
}

void PutF64(std::vector<uint8_t>& out, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Example: "ABC" with width 20 gives 3 bytes then 17 zeros. A string of exactly width bytes gets
// no terminating zero.
void PutText(std::vector<uint8_t>& out, const std::string& s, std::size_t width) {
  const std::size_t n = std::min(s.size(), width);
  out.insert(out.end(), s.begin(), s.begin() + static_cast<long>(n));
  out.insert(out.end(), width - n, 0);
}

}  // namespace sim
