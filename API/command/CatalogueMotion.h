// Exported operations: state reads, trajectories and joystick input, motion
// and control modes, peripherals. armctl_net exports Ethernet_X, armctl_usb X
// (see ApiNames.h); the exceptions with type-carrying names are marked.
#pragma once

#include "ApiNames.h"
#include "OrvaneTypes.h"

// ---- State reads -------------------------------------------------------------
API_FN(int, GetAngularCommand)(AngularPosition& Response);
API_FN(int, GetCartesianCommand)(CartesianPosition& Response);
API_FN(int, GetAngularCurrentMotor)(AngularPosition& Response);
API_FN(int, GetAngularVelocity)(AngularPosition& Response);
API_FN(int, GetActuatorAcceleration)(AngularAcceleration& Response);
API_FN(int, GetControlType)(int& Response);
API_FN(int, GetQuickStatus)(QuickStatus& Response);
API_FN(int, GetForcesInfo)(ForcesInfo& Response);
// 12 floats, 14 on a seven-actuator arm.
API_FN(int, GetPositionCurrentActuators)(float* Response);
// API_VERSION_COUNT ints; no exchange.
API_FN(int, GetAPIVersion)(int* Response);
// CODE_VERSION_COUNT ints.
API_FN(int, GetCodeVersion)(int* Response);
API_FN(int, GetCartesianPosition)(CartesianPosition& Response);
API_FN(int, GetAngularPosition)(AngularPosition& Response);
API_FN(int, GetCartesianForce)(CartesianPosition& Response);
API_FN(int, GetAngularForce)(AngularPosition& Response);
API_FN(int, GetAngularForceGravityFree)(AngularPosition& Response);
API_FN(int, GetAngularCurrent)(AngularPosition& Response);
API_FN(int, GetSensorsInfo)(SensorsInfo& Response);
API_FN(int, GetActualTrajectoryInfo)(TrajectoryPoint& Response);
API_FN(int, GetGlobalTrajectoryInfo)(TrajectoryFIFO& Response);
API_FN(int, GetSingularityVector)(SingularityVector& Response);
// CARTESIAN_SIZE and MAX_ACTUATORS floats, whatever the arm.
API_FN(int, GetCommandVelocity)(float* cartesianVelocity, float* angularVelocity);
API_FN(int, GetTrajectoryTorqueMode)(int& Response);

// Type-carrying name.
ARMCTL_EXPORT int API_NAME(ValidateCartesianTransition)(unsigned int& Validation);

// Type-carrying names, in namespace Ethernet for armctl_net. positionList
// holds MAX_ACTUATORS + DYRA_FINGERS_COUNT floats.
API_NS_BEGIN
ARMCTL_EXPORT int Custom_GetStandardActuatorsInfo(float* positionList, int usb_command);
ARMCTL_EXPORT int Custom_GetActuatorsPosition(float* positionList);
ARMCTL_EXPORT int Custom_GetActuatorsVelocity(float* positionList);
API_NS_END

// ---- Control modes -------------------------------------------------------------
API_FN(int, SetAngularControl)();
API_FN(int, SetCartesianControl)();
API_FN(int, StartControlAPI)();
API_FN(int, StopControlAPI)();
API_FN(int, RestoreFactoryDefault)();
API_FN(int, StartForceControl)();
API_FN(int, StopForceControl)();
API_FN(int, StartCurrentLimitation)();
API_FN(int, StopCurrentLimitation)();
API_FN(int, StartRedundantJointNullSpaceMotion)();
API_FN(int, StopRedundantJointNullSpaceMotion)();
API_FN(int, EraseAllTrajectories)();
API_FN(int, ActivateExtraProtectionPinchingWrist)(int state);
API_FN(int, ActivateCollisionAutomaticAvoidance)(int state);
API_FN(int, ActivateSingularityAutomaticAvoidance)(int state);
API_FN(int, ActivateAutoNullSpaceMotionCartesian)(int state);

// ---- Trajectories, joystick, force and inertia settings ---------------------------
API_FN(int, SendAdvanceTrajectory)(TrajectoryPoint trajectory);
API_FN(int, SendBasicTrajectory)(TrajectoryPoint trajectory);
API_FN(int, SendJoystickCommand)(JoystickCommand joystickCommand);
API_FN(int, GetJoystickValue)(JoystickCommand& joystickCommand);
API_FN(int, SetCartesianForceMinMax)(CartesianInfo min, CartesianInfo max);
API_FN(int, SetCartesianInertiaDamping)(CartesianInfo inertia, CartesianInfo damping);
API_FN(int, SetAngularTorqueMinMax)(AngularInfo min, AngularInfo max);
API_FN(int, SetAngularInertiaDamping)(AngularInfo inertia, AngularInfo damping);

// Drives to the ready position and waits until the trajectory queue is empty,
// at most 120 s: answers the homing request's result, or 1022 when the arm
// still reports queued points at the deadline.
API_FN(int, MoveHome)();
// Drives the fingers until the arm reports them initialised.
API_FN(int, InitFingers)();

// ---- Peripherals ------------------------------------------------------------------
// list holds MAX_INVENTORY entries.
API_FN(int, GetPeripheralInventory)(PeripheralInfo* list);
API_FN(int, GetGripperStatus)(Gripper& Response);
