// The 175 target poses of the identification runs, in degrees. Angles are
// absolute joint positions and are sent as they stand (values beyond one
// turn included).
#pragma once

constexpr int kIdentPoseCount = 175;

// Six-joint set: a sweep of 27 waypoints run at three angles of joint 1 with
// a midpoint between successive waypoints (poses 0 to 160), then 14 final
// poses. Index 0..5 = joints 1..6, index 6 = the alternative joint-5 table
// used by the spherical-wrist arm.
constexpr int kSixJointSweepRows = 27;
constexpr int kSixJointFinalRows = 14;
extern const float kSixJointSweep[kSixJointSweepRows][6];
extern const float kSixJointFinalPoses[kSixJointFinalRows][7];
void BuildSixJointPoses(float tables[7][kIdentPoseCount]);

// Seven-joint set: one table per joint, joint 1 first.
extern const float kSevenJointPoses[7][kIdentPoseCount];
