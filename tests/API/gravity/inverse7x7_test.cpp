/*
 * Tests dsvd by its invariants rather than by particular signs or column order, then Inverse7x7
 * against Eigen's long-double inverse, then the MatMultiply, TransposeMatrix and PYTHAG helpers.
 * dsvd overwrites its input with U and fills w and v. It returns 1 on success and 0 when it
 * refuses the dimensions or does not converge. Inverse7x7 also leaves the orthogonal factor in its
 * input array, and the random test checks that factor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KernelTestSupport.h"
#include "MatrixKernels.h"

namespace {

using M7 = kt::MatL<7, 7>;
using MX = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;

// What a decomposition must satisfy whatever signs and order it picks:
// U diag(w) V^T rebuilds the input, U has orthonormal columns, V is
// orthogonal, and w >= 0.
void ExpectValidSvd(const MX& input, int m, int n, const std::string& label) {
  // Nine rows give room for tall inputs up to 9x7. Entries outside m x n stay zero.
  double a[9][7] = {};
  double w[7];
  double v[7][7] = {};
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) a[r][c] = static_cast<double>(input(r, c));

  // ASSERT returns from this helper only, so a failed case skips its own checks while the caller's
  // loop goes on with the next case.
  ASSERT_EQ(1, dsvd(a, m, n, w, v)) << label;

  // U is the thin m x n factor, because dsvd leaves only n columns in a.
  MX U(m, n), V(n, n), W = MX::Zero(n, n);
  for (int r = 0; r < m; ++r)
    for (int c = 0; c < n; ++c) U(r, c) = a[r][c];
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) V(r, c) = v[r][c];
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(w[i], 0.0) << label;
    W(i, i) = w[i];
  }
  // A scale of at least 1 turns the reconstruction check into an absolute one for the zero matrix
  // and for small inputs.
  const long double scale = std::max<long double>(input.cwiseAbs().maxCoeff(), 1.0L);
  EXPECT_LT((U * W * V.transpose() - input).cwiseAbs().maxCoeff() / scale, 1e-14L) << label;
  EXPECT_LT((U.transpose() * U - MX::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-14L) << label;
  EXPECT_LT((V.transpose() * V - MX::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-14L) << label;
}

TEST(Dsvd, DecompositionInvariantsHold) {
  std::mt19937_64 rng(71);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Entries are uniform in [-1, 1) and drawn from one shared generator, so each case's values
  // depend on the order of construction.
  auto random = [&](int m, int n) {
    MX x(m, n);
    for (int r = 0; r < m; ++r)
      for (int c = 0; c < n; ++c) x(r, c) = u(rng);
    return x;
  };
  const M7 spd = [&] {
    MX b = random(7, 7);
    return M7(b * b.transpose() + MX::Identity(7, 7));
  }();
  // The -3 entry must come out as singular value 3, with its sign carried by U or V, since every w
  // must be non-negative.
  M7 negDiag = M7::Identity();
  negDiag(2, 2) = -3.0;
  negDiag(5, 5) = 0.5;
  // Rank 5 and rank 1: the zero singular values go through the cancellation
  // step, which must leave U diag(w) V^T equal to the input.
  const MX rank5 = random(7, 5) * random(5, 7);
  // A 7x5 times a 5x7 product has rank at most 5, and this 7x1 times 1x7 product has rank 1.
  const MX rank1 = random(7, 1) * random(1, 7);
  MX zeroColumn = random(7, 7);
  zeroColumn.col(3).setZero();
  // Already bidiagonal with a zero in the middle of the diagonal: the
  // rotations that chase the superdiagonal out run over several columns.
  MX bidiagonal = MX::Zero(7, 7);
  // The diagonal is 1, 2, 0, 4, 5, 6, 7, and the superdiagonal runs 0.5, 0.75, ..., 1.75.
  for (int i = 0; i < 7; ++i) {
    bidiagonal(i, i) = i == 2 ? 0.0 : 1.0 + i;
    if (i < 6) bidiagonal(i, i + 1) = 0.5 + 0.25 * i;
  }

  struct Case {
    std::string name;
    MX a;
  };
  const std::vector<Case> cases = {
      {"random", random(7, 7)},
      {"symmetric positive definite", spd},
      {"identity", MX::Identity(7, 7)},
      {"diagonal with a negative entry", negDiag},
      {"rank 5", rank5},
      {"rank 1", rank1},
      {"zero column", zeroColumn},
      {"bidiagonal, zero diagonal entry", bidiagonal},
      {"zero", MX::Zero(7, 7)},
      {"tall 9x4", random(9, 4)},
      {"1x1 negative", MX::Constant(1, 1, -2.5)},
  };
  for (const Case& c : cases) ExpectValidSvd(c.a, static_cast<int>(c.a.rows()), static_cast<int>(c.a.cols()), c.name);
}

// A 7x4 times 4x7 product has rank 4, so three of its seven singular values must fall below 1e-13.
// With entries in [-1, 1), the other four lie far above that.
TEST(Dsvd, RankDeficientInputHasMatchingZeroSingularValues) {
  std::mt19937_64 rng(72);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MX l(7, 4), r(4, 7);
  for (auto* x : {&l, &r})
    for (int i = 0; i < x->rows(); ++i)
      for (int j = 0; j < x->cols(); ++j) (*x)(i, j) = u(rng);
  const MX a = l * r;
  double arr[7][7];
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) arr[i][j] = static_cast<double>(a(i, j));
  double w[7];
  double v[7][7] = {};
  dsvd(arr, 7, 7, w, v);
  int tiny = 0;
  for (double x : w) tiny += x < 1e-13 ? 1 : 0;
  EXPECT_EQ(3, tiny);
}

TEST(Dsvd, RefusesDimensionsOutsideItsStorage) {
  double a[8][7] = {};
  double w[8] = {};
  double v[7][7] = {};
  a[0][0] = 5.0;
  EXPECT_EQ(0, dsvd(a, 8, 8, w, v));  // n above the stride
  EXPECT_EQ(0, dsvd(a, 3, 4, w, v));  // fewer rows than columns
  // Empty dimensions are refused as well.
  EXPECT_EQ(0, dsvd(a, 0, 0, w, v));
  // None of the refused calls may write into a or w.
  EXPECT_EQ(5.0, a[0][0]);
  EXPECT_EQ(0.0, w[0]);
}

// A NaN makes every norm test fail; the search for a negligible
// superdiagonal element must still stop at the first row.
TEST(Dsvd, NaNInputStaysInsideTheArrays) {
  // This is the identity with one NaN on the superdiagonal at (2, 3).
  double a[7][7] = {};
  for (int i = 0; i < 7; ++i) a[i][i] = 1.0;
  a[2][3] = std::numeric_limits<double>::quiet_NaN();
  double w[7];
  double v[7][7] = {};
  EXPECT_EQ(0, dsvd(a, 7, 7, w, v));  // cannot converge
  bool anyNaN = false;
  // Whatever stopped the iteration, the NaN has to show up in at least one singular value.
  for (double x : w) anyNaN = anyNaN || std::isnan(x);
  EXPECT_TRUE(anyNaN);
}

// Seed 73 gives 200 matrices. Besides the error, the factor left in T must have orthonormal
// columns to within 1e-14.
TEST(Inverse7x7, RandomWellConditionedMatchesExactInverse) {
  std::mt19937_64 rng(73);
  for (int trial = 0; trial < 200; ++trial) {
    const M7 a = kt::WellConditioned<7>(rng);
    double T[7][7];
    double Tinv[7][7];
    kt::ToArray<7>(a, T);

    Inverse7x7(T, Tinv);

    EXPECT_LT(kt::RelError(kt::FromArray<7>(Tinv), M7(a.inverse())), 1e-13L) << "trial " << trial;
    // T now holds the orthogonal factor U.
    const M7 U = kt::FromArray<7>(T);
    EXPECT_LT((U.transpose() * U - M7::Identity()).cwiseAbs().maxCoeff(), 1e-14L);
  }
}

// The orthogonal factors keep the error linear in the condition number.
TEST(Inverse7x7, ErrorScalesWithCondition) {
  std::mt19937_64 rng(74);
  for (long double cond : {1e1L, 1e2L, 1e4L, 1e6L, 1e8L, 1e10L}) {
    for (int trial = 0; trial < 20; ++trial) {
      const M7 a = kt::WithCondition<7>(rng, cond);
      double T[7][7];
      double Tinv[7][7];
      kt::ToArray<7>(a, T);
      Inverse7x7(T, Tinv);
      const long double err = kt::RelError(kt::FromArray<7>(Tinv), M7(a.inverse()));
      // The bound is linear, so for cond 1e10 it allows 2e-5, while the 6x6 closed form is only
      // tested up to 1e6.
      EXPECT_LT(err, 2e-15L * cond) << "cond " << static_cast<double>(cond);
    }
  }
}

// 1 and -1/4 are exact in binary, so the diagonal entries are compared with EXPECT_EQ.
TEST(Inverse7x7, IdentityAndNegativeDiagonal) {
  double T[7][7] = {};
  for (int i = 0; i < 7; ++i) T[i][i] = 1.0;
  T[4][4] = -4.0;
  double Tinv[7][7];
  Inverse7x7(T, Tinv);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) EXPECT_EQ(r != c ? 0.0 : (r == 4 ? -0.25 : 1.0), Tinv[r][c]) << r << "," << c;
}

TEST(Inverse7x7, ZeroMatrixGivesNaNEverywhere) {
  double T[7][7] = {};
  double Tinv[7][7];
  Inverse7x7(T, Tinv);
  for (auto& row : Tinv)
    for (double x : row) EXPECT_TRUE(std::isnan(x));
}

// Row 6 becomes a copy of row 2. Rounding may keep the smallest singular value just above zero,
// hence the "huge" alternative.
TEST(Inverse7x7, SingularMatrixGivesNonFiniteOrHugeEntries) {
  std::mt19937_64 rng(75);
  double T[7][7];
  kt::ToArray<7>(kt::WellConditioned<7>(rng), T);
  std::memcpy(T[6], T[2], sizeof T[2]);
  double Tinv[7][7];
  Inverse7x7(T, Tinv);
  bool blownUp = false;
  for (auto& row : Tinv)
    for (double x : row) blownUp = blownUp || !std::isfinite(x) || std::fabs(x) > 1e12;
  EXPECT_TRUE(blownUp);
}

// The matrices are row-major. MatMultiply(t1, t2, out, 2, 3, 4) takes the rows of t1, the columns
// of t2 and their shared dimension. product[0] is {1,2,3,4} times column {1,0,-1,2}: 1 - 3 + 8 =
// 6.
TEST(MatrixHelpers, MultiplyAndTransposeUseTheirDimensions) {
  double t1[8] = {1, 2, 3, 4, 5, 6, 7, 8};                // 2 x 4
  double t2[12] = {1, 0, 2, 0, 1, 0, -1, 0, 1, 2, 3, 4};  // 4 x 3
  double product[6];
  MatMultiply(t1, t2, product, 2, 3, 4);
  const double wantProduct[6] = {6, 14, 21, 14, 30, 49};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wantProduct[i], product[i]) << i;

  double m[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
  double t[6];
  // The 2x3 matrix {1,2,3 / 4,5,6} becomes the 3x2 matrix {1,4 / 2,5 / 3,6}.
  TransposeMatrix(m, t, 2, 3);
  const double wantT[6] = {1, 4, 2, 5, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(wantT[i], t[i]) << i;
}

// Computed naively, 1e300 squared overflows to infinity and 3e-300 squared underflows to zero. The
// expected 1.414...e300 and 5e-300 need a scaled form.
TEST(MatrixHelpers, HypotenuseAvoidsOverflowAndUnderflow) {
  const struct {
    double a, b, want;
  } cases[] = {
      {3, 4, 5}, {-3, 4, 5}, {0, 0, 0}, {0, -2, 2}, {1e300, 1e300, 1.4142135623730951e300}, {3e-300, 4e-300, 5e-300},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(c.want, PYTHAG(c.a, c.b)) << c.a << ", " << c.b;
}

}  // namespace
