// The trail generator: mode switch, engine entry points, parameters,
// rectangles and skid marks.

#include "modifiers/effects/trg_modifier.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_hooks.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "math/stored/math_curves.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"
#include "visual/k3d_scene.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

// While this is null, RegisterScript does nothing; TRG_InstallScript sets it.
void (*TRG::mpfn_RegisterScript)() = nullptr;

namespace {

// Ends the skid free chain inside u32_Next. The chain's head uses TRG_kNoSlot instead, so pushing
// and popping convert between the two.
constexpr u32 kTrgNoNext = 0xFFFFFFFFu;

// Trails with rectangles (or the data) linked to objects.
std::vector<TRG*>& trg_Linked() {
  static std::vector<TRG*> s_Linked;
  return s_Linked;
}

// Enters a trail once however often it is called, so one trg_Unregister removes it. The forget
// hook is added on the first call alone.
void trg_Register(TRG* trg) {
  static const bool s_Hooked = ViD_go_ObjectForgetHooks.b_Add(&TRG_ForgetObject) != 0;
  (void)s_Hooked;
  std::vector<TRG*>& list = trg_Linked();
  if (std::find(list.begin(), list.end(), trg) == list.end()) list.push_back(trg);
}

// The destructor needs this: TRG_ForgetObject would otherwise read a trail whose memory is gone.
void trg_Unregister(TRG* trg) {
  std::vector<TRG*>& list = trg_Linked();
  list.erase(std::remove(list.begin(), list.end(), trg), list.end());
}

// Leaves out the translation, as normals and directions need. The result is not normalised, so a
// scaled matrix changes its length.
MTH_tt_Vector3 trg_Mul3(const MTH_tt_Vector3& v, const MTH_tt_Matrix44& m) {
  return {v.x * m.m00 + v.y * m.m10 + v.z * m.m20, v.x * m.m01 + v.y * m.m11 + v.z * m.m21,
          v.x * m.m02 + v.y * m.m12 + v.z * m.m22};
}

f32 trg_Distance(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

// Drops the link for future rectangles and fixes riders that hold no reference at their present
// world place. The object's matrix must still be readable during the call, as local vectors are
// turned into world ones through it.
void TRG_ForgetObject(const OBJ* object) {
  for (TRG* trg : trg_Linked()) {
    TRG_tt_RectangleData* d = trg->pt_Rectangles();
    if (d == nullptr) continue;
    if (d->po_Linked == object) d->po_Linked = nullptr;
    for (u32 i = 0; d->pst_Rects != nullptr && i < d->u32_Used; ++i) {
      TRG_tt_Rectangle_Link_& r = d->pst_Rects[i];
      // A rectangle holding the object keeps it alive: it rides on.
      if (r.po_Linked != object || r.u32_HoldsRef != 0) continue;
      // Reverses the conversion in Rect_Create. With the object at (10, 0, 0), unrotated and
      // unscaled, a stored (1, 0, 0) becomes (11, 0, 0), so the rectangle does not jump.
      if (r.pt_LinkedMatrix != nullptr) {
        const MTH_tt_TrMatrix& m = *r.pt_LinkedMatrix;
        MTH_tt_Vector3 world;
        MTH_TrMatrixVertex3Transform(&world, &m, &r.st_Position);
        r.st_Position = world;
        r.st_Normal = trg_Mul3(r.st_Normal, m.t_Scaled);
        r.st_Direction = trg_Mul3(r.st_Direction, m.t_Scaled);
      }
      r.po_Linked = nullptr;
      r.pt_LinkedMatrix = nullptr;
    }
  }
}

// ---- Construction and engine entry points.

TRG::TRG() {
  SetType(kEngineType);
  // Skipped while the display or its vertex formats do not exist; spo_GetNewTRGInstance and
  // AfterLoading also set the visual up.
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->mpo_VertexFormats != nullptr) mo_Renderer.InitVisualInstance();
}

TRG::~TRG() {
  FreeModeData();
  trg_Unregister(this);
}

OBJ* TRG::po_Owner() const { return po_GetOwnerObject(); }

void TRG::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

TRG* TRG::spo_GetNewTRGInstance(OBJ* owner, TRG* existing) {
  TRG* trg = existing != nullptr ? existing : new TRG;
  if (trg == nullptr) return nullptr;
  trg->mpo_Owner = owner;
  trg->mo_Renderer.InitVisualInstance();
  return trg;
}

MDF* TRG::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  return spo_GetNewTRGInstance(owner, static_cast<TRG*>(reuse));
}

// Queues the file; p_Callback_LoadTRG builds the trail later and recovers the owner from the
// 32-bit parameter. The answer 1 therefore does not mean the load worked.
u32 TRG::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadTRG, sys::ToU32(owner), 0);
  return 1;
}

void TRG::AfterLoading() {
  if (K3D_material* m = mo_Renderer.po_GetMaterial()) m->AfterLoading();
  mo_Renderer.InitVisualInstance();
}

K3D_material* TRG::po_GetMaterial(u32) { return mo_Renderer.po_GetMaterial(); }

void TRG::Destroy(u32 free, u32 keep) {
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  K3D_Scene::RegisterInstanceVisibility(&mo_Renderer.mo_Instance, nullptr, 0);
  MDF::Destroy(1, 0);
  K3D::DO_Destroy(&mst_DumObj, 1);
  FreeModeData();
  mo_Renderer.ReleaseContent();
  if (free != 0) delete this;
}

// References go before the data that names them: rectangle links sit inside the array and curve
// pointers inside the skid record, so resetting the holders first would lose them.
void TRG::FreeModeData() {
  if (mo_Rect) {
    TRG_tt_RectangleData* d = mo_Rect.Get();
    for (u32 i = 0; d->pst_Rects != nullptr && i < d->u32_Used; ++i) Rect_ReleaseLink(d->pst_Rects[i]);
  }
  if (mo_Skid) {
    MTH_CurveRelease(mo_Skid->pt_AlphaCurve);
    MTH_CurveRelease(mo_Skid->pt_WidthCurve);
  }
  mo_Rect.Reset();
  mo_RectArray.Reset();
  mo_Skid.Reset();
  mo_SkidArray.Reset();
  Profiler_Destroy();
  XMen_Destroy();
  mo_Renderer.mp_ModeData = nullptr;
}

// Drops the old data even when the mode is unchanged. An unknown mode or a failed rectangle or
// skid allocation leaves the renderer a null data pointer, which the loader tests.
void TRG::SetMode(u32 mode) {
  FreeModeData();
  mu32_Mode = mode;
  switch (mode) {
    case TRG_kModeRectangles: Rect_Init(); break;
    case TRG_kModeSkidmarks: Skid_Init(); break;
    case TRG_kModeProfiler: Profiler_Init(); break;
    case TRG_kModeXMen: XMen_Init(); break;
    default: break;
  }
  PointRendererAtModeData();
}

// Must follow whatever replaces the mode's record, since the renderer holds only a plain copy of
// its address.
void TRG::PointRendererAtModeData() {
  void* data = nullptr;
  switch (mu32_Mode) {
    case TRG_kModeRectangles: data = mo_Rect.Get(); break;
    case TRG_kModeSkidmarks: data = mo_Skid.Get(); break;
    case TRG_kModeProfiler: data = mo_Profiler.Get(); break;
    case TRG_kModeXMen: data = mo_XMen.Get(); break;
    default: break;
  }
  mo_Renderer.mp_ModeData = data;
  mo_Renderer.mu32_Mode = mu32_Mode;
}

void TRG::Reinit() {
  MDF::Reinit();
  switch (mu32_Mode) {
    case TRG_kModeRectangles: Rect_Reinit(); break;
    case TRG_kModeSkidmarks:
      if (mo_Skid) {
        // Skid_Clear returns at once while this mark is set, so it is taken off to force a full
        // clear.
        mo_Skid->u32_Cleared = 0;
        Skid_Clear();
      }
      break;
    case TRG_kModeProfiler: Profiler_Reinit(); break;
    case TRG_kModeXMen: XMen_Reinit(); break;
    default: break;
  }
  PointRendererAtModeData();
  mo_Renderer.mo_Instance.mpo_Visual = mo_Renderer.mo_Instance.mpo_CurrentVisual = &mo_Renderer;
  if (OBJ* owner = po_Owner()) mo_Renderer.mpt_OwnerMatrix = owner->pt_GetMatrix(0, 1);
  mo_Renderer.mi16_MaterialIndex = static_cast<i16>(mu16_MaterialIndex);
  mo_Renderer.ReInit();
  if (K3D_material* m = mo_Renderer.po_GetMaterial())
    if (const K3D_material_atomic* sub = m->po_GetSubMin(mu16_MaterialIndex))
      mo_Renderer.mo_Instance.mu32_RenderMask = sub->mu32_RenderMask;
}

void TRG::ApplyAlways() {
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->u32_GetRenderMode() == 1) return;
  if (OBJ* owner = po_Owner()) {
    const MTH_tt_TrMatrix* m = owner->pt_GetMatrix(0, 1);
    mo_Renderer.mpt_OwnerMatrix = m;
    // The stored box is moved by the owner's translation alone, without rotation or scale. A box
    // from (-1, -1, 0) to (1, 1, 2) with the owner at (10, 5, 0) becomes (9, 4, 0) to (11, 6, 2).
    if (m != nullptr && mo_Renderer.mpo_BoundingVolume != nullptr) {
      const MTH_tt_Vector3& t = m->t_Translation;
      const MTH_tt_Box& b = mo_Renderer.mst_Box;
      MTH_tt_Box world = {{0, 0, 0},
                          {b.t_Min.x + t.x, b.t_Min.y + t.y, b.t_Min.z + t.z},
                          {b.t_Max.x + t.x, b.t_Max.y + t.y, b.t_Max.z + t.z}};
      mo_Renderer.mpo_BoundingVolume->Build(world);
    }
  }
  mo_Renderer.mi16_MaterialIndex = static_cast<i16>(mu16_MaterialIndex);
  switch (mu32_Mode) {
    case TRG_kModeRectangles: Rect_ApplyAlways(); break;
    case TRG_kModeSkidmarks: Skid_ApplyAlways(); break;
    case TRG_kModeProfiler: Profiler_ApplyAlways(); break;
    case TRG_kModeXMen:
      if (mb_XMenNeedsReinit == 0) XMen_ApplyAlways();
      break;
    default: break;
  }
}

void TRG::UpdateDisplayMatrix() {
  // The fills write world positions: the instance stays at the identity.
  if (OBJ* owner = po_Owner()) mo_Renderer.mpt_OwnerMatrix = owner->pt_GetMatrix(0, 1);
}

void TRG::UpdateRenderState(u8) {
  UpdateDisplayMatrix();
  OBJ* owner = po_Owner();
  // A world-owned trail still needs an owner below, because the sectors to register come from it.
  const bool placed = (mu32_Control & MDF_kControlWorldOwned) != 0 ||
                      (owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0);
  if ((mu32_Control & MDF_kControlRender) != 0 && placed && owner != nullptr)
    K3D_Scene::RegisterInstanceVisibility(&mo_Renderer.mo_Instance, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(&mo_Renderer.mo_Instance, nullptr, 0);
}

BV_BoundingVolume* TRG::po_UpdateBVChange(BV_BoundingVolume* volume) {
  mo_Renderer.mo_Instance.UpdateBVChange(volume);
  return nullptr;
}

MDF* TRG::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  // For rectangles and skid marks the copy takes the settings but not the live marks: SetMode
  // gives it its own record, the whole record is copied over, then pointers and counters tied to
  // this trail's array are reset.
  TRG* copy = spo_GetNewTRGInstance(owner, static_cast<TRG*>(reuse));
  if (copy == nullptr) return nullptr;
  MDF::Duplicate(owner, copy, mode);
  copy->SetMode(mu32_Mode);
  copy->mu16_MaterialIndex = mu16_MaterialIndex;
  switch (mu32_Mode) {
    case TRG_kModeRectangles:
      if (mo_Rect && copy->mo_Rect) {
        *copy->mo_Rect = *mo_Rect;
        TRG_tt_RectangleData& d = *copy->mo_Rect;
        // The copy's rectangles start again in the array its next apply
        // makes.
        d.pst_Rects = nullptr;
        d.u32_Used = d.u32_Alive = 0;
        d.i32_FreeHead = TRG_kNoSlot;
        // Rect_LinkTo did not run for the copy; unregistered, it would keep po_Linked after
        // TRG_ForgetObject had cleared it elsewhere.
        if (d.po_Linked != nullptr) trg_Register(copy);
      }
      break;
    case TRG_kModeSkidmarks:
      if (mo_Skid && copy->mo_Skid) {
        *copy->mo_Skid = *mo_Skid;
        TRG_tt_SkidData& d = *copy->mo_Skid;
        // The copied address is this trail's array. It must be cleared before Skid_Clear runs, or
        // that call would wipe the source's points.
        d.pst_Points = nullptr;
        d.u32_Cleared = 0;
        // Both trails now name the same curves and each releases them in FreeModeData, so the copy
        // adds its own references.
        if (d.pt_AlphaCurve != nullptr) LOA_AddRefToAddress(d.pt_AlphaCurve, 1);
        if (d.pt_WidthCurve != nullptr) LOA_AddRefToAddress(d.pt_WidthCurve, 1);
        copy->Skid_Clear();
      }
      break;
    case TRG_kModeProfiler: Profiler_Duplicate(copy); break;
    case TRG_kModeXMen: XMen_Duplicate(copy); break;
    default: break;
  }
  copy->PointRendererAtModeData();
  mo_Renderer.Duplicate(&copy->mo_Renderer);
  return copy;
}

// ---- Parameters.

void TRG::IFVSeti(i32 field, i32 value) {
  // Fields 2 and 3 work in every mode. Other numbers are read by the mode in force, so the same
  // number can mean different things, and rectangles, skid marks and ribbons ignore those they do
  // not know.
  const u32 v = static_cast<u32>(value);
  if (field == 2) {
    mu16_MaterialIndex = static_cast<u16>(v);
    return;
  }
  if (field == 3) {
    mo_Renderer.mo_Instance.mu8_SortLayer = static_cast<u8>(v);
    return;
  }
  if (TRG_tt_RectangleData* d = pt_Rectangles()) {
    switch (field) {
      case 4: d->u32_Color = v; break;
      // Only a request: Rect_Update makes the rectangle later, with the settings as they are then.
      // Several requests before that make one rectangle.
      case 10: d->u8_CreateRequest = static_cast<u8>(v != 0 ? 1 : 0); break;
      case 12: d->u32_Flags = v != 0 ? d->u32_Flags | TRG_kRectRecomputeNormal : d->u32_Flags & ~TRG_kRectRecomputeNormal; break;
      case 13: d->i32_Id = value; break;
      default: break;
    }
  } else if (TRG_tt_SkidData* k = pt_Skid()) {
    switch (field) {
      case 4: k->u32_Color = v; break;
      case 21: k->i32_Command = value; break;
      case 22: k->u32_NormalMode = v; break;
      case 23: k->u32_SideMode = v; break;
      default: break;
    }
  } else if (pt_Profiler() != nullptr) {
    Profiler_IFVSeti(field, value);
  } else if (TRG_tt_XMenData* x = pt_XMen()) {
    switch (field) {
      case 4: x->u32_Color = v; break;
      case 30: x->u32_Hidden = v; break;
      case 31: x->u32_WidthMode = v; break;
      default: break;
    }
  }
}

// An unknown field answers 0, as do fields other than 2 and 3 in profiler mode. Capacities can be
// read here, but IFVSeti does not set them.
i32 TRG::IFVGeti(i32 field) {
  if (field == 2) return mu16_MaterialIndex;
  if (field == 3) return mo_Renderer.mo_Instance.mu8_SortLayer;
  if (const TRG_tt_RectangleData* d = pt_Rectangles()) {
    if (field == 4) return static_cast<i32>(d->u32_Color);
    if (field == 11) return static_cast<i32>(d->u32_Capacity);
  } else if (const TRG_tt_SkidData* k = pt_Skid()) {
    if (field == 4) return static_cast<i32>(k->u32_Color);
    if (field == 20) return static_cast<i32>(k->u32_Capacity);
    if (field == 21) return k->i32_Command;
  } else if (const TRG_tt_XMenData* x = pt_XMen()) {
    if (field == 4) return static_cast<i32>(x->u32_Color);
    if (field == 30) return static_cast<i32>(x->u32_Hidden);
    if (field == 31) return static_cast<i32>(x->u32_WidthMode);
  }
  return 0;
}

// Numbers are separate per value type: 10 is the width here, a create request in IFVSeti and the
// position in IFVSetv. New rectangle settings reach rectangles created later, not those already
// made.
void TRG::IFVSetf(i32 field, f32 value) {
  if (TRG_tt_RectangleData* d = pt_Rectangles()) {
    switch (field) {
      case 10: d->f32_Width = value; break;
      case 11: d->f32_Height = value; break;
      case 12: d->f32_Fade = value; break;
      case 13: d->f32_Life = value; break;
      default: break;
    }
  } else if (TRG_tt_SkidData* k = pt_Skid()) {
    if (field == 20) k->f32_Width = value;
    if (field == 21) k->f32_MinDistance = value;
  } else if (pt_Profiler() != nullptr) {
    Profiler_IFVSetf(field, value);
  }
}

f32 TRG::IFVGetf(i32 field) {
  if (const TRG_tt_RectangleData* d = pt_Rectangles()) {
    switch (field) {
      case 10: return d->f32_Width;
      case 11: return d->f32_Height;
      case 12: return d->f32_Fade;
      case 13: return d->f32_Life;
      default: return 0.0f;
    }
  }
  if (const TRG_tt_SkidData* k = pt_Skid()) {
    if (field == 20) return k->f32_Width;
    if (field == 21) return k->f32_MinDistance;
  }
  return 0.0f;
}

void TRG::IFVSetv(i32 field, MTH_tt_Vector3* value) {
  if (value == nullptr) return;
  if (TRG_tt_RectangleData* d = pt_Rectangles()) {
    if (field == 10) d->st_Position = *value;
    if (field == 11) d->st_Normal = *value;
    if (field == 12) d->st_Direction = *value;
  } else if (TRG_tt_SkidData* k = pt_Skid()) {
    if (field == 20) k->st_Position = *value;
    if (field == 21) k->st_Normal = *value;
    if (field == 22) k->st_Direction = *value;
  } else if (pt_Profiler() != nullptr) {
    Profiler_IFVSetv(field, value);
  }
}

// The answer points into the live record, so it shows later IFVSetv changes and is invalid once
// SetMode or Destroy frees the record.
const MTH_tt_Vector3* TRG::IFVGetv(i32 field) {
  if (const TRG_tt_RectangleData* d = pt_Rectangles()) {
    if (field == 10) return &d->st_Position;
    if (field == 11) return &d->st_Normal;
  } else if (const TRG_tt_SkidData* k = pt_Skid()) {
    if (field == 20) return &k->st_Position;
    if (field == 21) return &k->st_Normal;
    if (field == 22) return &k->st_Direction;
  }
  return nullptr;
}

// ---- Rectangles.

void TRG::Rect_Init() {
  // The record comes zeroed, so only other defaults are set. The capacity stays 0, and no
  // rectangle can be made until the loader or a copy brings one.
  if (TRG_p_ZeroedArray(mo_Rect, 1) == nullptr) return;
  TRG_tt_RectangleData& d = *mo_Rect;
  d.f32_Width = d.f32_Height = 0.2f;
  d.f32_Fade = 0.5f;
  d.f32_Life = 60.0f;
  d.u32_Color = 0xFFFFFFFF;
  d.i32_Id = -1;
  d.i32_FreeHead = TRG_kNoSlot;
  d.st_Normal = {0.0f, 0.0f, 1.0f};
  d.st_Direction = {1.0f, 0.0f, 0.0f};
}

void TRG::Rect_Reinit() {
  TRG_tt_RectangleData* d = mo_Rect.Get();
  if (d == nullptr) return;
  for (u32 i = 0; d->pst_Rects != nullptr && i < d->u32_Used; ++i) {
    Rect_ReleaseLink(d->pst_Rects[i]);
    d->pst_Rects[i].u32_Flags = 0;
  }
  d->i32_FreeHead = TRG_kNoSlot;
  d->u32_Used = d->u32_Alive = 0;
  d->u8_CreateRequest = 0;
  d->i32_Id = -1;
}

// Makes the array on first need and answers 1 when it can be used. An existing array is not
// resized, so the capacity must not be raised afterwards; a capacity of 0 frees it, links first.
u32 TRG::b_Rect_EnsureArray() {
  TRG_tt_RectangleData* d = mo_Rect.Get();
  if (d == nullptr) return 0;
  if (d->u32_Capacity == 0) {
    for (u32 i = 0; d->pst_Rects != nullptr && i < d->u32_Used; ++i) Rect_ReleaseLink(d->pst_Rects[i]);
    mo_RectArray.Reset();
    d->pst_Rects = nullptr;
    d->u32_Used = d->u32_Alive = 0;
    d->i32_FreeHead = TRG_kNoSlot;
    return 0;
  }
  if (d->pst_Rects == nullptr) {
    d->pst_Rects = TRG_p_ZeroedArray(mo_RectArray, d->u32_Capacity);
    if (d->pst_Rects == nullptr) return 0;
    d->u32_Used = d->u32_Alive = 0;
    d->i32_FreeHead = TRG_kNoSlot;
  }
  return 1;
}

void TRG::Rect_ApplyAlways() {
  if (b_Rect_EnsureArray() == 0) return;
  Rect_Update();
}

void TRG::Rect_Update() {
  TRG_tt_RectangleData* d = pt_Rectangles();
  // With no time passing nothing ages, and a pending create request waits.
  if (d == nullptr || d->pst_Rects == nullptr || TIM_gf_DT == 0.0f) return;
  if (d->u8_CreateRequest != 0) Rect_Create();
  for (u32 i = 0; i < d->u32_Used; ++i) {
    TRG_tt_Rectangle_Link_& r = d->pst_Rects[i];
    if ((r.u32_Flags & TRG_kRectAlive) == 0) continue;
    // Life runs past zero to time the fade. With a fade of 0.5 and steps of 0.25, a rectangle at 0
    // is marked fading and goes on to -0.25, -0.5 and -0.75; the next pass finds -0.75 below -0.5
    // and kills it.
    if (r.f32_LifeLeft <= 0.0f) {
      if (r.f32_Fade == 0.0f) {
        Rect_Kill(i);
        continue;
      }
      r.u32_Flags |= TRG_kRectFading;
      if (r.f32_LifeLeft < -r.f32_Fade) {
        Rect_Kill(i);
        continue;
      }
    }
    r.f32_LifeLeft -= TIM_gf_DT;
  }
}

void TRG::Rect_Create() {
  TRG_tt_RectangleData* d = pt_Rectangles();
  // Returning here leaves u8_CreateRequest set, so a request made while the array is full is
  // served once a rectangle dies. The array is not made here: a script call before the first apply
  // does nothing.
  if (d == nullptr || d->u32_Capacity == 0 || d->pst_Rects == nullptr || d->u32_Alive >= d->u32_Capacity) return;
  u32 slot;
  // Free slots lie below u32_Used, so u32_Used equals the live count plus the length of the free
  // chain. The chain is used up before the range grows.
  if (d->i32_FreeHead != TRG_kNoSlot) {
    slot = static_cast<u32>(d->i32_FreeHead);
    d->i32_FreeHead = d->pst_Rects[slot].i32_NextFree;
  } else {
    if (d->u32_Used >= d->u32_Capacity) return;
    slot = d->u32_Used++;
  }
  ++d->u32_Alive;
  TRG_tt_Rectangle_Link_& r = d->pst_Rects[slot];
  std::memset(&r, 0, sizeof r);
  r.st_Position = d->st_Position;
  r.st_Normal = d->st_Normal;
  r.st_Direction = d->st_Direction;
  r.f32_Width = d->f32_Width;
  r.f32_Height = d->f32_Height;
  r.f32_LifeLeft = d->f32_Life;
  r.f32_Fade = d->f32_Fade;
  r.u32_Color = d->u32_Color;
  r.i32_Id = d->i32_Id;
  r.u32_Flags = d->u32_Flags | TRG_kRectAlive;
  r.i32_NextFree = TRG_kNoSlot;
  // A linked rectangle is stored in the object's space. With the object at (10, 0, 0), unrotated
  // and unscaled, a position of (11, 0, 0) is kept as (1, 0, 0).
  if (OBJ* linked = d->po_Linked) {
    const MTH_tt_TrMatrix* m = linked->pt_GetMatrix(0, 1);
    if (m != nullptr) {
      r.po_Linked = linked;
      r.pt_LinkedMatrix = m;
      MTH_tt_TrMatrix inverse;
      MTH_TrMatrixInvert(&inverse, m);
      MTH_tt_Vector3 local;
      MTH_TrMatrixVertex3Transform(&local, &inverse, &r.st_Position);
      r.st_Position = local;
      r.st_Normal = trg_Mul3(r.st_Normal, inverse.t_Scaled);
      r.st_Direction = trg_Mul3(r.st_Direction, inverse.t_Scaled);
      // Only an object the loader counts can be held.
      if (LOA_u32_GetRefCount(linked) != 0 && (linked->mu32_Status & OBJ_kStatusDuplicate) == 0) {
        // The reference keeps the object and its matrix in being while the rectangle lives.
        // Rectangles without one depend on TRG_ForgetObject to cut the link.
        LOA_AddRefToAddress(linked, 1);
        r.u32_HoldsRef = 1;
      }
      trg_Register(this);
    }
  }
  d->u8_CreateRequest = 0;
  d->u32_Dirty = 1;
}

// The fields are cleared before the object is let go, so code that runs inside Destroy finds no
// link here and the hold cannot be given back twice.
void TRG::Rect_ReleaseLink(TRG_tt_Rectangle_Link_& r) {
  OBJ* linked = r.po_Linked;
  const u32 held = r.u32_HoldsRef;
  r.po_Linked = nullptr;
  r.pt_LinkedMatrix = nullptr;
  r.u32_HoldsRef = 0;
  if (linked == nullptr || held == 0) return;
  if (LOA_u32_GetRefCount(linked) > 1) {
    LOA_SubRefToAddress(linked, 1);
    return;
  }
  // The last reference: the object was let go while the rectangle rode on
  // it, and goes now.
  linked->Destroy(ViD_gpo_Engine != nullptr ? 1u : 0u, 0);
}

void TRG::Rect_Kill(u32 slot) {
  TRG_tt_RectangleData* d = pt_Rectangles();
  if (d == nullptr || d->pst_Rects == nullptr || slot >= d->u32_Used) return;
  TRG_tt_Rectangle_Link_& r = d->pst_Rects[slot];
  // A second kill of the same slot would put it on the free chain twice and lower the live count
  // again.
  if ((r.u32_Flags & TRG_kRectAlive) == 0) return;
  Rect_ReleaseLink(r);
  // With five slots used, killing slot 4 shrinks the range to four. Killing slot 2 instead leaves
  // five used and puts slot 2 first in line for reuse.
  if (slot + 1 == d->u32_Used) {
    --d->u32_Used;
  } else {
    r.u32_Free = 1;
    r.i32_NextFree = d->i32_FreeHead;
    d->i32_FreeHead = static_cast<i32>(slot);
  }
  --d->u32_Alive;
  d->u32_Dirty = 1;
  r.u32_Flags &= ~(TRG_kRectAlive | TRG_kRectFading);
}

void TRG::Rect_KillById(i32 id, u32 firstOnly) {
  TRG_tt_RectangleData* d = pt_Rectangles();
  // Ids below 0 are refused, since -1 is the default of rectangles given no id.
  if (d == nullptr || id < 0 || d->pst_Rects == nullptr) return;
  for (u32 i = 0; i < d->u32_Used; ++i) {
    const TRG_tt_Rectangle_Link_& r = d->pst_Rects[i];
    if ((r.u32_Flags & TRG_kRectAlive) == 0 || r.i32_Id != id) continue;
    Rect_Kill(i);
    if (firstOnly != 0) return;
  }
}

// The object is remembered without a reference, hence the registration. Passing null does not
// unregister the trail, since rectangles already made may still be linked.
void TRG::Rect_LinkTo(OBJ* object) {
  TRG_tt_RectangleData* d = pt_Rectangles();
  if (d == nullptr) return;
  d->po_Linked = object;
  if (object != nullptr) trg_Register(this);
}

// ---- Skid marks.

void TRG::Skid_Init() {
  // The capacity stays 0 until loaded or copied; -1 in i32_Current means there is no point to
  // extend.
  if (TRG_p_ZeroedArray(mo_Skid, 1) == nullptr) return;
  TRG_tt_SkidData& d = *mo_Skid;
  d.u32_SideMode = 1;
  d.u32_Color = 0xFFFFFFFF;
  d.f32_Width = 0.15f;
  d.f32_TextureLength = 1.0f;
  d.f32_MinDistance = 0.5f;
  d.st_Normal = {0.0f, 0.0f, 1.0f};
  d.st_Direction = {1.0f, 0.0f, 0.0f};
  d.i32_Current = -1;
  d.i32_FreeHead = TRG_kNoSlot;
}

u32 TRG::b_Skid_EnsureArray() {
  TRG_tt_SkidData* d = mo_Skid.Get();
  if (d == nullptr) return 0;
  if (d->u32_Capacity == 0) {
    mo_SkidArray.Reset();
    d->pst_Points = nullptr;
    return 0;
  }
  if (d->pst_Points == nullptr) {
    d->pst_Points = TRG_p_ZeroedArray(mo_SkidArray, d->u32_Capacity);
    if (d->pst_Points == nullptr) return 0;
    d->u32_Used = d->u32_Alive = 0;
    d->i32_FreeHead = TRG_kNoSlot;
    d->i32_Current = -1;
    d->u32_Oldest = 0;
  }
  return 1;
}

void TRG::Skid_ApplyAlways() {
  TRG_tt_SkidData* d = mo_Skid.Get();
  if (b_Skid_EnsureArray() == 0) return;
  for (u32 i = 0; i < d->u32_Used; ++i) {
    TRG_tt_SkidPoint& p = d->pst_Points[i];
    if ((p.u32_Flags & TRG_kSkidAlphaCurve) != 0 && d->pt_AlphaCurve != nullptr) {
      // Clamped before the conversion, as a float outside the range of u32 has no defined result.
      // Colour 0x80FFFFFF with a curve value of 0.5 gives 128 * 0.5 = 64, stored as 0x40FFFFFF.
      f32 alpha = static_cast<f32>(d->u32_Color >> 24) * MTH_f32_CurveGetValue(d->pt_AlphaCurve, p.f32_Age);
      alpha = alpha < 0.0f ? 0.0f : alpha > 255.0f ? 255.0f : alpha;
      p.u32_Color = (d->u32_Color & 0x00FFFFFFu) | static_cast<u32>(alpha) << 24;
    }
    if ((p.u32_Flags & TRG_kSkidWidthCurve) != 0 && d->pt_WidthCurve != nullptr)
      p.f32_Width = d->f32_Width * MTH_f32_CurveGetValue(d->pt_WidthCurve, p.f32_Age);
    // Aged after the curves are read, so a new point first takes its values at age 0.
    p.f32_Age += TIM_gf_DT;
  }
}

void TRG::Skid_Update() {
  // The stored command drives the state: 1 starts a strip if stopped, 0 ends a running one, and
  // other values, such as the idle -1, lay a point while running. A 1 during a running strip lays
  // nothing in that call.
  TRG_tt_SkidData* d = pt_Skid();
  if (d == nullptr) return;
  if (d->i32_Command == 1) {
    if (d->u32_State == TRG_kSkidStopped) {
      // Held for this one call, so that Skid_LayPoint leaves the current point alone, restarts the
      // length and marks the new point as first.
      d->u32_State = TRG_kSkidStarted;
      Skid_LayPoint();
      d->u32_State = TRG_kSkidRunning;
    }
  } else if (d->i32_Command == 0) {
    if (d->u32_State == TRG_kSkidRunning) d->u32_State = TRG_kSkidStopped;
  } else if (d->u32_State == TRG_kSkidRunning) {
    Skid_LayPoint();
  }
  d->i32_Command = -1;
}

void TRG::Skid_LayPoint() {
  TRG_tt_SkidData* d = pt_Skid();
  if (d == nullptr || d->u32_Capacity == 0 || b_Skid_EnsureArray() == 0) return;
  d->u32_Cleared = 0;
  d->u32_Dirty = 1;
  TRG_tt_SkidPoint* points = d->pst_Points;
  const bool started = d->u32_State == TRG_kSkidStarted;
  if (!started && d->i32_Current >= 0 && static_cast<u32>(d->i32_Current) < d->u32_Used) {
    TRG_tt_SkidPoint& cur = points[d->i32_Current];
    const f32 distance = trg_Distance(cur.st_Anchor, d->st_Position);
    // Distance is measured from where the current point was laid, not where it was dragged to.
    // With a minimum of 0.5 and a strip starting at 0, a call at 0.1 lays a second point, since
    // the first must stay put; a call at 0.3 drags the second there; one at 0.7 is 0.6 from its
    // anchor and lays a third.
    if (distance < d->f32_MinDistance && cur.u32_LaidState != TRG_kSkidFirstOfStrip) {
      d->f32_Length += trg_Distance(cur.st_Position, d->st_Position);
      cur.st_Position = d->st_Position;
      cur.f32_Width = d->f32_Width;
      cur.u32_Color = d->u32_Color;
      cur.st_Normal = d->st_Normal;
      cur.st_Direction = d->st_Direction;
      cur.u32_NormalMode = d->u32_NormalMode;
      cur.f32_Length = d->f32_Length;
      return;
    }
    d->f32_Length += distance;
  }
  if (started) d->f32_Length = 0.0f;
  if (d->u32_Alive >= d->u32_Capacity) Skid_KillPoint(d->u32_Oldest);
  u32 slot, next;
  // u32_Next names the slot expected to be laid next, so a full array forms a ring. With a
  // capacity of 3, slots 0, 1 and 2 point to 1, 2 and 0. A fourth point kills slot 0, which moves
  // u32_Oldest to 1, then reuses slot 0 and points it to 1.
  if (d->i32_FreeHead != TRG_kNoSlot) {
    slot = static_cast<u32>(d->i32_FreeHead);
    // The same field links free slots, so it is read before the memset below clears it.
    const u32 following = points[slot].u32_Next;
    d->i32_FreeHead = following == kTrgNoNext ? TRG_kNoSlot : static_cast<i32>(following);
    next = d->u32_Oldest;
  } else {
    if (d->u32_Used >= d->u32_Capacity) return;
    slot = d->u32_Used++;
    next = d->u32_Used < d->u32_Capacity ? d->u32_Used : d->u32_Oldest;
  }
  ++d->u32_Alive;
  TRG_tt_SkidPoint& p = points[slot];
  std::memset(&p, 0, sizeof p);
  p.st_Position = p.st_Anchor = d->st_Position;
  p.st_Normal = d->st_Normal;
  p.st_Direction = d->st_Direction;
  p.f32_Width = d->f32_Width;
  p.u32_NormalMode = d->u32_NormalMode;
  p.u32_Flags = d->u32_Flags | TRG_kSkidAlive;
  p.f32_Length = d->f32_Length;
  p.u32_Color = d->u32_Color;
  p.u32_Next = next;
  p.u32_LaidState = started ? TRG_kSkidFirstOfStrip : TRG_kSkidFollowing;
  d->i32_Current = static_cast<i32>(slot);
}

void TRG::Skid_KillPoint(u32 slot) {
  TRG_tt_SkidData* d = pt_Skid();
  if (d == nullptr || d->pst_Points == nullptr || slot >= d->u32_Used) return;
  TRG_tt_SkidPoint& p = d->pst_Points[slot];
  if ((p.u32_Flags & TRG_kSkidAlive) == 0) return;
  const u32 next = p.u32_Next;
  if (slot == d->u32_Oldest) d->u32_Oldest = next;
  // The next point takes over as the start, so a strip losing its oldest points still has a first
  // one.
  if (p.u32_LaidState == TRG_kSkidFirstOfStrip && next < d->u32_Used) d->pst_Points[next].u32_LaidState = TRG_kSkidFirstOfStrip;
  // Without a current point, Skid_LayPoint adds a new one instead of writing to a dead slot.
  if (d->i32_Current == static_cast<i32>(slot)) d->i32_Current = -1;
  if (slot + 1 == d->u32_Used) {
    --d->u32_Used;
  } else {
    p.u32_Next = d->i32_FreeHead == TRG_kNoSlot ? kTrgNoNext : static_cast<u32>(d->i32_FreeHead);
    d->i32_FreeHead = static_cast<i32>(slot);
  }
  --d->u32_Alive;
  p.u32_Flags &= ~TRG_kSkidAlive;
}

// Empties the strip but keeps the array and the curves. Further calls do nothing until the mark is
// lifted, as Skid_LayPoint and Reinit do.
void TRG::Skid_Clear() {
  TRG_tt_SkidData* d = mo_Skid.Get();
  if (d == nullptr || d->u32_Cleared != 0) return;
  d->f32_Length = 0.0f;
  d->i32_Current = -1;
  d->i32_FreeHead = TRG_kNoSlot;
  d->u32_Oldest = 0;
  d->u32_Used = d->u32_Alive = 0;
  d->u32_State = TRG_kSkidStopped;
  d->i32_Command = -1;
  // Goes up to the capacity, since u32_Used is already 0 by now.
  for (u32 i = 0; d->pst_Points != nullptr && i < d->u32_Capacity; ++i) {
    TRG_tt_SkidPoint& p = d->pst_Points[i];
    p.f32_Length = 0.0f;
    p.u32_Flags &= ~TRG_kSkidAlive;
    p.f32_Age = 0.0f;
    p.u32_Next = 0;
    p.u32_LaidState = 0;
  }
  d->u32_Cleared = 1;
}
