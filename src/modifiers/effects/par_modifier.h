// PAR: the particle modifier (engine type 10, ".par"). It gives an object one
// or more particle emitters (PAR_subsystem), each owning a fixed pool of
// particles with 16-bit free and live lists, linking one shared particle
// model (K3D_PArticleModel), carrying its placement in the object, its
// switches and its queue of particles handed over by other emitters. Every
// frame the modifier moves its emitters with the object, lets each generate
// and advance its particles, and hands them to the particle renderer
// (K3D_PARticule, embedded) by the model's type; scripts reach emitters and
// model fields through the parameter operations and natives (par_params.cpp,
// script/).
//
// Emission (par_emit.cpp), the advance of live particles (par_update.cpp)
// and the constraints with the display's force zones (par_constraints.cpp)
// fill the pool records each frame; every random draw comes from the shared
// 15-bit generator in a fixed order.
//
// Main thread only: PAR::Apply changes the engine frame time around each
// emitter and restores it.
#pragma once

#include <cstdint>

#include "base/memory/mem_owned.h"
#include "base/memory/memory_arena.h"
#include "math/math_records.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_particles.h"
#include "modifiers/effects/par_renderer.h"
#include "platform/sys/types.h"
#include "visual/k3d_dummy_object.h"
#include "world/mdf_modifier.h"

class PAR;
struct K3D_tt_GZone;
class K3D_MeshList;
class K3D_VisualInstance;
class OBJ;
struct LOA_tt_Ref;

// Emitter flags (PAR_subsystem::mu32_Flags).
inline constexpr u32 PAR_kSubRender = 0x1;
inline constexpr u32 PAR_kSubUpdate = 0x2;
inline constexpr u32 PAR_kSubGenerate = 0x4;
inline constexpr u32 PAR_kSubFollowPosition = 0x100;
inline constexpr u32 PAR_kSubLocalSpace = 0x200;
inline constexpr u32 PAR_kSubDefaultFlags = 0x7;

// Engine command hook: called with (3, 0, model) when a script changes a
// model's pool size. Nothing sets it in this build.
using BAS_tdpfn_ViDCommand = void (*)(u32 command, u32 argument, uintptr_t data);
extern BAS_tdpfn_ViDCommand BAS_pfn_ViDCommand;

class PAR_subsystem : public MEM_Allocator_S {
 public:
  explicit PAR_subsystem(PAR* owner);
  virtual ~PAR_subsystem();
  // An emitter's pool and queue are its own: no emitter is copied.
  PAR_subsystem(const PAR_subsystem&) = delete;
  PAR_subsystem& operator=(const PAR_subsystem&) = delete;
  // With a geometry instance, its volume change; the instance's volume, or
  // null.
  virtual BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume);

  // Reads an emitter record at the cursor (bounded by the read bounds); the
  // cursor after it. The model key is queued into mpo_Model.
  char* pu32_LoadFromBuffer(char* cursor);
  // Owner set, ray-cast object resolved, the model after-loaded and linked.
  void AfterLoading(PAR* owner);
  void LinkParticleModel(K3D_PArticleModel* model);
  void UnlinkParticleModel();
  // The pool sized to the model's pool size (kept records survive); 0 when
  // it cannot be allocated (the emitter is then left without a pool).
  u32 b_AllocParticles(K3D_PArticleModel* model);
  void SetMaxPart(u32 count, u32 reinit);
  void SetNumPhase(u32 count, u32 reset);
  // Constraint i (0 to 7): its kind and active bit; other numbers do
  // nothing.
  void SetConstraintId(u32 index, u32 kind);
  void RenderSet(u32 on);
  void UpdateSet(u32 on);
  void GenerateSet(u32 on);

  void UpdateInternalMatrix();
  void UpdateDisplayMatrix();
  const MTH_tt_TrMatrix* pt_GetParticleMatrix() const;
  const MTH_tt_TrMatrix* pt_GetParticleMatrixAndInvertMatrix(MTH_tt_TrMatrix* inverse) const;

  void InitGeomVisualInstance();
  void CheckGeomVisualInstance();
  void SetRenderGeom();
  void SetVBRenderParticule();
  void SetVBRenderTrace();
  // The meta-surface (par_meta.cpp): balls from up to 32 live particles,
  // the surface polygonised into mst_DumObj and drawn by its own instance.
  void RenderMeta();
  // The meta-surface state freed; its field values cleared.
  void DestroyMeta();
  void ResetMeta();

  void ApplyAlways();
  void UpdateRenderState(u32 visible, u8 mode);
  void ComputeVertexFormat();
  void Apply();
  void Reinit();
  void Destroy(u32 free);

  // ---- The pool.
  // A record for a new particle: the free-list head, else the next slot;
  // zeroed, linked at the head of the live list. Null without a pool or
  // when the pool is full.
  K3D_tt_Particule* pt_NewParticle();
  // Unlinks a live particle; 1 when it was the top record and the slot
  // count shrank by it. 0 without a model.
  u32 KillParticule(K3D_tt_Particule* particle);
  // Queues a hand-over of the particle on this emitter (while the owner
  // applies); the queue grows by 50. 0 when nothing was queued.
  u32 AddTransfert(K3D_tt_Particule* particle, const MTH_tt_Vector3* direction);
  u16 u16_IndexOf(const K3D_tt_Particule* particle) const {
    return static_cast<u16>(particle - mpst_Particles);
  }

  // ---- Emission (par_emit.cpp).
  // The per-frame entry points: pool check, hand-over intake by the model's
  // transfer mode, then one generation step.
  void BigGenerate();
  void BigGenerateFast();
  // One generation step; with a transfer exactly one particle made from it.
  void Generate(PAR_tt_Transfert_* transfer);
  void GenerateFast();
  // Per-phase set-up, also used by the phase change of the update.
  void SetInstFlags(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  void SetPForPhase(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  void SetPForPhaseFast(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  // The look of a phase into `out`; nothing for a null phase (one beyond
  // the model's table).
  void SetPBlend(K3D_tt_ParBlend* out, PAR_tt_Phase* phase, K3D_tt_ParBlend* previous, u16 instFlags);
  // The initial velocity by the model's speed mode; `direction` may be null;
  // `spawnIndex` is the mesh vertex chosen at the birth or kNoSpawnIndex.
  void SetInitSpeed(K3D_tt_Particule* particle, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                    const MTH_tt_Vector3* direction, u32 spawnIndex);
  void SetInitSpeedFast(K3D_tt_Particule* particle, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                        const MTH_tt_Vector3* direction, u32 spawnIndex);
  // The main axis and the two side axes of speed modes 0 to 5, 9 and 10
  // (without a direction) and the others, from the matrix's rotation rows.
  void SpeedGetAxis(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* side, MTH_tt_Vector3* main, MTH_tt_Vector3* up);
  // The generation centre of the spawn volume under the matrix.
  void GetGenCenter(const MTH_tt_TrMatrix* matrix, MTH_tt_Vector3* out);
  static constexpr u32 kNoSpawnIndex = 0xFFFFFFFF;

  // ---- Update (par_update.cpp).
  // Advance every live particle by the frame time; non-zero when a kill
  // lowered the slot count.
  u32 Update();
  u32 UpdateFast();
  struct UpdateParams {
    K3D_tt_Particule* pt_Particle;
    PAR_tt_Phase* pt_Phase;
    f32 f32_T;
    const MTH_tt_Vector3* pt_Move;  // the owner's movement this frame
  };
  void UpdateTimeTransfert(UpdateParams& params);
  void UpdateMotion(UpdateParams& params);
  void UpdateSpeedUp(UpdateParams& params, MTH_tt_Vector3& acceleration);
  void UpdateSpeed(UpdateParams& params, MTH_tt_Vector3& speed);
  void UpdatePosition(UpdateParams& params);
  void UpdateAngle(UpdateParams& params);
  void UpdateTrail(UpdateParams& params);
  u32 UpdateDeath(UpdateParams& params);
  u32 UpdateDeathFast(UpdateParams& params);
  void InterpolePBlend(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  void InterpolePBlendFast(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  void UpdateUVPhaseAnimation(K3D_tt_Particule* particle, PAR_tt_Phase* phase);
  void UpdateUVForSpriteTex(K3D_tt_Particule* particle);
  void RotateAxis(MTH_tt_Vector3* a1, MTH_tt_Vector3* a2, MTH_tt_Vector3* a3, const MTH_tt_Vector3* position, u16 kind);
  void RotateAddAxis(const MTH_tt_Vector3* position, u16 kind, MTH_tt_Vector3* v);

  // ---- Constraints (par_constraints.cpp).
  // The model's active constraints applied to a moved particle, in index
  // order; `oldPosition` is where the particle was before this step's
  // offsets (the caller's copy).
  void Constraints(const MTH_tt_Vector3* oldPosition, K3D_tt_Particule* particle);
  void ConstraintGZoneForce(const K3D_tt_GZone* zone, K3D_tt_Particule* particle, const PAR_tt_Constraint* constraint);
  void ConstraintGZoneContact(const K3D_tt_GZone* zone, const MTH_tt_Vector3* oldPosition, K3D_tt_Particule* particle,
                              u32 index, const PAR_tt_Constraint* constraint, f32 L, f32 K);
  // Bounce off a plane of that normal with restitution k (the point is not
  // read), then the contact handling.
  void ConstraintContactPhys(u32 index, K3D_tt_Particule* particle, const MTH_tt_Vector3* point,
                             const MTH_tt_Vector3* normal, f32 restitution);
  // What a contact does to the particle; index kNoConstraint for a contact
  // of no numbered constraint.
  void SetTransfertConstraintContact(u32 index, K3D_tt_Particule* particle, const MTH_tt_Vector3* normal);
  void FrictionOnContact(K3D_tt_Particule* particle);
  void LimitSpeedAndRotate(K3D_tt_Particule* particle);
  static constexpr u32 kNoConstraint = 0xFFFFFFFF;

  // ---- Parameters (par_params.cpp). Ids as the script tables give them.
  void IFVSeti(i32 id, i32 sub, i32 value);
  i32 IFVGeti(i32 id, i32 sub);
  void IFVSetf(i32 id, i32 sub, f32 value);
  f32 IFVGetf(i32 id, i32 sub);
  void IFVSetv(i32 id, i32 sub, const MTH_tt_Vector3* value);
  MTH_tt_Vector3* IFVGetv(i32 id, i32 sub);
  void IFVSetmat(i32 id, K3D_material* material);
  // 1 when the emitter has stopped (by count or time) and holds no particle.
  u32 b_IsFinished() const;

  // ---- Fields.
  MTH_tt_TrMatrix mst_LocalMatrix;
  MTH_tt_TrMatrix mst_Matrix;
  MTH_tt_TrMatrix mst_LocalSpaceMatrix;
  u8 mu8_ID = 1;
  u32 mu32_Flags = PAR_kSubDefaultFlags;
  PAR* mpo_PAR;
  K3D_MeshList* mpo_MeshList = nullptr;
  f32 mf32_RateCarry = 0.0f;
  u32 mu32_Capacity = 0;
  u32 mu32_SlotCount = 0;
  u32 mu32_LiveCount = 0;
  u16 mu16_FreeHead = PAR_kNoParticle;
  u16 mu16_LiveHead = PAR_kNoParticle;
  K3D_tt_Particule* mpst_Particles = nullptr;  // mo_Pool
  u32 mb_SpawnPointsFull = 0;
  u32 mu32_SpawnPointIndex = 0;
  MTH_tt_Vector3* mpst_SpawnPoints = nullptr;  // mo_SpawnPoints
  u32 mu32_SpawnPointAlloc = 0;
  PAR_tt_Transfert_* mpst_Transfers = nullptr;  // mo_Transfers
  u32 mu32_TransferCount = 0;
  u32 mu32_TransferAlloc = 0;
  PAR_subsystem* mapo_TransferTargets[PAR_kTransferTargets] = {};
  K3D_PArticleModel* mpo_Model = nullptr;
  K3D_PARticule_Elem mo_Elem;
  K3D_VisualInstance* mpo_GeomInstance = nullptr;
  K3D_tt_DumObj_ mst_DumObj;  // generated geometry (the meta-surface's mesh)
  void* mpst_Meta = nullptr;  // the meta-surface state (PAR_MetaSurface), owned
  OBJ* mpo_RayCastObject = nullptr;
  u32 mu32_RayCastKey = 0;  // as stored, resolved by AfterLoading
  MTH_tt_Vector3 mv_ConstraintVector = {};  // IFVGetv's copy of constraint words

  MEM_Owned<K3D_tt_Particule> mo_Pool;
  MEM_Owned<PAR_tt_Transfert_> mo_Transfers;
  MEM_Owned<MTH_tt_Vector3> mo_SpawnPoints;

 private:
  OBJ* po_Owner() const;
  void ReleaseGeom();
  // What the renderer reads of a sprite or trace emitter (the tint for
  // sprites only).
  void HandOff(u32 withTint);
  // One generation step, full or fast (par_emit.cpp).
  void GenerateStep(PAR_tt_Transfert_* transfer, u32 fast);
  // One birth of a generation step.
  void Birth(PAR_tt_Transfert_* transfer, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse, u32 fast);
  // The spawn position in the model's space; 0 for no point (the particle
  // stays at the origin, untransformed). The mesh vertex used, if any, in
  // `spawnIndex`.
  u32 b_SpawnPoint(MTH_tt_Vector3* out, u32* spawnIndex);
  void InitSpeed(K3D_tt_Particule* particle, const MTH_tt_TrMatrix* matrix, const MTH_tt_TrMatrix* inverse,
                 const MTH_tt_Vector3* direction, u32 spawnIndex, u32 fast);
  // The look between the phase's start look and its target: the end look,
  // or the model's final look in the last phase or with `toFinal`.
  void InterpoleLook(K3D_tt_Particule* particle, PAR_tt_Phase* phase, u32 toFinal);
  // The constraints (when the model has one), then the trace ring; 1 when a
  // constraint killed the particle, the kill's answer or-ed into `result`.
  u32 b_ConstrainAndTrail(UpdateParams& params, const MTH_tt_Vector3* old, bool constrained, u32* result);
  // The owner's position, or the origin.
  MTH_tt_Vector3 v_OwnerPosition() const;
};

class PAR : public MDF {
 public:
  static constexpr u16 kEngineType = 10;

  PAR();
  ~PAR() override;
  PAR(const PAR&) = delete;
  PAR& operator=(const PAR&) = delete;

  // ---- MDF.
  void Destroy(u32 free, u32 keep) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply | MDF_kAbleApplyAlways | MDF_kAbleRender; }
  void RegisterScript() override;
  void Apply() override;
  void ApplyAlways() override;
  void UpdateRenderState(u8 mode) override;
  BV_BoundingVolume* po_UpdateBVChange(BV_BoundingVolume* volume) override;
  void UpdateDisplayMatrix() override;
  void ComputeVertexFormat() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void IFVSeti(i32 field, i32 value) override;
  void IFVSetf(i32 field, f32 value) override;
  void IFVSetv(i32 field, MTH_tt_Vector3* value) override;
  i32 IFVGeti(i32 field) override;
  f32 IFVGetf(i32 field) override;
  void IFVSetmat(i32 field, K3D_material* material) override;
  const MTH_tt_Vector3* IFVGetv(i32 field) override;
  K3D_material* po_GetMaterial(u32 index) override;
  u32 b_GetAABox(MTH_tt_Box* box, u32 renderedOnly) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override;
  void CleanIfOld() override;
  u32 CanBeReallyDestroyed() override { return 1; }

  // ---- Loading (par_load.cpp).
  static void* p_Callback_LoadPAR(LOA_tt_Ref* ref);

  // ---- Emitters.
  void InitVisualInstance();
  void SubSystem_SetNumber(u32 count);
  // An emitter at the empty entry `index`; id 0xFF takes the smallest free
  // id from 1 to 254 (255 when all are used). Null for a missing or taken
  // entry.
  PAR_subsystem* po_SubSystem_Create(u32 index, u8 id);
  PAR_subsystem* po_SubSystem_Get(u32 index) const;
  PAR_subsystem* po_SubSystem_GetByID(u8 id) const;
  // Exchanges two entries; 0 (nothing done) when either is at or above the
  // count.
  u32 p_SubSystem_SwapPosition(u32 i, u32 j);
  void LinkParticleModel(u32 index, K3D_PArticleModel* model);
  void UnlinkParticleModel(u32 index);
  void UnlinkParticleModel(K3D_PArticleModel* model);
  void K3D_LinkElementSubsystem();
  void SetMultFrameRate(u32 value) { mu32_MultFrameRate = value; }
  // The largest axis scale of the owner.
  void Update();
  void ComputeGlobalBV();
  // The table index of an emitter, or -1.
  i32 i32_IndexOf(const PAR_subsystem* emitter) const;
  // The emitter a script handle names, checked against the table; null
  // for 0, a forged or a stale handle.
  PAR_subsystem* po_FromHandle(u32 handle) const;

  // ---- Fields.
  u32 mu32_SubSystemNumber = 0;
  PAR_subsystem** mapo_SubSystems = nullptr;  // mo_Table
  u32 mu32_MultFrameRate = 0;
  MTH_tt_Box mst_ParticleBox = {{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  PAR_subsystem* mpo_CurSubSystem = nullptr;
  f32 mf32_ObjectScale = 0.0f;
  u32 mu32_TintColor = 0xFFFFFFFF;
  MTH_tt_Vector3 mv_LastPosition = {};
  K3D_PARticule mo_Renderer;
  u32 mu32_LiveTotal = 0;
  u32 mb_Fast = 1;
  u32 mb_BVDirty = 1;
  u32 mb_Moved = 1;
  u32 mb_Active = 1;
  u32 mb_ApplyWhenDrawn = 0;
  u32 mb_AppliedOnce = 0;

  // Set by the script library above this one: registers the natives.
  static void (*mpfn_RegisterScript)();

 private:
  void ForEach(void (PAR_subsystem::*step)());
  static K3D_PArticleModel* po_SharedModel(K3D_PArticleModel* model);
  MEM_Owned<PAR_subsystem*> mo_Table;
};
