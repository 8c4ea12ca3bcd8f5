// One particle emitter: its pool, hand-over queue, matrices, model link and
// the hand-off of its particles to the renderer.

#include <cmath>
#include <cstring>

#include "base/bigfile/big_file.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "engine/core/vid_engine.h"
#include "math/math_transforms.h"
#include "math/math_vectors.h"
#include "math/math_rotations.h"
#include "math/bv/bv_box_geometry.h"
#include "modifiers/effects/par_modifier.h"
#include "modifiers/effects/par_read.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

// Runs one particle emitter from model link to draw data. Linking a model copies its settings into
// mo_Elem and ends in Reinit, which empties the lists and looks up the hand-over targets. Apply
// then steps births and ageing and, by model type, either fills a mesh list or publishes the pool
// state through mo_Elem. Live particles form a doubly linked list of u16 indices into the pool,
// dead slots below mu32_SlotCount form a second list, and mo_Elem mirrors the pool pointer and
// capacity, so these must change together.
BAS_tdpfn_ViDCommand BAS_pfn_ViDCommand = nullptr;

namespace {

using par_read::kMode;
// Records added to the hand-over queue each time it is full: 0, 50, 100 and so on.
constexpr u32 kTransferGrowth = 50;
constexpr f32 kTwoPi = 6.2831855f;

void Identity(MTH_tt_TrMatrix* m) { MTH_TrMatrixSetIdentity(m); }

// The rotation-and-scale matrix of a geometry particle's angles (axes not
// enabled by the model flags count as angle 0).
void PAR_GeomAngleMatrix(u32 flags, f32 ax, f32 ay, f32 az, f32 kx, f32 ky, f32 kz, f32 out[3][3]) {
  // Brings the Y angle into one turn before the trigonometry: 7.0 becomes about 0.717, and -1.0
  // becomes about 5.283 because floor rounds down to -1.
  ay -= std::floor(ay / kTwoPi) * kTwoPi;
  const bool onX = (flags & PAR_kModelRotateX) != 0, onY = (flags & PAR_kModelRotateY) != 0,
             onZ = (flags & PAR_kModelRotateZ) != 0;
  // Cosine 1 and sine 0 are the values of angle 0, so an axis whose flag is off drops out of the
  // products below.
  f32 cX = 1.0f, sX = 0.0f, cY = 1.0f, sY = 0.0f, cZ = 1.0f, sZ = 0.0f;
  if (onX) MTH_OptCosSin(ax, &cX, &sX);
  if (onY) MTH_OptCosSin(ay, &cY, &sY);
  if (onZ) MTH_OptCosSin(az, &cZ, &sZ);
  // Each column carries one scale factor, so a mesh is scaled along its own axes first and turned
  // afterwards. With only Z on and a quarter turn, column 0 is (0, kx, 0) and column 1 is (-ky, 0,
  // 0): mesh X points along +Y.
  out[0][0] = kx * cZ * cY;
  out[1][0] = kx * cY * sZ;
  out[2][0] = kx * sY;
  out[0][1] = ky * (-cZ * sY * sX - sZ * cX);
  out[1][1] = ky * (cZ * cX - sZ * sY * sX);
  out[2][1] = ky * sX * cY;
  out[0][2] = kz * (sZ * sX - cZ * sY * cX);
  out[1][2] = kz * (-sZ * sY * cX - cZ * sX);
  out[2][2] = kz * cX * cY;
}

MTH_tt_Vector3 Normalised(MTH_tt_Vector3 v) {
  MTH_tt_Vector3 r;
  MTH_Vec3Normalize(&r, &v);
  return r;
}

MTH_tt_Vector3 Cross(const MTH_tt_Vector3& a, const MTH_tt_Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The direction frame of orientations 11 to 13, as columns of `out`.
void PAR_GeomDirectionBasis(u32 kind, const MTH_tt_Vector3& direction, f32 out[3][3]) {
  const MTH_tt_Vector3 d = Normalised(direction);
  // p is level and at right angles to d, since -d.z * d.x + d.x * d.z is 0; q then completes the
  // frame. For d = (0, 0, 1), p is (-1, 0, 0) and q is (0, -1, 0).
  const MTH_tt_Vector3 p = Normalised(MTH_tt_Vector3{-d.z, 0.0f, d.x});
  const MTH_tt_Vector3 q = Normalised(Cross(d, p));
  const MTH_tt_Vector3* columns[3];
  // The kind decides which mesh axis follows the direction: Y for 11, X for 12, Z for 13. Another
  // kind leaves `out` as the caller filled it.
  switch (kind) {
    case 11: columns[0] = &p, columns[1] = &d, columns[2] = &q; break;
    case 12: columns[0] = &d, columns[1] = &q, columns[2] = &p; break;
    case 13: columns[0] = &p, columns[1] = &q, columns[2] = &d; break;
    default: return;
  }
  for (u32 c = 0; c < 3; ++c) {
    out[0][c] = columns[c]->x;
    out[1][c] = columns[c]->y;
    out[2][c] = columns[c]->z;
  }
}

}  // namespace

// The matrices start as identity so that they can be read before the first matrix update.
// mst_LocalSpaceMatrix also serves as the "no transform" answer of pt_GetParticleMatrix.
PAR_subsystem::PAR_subsystem(PAR* owner) : mpo_PAR(owner) {
  Identity(&mst_LocalMatrix);
  Identity(&mst_Matrix);
  Identity(&mst_LocalSpaceMatrix);
}

// Passes 0 because the object is already being deleted; a 1 would delete it again.
PAR_subsystem::~PAR_subsystem() { Destroy(0); }

// Null when there is no PAR, so callers test the result before using it.
OBJ* PAR_subsystem::po_Owner() const { return mpo_PAR != nullptr ? mpo_PAR->po_GetOwnerObject() : nullptr; }

char* PAR_subsystem::pu32_LoadFromBuffer(char* c) {
  // The version decides which fields the stream holds, and each read moves the cursor, so the
  // order of the reads is the format. Version 2 has the id, the matrix and the draw settings;
  // version 3 no longer has the draw settings.
  const u32 version = LOA_u32_Read(&c, kMode);
  mu32_Flags = LOA_u32_Read(&c, kMode);
  if (version >= 2) mu8_ID = LOA_u8_Read(&c, kMode);
  if (version >= 1) LOA_ReadTrMatrix(&mst_LocalMatrix, &c, kMode);
  if (version < 3 && mpo_PAR != nullptr) {
    // In these older streams the draw settings sit with the emitter, though they belong to the
    // renderer of the owning PAR and are stored there.
    mpo_PAR->mo_Renderer.mu8_RenderByte1 = LOA_u8_Read(&c, kMode);
    mpo_PAR->mo_Renderer.mu8_RenderByte2 = LOA_u8_Read(&c, kMode);
    mpo_PAR->mo_Renderer.mu32_DrawWord = LOA_u32_Read(&c, kMode);
  }
  mu32_RayCastKey = LOA_u32_Read(&c, kMode);
  LOA_MakeFileRef(LOA_u32_Read(&c, kMode), &mpo_Model, &K3D_PArticleModel::p_Callback_LoadParticleModel, 0, 0);
  return c;
}

void PAR_subsystem::AfterLoading(PAR* owner) {
  mpo_PAR = owner;
  if (mu32_RayCastKey != 0 && ViD_gpo_Engine != nullptr) {
    // The key is resolved in a copy, because the call gets the address of the slot to write to;
    // mu32_RayCastKey keeps the loaded key.
    u32 slot = mu32_RayCastKey;
    ViD_gpo_Engine->ResolveKeyForObj(ViD_gpo_Project, &slot, 0, "Particle ray-cast object");
    mpo_RayCastObject = sys::FromU32<OBJ>(slot);
  }
  if (mpo_Model == nullptr) return;
  mpo_Model->AfterLoading(nullptr);
  // LinkParticleModel receives the model that is already in mpo_Model and therefore skips its swap
  // branch, so the use of the emission visual has to be declared here.
  if (mpo_Model->mpo_EmitVisual != nullptr) mpo_Model->mpo_EmitVisual->UseIt(mpo_GeomInstance, 1);
  LinkParticleModel(mpo_Model);
}

void PAR_subsystem::LinkParticleModel(K3D_PArticleModel* model) {
  if (model == nullptr) return;
  // Only a change of model goes through release and acquire. Linking the same model again just
  // refreshes the copied settings below and restarts the emitter.
  if (model != mpo_Model) {
    UnlinkParticleModel();
    if (model->mpo_EmitVisual != nullptr) model->mpo_EmitVisual->UseIt(mpo_GeomInstance, 1);
    LOA_AddRefToAddress(model, 1);
    mpo_Model = model;
    InitGeomVisualInstance();
    if (mpo_PAR != nullptr && po_Owner() != nullptr) mpo_PAR->FullUpdateGraphicInstances();
  }
  mo_Elem.SetMaterial(model->mpo_Material);
  mo_Elem.mu32_GeomDrawFlags = model->mu32_GeomDrawFlags;
  mo_Elem.mu32_SpriteMode = model->mu32_SpriteMode;
  mo_Elem.mu32_SpriteParam = model->mu32_SpriteParam;
  mo_Elem.mf32_SpriteParam = model->mf32_SpriteParam;
  mo_Elem.SetTexture(model->mpo_Texture);
  // Update counts live particles per phase in the element's table, so the table must match the
  // number of phases of this model.
  mo_Elem.SetPhaseCount(model->mu32_NumPhases);
  // Comes last, once the element holds the new settings. It drops the live particles, whose phase
  // indices were set under the earlier state of the model.
  Reinit();
}

void PAR_subsystem::UnlinkParticleModel() {
  if (mpo_Model == nullptr) return;
  if (mpo_Model->mpo_EmitVisual != nullptr) mpo_Model->mpo_EmitVisual->UseIt(mpo_GeomInstance, 0);
  // The pointer is saved and both links are cleared first, so neither the emitter nor the element
  // still refers to the model while its Destroy runs.
  K3D_PArticleModel* model = mpo_Model;
  mpo_Model = nullptr;
  mo_Elem.mpo_Model = nullptr;
  model->Destroy(1);
}

// Sizes the pool to the model's limit, capped at PAR_kMaxParticles, and returns 0 only when memory
// runs out. The lists hold indices, not pointers, so they still fit when the block moves. With 40
// used slots, a new size of 50 keeps the lists, while 30 empties them.
u32 PAR_subsystem::b_AllocParticles(K3D_PArticleModel* model) {
  const u32 count = model->mu32_MaxParticles < PAR_kMaxParticles ? model->mu32_MaxParticles : PAR_kMaxParticles;
  if (count == mu32_Capacity && (count == 0 || mpst_Particles != nullptr)) return 1;
  // A pool too small for the used records keeps no list that would point
  // past it: it starts empty, every trail freed.
  const bool emptied = count < mu32_SlotCount;
  if (emptied) {
    for (u32 i = 0; i < mu32_SlotCount; ++i) PAR_FreeTrail(mpst_Particles + i);
    mu32_SlotCount = mu32_LiveCount = 0;
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
  }
  if (count == 0) {
    mo_Pool.Reset();
  } else if (!mo_Pool.b_Resize(count)) {
    // No memory: the emitter is left without a pool and emits nothing.
    for (u32 i = 0; i < mu32_SlotCount; ++i) PAR_FreeTrail(mpst_Particles + i);
    mo_Pool.Reset();
    mpst_Particles = nullptr;
    mu32_Capacity = mu32_SlotCount = mu32_LiveCount = 0;
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
    mo_Elem.mpst_Particles = nullptr;
    mo_Elem.mu32_Capacity = 0;
    return 0;
  }
  mpst_Particles = mo_Pool.Get();
  mu32_Capacity = count;
  // The element reads the same block, so its copy of the pointer and capacity is renewed with
  // every resize.
  mo_Elem.mpst_Particles = mpst_Particles;
  mo_Elem.mu32_Capacity = mu32_Capacity;
  return 1;
}

void PAR_subsystem::SetMaxPart(u32 count, u32 reinit) {
  if (mpo_Model == nullptr) return;
  // The limit lives in the model, and the pool is not resized here: BigGenerate sees that
  // mu32_Capacity differs from it and reallocates before the next births.
  mpo_Model->mu32_MaxParticles = count < PAR_kMaxParticles ? count : PAR_kMaxParticles;
  if (BAS_pfn_ViDCommand != nullptr) BAS_pfn_ViDCommand(3, 0, reinterpret_cast<uintptr_t>(mpo_Model));
  if (reinit != 0 && mpo_PAR != nullptr) mpo_PAR->Reinit();
}

void PAR_subsystem::SetNumPhase(u32 count, u32 reset) {
  if (mpo_Model == nullptr) return;
  mpo_Model->SetNumPhase(count, reset);
  // The restart is unconditional, since live particles hold indices into the phase table that has
  // just changed.
  if (mpo_PAR != nullptr) mpo_PAR->Reinit();
}

void PAR_subsystem::SetConstraintId(u32 index, u32 kind) {
  if (mpo_Model == nullptr || index >= PAR_kConstraintCount) return;
  mpo_Model->mast_Constraints[index].mu32_Kind = kind;
  // Each constraint has its own flag bit in the model, which is kept in step with its kind: set
  // for a nonzero kind, cleared for 0.
  const u32 bit = 1u << (PAR_kModelConstraintShift + index);
  if (kind != 0)
    mpo_Model->mu32_Flags |= bit;
  else
    mpo_Model->mu32_Flags &= ~bit;
}

void PAR_subsystem::RenderSet(u32 on) {
  const u32 before = mu32_Flags;
  if (on != 0)
    mu32_Flags |= PAR_kSubRender;
  else
    mu32_Flags &= ~PAR_kSubRender;
  // The PAR is told only when the bit really changed, so repeated calls with the same value cost
  // nothing more.
  if (before != mu32_Flags && mpo_PAR != nullptr) mpo_PAR->UpdateRenderState(0);
}

// With the bit off, Update returns at once: particles neither age nor die, but Apply still hands
// them over for drawing.
void PAR_subsystem::UpdateSet(u32 on) {
  if (on != 0)
    mu32_Flags |= PAR_kSubUpdate;
  else
    mu32_Flags &= ~PAR_kSubUpdate;
}

void PAR_subsystem::GenerateSet(u32 on) {
  if (on != 0) {
    // Switching from off to on makes sure the mesh list and instance fit the model before births
    // begin. Clearing the bit stops births only; live particles run on.
    if ((mu32_Flags & PAR_kSubGenerate) == 0) CheckGeomVisualInstance();
    mu32_Flags |= PAR_kSubGenerate;
  } else {
    mu32_Flags &= ~PAR_kSubGenerate;
  }
}

// ---- Matrices.

void PAR_subsystem::UpdateInternalMatrix() {
  OBJ* owner = po_Owner();
  const MTH_tt_TrMatrix* om = owner != nullptr ? owner->pt_GetMatrix(0, 1) : nullptr;
  if (om == nullptr) {
    mst_Matrix = mst_LocalMatrix;
    return;
  }
  // In this mode the owner moves the emitter's origin but does not turn its axes. If the owner
  // makes a quarter turn, an offset emitter swings round with it while the rotation of mst_Matrix
  // stays that of mst_LocalMatrix.
  if ((mu32_Flags & PAR_kSubFollowPosition) != 0) {
    mst_Matrix = mst_LocalMatrix;
    MTH_TrMatrixVertex3Transform(&mst_Matrix.t_Translation, om, &mst_LocalMatrix.t_Translation);
  } else {
    MTH_TrMatrixMul(&mst_Matrix, &mst_LocalMatrix, om);
  }
}

void PAR_subsystem::UpdateDisplayMatrix() {
  // Must come first, as the display matrix below is taken from mst_Matrix.
  UpdateInternalMatrix();
  // In local space the particles are stored relative to the emitter and follow it when drawn, so
  // the display matrix is the emitter's. Otherwise their positions are final already and the
  // display matrix is identity. The geometry instance gets the same matrix in both cases.
  if ((mu32_Flags & PAR_kSubLocalSpace) != 0) {
    mo_Elem.mst_DisplayMatrix = mst_Matrix;
    MTH_TrMatrixInvert(&mo_Elem.mst_DisplayMatrixInv, &mst_Matrix);
    if (mpo_GeomInstance != nullptr) mpo_GeomInstance->SetMatrix(mst_Matrix);
  } else {
    Identity(&mo_Elem.mst_DisplayMatrix);
    Identity(&mo_Elem.mst_DisplayMatrixInv);
    if (mpo_GeomInstance != nullptr) mpo_GeomInstance->SetMatrix(mo_Elem.mst_DisplayMatrix);
  }
}

const MTH_tt_TrMatrix* PAR_subsystem::pt_GetParticleMatrix() const {
  // In local space the display matrix already applies mst_Matrix, so identity is returned here;
  // returning mst_Matrix would apply it twice.
  return (mu32_Flags & PAR_kSubLocalSpace) != 0 ? &mst_LocalSpaceMatrix : &mst_Matrix;
}

// Writes the inverse of the returned matrix into the caller's storage, so the two always match.
// The returned pointer refers to a member and follows its later changes.
const MTH_tt_TrMatrix* PAR_subsystem::pt_GetParticleMatrixAndInvertMatrix(MTH_tt_TrMatrix* inverse) const {
  if ((mu32_Flags & PAR_kSubLocalSpace) != 0) {
    Identity(inverse);
    return &mst_LocalSpaceMatrix;
  }
  MTH_TrMatrixInvert(inverse, &mst_Matrix);
  return &mst_Matrix;
}

// ---- Geometry particles.

void PAR_subsystem::ReleaseGeom() {
  if (mpo_GeomInstance != nullptr) {
    // The instance is withdrawn from the scene before it is deleted, and it goes before the mesh
    // list that it points to as its visual.
    K3D_Scene::RegisterInstanceVisibility(mpo_GeomInstance, nullptr, 0);
    delete mpo_GeomInstance;
    mpo_GeomInstance = nullptr;
  }
  if (mpo_MeshList != nullptr) {
    mpo_MeshList->ReleaseContent();
    delete mpo_MeshList;
    mpo_MeshList = nullptr;
  }
}

void PAR_subsystem::InitGeomVisualInstance() {
  // Does nothing until an instance exists; CheckGeomVisualInstance calls this again right after
  // creating one.
  if (mpo_GeomInstance == nullptr || mpo_Model == nullptr) return;
  K3D_VisualInstance& in = *mpo_GeomInstance;
  in.ForceUseFirstRLI();
  MTH_tt_TrMatrix identity;
  Identity(&identity);
  in.SetMatrix(identity);
  in.mpo_Material = mpo_Model->mpo_Material;
  if (mpo_PAR != nullptr) {
    in.mu8_SortLayer = mpo_PAR->mo_Renderer.mu8_RenderByte1;
    in.mu8_RenderListOrder = mpo_PAR->mo_Renderer.mu8_RenderByte3;
  }
  in.mu32_DrawMask = mpo_Model->mu32_GeomDrawFlags;
}

void PAR_subsystem::CheckGeomVisualInstance() {
  K3D_PArticleModel* m = mpo_Model;
  // A model that draws no meshes needs neither object, so both are released, for example after a
  // switch from geometry to sprites.
  if (m == nullptr || m->mpo_GeomVisual == nullptr || m->me_Type != PAR_kTypeGeometry) {
    ReleaseGeom();
    return;
  }
  if (mpo_MeshList != nullptr && mpo_MeshList->u32_GetCapacity() != m->mu32_MaxParticles) {
    // The instance outlives the old mesh list, so its pointers are cleared before the list is
    // deleted; they are set again further down.
    if (mpo_GeomInstance != nullptr) mpo_GeomInstance->mpo_Visual = mpo_GeomInstance->mpo_CurrentVisual = nullptr;
    mpo_MeshList->ReleaseContent();
    delete mpo_MeshList;
    mpo_MeshList = nullptr;
  }
  if (mpo_MeshList == nullptr) {
    mpo_MeshList = new K3D_MeshList;
    if (mpo_MeshList == nullptr) return;
    mpo_MeshList->Init(m->mu32_MaxParticles, 0, 1, 1);
    mpo_MeshList->mpo_Mesh = m->mpo_GeomVisual->GetGeometric(0);
  }
  if (mpo_GeomInstance == nullptr) {
    mpo_GeomInstance = new K3D_VisualInstance;
    if (mpo_GeomInstance != nullptr) InitGeomVisualInstance();
  }
  if (mpo_GeomInstance == nullptr) return;
  K3D_VisualInstance& in = *mpo_GeomInstance;
  in.mpo_Visual = in.mpo_CurrentVisual = mpo_MeshList;
  if (mpo_PAR != nullptr) {
    in.mu8_SortLayer = mpo_PAR->mo_Renderer.mu8_RenderByte1;
    in.mu8_RenderListOrder = mpo_PAR->mo_Renderer.mu8_RenderByte3;
    in.mu32_DrawMask = mpo_PAR->mo_Renderer.mu32_DrawWord;
  }
  in.mpo_Material = m->mpo_Material;
  // The mask is derived from the mesh list and the material together, so it is computed after both
  // are settled.
  in.mu32_RenderMask = mpo_MeshList->GetRenderMask(nullptr, m->mpo_Material);
}

// Writes one mesh-list record per live particle: a 3x4 matrix with scale, rotation and position,
// plus a colour. The source is the blended state of the particles, so Apply calls it after the
// simulation steps.
void PAR_subsystem::SetRenderGeom() {
  K3D_PArticleModel* m = mpo_Model;
  if (m == nullptr || m->mpo_GeomVisual == nullptr || mpo_MeshList == nullptr || mpo_MeshList->u32_GetCapacity() == 0)
    return;
  if (K3D_gpo_Display != nullptr) K3D_gpo_Display->SetDrawCurrentMask(K3D_gpo_Display->u32_GetDrawGlobalMask());
  // The mesh list has no geometry-parameter byte of its own: the element
  // keeps it for the renderer.
  mo_Elem.mu8_GeomParam = m->mu8_GeomParam;
  K3D_tt_MeshListInstance* records = mpo_MeshList->pt_GetInstances();
  K3D_tt_MeshListOrientation* orientations = mpo_MeshList->pt_GetOrientations();
  const f32 scale = mpo_PAR != nullptr ? mpo_PAR->mf32_ObjectScale : 1.0f;
  const u32 orient = static_cast<u32>(m->me_OrientType);
  u32 n = 0;
  // The capacity is tested as well as the list end, because the mesh list is resized only in
  // CheckGeomVisualInstance and the pool may have grown since then.
  for (u16 i = mu16_LiveHead; i != PAR_kNoParticle && n < mpo_MeshList->u32_GetCapacity();
       i = mpst_Particles[i].u16_NextLive) {
    const K3D_tt_Particule& p = mpst_Particles[i];
    const f32 sx = p.st_Blend.f32_SizeX * scale, sy = p.st_Blend.f32_SizeY * scale, sz = p.st_Blend.f32_SizeZ * scale;
    f32 r[3][3] = {{sx, 0, 0}, {0, sy, 0}, {0, 0, sz}};
    // With all angles 0 the function would return this same diagonal matrix, so the trigonometry
    // is skipped.
    if (p.af32_Angles[0] != 0.0f || p.af32_Angles[1] != 0.0f || p.af32_Angles[2] != 0.0f)
      PAR_GeomAngleMatrix(m->mu32_Flags, p.af32_Angles[0], p.af32_Angles[1], p.af32_Angles[2], sx, sy, sz, r);
    // For 7 to 9 no turn is computed here; the kind is passed on through the orientation record.
    // u32_Reverse holds the raw flag bit, so test it against zero, not against 1.
    if (orient >= 7 && orient <= 9 && orientations != nullptr) {
      orientations[n].u32_Kind = orient;
      orientations[n].u32_Dirty = 1;
      orientations[n].u32_Reverse = m->mu32_Flags & PAR_kModelGeomOrientFlag;
    } else if (orient >= 11 && orient <= 13) {
      f32 b[3][3] = {};
      PAR_GeomDirectionBasis(orient, p.v_Direction, b);
      f32 bm[3][3];
      // The product is frame times r, so size and angles act before the turn to the direction of
      // travel. It needs its own array because r is still being read.
      for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col) bm[row][col] = b[row][0] * r[0][col] + b[row][1] * r[1][col] + b[row][2] * r[2][col];
      std::memcpy(r, bm, sizeof r);
    }
    // n moves on only here, after the orientation was written, so record and orientation of one
    // particle share an index.
    K3D_tt_MeshListInstance& rec = records[n++];
    const f32 position[3] = {p.v_Position.x, p.v_Position.y, p.v_Position.z};
    for (u32 row = 0; row < 3; ++row) {
      rec.af32_Rows[row][0] = r[row][0];
      rec.af32_Rows[row][1] = r[row][1];
      rec.af32_Rows[row][2] = r[row][2];
      rec.af32_Rows[row][3] = position[row];
    }
    rec.u32_Color = p.st_Blend.u32_Color;
  }
  // Set even when n is 0, so that meshes of particles that have died are no longer drawn.
  mpo_MeshList->SetActiveCount(n);
  mpo_MeshList->mpo_Mesh = m->mpo_GeomVisual->GetGeometric(0);
  mpo_MeshList->UpdateVertexFormat();
}

void PAR_subsystem::HandOff(u32 withTint) {
  // Publishes counts, list head, scale and owner matrix to the element; the particles themselves
  // are not copied, as the element points at the same pool. mpo_Model must not be null, which both
  // callers check. Without tint, the element keeps its previous tint colour.
  if (mpo_PAR != nullptr) {
    mo_Elem.mf32_ObjectScale = mpo_PAR->mf32_ObjectScale;
    if (withTint != 0) mo_Elem.mu32_TintColor = mpo_PAR->mu32_TintColor;
  }
  mo_Elem.mu32_SlotCount = mu32_SlotCount;
  mo_Elem.mu32_LiveCount = mu32_LiveCount;
  mo_Elem.mu16_LiveHead = mu16_LiveHead;
  if (OBJ* owner = po_Owner())
    if (const MTH_tt_TrMatrix* om = owner->pt_GetMatrix(0, 1)) mo_Elem.mst_OwnerMatrix = *om;
  ++mo_Elem.mu32_HandOffs;
  mo_Elem.mu32_LastHandOffType = mpo_Model->me_Type;
}

void PAR_subsystem::SetVBRenderParticule() {
  if (mpo_Model == nullptr) return;
  // With a single phase, each live particle is in it, so the count is simply the live count. This
  // also holds when Update was switched off and did not count the new births.
  if (mpo_Model->mu32_NumPhases == 1 && mo_Elem.u32_GetPhaseCount() >= 1) mo_Elem.pu32_PhaseCounts()[0] = mu32_LiveCount;
  HandOff(1);
}

void PAR_subsystem::SetVBRenderTrace() {
  if (mpo_Model == nullptr || mpo_Model->mpt_Phases == nullptr) return;
  HandOff(0);
}

// ---- Passes.

void PAR_subsystem::ApplyAlways() {
  if (mpo_Model == nullptr) return;
  // Covers an emitter that has had no births yet, so the element has a pool to point at.
  if (mpst_Particles == nullptr) b_AllocParticles(mpo_Model);
  mo_Elem.mu32_GeomDrawFlags = mpo_Model->mu32_GeomDrawFlags;
  if (mpo_GeomInstance == nullptr || mpo_PAR == nullptr) return;
  mpo_GeomInstance->mu32_DrawMask = mpo_Model->mu32_GeomDrawFlags;
  // The box is only shifted by the emitter's position, not turned: with the emitter at x = 10, a
  // range of -2 to 2 becomes 8 to 12.
  const MTH_tt_Box& box = mpo_PAR->mst_ParticleBox;
  const MTH_tt_Vector3& t = mst_Matrix.t_Translation;
  MTH_tt_Box world = {{0, 0, 0},
                      {t.x + box.t_Min.x, t.y + box.t_Min.y, t.z + box.t_Min.z},
                      {t.x + box.t_Max.x, t.y + box.t_Max.y, t.z + box.t_Max.z}};
  if (BV_BoundingVolume* bv = mpo_GeomInstance->GetBV()) bv->Build(world);
  mpo_GeomInstance->UpdateBVChange(nullptr);
}

void PAR_subsystem::UpdateRenderState(u32 visible, u8) {
  // Needs both the caller's visibility and the emitter's own render bit. Types without a geometry
  // instance are done after this line.
  mo_Elem.mb_Visible = visible != 0 && (mu32_Flags & PAR_kSubRender) != 0 ? 1 : 0;
  if (mpo_GeomInstance == nullptr || mpo_GeomInstance->mpo_Visual == nullptr) return;
  OBJ* owner = po_Owner();
  if (mo_Elem.mb_Visible != 0 && owner != nullptr)
    K3D_Scene::RegisterInstanceVisibility(mpo_GeomInstance, owner->mau16_Sectors, owner->mu8_SectorCount);
  else
    K3D_Scene::RegisterInstanceVisibility(mpo_GeomInstance, nullptr, 0);
}

BV_BoundingVolume* PAR_subsystem::po_UpdateBVChange(BV_BoundingVolume* volume) {
  if (mpo_GeomInstance == nullptr) return nullptr;
  mpo_GeomInstance->UpdateBVChange(volume);
  return mpo_GeomInstance->GetBV();
}

void PAR_subsystem::ComputeVertexFormat() {
  if (mpo_Model == nullptr || mpo_GeomInstance == nullptr) return;
  K3D_VertexFormatManager* formats = K3D_gpo_Display != nullptr ? K3D_gpo_Display->mpo_VertexFormats : nullptr;
  if (formats == nullptr) return;
  K3D_VisualInstance& in = *mpo_GeomInstance;
  // The held format is released before the pointer is overwritten, otherwise the hold on it would
  // be lost.
  if (in.mpo_VertexFormat != nullptr) formats->ReleaseVertexFormat(in.mpo_VertexFormat);
  in.mpo_VertexFormat = in.mpo_Visual != nullptr ? formats->GetVertexFormat(in.mpo_Visual->UpdateVertexFormat()) : nullptr;
}

void PAR_subsystem::Apply() {
  if (mpo_Model == nullptr) return;
  // An emitter without a PAR always steps; otherwise the apply bit of the PAR decides.
  const bool applies = mpo_PAR == nullptr || (mpo_PAR->mu32_Control & MDF_kControlApply) != 0;
  if (applies && TIM_gf_DT > 0.0f) {
    const f32 dt = TIM_gf_DT;
    if (mo_Elem.mf32_PreWarmDone < mpo_Model->mf32_PreWarmTime && mpst_Particles == nullptr)
      b_AllocParticles(mpo_Model);
    // Catches up the whole pre-warm time in one call, in steps of at most 1/30 second. A time of
    // 0.05 runs one step of about 0.0333 and one of about 0.0167. Generate is called directly, so
    // the generate bit and the hand-over queue play no part here.
    while (mo_Elem.mf32_PreWarmDone < mpo_Model->mf32_PreWarmTime) {
      const f32 left = mpo_Model->mf32_PreWarmTime - mo_Elem.mf32_PreWarmDone;
      const f32 step = left < 0.033333335f ? left : 0.033333335f;
      mo_Elem.mf32_PreWarmDone += step;
      // Generate and Update read the global step, so it is replaced during the loop and must be
      // restored before the normal step.
      TIM_gf_DT = step;
      Generate(nullptr);
      Update();
    }
    TIM_gf_DT = dt;
    // Births come before the update, so a new particle is already advanced by this frame's step.
    BigGenerate();
    Update();
  }
  // Outside the time check on purpose of the control flow: with a zero step, the frozen particles
  // are still handed over and stay on screen.
  switch (mpo_Model->me_Type) {
    case PAR_kTypeSprite:
    case PAR_kTypeTiledSprite: SetVBRenderParticule(); break;
    case PAR_kTypeTrace:
      if (mpo_Model->mu32_TrailLength != 0) SetVBRenderTrace();
      break;
    case PAR_kTypeGeometry: SetRenderGeom(); break;
    case PAR_kTypeMeta: RenderMeta(); break;
    default: break;
  }
}

// Restarts the emitter but keeps the pool memory. The instance check runs before the model's
// Reinit, which is passed the instance that the check may create or delete.
void PAR_subsystem::Reinit() {
  mo_Elem.mpst_Particles = mpst_Particles;
  mo_Elem.mu32_Capacity = mu32_Capacity;
  mo_Elem.mpo_Model = mpo_Model;
  mo_Elem.mst_Matrix = mst_Matrix;
  CheckGeomVisualInstance();
  ResetMeta();
  if (mpo_Model != nullptr) {
    mpo_Model->Reinit(mpo_GeomInstance);
    mo_Elem.Reinit();
    // The loop is bounded by mu32_SlotCount, so the trails must be freed before that count is
    // cleared below.
    if (mpo_Model->me_Type == PAR_kTypeTrace)
      for (u32 i = 0; i < mu32_SlotCount; ++i) PAR_FreeTrail(mpst_Particles + i);
    mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
    mf32_RateCarry = 0.0f;
    // With no used slots and both lists empty, the next births take the slots from index 0 again.
    mu32_SlotCount = mu32_LiveCount = mu32_TransferCount = 0;
    mu32_SpawnPointIndex = 0;
    mb_SpawnPointsFull = 0;
    for (u32 i = 0; i < PAR_kTransferTargets; ++i) {
      // Each target is cleared first, so a failed search leaves null, which Update tests before
      // handing a particle over. The search goes through the owner to a PAR and then to one of its
      // emitters by id.
      mapo_TransferTargets[i] = nullptr;
      OBJ* owner = po_Owner();
      if (owner == nullptr) continue;
      auto* target = static_cast<PAR*>(owner->po_ModifierFindByID(PAR::kEngineType, mpo_Model->mau32_TransferTargetPAR[i]));
      if (target != nullptr) mapo_TransferTargets[i] = target->po_SubSystem_GetByID(mpo_Model->mau8_TransferTargetSub[i]);
    }
  } else {
    mo_Elem.Reinit();
  }
}

// With free set, the final delete runs the destructor, which calls this again with 0. That is why
// the pointers and counts are reset on the way: the second pass must find nothing left to release.
void PAR_subsystem::Destroy(u32 free) {
  ReleaseGeom();
  mo_Elem.ReleaseContent();
  // Trails hang off the particle records, so they are freed while the pool and the queue still
  // exist.
  for (u32 i = 0; i < mu32_SlotCount && mpst_Particles != nullptr; ++i) PAR_FreeTrail(mpst_Particles + i);
  for (u32 i = 0; i < mu32_TransferCount; ++i) PAR_FreeTrail(&mpst_Transfers[i].st_Particle);
  mo_Pool.Reset();
  mo_Transfers.Reset();
  mpst_Particles = nullptr;
  mpst_Transfers = nullptr;
  mu32_TransferCount = mu32_TransferAlloc = 0;
  UnlinkParticleModel();
  mu16_FreeHead = mu16_LiveHead = PAR_kNoParticle;
  mu32_SlotCount = mu32_LiveCount = mu32_Capacity = 0;
  mpo_RayCastObject = nullptr;
  mo_SpawnPoints.Reset();
  mpst_SpawnPoints = nullptr;
  mu32_SpawnPointAlloc = 0;
  DestroyMeta();
  K3D::DO_Destroy(&mst_DumObj, 1);
  if (free != 0) delete this;
}

// ---- The pool.

K3D_tt_Particule* PAR_subsystem::pt_NewParticle() {
  if (mpst_Particles == nullptr) return nullptr;
  u16 index;
  if (mu16_FreeHead != PAR_kNoParticle) {
    index = mu16_FreeHead;
    // The link must be read before the record is zeroed below.
    mu16_FreeHead = mpst_Particles[index].u16_NextFreeOrFlags;
  } else {
    if (mu32_SlotCount >= mu32_Capacity) return nullptr;
    index = static_cast<u16>(mu32_SlotCount++);
  }
  K3D_tt_Particule* p = mpst_Particles + index;
  // Zeroing leaves phase 0 and no trail, which marks the record as alive for KillParticule.
  std::memset(static_cast<void*>(p), 0, sizeof *p);
  p->u16_PrevLive = PAR_kNoParticle;
  p->u16_NextLive = mu16_LiveHead;
  // The newcomer becomes the head of the live list, so walks meet the youngest particles first.
  if (mu16_LiveHead != PAR_kNoParticle) mpst_Particles[mu16_LiveHead].u16_PrevLive = index;
  mu16_LiveHead = index;
  ++mu32_LiveCount;
  return p;
}

u32 PAR_subsystem::KillParticule(K3D_tt_Particule* p) {
  // A phase of PAR_kNoParticle marks a dead record, so killing the same particle twice does
  // nothing. Otherwise the slot would enter the free list twice.
  if (mpo_Model == nullptr || p == nullptr || p->u16_Phase == PAR_kNoParticle) return 0;
  const u16 index = u16_IndexOf(p);
  if (p->u16_PrevLive != PAR_kNoParticle)
    mpst_Particles[p->u16_PrevLive].u16_NextLive = p->u16_NextLive;
  else
    mu16_LiveHead = p->u16_NextLive;
  if (p->u16_NextLive != PAR_kNoParticle) mpst_Particles[p->u16_NextLive].u16_PrevLive = p->u16_PrevLive;
  --mu32_LiveCount;
  PAR_FreeTrail(p);
  p->u16_Phase = PAR_kNoParticle;
  // The topmost slot is given back by lowering the count, and the result is 1; another slot goes
  // to the free list with result 0. With 5 used slots, killing index 4 leaves 4, while killing
  // index 2 leaves 5 and makes 2 the first to be reused.
  if (static_cast<u32>(index) + 1 == mu32_SlotCount) {
    --mu32_SlotCount;
    return 1;
  }
  p->u16_NextFreeOrFlags = mu16_FreeHead;
  mu16_FreeHead = index;
  return 0;
}

// Called on the receiving emitter, for instance from Update of the one whose particle is dying.
// Returns 0, with nothing queued, when the receiver's PAR is not applying or the queue cannot
// grow.
u32 PAR_subsystem::AddTransfert(K3D_tt_Particule* p, const MTH_tt_Vector3* direction) {
  if (mpo_PAR == nullptr || (mpo_PAR->mu32_Control & MDF_kControlApply) == 0) return 0;
  if (mu32_TransferCount == mu32_TransferAlloc) {
    if (!mo_Transfers.b_Resize(mu32_TransferAlloc + kTransferGrowth)) return 0;
    mu32_TransferAlloc += kTransferGrowth;
    // The block may have moved, so the pointer is fetched again after each growth.
    mpst_Transfers = mo_Transfers.Get();
  }
  PAR_tt_Transfert_& t = mpst_Transfers[mu32_TransferCount];
  t.st_Particle = *p;
  // Comes after the copy, so only the source particle's clock moves on; the queued record keeps
  // the earlier value.
  p->f32_TransferClock += TIM_gf_DT;
  if (direction != nullptr)
    MTH_Vec3Normalize(&t.v_Direction, direction);
  else
    t.v_Direction = MTH_tt_Vector3{0, 0, 1};
  // The trail stays with the source particle, which frees it when killed. Keeping the pointer in
  // the copy would let the same trail be freed twice.
  t.st_Particle.p_Trail = nullptr;
  ++mu32_TransferCount;
  return 1;
}
