// The gravity-parameter identification runs: drive the arm through 175 poses,
// fit its gravity model by recursive least squares, report the parameters
// in the caller's array, on standard output and in ParametersOptimal_Z.txt.
#pragma once

#include "ApiNames.h"
#include "OrvaneTypes.h"

// Six-joint arms (any type but 8); OptimalzParam: 16 doubles.
API_FN(int, RunGravityZEstimationSequence)(ROBOT_TYPE type, double* OptimalzParam);
// The seven-joint arm (type 8); OptimalzParam: 19 floats.
API_FN(int, RunGravityZEstimationSequence7DOF)(ROBOT_TYPE type, float* OptimalzParam);
