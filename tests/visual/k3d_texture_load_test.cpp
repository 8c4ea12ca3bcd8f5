// Stored textures, texture data and fonts, written field by field from the
// stored layout: the version table of the texture entry, the level layout
// of texture data with skipped levels, the two font forms, the memory sizes
// the budget counts, and every cut of an entry refused with its key named.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/loader/loa_loader.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texpro_perlin.h"
#include "visual/materials/k3d_texture.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

constexpr u32 kKey = 0x0000ABCD;

class TextureLoad : public k3dtest::ReportCapture {
 protected:
  // Loads the bytes into a fresh texture; null when refused. The whole
  // entry must be read.
  std::unique_ptr<K3D_texture> Load(const std::vector<uint8_t>& bytes) {
    auto t = std::make_unique<K3D_texture>();
    const u8* end = t->pu32_LoadFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), kKey);
    if (end == nullptr) return nullptr;
    EXPECT_EQ(end, bytes.data() + bytes.size());
    return t;
  }
  bool Reported(const char* text) const {
    for (const std::string& r : gReports)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

// A version-13 plain texture: 256 x 64 DXT1, class 3, clamp U, mirror V,
// 3 levels at most, its own mip bias -4, data key 0x1234.
rec::Writer V13Plain(u32 flags = 0x1 | 0x8000 | 0x02000000, u16 height = 64, f32 bias = -4.0f) {
  rec::Writer w;
  w.U32(0xC0DEC0DE).U32(13).U32(flags);
  w.U16(256).U16(height).U8(9).U8(3).U8(0);  // size, format, class, reserved
  w.U8(0).U8(2);                             // address U, V
  w.U32(0);                                  // font key
  w.U32(0xFF00FF00);                         // mip fade colour
  w.U16(3).U8(1).F32(bias);                  // maximum levels, fade flag, bias
  w.F32(0).F32(0).F32(0).F32(0);             // four floats, ignored
  w.U32(0).U16(0).U16(0).U8(0);              // plain section, ignored
  w.U32(0x1234);                             // data key
  return w;
}

TEST_F(TextureLoad, VersionThirteenReadsEveryField) {
  auto t = Load(V13Plain().take());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mu32_Flags, 0x1u | 0x8000u | 0x02000000u);
  EXPECT_EQ(t->mu16_Width, 256);
  EXPECT_EQ(t->mu16_Height, 64);
  EXPECT_EQ(t->mu8_Format, 9);
  EXPECT_EQ(t->mu8_BudgetClass, 3);
  EXPECT_EQ(t->mu8_AddressU, 0);
  EXPECT_EQ(t->mu8_AddressV, 2);
  EXPECT_EQ(t->mu32_MipFadeColor, 0xFF00FF00u);
  EXPECT_EQ(t->mu16_MaxMipLevels, 3);
  EXPECT_EQ(t->mu8_MipFade, 1);
  EXPECT_EQ(t->mi16_MipBias, -32768);
  EXPECT_FLOAT_EQ(t->f32_GetMipBias(), -4.0f);
  EXPECT_EQ(t->u8_GetNumMipMapLevel(), 3);
  EXPECT_EQ(t->mu32_DataKey, 0x1234u);
  EXPECT_EQ(t->mu32_Key, kKey);
}

// Version 0 has no header: flags normalised (clamp and anisotropy gone,
// filtering and the default bit on), the descriptor after the kind, its
// option word shifted into bits 8-15, and no data key.
TEST_F(TextureLoad, HeaderlessDataIsVersionZero) {
  rec::Writer w;
  w.U32(0x1 | 0x00400000 | 0x04000000 | 0xFF00);
  w.U16(64).U16(32).U8(7).U8(1).U16(0x08).U32(0);  // descriptor: format byte ignored, no-mipmap option
  w.U32(0).U32(0);                                 // two ignored words
  auto t = Load(w.take());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mu32_Flags, 0x1u | 0x800u | 0x02000000u | 0x10000000u);
  EXPECT_EQ(t->mu8_Format, 0);
  EXPECT_EQ(t->mu8_AddressU, 1);  // the clamp bit was dropped with old data
  EXPECT_EQ(t->u8_GetNumMipMapLevel(), 1);
  EXPECT_EQ(t->mu32_DataKey, 0u);
}

// Versions 8 and 9 differ by the two bytes after the address modes;
// version 11 stores a bias but clears the own-bias flag (before 12).
TEST_F(TextureLoad, DescriptorBytesFollowTheVersion) {
  for (const u32 v : {8u, 9u, 11u}) {
    SCOPED_TRACE(v);
    rec::Writer w;
    w.U32(0xC0DEC0DE).U32(v).U32(0x1 | 0x8000);
    w.U16(16).U16(16).U8(0).U8(2).U8(0);
    if (v < 9) w.U8(0);
    w.U8(3).U8(3);
    if (v == 8) w.U8(0xEE).U8(0xEE);
    w.U32(0).U32(0);
    if (v >= 9) w.U16(0);
    if (v >= 10) w.U8(0);
    if (v >= 11) w.F32(3.99f);
    w.F32(0).F32(0).F32(0).F32(0).U32(0).U16(0).U16(0).U8(0).U32(0x77);
    auto t = Load(w.take());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mu8_AddressU, 3);
    EXPECT_EQ(t->mu32_DataKey, 0x77u);
    EXPECT_EQ(t->mu32_Flags & 0x8000u, 0u);
    EXPECT_EQ(t->mi16_MipBias, v >= 11 ? 32686 : 0);
    EXPECT_FLOAT_EQ(t->f32_GetMipBias(), K3D_texture::mf32_GlobalMipmapBias);
  }
}

// Version 4: the descriptor inside the plain section with its old word
// list, the mip fade colour, then the obsolete sub-section (flag 0x2) in its
// skip form. Version 5: the descriptor first and the data key in the plain
// section.
TEST_F(TextureLoad, OldVersionsPlaceTheirSections) {
  rec::Writer v4;
  v4.U32(0xC0DEC0DE).U32(4).U32(0x1 | 0x2 | 0x00800000);
  v4.U16(32).U16(16).U8(9).U8(4).U16(0).U32(0).U32(2).U32(7).U32(7);  // descriptor, 2 old words
  v4.U32(0).U32(0).U32(0xAABBCCDD);                                 // two ignored words, mip fade colour
  v4.U16(1).U16(1).U8(0).U8(0).U16(0).U32(0).U32(1).U32(9);         // skip form, 1 old word
  v4.U32(0).U32(0).U32(0);
  auto t4 = Load(v4.take());
  ASSERT_NE(t4, nullptr);
  EXPECT_EQ(t4->mu16_Width, 32);
  EXPECT_EQ(t4->mu8_Format, 0);  // the format byte of old data is ignored
  EXPECT_EQ(t4->mu8_BudgetClass, 4);
  EXPECT_EQ(t4->mu8_AddressV, 0);  // clamp V kept from version 3 on
  EXPECT_EQ(t4->mu32_MipFadeColor, 0xAABBCCDDu);
  EXPECT_EQ(t4->mu32_DataKey, 0u);

  rec::Writer v5;
  v5.U32(0xC0DEC0DE).U32(5).U32(0x1);
  v5.U16(8).U16(8).U8(0).U8(1).U16(0).U32(0).U32(0x11223344);  // descriptor, mip fade colour
  v5.U32(0).U32(0x5005);                                       // ignored word, data key
  auto t5 = Load(v5.take());
  ASSERT_NE(t5, nullptr);
  EXPECT_EQ(t5->mu32_MipFadeColor, 0x11223344u);
  EXPECT_EQ(t5->mu32_DataKey, 0x5005u);
  EXPECT_EQ(t5->u8_GetNumMipMapLevel(), 4);
}

TEST_F(TextureLoad, MipBiasIsClampedBeforeTheCast) {
  EXPECT_EQ(K3D_texture::i16_ConvertMipBias(-4.0f), -32768);
  EXPECT_EQ(K3D_texture::i16_ConvertMipBias(3.99f), 32686);
  EXPECT_EQ(K3D_texture::i16_ConvertMipBias(100.0f), 32686);
  EXPECT_EQ(K3D_texture::i16_ConvertMipBias(-1e9f), -32768);
  EXPECT_EQ(K3D_texture::i16_ConvertMipBias(std::numeric_limits<f32>::quiet_NaN()), 0);
}

TEST_F(TextureLoad, CubeStoredSixHighLoadsSquare) {
  auto t = Load(V13Plain(0x1 | 0x200000, 6 * 256).take());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->mu16_Height, 256);
  // 3 levels of 256, 128 and 64 squares of DXT1, six faces.
  EXPECT_EQ(t->u32_GetMemNeeded(0, 0), 6u * (32768 + 8192 + 2048));
}

// Procedural: each kind's prototype makes the generator, which reads its
// own block (Perlin 48 bytes, viewpoint one word or two after a 0, photo one
// word); an unknown kind becomes a viewpoint texture (never released by the
// list) and reads none. The data key after the block must read right.
TEST_F(TextureLoad, ProceduralKindsAndTheirBlocks) {
  struct Case {
    u32 kind;
    u32 words;  // parameter words written
    u32 firstWord;
    u32 loadedKind;
    const char* name;
    u32 neverReleased;
  };
  const Case cases[] = {
      {3, 12, 0, 3, "Perlin Noise", 0},  {2, 2, 0, 2, "ViewPoint", 0x80000}, {2, 1, 7, 2, "ViewPoint", 0x80000},
      {5, 1, 0, 5, "Photo Displayer", 0}, {9, 0, 0, 2, "ViewPoint", 0x80000}, {4, 0, 0, 2, "ViewPoint", 0x80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.words);
    rec::Writer w;
    w.U32(0xC0DEC0DE).U32(13).U32(0x8);
    w.U16(32).U16(32).U8(0).U8(2).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U8(0).F32(0);
    w.F32(0).F32(0).F32(0).F32(0);
    w.U32(c.kind);
    for (u32 i = 0; i < c.words; ++i) w.U32(i == 0 ? c.firstWord : 0);
    w.U32(0x5151);  // data key
    auto t = Load(w.take());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mu32_ProKind, c.loadedKind);
    EXPECT_EQ(t->mu32_Flags & 0x80000u, c.neverReleased);
    EXPECT_EQ(t->mu16_Width, 32);
    EXPECT_EQ(t->mu32_DataKey, 0x5151u);
    ASSERT_NE(t->mp_Procedural, nullptr);
    EXPECT_STREQ(t->mp_Procedural->pz_GetName(), c.name);
    EXPECT_EQ(t->mp_Procedural->po_GetTexture(), t.get());
    t->DropProcedural();
  }
  // A block cut short is refused.
  rec::Writer cut;
  cut.U32(0xC0DEC0DE).U32(13).U32(0x8);
  cut.U16(32).U16(32).U8(0).U8(2).U8(0).U8(1).U8(1).U32(0).U32(0).U16(0).U8(0).F32(0);
  cut.F32(0).F32(0).F32(0).F32(0).U32(3).U32(0).U32(8);
  EXPECT_EQ(Load(cut.take()), nullptr);
}

// Every cut of a valid entry is refused with the entry's key and the field.
TEST_F(TextureLoad, EveryCutIsRefusedNamingTheKey) {
  const std::vector<uint8_t> full = V13Plain().take();
  for (size_t n = 0; n < full.size(); ++n) {
    gReports.clear();
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    K3D_texture t;
    EXPECT_EQ(t.pu32_LoadFromBuffer(cut.data(), static_cast<u32>(n), kKey), nullptr) << n;
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"texture entry 0000ABCD"})) << n;
    EXPECT_TRUE(gReports[0].find("is cut short") != std::string::npos ||
                gReports[0].find("runs past the end") != std::string::npos)
        << gReports[0];
  }
}

TEST_F(TextureLoad, BadEntriesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  rec::Writer v14;
  v14.U32(0xC0DEC0DE).U32(14).U32(0x1);
  std::vector<uint8_t> badFormat = V13Plain().take();
  badFormat[16] = 28;
  std::vector<uint8_t> zeroWidth = V13Plain().take();
  zeroWidth[12] = zeroWidth[13] = 0;
  const Case cases[] = {
      {"newer version", v14.take(), "version is above 13"},
      {"format past 27", badFormat, "format is not an engine format"},
      {"plain without texels", zeroWidth, "size is zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gReports.clear();
    EXPECT_EQ(Load(c.bytes), nullptr);
    EXPECT_TRUE(Reported(c.report)) << (gReports.empty() ? "" : gReports[0]);
    EXPECT_TRUE(Reported("0000ABCD"));
  }
}

// One kind at a time: plain wins over procedural over render target; a
// procedural texture made anew draws 128 x 128; the plain kind drops the
// generator. Linking needs the flag 0x80000 and copies the cube flag.
TEST(TextureKinds, SetTypeAndLinks) {
  K3D_texture t;
  t.mu16_Width = 16;
  t.SetType(K3D_kTexFlag_Procedural | K3D_kTexFlag_Empty, 3);
  EXPECT_EQ(t.mu32_Flags, K3D_kTexFlag_Procedural);
  EXPECT_EQ(t.mu32_ProKind, 3u);
  EXPECT_EQ(t.mu16_Width, 128);
  t.mp_Procedural = new K3D_texpro_perlin;
  t.mb_OwnsProcedural = 1;
  t.SetType(K3D_kTexFlag_DataLoaded | K3D_kTexFlag_Procedural, 0);
  EXPECT_EQ(t.mu32_Flags, K3D_kTexFlag_DataLoaded);
  EXPECT_EQ(t.mp_Procedural, nullptr);
  t.SetType(K3D_kTexFlag_Empty, 0);
  EXPECT_EQ(t.mu32_Flags, K3D_kTexFlag_Empty);

  K3D_texture cube;
  cube.mu32_Flags = K3D_kTexFlag_CubeOrTarget;
  t.LinkToRenderTarget(&cube);
  EXPECT_EQ(t.mu32_Flags & K3D_kTexFlag_Linked, 0u);  // not flagged 0x80000: nothing
  t.mu32_Flags |= K3D_kTexFlag_NeverReleased;
  t.LinkToRenderTarget(&cube);
  EXPECT_EQ(t.mu32_Flags & (K3D_kTexFlag_Linked | K3D_kTexFlag_CubeOrTarget), K3D_kTexFlag_Linked | K3D_kTexFlag_CubeOrTarget);
  t.LinkToRenderTarget(nullptr);
  EXPECT_EQ(t.mu32_Flags & (K3D_kTexFlag_Linked | K3D_kTexFlag_CubeOrTarget), 0u);
}

TEST(TextureSizes, MemoryAndLevels) {
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(4, 4, 9, 0), 8u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(4, 4, 9, 1), 32u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(4, 4, 11, 0), 16u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(2, 2, 0, 0), 16u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(2, 2, 0, 1), 64u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(2, 2, 17, 1), 32u);  // 8-bit rows are raised to 8
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(2, 2, 21, 0), 0u);
  EXPECT_EQ(K3D_texture::u32_GetMemNeeded(2, 2, 21, 1), 32u);
  EXPECT_EQ(K3D_texture::u8_ComputeMipLevels(0, 256, 64, 0), 7);
  EXPECT_EQ(K3D_texture::u8_ComputeMipLevels(0, 256, 64, 3), 3);
  EXPECT_EQ(K3D_texture::u8_ComputeMipLevels(K3D_kTexFlag_NoMipmap, 256, 64, 0), 1);
}

// ---- Texture data

// Version 1 data: A8R8G8B8, 3 levels (4 x 2, 2 x 1, 1 x 1), texel bytes
// counting up from `seed`.
rec::Writer TexData(u32 version = 1, u8 format = 0, u8 levels = 3, u8 flags = 0) {
  rec::Writer w;
  w.U32(version).U8(format).U8(levels).U8(flags).U8(0).U8(0);
  const u32 faces = (flags & 1) ? 6 : 1;
  u8 seed = 0;
  for (u32 f = 0; f < faces; ++f) {
    for (u32 l = 0; l < levels; ++l) {
      const u32 width = (4u >> l) ? 4u >> l : 1u;
      const u32 height = (2u >> l) ? 2u >> l : 1u;
      w.U16(static_cast<uint16_t>(width)).U16(static_cast<uint16_t>(height));
      for (u32 b = 0; b < width * height * 4; ++b) w.U8(seed++);
    }
  }
  return w;
}

TEST_F(TextureLoad, TexDataKeepsNullLevelsWhereSkipped) {
  const std::vector<uint8_t> bytes = TexData(1, 0, 3, 1).take();
  K3D_texture_tt_texdata data;
  ASSERT_EQ(K3D_texture::LoadTexDataFromBuffer(&data, bytes.data(), static_cast<u32>(bytes.size()), 2, kKey), 1u);
  ASSERT_EQ(data.levels.size(), 18u);
  for (u32 f = 0; f < 6; ++f) {
    EXPECT_TRUE(data.levels[f * 3 + 0].texels.empty());
    EXPECT_TRUE(data.levels[f * 3 + 1].texels.empty());
    ASSERT_EQ(data.levels[f * 3 + 2].texels.size(), 4u);
    EXPECT_EQ(data.levels[f * 3 + 2].texels[0], static_cast<u8>(f * 44 + 40));
  }
  // The callback reads data for a texture only: without one, nothing.
  LOA_tt_Ref ref{};
  ref.h_Key = kKey;
  EXPECT_EQ(K3D_texture::p_Callback_LoadTexData(&ref, nullptr), nullptr);
}

// The kept levels are laid out one after the other, face after face; data
// that disagrees with the texture is refused.
TEST_F(TextureLoad, TexDataFlattensAgainstTheTexture) {
  const std::vector<uint8_t> bytes = TexData().take();
  K3D_texture_tt_texdata data;
  ASSERT_EQ(K3D_texture::LoadTexDataFromBuffer(&data, bytes.data(), static_cast<u32>(bytes.size()), 1, kKey), 1u);
  K3D_texture t;
  t.mu16_Width = 4;
  t.mu16_Height = 2;
  t.mu8_MipCount = 2;
  t.mu8_FirstMip = 1;
  const std::vector<u8> flat = t.FlattenTexData(data);
  ASSERT_EQ(flat.size(), 8u);
  EXPECT_EQ(flat[0], 32);
  t.mu8_FirstMip = 0;  // level 0 was not read
  EXPECT_TRUE(t.FlattenTexData(data).empty());
  EXPECT_TRUE(Reported("level has no texels"));
  t.mu8_MipCount = 4;
  EXPECT_TRUE(t.FlattenTexData(data).empty());
  EXPECT_TRUE(Reported("fewer levels"));
  t.mu8_MipCount = 2;
  t.mu16_Width = 8;
  EXPECT_TRUE(t.FlattenTexData(data).empty());
  EXPECT_TRUE(Reported("level size differs"));
}

TEST_F(TextureLoad, BadTexDataIsRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  std::vector<uint8_t> shortLevel = TexData().take();
  shortLevel.pop_back();
  const Case cases[] = {
      {"version 2", TexData(2).take(), "version is above 1"},
      {"no levels", TexData(1, 0, 0).take(), "level count is not 1 to 16"},
      {"format without texels", TexData(1, 22).take(), "format has no texel size"},
      {"truncated level", shortLevel, "level texels runs past the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gReports.clear();
    K3D_texture_tt_texdata data;
    EXPECT_EQ(K3D_texture::LoadTexDataFromBuffer(&data, c.bytes.data(), static_cast<u32>(c.bytes.size()), 0, kKey), 0u);
    EXPECT_TRUE(Reported(c.report)) << (gReports.empty() ? "" : gReports[0]);
    EXPECT_TRUE(Reported("texture data entry 0000ABCD"));
  }
}

// ---- Fonts

TEST_F(TextureLoad, HeaderlessFontStartsWithAGlyphIndex) {
  rec::Writer w;
  w.U16(65).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.5f);  // 'A'
  w.U16(66).F32(0.0f).F32(0.01f).F32(0.3f).F32(0.5f);  // 'B': a span of exactly 0.01
  const std::vector<uint8_t> bytes = w.take();
  std::unique_ptr<K3D_texture_tt_FontDesc> font(
      K3D_texture::pst_LoadFontFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), kKey));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->u16_GlyphCount, 256);
  EXPECT_FLOAT_EQ(font->af32_Glyphs[65 * 8 + 3], 0.5f);
  K3D_texture t;
  t.mpst_Font = font.get();
  EXPECT_EQ(t.b_IsCharInFont(u'A'), 1u);
  EXPECT_EQ(t.b_IsCharInFont(u'B'), 0u);
  EXPECT_EQ(t.b_IsCharInFont(u'\u263A'), 0u);  // above 255 without a map
}

// Version 3: a character map, 34-byte records, a glyph past the count
// skipped.
TEST_F(TextureLoad, VersionThreeFontMapsCharacters) {
  rec::Writer w;
  w.U16(0xC0DE).U16(3).F32(2.0f).F32(0.5f).U16(2).U16(1).U16(0x263A).U16(1);
  w.U16(1);
  for (const f32 f : {0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f}) w.F32(f);
  w.U16(7);
  for (int i = 0; i < 8; ++i) w.F32(9.0f);
  const std::vector<uint8_t> bytes = w.take();
  std::unique_ptr<K3D_texture_tt_FontDesc> font(
      K3D_texture::pst_LoadFontFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), kKey));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->u16_GlyphCount, 2);
  EXPECT_FLOAT_EQ(font->f32_ScaleX, 2.0f);
  EXPECT_FLOAT_EQ(font->af32_Glyphs[1 * 8 + 7], 4.0f);
  K3D_texture t;
  t.mpst_Font = font.get();
  EXPECT_EQ(t.b_IsCharInFont(u'\u263A'), 1u);
  EXPECT_EQ(t.b_IsCharInFont(u'\x01'), 0u);  // not in the map
}

TEST_F(TextureLoad, BadFontsAreRefused) {
  rec::Writer v4;
  v4.U16(0xC0DE).U16(4).F32(1).F32(1);
  rec::Writer badPair;
  badPair.U16(0xC0DE).U16(2).F32(1).F32(1).U16(2).U16(1).U16(65).U16(2);
  rec::Writer shortPairs;
  shortPairs.U16(0xC0DE).U16(2).F32(1).F32(1).U16(2).U16(100).U16(65);
  rec::Writer shortGlyph;
  shortGlyph.U16(65).F32(0.1f).F32(0.2f);
  for (auto& [bytes, report] : std::vector<std::pair<std::vector<uint8_t>, const char*>>{
           {v4.take(), "version is above 3"},
           {badPair.take(), "is past the glyph count"},
           {shortPairs.take(), "character pairs run past"},
           {shortGlyph.take(), "glyph edges is cut short"}}) {
    SCOPED_TRACE(report);
    gReports.clear();
    EXPECT_EQ(K3D_texture::pst_LoadFontFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), kKey), nullptr);
    EXPECT_TRUE(Reported(report)) << (gReports.empty() ? "" : gReports[0]);
    EXPECT_TRUE(Reported("font entry 0000ABCD"));
  }
}

}  // namespace
