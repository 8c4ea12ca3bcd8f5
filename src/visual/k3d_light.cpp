// The light record, its stored chunk and the light instance.

#include "visual/k3d_light.h"

#include <cmath>
#include <cstring>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/stored/math_curves.h"

namespace {

constexpr u8 kM = LOA_kModeAlways;
// Enlarges the volume matrices by 5 percent: a range of 20 gives a scale of 21.
constexpr f32 kVolumeMargin = 1.05f;

void RefuseLight(u32 key, const char* field, const char* fault) {
  CFG_Report("[K3D]ERR0140: light %08X: %s %s\n", key, field, fault);
}

void SetLightBox(MTH_tt_Box& box, f32 low, f32 high) {
  box.t_Center = MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  box.t_Min = MTH_tt_Vector3{low, low, low};
  box.t_Max = MTH_tt_Vector3{high, high, high};
}

MTH_tt_Vector3 v3_Read(char** c) {
  MTH_tt_Vector3 v{};
  LOA_ReadVector3(&v, c, kM);
  return v;
}

// The kind's parameters of a chunk of version 3 or more.
void ReadParamsV3(K3D_light& light, u32 v, char** c) {
  // The loader has allocated the block for the kind already. The cases below are the same kinds
  // that K3D_u32_LightParamsSize gives a size; others read nothing. Reads must keep the stored
  // order, since each one advances the cursor.
  K3D_tt_LightParams* p = light.pt_GetParams();
  switch (light.mu8_Kind) {
    case K3D_kLightOmni:
    case K3D_kLightDirectAttenuate:
      p->t_Omni.f32_Near = LOA_f32_Read(c, kM);
      p->t_Omni.f32_Range = LOA_f32_Read(c, kM);
      break;
    case K3D_kLightSpot: {
      K3D_tt_LightSpot_& s = p->t_Spot;
      s.f32_Near = LOA_f32_Read(c, kM);
      s.f32_Range = LOA_f32_Read(c, kM);
      s.f32_InnerAngle = LOA_f32_Read(c, kM);
      s.f32_OuterAngle = LOA_f32_Read(c, kM);
      // Stored from version 9 on; older chunks get 1 and the cursor does not move.
      for (f32& value : s.af32_Values) value = v >= 9 ? LOA_f32_Read(c, kM) : 1.0f;
      break;
    }
    case K3D_kLightBoxDir: {
      K3D_tt_LightBoxDir_& b = p->t_BoxDir;
      b.t_Vector = v3_Read(c);
      b.t_HalfExtents = v3_Read(c);
      // Stored from version 10 on, otherwise 1.
      for (f32& value : b.af32_Values) value = v >= 10 ? LOA_f32_Read(c, kM) : 1.0f;
      break;
    }
    case K3D_kLightBoxEnv: {
      K3D_tt_LightBoxEnv_& b = p->t_BoxEnv;
      b.t_Vector = v3_Read(c);
      b.t_HalfExtents = v3_Read(c);
      b.f32_Value1 = LOA_f32_Read(c, kM);
      b.t_Vector2 = v3_Read(c);
      b.f32_Value2 = LOA_f32_Read(c, kM);
      b.u32_Word = LOA_u32_Read(c, kM);
      b.po_EnvMap = nullptr;
      b.u32_EnvState = 0;
      // Before version 6 the values keep the zeros that u32_AllocateSpecificData wrote.
      if (v >= 6)
        for (f32& value : b.af32_Values) value = LOA_f32_Read(c, kM);
      break;
    }
    case K3D_kLightSphereEnv: {
      K3D_tt_LightSphereEnv_& s = p->t_SphereEnv;
      s.f32_Near = LOA_f32_Read(c, kM);
      s.f32_Range = LOA_f32_Read(c, kM);
      s.f32_Value1 = LOA_f32_Read(c, kM);
      s.t_Vector = v3_Read(c);
      s.f32_Value2 = LOA_f32_Read(c, kM);
      s.u32_Word = LOA_u32_Read(c, kM);
      s.po_EnvMap = nullptr;
      s.u32_EnvState = 0;
      if (v >= 6)
        for (f32& value : s.af32_Values) value = LOA_f32_Read(c, kM);
      break;
    }
    case K3D_kLightSun: {
      K3D_tt_LightSun_& s = p->t_Sun;
      s.af32_Values[0] = LOA_f32_Read(c, kM);
      s.af32_Values[1] = LOA_f32_Read(c, kM);
      // Version 3 chunks hold neither byte, so fixed values stand in.
      if (v < 4) {
        s.u8_Byte1 = 255;
        s.u8_Byte2 = 4;
      } else {
        s.u8_Byte1 = LOA_u8_Read(c, kM);
        s.u8_Byte2 = LOA_u8_Read(c, kM);
      }
      // Versions 3 and 4 store no box and get one reaching 10 units each way from the origin.
      if (v < 5) {
        s.t_BoxMin = MTH_tt_Vector3{-10.0f, -10.0f, -10.0f};
        s.t_BoxMax = MTH_tt_Vector3{10.0f, 10.0f, 10.0f};
      } else {
        s.t_BoxMin = v3_Read(c);
        s.t_BoxMax = v3_Read(c);
      }
      s.f32_Value = 7.0f;
      // The value must still be read so that the groups after it start at the right place. Version
      // 11 reads nothing and uses 7, version 12 reads and uses 7, version 13 uses what it reads.
      if (v == 12) LOA_f32_Read(c, kM);  // stored, replaced by 7
      if (v >= 13) s.f32_Value = LOA_f32_Read(c, kM);
      // Filled with 1 up to version 14, read from version 15 on.
      for (auto& group : s.aaf32_Groups)
        for (f32& value : group) value = v <= 14 ? 1.0f : LOA_f32_Read(c, kM);
      break;
    }
    case K3D_kLightDepthDark: {
      K3D_tt_LightDepthDark_& d = p->t_DepthDark;
      // Defaults come first because the chunk carries either a box or a radius, and the shape not
      // stored keeps its default.
      d.u32_Mode = 0;
      d.f32_Radius = 1.0f;
      SetLightBox(d.t_Box, -0.866f, 0.866f);
      d.f32_TopOffset = d.f32_BottomOffset = 0.0f;
      // Before version 14 there is no mode word and the shape is always a radius. The two offsets
      // follow in every version.
      if (v < 14) {
        d.f32_Radius = LOA_f32_Read(c, kM);
      } else {
        d.u32_Mode = LOA_u32_Read(c, kM);
        if (d.u32_Mode != 0) {
          d.t_Box.t_Min = v3_Read(c);
          d.t_Box.t_Max = v3_Read(c);
        } else {
          d.f32_Radius = LOA_f32_Read(c, kM);
        }
      }
      d.f32_TopOffset = LOA_f32_Read(c, kM);
      d.f32_BottomOffset = LOA_f32_Read(c, kM);
      break;
    }
    case K3D_kLightModifier: {
      K3D_tt_LightModifier_& m = p->t_Modifier;
      m.f32_OuterRadius = m.f32_InnerRadius = 1.0f;
      SetLightBox(m.t_OuterBox, -0.866f, 0.866f);
      SetLightBox(m.t_InnerBox, -0.866f, 0.866f);
      m.u8_Channels = 1;
      m.u8_Flags = 15;
      // Two words choose the layout: this one says whether an inner shape is stored, the next
      // whether shapes are boxes (non-zero) or radii (zero).
      const u32 withInner = LOA_u32_Read(c, kM);
      m.u32_Mode = LOA_u32_Read(c, kM);
      if (withInner != 0) {
        if (m.u32_Mode != 0) {
          m.t_OuterBox.t_Min = v3_Read(c);
          m.t_OuterBox.t_Max = v3_Read(c);
          m.t_InnerBox.t_Min = v3_Read(c);
          m.t_InnerBox.t_Max = v3_Read(c);
        } else {
          m.f32_OuterRadius = LOA_f32_Read(c, kM);
          m.f32_InnerRadius = LOA_f32_Read(c, kM);
        }
        m.u8_Channels = LOA_u8_Read(c, kM);
        m.u8_Flags = LOA_u8_Read(c, kM);
      } else {
        if (m.u32_Mode != 0) {
          m.t_OuterBox.t_Min = v3_Read(c);
          m.t_OuterBox.t_Max = v3_Read(c);
        } else {
          m.f32_OuterRadius = LOA_f32_Read(c, kM);
        }
        m.u8_Channels = LOA_u8_Read(c, kM);
        // With no inner shape stored, the inner one equals the outer. Both forms are copied, so
        // the one not in use matches too. No flags byte is read here, and u8_Flags stays 15.
        m.f32_InnerRadius = m.f32_OuterRadius;
        m.t_InnerBox = m.t_OuterBox;
      }
      break;
    }
    case K3D_kLightMultiDirectAttenuate: {
      K3D_tt_LightMultiDirectAttenuate& m = p->t_MultiDirectAttenuate;
      m.f32_Near = LOA_f32_Read(c, kM);
      m.f32_Range = LOA_f32_Read(c, kM);
      for (u32& colour : m.au32_Colors) colour = LOA_u32_Read(c, kM);
      break;
    }
    case K3D_kLightMultiDirect:
      for (u32& colour : p->t_MultiDirect.au32_Colors) colour = LOA_u32_Read(c, kM);
      break;
    default: break;
  }
}

}  // namespace

// Gives the bytes of the block that the kind uses, or 0 for a kind without parameters. Uninit and
// Reinit copy just this many, although the block allocated is a whole K3D_tt_LightParams.
u32 K3D_u32_LightParamsSize(u8 kind) {
  switch (kind) {
    case K3D_kLightOmni: return sizeof(K3D_tt_LightOmni_);
    case K3D_kLightDirectAttenuate: return sizeof(K3D_tt_LightDirectAttenuate_);
    case K3D_kLightSpot: return sizeof(K3D_tt_LightSpot_);
    case K3D_kLightBoxDir: return sizeof(K3D_tt_LightBoxDir_);
    case K3D_kLightBoxEnv: return sizeof(K3D_tt_LightBoxEnv_);
    case K3D_kLightSphereEnv: return sizeof(K3D_tt_LightSphereEnv_);
    case K3D_kLightSun: return sizeof(K3D_tt_LightSun_);
    case K3D_kLightDepthDark: return sizeof(K3D_tt_LightDepthDark_);
    case K3D_kLightModifier: return sizeof(K3D_tt_LightModifier_);
    case K3D_kLightMultiDirectAttenuate: return sizeof(K3D_tt_LightMultiDirectAttenuate);
    case K3D_kLightMultiDirect: return sizeof(K3D_tt_LightMultiDirect);
    default: return 0;
  }
}

K3D_light::K3D_light() { u32_AllocateSpecificData(0); }

// Replaces the live block, or the saved one when forSaved is non-zero, with a zeroed block. The
// size depends on mu8_Kind, so the kind must be set first. It returns 0 when the kind has no
// parameters or when there is no mpt_Saved to hold the block.
u32 K3D_light::u32_AllocateSpecificData(u32 forSaved) {
  std::unique_ptr<K3D_tt_LightParams>* slot = &mpt_Params;
  if (forSaved != 0) {
    if (mpt_Saved == nullptr) return 0;
    slot = &mpt_Saved->pt_Params;
  }
  slot->reset();
  const u32 size = K3D_u32_LightParamsSize(mu8_Kind);
  if (size != 0) {
    *slot = std::make_unique<K3D_tt_LightParams>();
    std::memset(slot->get(), 0, sizeof(K3D_tt_LightParams));
  }
  return size;
}

// Picks the member by this light's kind, even when params belongs to another block. The map itself
// is not freed, only the pointer dropped.
void K3D_light::ClearEnvMap(K3D_tt_LightParams* params) const {
  if (params == nullptr) return;
  if (mu8_Kind == K3D_kLightBoxEnv) params->t_BoxEnv.po_EnvMap = nullptr;
  if (mu8_Kind == K3D_kLightSphereEnv) params->t_SphereEnv.po_EnvMap = nullptr;
}

// Takes the snapshot that Reinit restores; nothing is released. The loader and Duplicate call it
// once the light's fields are final. Kind, role and render mask are not part of the snapshot.
void K3D_light::Uninit() {
  if ((mu32_Flags & K3D_kLightFlagKeepInitial) == 0 || mpt_Saved == nullptr) return;
  K3D_tt_LightSaved& s = *mpt_Saved;
  s.u32_Flags = mu32_Flags;
  s.u32_Color = mu32_Color;
  s.u8_Channels = mu8_Channels;
  s.f32_Intensity = mf32_Intensity;
  s.pt_Curve = mpt_Curve;
  const u32 size = K3D_u32_LightParamsSize(mu8_Kind);
  if (size != 0 && mpt_Params != nullptr && s.pt_Params != nullptr) std::memcpy(s.pt_Params.get(), mpt_Params.get(), size);
}

void K3D_light::Reinit() {
  if ((mu32_Flags & K3D_kLightFlagKeepInitial) == 0 || mpt_Saved == nullptr) {
    ClearEnvMap(mpt_Params.get());
    return;
  }
  const K3D_tt_LightSaved& s = *mpt_Saved;
  // The snapshot is only taken with the keep-initial flag set, so the restored flags still contain
  // it and Reinit can be repeated.
  mu32_Flags = s.u32_Flags;
  mu32_Color = s.u32_Color;
  mu8_Channels = s.u8_Channels;
  mf32_Intensity = s.f32_Intensity;
  mpt_Curve = s.pt_Curve;
  const u32 size = K3D_u32_LightParamsSize(mu8_Kind);
  if (size != 0 && mpt_Params != nullptr && s.pt_Params != nullptr) std::memcpy(mpt_Params.get(), s.pt_Params.get(), size);
}

void K3D_light::DestroyParams() {
  mpt_Params.reset();
  mpt_Saved.reset();
}

void K3D_light::Duplicate(K3D_light* dst, const K3D_light* src) {
  // Copying a light onto itself has to stop here, since the next step would destroy the parameters
  // to be copied.
  if (dst == nullptr || src == nullptr || dst == src) return;
  dst->DestroyParams();
  dst->mu8_Kind = src->mu8_Kind;
  dst->mu8_Role = src->mu8_Role;
  dst->mu8_NoSectorRegistration = src->mu8_NoSectorRegistration;
  dst->mu8_Byte4 = src->mu8_Byte4;
  dst->mu32_Flags = src->mu32_Flags;
  dst->mu32_Color = src->mu32_Color;
  dst->mu8_Channels = src->mu8_Channels;
  dst->mf32_Intensity = src->mf32_Intensity;
  dst->mpt_Curve = src->mpt_Curve;
  dst->mu32_RenderMask = src->mu32_RenderMask;
  if (src->mpt_Params != nullptr) {
    dst->mpt_Params = std::make_unique<K3D_tt_LightParams>();
    std::memcpy(dst->mpt_Params.get(), src->mpt_Params.get(), sizeof(K3D_tt_LightParams));
    // The copy starts without an environment map instead of pointing at the source's. This relies
    // on dst's kind having been set above.
    dst->ClearEnvMap(dst->mpt_Params.get());
  }
  // The snapshot is made from the copied live values, not from the source's snapshot. If the
  // source was saved with intensity 1 and now has 2, Reinit on the copy gives 2.
  if (dst->mu32_Flags & K3D_kLightFlagKeepInitial) {
    dst->mpt_Saved = std::make_unique<K3D_tt_LightSaved>();
    dst->u32_AllocateSpecificData(1);
    dst->Uninit();
  }
}

K3D_EnvLightMap* K3D_light::po_GetEnvMap(u32& isBox) const {
  // Written before the null test, so the caller gets a valid isBox even when no map is returned.
  isBox = mu8_Kind == K3D_kLightBoxEnv ? 1u : 0u;
  if (mpt_Params == nullptr) return nullptr;
  return isBox ? mpt_Params->t_BoxEnv.po_EnvMap : mpt_Params->t_SphereEnv.po_EnvMap;
}

// Reads one light chunk and returns the cursor just past it, or null on refusal. The loader's
// failure mark is shared state: it is cleared here to detect failures of this chunk alone, and an
// earlier failure is put back at the end. After a late refusal the light keeps its new kind and
// whatever had been read.
u32* K3D_light::pu32_LoadFromBuffer(u32* cursor, u32 key) {
  char* c = reinterpret_cast<char*>(cursor);
  const u32 failedBefore = LOA_b_ReadFailed();
  LOA_ClearReadFailed();
  // Remembered so that a refusal drops the references this chunk queued and leaves older ones
  // pending.
  const u32 pendingBefore = LOA_u32_PendingCount();
  // Refusals leave the failure mark set for the caller.
  auto refuse = [&](const char* field, const char* fault) -> u32* {
    RefuseLight(key, field, fault);
    LOA_DropPending(pendingBefore);
    LOA_SetReadFailed();
    return nullptr;
  };

  // A marker in the top byte means the low 24 bits are the version and the kind follows as a byte.
  // Any other header is version 0 with the kind in its low byte, so one ending in 02 is kind 2.
  const u32 header = LOA_u32_Read(&c, kM);
  u32 version = 0;
  u32 kind = header & 0xFFu;
  if ((header >> 24) == K3D_kLightVersionMarker) {
    version = header & 0xFFFFFFu;
    if (version > K3D_kLightNewestVersion) {
      CFG_Report("[K3D]FAT0014: Can't load %s info, too recent for this ZeM version (data version : %d, max supported : %d). \n",
                 "Light", static_cast<int>(version), static_cast<int>(K3D_kLightNewestVersion));
      return refuse("chunk version", "is too recent");
    }
    kind = LOA_u8_Read(&c, kM);
  }
  if (LOA_b_ReadFailed()) return refuse("header", "is cut short");
  // Checked before anything is stored; up to here the light is unchanged.
  if (kind >= K3D_kLightKindCount) return refuse("kind", "is above 13");
  // Two old kind numbers become the plain omni, so the code below meets only the new one.
  if (kind == K3D_kLightOldOmni1 || kind == K3D_kLightOldOmni8) kind = K3D_kLightOmni;
  mu8_Kind = static_cast<u8>(kind);
  mpt_Saved.reset();
  // Must follow the kind, which decides whether a block exists. Its zeros also serve as the values
  // of fields that old versions do not store.
  u32_AllocateSpecificData(0);

  mu8_Role = LOA_u8_Read(&c, kM);
  mu8_Channels = LOA_u8_Read(&c, kM);
  mu8_NoSectorRegistration = LOA_u8_Read(&c, kM);
  mu8_Byte4 = LOA_u8_Read(&c, kM);
  mu32_Flags = LOA_u32_Read(&c, kM);
  mu32_Color = LOA_u32_Read(&c, kM);
  mf32_Intensity = LOA_f32_Read(&c, kM);
  if (version >= 17) {
    const u32 curveKey = LOA_u32_Read(&c, kM);
    mpt_Curve = nullptr;
    // A key from a failed read is not used. The reference gets the address of mpt_Curve, so the
    // light must stay in place while it is pending.
    if (curveKey != 0 && !LOA_b_ReadFailed()) LOA_MakeFileRef(curveKey, &mpt_Curve, &MTH_p_Callback_LoadCurve, 0, 0);
  }

  K3D_tt_LightParams* p = mpt_Params.get();
  if (version <= 2) {
    if (version == 2) {
      // Version 2 has two extra values here, read only to move the cursor past them.
      LOA_u16_Read(&c, kM);
      LOA_u16_Read(&c, kM);
    }
    if (mu8_Kind == K3D_kLightOmni || mu8_Kind == K3D_kLightDirectAttenuate) {
      p->t_Omni.f32_Near = LOA_f32_Read(&c, kM);
      p->t_Omni.f32_Range = LOA_f32_Read(&c, kM);
    } else if (version >= 1 && mu8_Kind == K3D_kLightSpot) {
      p->t_Spot.f32_Near = LOA_f32_Read(&c, kM);
      p->t_Spot.f32_Range = LOA_f32_Read(&c, kM);
      p->t_Spot.f32_InnerAngle = LOA_f32_Read(&c, kM);
      p->t_Spot.f32_OuterAngle = LOA_f32_Read(&c, kM);
    }
  } else {
    // Versions 3 to 7 keep two flags in a separate word; they are merged into mu32_Flags, so an
    // old value of 3 sets both.
    if (version <= 7) {
      const u16 oldFlags = LOA_u16_Read(&c, kM);
      if (oldFlags & 0x1) mu32_Flags |= K3D_kLightFlagOld40;
      if (oldFlags & 0x2) mu32_Flags |= K3D_kLightFlagOld100;
    }
    // Skips four bytes before version 16 and three from then on.
    for (u32 i = 0; i < (version < 16 ? 4u : 3u); ++i) LOA_u8_Read(&c, kM);
    if (version >= 11) {
      mu32_RenderMask = LOA_u32_Read(&c, kM);
    } else if (mu32_Flags & K3D_kLightFlagOld80) {
      // Before version 11 one flag bit stood for a render mask. It is turned into mask 0x8000 and
      // cleared; without the bit the mask keeps its current value.
      mu32_Flags &= ~K3D_kLightFlagOld80;
      mu32_RenderMask = 0x8000;
    }
    if (version >= 9) {
      // Two words present from version 9 on, skipped to reach the parameters.
      LOA_u32_Read(&c, kM);
      LOA_u32_Read(&c, kM);
    }
    ReadParamsV3(*this, version, &c);
  }
  if (LOA_b_ReadFailed()) return refuse("chunk", "is cut short");

  // Comes last so that the snapshot holds the converted flags and the finished parameters.
  if (mu32_Flags & K3D_kLightFlagKeepInitial) {
    mpt_Saved = std::make_unique<K3D_tt_LightSaved>();
    u32_AllocateSpecificData(1);
    Uninit();
  }
  if (failedBefore) LOA_SetReadFailed();
  return reinterpret_cast<u32*>(c);
}

// ---- The light instance.

K3D_LightInstance::~K3D_LightInstance() {
  SetBV(nullptr);
  mo_Light.DestroyParams();
}

void K3D_LightInstance::Preprocess(u32 frame) {
  K3D_GraphicInstance::Preprocess(frame);
  // Rebuilt from the light at each call, so a mask set directly on the instance lasts only until
  // the next Preprocess.
  mu32_RenderMask = mo_Light.mu32_RenderMask | K3D_kRM_Light;
}

void K3D_LightInstance::Duplicate(const K3D_LightInstance& other) {
  K3D_GraphicInstance::Duplicate(other);
  K3D_light::Duplicate(&mo_Light, &other.mo_Light);
}

namespace {

// out := the instance transform with scaled matrix = scale (sx, sy, sz)
// times the rotation.
void ScaledCopy(MTH_tt_TrMatrix* out, const MTH_tt_TrMatrix& m, f32 sx, f32 sy, f32 sz) {
  *out = m;
  MTH_tt_Matrix44& s = out->t_Scaled;
  // Starts from the unscaled rotation, so a scale already in the instance's matrix is replaced,
  // not multiplied. Each row is one local axis and takes its own factor; t_Rotation stays
  // unscaled.
  s = m.t_Rotation;
  s.m00 *= sx, s.m01 *= sx, s.m02 *= sx;
  s.m10 *= sy, s.m11 *= sy, s.m12 *= sy;
  s.m20 *= sz, s.m21 *= sz, s.m22 *= sz;
  out->u32_Flags |= MTH_kTrMatrixHasScale;
}

}  // namespace

void K3D_LightInstance::SetSphereEnvMatrix(MTH_tt_TrMatrix* out) const {
  if (out == nullptr) return;
  const K3D_tt_LightOmni_* omni = mo_Light.pt_GetOmni();
  // The sphere environment's near and range sit where the omni's do.
  const f32 r = kVolumeMargin * (omni != nullptr ? omni->f32_Range : 0.0f);
  ScaledCopy(out, mst_Matrix, r, r, r);
}

// The cone runs along local y: y is scaled by the length, x and z by the radius at its far end.
// The margin applies to both range and angle, so range 10 and outer angle 0.5 radians give length
// 10.5 and radius tan(0.525) * 10.5, about 6.08. The enlarged angle must stay below a quarter
// turn, or the tangent turns negative.
void K3D_LightInstance::SetSpotMatrix(MTH_tt_TrMatrix* out) const {
  if (out == nullptr) return;
  const K3D_tt_LightSpot_* spot = mo_Light.pt_GetSpot();
  const f32 range = spot != nullptr ? spot->f32_Range : 0.0f;
  const f32 outer = spot != nullptr ? spot->f32_OuterAngle : 0.0f;
  const f32 r = kVolumeMargin * range;
  const f32 w = std::tan(kVolumeMargin * outer) * r;
  ScaledCopy(out, mst_Matrix, w, r, w);
}

void K3D_LightInstance::SetBoxDirMatrix(MTH_tt_TrMatrix* out) const {
  if (out == nullptr) return;
  const K3D_tt_LightBoxDir_* box = mo_Light.pt_GetBoxDir();
  const MTH_tt_Vector3 h = box != nullptr ? box->t_HalfExtents : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  ScaledCopy(out, mst_Matrix, kVolumeMargin * h.x, kVolumeMargin * h.y, kVolumeMargin * h.z);
  // Moves the centre along the rotated y axis by the half extent without its margin, so the
  // instance's position lies near one face of the box. With h.y = 4 and no rotation, y moves by 4
  // while its scale is 4.2.
  const MTH_tt_Matrix44& r = mst_Matrix.t_Rotation;
  out->t_Translation.x += h.y * r.m10;
  out->t_Translation.y += h.y * r.m11;
  out->t_Translation.z += h.y * r.m12;
}

// Unlike the directional box, this one stays centred on the instance's position.
void K3D_LightInstance::SetBoxEnvMatrix(MTH_tt_TrMatrix* out) const {
  if (out == nullptr) return;
  const K3D_tt_LightBoxEnv_* box = mo_Light.pt_GetBoxEnv();
  const MTH_tt_Vector3 h = box != nullptr ? box->t_HalfExtents : MTH_tt_Vector3{0.0f, 0.0f, 0.0f};
  ScaledCopy(out, mst_Matrix, kVolumeMargin * h.x, kVolumeMargin * h.y, kVolumeMargin * h.z);
}

void K3D_LightInstance::SetSunMatrix(MTH_tt_TrMatrix* out) const {
  if (out == nullptr) return;
  *out = mst_Matrix;
  // Clears the flag and makes the scaled matrix equal to the rotation, so both give the same
  // unscaled axes.
  out->u32_Flags &= ~MTH_kTrMatrixHasScale;
  out->t_Scaled = out->t_Rotation;
}
