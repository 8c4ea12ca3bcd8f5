// Pictures drawn by the passes on the Soft device at 160 x 120: a textured
// cube through visibility, the pool and the basic pass, and two overlapping
// blended quads put back to front by the sorted index-buffer set or by the
// pool's transparent list. Each golden is backed by pixels the test works
// out itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "common/golden_image.h"
#include "display_fixture.h"
#include "driver/grd_texture.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_material_multitex.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
// The background in engine order (0xAABBGGRR) and as the device shows it.
constexpr u32 kBackground = 0xFF403020;
constexpr u32 kBackgroundDevice = 0x00203040;

class PassImages : public drawtest::DrawFixture {
 protected:
  PassImages() : DrawFixture(kWidth, kHeight) {}

  // One frame of one full view over the background: the pass draws the
  // list, or (without a pass) the view renders as the engine drives it; the
  // presented image.
  gfx::SurfaceImage Frame(K3D_renderer* pass, K3D_RenderList* list) {
    K3D_S& d = *mpo_Display;
    d.SetDefaultColorBack(kBackground);
    return RenderFrame(d, pass, list);
  }

  // The pixel (x, y) where the camera shows a world point (the projection
  // of the view the frame used).
  static void Project(const K3D_S& d, const MTH_tt_Vector3& p, f32* x, f32* y) {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    *x = (cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth);
    *y = (0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight);
  }

  K3D_VisualInstance* Place(K3D_geometric* mesh, K3D_material* material, const MTH_tt_TrMatrix& matrix) {
    K3D_VisualInstance* instance = DrawFixture::Place(Keep(mesh), material, matrix.t_Translation);
    instance->mst_Matrix = matrix;
    return instance;
  }
};

// A cube of half size 1 with four vertices per face; each face samples
// one texel of a 4 x 1 texture (opposite faces share one).
K3D_geometric* po_MakeCube() {
  return drawtest::po_MakeFaceCube(
      1.0f, [](u32 face) { return K3D_geometric_tt_UV_{(static_cast<f32>(face / 2) + 0.5f) / 4.0f, 0.5f}; }, false);
}

TEST_F(PassImages, TexturedCubeThroughPoolSortAndTheBasicPass) {
  K3D_S& d = Create(SoftConfig());
  // Device order 0xAARRGGBB: the faces along x, y and z.
  const std::vector<u32> texels = {0xFFC02010, 0xFF20C040, 0xFF3050E0, 0xFFFFFFFF};
  drawtest::OwnedMaterial material(1);
  auto* basic = material.Add(0, std::make_unique<K3D_material_BasicTex>());
  basic->mpo_Texture = Texture(texels);
  // Two-sided: the depth test alone hides the far faces.
  material.Sub(0).mu16_Flags |= 0x80;

  // Turned 30 degrees about z and 20 about x, 6 units ahead of the camera.
  const MTH_tt_TrMatrix m = drawtest::TurnedAhead();
  // Registered in the scene: visibility hands it to the display's pool,
  // which routes it into the opaque list the basic pass draws.
  K3D_VisualInstance* cube = Place(po_MakeCube(), &material.mo_Material, m);
  const u16 sector = 0;
  K3D_Scene::RegisterInstanceVisibility(cube, &sector, 1);

  const gfx::SurfaceImage image = Frame(nullptr, nullptr);
  ASSERT_EQ(image.rows, kHeight);
  // The cube's centre lies on the screen's centre: one of the face colours.
  const u32 centre = image.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF;
  bool isTexel = false;
  for (u32 t : texels) isTexel = isTexel || centre == (t & 0xFFFFFF);
  EXPECT_TRUE(isTexel) << std::hex << centre;
  // The cube stays within its projected bounding sphere (radius sqrt 3):
  // every pixel farther from the centre than that shows the background,
  // every pixel inside the projected inner sphere (radius 1) a face colour.
  f32 cx = 0, cy = 0, ex = 0, ey = 0;
  Project(d, {0.0f, 6.0f, 0.0f}, &cx, &cy);
  Project(d, {1.0f, 6.0f, 0.0f}, &ex, &ey);
  const f32 unit = ex - cx;  // pixels per unit at the cube's depth
  u32 wrongOutside = 0, wrongInside = 0, faces = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) {
      const f32 dx = static_cast<f32>(x) + 0.5f - cx, dy = static_cast<f32>(y) + 0.5f - cy;
      const f32 r = std::sqrt(dx * dx + dy * dy) / unit;
      const u32 p = image.pixel(x, y) & 0xFFFFFF;
      if (r > 1.9f && p != kBackgroundDevice) ++wrongOutside;
      if (r < 0.9f) {
        bool texel = false;
        for (u32 t : texels) texel = texel || p == (t & 0xFFFFFF);
        if (!texel) ++wrongInside;
      }
      for (u32 i = 0; i < 3; ++i) faces |= p == (texels[i] & 0xFFFFFF) ? 1u << i : 0u;
    }
  EXPECT_EQ(wrongOutside, 0u);
  EXPECT_EQ(wrongInside, 0u);
  EXPECT_EQ(faces, 7u) << "a face of each axis shows";
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "pass_cube", image);
}

// Both ways of ordering blended quads: the triangles of one mesh through
// its sorted index-buffer set, and two instances through the pool's
// transparent list (sorted back to front) drawn by the view.
TEST_F(PassImages, OverlappingBlendedQuadsDrawBackToFront) {
  K3D_S& d = Create(SoftConfig());
  // Half-transparent red (near quad) and blue (far quad).
  const u32 nearColour = 0x80FF0000, farColour = 0x800000FF;
  drawtest::OwnedMaterial material(1);
  auto* blended = material.Add(0, std::make_unique<K3D_material_BasicTex>(K3D_material_BasicTex::kTransparent));
  blended->mpo_Texture = Texture({nearColour, farColour});
  // Near: y = 3, half size 0.5; far: y = 6, half size 2. The near quad
  // comes first, so that only sorting puts the far one first.
  const struct {
    f32 y, half, u;
  } quads[2] = {{3.0f, 0.5f, 0.25f}, {6.0f, 2.0f, 0.75f}};
  // The quad's corners at depth y (0: centred on the origin) and its two
  // triangles from `base`.
  const auto addQuad = [](const auto& q, f32 y, std::vector<MTH_tt_Vector3>& points,
                          std::vector<K3D_geometric_tt_UV_>& uvs, std::vector<u16>& indices) {
    const u16 base = static_cast<u16>(points.size());
    for (const auto& c : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
      points.push_back({c.first * q.half, y, c.second * q.half});
      uvs.push_back({q.u, 0.5f});
    }
    for (const u16 i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<u16>(base + i));
  };
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);

  enum class Way { SortedSet, StoredSortedSet, Pool };
  for (const Way w : {Way::SortedSet, Way::StoredSortedSet, Way::Pool}) {
    // Every way gives the same picture.
    const char* golden = "pass_blended_quads";
    const bool throughPool = w == Way::Pool;
    const char* way = throughPool           ? "two instances through the pool"
                      : w == Way::SortedSet ? "one mesh through its sorted set"
                                            : "one mesh through a stored sorted set";
    gfx::SurfaceImage image;
    if (!throughPool) {
      std::vector<MTH_tt_Vector3> points;
      std::vector<K3D_geometric_tt_UV_> uvs;
      std::vector<u16> indices;
      for (const auto& q : quads) addQuad(q, q.y, points, uvs, indices);
      K3D_geometric* mesh = drawtest::po_MakeMesh(points, uvs, {{indices, 0}}, w == Way::SortedSet);
      if (w == Way::StoredSortedSet) {
        // The stored record of a sorted set (kind 1, version 5), field by
        // field: one element of material 0 over the 12 indices (the near
        // quad first), then the indices.
        std::vector<u8> stored;
        const auto w32 = [&stored](u32 v) {
          for (u32 k = 0; k < 4; ++k) stored.push_back(static_cast<u8>(v >> (8 * k)));
        };
        w32(0x1005);                            // header: kind 1, version 5
        w32(1);                                 // element count
        w32(static_cast<u32>(indices.size()));  // index count
        w32(static_cast<u32>(points.size()));   // vertex count
        w32(static_cast<u32>(indices.size()));  // element 0: index count
        w32(0);                                 // first index
        w32(0);                                 // ignored word
        w32(0);                                 // element word (material 0)
        w32(0);                                 // no pairs
        for (const u16 i : indices) stored.push_back(static_cast<u8>(i)), stored.push_back(static_cast<u8>(i >> 8));
        u8* cursor = stored.data();
        K3D_IndexBufferSet* set =
            K3D_gpo_VBManager->LoadIndexBufferSetFromBuffer(cursor, static_cast<u32>(stored.size()));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->b_GetUseSorting(), 1u);
        delete mesh->mpo_IBSet;
        mesh->mpo_IBSet = set;
      }
      K3D_RenderList list;
      list.Add(Place(mesh, &material.mo_Material, m));
      image = Frame(d.mpo_RendererBasicTransparency, &list);
    } else {
      for (const auto& q : quads) {
        std::vector<MTH_tt_Vector3> points;
        std::vector<K3D_geometric_tt_UV_> uvs;
        std::vector<u16> indices;
        addQuad(q, 0.0f, points, uvs, indices);
        m.t_Translation = {0.0f, q.y, 0.0f};
        K3D_VisualInstance* instance = Place(drawtest::po_MakeMesh(points, uvs, {{indices, 0}}), &material.mo_Material, m);
        instance->ComputeRenderMask();
        EXPECT_EQ(instance->u32_GetRenderMask(), 0x8u);
        const u16 sector = 0;
        K3D_Scene::RegisterInstanceVisibility(instance, &sector, 1);
      }
      image = Frame(nullptr, nullptr);
    }
    ASSERT_EQ(image.rows, kHeight) << way;
    // The centre sees both: near over (far over the background). A corner
    // of the far quad outside the near one sees far over the background.
    const u32 both = drawtest::u32_Over(nearColour, drawtest::u32_Over(farColour, kBackgroundDevice));
    const u32 wrongOrder = drawtest::u32_Over(farColour, drawtest::u32_Over(nearColour, kBackgroundDevice));
    const u32 centre = image.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF;
    EXPECT_TRUE(drawtest::b_Near(centre, both, 2))
        << way << ": " << std::hex << centre << " expected " << both << " (drawn front to back: " << wrongOrder << ")";
    f32 fx = 0, fy = 0;
    Project(d, {-1.5f, 6.0f, 1.5f}, &fx, &fy);
    const u32 farOnly = image.pixel(static_cast<u32>(fx), static_cast<u32>(fy)) & 0xFFFFFF;
    EXPECT_TRUE(drawtest::b_Near(farOnly, drawtest::u32_Over(farColour, kBackgroundDevice), 2))
        << way << ": " << std::hex << farOnly;
    EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, kBackgroundDevice) << way;
    zemtest::ExpectGolden(ZEM_GOLDEN_DIR, golden, image);
  }
}

TEST_F(PassImages, ElementsWithoutAUsableSubMaterialDrawWithTheDefault) {
  K3D_S& d = Create(SoftConfig());
  // The display's default: flags 0, value 0xFFFFFFFF, seed 0 and one
  // WiiSimpleTex template, made once.
  K3D_material_atomic* def = d.po_GetDefaultSubMaterial(nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(d.po_GetDefaultSubMaterial(nullptr), def);
  EXPECT_EQ(K3D_material::spo_GetDefaultSub(), def);
  EXPECT_EQ(def->mu16_Flags, 0u);
  EXPECT_EQ(def->mu32_Value, 0xFFFFFFFFu);
  EXPECT_EQ(def->mu32_RenderMaskSeed, 0u);
  ASSERT_EQ(def->u32_GetTemplateCount(), 1u);
  EXPECT_STREQ(def->po_GetTemplate(0)->pstr_GetClassName(), K3D_material_WiiSimpleTex::kClassName);
  EXPECT_NE(def->mu32_RenderMask & K3D_kRM_Opaque, 0u);

  // A square 5 ahead through the basic pass: drawn with a sub-material of
  // one fresh WiiSimpleTex template (the default texture), the picture
  // every element without a usable sub-material must give.
  const auto frame = [&](K3D_material* material) {
    K3D_VisualInstance* square =
        drawtest::DrawFixture::Place(Keep(drawtest::po_MakeQuad(1.0f, 0)), material, {0, 5, 0});
    K3D_RenderList list;
    list.Add(square);
    return Frame(d.mpo_RendererBasic, &list);
  };
  drawtest::OwnedMaterial reference(1);
  reference.Sub(0).mo_Templates.emplace_back(K3D_material::spo_AllocTemplate(K3D_material_WiiSimpleTex::kClassName));
  reference.Sub(0).mu16_Flags = 0;
  reference.Sub(0).mu32_RenderMaskSeed = 0;
  reference.Sub(0).u32_ComputeRenderMask();
  const gfx::SurfaceImage want = frame(&reference.mo_Material);
  ASSERT_EQ(want.rows, kHeight);
  ASSERT_NE(want.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, kBackgroundDevice) << "the square is drawn";

  drawtest::OwnedMaterial emptySlot(1), noTemplates(1);
  emptySlot.mo_Pointers[0] = nullptr;
  K3D_material noSubs;
  const std::pair<const char*, K3D_material*> cases[] = {{"an empty slot", &emptySlot.mo_Material},
                                                         {"a sub-material without templates", &noTemplates.mo_Material},
                                                         {"no sub-materials", &noSubs}};
  for (const auto& [name, material] : cases) {
    const gfx::SurfaceImage got = frame(material);
    ASSERT_EQ(got.rows, kHeight) << name;
    u32 differ = 0;
    for (u32 y = 0; y < kHeight; ++y)
      for (u32 x = 0; x < kWidth; ++x)
        differ += (got.pixel(x, y) & 0xFFFFFF) != (want.pixel(x, y) & 0xFFFFFF) ? 1u : 0u;
    EXPECT_EQ(differ, 0u) << name;
  }
}

}  // namespace
