#include "IdentificationPoses.h"

namespace {

constexpr int kWaypoints = 81;  // three sweeps of 27 waypoints
constexpr float kJoint1PerSweep[3] = {270.0f, 390.0f, 150.0f};

// Midpoints of the alternative joint 5 that are not whole degrees are taken
// to a neighbouring whole degree instead: {pose mod 54, value}.
constexpr struct {
  int poseInSweep;
  float value;
} kAlternativeMidpoints[] = {{7, 236.0f}, {15, 142.0f}, {25, 100.0f}, {37, 77.0f}};

}  // namespace

void BuildSixJointPoses(float tables[7][kIdentPoseCount]) {
  for (int m = 0; m < kWaypoints; ++m) {
    const int pose = 2 * m;
    const float* row = kSixJointSweep[m % kSixJointSweepRows];
    tables[0][pose] = kJoint1PerSweep[m / kSixJointSweepRows];
    for (int j = 1; j < 7; ++j) tables[j][pose] = row[j - 1];
  }
  // Each leg between two waypoints in two equal steps (halves are exact).
  for (int pose = 1; pose < 2 * kWaypoints - 1; pose += 2)
    for (int j = 0; j < 7; ++j) tables[j][pose] = (tables[j][pose - 1] + tables[j][pose + 1]) / 2.0f;
  for (int pose = 1; pose < 2 * kWaypoints - 1; pose += 2)
    for (const auto& fix : kAlternativeMidpoints)
      if (pose % 54 == fix.poseInSweep) tables[6][pose] = fix.value;

  for (int r = 0; r < kSixJointFinalRows; ++r)
    for (int j = 0; j < 7; ++j) tables[j][2 * kWaypoints - 1 + r] = kSixJointFinalPoses[r][j];
}
