// Mesh lists: the stored resource (a fixture written field by field), the
// record tables, dynamic instances and their box, compatibility, the render
// mask, orientation records and drawing in batches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "math/bv/bv_boxes.h"
#include "mesh_draw_fixture.h"
#include "report_capture.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_mesh_list.h"

namespace {

// Bytes go out least significant first whatever the host's order, so 0xDEADBEEF is stored as EF BE
// AD DE.
void PutU32(std::vector<u8>& b, u32 v) {
  for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
// The bit pattern is stored, not a converted value. A float therefore comes back exactly, and the
// tests can compare with EXPECT_EQ instead of a tolerance.
void PutF32(std::vector<u8>& b, f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  PutU32(b, bits);
}

// The stored list: ignored word, capacity 3, active count 2, then two
// records (12 floats of rows, the colour, 3 values).
std::vector<u8> StoredList(u32 capacity = 3, u32 active = 2) {
  // The two parameters change the header alone: two records are written whatever they say. That
  // lets a test pair a wrong count with complete data. The size is fixed at 12 header bytes plus 2
  // records of 64 bytes, 140 in all.
  std::vector<u8> b;
  PutU32(b, 0xDEADBEEF);
  PutU32(b, capacity);
  PutU32(b, active);
  for (u32 r = 0; r < 2; ++r) {
    // Values differ across all 24 floats, so a swapped row, column or record shows up. Record 1,
    // float 7 is 107 and belongs in row 1, column 3.
    for (u32 f = 0; f < 12; ++f) PutF32(b, static_cast<f32>(r * 100 + f));
    PutU32(b, 0xFF000010u + r);
    PutF32(b, 0.5f + static_cast<f32>(r));
    PutF32(b, 2.0f);
    PutF32(b, 3.0f);
  }
  return b;
}

class MeshListStored : public k3dtest::ReportCapture {};

TEST_F(MeshListStored, ReadsEveryFieldAndInitialisesTheRest) {
  const std::vector<u8> bytes = StoredList();
  K3D_MeshList list;
  EXPECT_EQ(list.u8_GetType(), 5u);
  const u8* after = list.pu32_LoadFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), 0xABCD);
  // The loader returns the position just past the last byte it used, here 140 bytes in. This is an
  // ASSERT because a null result would make the field checks below meaningless.
  ASSERT_EQ(after, bytes.data() + bytes.size());
  EXPECT_EQ(list.u32_GetCapacity(), 3u);
  EXPECT_EQ(list.u32_GetActiveCount(), 2u);
  EXPECT_EQ(list.mu32_ColorUsage, 0u);
  EXPECT_EQ(list.pt_GetOrientations(), nullptr);
  for (u32 r = 0; r < 2; ++r) {
    const K3D_tt_MeshListInstance& i = list.pt_GetInstances()[r];
    // The stored floats run row by row: f / 4 picks the row and f % 4 the column, with the
    // translation in column 3.
    for (u32 f = 0; f < 12; ++f) EXPECT_EQ(i.af32_Rows[f / 4][f % 4], static_cast<f32>(r * 100 + f)) << r << " " << f;
    EXPECT_EQ(i.u32_Color, 0xFF000010u + r);
    EXPECT_EQ(i.af32_Values[0], 0.5f + static_cast<f32>(r));
    EXPECT_EQ(i.af32_Values[1], 2.0f);
    EXPECT_EQ(i.af32_Values[2], 3.0f);
  }
  // The third record is initialised: identity, white, (1, 0, 0).
  const K3D_tt_MeshListInstance& third = list.pt_GetInstances()[2];
  const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  EXPECT_EQ(std::memcmp(third.af32_Rows, identity, sizeof identity), 0);
  EXPECT_EQ(third.u32_Color, 0xFFFFFFFFu);
  EXPECT_EQ(third.af32_Values[0], 1.0f);
  EXPECT_EQ(third.af32_Values[1], 0.0f);
  EXPECT_TRUE(k3dtest::gCapturedReports.empty());
}

TEST_F(MeshListStored, RefusesBadResourcesNamingTheKeyAndTheFault) {
  const std::vector<u8> good = StoredList();
  // The cuts sit right at the size limits. 11 bytes is one short of the header, 12 is a whole
  // header with no record, and 139 is one short of the second record. The reports speak of 2
  // records because the active count, not the capacity of 3, says how many are stored. The last
  // case has complete data, so the capacity alone is at fault.
  const struct {
    std::vector<u8> bytes;
    const char* fault;
  } cases[] = {
      {std::vector<u8>(good.begin(), good.begin() + 11), "header runs past the end"},
      {std::vector<u8>(good.begin(), good.begin() + 12), "2 instance records run past the end"},
      {std::vector<u8>(good.begin(), good.end() - 1), "2 instance records run past the end"},
      {StoredList(K3D_kMeshListMaxStoredCapacity + 1, 2), "capacity 1048577 is above the limit"},
  };
  for (const auto& c : cases) {
    // Reports pile up across loop passes, and each case expects exactly one of its own.
    k3dtest::gCapturedReports.clear();
    K3D_MeshList list;
    // The list starts with four records, so a capacity of 0 afterwards shows that a failed load
    // empties the list rather than leaving its former contents in place.
    list.Init(4, 1, 1, 1);
    EXPECT_EQ(list.pu32_LoadFromBuffer(c.bytes.data(), static_cast<u32>(c.bytes.size()), 0xABCD), nullptr) << c.fault;
    EXPECT_EQ(list.u32_GetCapacity(), 0u) << c.fault;
    ASSERT_EQ(k3dtest::gCapturedReports.size(), 1u) << c.fault;
    const std::string& report = k3dtest::gCapturedReports[0];
    EXPECT_NE(report.find("mesh list 0000ABCD"), std::string::npos) << report;
    EXPECT_NE(report.find(c.fault), std::string::npos) << report;
  }
}

TEST_F(MeshListStored, ActiveCountAboveTheCapacityIsCutToIt) {
  // Capacity 1 with active count 2: the data still holds two records. The loader has to keep the
  // first, step over the second and return the true end, or a caller reading on from there would
  // start inside a record.
  const std::vector<u8> bytes = StoredList(1, 2);
  K3D_MeshList list;
  const u8* after = list.pu32_LoadFromBuffer(bytes.data(), static_cast<u32>(bytes.size()), 0x77);
  EXPECT_EQ(after, bytes.data() + bytes.size());  // both stored records are passed
  EXPECT_EQ(list.u32_GetActiveCount(), 1u);
  EXPECT_EQ(list.pt_GetInstances()[0].u32_Color, 0xFF000010u);
  ASSERT_TRUE(k3dtest::OneReportWith(k3dtest::gCapturedReports, {"active count 2 is above the capacity 1"}));
  // The setter keeps the same rule as the loader: the active count never passes the capacity, so 5
  // becomes 1.
  list.SetActiveCount(5);
  EXPECT_EQ(list.u32_GetActiveCount(), 1u);
}

TEST_F(MeshListStored, VisualEntriesOfKindFiveHoldAList) {
  // The envelope: kind, load flags, a stored box of three vectors, the box
  // word (bigfile entry only).
  for (const u32 variant : {1u, 2u}) {
    std::vector<u8> entry;
    // Kind 5 is the value u8_GetType returns for a list. The two bytes after it form the 16-bit
    // load flags, low byte first, so 1 then 0 reads as 1.
    PutU32(entry, 5);
    entry.push_back(1);
    entry.push_back(0);
    // The stored box takes 3 vectors of 12 bytes, 36 in all. Variant 1 adds the 4-byte box word,
    // which makes 40. With the wrong variant the list header would be read 4 bytes off.
    entry.insert(entry.end(), variant == 1 ? 40 : 36, 0);
    const std::vector<u8> body = StoredList();
    entry.insert(entry.end(), body.begin(), body.end());
    std::unique_ptr<K3D_MeshList> list(
        K3D_MeshList::po_LoadFromEntry(entry.data(), static_cast<u32>(entry.size()), 0x55, variant));
    ASSERT_NE(list, nullptr) << variant;
    EXPECT_EQ(list->mu16_LoadFlags, 1u);
    EXPECT_EQ(list->u32_GetActiveCount(), 2u);
    // Overwriting the low byte turns kind 5 into kind 1 and leaves the rest of the entry valid, so
    // the refusal can come from the kind alone.
    entry[0] = 1;  // a mesh entry
    EXPECT_EQ(K3D_MeshList::po_LoadFromEntry(entry.data(), static_cast<u32>(entry.size()), 0x55, variant), nullptr);
  }
  // One report for the refused entry of each variant. The successful loads before them added none.
  ASSERT_EQ(k3dtest::gCapturedReports.size(), 2u);
  EXPECT_NE(k3dtest::gCapturedReports[0].find("mesh list 00000055: not a mesh-list entry"), std::string::npos);
}

TEST(MeshList, EnlargeGrowsOnlyAndSlotsAreChecked) {
  K3D_MeshList list;
  // Two records, usage 2, an orientation table, and a last argument of 0 that leaves the records
  // zeroed. With 1 there, as in the other tests, they get identity rows and white.
  list.Init(2, 2, 1, 0);
  EXPECT_EQ(list.pt_GetInstances()[0].u32_Color, 0u);  // not initialised: zeroed
  // A mark in an existing record, to show that growing carries old contents over. The added
  // records are initialised even though Init was told not to do so.
  list.pt_GetInstances()[1].u32_Color = 0x1234;
  list.Enlarge(1);
  EXPECT_EQ(list.u32_GetCapacity(), 2u);
  list.Enlarge(4);
  ASSERT_EQ(list.u32_GetCapacity(), 4u);
  EXPECT_EQ(list.pt_GetInstances()[1].u32_Color, 0x1234u);
  EXPECT_EQ(list.pt_GetInstances()[3].u32_Color, 0xFFFFFFFFu);
  EXPECT_EQ(list.pt_GetInstances()[3].af32_Rows[2][2], 1.0f);

  // A slot's transform: the scaled matrix transposed, translation last;
  // its orientation record (two of them: not grown) marked dirty.
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  // One off-diagonal value is enough to show the transposition: row 0, column 1 of the matrix must
  // land in row 1, column 0 of the record, and the mirrored place must stay 0.
  m.t_Scaled.m01 = 2.0f;
  m.t_Translation = {7.0f, 8.0f, 9.0f};
  ASSERT_EQ(list.b_SetInstanceMatrix(1, m), 1u);
  const K3D_tt_MeshListInstance& r = list.pt_GetInstances()[1];
  EXPECT_EQ(r.af32_Rows[1][0], 2.0f);
  EXPECT_EQ(r.af32_Rows[0][1], 0.0f);
  EXPECT_EQ(r.af32_Rows[0][3], 7.0f);
  EXPECT_EQ(r.af32_Rows[2][3], 9.0f);
  EXPECT_EQ(list.pt_GetOrientations()[1].u32_Dirty, 1u);
  // Slot 3 lies within the capacity of 4 but past the two orientation records. The transform is
  // still accepted, and no orientation record may be marked for it. Slot 4 equals the capacity and
  // is refused.
  EXPECT_EQ(list.b_SetInstanceMatrix(3, m), 1u);  // past the orientation records
  EXPECT_EQ(list.b_SetInstanceMatrix(4, m), 0u);
}

class MeshListDraw : public drawtest::DrawFixture {
 protected:
  // A quad mesh with its (oriented) box from (-1, 0, -1) to (1, 0, 1).
  K3D_geometric* Quad(u16 material = 0) {
    K3D_geometric* mesh = Keep(drawtest::po_MakeQuad(1.0f, material));
    MTH_tt_Box box{{0, 0, 0}, {-1, 0, -1}, {1, 0, 1}};
    mesh->mpo_BoundingVolume = new BV_OOBox(box);
    return mesh;
  }
  // The lists point at meshes and must go first, while what the base fixture holds still exists.
  void TearDown() override {
    mo_Lists.clear();
    DrawFixture::TearDown();
  }
  // Lists are held through unique_ptr, so the returned pointer stays valid when a later call makes
  // the vector grow.
  K3D_MeshList* List(u32 capacity, u32 usage = 0, u32 orientation = 0) {
    mo_Lists.push_back(std::make_unique<K3D_MeshList>());
    mo_Lists.back()->Init(capacity, usage, orientation, 1);
    return mo_Lists.back().get();
  }
  // The identity matrix gives the bounds in the list's own space, with no placement added.
  static void Box(K3D_MeshList* list, MTH_tt_Box* out) {
    MTH_tt_TrMatrix identity{};
    MTH_TrMatrixSetIdentity(&identity);
    list->mpo_BoundingVolume->ToAABox(identity, *out);
  }
  std::vector<std::unique_ptr<K3D_MeshList>> mo_Lists;
};

TEST_F(MeshListDraw, FirstDynamicInstanceAfterAResetTakesTheMeshAndRebuildsTheBox) {
  Create();
  drawtest::OwnedMaterial material(1);
  K3D_geometric* a = Quad();
  K3D_geometric* b = Quad();
  K3D_MeshList* list = List(4, 1);
  K3D_VisualInstance* first = Place(a, &material.mo_Material, {10, 0, 0});
  K3D_VisualInstance* second = Place(a, &material.mo_Material, {0, 0, 20});
  second->mf32_ShadingFactor1 = 0.25f;
  list->DynInst_AddInstance(first);
  list->DynInst_AddInstance(second);
  EXPECT_EQ(list->mpo_Mesh, a);
  EXPECT_EQ(list->u32_GetActiveCount(), 2u);
  EXPECT_EQ(list->pt_GetInstances()[1].af32_Rows[2][3], 20.0f);
  EXPECT_EQ(list->pt_GetInstances()[1].af32_Values[0], 0.25f);
  // Usage 1 over a mesh without colour sets: the instance stream alone.
  ASSERT_NE(list->po_GetVertexFormat(), nullptr);
  EXPECT_EQ(list->po_GetVertexFormat()->mu32_Flags, 0x80000u | 0x803u);
  MTH_tt_Box box{};
  Box(list, &box);
  // The box is the union of two quads reaching 1 unit around (10, 0, 0) and (0, 0, 20): x runs
  // from -1 to 11 and z up to 21.
  EXPECT_FLOAT_EQ(box.t_Min.x, -1.0f);
  EXPECT_FLOAT_EQ(box.t_Max.x, 11.0f);
  EXPECT_FLOAT_EQ(box.t_Max.z, 21.0f);

  // After the reset the next instance decides the mesh again, here b in place of a. The box starts
  // afresh as well: x is -5 plus or minus 1, and the z maximum drops from 21 to 1. A box that
  // merely grew would keep the old bounds.
  list->DynInst_ResetInstanceList();
  list->DynInst_AddInstance(Place(b, &material.mo_Material, {-5, 0, 0}));
  EXPECT_EQ(list->mpo_Mesh, b);
  Box(list, &box);
  EXPECT_FLOAT_EQ(box.t_Min.x, -6.0f);
  EXPECT_FLOAT_EQ(box.t_Max.x, -4.0f);
  EXPECT_FLOAT_EQ(box.t_Max.z, 1.0f);
}

TEST_F(MeshListDraw, CompatibilityAndRenderMask) {
  Create();
  drawtest::OwnedMaterial material(2);
  // The two masks differ, so the result tells which sub-material was read. Id 7 is past both and
  // falls back to the last one, giving 0x8.
  material.Sub(0).mu32_RenderMask = 0x2000;
  material.Sub(1).mu32_RenderMask = 0x8;
  K3D_geometric* mesh = Quad(7);  // material id past the two sub-materials
  K3D_MeshList* list = List(4);
  K3D_VisualInstance* a = Place(mesh, &material.mo_Material, {0, 0, 0});
  K3D_VisualInstance* b = Place(mesh, &material.mo_Material, {1, 0, 0});
  EXPECT_EQ(list->GetRenderMask(a, &material.mo_Material), 0x2002u);  // no mesh yet
  list->DynInst_AddInstance(a);
  EXPECT_EQ(list->GetRenderMask(a, &material.mo_Material), 0x8u);  // the last sub-material's
  EXPECT_EQ(list->GetRenderMask(a, nullptr), 0x2002u);

  // The two instances differ in position, which does not stop them sharing a list. Below, one
  // property is changed at a time and then restored, so each refusal has a single cause.
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 1u);
  // A weight of an unselected colour set does not matter; of a selected one
  // it does, and so does its enable bit.
  b->maf32_RLIWeight[1] = 0.5f;
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 1u);
  // Both instances select the same set, so the selection itself still matches and the differing
  // weight is what now counts.
  a->mai32_RLISelected[1] = b->mai32_RLISelected[1] = 0;
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 0u);
  b->maf32_RLIWeight[1] = a->maf32_RLIWeight[1];
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 1u);
  b->mu8_RLIFlags = static_cast<u8>(b->mu8_RLIFlags & ~K3D_kRLIFlag_Entry1);
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 0u);
  b->mu8_RLIFlags = a->mu8_RLIFlags;
  b->mf32_ShadingFactor2 = 1.0f;
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 0u);
  b->mf32_ShadingFactor2 = a->mf32_ShadingFactor2;
  // Flipping a bit makes the masks differ whatever value they started with.
  b->mu32_RenderMask ^= 0x1;
  EXPECT_EQ(list->b_DynInst_AreCompatible(a, b), 0u);
}

TEST_F(MeshListDraw, EmptyListDrawsNothingAndDirtyRecordsTurnOnlyWhenFacing) {
  K3D_S& d = Create();
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  K3D_geometric* mesh = Quad();
  K3D_MeshList* list = List(4, 0, 1);
  K3D_VisualInstance* holder = Place(mesh, &material.mo_Material, {0, 0, 0});
  holder->mpo_Visual = holder->mpo_CurrentVisual = list;
  d.mpo_CurrentPass = d.mpo_RendererBasic;

  // Nothing active: no device call and no drawing state.
  const u32 before = Now();
  K3D_geometric* current = d.mpo_CurrentGeometric;
  list->Render(holder);
  EXPECT_TRUE(Trace().since(before).empty());
  // An empty list has to return before it touches the current geometric, or later drawing would
  // start from changed state.
  EXPECT_EQ(d.mpo_CurrentGeometric, current);
  EXPECT_EQ(list->u32_GetLastBatchCount(), 0u);

  list->DynInst_AddInstance(Place(mesh, &material.mo_Material, {0, 5, 0}));
  list->DynInst_AddInstance(Place(mesh, &material.mo_Material, {0, 5, 0}));
  K3D_tt_MeshListOrientation* o = list->pt_GetOrientations();
  // Both records start dirty and both instances stand at the same place, so the kind is the one
  // difference. With the None kind the dirty mark is cleared but the instance bytes stay as they
  // were.
  o[0] = {K3D_kMeshListOrientNone, 1, 0};
  o[1] = {K3D_kMeshListOrientY, 1, 0};
  const K3D_tt_MeshListInstance kept = list->pt_GetInstances()[0];
  list->Render(holder);
  EXPECT_EQ(list->u32_GetLastBatchCount(), 1u);
  EXPECT_EQ(std::memcmp(&list->pt_GetInstances()[0], &kept, sizeof kept), 0);
  EXPECT_EQ(o[0].u32_Dirty, 0u);
  EXPECT_EQ(o[1].u32_Dirty, 0u);
  // Kind 8 turned the second record: its Y axis (second column of the rows)
  // now points from the instance towards the camera.
  const K3D_tt_MeshListInstance& turned = list->pt_GetInstances()[1];
  const MTH_tt_Matrix44& camera = d.mo_Camera.mst_Matrix;
  // The camera's position is in the matrix's last row. Subtracting the instance position (0, 5, 0)
  // gives the direction from the instance to the camera.
  MTH_tt_Vector3 toward = {camera.m30 - 0.0f, camera.m31 - 5.0f, camera.m32 - 0.0f};
  const f32 length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
  // The record's Y axis is column 1 of its rows. Projected on the unit direction, a unit axis
  // lying along that line gives 1 in size, and fabs accepts either sense.
  const f32 dot = (turned.af32_Rows[0][1] * toward.x + turned.af32_Rows[1][1] * toward.y +
                   turned.af32_Rows[2][1] * toward.z) / length;
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
  EXPECT_EQ(turned.af32_Rows[1][3], 5.0f);  // translation unchanged
  d.mpo_CurrentPass = nullptr;
}

TEST_F(MeshListDraw, MoreInstancesThanTheRingTakesAreDrawnInBatches) {
  K3D_S& d = Create();
  drawtest::OwnedMaterial material(1);
  material.Add(0, std::make_unique<K3D_material_BasicTex>());
  K3D_geometric* mesh = Quad();
  // An instance takes 64 bytes in the stream: 12 floats, the colour and 3 values. The batch size
  // is how many of these fit in the margin.
  const u32 perBatch = K3D_kDiscardableMargin / 64;
  // Two full batches and a rest of 10, 16394 instances with 8192 to a batch, so both the full and
  // the partial batch are covered.
  K3D_MeshList* list = List(2 * perBatch + 10);
  K3D_VisualInstance* holder = Place(mesh, &material.mo_Material, {0, 0, 0});
  holder->mpo_Visual = holder->mpo_CurrentVisual = list;
  K3D_VisualInstance* one = Place(mesh, &material.mo_Material, {0, 5, 0});
  // Adding the same instance again takes a new slot each time, so one placed instance fills the
  // list exactly to its capacity.
  for (u32 i = 0; i < list->u32_GetCapacity(); ++i) list->DynInst_AddInstance(one);
  d.mpo_CurrentPass = d.mpo_RendererBasic;
  const u32 before = Now();
  list->Render(holder);
  d.mpo_CurrentPass = nullptr;
  EXPECT_EQ(list->u32_GetLastBatchCount(), 3u);
  // No batch may exceed what the ring takes in one request. The cast is unchecked and relies on
  // the manager being of this type.
  EXPECT_EQ(static_cast<K3D_VertexBufferManager_G1_G0PC*>(K3D_gpo_VBManager)->u32_GetOversizeCount(), 0u);
  // Three instanced draws with 8192, 8192 and 10 instances.
  std::vector<i64> counts;
  // In Direct3D 9, stream 0's frequency carries the indexed-data flag 0x40000000 together with the
  // instance count. Testing the flag skips calls that merely reset the frequency, and the mask
  // strips the flag from the count.
  for (const gfx::TraceEvent& e : Trace().since(before))
    if (e.op == gfx::Op::SetStreamSourceFreq && e.ints[0] == 0 && (e.ints[1] & 0x40000000) != 0)
      counts.push_back(e.ints[1] & 0xFFFFFF);
  EXPECT_EQ(counts, (std::vector<i64>{perBatch, perBatch, 10}));
  EXPECT_EQ(Since(before, gfx::Op::DrawIndexedPrimitive).size(), 3u);
}

}  // namespace
