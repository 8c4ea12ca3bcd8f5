// World loading: headers of versions 0 to 2, sectorisation blocks of the old
// and new layouts with their refusals, world modifiers, objects, passes and
// destruction; world lists and groups.

#include <gtest/gtest.h>

#include "base/text/std_hash.h"
#include "engine/core/vid_engine.h"
#include "world/wol_world_list.h"
#include "world_load_support.h"

namespace worldtest {
namespace {

// References link to entries by key, so a key in one entry's reference list must equal the key of
// the entry it means, and each key is used by at most one entry within one Open.
constexpr u32 kWorldKey = 0x0A000001;
constexpr u32 kModListKey = 0x0A000002;
constexpr u32 kObjA = 0x0B000001;
constexpr u32 kObjB = 0x0B000002;
constexpr u32 kMdfA = 0x0C000001;
constexpr u32 kMdfB = 0x0C000002;
constexpr u32 kMdfC = 0x0C000003;

// A test describes a world as plain values, World turns them into file bytes, Open puts those
// bytes under a key and LoadWorld reads them back through the loader.
class WorldLoad : public LoadTest {
 protected:
  static std::vector<uint8_t> World(const wtool::WorldValues& v) {
    rec::Writer w;
    wtool::WriteWorld(w, v);
    return w.take();
  }
  // References are resolved before the pointer is handed back, so a test can look at objects and
  // modifiers straight away. A refused world comes back as null, which callers must check before
  // use.
  WOR* LoadWorld() {
    WOR* world = Load<WOR>(kWorldKey, WOR::p_Callback_LoadWorld);
    LOA_Resolve(Big(), 0);
    return world;
  }
  // Sets only the number and the name; other fields keep the defaults of SectorValues unless the
  // test changes them.
  static wtool::SectorValues Sector(u32 number, const char* name) {
    wtool::SectorValues s;
    s.number = number;
    s.name = name;
    return s;
  }
};

TEST_F(WorldLoad, HeadersOfEveryVersionLoadWithObjectsAndWorldModifiers) {
  // Pass -1 writes a world without the magic, where the version is just filled with 0. Passes 0 to
  // 2 write the magic with that version.
  for (int header = -1; header <= 2; ++header) {
    SCOPED_TRACE(header);
    wtool::WorldValues v;
    v.magic = header >= 0;
    v.version = header >= 0 ? static_cast<u32>(header) : 0;
    v.skippedRecords = 3;
    v.modifierListKey = kModListKey;
    wtool::ObjectValues o;
    // The skipped reference between the two objects has no entry of its own and leaves no gap:
    // kObjB ends up at index 1. The failing modifier b.mdf, in contrast, keeps its place, so the
    // modifier count is 3.
    Open({wtool::MakeEntry("w.wow", kWorldKey, World(v),
                           {{kObjA, 0, 0}, {0x0B0000FF, wtool::kRefSkipped, 0}, {kObjB, 0, 0}}),
          wtool::MakeEntry("w.wol", kModListKey, {},
                           {{kMdfA, 0, kLoadingType}, {kMdfB, 0, kLoadingType}, {kMdfC, 0, kLoadingType}}),
          wtool::MakeEntry("a.gao", kObjA, Object(o)), wtool::MakeEntry("b.gao", kObjB, Object(o)),
          wtool::MakeEntry("a.mdf", kMdfA, Word(1)), wtool::MakeEntry("b.mdf", kMdfB, Word(kFailWord)),
          wtool::MakeEntry("c.mdf", kMdfC, Word(3))});
    WOR* world = LoadWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->mh_Key, kWorldKey);
    ASSERT_EQ(world->u32_OBJGetCount(), 2u);
    EXPECT_EQ(world->po_OBJGetAt(0)->mu32_Key, kObjA);
    EXPECT_EQ(world->po_OBJGetAt(1)->mu32_Key, kObjB);
    EXPECT_EQ(world->po_OBJGetAt(0)->mpo_World, world);
    // The second world modifier failed: its slot stays null until loaded...
    ASSERT_EQ(world->u32_ModifierGetCount(), 3u);
    EXPECT_EQ(world->po_ModifierGetAt(1), nullptr);
    // Called twice on purpose: the modifier's counter must still read 1, so a repeated call may
    // not run the step again on a modifier that has had it.
    world->AfterLoading();
    world->AfterLoading();
    auto* a = static_cast<RecordingMdf*>(world->po_ModifierGetAt(0));
    EXPECT_EQ(a->mu32_AfterLoading, 1u);
    EXPECT_EQ(a->mpo_Owner, world);
    EXPECT_NE(a->mu32_Control & MDF_kControlWorldOwned, 0u);
    EXPECT_NE(world->po_OBJGetAt(0)->mu32_Status & OBJ_kStatusAfterLoadingDone, 0u);
    world->Destroy(0);
    // The next pass opens the same keys again with other world bytes, so the loader is torn down
    // and started anew to keep the passes independent.
    LOA_Reset();
    LOA_Destroy();
    ASSERT_EQ(LOA_b_Init(), 1u);
  }
}

TEST_F(WorldLoad, AWorldWithoutObjectsOrModifiersLoads) {
  // The only reference is marked as skipped, so kObjA needs no entry and the object count is 0,
  // not 1 with a null slot.
  Open({wtool::MakeEntry("w.wow", kWorldKey, World({}), {{kObjA, wtool::kRefSkipped, 0}})});
  WOR* world = LoadWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->u32_OBJGetCount(), 0u);
  EXPECT_EQ(world->u32_ModifierGetCount(), 0u);
  world->Destroy(0);
}

TEST_F(WorldLoad, Version12SectorsAndPortalsArePublished) {
  wtool::WorldValues v;
  v.sectorisation.version = 12;
  wtool::SectorValues grid = Sector(5, "hall");
  grid.type = 1;
  grid.shapeKind = 2;
  grid.visible = {6, 7};
  grid.linked = {6};
  wtool::SectorValues zero = Sector(0, "zero");
  wtool::SectorValues convex = Sector(6, "room");
  convex.type = 2;
  convex.shapeKind = 1;
  // The sector still loads into the world's own table, where slot 6 is checked below; only its
  // publication to the engine is withheld.
  convex.flags = 0;  // not owned
  v.sectorisation.sectors = {grid, zero, convex};
  wtool::PortalValues portal;
  portal.name = "door";
  portal.sectorA = 5;
  portal.sectorB = 6;
  portal.flags = 0x8;
  v.sectorisation.portals = {portal};
  Open({wtool::MakeEntry("w.wow", kWorldKey, World(v))});
  WOR* world = LoadWorld();
  ASSERT_NE(world, nullptr);
  ASSERT_NE(world->mpst_Secto, nullptr);
  // In this layout a sector's number is its index: the sectors are written in the order 5, 0, 6
  // and found in slots 5 and 6.
  const WOR_tt_OneSector& s5 = world->mpst_Secto->pst_Sectors[5];
  EXPECT_STREQ(s5.az_Name, "hall");
  EXPECT_EQ(s5.u8_RenderKind, 1);
  EXPECT_EQ(s5.au16_AlwaysVisible[1], 7);
  EXPECT_EQ(s5.au16_Neighbours[0], 6);
  // The test sets only the shape kinds; the box corner here and the convex point below come from
  // the writer's side.
  EXPECT_EQ(s5.st_Box.t_Max.x, 1.0f);
  EXPECT_EQ(world->mpst_Secto->pst_Sectors[6].ast_Convex[3].x, 3.0f);
  ASSERT_EQ(world->mu32_PortalCount, 1u);
  // A portal's key is the hash of its name, and its two sides hold sector numbers as written, 5
  // and 6.
  EXPECT_EQ(world->mpst_Portals[0].u32_Key, STD_HashString("door"));
  EXPECT_EQ(world->mpst_Portals[0].au32_Sectors[1], 6);
  // Publishing stores the address of the world's own sector, not a copy. Destroy therefore has to
  // clear the engine's slot, or it would point into freed memory.
  world->AfterLoading();
  EXPECT_EQ(mpo_Engine->mapst_Sectors[5], &s5);
  EXPECT_EQ(mpo_Engine->mapst_Sectors[6], nullptr);  // not owned
  EXPECT_EQ(mpo_Engine->mapst_Sectors[0], nullptr);  // entry 0 stays empty
  world->Destroy(0);
  EXPECT_EQ(mpo_Engine->mapst_Sectors[5], nullptr);
}

// Old layouts: each sector's portal list is read into the table from its
// start, so the last list wins (the records past it stay).
TEST_F(WorldLoad, Version6PortalListsOverwriteFromTheStart) {
  wtool::WorldValues v;
  v.sectorisation.version = 6;
  wtool::SectorValues first = Sector(0, "a");
  wtool::SectorValues second = Sector(0, "b");
  // The first list fills entries 0 to 2 with p1, p2, p3; the second then writes q1, q2 over
  // entries 0 and 1. The table reads q1, q2, p3 while the count is 2.
  for (const char* name : {"p1", "p2", "p3"}) first.portals.push_back({name});
  for (const char* name : {"q1", "q2"}) second.portals.push_back({name});
  v.sectorisation.sectors = {first, second};
  Open({wtool::MakeEntry("w.wow", kWorldKey, World(v))});
  WOR* world = LoadWorld();
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->mu32_PortalCount, 2u);
  EXPECT_STREQ(world->mpst_Portals[0].az_Name, "q1");
  EXPECT_STREQ(world->mpst_Portals[2].az_Name, "p3");
  // Both sectors carry number 0, yet the second is found at index 1: here the place in the file
  // decides the slot, not the number as in version 12.
  EXPECT_STREQ(world->mpst_Secto->pst_Sectors[1].az_Name, "b");
  EXPECT_EQ(world->mpst_Secto->pst_Sectors[1].f32_Distance, 10.0f);
  world->Destroy(0);
}

// Refused worlds: nothing of them remains, the error is reported and
// nothing is read past the data.
TEST_F(WorldLoad, BadWorldsAreRefusedWithTheirErrors) {
  // The portals argument sets only the portal count, with no portal records supplied, so a case
  // can announce 257 portals cheaply.
  auto secto = [](u32 version, std::vector<wtool::SectorValues> sectors, u32 portals = 0) {
    wtool::WorldValues v;
    v.sectorisation.version = version;
    v.sectorisation.sectors = std::move(sectors);
    v.sectorisation.portalCountOverride = portals;
    return v;
  };
  wtool::SectorValues high = Sector(256, "x");
  wtool::SectorValues longList = Sector(1, "x");
  // All 65 entries name sector 1, so the length of the list is what gets refused, not an entry in
  // it.
  longList.visible.assign(65, 1);
  wtool::SectorValues badEntry = Sector(1, "x");
  // The sector's own number is fine; an out-of-range number inside a list gives the same error as
  // a sector numbered 256.
  badEntry.linked = {300};
  wtool::WorldValues tooNew;
  tooNew.version = 3;
  struct Case {
    wtool::WorldValues values;
    const char* error;
  };
  const Case cases[] = {
      {tooNew, "ERR4101"},
      {secto(14, {}), "ERR4102"},
      {secto(0, {}), "ERR4102"},
      {secto(12, {high}), "ERR4103"},
      {secto(12, {badEntry}), "ERR4103"},
      {secto(12, {longList}), "ERR4104"},
      {secto(8, {longList}), "ERR4104"},
      {secto(13, {}, 257), "ERR4105"},
  };
  for (const Case& c : cases) {
    // Emptied for each case so that the last report checked below can only come from this load.
    Reports().clear();
    Open({wtool::MakeEntry("w.wow", kWorldKey, World(c.values))});
    EXPECT_EQ(LoadWorld(), nullptr) << c.error;
    ASSERT_FALSE(Reports().empty()) << c.error;
    EXPECT_NE(Reports().back().find(c.error), std::string::npos) << Reports().back();
    // The failed read leaves a mark in the loader that must be cleared before the next case opens
    // its data.
    LOA_ClearReadFailed();
  }
  // Cut anywhere, a world fails without reading past its data.
  wtool::WorldValues full = secto(12, {Sector(3, "s")});
  full.sectorisation.portals = {{"door"}};
  rec::Writer w;
  wtool::WriteWorld(w, full);
  const std::vector<uint8_t> whole = w.take();
  // Tries prefixes of 1, 38, 75 bytes and so on, never the whole. Each prefix is copied into a
  // vector of exactly that length, so the rest of the world does not lie behind the cut.
  for (size_t cut = 1; cut < whole.size(); cut += 37) {
    Open({wtool::MakeEntry("w.wow", kWorldKey, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)))});
    EXPECT_EQ(LoadWorld(), nullptr) << cut;
    LOA_ClearReadFailed();
  }
}

// A group that names a world directly, through a list and through a nested
// group returns it once; empty sub-lists are passed over.
TEST_F(WorldLoad, AGroupReturnsEachWorldOnce) {
  constexpr u32 kGroup = 0x0D000001, kList = 0x0D000002, kInner = 0x0D000003, kEmpty = 0x0D000004;
  constexpr u32 kW1 = 0x0A000011, kW2 = 0x0A000012, kW3 = 0x0A000013;
  // The worlds have no entries here: the iterator hands out references, and their keys are all the
  // test compares.
  Open({wtool::MakeEntry("g.wog", kGroup, Word(0),
                         {{kW1, 0, WOL_kKindWorld}, {kEmpty, 0, WOL_kKindList}, {kList, 0, WOL_kKindList},
                          {kInner, 0, WOL_kKindGroup}, {kW1, 0, WOL_kKindWorld}}),
        wtool::MakeEntry("l.wol", kList, {}, {{kW2, 0, 0}, {kW1, 0, 0}, {kW2, 0, 0}}),
        wtool::MakeEntry("e.wol", kEmpty, {}, {}),
        wtool::MakeEntry("i.wog", kInner, Word(0), {{kW3, 0, WOL_kKindWorld}, {kList, 0, WOL_kKindList}})});
  WOG* group = Load<WOG>(kGroup, WOG::p_Callback_LoadWorldGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->b_IsValid(), 1u);
  std::vector<u32> keys;
  // The caller owns the iterator and deletes it after the walk.
  WOL_Base::RefIterator* it = group->pt_CreateRefIterator();
  for (; it->b_IsValid() != 0; it->Next()) keys.push_back(it->pt_GetRef()->h_Key);
  delete it;
  // kW1 comes from the direct reference, kEmpty gives nothing, kList adds only kW2 and kInner adds
  // kW3. The second visit to kList and the closing kW1 add nothing.
  EXPECT_EQ(keys, (std::vector<u32>{kW1, kW2, kW3}));

  WOL* list = Load<WOL>(kList, WOL::p_Callback_LoadWorldList);  // shared with the group
  ASSERT_NE(list, nullptr);
  keys.clear();
  it = list->pt_CreateRefIterator();
  for (; it->b_IsValid() != 0; it->Next()) keys.push_back(it->pt_GetRef()->h_Key);
  delete it;
  EXPECT_EQ(keys, (std::vector<u32>{kW2, kW1, kW2}));  // a list returns what it holds
  list->Destroy();
  group->Destroy();
}

// A group that names itself does not nest without end.
TEST_F(WorldLoad, AGroupNamingItselfEnds) {
  constexpr u32 kGroup = 0x0D000001, kW1 = 0x0A000011;
  // The walk must return kW1 once and then end: the reference back to the group may neither start
  // the walk again nor count as a world.
  Open({wtool::MakeEntry("g.wog", kGroup, Word(0), {{kW1, 0, WOL_kKindWorld}, {kGroup, 0, WOL_kKindGroup}})});
  WOG* group = Load<WOG>(kGroup, WOG::p_Callback_LoadWorldGroup);
  ASSERT_NE(group, nullptr);
  u32 n = 0;
  WOL_Base::RefIterator* it = group->pt_CreateRefIterator();
  for (; it->b_IsValid() != 0; it->Next()) ++n;
  delete it;
  EXPECT_EQ(n, 1u);
}

}  // namespace
}  // namespace worldtest
