#include "anim/animmods_writers.h"

#include "anim/anim_writers.h"

namespace animtool {

void WriteLoo(rec::Writer& w, const LooValues& v) {
  WriteModifierHeader(w, v.headerControl, 0, 16);
  w.U8(v.kind).U8(v.buildMethod).U8(v.aimAxis).U8(v.unused).U32(v.targetKey).U32(v.simple).U8(v.restAxis);
  w.F32(v.limit).F32(v.cone).F32(v.deadZone).F32(v.blend).Vector3(v.offset);
}

}  // namespace animtool
