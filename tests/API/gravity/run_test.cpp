// The identification runs end to end: armctl_net against the simulated arm
// on loopback, whose torques come from known gravity parameters. The runs'
// waits are recorded, not slept.
#include <armctl/armctl_net.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CommandIds.h"
#include "GravityEstimator.h"
#include "IdentificationPoses.h"
#include "LoopbackArms.h"
#include "LoopbackDiscovery.h"
#include "RecordedWaits.h"
#include "model_gravity.h"

// The runs as armctl_net exports them.
extern "C" int Ethernet_RunGravityZEstimationSequence(ROBOT_TYPE type, double* OptimalzParam);
extern "C" int Ethernet_RunGravityZEstimationSequence7DOF(ROBOT_TYPE type, float* OptimalzParam);

namespace {

// These command ids pick requests out of the simulated arm's log and choose which request a fault
// strikes.
constexpr int kTrajectoryPush = Ethernet::USB_COMMAND_SENDADVANCETRAJECTORY;
constexpr int kTrajectoryInfo = Ethernet::USB_COMMAND_GETGLOBALTRAJECTORYINFO;
constexpr int kAngularCommand = Ethernet::USB_COMMAND_GETANGULARCOMMAND;
constexpr int kAngularForce = Ethernet::USB_COMMAND_GETANGULARFORCE;
constexpr int kGoHome = Ethernet::USB_COMMAND_GOTOREADY;
// The runs write this file into the current directory, which SetUp changes to a fresh temporary
// directory, so every test starts without it.
const char* const kFile = "ParametersOptimal_Z.txt";

// Builds p fixed parameters, where every third entry gets an extra 0.1234567. For example, entry 0
// is 0.75*sin(0.4)+0.1234567, about 0.4155, and entry 1 is 0.75*sin(1.7), about 0.7437.
std::vector<double> KnownParams(int p) {
  std::vector<double> x;
  for (int i = 0; i < p; ++i) x.push_back(0.75 * std::sin(1.3 * i + 0.4) + (i % 3 == 0 ? 0.1234567 : 0.0));
  return x;
}

enum class Model { BentWrist, SphericalWrist, SevenJoint };

// Torques the simulated arm answers with: tau = A(theta)·x, where A is the n×p regressor (6×16, or
// 7×19 for the seven-joint model). The regressor of the bent or the spherical wrist is chosen by
// m.
std::vector<float> Torques(Model m, const std::vector<double>& x, const std::vector<float>& angles) {
  const int n = m == Model::SevenJoint ? 7 : 6, p = m == Model::SevenJoint ? 19 : 16;
  std::vector<double> theta(angles.begin(), angles.end());
  // Pads the angles to seven with zeros, so a six-angle pose still gives a seven-element buffer.
  theta.resize(7, 0.0);
  // A is row-major, n rows of p, so it is laid out like the double[][p] array the regressor
  // functions fill.
  std::vector<double> A(static_cast<std::size_t>(n * p));
  if (m == Model::SevenJoint)
    GetPhiSpherical7DOF(theta.data(), reinterpret_cast<double(*)[19]>(A.data()));
  else
    (m == Model::SphericalWrist ? GetPhiSpherical : GetPhi)(theta.data(), reinterpret_cast<double(*)[16]>(A.data()));
  std::vector<float> tau(static_cast<std::size_t>(n));
  for (int r = 0; r < n; ++r) {
    double sum = 0;
    for (int c = 0; c < p; ++c) sum += A[r * p + c] * x[c];
    // The torque is rounded to float, the precision the arm answers in, so the estimator inputs
    // match the run's bit for bit.
    tau[r] = static_cast<float>(sum);
  }
  return tau;
}

// Formats the value with %g (six significant digits), the form in which the expected console lines
// and file lines are built.
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The banner the run prints before it moves the arm. Output is compared exactly, so every
// character counts.
std::string Cautions() {
  return "C A U T I O N : The robot will execute a trajectory. The user must remain alert and turn off the robot "
         "if something wrong occurs. \n"
         "Please read the HTML documentation before using this function.\n\n"
         "Once completed, you will find the parameters in the file ParametersOptimal_Z.txt located in the same "
         "folder as your application.\n";
}

// One percentage per pose, using integer division by 175: pose 0 gives "0% " and pose 88 gives
// 8800/175 = "50% ". The failure tests pass the number of points pushed.
std::string Progress(int poses = kIdentPoseCount) {
  std::string s;
  for (int k = 0; k < poses; ++k) s += std::to_string(100 * k / 175) + "% ";
  return s;
}

// The message printed when a run stops on a failed operation, with its code.
std::string Stopped(int rc) {
  return "\nERROR !!! -- Communication with the robot failed (" + std::to_string(rc) + "), identification stopped.\n";
}

// Queue reads that always find the queue empty: every pose then takes one
// read, so a fault's position among the reads is known.
sim::GetHandler QueueReport(std::function<uint32_t(sim::ArmState&)> count) {
  // The reply holds the callback's count first, then a float zero, then 4000. The callback gets
  // the arm state and may change it.
  return [count](sim::ArmState& st, const Packet&) {
    std::vector<uint8_t> reply;
    sim::PutU32(reply, count(st));
    sim::PutF32(reply, 0.0f);
    sim::PutU32(reply, 4000);
    return reply;
  };
}

// Reads the whole file. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Two arms on loopback: a six-joint one (type 3) and the seven-joint one.
class IdentificationRunTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so dir holds the real name of the directory.
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "gravityXXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Saved so TearDown can leave the temporary directory before deleting it.
    oldCwd = cwd;
    ASSERT_EQ(chdir(dir.c_str()), 0);  // the runs write their file here
    // Each of the two simulated arms gets trajectoryPointMs of 2 before any test connects.
    for (std::size_t arm = 0; arm < 2; ++arm) model.With(arm, [](sim::ArmState& s) { s.trajectoryPointMs = 2; });
  }
  // Closes the API first. It then returns to the old directory before removing the temporary one,
  // so later tests never run inside a deleted directory.
  void TearDown() override {
    Ethernet_CloseAPI();
    if (chdir(oldCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd;
    std::system(("rm -rf '" + dir + "'").c_str());
  }

  // Initialises armctl_net against `arm`; the seven-joint arm is also made
  // the active device, so records carry seven actuators. A run whose arm
  // falls silent on purpose passes a shorter receive time-out.
  void Connect(std::size_t arm, unsigned long timeoutMs = armtest::kAnswerTimeoutMs) {
    // The receive time-out comes from the caller: shorter for arms that are made to fall silent.
    EthernetCommConfig c = arms.Config(arm, timeoutMs);
    if (arm != 1) {
      ASSERT_EQ(Ethernet_InitEthernetAPI(c), 1);
    } else {
      // Arm 1 is found by listing the arms on loopback and matching the first nine characters of
      // its serial number.
      OrvaneDevice devices[MAX_ORVANE_DEVICE] = {};
      const int count = armtest::ListArms(c, 2, devices);
      bool found = false;
      for (int i = 0; i < count; ++i)
        if (std::strncmp(devices[i].SerialNumber, "GRAV-0007", 9) == 0) {
          ASSERT_EQ(Ethernet_SetActiveDevice(devices[i]), 1);
          found = true;
        }
      ASSERT_TRUE(found);
    }
    // The log and the recorded waits are emptied here, so later counts cover only the run under
    // test.
    model.ClearLog(arm);
    ClearRecordedWaits();
  }

  // Decodes the joint angles of every trajectory point pushed to the arm, in the order they were
  // sent.
  std::vector<std::vector<float>> SentTargets(std::size_t arm, int actuators) const {
    std::vector<std::vector<float>> targets;
    for (const auto& r : model.Requests(arm, kTrajectoryPush))
      targets.push_back(sim::TrajectoryPointAngles(r.data, actuators));
    return targets;
  }

  // Index 0 is the six-joint arm and index 1 the seven-joint arm. Connect picks arm 1 by its
  // serial number.
  armtest::LoopbackArms arms{{{"GRAV-0006", "GRAVSIM-6", 3}, {"GRAV-0007", "GRAVSIM-7", 8}}};
  sim::ArmModel& model = arms.model;
  std::string dir, oldCwd;
};

// What the run must compute from the angles it sends and the torques the
// arm answers with: the same estimator, fed here directly.
std::vector<double> ExpectedSixJoint(Model m, const float tables[6][kIdentPoseCount], const std::vector<double>& x) {
  // Feeds the estimator every pose in table order, with torques from Torques. The third argument
  // of Step says whether the wrist is spherical. The test compares these 16 values exactly, so the
  // run must do the same arithmetic in the same order.
  GravityEstimator6 e;
  e.Reset();
  for (int k = 0; k < kIdentPoseCount; ++k) {
    std::vector<float> angles(6);
    for (int j = 0; j < 6; ++j) angles[j] = tables[j][k];
    const std::vector<float> tau = Torques(m, x, angles);
    double theta[6], torque[6];
    for (int j = 0; j < 6; ++j) theta[j] = angles[j], torque[j] = tau[j];
    e.Step(theta, torque, m == Model::SphericalWrist);
  }
  return std::vector<double>(e.Params, e.Params + 16);
}

// Every robot type the six-joint run takes, with the wrist its arm has; one
// ctest each, as each is a full run.
struct SixJointCase {
  int type;
  Model model;
};

class SixJointRunTest : public IdentificationRunTest, public ::testing::WithParamInterface<SixJointCase> {};

// One instance per robot type, including ROBOT_ERROR, which is run against the bent-wrist model.
// The test name ends in the numeric type.
INSTANTIATE_TEST_SUITE_P(Types, SixJointRunTest,
                         ::testing::Values(SixJointCase{DYRAV2_6DOF_SERVICE, Model::BentWrist},
                                           SixJointCase{SPHERICAL_6DOF_SERVICE, Model::SphericalWrist},
                                           SixJointCase{TOVI_4DOF_SERVICE, Model::BentWrist},
                                           SixJointCase{ROBOT_ERROR, Model::BentWrist}),
                         [](const ::testing::TestParamInfo<SixJointCase>& p) {
                           return "type" + std::to_string(p.param.type);
                         });

TEST_P(SixJointRunTest, RunFitsTheArm) {
  // BuildSixJointPoses fills seven rows. Row 6 holds the alternative joint-5 table used for the
  // spherical wrist.
  float all[7][kIdentPoseCount];
  BuildSixJointPoses(all);
  const std::vector<double> x = KnownParams(16);
  Connect(0);
  {
    const SixJointCase& c = GetParam();
    SCOPED_TRACE("type " + std::to_string(c.type));
    // The arm answers each pose with torques from the case's model and the known parameters.
    sim::InstallGravityArm(model, 0, [&](const std::vector<float>& a) { return Torques(c.model, x, a); });
    model.ClearLog(0);
    // An older file is replaced, not appended to.
    std::ofstream(kFile) << "stale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\n"
                            "stale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\nstale\n";

    double result[16];
    // The -99 sentinel shows whether the run left an entry unwritten.
    std::fill(result, result + 16, -99.0);
    testing::internal::CaptureStdout();
    const int rc = Ethernet_RunGravityZEstimationSequence(static_cast<ROBOT_TYPE>(c.type), result);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 1);

    // Targets: the standard tables, joint 5 from the alternative table for
    // the spherical wrist.
    float tables[6][kIdentPoseCount];
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < kIdentPoseCount; ++k)
        tables[j][k] = all[(j == 4 && c.model == Model::SphericalWrist) ? 6 : j][k];
    const auto sent = SentTargets(0, 6);
    ASSERT_EQ(sent.size(), static_cast<std::size_t>(kIdentPoseCount));
    for (int k = 0; k < kIdentPoseCount; ++k)
      for (int j = 0; j < 6; ++j) ASSERT_EQ(sent[k][j], tables[j][k]) << "pose " << k << " joint " << j + 1;

    const std::vector<double> expected = ExpectedSixJoint(c.model, tables, x);
    std::string text = Cautions() + Progress() + "\nThe parameters are: \n";
    std::string file;
    for (int i = 0; i < 16; ++i) {
      // Exact equality with the estimator run directly, and nearness to the arm's true parameters,
      // are both required.
      EXPECT_EQ(result[i], expected[i]) << "parameter " << i;
      EXPECT_NEAR(result[i], x[i], 1e-3) << "parameter " << i;  // the arm's own parameters come back
      text += "Param[" + std::to_string(i) + "] = " + Number(expected[i]) + "\n";
      // The file holds only the values, one per line. Comparing the whole file shows the 21 stale
      // lines are gone.
      file += Number(expected[i]) + "\n";
    }
    text += "\n";
    EXPECT_EQ(out, text);
    EXPECT_EQ(ReadFile(kFile), file);
  }
}

TEST_F(IdentificationRunTest, SixJointPointAndWaits) {
  Connect(0);
  sim::InstallGravityArm(model, 0,
                         [](const std::vector<float>& a) { return Torques(Model::BentWrist, KnownParams(16), a); });
  double result[16];
  testing::internal::CaptureStdout();
  ASSERT_EQ(Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, result), 1);
  testing::internal::GetCapturedStdout();

  // Every pose sends exactly one point.
  const auto points = model.Requests(0, kTrajectoryPush);
  ASSERT_EQ(points.size(), static_cast<std::size_t>(kIdentPoseCount));
  // After the six angles: hand mode, fingers, limitations flag, synchro
  // type, then speeds 10, 20, 10 and zero force and acceleration limits.
  auto f32 = [](const std::vector<uint8_t>& d, std::size_t at) {
    float v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
  };
  auto i32 = [](const std::vector<uint8_t>& d, std::size_t at) {
    int32_t v;
    std::memcpy(&v, d.data() + at, 4);
    return v;
  };
  // Only the first and last points are checked. Both must carry the same settings.
  for (const auto& p : {points.front(), points.back()}) {
    // 148 bytes reach the end of the six zero limits, which span offsets 124 through 144.
    ASSERT_GE(p.data.size(), 148u);
    EXPECT_EQ(i32(p.data, 0), ANGULAR_POSITION);
    EXPECT_EQ(i32(p.data, 88), HAND_NOMOVEMENT);
    for (std::size_t at : {92u, 96u, 100u}) EXPECT_EQ(f32(p.data, at), 6500.0f);
    EXPECT_EQ(i32(p.data, 104), 1);
    EXPECT_EQ(i32(p.data, 108), 0);
    EXPECT_EQ(f32(p.data, 112), 10.0f);
    EXPECT_EQ(f32(p.data, 116), 20.0f);
    EXPECT_EQ(f32(p.data, 120), 10.0f);
    for (std::size_t at = 124; at < 148; at += 4) EXPECT_EQ(f32(p.data, at), 0.0f);
  }

  // Per pose: 100 ms after the send, 100 ms per queue poll, 750 ms to settle.
  const std::vector<useconds_t> waits = RecordedWaits();
  // Only the 750 ms settle waits are counted, one per pose. The number of 100 ms poll waits
  // depends on how often the queue is read.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 750000u), kIdentPoseCount);
}

TEST_F(IdentificationRunTest, SevenJointRunFitsTheArm) {
  Connect(1);
  const std::vector<double> x = KnownParams(19);
  sim::InstallGravityArm(model, 1, [&](const std::vector<float>& a) { return Torques(Model::SevenJoint, x, a); });
  float result[19];
  testing::internal::CaptureStdout();
  ASSERT_EQ(Ethernet_RunGravityZEstimationSequence7DOF(SPHERICAL_7DOF_SERVICE, result), 1);
  const std::string out = testing::internal::GetCapturedStdout();

  const auto sent = SentTargets(1, 7);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kIdentPoseCount));
  // The estimator is fed the angles actually sent, after each one is checked against
  // kSevenJointPoses.
  GravityEstimator7 e;
  e.Reset();
  for (int k = 0; k < kIdentPoseCount; ++k) {
    for (int j = 0; j < 7; ++j) ASSERT_EQ(sent[k][j], kSevenJointPoses[j][k]) << "pose " << k << " joint " << j + 1;
    const std::vector<float> tau = Torques(Model::SevenJoint, x, sent[k]);
    double theta[7], torque[7];
    for (int j = 0; j < 7; ++j) theta[j] = sent[k][j], torque[j] = tau[j];
    e.Step(theta, torque);
  }
  std::string lines;
  for (int i = 0; i < 19; ++i) {
    // The seven-joint run returns floats, so the double estimates are rounded before the exact
    // comparison.
    EXPECT_EQ(result[i], static_cast<float>(e.Params[i])) << "parameter " << i;
    EXPECT_NEAR(result[i], x[i], 1e-3) << "parameter " << i;
    lines += "Param[" + std::to_string(i) + "] = " + Number(e.Params[i]) + "\n";
  }
  EXPECT_EQ(out, Cautions() + Progress() + "\nThe parameters are: \n" + lines + "\n");
  const float speed3 = [&] {
    // Reads the float at byte 128 of the first point pushed to the seven-joint arm.
    const auto p = model.Requests(1, kTrajectoryPush).front().data;  // seven angles and a spacer: 8 bytes later
    float v;
    std::memcpy(&v, p.data() + 128, 4);
    return v;
  }();
  EXPECT_EQ(speed3, 20.0f);
}

TEST_F(IdentificationRunTest, GuardAnswersWithoutTouchingTheArm) {
  const std::string six =
      "This is a 7 dof robot. Please use function RunGravityZEstimationSequence7DOF instead of "
      "RunGravityZEstimationSequence\n";
  const std::string seven =
      "This is not a 7 dof robot. Please use function RunGravityZEstimationSequence instead of "
      "RunGravityZEstimationSequence7DOF\n";
  const struct {
    bool sevenJointVariant, initialised;
    int type, rc;
    std::string out;
  } cases[] = {
      {false, true, SPHERICAL_7DOF_SERVICE, 2100, six}, {false, false, SPHERICAL_7DOF_SERVICE, 2100, six},
      {false, false, DYRAV2_6DOF_SERVICE, 1010, ""},    {true, true, SPHERICAL_6DOF_SERVICE, 2100, seven},
      {true, false, DYRAV2_6DOF_SERVICE, 2100, seven},  {true, false, SPHERICAL_7DOF_SERVICE, 1010, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sevenJointVariant ? "seven" : "six") + "-joint run, type " + std::to_string(c.type) +
                 (c.initialised ? ", initialised" : ""));
    // The six-joint arm is connected only in the initialised cases. The seven-joint guard cases
    // still run against it.
    if (c.initialised) Connect(0);
    // Cleared after Connect, so the requests of the connection itself do not count as touching the
    // arm.
    model.ClearLog(0);
    double six16[16];
    float seven19[19];
    std::fill(six16, six16 + 16, -99.0);
    std::fill(seven19, seven19 + 19, -99.0f);
    testing::internal::CaptureStdout();
    const int rc = c.sevenJointVariant
                       ? Ethernet_RunGravityZEstimationSequence7DOF(static_cast<ROBOT_TYPE>(c.type), seven19)
                       : Ethernet_RunGravityZEstimationSequence(static_cast<ROBOT_TYPE>(c.type), six16);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(out, c.out);
    // No request reaches the arm and neither output array is written.
    EXPECT_TRUE(model.Log(0).empty());
    for (double v : six16) EXPECT_EQ(v, -99.0);
    for (float v : seven19) EXPECT_EQ(v, -99.0f);
    // Closed after every case, so the next uninitialised case really finds the API closed.
    Ethernet_CloseAPI();
  }
}

TEST_F(IdentificationRunTest, FileThatCannotBeCreatedStillDeliversTheParameters) {
  Connect(0);
  sim::InstallGravityArm(model, 0,
                         [](const std::vector<float>& a) { return Torques(Model::BentWrist, KnownParams(16), a); });
  // A directory with the file's name makes opening the file fail, whatever the permissions.
  ASSERT_EQ(mkdir(kFile, 0755), 0);  // a directory where the file should go: fails even for root
  double result[16];
  std::fill(result, result + 16, -99.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, result), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  // After the last parameter line come the blank line that ends the list, then the error line with
  // its own leading newline.
  const std::string tail =
      "Param[15] = " + Number(result[15]) + "\n\n\nERROR !!! -- File creation (ParametersOptimal_Z.txt) failed.\n";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // The run still returns 1 and fills every parameter.
  for (double v : result) EXPECT_NE(v, -99.0);
}

TEST_F(IdentificationRunTest, ArmThatStopsAnsweringEndsTheRunWithItsCode) {
  // The short time-out keeps the unanswered read from waiting the full answer time-out.
  Connect(0, armtest::kTimeOutBesideAnswersMs);
  sim::InstallGravityArm(model, 0,
                         [](const std::vector<float>& a) { return Torques(Model::BentWrist, KnownParams(16), a); });
  sim::Faults f;
  f.command = kAngularForce;
  // The first 10 torque reads are answered and the 11th gets no reply. The point of each pose is
  // pushed before its torques are read, so 11 points go out (poses 0 to 10).
  f.skip = 10;
  f.noReply = true;
  model.With(0, [&](sim::ArmState& s) {
    s.faults = f;
    s.faultSeen = 0;
  });
  double result[16];
  std::fill(result, result + 16, -99.0);
  testing::internal::CaptureStdout();
  const int rc = Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, result);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ERROR_NO_DEVICE_FOUND);
  EXPECT_EQ(model.Requests(0, kTrajectoryPush).size(), 11u);  // nothing sent after the failed read
  for (double v : result) EXPECT_EQ(v, -99.0);
  struct stat st;
  // No file is written and no parameters are printed when the run fails.
  EXPECT_NE(stat(kFile, &st), 0);
  EXPECT_EQ(out.find("The parameters are"), std::string::npos);
}

// Any operation of the run that does not answer 1 ends it with that code:
// no fit of values the arm did not give, no parameters delivered.
TEST_F(IdentificationRunTest, AnyFailedOperationEndsTheRunWithItsCode) {
  // skip is the number of matching requests let through before the fault; count is how many it
  // then hits. kind marks the fault as refused or failed.
  auto fault = [](int command, int skip, int count, void (*kind)(sim::Faults&)) {
    sim::Faults f;
    f.command = command;
    f.skip = skip;
    f.count = count;
    kind(f);
    return f;
  };
  auto refuse = [](sim::Faults& f) { f.refuse = true; };
  auto fail = [](sim::Faults& f) { f.fail = true; };
  auto empty = [](sim::ArmState&) -> uint32_t { return 0; };
  // Homed, then silent: the homing request is answered, every later
  // exchange is not, so the arm is never seen at home.
  auto silentAfterSecondHoming = [](sim::ArmState& st) -> uint32_t {
    const auto homings =
        std::count_if(st.log.begin(), st.log.end(), [](const sim::RequestRecord& r) { return r.command == kGoHome; });
    if (homings < 2) return 0;
    sim::Faults silent;
    silent.noReply = true;
    st.faults = silent;
    st.faultSeen = 0;
    return 1;
  };
  const struct {
    std::string name;
    sim::Faults faults;
    std::function<uint32_t(sim::ArmState&)> queue;
    int rc;
    int pushes;  // points sent, also the progress values written
  } cases[] = {
      {"torque read refused once at pose 60", fault(kAngularForce, 60, 1, refuse), empty, DYRA_NACK_FIRST, 61},
      {"angle read failed at the first pose", fault(kAngularCommand, 0, 1, fail), empty, DYRA_COMM_FAILED, 1},
      {"point refused at pose 5", fault(kTrajectoryPush, 5, 1, refuse), empty, DYRA_NACK_FIRST, 6},
      // Two reads for the first homing (its own and the run's), one per pose.
      {"queue read failed at pose 10", fault(kTrajectoryInfo, 12, 1, fail), empty, DYRA_COMM_FAILED, 11},
      {"first homing refused", fault(kGoHome, 0, 1, refuse), empty, DYRA_NACK_FIRST, 0},
      {"second homing refused", fault(kGoHome, 1, 1, refuse), empty, DYRA_NACK_FIRST, kIdentPoseCount},
      {"arm silent from the second homing on", sim::Faults{}, silentAfterSecondHoming, ERROR_NO_DEVICE_FOUND,
       kIdentPoseCount},
  };
  Connect(0, armtest::kTimeOutBesideAnswersMs);  // the last case's arm falls silent
  sim::InstallGravityArm(model, 0,
                         [](const std::vector<float>& a) { return Torques(Model::BentWrist, KnownParams(16), a); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // faultSeen is reset so each case's skip counts from its own first matching request. The queue
    // handler is replaced for each case.
    model.With(0, [&](sim::ArmState& s) {
      s.faults = c.faults;
      s.faultSeen = 0;
      s.getOverride[kTrajectoryInfo] = QueueReport(c.queue);
    });
    // Clearing the log also resets the homing count that silentAfterSecondHoming relies on.
    model.ClearLog(0);
    double result[16];
    std::fill(result, result + 16, -99.0);
    testing::internal::CaptureStdout();
    const int rc = Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, result);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(model.Requests(0, kTrajectoryPush).size(), static_cast<std::size_t>(c.pushes));
    // The progress lines stop at the number of points pushed, followed by the stop message with
    // the case's code.
    EXPECT_EQ(out, Cautions() + Progress(c.pushes) + Stopped(c.rc));
    // ASSERT ends the loop at the first entry the failed run wrote.
    for (double v : result) ASSERT_EQ(v, -99.0);
    struct stat st;
    EXPECT_NE(stat(kFile, &st), 0);
  }
}

// An arm that answers but never empties its queue (stopped with points
// queued) ends the run after 120 s of polling at that pose, taken here from
// the recorded waits rather than the clock.
TEST_F(IdentificationRunTest, QueueThatNeverEmptiesEndsTheRunAtTheDeadline) {
  Connect(0);
  sim::InstallGravityArm(model, 0,
                         [](const std::vector<float>& a) { return Torques(Model::BentWrist, KnownParams(16), a); });
  model.With(0, [](sim::ArmState& s) {
    // The reported count is the number of points ever pushed, which never falls, so the queue is
    // never seen empty.
    s.getOverride[kTrajectoryInfo] = QueueReport([](sim::ArmState& st) -> uint32_t { return st.trajectoryPushed; });
  });
  double result[16];
  std::fill(result, result + 16, -99.0);
  testing::internal::CaptureStdout();
  const int rc = Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, result);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ERROR_COMM_TIMEOUT);
  // Only the first pose's progress is printed before the time-out.
  EXPECT_EQ(out, Cautions() + Progress(1) + Stopped(ERROR_COMM_TIMEOUT));
  for (double v : result) EXPECT_EQ(v, -99.0);

  // After the one point: a first read, then a read and 100 ms per pass.
  const auto log = model.Log(0);
  const auto push =
      std::find_if(log.begin(), log.end(), [](const sim::RequestRecord& r) { return r.command == kTrajectoryPush; });
  ASSERT_NE(push, log.end());
  // From the first push on: one read right after the send, then 1200 polls at 100 ms each, which
  // makes the 120 s deadline (1200 × 0.1 s).
  EXPECT_EQ(std::count_if(push, log.end(), [](const sim::RequestRecord& r) { return r.command == kTrajectoryInfo; }),
            1 + 1200);
  const std::vector<useconds_t> waits = RecordedWaits();
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 100000u), 1 + 1200);  // after the send, then the polls
  // No pose is reached, so no settle wait is taken.
  EXPECT_EQ(std::count(waits.begin(), waits.end(), 750000u), 0);
}

TEST_F(IdentificationRunTest, NullParameterArrayIsRefusedBeforeTheArmMoves) {
  Connect(0);
  testing::internal::CaptureStdout();
  // Both variants refuse a null array before printing anything or sending a request.
  EXPECT_EQ(Ethernet_RunGravityZEstimationSequence(DYRAV2_6DOF_SERVICE, nullptr), ERROR_INVALID_PARAM);
  EXPECT_EQ(Ethernet_RunGravityZEstimationSequence7DOF(SPHERICAL_7DOF_SERVICE, nullptr), ERROR_INVALID_PARAM);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(model.Log(0).empty());
}

}  // namespace
