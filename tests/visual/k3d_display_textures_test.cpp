// Display device services over textures and cached states: device textures
// made by kind and filled level by level, reloads, bindings with the
// texture's own mip bias, the cull, fill and alpha caches on the device
// trace, the hardware light constants, the force-zone table, the viewpoint
// depth target, and copies on the Soft device checked pixel by pixel.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "math/math_transforms.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_material.h"
#include "visual/k3d_render_target.h"
#include "visual/materials/k3d_texpro.h"

namespace {

class TextureServices : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
  }
  // Values a render state received since seq.
  std::vector<i64> Sent(u32 seq, gfx::RS state) {
    std::vector<i64> out;
    for (const gfx::TraceEvent& e : Since(seq, gfx::Op::SetRenderState))
      if (e.ints[0] == static_cast<i64>(state)) out.push_back(e.ints[1]);
    return out;
  }
  // The bytes of a level of a face of a device texture, rows of rowBytes.
  static std::vector<u8> Level(GRD_BaseTexture* device, u32 level, u32 face, u32 rows, u32 rowBytes) {
    std::vector<u8> out;
    GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, level, face);
    if (device->b_Lock(&lock) == 0) return out;
    out.resize(static_cast<size_t>(rows) * rowBytes);
    for (u32 r = 0; r < rows; ++r)
      std::memcpy(out.data() + r * rowBytes, static_cast<const u8*>(lock.p_Data) + r * lock.u32_Pitch, rowBytes);
    device->Unlock(lock);
    return out;
  }
  // A square texture with loaded data of that format, size and levels, the
  // first `skipped` not stored.
  static K3D_texture Stored(u8 format, u16 size, u8 levels, u8 skipped, u8* data) {
    K3D_texture t;
    t.mu32_Flags = K3D_kTexFlag_DataLoaded;
    t.mu8_Format = format;
    t.mu16_Width = t.mu16_Height = size;
    t.mu8_MipCount = levels;
    t.mu8_FirstMip = skipped;
    t.mpu8_Levels = data;
    return t;
  }
  // A level pattern distinct per level, face and byte.
  static std::vector<u8> Pattern(u32 bytes, u32 seed) {
    std::vector<u8> out(bytes);
    for (u32 i = 0; i < bytes; ++i) out[i] = static_cast<u8>(i * 7 + seed * 31 + 1);
    return out;
  }
};

// A generator that draws nothing (the display asks it for the size).
struct FixedSize : K3D_texpro {
  K3D_texpro* po_Create(BIG*, K3D_texture*) override { return nullptr; }
  const char* pz_GetName() const override { return "fixed"; }
};

TEST_F(TextureServices, CullFillAndAlphaAreSentOnlyWhenTheyChange) {
  K3D_S& d = *mpo_Display;
  using namespace gfx;
  // SetCullMode: {enabled, mirrored, inverted culling, device cull}.
  struct CullCase {
    u32 enabled, mirrored, inverted, cull;
  };
  for (const CullCase& c : {CullCase{0, 0, 0, Cull::None}, CullCase{1, 0, 0, Cull::CW}, CullCase{1, 1, 0, Cull::CCW},
                            CullCase{1, 0, 1, Cull::CCW}, CullCase{1, 1, 1, Cull::CW}}) {
    if (d.b_GetInvertBackFaceCulling() != c.inverted) d.InvertBackFaceCulling();
    d.SetCullMode(0, 0);
    d.SetCullMode(1, 1 - c.mirrored);  // something else first
    const u32 seq = Now();
    d.SetCullMode(c.enabled, c.mirrored);
    d.SetCullMode(c.enabled, c.mirrored);
    const std::vector<i64> sent = Sent(seq, RS::CullMode);
    if (c.enabled == 0) {
      EXPECT_LE(sent.size(), 1u);
    } else {
      ASSERT_EQ(sent.size(), 1u) << c.mirrored << c.inverted;
      EXPECT_EQ(sent[0], c.cull) << c.mirrored << c.inverted;
    }
  }
  if (d.b_GetInvertBackFaceCulling()) d.InvertBackFaceCulling();

  // SetCullModeForMaterial: {draw mask, two-sided sub-material, inverted, device cull}.
  K3D_material_atomic twoSided;
  twoSided.mu16_Flags = 0x80;
  K3D_material_atomic plain;
  struct MatCase {
    u32 mask;
    K3D_material_atomic* material;
    u32 inverted, cull;
  };
  for (const MatCase& c : {MatCase{0x0, &plain, 0, Cull::None}, MatCase{0x4, &twoSided, 0, Cull::None},
                           MatCase{0x4, &plain, 0, Cull::CW}, MatCase{0x4, nullptr, 0, Cull::CW},
                           MatCase{0xC, &plain, 0, Cull::CCW}, MatCase{0x4, &plain, 1, Cull::CCW},
                           MatCase{0xC, &plain, 1, Cull::CW}}) {
    if (d.b_GetInvertBackFaceCulling() != c.inverted) d.InvertBackFaceCulling();
    d.SetDrawCurrentMask(c.mask);
    d.SetCullModeForMaterial(c.material);
    const std::vector<i64> all = Sent(0, RS::CullMode);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), c.cull) << "mask " << c.mask << " inverted " << c.inverted;
  }
  if (d.b_GetInvertBackFaceCulling()) d.InvertBackFaceCulling();

  // Alpha function: reference and function each sent when they change;
  // any other mode switches alpha testing off.
  d.SetAlphaTestEnable(1);
  u32 seq = Now();
  d.SetAlphaFunc(1, 0x80);
  d.SetAlphaFunc(1, 0x80);
  d.SetAlphaFunc(2, 0x80);
  EXPECT_EQ(Sent(seq, RS::AlphaRef), (std::vector<i64>{0x80}));
  EXPECT_EQ(Sent(seq, RS::AlphaFunc), (std::vector<i64>{Cmp::Greater, Cmp::Less}));
  seq = Now();
  d.SetAlphaFunc(3, 0x40);
  d.SetAlphaFunc(9, 0x40);
  EXPECT_EQ(Sent(seq, RS::AlphaFunc), (std::vector<i64>{Cmp::Equal, Cmp::Always}));
  EXPECT_EQ(Sent(seq, RS::AlphaTestEnable), (std::vector<i64>{0}));

  // Quad states put back no culling, solid fill and no alpha test, and
  // send nothing when they are so already.
  d.SetWireframe(1);
  d.SetAlphaTestEnable(1);
  d.SetCullMode(1, 0);
  seq = Now();
  d.ResetQuadStates(0, 0, 0);
  EXPECT_EQ(Sent(seq, RS::FillMode), (std::vector<i64>{Fill::Solid}));
  EXPECT_EQ(Sent(seq, RS::CullMode), (std::vector<i64>{Cull::None}));
  EXPECT_EQ(Sent(seq, RS::AlphaTestEnable), (std::vector<i64>{0}));
  seq = Now();
  d.ResetQuadStates(0, 0, 0);
  d.SetWireframe(0);
  EXPECT_TRUE(Sent(seq, RS::FillMode).empty());
  EXPECT_TRUE(Sent(seq, RS::CullMode).empty());
  EXPECT_TRUE(Sent(seq, RS::AlphaTestEnable).empty());

  // After the shadow is forgotten the same values are sent again.
  d.InitAllStatesForRedundancyChecking();
  seq = Now();
  d.SetCullMode(0, 0);
  d.SetWireframe(0);
  d.SetAlphaTestEnable(0);
  EXPECT_EQ(Sent(seq, RS::CullMode).size(), 1u);
  EXPECT_EQ(Sent(seq, RS::FillMode).size(), 1u);
  EXPECT_EQ(Sent(seq, RS::AlphaTestEnable).size(), 1u);
}

TEST_F(TextureServices, DeviceTexturesAreMadeByKindAndFilledLevelByLevel) {
  K3D_S& d = *mpo_Display;
  // Procedural: the record's size, format 0, one level, made zeroed.
  FixedSize size;
  K3D_texture procedural;
  procedural.mu32_Flags = K3D_kTexFlag_Procedural;
  procedural.mp_Procedural = &size;
  procedural.mu16_Width = 16;
  procedural.mu16_Height = 8;
  d.TexCreateDevice(&procedural);
  ASSERT_NE(procedural.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(procedural.mpo_DeviceTexture->ux_GetWidth(), 16u);
  EXPECT_EQ(procedural.mpo_DeviceTexture->ux_GetHeight(), 8u);
  EXPECT_EQ(procedural.mpo_DeviceTexture->ux_GetMipCount(), 1u);
  EXPECT_NE(procedural.mpo_SamplerState, nullptr);
  EXPECT_EQ(Level(procedural.mpo_DeviceTexture, 0, 0, 8, 64), std::vector<u8>(8 * 64, 0));
  // A reload keeps it while the size holds, makes it again when it changed.
  GRD_BaseTexture* before = procedural.mpo_DeviceTexture;
  d.TexReload(&procedural, nullptr);
  EXPECT_EQ(procedural.mpo_DeviceTexture, before);
  procedural.mu16_Width = 32;
  d.TexReload(&procedural, nullptr);
  ASSERT_NE(procedural.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(procedural.mpo_DeviceTexture->ux_GetWidth(), 32u);

  // Empty: its own format and level count.
  K3D_texture empty;
  empty.mu32_Flags = K3D_kTexFlag_Empty;
  empty.mu16_Width = 8;
  empty.mu16_Height = 4;
  empty.mu8_MipCount = 3;
  d.TexCreateDevice(&empty);
  ASSERT_NE(empty.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(empty.mpo_DeviceTexture->ux_GetMipCount(), 3u);
  EXPECT_EQ(Level(empty.mpo_DeviceTexture, 0, 0, 4, 32), std::vector<u8>(4 * 32, 0));

  // Loaded data: 16 x 16, three levels, the first skipped; each kept level
  // holds its own data, the skipped one's bytes go nowhere.
  const std::vector<u8> l1 = Pattern(8 * 8 * 4, 1), l2 = Pattern(4 * 4 * 4, 2);
  std::vector<u8> data;
  for (const std::vector<u8>* l : {&l1, &l2}) data.insert(data.end(), l->begin(), l->end());
  K3D_texture loaded = Stored(K3D_kTexFormatBGRA, 16, 3, 1, data.data());
  d.TexCreateDevice(&loaded);
  ASSERT_NE(loaded.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(loaded.mpo_DeviceTexture->ux_GetWidth(), 8u);
  EXPECT_EQ(loaded.mpo_DeviceTexture->ux_GetMipCount(), 2u);
  EXPECT_EQ(Level(loaded.mpo_DeviceTexture, 0, 0, 8, 32), l1);
  EXPECT_EQ(Level(loaded.mpo_DeviceTexture, 1, 0, 4, 16), l2);

  // A cube: six faces one after the other.
  std::vector<u8> faces;
  for (u32 f = 0; f < 6; ++f) {
    const std::vector<u8> face = Pattern(4 * 4 * 4, 10 + f);
    faces.insert(faces.end(), face.begin(), face.end());
  }
  K3D_texture cube = Stored(K3D_kTexFormatBGRA, 4, 1, 0, faces.data());
  cube.mu32_Flags |= K3D_kTexFlag_CubeOrTarget;
  d.TexCreateDevice(&cube);
  ASSERT_NE(cube.mpo_DeviceTexture, nullptr);
  EXPECT_TRUE(cube.mpo_DeviceTexture->b_IsCube());
  EXPECT_EQ(Level(cube.mpo_DeviceTexture, 0, 5, 4, 16), Pattern(4 * 4 * 4, 15));

  // Compressed: never below 4 x 4 on the device.
  std::vector<u8> block = Pattern(8, 3);
  K3D_texture dxt = Stored(K3D_kTexFormatDXT1, 4, 2, 1, block.data());
  d.TexCreateDevice(&dxt);
  ASSERT_NE(dxt.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(dxt.mpo_DeviceTexture->ux_GetWidth(), 4u);
  EXPECT_EQ(dxt.mpo_DeviceTexture->ux_GetMipCount(), 1u);
  EXPECT_EQ(Level(dxt.mpo_DeviceTexture, 0, 0, 1, 8), block);

  // Never-released textures and textures of no kind get nothing.
  K3D_texture kept = loaded;
  kept.mpo_DeviceTexture = nullptr;
  kept.mpo_SamplerState = nullptr;
  kept.mu32_Flags |= K3D_kTexFlag_NeverReleased;
  d.TexCreateDevice(&kept);
  d.TexReload(&kept, nullptr);
  EXPECT_EQ(kept.mpo_DeviceTexture, nullptr);
  K3D_texture none;
  none.mu16_Width = none.mu16_Height = 4;
  d.TexCreateDevice(&none);
  EXPECT_EQ(none.mpo_DeviceTexture, nullptr);

  for (K3D_texture* t : {&procedural, &empty, &loaded, &cube, &dxt}) {
    d.TexReleaseDevice(t);
    t->ReleaseSamplerState();
  }
}

// The loader the reload reads stored data through: counts its calls and
// hands out the level of a 4 x 4 texture.
u32 g_Loads = 0;
std::vector<u8> LoadFour(BIG*, const K3D_texture*) {
  ++g_Loads;
  std::vector<u8> out(4 * 4 * 4);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<u8>(0xA0 + i);
  return out;
}

TEST_F(TextureServices, ReloadReadsAbsentDataUploadsItAndFreesIt) {
  K3D_S& d = *mpo_Display;
  K3D_texture::mpfn_LoadTexData = LoadFour;
  g_Loads = 0;
  K3D_texture t;
  t.mu32_Flags = K3D_kTexFlag_DataLoaded;
  t.mu16_Width = t.mu16_Height = 4;
  // No key (either form): nothing made, nothing read.
  for (u32 key : {0xFFFFFFFFu, 0xFFFFu}) {
    t.mu32_Key = key;
    d.TexReload(&t, nullptr);
    EXPECT_EQ(t.mpo_DeviceTexture, nullptr);
  }
  EXPECT_EQ(g_Loads, 0u);
  t.mu32_Key = 0x1234;
  d.TexReload(&t, nullptr);
  ASSERT_NE(t.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(g_Loads, 1u);
  EXPECT_EQ(t.mpu8_Levels, nullptr) << "the data read for the reload is freed";
  EXPECT_EQ(Level(t.mpo_DeviceTexture, 0, 0, 4, 16), LoadFour(nullptr, nullptr));
  // Same size, levels and format: the device texture is filled again.
  GRD_BaseTexture* device = t.mpo_DeviceTexture;
  d.TexReload(&t, nullptr);
  EXPECT_EQ(t.mpo_DeviceTexture, device);
  // A size that no longer matches: made again.
  t.mu16_Width = t.mu16_Height = 2;
  d.TexReload(&t, nullptr);
  ASSERT_NE(t.mpo_DeviceTexture, nullptr);
  EXPECT_EQ(t.mpo_DeviceTexture->ux_GetWidth(), 2u);
  K3D_texture::mpfn_LoadTexData = nullptr;
  d.TexReleaseDevice(&t);
  t.ReleaseSamplerState();
}

TEST_F(TextureServices, BindingsFallBackToTheDefaultTextureAndCarryTheMipBias) {
  K3D_S& d = *mpo_Display;
  const GRD_tt_StateShadow& shadow = GRD_gpo_Driver->t_GetShadow();
  GRD_BaseTexture* white = d.po_GetDefaultTexture()->mpo_DeviceTexture;
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(Level(white, 0, 0, 8, 32), std::vector<u8>(8 * 32, 0xFF)) << "the default texture is opaque white";
  K3D_texture t;
  t.mu32_Flags = K3D_kTexFlag_OwnMipBias;
  t.mi16_MipBias = 4096;  // 0.5
  d.SetTextureWithLodBias(2, &t);
  EXPECT_EQ(shadow.apo_PixelTextures[2], white);
  ASSERT_NE(shadow.at_PixelSamplers[2].po_State, nullptr);
  EXPECT_EQ(shadow.at_PixelSamplers[2].po_State, t.mpo_SamplerState);
  EXPECT_EQ(t.mpo_SamplerState->t_Desc.f32_MipLodBias, 0.5f);
  // Without its own bias the global one.
  const f32 global = K3D_texture::mf32_GlobalMipmapBias;
  K3D_texture::mf32_GlobalMipmapBias = -1.0f;
  t.mu32_Flags = 0;
  d.SetTextureWithLodBias(2, &t);
  EXPECT_EQ(shadow.at_PixelSamplers[2].po_State->t_Desc.f32_MipLodBias, -1.0f);
  K3D_texture::mf32_GlobalMipmapBias = global;
  t.ReleaseSamplerState();

  K3D_texture target;
  target.mpo_DeviceTexture = GRD_po_CreateTexture(4, 4, 0, 1, GRD_kTexture_DeviceTexture);
  d.BindTexture(3, &target);
  EXPECT_EQ(shadow.apo_PixelTextures[3], target.mpo_DeviceTexture);
  d.BindTexture(3, nullptr);
  EXPECT_EQ(shadow.apo_PixelTextures[3], white);
  d.SetVertexTexture(1, &target, 4);
  EXPECT_EQ(shadow.apo_VertexTextures[1], target.mpo_DeviceTexture);
  EXPECT_EQ(shadow.at_VertexSamplers[1].po_State, d.po_GetSamplerPreset(4));
  d.SetVertexTexture(1, nullptr, 0);
  EXPECT_EQ(shadow.apo_VertexTextures[1], white);
  d.TexReleaseDevice(&target);
}

TEST_F(TextureServices, AnInstanceStreamSetsUpInstancingUntilAStreamSetWithoutOne) {
  K3D_S& d = *mpo_Display;
  GRD_Driver& driver = *GRD_gpo_Driver;
  K3D_VertexBufferManager_G1_G0PC& m = *d.mpo_VertexBuffers;
  K3D_VertexBuffer* geometry = m.CreateStatic(4 * 20, 0);
  K3D_VertexBuffer* instances = m.CreateStatic(5 * 16, 0);
  ASSERT_NE(geometry, nullptr);
  ASSERT_NE(instances, nullptr);
  instances->mu32_InstanceStep = 5;
  instances->mu32_Offset = 16;
  K3D_VertexFormat* format = d.mpo_VertexFormats->GetVertexFormat(0x3);
  K3D_VertexBuffer* streams[2] = {geometry, instances};
  d.mu32_MacroInstancing = 0x40;  // the shader macro's bit
  d.SetGeometricStreams(format, nullptr, streams, 2);
  const GRD_tt_Instancing& on = driver.t_GetInstancing();
  EXPECT_EQ(on.u32_InstanceCount, 5u);
  EXPECT_EQ(on.u32_GeometryStreams, 1u);
  EXPECT_EQ(on.u32_Offset, 16u);
  EXPECT_EQ(on.po_Buffer, instances->mpo_Buffer);
  EXPECT_EQ(d.u32_GetGlobalMacroMask() & 0x40, 0x40u);
  EXPECT_EQ(d.mb_Instancing, 1u);
  d.SetGeometricStreams(format, nullptr, streams, 1);
  EXPECT_EQ(driver.t_GetInstancing().u32_InstanceCount, 0u);
  EXPECT_EQ(d.u32_GetGlobalMacroMask() & 0x40, 0u);
  EXPECT_EQ(d.mb_Instancing, 0u);
  d.mpo_VertexFormats->ReleaseVertexFormat(format);
  m.DestroyVertexBuffer(geometry);
  m.DestroyVertexBuffer(instances);
}

TEST_F(TextureServices, ViewportTakesItsSizeBeforeItsPositionAndScissorItsRectangle) {
  K3D_S& d = *mpo_Display;
  d.SetViewport(40, 30, 3, 2, 0.25f, 0.75f);
  const GRD_tt_Viewport& v = GRD_gpo_Driver->t_GetLastViewport();
  EXPECT_EQ(v.u16_X, 3u);
  EXPECT_EQ(v.u16_Y, 2u);
  EXPECT_EQ(v.u16_Width, 40u);
  EXPECT_EQ(v.u16_Height, 30u);
  EXPECT_EQ(v.f32_MinZ, 0.25f);
  EXPECT_EQ(v.f32_MaxZ, 0.75f);
  d.SetScissor(1, 4, 5, 6, 7);
  const GRD_tt_Rect& r = GRD_gpo_Driver->t_GetShadow().t_Scissor;
  EXPECT_EQ(r.u16_X, 4u);
  EXPECT_EQ(r.u16_Y, 5u);
  EXPECT_EQ(r.u16_W, 6u);
  EXPECT_EQ(r.u16_H, 7u);
}

TEST_F(TextureServices, HardwareLightConstantsFollowTheModeWordAndTheAmbientBits) {
  K3D_S& d = *mpo_Display;
  const u32 words[3] = {std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.5f), std::bit_cast<u32>(3.5f)};
  std::memcpy(d.mau32_InstanceLightWords, words, sizeof words);
  struct Case {
    u32 mode;
    f32 expected[4];
  };
  for (const Case& c : {Case{0, {0, 0, 0, -1}}, Case{1, {0, 0, 0, 0}}, Case{4, {0, 0, 0, 1}}, Case{3, {1.5f, 2.5f, 3.5f, 2}},
                        Case{5, {1.5f, 2.5f, 3.5f, 3}}, Case{2, {1.5f, 0, 3.5f, 1}}, Case{7, {1.5f, 0, 3.5f, 1}}}) {
    d.mu32_LightingMode = c.mode;
    d.SetHardwareLightConstants();
    const f32* v = GRD_gpo_Driver->pf32_GetVertexConstant(86);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.expected[i]) << "mode " << c.mode << " component " << i;
  }
  // Ambient: none without draw-mask bit 0x80; 0x100 picks the second colour.
  d.SetDefaultColorAmbiant(0xFF0000FFu);   // red
  d.SetDefaultColorAmbiant2(0xFFFF0000u);  // blue
  const f32 none[4] = {0, 0, 0, 0}, first[4] = {1, 0, 0, 0}, second[4] = {0, 0, 1, 0};
  for (auto [mask, expected] : {std::pair{0x0u, none}, {0x80u, first}, {0x180u, second}, {0x100u, none}}) {
    d.SetDrawCurrentMask(mask);
    d.SetHardwareLightConstants();
    const f32* v = GRD_gpo_Driver->pf32_GetVertexConstant(87);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(v[i], expected[i]) << "mask " << mask << " component " << i;
  }
}

TEST_F(TextureServices, ForceZonesAndTheirCounts) {
  K3D_S& d = *mpo_Display;
  const MTH_tt_Vector3 direction{0.0f, 3.0f, 4.0f};
  d.GZone_DirNormalize(2, 5, &direction);
  const MTH_tt_Vector3& unit = d.GZone_pt_GetGZone(2, 5)->st_Direction;
  EXPECT_FLOAT_EQ(unit.y, 0.6f);
  EXPECT_FLOAT_EQ(unit.z, 0.8f);
  const MTH_tt_Vector3 zero{};
  d.GZone_DirNormalize(2, 5, &zero);
  EXPECT_EQ(d.GZone_pt_GetGZone(2, 5)->st_Direction.z, 0.0f);
  MTH_tt_TrMatrix moved{};
  MTH_TrMatrixSetIdentity(&moved);
  moved.t_Translation = {10.0f, 0.0f, 0.0f};
  const MTH_tt_Vector3 corner{1.0f, 2.0f, 3.0f};
  d.GZone_SetVec3(2, 5, &corner, &moved);
  EXPECT_EQ(d.GZone_pt_GetGZone(2, 5)->ast_Points[2].x, 11.0f);
  const K3D_tt_GZoneForce_ force{1, 1, 2.5f};
  d.GZone_SetForce(2, 5, &force);
  EXPECT_EQ(d.GZone_pt_GetGZone(2, 5)->st_Force.f32_Strength, 2.5f);
  d.GZone_SetForce(2, 5, nullptr);
  EXPECT_EQ(d.GZone_pt_GetGZone(2, 5)->st_Force.u32_Kind, 0u);

  // Counts: 0 past the groups; cleared by a frame whose time advances.
  d.SetNumGZone(31, 2);
  d.IncNumGZone(31);
  EXPECT_EQ(d.u32_GetNumGZone(31), 3u);
  EXPECT_EQ(d.u32_GetNumGZone(32), 0u);
  const f32 dt = TIM_gf_DT;
  TIM_gf_DT = 0.0f;
  d.BeforeEngine();
  EXPECT_EQ(d.u32_GetNumGZone(31), 3u);
  TIM_gf_DT = 0.02f;
  d.BeforeEngine();
  EXPECT_EQ(d.u32_GetNumGZone(31), 0u);
  TIM_gf_DT = dt;
}

TEST_F(TextureServices, ViewpointDepthIsAPooledTargetById) {
  K3D_S& d = *mpo_Display;
  K3D_texture colour;
  colour.mu16_Width = 32;
  colour.mu16_Height = 16;
  K3D_texture* depth = d.po_ViewpointDepth(&colour);
  ASSERT_NE(depth, nullptr);
  EXPECT_STREQ(d.mpo_RenderTargets->pz_GetHolderId(depth), K3D_kRT_ViewpointZ);
  EXPECT_EQ(depth->mu8_Format, 8u);
  EXPECT_EQ(depth->mu16_Width, 32u);
  EXPECT_EQ(depth->mu32_Flags & K3D_kRTFlag_Match, 0x800u);
  const u32 total = d.mpo_RenderTargets->u32_GetTotal();
  // The next context's request gives the held one back first: the same
  // target serves again, no new one is made.
  EXPECT_EQ(d.po_ViewpointDepth(&colour), depth);
  EXPECT_EQ(d.mpo_RenderTargets->u32_GetTotal(), total);
}

// ---- On the Soft device

class TextureCopiesOnSoft : public k3dtest::DisplayFixture {};

TEST_F(TextureCopiesOnSoft, RectQuadMainCopyAndVertexBufferCopyKeepTheTexels) {
  K3D_S& d = Create(SoftConfig());
  constexpr u32 kSize = 16;
  K3D_texture source;
  const std::vector<u8> bytes = k3dtest::MakePatternTexture(&source);
  ASSERT_FALSE(bytes.empty());
  K3D_texture* target = nullptr;
  target = d.mpo_RenderTargets->po_GetRenderTarget("rect", 0, kSize, kSize, 0, 0x10800, &target);
  ASSERT_NE(target, nullptr);
  d.Render_BeginScene();

  // The rectangle quad over the top-left quarter samples the same quarter
  // of the source; the rest keeps the clear colour.
  K3D_RenderContext* context = d.RenderContext_pt_Alloc();
  context->SetColorBuffer(0, target, 0, 0);
  d.RenderContext_Set();
  d.Clear(K3D_kClearColor, 0x00000000u);
  d.b_SetUtilsTechnique("tech_Copy");
  d.SetTexture(0, &source, 0);
  d.ResetQuadStates(0, 0, 0);
  const MTH_tt_Vector4 quarter{0.0f, 0.0f, 0.5f, 0.5f};
  d.DrawRectQuad(&quarter);
  GRD_gpo_Driver->SetTexture(0, nullptr);
  d.RenderContext_UnsetAndPop();

  // The vertex buffer takes the rows of the target (a static buffer at
  // most its size: one byte short of the whole).
  K3D_VertexBufferManager_G1_G0PC& m = *d.mpo_VertexBuffers;
  K3D_VertexBuffer* vb = m.CreateStatic(kSize * kSize * 4 - 1, 0);
  ASSERT_NE(vb, nullptr);
  d.CopyTextureDataToVB(target, vb);
  void* out = nullptr;
  ASSERT_NE(m.LockStatic(vb, &out, 0), 0u);
  std::vector<u8> rect(static_cast<const u8*>(out), static_cast<const u8*>(out) + vb->mu32_Size);
  m.UnlockStatic(vb);
  m.DestroyVertexBuffer(vb);
  u32 wrong = 0;
  for (u32 y = 0; y < kSize; ++y)
    for (u32 x = 0; x < kSize; ++x)
      for (u32 c = 0; c < 4; ++c) {
        const size_t i = (y * kSize + x) * 4 + c;
        if (i >= rect.size()) continue;
        const u8 expected = (x < kSize / 2 && y < kSize / 2) ? bytes[i] : 0;
        wrong += rect[i] != expected;
      }
  EXPECT_EQ(wrong, 0u) << "bytes differing from the quarter of the source";

  // The main target copied into a texture, the depth-stencil state held
  // before restored.
  d.mpo_MainTarget = nullptr;
  K3D_texture* main = nullptr;
  main = d.mpo_RenderTargets->po_GetRenderTarget(K3D_kRT_Main, 0, kSize, kSize, 0, 0x10800, &main);
  d.CopyTexture(&source, main);
  d.mpo_MainTarget = main;
  K3D_texture* copy = nullptr;
  copy = d.mpo_RenderTargets->po_GetRenderTarget("copy", 0, kSize, kSize, 0, 0x10800, &copy);
  d.SetDepthStencilPreset(4, 0);
  GRD_DepthStencilState* held = GRD_gpo_Driver->t_GetShadow().po_DepthStencil;
  d.CopyMainToTexture(copy);
  EXPECT_EQ(GRD_gpo_Driver->t_GetShadow().po_DepthStencil, held);
  d.Render_EndScene();
  vb = m.CreateStatic(kSize * kSize * 4, 0);
  d.CopyTextureDataToVB(copy, vb);
  ASSERT_NE(m.LockStatic(vb, &out, 0), 0u);
  EXPECT_EQ(std::memcmp(out, bytes.data(), bytes.size()), 0) << "the copy of the main target differs from its source";
  m.UnlockStatic(vb);
  m.DestroyVertexBuffer(vb);
  d.mpo_MainTarget = nullptr;
  d.mpo_RenderTargets->DestroyRenderTarget(&main);

  GRD_gpo_Driver->ForgetTexture(source.mpo_DeviceTexture);
  source.mpo_DeviceTexture->Release();
  source.mpo_DeviceTexture = nullptr;
}

}  // namespace
