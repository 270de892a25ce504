// Gravity regressors of the arm models. Each gravity column is the gradient
// of one potential term with respect to the joint angles in radians; the
// entries are written out in closed form. The angle conversion keeps its
// order (sum, times pi, over 180) so results are the same to the bit
// wherever they are computed.
#include <cmath>

#include "GravityKernels.h"

namespace {

constexpr double pi = 3.141592653589793;  // the double nearest pi
// Every gravity entry is a multiple of this value, so changing it rescales the fitted gravity
// parameters inversely.
constexpr double g = 9.81;

// Example: 0 degrees with offset 90 gives 90 * pi, then / 180, which is pi/2.
inline double ToRadians(double degrees, double offset) { return (degrees + offset) * pi / 180.0; }

// Zeros everywhere, the identity in the offset columns.
template <int N, int P>
void ClearWithOffsets(double A[][P]) {
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < P; ++c) A[r][c] = 0.0;
    A[r][P - N + r] = 1.0;
  }
}

}  // namespace

// theta[0] is never read, so row 0 keeps only its offset entry and the joint-1 angle never changes
// the result.
void GetPhi(double* theta, double A[][16]) {
  const double t2 = ToRadians(theta[1], -90.0);
  const double t3 = ToRadians(theta[2], 90.0);
  const double t4 = ToRadians(theta[3], 360.0);
  const double t5 = ToRadians(theta[4], 180.0);
  const double t6 = ToRadians(theta[5], 90.0);
  // Fixed wrist bend; deliberately not exactly pi/3.
  const double alpha = pi * 0.3333333334;
  const double sw = std::sin(alpha), cw = std::cos(alpha);
  const double sw2 = sw * sw, cw2 = cw * cw, cwsw = cw * sw;

  const double s2 = std::sin(t2), c2 = std::cos(t2);
  // Past columns 0 and 1, joints 2 and 3 enter only through the difference t2 - t3.
  const double s23 = std::sin(t2 - t3), c23 = std::cos(t2 - t3);
  const double s4 = std::sin(t4), c4 = std::cos(t4);
  const double s5 = std::sin(t5), c5 = std::cos(t5);
  const double s6 = std::sin(t6), c6 = std::cos(t6);

  ClearWithOffsets<6, 16>(A);

  A[1][0] = g * c2;
  A[1][1] = g * s2;
  A[1][2] = g * c23;
  A[1][3] = -g * s23;
  A[1][4] = g * c23 * c4;
  A[1][5] = -g * (c23 * s4 * cw + s23 * sw);
  A[1][6] = g * (c23 * (c4 * c5 - s4 * s5 * cw) - s23 * s5 * sw);
  A[1][7] = g * (c23 * (s4 * sw2 - c4 * s5 * cw - s4 * c5 * cw2) - s23 * (cwsw + c5 * cwsw));
  A[1][8] = g * (c23 * (c4 * c5 * c6 + s4 * s6 * sw2 - c4 * s5 * s6 * cw - s4 * c5 * s6 * cw2 - s4 * s5 * c6 * cw) -
                 s23 * (s5 * c6 * sw + s6 * cwsw + c5 * s6 * cwsw));
  A[1][9] = g * (c23 * (c4 * c5 * s6 - s4 * c6 * sw2 + c4 * s5 * c6 * cw + s4 * c5 * c6 * cw2 - s4 * s5 * s6 * cw) +
                 s23 * (-s5 * s6 * sw + c6 * cwsw + c5 * c6 * cwsw));

  // Columns 0 and 1 depend on t2 alone, so row 2 keeps zeros there. Columns 2 to 9 depend on t2 -
  // t3, whose derivative in t3 is minus its derivative in t2.
  for (int k = 2; k < 10; ++k) A[2][k] = -A[1][k];

  // Row 3 starts at column 4 because columns 0 to 3 contain no t4. Likewise row 4 starts at column
  // 6 and row 5 at column 8.
  A[3][4] = -g * s23 * s4;
  A[3][5] = -g * s23 * c4 * cw;
  A[3][6] = -g * s23 * (s4 * c5 + c4 * s5 * cw);
  A[3][7] = g * s23 * (c4 * sw2 - c4 * c5 * cw2 + s4 * s5 * cw);
  A[3][8] = g * s23 * (c4 * s6 * sw2 - s4 * c5 * c6 - c4 * c5 * s6 * cw2 - c4 * s5 * c6 * cw + s4 * s5 * s6 * cw);
  A[3][9] = g * s23 * (-c4 * c6 * sw2 - s4 * c5 * s6 + c4 * c5 * c6 * cw2 - c4 * s5 * s6 * cw - s4 * s5 * c6 * cw);

  A[4][6] = g * (c23 * c5 * sw - s23 * (c4 * s5 + s4 * c5 * cw));
  A[4][7] = g * (-c23 * s5 * cwsw + s23 * (-c4 * c5 * cw + s4 * s5 * cw2));
  A[4][8] = g * (c23 * (c5 * c6 * sw - s5 * s6 * cwsw) +
                 s23 * (-c4 * s5 * c6 - c4 * c5 * s6 * cw - s4 * c5 * c6 * cw + s4 * s5 * s6 * cw2));
  A[4][9] = g * (c23 * (c5 * s6 * sw + s5 * c6 * cwsw) +
                 s23 * (-c4 * s5 * s6 + c4 * c5 * c6 * cw - s4 * c5 * s6 * cw - s4 * s5 * c6 * cw2));

  A[5][8] = g * (c23 * (-s5 * s6 * sw + c6 * cwsw + c5 * c6 * cwsw) +
                 s23 * (-c4 * c5 * s6 + s4 * c6 * sw2 - c4 * s5 * c6 * cw - s4 * c5 * c6 * cw2 + s4 * s5 * s6 * cw));
  A[5][9] = g * (c23 * (s5 * c6 * sw + s6 * cwsw + c5 * s6 * cwsw) +
                 s23 * (c4 * c5 * c6 + s4 * s6 * sw2 - c4 * s5 * s6 * cw - s4 * c5 * s6 * cw2 - s4 * s5 * c6 * cw));
}

// Same column layout and offset columns as GetPhi, with different angle offsets and no wrist bend,
// so each entry is shorter.
void GetPhiSpherical(double* theta, double A[][16]) {
  const double t2 = ToRadians(theta[1], 90.0);
  const double t3 = ToRadians(theta[2], 90.0);
  const double t4 = ToRadians(theta[3], 0.0);
  const double t5 = ToRadians(theta[4], 0.0);
  const double t6 = ToRadians(theta[5], -90.0);

  const double s2 = std::sin(t2), c2 = std::cos(t2);
  const double s23 = std::sin(t2 - t3), c23 = std::cos(t2 - t3);
  const double s4 = std::sin(t4), c4 = std::cos(t4);
  const double s5 = std::sin(t5), c5 = std::cos(t5);
  const double s6 = std::sin(t6), c6 = std::cos(t6);

  ClearWithOffsets<6, 16>(A);

  A[1][0] = g * c2;
  A[1][1] = g * s2;
  A[1][2] = g * c23;
  A[1][3] = -g * s23;
  A[1][4] = g * c23 * c4;
  A[1][5] = g * c23 * s4;
  A[1][6] = g * (c23 * c4 * c5 - s23 * s5);
  A[1][7] = g * (c23 * c4 * s5 + s23 * c5);
  A[1][8] = g * (c23 * (s4 * s6 + c4 * c5 * c6) - s23 * s5 * c6);
  A[1][9] = g * (c23 * (-s4 * c6 + c4 * c5 * s6) - s23 * s5 * s6);

  for (int k = 2; k < 10; ++k) A[2][k] = -A[1][k];

  A[3][4] = -g * s23 * s4;
  A[3][5] = g * s23 * c4;
  A[3][6] = -g * s23 * s4 * c5;
  A[3][7] = -g * s23 * s4 * s5;
  A[3][8] = g * s23 * (c4 * s6 - s4 * c5 * c6);
  A[3][9] = -g * s23 * (c4 * c6 + s4 * c5 * s6);

  A[4][6] = g * (c23 * c5 - s23 * c4 * s5);
  A[4][7] = g * (c23 * s5 + s23 * c4 * c5);
  A[4][8] = g * (c23 * c5 * c6 - s23 * c4 * s5 * c6);
  A[4][9] = g * (c23 * c5 * s6 - s23 * c4 * s5 * s6);

  A[5][8] = g * (-c23 * s5 * s6 + s23 * (s4 * c6 - c4 * c5 * s6));
  A[5][9] = g * (c23 * s5 * c6 + s23 * (s4 * s6 + c4 * c5 * c6));
}

// theta[0] is skipped here too. Rows 1 to 5 carry gravity columns 0 to 11, and rows 0 and 6 keep
// only their offsets, at columns 12 and 18.
void GetPhiSpherical7DOF(double* theta, double A[][19]) {
  // s[k], c[k]: sine and cosine of joint k (2..7); joint 1 enters nothing.
  double s[8] = {}, c[8] = {};
  for (int k = 2; k <= 7; ++k) {
    // Only joint 7 is shifted, by -90 degrees; for example, theta[6] = 90 gives t = 0.
    const double t = ToRadians(theta[k - 1], k == 7 ? -90.0 : 0.0);
    s[k] = std::sin(t);
    c[k] = std::cos(t);
  }
  // Shared subexpressions, each used by several entries of first.
  const double m1 = s[2] * s[3];
  const double m2 = c[2] * c[4] + s[2] * c[3] * s[4];
  const double m3 = c[2] * s[4] - s[2] * c[3] * c[4];
  const double m4 = m3 * c[5] - m1 * s[5];

  // Joint 7 has no gravity terms here: its gravity torque is carried by its
  // offset parameter.
  ClearWithOffsets<7, 19>(A);

  // The starting pair of each row. Entry 0 is never read, because the loop below begins at row 1.
  const double first[6][2] = {
      {0.0, 0.0},
      {-g * c[2], -g * s[2]},
      {g * m1, -g * s[2] * c[3]},
      {g * m2, g * m3},
      {-g * (m3 * s[5] + m1 * c[5]), g * m4},
      {-g * (m2 * c[6] + m4 * s[6]), g * (m4 * c[6] - m2 * s[6])},
  };
  // Row r starts at column 2r - 2 and runs to column 11: row 1 covers 0 to 11, row 5 only 8 to 11.
  // Earlier columns keep the zeros from ClearWithOffsets.
  for (int r = 1; r <= 5; ++r) {
    const int start = 2 * r - 2;
    A[r][start] = first[r][0];
    A[r][start + 1] = first[r][1];
    // Each later pair rotates the pair before by the next joint.
    for (int k = r + 2; k <= 7; ++k) {
      const double x = A[r][2 * k - 6];
      // x is column 2k - 6 and y is column 2k - 7. Trace for r = 1: at k = 3, column -1 is
      // guarded, so y is 0 and columns 2 and 3 come from A[1][0] alone. At k = 4, x is A[1][2] and
      // y is A[1][1].
      const double y = (2 * k - 7 >= start) ? A[r][2 * k - 7] : 0.0;
      A[r][2 * k - 4] = x * c[k] + y * s[k];
      A[r][2 * k - 3] = x * s[k] - y * c[k];
    }
  }
}
