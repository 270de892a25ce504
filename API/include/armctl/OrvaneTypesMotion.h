// Motion-state records (what the arm reports about its joints, pose, queue and
// status), joystick input, and the peripheral inventory and gripper records.
// Included at the end of OrvaneTypes.h; may also be included on its own.
#include <armctl/OrvaneTypes.h>  // first, outside the guard: it includes this header back

#ifndef ARMCTL_ORVANE_TYPES_MOTION_H
#define ARMCTL_ORVANE_TYPES_MOTION_H

#ifndef JOYSTICK_BUTTON_COUNT
#define JOYSTICK_BUTTON_COUNT 16
#endif

// Joint values of one kind (angles, velocities, torques or currents) with the
// three finger values.
struct AngularPosition {
  AngularInfo Actuators;
  FingersPosition Fingers;

  void InitStruct() {
    Actuators.InitStruct();
    Fingers.InitStruct();
  }
};

// A Cartesian pose, command or force with the three finger values.
struct CartesianPosition {
  CartesianInfo Coordinates;
  FingersPosition Fingers;

  void InitStruct() {
    Coordinates.InitStruct();
    Fingers.InitStruct();
  }
};

// Three accelerometer axes per actuator.
struct AngularAcceleration {
  float Actuator1_X, Actuator1_Y, Actuator1_Z;
  float Actuator2_X, Actuator2_Y, Actuator2_Z;
  float Actuator3_X, Actuator3_Y, Actuator3_Z;
  float Actuator4_X, Actuator4_Y, Actuator4_Z;
  float Actuator5_X, Actuator5_Y, Actuator5_Z;
  float Actuator6_X, Actuator6_Y, Actuator6_Z;
  float Actuator7_X, Actuator7_Y, Actuator7_Z;

  void InitStruct() { *this = AngularAcceleration{}; }
};

struct SensorsInfo {
  float Voltage;
  float Current;
  float AccelerationX;
  float AccelerationY;
  float AccelerationZ;
  float ActuatorTemp1;
  float ActuatorTemp2;
  float ActuatorTemp3;
  float ActuatorTemp4;
  float ActuatorTemp5;
  float ActuatorTemp6;
  float ActuatorTemp7;
  float FingerTemp1;
  float FingerTemp2;
  float FingerTemp3;

  void InitStruct() { *this = SensorsInfo{}; }
};

// One value per actuator, then the Cartesian components.
struct ForcesInfo {
  float Actuator1;
  float Actuator2;
  float Actuator3;
  float Actuator4;
  float Actuator5;
  float Actuator6;
  float Actuator7;
  float X;
  float Y;
  float Z;
  float ThetaX;
  float ThetaY;
  float ThetaZ;
};

struct SingularityVector {
  int TranslationSingularityCount;
  int OrientationSingularityCount;
  float TranslationSingularityDistance;
  float OrientationSingularityDistance;
  CartesianInfo RepulsionVector;
};

// State of the arm's trajectory queue; TrajectoryCount is 0 when it is empty.
struct TrajectoryFIFO {
  unsigned int TrajectoryCount;
  float UsedPercentage;
  unsigned int MaxSize;
};

struct QuickStatus {
  unsigned char Finger1Status;
  unsigned char Finger2Status;
  unsigned char Finger3Status;
  unsigned char RetractType;
  unsigned char RetractComplexity;
  unsigned char ControlEnableStatus;
  unsigned char ControlActiveModule;
  unsigned char ControlFrameType;
  unsigned char CartesianFaultState;
  unsigned char ForceControlStatus;
  unsigned char CurrentLimitationStatus;
  unsigned char RobotType;
  unsigned char RobotEdition;
  unsigned char TorqueSensorsStatus;
};

// Joystick state as sent to the arm and read back from it.
struct JoystickCommand {
  short ButtonValue[JOYSTICK_BUTTON_COUNT];
  float InclineLeftRight;
  float InclineForwardBackward;
  float Rotate;
  float MoveLeftRight;
  float MoveForwardBackward;
  float PushPull;

  void InitStruct() { *this = JoystickCommand{}; }
};

// Kinds of device on the arm's internal bus. 200 and 201 are the fingers.
enum PERIPHERAL_TYPE {
  PERIPHERAL_TYPE_NONE = 0,
  PERIPHERAL_TYPE_ANY = 1,
  PERIPHERAL_TYPE_UNKNOWN = 2,
  PERIPHERAL_TYPE_ACTUATOR_GENERIC = 100,
  PERIPHERAL_TYPE_ACTUATOR_BIG_19NM = 101,
  PERIPHERAL_TYPE_ACTUATOR_BIG_37NM = 102,
  PERIPHERAL_TYPE_ACTUATOR_SMALL_7NM = 103,
  PERIPHERAL_TYPE_ACTUATOR_M1X_SINUS = 104,
  PERIPHERAL_TYPE_ACTUATOR_M1XPLUS_SINUS = 105,
  PERIPHERAL_TYPE_ACTUATOR_M2X_SINUS = 106,
  PERIPHERAL_TYPE_ACTUATOR_M3X_SINUS_VELTA = 107,
  PERIPHERAL_TYPE_ACTUATOR_M4XPLUS_SINUS_VELTA = 108,
  PERIPHERAL_TYPE_ACTUATOR_M4X_SINUS_VELTA = 109,
  PERIPHERAL_TYPE_LINEAR_ACTUATOR_GENERIC = 200,
  PERIPHERAL_TYPE_LINEAR_ACTUATOR_120N = 201,
  PERIPHERAL_TYPE_JOYSTICK = 300,
  PERIPHERAL_TYPE_VIRTUAL_JOYSTICK = 301,
  PERIPHERAL_TYPE_ORVANE_JOYSTICK_3AXIS = 302,
  PERIPHERAL_TYPE_BRESK_INTERFACE_V2 = 303,
  PERIPHERAL_TYPE_CAN_INTERFACE = 400,
};

// One entry of the peripheral inventory. Type holds whatever code the arm
// sends, named above or not.
struct PeripheralInfo {
  unsigned int Handle;
  unsigned int Type;
  unsigned int Port;
  unsigned int Address;
  unsigned int CodeVersion;
};

struct Finger {
  char ID[STRING_LENGTH];  // copied as received: no terminator when full
  float ActualCommand;
  float ActualSpeed;
  float ActualForce;
  float ActualAcceleration;
  float ActualCurrent;
  float ActualPosition;
  float ActualAverageCurrent;
  float ActualTemperature;
  int CommunicationErrors;
  int OscillatorTuningValue;
  float CycleCount;
  float RunTime;
  float PeakMaxTemp;
  float PeakMinTemp;
  float PeakCurrent;
  float MaxSpeed;
  float MaxForce;
  float MaxAcceleration;
  float MaxCurrent;
  float MaxAngle;
  float MinAngle;
  unsigned int DeviceID;
  unsigned int CodeVersion;
  unsigned short IsFingerInit;
  unsigned short Index;
  unsigned short FingerAddress;
  unsigned short IsFingerConnected;
};

struct Gripper {
  char Model[STRING_LENGTH];  // copied as received: no terminator when full
  Finger Fingers[DYRA_FINGERS_COUNT];
};

#endif
