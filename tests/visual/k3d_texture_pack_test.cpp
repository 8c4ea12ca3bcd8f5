// Images packed into texture entries (what ztex writes) load and upload on
// the Null device: an A8R8G8B8 texture with its box-filtered levels, a DXT1
// texture whose decoded blocks give back the image's colour, and an A8 cube
// stored 64 x 384 that loads as six 64 x 64 faces, with a photo texture and
// a font texture from the entry writers. Bad images are refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/images/gdk_pixels.h"
#include "base/loader/loa_loader.h"
#include "bigfile/bigfile_writer.h"
#include "common/temp_folder.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "records/texture_writer.h"
#include "texture_list_fixture.h"
#include "texture_readback.h"
#include "textures/texture_pack.h"
#include "visual/materials/k3d_texpro.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

class TexturePack : public k3dtest::TextureListFixture {
 protected:
  void AddEntry(u32 key, std::vector<uint8_t> bytes) { TextureListFixture::AddEntry(mo_Writer, key, std::move(bytes)); }
  void Add(u32 key, const ztex::Image& image, const ztex::PackOptions& options) {
    ztex::Packed packed;
    std::string error;
    ASSERT_TRUE(ztex::Pack(image, options, key + 1, &packed, &error)) << error;
    AddEntry(key, std::move(packed.texture));
    AddEntry(key + 1, std::move(packed.data));
  }
  // Writes the bigfile, loads the textures at the keys and uploads them.
  std::vector<K3D_texture*> Load(const std::vector<u32>& keys) {
    Open(mo_Writer);
    std::vector<K3D_texture*> textures(keys.size(), nullptr);
    for (size_t i = 0; i < keys.size(); ++i) LOA_MakeFileRef(keys[i], &textures[i], &K3D_texture::p_Callback_LoadTexture, 0, 0);
    LOA_Resolve(mpo_Big, 0);
    for (K3D_texture* t : textures) {
      EXPECT_NE(t, nullptr);
      mo_List.AddTex(t);
    }
    mo_List.u32_Load(mpo_Big, 0, 0);
    return textures;
  }
  static std::vector<u8> Read(K3D_texture& t, u32 level, u32 face, u32 rows, u32 rowBytes) {
    return k3dtest::ReadLevel(t, level, face, rows, rowBytes);
  }

  bfw::Writer mo_Writer;
};

ztex::Image Gradient(u32 w, u32 h) {
  ztex::Image image{w, h, std::vector<u8>(static_cast<size_t>(w) * h * 4)};
  for (u32 y = 0; y < h; ++y)
    for (u32 x = 0; x < w; ++x) {
      u8* p = &image.rgba[(y * w + x) * 4];
      p[0] = static_cast<u8>(x * 30);
      p[1] = static_cast<u8>(y * 30);
      p[2] = static_cast<u8>(x * y);
      p[3] = static_cast<u8>(255 - x);
    }
  return image;
}

TEST_F(TexturePack, PackedImagesLoadAndUpload) {
  const ztex::Image gradient = Gradient(8, 8);
  ztex::PackOptions argb;
  argb.levels = 2;
  Add(0x100, gradient, argb);
  ztex::Image red{8, 8, {}};
  for (u32 i = 0; i < 64; ++i) red.rgba.insert(red.rgba.end(), {250, 10, 10, 255});
  ztex::PackOptions dxt1;
  dxt1.format = 9;
  Add(0x200, red, dxt1);
  ztex::Image cube{64, 384, std::vector<u8>(64 * 384 * 4)};
  for (u32 f = 0; f < 6; ++f)
    for (u32 i = 0; i < 64 * 64; ++i) cube.rgba[(f * 64 * 64 + i) * 4 + 3] = static_cast<u8>(f * 40 + i % 7);
  ztex::PackOptions a8;
  a8.format = 17;
  a8.cube = true;
  Add(0x300, cube, a8);
  // A photo texture and a font texture from the entry writers.
  rec::TextureRecord photo;
  photo.flags = 0x8 | 0x02000000;
  photo.width = photo.height = 16;
  photo.proceduralKind = 5;
  photo.proceduralParams = rec::WritePhotoParams();
  AddEntry(0x400, rec::WriteTexture(photo));
  rec::TextureRecord font;
  font.width = font.height = 4;
  font.fontKey = 0x501;
  font.dataKey = 0x502;
  AddEntry(0x500, rec::WriteTexture(font));
  rec::FontRecord glyphs;
  glyphs.glyphCount = 2;
  glyphs.charMap = {{u'A', 1}};
  glyphs.glyphs = {{1, {0, 0.5f, 0, 0.5f, 1, 1, 1, 1}}};
  AddEntry(0x501, rec::WriteFont(glyphs));
  rec::TexDataRecord fontData;
  fontData.levelCount = 3;
  for (const uint16_t side : {4, 2, 1}) fontData.levels.push_back({side, side, std::vector<uint8_t>(side * side * 4u, 7)});
  AddEntry(0x502, rec::WriteTexData(fontData));
  const std::vector<K3D_texture*> t = Load({0x100, 0x200, 0x300, 0x400, 0x500});
  for (K3D_texture* texture : t) ASSERT_NE(texture->mpo_DeviceTexture, nullptr);
  ASSERT_NE(t[3]->mp_Procedural, nullptr);
  EXPECT_STREQ(t[3]->mp_Procedural->pz_GetName(), "Photo Displayer");
  EXPECT_EQ(t[3]->mpo_DeviceTexture->ux_GetWidth(), 16u);
  ASSERT_NE(t[4]->mpst_Font, nullptr);
  EXPECT_EQ(t[4]->b_IsCharInFont(u'A'), 1u);
  EXPECT_EQ(t[4]->b_IsCharInFont(u'B'), 0u);

  // A8R8G8B8: level 0 is the image as blue, green, red, alpha; level 1 the
  // rounded mean of each 2 x 2 block.
  EXPECT_EQ(t[0]->u8_GetNumMipMapLevel(), 2);
  std::vector<u8> level0(8 * 8 * 4);
  for (u32 i = 0; i < 64; ++i) {
    const u8* p = &gradient.rgba[i * 4];
    const u8 bgra[4] = {p[2], p[1], p[0], p[3]};
    std::memcpy(&level0[i * 4], bgra, 4);
  }
  EXPECT_EQ(Read(*t[0], 0, 0, 8, 32), level0);
  const std::vector<u8> level1 = Read(*t[0], 1, 0, 4, 16);
  // Texel (1, 2) of level 1 averages texels x 2..3, y 4..5 of level 0.
  for (u32 c = 0; c < 4; ++c) {
    u32 sum = 0;
    for (const u32 x : {2u, 3u})
      for (const u32 y : {4u, 5u}) sum += level0[(y * 8 + x) * 4 + c];
    EXPECT_EQ(level1[(2 * 4 + 1) * 4 + c], (sum + 2) / 4) << c;
  }

  // DXT1: four blocks of 8 bytes, which decode (red, green, blue, alpha)
  // to the image's colour.
  EXPECT_EQ(t[1]->u8_GetNumMipMapLevel(), 4);
  const std::vector<u8> blocks = Read(*t[1], 0, 0, 2, 16);
  std::vector<u8> decoded(8 * 8 * 4);
  GDK_DecompressDXT(blocks.data(), 0, 8, 8, decoded.data());
  for (u32 i = 0; i < 64; ++i) {
    EXPECT_NEAR(decoded[i * 4], 250, 8) << i;
    EXPECT_NEAR(decoded[i * 4 + 1], 10, 8) << i;
    EXPECT_NEAR(decoded[i * 4 + 2], 10, 8) << i;
  }

  // The cube: 64 x 64, six faces, each face's alpha as packed.
  EXPECT_EQ(t[2]->mu16_Width, 64);
  EXPECT_EQ(t[2]->mu16_Height, 64);
  EXPECT_EQ(t[2]->u32_GetMemNeeded(0, 0), 6u * (4096 + 1024 + 256 + 64 + 16 + 4 + 1));
  for (const u32 face : {0u, 3u, 5u}) {
    const std::vector<u8> texels = Read(*t[2], 0, face, 64, 64);
    for (const u32 i : {0u, 1u, 100u, 4095u}) EXPECT_EQ(texels[i], static_cast<u8>(face * 40 + i % 7)) << face << " " << i;
  }
}

TEST_F(TexturePack, BadImagesAreRefused) {
  ztex::Image image;
  std::string error;
  EXPECT_FALSE(ztex::ReadImageBytes({0x89, 'P', 'N', 'G', 0, 0}, &image, &error));
  EXPECT_FALSE(error.empty());
  std::vector<u8> tga(18, 0);
  tga[2] = 1;  // colour-mapped
  tga[16] = 8;
  EXPECT_FALSE(ztex::ReadImageBytes(tga, &image, &error));
  EXPECT_NE(error.find("TGA"), std::string::npos);
  EXPECT_FALSE(ztex::ReadImageBytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}, &image, &error));
  ztex::Packed packed;
  ztex::PackOptions cube;
  cube.cube = true;
  EXPECT_FALSE(ztex::Pack(Gradient(8, 8), cube, 1, &packed, &error));
  ztex::PackOptions unknown;
  unknown.format = 3;
  EXPECT_FALSE(ztex::Pack(Gradient(8, 8), unknown, 1, &packed, &error));
}

// A 32-bit TGA (bottom row first) reads as RGBA, top row first.
TEST_F(TexturePack, TgaRowsAndChannels) {
  std::vector<u8> tga(18, 0);
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 32;
  // Bottom row: (b, g, r, a) 1..8; top row 11..18.
  for (const u8 base : {1, 11})
    for (u8 i = 0; i < 8; ++i) tga.push_back(static_cast<u8>(base + i));
  ztex::Image image;
  std::string error;
  ASSERT_TRUE(ztex::ReadImageBytes(tga, &image, &error)) << error;
  EXPECT_EQ(image.width, 2u);
  EXPECT_EQ(image.rgba, (std::vector<u8>{13, 12, 11, 14, 17, 16, 15, 18, 3, 2, 1, 4, 7, 6, 5, 8}));
}

}  // namespace
