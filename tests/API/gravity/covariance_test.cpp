#include <armctl/CatalogueIdentification.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "KernelTestSupport.h"

namespace {

// The two covariance updates share one test body: N joints, Q parameters.
struct SixJoint {
  static constexpr int N = 6, Q = 16;
  static void Update(double (*out)[Q], double (*phi)[Q], double (*p)[Q], double (*im)[N]) { GetP(out, phi, p, im); }
};
struct SevenJoint {
  static constexpr int N = 7, Q = 19;
  static void Update(double (*out)[Q], double (*phi)[Q], double (*p)[Q], double (*im)[N]) { GetP7DOF(out, phi, p, im); }
};

template <typename K>
class CovarianceUpdate : public ::testing::Test {
 protected:
  static constexpr int kN = K::N, kQ = K::Q;
  double phi[kN][kQ];
  double P[kQ][kQ];
  double IM[kN][kN];
  double out[kQ][kQ];

  template <typename Gen>
  void Fill(Gen gen) {
    for (auto& row : phi)
      for (double& x : row) x = gen();
    for (auto& row : P)
      for (double& x : row) x = gen();
    for (auto& row : IM)
      for (double& x : row) x = gen();
  }

  // P - P phi^T IM phi P in long double, every matrix as stored.
  kt::MatL<kQ, kQ> Reference() const {
    kt::MatL<kN, kQ> f;
    kt::MatL<kQ, kQ> p;
    kt::MatL<kN, kN> im;
    for (int r = 0; r < kN; ++r)
      for (int c = 0; c < kQ; ++c) f(r, c) = phi[r][c];
    for (int r = 0; r < kQ; ++r)
      for (int c = 0; c < kQ; ++c) p(r, c) = P[r][c];
    for (int r = 0; r < kN; ++r)
      for (int c = 0; c < kN; ++c) im(r, c) = IM[r][c];
    return p - p * f.transpose() * im * f * p;
  }

  kt::MatL<kQ, kQ> Result() const {
    kt::MatL<kQ, kQ> m;
    for (int r = 0; r < kQ; ++r)
      for (int c = 0; c < kQ; ++c) m(r, c) = out[r][c];
    return m;
  }

  void Run() {
    for (auto& row : out)
      for (double& x : row) x = std::numeric_limits<double>::quiet_NaN();
    K::Update(out, phi, P, IM);
  }
};

using Sizes = ::testing::Types<SixJoint, SevenJoint>;
TYPED_TEST_SUITE(CovarianceUpdate, Sizes);

// Small integers keep every product and partial sum exact, so any order of
// summation must give the exact value; a wrong orientation of P or IM (both
// are non-symmetric here) cannot.
TYPED_TEST(CovarianceUpdate, SmallIntegersGiveTheExactValue) {
  std::mt19937_64 rng(81);
  std::uniform_int_distribution<int> d(-3, 3);
  for (int trial = 0; trial < 20; ++trial) {
    this->Fill([&] { return static_cast<double>(d(rng)); });
    this->Run();
    const auto want = this->Reference();
    for (int r = 0; r < TestFixture::kQ; ++r)
      for (int c = 0; c < TestFixture::kQ; ++c)
        ASSERT_EQ(static_cast<double>(want(r, c)), this->out[r][c]) << r << "," << c;
  }
}

TYPED_TEST(CovarianceUpdate, RandomInputsWithinRounding) {
  constexpr int N = TestFixture::kN, Q = TestFixture::kQ;
  std::mt19937_64 rng(82);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    // Non-symmetric P and IM with values of mixed magnitude.
    this->Fill([&] { return u(rng); });
    this->Run();
    EXPECT_LT(kt::RelError(this->Result(), this->Reference()), 1e-13L) << "trial " << trial;
  }
  // The identification's own first step: P = 1000 I, IM the true inverse.
  for (int trial = 0; trial < 10; ++trial) {
    this->Fill([&] { return u(rng); });
    for (int r = 0; r < Q; ++r)
      for (int c = 0; c < Q; ++c) this->P[r][c] = r == c ? 1000.0 : 0.0;
    kt::MatL<N, Q> f;
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < Q; ++c) f(r, c) = this->phi[r][c];
    const kt::MatL<N, N> gamma = kt::MatL<N, N>::Identity() + 1000.0L * f * f.transpose();
    kt::ToArray<N>(kt::MatL<N, N>(gamma.inverse()), this->IM);
    this->Run();
    EXPECT_LT(kt::RelError(this->Result(), this->Reference()), 1e-13L) << "first step " << trial;
  }
}

TYPED_TEST(CovarianceUpdate, ExactCases) {
  constexpr int N = TestFixture::kN, Q = TestFixture::kQ;
  std::mt19937_64 rng(83);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  auto random = [&] { return u(rng); };

  // A zero regressor leaves P as it was.
  this->Fill(random);
  for (auto& row : this->phi)
    for (double& x : row) x = 0.0;
  this->Run();
  for (int r = 0; r < Q; ++r)
    for (int c = 0; c < Q; ++c) ASSERT_EQ(this->P[r][c], this->out[r][c]);

  // A zero covariance stays zero.
  this->Fill(random);
  for (auto& row : this->P)
    for (double& x : row) x = 0.0;
  this->Run();
  for (auto& row : this->out)
    for (double x : row) ASSERT_EQ(0.0, x);

  // P = I, one unit regressor entry, IM its true inverse: the variance of
  // parameter 0 halves and nothing else moves.
  for (auto& row : this->phi)
    for (double& x : row) x = 0.0;
  this->phi[0][0] = 1.0;
  for (int r = 0; r < Q; ++r)
    for (int c = 0; c < Q; ++c) this->P[r][c] = r == c ? 1.0 : 0.0;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) this->IM[r][c] = r == c ? 1.0 : 0.0;
  this->IM[0][0] = 0.5;
  this->Run();
  for (int r = 0; r < Q; ++r)
    for (int c = 0; c < Q; ++c) ASSERT_EQ(r != c ? 0.0 : (r == 0 ? 0.5 : 1.0), this->out[r][c]) << r << "," << c;
}

// The output may be the covariance itself; what the output held before
// (NaNs in Run) never matters.
TYPED_TEST(CovarianceUpdate, InPlaceGivesTheSameBits) {
  constexpr int Q = TestFixture::kQ;
  std::mt19937_64 rng(84);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  this->Fill([&] { return u(rng); });
  this->Run();
  TypeParam::Update(this->P, this->phi, this->P, this->IM);
  EXPECT_EQ(0, std::memcmp(this->out, this->P, sizeof(double) * Q * Q));
}

// A NaN in P reaches exactly its own row and column of the result; one in
// the regressor or IM reaches everything.
TYPED_TEST(CovarianceUpdate, NaNSpreadsByTheFormula) {
  constexpr int N = TestFixture::kN, Q = TestFixture::kQ;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 rng(85);
  std::uniform_real_distribution<double> u(-1.0, 1.0);

  this->Fill([&] { return u(rng); });
  const int r0 = 3, c0 = Q - 2;
  this->P[r0][c0] = nan;
  this->Run();
  for (int r = 0; r < Q; ++r)
    for (int c = 0; c < Q; ++c) ASSERT_EQ(r == r0 || c == c0, std::isnan(this->out[r][c])) << r << "," << c;

  for (int where = 0; where < 2; ++where) {
    this->Fill([&] { return u(rng); });
    if (where == 0)
      this->phi[N - 1][5] = nan;
    else
      this->IM[1][N - 1] = nan;
    this->Run();
    for (auto& row : this->out)
      for (double x : row) ASSERT_TRUE(std::isnan(x)) << where;
  }
}

}  // namespace
