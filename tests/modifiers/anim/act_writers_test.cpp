// The actions writers of tools/ against byte fixtures written out by hand.

#include <gtest/gtest.h>

#include <vector>

#include "anim/act_writers.h"
#include "anim/morph_kit_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ActWriters, AciRecordsOfBothVersions) {
  rec::Writer v0;
  animtool::WriteAci(v0, {0x1, 0, 0x11223344, 0x55, 2});
  EXPECT_EQ(v0.take(), (Bytes{0x01, 0, 0, 0, 0, 0, 15, 0,  // short header: control, version 0, type 15
                              0x44, 0x33, 0x22, 0x11,        // kit key
                              2, 0, 0, 0}));                 // rank (no morph-kit key)
  rec::Writer v1;
  animtool::WriteAci(v1, {0xF, 1, 0, 0x66, 1});
  EXPECT_EQ(v1.take(), (Bytes{0x0F, 0, 0, 0, 1, 0, 15, 0, 0, 0, 0, 0, 0x66, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(ActWriters, ActionsOfVersionThreeAndZero) {
  animtool::ActionValues v3;
  v3.loopItem = 0;
  v3.flags = 0x08;
  v3.items = {{0x0A0B0C0D, {{-2, 7, 3, 0x11, 0}}, 0x0102, 2, 4, 1, 1.0f}};
  rec::Writer w3;
  animtool::WriteAction(w3, v3);
  EXPECT_EQ(w3.take(), (Bytes{0xC0, 0xDE, 3, 0, 0, 0, 0, 1,  // header: version 3, loop 0, one item
                              0x08, 0, 0, 0, 0,              // flags, four skipped bytes
                              0x0D, 0x0C, 0x0B, 0x0A, 1, 0,  // list key, one transition
                              0xFE, 0xFF, 7, 0, 3, 0x11,     // target -2, via 7, blend 3, flags
                              0x02, 0x01, 2, 4, 1,           // custom, repeat, blend, magic box
                              0, 0, 0x80, 0x3F}));           // frequency 1.0
  animtool::ActionValues v0;
  v0.version = 0;
  v0.loopItem = 0xFF;
  v0.items = {{0, {{5, -1, 0, 0, 0x1234}}, 0, 1, 0, 2, 0.5f}};
  rec::Writer w0;
  animtool::WriteAction(w0, v0);
  EXPECT_EQ(w0.take(), (Bytes{0xFF, 1, 0, 0,                      // loop, count, ignored word
                              0, 0, 0, 0, 1, 0,                   // no list, one transition
                              5, 0, 0xFF, 0xFF, 0, 0, 0x34, 0x12,  // target, via -1, blend, flags, extra
                              0, 0, 1, 0, 50, 2}));               // custom, repeat, blend, 50 %, magic box
}

TEST(ActWriters, KitTablesHoldFiveHundredTwelveReferencesUnlessAsked) {
  const std::vector<bfw::Ref> full = animtool::KitRefs({0, 0x10});
  ASSERT_EQ(full.size(), 512u);
  EXPECT_EQ(full[0].key, 0u);
  EXPECT_EQ(full[1].key, 0x10u);
  EXPECT_EQ(full[511].key, 0u);
  EXPECT_EQ(animtool::KitRefs({1, 2, 3}, 2).size(), 2u);
}

// Appends n zero bytes (the names).
void Zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

TEST(ActWriters, MorphKitsKeepCurvesOnTheChildBeforeVersionTwo) {
  const Bytes curve{0xC1, 0xC2};  // stands for a stored curve
  animtool::MorphKitValues v1;
  v1.version = 1;
  v1.sets = {{70, {0x0A0B0C0D}, "s"}};
  v1.targets = {{1, 2, ""}};
  v1.groups = {{3, {9}}};
  v1.refs = {{1, 2, 3}};
  v1.expressions = {{animtool::kMorphNode, "", 0, {}, {{1, {}}}, 0xFFFFFFFFu, 0, 0},
                    {animtool::kMorphTarget, "", 0, curve, {}, 0, 5, 0}};
  rec::Writer w1;
  animtool::WriteMorphKit(w1, v1);
  Bytes want{1, 0, 1, 70, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 's'};  // version, one set: slot, count, word, name
  Zeros(want, 23);
  want.insert(want.end(), {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});  // one target: kind, index, name
  Zeros(want, 64);
  want.insert(want.end(), {1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 9, 0,  // one group: channel 3, one id 9
                           1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,  // one reference
                           2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0});            // kinds: node, target
  Zeros(want, 68);                                                          // name, extra word
  want.insert(want.end(), {0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});  // no curve, child 1, id -1
  Zeros(want, 68);
  want.insert(want.end(), {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xC1, 0xC2});  // target 5, type 0, its curve
  EXPECT_EQ(w1.take(), want);

  // Version 2: the curve rides on the parent's child entry; version 0 has
  // no extra word.
  animtool::MorphKitValues v2;
  v2.expressions = {{animtool::kMorphFolder, "", 0, {}, {{1, curve}}, 0, 0, 0},
                    {animtool::kMorphTarget, "", 0, {}, {}, 0, 5, 1}};
  rec::Writer w2;
  animtool::WriteMorphKit(w2, v2);
  Bytes want2{2, 0, 0};  // version, no sets
  Zeros(want2, 12);      // no targets, groups, references
  want2.insert(want2.end(), {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  Zeros(want2, 68);
  want2.insert(want2.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0xC1, 0xC2});  // one child: index 1, its curve
  Zeros(want2, 68);
  want2.insert(want2.end(), {5, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(w2.take(), want2);
  animtool::MorphKitValues v0;
  v0.version = 0;
  v0.expressions = {{animtool::kMorphTarget, "", 0, {}, {}, 0, 5, 0}};
  rec::Writer w0;
  animtool::WriteMorphKit(w0, v0);
  EXPECT_EQ(w0.take().size(), 2u + 1 + 4 + 4 + 4 + 8 + 64 + 12);
}

}  // namespace
