// Exported operations: state reads, trajectories and joystick input, motion
// and control modes, peripherals. armctl_net exports Ethernet_X, armctl_usb X
// (see ArmctlSpelling.h); the exceptions with type-carrying names are marked.
#pragma once

#include <armctl/ArmctlSpelling.h>
#include <armctl/OrvaneTypes.h>

// ---- State reads -------------------------------------------------------------
ARMCTL_FN(int, GetAngularCommand)(AngularPosition& Response);
ARMCTL_FN(int, GetCartesianCommand)(CartesianPosition& Response);
ARMCTL_FN(int, GetAngularCurrentMotor)(AngularPosition& Response);
ARMCTL_FN(int, GetAngularVelocity)(AngularPosition& Response);
ARMCTL_FN(int, GetActuatorAcceleration)(AngularAcceleration& Response);
ARMCTL_FN(int, GetControlType)(int& Response);
ARMCTL_FN(int, GetQuickStatus)(QuickStatus& Response);
ARMCTL_FN(int, GetForcesInfo)(ForcesInfo& Response);
// 12 floats, 14 on a seven-actuator arm.
ARMCTL_FN(int, GetPositionCurrentActuators)(float* Response);
// API_VERSION_COUNT ints; no exchange.
ARMCTL_FN(int, GetAPIVersion)(int* Response);
// CODE_VERSION_COUNT ints.
ARMCTL_FN(int, GetCodeVersion)(int* Response);
ARMCTL_FN(int, GetCartesianPosition)(CartesianPosition& Response);
ARMCTL_FN(int, GetAngularPosition)(AngularPosition& Response);
ARMCTL_FN(int, GetCartesianForce)(CartesianPosition& Response);
ARMCTL_FN(int, GetAngularForce)(AngularPosition& Response);
ARMCTL_FN(int, GetAngularForceGravityFree)(AngularPosition& Response);
ARMCTL_FN(int, GetAngularCurrent)(AngularPosition& Response);
ARMCTL_FN(int, GetSensorsInfo)(SensorsInfo& Response);
ARMCTL_FN(int, GetActualTrajectoryInfo)(TrajectoryPoint& Response);
ARMCTL_FN(int, GetGlobalTrajectoryInfo)(TrajectoryFIFO& Response);
ARMCTL_FN(int, GetSingularityVector)(SingularityVector& Response);
// CARTESIAN_SIZE and MAX_ACTUATORS floats, whatever the arm.
ARMCTL_FN(int, GetCommandVelocity)(float* cartesianVelocity, float* angularVelocity);
ARMCTL_FN(int, GetTrajectoryTorqueMode)(int& Response);

// Type-carrying name.
ARMCTL_EXPORT int ARMCTL_NAME(ValidateCartesianTransition)(unsigned int& Validation);

// Type-carrying names, in namespace Ethernet for armctl_net. positionList
// holds MAX_ACTUATORS + DYRA_FINGERS_COUNT floats.
ARMCTL_NS_BEGIN
ARMCTL_EXPORT int Custom_GetStandardActuatorsInfo(float* positionList, int usb_command);
ARMCTL_EXPORT int Custom_GetActuatorsPosition(float* positionList);
ARMCTL_EXPORT int Custom_GetActuatorsVelocity(float* positionList);
ARMCTL_NS_END

// ---- Control modes -------------------------------------------------------------
ARMCTL_FN(int, SetAngularControl)();
ARMCTL_FN(int, SetCartesianControl)();
ARMCTL_FN(int, StartControlAPI)();
ARMCTL_FN(int, StopControlAPI)();
ARMCTL_FN(int, RestoreFactoryDefault)();
ARMCTL_FN(int, StartForceControl)();
ARMCTL_FN(int, StopForceControl)();
ARMCTL_FN(int, StartCurrentLimitation)();
ARMCTL_FN(int, StopCurrentLimitation)();
ARMCTL_FN(int, StartRedundantJointNullSpaceMotion)();
ARMCTL_FN(int, StopRedundantJointNullSpaceMotion)();
ARMCTL_FN(int, EraseAllTrajectories)();
ARMCTL_FN(int, ActivateExtraProtectionPinchingWrist)(int state);
ARMCTL_FN(int, ActivateCollisionAutomaticAvoidance)(int state);
ARMCTL_FN(int, ActivateSingularityAutomaticAvoidance)(int state);
ARMCTL_FN(int, ActivateAutoNullSpaceMotionCartesian)(int state);

// ---- Trajectories, joystick, force and inertia settings ---------------------------
ARMCTL_FN(int, SendAdvanceTrajectory)(TrajectoryPoint trajectory);
ARMCTL_FN(int, SendBasicTrajectory)(TrajectoryPoint trajectory);
ARMCTL_FN(int, SendJoystickCommand)(JoystickCommand joystickCommand);
ARMCTL_FN(int, GetJoystickValue)(JoystickCommand& joystickCommand);
ARMCTL_FN(int, SetCartesianForceMinMax)(CartesianInfo min, CartesianInfo max);
ARMCTL_FN(int, SetCartesianInertiaDamping)(CartesianInfo inertia, CartesianInfo damping);
ARMCTL_FN(int, SetAngularTorqueMinMax)(AngularInfo min, AngularInfo max);
ARMCTL_FN(int, SetAngularInertiaDamping)(AngularInfo inertia, AngularInfo damping);

// Drives to the ready position and waits until the trajectory queue is empty,
// at most 120 s: answers the homing request's result, or 1022 when the arm
// still reports queued points at the deadline.
ARMCTL_FN(int, MoveHome)();
// Drives the fingers until the arm reports them initialised.
ARMCTL_FN(int, InitFingers)();

// ---- Peripherals ------------------------------------------------------------------
// list holds MAX_INVENTORY entries.
ARMCTL_FN(int, GetPeripheralInventory)(PeripheralInfo* list);
ARMCTL_FN(int, GetGripperStatus)(Gripper& Response);
