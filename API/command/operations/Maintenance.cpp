// Actuator maintenance settings: zeroing, gains, PID, addresses, robot
// configuration and frame type, development values, spasm filter and
// end-effector offset.
#include <armctl/CatalogueConfig.h>

#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"
#include "RecordExchange.h"

using namespace API_NS;

namespace {

// The address travels as unsigned int, so a negative int is converted modulo 2^32: -1 becomes
// 4294967295.
int SendAddress(int command, int address) {
  return SendRecord(command, SerializeActuatorAddress, static_cast<unsigned int>(address));
}

}  // namespace

// Zeroing a joint or its torque sends only the address; the two differ just in command id.
ARMCTL_FN(int, SetJointZero)(int ActuatorAdress) { return SendAddress(USB_COMMAND_SETJOINTZERO, ActuatorAdress); }

ARMCTL_FN(int, SetTorqueZero)(int ActuatorAdress) { return SendAddress(USB_COMMAND_SETZEROTORQUE, ActuatorAdress); }

ARMCTL_EXPORT int ARMCTL_NAME(SetTorqueGain)(int ActuatorAdress, float Gain) {
  // The gain follows the address in the record, with the address converted to unsigned as in
  // SendAddress.
  return SendRecord(USB_COMMAND_SETGAINTORQUE, SerializeTorqueGain, static_cast<unsigned int>(ActuatorAdress), Gain);
}

ARMCTL_FN(int, SetActuatorPID)(unsigned int address, float P, float I, float D) {
  // Here the address is already unsigned, so it reaches the serializer without conversion,
  // followed by the three gains.
  return SendRecord(USB_COMMAND_SETACTUATORPID, SerializeActuatorPID, address, P, I, D);
}

ARMCTL_FN(int, SetActuatorPIDFilter)(int ActuatorAdress, float commandFilter, float dFilter, float errorFilter) {
  return SendRecord(USB_COMMAND_SETACTUATORPIDFILTER, SerializeActuatorPIDFilter,
                    static_cast<unsigned int>(ActuatorAdress), commandFilter, dFilter, errorFilter);
}

// Both addresses go into one payload through the shared index: the current address first, then the
// new one.
ARMCTL_FN(int, SetActuatorAddress)(int ActuatorAdress, int newAddress) {
  ByteBuffer payload;
  int idx = 0;
  SerializeActuatorAddress(idx, payload, static_cast<unsigned int>(ActuatorAdress));
  SerializeActuatorAddress(idx, payload, static_cast<unsigned int>(newAddress));
  return SendSetMessage(USB_COMMAND_SETACTUATORADDRESS, payload);
}

ARMCTL_FN(int, SetRobotConfiguration)(int ConfigID) {
  // The configuration id is passed as an int, without the unsigned conversion the address setters
  // apply.
  return SendRecord(USB_COMMAND_SETROBOTCONFIGURATION, SerializeRobotConfig, ConfigID);
}

// The frame type reuses the address path, so it travels as an unsigned int, e.g. -1 as 4294967295.
ARMCTL_FN(int, SetFrameType)(int frameType) { return SendAddress(USB_COMMAND_SETFRAMETYPE, frameType); }

ARMCTL_FN(int, SetDevValue)(std::vector<float> command) {
  // Any vector whose size is not exactly kDevValueCount is refused before sending, whether it is
  // one short or one over.
  if (command.size() != static_cast<std::size_t>(kDevValueCount)) return ERROR_INVALID_PARAM;
  return SendRecord(USB_COMMAND_SETDEVVALUE, SerializeDevValue, command);
}

ARMCTL_FN(int, GetDevValue)(std::vector<float>& Response) {
  // The read does no size check here; whatever DeserializeDevValue gives ends up in Response.
  return ReadRecord(USB_COMMAND_GETDEVVALUE, Response, DeserializeDevValue);
}

ARMCTL_FN(int, SetSpasmFilterValues)(float* command, int activationStatus) {
  // The value travels as an integer; a conversion that cannot be made is
  // refused before anything else, like the other argument checks.
  if (!command || !SpasmFilterValueFits(command[0])) return ERROR_INVALID_PARAM;
  ByteBuffer payload;
  int idx = 0;
  SerializeSpasmFilterValue(idx, payload, command, activationStatus);
  // Initialisation is checked only after the payload is built, so a bad value answers
  // ERROR_INVALID_PARAM even when not initialised. This pair answers ERROR_NOT_INITIALIZED, not
  // ERROR_API_NOT_INITIALIZED.
  if (!m_APIIsInit) return ERROR_NOT_INITIALIZED;
  return SendSetMessage(USB_COMMAND_SETSPASMFILTERVALUE, payload);
}

ARMCTL_FN(int, GetSpasmFilterValues)(float* Response, int& activationStatus) {
  // The getter checks initialisation before the null output, the reverse of the setter's order.
  if (!m_APIIsInit) return ERROR_NOT_INITIALIZED;
  if (!Response) return ERROR_INVALID_PARAM;
  // activationStatus is captured by reference so the decoder can fill it along with the values
  // that ReadRecord's output pointer receives.
  return ReadRecord(USB_COMMAND_GETSPASMFILTERVALUE, Response,
                    [&activationStatus](int& i, const ByteBuffer& m, float* value) {
                      return DeserializeSpasmFilterValue(i, m, value, activationStatus);
                    });
}

ARMCTL_FN(int, SetEndEffectorOffset)(unsigned int status, float x, float y, float z) {
  ByteBuffer payload;
  int idx = 0;
  SerializeEndEffectorOffset(idx, payload, status, x, y, z);
  // As with the spasm filter, the payload is built before the initialisation check, but this pair
  // answers ERROR_API_NOT_INITIALIZED.
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  return SendSetMessage(USB_COMMAND_SETENDEFFECTOROFFSET, payload);
}

ARMCTL_FN(int, GetEndEffectorOffset)(unsigned int& status, float& x, float& y, float& z) {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  // status is the object ReadRecord hands the decoder; x, y and z are captured by reference and
  // written in the same decode.
  return ReadRecord(USB_COMMAND_GETENDEFFECTOROFFSET, status,
                    [&x, &y, &z](int& i, const ByteBuffer& m, unsigned int& s) {
                      return DeserializeEndEffectorOffset(i, m, s, x, y, z);
                    });
}
