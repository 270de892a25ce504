// Shared helpers of the kernel tests: random matrices with a chosen condition
// number and long-double references.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <random>

namespace kt {

template <int R, int C>
using MatL = Eigen::Matrix<long double, R, C, Eigen::RowMajor>;

// A random orthogonal matrix (QR of a Gaussian matrix), in long double.
template <int N>
MatL<N, N> RandomOrthogonal(std::mt19937_64& rng) {
  std::normal_distribution<double> gauss;
  MatL<N, N> g;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) g(r, c) = gauss(rng);
  Eigen::HouseholderQR<MatL<N, N>> qr(g);
  return qr.householderQ() * MatL<N, N>::Identity();
}

// U diag(s) V^T with singular values spread geometrically from 1 to 1/cond,
// rounded to double: the returned matrix is exact, its conditioning is cond
// up to the rounding of the entries.
template <int N>
MatL<N, N> WithCondition(std::mt19937_64& rng, long double cond) {
  MatL<N, N> s = MatL<N, N>::Zero();
  for (int i = 0; i < N; ++i) s(i, i) = std::pow(cond, -static_cast<long double>(i) / (N - 1));
  MatL<N, N> m = RandomOrthogonal<N>(rng) * s * RandomOrthogonal<N>(rng).transpose();
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) m(r, c) = static_cast<double>(m(r, c));
  return m;
}

// Uniform entries in [-1, 1] plus a multiple of the identity: well conditioned.
template <int N>
MatL<N, N> WellConditioned(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MatL<N, N> m;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) m(r, c) = u(rng) + (r == c ? 3.0 : 0.0);
  return m;
}

template <int N>
void ToArray(const MatL<N, N>& m, double (*a)[N]) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) a[r][c] = static_cast<double>(m(r, c));
}

template <int N>
MatL<N, N> FromArray(const double (*a)[N]) {
  MatL<N, N> m;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) m(r, c) = a[r][c];
  return m;
}

// Largest entry-wise difference relative to the largest entry of want.
template <typename A, typename B>
long double RelError(const A& got, const B& want) {
  return (got - want).cwiseAbs().maxCoeff() / want.cwiseAbs().maxCoeff();
}

}  // namespace kt
