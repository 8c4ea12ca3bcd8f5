// The paint kind: items stacked per visual instance, their placement, the
// layers a draw sees (the recording device), address modes around the
// draw, group removal, and the stored data of the paint and brush kinds
// with their writers. Fixtures are written field by field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "display_fixture.h"
#include "driver/grd_driver.h"
#include "driver/grd_state_cache.h"
#include "kind_data_fixture.h"
#include "records/material_paint_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_paint.h"
#include "visual/k3d_visual_instance.h"
#include "visual/materials/k3d_texture.h"

namespace {

using k3dtest::gCapturedReports;

// Drives the paint and brush templates through their public calls and checks item bookkeeping,
// recorded draws and stored data. PaintItems registers five textures with the loader, so each
// starts with one reference, and the tests read a template's own references as the surplus over
// that one. A draw picks its item group from the display's current visual instance, which has to
// be set before BeforeDraw. The PaintBrushData tests instead build byte streams, load them into
// fresh templates, and expect either the consumed size or 0 with a report.
class PaintItems : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    K3D_S& d = Create();
    d.SetDrawCurrentMask(0x20 | 0x4000);
    ASSERT_EQ(LOA_b_Init(), 1u);
    u32 key = 0x0D000100;
    // The keys run from 0x0D000100 to 0x0D000104, one per texture, so that no two textures share a
    // loader entry.
    for (K3D_texture& t : mao_Textures) {
      ASSERT_FALSE(k3dtest::MakePatternTexture(&t).empty());
      t.CreateSamplerState();
      LOA_AddAddress(key++, &t);  // the test's own loader reference
    }
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the display may not exist
    // yet at this point.
    if (mpo_Display != nullptr) {
      mpo_Display->mpo_CurrentVisualInstance = nullptr;
      for (K3D_texture& t : mao_Textures) {
        // Device textures and sampler states go back while the display still exists; the base
        // TearDown must therefore come last.
        mpo_Display->TexReleaseDevice(&t);
        t.ReleaseSamplerState();
      }
    }
    LOA_Destroy();  // frees the tables LOA_b_Init made (else they outlive the memory manager at exit)
    DisplayFixture::TearDown();
  }
  // BeforeDraw for that instance and one draw; the draw's record.
  gfx::DrawRecord Draw(K3D_material_template& t, K3D_VisualInstance* instance) {
    // BeforeDraw takes the group to draw from this pointer, not from an argument, so it has to be
    // set first.
    mpo_Display->mpo_CurrentVisualInstance = instance;
    mpo_Display->Render_BeginScene();
    t.BeforeDraw();
    mpo_Display->DrawFullScreenQuad();
    t.AfterDraw();
    mpo_Display->Render_EndScene();
    const std::vector<gfx::DrawRecord> draws = Trace().draws();
    EXPECT_FALSE(draws.empty());
    // A function that returns a value cannot use ASSERT, so a missing draw is reported above and
    // the caller goes on with a zeroed record.
    return draws.empty() ? gfx::DrawRecord{} : draws.back();
  }

  // One texture more than the four items a group can hold, so the overflowing fifth item brings a
  // texture of its own.
  K3D_texture mao_Textures[5];
  K3D_VisualInstance mo_First, mo_Second;
};

// Where layer i's UV matrix (as uploaded: transposed 4 x 4) sends (u, v).
std::pair<f32, f32> Map(const gfx::DrawRecord& r, u32 layer, f32 u, f32 v) {
  // Each layer takes four registers, so layer 1 starts at register 4. The upload is transposed,
  // which puts the translation in the fourth component of each row.
  const f32* row0 = r.vsFloat[4 * layer];
  const f32* row1 = r.vsFloat[4 * layer + 1];
  return {row0[0] * u + row0[1] * v + row0[3], row1[0] * u + row1[1] * v + row1[3]};
}

TEST_F(PaintItems, ItemsStackPerInstanceAndTheFifthDropsTheOldest) {
  auto* owned = new K3D_material_WiiPaint;  // Destroy deletes it
  K3D_material_WiiPaint& paint = *owned;
  const MTH_tt_Vector3 size{0.5f, 0.25f, 0.0f};
  K3D_material_template_PaintItemDef def;
  for (u32 i = 0; i < 4; ++i) {
    // The same def is changed and passed again on each round; the later reads of 0.1 and 0.9 show
    // that every item keeps its own copy of the values.
    def.u = 0.1f * static_cast<f32>(i);
    EXPECT_EQ(paint.AddItem(&mo_First, &mao_Textures[i], &def, &size, 0.0f), i);
  }
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[0]), 2u) << "the item holds a reference";
  def.u = 0.9f;
  // The group is full, so the result is slot 3 again and not 4: the item in slot 0 is dropped and
  // the other three shift down before the new one is stored.
  EXPECT_EQ(paint.AddItem(&mo_First, &mao_Textures[4], &def, &size, 0.0f), 3u);
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[0]), 1u) << "the dropped item gave its reference back";
  u32 count = 0;
  K3D_material_template_PaintItemDef* defs[4] = {};
  paint.GetGroupItems(&mo_First, &count, defs);
  ASSERT_EQ(count, 4u);
  EXPECT_FLOAT_EQ(defs[0]->u, 0.1f) << "the others moved down";
  EXPECT_FLOAT_EQ(defs[3]->u, 0.9f);
  EXPECT_EQ(paint.p_GetGroupItem(&mo_First, 0)->po_Texture, &mao_Textures[1]);
  // Null in place of the array asks for the count alone. The variable still holds 4 from the call
  // above, so reading 0 shows that it was written.
  paint.GetGroupItems(&mo_Second, &count, nullptr);
  EXPECT_EQ(count, 0u) << "the other instance stays clean";
  // Texture 0 lost its item reference when it was dropped above. This gives it a new one, so all
  // five textures have exactly one item reference for Destroy to return.
  EXPECT_EQ(paint.AddItem(&mo_Second, &mao_Textures[0], &def, &size, 0.0f), 0u);
  EXPECT_EQ(paint.u32_GetGroupCount(), 2u);
  paint.Destroy(1);  // gives every item's reference back (and deletes)
  for (K3D_texture& t : mao_Textures) EXPECT_EQ(LOA_u32_GetRefCount(&t), 1u);
}

// The layers a draw sees: one per item, each placing its UV point at the
// image centre scaled by 1 / size and turned by -angle; a zero size
// component scales by 1.
TEST_F(PaintItems, ItemsDrawAsLayersAndNoItemDrawsOneTransparentLayer) {
  auto* paint = new K3D_material_WiiPaint;
  K3D_material_template_PaintItemDef def;
  def.u = 0.3f;
  def.v = 0.6f;
  const MTH_tt_Vector3 size{0.5f, 0.0f, 0.0f};
  paint->AddItem(&mo_First, &mao_Textures[0], &def, &size, 0.0f);
  const MTH_tt_Vector3 square{0.25f, 0.25f, 0.0f};
  paint->AddItem(&mo_First, &mao_Textures[1], &def, &square, 90.0f);
  // The colour is packed as alpha, red, green, blue from the top byte down, and reaches the shader
  // with blue first: 0x10 lands in component 0 and alpha 0x80 in component 3.
  paint->UpdateColor(&mo_First, 1, 0x80402010u);

  const gfx::DrawRecord r = Draw(*paint, &mo_First);
  EXPECT_EQ(paint->mu32_LayerCount, 2u);
  for (u32 layer = 0; layer < 2; ++layer) {
    const auto centre = Map(r, layer, def.u, def.v);
    EXPECT_NEAR(centre.first, 0.5f, 1e-5f) << "layer " << layer;
    EXPECT_NEAR(centre.second, 0.5f, 1e-5f) << "layer " << layer;
  }
  // A step of 0.5 in u, scaled by 1 / 0.5 = 2, moves the result by 1 from the centre: 0.5 + 1 =
  // 1.5.
  const auto right = Map(r, 0, def.u + 0.5f, def.v);
  EXPECT_NEAR(right.first, 1.5f, 1e-5f) << "scale 1 / 0.5";
  const auto down = Map(r, 0, def.u, def.v + 1.0f);
  EXPECT_NEAR(down.second, 1.5f, 1e-5f) << "a zero size component scales by 1";
  // The step of 0.25 scaled by 1 / 0.25 = 4 has length 1. Turned by -90 degrees it becomes (0,
  // -1), which added to the centre gives (0.5, -0.5).
  const auto turned = Map(r, 1, def.u + 0.25f, def.v);
  EXPECT_NEAR(turned.first, 0.5f, 1e-3f) << "-90 degrees turns +u onto -v";
  EXPECT_NEAR(turned.second, -0.5f, 1e-3f);
  EXPECT_FLOAT_EQ(r.psFloat[2][0], 0x10 / 255.0f) << "layer 1's colour";
  EXPECT_FLOAT_EQ(r.psFloat[2][3], 0x80 / 255.0f);
  EXPECT_FLOAT_EQ(r.psFloat[11][0], 1.0f) << "blend 1";
  EXPECT_FLOAT_EQ(r.psFloat[11][1], 1.0f);
  EXPECT_EQ(paint->mast_Layers[0].st_UVParams.mu8_ModifierCount, 0u) << "the modifiers stay the item's";
  EXPECT_EQ(paint->p_GetGroupItem(&mo_First, 0)->u8_ModifierCount, 3u);

  // The template's layers are rewritten for each draw: an instance without a group cuts the two
  // layers of the previous draw back to one with colour 0, so nothing of the first instance shows
  // through.
  const gfx::DrawRecord none = Draw(*paint, &mo_Second);
  EXPECT_EQ(paint->mu32_LayerCount, 1u);
  EXPECT_EQ(paint->mast_Layers[0].u32_Colour, 0u);
  for (u32 c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(none.psFloat[1][c], 0.0f) << "fully transparent, component " << c;
  EXPECT_FLOAT_EQ(none.psFloat[11][0], 1.0f);
  paint->Destroy(1);
}

// UpdateTile: tile 0 wraps (1), other tiles clamp (0); the draw samples
// with the item's modes and the texture keeps its own.
TEST_F(PaintItems, UpdateTileDrawsWithTheItemsModesAndRestoresTheTextures) {
  auto* paint = new K3D_material_WiiPaint;
  K3D_material_template_PaintItemDef def;
  const MTH_tt_Vector3 size{1.0f, 1.0f, 0.0f};
  K3D_texture& t = mao_Textures[0];
  t.mu8_AddressU = 1;
  t.mu8_AddressV = 1;
  // Runs again after the address modes change, so that the texture's own state is built from them
  // before it is used as the reference.
  t.CreateSamplerState();
  ASSERT_NE(t.mpo_SamplerState, nullptr);
  // The values are kept rather than the pointer, so the later comparison holds whether or not
  // drawing replaces the state object.
  const u32 ownU = t.mpo_SamplerState->au32_Address[0];
  const u32 ownV = t.mpo_SamplerState->au32_Address[1];
  paint->AddItem(&mo_First, &t, &def, &size, 0.0f);
  const gfx::DrawRecord wrapped = Draw(*paint, &mo_First);
  // Tile 3 in u selects clamp and tile 0 in v selects wrap, so just one of the two directions may
  // differ from the first draw.
  EXPECT_EQ(paint->UpdateTile(&mo_First, 0, 3, 0), 1u);
  EXPECT_EQ(paint->p_GetGroupItem(&mo_First, 0)->u8_AddressU, 0u);
  EXPECT_EQ(paint->p_GetGroupItem(&mo_First, 0)->u8_AddressV, 1u);
  const gfx::DrawRecord clamped = Draw(*paint, &mo_First);
  constexpr u32 kAddressU = 1, kAddressV = 2;
  EXPECT_NE(clamped.samplerStates[0][kAddressU], wrapped.samplerStates[0][kAddressU]);
  EXPECT_EQ(clamped.samplerStates[0][kAddressV], wrapped.samplerStates[0][kAddressV]);
  EXPECT_EQ(t.mu8_AddressU, 1u);
  EXPECT_EQ(t.mu8_AddressV, 1u);
  ASSERT_NE(t.mpo_SamplerState, nullptr);
  EXPECT_EQ(t.mpo_SamplerState->au32_Address[0], ownU) << "the texture's own state again";
  EXPECT_EQ(t.mpo_SamplerState->au32_Address[1], ownV);
  EXPECT_EQ(paint->UpdateTile(&mo_First, 0, 0, 0), 1u);
  EXPECT_EQ(paint->p_GetGroupItem(&mo_First, 0)->u8_AddressU, 1u);
  // No group: 1; an index past the count: 0.
  EXPECT_EQ(paint->UpdateTile(&mo_Second, 0, 1, 1), 1u);
  // The group holds a single item, so index 1 is already the first one out of range. Unlike a
  // missing group, this is answered with 0.
  EXPECT_EQ(paint->UpdateTile(&mo_First, 1, 1, 1), 0u);
  EXPECT_EQ(paint->UpdateColor(&mo_First, 4, 0), 0u);
  EXPECT_EQ(paint->UpdateItem(&mo_First, 1, &t, &def, &size, 0.0f), 0u);
  paint->Destroy(1);
}

TEST_F(PaintItems, RemovingTheOnlyItemRemovesTheGroup) {
  // Lives on the stack, so Destroy(1), which also deletes, cannot be used here; the test empties
  // both groups through the remove calls instead.
  K3D_material_WiiPaint paint;
  K3D_material_template_PaintItemDef def;
  const MTH_tt_Vector3 size{1.0f, 1.0f, 0.0f};
  paint.AddItem(&mo_First, &mao_Textures[0], &def, &size, 0.0f);
  paint.AddItem(&mo_Second, &mao_Textures[1], &def, &size, 0.0f);
  paint.AddItem(&mo_Second, &mao_Textures[2], &def, &size, 0.0f);
  EXPECT_EQ(paint.UpdateItem(&mo_First, 0, &mao_Textures[3], &def, &size, 0.0f), 1u);
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[0]), 1u) << "the rebuilt item gave the old texture back";
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[3]), 2u);
  EXPECT_EQ(paint.RemoveItem(&mo_First, 0), 1u);
  EXPECT_EQ(paint.u32_GetGroupCount(), 1u);
  // Starts at a value no group can have, so the 0 below must have been written by the call.
  u32 count = 9;
  paint.GetGroupItems(&mo_First, &count, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(paint.p_GetGroupItem(&mo_First, 0), nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[3]), 1u);
  EXPECT_EQ(paint.RemoveItem(&mo_Second, 0), 1u);
  EXPECT_EQ(paint.p_GetGroupItem(&mo_Second, 0)->po_Texture, &mao_Textures[2]) << "the later item moved down";
  paint.RemoveAllItems(&mo_Second);
  EXPECT_EQ(paint.u32_GetGroupCount(), 0u);
  EXPECT_EQ(LOA_u32_GetRefCount(&mao_Textures[2]), 1u);
}

// ---- Stored data of the paint and brush kinds.

class PaintBrushData : public k3dtest::KindDataLoad {};

// A multi-texture body of version 10 with `layers` plain layers (UV block
// version 9, no modifiers).
std::vector<u8> Body(u32 layers) {
  rec::Writer w;
  w.U32(10).U32(layers).U32(0x2000).U32(0).F32(0.0f);
  // The head takes 20 bytes and each layer adds 51 without padding: 16 for its words, 32 for the
  // UV block and 3 closing bytes. Body(1) is thus 71 bytes long.
  for (u32 i = 0; i < layers; ++i) {
    w.U32(0x9).U32(0).U32(0).U32(0xFFFFFFFF);
    w.U32(9).U8(0).U8(0).U8(0).U8(0).U32(0).U32(0).U32(0).F32(-0.02f).F32(0.02f).U32(1);
    w.U8(0).U8(0).U8(0);
  }
  return w.take();
}

TEST_F(PaintBrushData, WritersMatchHandWrittenBytes) {
  rec::Writer hand;
  // A default PaintRecord has to come out as version 1 followed by mask 0x8.
  hand.U32(1).U32(0x8);
  rec::Writer paint;
  rec::WritePaint(paint, rec::PaintRecord{});
  EXPECT_EQ(paint.take(), hand.take());

  rec::BrushRecord brush;
  brush.version = 1;
  brush.layerWord = 5;
  brush.body.version = 10;
  brush.body.mask = 0x2000;
  brush.body.layers.resize(1);
  brush.body.layers[0].uv.version = 9;
  rec::Writer written;
  rec::WriteBrush(written, brush);
  rec::Writer byHand;
  byHand.U32(1).U32(5).Bytes(Body(1));
  EXPECT_EQ(written.take(), byHand.take());
  // Version 2 has no layer word. The record still holds 5 there, and the writer must leave it out.
  brush.version = 2;
  rec::Writer written2;
  rec::WriteBrush(written2, brush);
  rec::Writer byHand2;
  byHand2.U32(2).Bytes(Body(1));
  EXPECT_EQ(written2.take(), byHand2.take());
}

TEST_F(PaintBrushData, KindsLoadAndRefuse) {
  std::unique_ptr<K3D_material_template> paint(K3D_material::spo_AllocTemplate("K3D_material_WiiPaint"));
  ASSERT_NE(paint, nullptr);
  rec::Writer p;
  p.U32(1).U32(0x28);
  // Load returns the number of bytes it consumed, here 4 for the version and 4 for the mask; 0
  // means that the data was refused.
  EXPECT_EQ(Load(*paint, p.take()), 8u);
  EXPECT_EQ(paint->mu32_RenderMask, 0x28u);

  std::unique_ptr<K3D_material_WiiBrush> brush(
      static_cast<K3D_material_WiiBrush*>(K3D_material::spo_AllocTemplate("K3D_material_WiiBrush")));
  ASSERT_NE(brush, nullptr);
  rec::Writer b1;
  // Word 3 is the lowest accepted value, as the cases below refuse 2. All four stored layers are
  // read through, although only two stay in use.
  b1.U32(1).U32(3).Bytes(Body(4));
  const std::vector<u8> v1 = b1.take();
  EXPECT_EQ(Load(*brush, v1), v1.size());
  EXPECT_EQ(brush->mu32_LayerCount, 2u) << "a version-1 entry uses two layers";
  rec::Writer b2;
  b2.U32(2).Bytes(Body(3));
  const std::vector<u8> v2 = b2.take();
  EXPECT_EQ(Load(*brush, v2), v2.size());
  EXPECT_EQ(brush->mu32_LayerCount, 3u);

  struct Case {
    const char* name;
    bool brushKind;
    std::vector<u8> bytes;
    const char* report;
  };
  rec::Writer w;
  auto bytes = [](std::initializer_list<u32> words, const std::vector<u8>& tail = {}) {
    rec::Writer out;
    for (u32 v : words) out.U32(v);
    out.Bytes(tail);
    return out.take();
  };
  std::vector<u8> cutBody = Body(1);
  // Takes away two of the last layer's three closing bytes, so the body fails at its very end and
  // not in its head.
  cutBody.resize(cutBody.size() - 2);
  // The cut cases spell out raw little-endian bytes, because whole words cannot end mid-field: {1,
  // 0, 0, 0, 8} is a complete version 1 followed by one of the mask's four bytes.
  const Case cases[] = {
      {"paint version 0", false, bytes({0, 8}), "WiiPaint Material"},
      {"paint version 2", false, bytes({2, 8}), "FAT0014: Can't load WiiPaint Material info"},
      {"paint cut mask", false, {1, 0, 0, 0, 8}, "WiiPaint Material data render mask is cut short"},
      {"paint empty", false, {}, "WiiPaint Material data version is cut short"},
      {"brush version 0", true, bytes({0}, Body(1)), "WiiBrush Material"},
      {"brush version 3", true, bytes({3}, Body(1)), "FAT0014: Can't load WiiBrush Material info"},
      {"brush word 2", true, bytes({1, 2}, Body(1)), "WiiBrush Material data layer word is not above 2"},
      {"brush cut word", true, {1, 0, 0, 0, 3, 0}, "WiiBrush Material data layer word is cut short"},
      {"brush cut body", true, bytes({2}, cutBody), "WiiBrush Material data"},
  };
  for (const Case& c : cases) {
    // Without this, a report left by an earlier case could satisfy the check for this one.
    gCapturedReports.clear();
    std::unique_ptr<K3D_material_template> t(
        K3D_material::spo_AllocTemplate(c.brushKind ? "K3D_material_WiiBrush" : "K3D_material_WiiPaint"));
    EXPECT_EQ(Load(*t, c.bytes), 0u) << c.name;
    EXPECT_TRUE(b_Reported(c.report)) << c.name;
  }
}

TEST_F(PaintBrushData, CopiesAndClassNames) {
  K3D_material_WiiPaint paint;
  paint.mu32_RenderMask = 0x48;
  std::unique_ptr<K3D_material_template> copy(paint.po_Clone(0));
  // The clone is held through a base pointer, so the class name is what shows that it was built as
  // the derived kind.
  EXPECT_STREQ(copy->pstr_GetClassName(), "K3D_material_WiiPaint");
  EXPECT_EQ(copy->mu32_RenderMask, 0x48u);
  K3D_material_WiiBrush brush;
  EXPECT_EQ(paint.b_CopyFrom(&brush, 0), 0u) << "only from another paint template";
  brush.mu32_LayerCount = 2;
  std::unique_ptr<K3D_material_template> brushCopy(brush.po_Clone(0));
  EXPECT_STREQ(brushCopy->pstr_GetClassName(), "K3D_material_WiiBrush");
  EXPECT_EQ(static_cast<K3D_material_WiiBrush&>(*brushCopy).mu32_LayerCount, 2u);
}

}  // namespace
