// Singular value decomposition (Golub-Reinsch: Householder bidiagonalisation,
// accumulation of both transformations, implicit-shift QR on the bidiagonal)
// and the 7x7 inverse built on it, with the flat-matrix helpers they use.
#include "MatrixKernels.h"

#include <cmath>

namespace {

// |a| carrying the sign of b, + for b >= 0.
inline double WithSignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// Plane rotation of columns p and q of a row-stride-7 matrix over rows
// 0..rows-1: each pair (x, y) becomes (x c + y s, y c - x s).
inline void RotateColumns(double m[][7], int rows, int p, int q, double c, double s) {
  for (int r = 0; r < rows; ++r) {
    const double x = m[r][p];
    const double y = m[r][q];
    m[r][p] = x * c + y * s;
    m[r][q] = y * c - x * s;
  }
}

constexpr int kMaxIterations = 30;

// sqrt(a^2 + b^2) as big * sqrt(1 + (small/big)^2): the larger operand is
// never squared, so nothing overflows when the result is representable.
// Inline so the sweeps of the decomposition, which call it twice per
// rotation, pay no call.
inline double Hypotenuse(double a, double b) {
  const double at = std::fabs(a);
  const double bt = std::fabs(b);
  if (at > bt) {
    const double ct = bt / at;
    return at * std::sqrt(1.0 + ct * ct);
  }
  if (bt > 0.0) {
    const double ct = at / bt;
    return bt * std::sqrt(1.0 + ct * ct);
  }
  return 0.0;
}

template <int kRows, int kCols>
int Decompose(double a[][7], int rows, int cols, double* w, double v[][7]);

}  // namespace

double PYTHAG(double a, double b) { return Hypotenuse(a, b); }

void MatMultiply(double* T1, double* T2, double* result, int m, int n, int p) {
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int e = 0; e < p; ++e) sum += T1[i * p + e] * T2[e * n + j];
      result[i * n + j] = sum;
    }
  }
}

void TransposeMatrix(double* matrix, double* transposed, int m, int n) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) transposed[i * m + j] = matrix[j * n + i];
}

int dsvd(double a[][7], int m, int n, double* w, double v[][7]) {
  // The superdiagonal lives in a fixed 7-entry vector and the stride is 7:
  // anything wider, or a matrix with fewer rows than columns, would run
  // outside the arrays.
  if (n < 1 || n > 7 || m < n) return 0;
  if (m == 7 && n == 7) return Decompose<7, 7>(a, m, n, w, v);
  return Decompose<0, 0>(a, m, n, w, v);
}

namespace {

// The decomposition proper. kRows/kCols fix the dimensions at compile time
// for the 7x7 case the identification uses (0: taken from rows/cols), which
// lets the compiler unroll the short loops; the operations are the same.
template <int kRows, int kCols>
int Decompose(double a[][7], int rows, int cols, double* w, double v[][7]) {
  const int m = kRows > 0 ? kRows : rows;
  const int n = kCols > 0 ? kCols : cols;
  double e[7];
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;

  // Householder reduction to bidiagonal form: w the diagonal, e the
  // superdiagonal (e[0] = 0).
  for (int i = 0; i < n; ++i) {
    const int l = i + 1;
    e[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    double s = 0.0;
    if (i < m) {
      for (int k = i; k < m; ++k) scale += std::fabs(a[k][i]);
      if (scale != 0.0) {
        for (int k = i; k < m; ++k) {
          a[k][i] /= scale;
          s += a[k][i] * a[k][i];
        }
        const double f = a[i][i];
        g = -WithSignOf(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][i] = f - g;
        for (int j = l; j < n; ++j) {
          double sum = 0.0;
          for (int k = i; k < m; ++k) sum += a[k][i] * a[k][j];
          const double q = sum / h;
          for (int k = i; k < m; ++k) a[k][j] += q * a[k][i];
        }
        for (int k = i; k < m; ++k) a[k][i] *= scale;
      }
    }
    w[i] = scale * g;
    g = 0.0;
    scale = 0.0;
    s = 0.0;
    if (i < m && i != n - 1) {
      for (int k = l; k < n; ++k) scale += std::fabs(a[i][k]);
      if (scale != 0.0) {
        for (int k = l; k < n; ++k) {
          a[i][k] /= scale;
          s += a[i][k] * a[i][k];
        }
        const double f = a[i][l];
        g = -WithSignOf(std::sqrt(s), f);
        const double h = f * g - s;
        a[i][l] = f - g;
        for (int k = l; k < n; ++k) e[k] = a[i][k] / h;
        for (int j = l; j < m; ++j) {
          double sum = 0.0;
          for (int k = l; k < n; ++k) sum += a[j][k] * a[i][k];
          for (int k = l; k < n; ++k) a[j][k] += sum * e[k];
        }
        for (int k = l; k < n; ++k) a[i][k] *= scale;
      }
    }
    // A NaN norm stays NaN, so a NaN input cannot pass for converged.
    const double bound = std::fabs(w[i]) + std::fabs(e[i]);
    if (bound > anorm || std::isnan(bound)) anorm = bound;
  }

  // Accumulate the right-hand transformations into V.
  for (int i = n - 1; i >= 0; --i) {
    const int l = i + 1;
    if (i < n - 1) {
      if (e[l] != 0.0) {
        // Two divisions in this order keep the quotient from underflowing.
        for (int j = l; j < n; ++j) v[j][i] = (a[i][j] / a[i][l]) / e[l];
        for (int j = l; j < n; ++j) {
          double sum = 0.0;
          for (int k = l; k < n; ++k) sum += a[i][k] * v[k][j];
          for (int k = l; k < n; ++k) v[k][j] += sum * v[k][i];
        }
      }
      for (int j = l; j < n; ++j) {
        v[i][j] = 0.0;
        v[j][i] = 0.0;
      }
    }
    v[i][i] = 1.0;
  }

  // Accumulate the left-hand transformations: a becomes U.
  for (int i = n - 1; i >= 0; --i) {
    const int l = i + 1;
    for (int j = l; j < n; ++j) a[i][j] = 0.0;
    if (w[i] != 0.0) {
      const double gi = 1.0 / w[i];
      for (int j = l; j < n; ++j) {
        double sum = 0.0;
        for (int k = l; k < m; ++k) sum += a[k][i] * a[k][j];
        const double f = (sum / a[i][i]) * gi;
        for (int k = i; k < m; ++k) a[k][j] += f * a[k][i];
      }
      for (int j = i; j < m; ++j) a[j][i] *= gi;
    } else {
      for (int j = i; j < m; ++j) a[j][i] = 0.0;
    }
    a[i][i] += 1.0;
  }

  // Diagonalise the bidiagonal form, one singular value at a time from the
  // bottom.
  int answer = 1;
  for (int k = n - 1; k >= 0; --k) {
    bool converged = false;
    for (int its = 0; its < kMaxIterations; ++its) {
      // Split: find the top l of the unreduced block ending at k. e[0]
      // is 0, so l = 0 always ends the search; it is tested by index so
      // that a NaN norm cannot walk the search below the arrays.
      bool cancel = true;
      int l = k;
      for (; l >= 0; --l) {
        if (l == 0 || std::fabs(e[l]) + anorm == anorm) {
          cancel = false;
          break;
        }
        if (std::fabs(w[l - 1]) + anorm == anorm) break;
      }
      if (cancel) {
        // w[l-1] is negligible: chase e[l] out with rotations against
        // row l-1, until what remains of it is negligible.
        const int nm = l - 1;
        double c = 0.0;
        double s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * e[i];
          e[i] = c * e[i];
          if (std::fabs(f) + anorm == anorm) break;
          const double gw = w[i];
          const double h = Hypotenuse(f, gw);
          w[i] = h;
          const double r = 1.0 / h;
          c = gw * r;
          s = -f * r;
          RotateColumns(a, m, nm, i, c, s);
        }
      }
      const double z = w[k];
      if (l == k) {
        if (z < 0.0) {
          w[k] = -z;
          for (int j = 0; j < n; ++j) v[j][k] = -v[j][k];
        }
        converged = true;
        break;
      }
      // Shift from the bottom 2x2 minor.
      double x = w[l];
      const int nm = k - 1;
      double y = w[nm];
      double gs = e[nm];
      double h = e[k];
      double f = ((y - z) * (y + z) + (gs - h) * (gs + h)) / (2.0 * h * y);
      gs = Hypotenuse(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(gs, f))) - h)) / x;
      // One implicit QR sweep.
      double c = 1.0;
      double s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        gs = e[i];
        y = w[i];
        h = s * gs;
        gs = c * gs;
        double zz = Hypotenuse(f, h);
        e[j] = zz;
        c = f / zz;
        s = h / zz;
        f = x * c + gs * s;
        gs = gs * c - x * s;
        h = y * s;
        y *= c;
        RotateColumns(v, n, j, i, c, s);
        zz = Hypotenuse(f, h);
        w[j] = zz;
        if (zz != 0.0) {
          const double r = 1.0 / zz;
          c = f * r;
          s = h * r;
        }
        f = c * gs + s * y;
        x = c * y - s * gs;
        RotateColumns(a, m, j, i, c, s);
      }
      e[l] = 0.0;
      e[k] = f;
      w[k] = x;
    }
    // An unconverged value stays where its last sweep left it; the
    // decomposition goes on with the next one.
    if (!converged) answer = 0;
  }
  return answer;
}

}  // namespace

void Inverse7x7(double T[][7], double Tinv[][7]) {
  double V[7][7] = {};
  double w[7];
  Decompose<7, 7>(T, 7, 7, w, V);

  // Tinv = (V diag(1/w)) U^T. No threshold: a zero singular value gives an
  // infinite reciprocal. V diag(1/w) is formed column by column, which is
  // what the product with the diagonal matrix amounts to, and the second
  // product reads U by rows instead of forming U^T; each sum still runs
  // from 0 in increasing inner index.
  double rw[7];
  for (int j = 0; j < 7; ++j) rw[j] = 1.0 / w[j];
  double VS[7][7];
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) VS[i][j] = V[i][j] * rw[j];
  double R[7][7];
  for (int i = 0; i < 7; ++i) {
    for (int j = 0; j < 7; ++j) {
      double sum = 0.0;
      for (int e = 0; e < 7; ++e) sum += VS[i][e] * T[j][e];
      R[i][j] = sum;
    }
  }
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 7; ++j) Tinv[i][j] = R[i][j];
}
