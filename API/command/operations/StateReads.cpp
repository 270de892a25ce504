// Reads of the arm's motion state, status and versions: one get exchange each,
// decoded from the start of the reply.
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>

#include <cstring>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "Framing.h"
#include "MotionCodec.h"
#include "PositionCodec.h"
#include "RecordExchange.h"

// The helpers in this block fix the decoder for each family of reads, so each exported getter
// below only names its command id.
ARMCTL_NS_BEGIN

namespace {

int ReadAngular(int command, AngularPosition& out) {
  // ActuatorCount() is called inside the decoder, so the value used is the one in force when the
  // reply is decoded.
  return ReadRecord(command, out, [](int& i, const ByteBuffer& m, AngularPosition& o) {
    return DeserializeAngularPosition(i, m, o, ActuatorCount());
  });
}

int ReadCartesian(int command, CartesianPosition& out) {
  // The Cartesian decoder takes no actuator count, so this lambda only forwards its three
  // arguments.
  return ReadRecord(command, out, [](int& i, const ByteBuffer& m, CartesianPosition& o) {
    return DeserializeCartesianPosition(i, m, o);
  });
}

int ReadInt(int command, int& out) {
  // Shared by the control-type and torque-mode reads, each of which decodes a single int.
  return ReadRecord(command, out, [](int& i, const ByteBuffer& m, int& o) { return DeserializeInt(i, m, o); });
}

}  // namespace

ARMCTL_NS_END

using namespace API_NS;

ARMCTL_FN(int, GetAngularPosition)(AngularPosition& Response) {
  // This read alone reports the communication layer's code when not initialised.
  if (!m_APIIsInit) return ERROR_NOT_INITIALIZED;
  return ReadAngular(USB_COMMAND_GETANGULARPOSITION, Response);
}

// The remaining angular reads differ only in command id and do not check initialisation themselves
// before ReadAngular.
ARMCTL_FN(int, GetAngularCommand)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARCOMMAND, Response);
}
ARMCTL_FN(int, GetAngularCurrentMotor)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARCURRENTMOTOR, Response);
}
ARMCTL_FN(int, GetAngularVelocity)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARVELOCITY, Response);
}
ARMCTL_FN(int, GetAngularForce)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARFORCE, Response);
}
ARMCTL_FN(int, GetAngularForceGravityFree)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARFORCEGRAVITYFREE, Response);
}
ARMCTL_FN(int, GetAngularCurrent)(AngularPosition& Response) {
  return ReadAngular(USB_COMMAND_GETANGULARCURRENT, Response);
}

// The three Cartesian reads share ReadCartesian and differ only in command id.
ARMCTL_FN(int, GetCartesianPosition)(CartesianPosition& Response) {
  return ReadCartesian(USB_COMMAND_GETCARTESIANPOSITION, Response);
}
ARMCTL_FN(int, GetCartesianCommand)(CartesianPosition& Response) {
  return ReadCartesian(USB_COMMAND_GETCARTESIANCOMMAND, Response);
}
ARMCTL_FN(int, GetCartesianForce)(CartesianPosition& Response) {
  return ReadCartesian(USB_COMMAND_GETCARTESIANFORCE, Response);
}

ARMCTL_FN(int, GetActuatorAcceleration)(AngularAcceleration& Response) {
  // Like the angular reads, acceleration and the sensor and force summaries are decoded with the
  // actuator count read at decode time.
  return ReadRecord(USB_COMMAND_GETACTUATORACCELERATION, Response,
                    [](int& i, const ByteBuffer& m, AngularAcceleration& o) {
                      return DeserializeActuatorAcceleration(i, m, o, ActuatorCount());
                    });
}

ARMCTL_FN(int, GetSensorsInfo)(SensorsInfo& Response) {
  return ReadRecord(USB_COMMAND_GETSENSORSINFO, Response, [](int& i, const ByteBuffer& m, SensorsInfo& o) {
    return DeserializeSensorsInfo(i, m, o, ActuatorCount());
  });
}

ARMCTL_FN(int, GetForcesInfo)(ForcesInfo& Response) {
  return ReadRecord(USB_COMMAND_GETALLFORCESINFO, Response, [](int& i, const ByteBuffer& m, ForcesInfo& o) {
    return DeserializeForcesInfo(i, m, o, ActuatorCount());
  });
}

ARMCTL_FN(int, GetPositionCurrentActuators)(float* Response) {
  // Only a null pointer is refused here; Response must have room for all the floats the decoder
  // writes for ActuatorCount() actuators.
  if (Response == nullptr) return ERROR_INVALID_PARAM;
  return ReadRecord(USB_COMMAND_GETPOSITIONCURRENTACTUATOR, Response, [](int& i, const ByteBuffer& m, float* o) {
    return DeserializePositionCurrentActuators(i, m, o, ActuatorCount());
  });
}

ARMCTL_FN(int, GetSingularityVector)(SingularityVector& Response) {
  return ReadRecord(USB_COMMAND_GETSINGULARITYVECTOR, Response, [](int& i, const ByteBuffer& m, SingularityVector& o) {
    return DeserializeSingularityVector(i, m, o);
  });
}

ARMCTL_FN(int, GetGlobalTrajectoryInfo)(TrajectoryFIFO& Response) {
  return ReadRecord(USB_COMMAND_GETGLOBALTRAJECTORYINFO, Response, [](int& i, const ByteBuffer& m, TrajectoryFIFO& o) {
    return DeserializeGlobalTrajectory(i, m, o);
  });
}

ARMCTL_FN(int, GetQuickStatus)(QuickStatus& Response) {
  return ReadRecord(USB_COMMAND_GETQUICKSTATUS, Response,
                    [](int& i, const ByteBuffer& m, QuickStatus& o) { return DeserializeQuickStatus(i, m, o); });
}

ARMCTL_FN(int, GetActualTrajectoryInfo)(TrajectoryPoint& Response) {
  return ReadRecord(USB_COMMAND_GETACTUALTRAJECTORY, Response, [](int& i, const ByteBuffer& m, TrajectoryPoint& o) {
    return DeserializeTrajectoryPoint(i, m, o, ActuatorCount());
  });
}

ARMCTL_FN(int, GetControlType)(int& Response) { return ReadInt(USB_COMMAND_GETCONTROLTYPE, Response); }

ARMCTL_FN(int, GetTrajectoryTorqueMode)(int& Response) {
  return ReadInt(USB_COMMAND_GETTRAJECTORYTORQUEMODE, Response);
}

ARMCTL_FN(int, GetCommandVelocity)(float* cartesianVelocity, float* angularVelocity) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  if (cartesianVelocity == nullptr || angularVelocity == nullptr) return ERROR_INVALID_PARAM;
  // cartesianVelocity is ReadRecord's output, while angularVelocity rides in the lambda's capture
  // and is filled in the same decode. Both must be non-null, checked after initialisation.
  return ReadRecord(USB_COMMAND_GETCOMMANDVELOCITY, cartesianVelocity,
                    [angularVelocity](int& i, const ByteBuffer& m, float* cartesian) {
                      return DeserializeCommandVelocity(i, m, cartesian, angularVelocity);
                    });
}

ARMCTL_FN(int, GetAPIVersion)(int* Response) {
  // Answered from compile-time constants with no exchange and no initialisation check; Response
  // must have room for three ints.
  if (Response == nullptr) return ERROR_INVALID_PARAM;
  Response[0] = API_MAJOR;
  Response[1] = API_MINOR;
  Response[2] = API_RELEASE;
  return NO_ERROR_ORVANE;
}

ARMCTL_FN(int, GetCodeVersion)(int* Response) {
  if (Response == nullptr) return ERROR_INVALID_PARAM;
  // How many ints Response must hold is set by DeserializeCodeVersion.
  return ReadRecord(USB_COMMAND_GETCODEVERSION, Response,
                    [](int& i, const ByteBuffer& m, int* o) { return DeserializeCodeVersion(i, m, o); });
}

// The reply is decoded whatever the exchange answered: after a failure the
// blocks that arrived before it, if any, still carry the validation word.
ARMCTL_EXPORT int ARMCTL_NAME(ValidateCartesianTransition)(unsigned int& Validation) {
  Packet request;
  // Zeroed first, so any byte that PrepareGetPacket leaves unset goes out as 0.
  std::memset(&request, 0, sizeof request);
  PrepareGetPacket(request, USB_COMMAND_VALIDATECARTESIANTRANSITION);
  ByteBuffer response;
  int messageSize = 0;
  const int rc = SendGetCommand(request, response, &messageSize);
  // The buffer is cut to messageSize only after success and only when that is shorter: a 64-byte
  // buffer with messageSize 4 keeps 4 bytes, while a negative or larger size leaves it whole.
  if (rc == NO_ERROR_ORVANE && messageSize >= 0 && static_cast<std::size_t>(messageSize) < response.size())
    response.resize(static_cast<std::size_t>(messageSize));
  int index = 0;
  // An empty response is refused without calling the decoder, so Validation is left untouched.
  const int decoded =
      response.empty() ? ERROR_INVALID_PARAM : DeserializeCartesianValidation(index, response, Validation);
  // After a successful exchange a reply too short for the word is refused.
  if (rc == NO_ERROR_ORVANE && decoded != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  // After a failed exchange its code is returned whatever the decode gave, though Validation may
  // already have been filled from the bytes that arrived.
  return rc;
}

ARMCTL_NS_BEGIN

int Custom_GetStandardActuatorsInfo(float* positionList, int usb_command) {
  if (positionList == nullptr) return ERROR_INVALID_PARAM;
  // The decoder is always told MAX_ACTUATORS + DYRA_FINGERS_COUNT values, not ActuatorCount(), so
  // positionList must have room for that many floats on every arm.
  return ReadRecord(usb_command, positionList, [](int& i, const ByteBuffer& m, float* o) {
    return DeserializeStandardActuatorsInfo(i, m, o, MAX_ACTUATORS + DYRA_FINGERS_COUNT);
  });
}

int Custom_GetActuatorsPosition(float* positionList) {
  // Position and velocity differ only in the command id passed to the shared reader.
  return Custom_GetStandardActuatorsInfo(positionList, USB_COMMAND_GET_ACTUATORS_POSITION);
}

// Velocities come from their own command, not from the position read.
int Custom_GetActuatorsVelocity(float* positionList) {
  return Custom_GetStandardActuatorsInfo(positionList, USB_COMMAND_GET_ACTUATORS_VELOCITY);
}

ARMCTL_NS_END
