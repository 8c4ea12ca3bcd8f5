// The trail generator's stored record (".trg"). After the common modifier
// header, with v the data version:
//   mode u32 (stored 0-based below version 3);
//   version 2 on: material index u16, sort layer u8;
//   version 12 on: view index u8; version 7 on: draw mask u32;
//   the mode's record:
//     1 rectangles: capacity, width, height; flags (3); fade, life,
//       colour (6);
//     2 skid marks: capacity, texture length, minimum distance, width;
//       flags (3); texture mode (4); alpha curve key (5); colour (6);
//       width curve key (11);
//     3 profiler (10 on): has-profile word, then the profile: kind,
//       damping, gravity, minimum spacing, normal, rotation, emission
//       frame, v steps u16, follow, compute normals, per-segment vertices,
//       slice, segment and point counts, the points, the segments;
//     4 bone ribbons (8 on): flags, period, ring exponent, ribbon count,
//       width mode, colour, then per ribbon bone and length, offset and
//       direction (9);
//   box (min, max, centre, one skipped word), material key; below version
//   3 one more skipped word.
// A record cut short, an unknown mode, counts larger than the record or
// than the 16-bit indices can draw, and segments naming points past the
// point count are refused with a report naming the key and the field; what
// the record queued is taken back.

#include <cstdio>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"
#include "modifiers/effects/par_read.h"
#include "modifiers/effects/trg_modifier.h"
#include "visual/k3d_material.h"

namespace {

using par_read::kMode;
using par_read::ReadVector;

constexpr u32 kTrglMaxQuads = 16384;  // 4 vertices each within 16-bit indices
constexpr u32 kTrglPointBytes = 5 * 12 + 12;
constexpr u32 kTrglSegmentBytes = 16;
constexpr u32 kTrglRibbonBytes = 8;
constexpr u32 kTrglRibbonVectorBytes = 24;

}  // namespace

void* TRG::p_Callback_LoadTRG(LOA_tt_Ref* ref) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return nullptr;
  TRG* trg = spo_GetNewTRGInstance(sys::FromU32<OBJ>(ref->u32_Param), nullptr);
  if (trg == nullptr) return nullptr;
  const u32 key = ref->h_Key;
  const u32 pending = LOA_u32_PendingCount();
  const auto refuse = [&](const char* fault, u32 value = 0) -> void* {
    char text[160];
    std::snprintf(text, sizeof text, fault, value);
    CFG_Report("[TRG]ERR0001: trail $k%x refused: %s\n", key, text);
    LOA_DropPending(pending);
    LOA_SetReadFailed();
    delete trg;
    return nullptr;
  };
  char* c = trg->pu32_BeginLoad(cursor, key);
  if (c == nullptr) {
    delete trg;
    return nullptr;
  }
  const u16 v = trg->mu16_Version;
  K3D_TRG& r = trg->mo_Renderer;

  u32 mode = LOA_u32_Read(&c, kMode);
  if (LOA_b_ReadFailed()) return refuse("cut short at its mode");
  if (v < 3) ++mode;
  if (mode < TRG_kModeRectangles || mode > TRG_kModeXMen) return refuse("its mode %u is unknown", mode);
  trg->SetMode(mode);
  if (trg->mu32_Mode != mode || r.mp_ModeData == nullptr) return refuse("its mode record cannot be allocated");
  if (v >= 2) {
    trg->mu16_MaterialIndex = LOA_u16_Read(&c, kMode);
    r.mo_Instance.mu8_SortLayer = LOA_u8_Read(&c, kMode);
  }
  if (v >= 12) r.mu8_ViewIndex = LOA_u8_Read(&c, kMode);
  r.mo_Instance.mu32_DrawMask = v >= 7 ? LOA_u32_Read(&c, kMode) : K3D_TRG::kDrawMask;
  if (LOA_b_ReadFailed()) return refuse("cut short at its render settings");

  switch (mode) {
    case TRG_kModeRectangles: {
      TRG_tt_RectangleData& d = *trg->pt_Rectangles();
      d.u32_Capacity = LOA_u32_Read(&c, kMode);
      d.f32_Width = LOA_f32_Read(&c, kMode);
      d.f32_Height = LOA_f32_Read(&c, kMode);
      if (v >= 3) d.u32_Flags = LOA_u32_Read(&c, kMode);
      if (v >= 6) {
        d.f32_Fade = LOA_f32_Read(&c, kMode);
        d.f32_Life = LOA_f32_Read(&c, kMode);
        d.u32_Color = LOA_u32_Read(&c, kMode);
      }
      if (LOA_b_ReadFailed()) return refuse("cut short at its rectangle record");
      if (d.u32_Capacity > kTrglMaxQuads) return refuse("its rectangle capacity %u is above 16384", d.u32_Capacity);
      break;
    }
    case TRG_kModeSkidmarks: {
      TRG_tt_SkidData& d = *trg->pt_Skid();
      d.u32_Capacity = LOA_u32_Read(&c, kMode);
      d.f32_TextureLength = LOA_f32_Read(&c, kMode);
      d.f32_MinDistance = LOA_f32_Read(&c, kMode);
      d.f32_Width = LOA_f32_Read(&c, kMode);
      if (v >= 3) d.u32_Flags = LOA_u32_Read(&c, kMode);
      if (v >= 4) d.u32_TextureMode = LOA_u32_Read(&c, kMode);
      if (v >= 5) par_read::QueueCurve(&c, &d.pt_AlphaCurve);
      if (v >= 6) d.u32_Color = LOA_u32_Read(&c, kMode);
      if (v >= 11) par_read::QueueCurve(&c, &d.pt_WidthCurve);
      if (LOA_b_ReadFailed()) return refuse("cut short at its skid record");
      if (d.u32_Capacity > kTrglMaxQuads) return refuse("its skid capacity %u is above 16384", d.u32_Capacity);
      if (d.u32_Capacity != 0 && trg->b_Skid_EnsureArray() == 0) return refuse("its skid points cannot be allocated");
      break;
    }
    case TRG_kModeProfiler: {
      TRG_tt_ProfilerData& d = *trg->pt_Profiler();
      if (v < 10) break;
      d.u32_HasProfile = LOA_u32_Read(&c, kMode);
      if (LOA_b_ReadFailed()) return refuse("cut short at its profile word");
      if (d.u32_HasProfile == 0) break;
      const u32 kind = LOA_u32_Read(&c, kMode);
      if (LOA_b_ReadFailed()) return refuse("cut short at its profile kind");
      trg->Profiler_SetKind(kind);
      d.st_Damping = ReadVector(&c);
      d.f32_Gravity = LOA_f32_Read(&c, kMode);
      d.f32_MinSpacing = LOA_f32_Read(&c, kMode);
      d.st_Normal = ReadVector(&c);
      for (f32& f : d.af32_Rotation) f = LOA_f32_Read(&c, kMode);
      d.st_FrameX = ReadVector(&c);
      d.st_FrameY = ReadVector(&c);
      d.st_FrameZ = ReadVector(&c);
      d.st_FrameOrigin = ReadVector(&c);
      d.u16_VSteps = LOA_u16_Read(&c, kMode);
      d.u32_FollowObject = LOA_u32_Read(&c, kMode);
      d.u32_ComputeNormals = LOA_u32_Read(&c, kMode);
      d.u32_PerSegmentVertices = LOA_u32_Read(&c, kMode);
      const u32 slices = LOA_u32_Read(&c, kMode);
      const u32 segments = LOA_u32_Read(&c, kMode);
      const u32 points = LOA_u32_Read(&c, kMode);
      if (LOA_b_ReadFailed()) return refuse("cut short at its profile settings");
      if (static_cast<u64>(points) * slices > TRG_kMaxProfileVertices)
        return refuse("its profile of %u vertices is above 65535", points * slices);
      if (points > par_read::u32_Fit(c, kTrglPointBytes)) return refuse("its point count %u is larger than its record", points);
      if (segments > par_read::u32_Fit(c, kTrglSegmentBytes))
        return refuse("its segment count %u is larger than its record", segments);
      d.u32_StoredPointCount = points;
      d.u32_StoredSegmentCount = segments;
      d.u32_StoredSliceCount = slices;
      trg->Profiler_AllocStored();
      if (d.u32_StoredPointCount != points || d.u32_StoredSegmentCount != segments)
        return refuse("its profile cannot be allocated");
      for (u32 i = 0; i < points; ++i) {
        TRG_tt_ProfilePoint& p = d.pst_StoredPoints[i];
        p.st_Position = ReadVector(&c);
        p.st_Velocity = ReadVector(&c);
        p.st_VelocityJitter = ReadVector(&c);
        p.st_PositionJitter = ReadVector(&c);
        p.st_Acceleration = ReadVector(&c);
        p.f32_Floor = LOA_f32_Read(&c, kMode);
        p.u32_Color = LOA_u32_Read(&c, kMode);
        p.u32_Extra = LOA_u32_Read(&c, kMode);
      }
      if (LOA_b_ReadFailed()) return refuse("cut short at its profile points");
      for (u32 i = 0; i < segments; ++i) {
        TRG_tt_ProfileSegment& s = d.pst_StoredSegments[i];
        s.u32_First = LOA_u32_Read(&c, kMode);
        s.u32_Second = LOA_u32_Read(&c, kMode);
        s.f32_U0 = LOA_f32_Read(&c, kMode);
        s.f32_U1 = LOA_f32_Read(&c, kMode);
        if (LOA_b_ReadFailed()) return refuse("cut short at its profile segments");
        if (s.u32_First >= points || s.u32_Second >= points)
          return refuse("its segment %u names a point past the point count", i);
      }
      break;
    }
    case TRG_kModeXMen: {
      TRG_tt_XMenData& d = *trg->pt_XMen();
      if (v < 8) break;
      d.u32_Flags = LOA_u32_Read(&c, kMode);
      d.f32_Period = LOA_f32_Read(&c, kMode);
      d.u32_Exponent = LOA_u32_Read(&c, kMode);
      const u32 count = LOA_u32_Read(&c, kMode);
      d.u32_WidthMode = LOA_u32_Read(&c, kMode);
      d.u32_Color = LOA_u32_Read(&c, kMode);
      if (LOA_b_ReadFailed()) return refuse("cut short at its ribbon settings");
      if (count == 0) {
        d.u32_RibbonCount = 0;
        break;
      }
      const u32 bytes = kTrglRibbonBytes + (v >= 9 ? kTrglRibbonVectorBytes : 0);
      if (count > par_read::u32_Fit(c, bytes)) return refuse("its ribbon count %u is larger than its record", count);
      if (trg->b_XMen_AllocRibbons(count) == 0) return refuse("its ribbon count %u is above 4096", count);
      for (u32 i = 0; i < count; ++i) {
        TRG_tt_XMenBone& b = d.pst_Ribbons[i];
        b.u32_Bone = LOA_u32_Read(&c, kMode);
        b.f32_Length = LOA_f32_Read(&c, kMode);
        if (v >= 9) {
          b.st_Offset = ReadVector(&c);
          b.st_Direction = ReadVector(&c);
        }
      }
      if (LOA_b_ReadFailed()) return refuse("cut short at its ribbons");
      break;
    }
    default: break;
  }

  MTH_tt_Box& box = r.mst_Box;
  box.t_Min = ReadVector(&c);
  box.t_Max = ReadVector(&c);
  box.t_Center = ReadVector(&c);
  LOA_u32_Read(&c, kMode);
  const u32 material = LOA_u32_Read(&c, kMode);
  if (v < 3) LOA_u32_Read(&c, kMode);
  if (LOA_b_ReadFailed()) return refuse("cut short at its box and material");
  if (material != 0)
    LOA_MakeFileRef(material, &r.mo_Instance.mpo_Material, &K3D_material::p_Callback_LoadMaterial, 0, 0);

  if (TRG_tt_ProfilerData* d = trg->pt_Profiler())
    trg->b_Profiler_SetStoredCounts(d->u32_StoredPointCount, d->u32_StoredSegmentCount, d->u32_StoredSliceCount);
  trg->EndLoad(key);
  return trg;
}
