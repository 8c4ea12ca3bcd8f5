// The stored data of the multi-texture family: the multi-texture body with
// its fix-ups, each kind's header, refusals and copies. Fixtures are
// written field by field.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "kind_data_fixture.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_multitex.h"
#include "visual/materials/k3d_texpro_photo.h"
#include "visual/materials/k3d_texture.h"
#include "visual/photo_store_texture.h"

namespace {

using k3dtest::gCapturedReports;

// One stored layer, its members in the order WriteMultiTex puts them out. The default flags 0x9
// include the enabled bit 0x1, and both keys are 0, so a default layer names no texture.
struct Layer {
  u32 flags = 0x9;
  u32 baseKey = 0;
  u32 secondKey = 0;
  u32 colour = 0xFFFFFFFF;
  u8 sourceMode = 0;
  u8 blend = 0;
  u8 alphaMode = 0;
  u8 alphaRef = 0;
};

// The header values and layers of one multi-texture body. Version 10 and mask 0x20 keep two
// fix-ups out of tests that don't ask for them: versions 6 to 9 get 0x20000 set on layer 0, and a
// mask without 0x20 turns layer 0 on.
struct MultiTex {
  u32 version = 10;
  u32 count = 0xFFFFFFFF;  // the layer count written (default: layers.size())
  u32 mask = 0x20;
  u32 extra = 0;
  f32 bias = 0.0f;
  std::vector<Layer> layers;
};

// A UV block of version 9 without modifiers or indirect texture.
void UVBlock(rec::Writer& w, u8 sourceMode) {
  w.U32(9).U8(sourceMode).U8(0).U8(0).U8(0);
  w.U32(0).U32(0).U32(0).F32(-0.02f).F32(0.02f).U32(1);
}

// Writes 20 header bytes, then 51 bytes per layer: 16 for flags, keys and colour, 32 for the UV
// block and 3 for blend and alpha. Three layers make 173 bytes. Tests compare the size the loader
// consumed with the size written here, so the order and width of each field must match what the
// loader reads.
void WriteMultiTex(rec::Writer& w, const MultiTex& m) {
  w.U32(m.version).U32(m.count == 0xFFFFFFFF ? static_cast<u32>(m.layers.size()) : m.count);
  w.U32(m.mask).U32(m.extra).F32(m.bias);
  for (const Layer& l : m.layers) {
    w.U32(l.flags).U32(l.baseKey).U32(l.secondKey).U32(l.colour);
    UVBlock(w, l.sourceMode);
    w.U8(l.blend).U8(l.alphaMode).U8(l.alphaRef);
  }
}

std::vector<u8> MultiTexBytes(const MultiTex& m) {
  rec::Writer w;
  WriteMultiTex(w, m);
  return w.take();
}

// A kind header (u32 version) and what follows.
std::vector<u8> Headed(u32 version, const std::vector<u8>& body) {
  rec::Writer w;
  w.U32(version).Bytes(body);
  return w.take();
}

// Load answers the number of bytes consumed, or 0 when the data is refused. b_Reported searches
// the captured reports, so a test that loads several times clears them first wherever an earlier
// report could satisfy the check.
class MaterialKinds : public k3dtest::KindDataLoad {};

TEST_F(MaterialKinds, MultiTexLayersAndFixUps) {
  MultiTex m;
  m.layers.resize(3);
  // Stored blend numbers are one above those in memory: 2 loads as 1 and 8 as 7. The 31 on the
  // last layer is out of range and falls back to 0 instead of 30.
  m.layers[0].blend = 2;
  m.layers[0].colour = 0x80402010;
  m.layers[1].blend = 8;
  // Stored 0x2309 is expected back as 0x2609: 0x100 goes, 0x400 comes in, and 0x200 and 0x2000
  // stay.
  m.layers[1].flags = 0x9 | 0x2000 | 0x200 | 0x100;  // no second key: 0x200 becomes 0x400
  m.layers[2].blend = 31;
  m.layers[2].flags = 0x9 | 0x2;                       // base texture flag without a key
  m.layers[2].sourceMode = 6;
  m.bias = 0.25f;
  m.extra = 0x10;
  const std::vector<u8> bytes = MultiTexBytes(m);
  K3D_material_WiiMultiTex t;
  ASSERT_EQ(Load(t, bytes), bytes.size());
  // The template is constructed with four layers; the stored count replaces that number.
  EXPECT_EQ(t.mu32_LayerCount, 3u);
  EXPECT_EQ(t.mast_Layers[0].u8_BlendMode, 1u);
  EXPECT_EQ(t.mast_Layers[1].u8_BlendMode, 7u);
  EXPECT_EQ(t.mast_Layers[2].u8_BlendMode, 0u);
  EXPECT_EQ(t.mast_Layers[0].u32_Colour, 0x80402010u);
  EXPECT_EQ(t.mast_Layers[1].u32_Flags, 0x9u | 0x2000u | 0x200u | 0x400u) << "version 10 keeps 0x2000";
  EXPECT_EQ(t.mast_Layers[2].u32_Flags & 0x2u, 0u);
  EXPECT_EQ(t.mast_Layers[2].st_UVParams.mu8_SourceMode, 0u) << "source mode above 4";
  EXPECT_EQ(t.mast_Layers[0].u32_Flags & 0x20000u, 0u) << "version 10 data keeps layer 0's stored flags";
  EXPECT_EQ(t.mu32_ExtraFlags, 0x10u);
  EXPECT_EQ(t.mf32_DepthBias, 0.25f);
}

// Version fix-ups, one row per case: the version, the stored layer-0
// flags, the stored mask; the flags and extra flags after loading.
TEST_F(MaterialKinds, VersionFixUps) {
  // In the version 6 row with a key, 0x509 holds 0x100 and 0x400; they stay, 0x20000 is added
  // (0x20509) and extra becomes 0x10. With key 0 both bits are dropped first, which leaves 0x9,
  // then 0x20009, and extra stays 0. Version 8 gets the same layer as the first of these but
  // leaves extra as stored.
  struct Case {
    const char* name;
    u32 version;
    u32 flags;
    // The last two rows differ only here: stored flags 0x8 become 0x9 when the mask lacks 0x20 and
    // stay 0x8 when it has it.
    u32 mask;
    u32 extra;
    u32 secondKey;
    u32 wantFlags;
    u32 wantExtra;
  } cases[] = {
      {"v9 drops 0x2000", 9, 0x2009, 0x20, 0, 0, 0x20009, 0},
      {"v10 keeps 0x2000", 10, 0x2009, 0x20, 0, 0, 0x2009, 0},
      {"v6 typed second sets extra 0x10", 6, 0x509, 0x20, 0, 0x0D000020, 0x20509, 0x10},
      {"v6 second flag without key: no typed layer", 6, 0x509, 0x20, 0, 0, 0x20009, 0},
      {"v7 clears extra 0x10 without typed layer", 7, 0x9, 0x20, 0x10, 0, 0x20009, 0},
      {"v8 keeps the stored extra flags", 8, 0x509, 0x20, 0, 0x0D000020, 0x20509, 0},
      {"mask without 0x20 enables layer 0", 10, 0x8, 0x0, 0, 0, 0x8 | 0x1, 0},
      {"mask with 0x20 keeps layer 0 off", 10, 0x8, 0x20, 0, 0, 0x8, 0},
  };
  for (const Case& c : cases) {
    MultiTex m;
    m.version = c.version;
    m.mask = c.mask;
    m.extra = c.extra;
    m.layers.resize(1);
    m.layers[0].flags = c.flags;
    m.layers[0].secondKey = c.secondKey;
    K3D_material_WiiMultiTex t;
    // A refused row ends the test, because the checks below would otherwise compare values that
    // were not loaded from it.
    ASSERT_NE(Load(t, MultiTexBytes(m)), 0u) << c.name;
    // Without a second key 0x100 and 0x400 go before the version fix-ups.
    EXPECT_EQ(t.mast_Layers[0].u32_Flags, c.wantFlags) << c.name;
    EXPECT_EQ(t.mu32_ExtraFlags, c.wantExtra) << c.name;
  }
}

// The stored mask is 0x100028 and loads as 0x28. Bit 0x100000 is not taken from the data;
// computing the mask brings it back from the layer's source mode, which gives 0x60100028.
TEST_F(MaterialKinds, StoredRenderMaskLosesWaterBitAndComputesSwitches) {
  MultiTex m;
  m.mask = 0x20 | 0x100000 | 0x8;
  m.layers.resize(1);
  m.layers[0].sourceMode = 2;
  K3D_material_WiiMultiTex t;
  ASSERT_NE(Load(t, MultiTexBytes(m)), 0u);
  EXPECT_EQ(t.mu32_RenderMask, 0x28u);
  // Transparent: no opaque bit; flags 0x9 lack 0x4: the switch bits; source
  // mode 2 adds 0x100000.
  EXPECT_EQ(t.u32_ComputeRenderMask(), 0x28u | 0x60000000u | 0x100000u);
}

// Refusals: each names the kind and the fault.
TEST_F(MaterialKinds, MultiTexRefusals) {
  MultiTex good;
  good.layers.resize(2);
  const std::vector<u8> bytes = MultiTexBytes(good);
  // Cuts the 122 bytes of two layers at every length from 0 to 121, so the data ends between
  // fields as well as inside them. A partly read body must answer 0, never the bytes read so far.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    // Cleared for each cut, or the report of the one before would pass the check below.
    gCapturedReports.clear();
    K3D_material_WiiMultiTex t;
    EXPECT_EQ(Load(t, std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(cut))), 0u) << cut;
    EXPECT_TRUE(b_Reported("WiiMultiTex Material")) << cut;
  }
  MultiTex newer = good;
  newer.version = 11;
  K3D_material_WiiMultiTex t;
  gCapturedReports.clear();
  EXPECT_EQ(Load(t, MultiTexBytes(newer)), 0u);
  EXPECT_TRUE(b_Reported("[K3D]FAT0014: Can't load WiiMultiTex Material info, too recent for this ZeM version (data "
                         "version : 11, max supported : 10)"));
  MultiTex older = good;
  // One below version 6, the oldest that VersionFixUps loads.
  older.version = 5;
  EXPECT_EQ(Load(t, MultiTexBytes(older)), 0u);
  // More layers than the kind was made with: refused before any layer is
  // read.
  MultiTex many = good;
  // Five complete layers are written and the count says five, so the refusal comes from the four
  // layers the template was made with and not from data that ends early.
  many.layers.resize(5);
  gCapturedReports.clear();
  EXPECT_EQ(Load(t, MultiTexBytes(many)), 0u);
  EXPECT_TRUE(b_Reported("layer count"));
  K3D_material_WiiSimpleTex simple;
  EXPECT_EQ(Load(simple, Headed(3, MultiTexBytes(good))), 0u) << "two layers in a one-layer kind";
}

TEST_F(MaterialKinds, KindHeaders) {
  MultiTex one;
  one.layers.resize(1);
  // One layer fits each kind in the table, including those constructed with more, so the header
  // version alone decides whether a row loads.
  const std::vector<u8> body = MultiTexBytes(one);
  struct Case {
    const char* name;
    u32 version;
    bool loads;
    const char* report;
  } headers[] = {
      {"K3D_material_WiiSimpleTex", 2, false, "WiiSimpleTex Material"},
      {"K3D_material_WiiSimpleTex", 3, true, nullptr},
      {"K3D_material_WiiSimpleTex", 4, false, "FAT0014: Can't load WiiSimpleTex Material info"},
      {"K3D_material_WiiChrome", 2, false, "WiiChrome Material"},
      {"K3D_material_WiiChrome", 3, true, nullptr},
      {"K3D_material_WiiChrome", 4, false, "FAT0014: Can't load WiiChrome Material info"},
      {"K3D_material_WiiCartoon", 3, true, nullptr},
      {"K3D_material_WiiCartoonMultiTex", 4, false, "FAT0014: Can't load Cartoon Material info"},
      {"K3D_material_WiiCartoonMultiTex", 1, false, "Cartoon Material"},
  };
  for (const Case& c : headers) {
    gCapturedReports.clear();
    // Made by class name, so the table also checks that the allocator knows each name. The caller
    // owns the result.
    std::unique_ptr<K3D_material_template> t(K3D_material::spo_AllocTemplate(c.name));
    ASSERT_NE(t, nullptr) << c.name;
    const std::vector<u8> bytes = Headed(c.version, body);
    // A row that loads must consume the 4 header bytes and the 71 bytes of the body, 75 in all.
    EXPECT_EQ(Load(*t, bytes), c.loads ? bytes.size() : 0u) << c.name << " " << c.version;
    if (c.report != nullptr) {
      EXPECT_TRUE(b_Reported(c.report)) << c.name << " " << c.version;
    }
  }
  // A good header over multi-texture data that is refused fails as a whole.
  MultiTex newer = one;
  newer.version = 11;
  K3D_material_WiiSimpleTex simple;
  EXPECT_EQ(Load(simple, Headed(3, MultiTexBytes(newer))), 0u);
}

TEST_F(MaterialKinds, GlowVersions) {
  // Version 2: glow mode and one float, nothing else; the constructed layer
  // stays.
  K3D_material_WiiGlow old;
  rec::Writer w;
  // The value after the float must stay unread: version, mode and float are 12 bytes out of the 16
  // written.
  w.U32(2).U32(7).F32(1.0f).U32(0xDEADBEEF);
  EXPECT_EQ(Load(old, w.take()), 12u);
  EXPECT_EQ(old.mu32_GlowMode, 7u);
  EXPECT_EQ(old.mu32_LayerCount, 1u);
  EXPECT_EQ(old.mast_Layers[0].u8_BlendMode, 1u);
  EXPECT_EQ(old.mast_Layers[0].u32_Flags & K3D_kLayerEnabled, 0u);
  for (u32 version : {0u, 1u}) {
    K3D_material_WiiGlow g;
    rec::Writer v;
    // Both versions get the same 20 bytes. Version 0 stops after 16 and version 1 reads one more
    // value.
    v.U32(version).U32(1).F32(0).F32(0).F32(0);
    EXPECT_EQ(Load(g, v.take()), version == 0 ? 16u : 20u) << version;
  }
  MultiTex one;
  // Differs from the 0x20 expected after loading, which shows that glow does not keep the mask
  // stored in its body.
  one.mask = 0x2000;
  one.layers.resize(1);
  K3D_material_WiiGlow g;
  rec::Writer v4;
  v4.U32(4).U32(3).Bytes(MultiTexBytes(one));
  const std::vector<u8> bytes = v4.take();
  EXPECT_EQ(Load(g, bytes), bytes.size());
  EXPECT_EQ(g.mu32_RenderMask, 0x20u);
  rec::Writer v5;
  v5.U32(5).U32(3);
  EXPECT_EQ(Load(g, v5.take()), 0u);
  EXPECT_TRUE(b_Reported("FAT0014: Can't load WiiGlow Material info, too recent for this ZeM version (data version : 5, "
                         "max supported : 4)"));
}

TEST_F(MaterialKinds, SubsurfaceVersions) {
  MultiTex three;
  three.layers.resize(3);
  const std::vector<u8> body = MultiTexBytes(three);
  K3D_material_WiiSubsurface v5;
  rec::Writer w5;
  // Version 5 ends after the projection mode and the first scale. The direction and the second
  // scale are not in the data and are expected at their defaults.
  w5.U32(5).Bytes(body).U32(1).F32(2.5f);
  const std::vector<u8> bytes5 = w5.take();
  ASSERT_EQ(Load(v5, bytes5), bytes5.size());
  EXPECT_EQ(v5.mu32_ProjectionMode, 1u);
  EXPECT_EQ(v5.mf32_FirstScale, 2.5f);
  EXPECT_EQ(v5.mst_Direction.x, 0.0f);
  EXPECT_EQ(v5.mst_Direction.z, -1.0f);
  EXPECT_EQ(v5.mf32_SecondScale, 1.0f);

  K3D_material_WiiSubsurface v7;
  rec::Writer w7;
  // Version 7 adds a direction and a second scale. The direction is normalised on loading: (3, 0,
  // 4) has length 5 and becomes (0.6, 0, 0.8).
  w7.U32(7).Bytes(body).U32(0).F32(1.0f).F32(3.0f).F32(0.0f).F32(4.0f).F32(0.5f);
  const std::vector<u8> bytes7 = w7.take();
  ASSERT_EQ(Load(v7, bytes7), bytes7.size());
  EXPECT_FLOAT_EQ(v7.mst_Direction.x, 0.6f);
  EXPECT_FLOAT_EQ(v7.mst_Direction.z, 0.8f);
  EXPECT_EQ(v7.mf32_SecondScale, 0.5f);

  // Cut in the projection values, too old, too recent.
  EXPECT_EQ(Load(v7, std::vector<u8>(bytes7.begin(), bytes7.end() - 2)), 0u);
  EXPECT_TRUE(b_Reported("WiiSubsurface Material"));
  EXPECT_EQ(Load(v7, Headed(2, body)), 0u);
  // The body has no projection values behind it, but the report checked next shows that the
  // version was the reason for the refusal.
  EXPECT_EQ(Load(v7, Headed(8, body)), 0u);
  EXPECT_TRUE(b_Reported("FAT0014: Can't load WiiSubsurface Material info"));
}

TEST_F(MaterialKinds, ConstructedPresets) {
  K3D_material_WiiMultiTex multi;
  ASSERT_EQ(multi.mu32_LayerCount, 4u);
  EXPECT_EQ(multi.mu32_RenderMask, 0x2000u);
  // The same 0x20009 that a version 7 layer stored as 0x9 ends up with. The other layers lack bit
  // 0x1 and so start switched off.
  EXPECT_EQ(multi.mast_Layers[0].u32_Flags, 0x9u | 0x20000u);
  for (u32 i = 1; i < 4; ++i) {
    EXPECT_EQ(multi.mast_Layers[i].u32_Flags, 0x8u) << i;
    EXPECT_EQ(multi.mast_Layers[i].u8_BlendMode, 1u) << i;
  }
  K3D_material_WiiChrome chrome;
  EXPECT_EQ(chrome.mu32_LayerCount, 2u);
  EXPECT_EQ(chrome.mast_Layers[1].u8_BlendMode, 14u);
  EXPECT_EQ(chrome.mast_Layers[1].st_UVParams.mu8_SourceMode, 2u);
  K3D_material_WiiSubsurface sub;
  EXPECT_EQ(sub.mast_Layers[1].u8_BlendMode, 15u);
  EXPECT_EQ(sub.mast_Layers[2].u8_BlendMode, 14u);
  EXPECT_EQ(sub.mast_Layers[2].st_UVParams.mu8_SourceMode, 4u);
  K3D_material_WiiGlow glow;
  EXPECT_EQ(glow.mu32_RenderMask, 0x20u);
  // Computing adds nothing here, unlike the multi-texture kind, where switch bits join the mask.
  EXPECT_EQ(glow.u32_ComputeRenderMask(), 0x20u);
}

TEST_F(MaterialKinds, CopiesAcrossTheFamily) {
  K3D_material_WiiCartoonMultiTex four;
  // Gives each layer its own colour, 0x11111111 to 0x44444444, so the clone shows which layer it
  // took.
  for (u32 i = 0; i < 4; ++i) four.mast_Layers[i].u32_Colour = 0x11111111u * (i + 1);
  four.mf32_DepthBias = 0.5f;
  // The clone of the four-layer cartoon kind is the single-layer one, so only layer 0 survives the
  // copy.
  std::unique_ptr<K3D_material_template> clone(four.po_Clone(0));
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->pstr_GetClassName(), "K3D_material_WiiCartoon");
  auto& cartoon = static_cast<K3D_material_WiiMultiTex&>(*clone);
  EXPECT_EQ(cartoon.mu32_LayerCount, 1u);
  EXPECT_EQ(cartoon.mast_Layers[0].u32_Colour, 0x11111111u);
  EXPECT_EQ(cartoon.mf32_DepthBias, 0.5f);
  EXPECT_EQ(cartoon.i32_GetVarInt(1), 0x11111111);
  EXPECT_EQ(cartoon.i32_GetVarInt(21), -1) << "cartoon integers: variables 1 to 3 only";

  // A kind outside the family copies nothing.
  K3D_material_BasicTex basic;
  K3D_material_WiiMultiTex multi;
  multi.mast_Layers[0].u32_Colour = 0x12345678;
  EXPECT_EQ(multi.b_CopyFrom(&basic, 0), 0u);
  EXPECT_EQ(multi.mast_Layers[0].u32_Colour, 0x12345678u);
  // From the single-layer kind: one layer copied, the render mask kept.
  K3D_material_WiiSimpleTex simple;
  simple.mast_Layers[0].u32_Colour = 0xAABBCCDD;
  simple.mu32_RenderMask = 0x8;
  // The two masks are set apart so that a copied mask would show.
  multi.mu32_RenderMask = 0x2000;
  EXPECT_EQ(multi.b_CopyFrom(&simple, 0), 1u);
  EXPECT_EQ(multi.mast_Layers[0].u32_Colour, 0xAABBCCDDu);
  // The target had four layers; the copy lowers its count to that of the source.
  EXPECT_EQ(multi.mu32_LayerCount, 1u);
  EXPECT_EQ(multi.mu32_RenderMask, 0x2000u);
}

TEST_F(MaterialKinds, LayerVariables) {
  K3D_material_WiiMultiTex t(2);
  // Layer index 0xFFFFFFFF writes to every layer. Variable 1 is the whole colour and variable 2
  // its top byte.
  t.SetSubTexVarInt(0xFFFFFFFF, 1, 0x11223344);
  EXPECT_EQ(t.i32_GetSubTexVarInt(1, 1), 0x11223344);
  // Only 0xFF of 0x1FF reaches the top byte, and the lower three bytes keep 0x223344.
  t.SetSubTexVarInt(1, 2, 0x1FF);
  EXPECT_EQ(t.i32_GetSubTexVarInt(1, 1), static_cast<i32>(0xFF223344u));
  // Read without a layer index, the value comes from layer 0. It is still 0x11, so the write to
  // layer 1 did not touch it.
  EXPECT_EQ(t.i32_GetVarInt(2), 0x11);
  t.SetVarInt(3, 200);
  EXPECT_EQ(t.i32_GetVarInt(3), 200);
  t.SetSubTexVarInt(1, 26, 1);
  EXPECT_EQ(t.mast_Layers[1].u32_Flags & K3D_kLayerEnabled, 1u);
  // Past the count and without the modifier asked for.
  EXPECT_EQ(t.i32_GetSubTexVarInt(2, 1), -1);
  t.SetSubTexVarInt(2, 1, 5);
  EXPECT_EQ(t.f32_GetSubTexVarFloat(0, 7), -1.0f);
  EXPECT_EQ(t.i32_GetVarInt(99), -1);
  // The answer is the address of the record inside the template, not of a copy, so it must not be
  // used after the template is gone. A layer past the count gives 0 here, where the integer
  // variables give -1.
  EXPECT_EQ(t.GetSubTexVarPointer(1, K3D_material_WiiMultiTex::kVarLayerRecord),
            reinterpret_cast<intptr_t>(&t.mast_Layers[1]));
  EXPECT_EQ(t.GetSubTexVarPointer(2, K3D_material_WiiMultiTex::kVarLayerRecord), 0);
}

// The photo generator behind a material's texture: sub-material, template,
// the template's texture list.
TEST_F(MaterialKinds, PhotoTextureBehindATemplate) {
  K3D_texpro_photo photo;
  K3D_texture plain;
  K3D_texture photoTexture;
  photoTexture.mp_Procedural = &photo;
  K3D_material material;
  // Sub-material 0 is left without templates for the first failing lookup below.
  material.AllocSub(2);
  auto t = std::make_unique<K3D_material_WiiMultiTex>(2);
  // The textures are locals of the test and their pointers are set directly, without a load.
  t->mast_Layers[0].po_BaseTexture = &plain;
  t->mast_Layers[1].po_SecondTexture = &photoTexture;
  // The material owns the template from here on and t is null, so the layers have to be filled in
  // before.
  material.po_GetSub(1)->mo_Templates.push_back(std::move(t));
  // The texture list holds only the slots that are set: entry 0 is layer 0's base texture and
  // entry 1 is layer 1's second texture. The two empty slots between them take no entry.
  EXPECT_EQ(K3D_pt_PhotoTextureFind(&material, 1, 0, 1), &photo);
  EXPECT_EQ(K3D_pt_PhotoTextureFind(&material, 1, 0, 0), nullptr) << "a texture without generator";
  // In order: a sub-material without templates, a template past the last, an entry past the last,
  // a sub-material past the last, and negative indexes. The name layer stands for the sub-material
  // index here.
  for (const auto& [layer, tmpl, entry] : {std::tuple{0, 0, 0}, {1, 1, 0}, {1, 0, 2}, {2, 0, 0}, {-1, 0, 0}, {1, 0, -1}})
    EXPECT_EQ(K3D_pt_PhotoTextureFind(&material, layer, tmpl, entry), nullptr) << layer << " " << tmpl << " " << entry;
  EXPECT_EQ(K3D_pt_PhotoTextureFind(nullptr, 0, 0, 0), nullptr);
  // The generator is a local of the test, so it is unhooked before photoTexture is destroyed and
  // the texture's clean-up cannot reach it.
  photoTexture.mp_Procedural = nullptr;
}

}  // namespace
