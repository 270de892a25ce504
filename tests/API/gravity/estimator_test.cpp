// The recursive estimator over whole pose sets against the batch solution
// it must reproduce: P_N = (I/1000 + sum Phi^T Phi)^-1, Params_N = P_N sum
// Phi^T Tau, computed here in long double.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "GravityEstimator.h"
#include "IdentificationPoses.h"

namespace {

using LMat = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
using LVec = Eigen::Matrix<long double, Eigen::Dynamic, 1>;

// The arm picks both the pose table and the regressor: BentWrist uses GetPhi, SphericalWrist uses
// GetPhiSpherical, and SevenJoint uses GetPhiSpherical7DOF.
enum class Arm { BentWrist, SphericalWrist, SevenJoint };

struct PoseSet {
  // joints is the row count of each pose's regressor and params its column count, so the estimate
  // has params entries and the covariance params x params.
  int joints, params;
  std::vector<std::vector<double>> angles;  // per pose
};

// The tables are joint-major (table[joint][pose]); this turns them into one pose-major vector per
// pose. The seven-joint set reads kSevenJointPoses directly, while both six-joint arms share
// BuildSixJointPoses.
PoseSet Poses(Arm arm) {
  PoseSet set;
  if (arm == Arm::SevenJoint) {
    set = {7, 19, {}};
    for (int k = 0; k < kIdentPoseCount; ++k) {
      std::vector<double> a(7);
      for (int j = 0; j < 7; ++j) a[j] = kSevenJointPoses[j][k];
      set.angles.push_back(a);
    }
    return set;
  }
  // BuildSixJointPoses fills seven rows: rows 0 to 5 are joints 1 to 6, and row 6 is an
  // alternative angle for joint 5.
  float tables[7][kIdentPoseCount];
  BuildSixJointPoses(tables);
  set = {6, 16, {}};
  for (int k = 0; k < kIdentPoseCount; ++k) {
    std::vector<double> a(6);
    // For the spherical wrist, joint index 4 is read from row 6 and every other joint from its own
    // row. Pose k is then {t[0][k], t[1][k], t[2][k], t[3][k], t[6][k], t[5][k]}.
    for (int j = 0; j < 6; ++j) a[j] = tables[(j == 4 && arm == Arm::SphericalWrist) ? 6 : j][k];
    set.angles.push_back(a);
  }
  return set;
}

// Widens one pose's double regressor to long double, so the batch sums below build up in extended
// precision.
LMat Regressor(Arm arm, std::vector<double> angles) {
  if (arm == Arm::SevenJoint) {
    double A[7][19];
    GetPhiSpherical7DOF(angles.data(), A);
    LMat m(7, 19);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 19; ++c) m(r, c) = A[r][c];
    return m;
  }
  // Both six-joint regressors have the same signature, so the conditional below picks the function
  // and calls it once.
  double A[6][16];
  (arm == Arm::SphericalWrist ? GetPhiSpherical : GetPhi)(angles.data(), A);
  LMat m(6, 16);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 16; ++c) m(r, c) = A[r][c];
  return m;
}

// Holds what the estimator ends with after the last pose: the parameter vector and P flattened
// row-major, read as covariance[i * p + j].
struct Fit {
  std::vector<double> params;
  std::vector<double> covariance;  // row-major p x p
};

// Calls Reset once, then one Step per pose in table order, with the torque narrowed to double. The
// final Params and P are copied out. Only the six-joint Step takes the spherical-wrist flag.
Fit RunEstimator(Arm arm, const PoseSet& set, const std::vector<LVec>& torques) {
  Fit fit;
  if (arm == Arm::SevenJoint) {
    GravityEstimator7 e;
    e.Reset();
    for (int k = 0; k < kIdentPoseCount; ++k) {
      double theta[7], tau[7];
      for (int j = 0; j < 7; ++j) theta[j] = set.angles[k][j], tau[j] = static_cast<double>(torques[k](j));
      e.Step(theta, tau);
    }
    fit.params.assign(e.Params, e.Params + 19);
    // P is a built-in 2-D array, so its rows are contiguous and one copy from &P[0][0] gives the
    // row-major layout.
    fit.covariance.assign(&e.P[0][0], &e.P[0][0] + 19 * 19);
    return fit;
  }
  GravityEstimator6 e;
  e.Reset();
  for (int k = 0; k < kIdentPoseCount; ++k) {
    double theta[6], tau[6];
    for (int j = 0; j < 6; ++j) theta[j] = set.angles[k][j], tau[j] = static_cast<double>(torques[k](j));
    e.Step(theta, tau, arm == Arm::SphericalWrist);
  }
  fit.params.assign(e.Params, e.Params + 16);
  fit.covariance.assign(&e.P[0][0], &e.P[0][0] + 16 * 16);
  return fit;
}

// Divides the largest absolute error by the largest reference magnitude, so one tolerance fits
// every parameter. For want {2, -10} and got {2.1, -10}, this gives 0.1 / 10 = 0.01.
long double MaxRelDiff(const std::vector<double>& got, const LVec& want) {
  long double diff = 0, scale = 0;
  for (int i = 0; i < want.size(); ++i) {
    diff = std::max(diff, std::fabs(static_cast<long double>(got[i]) - want(i)));
    scale = std::max(scale, std::fabs(want(i)));
  }
  return diff / scale;
}

struct Case {
  Arm arm;
  const char* name;
  double paramTolerance;      // relative to the largest parameter
  double smallestEigenvalue;  // of sum Phi^T Phi; 0: not checked here
};

// The seven-joint step inverts through a decomposition accurate to about
// 1e-7, which shows in the estimate; the six-joint inverse is closed-form.
const Case kCases[] = {
    {Arm::BentWrist, "bent wrist", 1e-9, 28.0},
    {Arm::SphericalWrist, "spherical wrist", 1e-9, 27.3},
    {Arm::SevenJoint, "seven joints", 1e-6, 0.0},
};

// For each arm, this draws true parameters and builds float torques with and without noise. It
// sums H = sum Phi^T Phi and b = sum Phi^T tau in long double, then holds the estimator's Params
// and P against the batch solution.
TEST(Estimator, MatchesRegularisedLeastSquaresOverThePoseSets) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const PoseSet set = Poses(c.arm);
    // Fixed seeds make the true parameters and the noise repeat from run to run. H depends only on
    // the poses.
    std::mt19937 rng(42);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::uniform_real_distribution<double> value(-3.0, 3.0);

    LVec truth(set.params);
    for (int i = 0; i < set.params; ++i) truth(i) = value(rng);
    LMat H = LMat::Zero(set.params, set.params);
    LVec b = LVec::Zero(set.params), bExact = LVec::Zero(set.params);
    std::vector<LVec> noisy, exact;
    for (const auto& angles : set.angles) {
      const LMat phi = Regressor(c.arm, angles);
      LVec tau = phi * truth;
      // Torques as the arm reports them: floats.
      for (int j = 0; j < set.joints; ++j) tau(j) = static_cast<float>(tau(j));
      LVec tauNoisy = tau;
      // The noise (standard deviation 0.3) is added to the already rounded torque and rounded
      // again, so noisy torques are floats too.
      for (int j = 0; j < set.joints; ++j) tauNoisy(j) = static_cast<float>(tau(j) + noise(rng));
      H += phi.transpose() * phi;
      b += phi.transpose() * tauNoisy;
      bExact += phi.transpose() * tau;
      noisy.push_back(tauNoisy);
      exact.push_back(tau);
    }
    // Only the six-joint cases are checked here, because the seven-joint case sets 0.
    if (c.smallestEigenvalue > 0) {
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(H.cast<double>());
      EXPECT_NEAR(eig.eigenvalues()(0), c.smallestEigenvalue, 0.05);
    }
    // I/1000 is the prior information, so covariance is P_N and covariance * b is the batch
    // estimate.
    const LMat info = LMat::Identity(set.params, set.params) / 1000.0L + H;
    const LMat covariance = info.inverse();

    const Fit fit = RunEstimator(c.arm, set, noisy);
    EXPECT_LT(MaxRelDiff(fit.params, covariance * b), c.paramTolerance);
    long double covDiff = 0, covScale = 0;
    for (int i = 0; i < set.params; ++i)
      for (int j = 0; j < set.params; ++j) {
        covDiff = std::max(covDiff, std::fabs(fit.covariance[i * set.params + j] - covariance(i, j)));
        covScale = std::max(covScale, std::fabs(covariance(i, j)));
      }
    // The seven-joint covariance gets the looser 1e-2 bound, as against 1e-7 for the six-joint
    // arms.
    EXPECT_LT(covDiff / covScale, c.arm == Arm::SevenJoint ? 1e-2 : 1e-7);

    // Noiseless torques: the known parameters come back, up to the weak
    // pull towards zero of the prior.
    const Fit clean = RunEstimator(c.arm, set, exact);
    // Noiseless torques are held against the drawn truth itself. The 1e-4 bound must absorb both
    // the prior and the float rounding of tau.
    EXPECT_LT(MaxRelDiff(clean.params, truth), 1e-4);
  }
}

// Every pose gets torques 1 to 6, except that joint 3 of pose 40 is NaN.
TEST(Estimator, NanTorqueSpoilsTheEstimateButNotTheCovariance) {
  const PoseSet set = Poses(Arm::BentWrist);
  GravityEstimator6 e;
  e.Reset();
  for (int k = 0; k < kIdentPoseCount; ++k) {
    double theta[6], tau[6] = {1, 2, 3, 4, 5, 6};
    for (int j = 0; j < 6; ++j) theta[j] = set.angles[k][j];
    if (k == 40) tau[2] = std::numeric_limits<double>::quiet_NaN();
    e.Step(theta, tau, false);
  }
  // One NaN torque is enough to leave every parameter NaN once all the later steps have run.
  for (double p : e.Params) EXPECT_TRUE(std::isnan(p));
  // P must stay finite, which holds only if the covariance update reads the angles and not the
  // torques.
  for (const auto& row : e.P)
    for (double v : row) EXPECT_TRUE(std::isfinite(v));
}

}  // namespace
