/*
 * Tests Inverse6x6 five ways: against Eigen's long-double inverse on random well-conditioned
 * matrices, on matrices of rising condition number, on structured matrices with exact inverses, in
 * place, and on zero and singular input. The kt helpers turn long-double matrices into
 * double[6][6] arrays and back and measure relative error. Each test seeds its own mt19937_64, so
 * every matrix repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "KernelTestSupport.h"
#include "MatrixKernels.h"

namespace {

using M6 = kt::MatL<6, 6>;

// This runs 200 random matrices from seed 61, checks that the input is left untouched, and
// requires a relative error below 1e-13.
TEST(Inverse6x6, RandomWellConditionedMatchesExactInverse) {
  std::mt19937_64 rng(61);
  for (int trial = 0; trial < 200; ++trial) {
    const M6 a = kt::WellConditioned<6>(rng);
    double T[6][6];
    double Tinv[6][6];
    kt::ToArray<6>(a, T);
    double before[6][6];
    // The snapshot taken before the call lets memcmp show that Inverse6x6 writes nothing into its
    // input array.
    std::memcpy(before, T, sizeof T);

    Inverse6x6(T, Tinv);

    EXPECT_EQ(0, std::memcmp(before, T, sizeof T)) << "input changed, trial " << trial;
    // The reference is Eigen's inverse of the same matrix in long double.
    EXPECT_LT(kt::RelError(kt::FromArray<6>(Tinv), M6(a.inverse())), 1e-13L) << "trial " << trial;
  }
}

// The cofactor sums cancel like the determinant itself, so the error of the
// closed form grows with the square of the condition number (an LU inverse's
// grows linearly); the bound follows that growth with about tenfold margin.
TEST(Inverse6x6, ErrorScalesWithCondition) {
  std::mt19937_64 rng(62);
  for (long double cond : {1e1L, 1e2L, 1e4L, 1e6L}) {
    for (int trial = 0; trial < 20; ++trial) {
      const M6 a = kt::WithCondition<6>(rng, cond);
      double T[6][6];
      double Tinv[6][6];
      kt::ToArray<6>(a, T);
      Inverse6x6(T, Tinv);
      const long double err = kt::RelError(kt::FromArray<6>(Tinv), M6(a.inverse()));
      // For cond 10, the bound is 1e-14 + 2e-14 = 3e-14. For cond 1e6, it is 1e-9 + 2e-4, so the
      // quadratic term dominates.
      EXPECT_LT(err, 1e-15L * cond + 2e-16L * cond * cond) << "cond " << static_cast<double>(cond);
    }
  }
}

// These are compared with EXPECT_EQ, so the inverse must match to the last bit and not just within
// a tolerance.
TEST(Inverse6x6, StructuredMatricesInvertExactly) {
  struct Case {
    const char* name;
    double t[6][6];
    double want[6][6];
  };
  const Case cases[] = {
      {"identity",
       {{1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 1}},
       {{1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 1}}},
      // Powers of two: every product and the reciprocal are exact.
      {"diagonal",
       {{2, 0, 0, 0, 0, 0},
        {0, -4, 0, 0, 0, 0},
        {0, 0, 0.5, 0, 0, 0},
        {0, 0, 0, 8, 0, 0},
        {0, 0, 0, 0, 0.25, 0},
        {0, 0, 0, 0, 0, -1}},
       {{0.5, 0, 0, 0, 0, 0},
        {0, -0.25, 0, 0, 0, 0},
        {0, 0, 2, 0, 0, 0},
        {0, 0, 0, 0.125, 0, 0},
        {0, 0, 0, 0, 4, 0},
        {0, 0, 0, 0, 0, -1}}},
      // Zero diagonal, not symmetric: the inverse is the transpose.
      {"cyclic permutation",
       {{0, 1, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0},
        {0, 0, 0, 0, 0, 1},
        {1, 0, 0, 0, 0, 0}},
       {{0, 0, 0, 0, 0, 1},
        {1, 0, 0, 0, 0, 0},
        {0, 1, 0, 0, 0, 0},
        {0, 0, 1, 0, 0, 0},
        {0, 0, 0, 1, 0, 0},
        {0, 0, 0, 0, 1, 0}}},
      // Unit upper triangular with integer inverse.
      {"shear",
       {{1, 2, 0, 0, 0, 0},
        {0, 1, 2, 0, 0, 0},
        {0, 0, 1, 2, 0, 0},
        {0, 0, 0, 1, 2, 0},
        {0, 0, 0, 0, 1, 2},
        {0, 0, 0, 0, 0, 1}},
       {{1, -2, 4, -8, 16, -32},
        {0, 1, -2, 4, -8, 16},
        {0, 0, 1, -2, 4, -8},
        {0, 0, 0, 1, -2, 4},
        {0, 0, 0, 0, 1, -2},
        {0, 0, 0, 0, 0, 1}}},
  };
  for (const Case& c : cases) {
    double T[6][6];
    double Tinv[6][6];
    std::memcpy(T, c.t, sizeof T);
    Inverse6x6(T, Tinv);
    for (int r = 0; r < 6; ++r)
      for (int k = 0; k < 6; ++k) EXPECT_EQ(c.want[r][k], Tinv[r][k]) << c.name << " [" << r << "][" << k << "]";
  }
}

// With T as both input and output, the result must match the separate output bit for bit. So no
// entry of T may be overwritten while later results still depend on it.
TEST(Inverse6x6, InPlaceGivesTheSameBits) {
  std::mt19937_64 rng(63);
  const M6 a = kt::WellConditioned<6>(rng);
  double T[6][6];
  double separate[6][6];
  kt::ToArray<6>(a, T);
  Inverse6x6(T, separate);

  Inverse6x6(T, T);

  EXPECT_EQ(0, std::memcmp(separate, T, sizeof T));
}

// Every cofactor and the determinant of the zero matrix are zero, so each entry is expected to
// come out as 0/0, that is NaN.
TEST(Inverse6x6, ZeroMatrixGivesNaNEverywhere) {
  double T[6][6] = {};
  double Tinv[6][6];
  Inverse6x6(T, Tinv);
  for (auto& row : Tinv)
    for (double x : row) EXPECT_TRUE(std::isnan(x));
}

// Rounding can leave a tiny nonzero determinant, so the singular cases accept either a non-finite
// entry or one above 1e12.
TEST(Inverse6x6, SingularMatricesGiveNonFiniteOrHugeEntries) {
  std::mt19937_64 rng(64);
  for (int variant = 0; variant < 2; ++variant) {
    double T[6][6];
    kt::ToArray<6>(kt::WellConditioned<6>(rng), T);
    if (variant == 0) {
      for (double& x : T[3]) x = 0.0;  // a zero row
    } else {
      // Row 4 becomes a copy of row 1, which makes the rows linearly dependent.
      std::memcpy(T[4], T[1], sizeof T[1]);  // two equal rows
    }
    double Tinv[6][6];
    Inverse6x6(T, Tinv);
    bool blownUp = false;
    for (auto& row : Tinv)
      for (double x : row) blownUp = blownUp || !std::isfinite(x) || std::fabs(x) > 1e12;
    EXPECT_TRUE(blownUp) << "variant " << variant;
  }
}

}  // namespace
