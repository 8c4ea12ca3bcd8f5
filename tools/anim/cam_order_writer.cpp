/*
 * Serialises the parameters of three camera orders, without a modifier header; two take their
 * version from the values, while shake always stores 0.
 */
#include "anim/cam_order_writer.h"

namespace animtool {

void WriteOrientOrder(rec::Writer& w, const OrientOrderValues& v) {
  w.U32(v.version).U32(v.aimKey);
  if (v.version >= 2) w.U32(v.bone);
  w.U32(v.frame);
  if (v.frame != 0 || v.version < 2) w.Vector3(v.offset);
  // Only a present word precedes the curve, not its length, so its bytes must themselves show
  // where they end.
  w.U8(v.blend).U32(v.curve.empty() ? 0 : 1).Bytes(v.curve);
  if (v.version >= 3) w.U32(v.flags);
}

void WriteRumbleOrder(rec::Writer& w, const RumbleOrderValues& v) {
  w.U32(v.version).U32(v.begin).U32(v.end);
  for (const float f : v.frequency) w.F32(f);
  for (const float a : v.amplitude) w.F32(a);
  w.U32(v.random).U32(v.noise);
  if (v.version >= 2) w.U32(v.flags);
}

void WriteShakeOrder(rec::Writer& w, const ShakeOrderValues& v) {
  w.U32(0).U32(v.flags).Vector3(v.axis);
  for (const float f : v.frequency) w.F32(f);
  for (const float a : v.amplitude) w.F32(a);
  w.U32(v.random);
}

}  // namespace animtool
