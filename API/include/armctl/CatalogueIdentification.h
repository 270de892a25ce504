// Exported operations: the gravity-parameter identification runs, which drive
// the arm through 175 poses and fit its gravity model by recursive least
// squares, and the two covariance updates they use. armctl_net exports
// Ethernet_X, armctl_usb X (see ArmctlSpelling.h); GetP and GetP7DOF keep
// their own (type-carrying) names in both.
#ifndef ARMCTL_CATALOGUE_IDENTIFICATION_H
#define ARMCTL_CATALOGUE_IDENTIFICATION_H

#include <armctl/ArmctlSpelling.h>
#include <armctl/OrvaneTypes.h>

// Six-joint arms (any type but 8); OptimalzParam: 16 doubles. The parameters
// also go to standard output and to ParametersOptimal_Z.txt in the current
// directory. Takes a few minutes; progress is printed as it goes.
ARMCTL_FN(int, RunGravityZEstimationSequence)(ROBOT_TYPE type, double* OptimalzParam);
// The seven-joint arm (type 8); OptimalzParam: 19 floats.
ARMCTL_FN(int, RunGravityZEstimationSequence7DOF)(ROBOT_TYPE type, float* OptimalzParam);

// Covariance update of one recursive-least-squares step (row-major arrays):
// NewP2 = P - P phia3^T IM phia3 P; NewP2 may be the same array as P.
ARMCTL_EXPORT void GetP(double NewP2[][16], double phia3[][16], double P[][16], double IM[][6]);
ARMCTL_EXPORT void GetP7DOF(double NewP2[][19], double phia3[][19], double P[][19], double IM[][7]);

#endif
