// Exported operations: client configuration, control mapping, protection
// zones, general information and error log, maintenance settings, torque
// control and gravity model. armctl_net exports Ethernet_X, armctl_usb X (see
// ApiNames.h); the one type-carrying name is marked.
#pragma once

#include <vector>

#include "ApiNames.h"
#include "OrvaneTypes.h"

// ---- Client configuration ------------------------------------------------------
API_FN(int, GetClientConfigurations)(ClientConfigurations& response);
API_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations);

// ---- Control mapping -------------------------------------------------------------
API_FN(int, GetControlMapping)(ControlMappingCharts& Response);
API_FN(int, SetControlMapping)(ControlMappingCharts Command);

// ---- Protection zones --------------------------------------------------------------
API_FN(int, GetProtectionZone)(ZoneList& Response);
API_FN(int, SetProtectionZone)(ZoneList Command);
API_FN(int, EraseAllProtectionZones)();

// ---- General information and error log ---------------------------------------------
API_FN(int, GetGeneralInformations)(GeneralInformations& Response);
API_FN(int, GetSystemErrorCount)(unsigned int& Response);
// Over Ethernet only the low byte of the index travels: an index above 255
// answers 2100 there instead of fetching another entry.
API_FN(int, GetSystemError)(unsigned int indexError, SystemError& Response);
API_FN(int, ClearErrorLog)();

// ---- Maintenance settings -------------------------------------------------------------
API_FN(int, SetJointZero)(int ActuatorAdress);
API_FN(int, SetTorqueZero)(int ActuatorAdress);
API_FN(int, SetActuatorPID)(unsigned int address, float P, float I, float D);
API_FN(int, SetActuatorPIDFilter)(int ActuatorAdress, float commandFilter, float dFilter, float errorFilter);
API_FN(int, SetActuatorAddress)(int ActuatorAdress, int newAddress);
API_FN(int, SetRobotConfiguration)(int ConfigID);
API_FN(int, SetFrameType)(int frameType);
// Exactly 14 values, else 2100.
API_FN(int, SetDevValue)(std::vector<float> command);
// Fills elements 0 to 13, growing a shorter vector to 14.
API_FN(int, GetDevValue)(std::vector<float>& Response);
// SPASM_FILTER_COUNT values; the value travels as an integer, so one that is
// not finite or outside the signed 32-bit range answers 2100.
API_FN(int, SetSpasmFilterValues)(float* command, int activationStatus);
API_FN(int, GetSpasmFilterValues)(float* Response, int& activationStatus);
API_FN(int, SetEndEffectorOffset)(unsigned int status, float x, float y, float z);
API_FN(int, GetEndEffectorOffset)(unsigned int& status, float& x, float& y, float& z);

// Type-carrying name.
ARMCTL_EXPORT int API_NAME(SetTorqueGain)(int ActuatorAdress, float Gain);

// ---- Torque control ---------------------------------------------------------------------
// Array settings read n (the arm's actuator count), n + 3 or 6 floats of
// Command; every value is checked (finite, then the setting's range) before
// anything is sent, so invalid values answer 2100 also before initialisation.
API_FN(int, SendAngularTorqueCommand)(float* Command);
API_FN(int, SendCartesianForceCommand)(float* Command);
API_FN(int, SetTorqueActuatorGain)(float* Command);
API_FN(int, SetTorqueActuatorDamping)(float* Command);
API_FN(int, SwitchTrajectoryTorque)(GENERALCONTROL_TYPE type);
API_FN(int, SetTorqueCommandMax)(float* Command);
API_FN(int, SetTorqueSafetyFactor)(float factor);
API_FN(int, SetTorqueGainMax)(float* Command);
API_FN(int, SetTorqueRateLimiter)(float* Command);
API_FN(int, SetTorqueFeedCurrent)(float* Command);
API_FN(int, SetTorqueFeedVelocity)(float* Command);
API_FN(int, SetTorquePositionLimitDampingGain)(float* Command);
API_FN(int, SetTorquePositionLimitDampingMax)(float* Command);
API_FN(int, SetTorquePositionLimitRepulsGain)(float* Command);
API_FN(int, SetTorquePositionLimitRepulsMax)(float* Command);
API_FN(int, SetTorqueFilterVelocity)(float* Command);
API_FN(int, SetTorqueFilterMeasuredTorque)(float* Command);
API_FN(int, SetTorqueFilterError)(float* Command);
API_FN(int, SetTorqueFilterControlEffort)(float* Command);
// The getters write at most MAX_ACTUATORS values, and only what the reply
// holds; a reply whose count cannot be honoured answers 2100.
API_FN(int, GetAngularTorqueCommand)(float* Command);
API_FN(int, GetAngularTorqueGravityEstimation)(float* Command);
API_FN(int, SetActuatorMaxVelocity)(float* Command);
API_FN(int, SetSwitchThreshold)(float* Command);
API_FN(int, SetPositionLimitDistance)(float* Command);
API_FN(int, SetTorqueControlType)(TORQUECONTROL_TYPE type);
API_FN(int, SetTorqueVibrationController)(float level);
API_FN(int, SetTorqueRobotProtection)(int protectionLevel);
API_FN(int, SetTorqueVelocityLimitFilter)(float* Command);
API_FN(int, SetTorqueFeedFilter)(float* Command);
API_FN(int, SetTorqueStaticFriction)(float* Command);
API_FN(int, SetTorqueErrorDeadband)(float* Command);
API_FN(int, SetTorqueBrake)(float* Command);
API_FN(int, SetTorqueInactivityTimeActuator)(float* Command);
API_FN(int, SetTorqueDampingMax)(float* Command);
API_FN(int, SetTorqueFeedVelocityUnderGain)(float* Command);
API_FN(int, SetTorqueFeedCurrentVoltage)(float* Command);
API_FN(int, SetTorqueStaticFrictionMax)(float* Command);
API_FN(int, SetTorqueErrorResend)(float* Command);
API_FN(int, SetTorqueInactivityTimeMainController)(int time);
API_FN(int, SetTorqueInactivityType)(int type);

// ---- Gravity model ------------------------------------------------------------------------
API_FN(int, SetGravityType)(GRAVITY_TYPE type);
// GRAVITY_VECTOR_SIZE, GRAVITY_PAYLOAD_SIZE and GRAVITY_PARAM_SIZE floats.
API_FN(int, SetGravityVector)(float* gravityVector);
API_FN(int, SetGravityOptimalZParam)(float* Command);
API_FN(int, SetGravityManualInputParam)(float* Command);
API_FN(int, SetGravityPayload)(float* Command);
API_FN(int, SetDefaultGravityParam)(float* Command);
