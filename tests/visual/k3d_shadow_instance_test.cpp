// Shadow instances: which parameters keep two shadows from being drawn as
// one, the parameter copy, the matrix of a caster's shadow and of a merged
// one, and the boxes.

#include <gtest/gtest.h>

#include <functional>

#include "math/math_transforms.h"
#include "visual/k3d_shadow_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

TEST(ShadowInstance, EveryComparedParameterKeepsShadowsApart) {
  struct Case {
    const char* name;
    std::function<void(K3D_ShadowInstance&)> change;
    u32 mergeable;
  };
  const Case cases[] = {
      {"same", [](K3D_ShadowInstance&) {}, 1},
      {"drawn alone", [](K3D_ShadowInstance& s) { s.mu32_ShadowFlags ^= K3D_kShadowDrawnAlone; }, 1},
      {"another flag", [](K3D_ShadowInstance& s) { s.mu32_ShadowFlags ^= 0x8; }, 0},
      {"texture key", [](K3D_ShadowInstance& s) { s.mu32_TextureKey = 7; }, 0},
      {"scale 3", [](K3D_ShadowInstance& s) { s.af32_Scale[2] = 2.0f; }, 0},
      {"offset", [](K3D_ShadowInstance& s) { s.mf32_Offset = 0.1f; }, 0},
      {"length", [](K3D_ShadowInstance& s) { s.mf32_Length = 3.0f; }, 0},
      {"intensity", [](K3D_ShadowInstance& s) { s.mf32_Intensity = 0.5f; }, 0},
      {"centre offset", [](K3D_ShadowInstance& s) { s.af32_CentreOffset[1] = 1.0f; }, 0},
      {"axis mode", [](K3D_ShadowInstance& s) { s.mu32_AxisMode = 3; }, 0},
      {"group", [](K3D_ShadowInstance& s) { s.mu8_Group = 1; }, 0},
      {"light mask", [](K3D_ShadowInstance& s) { s.mu8_LightMask = 2; }, 0},
      {"spare", [](K3D_ShadowInstance& s) { s.mu32_Spare = 1; }, 0},
      // The colour counts only when the colour is used.
      {"colour unused", [](K3D_ShadowInstance& s) { s.mu32_Colour = 0xFF0000FF; }, 1},
      {"colour used",
       [](K3D_ShadowInstance& s) {
         s.mu32_ShadowFlags |= K3D_kShadowUseColour;
         s.mu32_Colour = 0xFF0000FF;
       },
       0},
      // Neither the matrix, the texture itself nor the box is compared.
      {"matrix and texture",
       [](K3D_ShadowInstance& s) {
         s.mst_ShadowMatrix.m30 = 9.0f;
         static K3D_texture texture;
         s.mpo_Texture = &texture;
       },
       1},
  };
  for (const Case& c : cases) {
    K3D_ShadowInstance a, b;
    c.change(b);
    if ((b.mu32_ShadowFlags & K3D_kShadowUseColour) != 0) a.mu32_ShadowFlags |= K3D_kShadowUseColour;
    EXPECT_EQ(K3D_ShadowInstance::b_IsMergeable(&a, &b), c.mergeable) << c.name;
    EXPECT_EQ(K3D_ShadowInstance::b_IsMergeable(&b, &a), c.mergeable) << c.name;
  }
  K3D_ShadowInstance a;
  EXPECT_EQ(K3D_ShadowInstance::b_IsMergeable(&a, nullptr), 0u);
}

TEST(ShadowInstance, DuplicateCopiesParametersAndKeepsTheCopysOwnLinks) {
  K3D_ShadowInstance src;
  src.mu32_ShadowFlags = 0x40008;
  src.mf32_Length = 4.0f;
  src.mf32_Offset = 1.0f;
  src.af32_Scale[0] = 3.0f;
  src.mu32_Colour = 0x11223344;
  src.mu8_Group = 5;
  src.SetBox({{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}});
  K3D_ShadowInstance other;
  K3D_ShadowInstance dst;
  dst.mapo_Merged.push_back(&other);
  K3D_ShadowInstance::DuplicateShadow(&dst, &src);
  EXPECT_EQ(dst.mu32_ShadowFlags, 0x40008u | K3D_kShadowDrawnAlone);
  EXPECT_EQ(K3D_ShadowInstance::b_IsMergeable(&dst, &src), 1u);
  EXPECT_FLOAT_EQ(dst.mst_BV.t_Max.x, 1.0f + 4.0f + 1.0f);
  ASSERT_EQ(dst.mapo_Merged.size(), 1u);
  EXPECT_EQ(dst.mpo_Caster, nullptr);
}

// A caster's shadow takes its caster's matrix and box; a merged shadow
// blends its members' matrices halfway and unites their boxes in its frame;
// with flag 0x10000000 it takes the given matrix.
TEST(ShadowInstance, MatricesAndBoxes) {
  K3D_VisualInstance caster;
  K3D_ShadowInstance a(&caster), b(&caster);
  a.mst_CasterBox = {{0, 0, 0}, {-1, -1, -1}, {1, 1, 1}};
  b.mst_CasterBox = {{0, 0, 0}, {0, 0, 0}, {2, 1, 1}};
  // Translations only: identities moved along x.
  MTH_tt_TrMatrix ma;
  MTH_TrMatrixSetIdentity(&ma);
  MTH_tt_TrMatrix mb = ma, ignored = ma, given = ma;
  mb.t_Translation.x = 10.0f;
  ignored.t_Translation.x = -50.0f;
  given.t_Translation.x = 7.0f;
  K3D_ShadowInstance::SetMatrix(&a, &ma);
  K3D_ShadowInstance::SetMatrix(&b, &mb);
  EXPECT_FLOAT_EQ(b.mst_Position.x, 10.0f);
  EXPECT_FLOAT_EQ(b.mst_Box.t_Max.x, 2.0f);  // in its own frame

  K3D_ShadowInstance merged;
  K3D_ShadowInstance::SetMatrix(&merged, &ignored);  // no members: no box, matrix unchanged
  EXPECT_EQ(K3D_b_ShadowBoxIsEmpty(merged.mst_BV), 1u);
  EXPECT_FLOAT_EQ(merged.mst_ShadowMatrix.m30, 0.0f);
  merged.mapo_Merged = {&a, &b};
  K3D_ShadowInstance::SetMatrix(&merged, &ignored);
  EXPECT_FLOAT_EQ(merged.mst_ShadowMatrix.m30, 5.0f);
  EXPECT_FLOAT_EQ(merged.mst_ShadowMatrix.m00, 1.0f);
  EXPECT_FLOAT_EQ(merged.mst_Box.t_Min.x, -6.0f);
  EXPECT_FLOAT_EQ(merged.mst_Box.t_Max.x, 7.0f);
  EXPECT_FLOAT_EQ(merged.mst_Box.t_Min.y, -1.0f);
  EXPECT_FLOAT_EQ(merged.mst_BV.t_Max.x, 9.0f);  // grown by length 2

  merged.mu32_ShadowFlags |= K3D_kShadowMatrixGiven;
  K3D_ShadowInstance::SetMatrix(&merged, &given);
  EXPECT_FLOAT_EQ(merged.mst_Position.x, 7.0f);
  EXPECT_FLOAT_EQ(merged.mst_Box.t_Min.x, -8.0f);
  EXPECT_FLOAT_EQ(merged.mst_Box.t_Max.x, 5.0f);
  K3D_ShadowInstance::SetMatrix(nullptr, &given);
}

}  // namespace
