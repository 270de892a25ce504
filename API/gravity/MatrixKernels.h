// Matrix kernels of the gravity-parameter identification: the 6x6 and 7x7
// inverses of the innovation matrix, the singular value decomposition behind
// the 7x7 one and small flat-matrix helpers. The covariance updates of one
// recursive-least-squares step (GetP, GetP7DOF: GetP*.cpp) are exported, so
// they are declared in <armctl/CatalogueIdentification.h>.
//
// Every matrix is row-major doubles. None of these functions keeps state,
// takes a lock or allocates; none checks its values, so infinities and NaNs
// in the inputs come out in the results. They are internal to the command
// libraries and are not exported.
#pragma once

// Tinv = T^-1 in closed form (adjugate times the reciprocal of the
// determinant). T is only read; Tinv may be the same array as T. A singular
// T gives infinities or NaNs, which are not reported.
void Inverse6x6(double T[][6], double Tinv[][6]);

// Singular value decomposition A = U diag(w) V^T of an m x n matrix stored
// with a row stride of 7 (so n <= 7), m >= n. A is replaced by U; V (not
// V^T) is written with the same stride; w receives the n singular values,
// all >= 0 and not sorted. Answers 1, or 0 when the dimensions do not fit
// (nothing is then touched) or a singular value did not converge within 30
// iterations (the decomposition is still completed as far as it goes).
int dsvd(double a[][7], int m, int n, double* w, double v[][7]);

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double PYTHAG(double a, double b);

// result (m x n) = T1 (m x p) * T2 (p x n), flat row-major; the sums run in
// increasing inner index from 0. result must not overlap the inputs.
void MatMultiply(double* T1, double* T2, double* result, int m, int n, int p);

// transposed (n x m) = matrix (m x n) transposed, flat row-major.
void TransposeMatrix(double* matrix, double* transposed, int m, int n);

// Tinv = V diag(1/w) U^T from the decomposition of T. T is overwritten with
// U. No threshold on the singular values: a singular T gives infinities,
// NaNs or huge values, which are not reported.
void Inverse7x7(double T[][7], double Tinv[][7]);
