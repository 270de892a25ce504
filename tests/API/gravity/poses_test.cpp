// The pose sets: the six-joint set as its rule builds it, the seven-joint
// set against the rows and bounds it must keep, and both against the rank
// the estimator needs.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <set>
#include <vector>

#include "GravityKernels.h"
#include "IdentificationPoses.h"

namespace {

// The table is built once in the constructor. Pose(k, alternative) returns joints 1 to 6 of pose
// k, with joint 5 taken from row 6 when alternative is set.
struct SixJointSet {
  float t[7][kIdentPoseCount];
  SixJointSet() { BuildSixJointPoses(t); }
  std::vector<float> Pose(int k, bool alternative) const {
    std::vector<float> p;
    for (int j = 0; j < 6; ++j) p.push_back(t[(j == 4 && alternative) ? 6 : j][k]);
    return p;
  }
};

TEST(SixJointPoses, BuiltByTheRule) {
  const SixJointSet s;
  const struct {
    int pose;
    std::vector<float> joints;  // joints 1 to 6, standard joint 5
  } rows[] = {
      {0, {270, 180, 90, 270, 90, 90}},       {1, {270, 203, 90, 270, 90, 90}},
      {3, {270, 226, 104.5f, 270, 90, 90}},   {9, {270, 226, 119, 459.5f, -172.5f, 90}},
      {18, {270, 280, 298, 928, -438, 180}},  {38, {270, 175, 141, 889, -608, 180}},
      {51, {270, 195, 85.5f, 389, -259, 90}}, {52, {270, 180, 90, 270, 90, 90}},
      {53, {330, 180, 90, 270, 90, 90}},      {107, {270, 180, 90, 270, 90, 90}},
      {161, {135, 265, 175, 208, 133, 90}},   {174, {135, 120, 190, 208, 133, 90}},
  };
  // Comparing float vectors exactly works because every table value is a multiple of 0.5, which
  // the loop at the end of this test checks.
  for (const auto& r : rows) EXPECT_EQ(s.Pose(r.pose, false), r.joints) << "pose " << r.pose;

  // The alternative joint 5, including the midpoints taken to whole degrees.
  const struct {
    int pose;
    float value;
  } alternative[] = {{0, 263},  {7, 236},  {15, 142}, {25, 100}, {37, 77},
                     {51, 165}, {52, 263}, {61, 236}, {145, 77}, {174, 80}};
  // Row 6 holds the alternative joint 5 and is checked on its own, apart from Pose.
  for (const auto& a : alternative) EXPECT_EQ(s.t[6][a.pose], a.value) << "pose " << a.pose;

  // Doubling must give a whole number. 104.5 gives 209, for example.
  for (int j = 0; j < 7; ++j)
    for (int k = 0; k < kIdentPoseCount; ++k)
      EXPECT_EQ(s.t[j][k] * 2, std::round(s.t[j][k] * 2)) << "joint " << j << " pose " << k;
}

// Collects every group of poses that share identical joint vectors, once with the standard joint 5
// and once with the alternative one.
TEST(SixJointPoses, RepeatsOnlyWhereTheSweepsReturnToBase) {
  const SixJointSet s;
  for (bool alternative : {false, true}) {
    std::set<std::set<int>> repeats;
    for (int a = 0; a < kIdentPoseCount; ++a) {
      // Each member of a group rebuilds the same set, and the outer std::set keeps it only once.
      // {0, 52, 107} is found three times and stored once.
      std::set<int> same{a};
      for (int b = 0; b < kIdentPoseCount; ++b)
        if (b != a && s.Pose(a, alternative) == s.Pose(b, alternative)) same.insert(b);
      if (same.size() > 1) repeats.insert(same);
    }
    // Only these three groups may repeat, and the alternative joint 5 must not add or break any
    // repeat.
    EXPECT_EQ(repeats, (std::set<std::set<int>>{{0, 52, 107}, {54, 106}, {108, 160}}));
    // No step may leave the arm where it was, so each pair of neighbouring poses must differ.
    for (int k = 1; k < kIdentPoseCount; ++k) EXPECT_NE(s.Pose(k, alternative), s.Pose(k - 1, alternative));
  }
}

// Seven-joint rows that are fixed; every other value is generated.
const float kFixedRows[][8] = {
    {0, 285.8f, 203.3f, 336.1f, 71.9f, 258.5f, 210.7f, 288.1f},
    {1, 285.2f, 236.0f, 336.0f, 109.2f, 257.9f, 205.5f, 288.1f},
    {2, 275.6f, 252.0f, 336.0f, 137.8f, 257.9f, 193.2f, 288.1f},
    {23, 749.0f, 263.4f, 652.6f, 113.9f, 665.4f, 80.2f, 291.4f},
    {33, 865.0f, 196.7f, 1018.8f, 31.0f, 389.8f, 213.9f, 291.4f},
    {50, 1065.0f, 259.3f, 453.6f, 106.0f, 247.9f, 260.5f, 291.4f},
    {74, 1198.3f, 233.4f, -305.8f, 88.7f, 562.6f, 167.7f, 135.7f},
    {76, 1202.3f, 289.8f, -170.6f, 111.4f, 562.6f, 132.1f, 135.7f},
    {122, 1580.4f, 149.6f, 735.8f, 312.3f, 1032.1f, 111.7f, 143.3f},
    {132, 1812.4f, 149.9f, 723.4f, 287.6f, 1137.4f, 152.9f, 132.5f},
    {135, 1831.4f, 149.9f, 705.2f, 287.5f, 1012.9f, 288.5f, 132.5f},
    {155, 1899.7f, 62.4f, 352.5f, 61.4f, 878.4f, 126.5f, 132.5f},
    {174, 2262.5f, 129.6f, 564.7f, 106.1f, 938.7f, 104.3f, 132.5f},
};

// Column 0 of each fixed row is the pose index, and columns 1 to 7 are joints 1 to 7.
TEST(SevenJointPoses, KeepTheFixedRowsAndJointSevenTable) {
  for (const auto& row : kFixedRows)
    for (int j = 0; j < 7; ++j)
      EXPECT_EQ(kSevenJointPoses[j][static_cast<int>(row[0])], row[j + 1]) << "pose " << row[0] << " joint " << j + 1;

  // Runs of constant joint-7 angle, with first and last both inclusive. Together they cover every
  // pose from 0 to 174 with no gap.
  const struct {
    int first, last;
    float angle;
  } joint7[] = {{0, 16, 288.1f},  {17, 17, 288.6f},  {18, 64, 291.4f},   {65, 65, 282.4f},  {66, 66, 188.1f},
                {67, 67, 178.6f}, {68, 70, 178.5f},  {71, 71, 161.7f},   {72, 91, 135.7f},  {92, 93, 135.3f},
                {94, 94, 138.3f}, {95, 126, 143.3f}, {127, 127, 143.1f}, {128, 174, 132.5f}};
  for (const auto& seg : joint7)
    for (int k = seg.first; k <= seg.last; ++k) EXPECT_EQ(kSevenJointPoses[6][k], seg.angle) << "pose " << k;
}

// For joints 1 to 6, every value must lie within [lo, hi], only the listed poses may reach each
// bound exactly, and the largest step between neighbouring poses must equal maxStep.
TEST(SevenJointPoses, StayWithinRangesAndLargestSteps) {
  const struct {
    float lo, hi, maxStep;
    std::set<int> atLo, atHi;  // the only poses that reach the bounds
  } joints[] = {
      {275.6f, 2262.5f, 83.0f, {2}, {174}},        {62.4f, 289.8f, 55.0f, {155}, {76}},
      {-305.8f, 1018.8f, 88.2f, {74}, {33}},       {31.0f, 312.3f, 98.7f, {33, 34}, {122}},
      {247.9f, 1137.4f, 113.6f, {50}, {132, 133}}, {80.2f, 288.5f, 93.1f, {23}, {135}},
  };
  for (int j = 0; j < 6; ++j) {
    SCOPED_TRACE("joint " + std::to_string(j + 1));
    const auto& b = joints[j];
    std::set<int> atLo, atHi;
    double largest = 0;
    for (int k = 0; k < kIdentPoseCount; ++k) {
      const float v = kSevenJointPoses[j][k];
      EXPECT_GE(v, b.lo);
      EXPECT_LE(v, b.hi);
      if (v == b.lo) atLo.insert(k);
      if (v == b.hi) atHi.insert(k);
      // Values such as 285.8f are not exact in binary, so one decimal is checked to within 1e-3
      // after scaling by 10.
      EXPECT_NEAR(v * 10, std::round(v * 10), 1e-3) << "pose " << k;  // one decimal
      // The step is taken in double, so the difference of two floats is not rounded again.
      if (k > 0) largest = std::max(largest, std::fabs(double(v) - kSevenJointPoses[j][k - 1]));
    }
    EXPECT_EQ(atLo, b.atLo);
    EXPECT_EQ(atHi, b.atHi);
    EXPECT_NEAR(largest, b.maxStep, 1e-3);
  }

  // A path with several joints moving at most steps, no pose visited twice.
  std::set<std::vector<float>> seen;
  // Counts steps in which three or more of the seven joints change. At least 150 such steps are
  // required.
  int severalMoving = 0;
  for (int k = 0; k < kIdentPoseCount; ++k) {
    std::vector<float> pose;
    int moving = 0;
    for (int j = 0; j < 7; ++j) {
      pose.push_back(kSevenJointPoses[j][k]);
      if (k > 0 && kSevenJointPoses[j][k] != kSevenJointPoses[j][k - 1]) ++moving;
    }
    // insert returns false as its second member when the same seven-angle vector has already been
    // seen.
    EXPECT_TRUE(seen.insert(pose).second) << "pose " << k << " repeats";
    if (k > 0) {
      EXPECT_GE(moving, 1) << "step to pose " << k;
      if (moving >= 3) ++severalMoving;
    }
  }
  EXPECT_GE(severalMoving, 150);
}

// H = sum Phi^T Phi over the seven-joint poses. A smallest eigenvalue above 30 means H is full
// rank, so all 19 parameters are fixed by the data.
TEST(SevenJointPoses, FixAllParameters) {
  Eigen::Matrix<double, 19, 19> H = Eigen::Matrix<double, 19, 19>::Zero();
  for (int k = 0; k < kIdentPoseCount; ++k) {
    double theta[7];
    for (int j = 0; j < 7; ++j) theta[j] = kSevenJointPoses[j][k];
    double A[7][19];
    GetPhiSpherical7DOF(theta, A);
    // The row-major Map reads the C array A[7][19] in place, matching its layout.
    Eigen::Map<Eigen::Matrix<double, 7, 19, Eigen::RowMajor>> phi(&A[0][0]);
    H += phi.transpose() * phi;
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 19, 19>> eig(H);
  EXPECT_GT(eig.eigenvalues()(0), 30.0);  // comparable to the six-joint sets' 27 to 28
}

}  // namespace
