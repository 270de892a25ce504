// The gravity-parameter identification runs: drive the arm through 175 poses,
// fit its gravity model by recursive least squares, report the parameters
// in the caller's array, on standard output and in ParametersOptimal_Z.txt.
#pragma once

#include <armctl/CatalogueIdentification.h>  // the two exported runs

#include "ApiNames.h"
