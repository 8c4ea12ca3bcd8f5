// Stored bounding-volume records of every kind and version, and stored boxes,
// written with the record writer: each loads to the volume built in code,
// consumes exactly its bytes, keeps its stored flags, and is refused (volume
// unchanged, failure mark set) when cut short anywhere.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/big_test_support.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "math/bv/bv_volumes.h"
#include "math/math_transforms.h"
#include "math_test_support.h"
#include "records/record_writer.h"
#include "streams/stream_builder.h"

namespace {

using BV = BV_BoundingVolume;

constexpr u32 kStoredFlags = BV::F_Touched | BV::F_DrawSolid | BV::F_DrawTransparent;

// The common header: a word the reader skips, the flags, the kind version.
rec::Writer Header(u32 version, u32 flags = kStoredFlags) {
  rec::Writer w;
  w.U32(0xCAFEF00D).U32(flags).U32(version);
  return w;
}

// The geometry of a volume as a list of floats, for comparison.
std::vector<f32> Geometry(BV& v) {
  switch (v.u32_GetType()) {
    case BV::C_type_Sphere: {
      const auto& s = static_cast<BV_Sphere&>(v);
      return {s.t_Center.x, s.t_Center.y, s.t_Center.z, s.f32_Radius};
    }
    case BV::C_type_OOBox:
    case BV::C_type_AABox: {
      const auto& b = static_cast<BV_BoxShape&>(v);
      return {b.t_Center.x, b.t_Center.y, b.t_Center.z, b.t_HalfSize.x, b.t_HalfSize.y, b.t_HalfSize.z};
    }
    case BV::C_type_Cone: {
      const auto& p = static_cast<BV_Pyramid&>(v);
      return {p.f32_Length, p.f32_HalfWidth, p.f32_HalfDepth};
    }
    default:
      return {};
  }
}

struct RecordCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::function<BV*()> make;   // an empty volume of the kind
  std::function<BV*()> built;  // the volume the record describes, built in code
};

std::vector<RecordCase> Cases() {
  std::vector<RecordCase> cases;
  cases.push_back({"sphere", Header(1).Vector3({1, -2, 3}).F32(4.5f).take(), [] { return new BV_Sphere; },
                   [] {
                     auto* s = new BV_Sphere;
                     s->Build({1, -2, 3}, 4.5f);
                     return s;
                   }});
  const MTH_tt_Box box{{}, {-1, 0, 2}, {3, 4, 3}};  // centre (1, 2, 2.5), half (2, 2, 0.5)
  cases.push_back({"oriented box", Header(0).Vector3({1, 2, 2.5f}).Vector3({2, 2, 0.5f}).take(),
                   [] { return new BV_OOBox; }, [box] { return new BV_OOBox(box); }});
  cases.push_back({"axis-aligned box", Header(5).Vector3({1, 2, 2.5f}).Vector3({2, 2, 0.5f}).take(),
                   [] { return new BV_AABox; }, [box] { return new BV_AABox(box); }});
  auto pyramid = [] {
    auto* p = new BV_Pyramid;
    p->f32_Length = 5;
    p->f32_HalfWidth = 2;
    p->f32_HalfDepth = 3;
    return p;
  };
  for (u32 version : {0u, 1u}) {
    // Five points; only the second (length -y) and the fifth (half width x,
    // half depth z) count.
    rec::Writer w = Header(version);
    w.Vector3({9, 9, 9}).Vector3({7, -5, 7}).Vector3({8, 8, 8}).Vector3({6, 6, 6}).Vector3({2, -5, 3}).F32(11);
    cases.push_back(
        {version ? "pyramid version 1" : "pyramid version 0", w.take(), [] { return new BV_Pyramid; }, pyramid});
  }
  for (u32 version : {2u, 9u})
    cases.push_back({version == 2 ? "pyramid version 2" : "pyramid version 9",
                     Header(version).F32(5).F32(2).F32(3).take(), [] { return new BV_Pyramid; }, pyramid});
  cases.push_back({"infinite", Header(0).take(), [] { return new BV_Infinite; }, [] { return new BV_Infinite; }});
  return cases;
}

class BvRecords : public mathtest::MathTest {
 protected:
  void SetUp() override {
    MathTest::SetUp();
    ASSERT_EQ(BV_b_InitPools(), 1u);
    LOA_ClearReadFailed();
  }
  void TearDown() override { LOA_ClearReadFailed(); }
};

TEST_F(BvRecords, EveryKindAndVersionLoadsAsBuiltInCode) {
  const u32 sizes[] = {28, 36, 36, 76, 76, 24, 24, 12};
  const std::vector<RecordCase> cases = Cases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const RecordCase& c = cases[i];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), sizes[i]);
    std::vector<uint8_t> withTail = c.bytes;
    withTail.insert(withTail.end(), {0xEE, 0xEE, 0xEE, 0xEE});  // what follows is not read
    BV* loaded = c.make();
    BV* built = c.built();
    {
      LOA_ReadBufferScope scope(withTail.data(), static_cast<u32>(withTail.size()));
      EXPECT_EQ(loaded->u32_Load(reinterpret_cast<const char*>(withTail.data())), sizes[i]);
      EXPECT_FALSE(LOA_b_ReadFailed());
    }
    EXPECT_EQ(Geometry(*loaded), Geometry(*built));
    // The stored flags as they are: F_AlmostSphere is not recomputed.
    EXPECT_EQ(loaded->u32_GetFlags(), kStoredFlags);
    loaded->Release();
    built->Release();
  }
}

TEST_F(BvRecords, RecordsCutShortAreRefused) {
  for (const RecordCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      BV* v = c.built();
      v->SetFlags(0x5);
      const std::vector<f32> before = Geometry(*v);
      {
        LOA_ReadBufferScope scope(c.bytes.data(), static_cast<u32>(cut));
        EXPECT_EQ(v->u32_Load(reinterpret_cast<const char*>(c.bytes.data())), 0u) << cut;
        EXPECT_TRUE(LOA_b_ReadFailed());
      }
      EXPECT_TRUE(LOA_b_ReadFailed());  // passed on to the reader of the buffer
      LOA_ClearReadFailed();
      EXPECT_EQ(Geometry(*v), before);
      EXPECT_EQ(v->u32_GetFlags(), 0x5u);
      v->Release();
    }
  }
}

TEST_F(BvRecords, TheBaseReadsTheCommonHeader) {
  // A kind that reads no body of its own.
  struct HeaderOnly : BV_Infinite {
    u32 u32_Load(const char* cursor) override { return BV_BoundingVolume::u32_Load(cursor); }
  };
  HeaderOnly v;
  const std::vector<uint8_t> bytes = Header(0, 0x10001).take();
  LOA_ReadBufferScope scope(bytes.data(), 8);
  EXPECT_EQ(v.u32_Load(reinterpret_cast<const char*>(bytes.data())), 8u);
  EXPECT_EQ(v.u32_GetFlags(), 0x10001u);
}

TEST_F(BvRecords, StoredBoxesLoadWholeAndAreRefusedCutShort) {
  rec::Writer w;
  w.Vector3({-1, -2, -3}).Vector3({4, 5, 6}).Vector3({1.5f, 1.5f, 1.5f}).U32(0x77, rec::kModeNotIn23);
  const std::vector<uint8_t> bytes = w.take();
  ASSERT_EQ(bytes.size(), MTH_kBoxStoredBytes);
  char* data = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  {
    LOA_ReadBufferScope scope(data, MTH_kBoxStoredBytes);
    MTH_tt_Box box;
    EXPECT_EQ(MTH_p_BoxLoad(&box, data), data + MTH_kBoxStoredBytes);
    EXPECT_FALSE(LOA_b_ReadFailed());
    EXPECT_EQ(box.t_Min.z, -3.0f);
    EXPECT_EQ(box.t_Max.x, 4.0f);
    EXPECT_EQ(box.t_Center.y, 1.5f);
  }
  for (u32 cut = 0; cut < MTH_kBoxStoredBytes; ++cut) {
    LOA_ReadBufferScope scope(data, cut);
    MTH_tt_Box box;
    MTH_BoxInit(&box);
    MTH_p_BoxLoad(&box, data);
    EXPECT_TRUE(LOA_b_ReadFailed()) << cut;
    EXPECT_EQ(box.t_Max.y, 1.0f) << cut;  // unchanged
    LOA_ClearReadFailed();
  }
}

TEST_F(BvRecords, LoadStreamsOfVariantTwoLeaveOutTheBoxTrailer) {
  // A stream read outside a resolve pass: the fields one after the other, the
  // stored box without its mode-1 word, then a sphere record.
  constexpr u32 kSet = 0x800;
  lsb::StreamWriter stream(2);
  stream.Fields().Vector3({-1, -2, -3}).Vector3({4, 5, 6}).Vector3({1, 1, 1}).U32(0x77, rec::kModeNotIn23);
  stream.Fields().U32(0).U32(BV::F_DrawSolid).U32(1).Vector3({7, 8, 9}).F32(2);
  bfw::Writer writer;
  ASSERT_TRUE(writer.Add(lsb::StreamEntry(kSet, 2, LOA_kStreamWorldList, stream.bytes(), false)));
  bigtest::TempFolder folder;
  bigtest::GlobalStateGuard guard;
  bigtest::WriteOrFail(writer, folder.File("stream.bf"));
  bigtest::OpenBig big(folder.File("stream.bf"));
  ASSERT_TRUE(big.Opened());

  LOA_gu32_StreamVariant = 2;
  LOA_h_BeginStream(big.get(), kSet, LOA_kStreamWorldList);
  ASSERT_TRUE(LOA_b_IsStreaming());
  MTH_tt_Box box;
  MTH_p_BoxLoad(&box, nullptr);
  BV_Sphere sphere;
  EXPECT_EQ(sphere.u32_Load(nullptr), BV_Sphere::C_StoredBytes);
  EXPECT_EQ(LOA_u32_GetStreamBytesRead(), 36u + 28u);
  EXPECT_FALSE(LOA_b_ReadFailed());
  LOA_EndStream(big.get());
  LOA_gu32_StreamVariant = 0;
  EXPECT_EQ(box.t_Max.z, 6.0f);
  EXPECT_EQ(sphere.t_Center.z, 9.0f);
  EXPECT_EQ(sphere.f32_Radius, 2.0f);
  EXPECT_EQ(sphere.u32_GetFlags(), BV::F_DrawSolid);
}

// A change of a watched volume's geometry in place advances the volume
// generation, the same change of an unwatched one does not: users that keep
// data derived from watched volumes trust it while the generation holds.
TEST_F(BvRecords, ChangesOfAWatchedVolumeAdvanceTheGeneration) {
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = {1, 2, 3};
  const MTH_tt_Box box{{}, {-1, 0, 2}, {3, 4, 3}};
  const MTH_tt_Vector3 points[3] = {{0, 0, 0}, {1, 2, 3}, {-1, 4, 0}};
  // A sphere to write from (unwatched: building it advances nothing).
  const auto source = [] {
    auto* s = new BV_Sphere;
    s->Build({1, 1, 1}, 2.0f);
    return s;
  };
  struct Change {
    std::string what;
    std::function<BV*()> make;
    std::function<void(BV&)> change;
  };
  std::vector<Change> changes = {
      {"a box built", [] { return new BV_OOBox; }, [&](BV& v) { v.Build(box); }},
      {"a sphere built from centre and radius", [] { return new BV_Sphere; },
       [](BV& v) { static_cast<BV_Sphere&>(v).Build({1, 2, 3}, 2.0f); }},
      {"a pyramid built", [] { return new BV_Pyramid; }, [](BV& v) { static_cast<BV_Pyramid&>(v).Build(4.0f, 0.5f); }},
      {"a sphere fitted to points", [] { return new BV_Sphere; }, [&](BV& v) { v.ComputeFromPoints(points, 3); }},
      {"an oriented box fitted to points", [] { return new BV_OOBox; },
       [&](BV& v) { v.ComputeFromPoints(points, 3); }},
      {"a box grown by a box", [] { return new BV_AABox; }, [&](BV& v) { v.AddBox(box); }},
      {"an axis-aligned box written by a sphere", [] { return new BV_AABox; },
       [&](BV& v) {
         BV_Sphere* s = source();
         s->ToAABox(m, static_cast<BV_AABox&>(v));
         s->Release();
       }},
      {"an oriented box written by a sphere", [] { return new BV_OOBox; },
       [&](BV& v) {
         BV_Sphere* s = source();
         s->ToOOBox(static_cast<BV_OOBox&>(v));
         s->Release();
       }},
      {"a sphere written by a box", [] { return new BV_Sphere; },
       [&](BV& v) {
         auto* b = new BV_OOBox(box);
         b->ToAASphere(m, static_cast<BV_Sphere&>(v));
         b->Release();
       }},
      {"an axis-aligned box written by the infinite volume", [] { return new BV_AABox; },
       [&](BV& v) {
         auto* i = new BV_Infinite;
         i->ToAABox(m, static_cast<BV_AABox&>(v));
         i->Release();
       }},
  };
  for (const RecordCase& c : Cases()) {
    if (std::string(c.name) == "infinite") continue;  // no geometry to change
    changes.push_back({std::string(c.name) + " loaded", c.make, [bytes = c.bytes](BV& v) {
                         LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
                         EXPECT_NE(v.u32_Load(reinterpret_cast<const char*>(bytes.data())), 0u);
                       }});
  }
  for (const Change& c : changes)
    for (const bool watched : {false, true}) {
      BV* v = c.make();
      if (watched) v->Watch();
      const u64 before = BV_u64_GetGeneration();
      c.change(*v);
      EXPECT_EQ(BV_u64_GetGeneration() != before, watched) << c.what << (watched ? ", watched" : ", not watched");
      v->Release();
    }
}

}  // namespace
