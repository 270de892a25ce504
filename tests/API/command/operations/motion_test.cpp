// Motion and control-mode operations end to end, and the homing and finger
// sequences, against the simulated arm.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ArmFixture.h"
#include "PositionCodec.h"
#include "RecordedWaits.h"

using namespace Ethernet;

namespace {

// The expected payload of the single-int activations, in the same encoding PutInt gives.
std::vector<uint8_t> Int32(int32_t v) {
  ByteBuffer b;
  Ethernet::PutInt(b, v);
  return b;
}

// Every part of the point is given a non-default value, so a field dropped or misplaced by the
// serialiser changes the bytes. The call and the expected payload each build the point the same
// way.
TrajectoryPoint SamplePoint() {
  TrajectoryPoint t;
  t.InitStruct();
  t.Position.Type = CARTESIAN_VELOCITY;
  t.Position.Delay = 0.5f;
  t.Position.CartesianPosition = {1, 2, 3, 4, 5, 6};
  t.Position.Actuators = {11, 12, 13, 14, 15, 16, 17};
  t.Position.Fingers = {21, 22, 23};
  t.LimitationsActive = 1;
  t.Limitations.forceParameter2 = 8;
  return t;
}

// One set operation: its command and the payload the arm must receive.
struct SetCase {
  std::string name;
  int command;
  std::function<int()> call;
  std::function<ByteBuffer(int actuators)> payload;
};

// Shared by the payload, refusal and not-initialised tests, so each operation is checked the same
// three ways.
std::vector<SetCase> SetCases() {
  using namespace Ethernet;
  // The commands that carry no data expect an empty payload.
  auto none = [](int) { return ByteBuffer{}; };
  const CartesianInfo c1{1, 2, 3, 4, 5, 6}, c2{7, 8, 9, 10, 11, 12};
  const AngularInfo a1{1, 2, 3, 4, 5, 6, 7}, a2{8, 9, 10, 11, 12, 13, 14};
  // The shared index makes the second record follow the first, giving the exact image of a min/max
  // or inertia/damping pair.
  auto cartPair = [c1, c2](int) {
    ByteBuffer b;
    int i = 0;
    SerializeCartesianInfo(i, b, c1);
    SerializeCartesianInfo(i, b, c2);
    return b;
  };
  // Each angular record takes 4 bytes per actuator, so a pair is 48 bytes with six and 56 with
  // seven, as the spot checks below expect.
  auto angPair = [a1, a2](int n) {
    ByteBuffer b;
    int i = 0;
    SerializeAngularInfo(i, b, a1, n);
    SerializeAngularInfo(i, b, a2, n);
    return b;
  };
  return {
      {"SetAngularControl", USB_COMMAND_SETANGULARCONTROL, Ethernet_SetAngularControl, none},
      {"SetCartesianControl", USB_COMMAND_SETCARTESIANCONTROL, Ethernet_SetCartesianControl, none},
      {"StartControlAPI", USB_COMMAND_STARTCONTROLAPI, Ethernet_StartControlAPI, none},
      {"StopControlAPI", USB_COMMAND_STOPCONTROLAPI, Ethernet_StopControlAPI, none},
      {"RestoreFactoryDefault", USB_COMMAND_RESTOREFACTORYDEFAULT, Ethernet_RestoreFactoryDefault, none},
      {"StartForceControl", USB_COMMAND_STARTFORCECONTROL, Ethernet_StartForceControl, none},
      {"StopForceControl", USB_COMMAND_STOPFORCECONTROL, Ethernet_StopForceControl, none},
      {"StartCurrentLimitation", USB_COMMAND_STARTCURRENTLIMITATION, Ethernet_StartCurrentLimitation, none},
      {"StopCurrentLimitation", USB_COMMAND_STOPCURRENTLIMITATION, Ethernet_StopCurrentLimitation, none},
      {"StartRedundantJointNullSpaceMotion", USB_COMMAND_STARTREDUNDANTJOINTNULLSPACEMOTION,
       Ethernet_StartRedundantJointNullSpaceMotion, none},
      {"StopRedundantJointNullSpaceMotion", USB_COMMAND_STOPREDUNDANTJOINTNULLSPACEMOTION,
       Ethernet_StopRedundantJointNullSpaceMotion, none},
      {"EraseAllTrajectories", USB_COMMAND_ERASETRAJECTORIES, Ethernet_EraseAllTrajectories, none},
      {"ExtraProtectionPinchingWrist", USB_COMMAND_EXTRAPROTECTIONPINCHING,
       [] { return Ethernet_ActivateExtraProtectionPinchingWrist(2); }, [](int) { return Int32(2); }},
      {"CollisionAutomaticAvoidance", USB_COMMAND_AUTOCOLLISIONAVOIDANCE,
       [] { return Ethernet_ActivateCollisionAutomaticAvoidance(-1); }, [](int) { return Int32(-1); }},
      {"SingularityAutomaticAvoidance", USB_COMMAND_AUTOSINGULARITYAVOIDANCE,
       [] { return Ethernet_ActivateSingularityAutomaticAvoidance(1); }, [](int) { return Int32(1); }},
      {"AutoNullSpaceMotionCartesian", USB_COMMAND_AUTONULLSPACEMOTIONCARTESIAN,
       [] { return Ethernet_ActivateAutoNullSpaceMotionCartesian(0); }, [](int) { return Int32(0); }},
      {"SendAdvanceTrajectory", USB_COMMAND_SENDADVANCETRAJECTORY,
       [] { return Ethernet_SendAdvanceTrajectory(SamplePoint()); },
       [](int n) {
         ByteBuffer b;
         int i = 0;
         // The full trajectory point: 152 bytes for six actuators, 160 for seven.
         SerializeTrajectoryPoint(i, b, SamplePoint(), n);
         return b;
       }},
      {"SendBasicTrajectory", USB_COMMAND_SENDBASICTRAJECTORY,
       [] { return Ethernet_SendBasicTrajectory(SamplePoint()); },
       [](int n) {
         ByteBuffer b;
         int i = 0;
         // The basic point is 52 bytes for either actuator count.
         SerializeBasicTrajectoryPoint(i, b, SamplePoint(), n);
         return b;
       }},
      {"SendJoystickCommand", USB_COMMAND_SENDJOYSTICKCOMMAND,
       [] {
         JoystickCommand j{};
         j.ButtonValue[0] = -1;
         j.PushPull = 3;
         return Ethernet_SendJoystickCommand(j);
       },
       [](int) {
         // Built exactly as in the call, so the serialised bytes must match field for field.
         JoystickCommand j{};
         j.ButtonValue[0] = -1;
         j.PushPull = 3;
         ByteBuffer b;
         int i = 0;
         SerializeJoystickCommand(i, b, j);
         return b;
       }},
      {"SetCartesianForceMinMax", USB_COMMAND_SETCARTESIANFORCEMAXMIN,
       [c1, c2] { return Ethernet_SetCartesianForceMinMax(c1, c2); }, cartPair},
      {"SetCartesianInertiaDamping", USB_COMMAND_SETCARTESIANINERTIADAMPING,
       [c1, c2] { return Ethernet_SetCartesianInertiaDamping(c1, c2); }, cartPair},
      {"SetAngularTorqueMinMax", USB_COMMAND_SETANGULARFORCEMAXMIN,
       [a1, a2] { return Ethernet_SetAngularTorqueMinMax(a1, a2); }, angPair},
      {"SetAngularInertiaDamping", USB_COMMAND_SETANGULARINERTIADAMPING,
       [a1, a2] { return Ethernet_SetAngularInertiaDamping(a1, a2); }, angPair},
  };
}

// The parameter is the robot type: 7 gives the six-actuator layouts, 8 the seven-actuator ones.
class MotionSets : public MotionArm, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(MotionSets, EachOperationSendsItsCommandAndPayload) {
  const int actuators = GetParam() == 8 ? 7 : 6;
  // Selecting through discovery makes the library use the layouts of this type rather than the
  // default six-actuator arm.
  ASSERT_NO_FATAL_FAILURE(StartArm(GetParam(), true));
  for (const SetCase& c : SetCases()) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty log, so the single logged request belongs to this call.
    model.ClearLog(0);
    ASSERT_EQ(c.call(), 1);
    const ByteBuffer want = c.payload(actuators);
    const auto log = model.Log(0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].command, c.command);
    EXPECT_EQ(log[0].totalDataSize, static_cast<int>(want.size()));
    // The stored payload is checked as well as the logged size, so both the length and every byte
    // are compared.
    EXPECT_EQ(Stored(c.command), want);
  }
  // Spot checks of the sizes the arm expects.
  EXPECT_EQ(Stored(USB_COMMAND_SENDADVANCETRAJECTORY).size(), actuators == 7 ? 160u : 152u);
  EXPECT_EQ(Stored(USB_COMMAND_SENDBASICTRAJECTORY).size(), 52u);
  EXPECT_EQ(Stored(USB_COMMAND_SETANGULARFORCEMAXMIN).size(), actuators == 7 ? 56u : 48u);
}

// Both layouts are run through every case.
INSTANTIATE_TEST_SUITE_P(SixAndSevenActuators, MotionSets, ::testing::Values(7, 8));

// With every request refused, each set answers the exchange's own result, DYRA_NACK_FIRST, not a
// code of its own.
TEST_F(MotionArm, SetsAnswerTheExchangeResult) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  sim::Faults refuse;
  refuse.refuse = true;
  Faults(refuse);
  for (const SetCase& c : SetCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), DYRA_NACK_FIRST);
  }
}

// Without the fixture nothing is initialised, so every set and both sequences answer
// ERROR_API_NOT_INITIALIZED.
TEST(MotionNotInitialised, SetsAndSequencesAnswer2101) {
  for (const SetCase& c : SetCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), ERROR_API_NOT_INITIALIZED);
  }
  EXPECT_EQ(Ethernet_MoveHome(), ERROR_API_NOT_INITIALIZED);
  EXPECT_EQ(Ethernet_InitFingers(), ERROR_API_NOT_INITIALIZED);
}

// ---- Homing ----------------------------------------------------------------------------

namespace {

// Answers the queue reads with the given counts in turn (the last repeats).
sim::GetHandler QueueScript(std::vector<uint32_t> counts) {
  // The counter lives behind a shared_ptr so that copies of the handler share one position and the
  // lambda can advance it without being mutable.
  auto next = std::make_shared<std::size_t>(0);
  return [counts, next](sim::ArmState&, const Packet&) {
    // Clamps to the last count, so the final value repeats for every later read. counts must not
    // be empty.
    const uint32_t n = counts[std::min(*next, counts.size() - 1)];
    ++*next;
    ByteBuffer b;
    // The reply holds the queued count first, then a zero float and a fixed unsigned word.
    Ethernet::PutU32(b, n);
    Ethernet::PutFloat(b, 0.0f);
    Ethernet::PutU32(b, 4000);
    return b;
  };
}

}  // namespace

TEST_F(MotionArm, MoveHomeWaitsForTheQueueThenSwitchesModes) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  // Counts 2, 1, 0 give three reads: the wait ends on the read that reports zero.
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETGLOBALTRAJECTORYINFO] = QueueScript({2, 1, 0}); });
  EXPECT_EQ(Ethernet_MoveHome(), 1);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GOTOREADY, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_GETGLOBALTRAJECTORYINFO, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_SETANGULARCONTROL, USB_COMMAND_SETCARTESIANCONTROL}));
}

TEST_F(MotionArm, MoveHomeWithAnEmptyQueueReadsItOnce) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  // A queue already empty is read once, and then the two mode switches follow.
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETGLOBALTRAJECTORYINFO] = QueueScript({0}); });
  EXPECT_EQ(Ethernet_MoveHome(), 1);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GOTOREADY, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_SETANGULARCONTROL, USB_COMMAND_SETCARTESIANCONTROL}));
}

// A refused homing request still waits and switches modes, and answers the refusal.
TEST_F(MotionArm, MoveHomeAnswersTheHomingRequestsResult) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  sim::Faults f;
  f.command = USB_COMMAND_GOTOREADY;
  f.refuse = true;
  // Only the homing request is refused. The waiting and mode switching still run, and the refusal
  // is what the call answers.
  Faults(f);
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETGLOBALTRAJECTORYINFO] = QueueScript({1, 0}); });
  EXPECT_EQ(Ethernet_MoveHome(), DYRA_NACK_FIRST);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GOTOREADY, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_GETGLOBALTRAJECTORYINFO, USB_COMMAND_SETANGULARCONTROL,
                                          USB_COMMAND_SETCARTESIANCONTROL}));
}

// A queue that never empties and then an arm that stops answering its reads:
// the wait ends at the first failed read instead of holding the caller.
TEST_F(MotionArm, MoveHomeStopsWaitingWhenAQueueReadFails) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  // The shorter receive time-out keeps the unanswered read from stalling the test.
  ASSERT_NO_FATAL_FAILURE(Retime(armtest::kTimeOutBesideAnswersMs));
  // The queue always reports 5, so only the failed read can end the wait. With skip 3, the first
  // three reads are answered and the fourth gets no reply.
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETGLOBALTRAJECTORYINFO] = QueueScript({5}); });
  sim::Faults f;
  f.command = USB_COMMAND_GETGLOBALTRAJECTORYINFO;
  f.skip = 3;
  f.noReply = true;
  Faults(f);
  // The homing request was accepted, so the call still answers 1 after the failed read.
  EXPECT_EQ(Ethernet_MoveHome(), 1);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GOTOREADY, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_GETGLOBALTRAJECTORYINFO, USB_COMMAND_GETGLOBALTRAJECTORYINFO,
                                          USB_COMMAND_GETGLOBALTRAJECTORYINFO, USB_COMMAND_SETANGULARCONTROL,
                                          USB_COMMAND_SETCARTESIANCONTROL}));
}

// An arm that answers but keeps its points queued (stopped by its emergency
// stop): the wait ends at its 120 s deadline, the modes are still switched,
// and the call answers 1022 unless the homing request itself failed.
TEST_F(MotionArm, MoveHomeGivesUpOnAQueueThatNeverEmpties) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, false));
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "homing request refused" : "homing request accepted");
    // The handler and fault are set again each pass, and the log and waits cleared, so each pass
    // counts only its own commands and waits.
    model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETGLOBALTRAJECTORYINFO] = QueueScript({3}); });
    sim::Faults f;
    f.command = USB_COMMAND_GOTOREADY;
    f.refuse = refused;
    Faults(f);
    model.ClearLog(0);
    ClearRecordedWaits();
    // A refused homing request answers the refusal ahead of the time-out code.
    EXPECT_EQ(Ethernet_MoveHome(), refused ? DYRA_NACK_FIRST : ERROR_COMM_TIMEOUT);
    const auto c = Commands();
    // The homing request, one read and then one read per 100 ms for 120 s.
    EXPECT_EQ(std::count(c.begin(), c.end(), USB_COMMAND_GETGLOBALTRAJECTORYINFO), 1 + 1200);
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c.front(), USB_COMMAND_GOTOREADY);
    EXPECT_EQ((std::vector<int>(c.end() - 2, c.end())),
              (std::vector<int>{USB_COMMAND_SETANGULARCONTROL, USB_COMMAND_SETCARTESIANCONTROL}));
    // Recorded waits in microseconds: two waits of 40 ms besides the 1200 polls of 100 ms, which
    // make up the 120 s deadline.
    EXPECT_EQ(RecordedWaitTotalUs(), 40000 + 1200 * 100000LL + 40000);
  }
}

// With the simulated arm's own queue, which drains in real time.
TEST_F(MotionArm, MoveHomeOnTheSimulatedQueue) {
  // No queue override: the simulated arm's own queue answers the reads.
  ASSERT_NO_FATAL_FAILURE(StartArm(8, true));
  // The queue drains by the clock: polls that took no time would reach the
  // wait's deadline before the arm got home.
  SleepRecordedWaits(true);
  EXPECT_EQ(Ethernet_MoveHome(), 1);
  TrajectoryFIFO fifo{};
  ASSERT_EQ(Ethernet_GetGlobalTrajectoryInfo(fifo), 1);
  EXPECT_EQ(fifo.TrajectoryCount, 0u);
  const auto c = Commands();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c.front(), USB_COMMAND_GOTOREADY);
  // The last read is the test's own queue check after MoveHome returned.
  EXPECT_EQ((std::vector<int>(c.end() - 3, c.end())),
            (std::vector<int>{USB_COMMAND_SETANGULARCONTROL, USB_COMMAND_SETCARTESIANCONTROL,
                              USB_COMMAND_GETGLOBALTRAJECTORYINFO}));
  // Recorded waits go back to not sleeping so later tests stay fast.
  SleepRecordedWaits(false);
}

// ---- Finger initialisation --------------------------------------------------------------

namespace {

// Quick status replies: the three finger bytes of each read in turn (the last repeats).
sim::GetHandler StatusScript(std::vector<std::array<uint8_t, 3>> fingers) {
  // The counter is shared the same way as in QueueScript, and the last status repeats once the
  // list runs out.
  auto next = std::make_shared<std::size_t>(0);
  return [fingers, next](sim::ArmState&, const Packet&) {
    const auto f = fingers[std::min(*next, fingers.size() - 1)];
    ++*next;
    // A 15-byte quick status in which only the first three bytes, one per finger, are set.
    std::vector<uint8_t> b(15, 0);
    b[0] = f[0];
    b[1] = f[1];
    b[2] = f[2];
    return b;
  };
}

// MAX_INVENTORY entries of five words each. Entries 0 to 5 are typed 101, the next `fingers`
// entries 201 and 200 by even and odd index, and the rest 0.
std::vector<uint8_t> Inventory(int fingers) {
  ByteBuffer b;
  for (int k = 0; k < MAX_INVENTORY; ++k) {
    Ethernet::PutU32(b, k);
    Ethernet::PutU32(b, k < 6 ? 101 : (k < 6 + fingers ? (k % 2 ? 200 : 201) : 0));
    Ethernet::PutU32(b, 0);
    Ethernet::PutU32(b, 0);
    Ethernet::PutU32(b, 0);
  }
  return b;
}

// The finger velocities of every basic point the arm received.
std::vector<std::vector<float>> BasicPointFingers(const std::vector<sim::RequestRecord>& log, int actuators) {
  // In the 52-byte basic point, the actuator block (4 bytes per actuator) comes first, then the
  // three finger floats. The position type sits 20 bytes after the block.
  std::vector<std::vector<float>> out;
  const std::size_t tail = actuators == 7 ? 28 : 24;
  for (const sim::RequestRecord& r : log) {
    if (r.command != USB_COMMAND_SENDBASICTRAJECTORY) continue;
    EXPECT_EQ(r.data.size(), 52u);
    float f[3];
    std::memcpy(f, r.data.data() + tail, sizeof f);
    int32_t type;
    std::memcpy(&type, r.data.data() + tail + 20, 4);
    EXPECT_EQ(type, ANGULAR_VELOCITY);
    // Only the fingers may move: every actuator byte must be zero.
    for (std::size_t i = 0; i < tail; ++i) EXPECT_EQ(r.data[i], 0) << "actuator byte " << i;
    out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

}  // namespace

// The assistive arm (type 0, also the type seen before any selection) drives
// all three fingers at -300 until they report ready, whatever the inventory.
TEST_F(MotionArm, InitFingersOnTheAssistiveArmDrivesThreeFingers) {
  // Type 0 without selection, the arm the library assumes before any selection.
  ASSERT_NO_FATAL_FAILURE(StartArm(0, false));
  Override(USB_COMMAND_GETPERIPHERALINVENTORY, Inventory(0));
  model.With(0, [](sim::ArmState& s) {
    // The first status read comes before the inventory. After each point the fingers are read
    // again: 1,0,0 is not enough, and 1,1,1 ends the loop after two points.
    s.getOverride[USB_COMMAND_GETQUICKSTATUS] = StatusScript({{0, 0, 0}, {1, 0, 0}, {1, 1, 1}});
  });
  EXPECT_EQ(Ethernet_InitFingers(), 1);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_GETPERIPHERALINVENTORY,
                                          USB_COMMAND_SENDBASICTRAJECTORY, USB_COMMAND_GETQUICKSTATUS,
                                          USB_COMMAND_SENDBASICTRAJECTORY, USB_COMMAND_GETQUICKSTATUS,
                                          USB_COMMAND_ERASETRAJECTORIES}));
  // Six actuators, as type 0 uses the six-actuator layout.
  const auto points = BasicPointFingers(model.Log(0), 6);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0], (std::vector<float>{-300, -300, -300}));
}

// Two fingers on another arm: -3000 on fingers 1 and 2, 0 on finger 3, and
// only the first two are watched.
TEST_F(MotionArm, InitFingersWithTwoFingersWatchesTwo) {
  ASSERT_NO_FATAL_FAILURE(StartArm(8, true));
  Override(USB_COMMAND_GETPERIPHERALINVENTORY, Inventory(2));
  model.With(0, [](sim::ArmState& s) {
    // Finger 3 stays 0 in both replies, yet the second reply ends the loop because only fingers 1
    // and 2 are watched.
    s.getOverride[USB_COMMAND_GETQUICKSTATUS] = StatusScript({{0, 1, 0}, {1, 1, 0}});
  });
  EXPECT_EQ(Ethernet_InitFingers(), 1);
  EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_GETPERIPHERALINVENTORY,
                                          USB_COMMAND_SENDBASICTRAJECTORY, USB_COMMAND_GETQUICKSTATUS,
                                          USB_COMMAND_ERASETRAJECTORIES}));
  const auto points = BasicPointFingers(model.Log(0), 7);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], (std::vector<float>{-3000, -3000, 0}));
}

// Paths that send no point: the watched fingers are already ready, or the
// finger count is neither 2 nor 3 on a non-assistive arm.
TEST_F(MotionArm, InitFingersSendsNoPointWhenNothingToDo) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, true));
  struct Case {
    int fingers;
    std::array<uint8_t, 3> status;
  };
  // Three fingers reporting 1, 2 and 3 count as ready. With 1, 0 or 4 fingers on this arm no point
  // is sent whatever the status.
  for (const Case& c : {Case{3, {1, 2, 3}}, Case{1, {0, 0, 0}}, Case{0, {0, 0, 0}}, Case{4, {0, 0, 0}}}) {
    SCOPED_TRACE(c.fingers);
    Override(USB_COMMAND_GETPERIPHERALINVENTORY, Inventory(c.fingers));
    model.With(0, [&](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETQUICKSTATUS] = StatusScript({c.status}); });
    model.ClearLog(0);
    EXPECT_EQ(Ethernet_InitFingers(), 1);
    EXPECT_EQ(Commands(), (std::vector<int>{USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_GETPERIPHERALINVENTORY,
                                            USB_COMMAND_ERASETRAJECTORIES}));
  }
}

// Fingers that never report ready: exactly 1000 points and 1001 status reads,
// and still 1.
TEST_F(MotionArm, InitFingersGivesUpAfterAThousandPasses) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, true));
  Override(USB_COMMAND_GETPERIPHERALINVENTORY, Inventory(3));
  // All fingers stay at 0, so only the pass limit ends the loop.
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETQUICKSTATUS] = StatusScript({{0, 0, 0}}); });
  EXPECT_EQ(Ethernet_InitFingers(), 1);
  const auto log = model.Log(0);
  int points = 0, reads = 0;
  for (const auto& r : log) {
    points += r.command == USB_COMMAND_SENDBASICTRAJECTORY;
    reads += r.command == USB_COMMAND_GETQUICKSTATUS;
  }
  EXPECT_EQ(points, 1000);
  // One status read before the inventory, then one after each of the 1000 points.
  EXPECT_EQ(reads, 1001);
  EXPECT_EQ(log.back().command, USB_COMMAND_ERASETRAJECTORIES);
  // This non-assistive arm with three fingers drives all three at -3000.
  EXPECT_EQ(BasicPointFingers(log, 6).front(), (std::vector<float>{-3000, -3000, -3000}));
}

// An arm that stops answering ends the loop with the transport's code; the
// trajectories are still erased.
TEST_F(MotionArm, InitFingersEndsOnATransportFailure) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, true));
  // The shorter time-out keeps the one unanswered read from stalling the test.
  ASSERT_NO_FATAL_FAILURE(Retime(armtest::kTimeOutBesideAnswersMs));
  Override(USB_COMMAND_GETPERIPHERALINVENTORY, Inventory(3));
  model.With(0, [](sim::ArmState& s) { s.getOverride[USB_COMMAND_GETQUICKSTATUS] = StatusScript({{0, 0, 0}}); });
  // Three status reads are answered and the fourth gets none: after the first read, that is two
  // answered passes and a third that fails.
  sim::Faults f;
  f.command = USB_COMMAND_GETQUICKSTATUS;
  f.skip = 3;
  f.count = 1;
  f.noReply = true;
  Faults(f);
  // The failed read's code is the call's answer, and the erase is still sent at the end.
  EXPECT_EQ(Ethernet_InitFingers(), ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(
      Commands(),
      (std::vector<int>{USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_GETPERIPHERALINVENTORY, USB_COMMAND_SENDBASICTRAJECTORY,
                        USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_SENDBASICTRAJECTORY, USB_COMMAND_GETQUICKSTATUS,
                        USB_COMMAND_SENDBASICTRAJECTORY, USB_COMMAND_GETQUICKSTATUS, USB_COMMAND_ERASETRAJECTORIES}));
}

// A first status read that fails ends everything with its code.
TEST_F(MotionArm, InitFingersFailsOnlyThroughItsFirstStatusRead) {
  ASSERT_NO_FATAL_FAILURE(StartArm(7, true));
  sim::Faults f;
  f.command = USB_COMMAND_GETQUICKSTATUS;
  f.refuse = true;
  Faults(f);
  // A refused first read answers the refusal and sends nothing more, not even the erase.
  EXPECT_EQ(Ethernet_InitFingers(), DYRA_NACK_FIRST);
  EXPECT_EQ(Commands(), std::vector<int>{USB_COMMAND_GETQUICKSTATUS});
}
