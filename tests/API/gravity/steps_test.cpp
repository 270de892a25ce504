// Innovation, gain and parameter update against Eigen expressions on random,
// deliberately non-symmetric inputs (a transposed P or IM would show).
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <limits>

#include "GravityKernels.h"

namespace {

// Row-major storage makes data() match the C double[R][C] arrays the kernels take.
template <int R, int C>
using Mat = Eigen::Matrix<double, R, C, Eigen::RowMajor>;

template <int N, int P>
struct Inputs {
  // Random entries lie in [-1, 1]. phi is scaled by 10 and tau by 5. Members are initialised in
  // declaration order, so a fixed srand seed fixes every value.
  Mat<N, P> phi = Mat<N, P>::Random() * 10.0;
  Mat<P, P> cov = Mat<P, P>::Random();
  Mat<N, N> im = Mat<N, N>::Random();
  Mat<P, N> gain = Mat<P, N>::Random();
  Eigen::Matrix<double, N, 1> tau = Eigen::Matrix<double, N, 1>::Random() * 5.0;
  Eigen::Matrix<double, P, 1> params = Eigen::Matrix<double, P, 1>::Random();
};

// The largest absolute difference, relative to the largest absolute entry of want.
double RelErr(const Eigen::MatrixXd& got, const Eigen::MatrixXd& want) {
  return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}

template <int N, int P, typename GammaFn, typename GainFn, typename UpdateFn>
void CheckAgainstEigen(GammaFn gammaFn, GainFn gainFn, UpdateFn updateFn) {
  std::srand(11);
  Inputs<N, P> in;
  // The copy is used to check at the end that the kernels changed none of their inputs.
  const Inputs<N, P> before = in;

  Mat<N, N> gamma;
  gammaFn(reinterpret_cast<double(*)[N]>(gamma.data()), reinterpret_cast<double(*)[P]>(in.phi.data()),
          reinterpret_cast<double(*)[P]>(in.cov.data()));
  // Gamma = I + phi·P·phi^T, an N×N matrix.
  const Mat<N, N> gammaWant = Mat<N, N>::Identity() + in.phi * in.cov * in.phi.transpose();
  EXPECT_LT(RelErr(gamma, gammaWant), 1e-14);
  // A control case: computing with P transposed must miss by more than 1e-2, so the 1e-14 check
  // above can tell the two apart.
  const Mat<N, N> gammaTransposedP = Mat<N, N>::Identity() + in.phi * in.cov.transpose() * in.phi.transpose();
  EXPECT_GT(RelErr(gammaTransposedP, gammaWant), 1e-2);  // the check can tell P from P^T

  Mat<P, N> k;
  gainFn(reinterpret_cast<double(*)[N]>(k.data()), reinterpret_cast<double(*)[P]>(in.phi.data()),
         reinterpret_cast<double(*)[P]>(in.cov.data()), reinterpret_cast<double(*)[N]>(in.im.data()));
  // Gain K = P·phi^T·IM, a P×N matrix.
  EXPECT_LT(RelErr(k, in.cov * in.phi.transpose() * in.im), 1e-14);

  Eigen::Matrix<double, P, 1> updated;
  updateFn(updated.data(), reinterpret_cast<double(*)[P]>(in.phi.data()),
           reinterpret_cast<double(*)[N]>(in.gain.data()), in.tau.data(), in.params.data());
  // Update: params + K·(tau − phi·params).
  const Eigen::Matrix<double, P, 1> want = in.params + in.gain * (in.tau - in.phi * in.params);
  EXPECT_LT(RelErr(updated, want), 1e-14);

  // In place: the same bits as into a separate array.
  Eigen::Matrix<double, P, 1> inPlace = in.params;
  // The output aliases params. The result must match the separate-array result bit for bit, so the
  // kernel must read every parameter before it writes one.
  updateFn(inPlace.data(), reinterpret_cast<double(*)[P]>(in.phi.data()),
           reinterpret_cast<double(*)[N]>(in.gain.data()), in.tau.data(), inPlace.data());
  EXPECT_EQ(std::memcmp(inPlace.data(), updated.data(), sizeof(double) * P), 0);

  // Inputs left as they were.
  EXPECT_EQ(in.phi, before.phi);
  EXPECT_EQ(in.cov, before.cov);
  EXPECT_EQ(in.im, before.im);
  EXPECT_EQ(in.gain, before.gain);
  EXPECT_EQ(in.tau, before.tau);
  EXPECT_EQ(in.params, before.params);
}

TEST(Steps, SixJointAgainstEigen) { CheckAgainstEigen<6, 16>(Gamma, GetK, GetNewParam); }
TEST(Steps, SevenJointAgainstEigen) { CheckAgainstEigen<7, 19>(Gamma7DOF, GetK7DOF, GetNewParam7DOF); }

// K (16×6, 96 doubles) is written over the first 96 doubles of P, which are its first six rows.
// The result must still match want, which was computed beforehand.
TEST(Steps, GainMayOverwriteItsInputs) {
  std::srand(5);
  // The gain written over the covariance it is computed from (rows of 6
  // inside rows of 16: the first 96 doubles of P).
  Mat<16, 16> cov = Mat<16, 16>::Random();
  Mat<6, 16> phi = Mat<6, 16>::Random();
  Mat<6, 6> im = Mat<6, 6>::Random();
  const Mat<16, 6> want = cov * phi.transpose() * im;
  GetK(reinterpret_cast<double(*)[6]>(cov.data()), reinterpret_cast<double(*)[16]>(phi.data()),
       reinterpret_cast<double(*)[16]>(cov.data()), reinterpret_cast<double(*)[6]>(im.data()));
  // Views the first 96 doubles of cov as the 16×6 gain.
  Eigen::Map<Mat<16, 6>> got(cov.data());
  EXPECT_LT(RelErr(got, want), 1e-14);
}

TEST(Steps, NonFiniteValuesReachExactlyTheEntriesTheyFeed) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::srand(3);
  Mat<6, 16> phi = Mat<6, 16>::Random();
  Mat<16, 16> cov = Mat<16, 16>::Random();
  Mat<6, 6> im = Mat<6, 6>::Random();
  cov(4, 9) = nan;  // row 4 of P -> row 4 of the gain
  im(1, 3) = nan;   // column 3 of IM -> column 3 of the gain
  Mat<16, 6> k;
  GetK(reinterpret_cast<double(*)[6]>(k.data()), reinterpret_cast<double(*)[16]>(phi.data()),
       reinterpret_cast<double(*)[16]>(cov.data()), reinterpret_cast<double(*)[6]>(im.data()));
  // Only row 4 and column 3 of the gain may be NaN; every other entry must stay finite.
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(std::isnan(k(i, j)), i == 4 || j == 3) << i << "," << j;

  // An infinite covariance entry meets a zero regressor column: 0 * inf.
  Mat<16, 16> covInf = Mat<16, 16>::Random();
  Mat<6, 16> phiZeroCol = Mat<6, 16>::Random();
  phiZeroCol.col(7).setZero();
  // Each entry of phi·P·phi^T contains the term phi(i,7)·inf·phi(j,7) = 0·inf = NaN, so every
  // entry of gamma must be NaN.
  covInf(7, 7) = std::numeric_limits<double>::infinity();
  Mat<6, 6> gamma;
  Gamma(reinterpret_cast<double(*)[6]>(gamma.data()), reinterpret_cast<double(*)[16]>(phiZeroCol.data()),
        reinterpret_cast<double(*)[16]>(covInf.data()));
  EXPECT_TRUE(gamma.array().isNaN().all());

  // NaN gain element [j][i] -> parameter j only.
  Mat<16, 6> gain = Mat<16, 6>::Random();
  gain(12, 2) = nan;
  Eigen::Matrix<double, 6, 1> tau = Eigen::Matrix<double, 6, 1>::Random();
  Eigen::Matrix<double, 16, 1> params = Eigen::Matrix<double, 16, 1>::Random(), out;
  GetNewParam(out.data(), reinterpret_cast<double(*)[16]>(phi.data()), reinterpret_cast<double(*)[6]>(gain.data()),
              tau.data(), params.data());
  // Row 12 of the gain feeds only parameter 12.
  for (int j = 0; j < 16; ++j) EXPECT_EQ(std::isnan(out(j)), j == 12) << j;
}

}  // namespace
