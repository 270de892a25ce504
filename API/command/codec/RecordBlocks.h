// The blocks that recur inside the records, each written and read here only:
// the actuator floats, the six Cartesian floats (packed, or spread out as the
// position layout carries them), the three fingers and the nine limitation
// parameters. Writers append; readers read through a ByteReader and leave the
// bounds to it (the record's decoder tests ok()).
//
// Templates because the public records repeat the fields under the same
// names: ForcesInfo carries an angular and a Cartesian block, and Limitation
// and ZoneLimitation are the same nine floats.
#pragma once

#include <armctl/OrvaneTypes.h>

#include <initializer_list>

#include "Codec.h"

ARMCTL_NS_BEGIN

// Actuators 1 to 6, and 7 on a seven-actuator arm: 24 or 28 bytes.
template <class Angular>
void PutAngular(ByteBuffer& out, const Angular& a, int actuators) {
  for (float f : {a.Actuator1, a.Actuator2, a.Actuator3, a.Actuator4, a.Actuator5, a.Actuator6}) PutFloat(out, f);
  if (actuators == 7) PutFloat(out, a.Actuator7);
}
template <class Angular>
void ReadAngular(ByteReader& r, Angular& a, int actuators) {
  for (float* f : {&a.Actuator1, &a.Actuator2, &a.Actuator3, &a.Actuator4, &a.Actuator5, &a.Actuator6}) *f = r.Float();
  if (actuators == 7) a.Actuator7 = r.Float();
}

// X, Y, Z, ThetaX, ThetaY, ThetaZ: 24 bytes.
template <class Cartesian>
void PutCartesian(ByteBuffer& out, const Cartesian& c) {
  for (float f : {c.X, c.Y, c.Z, c.ThetaX, c.ThetaY, c.ThetaZ}) PutFloat(out, f);
}
template <class Cartesian>
void ReadCartesian(ByteReader& r, Cartesian& c) {
  for (float* f : {&c.X, &c.Y, &c.Z, &c.ThetaX, &c.ThetaY, &c.ThetaZ}) *f = r.Float();
}

// The six spread out as positions and zone points carry them: 48 bytes, an
// 8-byte spacer, X, Y, Z, 4 zero bytes, a second spacer, ThetaX, ThetaY,
// ThetaZ, 4 zero bytes. The spacers are doubles whose values depend on the
// record; the reader skips them.
inline void PutSpreadCartesian(ByteBuffer& out, const CartesianInfo& c, double firstSpacer, double secondSpacer) {
  PutDouble(out, firstSpacer);
  for (float f : {c.X, c.Y, c.Z, 0.0f}) PutFloat(out, f);
  PutDouble(out, secondSpacer);
  for (float f : {c.ThetaX, c.ThetaY, c.ThetaZ, 0.0f}) PutFloat(out, f);
}
inline void ReadSpreadCartesian(ByteReader& r, CartesianInfo& c) {
  r.Skip(8);
  for (float* f : {&c.X, &c.Y, &c.Z}) *f = r.Float();
  r.Skip(12);
  for (float* f : {&c.ThetaX, &c.ThetaY, &c.ThetaZ}) *f = r.Float();
  r.Skip(4);
}

// Fingers 1 to 3: 12 bytes.
inline void PutFingers(ByteBuffer& out, const FingersPosition& f) {
  for (float v : {f.Finger1, f.Finger2, f.Finger3}) PutFloat(out, v);
}
inline void ReadFingers(ByteReader& r, FingersPosition& f) {
  for (float* v : {&f.Finger1, &f.Finger2, &f.Finger3}) *v = r.Float();
}

// Speed 1 to 3, force 1 to 3, acceleration 1 to 3: 36 bytes.
template <class Limits>
void PutLimitation(ByteBuffer& out, const Limits& l) {
  for (float f : {l.speedParameter1, l.speedParameter2, l.speedParameter3, l.forceParameter1, l.forceParameter2,
                  l.forceParameter3, l.accelerationParameter1, l.accelerationParameter2, l.accelerationParameter3})
    PutFloat(out, f);
}
template <class Limits>
void ReadLimitation(ByteReader& r, Limits& l) {
  for (float* f : {&l.speedParameter1, &l.speedParameter2, &l.speedParameter3, &l.forceParameter1, &l.forceParameter2,
                   &l.forceParameter3, &l.accelerationParameter1, &l.accelerationParameter2, &l.accelerationParameter3})
    *f = r.Float();
}

ARMCTL_NS_END
