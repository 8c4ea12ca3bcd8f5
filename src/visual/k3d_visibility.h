// The renderer's visibility manager: the scenes (one current), the
// visibility flags and their stack, the visibility stack the traversal
// carves its regions from, and the frame's computation: the camera frustum
// and region, the start sectors, the walk through open portals clipping the
// region to each portal, and the object pass over the visible sub-sectors.
//
// Besides the sectorised scene it keeps the engine's viewpoint modes
// (PushMode), the special camera and its lock. Instances registered directly
// (RegisterInstance) live in the universe sector of scene 0.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_sphere.h"
#include "math/math_records.h"
#include "platform/sys/types.h"
#include "visual/k3d_sector.h"

class K3D_GraphicInstance;
class K3D_RenderListPool;
class K3D_RenderList_BackToFront;
class K3D_Scene;
class K3D_Sector;
class K3D_Sub_Sector;
class K3D_Portal;
struct K3D_tt_PortalDesc;
struct K3D_tt_Occluders;
class K3D_FastOccluder;

inline constexpr u32 K3D_kVisibilityModeDepth = 8;
// Mode flags: bit 3 set for a perspective view.
inline constexpr u32 K3D_kVisiFlagPerspective = 0x8;

// Visibility flag bits (u_GetVisibilityFlags).
inline constexpr u32 K3D_kVisiUseSecto = 0x1;
inline constexpr u32 K3D_kVisiSpecialCamForSecto = 0x2;
inline constexpr u32 K3D_kVisiSpecialCamForObjects = 0x4;
inline constexpr u32 K3D_kVisiObjFarPlane = 0x8;
inline constexpr u32 K3D_kVisiNested = 0x10;
inline constexpr u32 K3D_kVisiNoObjectCulling = 0x20;
inline constexpr u32 K3D_kVisiFlagStackDepth = 5;
inline constexpr u32 K3D_kMaxStartSectors = 10;
inline constexpr u32 K3D_kNoVisibleSub = 0xFFFFFFFFu;
// Records added to an empty link or placement pool at once.
inline constexpr u16 K3D_kLinkPoolRefill = 256;

struct K3D_Frustum {
  MTH_tt_Plane ast_Planes[6];  // left, right, top, bottom, near, far; outward
  MTH_tt_Plane st_BackPlane;
  MTH_tt_Vector3 ast_NearCorners[4];
  u8 b_Orthographic;
  u8 b_PlainPerspective;
  f32 f32_Near;
  f32 f32_Far;
  f32 f32_HalfWidth;
  f32 f32_HalfHeight;
  MTH_tt_Matrix44 st_Camera;
  MTH_tt_Matrix44 st_ViewProj;  // view x projection, for screen areas
};

struct K3D_SubSectorVisibility {
  K3D_Sub_Sector* po_SubSector;
  BV_VisibilityRegion* pt_Region;
  // The box of a grid cell or kd-tree leaf (b_HasBox 1): the object pass
  // skips the tests this box already settles for the instances wholly
  // inside it.
  u8 b_HasBox;
  MTH_tt_Vector3 st_BoxCentre;
  MTH_tt_Vector3 st_BoxHalf;
};

class K3D_VisibilityManager {
 public:
  // Scene 0 is `mainScene` when given (the display's), else one of its own.
  explicit K3D_VisibilityManager(K3D_Scene* mainScene = nullptr);
  ~K3D_VisibilityManager();
  K3D_VisibilityManager(const K3D_VisibilityManager&) = delete;
  K3D_VisibilityManager& operator=(const K3D_VisibilityManager&) = delete;

  void SetSpecialCamera(const MTH_tt_Matrix44* matrix);
  const MTH_tt_Matrix44* pt_GetSpecialCamera() const { return &mst_SpecialCamera; }
  // Pushes a viewpoint mode (a full stack keeps its modes and only counts the
  // push, so that the matching pop leaves it as it was).
  void PushMode(u32 mode);
  void PopMode();
  u32 u32_GetMode() const;
  u32 u32_GetModeDepth() const { return mu32_ModeDepth; }

  // ---- Scenes.
  // A new scene holding only its universe; its number, or -1 (0xFFFFFFFF).
  u32 u_CreateNewScene();
  // A number naming no scene is ignored.
  void SetCurrentScene(u32 index);
  u16 ux_GetCurrentScene() const { return mu16_CurrentScene; }
  K3D_Scene* po_GetCurrentScene() const { return mo_Scenes[mu16_CurrentScene]; }
  u32 u32_GetSceneCount() const { return static_cast<u32>(mo_Scenes.size()); }

  // Sectors containing a point, or overlapped by a volume, with the
  // mask-priority filter; forwarded to the current scene (each query
  // advances the visit counter and stamps the sectors it sees).
  void ComputeSectorListFromPoint(u8 mask, const MTH_tt_Vector3& point, u32 max, u16* out, u32& count);
  void ComputeSectorListFromBV(u8 mask, const MTH_tt_TrMatrix* transform, BV_BoundingVolume* volume, u32 max,
                               u16* out, u32& count);
  // Forwarded to the current scene.
  void RemoveSector(u32 sector);
  u32 b_ChangePortalData(u16 portal, const K3D_tt_PortalDesc* description);
  void DelSectorHashMesh(const void* mesh);

  // ---- Flags.
  void SetUseSecto(u32 on) { SetFlag(K3D_kVisiUseSecto, on); }
  void SetUseSpecialCamForSecto(u32 on) { SetFlag(K3D_kVisiSpecialCamForSecto, on); }
  void SetUseSpecialCamForObjects(u32 on) { SetFlag(K3D_kVisiSpecialCamForObjects, on); }
  void SetUseObjFarPlane(u32 on) { SetFlag(K3D_kVisiObjFarPlane, on); }
  u32 bGetUseSecto() const { return mu32_Flags & 1u; }
  u32 bGetUseSpecialCamForSecto() const { return (mu32_Flags >> 1) & 1u; }
  u32 bGetUseSpecialCamForObjects() const { return (mu32_Flags >> 2) & 1u; }
  u32 bGetUseObjFarPlane() const { return (mu32_Flags >> 3) & 1u; }
  u32 u_GetVisibilityFlags() const { return mu32_Flags; }
  // Saves the word, then flags = set | (keep & flags). A sixth nested call is
  // refused (returns 0, flags unchanged); so is a restore with nothing saved.
  u32 ChangeVisibilityFlags(u32 keep, u32 set);
  u32 RestoreVisibilityFlags();
  void SetThresholdFarCulling(f32 threshold) { mf32_FarThreshold = threshold; }
  f32 f_GetThresholdFarCulling() const { return mf32_FarThreshold; }

  // ---- Visibility stack (set up by the first ComputeVisibility, or
  // SetUpVisibilityStorage). A request that does not fit answers null.
  void* p_PushVisiStack(u32 bytes);
  void* p_PopVisiStack(u32 bytes);
  void RestoreVisiStack(void* top) { mpu8_StackTop = static_cast<u8*>(top); }
  void EmptyVisiStack() { mpu8_StackTop = mo_Stack.get(); }
  u32 u32_GetStackOverflows() const { return mu32_StackOverflows; }

  // ---- Counters.
  u32 u_GetVisiDrawCount() const { return mu32_VisitCounter; }
  void IncVisiDrawCount();
  void IncSectorDrawCount();

  // ---- Instances.
  // Registers the instance in the universe of scene 0 (once) and flags it.
  void RegisterInstance(K3D_GraphicInstance* instance);
  void UnregisterInstance(K3D_GraphicInstance* instance);
  u32 u32_GetInstanceCount() const { return static_cast<u32>(mo_Instances.size()); }
  // The current scene's 2D list; an unregister takes the instance out of
  // the 2D list of every scene.
  void RegisterInstance2D(K3D_GraphicInstance* instance);
  void UnregisterInstance2D(K3D_GraphicInstance* instance);
  K3D_RenderList_BackToFront* po_GetCurrent2DRenderList() const;
  // Every registered instance of the current scene, each once.
  void GetAllGraphicInstances(K3D_RenderListPool* pool);

  // ---- Pooled sector links and placements. An empty free list is refilled
  // K3D_kLinkPoolRefill at a time; a taken record comes back cleared.
  K3D_Object_Link* po_GetFreeObjLink();
  void GiveBackObjLink(K3D_Object_Link* link);
  K3D_Object_Link_Surface* po_GetFreeOLSurface();
  void GiveBackOLSurface(K3D_Object_Link_Surface* surface);
  void AllocManyObjectLinks(u16 count);
  void AllocManyObjectLinkSurfaces(u16 count);
  // Frees the pooled records, once every one of them is back on its free
  // list (the blocks are freed whole).
  void Clean();
  u32 u32_GetLinksInUse() const { return mu32_LinksMade - mu32_LinksFree; }
  u32 u32_GetSurfacesInUse() const { return mu32_SurfacesMade - mu32_SurfacesFree; }

  // ---- The frame's computation.
  // Frustum of a view matrix with the given projection (row vectors, depth
  // 0 to w), its far distance capped by `cullingDistance`.
  static void ComputeFrustum(const MTH_tt_Matrix44& view, const MTH_tt_Matrix44& projection, f32 cullingDistance,
                             K3D_Frustum& frustum);
  // The display's form: projection, culling distance and portal coefficient
  // from the display (defaults without one).
  void ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view);
  void ComputeVisibility(K3D_RenderListPool* pool, u32 frame, const MTH_tt_Matrix44& view,
                         const MTH_tt_Matrix44& projection, f32 cullingDistance, f32 portalCoefficient);
  // The camera plane of the last computation: the signed distance of a point
  // to it is minus the point's view depth.
  const MTH_tt_Plane& t_GetCameraPlane() const { return mst_CameraPlane; }

  // Results of the last computation.
  u32 u32_GetVisibleSubSectorCount() const { return mu32_VisibleSubCount; }
  const K3D_SubSectorVisibility& t_GetVisibleSubSector(u32 i) const { return mo_VisibleSubs[i]; }
  // 1 when a sub-sector of that sector (of the current scene) was made visible.
  u32 b_SectorSeen(u32 sector) const;
  void CopyStartViewSector(u32& count, u16* out) const;
  // The frustum published by the last computation (the camera's or the
  // special camera's), and the special camera's own.
  const K3D_Frustum& t_GetFrustum() const { return mst_CurFrustum; }
  const K3D_Frustum& t_GetSpecialFrustum() const { return mst_SpecialFrustum; }
  f32 f32_GetFarCullingDist() const { return mf32_FarCullingDist; }
  f32 f32_GetPortalCoefficient() const { return mf32_PortalCoefficient; }
  const BV_VisibilityRegion& o_GetNormaVisibilityRegion() const { return mst_NormalRegion; }
  const BV_VisibilityRegion& o_GetSpecialVisibilityRegion() const { return mst_SpecialRegion; }
  const BV_VisibilityRegion* pt_GetCurVisiRegion() const { return mpt_PublishedRegion; }

  // ---- Steps used by the sectors.
  // The entry's index, or K3D_kNoVisibleSub when the list is full. A cell
  // or leaf passes its box (centre and half extents).
  u32 AddVisibleSubSector(K3D_Sub_Sector* sub, const BV_GraphicRegion* region, const MTH_tt_Vector3* boxCentre = nullptr,
                          const MTH_tt_Vector3* boxHalf = nullptr);
  // Hides or cuts the portal by the step's occluders (null: none).
  void CrossPortal(K3D_Portal& portal, K3D_Sector& target, const BV_GraphicRegion* region, u8 frontPlanes,
                   const K3D_tt_Occluders* occluders = nullptr);
  // The next occluder pass stamp (0 skipped).
  u32 u32_NextOccluderPass();
  // The occluders list[0] and list[1] selected by mask bits 0 and 1 become
  // the visible sub-sector's per-instance occluders (their planes copied to
  // the visibility stack).
  void AddObjectOccluders(u32 index, K3D_FastOccluder* const* list, u32 mask);
  // A region on the visibility stack with one plane per outline edge, through
  // the start position (perspective) or along the view direction
  // (orthographic); null when it does not fit or the outline is edge-on.
  BV_GraphicRegion* pt_ComputePolygonGraphRegion(const MTH_tt_Vector3* points, u32 count, u32 reverse);
  // A grid cell or kd-tree leaf box against the step's occluders: null when
  // hidden, else the region that reaches it (`region`, or one cut by the
  // occluders) with `mask` naming the occluders that partly cover it.
  const BV_GraphicRegion* pt_OccludeBox(const K3D_tt_Occluders& occluders, const MTH_tt_Vector3& centre,
                                        const MTH_tt_Vector3& half, const BV_GraphicRegion* region, u32& mask);
  void FollowAlwaysVisible(K3D_Sector& sector, const BV_GraphicRegion* region, u8 frontPlanes);

  // Settings, read from the configuration on the first computation.
  static u32 K3D_C_VisibilityStackSize;
  static u32 K3D_C_MaxVisibleSector;
  static u32 K3D_C_MaxSubVisibleSector;

  u32 mu32_ModeFlags = 0;
  u32 mb_Locked = 0;

 private:
  void SetFlag(u32 bit, u32 on) { mu32_Flags = on != 0 ? (mu32_Flags | bit) : (mu32_Flags & ~bit); }
  void SetUpVisibilityStorage();
  void ComputeSectorVisibility();
  void FindStartSectors();
  void SetFullSectorVisibility();
  void UpdateFarCullingDist();
  static void ComputeCameraVisibilityRegion(BV_VisibilityRegion& region, const K3D_Frustum& frustum);
  void ComputeObjectVisibility(K3D_RenderListPool* pool, const K3D_SubSectorVisibility& entry);
  BV_GraphicRegion* pt_DuplicateRegion(const BV_GraphicRegion& region);

  // The pools come before the scenes: a scene going away gives its links
  // back.
  std::vector<std::unique_ptr<K3D_Object_Link[]>> mo_LinkBlocks;
  K3D_Object_Link* mpo_FreeLinks = nullptr;
  u32 mu32_LinksMade = 0;
  u32 mu32_LinksFree = 0;
  std::vector<std::unique_ptr<K3D_Object_Link_Surface[]>> mo_SurfaceBlocks;
  K3D_Object_Link_Surface* mpo_FreeSurfaces = nullptr;
  u32 mu32_SurfacesMade = 0;
  u32 mu32_SurfacesFree = 0;

  std::vector<K3D_Scene*> mo_Scenes;
  std::vector<std::unique_ptr<K3D_Scene>> mo_OwnedScenes;
  u16 mu16_CurrentScene = 0;

  std::vector<K3D_GraphicInstance*> mo_Instances;
  std::unordered_map<K3D_GraphicInstance*, u32> mo_InstanceIndex;
  MTH_tt_Plane mst_CameraPlane = {{0.0f, 0.0f, -1.0f}, 0.0f};

  MTH_tt_Matrix44 mst_SpecialCamera = {};
  u32 mau32_Modes[K3D_kVisibilityModeDepth] = {};
  u32 mu32_ModeDepth = 0;

  u32 mu32_Flags = K3D_kVisiUseSecto | K3D_kVisiObjFarPlane;
  u32 mau32_FlagStack[K3D_kVisiFlagStackDepth] = {};
  u16 mu16_FlagDepth = 0;
  f32 mf32_FarThreshold = 0.0f;
  u32 mu32_VisitCounter = 0;
  u32 mu32_OccluderCounter = 0;

  // Frame state.
  K3D_Frustum mst_Frustum{};
  K3D_Frustum mst_SpecialFrustum{};
  K3D_Frustum mst_CurFrustum{};  // published
  MTH_tt_Plane mast_NormalPlanes[6]{};
  MTH_tt_Vector3 mast_NormalPoints[4]{};
  BV_GraphicRegion mst_NormalGraph{};
  BV_VisibilityRegion mst_NormalRegion{};
  MTH_tt_Plane mast_SpecialPlanes[6]{};
  MTH_tt_Vector3 mast_SpecialPoints[4]{};
  BV_GraphicRegion mst_SpecialGraph{};
  BV_VisibilityRegion mst_SpecialRegion{};
  // The small sphere around the start position, for the start sectors.
  BV_Sphere mo_StartSphere;
  const BV_VisibilityRegion* mpt_PublishedRegion = nullptr;
  MTH_tt_Vector3 mst_StartPosition{};
  f32 mf32_FarCullingDist = 0.0f;
  f32 mf32_CullingDistance = 100000.0f;
  f32 mf32_PortalCoefficient = 1.0f;
  u32 mu32_Frame = 0;
  // The volume generation at the start of the last computation, and
  // whether it was the same as at the start of the one before.
  u64 mu64_LastGeneration = 0;
  u32 mb_QuietVolumes = 0;

  std::unique_ptr<u8[]> mo_Stack;
  u8* mpu8_StackTop = nullptr;
  u8* mpu8_StackEnd = nullptr;
  u32 mu32_StackOverflows = 0;
  std::unique_ptr<K3D_SubSectorVisibility[]> mo_VisibleSubs;
  u32 mu32_VisibleSubCount = 0;
  std::unique_ptr<K3D_Sector*[]> mo_VisibleSectors;
  u32 mu32_VisibleSectorCount = 0;
  u16 mau16_StartSectors[K3D_kMaxStartSectors] = {};
  u32 mu32_StartCount = 0;
};

// The display's visibility manager, or null while there is no display.
K3D_VisibilityManager* K3D_po_DisplayVisibility();
