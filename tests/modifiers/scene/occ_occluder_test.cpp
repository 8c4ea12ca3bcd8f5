// The occluder modifier: a record written field by field, the refusals, the
// default shape, the script natives, and a loaded occluder hiding a box in
// the display's scene.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_boxes.h"
#include "math/math_all.h"
#include "modifiers/scene/occ_occluder.h"
#include "records/record_writer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_graphic_instances.h"
#include "visual/k3d_render_list.h"
#include "visual/k3d_scene.h"
#include "visual/k3d_visibility.h"
#include "world/obj_bits.h"
#include "world/obj_object.h"
#include "world/occ_writer.h"
#include "scene_record_test.h"
#include "world/world_load_support.h"

namespace {

constexpr u32 kKey = 0x0C003500;

class OccRecord : public scenetest::RecordTest {
 protected:
  static long Read(OCC& occ, u16 v, std::vector<uint8_t>& bytes) { return ReadRecord(occ, v, bytes, kKey); }
  // Corner count n, then the given corners.
  static std::vector<uint8_t> Corners(u8 n, const std::vector<MTH_tt_Vector3>& corners) {
    rec::Writer w;
    w.U8(n);
    for (const MTH_tt_Vector3& c : corners) w.F32(c.x).F32(c.y).F32(c.z);
    return w.take();
  }
  static OBJ* Object() {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    return o;
  }
};

const std::vector<MTH_tt_Vector3> kSquare = {{0, -5, -5}, {0, 5, -5}, {0, 5, 5}, {0, -5, 5}};

TEST_F(OccRecord, CornersLoadAndBuildTheOutline) {
  // Four corners of a square in the plane x = 0, one inner point dropped by
  // the outline: an outline of 4 and a box around it.
  std::vector<MTH_tt_Vector3> corners = kSquare;
  corners.push_back({0, 1, 1});
  std::vector<uint8_t> bytes = Corners(5, corners);
  OCC occ;
  ASSERT_EQ(Read(occ, 2, bytes), static_cast<long>(bytes.size()));
  EXPECT_EQ(occ.u8_GetCornerCount(), 5u);
  EXPECT_EQ(occ.mo_Corners[4].z, 1.0f);
  EXPECT_EQ(occ.o_GetOutline().size(), 4u);
  ASSERT_NE(occ.po_GetBV(), nullptr);
  MTH_tt_Box box{};
  occ.po_GetBV()->ToOOBox(box);
  EXPECT_FLOAT_EQ(box.t_Min.y, -5.0f);
  EXPECT_FLOAT_EQ(box.t_Max.z, 5.0f);
  EXPECT_EQ(occ.u32_GetAbleFlags(), 0x20u);

  // Three corners: an outline of 3, which never becomes an occluder.
  std::vector<uint8_t> three = Corners(3, {kSquare[0], kSquare[1], kSquare[2]});
  OCC tri;
  ASSERT_EQ(Read(tri, 3, three), static_cast<long>(three.size()));
  EXPECT_EQ(tri.o_GetOutline().size(), 3u);

  // Corners on one line span no polygon: no outline, a zero box.
  std::vector<uint8_t> line = Corners(3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  OCC flat;
  ASSERT_EQ(Read(flat, 2, line), static_cast<long>(line.size()));
  EXPECT_TRUE(flat.o_GetOutline().empty());
  flat.po_GetBV()->ToOOBox(box);
  EXPECT_EQ(box.t_Max.x, 0.0f);
}

TEST_F(OccRecord, OldVersionsSkipTheBoxAndTakeTheDefaultShape) {
  rec::Writer w;
  w.F32(-9).F32(-9).F32(-9).F32(9).F32(9).F32(9).F32(0).F32(0).F32(0).U32(0);  // min, max, centre, spare
  std::vector<uint8_t> bytes = w.take();
  // Without an owner's volume: the square of side 4 at height 2.
  OCC plain;
  ASSERT_EQ(Read(plain, 1, bytes), static_cast<long>(bytes.size()));
  EXPECT_EQ(plain.u8_GetCornerCount(), 0u);
  plain.Reinit();
  ASSERT_EQ(plain.u8_GetCornerCount(), 4u);
  EXPECT_EQ(plain.mo_Corners[0].x, -2.0f);
  EXPECT_EQ(plain.mo_Corners[2].y, 2.0f);
  EXPECT_EQ(plain.mo_Corners[3].z, 2.0f);
  // With one: the top face of the object's box.
  OBJ* owner = Object();
  owner->mpo_BV = new BV_OOBox(MTH_tt_Vector3{-1, -3, -4}, MTH_tt_Vector3{1, 3, 6});
  OCC occ;
  occ.mpo_Owner = owner;
  ASSERT_EQ(Read(occ, 0, bytes), static_cast<long>(bytes.size()));
  occ.Reinit();
  ASSERT_EQ(occ.u8_GetCornerCount(), 4u);
  const MTH_tt_Vector3 top[4] = {{-1, -3, 6}, {1, -3, 6}, {1, 3, 6}, {-1, 3, 6}};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(occ.mo_Corners[i].x, top[i].x) << i;
    EXPECT_FLOAT_EQ(occ.mo_Corners[i].y, top[i].y) << i;
    EXPECT_FLOAT_EQ(occ.mo_Corners[i].z, top[i].z) << i;
  }
  owner->mpo_BV->Release();
  owner->mpo_BV = nullptr;
  delete owner;
}

TEST_F(OccRecord, RefusalsNameTheKeyAndTheFault) {
  struct Case {
    const char* what;
    u16 version;
    std::vector<uint8_t> bytes;
    const char* report;
  };
  std::vector<uint8_t> threeOfFour = Corners(4, {kSquare[0], kSquare[1], kSquare[2]});
  std::vector<uint8_t> cutCorner = Corners(3, {kSquare[0], kSquare[1], kSquare[2]});
  cutCorner.pop_back();
  const Case cases[] = {
      {"no count", 2, {}, "occluder $kc003500 is cut short at its corner count"},
      {"two corners", 2, Corners(2, {kSquare[0], kSquare[1]}), "occluder $kc003500 has 2 corners (0 or 3 to 10"},
      {"eleven corners", 2, Corners(11, std::vector<MTH_tt_Vector3>(11)), "has 11 corners"},
      {"255 corners", 4, Corners(255, {}), "has 255 corners"},
      {"four announced, three given", 2, threeOfFour, "occluder $kc003500 is cut short: 4 corners do not fit"},
      {"last corner cut", 2, cutCorner, "3 corners do not fit"},
      {"box cut short", 1, std::vector<uint8_t>(20), "occluder $kc003500 is cut short in its box"},
  };
  for (const Case& c : cases) {
    worldtest::Reports().clear();
    std::vector<uint8_t> bytes = c.bytes;
    OCC occ;
    EXPECT_EQ(Read(occ, c.version, bytes), -1) << c.what;
    EXPECT_TRUE(Reported(c.report)) << c.what;
  }
  // A count of 0 is accepted: the default shape comes at reinitialisation.
  std::vector<uint8_t> none = Corners(0, {});
  OCC occ;
  EXPECT_EQ(Read(occ, 2, none), 1);
}

TEST_F(OccRecord, NativesSetTheCorners) {
  OCC occ;
  OCC_SetNbrVertex_C(&occ, 1);
  EXPECT_EQ(occ.u8_GetCornerCount(), 3u);
  MTH_tt_Vector3 v{1, 2, 3};
  OCC_SetVertex_C(&occ, 2, &v);
  OCC_SetVertex_C(&occ, 3, &v);  // outside the count: ignored
  OCC_SetVertex_C(&occ, -1, &v);
  OCC_SetNbrVertex_C(&occ, 25);
  ASSERT_EQ(occ.u8_GetCornerCount(), 10u);
  EXPECT_EQ(occ.mo_Corners[2].z, 3.0f) << "kept corners stay";
  EXPECT_EQ(occ.mo_Corners[3].z, 0.0f) << "new corners are zero";
  // A duplicate copies the corners.
  std::unique_ptr<MDF> copy(occ.po_Duplicate(nullptr, 0, nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<OCC*>(copy.get())->u8_GetCornerCount(), 10u);
  EXPECT_EQ(static_cast<OCC*>(copy.get())->mo_Corners[2].y, 2.0f);
}

// A pool that keeps the set of instances it is given.
class SetPool : public K3D_RenderListPool {
 public:
  SetPool() : K3D_RenderListPool(0xFFFFFFFFu) {}
  void Clear() override { mo_Added.clear(); }
  void Add(K3D_GraphicInstance* instance) override { mo_Added.insert(instance); }
  void PostProcess() override {}
  std::set<K3D_GraphicInstance*> mo_Added;
};

// A camera at (0, 0, 2) looking along +x, 90 degrees wide, z up.
void LookAlongX(K3D_VisibilityManager& m, K3D_RenderListPool* pool, u32 frame) {
  MTH_tt_Matrix44 camera{};
  camera.m01 = -1.0f;  // right: -y
  camera.m12 = 1.0f;   // up: z
  camera.m20 = 1.0f;   // ahead: x
  camera.m32 = 2.0f;
  camera.m33 = 1.0f;
  MTH_tt_Matrix44 view;
  MTH_Matrix44InvertOrtho(&view, &camera);
  const f32 n = 0.1f, f = 1000.0f;
  MTH_tt_Matrix44 p{};
  p.m00 = p.m11 = 1.0f;
  p.m22 = f / (f - n);
  p.m23 = 1.0f;
  p.m32 = -n * f / (f - n);
  m.ComputeVisibility(pool, frame, view, p, 100000.0f, 1.0f);
}

TEST_F(OccRecord, ALoadedOccluderHidesABoxBehindIt) {
  K3D_S display;
  K3D_Scene& scene = display.mo_Scene;
  scene.SetNbrSectors(2);
  scene.SetSectorTypeSimple(1);
  const MTH_tt_Vector3 lo{-50, -50, -50}, hi{50, 50, 50};
  scene.SetSectorBV_AABox(1, &lo, &hi);
  scene.SetSectorOcclPerInst(1, 1);
  scene.DoSectoPreprocess();
  // Two boxes 20 ahead at eye height: one behind the wall, one beside it.
  std::deque<K3D_BasicGraphicInstance> things;
  std::vector<BV_AABox*> volumes;
  const u16 sector = 1;
  for (const MTH_tt_Vector3 p : {MTH_tt_Vector3{20, 0, 2}, MTH_tt_Vector3{20, 15, 2}}) {
    K3D_BasicGraphicInstance* t = &things.emplace_back(K3D_kRM_Opaque);
    volumes.push_back(new BV_AABox(MTH_tt_Box{p, {p.x - 1, p.y - 1, p.z - 1}, {p.x + 1, p.y + 1, p.z + 1}}));
    t->SetBV(volumes.back());
    MTH_tt_TrMatrix m;
    MTH_TrMatrixSetIdentity(&m);
    m.t_Translation = p;
    t->SetMatrix(m);
    K3D_Scene::RegisterInstanceVisibility(t, &sector, 1);
  }
  // The wall: an object at (10, 0, 2) in sector 1 with the square of side
  // 10 in its plane x = 0.
  OBJ* owner = Object();
  const MTH_tt_Vector3 at{10, 0, 2};
  owner->SetMatrixTranslation(&at, 0, 0);
  owner->mau16_Sectors[0] = 1;
  owner->mu8_SectorCount = 1;
  std::vector<uint8_t> bytes = Corners(4, kSquare);
  OCC occ;
  occ.mpo_Owner = owner;
  ASSERT_EQ(Read(occ, 2, bytes), static_cast<long>(bytes.size()));

  SetPool pool;
  owner->mu32_Status &= ~OBJ_kStatusRendered;
  occ.UpdateRenderState(2);
  EXPECT_EQ(scene.u32_GetOccluderCount(), 0u) << "not rendered: no occluder";
  LookAlongX(display.mo_Visibility, &pool, 1);
  EXPECT_EQ(pool.mo_Added.size(), 2u);

  owner->mu32_Status |= OBJ_kStatusRendered;
  occ.UpdateRenderState(2);
  ASSERT_EQ(scene.u32_GetOccluderCount(), 1u);
  EXPECT_NE(occ.po_GetOccluder(), nullptr);
  EXPECT_FLOAT_EQ(occ.o_GetOutline()[0].x, 10.0f) << "the outline is in world space";
  LookAlongX(display.mo_Visibility, &pool, 2);
  EXPECT_EQ(pool.mo_Added, (std::set<K3D_GraphicInstance*>{&things[1]})) << "the box behind the wall is hidden";

  // Cleared status: removed at the next update.
  owner->mu32_Status &= ~OBJ_kStatusRendered;
  occ.UpdateRenderState(2);
  EXPECT_EQ(scene.u32_GetOccluderCount(), 0u);
  EXPECT_EQ(occ.po_GetOccluder(), nullptr);
  LookAlongX(display.mo_Visibility, &pool, 3);
  EXPECT_EQ(pool.mo_Added.size(), 2u);

  for (K3D_BasicGraphicInstance& t : things) K3D_Scene::RegisterInstanceVisibility(&t, nullptr, 0);
  occ.mpo_Owner = nullptr;
  delete owner;
  for (BV_AABox* v : volumes) v->Release();
}

}  // namespace

namespace {

// The tools' writer against bytes written by hand.
TEST(OccWriter, WritesTheHeaderAndTheCornersOrTheBox) {
  wtool::OccValues v;
  v.corners = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  rec::Writer w;
  wtool::WriteOcc(w, v);
  rec::Writer hand;
  hand.U32(0xF).U16(2).U16(35).U8(3);
  for (const float f : {1, 2, 3, 4, 5, 6, 7, 8, 9}) hand.F32(f);
  EXPECT_EQ(w.take(), hand.take());

  v.version = 1;
  v.boxMin = {-2, -4, -6};
  v.boxMax = {2, 4, 8};
  rec::Writer old;
  wtool::WriteOcc(old, v);
  rec::Writer oldHand;
  oldHand.U32(0xF).U16(1).U16(35);
  for (const float f : {-2, -4, -6, 2, 4, 8, 0, 0, 1}) oldHand.F32(f);
  oldHand.U32(0);
  EXPECT_EQ(old.take(), oldHand.take());
}

}  // namespace
