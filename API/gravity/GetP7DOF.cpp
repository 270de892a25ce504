// Covariance update for the seven-joint arm: 7 joints, 19 parameters.
#include <armctl/CatalogueIdentification.h>

#include "GetPScheme.h"

void GetP7DOF(double NewP2[][19], double phia3[][19], double P[][19], double IM[][7]) {
  covariance_scheme::CovarianceUpdate<7, 19>(NewP2, phia3, P, IM);
}
