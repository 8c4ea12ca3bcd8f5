// The stored data of the water, refraction and sprite kinds: bytes written
// field by field, read back per version, checked against the tools'
// writers, and refused (naming the kind) when cut short or out of range.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "records/material_kind_writer.h"
#include "records/record_writer.h"
#include "kind_data_fixture.h"
#include "report_capture.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_sprite.h"
#include "visual/k3d_material_water.h"

namespace {

using k3dtest::gCapturedReports;

// A version-9 UV block: source mode, no modifiers, no indirect texture.
void UVBlock(rec::Writer& w, u8 sourceMode = 0) {
  // One block takes 32 bytes: the version word, four single bytes, then six words. Several records
  // embed it, so a wrong width here would shift every field written after it.
  w.U32(9).U8(sourceMode).U8(0).U8(0).U8(0);
  w.U32(0).U32(0).U32(0).F32(-0.02f).F32(0.02f).U32(1);
}

// The three layouts differ in the middle of the record, not at its end. Version 4 is the plain one
// at 167 bytes, version 3 adds three floats (179) and version 5 adds one word (171).
std::vector<u8> WaterBytes(u32 version) {
  rec::Writer w;
  w.U32(version).U32(0x6).U32(0);  // version, water flags, texture A key
  UVBlock(w, 1);
  w.U32(0);  // texture B key
  UVBlock(w);
  w.F32(0.5f).F32(0.6f).F32(0.7f).F32(0.8f).F32(2.0f);
  // Nothing is expected of the 9.0 values after loading. They must still be consumed, or the layer
  // that follows would be read 12 bytes too early.
  if (version == 3) w.F32(9.0f).F32(9.0f).F32(9.0f);
  if (version >= 5) w.U32(1);
  // Layer: flags, base key, second key, colour, UV block, blend 8, alpha
  // mode, alpha reference.
  w.U32(0x9 | 0x4).U32(0).U32(0).U32(0x11223344);
  // Source mode 2 differs from the 1 and 0 of the two earlier blocks, so a reader that mixes the
  // blocks up is noticed.
  UVBlock(w, 2);
  // The blend mode is stored as 8, while the load test expects 7 in the loaded layer; the writer
  // comparison works on the stored 8.
  w.U8(8).U8(1).U8(77);
  w.F32(1.0f).F32(2.0f).F32(3.0f).F32(4.0f);
  return w.take();
}

// Each version keeps the fields of the one before and adds its own: 64 bytes for version 2, then
// 68, 76 and 80.
std::vector<u8> RefractionBytes(u32 version) {
  rec::Writer w;
  w.U32(version).U32(0).U32(0);  // version, texture key, enabled
  // This word sits ahead of the floats, so from version 3 on everything after it lies 4 bytes
  // further in.
  if (version >= 3) w.U32(1);     // after-copy
  w.F32(-0.5f).F32(-0.5f).F32(1.0f).F32(0.0f);
  UVBlock(w, 1);
  w.U32(0);  // switch A
  if (version >= 4) w.U32(3).F32(128.0f);
  if (version >= 5) w.U32(1);
  return w.take();
}

std::vector<u8> SpriteBytes(u32 version) {
  rec::Writer w;
  w.U32(version).U32(0).U32(0);  // version, first key, first enabled
  w.F32(0.4f).F32(0.3f).F32(0.2f).F32(0.1f).F32(2.0f);  // alpha, blue, green, red; intensity
  UVBlock(w);
  w.U32(5);  // blend mode
  // The second texture is marked enabled although its key is 0, and the loaded template is
  // expected to report one from version 7 on.
  if (version >= 7) w.U32(0).U32(1);
  return w.take();
}

class PassKindsLoad : public k3dtest::KindDataLoad {};

TEST_F(PassKindsLoad, WaterVersionsThreeToFive) {
  for (u32 version : {3u, 4u, 5u}) {
    const std::vector<u8> bytes = WaterBytes(version);
    std::unique_ptr<K3D_material_template> base(K3D_material::spo_AllocTemplate("K3D_material_WiiWater"));
    // The cast gives null both for a missing template and for one of another class, so the
    // assertion below covers both before t is used.
    auto* t = dynamic_cast<K3D_material_WiiWater*>(base.get());
    ASSERT_NE(t, nullptr);
    // Load returns the number of bytes consumed. Comparing it with the full size shows that no
    // field was skipped or read twice, and stopping here avoids checks on half-loaded data.
    ASSERT_EQ(Load(*t, bytes), bytes.size()) << version;
    EXPECT_EQ(t->mu32_WaterFlags, 0x6u);
    EXPECT_EQ(t->mst_UVParamsA.mu8_SourceMode, 1u);
    EXPECT_EQ(t->maf32_Floats[3], 0.8f);
    EXPECT_EQ(t->mf32_Float, 2.0f);
    // A field that the stored version lacks must read as 0 and not be left unset.
    EXPECT_EQ(t->mu32_Switch, version >= 5 ? 1u : 0u);
    EXPECT_EQ(t->mst_Layer.u32_Colour, 0x11223344u);
    EXPECT_EQ(t->mst_Layer.u8_BlendMode, 7u) << "the layer's blend fix-up";
    EXPECT_EQ(t->mst_Layer.u8_AlphaRef, 77u);
    EXPECT_EQ(t->mst_Layer.st_UVParams.mu8_SourceMode, 2u);
    EXPECT_EQ(t->maf32_Vector[3], 4.0f);
    EXPECT_EQ(t->u32_ComputeRenderMask(), 0x240000u | 0x40000000u);
  }
}

TEST_F(PassKindsLoad, RefractionVersionsTwoToFive) {
  for (u32 version : {2u, 3u, 4u, 5u}) {
    const std::vector<u8> bytes = RefractionBytes(version);
    std::unique_ptr<K3D_material_template> base(K3D_material::spo_AllocTemplate("K3D_material_WiiRefraction"));
    auto* t = dynamic_cast<K3D_material_WiiRefraction*>(base.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Load(*t, bytes), bytes.size()) << version;
    EXPECT_EQ(t->mu32_Enabled, 0u);
    EXPECT_EQ(t->mu32_AfterCopy, version >= 3 ? 1u : 0u);
    EXPECT_EQ(t->f32_GetVarFloat(K3D_material_WiiRefraction::kVarStrength), -0.5f);
    EXPECT_EQ(t->mst_UVParams.mu8_SourceMode, 1u);
    EXPECT_EQ(t->mu32_SwitchA, 0u);
    EXPECT_EQ(t->mu32_AlphaMode, version >= 4 ? 3u : 0u);
    EXPECT_EQ(t->mf32_AlphaRef, version >= 4 ? 128.0f : 0.0f);
    EXPECT_EQ(t->mu32_SwitchB, version >= 5 ? 1u : 0u);
    EXPECT_EQ(t->u32_ComputeRenderMask(), 0x40000000u) << "disabled, switch A 0";
  }
}

TEST_F(PassKindsLoad, SpriteVersionsSixAndUp) {
  // Versions 7 and 9 share one layout; 9 shows that the sprite kind accepts numbers above the last
  // layout change.
  for (u32 version : {6u, 7u, 9u}) {
    const std::vector<u8> bytes = SpriteBytes(version);
    std::unique_ptr<K3D_material_template> base(K3D_material::spo_AllocTemplate("K3D_material_SimpleSprite"));
    auto* t = dynamic_cast<K3D_material_SimpleSprite*>(base.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Load(*t, bytes), bytes.size()) << version;
    EXPECT_EQ(t->mu32_TextureEnabled, 0u);
    EXPECT_EQ(t->maf32_Colour[0], 0.1f) << "the colour is stored last component first";
    EXPECT_EQ(t->maf32_Colour[3], 0.4f);
    EXPECT_EQ(t->f32_GetVarFloat(2), 0.4f);
    EXPECT_EQ(t->mf32_Intensity, 2.0f);
    EXPECT_EQ(t->mu32_BlendMode, 5u);
    EXPECT_EQ(t->mb_HasSecondTexture, version >= 7 ? 1u : 0u) << "version 6 has no second texture";
    EXPECT_EQ(t->u32_ComputeRenderMask(), 0x60000008u);
  }
}

// The tools' writers give the bytes written here by hand.
TEST_F(PassKindsLoad, WritersMatchTheHandWrittenBytes) {
  for (u32 version : {3u, 4u, 5u}) {
    // Fields not set here, such as the texture keys and the second UV block, keep the record's
    // defaults, which must equal the values WaterBytes writes.
    rec::WaterRecord r;
    r.version = version;
    r.waterFlags = 0x6;
    r.uvA.sourceMode = 1;
    r.floats[0] = 0.5f, r.floats[1] = 0.6f, r.floats[2] = 0.7f, r.floats[3] = 0.8f;
    r.single = 2.0f;
    // The old values and the switch are filled in for every version. The writer has to leave them
    // out where the layout has no place for them, or the sizes differ.
    r.oldValues[0] = r.oldValues[1] = r.oldValues[2] = 9.0f;
    r.switchValue = 1;
    r.layer.flags = 0xD;
    r.layer.colour = 0x11223344;
    r.layer.uv.sourceMode = 2;
    r.layer.blend = 8, r.layer.alphaMode = 1, r.layer.alphaRef = 77;
    r.vector[0] = 1, r.vector[1] = 2, r.vector[2] = 3, r.vector[3] = 4;
    rec::Writer w;
    rec::WriteWater(w, r);
    EXPECT_EQ(w.take(), WaterBytes(version)) << "water " << version;
  }
  for (u32 version : {2u, 3u, 4u, 5u}) {
    rec::RefractionRecord r;
    r.version = version;
    r.enabled = 0;
    r.afterCopy = 1;
    r.floats[0] = r.floats[1] = -0.5f;
    r.uv.sourceMode = 1;
    r.switchA = 0;
    r.alphaMode = 3;
    r.alphaRef = 128.0f;
    r.switchB = 1;
    rec::Writer w;
    rec::WriteRefraction(w, r);
    EXPECT_EQ(w.take(), RefractionBytes(version)) << "refraction " << version;
  }
  for (u32 version : {6u, 7u, 9u}) {
    rec::SpriteRecord r;
    r.version = version;
    r.textureEnabled = 0;
    // The record holds red first; the writer must reverse the order to match the alpha-first bytes
    // of SpriteBytes.
    r.colour[0] = 0.1f, r.colour[1] = 0.2f, r.colour[2] = 0.3f, r.colour[3] = 0.4f;
    r.intensity = 2.0f;
    r.blendMode = 5;
    r.secondEnabled = 1;
    rec::Writer w;
    rec::WriteSprite(w, r);
    EXPECT_EQ(w.take(), SpriteBytes(version)) << "sprite " << version;
  }
}

// Every cut of the data and each version out of range is refused with a
// report naming the kind.
TEST_F(PassKindsLoad, CutOrOutOfRangeDataIsRefusedNamingTheKind) {
  struct Kind {
    const char* className;
    const char* reportName;
    std::function<std::vector<u8>(u32)> bytes;
    u32 version;
    u32 tooOld;
    u32 tooNew;  // 0: no upper limit
  } kinds[] = {
      {"K3D_material_WiiWater", "WiiWater Material", WaterBytes, 5, 2, 6},
      {"K3D_material_WiiRefraction", "WiiRefraction Material", RefractionBytes, 5, 1, 6},
      {"K3D_material_SimpleSprite", "SimpleSprite Material", SpriteBytes, 7, 5, 0},
  };
  for (const Kind& k : kinds) {
    const std::vector<u8> full = k.bytes(k.version);
    // Cuts run from empty data to one byte short, so for water version 5 from 0 to 170 of 171
    // bytes. The full length is left out because it loads.
    for (size_t cut = 0; cut < full.size(); ++cut) {
      // Without this, a report from an earlier pass would satisfy the check even if this load
      // reported nothing.
      gCapturedReports.clear();
      std::unique_ptr<K3D_material_template> t(K3D_material::spo_AllocTemplate(k.className));
      const std::vector<u8> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(Load(*t, part), 0u) << k.className << " cut at " << cut;
      EXPECT_TRUE(b_Reported(k.reportName)) << k.className << " cut at " << cut;
    }
    // These versions lie just outside the accepted range, for example 2 and 6 for water, which
    // takes 3 to 5.
    for (u32 version : {k.tooOld, k.tooNew}) {
      if (version == 0) continue;
      gCapturedReports.clear();
      std::unique_ptr<K3D_material_template> t(K3D_material::spo_AllocTemplate(k.className));
      std::vector<u8> bytes = full;
      // Patching one byte changes the whole version because it is the first field, is stored low
      // byte first and stays below 256. The rest of the data remains complete, so the version
      // alone causes the refusal.
      bytes[0] = static_cast<u8>(version);
      EXPECT_EQ(Load(*t, bytes), 0u) << k.className << " version " << version;
      EXPECT_TRUE(b_Reported(k.reportName)) << k.className << " version " << version;
      // Data that is too new must also report the highest supported version, 5 for both kinds with
      // a limit. The sprite kind never gets here, as its 0 was skipped above.
      if (version == k.tooNew) {
        EXPECT_TRUE(b_Reported("FAT0014")) << k.className;
        EXPECT_TRUE(b_Reported("max supported : 5")) << k.className;
      }
    }
  }
}

}  // namespace
