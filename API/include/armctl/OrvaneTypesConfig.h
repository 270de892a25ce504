// Configuration, status and settings records of the arm: client
// configuration, control mapping, protection zones, general information and
// error log, maintenance and torque/gravity setting enumerations.
//
// The enumerations that travel as 32-bit integers have a fixed underlying
// type, so a value the arm sends outside the named list (a Mode of 9, an
// unknown error type) is a valid value of the type and is carried unchanged.
#include <armctl/OrvaneTypes.h>  // first, outside the guard: it includes this header back

#ifndef ARMCTL_ORVANE_TYPES_CONFIG_H
#define ARMCTL_ORVANE_TYPES_CONFIG_H

#include <armctl/OrvaneTypesMotion.h>  // JoystickCommand, in the control mapping

// ---- Client configuration -------------------------------------------------

#define NB_ADVANCE_RETRACT_POSITION 20
// Count of ints in ClientConfigurations' trailing Expansion array; changing it changes the
// record's size and the offset of nothing before it.
#define CLIENT_CONFIG_EXPANSION_COUNT 195

enum ArmLaterality : int {
  RIGHTHAND = 0,
  LEFTHAND = 1,
};

// RetractPositions always has room for NB_ADVANCE_RETRACT_POSITION (20) entries, but nothing in
// the record ties RetractedPositionCount to that bound, so code that walks the array by the count
// must keep it within 0..20.
struct ClientConfigurations {
  char ClientID[STRING_LENGTH];
  char ClientName[STRING_LENGTH];
  char Organization[STRING_LENGTH];
  char Serial[STRING_LENGTH];
  char Model[STRING_LENGTH];
  ArmLaterality Laterality;
  float MaxTranslationVelocity;
  float MaxOrientationVelocity;
  float MaxTranslationAcceleration;
  float MaxOrientationAcceleration;
  float MaxForce;
  float Sensibility;
  float DrinkingHeight;
  int ComplexRetractActive;
  float RetractedPositionAngle;
  int RetractedPositionCount;
  UserPosition RetractPositions[NB_ADVANCE_RETRACT_POSITION];
  float DrinkingDistance;
  int Fingers2and3Inverted;
  float DrinkingLenght;
  int DeletePreProgrammedPositionsAtRetract;
  int EnableFlashErrorLog;
  int EnableFlashPositionLog;
  int RobotConfigSelect;
  int TorqueSensorsEnable;
  int FrameType;
  int Expansion[CLIENT_CONFIG_EXPANSION_COUNT];
};

// ---- Control mapping --------------------------------------------------------

#define CONTROL_MAPPING_COUNT 6
#define MODE_MAP_COUNT 6
#define STICK_EVENT_COUNT 6
#define BUTTON_EVENT_COUNT 26

// Passed to the arm as a 32-bit integer (see the assertion at the end of the file).
enum ControlMappingMode : int {
  OneAxis = 0,
  TwoAxis = 1,
  ThreeAxis = 2,
  SixAxis = 3,
};

// One event byte per stick direction; each mode map holds STICK_EVENT_COUNT (6) of these, 12 bytes
// in all.
struct StickEvents {
  unsigned char Minus;
  unsigned char Plus;
};

// Seven event bytes per button; BUTTON_EVENT_COUNT (26) buttons give 182 bytes per mode map.
struct ButtonEvents {
  unsigned char OneClick;
  unsigned char TwoClick;
  unsigned char HoldOneSec;
  unsigned char HoldTwoSec;
  unsigned char HoldThreeSec;
  unsigned char HoldFourSec;
  unsigned char HoldDown;
};

// Two ints then 12 stick bytes and 182 button bytes: 8 + 194 = 202 bytes, which int alignment
// rounds up to 204 for sizeof and for each array element.
struct ControlsModeMap {
  int DiagonalsLocked;
  int Expansion;
  StickEvents ControlSticks[STICK_EVENT_COUNT];
  ButtonEvents ControlButtons[BUTTON_EVENT_COUNT];
};

// Each mapping has separate A and B sets of MODE_MAP_COUNT mode maps; the record itself does not
// bound NumOfModesA/B or ActualModeA/B to that size.
struct ControlMapping {
  int NumOfModesA;
  int NumOfModesB;
  int ActualModeA;
  int ActualModeB;
  ControlMappingMode Mode;
  ControlsModeMap ModeControlsA[MODE_MAP_COUNT];
  ControlsModeMap ModeControlsB[MODE_MAP_COUNT];
};

// Mapping holds CONTROL_MAPPING_COUNT (6) entries whatever NumOfConfiguredMapping says.
struct ControlMappingCharts {
  int NumOfConfiguredMapping;
  int ActualControlMapping;
  ControlMapping Mapping[CONTROL_MAPPING_COUNT];
};

// ---- Protection zones -------------------------------------------------------

#define LEGACY_CONFIG_NB_POINTS_COUNT 8
#define LEGACY_CONFIG_NB_ZONES_MAX 10

enum ShapeType : int {
  PrismSquareBase_X = 0,
  PrismSquareBase_Y = 1,
  PrismSquareBase_Z = 2,
  PrismTriangularBase_X = 3,
  PrismTriangularBase_Y = 4,
  PrismTriangularBase_Z = 5,
  Pyramid = 6,
};

// The same nine floats in the same order as Limitation, but without InitStruct: a zeroed record
// must be cleared by the caller.
struct ZoneLimitation {
  float speedParameter1;
  float speedParameter2;
  float speedParameter3;
  float forceParameter1;
  float forceParameter2;
  float forceParameter3;
  float accelerationParameter1;
  float accelerationParameter2;
  float accelerationParameter3;
};

// Eight corner points of six floats each, 48 floats per shape, whichever ShapeType is set.
struct ZoneShape {
  ShapeType shapeType;
  int Expansion1;
  CartesianInfo Points[LEGACY_CONFIG_NB_POINTS_COUNT];
};

struct Zone {
  int ID;
  int Expansion1;
  ZoneShape zoneShape;
  ZoneLimitation zoneLimitation;
  int Expansion2;
};

// Zones has room for LEGACY_CONFIG_NB_ZONES_MAX (10); NbZones is not checked against it here.
struct ZoneList {
  int NbZones;
  int Expansion1;
  Zone Zones[LEGACY_CONFIG_NB_ZONES_MAX];
};

// ---- General information and error log ---------------------------------------

#define ERROR_LAYER_COUNT 7
#define ERROR_DATA_COUNT_MAX 50
#define GENERAL_INFO_EXPANSION_BYTES 192

struct SystemStatus {
  unsigned int JoystickActive;
  unsigned int RetractStatus;
  unsigned int DrinkingMode;
  unsigned int ArmLaterality;
  unsigned int TranslationActive;
  unsigned int RotationActive;
  unsigned int FingersActive;
  unsigned int WarningOverchargeForce;
  unsigned int WarningOverchargeFingers;
  unsigned int WarningLowVoltage;
  unsigned int MajorErrorOccured;
};

// The nested JoystickCommand comes from OrvaneTypesMotion.h, included above, so this record's size
// depends on that header's layout too.
struct GeneralInformations {
  double TimeAbsolute;
  double TimeFromStartup;
  unsigned int IndexStartup;
  int ExpansionLong1;
  float TimeStampSavings;
  float ExpansionFloat;
  float SupplyVoltage;
  float TotalCurrent;
  float Power;
  float AveragePower;
  float AccelerationX;
  float AccelerationY;
  float AccelerationZ;
  float SensorExpansion1;
  float SensorExpansion2;
  float SensorExpansion3;
  unsigned int CodeVersion;
  unsigned int CodeRevision;
  unsigned short Status;
  unsigned short Controller;
  unsigned short ControlMode;
  unsigned short HandMode;
  unsigned short ConnectedActuatorCount;
  unsigned short PositionType;
  unsigned short ErrorsSpiExpansion1;
  unsigned short ErrorsSpiExpansion2;
  unsigned short ErrorsMainSPICount;
  unsigned short ErrorsExternalSPICount;
  unsigned short ErrorsMainCANCount;
  unsigned short ErrorsExternalCANCount;
  SystemStatus ActualSystemStatus;
  UserPosition Position;
  UserPosition Command;
  UserPosition Current;
  UserPosition Force;
  ZoneLimitation ActualLimitations;
  float ControlIncrement[7];
  float FingerControlIncrement[3];
  JoystickCommand ActualJoystickCommand;
  unsigned int PeripheralsConnected[4];
  unsigned int PeripheralsDeviceID[4];
  float ActuatorsTemperatures[7];
  float FingersTemperatures[3];
  float FutureTemperatures[3];
  int ActuatorsCommErrors[7];
  int FingersCommErrors[3];
  int ExpansionLong2;
  double ControlTimeAbsolute;
  double ControlTimeFromStartup;
  unsigned char ExpansionsBytes[GENERAL_INFO_EXPANSION_BYTES];
};

enum errorLoggerType : int {
  ERROR_NOTINITIALIZED = 0,
  qelo_err1 = 1,
  qelo_err2 = 2,
  qelo_err3 = 3,
  User_err_start_marker = 4,
  errorlog_Actuator_Temperature = 5,
  errorlog_Actuator_TemperatureOK = 6,
  errorlog_Finger_Temperature = 7,
  errorlog_Finger_TemperatureOK = 8,
  errorlog_voltage = 9,
  errorlog_voltageOK = 10,
  errorlog_current_FingersClosing = 11,
  errorlog_current_FingersOpening = 12,
  errorlog_current_FingersOK = 13,
  errorlog_current_Actuators = 14,
  errorlog_current_ActuatorsOK = 15,
  errorLog_RobotStatus_Build_Incomplete = 16,
  errorLogger_END = 17,
};

struct SystemError {
  unsigned int ErrorHeader;
  errorLoggerType ErrorType;
  int FirmwareVersion;
  int QeloVersion;
  unsigned int SystemTime;
  // With the usual one-byte bool these seven flags occupy offsets 20 to 26, and one padding byte
  // puts LifeTime at offset 28.
  bool LayerErrorStatus[ERROR_LAYER_COUNT];
  int LifeTime;
  int DataCount;
  // Fixed room for ERROR_DATA_COUNT_MAX (50) values; DataCount is not bounded by the record.
  unsigned int Data[ERROR_DATA_COUNT_MAX];
};

// ---- Maintenance ------------------------------------------------------------

// Values of SetRobotConfiguration's ConfigID; the command layer passes the
// value through unchecked. ROBOT_CONFIG_GENERIC_ROBOT is 4 on the arm's side.
#define ROBOT_CONFIG_DYRAV1_ASSISTIVE 0
#define ROBOT_CONFIG_TOVI_6DOF_SERVICE 1
#define ROBOT_CONFIG_TOVI_4DOF_SERVICE 2
#define ROBOT_CONFIG_DYRAV2_6DOF_SERVICE 3
#define ROBOT_CONFIG_DYRAV2_4DOF_SERVICE 4
#define ROBOT_CONFIG_TOVI_6DOF_ASSISTIVE 5
#define ROBOT_CONFIG_DYRAV2_6DOF_ASSISTIVE 6
#define ROBOT_CONFIG_SPHERICAL_6DOF_SERVICE 7
#define ROBOT_CONFIG_SPHERICAL_7DOF_SERVICE 8
// Shares the value 4 with ROBOT_CONFIG_DYRAV2_4DOF_SERVICE, and differs from ROBOT_TYPE's
// GENERIC_ROBOT (254), so the two numbering schemes cannot be converted by a plain cast.
#define ROBOT_CONFIG_GENERIC_ROBOT 4
#define ROBOT_CONFIG_ERROR 255

// ---- Torque control and gravity model -----------------------------------------

enum GENERALCONTROL_TYPE : int {
  // Unscoped names: POSITION and TORQUE enter the global namespace of every file that includes
  // these headers.
  POSITION = 0,
  TORQUE = 1,
};

// Argument type of SetTorqueControlType; the fixed int type lets any 32-bit value pass through
// unchanged.
enum TORQUECONTROL_TYPE : int {
  DIRECTTORQUE = 0,
  IMPEDANCEANGULAR = 1,
  IMPEDANCECARTESIAN = 2,
};

// Argument type of SetGravityType.
enum GRAVITY_TYPE : int {
  MANUAL_INPUT = 0,
  OPTIMAL = 1,
};

// Breaks the build if any of these enumerations is not 4 bytes; the explicit int underlying type
// guarantees that on every platform where int is 32 bits.
static_assert(sizeof(ArmLaterality) == 4 && sizeof(ControlMappingMode) == 4 && sizeof(ShapeType) == 4 &&
                  sizeof(errorLoggerType) == 4 && sizeof(GENERALCONTROL_TYPE) == 4 && sizeof(TORQUECONTROL_TYPE) == 4 &&
                  sizeof(GRAVITY_TYPE) == 4,
              "enumerations travel as 32-bit integers");

#endif
