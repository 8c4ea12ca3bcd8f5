// The stored skeleton records: skeleton-model entries with their bone
// objects, ".skl" and ".ik3" records, written field by field.

#include "anim/anim_writers.h"
#include "modifiers/anim/anim_modifiers.h"
#include "platform/sys/address32.h"
#include "world/world_load_support.h"

namespace animtest {
namespace {

constexpr u32 kModelKey = 0x0C000100;
constexpr u32 kSklKey = 0x0C000200;
constexpr u32 kIkKey = 0x0C000300;
constexpr u32 kOwnerKey = 0x0C000400;
constexpr u32 kOutsiderKey = 0x0C000401;
constexpr u32 kRoot = 0x0C000500, kS4 = 0x0C000501, kS2 = 0x0C000502, kD = 0x0C000503, kOrphan = 0x0C000504;

class SkeletonLoad : public worldtest::LoadTest {
 protected:
  static bfw::Entry Bone(u32 key, u32 father, rec::Vec3 at) {
    wtool::ObjectValues v;
    v.translation = at;
    v.hierarchy = father != 0;
    v.fatherKey = father;
    return wtool::MakeEntry("bone.gao", key, Object(v));
  }
  // The bone objects: root (channel 0), siblings with channels 4 and 2, a
  // child of the channel-4 bone (7), and a bone whose father is an object
  // outside the model (3); the table lists the channel-0 bone last.
  std::vector<bfw::Entry> Bones() const {
    return {Bone(kOwnerKey, 0, {10, 0, 0}), Bone(kOutsiderKey, 0, {0, 0, 0}), Bone(kRoot, 0, {0, 0, 0}),
            Bone(kS4, kRoot, {1, 0, 0}),     Bone(kS2, kRoot, {0, 1, 0}),         Bone(kD, kS4, {1, 0, 1}),
            Bone(kOrphan, kOutsiderKey, {3, 3, 3})};
  }
  static std::vector<bfw::Ref> Table() {
    return animtool::ModelRefs({kD, kS4, kS2, kOrphan, kRoot}, {7, 4, 2, 3, 0});
  }
  static std::vector<uint8_t> Data(const animtool::ModelValues& v) {
    rec::Writer w;
    animtool::WriteModelData(w, v);
    return w.take();
  }
  static animtool::ModelValues FullModel() {
    animtool::ModelValues v;
    v.version = 9;
    v.bones = {{3, 9, 2}, {1, 255, 1}, {1, 255, 0}, {1, 255, 4}, {1, 255, 0}, {5, 5, 5}};  // one record past n
    v.hasMorph = true;
    v.targets = {{{7, 1, {1, 2, 3}}}, {{4, 3, {0, 0, 1}}, {2, 2}}};
    v.skippedBlocks = {2, 0};
    v.evaluator = std::vector<uint8_t>(20, 0xAB);
    v.trailing = {1, 2, 3};
    return v;
  }
  OBJ* Owner() { return Load<OBJ>(kOwnerKey, OBJ::p_Callback_LoadObject); }
  bool Reported(const std::string& text) const {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(SkeletonLoad, SklWithItsModelInstantiatesSortedBones) {
  std::vector<bfw::Entry> entries = Bones();
  entries.push_back(wtool::MakeEntry("m.skn", kModelKey, Data(FullModel()), Table()));
  animtool::SklValues s;
  s.modelKey = kModelKey;
  s.lodReference = 77;
  s.thresholds = {0, 10, 20, 30, 40, 50, 60};  // two more than the skeleton holds
  s.min = {-2, -2, 0};
  rec::Writer w;
  animtool::WriteSkl(w, s);
  entries.push_back(wtool::MakeEntry("s.skl", kSklKey, w.take()));
  Open(entries);
  Load<OBJ>(kOutsiderKey, OBJ::p_Callback_LoadObject);
  OBJ* owner = Owner();
  ASSERT_NE(owner, nullptr);
  SKL* skl = Load<SKL>(kSklKey, SKL::p_Callback_LoadSKL, sys::ToU32(owner));
  ASSERT_NE(skl, nullptr);
  ASSERT_NE(skl->mpst_Model, nullptr);
  EXPECT_EQ(skl->mu32_LODReference, 77u);
  EXPECT_EQ(skl->mau8_LODThresholds[4], 40u);
  EXPECT_EQ(skl->mu32_Control & 0x20000, 0x20000u);
  SKL_tt_Model* model = skl->mpst_Model;
  // Before after-loading, records follow the table.
  ASSERT_EQ(model->ast_Bones.size(), 5u);
  EXPECT_EQ(model->ast_Bones[0].u16_Flags, 3u);
  EXPECT_EQ(model->ast_Bones[0].u16_Symmetric, 9u);
  EXPECT_EQ(model->ast_Bones[0].u16_LOD, 2u);
  EXPECT_EQ(model->ast_Bones[3].u16_LOD, 4u);
  ASSERT_NE(model->pst_MorphData, nullptr);
  ASSERT_EQ(model->pst_MorphData->ast_Targets.size(), 2u);
  EXPECT_EQ(model->pst_MorphData->ast_Targets[0].ast_Entries[0].st_Translation.y, 2.0f);
  EXPECT_EQ(model->pst_MorphData->ast_Targets[1].ast_Entries[1].st_Rotation.m00, 1.0f);
  ASSERT_EQ(model->u32_EvaluatorSize, 20u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(model->pu8_Evaluator.get()) % 16, 0u);
  EXPECT_EQ(model->pu8_Evaluator[19], 0xAB);

  skl->AfterLoading();
  std::vector<u16> channels;
  for (const SKL_tt_BoneModel& b : model->ast_Bones) channels.push_back(b.u16_Channel);
  EXPECT_EQ(channels, (std::vector<u16>{0, 2, 4, 7}));  // the orphan (3) destroyed
  EXPECT_EQ(skl->u16_GetNumChannels(), 8u);
  EXPECT_EQ(skl->po_GetBoneObjByChannel(3), nullptr);
  OBJ* root = skl->po_GetBoneObjByChannel(0);
  EXPECT_EQ(root->po_HieGetFather(), owner);
  EXPECT_EQ(skl->po_GetBoneObjByChannel(7)->po_HieGetFather(), skl->po_GetBoneObjByChannel(4));
  EXPECT_FLOAT_EQ(skl->po_GetBoneObjByChannel(7)->pt_GetTranslation(1)->x, 2.0f);
  ASSERT_NE(skl->mpst_Morph, nullptr);
  skl->Destroy(1, 0);
}

// Model data of every version, written field by field from the stored
// layout: two bone records for a table of one bone (the second is read and
// dropped), morph data, a skipped block, the evaluator and a trailing block.
std::vector<uint8_t> ModelDataOfVersion(u32 version) {
  rec::Writer d;
  d.U32(version).U32(2);
  const auto record = [&](u16 flags, u16 symmetric, u16 lod) {
    if (version >= 2) d.U16(flags);
    d.U16(symmetric);
    if (version >= 3) d.U16(lod);
    if (version == 3) d.U16(0xEEEE);                   // skipped word
    if (version >= 6) d.F32(9).F32(9).F32(9);          // skipped vector
    if (version >= 9) d.F32(9);                        // skipped float
  };
  record(2, 7, 3);
  record(6, 6, 6);
  if (version >= 4) {
    d.U32(1).U32(1).U32(1);                            // present, one target of one entry
    d.U16(0).U16(1).F32(1).F32(2).F32(3);              // channel 0, translation
    for (int i = 0; i < 16; ++i) d.U32(0);             // 64 bytes skipped
  }
  if (version >= 7) {
    d.U32(1);                                          // one skipped block
    for (int i = 0; i < 16; ++i) d.U32(0);
    d.U32(0).U32(1).U32(0).U32(0).F32(0);              // a word, one entry
  }
  if (version >= 8) {
    d.U32(4).U32(0x04030201);                       // evaluator block 1 2 3 4
    d.U32(3).U8(0xCC).U8(0xCC).U8(0xCC);                         // trailing block, skipped
  }
  return d.take();
}

TEST_F(SkeletonLoad, EveryModelVersionReadsItsFields) {
  for (u32 version = 1; version <= 9; ++version) {
    Open({Bone(kRoot, 0, {0, 0, 0}),
          wtool::MakeEntry("m.skn", kModelKey, ModelDataOfVersion(version), animtool::ModelRefs({kRoot}, {0}))});
    auto* model = Load<SKL_tt_Model>(kModelKey, SKL::p_Callback_LoadSkn);
    ASSERT_NE(model, nullptr) << version;
    ASSERT_EQ(model->ast_Bones.size(), 1u) << version;
    const SKL_tt_BoneModel& b = model->ast_Bones[0];
    EXPECT_EQ(b.u16_Flags, version <= 4 ? 1u : 2u) << version;
    EXPECT_EQ(b.u16_Symmetric, 7u) << version;
    EXPECT_EQ(b.u16_LOD, version >= 3 ? 3u : 0u) << version;
    ASSERT_EQ(model->pst_MorphData != nullptr, version >= 4) << version;
    if (version >= 4) {
      ASSERT_EQ(model->pst_MorphData->ast_Targets.size(), 1u) << version;
      ASSERT_EQ(model->pst_MorphData->ast_Targets[0].ast_Entries.size(), 1u) << version;
      EXPECT_EQ(model->pst_MorphData->ast_Targets[0].ast_Entries[0].st_Translation.y, 2.0f) << version;
    }
    ASSERT_EQ(model->u32_EvaluatorSize, version >= 8 ? 4u : 0u) << version;
    if (version >= 8) {
      EXPECT_EQ(model->pu8_Evaluator[3], 4u) << version;
    }
    SKL::DestroyModel(model, 0, nullptr);
    LOA_Reset();
  }
}

TEST_F(SkeletonLoad, BadEntriesAreRefusedNamingTheFault) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    std::string fault;
  };
  auto model = [](auto edit) {
    // A default model of one bone, edited.
    return [edit] {
      animtool::ModelValues v;
      v.bones = {{1, 255, 0}};
      v.evaluator = {1, 2};
      edit(v);
      rec::Writer w;
      animtool::WriteModelData(w, v);
      return w.take();
    };
  };
  const std::vector<Case> cases = {
      {"newer version", model([](auto& v) { v.version = 10; })(), "newer than the reader"},
      {"record count", [] { return rec::Writer().U32(9).U32(100000).take(); }(), "bone record count"},
      {"cut records", [] { return rec::Writer().U32(2).U32(3).U16(1).U16(2).U16(3).take(); }(), "bone records cut"},
      {"morph count", [] { return rec::Writer().U32(4).U32(0).U32(1).U32(0x40000000).take(); }(), "morph target count"},
      {"morph cut", model([](auto& v) {
         v.hasMorph = true;
         v.targets = {{{0, 2}}};
         v.version = 5;
       })(),
       ""},
      {"evaluator", [] { return rec::Writer().U32(8).U32(0).U32(0).U32(0).U32(5000).take(); }(), "evaluator block"},
      // Version 4 with no room for the morph data's present flag: the read
      // past the data refuses the model (the loader could not free it).
      {"morph flag cut", [] { return rec::Writer().U32(4).U32(0).take(); }(), "data cut short"},
  };
  for (const Case& c : cases) {
    worldtest::Reports().clear();
    std::vector<uint8_t> data = c.data;
    if (c.name == "morph cut") data.erase(data.end() - 70, data.end());  // into the rotation
    Open({Bone(kRoot, 0, {0, 0, 0}), wtool::MakeEntry("m.skn", kModelKey, data, animtool::ModelRefs({kRoot}, {0}))});
    EXPECT_EQ(Load<SKL_tt_Model>(kModelKey, SKL::p_Callback_LoadSkn), nullptr) << c.name;
    EXPECT_TRUE(Reported("Skeleton model with key")) << c.name;
    EXPECT_TRUE(Reported(c.fault)) << c.name;
    // The bone the refused model asked for is not loaded.
    EXPECT_EQ(LOA_pt_KeySearchAddress(kRoot, 0), nullptr) << c.name;
    LOA_Reset();
    LOA_ClearReadFailed();
  }
}

TEST_F(SkeletonLoad, BadSklAndIk3RecordsAreRefused) {
  animtool::SklValues s;
  s.thresholds = {1, 2};
  rec::Writer w;
  animtool::WriteSkl(w, s);
  std::vector<uint8_t> skl = w.take();
  std::vector<uint8_t> shortSkl(skl.begin(), skl.end() - 3);
  std::vector<uint8_t> hugeLod = skl;
  hugeLod[8 + 4 + 40 + 4] = 0xFF;  // the level count's low byte
  hugeLod[8 + 4 + 40 + 7] = 0x7F;
  rec::Writer ik;
  animtool::WriteIk3(ik, {0xF, 0x11, 0x12, IK3_kKeepSide, 0.5f});
  std::vector<uint8_t> ik3 = ik.take();
  std::vector<uint8_t> shortIk3(ik3.begin(), ik3.end() - 2);
  Open({wtool::MakeEntry("a.skl", kSklKey, shortSkl), wtool::MakeEntry("b.skl", kSklKey + 1, hugeLod),
        wtool::MakeEntry("c.skl", kSklKey + 2, skl), wtool::MakeEntry("a.ik3", kIkKey, shortIk3),
        wtool::MakeEntry("b.ik3", kIkKey + 1, ik3)});
  EXPECT_EQ(Load<SKL>(kSklKey, SKL::p_Callback_LoadSKL), nullptr);
  EXPECT_TRUE(Reported("Skeleton with key"));
  EXPECT_TRUE(Reported("cut short"));
  LOA_ClearReadFailed();
  EXPECT_EQ(Load<SKL>(kSklKey + 1, SKL::p_Callback_LoadSKL), nullptr);
  EXPECT_TRUE(Reported("level-of-detail count"));
  LOA_ClearReadFailed();
  SKL* good = Load<SKL>(kSklKey + 2, SKL::p_Callback_LoadSKL);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->mau8_LODThresholds[1], 2u);
  EXPECT_EQ(good->mpst_Model, nullptr);
  good->Destroy(1, 0);
  EXPECT_EQ(Load<IK3>(kIkKey, IK3::p_Callback_LoadIK3), nullptr);
  EXPECT_TRUE(Reported("IK modifier with key"));
  LOA_ClearReadFailed();
  IK3* loaded = Load<IK3>(kIkKey + 1, IK3::p_Callback_LoadIK3);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->mpo_Root.u32_Raw(), 0x11u);
  EXPECT_EQ(loaded->mpo_End.u32_Raw(), 0x12u);
  EXPECT_EQ(loaded->mu32_Control, IK3_kKeepSide);
  EXPECT_EQ(loaded->mf32_Weight, 0.5f);
  loaded->Destroy(1, 0);
}


// The records as their tables give them, without the tools' writers: the
// short common header (control, version, type), then the type's fields.
TEST_F(SkeletonLoad, RecordsWrittenFieldByFieldLoad) {
  rec::Writer skl;
  skl.U32(0x1).U16(3).U16(6);                          // header: control, data version 3, type 6
  skl.U32(0);                                          // no skeleton model
  for (float f : {-1.f, -2.f, -3.f, 1.f, 2.f, 3.f, 0.f, 0.f, 0.f}) skl.F32(f);  // box: min, max, centre
  skl.U32(0);                                          // the box's unused word
  skl.U32(77).U32(2).U32(0x105).U32(7);                // LOD reference, count, thresholds
  rec::Writer ik3;
  ik3.U32(0x1).U16(0).U16(12);                         // header: control, version 0, type 12
  ik3.U32(0x11).U32(0x12).U32(IK3_kKeepSide).F32(0.25f);  // root, end, flags, weight
  Open({wtool::MakeEntry("raw.skl", kSklKey, skl.take()), wtool::MakeEntry("raw.ik3", kIkKey, ik3.take())});
  SKL* loaded = Load<SKL>(kSklKey, SKL::p_Callback_LoadSKL);
  ASSERT_NE(loaded, nullptr);
  // The header makes 0x1 | 0xA (apply the initial and the current state
  // already set), masked with 0x8FFFF, plus 0x20000.
  EXPECT_EQ(loaded->mu32_Control, 0x2000Bu);
  EXPECT_EQ(loaded->mu32_LODReference, 77u);
  EXPECT_EQ(loaded->mau8_LODThresholds[0], 5u);  // the low byte
  EXPECT_EQ(loaded->mau8_LODThresholds[1], 7u);
  EXPECT_EQ(loaded->mpst_Model, nullptr);
  EXPECT_EQ(loaded->mu32_PlayLevel, 0u) << "a new skeleton's play level is 0";
  loaded->Destroy(1, 0);
  IK3* ik = Load<IK3>(kIkKey, IK3::p_Callback_LoadIK3);
  ASSERT_NE(ik, nullptr);
  EXPECT_EQ(ik->mpo_Root.u32_Raw(), 0x11u);
  EXPECT_EQ(ik->mpo_End.u32_Raw(), 0x12u);
  EXPECT_EQ(ik->mu32_Control, IK3_kKeepSide);
  EXPECT_EQ(ik->mf32_Weight, 0.25f);
  ik->Destroy(1, 0);
}

}  // namespace
}  // namespace animtest
