// Arithmetic of the gravity-parameter identification: the gravity regressors
// of the arm models and the steps of the recursive least squares that fits
// them. Matrices are row-major doubles passed as pointers to rows of a fixed
// width; no dimension travels at run time. Every function writes all of its
// output and only its output; none checks its input or keeps state.
#pragma once

// Parameters: gravity terms first, then one torque offset per joint.
constexpr int kGravityJoints6 = 6;
constexpr int kGravityParams6 = 16;
constexpr int kGravityJoints7 = 7;
constexpr int kGravityParams7 = 19;

// Regressors: joint angles in degrees, joint 1 first -> n x p matrix whose
// row j is the torque equation of joint j + 1.
void GetPhi(double* theta, double A[][16]);           // six joints, bent wrist
void GetPhiSpherical(double* theta, double A[][16]);  // six joints, spherical wrist
void GetPhiSpherical7DOF(double* theta, double A[][19]);

// Gamma2 = I + Phi P Phi^T. Gamma2 must not share storage with an input.
void Gamma(double Gamma2[][6], double phia3[][16], double P[][16]);
void Gamma7DOF(double Gamma2[][7], double phia3[][19], double P[][19]);

// KIdent3 = P Phi^T IM. Every input is read before the first store, so the
// output may overlap an input.
void GetK(double KIdent3[][6], double phia3[][16], double P[][16], double IM[][6]);
void GetK7DOF(double KIdent3[][7], double phia3[][19], double P[][19], double IM[][7]);

// NewParam2 = ParamT + K (Tau - Phi ParamT). NewParam2 may be ParamT itself
// (same bits as separate arrays); it must not overlap KTemp.
void GetNewParam(double* NewParam2, double phia3[][16], double KTemp[][6], double* Tau, double* ParamT);
void GetNewParam7DOF(double* NewParam2, double phia3[][19], double KTemp[][7], double* Tau, double* ParamT);
