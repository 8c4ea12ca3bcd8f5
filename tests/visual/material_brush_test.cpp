// The brush kind on the recording device's lockable textures: strokes over
// small meshes (a two-element strip with a UV seam against a golden 32 x 32
// canvas and values this file computes itself, one blend per texel, a
// reach smaller than the hit triangle), the masked fill, backups, mip
// levels, the colour read-back, failing locks and indices out of range.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/loader/loa_loader.h"
#include "common/golden_image.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_material_brush.h"
#include "visual/k3d_material_brush_span.h"
#include "visual/k3d_material_paint.h"
#include "visual/materials/k3d_texture.h"

namespace {

using Fill = std::function<void(u32 x, u32 y, u8* texel)>;

// Canvas texel colour before a stroke: B 10, G 20, R 30, A 128.
constexpr u8 kInitial[4] = {10, 20, 30, 128};

class Brush : public k3dtest::DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    Create();
    ASSERT_EQ(LOA_b_Init(), 1u);
    mpo_Brush = std::make_unique<K3D_material_WiiBrush>();
  }
  void TearDown() override {
    if (mpo_Display != nullptr)
      for (K3D_texture* t : {&mo_Canvas, &mo_Stamp, &mo_Mask}) mpo_Display->TexReleaseDevice(t);
    mpo_Brush.reset();
    LOA_Destroy();  // frees the tables LOA_b_Init made (else they outlive the memory manager at exit)
    DisplayFixture::TearDown();
  }

  // A lockable device texture of that size, format and level count, level
  // 0 filled texel by texel (bytes per texel: 4, or 1 for A8).
  static void Make(K3D_texture& t, u32 w, u32 h, u32 format, u32 levels, const Fill& fill) {
    t.mpo_DeviceTexture = GRD_po_CreateTexture(w, h, format, levels, GRD_kTexture_DeviceTexture);
    ASSERT_NE(t.mpo_DeviceTexture, nullptr);
    t.mu16_Width = static_cast<u16>(w);
    t.mu16_Height = static_cast<u16>(h);
    t.mu8_Format = static_cast<u8>(format);
    const u32 bytes = format == K3D_kTexFormatA8 ? 1u : 4u;
    void* bits = nullptr;
    u32 pitch = 0;
    ASSERT_EQ(t.b_Lock(&bits, &pitch, 0, 1, 0), 1u);
    for (u32 y = 0; y < h; ++y)
      for (u32 x = 0; x < w; ++x) fill(x, y, static_cast<u8*>(bits) + y * pitch + x * bytes);
    t.Unlock();
  }
  // Level `level` of a texture, 4 bytes a texel, packed.
  static std::vector<u8> Read(K3D_texture& t, u32 level = 0) {
    void* bits = nullptr;
    u32 pitch = 0;
    std::vector<u8> out;
    if (t.b_Lock(&bits, &pitch, level, 0, 0) == 0) return out;
    const u32 w = std::max(1u, static_cast<u32>(t.mu16_Width) >> level);
    const u32 h = std::max(1u, static_cast<u32>(t.mu16_Height) >> level);
    out.resize(static_cast<size_t>(w) * h * 4);
    for (u32 y = 0; y < h; ++y) std::memcpy(&out[y * w * 4], static_cast<u8*>(bits) + y * pitch, w * 4);
    t.Unlock();
    return out;
  }
  void MakeCanvas(u32 size, u32 levels = 1) {
    Make(mo_Canvas, size, size, K3D_kTexFormatBGRA, levels, [](u32, u32, u8* p) { std::memcpy(p, kInitial, 4); });
    mpo_Brush->mast_Layers[0].po_BaseTexture = &mo_Canvas;
    mpo_Brush->mast_Layers[0].u32_Flags |= 0x2;
  }
  // The 8 x 8 stamp: B 20 i, G 20 j, R 100 + 10 i, A 200 at column i, row j.
  void MakeStamp() {
    Make(mo_Stamp, 8, 8, K3D_kTexFormatBGRA, 1, [](u32 x, u32 y, u8* p) {
      p[0] = static_cast<u8>(20 * x);
      p[1] = static_cast<u8>(20 * y);
      p[2] = static_cast<u8>(100 + 10 * x);
      p[3] = 200;
    });
    LOA_AddAddress(0x0D000200, &mo_Stamp);
  }
  // Mask layer 1 (A8) filled by `fill`.
  void MakeMask(u32 size, const Fill& fill, u32 inverted = 0) {
    Make(mo_Mask, size, size, K3D_kTexFormatA8, 1, fill);
    mpo_Brush->mu32_LayerCount = 2;
    K3D_material_tt_TextureLayer& layer = mpo_Brush->mast_Layers[1];
    layer.po_BaseTexture = &mo_Mask;
    layer.u32_Flags = 0x1 | 0x2 | (inverted != 0 ? 0x10u : 0u);
  }
  // The paint item of a stroke: the stamp at (u, v) of triangle `triangle`
  // of element `element` (weights b, c), size (s, s), no turn.
  K3D_material_template_PaintItemInfos Item(f32 u, f32 v, u32 element, u32 triangle, f32 b, f32 c, f32 s, u32 colour,
                                            u32 extra = K3D_material_WiiBrush::kNoBackup) {
    K3D_material_template_PaintItemInfos item;
    K3D_material_template_PaintItemDef def;
    def.u = u;
    def.v = v;
    def.u32_Element = element;
    def.u32_Triangle = triangle;
    def.f32_B = b;
    def.f32_C = c;
    const MTH_tt_Vector3 size{s, s, 0.0f};
    K3D_material_WiiPaint::BuildItemInfos(&item, &mo_Stamp, &def, &size, 0.0f, colour, extra);
    return item;
  }
  void Stroke(K3D_geometric& mesh, K3D_material_template_PaintItemInfos& item) {
    mpo_Brush->DoDrawItem(&mesh, &item);
    K3D_material_WiiPaint::ReleaseItemInfos(&item, 0);
    LOA_SubRefToAddress(&mo_Stamp, 1);
  }

  std::unique_ptr<K3D_material_WiiBrush> mpo_Brush;
  K3D_texture mo_Canvas, mo_Stamp, mo_Mask;
};

// Two quads side by side in the z = 0 plane, one element each, sharing the
// mesh points of x = 1 but not their UVs: element 0 maps u = 0.05 + 0.4 x,
// element 1 u = 0.55 + 0.4 (x - 1); v = 0.05 + 0.9 y for both. Triangles
// (0, 1, 4), (0, 4, 3) and (1, 2, 5), (1, 5, 4), scaled by `scale`.
void MakeStrip(K3D_geometric& mesh, f32 scale = 1.0f) {
  mesh.b_Create(6, 0, 0, 8, 2, 0, 0, 0, 0);
  for (u32 i = 0; i < 6; ++i) mesh.SetPoint(i, scale * static_cast<f32>(i % 3), scale * static_cast<f32>(i / 3), 0.0f);
  const f32 us[4] = {0.05f, 0.45f, 0.55f, 0.95f};
  for (u32 i = 0; i < 8; ++i) mesh.SetUV(i, us[i % 4], i < 4 ? 0.05f : 0.95f, 0);
  // UV indices: element 0 corners (0, 1, 5, 4), element 1 corners (2, 3, 7, 6).
  const K3D_geometric_tt_IT_ tris[2][2] = {{{{0, 1, 4}, {0, 1, 5}}, {{0, 4, 3}, {0, 5, 4}}},
                                           {{{1, 2, 5}, {2, 3, 7}}, {{1, 5, 4}, {2, 7, 6}}}};
  for (u32 e = 0; e < 2; ++e) {
    mesh.SetElement(e, 2, static_cast<u16>(e), 0xFFFF, 0);
    for (u32 t = 0; t < 2; ++t) mesh.SetTriangle(e, t, &tris[e][t]);
  }
}

// The blend of the stamp's linear colour at stamp position (xs, ys) tinted
// by (r, g, b) factors over the initial texel, computed here in double.
std::array<int, 4> Expected(double xs, double ys, double r, double g, double b) {
  const double s = 200.0 / 255.0;
  const double d = kInitial[3] / 255.0;
  const double a = 255.0 * (s + (1 - s) * d);
  const auto q = [](double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5); };
  const int alpha = q(a);
  const double k = 255.0 / alpha;
  const double source[3] = {20.0 * xs * b, 20.0 * ys * g, (100.0 + 10.0 * xs) * r};
  std::array<int, 4> out{};
  for (int c = 0; c < 3; ++c) out[c] = q((kInitial[c] * d + (source[c] - kInitial[c] * d) * s) * k);
  out[3] = alpha;
  return out;
}

void ExpectTexel(const std::vector<u8>& canvas, u32 size, u32 x, u32 y, std::array<int, 4> want, const char* what) {
  for (u32 c = 0; c < 4; ++c)
    EXPECT_NEAR(canvas[(y * size + x) * 4 + c], want[c], 1) << what << " at " << x << "," << y << " byte " << c;
}

void ExpectInitial(const std::vector<u8>& canvas, u32 size, u32 x, u32 y, const char* what) {
  ExpectTexel(canvas, size, x, y, {kInitial[0], kInitial[1], kInitial[2], kInitial[3]}, what);
}

// The stroke at uv (0.40, 0.5) on element 0 (3D (0.875, 0.5), triangle 0
// with weights 0.375 and 0.5), size 0.5: the stamp covers u 0.15 to 0.65
// and v 0.25 to 0.75; the walk's reach (0.35) crosses the shared edge at x
// = 1 into element 1, whose UVs start at 0.55.
TEST_F(Brush, StrokeAcrossAUVSeamMatchesTheGoldenAndTheComputedTexels) {
  constexpr u32 kSize = 32;
  MakeCanvas(kSize);
  MakeStamp();
  K3D_geometric mesh;
  MakeStrip(mesh);
  // Colour bytes 0, 1, 2 tint R, G, B: R x 1, G x 0.25, B x 0.5.
  K3D_material_template_PaintItemInfos item = Item(0.40f, 0.5f, 0, 0, 0.375f, 0.5f, 0.5f, 0xFF8040FFu);
  Stroke(mesh, item);
  const std::vector<u8> canvas = Read(mo_Canvas);
  ASSERT_EQ(canvas.size(), kSize * kSize * 4u);

  // Canvas texel (x, y) is uv (x, y) / 31; the stamp texel is 7 (2 (uv -
  // centre) + 0.5) per axis.
  const auto at = [&](u32 x, u32 y) {
    const double u = x / 31.0, v = y / 31.0;
    return Expected(7 * (2 * (u - 0.40) + 0.5), 7 * (2 * (v - 0.5) + 0.5), 1.0, 64 / 255.0, 128 / 255.0);
  };
  ExpectTexel(canvas, kSize, 10, 15, at(10, 15), "inside element 0, under the stamp");
  ExpectTexel(canvas, kSize, 13, 10, at(13, 10), "inside element 0, under the stamp");
  // On the diagonal shared by element 0's two triangles: blended once.
  ExpectTexel(canvas, kSize, 9, 19, at(9, 19), "on the shared diagonal");
  ExpectTexel(canvas, kSize, 18, 16, at(18, 16), "across the seam, in element 1");
  ExpectInitial(canvas, kSize, 24, 15, "element 1 right of the stamp");
  ExpectInitial(canvas, kSize, 10, 3, "element 0 above the stamp");
  ExpectInitial(canvas, kSize, 31, 31, "outside every triangle");
  // The seam extension: columns 15 and 16 copy the edge column 14 (element
  // 0's side comes first) on the rows of the stamp.
  for (u32 x : {15u, 16u})
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(canvas[(15 * kSize + x) * 4 + c], canvas[(15 * kSize + 14) * 4 + c]) << x;

  gfx::SurfaceImage image;
  image.desc.Format = gfx::Format::A8R8G8B8;
  image.desc.Width = kSize;
  image.desc.Height = kSize;
  image.pitch = kSize * 4;
  image.rows = kSize;
  image.bytes = canvas;
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "brush_seam_stroke", image);
}

// The hit triangle's neighbour across the diagonal lies under the stamp
// too; it is painted only when the walk's reach gets there.
TEST_F(Brush, AReachSmallerThanTheTrianglePaintsOnlyInsideIt) {
  constexpr u32 kSize = 32;
  for (const f32 scale : {10.0f, 0.5f}) {
    MakeCanvas(kSize);
    MakeStamp();
    K3D_geometric mesh;
    MakeStrip(mesh, scale);
    // uv (0.26, 0.44): 3D x 0.525 y 0.433 (below the diagonal: triangle 0).
    const f32 x = (0.26f - 0.05f) / 0.4f, y = (0.44f - 0.05f) / 0.9f;
    K3D_material_template_PaintItemInfos item = Item(0.26f, 0.44f, 0, 0, x - y, y, 0.3f, 0xFFFFFFFFu);
    Stroke(mesh, item);
    const std::vector<u8> canvas = Read(mo_Canvas);
    // Texel (7, 16): uv (0.226, 0.516), above the diagonal (triangle 1),
    // under the stamp.
    const bool reached = scale < 1.0f;
    const u8* t = &canvas[(16 * kSize + 7) * 4];
    EXPECT_EQ(t[3] != kInitial[3], reached) << "scale " << scale;
    const u8* own = &canvas[(12 * kSize + 9) * 4];
    EXPECT_NE(own[3], kInitial[3]) << "the hit triangle is painted, scale " << scale;
    mpo_Display->TexReleaseDevice(&mo_Canvas);
    mpo_Display->TexReleaseDevice(&mo_Stamp);
    LOA_Reset();
  }
}

// The fill moves each texel toward the colour by mask / 255.
TEST_F(Brush, DrawFullItemFollowsTheMask) {
  MakeCanvas(4);
  MakeMask(4, [](u32 x, u32, u8* p) { *p = x == 0 ? 0 : x == 1 ? 255 : 51; });
  mpo_Brush->DrawFullItem(0x40C08020u);  // A 0x40, bytes 0..2 from bits 16, 8, 0
  const std::vector<u8> canvas = Read(mo_Canvas);
  ExpectInitial(canvas, 4, 0, 2, "mask 0");
  for (u32 c = 0; c < 4; ++c) EXPECT_EQ(canvas[(2 * 4 + 1) * 4 + c], (std::array<u8, 4>{0xC0, 0x80, 0x20, 0x40}[c]));
  const f32 t = 51.0f / 255.0f;
  const u8 want0 = static_cast<u8>(0xC0 * t + kInitial[0] * (1.0f - t));
  EXPECT_EQ(canvas[(2 * 4 + 2) * 4 + 0], want0);
  // Without a mask layer nothing changes.
  mpo_Brush->mu32_LayerCount = 1;
  mpo_Brush->DrawFullItem(0xFFFFFFFFu);
  EXPECT_EQ(Read(mo_Canvas), canvas);
}

// A fully transparent mask under a triangle's UV centroid keeps the walk
// from going on; the stamp is weighted by the mask (inverted: 255 - mask).
TEST_F(Brush, TheMaskWeightsTheStampAndStopsTheWalk) {
  constexpr u32 kSize = 32;
  for (const u32 inverted : {0u, 1u}) {
    MakeCanvas(kSize);
    MakeStamp();
    // 0 over element 1's UVs (u above 0.5), 255 elsewhere (swapped when
    // inverted).
    MakeMask(kSize, [inverted](u32 x, u32, u8* p) { *p = (x < 16) != (inverted != 0) ? 255 : 0; }, inverted);
    K3D_geometric mesh;
    MakeStrip(mesh);
    K3D_material_template_PaintItemInfos item = Item(0.40f, 0.5f, 0, 0, 0.375f, 0.5f, 0.5f, 0xFFFFFFFFu);
    Stroke(mesh, item);
    const std::vector<u8> canvas = Read(mo_Canvas);
    EXPECT_NE(canvas[(15 * kSize + 10) * 4 + 3], kInitial[3]) << inverted;
    ExpectInitial(canvas, kSize, 18, 16, "masked out");
    mpo_Display->TexReleaseDevice(&mo_Canvas);
    mpo_Display->TexReleaseDevice(&mo_Stamp);
    mpo_Display->TexReleaseDevice(&mo_Mask);
    LOA_Reset();
  }
}

TEST_F(Brush, BackupsCopyAndPaintFromTheSelectedImage) {
  constexpr u32 kSize = 32;
  MakeCanvas(kSize);
  MakeStamp();
  mpo_Brush->CreateBackups(2);
  ASSERT_EQ(mpo_Brush->u32_GetBackupCount(), 2u);
  mpo_Brush->BackupBaseTexture(0);
  const std::vector<u8> initial = Read(mo_Canvas);
  mpo_Brush->Reset();
  EXPECT_EQ(Read(mo_Canvas), std::vector<u8>(initial.size(), 0u));
  mpo_Brush->BackupBaseTexture(1);  // all zero
  mpo_Brush->CopyBackup(0, 1);
  mpo_Brush->CopyBackup(0, 7);     // out of range: nothing
  mpo_Brush->BackupBaseTexture(9);  // out of range: nothing
  mpo_Brush->RestoreBackup(1);
  EXPECT_EQ(Read(mo_Canvas), initial);
  mpo_Brush->RestoreBackup(5);  // out of range: nothing
  EXPECT_EQ(Read(mo_Canvas), initial);

  // Painting from backup 0 on a cleared canvas brings its texels back
  // where the stamp covers (alpha 200 over alpha 0 gives the source).
  mpo_Brush->Reset();
  K3D_geometric mesh;
  MakeStrip(mesh);
  K3D_material_template_PaintItemInfos item = Item(0.40f, 0.5f, 0, 0, 0.375f, 0.5f, 0.5f, 0xFFFFFFFFu, 0);
  Stroke(mesh, item);
  const std::vector<u8> canvas = Read(mo_Canvas);
  ExpectTexel(canvas, kSize, 10, 15, {kInitial[0], kInitial[1], kInitial[2], kInitial[3]}, "from the backup");
  EXPECT_EQ(canvas[(15 * kSize + 24) * 4 + 3], 0u) << "outside the stamp";
  mpo_Brush->DeleteBackups();
  EXPECT_EQ(mpo_Brush->u32_GetBackupCount(), 0u);
}

// Texels are painted several at a time (four, eight with AVX2, sixteen with
// AVX-512): each must take its own mask and backup texel, and the last step
// of a row, filled up with its last texel, must not blend it twice.
// A stroke from a backup that differs texel by texel, under a mask that
// does too: every texel of element 0 (clear of the seam columns) is either
// untouched or the blend of its own backup texel weighted by the stamp's
// alpha (200) times its own mask value.
TEST_F(Brush, EachTexelTakesItsOwnMaskAndBackupTexel) {
  constexpr u32 kSize = 32;
  const auto maskAt = [](u32 x, u32 y) { return static_cast<u8>((x * 37 + y * 11) % 256); };
  const auto backupAt = [](u32 x, u32 y, u32 c) { return static_cast<u8>((x * 29 + y * 7 + c * 61) % 256); };
  const auto q = [](double v) { return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5); };
  for (const u32 lanes : {16u, 8u, 4u}) {
    const u32 used = K3D_BrushUseLanes(lanes);
    MakeCanvas(kSize);
    MakeStamp();
    MakeMask(kSize, [&](u32 x, u32 y, u8* p) { *p = maskAt(x, y); });
    mpo_Brush->CreateBackups(2);
    mpo_Brush->BackupBaseTexture(1);
    void* bits = nullptr;
    u32 pitch = 0;
    ASSERT_EQ(mo_Canvas.b_Lock(&bits, &pitch, 0, 1, 0), 1u);
    for (u32 y = 0; y < kSize; ++y)
      for (u32 x = 0; x < kSize; ++x)
        for (u32 c = 0; c < 4; ++c) static_cast<u8*>(bits)[y * pitch + 4 * x + c] = backupAt(x, y, c);
    mo_Canvas.Unlock();
    mpo_Brush->BackupBaseTexture(0);
    mpo_Brush->RestoreBackup(1);
    K3D_geometric mesh;
    MakeStrip(mesh);
    K3D_material_template_PaintItemInfos item = Item(0.30f, 0.5f, 0, 0, 0.125f, 0.5f, 0.5f, 0xFFFFFFFFu, 0);
    Stroke(mesh, item);
    const std::vector<u8> canvas = Read(mo_Canvas);
    u32 painted = 0;
    for (u32 y = 0; y < kSize; ++y)
      for (u32 x = 0; x < 14; ++x) {
        const u8* t = &canvas[(y * kSize + x) * 4];
        if (std::memcmp(t, kInitial, 4) == 0) continue;
        ++painted;
        const double s = 200.0 / 255.0 * maskAt(x, y) / 255.0, d = kInitial[3] / 255.0;
        const int alpha = q(255.0 * (s + (1 - s) * d));
        const double k = alpha != 0 ? 255.0 / alpha : 0.0;
        for (u32 c = 0; c < 4; ++c)
          EXPECT_NEAR(t[c], q((kInitial[c] * d + (backupAt(x, y, c) - kInitial[c] * d) * s) * k), 1)
              << x << "," << y << " byte " << c << " (" << used << " lanes)";
      }
    EXPECT_GT(painted, 100u);
    for (K3D_texture* t : {&mo_Canvas, &mo_Stamp, &mo_Mask}) mpo_Display->TexReleaseDevice(t);
    LOA_Reset();
  }
  K3D_BrushUseLanes(kBrushMostLanes);
}

TEST_F(Brush, MipLevelsAreRebuiltFromLevelZero) {
  constexpr u32 kSize = 8;
  Make(mo_Canvas, kSize, kSize, K3D_kTexFormatBGRA, 4, [](u32 x, u32, u8* p) {
    const u8 v = x % 2 == 0 ? 0 : 200;
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  });
  mpo_Brush->mast_Layers[0].po_BaseTexture = &mo_Canvas;
  mpo_Brush->GenerateMipMapLevels();
  for (u32 level = 1; level < 4; ++level) {
    const std::vector<u8> texels = Read(mo_Canvas, level);
    ASSERT_FALSE(texels.empty()) << level;
    for (u32 c = 0; c < 3; ++c) EXPECT_NEAR(texels[c], 100, 1) << "level " << level;
    EXPECT_EQ(texels[3], 255u);
  }
}

TEST_F(Brush, LevelColourWrapsTheUVAndAnswersOpaque) {
  Make(mo_Canvas, 5, 5, K3D_kTexFormatBGRA, 1, [](u32 x, u32 y, u8* p) {
    p[0] = static_cast<u8>(x);
    p[1] = static_cast<u8>(y);
    p[2] = static_cast<u8>(x + 10 * y);
    p[3] = 4;
  });
  mpo_Brush->mast_Layers[0].po_BaseTexture = &mo_Canvas;
  const MTH_tt_Vector3 uv{1.25f, -0.25f, 0.0f};
  // (0.25, 0.75) of a 5 x 5 canvas: texel (1, 3).
  EXPECT_EQ(mpo_Brush->u32_GetLevelColor(&uv), 0xFF000000u | 1u << 16 | 3u << 8 | 31u);
  Trace().faults().calls.push_back({gfx::FaultKind::Lock, 1, gfx::InvalidCall});
  EXPECT_EQ(mpo_Brush->u32_GetLevelColor(&uv), 0u) << "a failing lock reads 0";
}

// A lock that fails ends the stroke without effect, and hit or backup
// indices out of range paint nothing.
TEST_F(Brush, FailingLocksAndBadIndicesPaintNothing) {
  constexpr u32 kSize = 32;
  MakeCanvas(kSize);
  MakeStamp();
  K3D_geometric mesh;
  MakeStrip(mesh);
  const std::vector<u8> before = Read(mo_Canvas);
  struct Case {
    const char* name;
    u32 failingLock;  // 0: none
    u32 element, triangle, extra;
  } cases[] = {
      {"canvas lock", 1, 0, 0, K3D_material_WiiBrush::kNoBackup},
      {"stamp lock", 2, 0, 0, K3D_material_WiiBrush::kNoBackup},
      {"element", 0, 2, 0, K3D_material_WiiBrush::kNoBackup},
      {"triangle", 0, 1, 2, K3D_material_WiiBrush::kNoBackup},
      {"backup", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    if (c.failingLock != 0) Trace().faults().calls.push_back({gfx::FaultKind::Lock, c.failingLock, gfx::InvalidCall});
    K3D_material_template_PaintItemInfos item = Item(0.40f, 0.5f, c.element, c.triangle, 0.375f, 0.5f, 0.5f, 0xFFFFFFFFu, c.extra);
    Stroke(mesh, item);
    Trace().faults().calls.clear();
    EXPECT_EQ(Read(mo_Canvas), before) << c.name;
  }
  // The canvas is not left locked: a good stroke still paints.
  K3D_material_template_PaintItemInfos item = Item(0.40f, 0.5f, 0, 0, 0.375f, 0.5f, 0.5f, 0xFFFFFFFFu);
  Stroke(mesh, item);
  EXPECT_NE(Read(mo_Canvas), before);
}

}  // namespace
