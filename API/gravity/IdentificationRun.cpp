// The identification runs, written once over the public motion operations;
// each command library compiles this file with its own spelling of them.
#include "IdentificationRun.h"

#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

#include "CommunicationLayer.h"
#include "Framing.h"
#include "GravityEstimator.h"
#include "IdentificationPoses.h"
#include "QueueWait.h"

ARMCTL_NS_BEGIN
namespace {

constexpr useconds_t kAfterSendUs = 100000;
constexpr useconds_t kPollUs = 100000;
constexpr useconds_t kSettleUs = 750000;

const char* const kParametersFile = "ParametersOptimal_Z.txt";

void LineEnd() { std::cout << std::endl; }

// Six significant digits, fixed or scientific as the exponent asks, trailing
// zeros dropped; whatever the application did to std::cout's flags or the
// global locale.
std::string FormatParameter(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

void PrintCautions() {
  std::cout << "C A U T I O N : The robot will execute a trajectory. The user must remain alert and turn off "
               "the robot if something wrong occurs. ";
  LineEnd();
  std::cout << "Please read the HTML documentation before using this function.";
  LineEnd();
  LineEnd();
  std::cout << "Once completed, you will find the parameters in the file ParametersOptimal_Z.txt located in "
               "the same folder as your application.";
  LineEnd();
}

TrajectoryPoint MakePoint(float speedParameter3) {
  TrajectoryPoint point{};  // every number zero, then the fixed fields
  point.Position.Type = ANGULAR_POSITION;
  point.Position.HandMode = HAND_NOMOVEMENT;
  point.LimitationsActive = 1;
  point.SynchroType = 0;
  point.Limitations.speedParameter1 = 10.0f;
  point.Limitations.speedParameter2 = 20.0f;
  point.Limitations.speedParameter3 = speedParameter3;
  return point;
}

float* ActuatorField(AngularInfo& a, int joint) {
  float* const fields[7] = {&a.Actuator1, &a.Actuator2, &a.Actuator3, &a.Actuator4,
                            &a.Actuator5, &a.Actuator6, &a.Actuator7};
  return fields[joint];
}

// Polls the trajectory queue until the arm reports it empty. Answers 1, the
// code of a read that failed (its count is not known, so neither is where
// the arm is), or 1022 when the arm still reports queued points at the
// deadline.
int WaitForMotion(TrajectoryFIFO& data) {
  QueueWait wait;
  int rc = ARMCTL_NAME(GetGlobalTrajectoryInfo)(data);
  while (rc == NO_ERROR_ORVANE && data.TrajectoryCount != 0) {
    if (wait.Passed()) return ERROR_COMM_TIMEOUT;
    rc = ARMCTL_NAME(GetGlobalTrajectoryInfo)(data);
    wait.Sleep(kPollUs);
  }
  return rc;
}

// MoveHome answers its homing request's result whatever its own queue reads
// gave; the run reads the queue once more to know the arm is home.
int Home(TrajectoryFIFO& data) {
  const int rc = ARMCTL_NAME(MoveHome)();
  if (rc != NO_ERROR_ORVANE) return rc;
  return WaitForMotion(data);
}

// One run over a pose set. Joints: 6 or 7; Estimator: GravityEstimator6/7.
template <int Joints, typename Estimator, typename Result, typename StepFn>
int Run(const float (&theta)[Joints][kIdentPoseCount], float speedParameter3, Estimator& estimator, StepFn step,
        Result* OptimalzParam) {
  constexpr int Params = sizeof(estimator.Params) / sizeof(estimator.Params[0]);

  // Ends the run on any operation that did not answer 1: a fit of values
  // the arm did not give is worse than none. Nothing is delivered, the
  // caller learns why.
  auto stop = [](int rc) {
    LineEnd();
    std::cout << "ERROR !!! -- Communication with the robot failed (" << rc << "), identification stopped.";
    LineEnd();
    return rc;
  };

  PrintCautions();
  TrajectoryFIFO data{};
  int rc = Home(data);
  if (rc != NO_ERROR_ORVANE) return stop(rc);

  TrajectoryPoint point = MakePoint(speedParameter3);
  AngularPosition commandeAngulaire{};
  AngularPosition TorqueFree{};
  double Ident_theta[Joints] = {};
  double Tau[Joints] = {};
  estimator.Reset();

  for (int k = 0; k < kIdentPoseCount; ++k) {
    const int progress = static_cast<int>(static_cast<float>(k) / 175.0f * 100.0f);
    // No line end between poses: flush, or a terminal shows nothing for minutes.
    std::cout << std::to_string(progress) << "% " << std::flush;

    for (int j = 0; j < Joints; ++j) *ActuatorField(point.Position.Actuators, j) = theta[j][k];
    point.Position.Fingers.Finger1 = 6500.0f;
    point.Position.Fingers.Finger2 = 6500.0f;
    point.Position.Fingers.Finger3 = 6500.0f;

    rc = ARMCTL_NAME(SendAdvanceTrajectory)(point);
    if (rc != NO_ERROR_ORVANE) return stop(rc);
    usleep(kAfterSendUs);
    rc = WaitForMotion(data);
    if (rc != NO_ERROR_ORVANE) return stop(rc);
    usleep(kSettleUs);

    // A read that fails leaves its record as it was, the previous pose's
    // values: they must not enter the fit.
    rc = ARMCTL_NAME(GetAngularCommand)(commandeAngulaire);
    if (rc != NO_ERROR_ORVANE) return stop(rc);
    for (int j = 0; j < Joints; ++j) Ident_theta[j] = *ActuatorField(commandeAngulaire.Actuators, j);
    rc = ARMCTL_NAME(GetAngularForce)(TorqueFree);
    if (rc != NO_ERROR_ORVANE) return stop(rc);
    for (int j = 0; j < Joints; ++j) Tau[j] = *ActuatorField(TorqueFree.Actuators, j);

    step(estimator, Ident_theta, Tau);
  }

  rc = Home(data);
  if (rc != NO_ERROR_ORVANE) return stop(rc);

  LineEnd();
  std::cout << "The parameters are: ";
  LineEnd();
  for (int i = 0; i < Params; ++i) {
    std::cout << "Param[" << std::to_string(i) << "] = " << FormatParameter(estimator.Params[i]);
    LineEnd();
    OptimalzParam[i] = static_cast<Result>(estimator.Params[i]);
  }
  LineEnd();

  std::ofstream file(kParametersFile, std::ios::out | std::ios::trunc);
  if (!file.fail()) {
    for (int i = 0; i < Params; ++i) file << FormatParameter(estimator.Params[i]) << std::endl;
    file.close();
  } else {
    LineEnd();
    std::cout << "ERROR !!! -- File creation (ParametersOptimal_Z.txt) failed.";
    LineEnd();
  }
  return NO_ERROR_ORVANE;
}

// The guard: the variant that does not fit the arm type does nothing and
// says so; nothing is sent before the library is initialised.
int RunSixJoint(ROBOT_TYPE type, double* OptimalzParam) {
  const int robotType = static_cast<int>(type);
  const bool initialised = m_APIIsInit;
  if (robotType == SPHERICAL_7DOF_SERVICE) {
    std::cout << "This is a 7 dof robot. Please use function RunGravityZEstimationSequence7DOF instead of "
                 "RunGravityZEstimationSequence";
    LineEnd();
    return ERROR_INVALID_PARAM;  // nothing ran: not a success
  }
  // Refused before the arm moves, not found after minutes of poses.
  if (OptimalzParam == nullptr) return ERROR_INVALID_PARAM;
  if (!initialised) return ERROR_NOT_INITIALIZED;

  const bool sphericalWrist = robotType == SPHERICAL_6DOF_SERVICE;
  static_assert(OPTIMAL_Z_PARAM_SIZE == kGravityParams6, "six-joint parameter count");
  float tables[7][kIdentPoseCount];
  BuildSixJointPoses(tables);
  float theta[6][kIdentPoseCount];
  for (int j = 0; j < 6; ++j) {
    const float* source = (j == 4 && sphericalWrist) ? tables[6] : tables[j];
    for (int k = 0; k < kIdentPoseCount; ++k) theta[j][k] = source[k];
  }
  GravityEstimator6 estimator;
  return Run<6>(
      theta, 10.0f, estimator,
      [sphericalWrist](GravityEstimator6& e, double* angles, double* torques) {
        e.Step(angles, torques, sphericalWrist);
      },
      OptimalzParam);
}

int RunSevenJoint(ROBOT_TYPE type, float* OptimalzParam) {
  const int robotType = static_cast<int>(type);
  const bool initialised = m_APIIsInit;
  if (robotType != SPHERICAL_7DOF_SERVICE) {
    std::cout << "This is not a 7 dof robot. Please use function RunGravityZEstimationSequence instead of "
                 "RunGravityZEstimationSequence7DOF";
    LineEnd();
    return ERROR_INVALID_PARAM;
  }
  if (OptimalzParam == nullptr) return ERROR_INVALID_PARAM;
  if (!initialised) return ERROR_NOT_INITIALIZED;

  static_assert(OPTIMAL_Z_PARAM_SIZE_7DOF == kGravityParams7, "seven-joint parameter count");
  GravityEstimator7 estimator;
  return Run<7>(
      kSevenJointPoses, 20.0f, estimator,
      [](GravityEstimator7& e, double* angles, double* torques) { e.Step(angles, torques); }, OptimalzParam);
}

}  // namespace
ARMCTL_NS_END

ARMCTL_FN(int, RunGravityZEstimationSequence)(ROBOT_TYPE type, double* OptimalzParam) {
  using namespace API_NS;
  return RunSixJoint(type, OptimalzParam);
}

ARMCTL_FN(int, RunGravityZEstimationSequence7DOF)(ROBOT_TYPE type, float* OptimalzParam) {
  using namespace API_NS;
  return RunSevenJoint(type, OptimalzParam);
}
