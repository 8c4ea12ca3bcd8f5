// The gizmo modifiers: local-gizmo records of every form written field by
// field (the version marker, the entry layouts, the inline model), the
// refusals, and the gizmo array built from resolved objects; the global
// gizmo's one number.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "math/math_all.h"
#include "modifiers/scene/gg_global_gizmo.h"
#include "modifiers/scene/lg_local_gizmo.h"
#include "records/record_writer.h"
#include "scene_record_test.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"

namespace {

// Checks how LG turns stored object keys into gizmo matrices, and that GG keeps its single number.
// An LG record is read in one of several layouts, AfterLoading resolves its keys to objects known
// to the loader, and ApplyAlways writes each object's place, relative to the reference object or
// else the owner, into a matrix slot found by gizmo number. Reference counts are followed closely,
// because a resolved LG holds counts on its objects until its model is destroyed or Destroy is
// called. Tests therefore release the model first and delete the objects last.
constexpr u32 kLgKey = 0x0C003100;
constexpr u32 kRefKey = 0x0C000010;
constexpr u32 kGizmoA = 0x0C000011;
constexpr u32 kGizmoB = 0x0C000012;
constexpr u32 kOwnerKey = 0x0C000013;

class LgTest : public scenetest::RecordTest {
 protected:
  // `v` is the version from the record header, which is separate from the one that may follow the
  // marker inside the record.
  static long Read(LG& lg, u16 v, std::vector<uint8_t> bytes) { return ReadRecord(lg, v, bytes, kLgKey); }
  // An object known to the loader under `key` (count 1) at `position`.
  static OBJ* Placed(u32 key, MTH_tt_Vector3 position) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    m.t_Translation = position;
    o->SetMatrix(&m, 0, 0);
    // Registration gives the object its first count. The test has to take the address out of the
    // loader again before deleting the object.
    LOA_AddAddress(key, o);
    return o;
  }
};

// The model data: spare word, mode-1 word, count, then per entry the gizmo
// index, the object key and five mode-1 fields.
void ModelData(rec::Writer& w, const std::vector<std::pair<u32, u32>>& entries) {
  w.U32(0).U32(0, rec::kModeNotIn23).U32(static_cast<u32>(entries.size()));
  // The gizmo number comes before the key here, while a version 0 entry stores the key first.
  for (const auto& [gizmo, key] : entries)
    w.U32(gizmo)
        .U32(key)
        .U32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23)
        .U32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23);
}

TEST_F(LgTest, EveryRecordFormReadsItsVersionReferenceAndEntries) {
  // `header` is the version handed to the reader and `version` the one LG must end up with. They
  // differ when the record carries the marker.
  struct Case {
    const char* what;
    u16 header;
    std::vector<uint8_t> bytes;
    u32 version;
    u32 reference;
    std::vector<std::pair<u32, u32>> entries;  // gizmo, key
  };
  std::vector<Case> cases;
  {
    rec::Writer w;  // no marker: the word is the reference, version 0
    // Gizmo 300 is kept as stored by the load. It is changed only later, by ApplyAlways.
    w.U32(kRefKey).U32(2).U32(kGizmoA).U32(5).U32(kGizmoB).U32(300);
    cases.push_back({"version 0", 0, w.take(), 0, kRefKey, {{5, kGizmoA}, {300, kGizmoB}}});
  }
  {
    rec::Writer w;  // the marker, then the version and the reference
    // An entry of version 1 is three words: the gizmo, the key and one more that is not kept in
    // the checked fields.
    w.U32(LG::kVersionMarker).U32(1).U32(kRefKey).U32(1).U32(7).U32(kGizmoA).U32(0, rec::kModeNotIn23);
    cases.push_back({"marker, version 1", 0, w.take(), 1, kRefKey, {{7, kGizmoA}}});
  }
  {
    rec::Writer w;  // a header version is the record version
    w.U32(kRefKey).U32(1).U32(2).U32(kGizmoB);
    w.U32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23)
        .U32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23)
        .F32(0, rec::kModeNotIn23);
    cases.push_back({"header version 2", 2, w.take(), 2, kRefKey, {{2, kGizmoB}}});
  }
  {
    rec::Writer w;  // inline model
    // After the marker and the version come a zero reference and a zero model key. The zero key
    // means that the model data follows in the record itself.
    w.U32(LG::kVersionMarker).U32(4).U32(0).U32(0);
    ModelData(w, {{1, kGizmoA}, {0, kGizmoB}});
    cases.push_back({"marker, version 4, inline model", 0, w.take(), 4, 0, {{1, kGizmoA}, {0, kGizmoB}}});
  }
  {
    rec::Writer w;  // a version above 4: no model
    // The whole record is the reference word, so four bytes are consumed and the model pointer
    // stays null.
    w.U32(kRefKey);
    cases.push_back({"header version 6", 6, w.take(), 6, kRefKey, {}});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    LG lg;
    const long size = static_cast<long>(c.bytes.size());
    // A read of any other length would mean that a layout was mistaken for another, so the field
    // checks below would be pointless.
    ASSERT_EQ(Read(lg, c.header, c.bytes), size);
    EXPECT_EQ(lg.mu32_RecordVersion, c.version);
    EXPECT_EQ(lg.mpo_Reference.u32_Raw(), c.reference);
    if (c.entries.empty()) {
      EXPECT_EQ(lg.mpo_Model, nullptr);
      continue;
    }
    ASSERT_NE(lg.mpo_Model, nullptr);
    ASSERT_EQ(lg.mpo_Model->mu32_NbGizmos, c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(lg.mpo_Model->mpt_Gizmos[i].u32_Gizmo, c.entries[i].first) << i;
      EXPECT_EQ(lg.mpo_Model->mpt_Gizmos[i].po_Object.u32_Raw(), c.entries[i].second) << i;
    }
    // Nothing here calls lg.Destroy, so the model made by the load is released by hand.
    LG_model::Destroy(lg.mpo_Model);
  }
}

TEST_F(LgTest, RecordsCutShortOrOverCountedAreRefused) {
  rec::Writer inlineModel;
  // Words in order: marker at byte 0, version at 4, reference at 8, model key at 12, then the
  // model data from 16.
  inlineModel.U32(LG::kVersionMarker).U32(3).U32(kRefKey).U32(0);
  ModelData(inlineModel, {{1, kGizmoA}});
  std::vector<uint8_t> model = inlineModel.take();
  // Keeping 8 bytes loses the reference, 14 ends inside the model key, and dropping the last byte
  // cuts the final entry. The count 0x10000000 is refused with a message of its own, and the last
  // case lacks the third word of its version 1 entry.
  const struct {
    std::vector<uint8_t> bytes;
    u16 header;
    const char* report;
  } cases[] = {
      {{0x10, 0, 0}, 0, "local gizmo $kc003100 is cut short at its reference object"},
      {std::vector<uint8_t>(model.begin(), model.begin() + 8), 0, "at its version and reference object"},
      {std::vector<uint8_t>(model.begin(), model.begin() + 14), 0, "at its model key"},
      {std::vector<uint8_t>(model.begin(), model.end() - 1), 0, "gizmo model $kc003100 is cut short at its entries"},
      {rec::Writer().U32(kRefKey).U32(0x10000000).take(), 1, "announces 268435456 gizmos, more than its entry holds"},
      {rec::Writer().U32(kRefKey).U32(1).U32(1).U32(kGizmoA).take(), 1,
       "local gizmo $kc003100 is cut short at its entries"},
  };
  for (const auto& c : cases) {
    worldtest::Reports().clear();
    LG lg;
    EXPECT_EQ(Read(lg, c.header, c.bytes), -1) << c.report;
    EXPECT_TRUE(Reported(c.report)) << c.report;
    // A refused record leaves no model behind, so there is nothing for the caller to release.
    EXPECT_EQ(lg.mpo_Model, nullptr);
  }
}

TEST_F(LgTest, GizmoArrayInTheOwnersFrame) {
  OBJ* owner = Placed(kOwnerKey, {10, 0, 0});
  OBJ* a = Placed(kGizmoA, {10, 0, 0});  // at the owner's place
  OBJ* b = Placed(kGizmoB, {12, 3, 0});
  LOA_AddRefToAddress(owner, 1);  // the world's reference
  // Entries: a at gizmo 4, b at gizmo 300, the owner itself at gizmo 9.
  rec::Writer w;
  // Version 0 layout: reference 0, three entries, then key and gizmo for each. A zero reference
  // makes the owner the frame.
  w.U32(0).U32(3).U32(kGizmoA).U32(4).U32(kGizmoB).U32(300).U32(kOwnerKey).U32(9);
  LG lg;
  lg.mpo_Owner = owner;
  ASSERT_GT(Read(lg, 0, w.take()), 0);
  // Resolving takes one count per entry, so a goes from 1 to 2. The entry that names the owner is
  // set to null and its count returned, which leaves the owner at 2.
  lg.AfterLoading();
  EXPECT_EQ(LOA_u32_GetRefCount(a), 2u) << "counted while held";
  EXPECT_EQ(LOA_u32_GetRefCount(owner), 2u) << "the owner's entry gives its reference back";
  EXPECT_EQ(lg.mpo_Model->mpt_Gizmos[2].po_Object.get(), nullptr);

  lg.ApplyAlways();
  ASSERT_NE(lg.mpo_Gizmos, nullptr);
  const K3D_GizmosArray& g = *lg.mpo_Gizmos;
  EXPECT_EQ(g.mau16_Words[0], 3u);
  EXPECT_EQ(g.mau16_Words[1], 3u);
  // The number covers the model's three entries, including the dropped one, although only a and b
  // receive an index.
  ASSERT_EQ(g.u32_GetGizmosNumber(), 3u);
  // The index table leads from a gizmo number to a matrix slot: 4 to slot 0 and 0 to slot 1, with
  // 0xFF for a gizmo without one.
  EXPECT_EQ(g.mau8_Index[4], 0u);
  EXPECT_EQ(g.mau8_Index[0], 1u) << "gizmo 300 is used as 0";
  // The replacement is written back into the model as well, not just used for the array.
  EXPECT_EQ(lg.mpo_Model->mpt_Gizmos[1].u32_Gizmo, 0u);
  EXPECT_EQ(g.mau8_Index[9], 0xFFu) << "the dropped entry has no slot";
  // a: the identity; b: the offset (2, 3, 0) in the owner's frame.
  const f32* m0 = &g.mast_Matrices[0].m00;
  // The matrix is walked as 16 floats, where the multiples of 5 (0, 5, 10, 15) are the diagonal.
  for (u32 i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m0[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  // The translation sits in the fourth row: b at (12, 3, 0) less the owner at (10, 0, 0) is (2, 3,
  // 0).
  EXPECT_FLOAT_EQ(g.mast_Matrices[1].m30, 2.0f);
  EXPECT_FLOAT_EQ(g.mast_Matrices[1].m31, 3.0f);
  EXPECT_FLOAT_EQ(g.mast_Matrices[1].m33, 1.0f);

  // A static owner gets no array.
  LG fresh;
  fresh.mpo_Owner = owner;
  // Only borrowed: lg still owns this model, so the pointer is cleared again before `fresh` goes
  // out of scope.
  fresh.mpo_Model = lg.mpo_Model;
  owner->mu32_Status |= OBJ_kStatusStatic;
  fresh.ApplyAlways();
  EXPECT_EQ(fresh.mpo_Gizmos, nullptr);
  fresh.mpo_Model = nullptr;
  owner->mu32_Status &= ~OBJ_kStatusStatic;

  // ChangeReference moves a's entry to b while a keeps loader references.
  lg.ChangeReference(a, b);
  EXPECT_EQ(lg.mpo_Model->mpt_Gizmos[0].po_Object.get(), b);
  // a falls from 2 to its registration alone. b has its registration, its own entry and the one
  // taken over from a, which makes 3.
  EXPECT_EQ(LOA_u32_GetRefCount(a), 1u);
  EXPECT_EQ(LOA_u32_GetRefCount(b), 3u);
  LG_model::Destroy(lg.mpo_Model);
  lg.mpo_Model = nullptr;
  EXPECT_EQ(LOA_u32_GetRefCount(b), 1u) << "the model gives its objects back";
  for (OBJ* o : {owner, a, b}) {
    // The call answers 0 while counts remain. The owner still has two and needs a second call, and
    // an object may be deleted only once the loader has let go of it.
    while (LOA_b_DeleteAddress(o) == 0) {
    }
    delete o;
  }
}

TEST_F(LgTest, ReferenceObjectIsTheFrame) {
  OBJ* owner = Placed(kOwnerKey, {0, 0, 0});
  // Placed away from the owner so that the two frames differ: a is at (1, 0, 0) from here but
  // would be at (1, 5, 0) from the owner.
  OBJ* reference = Placed(kRefKey, {0, 5, 0});
  OBJ* a = Placed(kGizmoA, {1, 5, 0});
  rec::Writer w;
  w.U32(kRefKey).U32(1).U32(kGizmoA).U32(0);
  LG lg;
  lg.mpo_Owner = owner;
  ASSERT_GT(Read(lg, 0, w.take()), 0);
  lg.AfterLoading();
  EXPECT_EQ(lg.mpo_Reference.get(), reference);
  lg.ApplyAlways();
  ASSERT_NE(lg.mpo_Gizmos, nullptr);
  EXPECT_FLOAT_EQ(lg.mpo_Gizmos->mast_Matrices[0].m30, 1.0f);
  EXPECT_FLOAT_EQ(lg.mpo_Gizmos->mast_Matrices[0].m31, 0.0f);
  // A duplicate shares the reference and copies the owned model.
  std::unique_ptr<MDF> copy(lg.po_Duplicate(owner, 0, nullptr));
  auto* twin = static_cast<LG*>(copy.get());
  EXPECT_EQ(twin->mpo_Reference.get(), reference);
  EXPECT_NE(twin->mpo_Model, lg.mpo_Model);
  // One count from registration, one from lg's model and one from the copy's model. The reference
  // object reaches 3 in the same way, through the two modifiers.
  EXPECT_EQ(LOA_u32_GetRefCount(a), 3u);
  EXPECT_EQ(LOA_u32_GetRefCount(reference), 3u);
  // Both are released explicitly, since lg and the copy stay in scope until after the objects are
  // deleted below.
  twin->Destroy(0, 0);
  lg.Destroy(0, 0);
  EXPECT_EQ(LOA_u32_GetRefCount(a), 1u);
  EXPECT_EQ(LOA_u32_GetRefCount(reference), 1u);
  for (OBJ* o : {owner, reference, a}) {
    // Each object is back at a single count, so one call is enough and no loop is needed.
    LOA_b_DeleteAddress(o);
    delete o;
  }
}

TEST_F(LgTest, GlobalGizmoKeepsItsNumber) {
  GG gg;
  // The starting value has all bits set, so the 6 read below cannot be mistaken for it.
  EXPECT_EQ(gg.mu32_Gizmo, 0xFFFFFFFFu);
  EXPECT_EQ(gg.u32_GetAbleFlags(), 0x80u);
  std::vector<uint8_t> bytes = rec::Writer().U32(6).take();
  ASSERT_EQ(ReadRecord(gg, 0, bytes, kLgKey), 4);
  EXPECT_EQ(gg.mu32_Gizmo, 6u);
  std::unique_ptr<MDF> copy(gg.po_Duplicate(nullptr, 0, nullptr));
  EXPECT_EQ(static_cast<GG*>(copy.get())->mu32_Gizmo, 6u);
  // Two bytes are half of the one word the record needs.
  std::vector<uint8_t> cut = {1, 2};
  worldtest::Reports().clear();
  // The key is shared with the LG tests, so the refusal of a GG record names $kc003100 too.
  EXPECT_EQ(ReadRecord(gg, 0, cut, kLgKey), -1);
  EXPECT_TRUE(Reported("global gizmo $kc003100 is cut short at its gizmo number"));
}

}  // namespace
