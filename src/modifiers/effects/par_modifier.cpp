// The particle modifier: emitter table, apply passes, box and duplication.

#include "modifiers/effects/par_modifier.h"

#include <cmath>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "math/bv/bv_box_geometry.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "visual/k3d_display.h"
#include "visual/k3d_visual.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

// Optional hook: while it is null, RegisterScript does nothing.
void (*PAR::mpfn_RegisterScript)() = nullptr;

namespace {

// The frame time of one emitter's steps, restored when the scope ends.
class DtScope {
 public:
  // TIM_gf_DT is global and Apply changes it for its steps. Restoring it in the destructor also
  // covers the continue that leaves the scope early.
  DtScope() : mf32_Saved(TIM_gf_DT) {}
  ~DtScope() { TIM_gf_DT = mf32_Saved; }
  DtScope(const DtScope&) = delete;
  DtScope& operator=(const DtScope&) = delete;

 private:
  f32 mf32_Saved;
};

}  // namespace

PAR::PAR() { SetType(kEngineType); }

PAR::~PAR() {
  // The table holds bare pointers, so the emitters go before it is freed. After PAR::Destroy the
  // table is already empty and this loop does nothing.
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->Destroy(1);
  mo_Table.Reset();
}

void PAR::RegisterScript() {
  if (mpfn_RegisterScript != nullptr) mpfn_RegisterScript();
}

void PAR::ForEach(void (PAR_subsystem::*step)()) {
  // Empty slots are normal in the table and are skipped, so a step can count on a valid emitter
  // but not on a linked model.
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) (e->*step)();
}

// ---- Emitter table.

void PAR::SubSystem_SetNumber(u32 count) {
  // Slots past the new count are emptied before the resize, which would otherwise lose their
  // emitters. Going from 5 to 3 destroys the emitters in slots 3 and 4, and the current emitter is
  // forgotten if it is one of them.
  for (u32 i = count; i < mu32_SubSystemNumber; ++i) {
    if (PAR_subsystem* e = mapo_SubSystems[i]) {
      if (mpo_CurSubSystem == e) mpo_CurSubSystem = nullptr;
      e->Destroy(1);
    }
    mapo_SubSystems[i] = nullptr;
  }
  if (count == 0) {
    mo_Table.Reset();
    mapo_SubSystems = nullptr;
    mu32_SubSystemNumber = 0;
    return;
  }
  // The number of slots that survive. From 2 to 4 it is 2, and slots 2 and 3 are set to null
  // below; from 5 to 3 it is 3 and nothing is left to fill.
  const u32 old = count < mu32_SubSystemNumber ? count : mu32_SubSystemNumber;
  if (!mo_Table.b_Resize(count)) {
    // Without memory the count falls back to the surviving slots, so callers must read the count
    // again rather than assume the one they asked for.
    mu32_SubSystemNumber = old;
    return;
  }
  // Resizing can move the table, so the pointer is fetched again before it is used.
  mapo_SubSystems = mo_Table.Get();
  for (u32 i = old; i < count; ++i) mapo_SubSystems[i] = nullptr;
  mu32_SubSystemNumber = count;
}

PAR_subsystem* PAR::po_SubSystem_Create(u32 index, u8 id) {
  // An occupied slot is refused, not replaced.
  if (index >= mu32_SubSystemNumber || mapo_SubSystems[index] != nullptr) return nullptr;
  // 0xFF asks for a free ID, the lowest from 1 to 254: with 1, 2 and 4 in use it gives 3. If all
  // are in use the emitter keeps 255. An ID given by the caller is taken without a check for
  // duplicates.
  if (id == 0xFF) {
    id = 255;
    for (u32 candidate = 1; candidate <= 254; ++candidate)
      if (po_SubSystem_GetByID(static_cast<u8>(candidate)) == nullptr) {
        id = static_cast<u8>(candidate);
        break;
      }
  }
  auto* e = new PAR_subsystem(this);
  if (e == nullptr) return nullptr;
  e->mu8_ID = id;
  // The emitter has to be in its slot before the vertex format pass, which finds emitters through
  // the table.
  mapo_SubSystems[index] = e;
  ComputeVertexFormat();
  if (po_GetOwnerObject() != nullptr) FullUpdateGraphicInstances();
  return e;
}

PAR_subsystem* PAR::po_SubSystem_Get(u32 index) const {
  return index < mu32_SubSystemNumber ? mapo_SubSystems[index] : nullptr;
}

PAR_subsystem* PAR::po_SubSystem_GetByID(u8 id) const {
  // With duplicate IDs the lowest slot wins.
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (mapo_SubSystems[i] != nullptr && mapo_SubSystems[i]->mu8_ID == id) return mapo_SubSystems[i];
  return nullptr;
}

// Swaps the table entries alone, empty ones included. The renderer's elements follow slot order
// and are set again by K3D_LinkElementSubsystem.
u32 PAR::p_SubSystem_SwapPosition(u32 i, u32 j) {
  if (i >= mu32_SubSystemNumber || j >= mu32_SubSystemNumber) return 0;
  PAR_subsystem* t = mapo_SubSystems[i];
  mapo_SubSystems[i] = mapo_SubSystems[j];
  mapo_SubSystems[j] = t;
  return 1;
}

i32 PAR::i32_IndexOf(const PAR_subsystem* emitter) const {
  // The null test keeps a null emitter from matching an empty slot.
  for (u32 i = 0; emitter != nullptr && i < mu32_SubSystemNumber; ++i)
    if (mapo_SubSystems[i] == emitter) return static_cast<i32>(i);
  return -1;
}

// A handle is the emitter's pointer as ToU32 gives it. It is compared with the emitters in the
// table and not turned back into a pointer, so the handle of a destroyed emitter finds nothing
// unless another emitter now has the same value.
PAR_subsystem* PAR::po_FromHandle(u32 handle) const {
  if (handle == 0) return nullptr;
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (mapo_SubSystems[i] != nullptr && sys::ToU32(mapo_SubSystems[i]) == handle) return mapo_SubSystems[i];
  return nullptr;
}

void PAR::LinkParticleModel(u32 index, K3D_PArticleModel* model) {
  if (PAR_subsystem* e = po_SubSystem_Get(index))
    if (model != nullptr) e->LinkParticleModel(model);
}

void PAR::UnlinkParticleModel(u32 index) {
  if (PAR_subsystem* e = po_SubSystem_Get(index)) e->UnlinkParticleModel();
}

// Goes through the whole table, since several emitters can share one model.
void PAR::UnlinkParticleModel(K3D_PArticleModel* model) {
  for (u32 i = 0; model != nullptr && i < mu32_SubSystemNumber; ++i)
    if (mapo_SubSystems[i] != nullptr && mapo_SubSystems[i]->mpo_Model == model) mapo_SubSystems[i]->UnlinkParticleModel();
}

void PAR::K3D_LinkElementSubsystem() {
  // Element i of the renderer belongs to slot i, and emitters without a model leave theirs null.
  // The elements point into the emitters, so this has to run again when slots or models change.
  mo_Renderer.SetNumberSubSystemElement(mu32_SubSystemNumber);
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i) {
    PAR_subsystem* e = mapo_SubSystems[i];
    mo_Renderer.SetElement(i, e != nullptr && e->mpo_Model != nullptr ? &e->mo_Elem : nullptr);
  }
}

void PAR::InitVisualInstance() {
  ForEach(&PAR_subsystem::InitGeomVisualInstance);
  mo_Renderer.InitVisualInstance();
}

// ---- Creation, loading passes, destruction.

MDF* PAR::po_GetNewInstance(OBJ* owner, MDF* reuse) {
  PAR* par = reuse != nullptr ? static_cast<PAR*>(reuse) : new PAR;
  if (par == nullptr) return nullptr;
  par->mpo_Owner = owner;
  par->InitVisualInstance();
  return par;
}

// Only queues the load: the answer 1 does not mean the modifier exists yet. The loader fills the
// slot later, with the owner passed along as a 32-bit value.
u32 PAR::Load(OBJ* owner, u32 key, void** slot) {
  LOA_MakeFileRef(key, slot, p_Callback_LoadPAR, sys::ToU32(owner), 0);
  return 1;
}

void PAR::AfterLoading() {
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i) {
    PAR_subsystem* e = mapo_SubSystems[i];
    if (e == nullptr) continue;
    e->AfterLoading(this);
    // In fast mode the hand-over flag is taken off the model itself, so other emitters sharing
    // that model lose it too.
    if (mb_Fast == 1 && e->mpo_Model != nullptr) e->mpo_Model->mu32_Flags &= ~PAR_kModelTransferOn;
  }
  InitVisualInstance();
}

void PAR::CleanIfOld() {
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i) {
    PAR_subsystem* e = mapo_SubSystems[i];
    if (e == nullptr || e->mpo_Model == nullptr) continue;
    if (e->mpo_Model->mpo_GeomVisual != nullptr) e->mpo_Model->mpo_GeomVisual->CleanIfOld();
    if (e->mpo_Model->mpo_EmitVisual != nullptr) e->mpo_Model->mpo_EmitVisual->CleanIfOld();
  }
}

void PAR::Destroy(u32 free, u32 keep) {
  // With keep set the loader is not even asked. Otherwise the teardown goes on only if the loader
  // agrees to let this address go.
  if (keep != 0 || LOA_b_DeleteAddress(this) == 0) return;
  SubSystem_SetNumber(0);
  mpo_CurSubSystem = nullptr;
  MDF::Destroy(1, 0);
  // Leaves the sectors before the renderer's content is released. The delete comes last because
  // all of this works on members.
  mo_Renderer.RegisterSectors(0, nullptr, 0);
  mo_Renderer.ReleaseContent();
  if (free != 0) delete this;
}

void PAR::Reinit() {
  MDF::Reinit();
  if (OBJ* owner = po_GetOwnerObject()) mv_LastPosition = *owner->pt_GetTranslation(1);
  // Together with mb_BVDirty below, this makes the next ApplyAlways compute the box and rebuild
  // the renderer's volume even if the owner stands still.
  mb_Moved = 1;
  mb_Active = 1;
  // Lets the next Apply run once even when the modifier is not being drawn.
  mb_AppliedOnce = 0;
  mu32_LiveTotal = 0;
  ForEach(&PAR_subsystem::Reinit);
  K3D_LinkElementSubsystem();
  mb_BVDirty = 1;
}

// The model a duplicate links: the same one when the loader shares it; a
// model embedded in an old record belongs to its emitter alone, so the
// duplicate gets a copy of its own.
K3D_PArticleModel* PAR::po_SharedModel(K3D_PArticleModel* model) {
  if (model == nullptr || LOA_u32_GetRefCount(model) != 0) return model;
  auto* own = new K3D_PArticleModel;
  // If the copy fails the answer is null. LinkParticleModel ignores null, so the duplicated
  // emitter then simply has no model.
  if (own == nullptr || own->b_Copy(*model) == 0) {
    delete own;
    return nullptr;
  }
  // b_Copy leaves the inner size and inner volume of the target alone, so they are carried over
  // here.
  own->mf32_InnerSize = model->mf32_InnerSize;
  own->mst_InnerVolume = model->mst_InnerVolume;
  return own;
}

MDF* PAR::po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) {
  auto* copy = static_cast<PAR*>(po_GetNewInstance(owner, reuse));
  if (copy == nullptr) return nullptr;
  MDF::Duplicate(owner, copy, mode);
  copy->mb_Fast = mb_Fast;
  copy->mb_ApplyWhenDrawn = mb_ApplyWhenDrawn;
  if (mu32_SubSystemNumber != 0) {
    copy->SubSystem_SetNumber(mu32_SubSystemNumber);
    // The copy can have fewer slots than asked for when its table could not grow, hence the second
    // limit. Empty slots stay empty so that emitters keep their index.
    for (u32 i = 0; i < mu32_SubSystemNumber && i < copy->mu32_SubSystemNumber; ++i) {
      const PAR_subsystem* from = mapo_SubSystems[i];
      if (from == nullptr) continue;
      PAR_subsystem* to = copy->po_SubSystem_Create(i, from->mu8_ID);
      if (to == nullptr) continue;
      copy->LinkParticleModel(i, po_SharedModel(from->mpo_Model));
      to->mpo_RayCastObject = from->mpo_RayCastObject;
      to->mst_LocalMatrix = from->mst_LocalMatrix;
      to->mu32_Flags = from->mu32_Flags;
    }
  }
  mo_Renderer.Duplicate(&copy->mo_Renderer);
  K3D_LinkElementSubsystem();
  return copy;
}

// ---- Per frame.

void PAR::Update() {
  OBJ* owner = po_GetOwnerObject();
  MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  if (m == nullptr) return;
  MTH_tt_Matrix44 s;
  MTH_TrMatrixGetScale(&s, m);
  // The scale is the length of the longest row: rows (2, 0, 0), (0, 1, 0) and (0, 0, 3) give 3.
  // Without an owner matrix the previous scale stays.
  const f32 rows[3][3] = {{s.m00, s.m01, s.m02}, {s.m10, s.m11, s.m12}, {s.m20, s.m21, s.m22}};
  f32 largest = 0.0f;
  for (const auto& r : rows) {
    const f32 length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (length > largest) largest = length;
  }
  mf32_ObjectScale = largest;
}

void PAR::Apply() {
  if (mapo_SubSystems == nullptr) return;
  // True if drawing does not matter, if nothing was applied since Reinit, or if the renderer's
  // last draw count equals the display's present one.
  const bool drawn = mb_ApplyWhenDrawn == 0 || mb_AppliedOnce == 0 ||
                     mo_Renderer.mu32_LastDrawCount ==
                         (K3D_gpo_Display != nullptr ? K3D_gpo_Display->mo_Visibility.u_GetVisiDrawCount() : 0u);
  // With time stopped nothing is generated or moved, but emitters that still hold particles go on
  // to the render step below.
  const bool applying = (mu32_Control & MDF_kControlApply) != 0 && TIM_gf_DT > 0.0f;
  OBJ* owner = po_GetOwnerObject();
  // An inactive modifier keeps running while particles from the last pass remain.
  if (drawn && (mb_Active == 1 || mu32_LiveTotal != 0)) {
    mu32_LiveTotal = 0;
    if (owner != nullptr && (owner->mu32_Status & OBJ_kStatusMatrixChange) != 0) UpdateDisplayMatrix();
    if (applying) Update();
    for (u32 i = 0; i < mu32_SubSystemNumber; ++i) {
      PAR_subsystem* e = mapo_SubSystems[i];
      if (e == nullptr || e->mpo_Model == nullptr) continue;
      K3D_PArticleModel* m = e->mpo_Model;
      u32 r = 0;
      if (applying) {
        DtScope restore;
        const f32 frame = TIM_gf_DT;
        // The pool is made before the pre-warm steps, which would otherwise
        // generate nothing in the first apply (the pool is made lazily).
        if (e->mo_Elem.mf32_PreWarmDone < m->mf32_PreWarmTime && e->mpst_Particles == nullptr)
          e->b_AllocParticles(m);
        // Catches up the pre-warm time in steps of at most a thirtieth of a second: 0.05 s is run
        // as 0.0333 and then 0.0167. The time done is kept in the element, so later frames do not
        // repeat it.
        while (e->mo_Elem.mf32_PreWarmDone < m->mf32_PreWarmTime) {
          const f32 left = m->mf32_PreWarmTime - e->mo_Elem.mf32_PreWarmDone;
          const f32 step = left < 0.033333335f ? left : 0.033333335f;
          e->mo_Elem.mf32_PreWarmDone += step;
          TIM_gf_DT = step;
          if (mb_Fast == 1) {
            e->GenerateFast();
            e->UpdateFast();
          } else {
            e->Generate(nullptr);
            e->Update();
          }
        }
        // The multiplier counts tenths: 5 halves the frame time, 20 doubles it and 0 leaves it
        // alone. The pre-warm steps above do not use it.
        TIM_gf_DT = mu32_MultFrameRate != 0 ? frame * (static_cast<f32>(mu32_MultFrameRate) * 0.1f) : frame;
        if (mb_Fast == 1)
          e->BigGenerateFast();
        else
          e->BigGenerate();
        if (e->mu32_SlotCount == 0) continue;
        r = mb_Fast == 1 ? e->UpdateFast() : e->Update();
        // Counted after the update, so particles that died in this step are not included.
        mu32_LiveTotal += e->mu32_SlotCount;
      }
      // An update can leave no slots and still answer non-zero, in which case the render step runs
      // once more.
      if (e->mu32_SlotCount == 0 && r == 0) continue;
      switch (m->me_Type) {
        case PAR_kTypeSprite:
        case PAR_kTypeTiledSprite: e->SetVBRenderParticule(); break;
        case PAR_kTypeTrace:
          if (m->mu32_TrailLength != 0) e->SetVBRenderTrace();
          break;
        case PAR_kTypeGeometry: e->SetRenderGeom(); break;
        case PAR_kTypeMeta: e->RenderMeta(); break;
        default: break;
      }
    }
  }
  if (applying && owner != nullptr) {
    const MTH_tt_Vector3* at = owner->pt_GetTranslation(1);
    MTH_tt_Vector3 moved;
    MTH_Vec3Sub(&moved, at, &mv_LastPosition);
    // The position is compared with the last one accepted, not with the previous frame, so a slow
    // drift adds up until it passes the threshold. This runs even when the emitters were skipped.
    if (MTH_b_Vec3NullEpsilon(&moved, 1e-6f) == 0) {
      mb_Moved = 1;
      mv_LastPosition = *at;
    }
  }
  mb_AppliedOnce = 1;
}

void PAR::ApplyAlways() {
  if (mapo_SubSystems == nullptr) return;
  if (mu32_LiveTotal != 0)
    for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
      if (PAR_subsystem* e = mapo_SubSystems[i])
        if (e->mu32_SlotCount != 0) e->ApplyAlways();
  // Has to come before the volume is built, which uses the box it computes.
  ComputeGlobalBV();
  if (mb_Moved != 1) return;
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  MTH_tt_Box world = mst_ParticleBox;
  if (m != nullptr) MTH_BoxTrMatrixToAABox(&mst_ParticleBox, &world, m);
  mo_Renderer.BuildBV(world);
  mo_Renderer.UpdateBVChange(nullptr);
  mb_Moved = 0;
}

void PAR::ComputeGlobalBV() {
  if (mb_BVDirty != 1) return;
  if (mapo_SubSystems == nullptr) {
    MTH_BoxInit(&mst_ParticleBox);
  } else {
    constexpr f32 kFar = 3.402822e38f;
    // Starts inside out, so the first corner replaces both ends.
    mst_ParticleBox = {{0, 0, 0}, {kFar, kFar, kFar}, {-kFar, -kFar, -kFar}};
    for (u32 i = 0; i < mu32_SubSystemNumber; ++i) {
      const PAR_subsystem* e = mapo_SubSystems[i];
      if (e == nullptr || e->mpo_Model == nullptr) continue;
      const MTH_tt_Box& b = e->mpo_Model->mst_Box;
      // The bits of k choose the corner: 5 is maximum x, minimum y, maximum z. All eight are
      // needed because the emitter's matrix can rotate the box, and its two extreme corners alone
      // would not bound the result.
      for (u32 k = 0; k < 8; ++k) {
        const MTH_tt_Vector3 corner = {(k & 1) != 0 ? b.t_Max.x : b.t_Min.x, (k & 2) != 0 ? b.t_Max.y : b.t_Min.y,
                                       (k & 4) != 0 ? b.t_Max.z : b.t_Min.z};
        MTH_tt_Vector3 p;
        MTH_TrMatrixVertex3Transform(&p, &e->mst_LocalMatrix, &corner);
        MTH_tt_Vector3& lo = mst_ParticleBox.t_Min;
        MTH_tt_Vector3& hi = mst_ParticleBox.t_Max;
        lo.x = std::fmin(lo.x, p.x), lo.y = std::fmin(lo.y, p.y), lo.z = std::fmin(lo.z, p.z);
        hi.x = std::fmax(hi.x, p.x), hi.y = std::fmax(hi.y, p.y), hi.z = std::fmax(hi.z, p.z);
      }
    }
  }
  mb_BVDirty = 0;
}

u32 PAR::b_GetAABox(MTH_tt_Box* box, u32) {
  // Forces a new computation, so the answer reflects the emitters' present matrices and boxes.
  // mb_Moved is left alone, and the renderer's volume is not rebuilt here.
  mb_BVDirty = 1;
  ComputeGlobalBV();
  OBJ* owner = po_GetOwnerObject();
  const MTH_tt_TrMatrix* m = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  *box = mst_ParticleBox;
  if (m != nullptr) MTH_BoxTrMatrixToAABox(&mst_ParticleBox, box, m);
  return 1;
}

void PAR::UpdateRenderState(u8 mode) {
  OBJ* owner = po_GetOwnerObject();
  // A world-owned modifier counts as placed without a rendered owner. The render control bit is
  // still required in both cases.
  const bool placed = (mu32_Control & MDF_kControlWorldOwned) != 0 ||
                      (owner != nullptr && (owner->mu32_Status & OBJ_kStatusRendered) != 0);
  const u32 visible = placed && (mu32_Control & MDF_kControlRender) != 0 ? 1 : 0;
  for (u32 i = 0; i < mu32_SubSystemNumber; ++i)
    if (PAR_subsystem* e = mapo_SubSystems[i]) e->UpdateRenderState(visible, mode);
  if (visible != 0 && owner != nullptr)
    mo_Renderer.RegisterSectors(1, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    mo_Renderer.RegisterSectors(visible, nullptr, 0);
}

BV_BoundingVolume* PAR::po_UpdateBVChange(BV_BoundingVolume* volume) {
  mo_Renderer.UpdateBVChange(volume);
  return nullptr;
}

void PAR::UpdateDisplayMatrix() { ForEach(&PAR_subsystem::UpdateDisplayMatrix); }

void PAR::ComputeVertexFormat() { ForEach(&PAR_subsystem::ComputeVertexFormat); }

K3D_material* PAR::po_GetMaterial(u32 index) {
  const PAR_subsystem* e = po_SubSystem_Get(index);
  return e != nullptr && e->mpo_Model != nullptr ? e->mpo_Model->mpo_Material : nullptr;
}
