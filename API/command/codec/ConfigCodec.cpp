/*
 * Encodes and decodes the configuration records to and from the little-endian byte buffers of
 * requests and replies: client configuration, control mapping, protection zones, general
 * information, error log entries, maintenance settings and torque value blocks. Most serializers
 * build a record image in a local buffer and append it with AppendBlock, which advances index by
 * the image size. The small fixed-field serializers append directly and advance index themselves.
 * Decoders hand a reading lambda to DecodeInto. Several layouts depend on the actuator count (7,
 * otherwise 6) and on a WireFormat. Some decoders skip fields, leaving the caller's value in
 * place.
 */
#include "ConfigCodec.h"

#include <armctl/CommandLayer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CommandIds.h"
#include "Decode.h"
#include "PositionCodec.h"
#include "RecordBlocks.h"

ARMCTL_NS_BEGIN

namespace {

// Appends `n` zero bytes.
void PutZeros(ByteBuffer& out, std::size_t n) { out.insert(out.end(), n, 0); }

// ---- control mapping ----

void PutModeMap(ByteBuffer& out, const ControlsModeMap& m) {
  // One mode map is two ints, two bytes per stick, seven bytes per button, then two zero bytes.
  PutInt(out, m.DiagonalsLocked);
  PutInt(out, m.Expansion);
  for (const StickEvents& s : m.ControlSticks) {
    out.push_back(s.Minus);
    out.push_back(s.Plus);
  }
  for (const ButtonEvents& b : m.ControlButtons) {
    out.push_back(b.OneClick);
    out.push_back(b.TwoClick);
    out.push_back(b.HoldOneSec);
    out.push_back(b.HoldTwoSec);
    out.push_back(b.HoldThreeSec);
    out.push_back(b.HoldFourSec);
    out.push_back(b.HoldDown);
  }
  // The two trailing zero bytes are skipped by ReadModeMap, which keeps writer and reader in step.
  PutZeros(out, 2);
}

void ReadModeMap(ByteReader& r, ControlsModeMap& m) {
  m.DiagonalsLocked = r.Int();
  r.Skip(4);  // Expansion: the caller's value stays
  for (StickEvents& s : m.ControlSticks) {
    r.Bytes(&s.Minus, 1);
    r.Bytes(&s.Plus, 1);
  }
  for (ButtonEvents& b : m.ControlButtons) {
    r.Bytes(&b.OneClick, 1);
    r.Bytes(&b.TwoClick, 1);
    r.Bytes(&b.HoldOneSec, 1);
    r.Bytes(&b.HoldTwoSec, 1);
    r.Bytes(&b.HoldThreeSec, 1);
    r.Bytes(&b.HoldFourSec, 1);
    r.Bytes(&b.HoldDown, 1);
  }
  r.Skip(2);
}

void PutControlMapping(ByteBuffer& out, const ControlMapping& m) {
  PutInt(out, m.NumOfModesA);
  PutInt(out, m.NumOfModesB);
  PutInt(out, m.ActualModeA);
  PutInt(out, m.ActualModeB);
  // The Mode enum travels as a 32-bit int.
  PutInt(out, static_cast<int32_t>(m.Mode));
  // Every element of both arrays is written, all A maps before all B maps, whatever NumOfModesA
  // and NumOfModesB say.
  for (const ControlsModeMap& map : m.ModeControlsA) PutModeMap(out, map);
  for (const ControlsModeMap& map : m.ModeControlsB) PutModeMap(out, map);
}

void ReadControlMapping(ByteReader& r, ControlMapping& m) {
  m.NumOfModesA = r.Int();
  m.NumOfModesB = r.Int();
  m.ActualModeA = r.Int();
  m.ActualModeB = r.Int();
  m.Mode = static_cast<ControlMappingMode>(r.Int());
  for (ControlsModeMap& map : m.ModeControlsA) ReadModeMap(r, map);
  for (ControlsModeMap& map : m.ModeControlsB) ReadModeMap(r, map);
}

// ---- zones ----

void PutZone(ByteBuffer& out, const Zone& z) {
  PutInt(out, z.ID);
  PutInt(out, z.Expansion1);
  PutInt(out, static_cast<int32_t>(z.zoneShape.shapeType));
  PutInt(out, z.zoneShape.Expansion1);
  // Each shape point goes through PutSpreadCartesian with 0.0 for its two extra arguments.
  for (const CartesianInfo& p : z.zoneShape.Points) PutSpreadCartesian(out, p, 0.0, 0.0);
  PutLimitation(out, z.zoneLimitation);
  PutInt(out, z.Expansion2);
}

void ReadZone(ByteReader& r, Zone& z) {
  z.ID = r.Int();
  z.Expansion1 = r.Int();
  z.zoneShape.shapeType = static_cast<ShapeType>(r.Int());
  z.zoneShape.Expansion1 = r.Int();
  for (CartesianInfo& p : z.zoneShape.Points) ReadSpreadCartesian(r, p);
  ReadLimitation(r, z.zoneLimitation);
  z.Expansion2 = r.Int();
}

}  // namespace

// ============================================================================
// Client configuration

int ClientConfigurationWireSize(int actuators) { return actuators == 7 ? CLIENTCONFIG_SIZE_7DOF : CLIENTCONFIG_SIZE; }

// The image always holds NB_ADVANCE_RETRACT_POSITION retract slots of equal size, so the fields
// after them sit at fixed offsets.
int SerializeClientConfiguration(int& index, ByteBuffer& data, const ClientConfigurations& c, int actuators) {
  const int slotSize = UserPositionWireSize(actuators);
  ByteBuffer img;
  img.reserve(static_cast<std::size_t>(ClientConfigurationWireSize(actuators)));
  PutBytes(img, c.ClientID, STRING_LENGTH);
  PutBytes(img, c.ClientName, STRING_LENGTH);
  PutBytes(img, c.Organization, STRING_LENGTH);
  PutBytes(img, c.Serial, STRING_LENGTH);
  PutBytes(img, c.Model, STRING_LENGTH);
  PutInt(img, static_cast<int32_t>(c.Laterality));
  PutFloat(img, c.MaxTranslationVelocity);
  PutFloat(img, c.MaxOrientationVelocity);
  PutFloat(img, c.MaxTranslationAcceleration);
  PutFloat(img, c.MaxOrientationAcceleration);
  PutFloat(img, c.MaxForce);
  PutFloat(img, c.Sensibility);
  PutFloat(img, c.DrinkingHeight);
  PutInt(img, c.ComplexRetractActive);
  PutFloat(img, c.RetractedPositionAngle);
  PutInt(img, c.RetractedPositionCount);
  for (int k = 0; k < NB_ADVANCE_RETRACT_POSITION; ++k) {
    // Only the first RetractedPositionCount slots carry a position, and the rest are zero-filled.
    // A count of zero or less gives all-zero slots, and a count above the slot number fills them
    // all.
    if (k < c.RetractedPositionCount) {
      // The slot index is a throwaway: the outer index advances once, by the whole image, in
      // AppendBlock.
      int slotIndex = 0;
      SerializeUserPosition(slotIndex, img, c.RetractPositions[k], actuators, ClientConfigSpacers(actuators));
    } else {
      PutZeros(img, static_cast<std::size_t>(slotSize));
    }
  }
  PutFloat(img, c.DrinkingDistance);
  PutInt(img, c.Fingers2and3Inverted);
  PutFloat(img, c.DrinkingLenght);
  PutInt(img, c.DeletePreProgrammedPositionsAtRetract);
  PutInt(img, c.EnableFlashErrorLog);
  PutInt(img, c.EnableFlashPositionLog);
  PutInt(img, c.RobotConfigSelect);
  PutInt(img, c.TorqueSensorsEnable);
  PutInt(img, c.FrameType);
  // FrameType and the Expansion words are always written. The reader takes FrameType only when the
  // wire format has it and never reads Expansion.
  for (int word : c.Expansion) PutInt(img, word);
  return AppendBlock(index, data, img);
}

namespace {

void ReadClientConfiguration(ByteReader& r, ClientConfigurations& c, int actuators, const WireFormat& w) {
  const std::size_t slotSize = static_cast<std::size_t>(UserPositionWireSize(actuators));
  r.Bytes(c.ClientID, STRING_LENGTH);
  r.Bytes(c.ClientName, STRING_LENGTH);
  r.Bytes(c.Organization, STRING_LENGTH);
  r.Bytes(c.Serial, STRING_LENGTH);
  r.Bytes(c.Model, STRING_LENGTH);
  c.Laterality = static_cast<ArmLaterality>(r.Int());
  c.MaxTranslationVelocity = r.Float();
  c.MaxOrientationVelocity = r.Float();
  c.MaxTranslationAcceleration = r.Float();
  c.MaxOrientationAcceleration = r.Float();
  c.MaxForce = r.Float();
  c.Sensibility = r.Float();
  c.DrinkingHeight = r.Float();
  c.ComplexRetractActive = r.Int();
  c.RetractedPositionAngle = r.Float();
  c.RetractedPositionCount = r.Int();
  for (int k = 0; k < NB_ADVANCE_RETRACT_POSITION; ++k) {
    if (k < c.RetractedPositionCount) {
      ReadUserPosition(r, c.RetractPositions[k], actuators);
    } else {
      // Skipping an empty slot by its full size keeps the later fields aligned.
      r.Skip(slotSize);
    }
  }
  c.DrinkingDistance = r.Float();
  c.Fingers2and3Inverted = r.Int();
  c.DrinkingLenght = r.Float();
  c.DeletePreProgrammedPositionsAtRetract = r.Int();
  c.EnableFlashErrorLog = r.Int();
  c.EnableFlashPositionLog = r.Int();
  c.RobotConfigSelect = r.Int();
  c.TorqueSensorsEnable = r.Int();
  if (w.clientConfigFrameType) c.FrameType = r.Int();
}

}  // namespace

int DeserializeClientConfiguration(int& index, const ByteBuffer& data, ClientConfigurations& Response, int actuators,
                                   const WireFormat& w) {
  return DecodeInto(index, data, Response,
                    [&](ByteReader& r, ClientConfigurations& c) { ReadClientConfiguration(r, c, actuators, w); });
}

// ============================================================================
// Control mapping

int SerializeControlMappingCharts(int& index, ByteBuffer& data, const ControlMappingCharts& charts) {
  ByteBuffer img;
  // The reserve is only a capacity hint; the bytes sent are whatever PutControlMapping appends.
  img.reserve(kControlMappingChartsWireSize);
  PutInt(img, charts.NumOfConfiguredMapping);
  PutInt(img, charts.ActualControlMapping);
  for (const ControlMapping& m : charts.Mapping) PutControlMapping(img, m);
  return AppendBlock(index, data, img);
}

int SerializeControlMapping(int& index, ByteBuffer& data, const ControlMapping& mapping) {
  ByteBuffer img;
  img.reserve(kControlMappingWireSize);
  PutControlMapping(img, mapping);
  return AppendBlock(index, data, img);
}

int DeserializeControlMappingCharts(int& index, const ByteBuffer& data, ControlMappingCharts& Response) {
  return DecodeInto(index, data, Response, [](ByteReader& r, ControlMappingCharts& c) {
    r.Skip(4);  // NumOfConfiguredMapping: the caller's value stays
    c.ActualControlMapping = r.Int();
    // All mappings are read regardless of the count kept from before.
    for (ControlMapping& m : c.Mapping) ReadControlMapping(r, m);
  });
}

int DeserializeControlMapping(int& index, const ByteBuffer& data, ControlMapping& Response) {
  return DecodeInto(index, data, Response, ReadControlMapping);
}

// ============================================================================
// Protection zones

int SerializeZone(int& index, ByteBuffer& data, const Zone& zone) {
  ByteBuffer img;
  img.reserve(kZoneWireSize);
  PutZone(img, zone);
  return AppendBlock(index, data, img);
}

int SerializeZoneList(int& index, ByteBuffer& data, const ZoneList& zones) {
  ByteBuffer img;
  img.reserve(kZoneListWireSize);
  // NbZones is sent, yet every element of Zones is written; the decoder likewise reads them all.
  PutInt(img, zones.NbZones);
  PutInt(img, zones.Expansion1);
  for (const Zone& z : zones.Zones) PutZone(img, z);
  return AppendBlock(index, data, img);
}

int DeserializeZone(int& index, const ByteBuffer& data, Zone& Response) {
  return DecodeInto(index, data, Response, ReadZone);
}

int DeserializeZoneList(int& index, const ByteBuffer& data, ZoneList& Response) {
  return DecodeInto(index, data, Response, [](ByteReader& r, ZoneList& l) {
    l.NbZones = r.Int();
    l.Expansion1 = r.Int();
    for (Zone& z : l.Zones) ReadZone(r, z);
  });
}

// ============================================================================
// General information and error log

namespace {

void ReadGeneralInformations(ByteReader& r, GeneralInformations& g, int actuators) {
  // Any actuator count other than 7 reads six per-actuator values.
  const int n = actuators == 7 ? 7 : 6;
  g.TimeAbsolute = r.Double();
  g.TimeFromStartup = r.Double();
  g.IndexStartup = r.UInt();
  g.ExpansionLong1 = r.Int();
  g.TimeStampSavings = r.Float();
  g.ExpansionFloat = r.Float();
  g.SupplyVoltage = r.Float();
  g.TotalCurrent = r.Float();
  g.Power = r.Float();
  g.AveragePower = r.Float();
  g.AccelerationX = r.Float();
  g.AccelerationY = r.Float();
  g.AccelerationZ = r.Float();
  g.SensorExpansion1 = r.Float();
  g.SensorExpansion2 = r.Float();
  g.SensorExpansion3 = r.Float();
  g.CodeVersion = r.UInt();
  g.CodeRevision = r.UInt();
  g.Status = r.UShort();
  g.Controller = r.UShort();
  g.ControlMode = r.UShort();
  g.HandMode = r.UShort();
  g.ConnectedActuatorCount = r.UShort();
  g.PositionType = r.UShort();
  g.ErrorsSpiExpansion1 = r.UShort();
  g.ErrorsSpiExpansion2 = r.UShort();
  g.ErrorsMainSPICount = r.UShort();
  g.ErrorsExternalSPICount = r.UShort();
  g.ErrorsMainCANCount = r.UShort();
  g.ErrorsExternalCANCount = r.UShort();
  SystemStatus& s = g.ActualSystemStatus;
  s.JoystickActive = r.UInt();
  s.RetractStatus = r.UInt();
  s.DrinkingMode = r.UInt();
  s.ArmLaterality = r.UInt();
  s.TranslationActive = r.UInt();
  s.RotationActive = r.UInt();
  s.FingersActive = r.UInt();
  s.WarningOverchargeForce = r.UInt();
  s.WarningOverchargeFingers = r.UInt();
  s.WarningLowVoltage = r.UInt();
  s.MajorErrorOccured = r.UInt();
  // Four bytes after the system status are skipped.
  r.Skip(4);
  // Four positions are read in the order Position, Command, Current, Force, each sized by the
  // actuator count.
  for (UserPosition* p : {&g.Position, &g.Command, &g.Current, &g.Force}) ReadUserPosition(r, *p, actuators);
  ReadLimitation(r, g.ActualLimitations);
  // Only the first n entries are filled, and the others keep their earlier contents.
  for (int i = 0; i < n; ++i) g.ControlIncrement[i] = r.Float();
  for (float& f : g.FingerControlIncrement) f = r.Float();
  ReadJoystickCommand(r, g.ActualJoystickCommand);
  for (unsigned int& u : g.PeripheralsConnected) u = r.UInt();
  for (unsigned int& u : g.PeripheralsDeviceID) u = r.UInt();
  for (int i = 0; i < n; ++i) g.ActuatorsTemperatures[i] = r.Float();
  for (float& f : g.FingersTemperatures) f = r.Float();
  for (float& f : g.FutureTemperatures) f = r.Float();
  for (int i = 0; i < n; ++i) g.ActuatorsCommErrors[i] = r.Int();
  for (int& e : g.FingersCommErrors) e = r.Int();
  g.ExpansionLong2 = r.Int();
  g.ControlTimeAbsolute = r.Double();
  g.ControlTimeFromStartup = r.Double();
}

}  // namespace

int DeserializeGeneralInformations(int& index, const ByteBuffer& data, GeneralInformations& Response, int actuators) {
  return DecodeInto(index, data, Response,
                    [actuators](ByteReader& r, GeneralInformations& g) { ReadGeneralInformations(r, g, actuators); });
}

int DeserializeSystemError(int& index, const ByteBuffer& data, SystemError& Response) {
  return DecodeInto(index, data, Response, [](ByteReader& r, SystemError& e) {
    e.ErrorHeader = r.UInt();
    e.ErrorType = static_cast<errorLoggerType>(r.Int());
    e.FirmwareVersion = r.Int();
    e.QeloVersion = r.Int();
    e.SystemTime = r.UInt();
    // Each layer status is one byte, and any nonzero byte reads as true.
    for (bool& layer : e.LayerErrorStatus) {
      unsigned char byte = 0;
      r.Bytes(&byte, 1);
      layer = byte != 0;
    }
    e.LifeTime = r.Int();
    e.DataCount = r.Int();
    for (unsigned int& word : e.Data) word = r.UInt();
  });
}

// ============================================================================
// Maintenance settings

int SerializeActuatorAddress(int& index, ByteBuffer& data, unsigned int address) {
  // These fixed-field serializers advance index by exactly the bytes they append: 4, 4, 8, 16 and
  // 16.
  PutU32(data, address);
  index += 4;
  return NO_ERROR_ORVANE;
}

int SerializeRobotConfig(int& index, ByteBuffer& data, int config) {
  PutInt(data, config);
  index += 4;
  return NO_ERROR_ORVANE;
}

int SerializeTorqueGain(int& index, ByteBuffer& data, unsigned int address, float gain) {
  PutU32(data, address);
  PutFloat(data, gain);
  index += 8;
  return NO_ERROR_ORVANE;
}

int SerializeActuatorPID(int& index, ByteBuffer& data, unsigned int address, float P, float I, float D) {
  PutU32(data, address);
  PutFloat(data, P);
  PutFloat(data, I);
  PutFloat(data, D);
  index += 16;
  return NO_ERROR_ORVANE;
}

int SerializeActuatorPIDFilter(int& index, ByteBuffer& data, unsigned int address, float commandFilter, float dFilter,
                               float errorFilter) {
  PutU32(data, address);
  PutFloat(data, commandFilter);
  PutFloat(data, dFilter);
  PutFloat(data, errorFilter);
  index += 16;
  return NO_ERROR_ORVANE;
}

int SerializeDevValue(int& index, ByteBuffer& data, const std::vector<float>& command) {
  // A shorter vector is zero-padded and a longer one truncated, so the request always carries
  // kDevValueCount floats and index grows by 4 per value.
  const int given = static_cast<int>(std::min(command.size(), static_cast<std::size_t>(kDevValueCount)));
  SerializeFloatVector(data, command.data(), given);
  PutZeros(data, static_cast<std::size_t>(4 * (kDevValueCount - given)));
  index += 4 * kDevValueCount;
  return NO_ERROR_ORVANE;
}

// Bounds are checked in double so the comparison is exact. Values in the open interval truncate
// into int32, for example -3.9 to -3, while 2147483648.0, the nearest float above the int32
// maximum, is refused.
bool SpasmFilterValueFits(float value) {
  if (!FloatIsFinite(value)) return false;
  const double v = value;
  // Truncation toward zero must land in the signed 32-bit range.
  return v > -2147483649.0 && v < 2147483648.0;
}

int SerializeSpasmFilterValue(int& index, ByteBuffer& data, const float* command, int activationStatus,
                              const WireFormat& w) {
  // A null array sends 0.
  const float value = command ? command[0] : 0.0f;
  PutInt(data, activationStatus);
  // A value that does not fit is sent as 0 here.
  PutInt(data, SpasmFilterValueFits(value) ? static_cast<int32_t>(value) : 0);
  // With padding, zeros fill the request to padToPacket bytes in all, for example 48 zeros for a
  // padToPacket of 56, yet index counts only the 8 payload bytes.
  if (w.padToPacket > 0) PutZeros(data, static_cast<std::size_t>(w.padToPacket - 8));  // one whole packet
  index += 8;
  return NO_ERROR_ORVANE;
}

int SerializeEndEffectorOffset(int& index, ByteBuffer& data, unsigned int status, float x, float y, float z,
                               const WireFormat& w) {
  PutU32(data, status);
  PutFloat(data, x);
  PutFloat(data, y);
  PutFloat(data, z);
  // As with the spasm filter, the padding fills one packet while index grows only by the 16
  // payload bytes.
  if (w.padToPacket > 0) PutZeros(data, static_cast<std::size_t>(w.padToPacket - 16));  // one whole packet
  index += 16;
  return NO_ERROR_ORVANE;
}

int DeserializeDevValue(int& index, const ByteBuffer& data, std::vector<float>& Response) {
  // Values are decoded into a local array, so Response changes only after a successful read.
  std::array<float, kDevValueCount> values{};
  const int rc = DecodeInto(index, data, values, [](ByteReader& r, std::array<float, kDevValueCount>& v) {
    for (float& f : v) f = r.Float();
  });
  if (rc != NO_ERROR_ORVANE) return rc;
  // A longer vector keeps its tail.
  if (Response.size() < static_cast<std::size_t>(kDevValueCount)) Response.resize(kDevValueCount);
  std::copy(values.begin(), values.end(), Response.begin());
  return rc;
}

int DeserializeSpasmFilterValue(int& index, const ByteBuffer& data, float* Response, int& activationStatus) {
  // A null output is refused before anything is read.
  if (!Response) return ERROR_INVALID_PARAM;
  struct Wire {
    int status, value;
  } read{activationStatus, 0};
  const int rc = DecodeInto(index, data, read, [](ByteReader& r, Wire& w) {
    w.status = r.Int();
    w.value = r.Int();
  });
  if (rc != NO_ERROR_ORVANE) return rc;
  activationStatus = read.status;
  // The int becomes a float, which is exact only up to 2^24 in magnitude.
  Response[0] = static_cast<float>(read.value);
  return rc;
}

int DeserializeEndEffectorOffset(int& index, const ByteBuffer& data, unsigned int& status, float& x, float& y,
                                 float& z) {
  struct Wire {
    unsigned int status;
    float x, y, z;
  } read{status, x, y, z};
  const int rc = DecodeInto(index, data, read, [](ByteReader& r, Wire& w) {
    w.status = r.UInt();
    w.x = r.Float();
    w.y = r.Float();
    w.z = r.Float();
  });
  if (rc != NO_ERROR_ORVANE) return rc;
  status = read.status;
  x = read.x;
  y = read.y;
  z = read.z;
  return rc;
}

// ============================================================================
// Torque block

int SerializeTorqueValue(ByteBuffer& data, const float* command, int count, int actuators) {
  // The block header holds two 16-bit counts, the actuators (7 or 6) and kTorqueFingerCount,
  // followed by count floats.
  PutU16(data, static_cast<uint16_t>(actuators == 7 ? 7 : 6));
  PutU16(data, kTorqueFingerCount);
  SerializeFloatVector(data, command, count);
  return NO_ERROR_ORVANE;
}

int DeserializeTorqueValues(int& index, const ByteBuffer& data, float* Response, int capacity) {
  // A negative capacity is refused before decoding.
  if (!Response || capacity < 0) return ERROR_INVALID_PARAM;
  std::vector<float> values;
  const int rc = DecodeInto(index, data, values, [capacity](ByteReader& r, std::vector<float>& v) {
    // The value count arrives as a float.
    const float count = r.Float();
    // A count that is not finite, is negative, or exceeds the capacity ends the read through
    // RefuseRead.
    if (!FloatIsFinite(count) || count < 0.0f || count > static_cast<float>(capacity)) return RefuseRead(r);
    // The values wanted: every i with i < count, so a fraction asks for one more.
    const int wanted = static_cast<int>(std::ceil(count));
    // This catches the case where float(capacity) rounds above capacity for large capacities. For
    // example, 16777219 becomes 16777220, so a count of 16777220 passes the first test but would
    // need more slots than exist.
    if (wanted > capacity) return RefuseRead(r);
    v.resize(static_cast<std::size_t>(wanted));
    for (float& f : v) f = r.Float();
  });
  if (rc != NO_ERROR_ORVANE) return rc;
  // Only the decoded values are copied, and a count of 0 leaves Response untouched.
  std::copy(values.begin(), values.end(), Response);
  return rc;
}

ARMCTL_NS_END
