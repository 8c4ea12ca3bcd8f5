// The group modifier: its record and definitions, membership, duplication
// with placement, the hierarchy sort of definitions and the box fitting.

#include <gtest/gtest.h>

#include <cstring>

#include "base/loader/loa_loader.h"
#include "math/math_transforms.h"
#include "world/grp_group.h"
#include "world/wor_world.h"
#include "world_load_support.h"

namespace {

using worldtest::LoadTest;
using worldtest::Reports;

// Checks how a group reads its stored form, gains and loses members, copies itself, orders its
// definition and measures its content. The loading tests write bytes with Record, open them as
// entries and compare the reports of refused ones. The others build objects with Placed and groups
// with GroupOf, then call the GRP functions directly. Membership is stored on both sides, in the
// group's member list and in the object's mpo_Group, and the tests check that the two agree.
constexpr u32 kGroupKey = 0x5E000001;
constexpr u32 kDefKey = 0x5E000002;

// A group record: header (version), definition key, and from version 1 the
// members, the 64 unread bytes and (version 2) one more word.
std::vector<uint8_t> Record(uint16_t version, uint32_t defKey, std::vector<uint32_t> members,
                            uint32_t claimedCount = 0xFFFFFFFF, bool cutTrailer = false) {
  rec::Writer w;
  w.U32(0xF).U16(version).U16(GRP::kEngineType).U32(defKey);
  if (version >= 1) {
    // 0xFFFFFFFF stands for "write the true count"; another value lets the count disagree with the
    // entries that follow.
    w.U32(claimedCount != 0xFFFFFFFF ? claimedCount : static_cast<uint32_t>(members.size()));
    // A member entry takes 8 bytes, the key and a filler word, so a reader has to step over the
    // second word to reach the next key.
    for (uint32_t key : members) w.U32(key).U32(0xDEAD);
    // Sixteen words are the full 64 bytes; the cut form writes ten, 40 bytes, so even with the
    // extra word of version 2 the data ends early.
    for (int i = 0; i < (cutTrailer ? 10 : 16); ++i) w.U32(0);
    if (version >= 2) w.U32(0);
  }
  return w.take();
}

MTH_tt_TrMatrix At(f32 x, f32 y, f32 z) {
  MTH_tt_TrMatrix m;
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = {x, y, z};
  return m;
}

// A modifier answering a fixed oriented box.
class BoxMdf : public MDF {
 public:
  explicit BoxMdf(MTH_tt_Vector3 max) : m_Max(max) { SetType(100); }
  // Fills only the two corners and leaves t_Center as the caller had it, which the box test relies
  // on.
  u32 b_GetOOBox(MTH_tt_Box* box) override {
    box->t_Min = {0, 0, 0};
    box->t_Max = m_Max;
    return 1;
  }
  MTH_tt_Vector3 m_Max;
};

class Groups : public LoadTest {
 protected:
  // An object with matrix storage placed at m.
  OBJ* Placed(const char* name, const MTH_tt_TrMatrix& m) {
    OBJ* o = NewObject(name, 5);
    o->AllocMatrix(&m);
    return o;
  }
  GRP* GroupOf(OBJ* owner) {
    auto* g = GRP::spo_GetNewGRPInstance(owner, nullptr);
    // The group must also be in its owner's modifier list, because calls such as b_GetObjOOBox
    // receive only the object and have to find the group from it.
    owner->ModifierListInsert(g);
    return g;
  }
  // Builds a definition by hand on the engine heap. Objects and flags are two parallel lists, so
  // each object is added together with its flag and both share one index. The caller releases the
  // result with Free.
  static GRP_tt_Struct* Definition(std::initializer_list<std::pair<OBJ*, u16>> objects) {
    auto* def = static_cast<GRP_tt_Struct*>(MEM_gpo_Main->p_Alloc(sizeof(GRP_tt_Struct)));
    new (def) GRP_tt_Struct{};
    GRP::InitGrp(def);
    for (auto [o, flag] : objects) {
      def->mst_Objects.x_Add4(o);
      def->mst_HieFlags.x_Add(&flag);
    }
    return def;
  }
  static void Free(GRP_tt_Struct* def) {
    // The two lists go before the block that holds them; freeing the block first would lose them.
    GRP::DestroyListGrp(def);
    MEM_gpo_Main->Free(def);
  }
};

TEST_F(Groups, RecordsOfEveryVersionAndRefusals) {
  // The first three records are valid, and the last four each break one rule. Key 0 is accepted as
  // an empty member or as no definition, while 0xFFFFFFFF is refused in both places. The count
  // record claims 0x10000000 members of 8 bytes, 2 GiB, but carries a single entry.
  Open({wtool::MakeEntry("v0.igr", 0x5E000010, Record(0, 0, {})),
        wtool::MakeEntry("v1.igr", 0x5E000011, Record(1, kDefKey, {0x5F000001, 0, 0x5F000002})),
        wtool::MakeEntry("v2.igr", 0x5E000012, Record(2, 0, {0x5F000001})),
        wtool::MakeEntry("def.grp", kDefKey, {}, {{0x5F000001, 0, 1}, {0x5F000002, 0, 0x10000}}),
        wtool::MakeEntry("count.igr", 0x5E000013, Record(1, 0, {0x5F000001}, 0x10000000)),
        wtool::MakeEntry("bad.igr", 0x5E000014, Record(1, 0, {0xFFFFFFFF})),
        wtool::MakeEntry("cut.igr", 0x5E000015, Record(2, 0, {0x5F000001}, 0xFFFFFFFF, true)),
        wtool::MakeEntry("baddef.igr", 0x5E000016, Record(0, 0xFFFFFFFF, {}))});
  OBJ* owner = NewObject("o", 1);
  auto load = [&](u32 key) { return Load<GRP>(key, GRP::p_Callback_LoadGRP, sys::ToU32(owner)); };

  GRP* v0 = load(0x5E000010);
  ASSERT_NE(v0, nullptr);
  EXPECT_EQ(v0->u32_GetMemberCount(), 0u);
  EXPECT_EQ(v0->po_GetOwnerObject(), owner);

  GRP* v1 = load(0x5E000011);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->u32_GetMemberCount(), 3u) << "a slot per member, null where nothing loaded";
  ASSERT_NE(v1->mpt_Definition, nullptr);
  ASSERT_EQ(v1->mpt_Definition->u32_GetCount(), 2u);
  EXPECT_EQ(v1->mpt_Definition->u16_FlagAt(0), 1u);
  // The second reference is stored with kind 0x10000, whose low half is 0.
  EXPECT_EQ(v1->mpt_Definition->u16_FlagAt(1), 0u) << "the low 16 bits of the kind";
  GRP::AfterLoadingGrpRefs(v1->mpt_Definition, 0);
  EXPECT_EQ(v1->mpt_Definition->u32_GetCount(), 0u) << "objects loaded nowhere leave the definition";

  GRP* v2 = load(0x5E000012);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->u32_GetMemberCount(), 1u);

  // Emptied here so that the four reports below stand at indexes 0 to 3, in the order of the keys
  // loaded.
  Reports().clear();
  for (u32 key : {0x5E000013u, 0x5E000014u, 0x5E000015u, 0x5E000016u}) EXPECT_EQ(load(key), nullptr) << std::hex << key;
  ASSERT_EQ(Reports().size(), 4u);
  EXPECT_NE(Reports()[0].find("more members than its data"), std::string::npos) << Reports()[0];
  EXPECT_NE(Reports()[1].find("invalid member key"), std::string::npos) << Reports()[1];
  EXPECT_NE(Reports()[2].find("cut short"), std::string::npos) << Reports()[2];
  EXPECT_NE(Reports()[3].find("invalid definition key"), std::string::npos) << Reports()[3];
}

TEST_F(Groups, DefinitionWithAnInvalidReferenceIsRefused) {
  // The first reference is well formed; the bad second one is enough to refuse the whole
  // definition.
  Open({wtool::MakeEntry("def.grp", kDefKey, {}, {{0x5F000001, 0, 1}, {0xFFFFFFFF, 0, 0}})});
  Reports().clear();
  EXPECT_EQ(Load<GRP_tt_Struct>(kDefKey, GRP::p_Callback_LoadGrpRefs), nullptr);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("invalid object key"), std::string::npos);
}

TEST_F(Groups, AddObjClimbsToTheTopmostOwner) {
  OBJ* a = Placed("a", At(0, 0, 0));
  OBJ* b = Placed("b", At(0, 0, 0));
  OBJ* c = Placed("c", At(0, 0, 0));
  OBJ* d = Placed("d", At(0, 0, 0));
  GRP* ga = GroupOf(a);
  GRP* gc = GroupOf(c);
  GRP::AddObj(gc, d);  // d is held by c's group
  // d's group belongs to c, and c is in no group yet, so the climb ends at c. Adding d itself
  // would put it in two groups at once.
  GRP::AddObj(ga, d);
  ASSERT_EQ(ga->u32_GetMemberCount(), 1u);
  EXPECT_EQ(ga->po_MemberAt(0), c) << "the topmost owner of d's chain";
  EXPECT_EQ(c->mpo_Group, ga);
  GRP::AddObj(ga, d);
  GRP::AddObj(ga, c);
  GRP::AddObj(ga, a);
  EXPECT_EQ(ga->u32_GetMemberCount(), 1u) << "already in the group through its owners, or the owner itself";
  GRP::AddObj(ga, b);
  // Removal unlinks c alone. c's own group still holds d, which is why d turns up again in the
  // content list below.
  GRP::RemoveObj(ga, c);
  ASSERT_EQ(ga->u32_GetMemberCount(), 1u);
  EXPECT_EQ(ga->po_MemberAt(0), b);
  EXPECT_EQ(c->mpo_Group, nullptr);

  TOOarray content;
  content.b_Create(kTOO_PointerSize, 4, 0);
  GRP::AddObj(ga, c);
  GRP::AddContentGrp(ga, &content);
  // The members are b and c, and c's group adds d right after it: b, c, d. A listing that did not
  // descend would stop at two.
  ASSERT_EQ(content.u32_GetCount(), 3u) << "members, each followed by its own groups' content";
  EXPECT_EQ(content.p_GetPointerAt(1), c);
  EXPECT_EQ(content.p_GetPointerAt(2), d);
  content.Destroy();
}

TEST_F(Groups, DuplicationKeepsMemberOffsetsAndSharesTheDefinition) {
  OBJ* owner = Placed("owner", At(10, 0, 0));
  OBJ* m1 = Placed("m1", At(12, 1, 0));
  OBJ* m2 = Placed("m2", At(9, 0, 3));
  GRP* g = GroupOf(owner);
  GRP::AddObj(g, m1);
  GRP::AddObj(g, m2);
  GRP_tt_Struct* def = Definition({});
  // Registering the definition gives it its first loader reference; the duplicate then adds the
  // second instead of copying the lists.
  LOA_AddAddress(kDefKey, def);
  g->mpt_Definition = def;

  OBJ* copyOwner = Placed("copy", At(0, 5, 0));
  auto* copy = static_cast<GRP*>(g->po_Duplicate(copyOwner, 1, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mpt_Definition, def);
  EXPECT_EQ(LOA_u32_GetRefCount(def), 2u) << "one more loader reference";
  EXPECT_EQ(copy->mu32_Dynamic, 1u);
  ASSERT_EQ(copy->u32_GetMemberCount(), 2u);
  // Each copied member keeps its offset from the owner. m1 is at (12, 1, 0) - (10, 0, 0) = (2, 1,
  // 0), which from the copy at (0, 5, 0) gives (2, 6, 0); m2's offset (-1, 0, 3) gives (-1, 5, 3).
  const MTH_tt_Vector3 want[] = {{2, 6, 0}, {-1, 5, 3}};
  for (u32 i = 0; i < 2; ++i) {
    OBJ* d = copy->po_MemberAt(i);
    EXPECT_NE(d, m1);
    EXPECT_EQ(d->mpo_Group, copy);
    const MTH_tt_Vector3 at = d->pt_GetMatrixInit()->t_Translation;
    EXPECT_NEAR(at.x, want[i].x, 1e-5f) << i;
    EXPECT_NEAR(at.y, want[i].y, 1e-5f) << i;
    EXPECT_NEAR(at.z, want[i].z, 1e-5f) << i;
  }
  // Both groups let go of the definition and both references are dropped before it is freed, so
  // nothing is left pointing at it.
  copy->mpt_Definition = nullptr;
  g->mpt_Definition = nullptr;
  LOA_SubRefToAddress(def, 2);
  Free(def);
}

TEST_F(Groups, HierarchySortPutsFathersFirstAndDropsOutsiders) {
  OBJ* father = Placed("f", At(0, 0, 0));
  OBJ* child = Placed("c", At(1, 0, 0));
  OBJ* grandchild = Placed("g", At(2, 0, 0));
  OBJ* outsider = Placed("x", At(0, 0, 0));
  OBJ* orphan = Placed("o", At(3, 0, 0));
  OBJ* loose = Placed("l", At(4, 0, 0));
  child->HieCreate(father, father, 1);
  grandchild->HieCreate(child, child, 1);
  orphan->HieCreate(outsider, outsider, 1);
  loose->HieCreate(father, father, 1);
  // The order is deliberately wrong: the grandchild stands before the child and the father comes
  // last. The orphan's father is not listed at all.
  GRP_tt_Struct* def = Definition({{grandchild, 1}, {orphan, 1}, {child, 1}, {loose, 0}, {father, 1}});
  GRP::SetSortedByHie(def);
  ASSERT_EQ(def->u32_GetCount(), 4u) << "the object whose father lies outside is dropped";
  // Sorting moves the entries, so positions are looked up by object. Only the order of father and
  // child matters; loose may end up anywhere.
  auto index = [&](OBJ* o) { return GRP::u32_FindObjGrp(def, o); };
  EXPECT_EQ(index(orphan), kTOO_BadIndex);
  EXPECT_LT(index(father), index(child));
  EXPECT_LT(index(child), index(grandchild));
  EXPECT_EQ(loose->mpst_Hierarchy, nullptr) << "flag 0 detaches the object from its father";
  EXPECT_EQ(def->u16_FlagAt(index(loose)), 0u) << "flags stay with their objects";
  EXPECT_EQ(def->u16_FlagAt(index(grandchild)), 1u);
  Free(def);
}

TEST_F(Groups, OrientedBoxesAlignWithTheFirstObject) {
  OBJ* a = Placed("a", At(0, 0, 0));
  a->ModifierListInsert(new BoxMdf({2, 1, 1}));
  MTH_tt_TrMatrix turned = At(5, 0, 0);
  const MTH_tt_Vector3 z = {0, 0, 1};
  MTH_TrMatrixRotate(&turned, 1.5707963f, &z);
  // The position is set again after the rotation, so b stands at x = 5 whatever the rotation did
  // to the translation.
  turned.t_Translation = {5, 0, 0};
  OBJ* b = Placed("b", turned);
  b->ModifierListInsert(new BoxMdf({2, 1, 1}));

  TOOarray list;
  list.b_Create(kTOO_PointerSize, 4, 0);
  MTH_tt_Box box{};
  box.t_Center = {7, 7, 7};
  EXPECT_EQ(GRP::b_GetOOBoxFromObjList(&list, &box), 0u);
  EXPECT_EQ(box.t_Min.x, 0.0f) << "an empty list leaves the box alone";
  // A null entry makes the list non-empty, so the box is reset even though nothing fits it. The
  // result is then inverted, minimum above maximum, and a caller must check the return value
  // before using it.
  list.x_Add4(nullptr);
  EXPECT_EQ(GRP::b_GetOOBoxFromObjList(&list, &box), 0u);
  EXPECT_EQ(box.t_Min.x, 3.402822e38f) << "no qualifying object: the starting values";
  EXPECT_EQ(box.t_Max.y, -3.402822e38f);
  list.x_Add4(a);
  // The null entry is still in front and is skipped, so the aligning frame is that of the first
  // object with a box, a.
  ASSERT_EQ(GRP::b_GetOOBoxFromObjList(&list, &box), 1u);
  EXPECT_EQ(box.t_Max.x, 2.0f) << "one object: its own box";
  EXPECT_EQ(box.t_Center.x, 7.0f) << "the centre is left alone";
  list.x_Add4(b);
  ASSERT_EQ(GRP::b_GetOOBoxFromObjList(&list, &box), 1u);
  EXPECT_NEAR(box.t_Min.x, 0.0f, 1e-5f);
  // a covers x 0 to 2 and b covers 4 to 5, so the joint box runs from 0 to 5.
  EXPECT_NEAR(box.t_Max.x - box.t_Min.x, 5.0f, 1e-5f) << "b's box turned into a's frame: 1 wide along x at x = 4..5";
  EXPECT_NEAR(box.t_Max.y - box.t_Min.y, 2.0f, 1e-5f) << "and 2 along y";
  EXPECT_NEAR(box.t_Max.z, 1.0f, 1e-5f);

  // The owner of a group answers with its content's box, not its own.
  OBJ* owner = Placed("owner", At(0, 0, 0));
  GRP* g = GroupOf(owner);
  EXPECT_EQ(GRP::b_GetObjOOBox(owner, &box), 1u);
  EXPECT_NEAR(box.t_Max.x, 0.2f, 1e-6f) << "no content: its own box";
  // a lies at the origin like the owner, so its 2 wide box arrives unchanged and replaces the
  // owner's 0.2.
  GRP::AddObj(g, a);
  ASSERT_EQ(GRP::b_GetObjOOBox(owner, &box), 1u);
  EXPECT_EQ(box.t_Max.x, 2.0f);
  list.Destroy();
}

TEST_F(Groups, DestroyTakesTheMembersAlong) {
  OBJ* owner = Placed("owner", At(0, 0, 0));
  OBJ* m = Placed("m", At(1, 0, 0));
  GRP* g = GroupOf(owner);
  GRP::AddObj(g, m);
  // Only the owner's countdown is set, so the 5 found on the member afterwards must have been
  // handed down by the group.
  owner->mu16_DestroyCountdown = 5;
  m->mu32_Status |= OBJ_kStatusDuplicate;
  g->Destroy(0, 1);
  EXPECT_EQ(m->mpo_Group, nullptr);
  EXPECT_EQ(m->mu16_DestroyCountdown, 5u) << "the owner's countdown";
  EXPECT_NE(m->mu32_Status & OBJ_kStatusDying, 0u) << "the member dies with its owner";
  // g and m are both read after the call, so Destroy(0, 1) has to leave both objects allocated.
  EXPECT_EQ(g->u32_GetMemberCount(), 0u);
}

}  // namespace
