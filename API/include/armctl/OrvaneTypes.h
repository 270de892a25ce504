// The arm records and enumerations shared by the command libraries, their
// applications and the tests. Plain structures with public fields; numbers of
// a payload travel little-endian (see the command layer's codec).
#ifndef ARMCTL_ORVANE_TYPES_H
#define ARMCTL_ORVANE_TYPES_H

#include <armctl/CommandLayer.h>

// ---- File codes of the firmware programming ---------------------------------
#define ERROR_UNKNOWFILE 5001
#define ERROR_MEMORY 5002
#define ERROR_FILEREADING 5003

// ---- Sizes -------------------------------------------------------------------
// <sys/user.h> and some kernel headers define PAGE_SIZE as a macro (the memory
// page). ARMCTL_PAGE_SIZE is always there; PAGE_SIZE is declared too unless a
// system header has already taken the name.
const unsigned short ARMCTL_PAGE_SIZE = 2048;  // image bytes per flash page
#ifndef PAGE_SIZE
const unsigned short PAGE_SIZE = ARMCTL_PAGE_SIZE;
#endif
const int ADDRESS_PAGE_SIZE = 4;                // page-address bytes ahead of each page
const unsigned short PACKET_PER_PAGE_QTY = 40;  // packets per page on USB
const int PAGEPACKET_SIZE = 52;                 // image bytes per USB page packet
const int USB_HEADER_SIZE = 8;
const int USB_DATA_SIZE = 56;

#define STRING_LENGTH 20
#define DYRA_FINGERS_COUNT 3
#define MAXACTUATORNUMBER 7

// ---- Enumerations ------------------------------------------------------------

// The arm model number an arm reports.
enum ROBOT_TYPE {
  DYRAV1_ASSISTIVE = 0,
  TOVI_6DOF_SERVICE = 1,
  TOVI_4DOF_SERVICE = 2,
  DYRAV2_6DOF_SERVICE = 3,
  DYRAV2_4DOF_SERVICE = 4,
  TOVI_6DOF_ASSISTIVE = 5,
  DYRAV2_6DOF_ASSISTIVE = 6,
  SPHERICAL_6DOF_SERVICE = 7,
  SPHERICAL_7DOF_SERVICE = 8,  // the only seven-actuator arm
  GENERIC_ROBOT = 254,
  ROBOT_ERROR = 255,
};

// The kind of a trajectory point; travels as a signed 32-bit integer.
enum POSITION_TYPE : int {  // fixed type: any value the arm sends is representable
  NOMOVEMENT_POSITION = 0,
  CARTESIAN_POSITION = 1,
  ANGULAR_POSITION = 2,
  RETRACTED = 3,
  PREDEFINED1 = 4,
  PREDEFINED2 = 5,
  PREDEFINED3 = 6,
  CARTESIAN_VELOCITY = 7,
  ANGULAR_VELOCITY = 8,
  PREDEFINED4 = 9,
  PREDEFINED5 = 10,
  ANY_TRAJECTORY = 11,
  TIME_DELAY = 12,
};

// How the fingers are commanded; travels as a signed 32-bit integer.
enum HAND_MODE : int {  // fixed type: any value the arm sends is representable
  HAND_NOMOVEMENT = 0,
  POSITION_MODE = 1,
  VELOCITY_MODE = 2,
  NO_FINGER = 3,
  ONE_FINGER = 4,
  TWO_FINGERS = 5,
  THREE_FINGERS = 6,
};
static_assert(sizeof(POSITION_TYPE) == 4 && sizeof(HAND_MODE) == 4, "enumerations are 32-bit");

// ---- Records -------------------------------------------------------------------

// One value per joint: angle, velocity, torque or current, by operation.
struct AngularInfo {
  float Actuator1;
  float Actuator2;
  float Actuator3;
  float Actuator4;
  float Actuator5;
  float Actuator6;
  float Actuator7;

  void InitStruct() { Actuator1 = Actuator2 = Actuator3 = Actuator4 = Actuator5 = Actuator6 = Actuator7 = 0.0f; }
};

// A position and orientation, or a force and a moment, by operation.
struct CartesianInfo {
  float X;
  float Y;
  float Z;
  float ThetaX;
  float ThetaY;
  float ThetaZ;

  void InitStruct() { X = Y = Z = ThetaX = ThetaY = ThetaZ = 0.0f; }
};

struct FingersPosition {
  float Finger1;
  float Finger2;
  float Finger3;

  void InitStruct() { Finger1 = Finger2 = Finger3 = 0.0f; }
};

struct UserPosition {
  POSITION_TYPE Type;
  float Delay;
  CartesianInfo CartesianPosition;
  AngularInfo Actuators;
  HAND_MODE HandMode;
  FingersPosition Fingers;

  void InitStruct() {
    Type = CARTESIAN_POSITION;
    Delay = 0.0f;
    CartesianPosition.InitStruct();
    Actuators.InitStruct();
    HandMode = POSITION_MODE;
    Fingers.InitStruct();
  }
};

struct Limitation {
  float speedParameter1;
  float speedParameter2;
  float speedParameter3;
  float forceParameter1;
  float forceParameter2;
  float forceParameter3;
  float accelerationParameter1;
  float accelerationParameter2;
  float accelerationParameter3;

  void InitStruct() {
    speedParameter1 = speedParameter2 = speedParameter3 = 0.0f;
    forceParameter1 = forceParameter2 = forceParameter3 = 0.0f;
    accelerationParameter1 = accelerationParameter2 = accelerationParameter3 = 0.0f;
  }
};

struct TrajectoryPoint {
  UserPosition Position;
  int LimitationsActive;
  int SynchroType;
  Limitation Limitations;

  void InitStruct() {
    Position.InitStruct();
    LimitationsActive = 0;
    SynchroType = 0;
    Limitations.InitStruct();
  }
};

// An arm's identity as it answers command 121; 48 bytes on the wire.
struct RobotIdentity {
  char SerialNumber[STRING_LENGTH];  // zero-padded, not always terminated
  char Model[STRING_LENGTH];
  unsigned int CodeVersion;  // bits 16-23 major, 8-15 minor, 0-7 release
  int RobotType;             // a ROBOT_TYPE
};
static_assert(sizeof(RobotIdentity) == 48, "RobotIdentity is its wire layout");

// Records of the catalogue, by area. Each of these headers includes this one
// first, so any of them may be included on its own.
#include <armctl/OrvaneTypesConfig.h>
#include <armctl/OrvaneTypesMotion.h>
#include <armctl/OrvaneTypesNetwork.h>

#endif
