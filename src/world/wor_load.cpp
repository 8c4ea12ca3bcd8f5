// World loading (the entry layout is in wor_world.h), the sectorisation
// block, and the world's destruction.
//
// Sectorisation block (little-endian, read mode 2): u32 version, 1 to 13.
// Versions 12 and 13: u32 sector count; per sector u16 number (below 256),
// name[64], u32 flags, u8 layer, u8 sector type, u8 shape kind, f32
// distance, grid (f32, f32, u32) for type 1 or kd-tree (f32) for type 2,
// visible sectors (u32 n <= 64, n u32), apply-linked sectors (likewise), the
// shape (kind 0: stored box; 1: 8 points; 2: stored box and a 4x4 matrix);
// then u32 portal count (at most 256) and per portal name[64], version 13:
// u32 name id (0: hashed from the name), u32 sector A, u32 sector B (kept
// whole; the renderer takes their low 16 bits), u32 flags, 4 corners. Versions 1 to 11 (records fill sectors 0, 1, 2 ...):
// version 3: u32 ignored; u32 count (capped at 256); per sector name[64],
// u32 flags, from 7: u8 layer, u8 type, from 8: u8 shape kind, from 11: f32
// distance (else 10.0), from 9 with type 1: grid, from 10 with type 2:
// kd-tree, the two sector lists, from 2: u32 ignored, always u32 ignored,
// from 5: the shape (a box before 8), from 6: a portal list (u32 count and
// portals with hashed name ids) read into the portal table from its start.
// Sector numbers in the lists are sector numbers too: 256 or more refuse the
// block, as do lists longer than 64 and more than 256 portals.

#include <cstring>
#include <new>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "base/text/std_hash.h"
#include "engine/core/vid_engine.h"
#include "engine/core/vid_view.h"
#include "math/bv/bv_box_geometry.h"
#include "platform/sys/address32.h"
#include "world/mdf_modifier.h"
#include "world/obj_object.h"
#include "world/vid_engine_types.h"
#include "world/wor_world.h"

namespace {

constexpr f32 kOldSectorDistance = 10.0f;

// Reads one sector list into a record's slots; 0 (reported) when refused.
bool ReadSectorList(u16* slots, char** cursor, u32 key) {
  const u32 n = LOA_u32_Read(cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return false;
  if (n > WOR_kSectorLinks) {
    CFG_Report("[WOR]ERR4104: World with key $k%x has a sector list of %u entries (at most 64)\n", key, n);
    return false;
  }
  for (u32 i = 0; i < n; ++i) {
    const u32 sector = LOA_u32_Read(cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return false;
    if (sector >= WOR_kMaxSectors) {
      CFG_Report("[WOR]ERR4103: World with key $k%x names sector %u (at most 255)\n", key, sector);
      return false;
    }
    slots[i] = static_cast<u16>(sector);
  }
  return true;
}

// The bounding shape of a sector by its kind.
void ReadShape(WOR_tt_OneSector* s, char** cursor) {
  if (s->u8_BVKind == 0 || s->u8_BVKind == WOR_kSectorOOBox) {
    *cursor = MTH_p_BoxLoad(&s->st_Box, *cursor);
    if (s->u8_BVKind == WOR_kSectorOOBox) LOA_ReadMatrix44(&s->st_Matrix, cursor, LOA_kModeAlways);
  } else if (s->u8_BVKind == WOR_kSectorConvex) {
    LOA_ReadVector3Array(s->ast_Convex, cursor, WOR_kConvexPoints, LOA_kModeAlways);
  }
}

void ReadGrid(WOR_tt_OneSector* s, char** cursor) {
  const f32 a = LOA_f32_Read(cursor, LOA_kModeAlways);
  const f32 b = LOA_f32_Read(cursor, LOA_kModeAlways);
  std::memcpy(&s->st_Grid.au32_Words[0], &a, 4);
  std::memcpy(&s->st_Grid.au32_Words[1], &b, 4);
  s->st_Grid.au32_Words[2] = LOA_u32_Read(cursor, LOA_kModeAlways);
}

void ReadKDTree(WOR_tt_OneSector* s, char** cursor) {
  const f32 a = LOA_f32_Read(cursor, LOA_kModeAlways);
  std::memcpy(&s->st_KDTree.au32_Words[0], &a, 4);
}

// Portal `count` records from the table's start; 0 (reported) when refused.
bool ReadPortals(WOR* world, u32 count, u32 version, char** cursor) {
  if (count > WOR_kMaxPortals) {
    CFG_Report("[WOR]ERR4105: World with key $k%x has %u portals (at most 256)\n", world->mh_Key, count);
    return false;
  }
  for (u32 i = 0; i < count; ++i) {
    WOR_tt_OnePortal& p = world->mpst_Portals[i];
    LOA_ReadCharArray(p.az_Name, cursor, WOR_kSectorNameSize, LOA_kModeAlways);
    p.az_Name[WOR_kSectorNameSize - 1] = '\0';
    u32 id = version == 13 ? LOA_u32_Read(cursor, LOA_kModeAlways) : 0;
    if (id == 0) id = STD_HashString(p.az_Name);
    p.u32_Key = id;
    p.au32_Sectors[0] = LOA_u32_Read(cursor, LOA_kModeAlways);
    p.au32_Sectors[1] = LOA_u32_Read(cursor, LOA_kModeAlways);
    p.u32_Flags = LOA_u32_Read(cursor, LOA_kModeAlways);
    LOA_ReadVector3Array(p.ast_Corners, cursor, 4, LOA_kModeAlways);
    p.pst_Link = world->mpst_Secto;
    if (LOA_b_ReadFailed()) return false;
  }
  world->mu32_PortalCount = count;
  return true;
}

bool AllocSectors(WOR* world) {
  if (world->mpst_Secto == nullptr) {
    void* secto = MEM_gpo_Main->p_Alloc(sizeof(WOR_tt_Secto));
    if (secto == nullptr) return false;
    world->mpst_Secto = new (secto) WOR_tt_Secto{nullptr, 0, nullptr, nullptr, nullptr};
  }
  if (world->mpst_Secto->pst_Sectors == nullptr) {
    void* records = MEM_gpo_Main->p_Alloc(WOR_kMaxSectors * sizeof(WOR_tt_OneSector));
    if (records == nullptr) return false;
    world->mpst_Secto->pst_Sectors = new (records) WOR_tt_OneSector[WOR_kMaxSectors]();
    world->mpst_Secto->u32_SectorCount = WOR_kMaxSectors;
  }
  return true;
}

bool AllocPortals(WOR* world) {
  if (world->mpst_Portals != nullptr) return true;
  void* portals = MEM_gpo_Main->p_Alloc(WOR_kMaxPortals * sizeof(WOR_tt_OnePortal));
  if (portals == nullptr) return false;
  world->mpst_Portals = new (portals) WOR_tt_OnePortal[WOR_kMaxPortals]();
  return true;
}

}  // namespace

char* WOR::LoadSectoFromBuffer(char* cursor) {
  const u32 version = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed()) return nullptr;
  if (version == 0 || version > WOR_kMaxSectoVersion) {
    CFG_Report("[WOR]ERR4102: World with key $k%x has an invalid sectorisation version (%u)\n", mh_Key, version);
    return nullptr;
  }
  if (version >= 12) {
    const u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return nullptr;
    if (count > WOR_kMaxSectors) {
      CFG_Report("[WOR]ERR4106: World with key $k%x has %u sectors (at most 256)\n", mh_Key, count);
      return nullptr;
    }
    if (count != 0 && !AllocSectors(this)) return nullptr;
    for (u32 i = 0; i < count; ++i) {
      const u16 number = LOA_u16_Read(&cursor, LOA_kModeAlways);
      if (LOA_b_ReadFailed()) return nullptr;
      if (number >= WOR_kMaxSectors) {
        CFG_Report("[WOR]ERR4103: World with key $k%x names sector %u (at most 255)\n", mh_Key, number);
        return nullptr;
      }
      WOR_tt_OneSector* s = &mpst_Secto->pst_Sectors[number];
      LOA_ReadCharArray(s->az_Name, &cursor, WOR_kSectorNameSize, LOA_kModeAlways);
      s->az_Name[WOR_kSectorNameSize - 1] = '\0';
      s->u32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways);
      s->u8_MaskBit = LOA_u8_Read(&cursor, LOA_kModeAlways);
      s->u8_RenderKind = LOA_u8_Read(&cursor, LOA_kModeAlways);
      s->u8_BVKind = LOA_u8_Read(&cursor, LOA_kModeAlways);
      s->f32_Distance = LOA_f32_Read(&cursor, LOA_kModeAlways);
      if (s->u8_RenderKind == WOR_kSectorGrid) ReadGrid(s, &cursor);
      if (s->u8_RenderKind == WOR_kSectorKDTree) ReadKDTree(s, &cursor);
      if (!ReadSectorList(s->au16_AlwaysVisible, &cursor, mh_Key)) return nullptr;
      if (!ReadSectorList(s->au16_Neighbours, &cursor, mh_Key)) return nullptr;
      ReadShape(s, &cursor);
      if (LOA_b_ReadFailed()) return nullptr;
    }
    const u32 portals = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (LOA_b_ReadFailed()) return nullptr;
    if (portals != 0 && !AllocPortals(this)) return nullptr;
    if (!ReadPortals(this, portals, version, &cursor)) return nullptr;
    return cursor;
  }

  // Versions 1 to 11.
  if (!AllocSectors(this) || !AllocPortals(this)) return nullptr;
  if (version == 3) LOA_u32_Read(&cursor, LOA_kModeAlways);
  u32 count = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (count > WOR_kMaxSectors) count = WOR_kMaxSectors;
  for (u32 n = 0; n < count; ++n) {
    WOR_tt_OneSector* s = &mpst_Secto->pst_Sectors[n];
    LOA_ReadCharArray(s->az_Name, &cursor, WOR_kSectorNameSize, LOA_kModeAlways);
    s->az_Name[WOR_kSectorNameSize - 1] = '\0';
    s->u32_Flags = LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (version >= 7) {
      s->u8_MaskBit = LOA_u8_Read(&cursor, LOA_kModeAlways);
      s->u8_RenderKind = LOA_u8_Read(&cursor, LOA_kModeAlways);
    }
    if (version >= 8) s->u8_BVKind = LOA_u8_Read(&cursor, LOA_kModeAlways);
    s->f32_Distance = version >= 11 ? LOA_f32_Read(&cursor, LOA_kModeAlways) : kOldSectorDistance;
    if (version >= 9 && s->u8_RenderKind == WOR_kSectorGrid) ReadGrid(s, &cursor);
    if (version >= 10 && s->u8_RenderKind == WOR_kSectorKDTree) ReadKDTree(s, &cursor);
    if (!ReadSectorList(s->au16_AlwaysVisible, &cursor, mh_Key)) return nullptr;
    if (!ReadSectorList(s->au16_Neighbours, &cursor, mh_Key)) return nullptr;
    if (version >= 2) LOA_u32_Read(&cursor, LOA_kModeAlways);
    LOA_u32_Read(&cursor, LOA_kModeAlways);
    if (version >= 5) {
      if (version < 8) s->u8_BVKind = 0;
      ReadShape(s, &cursor);
    }
    if (version >= 6) {
      const u32 portals = LOA_u32_Read(&cursor, LOA_kModeAlways);
      if (LOA_b_ReadFailed()) return nullptr;
      if (!ReadPortals(this, portals, version, &cursor)) return nullptr;
    }
    if (LOA_b_ReadFailed()) return nullptr;
  }
  if (LOA_b_ReadFailed()) return nullptr;
  return cursor;
}

namespace {

// The outcome of the last entry check on this thread (WOR::b_EntryReads).
thread_local u32 tu32_EntryRead = 0;

// Reads a world entry's own data into `world`: the header, the four views
// (the first one's camera goes to engine view 0 when `takeView0` is set and
// no threaded load runs), the render parameters, the sectorisation block
// they announce, the skipped records and the world-modifier list key. False
// (reported) when the data is refused.
bool b_ReadEntry(WOR* world, LOA_tt_Ref* ref, bool takeView0, u32* modifierListKey) {
  u32 size = 0;
  char* cursor = static_cast<char*>(LOA_p_LoadRef(ref->p_Big, ref, &size, 0, 0, 0xFFFFFFFF));
  if (cursor == nullptr) return false;
  u32 version = 0;
  const u32 header = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (header == WOR_kHeaderMagic) {
    version = LOA_u32_Read(&cursor, LOA_kModeAlways);
    LOA_u32_Read(&cursor, LOA_kModeAlways);
  }
  if (LOA_b_ReadFailed()) {
    CFG_Report("[WOR]ERR4107: World with key $k%x is cut short\n", ref->h_Key);
    return false;
  }
  if (version > WOR_kMaxVersion) {
    CFG_Report("[WOR]ERR4101: World with key $k%x has an invalid version number\n", ref->h_Key);
    return false;
  }

  ViD* engine = ViD_gpo_Engine;
  for (u32 v = 0; v < 4; ++v) {
    ViD_tt_View view{};
    u8* next = ViD::pu8_ViewLoad(&view, reinterpret_cast<u8*>(cursor));
    if (next == nullptr) return false;
    cursor = reinterpret_cast<char*>(next);
    if (v == 0 && takeView0 && engine != nullptr && engine->mu32_ThreadedLoad == 0) {
      ViD_tt_View* view0 = engine->pt_GetEngineView(0);
      if (view0 != nullptr) {
        view0->st_Camera.SetMatrix(view.st_Camera.pt_GetMatrix());
        view0->st_Camera.SetFieldOfVision(view.st_Camera.f32_GetFieldOfVision());
      }
    }
  }
  // The render-parameter reader tells whether a sectorisation block follows:
  // it does unless the version it hands back is 0.
  u32 renderParamsVersion = 0;
  cursor = ViD::pu32_LoadRenderParam(&world->mst_RenderParams, cursor, &renderParamsVersion);
  if (cursor == nullptr) return false;
  if (renderParamsVersion != 0) {
    cursor = world->LoadSectoFromBuffer(cursor);
    if (cursor == nullptr) return false;
  }
  if (version == 1 || version == 2) {
    const u32 n = LOA_u32_Read(&cursor, LOA_kModeAlways);
    const u32 recordSize = version == 1 ? 28 : 32;
    // Bounded by the data: a count the data cannot hold fails the read.
    if (!LOA_b_ReadFailed() && static_cast<u64>(n) * recordSize > size) LOA_SetReadFailed();
    for (u32 i = 0; i < n && !LOA_b_ReadFailed(); ++i) LOA_SkipBytes(recordSize, &cursor, LOA_kModeNotIn23);
  }
  *modifierListKey = LOA_u32_Read(&cursor, LOA_kModeAlways);
  if (LOA_b_ReadFailed() == 0) return true;
  CFG_Report("[WOR]ERR4107: World with key $k%x is cut short\n", ref->h_Key);
  return false;
}

// Call-only check callback: the entry's own data read into a scratch world.
void* p_Callback_CheckWorld(LOA_tt_Ref* ref) {
  WOR* scratch = new WOR;
  if (scratch == nullptr) return nullptr;
  scratch->mh_Key = ref->h_Key;
  u32 modifierListKey = 0;
  tu32_EntryRead = b_ReadEntry(scratch, ref, false, &modifierListKey) ? 1 : 0;
  delete scratch;
  return nullptr;
}

}  // namespace

u32 WOR::b_EntryReads(BIG* bigfile, u32 key) {
  if (bigfile == nullptr) return 0;
  const u32 previous = LOA_b_ReadFailed();
  tu32_EntryRead = 0;
  const u32 stream = LOA_h_BeginStream(bigfile, key, LOA_kStreamWorldList);
  // Through the queue, so that a stream's record headers are read as for the
  // load; the check callback hands back no address, so nothing is recorded.
  LOA_MakeFileRef(key, nullptr, p_Callback_CheckWorld, 0, 0);
  LOA_Resolve(bigfile, 1);
  if (stream != 0) LOA_EndStream(bigfile);
  // The check's reads leave the caller's failure mark as it was.
  LOA_ClearReadFailed();
  if (previous != 0) LOA_SetReadFailed();
  return tu32_EntryRead;
}

void* WOR::p_Callback_LoadWorld(LOA_tt_Ref* ref) {
  WOR* world = new WOR;
  if (world == nullptr) return nullptr;
  world->mh_Key = ref->h_Key;
  u32 modifierListKey = 0;
  if (!b_ReadEntry(world, ref, true, &modifierListKey)) {
    delete world;
    return nullptr;
  }

  // World modifiers: the reference table of the world-modifier list entry.
  if (modifierListKey != 0) {
    LOA_tt_Ref listRef = *ref;
    listRef.h_Key = modifierListKey;
    u32 count = 0;
    const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, &listRef, &count, 1, 0, 0xFFFFFFFF));
    if (refs != nullptr && count != 0) {
      world->mst_Modifiers.Destroy();
      if (world->mst_Modifiers.b_Create(kTOO_PointerSize, count, 1) == 0) {
        delete world;
        return nullptr;
      }
      u32 filled = 0;
      for (u32 i = 0; i < count; ++i) {
        MDF* prototype = ViD_po_GetPrototype(refs[i].u32_Kind & 0xFFFF);
        if (filled == world->mst_Modifiers.u32_GetCount()) world->mst_Modifiers.x_Add4(nullptr);
        void** slot = static_cast<void**>(world->mst_Modifiers.p_GetValAt(filled));
        if (prototype != nullptr && prototype->Load(nullptr, refs[i].h_Key, slot) != 0) ++filled;
      }
      world->mst_Modifiers.SetCount(filled);
    }
  }

  // Objects: the world entry's own reference table. The text-list array
  // gets room for 10 entries now (its grow step).
  u32 count = 0;
  const auto* refs = static_cast<const BIG_tt_Ref_*>(LOA_p_LoadRef(ref->p_Big, ref, &count, 1, 0, 0xFFFFFFFF));
  if (refs == nullptr) count = 0;
  world->mo_Objects.Destroy();
  if (world->mo_Objects.b_Create(kTOO_PointerSize, count != 0 ? count : 1, count != 0 ? 1 : 0) == 0 ||
      world->mst_TextList.b_Create(kTOO_PointerSize, WOR_kTextListStep, 1) == 0) {
    delete world;
    return nullptr;
  }
  for (u32 i = 0; i < count; ++i) {
    if ((refs[i].u32_Flags & WOR_kRefSkipped) != 0) continue;
    const u32 index = world->mo_Objects.x_Add4(nullptr);
    LOA_MakeFileRef(refs[i].h_Key, static_cast<void**>(world->mo_Objects.p_GetValAt(index)), OBJ::p_Callback_LoadObject,
                    sys::ToU32(world), 0);
  }
  return world;
}

void WOR::Destroy(u32 mode) {
  if (LOA_b_DeleteAddress(this) == 0) return;
  for (u32 i = 0; i < u32_ModifierGetCount(); ++i)
    if (MDF* m = po_ModifierGetAt(i)) m->Destroy(1, 0);
  mst_Modifiers.Clear();
  for (u32 i = 0; i < u32_OBJGetCount(); ++i)
    if (OBJ* o = po_OBJGetAt(i)) {
      if (o->mpo_World == this) o->mpo_World = nullptr;
      o->Destroy(mode, 0);
    }
  mo_Objects.Clear();
  mst_TextList.Clear();
  if (ViD* engine = ViD_gpo_Engine) {
    if (engine->mpst_CurRenderParams == &mst_RenderParams) engine->mpst_CurRenderParams = nullptr;
    if (mpst_Secto != nullptr && mpst_Secto->pst_Sectors != nullptr)
      for (u32 n = 0; n < WOR_kMaxSectors; ++n)
        if ((mpst_Secto->pst_Sectors[n].u32_Flags & WOR_kSectorOwned) != 0 &&
            engine->mapst_Sectors[n] == &mpst_Secto->pst_Sectors[n])
          engine->mapst_Sectors[n] = nullptr;
    // A destroyed world leaves the engine's world list.
    for (u32 i = engine->u32_GetWorldCount(); i-- > 0;)
      if (engine->po_GetWorld(i) == this) engine->mst_Worlds.RemoveAtOrdered(i);
    if (engine->mpo_CurrentWorld == this)
      engine->mpo_CurrentWorld = engine->u32_GetWorldCount() != 0 ? engine->po_GetWorld(0) : nullptr;
  }
  delete this;
}
