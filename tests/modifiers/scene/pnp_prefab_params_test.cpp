// The prefab-instance-parameters modifier: records of versions 0 and 1
// written field by field, the colour adjustment of layer colours, and the
// instances gathered once each with a colour-adjust modifier on every
// template they use.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "math/math_colors.h"
#include "modifiers/scene/pnp_prefab_params.h"
#include "modifiers/scene/vis_modifier.h"
#include "records/record_writer.h"
#include "scene_record_test.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_modifier.h"
#include "visual/k3d_material_multitex.h"
#include "world/obj_object.h"

namespace {

constexpr u32 kPnpKey = 0x0C006600;

class PnpTest : public scenetest::RecordTest {};

TEST_F(PnpTest, RecordsOfVersionZeroAndOne) {
  rec::Writer w;
  w.U16(1).F32(0.25f).F32(0.75f).F32(0.5f).U32(0x80FF0000u);
  std::vector<uint8_t> v1 = w.take();
  PNP pnp;
  ASSERT_EQ(ReadRecord(pnp, 1, v1, kPnpKey), 18);
  EXPECT_EQ(pnp.mu16_Flags, 1u);
  EXPECT_EQ(pnp.mf_Brightness, 0.25f);
  EXPECT_EQ(pnp.mf_Contrast, 0.75f);
  EXPECT_EQ(pnp.mf_Saturation, 0.5f);
  EXPECT_EQ(pnp.mu32_Tint, 0x80FF0000u);
  // Version 0 has no tint word: the four bytes after are not read.
  PNP old;
  ASSERT_EQ(ReadRecord(old, 0, v1, kPnpKey), 14);
  EXPECT_EQ(old.mu32_Tint, 0u);
  // Cut short: in the values, and (version 1) in the tint.
  const struct {
    size_t keep;
    const char* report;
  } cases[] = {{13, "prefab parameters $kc006600 are cut short at their flags and values"},
               {16, "prefab parameters $kc006600 are cut short at their tint"}};
  for (const auto& c : cases) {
    worldtest::Reports().clear();
    std::vector<uint8_t> cut(v1.begin(), v1.begin() + static_cast<long>(c.keep));
    PNP refused;
    EXPECT_EQ(ReadRecord(refused, 1, cut, kPnpKey), -1) << c.keep;
    EXPECT_TRUE(Reported(c.report)) << c.keep;
  }
}

TEST_F(PnpTest, ColourAdjustment) {
  // Colours A8R8G8B8; the colour's alpha always stays.
  struct Case {
    const char* what;
    f32 value, contrast, saturation;
    u32 tint, in, out;
  };
  const Case cases[] = {
      {"neutral", 0.5f, 0.5f, 0.5f, 0x00FF0000u, 0x7F336699u, 0x7F336699u},
      // Value 1 scales the channels to 1/3, 2/3 and 1 of 255, truncated.
      {"value up by 1", 1.0f, 0.5f, 0.5f, 0, 0xFF336699u, 0xFF54A9FFu},
      {"contrast 0: mid grey", 0.5f, 0.0f, 0.5f, 0, 0x40336699u, 0x407F7F7Fu},
      {"tint alpha 255 replaces", 0.5f, 0.5f, 0.5f, 0xFF102030u, 0x12ABCDEFu, 0x12102030u},
      {"saturation 0: grey of the value", 0.5f, 0.5f, 0.0f, 0, 0xFF336699u, 0xFF999999u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COLOR_AdjustHSVContrastTint(c.in, c.value, c.contrast, c.saturation, 0.5f, c.tint), c.out) << c.what;
}

// An object with visual modifiers over one material of two sub-materials,
// each with a two-layer template.
struct PnpScene {
  PnpScene() {
    owner.b_Create(0, nullptr);
    material.AllocSub(2);
    for (u16 s = 0; s < 2; ++s) {
      auto t = std::make_unique<K3D_material_WiiMultiTex>(2);
      t->mast_Layers[0].u32_Colour = 0xFF336699u;
      t->mast_Layers[1].u32_Colour = 0x80808080u;
      material.po_GetSub(s)->mo_Templates.push_back(std::move(t));
    }
    for (VIS& v : vis) {
      v.mo_Instance.mpo_Material = &material;
      owner.b_AddModifier(&v);
    }
  }
  ~PnpScene() {
    for (VIS& v : vis) v.mo_Instance.mpo_Material = nullptr;
    owner.mst_Modifiers.Clear();
  }
  K3D_material_modifier_coloradjust* Adjust(u16 sub) {
    return static_cast<K3D_material_modifier_coloradjust*>(
        material.po_GetSub(sub)->mo_Templates[0]->po_FindModifier(K3D_material_modifier_coloradjust::kType));
  }
  OBJ owner;
  K3D_material material;
  VIS vis[2];
};

TEST_F(PnpTest, InstancesGatheredOnceAndColouredOnce) {
  PnpScene scene;
  PNP pnp;
  pnp.mu16_Flags = PNP::kFlagEnabled;
  pnp.mf_Brightness = 1.0f;
  pnp.mpo_Owner = &scene.owner;
  pnp.FillLists();
  ASSERT_EQ(pnp.mao_Instances.size(), 2u);
  ASSERT_NE(scene.Adjust(0), nullptr);
  ASSERT_NE(scene.Adjust(1), nullptr);

  pnp.Apply();
  const auto* colours = scene.Adjust(1)->pt_GetInstanceColors(&scene.vis[1].mo_Instance);
  ASSERT_NE(colours, nullptr);
  EXPECT_EQ(colours->au32_Colors[0], 0xFF54A9FFu);
  EXPECT_EQ(colours->au32_Colors[1], 0x80FFFFFFu);
  EXPECT_EQ(colours->au32_Colors[2], 0u) << "a layer without a record stays 0";
  EXPECT_NE(scene.vis[0].mo_Instance.mu32_Flags & PNP::kInstanceApplied, 0u);
  const auto* shared = static_cast<K3D_material_WiiMultiTex*>(scene.material.po_GetSub(0)->mo_Templates[0].get());
  EXPECT_EQ(shared->mast_Layers[0].u32_Colour, 0xFF336699u) << "the shared material keeps its colours";

  // Computed once: a changed value shows only after an invalidation.
  pnp.mf_Brightness = 0.5f;
  pnp.Apply();
  EXPECT_EQ(scene.Adjust(0)->pt_GetInstanceColors(&scene.vis[0].mo_Instance)->au32_Colors[0], 0xFF54A9FFu);
  pnp.InvalidateAllColors();
  pnp.Apply();
  EXPECT_EQ(scene.Adjust(0)->pt_GetInstanceColors(&scene.vis[0].mo_Instance)->au32_Colors[0], 0xFF336699u);
  pnp.RemoveFromInstance();
  EXPECT_EQ(scene.Adjust(0)->pt_GetInstanceColors(&scene.vis[0].mo_Instance), nullptr);

  // A disabled modifier lists nothing.
  pnp.mu16_Flags = 0;
  pnp.FillLists();
  EXPECT_TRUE(pnp.mao_Instances.empty());
  EXPECT_EQ(pnp.po_FindVisualInstance(&scene.material), &scene.vis[0].mo_Instance);
}

}  // namespace
