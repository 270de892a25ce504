// Recursive least squares over the gravity regressors: one step per measured
// pose. After N steps from Reset(), P = (I/1000 + sum Phi^T Phi)^-1 and
// Params = P sum Phi^T Tau: the least-squares fit with a weak pull to zero.
#pragma once

#include "GravityKernels.h"

// Six-joint arms: 16 parameters. The regressor model is fixed per run.
struct GravityEstimator6 {
  double P[16][16];
  double Params[16];
  // Working arrays of a step; every call writes all of its output.
  double Ident_Phi[6][16];
  double Gamma2[6][6];
  double Gammainv[6][6];
  double KIdent[16][6];
  double NewP[16][16];
  double NewParams[16];

  // P = 1000 I, Params = 0.
  void Reset();
  // sphericalWrist selects GetPhiSpherical, otherwise GetPhi.
  void Step(double Ident_theta[6], double Tau[6], bool sphericalWrist);
};

// The seven-joint arm: 19 parameters.
struct GravityEstimator7 {
  double P[19][19];
  double Params[19];
  double Ident_Phi[7][19];
  double Gamma2[7][7];
  double Gammainv[7][7];
  double KIdent[19][7];
  double NewP[19][19];
  double NewParams[19];

  void Reset();
  void Step(double Ident_theta[7], double Tau[7]);
};
