/*
 * Decodes motion, status and device replies. Most decoders hand DecodeInto a lambda that reads the
 * fields in wire order into a copy of the caller's record, so a short reply leaves the record and
 * the index as they were; arrays go the same way through DecodeArrayInto. The layout depends on
 * the actuator count only where it equals 7. The quick status, actuator info and command velocity
 * decoders handle their offset or commit themselves.
 */
#include "MotionCodec.h"

#include <armctl/CommandLayer.h>

#include <array>

#include "Decode.h"
#include "RecordBlocks.h"

ARMCTL_NS_BEGIN

int DeserializeAngularPosition(int& index, const ByteBuffer& data, AngularPosition& out, int actuators) {
  return DecodeInto(index, data, out, [actuators](ByteReader& r, AngularPosition& p) {
    ReadAngular(r, p.Actuators, actuators);
    ReadFingers(r, p.Fingers);
  });
}

int DeserializeCartesianPosition(int& index, const ByteBuffer& data, CartesianPosition& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, CartesianPosition& p) {
    ReadCartesian(r, p.Coordinates);
    ReadFingers(r, p.Fingers);
  });
}

int DeserializeActuatorAcceleration(int& index, const ByteBuffer& data, AngularAcceleration& out, int actuators) {
  return DecodeInto(index, data, out, [actuators](ByteReader& r, AngularAcceleration& a) {
    float* axes[] = {&a.Actuator1_X, &a.Actuator1_Y, &a.Actuator1_Z, &a.Actuator2_X, &a.Actuator2_Y, &a.Actuator2_Z,
                     &a.Actuator3_X, &a.Actuator3_Y, &a.Actuator3_Z, &a.Actuator4_X, &a.Actuator4_Y, &a.Actuator4_Z,
                     &a.Actuator5_X, &a.Actuator5_Y, &a.Actuator5_Z, &a.Actuator6_X, &a.Actuator6_Y, &a.Actuator6_Z,
                     &a.Actuator7_X, &a.Actuator7_Y, &a.Actuator7_Z};
    // Three axes per actuator: 7 gives 21 floats and any other count gives 18, in which case the
    // Actuator7 fields keep the caller's values.
    const int count = actuators == 7 ? 21 : 18;
    for (int i = 0; i < count; ++i) *axes[i] = r.Float();
  });
}

int DeserializeSensorsInfo(int& index, const ByteBuffer& data, SensorsInfo& out, int actuators) {
  return DecodeInto(index, data, out, [actuators](ByteReader& r, SensorsInfo& s) {
    s.Voltage = r.Float();
    s.Current = r.Float();
    s.AccelerationX = r.Float();
    s.AccelerationY = r.Float();
    s.AccelerationZ = r.Float();
    s.ActuatorTemp1 = r.Float();
    s.ActuatorTemp2 = r.Float();
    s.ActuatorTemp3 = r.Float();
    s.ActuatorTemp4 = r.Float();
    s.ActuatorTemp5 = r.Float();
    s.ActuatorTemp6 = r.Float();
    // Only a seven-actuator reply carries a seventh temperature; otherwise FingerTemp1 follows
    // ActuatorTemp6 directly and ActuatorTemp7 keeps its old value.
    if (actuators == 7) s.ActuatorTemp7 = r.Float();
    s.FingerTemp1 = r.Float();
    s.FingerTemp2 = r.Float();
    s.FingerTemp3 = r.Float();
  });
}

int DeserializeForcesInfo(int& index, const ByteBuffer& data, ForcesInfo& out, int actuators) {
  return DecodeInto(index, data, out, [actuators](ByteReader& r, ForcesInfo& f) {
    ReadAngular(r, f, actuators);
    ReadCartesian(r, f);
  });
}

int DeserializePositionCurrentActuators(int& index, const ByteBuffer& data, float* out, int actuators) {
  // Only the first n of the caller's floats are read from the reply and written back; the copy is
  // sized for the seven-actuator count.
  const std::size_t n = actuators == 7 ? POSITION_CURRENT_COUNT_7DOF : POSITION_CURRENT_COUNT;
  return DecodeArrayInto<float, POSITION_CURRENT_COUNT_7DOF>(index, data, out, n, [n](ByteReader& r, auto& values) {
    for (std::size_t i = 0; i < n; ++i) values[i] = r.Float();
  });
}

int DeserializeSingularityVector(int& index, const ByteBuffer& data, SingularityVector& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, SingularityVector& s) {
    s.TranslationSingularityCount = r.Int();
    s.OrientationSingularityCount = r.Int();
    s.TranslationSingularityDistance = r.Float();
    s.OrientationSingularityDistance = r.Float();
    // Eight bytes between the distances and the translation vector are passed over, not stored;
    // another eight follow the vector.
    r.Skip(8);
    s.RepulsionVector.X = r.Float();
    s.RepulsionVector.Y = r.Float();
    s.RepulsionVector.Z = r.Float();
    r.Skip(8);
    s.RepulsionVector.ThetaX = r.Float();
    s.RepulsionVector.ThetaY = r.Float();
    s.RepulsionVector.ThetaZ = r.Float();
  });
}

int DeserializeGlobalTrajectory(int& index, const ByteBuffer& data, TrajectoryFIFO& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, TrajectoryFIFO& t) {
    t.TrajectoryCount = r.UInt();
    t.UsedPercentage = r.Float();
    t.MaxSize = r.UInt();
  });
}

int DeserializeCartesianValidation(int& index, const ByteBuffer& data, unsigned int& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, unsigned int& v) { v = r.UInt(); });
}

int DeserializeQuickStatus(int& index, const ByteBuffer& data, QuickStatus& out) {
  // The index is checked but never moved, because DecodeInto advances the local offset and not
  // index.
  if (index < 0) return ERROR_INVALID_PARAM;
  int absolute = 0;  // the status sits at the start of the reply, whatever index says
  return DecodeInto(absolute, data, out, [](ByteReader& r, QuickStatus& q) {
    // All 15 status bytes are taken in one read, so a reply under 15 bytes leaves every field as
    // it was.
    unsigned char b[15];
    r.Bytes(b, sizeof b);
    q.Finger1Status = b[0];
    q.Finger2Status = b[1];
    q.Finger3Status = b[2];
    // byte 3 is not part of the record
    q.RetractType = b[4];
    q.RetractComplexity = b[5];
    q.ControlEnableStatus = b[6];
    q.ControlActiveModule = b[7];
    q.ControlFrameType = b[8];
    q.CartesianFaultState = b[9];
    q.ForceControlStatus = b[10];
    q.CurrentLimitationStatus = b[11];
    q.RobotType = b[12];
    q.RobotEdition = b[13];
    q.TorqueSensorsStatus = b[14];
  });
}

int DeserializeCommandVelocity(int& index, const ByteBuffer& data, float* cartesianVelocity, float* angularVelocity) {
  std::array<float, CARTESIAN_SIZE + MAX_ACTUATORS> values{};
  // Every float is scaled by 100, so 0.25 on the wire gives 25. All CARTESIAN_SIZE + MAX_ACTUATORS
  // values are read whatever the arm's actuator count.
  const int rc = DecodeInto(index, data, values, [](ByteReader& r, auto& v) {
    for (float& f : v) f = r.Float() * 100.0f;
  });
  // The caller's two arrays are written only after the whole read succeeded, so a short reply
  // leaves them untouched.
  if (rc != NO_ERROR_ORVANE) return rc;
  for (int i = 0; i < CARTESIAN_SIZE; ++i) cartesianVelocity[i] = values[i];
  for (int i = 0; i < MAX_ACTUATORS; ++i) angularVelocity[i] = values[CARTESIAN_SIZE + i];
  return NO_ERROR_ORVANE;
}

int DeserializeInt(int& index, const ByteBuffer& data, int& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, int& v) { v = r.Int(); });
}

int DeserializeCodeVersion(int& index, const ByteBuffer& data, int* out) {
  return DecodeArrayInto<int, CODE_VERSION_COUNT>(index, data, out, CODE_VERSION_COUNT, [](ByteReader& r, auto& v) {
    for (int k = 0; k < CODE_VERSION_COUNT / 3; ++k) {
      // Each 32-bit word packs three version numbers in bits 16-23, 8-15 and 0-7, and the top byte
      // is dropped; 0x00040A02 gives 4, 10 and 2.
      const uint32_t word = r.UInt();
      v[3 * k] = static_cast<int>((word >> 16) & 0xFF);
      v[3 * k + 1] = static_cast<int>((word >> 8) & 0xFF);
      v[3 * k + 2] = static_cast<int>(word & 0xFF);
    }
  });
}

int DeserializeStandardActuatorsInfo(int& index, const ByteBuffer& data, float* out, int capacity) {
  // This decoder reads without DecodeInto because the float count is known only after the header;
  // out is written only once the checks pass.
  if (index < 0 || data.empty()) return ERROR_INVALID_PARAM;
  ByteReader r(data, static_cast<std::size_t>(index));
  r.UShort();  // command version
  r.UShort();  // reserved
  // The count is the sum of two 16-bit header fields. For example, 6 and 3 give 9 floats, which
  // need 36 bytes after the eight-byte header.
  const int count = r.UShort() + r.UShort();
  // The count comes from the arm: it must fit the caller's array and the reply.
  if (!r.ok() || count > capacity || static_cast<std::size_t>(count) * 4 > r.remaining()) return ERROR_INVALID_PARAM;
  for (int i = 0; i < count; ++i) out[i] = r.Float();
  index = static_cast<int>(r.index());
  return NO_ERROR_ORVANE;
}

void PresetPeripheralInventory(PeripheralInfo* list) {
  // Sets each of the MAX_INVENTORY slots to all-ones in its first, fourth and fifth members and to
  // zero in the other two; a failed decode leaves this preset in place.
  for (int i = 0; i < MAX_INVENTORY; ++i) list[i] = PeripheralInfo{0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
}

int DeserializePeripheralInventory(int& index, const ByteBuffer& data, PeripheralInfo* out) {
  // Exactly MAX_INVENTORY entries of five 32-bit words, 20 bytes each, are read; a shorter reply
  // changes no entry.
  return DecodeArrayInto<PeripheralInfo, MAX_INVENTORY>(index, data, out, MAX_INVENTORY, [](ByteReader& r, auto& list) {
    for (PeripheralInfo& p : list) {
      p.Handle = r.UInt();
      p.Type = r.UInt();
      p.Port = r.UInt();
      p.Address = r.UInt();
      p.CodeVersion = r.UInt();
    }
  });
}

namespace {

// Reads one finger in wire order: the ID bytes, eight floats, two ints, eleven floats, twelve
// skipped bytes, two 32-bit words and four 16-bit fields.
void ReadFinger(ByteReader& r, Finger& f) {
  r.Bytes(f.ID, sizeof f.ID);
  for (float* v : {&f.ActualCommand, &f.ActualSpeed, &f.ActualForce, &f.ActualAcceleration, &f.ActualCurrent,
                   &f.ActualPosition, &f.ActualAverageCurrent, &f.ActualTemperature})
    *v = r.Float();
  f.CommunicationErrors = r.Int();
  f.OscillatorTuningValue = r.Int();
  for (float* v : {&f.CycleCount, &f.RunTime, &f.PeakMaxTemp, &f.PeakMinTemp, &f.PeakCurrent, &f.MaxSpeed, &f.MaxForce,
                   &f.MaxAcceleration, &f.MaxCurrent, &f.MaxAngle, &f.MinAngle})
    *v = r.Float();
  r.Skip(12);
  f.DeviceID = r.UInt();
  f.CodeVersion = r.UInt();
  f.IsFingerInit = r.UShort();
  f.Index = r.UShort();
  f.FingerAddress = r.UShort();
  f.IsFingerConnected = r.UShort();
}

}  // namespace

int DeserializeGripper(int& index, const ByteBuffer& data, Gripper& out) {
  return DecodeInto(index, data, out, [](ByteReader& r, Gripper& g) {
    r.Bytes(g.Model, sizeof g.Model);
    // Each finger of g.Fingers follows the model bytes in turn; a reply that is short anywhere
    // leaves the whole gripper unchanged.
    for (Finger& f : g.Fingers) ReadFinger(r, f);
  });
}

ARMCTL_NS_END
