// Covariance update for the six-joint arms: 6 joints, 16 parameters.
#include <armctl/CatalogueIdentification.h>

#include "GetPScheme.h"

void GetP(double NewP2[][16], double phia3[][16], double P[][16], double IM[][6]) {
  covariance_scheme::CovarianceUpdate<6, 16>(NewP2, phia3, P, IM);
}
