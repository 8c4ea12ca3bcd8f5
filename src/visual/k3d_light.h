// Lights: the light record (kind, colour, intensity, flags, selection bytes
// and a per-kind parameter record), its stored chunk and the light instance
// the light modifier embeds so that the visibility pass collects lights into
// the render-list pool's light list (render mask 0x800000).
//
// Stored light chunk, little-endian, read with the typed readers:
//   u32 header            high byte 0x56: versioned, version = low 24 bits
//                         (newest 17) and a kind byte follows; else version
//                         0 and the kind is the header's low byte
//   [u8 kind]             versioned chunks only; kinds 1 and 8 read as 0
//   u8 role, u8 channels, u8 no-sector-registration byte, u8 fourth byte
//   u32 flags, u32 colour, f32 intensity
//   u32 curve key         version >= 17 (0: no curve)
//   version 0: kinds 0 and 3: f32 near, f32 range
//   version 1: as 0, and kind 4: near, range, inner angle, outer angle
//   version 2: two u16 ignored, then as 1
//   version >= 3:
//     u16 old flags        versions 3 to 7 (0x1 -> flag 0x40, 0x2 -> 0x100)
//     4 bytes ignored      (3 from version 16)
//     u32 render mask      version >= 11 (before: flag 0x80 becomes mask 0x8000)
//     two u32 ignored      version >= 9
//     the kind's parameters (see pu32_LoadFromBuffer in k3d_light.cpp)
#pragma once

#include <memory>

#include "base/containers/mem_pool_allocator.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_graphic_instance.h"

class K3D_EnvLightMap;

// ---- Kinds (K3D_light::mu8_Kind).
inline constexpr u8 K3D_kLightOmni = 0;
inline constexpr u8 K3D_kLightOldOmni1 = 1;  // read as omni
inline constexpr u8 K3D_kLightDirect = 2;
inline constexpr u8 K3D_kLightDirectAttenuate = 3;
inline constexpr u8 K3D_kLightSpot = 4;
inline constexpr u8 K3D_kLightBoxDir = 5;
inline constexpr u8 K3D_kLightBoxEnv = 6;
inline constexpr u8 K3D_kLightSphereEnv = 7;
inline constexpr u8 K3D_kLightOldOmni8 = 8;  // read as omni
inline constexpr u8 K3D_kLightSun = 9;
inline constexpr u8 K3D_kLightDepthDark = 10;
inline constexpr u8 K3D_kLightModifier = 11;
inline constexpr u8 K3D_kLightMultiDirectAttenuate = 12;
inline constexpr u8 K3D_kLightMultiDirect = 13;
inline constexpr u8 K3D_kLightKindCount = 14;

// ---- Flags (K3D_light::mu32_Flags).
inline constexpr u32 K3D_kLightFlagNegative = 0x2;      // subtracts
inline constexpr u32 K3D_kLightFlagNoNormal = 0x4;      // constant contribution
inline constexpr u32 K3D_kLightFlagSpecular = 0x8;
inline constexpr u32 K3D_kLightFlagAlpha = 0x10;        // affects alpha
inline constexpr u32 K3D_kLightFlagColor = 0x20;        // affects colour
inline constexpr u32 K3D_kLightFlagOld40 = 0x40;        // from older chunks
inline constexpr u32 K3D_kLightFlagOld80 = 0x80;        // older chunks: render mask 0x8000
inline constexpr u32 K3D_kLightFlagOld100 = 0x100;      // from older chunks
inline constexpr u32 K3D_kLightFlagKeepInitial = 0x10000;

// Roles (selection key) with a meaning of their own.
inline constexpr u8 K3D_kLightRoleCurve = 1;       // attenuation through the curve
inline constexpr u8 K3D_kLightRoleSharpShadow = 3;  // on a box directional light

// Newest light chunk version read; the versioned chunk marker.
inline constexpr u32 K3D_kLightNewestVersion = 17;
inline constexpr u32 K3D_kLightVersionMarker = 0x56;

// ---- Parameter records, one per kind (fields in stored order unless said).
struct K3D_tt_LightOmni_ {
  f32 f32_Near;
  f32 f32_Range;  // far radius
};
struct K3D_tt_LightDirectAttenuate_ {
  f32 f32_Near;
  f32 f32_Range;
};
struct K3D_tt_LightSpot_ {
  f32 f32_Near;
  f32 f32_Range;
  f32 f32_InnerAngle;  // radians
  f32 f32_OuterAngle;
  f32 af32_Values[3];  // 1.0 for older chunks
};
struct K3D_tt_LightBoxDir_ {
  MTH_tt_Vector3 t_Vector;
  MTH_tt_Vector3 t_HalfExtents;
  f32 af32_Values[3];  // 1.0 for older chunks
};
struct K3D_tt_LightBoxEnv_ {
  MTH_tt_Vector3 t_Vector;
  MTH_tt_Vector3 t_HalfExtents;
  f32 f32_Value1;
  f32 af32_Values[4];  // stored last
  MTH_tt_Vector3 t_Vector2;
  f32 f32_Value2;
  u32 u32_Word;
  K3D_EnvLightMap* po_EnvMap;  // run time
  u32 u32_EnvState;            // run time; 0 makes the map be computed again
};
struct K3D_tt_LightSphereEnv_ {
  f32 f32_Near;
  f32 f32_Range;
  f32 f32_Value1;
  f32 af32_Values[4];  // stored last
  MTH_tt_Vector3 t_Vector;
  f32 f32_Value2;
  u32 u32_Word;
  K3D_EnvLightMap* po_EnvMap;
  u32 u32_EnvState;
};
struct K3D_tt_LightSun_ {
  f32 af32_Values[2];
  MTH_tt_Vector3 t_BoxMin;  // default -10 on each axis
  MTH_tt_Vector3 t_BoxMax;  // default 10
  u8 u8_Byte1;              // default 255
  u8 u8_Byte2;              // default 4
  f32 f32_Value;            // default 7
  f32 aaf32_Groups[5][6];   // default 1.0
};
struct K3D_tt_LightDepthDark_ {
  u32 u32_Mode;  // 0 sphere, else box
  f32 f32_Radius;
  MTH_tt_Box t_Box;  // the centre is not used
  f32 f32_TopOffset;
  f32 f32_BottomOffset;
};
inline constexpr u32 K3D_kLightModifierUnranked = 100;  // shape mode left out of box rankings
inline constexpr u8 K3D_kLightModAmbient1 = 0x1;
inline constexpr u8 K3D_kLightModAmbient2 = 0x2;
inline constexpr u8 K3D_kLightModFade = 0x4;     // factor from the instance's place between the shapes
inline constexpr u8 K3D_kLightModMin = 0x8;      // per-channel minimum instead of product
inline constexpr u8 K3D_kLightModBlendAmb = 0x10;  // blends the ambient colours themselves
struct K3D_tt_LightModifier_ {
  u32 u32_Mode;  // 0 sphere, 100 excluded from ranking, other values box
  f32 f32_OuterRadius;
  f32 f32_InnerRadius;
  MTH_tt_Box t_OuterBox;
  MTH_tt_Box t_InnerBox;
  u8 u8_Channels;  // default 1
  u8 u8_Flags;     // K3D_kLightMod* bits, default 15
};
// Six colours for the light-frame directions +Y, -X, -Y, +X, +Z, -Z.
struct K3D_tt_LightMultiDirectAttenuate {
  f32 f32_Near;
  f32 f32_Range;
  u32 au32_Colors[6];
};
struct K3D_tt_LightMultiDirect {
  u32 au32_Colors[6];
};

// Room for any kind's record (the light holds one zeroed, of its kind).
union K3D_tt_LightParams {
  K3D_tt_LightOmni_ t_Omni;
  K3D_tt_LightDirectAttenuate_ t_DirectAttenuate;
  K3D_tt_LightSpot_ t_Spot;
  K3D_tt_LightBoxDir_ t_BoxDir;
  K3D_tt_LightBoxEnv_ t_BoxEnv;
  K3D_tt_LightSphereEnv_ t_SphereEnv;
  K3D_tt_LightSun_ t_Sun;
  K3D_tt_LightDepthDark_ t_DepthDark;
  K3D_tt_LightModifier_ t_Modifier;
  K3D_tt_LightMultiDirectAttenuate t_MultiDirectAttenuate;
  K3D_tt_LightMultiDirect t_MultiDirect;
};

// Packed colour operations of the lighting code (8 bits a channel).
// b = 0xFFFFFFFF: a; b = 0: 0; else each channel (a x b) >> 8.
inline u32 K3D_u32_ColorMul(u32 a, u32 b) {
  if (b == 0xFFFFFFFFu) return a;
  if (b == 0) return 0;
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) out |= ((((a >> shift) & 0xFFu) * ((b >> shift) & 0xFFu)) >> 8) << shift;
  return out;
}
// Per-channel minimum.
inline u32 K3D_u32_ColorMin(u32 a, u32 b) {
  u32 out = 0;
  for (u32 shift = 0; shift < 32; shift += 8) {
    const u32 x = (a >> shift) & 0xFFu, y = (b >> shift) & 0xFFu;
    out |= (x < y ? x : y) << shift;
  }
  return out;
}

// Bytes of a kind's parameter record (0: none, as for direct lights).
u32 K3D_u32_LightParamsSize(u8 kind);

// Saved initial values (kept when flag 0x10000 is set).
struct K3D_tt_LightSaved {
  u32 u32_Flags = 0;
  u32 u32_Color = 0;
  u8 u8_Channels = 0;
  f32 f32_Intensity = 0.0f;
  MTH_tt_Curve* pt_Curve = nullptr;  // not a reference of its own
  std::unique_ptr<K3D_tt_LightParams> pt_Params;
};

class K3D_light {
 public:
  K3D_light();
  ~K3D_light() { DestroyParams(); }
  // Copies go through Duplicate (the records and the curve reference are
  // owned).
  K3D_light(const K3D_light&) = delete;
  K3D_light& operator=(const K3D_light&) = delete;

  // Replaces the parameter record by a zeroed one of the kind's size: the
  // light's (forSaved 0) or the saved copy's (forSaved not 0; 0 returned
  // when there is no saved copy). Returns the size (0: no record).
  u32 u32_AllocateSpecificData(u32 forSaved);
  // With flag 0x10000 and a saved copy: copies the current values into it.
  void Uninit();
  // With flag 0x10000 and a saved copy: restores the saved values; else
  // only clears the environment map of environment lights.
  void Reinit();
  // dst becomes a copy of src with records of its own (environment map
  // cleared) and, with flag 0x10000, its own saved values.
  static void Duplicate(K3D_light* dst, const K3D_light* src);
  // Frees the parameter record and the saved copy.
  void DestroyParams();

  // The parameter record as the kind's type (one body: the kind is not
  // tested); null when the light has none. Direct lights have none.
  K3D_tt_LightOmni_* pt_GetOmni() const { return As<K3D_tt_LightOmni_>(); }
  K3D_tt_LightSpot_* pt_GetSpot() const { return As<K3D_tt_LightSpot_>(); }
  K3D_tt_LightSun_* pt_GetSun() const { return As<K3D_tt_LightSun_>(); }
  K3D_tt_LightBoxDir_* pt_GetBoxDir() const { return As<K3D_tt_LightBoxDir_>(); }
  K3D_tt_LightBoxEnv_* pt_GetBoxEnv() const { return As<K3D_tt_LightBoxEnv_>(); }
  K3D_tt_LightSphereEnv_* pt_GetSphereEnv() const { return As<K3D_tt_LightSphereEnv_>(); }
  K3D_tt_LightDepthDark_* pt_GetDepthDark() const { return As<K3D_tt_LightDepthDark_>(); }
  K3D_tt_LightDirectAttenuate_* pt_GetDirectAttenuate() const { return As<K3D_tt_LightDirectAttenuate_>(); }
  K3D_tt_LightModifier_* pt_GetModifier() const { return As<K3D_tt_LightModifier_>(); }
  K3D_tt_LightMultiDirect* pt_GetMultiDirect() const { return As<K3D_tt_LightMultiDirect>(); }
  K3D_tt_LightMultiDirectAttenuate* pt_GetMultiDirectAttenuate() const { return As<K3D_tt_LightMultiDirectAttenuate>(); }
  void* pt_GetDirect() const { return nullptr; }
  K3D_tt_LightParams* pt_GetParams() const { return mpt_Params.get(); }
  // Kind 6: the box environment's map (isBox 1); else the sphere
  // environment's (isBox 0). Null without a record.
  K3D_EnvLightMap* po_GetEnvMap(u32& isBox) const;
  u32 b_IsSHSLight() const { return mu8_Kind == K3D_kLightBoxDir && mu8_Role == K3D_kLightRoleSharpShadow; }

  // Reads a light chunk at the cursor (inside the calling thread's read
  // bounds); returns the cursor after it. Null, with a report naming the
  // key, when the chunk is too recent, names a kind above 13 or is cut
  // short; the light then keeps its defaults-of-kind record.
  u32* pu32_LoadFromBuffer(u32* cursor, u32 key = 0);

  // ---- Fields.
  u8 mu8_Kind = K3D_kLightDirect;
  u8 mu8_Role = 0;  // selection key
  // Read from the chunk (1 by default); the light modifier registers its
  // instance in the owner's sectors only when it is 0.
  u8 mu8_NoSectorRegistration = 1;
  u8 mu8_Byte4 = 255;
  u32 mu32_Flags = 0x21;
  u32 mu32_Color = 0x00FFFFFF;  // packed, red in the low byte
  u8 mu8_Channels = 1;          // light channel mask
  f32 mf32_Intensity = 1.0f;
  MTH_tt_Curve* mpt_Curve = nullptr;  // shared resource, not released here
  std::unique_ptr<K3D_tt_LightParams> mpt_Params;
  std::unique_ptr<K3D_tt_LightSaved> mpt_Saved;
  u32 mu32_RenderMask = 0;  // added to the instance's render mask

 private:
  // Every record sits at the start of the union.
  template <class T>
  T* As() const {
    return reinterpret_cast<T*>(mpt_Params.get());
  }
  void ClearEnvMap(K3D_tt_LightParams* params) const;
};

// A light placed in the scene.
class K3D_LightInstance : public K3D_GraphicInstance, public MEM_PoolAllocator_S<K3D_LightInstance> {
 public:
  using MEM_PoolAllocator_S<K3D_LightInstance>::operator new;
  using MEM_PoolAllocator_S<K3D_LightInstance>::operator delete;

  K3D_LightInstance() : K3D_GraphicInstance(K3D_kRM_Light) {}
  ~K3D_LightInstance() override;

  // The graphic instance's copy, then the light's.
  void Duplicate(const K3D_LightInstance& other);

  // Transforms for drawing light volumes: a copy of the instance transform
  // changed as each says (1.05 is a margin).
  // Scale 1.05 x range, uniform.
  void SetSphereEnvMatrix(MTH_tt_TrMatrix* out) const;
  void SetOmniMatrix(MTH_tt_TrMatrix* out) const { SetSphereEnvMatrix(out); }
  // Scale (w, r, w), r = 1.05 x range, w = tan(1.05 x outer angle) x r: the
  // spot points along its Y axis.
  void SetSpotMatrix(MTH_tt_TrMatrix* out) const;
  // Moved half-extent y along the rotated Y axis, scale 1.05 x half extents.
  void SetBoxDirMatrix(MTH_tt_TrMatrix* out) const;
  // Scale 1.05 x half extents.
  void SetBoxEnvMatrix(MTH_tt_TrMatrix* out) const;
  // No scale.
  void SetSunMatrix(MTH_tt_TrMatrix* out) const;

  K3D_light mo_Light;

 protected:
  // The frame and display time, then render mask = the light's | 0x800000.
  void Preprocess(u32 frame) override;
};
