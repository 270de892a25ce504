// Exported operations: client configuration, control mapping, protection
// zones, general information and error log, maintenance settings, torque
// control and gravity model. armctl_net exports Ethernet_X, armctl_usb X (see
// ArmctlSpelling.h); the one type-carrying name is marked.
#pragma once

#include <armctl/ArmctlSpelling.h>
#include <armctl/OrvaneTypes.h>

#include <vector>

// ---- Client configuration ------------------------------------------------------
ARMCTL_FN(int, GetClientConfigurations)(ClientConfigurations& response);
ARMCTL_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations);

// ---- Control mapping -------------------------------------------------------------
ARMCTL_FN(int, GetControlMapping)(ControlMappingCharts& Response);
ARMCTL_FN(int, SetControlMapping)(ControlMappingCharts Command);

// ---- Protection zones --------------------------------------------------------------
ARMCTL_FN(int, GetProtectionZone)(ZoneList& Response);
ARMCTL_FN(int, SetProtectionZone)(ZoneList Command);
ARMCTL_FN(int, EraseAllProtectionZones)();

// ---- General information and error log ---------------------------------------------
ARMCTL_FN(int, GetGeneralInformations)(GeneralInformations& Response);
ARMCTL_FN(int, GetSystemErrorCount)(unsigned int& Response);
// Over Ethernet only the low byte of the index travels: an index above 255
// answers 2100 there instead of fetching another entry.
ARMCTL_FN(int, GetSystemError)(unsigned int indexError, SystemError& Response);
ARMCTL_FN(int, ClearErrorLog)();

// ---- Maintenance settings -------------------------------------------------------------
ARMCTL_FN(int, SetJointZero)(int ActuatorAdress);
ARMCTL_FN(int, SetTorqueZero)(int ActuatorAdress);
ARMCTL_FN(int, SetActuatorPID)(unsigned int address, float P, float I, float D);
ARMCTL_FN(int, SetActuatorPIDFilter)(int ActuatorAdress, float commandFilter, float dFilter, float errorFilter);
ARMCTL_FN(int, SetActuatorAddress)(int ActuatorAdress, int newAddress);
ARMCTL_FN(int, SetRobotConfiguration)(int ConfigID);
ARMCTL_FN(int, SetFrameType)(int frameType);
// Exactly 14 values, else 2100.
ARMCTL_FN(int, SetDevValue)(std::vector<float> command);
// Fills elements 0 to 13, growing a shorter vector to 14.
ARMCTL_FN(int, GetDevValue)(std::vector<float>& Response);
// SPASM_FILTER_COUNT values; the value travels as an integer, so one that is
// not finite or outside the signed 32-bit range answers 2100.
ARMCTL_FN(int, SetSpasmFilterValues)(float* command, int activationStatus);
ARMCTL_FN(int, GetSpasmFilterValues)(float* Response, int& activationStatus);
ARMCTL_FN(int, SetEndEffectorOffset)(unsigned int status, float x, float y, float z);
ARMCTL_FN(int, GetEndEffectorOffset)(unsigned int& status, float& x, float& y, float& z);

// Type-carrying name.
ARMCTL_EXPORT int ARMCTL_NAME(SetTorqueGain)(int ActuatorAdress, float Gain);

// ---- Torque control ---------------------------------------------------------------------
// Array settings read n (the arm's actuator count), n + 3 or 6 floats of
// Command; every value is checked (finite, then the setting's range) before
// anything is sent, so invalid values answer 2100 also before initialisation.
ARMCTL_FN(int, SendAngularTorqueCommand)(float* Command);
ARMCTL_FN(int, SendCartesianForceCommand)(float* Command);
ARMCTL_FN(int, SetTorqueActuatorGain)(float* Command);
ARMCTL_FN(int, SetTorqueActuatorDamping)(float* Command);
ARMCTL_FN(int, SwitchTrajectoryTorque)(GENERALCONTROL_TYPE type);
ARMCTL_FN(int, SetTorqueCommandMax)(float* Command);
ARMCTL_FN(int, SetTorqueSafetyFactor)(float factor);
ARMCTL_FN(int, SetTorqueGainMax)(float* Command);
ARMCTL_FN(int, SetTorqueRateLimiter)(float* Command);
ARMCTL_FN(int, SetTorqueFeedCurrent)(float* Command);
ARMCTL_FN(int, SetTorqueFeedVelocity)(float* Command);
ARMCTL_FN(int, SetTorquePositionLimitDampingGain)(float* Command);
ARMCTL_FN(int, SetTorquePositionLimitDampingMax)(float* Command);
ARMCTL_FN(int, SetTorquePositionLimitRepulsGain)(float* Command);
ARMCTL_FN(int, SetTorquePositionLimitRepulsMax)(float* Command);
ARMCTL_FN(int, SetTorqueFilterVelocity)(float* Command);
ARMCTL_FN(int, SetTorqueFilterMeasuredTorque)(float* Command);
ARMCTL_FN(int, SetTorqueFilterError)(float* Command);
ARMCTL_FN(int, SetTorqueFilterControlEffort)(float* Command);
// The getters write at most MAX_ACTUATORS values, and only what the reply
// holds; a reply whose count cannot be honoured answers 2100.
ARMCTL_FN(int, GetAngularTorqueCommand)(float* Command);
ARMCTL_FN(int, GetAngularTorqueGravityEstimation)(float* Command);
ARMCTL_FN(int, SetActuatorMaxVelocity)(float* Command);
ARMCTL_FN(int, SetSwitchThreshold)(float* Command);
ARMCTL_FN(int, SetPositionLimitDistance)(float* Command);
ARMCTL_FN(int, SetTorqueControlType)(TORQUECONTROL_TYPE type);
ARMCTL_FN(int, SetTorqueVibrationController)(float level);
ARMCTL_FN(int, SetTorqueRobotProtection)(int protectionLevel);
ARMCTL_FN(int, SetTorqueVelocityLimitFilter)(float* Command);
ARMCTL_FN(int, SetTorqueFeedFilter)(float* Command);
ARMCTL_FN(int, SetTorqueStaticFriction)(float* Command);
ARMCTL_FN(int, SetTorqueErrorDeadband)(float* Command);
ARMCTL_FN(int, SetTorqueBrake)(float* Command);
ARMCTL_FN(int, SetTorqueInactivityTimeActuator)(float* Command);
ARMCTL_FN(int, SetTorqueDampingMax)(float* Command);
ARMCTL_FN(int, SetTorqueFeedVelocityUnderGain)(float* Command);
ARMCTL_FN(int, SetTorqueFeedCurrentVoltage)(float* Command);
ARMCTL_FN(int, SetTorqueStaticFrictionMax)(float* Command);
ARMCTL_FN(int, SetTorqueErrorResend)(float* Command);
ARMCTL_FN(int, SetTorqueInactivityTimeMainController)(int time);
ARMCTL_FN(int, SetTorqueInactivityType)(int type);

// ---- Gravity model ------------------------------------------------------------------------
ARMCTL_FN(int, SetGravityType)(GRAVITY_TYPE type);
// GRAVITY_VECTOR_SIZE, GRAVITY_PAYLOAD_SIZE and GRAVITY_PARAM_SIZE floats.
ARMCTL_FN(int, SetGravityVector)(float* gravityVector);
ARMCTL_FN(int, SetGravityOptimalZParam)(float* Command);
ARMCTL_FN(int, SetGravityManualInputParam)(float* Command);
ARMCTL_FN(int, SetGravityPayload)(float* Command);
ARMCTL_FN(int, SetDefaultGravityParam)(float* Command);
