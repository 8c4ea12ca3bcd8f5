// WOR: a world, the unit of content the engine loads, applies and destroys as
// a whole: its objects, its own (world) modifiers, its render parameters, its
// text-list modifiers and, optionally, its sectorisation (up to 256 sectors
// and 256 portals). Worlds are loaded through the loader's reference queue
// (WOR::p_Callback_LoadWorld) and reference counted there; WOR::Destroy
// releases one reference and frees the world with the last.
//
// World entry (little-endian, read mode 2 unless noted):
//   u32 header word; 0xC0DEC0DE: u32 version (0 to 2) and u32 ignored; any
//     other word is consumed and the version is 0;
//   four engine views (the view format); the first one's camera becomes
//     engine view 0's unless a threaded load runs;
//   the render-parameter block, whose reader hands back a version;
//   when that version is not 0, the sectorisation block
//     (WOR::LoadSectoFromBuffer) follows directly;
//   version 1 and 2: u32 n, then n records of 28 (version 1) or 32 bytes
//     (version 2), read mode 1, skipped;
//   u32 key of the world-modifier list entry (0: none). Nothing follows.
// The entry's reference table names the objects {key, flags, kind}; flags
// 0x10000000 skip one. The world-modifier list entry's reference table names
// the world modifiers, the engine type in the kind's low 16 bits.
#pragma once

#include "base/containers/too_array.h"
#include "base/memory/memory_arena.h"
#include "platform/sys/types.h"
#include "engine/records/k3d_render_params.h"
#include "world/wor_sectors.h"

class BIG;
class COB;
class MDF;
class OBJ;
class TXT;
struct LOA_tt_Ref;

// The header word of a versioned world entry.
inline constexpr u32 WOR_kHeaderMagic = 0xC0DEC0DE;
inline constexpr u32 WOR_kMaxVersion = 2;
inline constexpr u32 WOR_kMaxSectoVersion = 13;
// Grow step of the text-list array, and its room in a loaded world.
inline constexpr u32 WOR_kTextListStep = 10;
// Bit of mu32_DisplayFlags: the world is hidden.
inline constexpr u32 WOR_kDisplayHidden = 0x1;
// Reference flag: the entry is skipped.
inline constexpr u32 WOR_kRefSkipped = 0x10000000;

class WOR : public MEM_Allocator_S {
 public:
  // An empty world: key 0, engine-default render parameters, empty object,
  // modifier and text lists.
  WOR();
  ~WOR();
  WOR(const WOR&) = delete;
  WOR& operator=(const WOR&) = delete;

  // ---- Loading (wor_load.cpp).

  // Load callback of world keys; null for refused data (nothing remains).
  static void* p_Callback_LoadWorld(LOA_tt_Ref* ref);
  // 1 when the world entry of `key`, a key not loaded, reads as the load
  // callback reads it (from its load stream when there is one): its own
  // data, not its objects or world modifiers. Nothing of it stays loaded;
  // refusals are reported as by the load.
  static u32 b_EntryReads(BIG* bigfile, u32 key);
  // Reads the sectorisation block into the world; the advanced cursor, or
  // null for a refused block (version 0 or above 13, sector number 256 or
  // more, sector lists longer than 64, more than 256 portals, data cut
  // short), reported with its error text.
  char* LoadSectoFromBuffer(char* cursor);
  // Releases one loader reference; the last destroys the world and, with
  // `mode`, its objects.
  void Destroy(u32 mode);

  // ---- Passes: world modifiers (owner set to the world, control 0x40) in
  // list order, then the objects.

  void AfterLoading();
  void AfterLoadingPass2();
  void ComputingPass();
  void AfterReinitPass();
  // Reinit of the world modifiers only.
  void Reinit();
  // One call per object, in list order.
  void AfterLoadingObjects();
  void AddInitCallCallbacks();
  void Detach();
  void CallCallback(int key);
  // Apply and apply-always of the world modifiers.
  void Apply();
  void ApplyAlways();
  // Every object's matrix from its initial matrix, fathers before children.
  void ReinitObjMatrix();
  // The engine's sector table names this world's owned sectors (entry 0
  // stays empty).
  void SectoAfterLoading();

  // ---- World modifiers.

  u32 u32_ModifierFindByType(u16 type, u32 start) const;
  MDF* po_ModifierFindByRank(u16 type, u32 rank) const;
  MDF* po_ModifierFindByID(u16 type, u32 id) const;
  u32 u32_ModifierFind(MDF* modifier) const;
  void ModifierListInsert(MDF* modifier);
  void ModifierListRemove(MDF* modifier);
  void ModifierListRemoveAt(u32 index);
  void ModifierDestroy(MDF* modifier);
  // No bound check.
  MDF* po_ModifierGetAt(u32 index) const { return static_cast<MDF*>(mst_Modifiers.p_GetPointerAt(index)); }
  // Appends a modifier as it is (null entries allowed); 0 when the list
  // cannot grow.
  u32 b_AddModifier(MDF* modifier);
  u32 u32_ModifierGetCount() const { return mst_Modifiers.u32_GetCount(); }

  // ---- Objects.

  u32 u32_OBJGetCount() const { return mo_Objects.u32_GetCount(); }
  // No bound check.
  OBJ* po_OBJGetAt(u32 index) const { return static_cast<OBJ*>(mo_Objects.p_GetPointerAt(index)); }
  void OBJListInsert(OBJ* object);
  // First index, or -1.
  i32 i_OBJListSearch(OBJ* object) const;
  // Removes the first occurrence, keeping the others' order.
  void OBJListRemove(OBJ* object);

  // ---- Text lists.

  void TXTAdd(TXT* modifier);
  u32 u32_TXTGetCount() const { return mst_TextList.u32_GetCount(); }
  TXT* po_TXTGetAt(u32 index) const { return static_cast<TXT*>(mst_TextList.p_GetPointerAt(index)); }
  void TXTClear() { mst_TextList.Clear(); }
  // Takes a text-list modifier out of the text list (the last entry moves
  // into its place); nothing when it is not listed.
  void TXTDel(TXT* modifier);

  // Registers the world natives, the fog constant and the world field
  // selectors (engine/scr_natives_world.cpp).
  static void RegisterScript();

  u32 mh_Key;  // the world's bigfile key; stays the first member
  K3D_tt_RenderParams mst_RenderParams;
  TOOarray mst_TextList;  // TXT pointers, grow step WOR_kTextListStep
  TOOarray mst_Modifiers;  // MDF pointers in apply order; slots may be null
  WOR_tt_Secto* mpst_Secto = nullptr;  // the sectorisation data, or null
  COB* mpo_SectorColmap = nullptr;      // the world's sector collision map (type 1), or null
  WOR_tt_OnePortal* mpst_Portals = nullptr;  // room for 256, or null
  u32 mu32_PortalCount = 0;
  TOOarray mo_Objects;  // OBJ pointers
  u32 mb_AfterLoadingDone = 0;
  u32 mu32_DisplayFlags = 0;  // WOR_kDisplayHidden
};
