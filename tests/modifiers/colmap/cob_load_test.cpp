// The ".coi" record and game-material libraries, written field by field.

#include <cstring>
#include <string>

#include "cob_test_support.h"
#include "collision/coi_writer.h"
#include "world/wor_world.h"

namespace coltest {
namespace {

using ColLoad = ColTest;

constexpr u32 kMap = 0x0C003000;
constexpr u32 kLib = 0x0C003100;
constexpr u32 kLib2 = 0x0C003101;
constexpr u32 kVisual = 0x0C003200;

// The common modifier header, short form: control word, data version,
// engine type 20.
rec::Writer Header(u16 version, u32 control = 0x0F) {
  rec::Writer w;
  w.U32(control).U16(version).U16(20);
  return w;
}

// One 156-byte stored game-material record: id, factor (A), offset (B),
// two floats not kept, sound, two parameters, flags, a word not kept, five
// values, a vector, three words, a 64-character name and two words not
// kept.
void Material(rec::Writer& w, u32 id, u32 flags, f32 a, f32 b) {
  w.U32(id).F32(a).F32(b).F32(99).F32(99);
  w.U32(id + 100).U32(id + 200).U32(id + 300).U32(flags).U32(77);
  for (u32 i = 0; i < 5; ++i) w.F32(0.5f * static_cast<f32>(i));
  w.F32(1).F32(2).F32(3).U32(7).U32(8).U32(9);
  w.Chars("ground " + std::to_string(id), 64).U32(55).U32(66);
}

TEST_F(ColLoad, RecordVersionsReadTheirFields) {
  // Version 1: reserved word, geometry key, primary library key.
  rec::Writer v1 = Header(1);
  v1.U32(0xDEAD).U32(0).U32(0);
  // Version 26 without capsule: flag 0, reserved, both keys, type, second word.
  rec::Writer v26 = Header(26);
  v26.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U16(3).U16(7);
  // Version 27 with capsule and stored control bits (follow translation only).
  rec::Writer v27 = Header(27, 0x0F | 0x100000);
  v27.U32(0).U32(0).U32(1).F32(0.5f).F32(2.0f).F32(1).F32(2).F32(3).U32(11).U32(12).U32(0).U32(0).U32(0).U16(0).U16(0);
  Open({wtool::MakeEntry("a.coi", kMap, v1.take()), wtool::MakeEntry("b.coi", kMap + 1, v26.take()),
        wtool::MakeEntry("c.coi", kMap + 2, v27.take())});

  COB* a = Load<COB>(kMap, COB::p_Callback_LoadCOB);
  ASSERT_NE(a, nullptr);
  mo_Maps.push_back(a);
  EXPECT_EQ(a->mu16_CobType, 0u);
  EXPECT_EQ(a->mu16_SecondType, 0u);
  EXPECT_EQ(a->mu32_CapsulePresent, 0u);
  EXPECT_EQ(a->mapst_GMatLib[1], nullptr);
  EXPECT_EQ(a->mu32_Control & COB_kControlFollow, COB_kControlFollow);

  COB* b = Load<COB>(kMap + 1, COB::p_Callback_LoadCOB);
  ASSERT_NE(b, nullptr);
  mo_Maps.push_back(b);
  EXPECT_EQ(b->mu16_CobType, 3u);
  EXPECT_EQ(b->mu16_SecondType, 7u);
  EXPECT_EQ(b->mu32_CapsulePresent, 0u);
  EXPECT_EQ(b->mu32_Control & COB_kControlFollow, COB_kControlFollow);

  COB* c = Load<COB>(kMap + 2, COB::p_Callback_LoadCOB);
  ASSERT_NE(c, nullptr);
  mo_Maps.push_back(c);
  EXPECT_EQ(c->mu32_CapsulePresent, 1u);
  EXPECT_EQ(c->mf32_CapsuleRadius, 0.5f);
  EXPECT_EQ(c->mf32_CapsuleHeight, 2.0f);
  EXPECT_EQ(c->mst_CapsuleCentre.z, 3.0f);
  EXPECT_EQ(c->mau32_CapsuleGMat[0], 11u);
  EXPECT_EQ(c->mau32_CapsuleGMat[1], 12u);
  EXPECT_EQ(c->mu32_Control & COB_kControlFollow, 0x100000u);
}

TEST_F(ColLoad, CutRecordsAndLibrariesAreRefusedNamingKeyAndField) {
  rec::Writer capsule = Header(25);
  capsule.U32(0).U32(0).U32(1).F32(0.5f);  // stops inside the capsule
  rec::Writer noSecondary = Header(3);
  noSecondary.U32(0).U32(0).U32(0);  // the secondary key is missing
  rec::Writer library;
  library.U32(3).U32(1);
  Material(library, 1, 0, 1, 0);
  Material(library, 2, 0, 1, 0);  // two of the three records
  Open({wtool::MakeEntry("a.coi", kMap, capsule.take()), wtool::MakeEntry("b.coi", kMap + 1, noSecondary.take()),
        wtool::MakeEntry("l.gml", kLib, library.take())});
  EXPECT_EQ(Load<COB>(kMap, COB::p_Callback_LoadCOB), nullptr);
  EXPECT_TRUE(Reported("collision map $kc003000: record cut short at the capsule height"));
  EXPECT_EQ(Load<COB>(kMap + 1, COB::p_Callback_LoadCOB), nullptr);
  EXPECT_TRUE(Reported("collision map $kc003001: record cut short at the secondary library key"));
  EXPECT_EQ(Load<COB_tt_GameMaterialList_>(kLib, COB::p_Callback_LoadGMATLib), nullptr);
  EXPECT_TRUE(Reported("game-material library $kc003100: 3 records run past the entry"));
}

TEST_F(ColLoad, LibrariesAndMeshResolveThroughTheRecord) {
  rec::Writer record = Header(4);
  record.U32(0).U32(kVisual).U32(kLib).U32(kLib2).U16(0).U16(0);
  rec::Writer old;  // version 0: factors A and B become 1 and 0
  old.U32(2).U32(0);
  Material(old, 4, 0x10, 5, 6);
  Material(old, 9, 0x20, 5, 6);
  rec::Writer current;  // a version above 1000 reads as 0 too
  current.U32(1).U32(1001);
  Material(current, 4, 0x40, 5, 6);
  rec::Writer visual;  // kind 3 (a full header): no visual
  visual.U32(3).U16(0);
  for (u32 i = 0; i < 10; ++i) visual.F32(0);
  Open({wtool::MakeEntry("a.coi", kMap, record.take()), wtool::MakeEntry("l.gml", kLib, old.take()),
        wtool::MakeEntry("m.gml", kLib2, current.take()), wtool::MakeEntry("v.vis", kVisual, visual.take())});
  COB* map = Load<COB>(kMap, COB::p_Callback_LoadCOB);
  ASSERT_NE(map, nullptr);
  mo_Maps.push_back(map);
  EXPECT_EQ(map->mpo_Mesh, nullptr);
  ASSERT_NE(map->mapst_GMatLib[0], nullptr);
  ASSERT_NE(map->mapst_GMatLib[1], nullptr);
  const COB_tt_GameMaterialList_* lib = map->mapst_GMatLib[0];
  EXPECT_EQ(lib->u32_Count, 2u);
  const COB_tt_GameMaterial_* nine = COB::pt_SearchGameMaterial(lib, 9);
  EXPECT_EQ(nine->u32_Id, 9u);
  EXPECT_EQ(nine->u32_Sound, 109u);
  EXPECT_EQ(nine->u32_Flags, 0x20u);
  EXPECT_EQ(nine->st_Vector.y, 2.0f);
  EXPECT_EQ(nine->au32_Words[2], 9u);
  EXPECT_EQ(nine->f32_FactorA, 1.0f);
  EXPECT_EQ(nine->f32_FactorB, 0.0f);
  EXPECT_EQ(map->mapst_GMatLib[1]->u32_Version, 0u);
  EXPECT_EQ(map->mapst_GMatLib[1]->pst_Array[0].f32_FactorA, 1.0f);
  // Lookups that fall back on the default material.
  for (const COB_tt_GameMaterialList_* l : {lib, static_cast<const COB_tt_GameMaterialList_*>(nullptr)})
    for (u32 id : {5u, 0xFFFFFFFFu}) {
      const COB_tt_GameMaterial_* m = COB::pt_SearchGameMaterial(l, id);
      EXPECT_EQ(COB::b_IsDefaultGameMaterial(m), 1u);
      EXPECT_EQ(m->u32_Flags, 0u);
      EXPECT_EQ(m->f32_FactorA, 1.0f);
    }
  map->DestroyReferences();
  EXPECT_EQ(map->mapst_GMatLib[0], nullptr);
}

// Search by exact id only; id -1 is never a record's, even when stored; a
// library two maps share goes with the second release.
TEST_F(ColLoad, GameMaterialSearchesAndSharedRelease) {
  rec::Writer one;
  one.U32(1).U32(1);
  Material(one, 40, 0x1, 2, 3);
  rec::Writer withAllBits;
  withAllBits.U32(2).U32(1);
  Material(withAllBits, 8, 0x2, 2, 3);
  Material(withAllBits, 0xFFFFFFFF, 0x4, 2, 3);
  Open({wtool::MakeEntry("a.gml", kLib, one.take()), wtool::MakeEntry("b.gml", kLib2, withAllBits.take())});
  auto* single = Load<COB_tt_GameMaterialList_>(kLib, COB::p_Callback_LoadGMATLib);
  ASSERT_NE(single, nullptr);
  const COB_tt_GameMaterial_* found = COB::pt_SearchGameMaterial(single, 40);
  EXPECT_EQ(COB::b_IsDefaultGameMaterial(found), 0u);
  EXPECT_EQ(found->f32_FactorA, 2.0f);  // a version-1 library keeps factor and offset
  EXPECT_EQ(found->f32_FactorB, 3.0f);
  EXPECT_EQ(found->u32_Param2, 340u);
  EXPECT_EQ(found->af32_Factors[4], 2.0f);
  for (u32 id : {39u, 41u, 0u}) EXPECT_EQ(COB::b_IsDefaultGameMaterial(COB::pt_SearchGameMaterial(single, id)), 1u);
  auto* all = Load<COB_tt_GameMaterialList_>(kLib2, COB::p_Callback_LoadGMATLib);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(COB::pt_SearchGameMaterial(all, 0xFFFFFFFF), &COB::mt_DefaultGMAT);
  EXPECT_EQ(COB::pt_SearchGameMaterial(all, 8)->u32_Flags, 0x2u);

  // Two maps take the library; the first release keeps it.
  LOA_AddRefToAddress(single, 1);
  COB::DestroyGMATLib(single);
  EXPECT_NE(LOA_h_AddressSearchKey(single, nullptr), 0u);
  COB::DestroyGMATLib(single);
  EXPECT_EQ(LOA_h_AddressSearchKey(single, nullptr), 0u);
  COB::DestroyGMATLib(all);
}

TEST_F(ColLoad, RegistrationWorldReferenceDuplicatesAndTriangleParameters) {
  WOR world;
  OBJ* first = Owner({0, 0, 0});
  OBJ* second = Owner({5, 0, 0});
  first->mpo_World = second->mpo_World = &world;
  COB* a = Map(first, Box(1));
  COB* b = Map(second, Box(2));
  a->SetCobType(COB_kTypeSector, 0);
  b->SetCobType(COB_kTypeSector, 0);
  a->mu32_CapsulePresent = 1;
  a->mf32_CapsuleRadius = 1;
  a->AfterLoading();
  b->AfterLoading();
  EXPECT_EQ(world.mpo_SectorColmap, a);  // the first one loaded keeps it
  EXPECT_NE(a->mpo_SnPRef, nullptr);
  // Space 0 holds the mesh box around the owner.
  EXPECT_FLOAT_EQ(a->mpo_SnPRef->st_Box.t_Max.x, 1.01f);
  EXPECT_FLOAT_EQ(b->mpo_SnPRef->st_Box.t_Min.z, -2.01f);

  // A duplicate shares the mesh, has no capsule, registers with the shared
  // mesh's box and takes the world reference over.
  OBJ* third = Owner({9, 0, 0});
  third->mpo_World = &world;
  auto* copy = static_cast<COB*>(a->po_Duplicate(third, 0, nullptr));
  mo_Maps.push_back(copy);
  EXPECT_EQ(copy->mpo_Mesh, a->mpo_Mesh);
  EXPECT_EQ(copy->mu32_CapsulePresent, 0u);
  ASSERT_NE(copy->mpo_SnPRef, nullptr);
  EXPECT_FLOAT_EQ(copy->mpo_SnPRef->st_Box.t_Max.y, 1.01f);
  EXPECT_EQ(world.mpo_SectorColmap, copy);
  copy->mpo_Mesh = nullptr;  // the fixture frees the shared mesh once

  ViD_tt_Stock_ one{}, two{}, out{};
  std::memset(&one, 1, sizeof one);
  std::memset(&two, 2, sizeof two);
  b->SetTriParam(0x205, &one);
  b->SetTriParam(0x205, &two);
  ASSERT_EQ(b->GetTriParam(0x205, &out), 1u);
  EXPECT_EQ(std::memcmp(&out, &two, sizeof out), 0);
  b->Reinit();
  EXPECT_EQ(b->GetTriParam(0x205, &out), 0u);
  a->mpo_Owner = b->mpo_Owner = copy->mpo_Owner = nullptr;
}

}  // namespace
}  // namespace coltest

namespace coltest {
namespace {

// The tool's writer against the fields written by hand above.
TEST(CoiWriter, WritesTheRecordFieldsInOrder) {
  coltool::CoiValues v;
  v.control = 0x0F | 0x100000;
  v.capsule = true;
  v.radius = 0.5f;
  v.height = 2.0f;
  v.centre = {1, 2, 3};
  v.capsuleIds[0] = 11;
  v.capsuleIds[1] = 12;
  rec::Writer written;
  coltool::WriteCoi(written, v);
  rec::Writer hand = Header(27, 0x0F | 0x100000);
  hand.U32(0).U32(0).U32(1).F32(0.5f).F32(2.0f).F32(1).F32(2).F32(3).U32(11).U32(12).U32(0).U32(0).U32(0).U16(0).U16(0);
  // then the empty navigation block: no value, no layers, a skipped word, no
  // zones, no routing table.
  hand.U32(0xFFFFFFFF).U16(0).U32(0).U16(0).U16(0);
  EXPECT_EQ(written.bytes(), hand.bytes());
  rec::Writer library;
  coltool::GameMaterialValues m;
  m.id = 4;
  m.flags = 0x10;
  coltool::WriteGameMaterialLibrary(library, {m}, 0);
  EXPECT_EQ(library.size(), 8u + 156u);
}

}  // namespace
}  // namespace coltest
