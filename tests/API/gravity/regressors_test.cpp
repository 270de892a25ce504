// The regressors against the gradients of their closed-form potentials:
// every gravity column k is dV_k/d(angle of joint j + 1) in row j.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "GravityKernels.h"

namespace {

constexpr double kPi = 3.141592653589793;
// 9.81 is also the scale of the reference values further down.
constexpr double g = 9.81;

// Potentials as functions of the radian angles t[2..7] (t[0], t[1] unused).
using Potentials = std::function<std::vector<double>(const double* t)>;

// alpha enters only through sw and cw, which tilt the frames of joints 4 and 5. The ten potentials
// match the 16 - 6 gravity columns of GetPhi.
std::vector<double> BentWristPotentials(const double* t) {
  const double alpha = kPi * 0.3333333334;
  const double sw = std::sin(alpha), cw = std::cos(alpha);
  const double s2 = std::sin(t[2]), c2 = std::cos(t[2]);
  const double s23 = std::sin(t[2] - t[3]), c23 = std::cos(t[2] - t[3]);
  const double s4 = std::sin(t[4]), c4 = std::cos(t[4]);
  const double s5 = std::sin(t[5]), c5 = std::cos(t[5]);
  const double s6 = std::sin(t[6]), c6 = std::cos(t[6]);
  // (x4, y4, z4) is a direction after joints 2 to 4, and (x5, y5) is its projection after joint 5.
  // Joint 6 then rotates that pair.
  const double x4 = c4 * s23, y4 = c23 * sw - s23 * s4 * cw, z4 = c23 * cw + s23 * s4 * sw;
  const double x5 = c5 * x4 + s5 * y4, y5 = (c5 * y4 - s5 * x4) * cw + z4 * sw;
  return {g * s2,
          -g * c2,
          g * s23,
          g * c23,
          g * x4,
          g * y4,
          g * x5,
          g * y5,
          g * (c6 * x5 + s6 * y5),
          g * (s6 * x5 - c6 * y5)};
}

// The ten potentials again match 16 - 6 columns. Joint 6 mixes x5 with y4 here, not with a rotated
// y5.
std::vector<double> SphericalPotentials(const double* t) {
  const double s2 = std::sin(t[2]), c2 = std::cos(t[2]);
  const double s23 = std::sin(t[2] - t[3]), c23 = std::cos(t[2] - t[3]);
  const double s4 = std::sin(t[4]), c4 = std::cos(t[4]);
  const double s5 = std::sin(t[5]), c5 = std::cos(t[5]);
  const double s6 = std::sin(t[6]), c6 = std::cos(t[6]);
  const double x4 = c4 * s23, y4 = s4 * s23;
  const double x5 = c5 * x4 + s5 * c23, y5 = s5 * x4 - c5 * c23;
  return {g * s2,
          -g * c2,
          g * s23,
          g * c23,
          g * x4,
          g * y4,
          g * x5,
          g * y5,
          g * (c6 * x5 + s6 * y4),
          g * (s6 * x5 - c6 * y4)};
}

std::vector<double> SevenJointPotentials(const double* t) {
  // X1 = Y1 = 0, Y0 = -1; Xk = X(k-1) ck + Y(k-2) sk, Yk = X(k-1) sk - Y(k-2) ck.
  double X[8] = {}, Y[8] = {};
  // For k = 2: X2 = X1 c2 + Y0 s2 = -s2 and Y2 = X1 s2 - Y0 c2 = c2, so V starts {-g s2, g c2}.
  // Six steps give the 12 = 19 - 7 gravity columns.
  Y[0] = -1.0;
  std::vector<double> V;
  for (int k = 2; k <= 7; ++k) {
    X[k] = X[k - 1] * std::cos(t[k]) + Y[k - 2] * std::sin(t[k]);
    Y[k] = X[k - 1] * std::sin(t[k]) - Y[k - 2] * std::cos(t[k]);
    V.push_back(g * X[k]);
    V.push_back(g * Y[k]);
  }
  return V;
}

// offsets are degrees added to joint j before the conversion to radians. fill adapts each
// regressor to a flat row-major buffer of joints x params doubles.
struct Model {
  const char* name;
  int joints, params;
  double offsets[8];  // degrees, per joint 1..7 (index 1..7)
  void (*fill)(double* theta, double* A);
  Potentials potentials;
  int gradientRows;  // rows that are derivatives; later rows have no gravity terms
};

// The entries are GetPhi (bent wrist), GetPhiSpherical (spherical wrist) and GetPhiSpherical7DOF
// (seven joints). For the seven-joint model, gradientRows is 6, so its row 6 must hold zeros in
// every gravity column.
const Model kModels[] = {
    {"GetPhi",
     6,
     16,
     {0, 0, -90, 90, 360, 180, 90, 0},
     [](double* th, double* A) { GetPhi(th, reinterpret_cast<double(*)[16]>(A)); },
     BentWristPotentials,
     6},
    {"GetPhiSpherical",
     6,
     16,
     {0, 0, 90, 90, 0, 0, -90, 0},
     [](double* th, double* A) { GetPhiSpherical(th, reinterpret_cast<double(*)[16]>(A)); },
     SphericalPotentials,
     6},
    {"GetPhiSpherical7DOF",
     7,
     19,
     {0, -180, 0, 0, 0, 0, 0, -90},
     [](double* th, double* A) { GetPhiSpherical7DOF(th, reinterpret_cast<double(*)[19]>(A)); },
     SevenJointPotentials,
     6},
};

// Each gravity column is checked against a central difference with h = 1e-6. Truncation is about
// h^2 and rounding about 1e-16 / 1e-6, both well inside 1e-7. Angles span two turns each way, so
// wrap-around is exercised.
TEST(Regressors, GravityColumnsAreGradientsOfThePotentials) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> angle(-720.0, 720.0);
  for (const Model& m : kModels) {
    SCOPED_TRACE(m.name);
    // The first params - joints columns are gravity terms, and the rest must form an identity
    // block. For GetPhi, that puts the 1 of row 2 in column 12.
    const int gravity = m.params - m.joints;
    for (int trial = 0; trial < 200; ++trial) {
      double theta[7];
      for (double& a : theta) a = angle(rng);
      // Prefilled with NaN: every entry, the constant ones included, is written.
      std::vector<double> A(m.joints * m.params, std::numeric_limits<double>::quiet_NaN());
      m.fill(theta, A.data());

      double t[8] = {};
      // For GetPhi, joint 3 at 0 degrees gives t[3] = (0 - 90) * pi / 180 = -pi/2. t[0] and the
      // slots beyond the arm's joints stay 0.
      for (int j = 1; j <= m.joints; ++j) t[j] = (theta[j - 1] + m.offsets[j]) * kPi / 180.0;
      for (int row = 0; row < m.joints; ++row) {
        std::vector<double> derivative(gravity, 0.0);
        if (row < m.gradientRows) {
          const double h = 1e-6;
          double up[8], down[8];
          std::copy(t, t + 8, up);
          std::copy(t, t + 8, down);
          // Row r of the regressor is the derivative with respect to joint r + 1, so only that
          // angle is moved.
          up[row + 1] += h;
          down[row + 1] -= h;
          const auto vu = m.potentials(up), vd = m.potentials(down);
          for (int k = 0; k < gravity; ++k) derivative[k] = (vu[k] - vd[k]) / (2 * h);
        }
        for (int k = 0; k < gravity; ++k)
          ASSERT_NEAR(A[row * m.params + k], derivative[k], 1e-7) << "row " << row << " column " << k;
        // The trailing block is compared exactly: 1 where the column offset equals the row and 0
        // elsewhere.
        for (int k = gravity; k < m.params; ++k)
          ASSERT_EQ(A[row * m.params + k], k - gravity == row ? 1.0 : 0.0) << "row " << row << " column " << k;
      }
    }
  }
}

// Values that pin the angle conversion (offsets, order of operations, the
// wrist angle) independently of the potentials above.
TEST(Regressors, ReferenceValues) {
  // The zero pose pins the offsets. The gravity columns of GetPhi are all functions of angle sums,
  // and the cosine of a converted right angle is not exactly 0.
  double zero[6] = {0, 0, 0, 0, 0, 0};
  double A[6][16];
  GetPhi(zero, A);
  EXPECT_EQ(A[1][0], 6.006892549817768e-16);  // cos of a right angle that is not exact
  EXPECT_DOUBLE_EQ(A[1][1], -9.81);
  EXPECT_DOUBLE_EQ(A[1][9], 9.81);
  EXPECT_DOUBLE_EQ(A[4][6], 8.495709212152644);  // 9.81 sin(alpha)
  EXPECT_DOUBLE_EQ(A[4][9], 8.495709212152644);
  double turned[6] = {0, 180, 180, 0, 0, 0};  // joints 2 and 3 together: only row 1, columns 0-1 change
  double B[6][16];
  GetPhi(turned, B);
  EXPECT_DOUBLE_EQ(B[1][1], 9.81);
  for (int r = 0; r < 6; ++r)
    for (int c = (r == 1 ? 2 : 0); c < 16; ++c) EXPECT_NEAR(B[r][c], A[r][c], 1e-13) << r << "," << c;

  GetPhiSpherical(zero, A);
  EXPECT_EQ(A[1][0], 6.006892549817768e-16);
  EXPECT_DOUBLE_EQ(A[1][6], 9.81);
  EXPECT_DOUBLE_EQ(A[1][9], -9.81);
  EXPECT_DOUBLE_EQ(A[4][9], -9.81);

  // The reference values have ten significant digits, so 5e-9 covers their rounding.
  double pose7[7] = {0, 10, 20, 30, 40, 50, 50};
  double C[7][19];
  GetPhiSpherical7DOF(pose7, C);
  const struct {
    int r, c;
    double v;
  } expected[] = {{1, 0, -9.660964057}, {1, 10, -4.157366291}, {1, 11, 7.495958710}, {2, 2, 0.5826274230},
                  {3, 4, 9.167018143},  {4, 7, 2.263894576},   {5, 8, -7.626689539}, {5, 11, 4.902341539}};
  for (const auto& e : expected) EXPECT_NEAR(C[e.r][e.c], e.v, 5e-9) << e.r << "," << e.c;
}

TEST(Regressors, NonFiniteAngleSpoilsOnlyTheEntriesThatUseIt) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With GetPhi, a NaN in joint 1 must reach no entry at all, not even row 0. A NaN in joint 6 may
  // reach only columns 8 and 9 of rows 1 to 5.
  double theta[6] = {nan, 10, 20, 30, 40, nan};  // joint 1 enters nothing; joint 6 only columns 8-9
  double A[6][16];
  GetPhi(theta, A);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 16; ++c) EXPECT_EQ(std::isnan(A[r][c]), r >= 1 && (c == 8 || c == 9)) << r << "," << c;

  // Row 0, row 6 and every other column must stay finite even though joints 1 and 7 are NaN.
  double theta7[7] = {nan, 10, 20, 30, 40, 50, nan};  // joint 7: only columns 10-11 of rows 1-5
  double C[7][19];
  GetPhiSpherical7DOF(theta7, C);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 19; ++c)
      EXPECT_EQ(std::isnan(C[r][c]), r >= 1 && r <= 5 && (c == 10 || c == 11)) << r << "," << c;
}

}  // namespace
