// ViD: the engine. One object owns the loaded worlds and their object lists,
// the engine callbacks, the reference registry and watched variables, the
// load-mask database, the render parameters, the engine views, the sector
// table, the ray-cast manager and query filters, the version text and the
// loading thread's hooks. ViD_S is the PC class; its single instance lives
// in ViD_gpo_Engine.
//
// Life: construction (empty lists, filters cleared, version record parsed,
// the bigfile object created) -> b_Create (pools, display, loader, scripts,
// modules, lists) -> SecondInit (once the window exists) -> frames ->
// Destroy.
//
// Object lists. Every list is a TOOarray of native object (or modifier)
// pointers. Membership is mirrored by bits of the object's control or status
// word, so the frame can test membership without searching:
//   control 0x1 -> the apply list of the object's rank; 0x400000 -> the
//   apply-always list of its apply-always rank; 0x100 -> old-position list;
//   0x2000 -> render-viewpoint list; status 0x400 -> matrix-change list;
//   0x80 -> dirty list; 0x40 -> ray-cast matrix-change list.
// While the lists are frozen (control word 0x10000) the set operations only
// change the bit.
//
// Apply parity. Each object has an apply and an apply-always parity bit; it
// counts as applied in the current frame when its bit equals the engine's
// parity, which the engine inverts after each walk (and at reinitialisation),
// so no per-object reset is needed between frames.
//
// Main thread only, or the loading thread while it holds the engine mutex.
#pragma once

#include <atomic>

#include "base/containers/too_array.h"
#include "base/containers/too_vector.h"
#include "base/loader/loa_loader.h"
#include "base/memory/memory_arena.h"
#include "engine/raycast/vid_raycast_manager.h"
#include "engine/records/k3d_render_params.h"
#include "engine/records/vid_camfx.h"
#include "engine/records/vid_raycast.h"
#include "engine/core/vid_registry_types.h"
#include "engine/records/vid_stock.h"
#include "engine/core/vid_view.h"
#include "math/math_records.h"
#include "platform/crash/fault_signals.h"
#include "platform/sys/types.h"
#include "visual/k3d_viewpoint.h"
#include "engine/core/vid_eng_callback.h"
#include "engine/core/vid_load_mask_db.h"

class BIG;
class BIG_S_P4;
struct STD_Thread;
class MDF;
class OBJ;
class WOR;
class WOL_Base;
struct WOR_tt_OneSector;
struct WOR_tt_OnePortal;
struct K3D_tt_PortalDesc;
struct COB_tt_GameMaterial_;
class BV_BoundingVolume;
class LRP;
namespace wnd {
class Window;
}

// Engine control word.
inline constexpr u32 ViD_kControlApplyUniverse = 0x1;
inline constexpr u32 ViD_kControlShowAll = 0x4;  // objects whose render-current bit is clear render too
inline constexpr u32 ViD_kControlListsFrozen = 0x10000;

inline constexpr u32 ViD_kRankCount = 64;
inline constexpr u32 ViD_kCallbackListCount = 64;
// The callback types each frame calls (ViD::CallCallback), in frame order:
// before the apply walk; then, after the apply passes, the one-shot type
// (deleted once called), the after-apply type and last the closing type.
inline constexpr u32 ViD_kCallbackBeforeApply = 2;
inline constexpr u32 ViD_kCallbackOnceAfterApply = 3;
inline constexpr u32 ViD_kCallbackAfterApply = 4;
inline constexpr u32 ViD_kCallbackAfterApplyLast = 1;
// The rank list of an object's rank: ranks run 0 to 63; a larger stored rank
// uses the last list rather than a list that does not exist.
constexpr u32 ViD_u32_RankIndex(u8 rank) { return rank < ViD_kRankCount ? rank : ViD_kRankCount - 1; }
// Sector numbers 0 to 255 have table entries; 256 means no sector (and
// "every sector" where an operation says so).
inline constexpr u32 ViD_kSectorCount = 256;
inline constexpr u32 ViD_kNoSector = 256;
// The sector-change stamp counts 0 to 0x0FFFFFFE.
inline constexpr u32 ViD_kSectoStampWrap = 0x0FFFFFFF;
// The viewpoint list holds at most 10 viewpoints a frame.
inline constexpr u32 ViD_kMaxViewpoints = 10;
// The engine callback type called before each view is drawn.
inline constexpr u32 ViD_kCallbackBeforeView = 5;
inline constexpr u32 ViD_kScriptObjectLists = 16;
inline constexpr u32 ViD_kMaxWakeUpObjects = 64;

// Query filters: four slots of 16 entries. The low 16 bits of an entry's
// code name the slot, the high 16 bits the kind.
inline constexpr u32 ViD_kFilterObjects = 0;
inline constexpr u32 ViD_kFilterModifiers = 1;
inline constexpr u32 ViD_kFilterMaterials = 2;
inline constexpr u32 ViD_kFilterGameMaterials = 3;
inline constexpr u32 ViD_kFilterSlotCount = 4;
inline constexpr u32 ViD_kFilterEntries = 16;

struct ViD_tt_FilterEntry {
  u32 u32_Code;
  u32 au32_Values[4];  // A, B, E, F
};

struct ViD_tt_FilterSlot {
  u32 u32_Count;
  ViD_tt_FilterEntry ast_Entries[ViD_kFilterEntries];
};

// The engine's version record (parsed from the built-in record).
inline constexpr u32 ViD_kVersionTextSize = 128;

struct ViD_tt_VersionInfo {
  i32 i32_Major;
  i32 i32_Minor;
  u16 u16_ProjectVersion;
  u8 u8_Pretest;
  u8 u8_Beta;
  i32 i32_ChangeList;
  char az_Text[ViD_kVersionTextSize];
  u32 b_VersionResource;
  char az_ProjectTag[4];
};


class ViD;
// The function a loading thread runs on the engine.
using ViD_tdpfn_ThreadFunction = void (ViD::*)();
// A main-thread action of a threaded load.
using ViD_tdpfn_LoadAction = void (ViD::*)();

// Load lists: the world table holds 2048 worlds, a load registers at most 100
// world keys, and at most 15 phase records are kept.
inline constexpr u32 ViD_kMaxWorlds = 2048;
inline constexpr u32 ViD_kMaxRegisteredWorlds = 100;
inline constexpr u32 ViD_kLoadStatsMax = 15;
inline constexpr u32 ViD_kDefaultDestroysPerFrame = 50;

// One load-phase record: start and end (seconds of the engine timer), four
// memory figures (always 0: no memory figure is taken) and the phase name.
struct ViD_tt_LoadStat {
  f32 f32_Start;
  f32 f32_End;
  u32 u32_Mem1Start;
  u32 u32_Mem2Start;
  u32 u32_Mem1End;
  u32 u32_Mem2End;
  const char* pz_Name;
};

class ViD : public MEM_Allocator_S {
 public:
  ViD();
  // Nothing is released here: the engine is torn down by Destroy.
  virtual ~ViD();
  // Not copyable: a member-wise copy would share the lists' storage, the
  // callback records and the registry tables with the original, and the two
  // engines would then free them twice.
  ViD(const ViD&) = delete;
  ViD& operator=(const ViD&) = delete;

  // ---- Virtual operations, in slot order after the destructor.

  // Starts the loading thread running `function` on the engine and returns
  // once the calling thread holds the engine mutex again.
  virtual void StartLoadingThread(ViD_tdpfn_ThreadFunction function) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Lets the loading thread run (sleeping 1 ms unless vsync).
  virtual void Yield() = 0;
  virtual void YieldNoSleep() = 0;
  // The engine time a reinitialisation starts from.
  virtual f32 f32_GetEngineTime() = 0;
  virtual u32 u32_Query(u32 value) = 0;
  // Waits for the loading thread to end and frees its record (nothing when
  // none was started).
  virtual void JoinLoadingThread() {}
  // Called when a script hits a bug; does nothing.
  virtual void BugExceptionScript(void* context, const char* text1, const char* text2);
  // Builds the version text (base form: no version resource).
  virtual void GetEngineVersionInfo();

  // ---- Creation and destruction.

  // 1 on success, 0 when the loader, the script module, the engine-type
  // registry or the event effects cannot start or the camera-effect list
  // cannot be created. The arena size is not used.
  [[nodiscard]] u32 b_Create(u32 arenaSize);
  // Hands the window to the input layer, the bigfile to the display, and
  // starts the UI manager.
  void SecondInit(wnd::Window* window);
  // Tears the engine down.
  void Destroy();
  // Destroys and frees the sweep-and-prune manager.
  void DestroySNP();

  // ---- Version.

  // Parses the built-in version record.
  void InitVersionInfo();
  // Parses a version record: 8-byte marker, 3-letter project tag, then four
  // decimal fields each ended by '.'. Fields without their '.' inside the
  // record stay 0. The version text is emptied, the resource flag cleared.
  void InitVersionInfoFrom(const u8* record, u32 size);
  // Builds the version text from the record and the version-resource flag.
  void BuildVersionText(u32 versionResource);

  // ---- Object lists.

  u32 u32_OBJGetCount() const { return mst_OBJList.u32_GetCount(); }
  OBJ* po_OBJGetAt(u32 index) const { return static_cast<OBJ*>(mst_OBJList.p_GetPointerAt(index)); }
  u32 u32_OBJBoneGetCount() const { return mst_OBJBoneList.u32_GetCount(); }
  OBJ* po_OBJBoneGetAt(u32 index) const { return static_cast<OBJ*>(mst_OBJBoneList.p_GetPointerAt(index)); }

  void SetApplyAble(OBJ* object);
  void ResetApplyAble(OBJ* object, u32 index);
  u32 u32_SearchApplyAbleObject(OBJ* object, u32 rank) const;
  void SetApplyAlwaysAble(OBJ* object);
  void ResetApplyAlwaysAble(OBJ* object, u32 index);
  u32 u32_SearchApplyAlwaysAbleObject(OBJ* object, u32 rank) const;
  void SetOldPosAble(OBJ* object);
  void ResetOldPosAble(OBJ* object, u32 index);
  u32 u32_SearchOldPosAbleObject(OBJ* object) const;
  void SetRenderVPAble(OBJ* object);
  void ResetRenderVPAble(OBJ* object, u32 index);
  u32 u32_SearchRenderVPAbleObject(OBJ* object) const;
  void SetRenderAble(OBJ* object);
  void ResetRenderAble(OBJ* object);
  // Takes an object that is being freed out of the all-objects list and of
  // every membership and change list.
  void RemoveObjectFromLists(OBJ* object);

  void AddToListObjectsMatrixChange(OBJ* object, u32 scaleChanged);
  void RemoveToListObjectsMatrixChange(OBJ* object);
  void ClearListObjectsMatrixChange();
  void UpdateDisplayMatrixChange();
  void AddToListDirty(OBJ* object);
  void RemoveFromListDirty(OBJ* object);
  void ClearListDirty();
  void ManageDirtyList();
  void AddToListObjectsRaycastMatrixChange(OBJ* object);
  void RemoveToListObjectsRaycastMatrixChange(OBJ* object);
  void UpdateAllDisplayMatrix();

  void CreateLists();
  void DestroyLists(u32 keep);
  [[nodiscard]] u32 b_CreateCamFXLists();
  void ClearCamFXLists();
  void DestroyCamFXLists();

  // The loaded worlds, in load order, and the current world.
  u32 u32_GetWorldCount() const { return mst_Worlds.u32_GetCount(); }
  WOR* po_GetWorld(u32 index) const { return static_cast<WOR*>(mst_Worlds.p_GetPointerAt(index)); }
  // Appends a loaded world; the first one becomes the current world. 0 when
  // the list cannot grow.
  u32 b_AddWorld(WOR* world);

  // ---- Apply passes.

  void Apply();
  void ApplyAlwaysObjects();
  void ApplyAlways();
  u32 b_OBJCanApply(OBJ* object);
  void AddModifierToApplyPass(MDF* modifier);
  // Runs the fixed-step extra passes over `list` and empties it.
  void ApplyOnePass(TOOarray* list);

  // ---- Modifier application and activation distances (src/world:
  // vid_modifier_apply.cpp). Each walk reads the list's count once (modifiers
  // added meanwhile wait for the next walk), skips null slots and modifiers
  // whose apply-current bit (0x2) is clear, and makes the list's owner the
  // modifier's owner before calling it. Only Apply is framed by the callbacks
  // 0x1FFFF and 0x2FFFF (the second only while the modifier is still on).

  // One modifier of an object: activation gating against this frame's
  // wake-up objects (when there are any and the near distance is not 0),
  // then extra-pass modifiers (0x800) are queued, actions (type 15) get
  // their BeforeApply, and the modifier is applied with its callbacks.
  void ModifierApply(MDF* modifier, OBJ* object);
  // An object's list; the walk stops once the object's effective apply bit
  // (control 0x400) is clear.
  void ModifierApply(TOOarray* list, OBJ* object);
  // A world's list: callbacks and apply; no gating, extra pass or actions.
  static void ModifierApply(TOOarray* list, WOR* world);
  // An object's list; the engine's apply test is asked again before each
  // modifier and stops the walk when it fails.
  void ModifierApplyAlways(TOOarray* list, OBJ* object);
  static void ModifierApplyAlways(TOOarray* list, WOR* world);
  // ---- Object lists of the objects-and-worlds subsystem
  // (world/vid_world_lists.cpp). They act on ViD_gpo_Engine.

  // Into the engine lists, once (status 0x400000): a static object only into
  // the static-object list; any other into the object list, its control bits
  // 0x1, 0x400000, 0x2000 and 0x2000000 taken from its able flags, the
  // apply, apply-always, render-view-point and old-position lists its bits
  // name, the ray-cast tree (with modifiers and without control 0x10000) and
  // the script lists of its initial mask.
  static void OBJListInsert(OBJ* object);
  // Out of every engine list and change list; status 0x400000 stays set.
  static void OBJListRemove(OBJ* object);
  // Into exactly the script lists of the mask (bit k: list k); the current
  // mask becomes the mask's low 16 bits.
  static void OBJScriptListSet(OBJ* object, u32 mask);
  // Out of every script list it is found in, then into those of its current
  // mask.
  static void OBJScriptListUpdate(OBJ* object);
  // Rebuilds the lists from the committed worlds after a load: threaded 0
  // empties every list and inserts every object; threaded with objectsOnly 0
  // keeps the object list; threaded with objectsOnly set empties nothing.
  // Threaded, objects kept across the load (status 0x4) are not inserted
  // again.
  void FillLists(u32 threaded, u32 objectsOnly);
  // Inserts the objects group modifiers registered while loading, then
  // empties that list.
  void FillListsGroup();
  // Destroys the objects whose destruction was deferred (control 0x80000)
  // now, each once; then empties the load's dying list.
  void FlushAsyncDestroy();
  // Frees the shells kept under dynamic keys.
  void FlushDynID();
  // Destroys every committed world and every duplicate without a group
  // modifier, empties the lists and resets the scripts.
  void DestroyWorld();
  // The frame's visit of the dying list: a countdown above 0 goes down by
  // one; at 0 the object is destroyed once its modifiers agree.
  void UpdateDestroyList();
  // As the object form of ModifierApplyAlways, calling RenderVP.
  void ModifierRenderVP(TOOarray* list, OBJ* object);
  // Appends an object to this frame's wake-up objects; 0 (nothing added)
  // when 64 are listed already.
  u32 b_WakeUpAdd(OBJ* object);

  // ---- Engine callbacks and stock blocks.

  // Links a new record at the head of list `list`; returns its handle (the
  // record's 32-bit address), 0 when it cannot be allocated or the list
  // number is not below 64.
  u32 u32_AddCallback(MDF* owner, u32 list, ViD_tdpfn_EngCallback function, u32 type, u32 p1, u32 p2, u32 p3,
                      u32 p4, u32 flags);
  // Links a caller's record at the head of the list; 0 (nothing linked) when
  // the list number is not below 64 or the record has no 32-bit address.
  u32 u32_AddCallback(ViD_tt_EngCallback_* record, u32 list);
  static void DestroyOneCallBack(ViD_tt_EngCallback_* record);
  void DelCallback(u32 handle);
  void DelCallback(MDF* owner);
  void DelAllCallbackByType(u32 type);
  void DelAllCallback();
  void CallCallback(u32 type, void* parameter);
  ViD_tt_EngCallback_* pst_GetCallbackList(u32 list) const { return mapst_Callbacks[list]; }

  static void ResetStock(ViD_tt_Stock_* block);
  // Reads a stored stock block; returns the advanced cursor. The caller
  // checks LOA_b_ReadFailed() for data cut short.
  static char* LoadStock(ViD_tt_Stock_* block, char* cursor);
  void ResolveStock(BIG* bigfile, ViD_tt_Stock_* block, u32 parameter = 0, const char* name = nullptr);
  static void ChangeReferenceStock(ViD_tt_Stock_* block, OBJ* oldObject, OBJ* newObject);
  // Resolves an object key field: a dynamic key (0x02xxxxxx) the loader does
  // not know gets a new object from the object pool first.
  void ResolveKeyForObj(BIG* bigfile, u32* keyField, u32 parameter = 0, const char* name = nullptr);

  // ---- Reference registry, watched variables, load-mask database.

  ViD_tt_PointerRefArray_* RegRefGetFreePlace(u32* slot, u32* table);
  ViD_tt_PointerRefArray_* RegRefToTable(u32 handle, u32* slot);
  void RegRefAdd(OBJ* object);
  void RegRefAdd(MDF* modifier);
  void RegRefDel(OBJ* object);
  void RegRefDel(MDF* modifier);
  OBJ* RegRefGetObj(u32 handle);
  MDF* RegRefGetMdf(u32 handle);
  void RegRefDestroy();

  // Adds a watch; 0 (nothing added) when the table is full or the variable
  // address is 0.
  u32 b_RegVariableAdd(u32 owner, u32 variable, u32 kind, u32 item);
  u32 u32_GetRegVariableCount() const { return mu32_WatchCount; }
  const ViD_tt_WatchVariable& GetRegVariable(u32 index) const { return mast_Watch[index]; }
  void RegVariableTest(u32 kind, const void* item);
  void ReadMaskDB();

  void IFVSeti(u32 channel, u32 value);
  void IFVSetf(u32 channel, f32 value);

  // ---- Render parameters (vid_render_params.cpp).

  // The defaults: ResetRenderParams writes every field that has one (kind 0,
  // priority 0, view mask and fourth byte 0xFF, the three colours, word 5,
  // the culling, glow, cartoon and Wii blocks through their own resets,
  // factors 1.0, bytes A and B 0); the block resets write one block each;
  // _All is ResetRenderParams followed by the block resets. The fog block and
  // the reserved word have no defaults.
  static void ResetRenderParams(K3D_tt_RenderParams* record);
  static void ResetRenderParams_Culling(K3D_tt_CullingParams* culling);
  static void ResetRenderParams_WiiGlow(K3D_tt_WiiGlow* glow);
  static void ResetRenderParams_Cartoon(K3D_tt_CartoonParams* cartoon);
  static void ResetRenderParams_Wii(K3D_tt_WiiParams* wii);
  static void ResetRenderParams_All(K3D_tt_RenderParams* record);

  // The stored form (read with the typed readers, read mode 2). Cursors are
  // byte pointers: the newest form's fields after bytes A and B are not
  // 4-byte aligned. Each returns the advanced cursor, or null when a block is
  // newer than its loader knows ("[ViD]FAT4022: ..." goes to the report
  // function) or its data ends early; the destination is then left as it
  // was. The main block's version goes to `version` (null: not wanted), or
  // for a legacy block the legacy layout's own version; a world's
  // sectorisation block follows its render parameters when that version is
  // not 0.
  static char* pu32_LoadRenderParam(K3D_tt_RenderParams* record, char* cursor, u32* version);
  // The legacy layout (main version 0 or 100 and above), read and dropped,
  // with the cursor past the main version word (the first of its eight
  // leading words); its own version goes to `version`.
  static char* pu32_SkipOldRenderParams(K3D_tt_RenderParams* record, char* cursor, u32* version);
  static char* pu32_LoadRenderParams_Culling(K3D_tt_CullingParams* culling, char* cursor);
  static char* pu32_LoadRenderParams_Fog(K3D_tt_Fog_* fog, char* cursor);
  static char* pu32_LoadRenderParams_WiiGlow(K3D_tt_WiiGlow* glow, char* cursor);
  static char* pu32_LoadRenderParams_Cartoon(K3D_tt_CartoonParams* cartoon, char* cursor);
  static char* pu32_LoadRenderParams_Wii(K3D_tt_WiiParams* wii, char* cursor);
  // Blocks of features this engine does not have: read and dropped.
  static char* pu32_LoadRenderParams_AO_Dummy(char* cursor);
  static char* pu32_LoadRenderParams_Hdr_Dummy(char* cursor);
  static char* pu32_LoadRenderParams_AA_Dummy(char* cursor);
  static char* pu32_LoadRenderParams_Deferred_Dummy(char* cursor);
  static char* pu32_LoadRenderParams_PostProprocessRenderer_Dummy(char* cursor);

  // The record in force for the engine view being drawn: the engine's
  // default when only it may be used; else the current record, the current
  // world's or the default, replaced by the last local record of the display
  // that matches the view with at least the priority taken so far. The
  // selector is not used.
  K3D_tt_RenderParams* pt_GetActiverRenderParams(u32 selector = 0);

  // ---- Render-parameter blending and display parameters (vid_lrp.cpp).

  // The listener position for this frame's blend (else the camera's).
  void LRPPosSet(const MTH_tt_Vector3* position);
  // Blends the local render parameters of the listed LRPs into destination,
  // which holds a copy of source on entry.
  void ApplyLRP(K3D_tt_RenderParams* destination, const K3D_tt_RenderParams* source);
  // Pushes the blended parameters of the view to the display.
  void SetDisplayParams(ViD_tt_View* view, u32 sceneFlags);

  // ---- Views and the render drive (vid_views.cpp, vid_render.cpp).

  // View n, or null past the fifth.
  ViD_tt_View* pt_GetEngineView(u32 n);
  // Zeroes the view, resets its camera; viewport width and height 1, draw
  // mask 0xC42F5.
  static void ViewReinitOne(ViD_tt_View* view);
  // Empties the viewpoint list; view 0 on (0x800), views 1 to 4 off (0x880).
  void ViewEngineReinit();
  // The view's camera and draw mask become the display's.
  static void ViewContextOut(ViD_tt_View* view);
  // Reads a stored view (versions 1 to 5); null when the version is above 5
  // or the data ends early (the view is then left as it was).
  static u8* pu8_ViewLoad(ViD_tt_View* view, u8* cursor);
  // View n's camera matrix and field of view; 0 (nothing written) for a
  // view number past the fifth. The flag is not used.
  u32 b_ViewGetMatAndFov(u32 n, f32* fieldOfVision, MTH_tt_Matrix44* matrix, u32 flag);
  // Over the views that are on: the highest level-of-detail ratio of the box
  // under the transform (0 when none is on), the smallest distance
  // (3.402822e38 when none is on).
  u8 u8_GetBoxRenderMaxRatio(const MTH_tt_TrMatrix* transform, const MTH_tt_Box* box);
  f32 f32_GetBoxRenderMinDistance(const MTH_tt_TrMatrix* transform, const MTH_tt_Box* box);
  // The ratio and distance of a modifier's volume (the one given, else its
  // visual's); 0 without a modifier or volume, or for a negative view
  // number.
  u32 b_ViewGetVisualRatioAndDistance(i32 n, MDF* modifier, BV_BoundingVolume* volume, u8* ratio, f32* distance);

  // Lists a viewpoint for this frame, its camera built from the transform
  // (ignored while a viewpoint renders or when 10 are listed).
  void AddViewpoint(const K3D_tt_ViewPoint* viewpoint, const MTH_tt_TrMatrix* transform);
  // The render-viewpoint pass of the objects that may apply.
  void RenderViewpoint();
  // Draws one viewpoint into its target (mirror, cube map, other kinds).
  void RenderOneViewpoint(K3D_tt_ViewPoint* viewpoint);
  void RenderViewAssign(ViD_tt_View* view);
  void UpdateRender2DViewport(ViD_tt_View* view);
  // The display parameters, the 2D layer (unless flags bit 0), then the
  // scene between the display's frame hooks. The list is not used.
  void RenderScene(ViD_tt_View* view, u32 flags, OBJ** objects, u32 count);
  void RenderView(ViD_tt_View* view);

  // ---- Query filters.

  void AddFilter(u32 code, u32 a, u32 b, u32 e, u32 f);
  void ClearFilter();
  u32 b_FilterFull(u32 slot) const;
  u32 b_TestFilterObject(OBJ* object) const;
  u32 b_TestFilterModifier(MDF* modifier) const;
  u32 b_TestFilterMaterial(const u16* flags) const;
  u32 b_TestFilterGameMaterial(const COB_tt_GameMaterial_* material) const;

  // ---- Members other engine parts fill (scripts, world loading, the frame
  // loop).

  // Registers the engine's script natives (input, video, display, ray
  // casts, engine, UI, mail); the script tools call it too.
  static void RegisterScript();

  // ---- Engine types and modifier lists (src/world: the objects-and-worlds
  // subsystem owns them; see world/vid_engine_types.h).

  // Builds the engine-type registry: one prototype per type, then each
  // prototype's script registration. 0 (and no registry) when the registry
  // or a prototype cannot be allocated: the engine then does not start.
  static u32 RegisterModifiers();
  // Deletes the prototypes and destroys the registry.
  static void DestroyModifiers();
  // Inserts before the first modifier whose type's order word is greater
  // (every type has the same order, so in practice appends).
  static void ModifierListInsert(TOOarray* list, MDF* modifier);
  // Removal keeping the order of the others; the index must be below the
  // count. A modifier not in the list leaves it unchanged.
  static void ModifierListRemoveAt(TOOarray* list, u32 index);
  static void ModifierListRemove(TOOarray* list, MDF* modifier);
  // Removes the modifier, then Destroy(1, 0).
  static void ModifierDestroy(TOOarray* list, MDF* modifier);
  // Index of the first modifier of the type strictly after start (-1: from
  // the start), or -1 (also when start + 1 is not below the count).
  static u32 u32_ModifierFindByType(const TOOarray* list, u16 type, u32 start);
  // The n-th (from 0) modifier of the type in list order, or null; both
  // give the same answer, the second through u32_ModifierFindByType.
  static MDF* po_ModifierGetByType(const TOOarray* list, u16 type, u32 n);
  static MDF* po_ModifierFindByRank(const TOOarray* list, u16 type, u32 n);
  // The first modifier of the type whose ID is the low 16 bits of id.
  static MDF* po_ModifierFindByID(const TOOarray* list, u16 type, u32 id);
  // Index of the modifier or -1; `count` (when not null) receives the
  // number of modifiers of its type before it (all of them when absent).
  static u32 u32_ModifierFind(const TOOarray* list, const MDF* modifier, u32* count);
  // po_ModifierFindByID over the loaded worlds' lists, the most recently
  // loaded world first.
  MDF* po_ModifierFindByWorldID(u16 type, u32 id) const;

  // ---- The frame (vid_frame.cpp).

  // One turn of the game: input, module updates, apply passes, render, then
  // the end-of-frame bookkeeping (previous matrices, deferred destruction,
  // world loading, pause requests). Requests made during a frame by scripts
  // and UI actions are only recorded in the request members below and are
  // carried out here: reinitialisation and init calls at the start of the
  // next frame, pause and unpause at the end of the current one.
  void OneFrame();
  // Reinitialises the loaded worlds in place; dropped while a world list
  // loads in the background that may not be cancelled.
  void Reinit();
  // Reinit preceded by the script resets (and leaving the session when
  // asked).
  void FullReinit(u32 leaveSession);
  // The object part of a reinitialisation: run-time objects are destroyed,
  // spared and static objects only get the engine's parities, every other
  // object is reinitialised; then both engine parities are inverted.
  void ReinitObj();
  // Blocks every object but `kept` (status 0x100); with sound, also pauses
  // the sounds of all other objects.
  void PauseAll(OBJ* kept, u32 withSound);
  void UnPauseAll();
  // Pauses apply in mode 0 or 1 (status 0x100000 or 0x200000) on every
  // object not exempt from that mode (control 0x4000 or 0x8000).
  void PauseApply(u32 mode);
  void UnPauseApply(u32 mode);
  // OBJ::CallCallback (id, no parameter) on every object of the all-objects
  // list.
  void CallCallbackOnObjects(u32 id);

  // The render drive: apply-always, the display's matrix updates, then,
  // when the display accepts the frame, the views between the display's
  // begin and end of scene, and the present, around which the engine mutex
  // is released so that the loading thread may run. The second argument is
  // not used.
  void Render(u32 windowIndex, u32 unused);
  // Draws every view that is on (into the sub-rectangle when not null).
  void RenderEngineAllViews(ViD_tt_View* sub);
  // Per-object passes over the all-objects list.
  void UpdateObjectsRenderState();
  void UpdateObjectsSecto();
  void UpdateObjectsBVChange(BV_BoundingVolume* volume);

  // ---- Sectors and portals (vid_sectors.cpp). Every sector number that
  // comes from outside is range-checked: numbers of 256 and above name no
  // sector, except where an operation takes 256 for "every sector".

  // Bumps the sector-change stamp (wrapping to 0).
  void OBJAllWarnSectoChanged();
  // Rebuilds the renderer's sectors and portals.
  void UpdateRenderSecto();
  // Every sector visible and every portal open again, then the rebuild.
  void SectoReinit();
  // Adds delta to the apply count of sector n and of its listed neighbours;
  // n = 0 and numbers without a table entry change nothing.
  void AddRemoveSectorApply(u32 n, i32 delta);
  // Moves an apply reference from *sector to the sector at the position
  // (256: none).
  void UpdateSectorApply(u32* sector, const MTH_tt_Vector3* position);
  // Sector n, or every sector for 256.
  void SectoSetInvisible(u32 n, u32 flag);
  void SectoSetPortalState(u32 key, u32 open);
  // The portal with that key in the last loaded world holding it, or null.
  WOR_tt_OnePortal* pt_GetPortalByNameID(u32 key);
  static void SectoK3DPortal(K3D_tt_PortalDesc* description, const WOR_tt_OnePortal* portal);
  // The first sector holding the position, or 256.
  u32 GetSectorByPos(const MTH_tt_Vector3* position);
  // Casts down from the position against each world's sectorisation
  // collision map; the world of the nearest hit carrying a sector number
  // (1 to 255), whose number goes to *sector (0 when none).
  WOR* SectorRayCast(const MTH_tt_Vector3* position, u32* sector);
  // The sector's name; an empty text for a number without an entry.
  const char* pz_GetSectorName(u32 n) const;
  void SectoUpdateOneObj(OBJ* object);

  // ---- Ray casts and collision queries (vid_raycast_record.cpp,
  // vid_raycast.cpp). They read the query filters and leave them as they
  // are (the script functions clear them after each query).

  // Prepares a ray-cast record: the first twelve words cleared, the query
  // flags, no shape, element, triangle, material contexts or hit modifier;
  // the length of the ray vector when one is given; the cache reset when
  // asked. The material id is left as it was.
  static void InitRayCast(ViD_tt_RayCast* record, u32 flags, const MTH_tt_Vector3* ray, u32 resetCache);
  // The nearest hit along the ray from origin (unit direction) within the
  // record's length, over every object (through the ray-cast tree while it
  // is active). The record's cached modifier is tried first, without the
  // filters; the strictly nearest accepted hit wins (equal distances keep
  // the first found). With query flag bit 0 the first hit found ends the
  // cast. The hit modifier is cached for the next cast unless excluded (see
  // OBJ::CacheRayCastHit). 1 when any hit was accepted.
  u32 b_RayCast(MTH_tt_Vector3* origin, MTH_tt_Vector3* direction, ViD_tt_RayCast* record);
  // 1 at the first object of the object list that collides (objects with
  // control bit 0x1000000 and those the object filter rejects are skipped).
  i32 i_CollisionAgainstTriangle(MTH_tt_Vector3* a, MTH_tt_Vector3* b, MTH_tt_Vector3* c);
  i32 i_CollisionAgainstSphere(MTH_tt_Vector3* centre, f32 radius);
  i32 i_CollisionAgainstBox(MTH_tt_Vector3* min, MTH_tt_Vector3* max);
  // Fills the ray-cast manager's search results and sets their cursor to 0:
  // with the tree active, the objects whose ray-cast box meets [min, max]
  // (bounds inclusive), once each; otherwise every object of the list that
  // has modifiers, without a box test. Only objects the object filter
  // accepts.
  void SearchAABB(MTH_tt_Vector3* min, MTH_tt_Vector3* max);
  // Writes the mesh-reaper defaults; null is ignored.
  static void ReinitMeshReaperParams(VID_tt_MeshReaperParams_* params);

  // ---- The ray-cast tree (vid_raycast_tree.cpp).

  // Requests the tree: it is filled and its build starts on the second
  // following update. Stop it before starting it again.
  void StartRayCastOptim();
  // Off: the tree reset to one empty leaf, no build in progress, the
  // candidates freed, the pending move list emptied, and every listed
  // object's ray-cast box freed (and its status bit 0x40 cleared).
  void StopRayCastOptim();
  // StopRayCastOptim, then requested again.
  void ReinitRayCastOptim();
  // While the tree is active: the object's box computed when missing, and
  // the object inserted in every leaf its box reaches.
  void AddObjectToRayCastOptim(OBJ* object);
  // In any state, for an object with a ray-cast box: out of every leaf its
  // box reaches, and the box freed.
  void RemoveObjectFromRayCastOptim(OBJ* object);
  // Once per frame: counts a request down (filling the tree and starting
  // its build when it reaches 0), then advances the build within 3 ms.
  void UpdateRayCastOptim();
  // Moves the objects of the pending ray-cast move list in the tree (the
  // objects-and-worlds code: world/vid_raycast_moves.cpp).
  void UpdateDisplayRaycastMatrixChange();

  // ---- Load lists (engine/loading/vid_load_lists.cpp): changing the set
  // of loaded worlds to the worlds a world list (or group) names. See that
  // file for the threaded load's steps.

  // Start a load of the list (group) with that key; 1 when done (unthreaded)
  // or started (threaded), 0 when refused or failed. The mask selects worlds
  // that carry a load-mask id (null: the engine's load-mask switch decides).
  [[nodiscard]] u32 b_LoadList(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount);
  [[nodiscard]] u32 b_LoadGroup(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount);
  [[nodiscard]] u32 b_LoadGeneric(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount,
                                  LOA_tdpfn_LoadCallback callback);
  // 0 when no threaded load runs, 2 when it waits in its end action, else 1.
  u32 b_LoadList_HasAsync();
  // Cancels the threaded load; unless noWait, returns once it has ended.
  void LoadList_Cancel(u32 noWait);
  // Once per frame: runs the current action when the hand-off word is 1,
  // else, while a threaded load runs, lets the loading thread run for a
  // moment.
  void LoadList_AsyncPost();
  void LoadList_ChangeAction(ViD_tdpfn_LoadAction action);
  void RunLoadAction(ViD_tdpfn_LoadAction action);
  // The hand-off word: 1 becomes 2, anything else 1.
  void LoadList_SwitchContext();
  // Stores the throttle; returns the previous value (nothing reads it).
  f32 f32_LoadList_SetThrottle(f32 throttle);
  // The next statistics record (name, seconds, memory figures); past the
  // last: 0, name null, seconds 0, mem1 0, and reading starts again.
  u32 b_GetLoadStatsItem(const char*& name, f32& seconds, u32& mem1, u32& mem2);

  // The steps (the threaded actions and the engine call them).
  void LoadList_Init(u32 key, u32 threaded, u32 secondKey, u32 thirdKey, u32* mask, u32 maskCount,
                     LOA_tdpfn_LoadCallback callback);
  u32 b_LoadList_Preload(u32 key, WOL_Base** slot);
  u32 b_LoadList_Prepare(u32 threaded, u32* mask, u32 maskCount);
  u32 b_LoadList_FlushWorlds(u32 threaded, u32* mask, u32 maskCount, WOL_Base* list);
  u32 b_LoadList_RegisterWorlds(u32 threaded, u32* mask, u32 maskCount, WOL_Base* list);
  // The load-mask test of a world key: 1 when the key is to be loaded.
  u32 b_LoadMaskAccepts(u32 key, const u32* mask, u32 maskCount) const;
  void CleanBeforeLoading(u32 unused);
  static void LoadList_Do();
  void LoadTextures(WOR** worlds, u32 count);
  void LoadSounds(WOR** worlds, u32 count, u32 flag);
  static void LoadTexts(WOR** worlds, u32 count, u32 flag);
  void LoadList_End(u32 threaded, u32 objectsOnly);
  void LoadList_Exit(u32 result);
  void LoadList_CancelWorlds();
  void LoadList_Duplicated(u32 mode, bool all);
  void LoadList_Thread();
  void LoadList_ActionPrepare();
  void LoadList_ActionDestroy();
  void LoadList_ActionReinit();
  void LoadList_ActionEnd();
  // Statistics: opens a phase record, closes it (stored while fewer than
  // 15 are).
  u32 u32_LoadStatsBegin(const char* name);
  void LoadStatsEnd(u32 record);

  // ---- Members.

  u32 mu32_Control;

  // Object lists (creation order).
  TOOarray mst_OBJList;
  TOOarray mst_OBJBoneList;
  TOOarray mst_GroupObjects;  // objects group modifiers registered while loading
  TOOarray mast_DestroyList[2];
  TOOarray mst_DuplicatedObjects;
  TOOarray mst_AsyncDestroyList;
  TOOarray mst_DynKeyObjects;
  TOOarray mst_OldPosList;
  TOOarray mst_ApplyPassList;
  TOOarray mst_MatrixChangeList;
  TOOarray mst_DirtyList;
  TOOarray mst_RayCastMatrixChangeList;
  TOOarray mst_RenderVPList;
  TOOarray mst_ReinitPassList;
  TOOarray mst_ChangeRefPassList;
  TOOarray mast_ApplyLists[ViD_kRankCount];
  TOOarray mast_ApplyAlwaysLists[ViD_kRankCount];
  // Camera effects, among them the camera orders scripts create (a script's
  // handle is an index here).
  TOOarray mst_CamFXList;
  u32 mu32_CurDestroyList;  // which destroy list OBJ::Destroy appends to

  TOOarray mst_Worlds;  // loaded worlds
  WOR* mpo_CurrentWorld;

  // Engine callbacks.
  ViD_tt_EngCallback_* mapst_Callbacks[ViD_kCallbackListCount];

  // Reference registry (table 0 of the chain) and watched variables.
  ViD_tt_PointerRefArray_ mst_RegRef;
  ViD_tt_WatchVariable mast_Watch[ViD_kWatchMax];
  u32 mu32_WatchCount;

  ViD_LoadMaskDB mo_LoadMaskDB;

  // Render parameters: the engine's default set, the set a render-parameter
  // modifier put in force (or null), and the engine-record-only flag.
  K3D_tt_RenderParams* mpst_DefaultRenderParams;
  K3D_tt_RenderParams* mpst_CurRenderParams;
  u32 mb_EngineRenderParamsOnly;
  // The local-render-parameter modifiers (they list and unlist themselves,
  // raising the sort flag), and the listener position of this frame.
  TOOvector<LRP*> mo_LRPList;
  u32 mb_LRPSortNeeded;
  MTH_tt_Vector3 mst_LRPPos;
  u32 mb_LRPPosSet;

  // The views, the view being drawn, and this frame's viewpoints (with the
  // count of kind-5 ones); the draw colour of viewpoint passes.
  ViD_tt_View mast_Views[ViD_kViewCount];
  ViD_tt_View* mpst_CurrentView;
  K3D_tt_ViewPoint mast_ViewPoints[ViD_kMaxViewpoints];
  u32 mu32_ViewpointKind5Count;
  u32 mu32_DrawColor;

  // Sectorisation: the record of each sector number (or null), the
  // sector-change stamp objects cache their activity against, and the flag
  // that makes the next UpdateSectorApply move its reference.
  WOR_tt_OneSector* mapst_Sectors[ViD_kSectorCount];
  u32 mu32_SectoStamp;
  u32 mu32_ForceSectorUpdate;

  VID_RayCastManager mo_RayCastManager;
  ViD_tt_FilterSlot mast_Filters[ViD_kFilterSlotCount];

  // Apply passes: the fixed time step (SCR_ApplyPassDT; below 0.0001 the
  // frame time is used), the step limit (SCR_ApplyPassMaxSteps; 0 sets
  // none) and the time carried to the next frame.
  f32 mf32_ApplyPassDT;
  u32 mu32_ApplyPassMaxSteps;
  f32 mf32_ApplyPassCarried;
  u32 mu32_ApplyParity;
  u32 mu32_ApplyAlwaysParity;

  u32 mu32_RLIInVIIAllowed;

  // Frame-loop requests and flags.
  u32 mu32_ReinitRequest;
  u32 mu32_InFrame;
  u32 mu32_InitCallRequestA;
  u32 mu32_InitCallRequestB;
  // Non-zero: script modifiers send themselves the control-change callbacks
  // (0x14FFFF to 0x17FFFF) when their apply or render state changes.
  u32 mu32_ScriptControlNotify;
  i32 mi32_PauseRequest;    // 0 none, else mode + 1
  i32 mi32_UnPauseRequest;  // 0 none, else mode + 1
  // This frame's wake-up objects (scripts list them; emptied at the end of
  // every frame and by each reinitialisation).
  OBJ* mapo_WakeUpObjects[ViD_kMaxWakeUpObjects];
  u32 mu32_WakeUpCount;
  // Non-zero while the running threaded load has a second list: a
  // reinitialisation then cancels it instead of being dropped.
  u32 mu32_LoadCancel;

  // The 16 script lists (bit k of an object's script-list mask: list k).
  TOOvector<OBJ*> mao_ScriptLists[ViD_kScriptObjectLists];

  // ---- Load-list state (engine/loading/vid_load_lists.cpp).
  // New world slots of the load being run: registered slot n is
  // mapo_NewWorlds[n] (the world table past the committed worlds).
  WOR* mapo_NewWorlds[ViD_kMaxRegisteredWorlds];
  u32 mu32_NewWorldCount;  // world end - world count
  u32 mau32_RegisteredKeys[ViD_kMaxRegisteredWorlds];
  u32 mu32_RegisteredCount;
  u32 mu32_ThreadedLoad;
  LOA_tdpfn_LoadCallback mpfn_ListCallback;
  WOL_Base* mpo_CurrentList;
  u32 mh_CurrentListKey;
  WOL_Base* mpo_SecondList;
  u32 mh_SecondListKey;
  WOL_Base* mpo_ThirdList;
  u32 mh_ThirdListKey;
  u32 mu32_FlushRequested;
  std::atomic<u32> mu32_CancelRequested;
  // A world of the current load did not load (reported; the load answers 0).
  u32 mu32_LoadFailed;
  u32 mu32_DestroysPerFrame;
  std::atomic<u32> mu32_HandOff;
  ViD_tdpfn_LoadAction mpfn_LoadAction;
  f32 mf32_LoadThrottle;
  u32* mpu32_LoadMask;  // the caller's mask, copied (arena)
  u32 mu32_LoadMaskCount;
  WOR** mapo_KeptWorlds;  // arena, room for the world count at load start
  u32 mu32_KeptCount;
  i16* mai16_KeptPositions;  // arena, one per kept world
  i32 mi32_ReinitStage;
  u32 mu32_ReinitPosition;
  u32 mu32_CurrentWorldFlushed;
  // The render parameters of a flushed current world.
  K3D_tt_RenderParams mst_SavedRenderParams;
  ViD_tt_LoadStat mast_LoadStats[ViD_kLoadStatsMax];
  u32 mu32_LoadStatsCount;
  u32 mu32_LoadStatsRead;
  // Phases being timed (not yet closed), innermost last.
  ViD_tt_LoadStat mast_LoadPhases[ViD_kLoadStatsMax];
  u32 mu32_LoadPhaseDepth;

  // Cleared by each reinitialisation.
  u32 mu32_GlobalEffectCount;
  u32 mu32_ViewpointCount;
  u32 mau32_ReinitWords[2];
  f32 mf32_EngineTime;  // restarted from f32_GetEngineTime
  // Scales the frame time the UI advances by.
  f32 mf32_TimeScale;

  ViD_tt_VersionInfo mst_Version;
};

// The PC engine: adds the loading thread's state.
class ViD_S : public ViD {
 public:
  // The ViD constructor, then the four loading-thread words := 0.
  ViD_S();

  void StartLoadingThread(ViD_tdpfn_ThreadFunction function) override;
  void Lock() override;
  void Unlock() override;
  void Yield() override;
  void YieldNoSleep() override;
  // 0.0: a reinitialisation starts the engine time from 0.
  f32 f32_GetEngineTime() override { return 0.0f; }
  u32 u32_Query(u32) override { return 0; }
  // The base text, after asking for the program's version resource.
  void GetEngineVersionInfo() override;
  void JoinLoadingThread() override;

  // The loading thread's record (from the arena; null before the first
  // start), and three words kept for the thread's owner.
  STD_Thread* mp_LoadingThread;
  void* mp_LoadingMutex;
  u32 mau32_LoadingWords[2];

  // ---- Crash report (the work is done by a helper process, see
  // base/crash/crash_report.h).

  // Makes the report of an exception and hands it to the reporter; answers
  // 1 once the reporter has ended, or ends the process itself (exit code 255)
  // after the minimal hand-over or when no report could be made.
  static i32 CrashReport(crash::ExceptionPointers* exception, const char* editorCrashDir, const char* linkedFile,
                         u32 worldKey, const char* traceBuffer);
  static const char* pz_GetExceptionName(u32 code);
  // The parts of a report, as the helper writes them.
  static void WriteMiniDump(const char* path, crash::ExceptionPointers* exception);
  static void WriteCrashDescription(const char* shortVersion, u32 worldKey);
  static void WriteCrashReport(crash::ExceptionPointers* exception, const char* longVersion, u32 startTick,
                               const char* exceptionName, u32 worldKey, const char* traceBuffer);

  // Set by InstallCrashHandler: the dump writer (there is no debug-help
  // library to load: the handle stays null and the dump is our own), the
  // filter and the tick count at installation.
  void* mpv_DebugHelpModule = nullptr;
  void (*mpfn_MiniDumpWriteDump)(const char*, crash::ExceptionPointers*) = nullptr;
  crash::Filter mpfn_CrashFilter = nullptr;
  u32 mu32_CrashInstallTick = 0;
};

// Installs the crash handler: CrashFilter handles every fatal signal from
// now on (see platform/crash/fault_signals.h).
void InstallCrashHandler();
// Makes sure CrashFilter stays the handler: when a library has set handlers
// of its own since, ours are set again. (Nothing is patched.)
void DisableSetUnhandledExceptionFilter();
// With "nocrashreporter" on the command line: 0, the fault ends the process
// as usual. Otherwise makes the report (ViD_S::CrashReport) and answers 1.
i32 CrashFilter(crash::ExceptionPointers* exception);

// The engine.
extern ViD* ViD_gpo_Engine;
// The bigfile object the engine opens its data from.
extern BIG_S_P4* ViD_gpo_Project;
// Raised while the frame's apply phase runs.
extern u32 ViD_gu32_InApply;

// The loading thread's id while one runs, else ViD_kNoLoadingThread (the
// engine's loading thread sets it: vid_loading_thread.cpp).
inline constexpr u32 ViD_kNoLoadingThread = 0xFFFFFFFFu;
extern std::atomic<u32> ViD_gu32_LoadingThreadId;
u32 ViD_u32_LoadingThreadId();
