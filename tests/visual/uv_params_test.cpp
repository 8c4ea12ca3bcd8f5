// UV parameter blocks: the stored block of each version (written field by
// field) and its refusals, the modifier search, render-mask bits, the
// builder from simple layer settings, copies, and the source projections
// through the display's UV matrices.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_matrix44.h"
#include "math/math_records.h"
#include "records/material_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_display.h"
#include "visual/k3d_uv_params.h"

namespace {

// Feeds UV parameter blocks to the K3D_UVParams functions and checks the fields, modifiers, masks
// and matrices that come out. Stored blocks are assembled as raw bytes and pass through Load,
// which bounds the reader to them; other tests set block fields directly or use the builder. A
// block goes through K3D_UVParams_Init before use, since fields that a stored version lacks keep
// their initial values. Refusals show up as a return of 0 plus one entry in the shared
// gCapturedReports list, which has to be cleared between cases. The projection test also needs a
// live K3D_S, because the computed matrix is read from it.
class UVParams : public k3dtest::ReportCapture {
 protected:
  void SetUp() override {
    ReportCapture::SetUp();
    MTH_Init();
  }
};

// Reports print this key in lowercase hex, so the refusal test looks for "$k5a01".
constexpr u32 kKey = 0x5A01;

// Writes the name as a fixed 64-byte field padded with zeros. The name must fit in those 64 bytes,
// as the copy does not check its length.
void ClassName(rec::Writer& w, const std::string& name) {
  std::vector<u8> bytes(64, 0);
  std::memcpy(bytes.data(), name.data(), name.size());
  w.Bytes(bytes);
}

// A Scale record (sub-version 2) and a "K3D_UVModifier_Sinus" record.
void ScaleModifier(rec::Writer& w) {
  ClassName(w, "K3D_UVModifier_Scale");
  // The four floats differ where it matters: the second is read back as mf32_ScaleV (4) and the
  // third as mf32_CentreU (0.5). With its name field the record takes 64 + 12 + 16 = 92 bytes.
  w.U32(2).U32(1).U32(2).F32(2.0f).F32(4.0f).F32(0.5f).F32(0.5f);
}
void SineModifier(rec::Writer& w) {
  ClassName(w, "K3D_UVModifier_Sinus");
  w.U32(5).U32(1).U32(1).F32(0.1f).F32(1.0f).F32(0.2f).F32(2.0f);
}

// Returns the number of bytes the loader used, 0 when it refuses the block. The scope gives the
// readers the buffer's exact extent and ends with this call.
u32 Load(std::vector<u8>& bytes, K3D_material_tt_UVParams& block) {
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  const u32 used = K3D_UVParams_u32_Load(reinterpret_cast<char*>(bytes.data()), &block, kKey);
  // A refused block must not leave the failure state set for the next load.
  LOA_ClearReadFailed();
  return used;
}

TEST_F(UVParams, StoredBlocksOfEachVersion) {
  struct Case {
    u32 version;
    u8 source;
    bool withModifiers;
    u32 mode, scale;
    f32 range0, range1;
    u32 flags;  // as loaded
  } cases[] = {
      {6, 0, true, 0, 0, -0.02f, 0.02f, 0x1 | 0x2},  // no indirect settings; the sine animates
      {7, 0, false, 3, 0, -0.1f, 0.1f, 0x1},         // key, mode and range; flags as initialised
      {8, 0, false, 3, 0, -0.1f, 0.1f, 0x4},         // the flags read (bit 1 from the modifiers)
      {8, 1, false, 3, 0, -0.1f, 0.1f, 0x4 | 0x2},   // source mode 1 animates without modifiers
      {9, 2, true, 3, 7, -0.1f, 0.1f, 0x2},          // and the scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " source " + std::to_string(c.source));
    rec::Writer w;
    w.U32(c.version).U8(c.source).U8(0x21).U8(3).U8(c.withModifiers ? 2 : 0);
    if (c.withModifiers) {
      ScaleModifier(w);
      SineModifier(w);
    }
    // The tail depends on the version: none for 6, 16 bytes for 7, 20 for 8 (flags added) and 24
    // for 9.
    if (c.version >= 7) {
      w.U32(0).U32(3);  // no texture; mode 3
      // The scale sits between the mode and the range, not at the end, so a reader that misses it
      // would take 7 for the first range value.
      if (c.version >= 9) w.U32(7);
      w.F32(-0.1f).F32(0.1f);
      // Stores 0x2 for the version 9 case and 0x4 for the others. Source mode 1 in version 8
      // therefore stores 0x4 and is expected to load as 0x6, the animation bit being added by the
      // loader.
      if (c.version >= 8) w.U32(c.flags == 0x2 ? 0x2 : 0x4);
    }
    std::vector<u8> bytes = w.take();
    // The writer writes the same bytes.
    rec::UVBlockRecord r;
    r.version = c.version;
    r.sourceMode = c.source;
    r.subMode = 0x21;
    r.gizmo = 3;
    if (c.withModifiers) {
      r.modifiers.push_back({"K3D_UVModifier_Scale", 2, 1, 2, {2.0f, 4.0f, 0.5f, 0.5f}});
      r.modifiers.push_back({"K3D_UVModifier_Sinus", 5, 1, 1, {0.1f, 1.0f, 0.2f, 2.0f}});
    }
    // These are set whatever the version; the byte comparison below proves that the writer leaves
    // out what an older version does not store.
    r.indirectMode = 3;
    r.indirectScale = 7;
    r.rangeFirst = -0.1f;
    r.rangeSecond = 0.1f;
    r.flags = c.flags == 0x2 ? 0x2 : 0x4;
    rec::Writer tool;
    rec::WriteUVBlock(tool, r);
    EXPECT_EQ(tool.bytes(), bytes);

    K3D_material_tt_UVParams block;
    // Version 6 shows why this comes first: its expected range of -0.02 to 0.02 and flag 0x1 are
    // not in the bytes.
    K3D_UVParams_Init(&block);
    EXPECT_EQ(Load(bytes, block), bytes.size());
    EXPECT_EQ(block.mu8_SourceMode, c.source);
    EXPECT_EQ(block.mu8_SubMode, 0x21u);
    EXPECT_EQ(block.mu8_GizmoIndex, 3u);
    ASSERT_EQ(block.mu8_ModifierCount, c.withModifiers ? 2u : 0u);
    if (c.withModifiers) {
      auto* s = dynamic_cast<K3D_UVModifier_Scale*>(block.mapo_Modifiers[0].get());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->mf32_ScaleV, 4.0f);
      EXPECT_EQ(s->mf32_CentreU, 0.5f);
      // The stored name ends in "Sinus" but the class built is the SinusTranslation one; the
      // refusal test shows that the class's own name is not accepted in a block.
      auto* sine = dynamic_cast<K3D_UVModifier_SinusTranslation*>(block.mapo_Modifiers[1].get());
      ASSERT_NE(sine, nullptr);
      EXPECT_EQ(sine->mf32_FrequencyV, 2.0f);
    }
    EXPECT_EQ(block.mu32_IndirectMode, c.mode);
    EXPECT_EQ(block.mu32_IndirectScale, c.scale);
    EXPECT_EQ(block.maf32_IndirectRange[0], c.range0);
    EXPECT_EQ(block.maf32_IndirectRange[1], c.range1);
    EXPECT_EQ(block.mu32_Flags, c.flags);
    EXPECT_EQ(block.mpo_IndirectTexture, nullptr);
    K3D_UVParams_Destroy(&block, 1);
  }
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
}

TEST_F(UVParams, BadBlocksAreRefusedNamingTheKeyAndTheFault) {
  // Writes two modifier records whatever the count says, so a count of 9 has to be refused on the
  // number itself. With a count of 2 and a known second name, the block is a complete 216 bytes.
  const auto block9 = [](u8 count, const char* second) {
    rec::Writer w;
    w.U32(9).U8(0).U8(0).U8(0).U8(count);
    ScaleModifier(w);
    ClassName(w, second);
    w.U32(5).U32(1).U32(1).F32(0.1f).F32(1.0f).F32(0.2f).F32(2.0f);
    w.U32(0).U32(0).U32(0).F32(0).F32(0).U32(1);
    return w.take();
  };
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    u32 kept;  // modifiers left in the block
    const char* fault;
  } cases[] = {
      {"version 5", {5, 0, 0, 0, 0, 0, 0, 0}, 0, "UV block version is older than 6"},
      {"nine modifiers", block9(9, "K3D_UVModifier_Sinus"), 0, "UV block modifier count is above 8"},
      {"a name of no kind", block9(2, "K3D_UVModifier_SinusTranslation"), 1,
       "UV block modifier class name names no kind"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    k3dtest::gCapturedReports.clear();
    K3D_material_tt_UVParams block;
    K3D_UVParams_Init(&block);
    EXPECT_EQ(Load(c.bytes, block), 0u);
    // In the unknown-name case the Scale record before the bad name has already been loaded, so
    // the block still holds one modifier for Destroy to release.
    EXPECT_EQ(block.mu8_ModifierCount, c.kept);
    ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"$k5a01", c.fault}));
    K3D_UVParams_Destroy(&block, 0);
  }
  // Every cut of a good block is refused as cut short, nothing read past it
  // (each cut is a copy of exactly that size).
  const std::vector<u8> whole = block9(2, "K3D_UVModifier_Sinus");
  // Runs from 0 to 215 bytes. At size 0 the vector is empty and its data pointer may be null.
  for (size_t size = 0; size < whole.size(); ++size) {
    k3dtest::gCapturedReports.clear();
    std::vector<u8> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    K3D_material_tt_UVParams block;
    K3D_UVParams_Init(&block);
    EXPECT_EQ(Load(cut, block), 0u) << size;
    ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"cut short"})) << size;
    K3D_UVParams_Destroy(&block, 0);
  }
}

TEST_F(UVParams, FindMasksBuildAndCopy) {
  K3D_material_tt_UVParams block;
  K3D_UVParams_Init(&block);
  // Nothing to build from neutral settings.
  K3D_UVParams_BuildModifiers(&block, 63, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, nullptr, nullptr);
  // Zero offset, unit scale and zero rotation build nothing, and the option bits in 63 do not
  // change that.
  EXPECT_EQ(block.mu8_ModifierCount, 0u);
  // Everything, in order; a disabled tile is left out.
  K3D_UVModifier_TileAnimation tile;
  tile.mu32_Enabled = 0;
  K3D_UVModifier_SinusTranslation sine;
  // A non-zero time makes the reset in the built copy visible.
  sine.mf32_Time = 3.0f;
  // The offset is zero here, so the translation exists only because of option 0x80. Scale (2, 1)
  // and rotation 30 add their own modifiers, and the sine comes last.
  K3D_UVParams_BuildModifiers(&block, 0x80, 0.0f, 0.0f, 2.0f, 1.0f, 30.0f, &tile, &sine);
  ASSERT_EQ(block.mu8_ModifierCount, 4u);
  const u32 built[] = {K3D_UVModifier::kTranslation, K3D_UVModifier::kScale, K3D_UVModifier::kRotation,
                       K3D_UVModifier::kSinusTranslation};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(block.mapo_Modifiers[i]->mu32_Type, built[i]) << i;
  EXPECT_EQ(static_cast<K3D_UVModifier_Translation*>(block.mapo_Modifiers[0].get())->mu32_Flags, 2u)
      << "options 0x80: V animated";
  EXPECT_EQ(static_cast<K3D_UVModifier_SinusTranslation*>(block.mapo_Modifiers[3].get())->mf32_Time, 0.0f)
      << "the copy is reinitialised";
  // A full block takes no more.
  K3D_UVParams_BuildModifiers(&block, 0, 1.0f, 0.0f, 2.0f, 1.0f, 30.0f, nullptr, &sine);
  // The call before this one filled slots 4 to 7 with the same four kinds; this one finds all 8
  // taken and must change nothing.
  K3D_UVParams_BuildModifiers(&block, 0, 1.0f, 0.0f, 2.0f, 1.0f, 30.0f, nullptr, &sine);
  EXPECT_EQ(block.mu8_ModifierCount, 8u);

  // Find walks one type, the cursor kept between calls.
  EXPECT_EQ(K3D_UVParams_Find(&block, K3D_UVModifier::kTranslation, 1), block.mapo_Modifiers[0].get());
  // A last argument of 1 starts from the first slot and 0 goes on from the last hit, so the search
  // moves from slot 0 to slot 4.
  EXPECT_EQ(K3D_UVParams_Find(&block, K3D_UVModifier::kTranslation, 0), block.mapo_Modifiers[4].get());
  EXPECT_EQ(K3D_UVParams_Find(&block, K3D_UVModifier::kTranslation, 0), nullptr);
  // Once the search has run out it stays at null and does not wrap round to slot 0.
  EXPECT_EQ(K3D_UVParams_Find(&block, K3D_UVModifier::kTranslation, 0), nullptr);
  // Asking for a restart also makes the cursor usable for another type after an exhausted search.
  EXPECT_EQ(K3D_UVParams_Find(&block, K3D_UVModifier::kSinusTranslation, 1), block.mapo_Modifiers[3].get());

  // A copy owns duplicates with their running state.
  static_cast<K3D_UVModifier_SinusTranslation*>(block.mapo_Modifiers[3].get())->mf32_Time = 1.5f;
  block.mu8_SourceMode = 1;
  block.mu8_SubMode = 0x12;
  block.mpo_IndirectTexture = reinterpret_cast<K3D_texture*>(&tile);  // not copied
  K3D_material_tt_UVParams copy;
  K3D_UVParams_Init(&copy);
  K3D_UVParams_Copy(&copy, &block);
  ASSERT_EQ(copy.mu8_ModifierCount, 8u);
  EXPECT_EQ(copy.mu8_SubMode, 0x12u);
  EXPECT_EQ(copy.mpo_IndirectTexture, nullptr);
  // Separate objects let each block be destroyed on its own below.
  EXPECT_NE(copy.mapo_Modifiers[3].get(), block.mapo_Modifiers[3].get());
  // Unlike the builder, which resets the time to 0, a copy keeps it.
  EXPECT_EQ(static_cast<K3D_UVModifier_SinusTranslation*>(copy.mapo_Modifiers[3].get())->mf32_Time, 1.5f);
  // The pointer is really the address of a local tile modifier, so it is removed before Destroy
  // can see it.
  block.mpo_IndirectTexture = nullptr;
  K3D_UVParams_Destroy(&copy, 1);
  K3D_UVParams_Destroy(&block, 1);

  // In source mode 1 both halves of the sub mode count: 0x20 gives 0x80, while 0x21 and 0x01 give
  // nothing, yet 0x31 gives 0x80 again. Source mode 0 ignores the same 0x31.
  struct Mask {
    u8 source, sub;
    u32 mask;
  } masks[] = {{0, 0x31, 0}, {2, 0, 0x100000}, {1, 0x31, 0x80}, {1, 0x21, 0}, {1, 0x01, 0}, {1, 0x20, 0x80}, {3, 0, 0}};
  for (const Mask& m : masks) {
    K3D_material_tt_UVParams b;
    K3D_UVParams_Init(&b);
    b.mu8_SourceMode = m.source;
    b.mu8_SubMode = m.sub;
    // The casts print the u8 values as numbers, not as characters.
    EXPECT_EQ(K3D_UVParams_u32_GetRenderMask(&b), m.mask) << int(m.source) << " " << int(m.sub);
  }
}

// (u, v) of a point through the 4 x 4 UV matrix (row vector).
std::pair<f32, f32> UV(const MTH_tt_Matrix44& m, f32 x, f32 y, f32 z) {
  // Takes w as 1, so the fourth row is the translation; only the first two columns matter for u
  // and v.
  return {x * m.m00 + y * m.m10 + z * m.m20 + m.m30, x * m.m01 + y * m.m11 + z * m.m21 + m.m31};
}

TEST_F(UVParams, SourceProjectionsThroughTheDisplayMatrices) {
  // ComputeMatrix is not handed a display, yet its result is read from this one, so the object has
  // to exist first.
  K3D_S display;
  // With no frame time, nothing animated can shift the results.
  TIM_gf_DT = 0.0f;
  // Three different values expose a swapped axis. The isometric case gives u = 0.7071 x (2 - 3) =
  // -0.7071 and v = 0.5774 x (5 - 2 - 3) = 0.
  const f32 x = 2.0f, y = 3.0f, z = 5.0f;
  struct Case {
    u8 sub;
    f32 u, v;
  } cases[] = {
      {0x00, y, z},  // object space, projection (y, z)
      {0x10, x, z},
      {0x20, x, y},
      {0x30, 0.70710677f * (x - y), 0.57735026f * (z - x - y)},  // isometric
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.sub));
    K3D_material_tt_UVParams block;
    K3D_UVParams_Init(&block);
    block.mu8_SourceMode = 1;
    block.mu8_SubMode = c.sub;
    K3D_UVParams_ComputeMatrix(&block);
    // Init sets bit 0; computing the matrix clears it.
    EXPECT_EQ(block.mu32_Flags & 1u, 0u);
    auto [u, v] = UV(display.mst_UVMdfMatrix, x, y, z);
    EXPECT_NEAR(u, c.u, 1e-5);
    EXPECT_NEAR(v, c.v, 1e-5);
    // The cached rows give the same.
    EXPECT_NEAR(block.maf32_Matrix[0] * x + block.maf32_Matrix[1] * y + block.maf32_Matrix[2] * z + block.maf32_Matrix[3],
                c.u, 1e-5);
    // The cache is laid out the other way round from the display matrix: elements 0 to 3 are the
    // coefficients of u and 4 to 7 those of v, each with its translation last.
    EXPECT_NEAR(block.maf32_Matrix[4] * x + block.maf32_Matrix[5] * y + block.maf32_Matrix[6] * z + block.maf32_Matrix[7],
                c.v, 1e-5);
  }
  // World space: S is the world matrix; the generation vector its first
  // column. A scale modifier applies after the projection.
  MTH_tt_Matrix44 world;
  MTH_Matrix44Set(&world, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1);
  display.setWorldMatrix(&world);
  K3D_material_tt_UVParams block;
  K3D_UVParams_Init(&block);
  block.mu8_SourceMode = 1;
  block.mu8_SubMode = 0x21;
  K3D_UVParams_BuildModifiers(&block, 0, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, nullptr, nullptr);
  K3D_UVParams_ComputeMatrix(&block);
  auto [u, v] = UV(display.mst_UVMdfMatrix, 1.0f, 1.0f, 1.0f);
  // Gives 6 and 11.5. Scaling before the world matrix would give 11 and 21.5 instead.
  EXPECT_NEAR(u, 0.5f * (2 + 10), 1e-5);
  EXPECT_NEAR(v, 0.5f * (3 + 20), 1e-5);
  EXPECT_EQ(block.maf32_GenVector[0], 2.0f);
  EXPECT_EQ(block.maf32_GenVector[1], 0.0f);
  // The fourth component is 1, not the translation of 10 found in that column of the matrix.
  EXPECT_EQ(block.maf32_GenVector[3], 1.0f);
  // Another source: the source matrix is the identity.
  block.mu8_SourceMode = 0;
  // The scale modifier is still in the block, so the identity source gives 0.5 x 1.
  K3D_UVParams_ComputeMatrix(&block);
  std::tie(u, v) = UV(display.mst_UVMdfMatrix, 1.0f, 1.0f, 1.0f);
  EXPECT_NEAR(u, 0.5f, 1e-6);
  EXPECT_NEAR(v, 0.5f, 1e-6);
  K3D_UVParams_Destroy(&block, 0);

  // The display's own source matrix: clip space at half size, spaces above
  // 4 and other sources leave it untouched.
  MTH_tt_Matrix44 wvp;
  MTH_Matrix44Set(&wvp, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 6, 8, 1);
  K3D_material_tt_UVParams b;
  K3D_UVParams_Init(&b);
  b.mu8_SourceMode = 1;
  // The high digit picks projection 2, (x, y), and the low digit space 4, which reads the last
  // matrix passed in.
  b.mu8_SubMode = 0x24;
  MTH_tt_Matrix44 out;
  // Starts from an empty mask so that bit 0 afterwards can only come from the call.
  display.SetDrawInfosMask(0);
  display.RSUVComputeUVSrcMatrix(&b, &out, &world, &world, &wvp);
  EXPECT_EQ(display.u32_GetDrawInfosMask() & 1u, 1u);
  std::tie(u, v) = UV(out, 2.0f, 2.0f, 0.0f);
  // Gives 3 and 4: the clip position is halved with no offset added.
  EXPECT_NEAR(u, 0.5f * (2 + 4), 1e-6);
  EXPECT_NEAR(v, 0.5f * (2 + 6), 1e-6);
  const MTH_tt_Matrix44 before = out;
  // In turn: space 5, a source mode other than 1, and projection 4, one past the isometric one.
  for (auto [source, sub] : {std::pair<u8, u8>{1, 0x25}, {0, 0x20}, {1, 0x40}}) {
    b.mu8_SourceMode = source;
    b.mu8_SubMode = sub;
    display.RSUVComputeUVSrcMatrix(&b, &out, &world, &world, &wvp);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << int(source) << " " << int(sub);
  }
}

}  // namespace
