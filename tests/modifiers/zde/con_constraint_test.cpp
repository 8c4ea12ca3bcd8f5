// The constraint: its ".con" record written field by field for every kind
// and the version gates, the references, duplication, reinit and the
// destructions deferred while the NOX mode is 1.

#include <memory>

#include "base/loader/loa_loader.h"
#include "collision/zde_writers.h"
#include "modifiers/collision/con_constraint.h"
#include "zde_test_support.h"

namespace zdetest {
namespace {

// Checks the constraint's loader, life cycle and record writer. Front, a kind-specific block and
// Back together build one record; records are opened as entries and loaded by key, and the
// descriptor is then compared with what was written. The values differ from field to field, so a
// misplaced read shows. Later tests follow a loaded constraint through AfterLoading,
// ChangeReference, Reinit and duplication, then its destruction under the global NOX mode, and
// finally compare the tool's writer with a byte list made by hand.
constexpr u32 kCon = 0x0C006000;
using ConRecord = ZoneTest;

// The header and the fields before the kind's block.
rec::Writer Front(u16 version, u32 kind, u32 keyA, u32 keyB) {
  // Front is 56 bytes long: 8 of header, 24 from the value to the keys, and 24 for two vectors
  // holding 1 to 6. The kind's block must follow directly.
  rec::Writer w;
  w.U32(0x0F).U16(version).U16(26);
  w.U32(0xC0).U32(kind).U32(0xD0).U16(0x1).U16(0x55).U32(keyA).U32(keyB);
  w.F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
  return w;
}
// The two end values close each record after the kind's block, followed by a reserved word of 0.
void Back(rec::Writer& w) { w.F32(7.5f).F32(8.5f).U32(0); }
void Floats(rec::Writer& w, u32 n, f32 first) {
  // Values rise by one from the first, so Floats(w, 5, 10) writes 10 to 14 and an index can be
  // checked by its value.
  for (u32 i = 0; i < n; ++i) w.F32(first + static_cast<f32>(i));
}

TEST_F(ConRecord, EveryKindReadsItsBlockAndTheEndValues) {
  std::vector<bfw::Entry> entries;
  for (u32 kind = 0; kind < 10; ++kind) {
    // Version 14 is used because it has the late fields of both kind 2 and kind 8.
    rec::Writer w = Front(14, kind, 0, 0);
    switch (kind) {
      case 0:
      case 6: Floats(w, 2, 100); break;
      case 1:
        w.U16(0x11).U16(0x22);
        for (u32 i = 0; i < 6; ++i) w.U32(i);
        Floats(w, 20, 100);
        for (u32 g = 0; g < 6; ++g) {
          w.U32(g);
          Floats(w, 3, 200);
        }
        Floats(w, 16, 300);
        Floats(w, 6, 400);
        w.U32(0x99);
        Floats(w, 3, 500);
        break;
      case 2: w.U16(0x11).U16(0x22); Floats(w, 5, 100); break;
      case 8:
        w.U16(0x11).U16(0x22);
        Floats(w, 5, 100);
        w.F32(200).F32(201).U32(0x77);
        w.U32(0x88).F32(300).F32(301);
        break;
      case 9:
        w.U16(0x11).U16(0x22);
        Floats(w, 3, 100);
        Floats(w, 12, 200);
        w.U32(0x66).F32(300);
        break;
      // Kinds 3, 4, 5 and 7 have no block; their end values come straight after the vectors.
      default: break;
    }
    Back(w);
    entries.push_back(wtool::MakeEntry("k.con", kCon + kind, w.take()));
  }
  Open(entries);
  for (u32 kind = 0; kind < 10; ++kind) {
    std::unique_ptr<CON> c(Load<CON>(kCon + kind, CON::p_Callback_LoadCON));
    ASSERT_NE(c, nullptr) << kind;
    ASSERT_NE(c->mpt_Descriptor, nullptr);
    const CON_tt_Descriptor& d = *c->mpt_Descriptor;
    EXPECT_EQ(c->mu32_Value, 0xC0u);
    EXPECT_EQ(d.u32_Kind, kind);
    EXPECT_EQ(d.u32_Value, 0xD0u);
    EXPECT_EQ(d.u16_Flags, 0x3u);  // bit 1 set by loading
    // Kinds 1, 8 and 9 replace the 0x55 from the front with the second u16 of their block. Kind 2
    // has the same pair, yet keeps 0x55.
    EXPECT_EQ(d.u16_Second, kind == 1 || kind == 8 || kind == 9 ? 0x22u : 0x55u) << kind;
    EXPECT_EQ(d.ast_Vectors[1].z, 6.0f);
    // These values lie behind the block, so they come out right only if the loader consumed
    // exactly the block's length for this kind.
    EXPECT_EQ(d.af32_End[0], 7.5f) << kind;
    EXPECT_EQ(d.af32_End[1], 8.5f) << kind;
    // Loading stores the keys alone; the references are looked up later, in AfterLoading.
    EXPECT_EQ(c->mu32_Control & CON_kControlResolved, 0u);
  }
}

// Kind 2 has two floats at version 12 and five from 13. Kind 8 at version 13 lacks the two floats
// and the word that version 14 puts before 0x88. Fields a record does not hold must read as 0, and
// the fields after the gap must still land in place.
TEST_F(ConRecord, VersionGatesOfKindsTwoAndEight) {
  rec::Writer k2v12 = Front(12, 2, 0, 0);
  k2v12.U16(0).U16(0).F32(1).F32(2);
  Back(k2v12);
  rec::Writer k2v13 = Front(13, 2, 0, 0);
  k2v13.U16(0).U16(0).F32(1).F32(2).F32(3).F32(4).F32(5);
  Back(k2v13);
  rec::Writer k8v13 = Front(13, 8, 0, 0);
  k8v13.U16(0).U16(0);
  Floats(k8v13, 5, 10);
  k8v13.U32(0x88).F32(30).F32(31);
  Back(k8v13);
  Open({wtool::MakeEntry("a.con", kCon, k2v12.take()), wtool::MakeEntry("b.con", kCon + 1, k2v13.take()),
        wtool::MakeEntry("c.con", kCon + 2, k8v13.take())});
  std::unique_ptr<CON> a(Load<CON>(kCon, CON::p_Callback_LoadCON));
  ASSERT_NE(a, nullptr);
  // The loader makes a descriptor type that fits the kind, so the cast also checks that choice.
  auto* da = dynamic_cast<CON_tt_Descriptor2*>(a->mpt_Descriptor.get());
  ASSERT_NE(da, nullptr);
  EXPECT_EQ(da->af32_Values[1], 2.0f);
  EXPECT_EQ(da->af32_Late[0], 0.0f);
  EXPECT_EQ(da->af32_End[0], 7.5f);
  std::unique_ptr<CON> b(Load<CON>(kCon + 1, CON::p_Callback_LoadCON));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dynamic_cast<CON_tt_Descriptor2*>(b->mpt_Descriptor.get())->af32_Late[2], 5.0f);
  std::unique_ptr<CON> c(Load<CON>(kCon + 2, CON::p_Callback_LoadCON));
  ASSERT_NE(c, nullptr);
  auto* dc = dynamic_cast<CON_tt_Descriptor8*>(c->mpt_Descriptor.get());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->af32_Values[4], 14.0f);
  EXPECT_EQ(dc->u32_Late, 0u);
  // Had the version 14 fields been read here, 0x88 would have gone into one of them instead.
  EXPECT_EQ(dc->u32_Word, 0x88u);
  EXPECT_EQ(dc->af32_Tail[1], 31.0f);
  EXPECT_EQ(dc->af32_End[1], 8.5f);
}

TEST_F(ConRecord, BadKindsAndCutRecordsAreRefused) {
  // This record is complete apart from its block, so the kind number is the reason for the
  // refusal.
  rec::Writer ten = Front(14, 10, 0, 0);
  Back(ten);
  rec::Writer cut = Front(14, 1, 0, 0);
  cut.U16(0).U16(0).U32(1);  // stops in the kind-1 block
  // Kind 3 has no block, so this float is the first end value and the record stops before the
  // second.
  rec::Writer noEnd = Front(14, 3, 0, 0);
  noEnd.F32(1);
  Open({wtool::MakeEntry("a.con", kCon, ten.take()), wtool::MakeEntry("b.con", kCon + 1, cut.take()),
        wtool::MakeEntry("c.con", kCon + 2, noEnd.take())});
  EXPECT_EQ(Load<CON>(kCon, CON::p_Callback_LoadCON), nullptr);
  EXPECT_TRUE(Reported("[CON]ERR0002: constraint $kc006000: kind 10 is not one of the ten kinds"));
  EXPECT_EQ(Load<CON>(kCon + 1, CON::p_Callback_LoadCON), nullptr);
  EXPECT_TRUE(Reported("[CON]ERR0001: constraint $kc006001: record cut short at the kind-1 block"));
  EXPECT_EQ(Load<CON>(kCon + 2, CON::p_Callback_LoadCON), nullptr);
  EXPECT_TRUE(Reported("$kc006002: record cut short at the end values"));
}

TEST_F(ConRecord, ReferencesResolveOnceAndFollowReplacements) {
  rec::Writer w = Front(14, 5, 0x0C006100, 0);
  Back(w);
  Open({wtool::MakeEntry("a.con", kCon, w.take())});
  std::unique_ptr<CON> c(Load<CON>(kCon, CON::p_Callback_LoadCON));
  ASSERT_NE(c, nullptr);
  OBJ* a = Owner({0, 0, 0});
  OBJ* other = Owner({1, 0, 0});
  // The address is registered after loading, so it is AfterLoading that has to turn the key into
  // the pointer.
  LOA_AddAddress(0x0C006100, a);
  c->AfterLoading();
  EXPECT_EQ(c->mpt_Descriptor->po_A, a);
  EXPECT_EQ(c->mpt_Descriptor->po_B, nullptr);  // key 0
  // The key now leads to another object. The resolved bit keeps a second AfterLoading from looking
  // it up again, so the pointer stays at a.
  LOA_AddAddress(0x0C006100, other);
  c->AfterLoading();  // resolved already: nothing
  EXPECT_EQ(c->mpt_Descriptor->po_A, a);
  // A replacement goes by pointer: a reference equal to the first argument becomes the second.
  c->ChangeReference(a, other);
  EXPECT_EQ(c->mpt_Descriptor->po_A, other);
  // Reinit frees the run-time object and keeps the loaded fields.
  c->mpt_Descriptor->mpo_RunTime = std::make_unique<CON_RunTime>();
  c->Reinit();
  EXPECT_EQ(c->mpt_Descriptor->mpo_RunTime, nullptr);
  EXPECT_EQ(c->mpt_Descriptor->u32_KeyA, 0x0C006100u);
  // A duplicate has no descriptor and is resolved.
  std::unique_ptr<MDF> copy(c->po_Duplicate(other, 0, nullptr));
  auto* dup = dynamic_cast<CON*>(copy.get());
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->mpt_Descriptor, nullptr);
  EXPECT_EQ(dup->mu32_Value, 0xC0u);
  EXPECT_NE(dup->mu32_Control & CON_kControlResolved, 0u);
  // The duplicate has no descriptor, so both calls must cope with a null one.
  dup->ChangeReference(other, a);
  dup->Reinit();
}

TEST(ConDestroy, WaitsWhileTheNoxModeIsOne) {
  // Held as a raw pointer because Destroy frees the object itself; a smart pointer would free it a
  // second time.
  CON* c = CON::po_Create(nullptr, nullptr);
  CON_LatchNoxMode(1);
  // While the mode is 1, destruction is queued and the object stays valid, which is why the calls
  // below may still use c.
  c->Destroy(1, 0);
  c->Destroy(1, 0);  // asked twice: kept once
  EXPECT_EQ(CON_u32_PendingDestroys(), 1u);
  c->Destroy(1, 1);  // detach only: nothing
  // Latching 1 again must not empty the queue; it takes the change to 0 below.
  CON_LatchNoxMode(1);
  EXPECT_EQ(CON_u32_PendingDestroys(), 1u);
  CON_LatchNoxMode(0);  // freed here (the sanitiser checks)
  EXPECT_EQ(CON_u32_PendingDestroys(), 0u);
  CON* d = CON::po_Create(nullptr, nullptr);
  // With the mode back at 0 the object is freed at once, so nothing is left pending.
  d->Destroy(1, 0);
  EXPECT_EQ(CON_u32_PendingDestroys(), 0u);
}

TEST(ConWriter, WritesTheKindBlockWithItsGates) {
  coltool::ConValues v;
  v.version = 12;
  v.value = 1;
  v.kind = 2;
  v.descriptorValue = 2;
  v.flags = 3;
  v.second = 4;
  v.keyA = 5;
  v.keyB = 6;
  v.head[0] = 7;
  v.head[1] = 8;
  // The block is given as raw 32-bit words, hence floats go in by their bit patterns. The nines
  // would be easy to spot in the output if the version gate let them through.
  v.words = {coltool::Bits(1.0f), coltool::Bits(2.0f), 9, 9, 9};  // the last three dropped before 13
  v.end[1] = 1.0f;
  rec::Writer w;
  coltool::WriteCon(w, v);
  // Numbers are stored low byte first: 1.0f is 0x3F800000 and appears as 0, 0, 0x80, 0x3F. The
  // whole record comes to 80 bytes, 56 up to the vectors and 24 after them.
  std::vector<uint8_t> expected = {0x0F, 0, 0, 0, 12, 0, 26, 0,  // header
                                   1, 0, 0, 0, 2, 0, 0, 0,        // value, kind
                                   2, 0, 0, 0, 3, 0, 4, 0,        // descriptor value, flags, second
                                   5, 0, 0, 0, 6, 0, 0, 0};       // keys
  expected.insert(expected.end(), 24, 0);                         // two zero vectors
  const std::vector<uint8_t> tail = {7, 0, 8, 0,                  // the kind's two u16
                                     0, 0, 0x80, 0x3F, 0, 0, 0, 0x40,  // 1.0, 2.0
                                     0, 0, 0, 0, 0, 0, 0x80, 0x3F,     // end values 0, 1
                                     0, 0, 0, 0};                      // reserved
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(w.take(), expected);
  // The count leaves out the leading pair of u16. Kind 8 has 5 + 3 = 8 words at version 13 and
  // three more at 14; kind 1 has 6 + 20 + 24 + 16 + 6 + 1 + 3 = 76.
  EXPECT_EQ(coltool::ConBlockWords(8, 13), 8u);
  EXPECT_EQ(coltool::ConBlockWords(8, 14), 11u);
  EXPECT_EQ(coltool::ConBlockWords(1, 0), 76u);
  // A kind outside 0 to 9 has no block, so the answer is 0.
  EXPECT_EQ(coltool::ConBlockWords(10, 14), 0u);
}

}  // namespace
}  // namespace zdetest
