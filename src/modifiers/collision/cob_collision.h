// Collision maps, the sweep-and-prune broad phase, the dynamics settings and
// the navigation stamps that path searches hand out: only what the engine
// core needs of them today. The collision, dynamics and navigation
// subsystems give them their maps, queries, spaces and paths.
//
// A test program may link a recording library in place of this one.
#pragma once

#include "base/memory/memory_arena.h"
#include "engine/records/cob_game_material.h"
#include "engine/records/vid_raycast.h"
#include "modifiers/collision/snp_broadphase.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_geometric.h"
#include "world/mdf_modifier.h"

class OBJ;

// A window of navigation stamps: path searches raise `end` by one for each
// stamp they hand out; each frame moves `start` forward by at most `step`.
struct COB_tt_NavStampWindow {
  u32 u32_Start;
  u32 u32_End;
  u32 u32_Step;
};


// A collision map's game materials, indexed by its mesh elements' material
// ids (the entries are not owned).
struct COB_tt_GameMaterialList {
  COB_tt_GameMaterial_* pst_Materials;
  u32 u32_Count;
};

// The engine's game-material query filter, installed by the engine when it
// is constructed (null: no engine, every material passes): 1 when the
// material passes.
using COB_tdpfn_TestGameMaterial = u32 (*)(const COB_tt_GameMaterial_* material);
extern COB_tdpfn_TestGameMaterial COB_gpfn_TestGameMaterial;
// Installs the collision maps' hooks: clearing the engine's query filters
// resets the ray-cast type. Called by start-up.
void COB_InstallHooks();

// The two ray-cast sensitivity bits of a collision map's control word (the
// script function that sets them keeps at most one).
inline constexpr u32 COB_kControlRayCastOff = 0x10000;
inline constexpr u32 COB_kControlRayCastOn = 0x40000;

// The collision-map modifier: applied and told when its object moves. Until
// the collision subsystem loads maps, a map's geometry is a mesh made in code
// (K3D_geometric), and it answers ray casts, collision queries and its box
// from that mesh.
class COB : public MDF_StandIn<20, 0x50> {
 public:
  // A collision map answers ray casts only when its own ray-cast type equals
  // this one; the engine's query filters reset it to 0.
  static u16 mu16_RayCastType;

  // Navigation: the two stamp windows and the per-frame counter the frame
  // resets.
  static COB_tt_NavStampWindow mast_NavStampWindows[2];
  static u16 mu16_NavFrameCounter;
  // Per frame, rebuilds the silhouettes of at most 4 queued navigation nodes
  // (none are queued yet).
  static void NavNodeBufferApply();
  // Deletes the navigation path of that id (a script task's path goes when
  // the task is destroyed). Until the navigation subsystem makes paths there
  // is none to delete: the call is only counted, with the last id asked for.
  static void NavPathDel(u16 pathId);
  static u32 mu32_NavPathDelCount;
  static u16 mu16_LastNavPathDel;

  // The collision map's ray cast (unit direction, the record prepared by
  // ViD::InitRayCast). It answers only when its owner object (if any) is
  // apply-enabled (control 0x400), its own control word has 0x2 or 0x40000
  // and not 0x10000, its own ray-cast type equals mu16_RayCastType and it
  // has a mesh. During the cast the record's material context points at the
  // map's game-material list, and each triangle whose element has a game
  // material is skipped when the engine's game-material filter rejects it; a
  // hit nearer than the record's length is written into the record by the
  // mesh's cast, then the hit modifier becomes the map, the shape -1, the
  // material id the hit element's, and the material context the game
  // material of that id (null when the list has none). 1 on a hit.
  virtual u32 b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record);
  // The modifier slot: the cast above.
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) override;

  // Collision queries against the mesh's box placed by the matrix (the
  // box of its eight corners): the triangle's box, the sphere or the box
  // meets it (bounds inclusive). 0 without a mesh.
  u32 b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c,
                                 MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) override;
  // The mesh's box in mesh space and placed by the owner's global matrix
  // (the box of its eight corners); 0 without a mesh.
  u32 bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                 MTH_tt_Vector3* worldMax) override;

  u16 mu16_OwnRayCastType = 0;
  K3D_geometric* mpo_Mesh = nullptr;  // not owned
  COB_tt_GameMaterialList mst_GameMaterials{nullptr, 0};
};

// The mesh-reaper query of the scripts (the walk of a collision mesh from a
// point): dir1 and dir2 are normalised and the out vector zeroed. Kinds 0
// and 4 start from the hit of the scripts' ray cast (0) or from the last
// mesh-reaper result (4): without a hit modifier they give 0; else the hit
// position goes to the out vector and a float parameter 0 of -1 reads as
// 0.5, and a collision map with a mesh is walked from the hit element and
// triangle. Kinds 1 and 2 start from a contact report of the object's
// dynamics modifier. Every other kind gives 0. The walk reads
// VID_gst_MeshReaperParams and writes VID_gst_MeshReaperResult; non-zero
// when it found a point.
//
// Until the collision subsystem gives maps their walk and dynamics their
// contact reports, no walk finds a point: the query does the steps above
// and answers 0, leaving the result record as it was.
u32 COB_u32_MeshReaperCast(OBJ* object, MTH_tt_Vector3* out, MTH_tt_Vector3* dir1, MTH_tt_Vector3* dir2, u32 kind);

// The dynamics module's rotation-update setting (DYN_RotUpdate; 1 until
// configured).
void DYN_SetRotUpdate(u32 value);
u32 DYN_u32_GetRotUpdate();
