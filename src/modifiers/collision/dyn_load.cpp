// The ".dyn" record of the dynamics.

#include <memory>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "modifiers/collision/col_record_reader.h"
#include "modifiers/collision/dyn_modifier.h"
#include "platform/sys/address32.h"

u32 DYN::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadDYN, sys::ToU32(owner), 0);
  return 1;
}

void* DYN::p_Callback_LoadDYN(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  std::unique_ptr<DYN> dynamics(po_Create(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = dynamics->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (dynamics->pc_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  dynamics->EndLoad(ref->h_Key);
  return dynamics.release();
}

char* DYN::pc_LoadRecord(char* cursor, const char* end, u32 key) {
  COL_RecordReader r{cursor, end, "[DYN]ERR0001", "dynamics", key};
  const u16 v = mu16_Version;
  if (v >= 1) (void)r.U32("the reserved word");
  const u8 maxRec = r.U8("MaxRec");
  for (u32 i = 0; i < 4; ++i) (void)r.F32("the reserved floats");
  const f32 wallCos = r.F32("the wall cosine");
  const f32 maxStep = v >= 2 ? r.F32("the max step") : 0.0f;
  (void)r.U32("the reserved words");
  (void)r.U32("the reserved words");
  const u32 count = v >= 3 ? r.U32("the volume count") : 1;
  if (r.b_Failed) return nullptr;
  // Every volume record takes at least its two bytes of type and flags.
  if (static_cast<u64>(count) * 2 > static_cast<u64>(r.pc_End - r.pc_Cursor)) {
    CFG_Report("[DYN]ERR0002: dynamics $k%x: %u volumes run past the entry\n", key, count);
    return nullptr;
  }
  std::vector<DYN_tt_ZDM> volumes;
  volumes.reserve(count);
  for (u32 i = 0; i < count; ++i) {
    DYN_tt_ZDM z{};
    z.u8_Type = r.U8("a volume type");
    const u8 flags = r.U8("a volume's flags");
    switch (z.u8_Type) {
      case DYN_kZDMSphere:
        z.af32_Shape[0] = r.F32("a sphere volume");
        z.st_Centre = r.Vec("a sphere volume");
        (void)r.U32("a sphere volume");
        break;
      case DYN_kZDMBox: {
        const MTH_tt_Vector3 lo = r.Vec("a box volume");
        const MTH_tt_Vector3 hi = r.Vec("a box volume");
        z.st_Centre = r.Vec("a box volume");
        (void)r.U32("a box volume");
        z.af32_Shape[0] = lo.x;
        z.af32_Shape[1] = lo.y;
        z.af32_Shape[2] = lo.z;
        z.af32_Shape[3] = hi.x;
        z.af32_Shape[4] = hi.y;
        z.af32_Shape[5] = hi.z;
        break;
      }
      case DYN_kZDMEllipsoid: {
        const MTH_tt_Vector3 radii = r.Vec("an ellipsoid volume");
        z.st_Centre = r.Vec("an ellipsoid volume");
        (void)r.U32("an ellipsoid volume");
        z.af32_Shape[0] = radii.x;
        z.af32_Shape[1] = radii.y;
        z.af32_Shape[2] = radii.z;
        break;
      }
      default: break;  // kept with a zero shape, never collided
    }
    z.u8_Flags = flags;
    if (r.b_Failed) return nullptr;
    volumes.push_back(z);
  }
  mu8_MaxRec = maxRec;
  mf32_WallCosAngle = wallCos;
  mf32_MaxStep = maxStep;
  for (const DYN_tt_ZDM& z : volumes) mo_ZDM[u32_AddZDM(z.u8_Type, 0)] = z;
  return r.pc_Cursor;
}
