/*
 * Runs one recursive-least-squares step per measured pose for the six- and seven-joint estimators.
 * Each step builds the regressor for the pose, then Gamma2 = I + Phi P Phi^T and its inverse, then
 * the gain, the new covariance and the new estimate, all from the unchanged P and Params. Replace
 * overwrites P and Params last. Reset sets the prior that the first Step starts from.
 */
#include "GravityEstimator.h"

#include <armctl/CatalogueIdentification.h>

#include "MatrixKernels.h"

namespace {

constexpr double kPriorCovariance = 1000.0;

template <int Np>
void ResetState(double P[][Np], double* Params) {
  for (int i = 0; i < Np; ++i) {
    for (int j = 0; j < Np; ++j) P[i][j] = (i == j) ? kPriorCovariance : 0.0;
    Params[i] = 0.0;
  }
}

// The new state replaces the old only once gain, covariance and estimate have
// all been formed from the old one.
template <int Np>
void Replace(double P[][Np], double* Params, double NewP[][Np], const double* NewParams) {
  for (int i = 0; i < Np; ++i)
    for (int j = 0; j < Np; ++j) P[i][j] = NewP[i][j];
  for (int i = 0; i < Np; ++i) Params[i] = NewParams[i];
}

}  // namespace

void GravityEstimator6::Reset() { ResetState<16>(P, Params); }

// The calls run in the order their data needs: GetK and GetP both need Gammainv, and GetNewParam
// needs KIdent. P is read by four of them, so it stays untouched until Replace.
void GravityEstimator6::Step(double Ident_theta[6], double Tau[6], bool sphericalWrist) {
  if (sphericalWrist)
    GetPhiSpherical(Ident_theta, Ident_Phi);
  else
    GetPhi(Ident_theta, Ident_Phi);
  Gamma(Gamma2, Ident_Phi, P);
  Inverse6x6(Gamma2, Gammainv);
  GetK(KIdent, Ident_Phi, P, Gammainv);
  GetP(NewP, Ident_Phi, P, Gammainv);
  GetNewParam(NewParams, Ident_Phi, KIdent, Tau, Params);
  Replace<16>(P, Params, NewP, NewParams);
}

void GravityEstimator7::Reset() { ResetState<19>(P, Params); }

void GravityEstimator7::Step(double Ident_theta[7], double Tau[7]) {
  GetPhiSpherical7DOF(Ident_theta, Ident_Phi);
  Gamma7DOF(Gamma2, Ident_Phi, P);
  Inverse7x7(Gamma2, Gammainv);  // destroys Gamma2, which is not read again
  GetK7DOF(KIdent, Ident_Phi, P, Gammainv);
  GetP7DOF(NewP, Ident_Phi, P, Gammainv);
  GetNewParam7DOF(NewParams, Ident_Phi, KIdent, Tau, Params);
  Replace<19>(P, Params, NewP, NewParams);
}
