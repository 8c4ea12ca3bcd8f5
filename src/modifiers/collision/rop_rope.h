// Ropes: up to sixteen target objects linked by a chain of point masses
// simulated by verlet integration. `ROPe` is the modifier that owns one rope
// (no engine type: compiled scripts, duplication or a rope record make it),
// `ROPeSystem` the simulation and `ROPeParams` its stored parameters.
#pragma once

#include <memory>
#include <vector>

#include "math/math_records.h"
#include "world/mdf_modifier.h"

class OBJ;
class DYN;
struct LOA_tt_Ref;
struct COL_RecordReader;
class ROPe;

// Connection types.
enum ROPeConType : u32 { ROPe_kChain = 0, ROPe_kLoop = 1, ROPe_kStar = 2 };
// Target kinds.
enum ROPeTargetType : u32 { ROPe_kAttached = 0, ROPe_kLoopClosure = 1, ROPe_kHub = 2 };

inline constexpr u32 ROPe_kMaxTargets = 16;
// Particles per span: 1 to 1024.
inline constexpr u32 ROPe_kMaxPerSpan = 1024;
// Target flags.
inline constexpr u32 ROPe_kTargetMapWasOn = 0x1;
inline constexpr u32 ROPe_kTargetDynApply = 0x2;
// The largest step of one update (1/60 s).
inline constexpr f32 ROPe_kMaxStep = 0.016666668f;

// The stored record (48 bytes).
struct ROPeParams {
  f32 f32_Gravity = 10.0f;
  f32 f32_Damping = 0.97f;
  u32 u32_PerSpan = 10;
  f32 f32_SegmentLength = 0.05f;
  MTH_tt_Vector3 st_Attach{0.0f, 0.0f, 0.4f};
  u32 u32_Iterations = 3;
  u32 u32_ConnectionType = ROPe_kChain;
  f32 f32_ParticleMass = 1.0f;
  u32 u32_UseMasses = 1;
  u32 u32_UseOwnerDynamics = 0;

  // Reads the ten fields; connection type from version 2, particle mass
  // from 3, use masses from 4, use owner dynamics from 5.
  void Load(COL_RecordReader* r, u32 version);
};
static_assert(sizeof(ROPeParams) == 48);

struct ROPe_tt_Segment;
class ROPeSystem;
using ROPe_tdpfn_Constrain = void (*)(ROPeSystem* system, ROPe_tt_Segment* segment, f32 a, f32 b);

// Particles are kept by index in the system's buffers.
struct ROPe_tt_Segment {
  ROPe_tdpfn_Constrain pfn_Constrain = nullptr;
  u32 u32_A = 0;
  u32 u32_B = 0;
  f32 f32_Length = 0.0f;
};

struct ROPe_tt_Target {
  OBJ* po_Object = nullptr;  // null for a star hub
  DYN* po_Dynamics = nullptr;
  u32 u32_Kind = ROPe_kAttached;
  // The object's global matrix (read again before each use), or the hub's own.
  MTH_tt_TrMatrix* pt_Matrix = nullptr;
  std::unique_ptr<MTH_tt_TrMatrix> pt_OwnMatrix;
  u32 u32_Particle = 0;
  MTH_tt_Vector3 st_Offset{};  // the attach offset turned by the object's rotation
  MTH_tt_Vector3 st_Attach{};  // that plus the translation
  u32 u32_Flags = 0;
};

class ROPeSystem {
 public:
  explicit ROPeSystem(ROPe* owner) : mpo_Owner(owner) {}

  // The index of the new target; -1 when the sixteen places are taken.
  i32 Register(OBJ* object, u32 kind);
  void Unregister(const MTH_tt_TrMatrix* matrix);
  void SetSegmentLength(f32 length);
  void SetConnectionType(u32 type);
  u32 GetConnectionType() const { return mt_Params.u32_ConnectionType; }
  // Mass 0: inverse mass 0 (the particle no longer moves under constraints).
  void SetTargetMass(f32 mass, u32 target);
  void DynApplySet(u32 on, u32 target);
  u32 DynIsApply(u32 target) const;
  void ToggleRender() { mu32_Render ^= 1; }
  u32 GetTargetsNbr() const { return mu32_TargetCount; }
  u32 IsValid() const { return mo_Particles.empty() ? 0u : 1u; }
  void UpdateParams(const ROPeParams* params);
  // Nothing for dt 0 or no target; the step is at most 1/60 s.
  void Update(f32 dt);
  void Reset();
  void Release();
  void RemoveAddedObjects();
  void rearrangeObjects();
  void init();
  void verlet();
  void satisfyConstraints();
  void doConstraints();
  static void ConstrainEqual(ROPeSystem* system, ROPe_tt_Segment* segment, f32 a, f32 b);
  static void ConstrainWeighted(ROPeSystem* system, ROPe_tt_Segment* segment, f32 a, f32 b);

  MTH_tt_Vector3& Current(u32 i) { return mo_Particles[i]; }
  MTH_tt_Vector3& Previous(u32 i) { return mo_Particles[mu32_ParticleCount + i]; }

  ROPe* mpo_Owner;
  ROPeParams mt_Params;
  MTH_tt_Vector3 mst_Gravity{0.0f, 0.0f, -98.1f};
  std::vector<ROPe_tt_Segment> mo_Segments;
  ROPe_tt_Target mast_Targets[ROPe_kMaxTargets];
  u32 mu32_TargetCount = 0;
  u32 mu32_ParticleCount = 0;
  std::vector<MTH_tt_Vector3> mo_Particles;  // current positions, then previous ones
  DYN* mpo_OwnerDynamics = nullptr;
  std::vector<f32> mo_InverseMasses;
  u32 mu32_SegmentCount = 0;
  f32 mf32_Step = 0.0f;
  u32 mu32_Render = 0;
  void (ROPeSystem::*mpfn_Constraints)() = &ROPeSystem::doConstraints;

 private:
  void RemoveTarget(u32 index);
  void RefreshMatrices();
  void ComputeAttach(ROPe_tt_Target* target);
  void WriteBack();
  void SweepOwnerDynamics();
};

class ROPe : public MDF {
 public:
  ROPe();
  ~ROPe() override;

  // A new rope (defaults) when none is given; the owner set, then the
  // parameters handed to the system.
  static ROPe* spo_GetNewROPeInstance(OBJ* owner, ROPe* storage);

  u32 CanBeReallyDestroyed() override { return 1; }
  void Destroy(u32 deleteSelf, u32 detachOnly) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  void RegisterScript() override;
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;

  // Reads a rope record (the common header, then the 48 bytes); null for a
  // missing entry, a refused header, a record cut short or particles per
  // span outside 1 to 1024 (reported with the key and the fault).
  static void* p_Callback_LoadROPe(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, const char* end, u32 key);
  void Init() { mo_System.UpdateParams(&mt_Params); }

  // The script library installs the nine entries here; null: nothing.
  static void (*mpfn_RegisterScript)();

  ROPeSystem mo_System{this};
  ROPeParams mt_Params;
};

// The native functions compiled scripts call.
i32 ROPe_Register_C(ROPe* rope, OBJ* object);
void ROPe_Unregister_C(ROPe* rope, OBJ* object);
void ROPe_SetSegmentLength_C(ROPe* rope, f32 length);
void ROPe_SetConnectionType_C(ROPe* rope, i32 type);
i32 ROPe_GetConnectionType_C(ROPe* rope);
void ROPe_SetTargetMass_C(ROPe* rope, f32 mass, i32 target);
void ROPe_ToggleRender_C(ROPe* rope);
void ROPe_DynApplySet_C(ROPe* rope, i32 on, i32 target);
i32 ROPe_DynIsApply_C(ROPe* rope, i32 target);
