// The dynamics modifier (engine type 21, ".dyn"): gives its owner a velocity
// that gravity, friction and a traction force change every frame, moves the
// owner by it and resolves the move against the collision maps its volumes
// meet. Every resolved contact is kept as a report that scripts (and the
// mesh walk) read until the next step.
//
// dyn_modifier.cpp: class, volumes, reports, un-collide list, broad phase;
// dyn_load.cpp: the ".dyn" record; dyn_motion.cpp: the motion law and the
// step; dyn_solver.cpp: the ground and wall solver.
#pragma once

#include <vector>

#include "math/math_records.h"
#include "math/math_shapes.h"
#include "world/mdf_modifier.h"

class OBJ;
class COB;
class SnP_Reference;
struct LOA_tt_Ref;
struct COB_tt_GameMaterial_;

// Report flags.
constexpr u32 DYN_kReportWall = 0x1;
constexpr u32 DYN_kReportGround = 0x2;
constexpr u32 DYN_kReportLastResort = 0x10000000;  // looked at only when nothing else can be chosen
constexpr u32 DYN_kReportPushedOut = 0x20000000;   // resolved along the surface normal (loses ties)
constexpr u32 DYN_kReportNoMove = 0x40000000;      // touched without moving
constexpr u32 DYN_kReportInside = 0x80000000;      // interpenetrating at the start of the sweep

// Flags of the dynamics (DYN::mu32_Flags).
constexpr u32 DYN_kFlagFrozen = 0x1;
constexpr u32 DYN_kFlagLocalFrame = 0x2;
constexpr u32 DYN_kFlagAtRest = 0x10;
constexpr u32 DYN_kFlagOnGround = 0x20;
constexpr u32 DYN_kFlagAlwaysCollide = 0x40;
constexpr u32 DYN_kFlagWallPush = 0x80;
constexpr u32 DYN_kFlagVerticalOnly = 0x100;
constexpr u32 DYN_kFlagExhausted = 0x10000000;

// Test flags of one solver pass.
constexpr u32 DYN_kTestInside = 0x1;
constexpr u32 DYN_kTestEdgePush = 0x2;
constexpr u32 DYN_kTestBackFaceGround = 0x4;
constexpr u32 DYN_kTestNoMove = 0x8;
constexpr u32 DYN_kTestStatic = 0x10;

// Volume types and flags.
constexpr u8 DYN_kZDMSphere = 0;
constexpr u8 DYN_kZDMBox = 1;
constexpr u8 DYN_kZDMEllipsoid = 2;
constexpr u8 DYN_kZDMNoScale = 0x1;
constexpr u8 DYN_kZDMExcluded = 0x2;

// A collision volume. Shape: sphere af32_Shape[0] the radius; box [0..2] the
// min corner and [3..5] the max corner (offsets from the centre); ellipsoid
// [0..2] the three radii. Types from 3 on are kept but never collided.
struct DYN_tt_ZDM {
  u8 u8_Type = 0;
  u8 u8_Flags = 0;
  MTH_tt_Vector3 st_Centre{};
  f32 af32_Shape[6] = {};
};

// A contact the step resolved.
struct DYN_tt_Report {
  MDF* po_Hit = nullptr;             // the collision map hit
  MTH_tt_Vector3 st_ContactPoint{};  // world contact point
  MTH_tt_Vector3 st_OwnerPos{};      // the owner's position when the contact was tested
  MTH_tt_TrMatrix st_Placement{};    // the owner's matrix that resolves the contact
  MTH_tt_Vector3 st_ContactNormal{};
  MTH_tt_Vector3 st_SurfaceNormal{};
  f32 f32_Time = 0.0f;
  u32 u32_Triangle = 0xFFFFFFFF;  // triangle index within the element; -1 for the capsule
  u32 u32_Element = 0xFFFFFFFF;   // element of the hit triangle in the map's mesh; -1 for the capsule
  u32 u32_Flags = 0;
  i32 i32_Volume = 0;
  const COB_tt_GameMaterial_* pt_Primary = nullptr;
  const COB_tt_GameMaterial_* pt_Secondary = nullptr;
  u32 u32_Selected = 0;       // 1 once the step chose this report
  i32 i32_NextSelected = -1;  // index of the next older selected report; -1 at the end
};

// The rotation-update setting (configuration key DYN_RotUpdate, 1 until set):
// non-zero places the object at a contact with the contact's whole matrix.
extern u32 DYN_gu32_RotUpdate;

class DYN : public MDF {
 public:
  static constexpr u16 kEngineType = 21;

  DYN();
  ~DYN() override;

  // The object's dynamics: its first modifier of this type, or null.
  static DYN* po_Find(const OBJ* object);
  static DYN* po_Create(OBJ* owner, DYN* storage);

  // ---- Modifier slots.
  u32 CanBeReallyDestroyed() override { return 1; }
  void Destroy(u32 free, u32 detachOnly) override;
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApply | MDF_kAbleDirtyPos; }
  void AfterMatrixReAlloc() override;
  void Apply() override { Step(); }
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  void DirtyPos() override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  void ChangeControlApply(u32 on, u32 fromControl) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  void AfterLoading() override { RegisterToSnPIfApplyable(); }
  void InitSnP() override;

  // ---- Script functions: the natives' library installs the registration
  // (DYN_InstallScript, through COB_InstallScript); without it nothing is
  // registered.
  void RegisterScript() override;
  static void (*mpfn_RegisterScript)();

  // ---- Loading (dyn_load.cpp).
  // Reads a ".dyn" record; null for a missing entry, a refused header or a
  // record cut short or naming more volumes than it holds (reported with
  // the key and the fault).
  static void* p_Callback_LoadDYN(LOA_tt_Ref* ref);
  // The record after the common header; null when refused.
  char* pc_LoadRecord(char* cursor, const char* end, u32 key);

  // ---- Broad phase.
  u32 RegisterToSnPIfApplyable();
  void UpdateSnPBox();
  // The union box of the volumes, relative to the owner's position.
  void ComputeBox(MTH_tt_Box* out) const;

  // ---- Volumes. An index outside the array does nothing (or answers -1).
  u32 u32_AddZDM(u8 type, u32 defaults);
  u32 b_ValidZDM(i32 index) const { return index >= 0 && static_cast<size_t>(index) < mo_ZDM.size() ? 1u : 0u; }
  void ZDMLocalPosSet(i32 index, const MTH_tt_Vector3* centre);
  void ZDMLocalPosGet(i32 index, MTH_tt_Vector3* out) const;
  void ZDMGlobalPosGet(i32 index, MTH_tt_Vector3* out) const;
  // Box: min = -size / 2 and max = +size / 2 (offsets from the centre).
  void ZDMSizeSet(i32 index, const MTH_tt_Vector3* size);
  f32 f32_ZDMSizeGet(i32 index) const;
  u32 b_ZDMTestCol(i32 index);
  u32 b_ZDMCheckAndSet(i32 index, const MTH_tt_Vector3* size, const MTH_tt_Vector3* centre);

  // ---- Reports.
  DYN_tt_Report* pt_AddReport(const DYN_tt_Report& report);
  // Marks report `index` chosen: it goes to the head of the selected list.
  // An index outside the array or a report already chosen changes nothing.
  // (Does not touch the report flags: the solver sets them.)
  void SelectReport(i32 index);
  // The n-th selected report (from 0, newest first) whose flags share a bit
  // with mask; null when there is no report array or there are fewer.
  DYN_tt_Report* pt_FindReport(u32 n, u32 mask);
  // Zeroes the outputs, then fills the vector (types 0, 1, 3, 4) or the
  // integer (200 to 207) from the found report.
  void ReportGet(u32 n, u32 mask, u32 type, MTH_tt_Vector3* vector, f32* real, i32* integer);
  // Selected reports carrying a bit of mask.
  i32 i32_SelectedCount(u32 mask) const;
  // Removes reports whose collision map is gone or dying; the selected list
  // keeps its order with renumbered links.
  void PurgeDeadReports();
  void ClearReports();

  // ---- Un-collide list.
  void UnColAdd(OBJ* object);
  u32 u32_UnColRemove(OBJ* object);
  u32 b_IsUnCol(const OBJ* object) const;

  // ---- The step and the response (dyn_motion.cpp).
  void Step();
  void ApplyContactResponse(const DYN_tt_Report* report);

  // ---- The solver (dyn_solver.cpp).
  DYN_tt_Report* pt_Collide(u32 first, u32 subStep, u32* unresolved, u32* testFlags);
  void CollideCandidates(u32 first, u32 subStep, u32* testFlags);
  void CollideCOB(COB* map, u32 carry, u32* testFlags);

  // ---- Fields.
  SnP_Reference* mpo_SnPRef = nullptr;
  std::vector<DYN_tt_Report> mo_Reports;  // empty: no report array
  i32 mi32_PassStart = 0;
  u32 mu32_ReportFlags = 0;    // bit 0 a wall, bit 1 a ground contact was chosen
  i32 mi32_SelectedTail = -1;  // oldest selected report
  i32 mi32_SelectedHead = -1;  // newest selected report; -1 when none
  i32 mi32_SelectedCount = 0;
  std::vector<DYN_tt_ZDM> mo_ZDM;
  std::vector<OBJ*> mo_UnCol;
  f32 mf32_MaxStep = 0.0f;
  f32 mf32_WallCosAngle = 0.5f;
  u32 mu32_Crossable = 0;
  // From here to mu32_GroundRotation: the motion state (Reinit and
  // duplication work on this range).
  f32 mf32_Mass = 1.0f;
  f32 mf32_MinSpeed = 0.0f;
  f32 mf32_MinTraction = 0.0f;
  f32 mf32_TimeToStop = 1.0f;
  f32 mf32_StopTimer = 0.0f;
  MTH_tt_Vector3 mst_Friction{};
  MTH_tt_Vector3 mst_Gravity{0.0f, 0.0f, -9.81f};
  MTH_tt_Vector3 mst_Traction{};
  MTH_tt_Vector3 mst_Speed{};
  u32 mu32_Flags = 0;
  u8 mu8_MaxRec = 5;
  u32 mu32_GroundRotation = 0;

  // The solver's work area (one map and one volume at a time).
  struct Work {
    MTH_tt_TrMatrix* pt_Cur = nullptr;
    MTH_tt_TrMatrix* pt_Old = nullptr;
    MTH_tt_Vector3 st_New{}, st_OldC{}, st_Mid{}, st_Sweep{}, st_Dir{};
    f32 f32_Len = 0.0f, f32_Radius = 0.0f, f32_TestRadius = 0.0f, f32_Bound = 0.0f;
    MTH_tt_Vector3 st_HalfExt{};
    COB* po_Map = nullptr;
    MTH_tt_TrMatrix st_InvCur{}, st_InvMap{}, st_Map{};
    MTH_tt_Sphere st_Sphere{};
    MTH_tt_FourVectors st_Box{};
    u32 au32_CacheId[4] = {};
    const COB_tt_GameMaterial_* apt_Cache[4] = {};
    u32 u32_CacheCount = 0;
  };

 private:
  friend struct DYN_Solver;
  void FreeState();
};
