// Innovation, gain and parameter update of one recursive-least-squares step.
// Dense products as written: no structural zero of the regressor is assumed,
// so infinities and NaNs propagate as ordinary arithmetic makes them.
#include "GravityKernels.h"

namespace {

template <int N, int P>
void GammaN(double Gamma2[][N], double phia3[][P], double Pm[][P]) {
  double Z[N][P];  // Phi P, formed once, reused for a whole row of the result
  for (int i = 0; i < N; ++i)
    for (int k = 0; k < P; ++k) {
      double sum = 0.0;
      for (int m = 0; m < P; ++m) sum += phia3[i][m] * Pm[m][k];
      Z[i][k] = sum;
    }
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      double sum = (i == j) ? 1.0 : 0.0;
      for (int k = 0; k < P; ++k) sum += Z[i][k] * phia3[j][k];
      Gamma2[i][j] = sum;
    }
}

template <int N, int P>
void GetKN(double KIdent3[][N], double phia3[][P], double Pm[][P], double IM[][N]) {
  double W[P][N];  // P Phi^T
  for (int i = 0; i < P; ++i)
    for (int k = 0; k < N; ++k) {
      double sum = 0.0;
      for (int l = 0; l < P; ++l) sum += Pm[i][l] * phia3[k][l];
      W[i][k] = sum;
    }
  double K[P][N];  // complete before the first store: the output may alias an input
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < N; ++j) {
      double sum = 0.0;
      for (int k = 0; k < N; ++k) sum += W[i][k] * IM[k][j];
      K[i][j] = sum;
    }
  for (int i = 0; i < P; ++i)
    for (int j = 0; j < N; ++j) KIdent3[i][j] = K[i][j];
}

template <int N, int P>
void GetNewParamN(double* NewParam2, double phia3[][P], double KTemp[][N], double* Tau, double* ParamT) {
  double old[P];  // copied first, so the update may run in place
  for (int j = 0; j < P; ++j) old[j] = ParamT[j];
  double e[N];
  for (int i = 0; i < N; ++i) {
    double predicted = 0.0;
    for (int j = 0; j < P; ++j) predicted += phia3[i][j] * old[j];
    e[i] = Tau[i] - predicted;
  }
  for (int j = 0; j < P; ++j) {
    double correction = 0.0;
    for (int i = 0; i < N; ++i) correction += KTemp[j][i] * e[i];
    NewParam2[j] = old[j] + correction;
  }
}

}  // namespace

void Gamma(double Gamma2[][6], double phia3[][16], double P[][16]) { GammaN<6, 16>(Gamma2, phia3, P); }
void Gamma7DOF(double Gamma2[][7], double phia3[][19], double P[][19]) { GammaN<7, 19>(Gamma2, phia3, P); }

void GetK(double KIdent3[][6], double phia3[][16], double P[][16], double IM[][6]) {
  GetKN<6, 16>(KIdent3, phia3, P, IM);
}
void GetK7DOF(double KIdent3[][7], double phia3[][19], double P[][19], double IM[][7]) {
  GetKN<7, 19>(KIdent3, phia3, P, IM);
}

void GetNewParam(double* NewParam2, double phia3[][16], double KTemp[][6], double* Tau, double* ParamT) {
  GetNewParamN<6, 16>(NewParam2, phia3, KTemp, Tau, ParamT);
}
void GetNewParam7DOF(double* NewParam2, double phia3[][19], double KTemp[][7], double* Tau, double* ParamT) {
  GetNewParamN<7, 19>(NewParam2, phia3, KTemp, Tau, ParamT);
}
