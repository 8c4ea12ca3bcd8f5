// Collision maps: the ".coi" record, game-material libraries, the ray cast,
// shape tests and mesh walks; the dynamics settings; the navigation data a
// map carries (layers, triangle quadtree, zones, routing) with the
// program-wide navigation state.
//
// A test program may link a recording library in place of this one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/records/cob_game_material.h"
#include "engine/records/vid_raycast.h"
#include "engine/records/vid_stock.h"
#include "math/math_records.h"
#include "modifiers/collision/cob_nav_records.h"
#include "modifiers/collision/snp_broadphase.h"
#include "platform/sys/types.h"
#include "visual/k3d_geometric.h"
#include "world/mdf_modifier.h"

class OBJ;
struct COB_NavReader;

// The engine's game-material query filter, installed by the engine when it
// is constructed (null: no engine, every material passes): 1 when the
// material passes.
using COB_tdpfn_TestGameMaterial = u32 (*)(const COB_tt_GameMaterial_* material);
extern COB_tdpfn_TestGameMaterial COB_gpfn_TestGameMaterial;
// Installs the collision maps' hooks: clearing the engine's query filters
// resets the ray-cast type. Called by start-up.
void COB_InstallHooks();

// The record the mesh and capsule tests take: the ray-cast record itself.
using INT_tt_RayCast = ViD_tt_RayCast;

// Bits of a collision map's control word.
inline constexpr u32 COB_kControlRayCastOff = 0x10000;  // ray casts skip the map
inline constexpr u32 COB_kControlRayCastOn = 0x40000;   // ray casts even while apply is off
inline constexpr u32 COB_kControlFollow = 0x700000;     // resting objects follow translation, rotation, scale
inline constexpr u32 COB_kControlNoShapeQueries = 0x1000000;
// Objects standing on the map become its children (only from version 27
// control words).
inline constexpr u32 COB_kControlParentsRiders = 0x20000;

// Collision-map types.
inline constexpr u16 COB_kTypePlain = 0;
inline constexpr u16 COB_kTypeSector = 1;
inline constexpr u16 COB_kTypeNavigation = 2;

// The stored record's newest data version (newer records read as this one).
inline constexpr u16 COB_kRecordVersion = 27;

// The collision-map modifier: a static triangle mesh (read from a visual
// entry), two game-material libraries that turn the triangles' ids into
// surface records, and an optional upright capsule. While its owner can
// apply it sits in broad-phase space 0 with a box around mesh and capsule.
// Maps are shared through the data store: only the last reference's Destroy
// frees mesh, libraries and registration.
class COB : public MDF {
 public:
  static constexpr u16 kEngineType = 20;

  COB();
  ~COB() override;

  // ---- Class-wide state.

  // Only maps whose type equals this answer ray casts (0 at start; the
  // engine's query filters reset it).
  static u16 mu16_RayCastType;
  // The default game material: id 0xFFFFFFFF, factor A 1.0, all else 0.
  static const COB_tt_GameMaterial_ mt_DefaultGMAT;
  // Navigation's per-frame step: moves the path and dynamic-wall ticket
  // windows, clears the triangle-box test counter and rebuilds queued
  // silhouettes (NavNodeBufferApply).
  static void NavFrameUpdate();
  // Rebuilds the silhouettes of at most 4 queued navigation nodes (defined
  // by the navigation library, which installs it as the hook below; the
  // frame step calls the hook when one is installed).
  static void NavNodeBufferApply();
  static void (*mpfn_NavNodeBufferApply)();
  // Deletes the navigation path of that id. No path is made yet: the call is
  // only counted, with the last id asked for.
  static void NavPathDel(u16 pathId);
  static u32 mu32_NavPathDelCount;
  static u16 mu16_LastNavPathDel;

  // 1 when the pointer names a collision map that still exists (records kept
  // across frames hold modifiers that may have gone; this check reads
  // nothing through the pointer).
  static u32 b_IsLiveCOB(const void* modifier);

  // ---- Creation and loading.

  static COB* spo_GetNewCOBInstance(OBJ* owner, MDF* storage);
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // Reads a ".coi" record; null for a missing entry, a refused header, a
  // record cut short (reported with the key and the field).
  static void* p_Callback_LoadCOB(LOA_tt_Ref* ref);
  // Reads the record after the common header; null when it is cut short.
  char* pu32_LoadRecord(char* cursor, const char* end, u32 key);
  void AfterLoading() override;
  void NavAfterLoading();
  void ProcessGeom();

  // ---- Game-material libraries.

  // Reads a library entry (count, version, then count 156-byte records);
  // null when the count runs past the entry (reported) or the entry is
  // missing.
  static void* p_Callback_LoadGMATLib(LOA_tt_Ref* ref);
  // Reads one stored record at the cursor into the record kept (the name
  // and the last two words are read in mode 1 and not kept).
  static char* LoadGMAT(char* cursor, COB_tt_GameMaterial_* out);
  // Binary search by id; the default material when none matches. Never null.
  static const COB_tt_GameMaterial_* pt_SearchGameMaterial(const COB_tt_GameMaterialList_* library, u32 id);
  static u32 b_IsDefaultGameMaterial(const COB_tt_GameMaterial_* material) {
    return material == &mt_DefaultGMAT ? 1u : 0u;
  }
  // Drops one data-store reference; frees the library on the last one.
  static void DestroyGMATLib(COB_tt_GameMaterialList_* library);

  // ---- Type, broad phase, topology (navigation services).

  void SetCobType(u16 type, u32 unused);
  u32 RegisterToSnPIfApplyable();
  void ABBoxCoords();
  // The edge of triangle A whose neighbour is B: A's point indices of its
  // corners k, k+1, k+2; all -1 when B does not border A.
  void CommunEdgeIndexGet(u32 elementA, u32 triangleA, u32 elementB, u32 triangleB, i32* out1, i32* out2, i32* out3);
  // The edge (0 to 2) of A that leads to B; -1 when none.
  u32 NeighborNodeIndexGet(u32 elementA, u32 triangleA, u32 elementB, u32 triangleB);

  // ---- Navigation data (layers, quadtree, zones, routing).

  // Reads the navigation block that ends the record (data version above 3)
  // within [cursor, end): null, with the map left without navigation data,
  // when the block is cut short or names an index past its count (reported
  // with the key and the field).
  char* NavDataLoad(char* cursor, const char* end, u32 key);
  // The block's sub-loaders, in stored order: each reads at the cursor and
  // advances it; 0 when the block is refused.
  u32 Q3LoadFromBuffer(COB_NavReader* r);
  u32 NavLayerLoad(COB_NavReader* r, u16 index);
  static u32 ElemDataLoad(COB_NavReader* r, COB_tt_Layer* layer);
  static u32 NavWallLoad(COB_NavReader* r, COB_tt_Layer* layer);
  static u32 NavNodeLoad(COB_NavReader* r, COB_tt_Layer* layer);
  static u32 NavLinkLoad(COB_NavReader* r, COB_tt_Layer* layer);
  u32 NavZoneListLoad(COB_NavReader* r);
  u32 NavRoutingLoad(COB_NavReader* r);
  // Clears the navigation fields (the constructor's).
  void NavDataInit();
  // Resets the search parameters (both include filters -1); the pool is
  // initialised once for the program.
  static void NavMeshInit();
  static void NavPathDataInit();
  // An empty layer: all zero, the five free heads none.
  static void NavLayerInit(COB_tt_Layer* layer);
  // Frees this map's navigation data; zones and routing only when asked.
  void NavDataDestroy(u32 zones, u32 routing);
  // The zone of a triangle (its proximity record's zone slot indexes the
  // zone list): null without a zone list, or when the slot lies outside the
  // list or the triangle has no record. Without a zone the cost factor is
  // 1.0 and nothing is forbidden; with one, the current zone group's cost
  // and forbidden bit (COB::mu32_NavZoneGroupID, mu32_NavZoneForbiddenBit).
  const COB_tt_NavZone_* pt_NavTriangleZone(u32 element, u32 triangle) const;
  f32 f32_NavZoneCost(u32 element, u32 triangle) const;
  u32 b_NavZoneForbidden(u32 element, u32 triangle) const;
  // Index spaces: an index below the static count addresses the static
  // table, any other the dynamic table (no range check).
  static COB_tt_NavNode_* NavNodeGet(COB_tt_Layer* layer, u16 index) {
    return index < layer->u16_StaticNodeNb ? &layer->pst_StaticNodes[index]
                                           : &layer->pst_DynNodes[index - layer->u16_StaticNodeNb];
  }
  static COB_tt_NavLink_* NavLinkGet(COB_tt_Layer* layer, u16 index) {
    return index < layer->u16_StaticLinkNb ? &layer->pst_StaticLinks[index]
                                           : &layer->pst_DynLinks[index - layer->u16_StaticLinkNb];
  }
  static COB_tt_NavWall_* NavWallGet(COB_tt_Layer* layer, u16 index) {
    return index < layer->u16_StaticWallNb ? &layer->pst_StaticWalls[index]
                                           : &layer->pst_DynWalls[index - layer->u16_StaticWallNb].st_Wall;
  }

  // ---- Triangle quadtree (boxes list the nodes whose silhouettes overlap
  // them) and the triangle tests navigation shares.

  // Builds the tree over the mesh; with flag 0 an existing tree is kept.
  void Q3Build(u32 flag);
  void Q3Free();
  static void Q3NavNodeAdd(COB_tt_Q3_* tree, COB_tt_Layer* layer, u16 node);
  static void Q3NavNodeDel(COB_tt_Q3_* tree, COB_tt_Layer* layer, u16 node);
  // Enters {layer id, node} in the leaves of the sibling chain (and below)
  // that a fan triangle of the node overlaps in x-y.
  static void Q3BoxInsertNavNodeTriangle(COB_tt_Q3_* tree, COB_tt_Q3node_* chain, u16 layer, u16 node,
                                         const COB_tt_Q3NodeFans_& fans);
  static COB_tt_Q3box_* NavRecursiveQ3BoxGet(COB_tt_Q3_* tree, COB_tt_Q3node_* node, const MTH_tt_Vector3* point);
  static u32 u32_Q3GetNumberOfFacesInBox(const COB_tt_Q3box_* box);
  void pt_Q3GetTriangle(u32 element, u32 triangle, const MTH_tt_Vector3** a, const MTH_tt_Vector3** b,
                        const MTH_tt_Vector3** c) const;
  static u32 b_Q3TriangleTB(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c,
                            const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
  static u32 b_2DQ3TriangleTB(const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, const MTH_tt_Vector3* c,
                              const MTH_tt_Vector3* min, const MTH_tt_Vector3* max);
  static u32 NavPosInTriangle(const COB_tt_Vector3* p, const COB_tt_Vector3* a, const COB_tt_Vector3* b,
                              const COB_tt_Vector3* c);
  // Walkable: a triangle with slope data whose normal z reaches the slope
  // limit and whose ground material is below 256 and not forbidden (the
  // search parameters' limit and mask, or the layer's).
  u32 NavTriangleIsValid(u32 element, u32 triangle);
  u32 NavTriangleIsValid(u32 element, u32 triangle, const MTH_tt_Vector3*) {
    return NavTriangleIsValid(element, triangle);
  }
  u32 NavTriangleIsValid(const COB_tt_Layer* layer, u32 element, u32 triangle, const MTH_tt_Vector3*);
  // The triangle under a position: a ray straight down over the distance.
  u32 NavTriGet(const MTH_tt_Vector3* position, f32 distance, u32* element, u32* triangle);
  u32 NavTriGet(const COB_tt_Vector3* position, f32 distance, u32* element, u32* triangle);
  // The same from a cached triangle id (in/out): a walk over the mesh from
  // it, else the ray; 1 in both cases (a failure leaves the id -1).
  u32 NavTriGet(const MTH_tt_Vector3* position, f32 distance, u32* cachedId, MTH_tt_Vector3* out);
  u32 NavTriGet(const COB_tt_Vector3* position, f32 distance, u32* cachedId, COB_tt_Vector3* out);
  // One step of a walk: from the triangle to the neighbour through which
  // the segment from -> to leaves it.
  void NavNextTriGet(u32* element, u32* triangle, f32 limit, const MTH_tt_Vector3* from, const MTH_tt_Vector3* to,
                     f32* fraction, MTH_tt_Vector3* point);
  void NavNextTriGet(u32* element, u32* triangle, f32 limit, const COB_tt_Vector3* from, const COB_tt_Vector3* to,
                     f32* fraction, COB_tt_Vector3* point);

  // ---- Triangle parameters.

  void SetTriParam(u32 triangleId, const ViD_tt_Stock_* value);
  u32 GetTriParam(u32 triangleId, ViD_tt_Stock_* out) const;

  // ---- Lifecycle.

  void DirtyPos() override;
  void InitSnP() override;
  void AfterMatrixReAlloc() override;
  void ChangeControlApply(u32 enable, u32 fromSectors) override;
  // The frame's step: every dynamic wall follows its object (installed by
  // the navigation library).
  void Apply() override {
    if (mpfn_NavDynWallUpdate != nullptr) mpfn_NavDynWallUpdate(this);
  }
  void CleanGeometricData() override;
  void CleanIfOld() override;
  void Reinit() override;
  void Destroy(u32 free, u32 detachOnly) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 u32_GetAbleFlags() override { return 0x50; }
  void DestroyShape();
  void DestroyReferences();

  // ---- Queries.

  // The ray cast (unit direction, the record prepared by ViD::InitRayCast).
  virtual u32 b_RayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, ViD_tt_RayCast* record);
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record) override;
  // The capsule alone: its hit replaces what the record holds.
  u32 b_COBCapsuleRayCast(const MTH_tt_Vector3* origin, const MTH_tt_Vector3* direction, INT_tt_RayCast* record);
  u32 b_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c,
                                 MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius, MTH_tt_TrMatrix* matrix) override;
  u32 b_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max, MTH_tt_TrMatrix* matrix) override;
  u32 bComputeBV(MTH_tt_Vector3* localMin, MTH_tt_Vector3* localMax, MTH_tt_Vector3* worldMin,
                 MTH_tt_Vector3* worldMax) override;

  // ---- Script functions: the natives' library installs the registration
  // (COB_InstallScriptRegistration); without it nothing is registered.
  void RegisterScript() override;
  static void (*mpfn_RegisterScript)();

  // ---- Navigation operations (defined by the navigation library; positions
  // in the map's frame, in metres unless a COB_tt_Vector3). Each answers
  // "not available" (NAV_b_TakeNotAvailable) until navigation data exist.
  static COB_tt_NavSearchParam_ mt_NavSearchParam;
  static COB_tt_NavPathData_ mt_NavPathData;
  static u32 mb_NavPathData_Initialized;
  // The silhouette rebuild queue: a ring of capacity fifo_size.
  static std::unique_ptr<COB_tt_NavBufferedNode_[]> mpt_NavBufferedNode;
  static u32 mu32_NavBufferedNode_fifo_size;
  static u32 mu32_NavBufferedNode_nb;
  static u32 mu32_NavBufferedNode_start_index;
  static u32 mu32_NavBufferedNode_end_index;
  // Scratch shared by every map: seen nodes, the inserted node's position
  // and silhouette points (metres), the boxes the last insertion touched.
  static std::vector<u16> mau16_Seen_Node;
  static std::vector<MTH_tt_Vector3> mat_NavNode_Silhouette_Pos;
  static std::vector<COB_tt_Q3box_*> mapt_Touched_Box;
  static u16 mu16_Touched_Box_Nb;
  // The quadtree build's smallest split size (x and y, metres).
  static f32 mf32_Q3MinSizeXY;
  // Triangle-box tests made this frame.
  static u16 mu16_TriangleBoxTest_Nb;
  static u32 mu32_NavZoneGroupID;
  static u32 mu32_NavZoneForbiddenBit;
  static u32 mu32_FollowGroundRayCastFlag;
  // The end point and the map of the last wall ray cast.
  static COB_tt_Vector3 mt_Ray_End_Pos;
  static COB* mpo_Ray_Cob;
  static void NavPonderationSet(const f32* groundWeights, const f32* furtherWeights);
  void NavComputePosTri2(u32 element, u32 triangle, const MTH_tt_Vector3* position, MTH_tt_Vector3* out);
  // The script functions' form (world-position lookup of the natives).
  u32 NavTriGet(const MTH_tt_Vector3* position, f32 height, i32* triangle, MTH_tt_Vector3* out);
  u32 NavEdgeUncrossableBitGet(u32 elementA, u32 triangleA, u32 elementB, u32 triangleB, u32 edge, u32 mask);
  u32 NavRoutingDataCompute(u32 mode);
  u32 NavRoutingNextNodeGet(i32 from, i32 to, i32* next);
  u32 u32_NavShortWay(i32* out, u32 max, i32 start, const MTH_tt_Vector3* startPos, i32 end,
                      const MTH_tt_Vector3* endPos);
  u32 u32_NavShortWayToValidPos(i32* out, u32 max, i32 triangle, const MTH_tt_Vector3* position);
  u32 u32_NavHidePosGet(i32* out, u32 max, i32 triangle, const MTH_tt_Vector3* point, u32 n,
                        const MTH_tt_Vector3* positions, const void* signal);
  u32 NavSpawnPosGet(u32 mode, const MTH_tt_Vector3* position, const void* signal);
  u32 FollowGroundRayCast(const MTH_tt_Vector3* from, i32* triangle, const MTH_tt_Vector3* to, i32* out);
  u32 NavLayerBuild(f32 agentRadius, u16 layer);
  u32 NavLayerCount();
  COB_tt_NavNode_* NavNodeGet(u32 layer, u32 node);
  u32 NavNodeCount(u32 layer);
  u32 NavNodeExternalAdd(u32 layer, const MTH_tt_Vector3* position, f32 radius, MDF* owner);
  void NavNodeNormalsGet(u32 layer, u32 node, MTH_tt_Vector3* first, MTH_tt_Vector3* second);
  u32 NavExternalNodeRealNodeGet(u32 layer, u32 node);
  u32 NavLinkExternalAdd(u32 layer, u32 nodeA, u32 nodeB, u32 flags, f32 cost, MDF* owner);
  u32 NavBuildReachableNodeList(u32 layer, u32 mode, const MTH_tt_Vector3* position, u32 max, i32* out);
  // The script ray cast against walls; `triangle` is the start triangle
  // (in/out: -1 to search, the found one written back).
  u32 NavWallRayCast3(u32 layer, const MTH_tt_Vector3* from, i32* triangle, const MTH_tt_Vector3* to, u32 flags);
  COB_tt_NavDynWall_* NavDynWallGet(u32 layer, u32 wall);
  u32 NavDynWallAdd(u32 layer, OBJ* object, const MTH_tt_Vector3* a, const MTH_tt_Vector3* b, f32 size, u32 flags,
                    u32 bits, MDF* owner);
  void NavDynWallDel(u32 layer, u32 wall);
  void NavDynWallBitSet(u32 layer, u32 wall, u32 set, u32 clear);
  void NavDynWallFlagSet(u32 layer, u32 wall, u32 set, u32 clear);
  COB_tt_NavZone_* NavZones(u32* count);
  // Paths: slots of the global pool; null for a slot that holds none.
  static COB_tt_NavPath_* NavPathGet(u32 path);
  void NavPathCompute(i32* path, u32 layer, u16 mode, const COB_tt_Vector3* start, const COB_tt_Vector3* end, f32 value,
                      MDF* owner, u32 spare);
  void NavPathHideCompute(i32* path, u32 layer, u16 mode, const COB_tt_Vector3* point, f32 value, u32 n,
                          const MTH_tt_Vector3* positions, const void* signal, MDF* owner);
  static u32 NavPathNodeGet(u32 path, i32* out);
  static u32 NavPathDynWallIDGet(u32 path, u32 max, i32* out);
  static u32 NavPathNextGmatChangePosGet(u32 path, u32 mode, f32 distance, i32* a, i32* b, i32* c, f32* d,
                                         MTH_tt_Vector3* position);
  static void NavPathNextNodeSkip(u32 path);
  static u32 NavPathLinkMdfGet(u32 path, u32 max, i32* out, u32* modifiers);

  // ---- Navigation walls, nodes and silhouettes (defined by the navigation
  // library; the layer is one of this map's, indices are checked by the
  // callers that take them from outside).

  // Appends a zeroed static wall (material -1), growing the array by `step`;
  // 0xFFFF when the table cannot grow.
  static u16 NavWallAdd(COB_tt_Layer* layer, u32 step);
  // Takes a wall out of use (static: only the last one); every static wall.
  void NavWallDel(COB_tt_Layer* layer, u16 wall);
  void NavWallDel(COB_tt_Layer* layer);
  // Segment i, i + 1, i - 1 (modulo the vertex count): end minus start (cm).
  static void NavWallSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out);
  static void NavWallNextSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out);
  static void NavWallPreviousSegmentGet(const COB_tt_NavWall_* wall, u16 segment, COB_tt_Vector3* out);
  // Unit normals in the ground plane, (-dy, dx, 0) x 0.01 / length.
  static void NavWallNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out);
  static void NavWallNextNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out);
  static void NavWallPreviousNormalGet(const COB_tt_NavWall_* wall, u16 segment, MTH_tt_Vector3* out);
  // Marks a segment as tested by the current ray: null when it already was.
  static COB_tt_NavWall_* NavWallBitCheck(COB_tt_Layer* layer, u16 wall, u16 segment);
  static void NavWallBitReset(COB_tt_Layer* layer);
  // The exact test of the query segment against one wall segment (flags
  // 0x1 one-sided, 0x20 corner rules, 0x40 no hit at the end, 0x80 corner
  // nodes); the long form treats the query as a ray from `from` (0x100
  // limits it to the segment) and gives where.
  static u32 NavWallIntersection(const COB_tt_NavWall_* wall, u16 segment, const COB_tt_Vector3* from,
                                 const COB_tt_Vector3* to, u32 flags);
  static u32 NavWallIntersection(const COB_tt_NavWall_* wall, u16 segment, const COB_tt_Vector3* from,
                                 const COB_tt_Vector3* to, u32 flags, f32* wallParam, f32* queryParam,
                                 COB_tt_Vector3* point);
  // The straight-line test: 1 when blocked.
  u32 NavWallRayCast(COB_tt_Layer* layer, const COB_tt_Vector3* from, u32 fromTriangle, u16 fromWall, u16 fromCorner,
                     const COB_tt_Vector3* to, u32 toTriangle, u16 toWall, u16 toCorner, u16 skipWall, u16 onlyWall,
                     u32 flags);
  // The nearest wall hit on a ray from a node (target none: along its wall
  // or along x): 1 on a hit entering the wall.
  u32 NavWallRayCast2(COB_tt_Layer* layer, u16 node, u16 target, u32 flags);
  // The script ray cast, world positions.
  u32 NavWallRayCast3(COB_tt_Layer* layer, const MTH_tt_Vector3* from, i32* triangle, const MTH_tt_Vector3* to,
                      u32 flags);
  // Per-triangle lists and cutters.
  static u32 TriangleWallAdd(COB_tt_Layer* layer, u32 element, u32 triangle, u16 wall, u16 segment);
  static void TriangleWallDel(COB_tt_Layer* layer, u32 element, u32 triangle, u16 wall);
  static u32 TriangleNavLinkAdd(COB_tt_Layer* layer, u32 element, u32 triangle, u16 link);
  static void TriangleNavLinkDel(COB_tt_Layer* layer, u32 element, u32 triangle, u16 link);
  static u32 NavCutterAdd(COB_tt_Layer* layer, u16 wall, u16 link);
  static void NavCutterDel(COB_tt_Layer* layer, u16 wall, u16 link);
  // Nodes: a dynamic node (0xFFFF when the table cannot grow), deletions.
  u16 NavNodeAdd(COB_tt_Layer* layer, COB_tt_Vector3* position, u32 element, u32 triangle, u16 wall, u16 corner,
                 u32 flags, MDF* owner, u16 extraSeen);
  void NavNodeDel(COB_tt_Layer* layer, u16 node);
  void NavNodeStaticDel(COB_tt_Layer* layer);
  void NavNodeDynDel(COB_tt_Layer* layer);
  // External nodes: the slot (0xFFFF when the table cannot grow).
  u16 NavNodeExternalAdd(COB_tt_Layer* layer, const MTH_tt_Vector3* worldPosition, f32 probe, MDF* owner);
  void NavNodeExternalUpdate(COB_tt_Layer* layer, u16 slot);
  void NavNodeExternalUpdate(COB_tt_Layer* layer);
  void NavNodeExternalInvalidate(COB_tt_Layer* layer);
  void NavNodeExternalDel(COB_tt_Layer* layer);
  // The silhouette rebuild queue.
  void NavNodeBufferAdd(COB_tt_Layer* layer, u16 node);
  void NavNodeBufferDel(COB_tt_Layer* layer, u16 node);
  void NavNodeBuildSilhouette(COB_tt_Layer* layer, u16 node);
  // Corner zone of a wall node holding a position (0 none, 1 silhouette 0,
  // 2 silhouette 1); a position inside silhouette s.
  static u32 NavNodeInSilhouetteZone(COB_tt_Layer* layer, u16 node, const COB_tt_Vector3* position);
  static u32 NavNodeInSilhouetteZone(COB_tt_Layer* layer, u16 node, const COB_tt_Vector3* position, u16 silhouette);
  static void NavNodeSilhouettePosGet(COB_tt_Layer* layer, u16 node, u16 point, u16 silhouette, MTH_tt_Vector3* out);
  static void NavNodeSilhouettePosGet(COB_tt_Layer* layer, u16 node, u16 point, u16 silhouette, COB_tt_Vector3* out);
  static void NavNodeNormalsGet(COB_tt_Layer* layer, u16 node, MTH_tt_Vector3* before, MTH_tt_Vector3* after);
  void NavBuildSeenNodeList(COB_tt_Layer* layer, const COB_tt_NavNode_* node, const COB_tt_Vector3* position);
  u32 NavBuildReachableNodeList(COB_tt_Layer* layer, u32 triangleId, MTH_tt_Vector3 position, u32 max, u32* out);
  // Builds wall `wall` as the outline (metres) grown by the convex shape
  // (centimetres): 1, or 0 when a closed wall is left with fewer than 3
  // vertices (then deleted).
  u32 NavMinkowski_Sum(COB_tt_Layer* layer, u16 wall, u16 shapeNb, const COB_tt_Vector3* shape, u16 outlineNb,
                       const MTH_tt_Vector3* outline, const u16* indices, const u32* triangles);
  u32 NavEdgeConvex(u32 element, u32 triangle, u32 a, u32 corner, u32 b);
  u32 NavBuildWallInfo(COB_tt_Layer* layer, u16 wall, f32 probe, MDF* owner);

  // ---- Links, visibility graph and layer building (defined by the
  // navigation library).

  // A static or dynamic link from the last free wall ray cast between the
  // two nodes (a dynamic one with flag 0x4 is special: it takes the filter
  // bits, length and owner and crosses nothing); 0xFFFF when the table
  // cannot grow.
  u16 NavLinkStaticAdd(COB_tt_Layer* layer, u16 node0, u16 node1, u32 flags, u32 filterBits, f32 length,
                       MDF* owner);
  u16 NavLinkAdd(COB_tt_Layer* layer, u16 node0, u16 node1, u32 flags, u32 filterBits, f32 length, MDF* owner);
  // Deletes a dynamic link (static ones go only with the layer).
  void NavLinkDel(COB_tt_Layer* layer, u16 link);
  static void NavLinkStaticDel(COB_tt_Layer* layer);
  void NavLinkDynDel(COB_tt_Layer* layer);
  // Whether the agent of the search parameters may use the link (direction
  // 0x1: special links only, 0x40: from node 1 to node 0).
  u32 NavLinkCrossable(COB_tt_Layer* layer, u16 link, u32 direction);
  // 1 when every active wall the last ray cast reported cuts the link.
  static u32 NavLinkCutSameWall(COB_tt_Layer* layer, u16 link);
  f32 NavLinkCostGet(COB_tt_Layer* layer, const COB_tt_NavLink_* link, u32 direction);
  u32 NavWallCrossable(COB_tt_Layer* layer, u16 link, u16 wall, u32 direction, u32 include, u32 exclude);
  // External links: the record (0xFFFF when refused).
  u16 NavLinkExternalAdd(COB_tt_Layer* layer, u16 nodeA, u16 nodeB, u32 filterBits, f32 length, MDF* owner);
  void NavLinkExternalUpdate(COB_tt_Layer* layer, u16 record);
  void NavLinkExternalUpdate(COB_tt_Layer* layer);
  static void NavLinkExternalInvalidate(COB_tt_Layer* layer);
  static void NavLinkExternalDel(COB_tt_Layer* layer);
  // 1 when the link's straight segment crosses a segment of the wall.
  static u32 NavWallCutLink(COB_tt_Layer* layer, const COB_tt_NavWall_* wall, u16 link);
  void NavBuildVisibilityGraph(COB_tt_Layer* layer);
  void NavUpdateVisibilityGraph(COB_tt_Layer* layer, u16 slot);
  // Boundary edges of the ground valid for the search parameters (with a
  // layer: only towards ground valid for the layer), as pairs of entries
  // (mesh vertex, triangle id); chained into polygons (start entries, then
  // one past the last polygon's end).
  void NavEdgeListBuild(const COB_tt_Layer* layer, std::vector<u16>* vertices, std::vector<u32>* triangles);
  static void NavPolyBuild(std::vector<u16>* vertices, std::vector<u32>* triangles, std::vector<u32>* polygons,
                           u32 pass);
  // NavLayerBuild (above) builds a layer for an agent radius (layer 0xFFFF:
  // a new one, or the number of an existing layer that matches) or
  // rebuilds layer `layer` in place: the layer's number, or 0xFFFFFFFF.
  void NavLayerDestroy(u16 layer, u32 freeRecord);
  void NavLayerRecomputeAll();
  // Drops the dynamic navigation data (flag 0: invalidates the dynamic
  // walls, external nodes and links, which come back later).
  void NavDynDataDel(u32 flag);
  static void (*mpfn_NavDynDataDel)(COB* map, u32 flag);
  // The search parameters from a layer (unit: every allowed weight 1).
  static void NavPonderationSet(const COB_tt_Layer* layer, u32 unit);
  // Dynamic walls: the slot (0xFFFF when refused: past 1024 walls, or the
  // table cannot grow).
  u16 NavDynWallAdd(COB_tt_Layer* layer, OBJ* object, const MTH_tt_Vector3* boxMin, const MTH_tt_Vector3* boxMax,
                    f32 probe, u32 filterBits, u32 flags, MDF* owner);
  void NavDynWallDel(COB_tt_Layer* layer, u16 slot);
  void NavDynWallDel(COB_tt_Layer* layer);
  void NavDynWallInvalidate(COB_tt_Layer* layer);
  // Follows the object: takes a moved wall down, rebuilds it within the
  // rebuild window; one slot, a layer's slots, every layer's.
  void NavDynWallUpdate(COB_tt_Layer* layer, u16 slot);
  void NavDynWallUpdate(u16 layer);
  void NavDynWallUpdate();
  static void (*mpfn_NavDynWallUpdate)(COB* map);
  void NavDynWallFlagSet(COB_tt_Layer* layer, u16 slot, u32 set, u32 clear);
  static void NavDynWallBitSet(COB_tt_Layer* layer, u16 slot, u32 set, u32 clear);
  void NavDynWallPathCheck(COB_tt_Layer* layer, u16 slot);
  // Notices to the path requests (recorded until the path pool exists).
  void NavPathWallDel(u16 layer, u16 wall);
  void NavPathLinkDel(u16 layer, u16 link);
  void NavPathWallUpdate(u16 layer);

  // The results of the last wall ray cast (program-wide, read right after
  // the cast).
  static std::vector<u16> mau16_Ray_Touched_Wall_ID;
  static std::vector<u16> mau16_Ray_Wall_ID;
  static std::vector<u32> mau32_Ray_Tri;
  static std::vector<MTH_tt_Vector3> mat_Ray_Edge_Pos;
  static f32 mf32_Ray_Wall_ID_Coef;
  static u16 mu16_Ray_Wall_Vertex_ID;
  static u32 mb_NavWall_Exiting;

  // ---- Fields.

  SnP_Reference* mpo_SnPRef = nullptr;
  K3D_geometric* mpo_Mesh = nullptr;
  COB_tt_GameMaterialList_* mapst_GMatLib[2] = {nullptr, nullptr};
  u16 mu16_CobType = 0;
  u16 mu16_SecondType = 0;
  u32 mau32_CapsuleGMat[2] = {0, 0};
  f32 mf32_CapsuleRadius = 0.0f;
  f32 mf32_CapsuleHeight = 0.0f;
  MTH_tt_Vector3 mst_CapsuleCentre{};
  u32 mu32_CapsulePresent = 0;
  // Navigation.
  std::unique_ptr<COB_tt_NavRouting_> mpst_NavRouting;
  u32 mu32_NavValue = 0xFFFFFFFF;  // the stored navigation word (nothing reads it)
  u16 mu16_NavLayerNb = 0;
  std::unique_ptr<std::unique_ptr<COB_tt_Layer>[]> mappst_NavLayers;
  std::unique_ptr<COB_tt_Q3_> mpst_Q3;
  std::unique_ptr<COB_tt_NavZoneList_> mpst_NavZones;
  std::map<u32, ViD_tt_Stock_> mo_TriParams;

 private:
  // Did this map fill its owner world's sector-map pointer.
  void ClearWorldReference();
};

// The per-triangle bit mask of the contact queries (each triangle tested
// once per query): one bit per triangle, owned by the collision module and
// grown to the triangle count asked for, so a mesh larger than any before
// never writes past it.
class COB_TriangleMask {
 public:
  // Clears the first `count` bits, growing the mask when needed.
  // (Every bit from the count on is kept clear.)
  void Reset(u32 count) {
    const size_t words = (static_cast<size_t>(count) + 63) / 64;
    const size_t used = (static_cast<size_t>(mu32_Count) + 63) / 64;
    if (mo_Words.size() < words) mo_Words.resize(words, 0);
    std::fill(mo_Words.begin(), mo_Words.begin() + static_cast<std::ptrdiff_t>(std::max(words, used)), 0);
    mu32_Count = count;
  }
  // 1 when the bit was already set; sets it. Bits past the count are set
  // after growing the mask.
  u32 b_TestAndSet(u32 index) {
    if (index >= mu32_Count) {
      if (mo_Words.size() * 64 <= index) mo_Words.resize(static_cast<size_t>(index) / 64 + 1, 0);
      mu32_Count = index + 1;
    }
    u64& word = mo_Words[index / 64];
    const u64 bit = u64{1} << (index % 64);
    const u32 was = (word & bit) != 0 ? 1u : 0u;
    word |= bit;
    return was;
  }
  u32 u32_GetCount() const { return mu32_Count; }

 private:
  std::vector<u64> mo_Words;
  u32 mu32_Count = 0;
};
// The module's mask, shared by the contact queries on the main thread.
COB_TriangleMask& COB_gro_TriangleMask();

// The walk entry of the script functions: from the last script ray cast
// (source 0), the previous walk (4), or a contact report of the object's
// dynamics (1 ground, 2 wall; the I5-th newest chosen, -1 the newest).
// Directions A and B are normalised, the out point zeroed then set to the
// start point.
u32 COB_u32_MeshReaperCast(OBJ* object, MTH_tt_Vector3* out, MTH_tt_Vector3* dirA, MTH_tt_Vector3* dirB, u32 source);
// Slides the start point over the mesh from the triangle along a direction
// kept on the surface, under VID_gst_MeshReaperParams; writes
// VID_gst_MeshReaperResult. 1 success, 0 failure.
u32 COB_u32_MeshWalk(OBJ* owner, MTH_tt_Vector3* start, const MTH_tt_Vector3* dirA, const MTH_tt_Vector3* dirB,
                     K3D_geometric* mesh, u32 element, u32 triangle);

// The dynamics module's rotation-update setting (DYN_RotUpdate; 1 until
// configured).
void DYN_SetRotUpdate(u32 value);
u32 DYN_u32_GetRotUpdate();

// Broad-phase space 0 for the collision maps and the dynamics: registers the
// modifier (positions at its owner's current and previous translations) and
// stores the reference (0 when there is no owner or slot); takes a reference
// out (free = 0: marked for recycling) and clears it; 1 when the owner can
// apply this frame.
u32 COB_u32_RegisterInSpace0(MDF* modifier, SnP_Reference** ref);
void COB_RemoveFromSpace0(SnP_Reference** ref, u32 free);
u32 COB_b_OwnerCanApply(OBJ* owner);
