// Zone sets: stored forms of every slot version, refusals, linking by UID,
// record insertion and deletion, duplication, transforms and the zone mesh.

#include <cstring>

#include "sound/zone_writer.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"
#include "zone_test_support.h"

namespace zonetest {
namespace {

using zonetool::FaceValues;
using zonetool::RecordValues;
using zonetool::SlotValues;
using zonetool::ZoneSetValues;

// Little-endian bytes, pushed one stored field at a time.
struct Bytes {
  // Grows only at its end, so the order of the calls is the stored order, and the vector can be
  // handed to Load as it is.
  std::vector<uint8_t> data;
  // Takes the lowest byte first: Put(0x00010001, 4) pushes 01 00 01 00. The width may be 4 at
  // most, because a fifth round would shift the 32-bit value by its full width, which C++ leaves
  // undefined.
  Bytes& Put(uint32_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& U8(uint8_t v) { return Put(v, 1); }
  Bytes& U32(uint32_t v) { return Put(v, 4); }
  Bytes& F32(float f) {
    uint32_t v;
    // Copies the bit pattern, as a cast would convert the value instead: 0.5f becomes 0x3F000000
    // and is stored as 00 00 00 3F.
    std::memcpy(&v, &f, 4);
    return Put(v, 4);
  }
  Bytes& Zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
};

// A zone set as the tables give it, without the writer: one face with a
// version-6 segment bind (an unknown tag among its tags, an extra word) and
// an area linking back to it.
TEST_F(ZoneTest, ZoneSetWrittenFieldByFieldLoads) {
  Bytes b;
  b.U32(0);                                  // face flag: face 0 only
  b.U32(1);                                  // bind count
  b.U32(7).Zeros(4).Zeros(64);               // UID, 4 bytes, 64 characters
  b.U32(0x00010001);                         // slot word: 1 slot, extra flag
  b.U32(2).U32(6);                           // slot type 2, version 6
  b.U8(2).U32(2);                            // tag 2: two pairs
  // Twelve floats make four points of three, and so two pairs. The last three, 5, -5, 0, are point
  // 3, which is read back below.
  for (float f : {0.f, 0.f, 0.f, 10.f, 0.f, 0.f, 5.f, 5.f, 0.f, 5.f, -5.f, 0.f}) b.F32(f);
  b.U8(3).U32(5);                            // tag 3: kind 5
  // The byte after the tag counts the widths that follow. With a count of 1, only width 0 is
  // stored and the others have to come out as 0.
  b.U8(4).U8(1).F32(0.5f);                   // tag 4: one width
  // Only the tag byte itself may be stepped over here. If the reader took anything more, the next
  // byte, 8, would no longer be read as a tag.
  b.U8(42);                                  // unknown tag, no payload
  b.U8(8).U32(1);                            // tag 8: flags
  // Ends the tag list. What follows belongs to the record again: the link count and the links.
  b.U8(255);
  b.U32(1).U32(3);                           // one link: UID 3
  b.U32(99);                                 // extra word
  b.U32(1);                                  // area count
  // The 68 zeros are the same 4 bytes and 64 characters that the bind spells out. The slot word is
  // 0, so neither slots nor an extra word are stored for this record.
  b.U32(3).Zeros(68).U32(0).U32(1).U32(7);   // area 3: no slot, link to 7
  b.U32(0);                                  // no mesh
  for (float f : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}) b.F32(f);
  b.F32(10.f).F32(20.f).F32(30.f);           // translation

  // Load also expects the reader to stop exactly at the end of the bytes, so a field read with the
  // wrong width fails the test even where its value is not checked.
  ZonPtr zon = Load(b.data);
  ASSERT_NE(zon, nullptr);
  ZON_tt_Area* bind = zon->pt_GetBind(7, 0);
  ASSERT_NE(bind, nullptr);
  EXPECT_EQ(bind->u32_Extra, 99u);
  ZON_ASlot_SNDFxBind* slot = bind->po_BindSlot();
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->mu32_Kind, ZON_kBindSegment);
  EXPECT_EQ(slot->mu32_Flags, 1u);
  EXPECT_EQ(slot->mu32_PairCount, 2u);
  EXPECT_EQ(slot->t_Point(3).y, -5.f);
  EXPECT_EQ(slot->f32_Width(0), 0.5f);
  EXPECT_EQ(slot->f32_Width(1), 0.f);  // missing widths are 0
  EXPECT_EQ(slot->mt_Box.t_Max.x, 1.f);  // no box stored: the initial box
  EXPECT_EQ(zon->mt_Matrix.t_Translation.y, 20.f);

  // Until this call the links are known by UID only. It has to run before the pt_Record checks
  // below, as it turns 3 and 7 into pointers to the records.
  zon->AfterLoading();
  ZON_tt_Area* area = zon->pt_GetArea(3, 0);
  ASSERT_EQ(bind->u32_LinkCount, 1u);
  EXPECT_EQ(bind->pt_Links[0].pt_Record, area);
  EXPECT_EQ(area->pt_Links[0].pt_Record, bind);
  EXPECT_EQ(zon->mpo_Mesh, nullptr);
}

// Lookups go by UID and face together: UID 4 is found on face 0 and gives null on face 1, although
// the set is the same.
TEST_F(ZoneTest, FaceFlagZeroLeavesFaceOneEmpty) {
  ZoneSetValues v;
  v.faces[0].areas = {RecordValues{.uid = 4}};
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  EXPECT_EQ(zon->mat_Faces[1].u32_AreaCount, 0u);
  EXPECT_EQ(zon->mat_Faces[1].u32_BindCount, 0u);
  EXPECT_EQ(zon->pt_GetArea(4, 1), nullptr);
  EXPECT_EQ(zon->pt_GetArea(4, 0)->u32_UID, 4u);
  EXPECT_EQ(zon->GetFaceID(zon->pt_GetArea(4, 0)), 0);

  // Two faces stored: each with its own records.
  v.faces.push_back(FaceValues{.binds = {RecordValues{.uid = 9}}});
  // Assigning to zon destroys the first set, so record pointers taken from it must not be used
  // past this line.
  zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  EXPECT_EQ(zon->GetFaceID(zon->pt_GetBind(9, 1)), 1);
  // A null record belongs to no face and gives -1 rather than a face number.
  EXPECT_EQ(zon->GetFaceID(nullptr), -1);
}

// Every slot version and the kinds' stored fields.
TEST_F(ZoneTest, SlotVersionsLoadTheirFields) {
  const rec::Vec3 a = {1, 2, 3}, b = {4, 5, 6};
  zonetool::TreeNode tree;
  tree.edges = {0, 1, 2};
  struct Case {
    const char* name;
    SlotValues slot;
    u32 kind, pairs;
    // The values expected after loading, which can differ from the stored ones: a missing width
    // has to be listed as 0 and a repeated one twice.
    std::vector<f32> widths;  // all four
    bool tree;
  };
  // The rows differ most in widths. A band (kind 4) of versions 4 and 6 with the two widths 0.5
  // and 2 repeats them for the other two, giving 0.5, 2, 0.5, 2, while version 7 leaves those at
  // 0. In the last row five widths are given and the first four are kept.
  const std::vector<Case> cases = {
      {"v0 one rail", {.version = 0, .points = {a, b}}, 0, 1, {0, 0, 0, 0}, false},
      {"v1 two rails", {.version = 1, .points = {a, b, b, a}}, 0, 2, {0, 0, 0, 0}, false},
      {"v2 kind 1 becomes rails of two pairs", {.version = 2, .kind = 1, .points = {a, b}}, 0, 2, {0, 0, 0, 0}, false},
      {"v2 doorway", {.version = 2, .kind = 2, .points = {a, b, a, b}, .widths = {1, 2, 3, 4}}, 2, 2, {1, 2, 3, 4},
       false},
      {"v3 segment", {.version = 3, .kind = 5, .points = {a, b, a, b}, .widths = {7}}, 5, 2, {7, 0, 0, 0}, false},
      {"v4 band of two widths", {.version = 4, .kind = 4, .points = {a, b}, .widths = {0.5f, 2}, .tree = tree}, 4, 1,
       {0.5f, 2, 0.5f, 2}, true},
      {"v5 emitter", {.version = 5, .kind = 3, .points = {a, b, a, b}, .widths = {1, 2, 3, 4}}, 3, 2, {1, 2, 3, 4},
       false},
      {"v6 band of two widths", {.version = 6, .kind = 4, .points = {a, b}, .widths = {0.5f, 2}, .tree = tree}, 4, 1,
       {0.5f, 2, 0.5f, 2}, true},
      {"v7 band keeps four", {.version = 7, .kind = 4, .points = {a, b}, .widths = {1, 2, 3, 4}}, 4, 1, {1, 2, 3, 4},
       false},
      {"v7 band of two widths", {.version = 7, .kind = 4, .points = {a, b}, .widths = {0.5f, 2}}, 4, 1,
       {0.5f, 2, 0, 0}, false},
      {"v6 unknown tags skipped",
       {.version = 6, .kind = 5, .points = {a, b}, .widths = {1, 2, 3, 4, 5}, .unknownTags = {0, 9, 77, 254}}, 5, 1,
       {1, 2, 3, 4}, false},
  };
  for (const Case& c : cases) {
    ZoneSetValues v;
    SlotValues slot = c.slot;
    // Given to every case, also to versions that do not store a box, so that the check below can
    // tell the stored maximum of 3 from the initial 1.
    slot.box = zonetool::BoxValues{.min = {-3, -3, -3}, .max = {3, 3, 3}};
    v.faces[0].binds = {RecordValues{.uid = 1, .slots = {slot}}};
    ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
    ASSERT_NE(zon, nullptr) << c.name;
    const ZON_ASlot_SNDFxBind* s = zon->pt_GetBind(1, 0)->po_BindSlot();
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->mu32_Kind, c.kind) << c.name;
    EXPECT_EQ(s->mu32_PairCount, c.pairs) << c.name;
    // All four widths are compared in every case, so a width that should have stayed 0 is noticed
    // as well.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s->f32_Width(i), c.widths[i]) << c.name << " width " << i;
    EXPECT_EQ(s->mpt_Tree != nullptr, c.tree) << c.name;
    EXPECT_EQ(s->t_Point(0).z, 3.f) << c.name;
    // A box is stored from version 3 on.
    EXPECT_EQ(s->f32_GetZMax(), slot.version >= 3 ? 3.f : 1.f) << c.name;
    if (c.tree) {
      EXPECT_EQ(s->mpt_Tree->u16_EdgeCount(), 3u) << c.name;
    }
    // True for the version 2, kind 1 row alone: two points were given but two pairs are expected.
    // Points 2 and 3 are then filled in as zeros, so point 3 has x 0 and not the 4 of b.
    if (c.pairs == 2 && c.slot.points.size() == 2) {
      EXPECT_EQ(s->t_Point(3).x, 0.f) << c.name;  // points added
    }
  }
}

// Curve keys are queued with the curve loader; a refused zone set takes
// back what it queued.
TEST_F(ZoneTest, CurveKeysAreQueuedAndTakenBackOnRefusal) {
  ZoneSetValues v;
  SlotValues doorway{.version = 2, .kind = 2, .points = {{0, 0, 0}, {1, 0, 0}}, .curveKeys = {0x51, 0x52}};
  SlotValues tagged{.version = 7, .kind = 5, .points = {{0, 0, 0}, {1, 0, 0}}, .curveKeys = {0, 0x61, 0, 0x63}};
  v.faces[0].binds = {RecordValues{.uid = 1, .slots = {doorway, tagged}}};
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  // The doorway gives two keys and the tagged slot two more. Its two zero keys stand for no curve
  // and are not queued, hence 4 and not 6.
  EXPECT_EQ(LOA_u32_PendingCount(), 4u);
  // Empties the queue of the first load's four keys, so that the count of 0 below speaks for the
  // second load alone.
  LOA_Reset();

  // The bad slot comes after the bind with the curves, so keys have already been queued when the
  // refusal happens and there is something to take back.
  v.faces[0].binds.push_back(RecordValues{.uid = 2, .slots = {SlotValues{.version = 8}}});
  EXPECT_EQ(Load(zonetool::ZoneSetBytes(v)), nullptr);
  EXPECT_EQ(LOA_u32_PendingCount(), 0u);
  EXPECT_TRUE(Reported("bind slot of version 8"));
}

TEST_F(ZoneTest, BadZoneSetsAreRefusedNamingTheFault) {
  ZoneSetValues good;
  good.faces[0].binds = {RecordValues{
      .uid = 1,
      .slots = {SlotValues{.kind = 4, .points = {{0, 0, 0}, {1, 0, 0}}, .widths = {1, 2}, .tree = zonetool::Chain(3)}},
      .links = {2}}};
  good.faces[0].areas = {RecordValues{.uid = 2, .links = {1}}};
  const std::vector<uint8_t> bytes = zonetool::ZoneSetBytes(good);
  // Shows that the unchanged set loads. Without this, a refusal further down could come from the
  // common base and not from the one change under test.
  ASSERT_NE(Load(bytes), nullptr);

  // Cut short anywhere.
  for (size_t cut : {size_t{0}, size_t{3}, size_t{40}, size_t{90}, bytes.size() / 2, bytes.size() - 1}) {
    // Reports pile up during a test, so they are cleared for each cut. Otherwise the message of an
    // earlier cut would satisfy the check.
    Reports().clear();
    EXPECT_EQ(Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))), nullptr)
        << cut;
    // Which of the two messages appears depends on where the cut falls: a field may lack its
    // bytes, or a count may ask for more than is left.
    EXPECT_TRUE(Reported("cut short") || Reported("larger than its data")) << cut;
  }

  struct Case {
    const char* name;
    ZoneSetValues zones;
    const char* report;
  };
  // Changes a copy and leaves good as it was, so each case differs from the loadable set in one
  // point and the order of the cases does not matter.
  auto with = [&good](auto change) {
    ZoneSetValues v = good;
    change(v);
    return v;
  };
  // The last case puts UID 1 on an area of face 1 while a bind of face 0 already has it: UIDs must
  // be unique over both faces and both lists.
  const std::vector<Case> cases = {
      {"slot version 8", with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].version = 8; }), "version 8"},
      {"slot type 3", with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].type = 3; }), "type 3"},
      {"tree of 65 levels", with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].tree = zonetool::Chain(65); }),
       "deeper than 64"},
      {"three children", with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].tree->children.resize(3); }),
       "3 children"},
      {"eight curves", with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].curveKeys.assign(8, 0); }),
       "8 curves"},
      {"UID twice", with([](ZoneSetValues& v) { v.faces.push_back(FaceValues{.areas = {RecordValues{.uid = 1}}}); }),
       "UID 1 for two records"},
  };
  for (const Case& c : cases) {
    Reports().clear();
    EXPECT_EQ(Load(zonetool::ZoneSetBytes(c.zones)), nullptr) << c.name;
    EXPECT_TRUE(Reported(c.report)) << c.name;
    EXPECT_TRUE(Reported("$k")) << c.name;
  }
  // A tree of exactly 64 levels is kept.
  EXPECT_NE(Load(zonetool::ZoneSetBytes(
                with([](ZoneSetValues& v) { v.faces[0].binds[0].slots[0].tree = zonetool::Chain(64); }))),
            nullptr);

  // A count larger than the data.
  rec::Writer w;
  // The first word is the face flag and the second the bind count, with nothing behind it. The
  // report prints the count in decimal: 0x10000000 is 268435456.
  w.U32(0).U32(0x10000000);
  EXPECT_EQ(Load(w.take()), nullptr);
  EXPECT_TRUE(Reported("bind count (268435456) larger than its data"));
}

TEST_F(ZoneTest, BindDropsLinksToMissingUIDsAndUnbindGivesThemBack) {
  ZoneSetValues v;
  // UID 55 belongs to no record. It stands in the middle, so dropping it has to move the link to 2
  // down from index 2 to index 1.
  v.faces[0].binds = {RecordValues{.uid = 10, .links = {1, 55, 2}}};
  v.faces[0].areas = {RecordValues{.uid = 1, .links = {10}}, RecordValues{.uid = 2, .links = {10, 11}}};
  // Face 1: links but no record of the other list.
  v.faces.push_back(FaceValues{.areas = {RecordValues{.uid = 20, .links = {10}}}});
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  // Each link is looked up in the other list of the same face. Area 20 on face 1 names bind 10,
  // which exists on face 0 only, so that link is dropped, yet face 1 still counts as bound.
  zon->Bind();
  ZON_tt_Area* bind = zon->pt_GetBind(10, 0);
  ASSERT_EQ(bind->u32_LinkCount, 2u);
  EXPECT_EQ(bind->pt_Links[0].pt_Record, zon->pt_GetArea(1, 0));
  EXPECT_EQ(bind->pt_Links[1].pt_Record, zon->pt_GetArea(2, 0));
  EXPECT_EQ(zon->pt_GetArea(2, 0)->u32_LinkCount, 1u);
  EXPECT_EQ(zon->pt_GetArea(20, 1)->u32_LinkCount, 0u);
  EXPECT_EQ(zon->mat_Faces[1].b_Bound, 1u);

  // Added and removed links; unbinding writes UIDs (-1 for none).
  ZON_tt_Area* area1 = zon->pt_GetArea(1, 0);
  // A link that is already there counts as success, so the result 1 does not tell whether anything
  // was added. The link count does.
  EXPECT_EQ(ZON_Zon::AddBind(bind, area1), 1u);
  EXPECT_EQ(bind->u32_LinkCount, 2u);  // already present
  // Removing the first link closes the gap, so the link to area 2 moves to index 0.
  ZON_Zon::DelBind(bind, area1);
  ASSERT_EQ(bind->u32_LinkCount, 1u);
  EXPECT_EQ(bind->pt_Links[0].pt_Record, zon->pt_GetArea(2, 0));
  // A null record is accepted and takes up a link of its own. After unbinding it is the entry with
  // UID 0xFFFFFFFF at index 1.
  EXPECT_EQ(ZON_Zon::AddBind(bind, nullptr), 1u);
  // The reverse of Bind: the UID is written back from each linked record, the pointer is cleared
  // and the face is marked unbound. The records stay where they are, so bind can still be used.
  zon->Unbind();
  EXPECT_EQ(bind->pt_Links[0].u32_UID, 2u);
  EXPECT_EQ(bind->pt_Links[1].u32_UID, 0xFFFFFFFFu);
  EXPECT_EQ(bind->pt_Links[0].pt_Record, nullptr);
  EXPECT_EQ(zon->mat_Faces[0].b_Bound, 0u);
}

TEST_F(ZoneTest, NewUIDsInsertionAndDeletionKeepOrderAndLinks) {
  ZoneSetValues v;
  v.faces[0].binds = {RecordValues{.uid = 5, .links = {1, 2, 3}}};
  v.faces[0].areas = {RecordValues{.uid = 1, .links = {5}}, RecordValues{.uid = 2, .links = {5}},
                      RecordValues{.uid = 3, .links = {5}}};
  v.faces.push_back(FaceValues{.areas = {RecordValues{.uid = 41}}});
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  EXPECT_EQ(zon->GetNewUID(), 42u);  // the largest is on face 1
  // A set without records starts at 1, the largest UID being taken as 0.
  EXPECT_EQ(ZON_Zon(2, 0, nullptr, nullptr).GetNewUID(), 1u);
  zon->Bind();

  // Deleting the middle record of three keeps the other two in order; the
  // bind's links follow the moved record and lose the deleted one.
  zon->DeleteArea(2, 0);
  // A reference to the zone's own face, so the count and the array read through it are the current
  // ones after each later insertion or deletion.
  const ZON_tt_Face& f = zon->mat_Faces[0];
  ASSERT_EQ(f.u32_AreaCount, 2u);
  EXPECT_EQ(f.pt_Areas[0].u32_UID, 1u);
  EXPECT_EQ(f.pt_Areas[1].u32_UID, 3u);
  ZON_tt_Area* bind = zon->pt_GetBind(5, 0);
  ASSERT_EQ(bind->u32_LinkCount, 2u);
  EXPECT_EQ(bind->pt_Links[1].pt_Record, &f.pt_Areas[1]);
  EXPECT_EQ(f.pt_Areas[1].pt_Links[0].pt_Record, bind);
  zon->DeleteArea(77, 0);  // absent: nothing
  EXPECT_EQ(f.u32_AreaCount, 2u);

  // Inserted records: initialised, a new UID, links still pointing at the
  // (moved) records.
  ZON_tt_Area* added = zon->pt_InsertNewArea(0);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->u32_UID, 42u);
  EXPECT_EQ(added->u16_SlotDefault, ZON_ASlot::ASlot_e_SNDFxBind);
  EXPECT_EQ(added->u16_SlotCount, 0u);
  EXPECT_EQ(bind->pt_Links[0].pt_Record, &f.pt_Areas[0]);
  ZON_tt_Area* newBind = zon->pt_InsertNewBind(0);
  ASSERT_NE(newBind, nullptr);
  // The area just inserted already took 42. Binds and areas draw on the same numbers, so the next
  // one is 43.
  EXPECT_EQ(newBind->u32_UID, 43u);
  // Bind 5 is looked up afresh and not reached through the older pointer, since the insertion into
  // the bind list may have moved it.
  EXPECT_EQ(f.pt_Areas[0].pt_Links[0].pt_Record, zon->pt_GetBind(5, 0));
  EXPECT_NE(ZON_Zon::po_CreateASlot(newBind, ZON_ASlot::ASlot_e_SNDFxBind), nullptr);
  // Type 3 is not a slot type that can be created: the result is null and the slot count stays at
  // 1.
  EXPECT_EQ(ZON_Zon::po_CreateASlot(newBind, 3), nullptr);
  EXPECT_EQ(newBind->u16_SlotCount, 1u);
  // Faces are numbered 0 and 1, and any insertion into face 2 gives null.
  EXPECT_EQ(zon->pt_InsertNewArea(2), nullptr);
}

TEST_F(ZoneTest, DuplicateCopiesSlotsAndBothEndBound) {
  ZoneSetValues v;
  zonetool::TreeNode tree;
  tree.edges = {0, 1};
  // The first child stays empty and the second gets edge 2. The copy must therefore keep a node
  // without edges and must not swap the two children.
  tree.children.resize(2);
  tree.children[1].edges = {2};
  v.faces[0].binds = {RecordValues{
      .uid = 5,
      .slots = {SlotValues{.kind = 4, .points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}}, .widths = {1, 2, 3, 4},
                           .angles = {0.5f}, .flags = 1, .tree = tree}},
      .links = {1},
      .extra = 3}};
  v.faces[0].areas = {RecordValues{.uid = 1, .links = {5}}};
  v.translation = {1, 2, 3};
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  // Binding first means that the source holds record pointers when it is copied. Copied unchanged,
  // they would lead from the duplicate into the source's records.
  zon->Bind();
  ZonPtr copy(zon->po_Duplicate(0, nullptr, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mu32_WordA, 2u);
  EXPECT_EQ(copy->mt_Matrix.t_Translation.z, 3.f);
  // The source is checked along with the copy, since duplicating must leave it bound too, with its
  // links still in its own records.
  for (const ZON_Zon* z : {zon.get(), copy.get()}) {
    EXPECT_EQ(z->mat_Faces[0].b_Bound, 1u);
    EXPECT_EQ(z->mat_Faces[1].b_Bound, 1u);
    const ZON_tt_Area* bind = z->pt_GetBind(5, 0);
    ASSERT_EQ(bind->u32_LinkCount, 1u);
    EXPECT_EQ(bind->pt_Links[0].pt_Record, z->pt_GetArea(1, 0));  // into its own records
    EXPECT_EQ(bind->u32_Extra, 3u);
  }
  const ZON_ASlot_SNDFxBind* s = zon->pt_GetBind(5, 0)->po_BindSlot();
  const ZON_ASlot_SNDFxBind* c = copy->pt_GetBind(5, 0)->po_BindSlot();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, s);
  // Different addresses show that the copy has its own slot, points and tree. The value checks
  // after them show that the contents are the same.
  EXPECT_NE(c->mpst_Points.Get(), s->mpst_Points.Get());
  EXPECT_EQ(c->t_Point(2).x, 4.f);
  EXPECT_EQ(c->f32_Width(3), 4.f);
  EXPECT_EQ(c->f32_Angle(0), 0.5f);
  EXPECT_EQ(c->mu32_Flags, 1u);
  ASSERT_NE(c->mpt_Tree, nullptr);
  EXPECT_NE(c->mpt_Tree.get(), s->mpt_Tree.get());
  EXPECT_EQ(c->mpt_Tree->pt_Second->pu16_EdgeList()[0], 2u);
  EXPECT_EQ(c->mpt_Tree->pt_First->u16_EdgeCount(), 0u);
}

TEST_F(ZoneTest, MatrixIsOrthonormalisedAndTransformsBothWays) {
  ZoneSetValues v;
  // A rotation of 90 degrees about z, its X axis stored twice as long.
  v.rotation = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  v.translation = {10, 0, 0};
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  EXPECT_NEAR(zon->mt_Matrix.t_Rotation.m01, 1.f, 1e-6);
  // The scaled matrix equals the rotation and the scale flag is off, so the stored length of 2 is
  // dropped and not kept as a scale.
  EXPECT_EQ(zon->mt_Matrix.t_Scaled.m01, zon->mt_Matrix.t_Rotation.m01);
  EXPECT_EQ(zon->mt_Matrix.u32_Flags & MTH_kTrMatrixHasScale, 0u);
  const MTH_tt_Vector3 local{1, 0, 0};
  MTH_tt_Vector3 world, back;
  // Local X turns into world Y and the translation is added: (1, 0, 0) becomes (0, 1, 0) and then
  // (10, 1, 0). Going back must take off the translation before undoing the rotation.
  zon->LocalToGlobal(&world, &local);
  EXPECT_NEAR(world.x, 10.f, 1e-5);
  EXPECT_NEAR(world.y, 1.f, 1e-5);
  zon->GlobalToLocal(&back, &world);
  EXPECT_NEAR(back.x, 1.f, 1e-5);
  EXPECT_NEAR(back.y, 0.f, 1e-5);
}

// The zone mesh comes by key from the visual loader and is shared by the
// loader's count; its triangles carry two game-material ids.
TEST_F(ZoneTest, ZoneMeshLoadsByKeyAndAnswersGameMaterials) {
  // Declared ahead of the zone sets that will point to it, so it is destroyed after them.
  K3D_geometric mesh;
  for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{0, 0, 0}, MTH_tt_Vector3{1, 0, 0}, MTH_tt_Vector3{0, 1, 0}})
    ASSERT_EQ(mesh.b_AddPoint(p), 1u);
  // Two triangles over the same three points with opposite winding. The second starts at index 3
  // and is added as element 1.
  const u32 indices[] = {0, 1, 2, 0, 2, 1};
  ASSERT_EQ(mesh.b_AddElement(indices, 1, -1), 1u);
  ASSERT_EQ(mesh.b_AddElement(indices + 3, 1, -1), 1u);
  EXPECT_EQ(mesh.GMatID(0, 1, 0), 0u);  // none given yet
  ASSERT_EQ(mesh.b_SetGMatID(1, 0, 7, 8), 1u);
  // Element 1 has a single triangle, number 0, so setting ids on triangle 1 is refused.
  EXPECT_EQ(mesh.b_SetGMatID(1, 1, 7, 8), 0u);
  // The first argument picks the id, the second the element and the third the triangle. An element
  // without ids, an element that does not exist (2) and a triangle that does not exist (5) all
  // answer 0.
  EXPECT_EQ(mesh.GMatID(0, 1, 0), 7u);
  EXPECT_EQ(mesh.GMatID(1, 1, 0), 8u);
  EXPECT_EQ(mesh.GMatID(0, 0, 0), 0u);
  EXPECT_EQ(mesh.GMatID(0, 2, 0), 0u);
  EXPECT_EQ(mesh.GMatID(1, 1, 5), 0u);

  constexpr u32 kMeshKey = 0x3300AA;
  K3D_visual::RegisterMesh(kMeshKey, &mesh);
  ZoneSetValues v;
  v.meshKey = kMeshKey;
  ZonPtr zon = Load(zonetool::ZoneSetBytes(v));
  ASSERT_NE(zon, nullptr);
  // Loading only queues the mesh key. The pointer is filled in here, so mpo_Mesh may not be relied
  // on before this call.
  LOA_Resolve(nullptr, 0);
  EXPECT_EQ(zon->mpo_Mesh, &mesh);
  zon->AfterLoading();
  ZonPtr copy(zon->po_Duplicate(0, nullptr, nullptr));
  EXPECT_EQ(copy->mpo_Mesh, &mesh);
  u32 branch = 0;
  // Both sets hold the mesh. With the first one gone the key must still be found, and only after
  // the copy is gone too does the search give 0.
  zon.reset();
  EXPECT_EQ(LOA_h_AddressSearchKey(&mesh, &branch), kMeshKey);  // the copy holds it
  copy.reset();
  EXPECT_EQ(LOA_h_AddressSearchKey(&mesh, &branch), 0u);
  // Takes the local mesh out of the loader's registration before it goes out of scope, so that no
  // later load by this key is handed a dead address.
  K3D_visual::RegisterMesh(kMeshKey, nullptr);
}

}  // namespace
}  // namespace zonetest
