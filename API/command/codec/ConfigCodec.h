// Wire form of the configuration and settings records: client
// configuration, control mapping, protection zones, general information and
// error log, the maintenance settings and the torque block.
//
// Pure functions; the actuator count (6 or 7, see ActuatorCount()) is passed
// in by the caller. Writers append a whole block in which every byte they do
// not set is zero and answer 1. Readers answer 2100 (ERROR_INVALID_PARAM) and
// write nothing, leaving index as it was, for a negative index, an empty
// buffer or a buffer too short for what they read; otherwise they fill the
// record, advance index and answer 1.
#pragma once

#include <armctl/OrvaneTypes.h>

#include <vector>

#include "Codec.h"
#include "WireFormat.h"

ARMCTL_NS_BEGIN

// Finiteness by the bit pattern (exponent all ones is an infinity or a NaN),
// so the argument checks hold whatever floating-point flags a build uses.
inline bool FloatIsFinite(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

// ---- Client configuration: 3040 bytes, 3200 on a seven-actuator arm ---------
int ClientConfigurationWireSize(int actuators);
int SerializeClientConfiguration(int& index, ByteBuffer& data, const ClientConfigurations& clientConfig, int actuators);
// Reads up to TorqueSensorsEnable, then FrameType where the wire carries it.
// The Expansion words are never read.
int DeserializeClientConfiguration(int& index, const ByteBuffer& data, ClientConfigurations& Response, int actuators,
                                   const WireFormat& w = kNativeWire);

// ---- Control mapping: 14816 bytes for every arm -----------------------------
constexpr int kModeMapWireSize = 204;
constexpr int kControlMappingWireSize = 2468;
constexpr int kControlMappingChartsWireSize = 14816;
int SerializeControlMappingCharts(int& index, ByteBuffer& data, const ControlMappingCharts& mappingCharts);
int SerializeControlMapping(int& index, ByteBuffer& data, const ControlMapping& mapping);
// NumOfConfiguredMapping and the Expansion word of every mode map are not
// read: the caller's values stay.
int DeserializeControlMappingCharts(int& index, const ByteBuffer& data, ControlMappingCharts& Response);
int DeserializeControlMapping(int& index, const ByteBuffer& data, ControlMapping& Response);

// ---- Protection zones: 440 bytes a zone, 4408 the list of ten --------------
constexpr int kZoneWireSize = 440;
constexpr int kZoneListWireSize = 4408;
int SerializeZone(int& index, ByteBuffer& data, const Zone& zone);
int SerializeZoneList(int& index, ByteBuffer& data, const ZoneList& zones);
int DeserializeZone(int& index, const ByteBuffer& data, Zone& Response);
int DeserializeZoneList(int& index, const ByteBuffer& data, ZoneList& Response);

// ---- General information (832 / 876 bytes) and one error-log entry (235) ---
constexpr int kSystemErrorWireSize = 235;
int DeserializeGeneralInformations(int& index, const ByteBuffer& data, GeneralInformations& Response, int actuators);
int DeserializeSystemError(int& index, const ByteBuffer& data, SystemError& Response);

// ---- Maintenance settings ------------------------------------------------------
constexpr int kDevValueCount = 14;
int SerializeActuatorAddress(int& index, ByteBuffer& data, unsigned int address);
int SerializeRobotConfig(int& index, ByteBuffer& data, int config);
int SerializeTorqueGain(int& index, ByteBuffer& data, unsigned int address, float gain);
int SerializeActuatorPID(int& index, ByteBuffer& data, unsigned int address, float P, float I, float D);
int SerializeActuatorPIDFilter(int& index, ByteBuffer& data, unsigned int address, float commandFilter, float dFilter,
                               float errorFilter);
// Writes the first 14 elements; the caller has checked the size.
int SerializeDevValue(int& index, ByteBuffer& data, const std::vector<float>& command);
// The value travels as a signed 32-bit integer, truncated toward zero; the
// caller has checked that it fits (SpasmFilterValueFits). Zero-padded to
// w.padToPacket bytes where the wire pads; index advances by 8 either way.
int SerializeSpasmFilterValue(int& index, ByteBuffer& data, const float* command, int activationStatus,
                              const WireFormat& w = kNativeWire);
bool SpasmFilterValueFits(float value);
// 16 bytes, padded like the spasm filter; index advances by 16 either way.
int SerializeEndEffectorOffset(int& index, ByteBuffer& data, unsigned int status, float x, float y, float z,
                               const WireFormat& w = kNativeWire);

// Fills elements 0 to 13 of Response; a shorter vector is grown to 14 first,
// a longer one keeps its further elements.
int DeserializeDevValue(int& index, const ByteBuffer& data, std::vector<float>& Response);
int DeserializeSpasmFilterValue(int& index, const ByteBuffer& data, float* Response, int& activationStatus);
int DeserializeEndEffectorOffset(int& index, const ByteBuffer& data, unsigned int& status, float& x, float& y,
                                 float& z);

// ---- Torque block ------------------------------------------------------------
// Header (actuator count and finger count, unsigned 16-bit each) and `count`
// floats; 4 + 4 x count bytes.
constexpr unsigned short kTorqueFingerCount = 3;
int SerializeTorqueValue(ByteBuffer& data, const float* command, int count, int actuators);
// The reply of the torque getters: a float count, then that many floats.
// Writes at most `capacity` values and only what the reply holds: a count
// that is not finite, negative, or asks for more values than fit or than the
// reply carries answers 2100 with nothing written. A count with a fraction
// asks for the next whole number of values.
int DeserializeTorqueValues(int& index, const ByteBuffer& data, float* Response, int capacity);

ARMCTL_NS_END
