// The ".zde" record of the detection zone.

#include <memory>

#include "base/loader/loa_loader.h"
#include "modifiers/collision/col_record_reader.h"
#include "modifiers/collision/zde_zone.h"

// Turns a loaded file entry into a zone. The callback fetches the bytes, creates a zone for the
// object packed in the reference's parameter, has BeginLoad handle the common header and
// pc_LoadRecord the zone's own fields, and finishes with EndLoad. Until release hands the zone to
// the caller, the unique_ptr owns it, so a refused header or record also destroys the zone.
void* ZDE::p_Callback_LoadZDE(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  const char* end = cursor + size;
  std::unique_ptr<ZDE> zone(po_Create(sys::FromU32<OBJ>(ref->u32_Param), nullptr));
  char* body = zone->pu32_BeginLoad(cursor, ref->h_Key);
  if (body == nullptr || body > end) return nullptr;
  if (zone->pc_LoadRecord(body, end, ref->h_Key) == nullptr) return nullptr;
  zone->EndLoad(ref->h_Key);
  return zone.release();
}

char* ZDE::pc_LoadRecord(char* cursor, const char* end, u32 key) {
  COL_RecordReader r{cursor, end, "[ZDE]ERR0001", "detection zone", key};
  const u16 v = mu16_Version;
  u8 space = 1;
  if (v >= 1) {
    // The lowest set bit of the low byte names the space; a space that does
    // not exist becomes 1.
    const u32 low = r.U32("the space mask") & 0xFF;
    // A low byte of 0x06 gives space 1. 0x08 gives index 3, which is out of range and becomes 1,
    // and 0 gives space 0.
    u8 index = 0;
    if (low != 0)
      while ((low & (1u << index)) == 0) ++index;
    space = index < ZDE_kSpaceCount ? index : 1;
  }
  u8 shape = r.U8("the shape");
  if (v == 1 && (shape == 2 || shape == 3)) shape = ZDE_kOrientedBox;
  const u8 flags = r.U8("the flags");
  const u8 initFlags = v >= 4 ? r.U8("the initial flags") : 0;
  const u32 custom = r.U32("the custom bits");
  if (v >= 3) (void)r.U32("the reserved word");
  MTH_tt_Box geometry = mst_Geometry;
  if (shape == ZDE_kSphere) {
    geometry.t_Min.x = r.F32("the sphere");
    geometry.t_Center = r.Vec("the sphere");
    (void)r.U32("the sphere");
  } else if (shape <= ZDE_kAxisBox) {
    geometry.t_Min = r.Vec("the box");
    geometry.t_Max = r.Vec("the box");
    geometry.t_Center = r.Vec("the box");
    (void)r.U32("the box");
  }
  const u32 network = r.U32("the network key");
  // Failure is tested once, before the first member is written, so a record cut short leaves the
  // zone's fields as they were.
  if (r.b_Failed) return nullptr;
  mu8_Space = space;
  mu8_Shape = shape;
  mu8_Flags = flags;
  mu8_InitFlags = initFlags;
  mu32_CustomBits = mu32_InitCustomBits = custom;
  mst_Geometry = geometry;
  mu32_NetworkKey = network;
  return r.pc_Cursor;
}
