// Scene pictures on the Soft device at 160 x 120. The demo's three rooms
// drawn through sectors and portals: from the hall, down the corridor to the far room's
// far wall. Each room's floor and ceiling show one colour and its walls
// another; the test works out where the camera shows the hall floor, the
// corridor floor through the first doorway and the far wall through both,
// and checks which of them are drawn as either doorway's portal closes.
// The open view also matches its golden. The scene's 2D list drawn over
// the view in view space.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "common/golden_image.h"
#include "mesh_draw_fixture.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visibility.h"
#include "world/demo_rooms.h"

namespace {

constexpr u32 kWidth = 160;
constexpr u32 kHeight = 120;
// The background in engine order (0xAABBGGRR) and as the device shows it.
constexpr u32 kBackground = 0xFF403020;
constexpr u32 kBackgroundDevice = 0x00203040;

class Corridor : public drawtest::DrawFixture {
 protected:
  Corridor() : DrawFixture(kWidth, kHeight) {}
  void TearDown() override {
    for (BV_Sphere* v : mo_Volumes) v->Release();
    DrawFixture::TearDown();
  }

  // The rooms' sectors, volumes, portals and shells, as the demo world
  // builds them.
  void BuildRooms() {
    K3D_Scene& scene = mpo_Display->mo_Scene;
    scene.SetNbrSectors(4);
    for (u32 r = 0; r < 3; ++r) {
      const wtool::DemoRoom& room = wtool::kDemoRooms[r];
      if (r == wtool::kDemoGridRoom) {
        K3D_Sector_Grid_Desc grid;
        grid.f32_CellSizeX = grid.f32_CellSizeY = wtool::kDemoGridCell;
        scene.SetSectorTypeGrid(room.sector, grid);
      } else {
        scene.SetSectorTypeSimple(room.sector);
      }
      const MTH_tt_Vector3 lo{room.min[0], room.min[1], room.min[2]}, hi{room.max[0], room.max[1], room.max[2]};
      scene.SetSectorBV_AABox(room.sector, &lo, &hi);
    }
    scene.DoSectoPreprocess();
    for (u32 r = 0; r < 3; ++r) {
      const wtool::DemoRoom& room = wtool::kDemoRooms[r];
      const MTH_tt_Vector3 lo{room.min[0], room.min[1], room.min[2]}, hi{room.max[0], room.max[1], room.max[2]};
      const MTH_tt_Vector3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
      const MTH_tt_Vector3 half{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
      for (u32 part = 0; part < 2; ++part) {
        const wtool::DemoMesh m = wtool::DemoRoomMesh(r, part);
        std::vector<MTH_tt_Vector3> points;
        std::vector<K3D_geometric_tt_UV_> uvs;
        for (size_t i = 0; i < m.points.size() / 3; ++i) {
          points.push_back({m.points[3 * i], m.points[3 * i + 1], m.points[3 * i + 2]});
          uvs.push_back({m.uvs[2 * i], m.uvs[2 * i + 1]});
        }
        auto& material = mo_Materials.emplace_back(std::make_unique<drawtest::OwnedMaterial>(1));
        auto* basic = material->Add(0, std::make_unique<K3D_material_BasicTex>());
        // One texel: floors and ceilings in the room's dark colour, walls
        // in its light one.
        basic->mpo_Texture = Texture({part == 0 ? room.dark : room.light});
        material->Sub(0).mu16_Flags |= 0x80;  // two-sided
        K3D_VisualInstance* shell =
            Place(Keep(drawtest::po_MakeMesh(points, uvs, {{m.indices, 0}})), &material->mo_Material, centre);
        // A sphere around the room: the object pass culls it by the region.
        Register(shell, std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z), room.sector);
      }
    }
    for (u32 d = 0; d < 2; ++d) {
      const f32 y = wtool::kDemoDoorY[d], w = wtool::kDemoDoorHalfWidth;
      const MTH_tt_Vector3 quad[] = {{-w, y, wtool::kDemoDoorBottom},
                                     {w, y, wtool::kDemoDoorBottom},
                                     {w, y, wtool::kDemoDoorTop},
                                     {-w, y, wtool::kDemoDoorTop}};
      K3D_tt_PortalDesc desc;
      desc.au16_Sectors[0] = static_cast<u16>(wtool::kDemoRooms[d].sector);
      desc.au16_Sectors[1] = static_cast<u16>(wtool::kDemoRooms[d + 1].sector);
      desc.b_Open = 1;
      desc.u16_PointCount = 4;
      desc.pt_Points = quad;
      mau16_Portals[d] = scene.u16_AddPortal(&desc);
    }
  }

  // A sphere volume of that radius around the instance's origin; linked to
  // the sector.
  void Register(K3D_VisualInstance* instance, f32 radius, u32 sector) {
    auto* sphere = new BV_Sphere;
    sphere->Build({0, 0, 0}, radius);
    mo_Volumes.push_back(sphere);
    instance->SetBV(sphere);
    const u16 number = static_cast<u16>(sector);
    K3D_Scene::RegisterInstanceVisibility(instance, &number, 1);
  }
  // A one-colour quad or box mesh placed at `at`, two-sided.
  K3D_VisualInstance* Solid(const std::vector<MTH_tt_Vector3>& points, const std::vector<u16>& indices, u32 colour,
                            const MTH_tt_Vector3& at) {
    auto& material = mo_Materials.emplace_back(std::make_unique<drawtest::OwnedMaterial>(1));
    auto* basic = material->Add(0, std::make_unique<K3D_material_BasicTex>());
    basic->mpo_Texture = Texture({colour});
    material->Sub(0).mu16_Flags |= 0x80;
    std::vector<K3D_geometric_tt_UV_> uvs(points.size(), K3D_geometric_tt_UV_{0.5f, 0.5f});
    return Place(Keep(drawtest::po_MakeMesh(points, uvs, {{indices, 0}})), &material->mo_Material, at);
  }

  // The colour (device order, no alpha) the frame shows at a world point.
  u32 u32_At(const K3D_S& d, const gfx::SurfaceImage& image, const MTH_tt_Vector3& p) const {
    const MTH_tt_Matrix44& m = *d.getViewProjMatrix();
    const f32 cx = p.x * m.m00 + p.y * m.m10 + p.z * m.m20 + m.m30;
    const f32 cy = p.x * m.m01 + p.y * m.m11 + p.z * m.m21 + m.m31;
    const f32 cw = p.x * m.m03 + p.y * m.m13 + p.z * m.m23 + m.m33;
    const auto x = static_cast<u32>((cx / cw * 0.5f + 0.5f) * static_cast<f32>(kWidth));
    const auto y = static_cast<u32>((0.5f - cy / cw * 0.5f) * static_cast<f32>(kHeight));
    EXPECT_LT(x, kWidth);
    EXPECT_LT(y, kHeight);
    return x < kWidth && y < kHeight ? image.pixel(x, y) & 0xFFFFFFu : 0xFFFFFFFFu;
  }

  std::vector<std::unique_ptr<drawtest::OwnedMaterial>> mo_Materials;
  std::vector<BV_Sphere*> mo_Volumes;
  u16 mau16_Portals[2] = {};
};

TEST_F(Corridor, ClosingADoorwayHidesTheRoomsBehindIt) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  BuildRooms();
  const auto colour = [](u32 room, bool wall) {
    return (wall ? wtool::kDemoRooms[room].light : wtool::kDemoRooms[room].dark) & 0xFFFFFFu;
  };
  // The camera stands at the origin and looks along +y, through both
  // doorways (x within 1.5, z from -2 to 1.5 at y = 14 and 30).
  const MTH_tt_Vector3 hallFloor{0, 6, -2}, corridorFloor{0, 22, -2}, farWall{0, 50, 0};
  struct Case {
    const char* what;
    u32 closed;  // doorway number + 1 closed, 0 none
    std::set<u32> seen;
    u32 corridor, far;  // expected colours at those points
  };
  const Case cases[] = {
      {"both doorways open", 0, {1, 2, 3}, colour(1, false), colour(2, true)},
      {"the hall's doorway closed", 1, {1}, kBackgroundDevice, kBackgroundDevice},
      {"the corridor's far doorway closed", 2, {1, 2}, colour(1, false), kBackgroundDevice},
  };
  for (const Case& c : cases) {
    for (u32 p = 0; p < 2; ++p) d.mo_Scene.ChangePortalState(mau16_Portals[p], c.closed != p + 1 ? 1 : 0);
    const gfx::SurfaceImage image = RenderFrame(d);
    ASSERT_EQ(image.rows, kHeight);
    std::set<u32> seen;
    for (u32 n = 1; n <= 3; ++n)
      if (d.mo_Visibility.b_SectorSeen(n)) seen.insert(n);
    EXPECT_EQ(seen, c.seen) << c.what;
    EXPECT_EQ(u32_At(d, image, hallFloor), colour(0, false)) << c.what;
    EXPECT_EQ(u32_At(d, image, corridorFloor), c.corridor) << c.what;
    EXPECT_EQ(u32_At(d, image, farWall), c.far) << c.what;
    if (c.closed == 0) zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "scene_corridor", image);
  }
}

// A half-transparent square in the scene's 2D list, 5 units ahead in view
// space: drawn over the frame's centre by the blended pass, and gone once it
// leaves the list.
TEST_F(Corridor, TheTwoDListIsDrawnInViewSpaceOverTheFrame) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  const u32 colour = 0x80FF0000;
  drawtest::OwnedMaterial material(1);
  auto* blended = material.Add(0, std::make_unique<K3D_material_BasicTex>(K3D_material_BasicTex::kTransparent));
  blended->mpo_Texture = Texture({colour});
  material.Sub(0).mu16_Flags |= 0x80;  // two-sided
  // In view space x goes right, y up and z ahead.
  K3D_geometric* square = Keep(drawtest::po_MakeMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                                                     {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},
                                                     {{{0, 1, 2, 0, 2, 3}, 0}}));
  K3D_VisualInstance* instance = Place(square, &material.mo_Material, {0, 0, 5});
  instance->ComputeRenderMask();
  ASSERT_EQ(instance->u32_GetRenderMask(), 0x8u);
  // Not in any sector: only the 2D layer draws it. Placed in the world
  // (the camera looks along +y, z up) it would lie above the view.
  d.mo_Visibility.RegisterInstance2D(instance);
  gfx::SurfaceImage image = RenderFrame(d);
  ASSERT_EQ(image.rows, kHeight);
  // Red at half alpha over the background (device order 0x00RRGGBB).
  const u32 over = ((0xFF + 0x20) / 2) << 16 | ((0x00 + 0x30) / 2) << 8 | ((0x00 + 0x40) / 2);
  const auto near = [](u32 a, u32 b) {
    for (u32 shift = 0; shift < 24; shift += 8) {
      const int diff = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (diff > 2 || diff < -2) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(image.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, over)) << std::hex << image.pixel(kWidth / 2, kHeight / 2);
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, kBackgroundDevice);
  d.mo_Visibility.UnregisterInstance2D(instance);
  image = RenderFrame(d);
  EXPECT_EQ(image.pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF, kBackgroundDevice);
}

// A wall in the far room (a grid sector) with a wall occluder on it, and a
// box behind the wall: the box's eight corners all lie in the wall's shadow
// (worked out here from rays through the wall), so the occluder takes it
// out of the drawn set while the picture stays the same pixel for pixel;
// the picture also matches its golden.
TEST_F(Corridor, AWallOccluderHidesTheBoxBehindIt) {
  K3D_S& d = Create(SoftConfig());
  d.SetDefaultColorBack(kBackground);
  BuildRooms();
  const u32 far = wtool::kDemoRooms[wtool::kDemoGridRoom].sector;
  d.mo_Scene.SetSectorOcclPerInst(far, 1);
  // The wall: y = 34, x within 4, z from -2 to 2, grey (its reach, ten
  // times its half width, takes in the camera 34 units away).
  const f32 wallY = 34.0f, wallHalf = 4.0f, wallTop = 2.0f, floor = -2.0f;
  K3D_VisualInstance* wall =
      Solid({{-wallHalf, 0, floor}, {wallHalf, 0, floor}, {wallHalf, 0, wallTop}, {-wallHalf, 0, wallTop}},
            {0, 1, 2, 0, 2, 3}, 0xFF808080, {0, wallY, 0});
  Register(wall, 4.6f, far);
  // The box: a cube of side 1 at (0, 44, -1), cyan.
  const MTH_tt_Vector3 boxAt{0, 44, -1};
  std::vector<MTH_tt_Vector3> corners;
  for (u32 k = 0; k < 8; ++k)
    corners.push_back({(k & 1) ? 0.5f : -0.5f, (k & 2) ? 0.5f : -0.5f, (k & 4) ? 0.5f : -0.5f});
  K3D_VisualInstance* box = Solid(corners, {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 3, 7, 1, 7, 5},
                                  0xFF20E0E0, boxAt);
  Register(box, 0.87f, far);
  // Seen from the camera at the origin, every ray to a corner of the box's
  // sphere-bounding cube crosses the wall.
  for (const MTH_tt_Vector3& c : corners) {
    const MTH_tt_Vector3 p{boxAt.x + c.x * 1.8f, boxAt.y + c.y * 1.8f, boxAt.z + c.z * 1.8f};
    const f32 t = wallY / p.y;
    ASSERT_LT(std::fabs(t * p.x), wallHalf);
    ASSERT_LT(t * p.z, wallTop);
    ASSERT_GT(t * p.z, floor);
  }
  const auto drawn = [&](const K3D_GraphicInstance* i) {
    return i->mu32_VisibilityStamp == d.mo_Visibility.u_GetVisiDrawCount();
  };
  const gfx::SurfaceImage open = RenderFrame(d);
  ASSERT_EQ(open.rows, kHeight);
  EXPECT_TRUE(drawn(box));
  EXPECT_TRUE(drawn(wall));
  // The wall hides the box in the picture already.
  EXPECT_EQ(u32_At(d, open, boxAt), 0x808080u);

  const MTH_tt_Vector3 outline[] = {
      {-wallHalf, wallY, floor}, {wallHalf, wallY, floor}, {wallHalf, wallY, wallTop}, {-wallHalf, wallY, wallTop}};
  const u16 sectors[] = {static_cast<u16>(far)};
  K3D_FastOccluder_Desc desc;
  desc.pt_Points = outline;
  desc.u16_PointCount = 4;
  desc.u16_SectorCount = 1;
  desc.pu16_Sectors = sectors;
  K3D_FastOccluder* occluder = nullptr;
  d.mo_Scene.AddOccluder(desc, &occluder);
  ASSERT_NE(occluder, nullptr);
  const gfx::SurfaceImage hidden = RenderFrame(d);
  ASSERT_EQ(hidden.rows, kHeight);
  EXPECT_FALSE(drawn(box));
  EXPECT_TRUE(drawn(wall));
  u32 differing = 0;
  for (u32 y = 0; y < kHeight; ++y)
    for (u32 x = 0; x < kWidth; ++x) differing += (open.pixel(x, y) & 0xFFFFFFu) != (hidden.pixel(x, y) & 0xFFFFFFu);
  EXPECT_EQ(differing, 0u);
  zemtest::ExpectGolden(ZEM_GOLDEN_DIR, "scene_wall_occluder", hidden);
}

}  // namespace
