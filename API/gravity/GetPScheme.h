// The covariance update of one recursive-least-squares step,
// NewP2 = P - P phia3^T IM phia3 P, for N joints and Q parameters, in its
// fixed evaluation order: output row i is built from
//   A = row i of P phia3^T   (products added in increasing parameter index),
//   B = A IM                 (A times IM, not its transpose),
//   C = B phia3,
//   NewP2[i][j] = P[i][j] - C[0] P[0][j] - C[1] P[1][j] - ... (increasing k).
// The loops run over the output index innermost, two entries per vector, so
// independent sums advance side by side while each one still accumulates in
// the order above. Every input is copied before the first store, which is
// what lets NewP2 be the same array as P.
#pragma once

namespace covariance_scheme {

// Two doubles per vector; every lane is an ordinary IEEE multiplication,
// addition or subtraction (never fused), so the vector form gives the same
// bits as the scalar one.
typedef double CovarianceLanes __attribute__((vector_size(16)));

inline CovarianceLanes Splat(double x) { return CovarianceLanes{x, x}; }

template <int N, int Q>
inline void CovarianceUpdate(double NewP2[][Q], double phia3[][Q], double P[][Q], double IM[][N]) {
  // Local copies with rows padded by zeros to whole two-lane vectors: NV
  // vectors span the joints, QV the parameters. Padding lanes are computed
  // but never enter a real entry and are never stored.
  constexpr int NV = (N + 1) / 2;
  constexpr int QV = (Q + 1) / 2;
  CovarianceLanes p[Q][QV] = {};
  CovarianceLanes phi[N][QV] = {};
  CovarianceLanes phiT[Q][NV] = {};
  CovarianceLanes im[N][NV] = {};
  for (int r = 0; r < Q; ++r)
    for (int c = 0; c < Q; ++c) p[r][c / 2][c % 2] = P[r][c];
  for (int k = 0; k < N; ++k) {
    for (int j = 0; j < Q; ++j) {
      phi[k][j / 2][j % 2] = phia3[k][j];
      phiT[j][k / 2][k % 2] = phia3[k][j];
    }
  }
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) im[r][c / 2][c % 2] = IM[r][c];

  for (int i = 0; i < Q; ++i) {
    // Stage A: row i of P phia3^T, over the parameters j in order.
    CovarianceLanes A[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) A[v] = Splat(p[i][0][0]) * phiT[0][v];
    for (int j = 1; j < Q; ++j) {
      const CovarianceLanes pij = Splat(p[i][j / 2][j % 2]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) A[v] += pij * phiT[j][v];
    }

    // Stage B: A times IM (IM's first index runs with A's).
    CovarianceLanes B[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) B[v] = Splat(A[0][0]) * im[0][v];
    for (int m = 1; m < N; ++m) {
      const CovarianceLanes am = Splat(A[m / 2][m % 2]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) B[v] += am * im[m][v];
    }

    // Stage C: B times phia3.
    CovarianceLanes C[QV];
#pragma GCC unroll 10
    for (int v = 0; v < QV; ++v) C[v] = Splat(B[0][0]) * phi[0][v];
    for (int k = 1; k < N; ++k) {
      const CovarianceLanes bk = Splat(B[k / 2][k % 2]);
#pragma GCC unroll 10
      for (int v = 0; v < QV; ++v) C[v] += bk * phi[k][v];
    }

    // Output row i: P[i][j] minus C[k] P[k][j] in increasing k.
    CovarianceLanes out[QV];
#pragma GCC unroll 10
    for (int v = 0; v < QV; ++v) out[v] = p[i][v];
    for (int k = 0; k < Q; ++k) {
      const CovarianceLanes ck = Splat(C[k / 2][k % 2]);
#pragma GCC unroll 10
      for (int v = 0; v < QV; ++v) out[v] -= ck * p[k][v];
    }

    for (int j = 0; j < Q; ++j) NewP2[i][j] = out[j / 2][j % 2];
  }
}

}  // namespace covariance_scheme
