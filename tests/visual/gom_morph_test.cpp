// The morph: its stored record (versions 0 to 3, written field by field),
// the per-instance records, what a draw adds; and the modifier chain read
// from a mesh chunk, refused whole when a record is cut.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gom_fixture.h"
#include "records/gom_writer.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/gom_morph.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual_instance.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

using Morph = gomtest::GomFixture;

// A plain target as stored after its kind: entry count, name, indices,
// offsets (x of each offset = 1 + its index, y = 2, z = 3).
void Plain(rec::Writer& w, const std::vector<u32>& indices) {
  w.U32(static_cast<u32>(indices.size())).Chars("plain", 64, rec::kModeNotIn3);
  for (u32 i : indices) w.U32(i);
  for (u32 i : indices) w.F32(1.0f + static_cast<f32>(i)).F32(2.0f).F32(3.0f);
}

GOM_morph* po_Read(const std::vector<u8>& bytes, u32 points, u32 variant = 1, size_t* used = nullptr) {
  GOM_Reader reader(bytes.data(), bytes.data() + bytes.size(), 0x55, points, variant);
  GOM* made = GOM::po_CreateFromBuffer(reader, GOM_morph::kType);
  if (used != nullptr) *used = static_cast<size_t>(reader.p_Cursor() - bytes.data());
  return static_cast<GOM_morph*>(made);
}

// Versions 0 to 3: version 0 has no kinds (all plain), 0 and 1 carry
// retired combination records, 3 a skipped word per target; a combination
// keeps its six sub-targets and factors; entries past the mesh's points
// and sub-targets naming a combination are dropped with a report.
TEST_F(Morph, StoredVersionsRead) {
  for (u32 version = 0; version <= 3; ++version)
    for (u32 variant : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(version) + " variant " + std::to_string(variant));
      gReports.clear();
      rec::Writer w(variant);
      w.U32(version).U32(0x2).U32(6).U32(3);  // version, flags, point count, three targets
      if (version <= 1) w.U32(2);             // two retired records
      for (u32 t = 0; t < 3; ++t) {
        if (version >= 3) w.U32(0xDEAD, rec::kModeNotIn3);
        const bool combination = version >= 1 && t == 2;
        if (version >= 1) w.U32(combination ? 1 : 0);
        if (combination) {
          for (u32 s : {0u, 2u, 1u, 9u, 0u, 0u}) w.U32(s);  // 2 is a combination
          for (f32 f : {0.5f, 1.0f, 0.25f, 1.0f, 0.0f, 0.0f}) w.F32(f);
          w.Chars("combination", 64, rec::kModeNotIn3);
        } else {
          Plain(w, t == 0 ? std::vector<u32>{1, 4} : std::vector<u32>{0, 7, 5});  // 7 is past 6 points
        }
      }
      if (version <= 1)
        for (u32 r = 0; r < 2; ++r) {
          w.F32(1.0f).Chars("retired", 64, rec::kModeNotIn3);
          for (u32 k = 0; k < 4; ++k) {
            for (u32 i = 0; i < 12; ++i) w.U32(i);
            w.F32(0.5f).U32(7, rec::kModeNotIn23);
          }
        }
      std::vector<u8> bytes = w.take();
      bytes.push_back(0xEE);
      size_t used = 0;
      std::unique_ptr<GOM_morph, void (*)(GOM_morph*)> morph(po_Read(bytes, 6, variant, &used),
                                                             [](GOM_morph* m) { m->Destroy(); });
      ASSERT_NE(morph, nullptr);
      EXPECT_EQ(used, bytes.size() - 1);
      EXPECT_EQ(morph->mu32_Flags, 2u);
      EXPECT_EQ(morph->mu32_PointCount, 6u);
      ASSERT_EQ(morph->u32_GetTargetCount(), 3u);
      EXPECT_EQ(morph->mast_Targets[0].au32_Indices, (std::vector<u32>{1, 4}));
      EXPECT_EQ(morph->mast_Targets[0].ast_Offsets[1].x, 5.0f);
      EXPECT_EQ(morph->mast_Targets[1].au32_Indices, (std::vector<u32>{0, 5}));  // 7 dropped, last moved in
      EXPECT_EQ(morph->mast_Targets[1].ast_Offsets[1].x, 6.0f);
      const MORPH_tt_Target& third = morph->mast_Targets[2];
      if (version == 0) {
        EXPECT_TRUE(third.b_IsPlain());
        ASSERT_EQ(gReports.size(), 1u);
      } else {
        EXPECT_FALSE(third.b_IsPlain());
        EXPECT_EQ(third.au32_SubTargets[0], 0u);
        EXPECT_EQ(third.au32_SubTargets[1], MORPH_kNoTarget);  // named a combination
        EXPECT_EQ(third.au32_SubTargets[3], 9u);               // past the targets: ignored at draw time
        EXPECT_EQ(third.af32_Factors[2], 0.25f);
        ASSERT_EQ(gReports.size(), 2u);
        EXPECT_NE(gReports[1].find("morph sub-targets 1 name a combination"), std::string::npos) << gReports[1];
      }
      const std::string dropped = version == 0 ? "2" : "1";  // version 0's third target is plain too
      EXPECT_NE(gReports[0].find("00000055: morph entries " + dropped + " name a point past the point count 6"),
                std::string::npos)
          << gReports[0];
      // Every cut is refused.
      for (size_t cut = 0; cut + 1 < bytes.size(); ++cut)
        EXPECT_EQ(po_Read(std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), 6, variant),
                  nullptr)
            << cut;
    }
}

class MorphDraw : public Morph {
 protected:
  void SetUp() override {
    Morph::SetUp();
    for (u32 i = 0; i < 4; ++i) mesh.b_AddPoint({static_cast<f32>(i), 0.0f, 0.0f});
    morph = static_cast<GOM_morph*>(mesh.po_AddGOM(GOM_morph::kType));
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(morph->mu32_PointCount, 4u);
    // Targets: 0 lifts point 1 by (0, 1, 0), 1 lifts point 3 by (0, 0, 2),
    // 2 combines them by (0.5, 0, ...).
    MORPH_tt_Target lift, push, both;
    lift.au32_Indices = {1};
    lift.ast_Offsets = {{0.0f, 1.0f, 0.0f}};
    push.au32_Indices = {3, 2};
    push.ast_Offsets = {{0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 4.0f}};
    both.u32_Kind = 1;
    both.au32_SubTargets[0] = 0;
    both.au32_SubTargets[1] = 1;
    both.af32_Factors[0] = 0.5f;
    morph->mast_Targets = {lift, push, both};
    morph->UseIt(&instance, 1);
  }
  // Draws the instance's points through the chain.
  const MTH_tt_Vector3* Draw() {
    K3D_S& d = Display();
    d.DrawInfosMaskAnd(0xF3F9F7E3 & ~0x800000u);  // 0x4 cleared too: a fresh copy
    d.mpo_CurrentVisualInstance = &instance;
    d.mu32_CurrentPointCount = mesh.mo_Points.u32_GetCount();
    d.mpt_CurrentPoints = &mesh.mo_Points[0];
    mesh.ApplyGeometryModifiers(0);
    return d.mpt_CurrentPoints;
  }
  MORPH_tt_Instance& Record() { return *morph->pt_GetInstance(&instance); }

  K3D_geometric mesh;
  GOM_morph* morph = nullptr;
  K3D_VisualInstance instance;
};

// What a draw adds: weighted plain targets; a combination (0.5, 0, ...)
// its first sub-target at half weight only; nothing at a global factor of
// 0.001 or less, for channels past the targets, or for an instance without
// a record.
TEST_F(MorphDraw, ChannelsAddWeightedTargets) {
  struct Case {
    const char* what;
    std::vector<std::pair<u32, f32>> channels;
    f32 factor;
    MTH_tt_Vector3 point1, point3;
  };
  const Case cases[] = {
      {"plain", {{0, 0.5f}, {1, 1.0f}}, 1.0f, {1, 0.5f, 0}, {3, 0, 2}},
      {"factor scales", {{0, 0.5f}}, 0.5f, {1, 0.25f, 0}, {3, 0, 0}},
      {"combination", {{2, 1.0f}}, 1.0f, {1, 0.5f, 0}, {3, 0, 0}},
      {"factor 0.001", {{0, 1.0f}, {1, 1.0f}}, 0.001f, {1, 0, 0}, {3, 0, 0}},
      {"past the targets", {{3, 1.0f}, {0xFFFFFFFF, 1.0f}}, 1.0f, {1, 0, 0}, {3, 0, 0}},
      {"negligible weight", {{0, 0.001f}}, 1.0f, {1, 0, 0}, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    morph->Reinit(&instance);
    EXPECT_EQ(Record().f32_Factor, 1.0f);
    u32 i = 0;
    for (const auto& [target, weight] : c.channels) {
      Record().au32_Targets[i] = target;
      Record().af32_Weights[i++] = weight;
    }
    Record().f32_Factor = c.factor;
    const MTH_tt_Vector3* p = Draw();
    for (const auto& [got, want] : {std::pair{p[1], c.point1}, std::pair{p[3], c.point3}}) {
      EXPECT_FLOAT_EQ(got.x, want.x);
      EXPECT_FLOAT_EQ(got.y, want.y);
      EXPECT_FLOAT_EQ(got.z, want.z);
    }
    EXPECT_EQ(mesh.mo_Points[1].y, 0.0f);  // the mesh's own points stay
  }
  // Another instance has no record: it draws the rest shape.
  K3D_VisualInstance other;
  Display().mpo_CurrentVisualInstance = &other;
  Display().mu32_CurrentPointCount = 4;
  Display().mpt_CurrentPoints = &mesh.mo_Points[0];
  Display().DrawInfosMaskAnd(~0x800004u);
  mesh.ApplyGeometryModifiers(0);
  EXPECT_EQ(Display().mpt_CurrentPoints, &mesh.mo_Points[0]);
  EXPECT_EQ(morph->mu32_ActiveCount, 0u);
}

// Instance records: the middle one's removal moves the last into its
// place; after loading with fewer points no entry names a point past them;
// the n-th morph of the chain; a copy keeps targets and records.
TEST_F(MorphDraw, RecordsPointsAndLookUp) {
  K3D_VisualInstance second, third;
  morph->UseIt(&second, 1);
  morph->UseIt(&third, 1);
  morph->UseIt(&third, 1);  // once only
  ASSERT_EQ(morph->u32_GetInstanceCount(), 3u);
  const u32 ids[2] = {1, 0};
  const f32 weights[2] = {0.5f, 0.25f};
  GOM_morph::SetInstanceChannels(morph->pt_GetInstance(&third), ids, weights, 2);
  morph->UseIt(&second, 0);
  u32 position = 0;
  ASSERT_NE(morph->pt_GetInstance(&third, &position), nullptr);
  EXPECT_EQ(position, 1u);
  EXPECT_EQ(morph->pt_GetInstance(&third)->u32_Count, 2u);
  EXPECT_EQ(morph->pt_GetInstance(&second, &position), nullptr);
  EXPECT_EQ(position, 0xFFFFFFFFu);

  std::unique_ptr<GOM, void (*)(GOM*)> copy(morph->po_Duplicate(), [](GOM* m) { m->Destroy(); });
  auto* twin = static_cast<GOM_morph*>(copy.get());
  EXPECT_EQ(twin->pt_GetInstance(&third)->au32_Targets[0], 1u);
  EXPECT_EQ(twin->mast_Targets[1].au32_Indices.size(), 2u);

  // The mesh loses its last two points.
  mesh.mo_Points.Clear();
  for (u32 i = 0; i < 2; ++i) mesh.b_AddPoint({0.0f, 0.0f, 0.0f});
  mesh.AfterLoading(nullptr);
  EXPECT_EQ(morph->mu32_PointCount, 2u);
  EXPECT_TRUE(morph->mast_Targets[1].au32_Indices.empty());
  EXPECT_EQ(morph->mast_Targets[0].au32_Indices, (std::vector<u32>{1}));
  EXPECT_EQ(twin->mast_Targets[1].au32_Indices.size(), 2u);  // the copy owns its own

  EXPECT_EQ(mesh.po_GetGOM(GOM_morph::kType, 1), nullptr);
  auto* next = static_cast<GOM_morph*>(mesh.po_AddGOM(GOM_morph::kType));
  EXPECT_EQ(mesh.po_GetGOM(GOM_morph::kType, 1), next);
  EXPECT_EQ(mesh.po_GetGOM(GOM_morph::kType, 0), morph);

  // Two morphs in the chain share one copy of the points: the second adds
  // to the first one's output.
  next->mast_Targets = {morph->mast_Targets[0]};
  next->UseIt(&instance, 1);
  next->pt_GetInstance(&instance)->au32_Targets[0] = 0;
  next->pt_GetInstance(&instance)->af32_Weights[0] = 1.0f;
  morph->Reinit(&instance);
  Record().au32_Targets[0] = 0;
  Record().af32_Weights[0] = 0.5f;
  const MTH_tt_Vector3* p = Draw();
  EXPECT_EQ(p, Display().mpt_PointOutput);
  EXPECT_NE(Display().u32_GetDrawInfosMask() & 0x4, 0u);
  EXPECT_FLOAT_EQ(p[1].y, 1.5f);
}

// ---- Chains read from mesh chunks

// The chain of a chunk: placeholders skipped, a morph and a skin chained in
// order (the records from the field tables above); a chunk cut anywhere
// inside a record loads an empty mesh with a report naming the key.
TEST_F(Morph, MeshChunksReadTheirChains) {
  rec::MeshRecord quad = rec::MeshRecord::Quad();
  rec::Writer records;
  records.U32(1).U32(7);
  records.U32(3).U32(2).U32(0).U32(4).U32(1).U32(0);  // morph v2: one plain target
  Plain(records, {3});
  records.U32(11).U32(0).U8(0).U32(0).F32(0).F32(0).F32(0).F32(0);
  records.U32(2).U32(5).U32(0x10002).U8(0).U8(2).U16(1);  // skin v5: one list
  records.U16(4).U16(1).Matrix44({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).F32(1.0f).U16(2);
  records.U32(0).U32(0);
  quad.modifierRecords = records.take();
  std::vector<u8> bytes = rec::WriteMesh(quad);
  {
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 0xABC, 1), 1u);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    EXPECT_TRUE(gReports.empty()) << gReports[0];
    ASSERT_NE(mesh.mpo_FirstGOM, nullptr);
    EXPECT_EQ(mesh.mpo_FirstGOM->u32_GetType(), GOM_morph::kType);
    EXPECT_EQ(mesh.mpo_FirstGOM->mpo_Owner, &mesh);
    ASSERT_NE(mesh.mpo_FirstGOM->mpo_Next, nullptr);
    const auto* skin = static_cast<const GOM_skin*>(mesh.mpo_FirstGOM->mpo_Next);
    EXPECT_EQ(skin->u32_GetType(), GOM_skin::kType);
    EXPECT_EQ(skin->mo_Lists[0]->u16_Bone, 4);
    EXPECT_EQ(skin->mpo_Next, nullptr);
    EXPECT_EQ(mesh.b_AreGlobalNormalsAllowed4Skin(), 0u);  // the skin deforms normals
  }
  // Cuts inside the records (the chunk ends there): the records begin
  // where the chunk without them first differs.
  size_t first = 0;
  const std::vector<u8> plain = rec::WriteMesh(rec::MeshRecord::Quad());
  while (first < plain.size() && plain[first] == bytes[first]) ++first;
  ASSERT_EQ(bytes.size() - plain.size(), quad.modifierRecords.size());
  for (size_t cut = first + 8; cut < first + quad.modifierRecords.size(); cut += 3) {
    gReports.clear();
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    EXPECT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(cut), 0xABC, 1), 1u);
    EXPECT_EQ(mesh.mo_Points.u32_GetCount(), 0u) << cut;
    EXPECT_EQ(mesh.mpo_FirstGOM, nullptr) << cut;
    ASSERT_TRUE(k3dtest::OneReportWith(gReports, {"mesh 00000ABC: "})) << cut;
  }
}

// The writers put each field where the tables above do.
TEST_F(Morph, WritersFollowTheFieldTables) {
  rec::MorphRecord m;
  m.version = 1;
  m.pointCount = 4;
  m.retiredCount = 1;
  rec::MorphTarget plain;
  plain.indices = {2};
  plain.offsets = {{3, 2, 3}};
  plain.name = "plain";
  rec::MorphTarget combination;
  combination.kind = 1;
  combination.subTargets[0] = 0;
  combination.factors[0] = 0.5f;
  m.targets = {plain, combination};
  rec::Writer w;
  w.U32(3).U32(1).U32(0).U32(4).U32(2).U32(1);
  w.U32(0);
  Plain(w, {2});
  w.U32(1);
  for (u32 s : {0u, 0u, 0u, 0u, 0u, 0u}) w.U32(s);
  for (f32 f : {0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) w.F32(f);
  w.Chars("", 64);
  w.F32(0).Chars("", 64);
  for (u32 k = 0; k < 4; ++k) {
    for (u32 i = 0; i < 12; ++i) w.U32(0);
    w.F32(0).U32(0);
  }
  EXPECT_EQ(rec::WriteMorphModifier(m), w.take());

  rec::SkinRecord s;
  s.version = 9;
  s.bonesPerVertex = 2;
  s.lists = {{5, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {{0.5f, 1}}}};
  s.shadowBias[2] = 3;
  s.matrixCount = 1;
  rec::Writer k(2);
  k.U32(2).U32(9).U32(0x10002).U8(0, rec::kModeNotIn23).U8(2).U16(1).U16(5).U16(1);
  k.Matrix44({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).F32(0.5f).U16(1);
  k.U8(1).U8(1).U8(3).U8(1);
  for (u32 i = 0; i < 4; ++i) k.F32(0.25f).F32(0).F32(0).U32(0x10002).F32(0);
  k.U32(0, rec::kModeNotIn23).U32(1);
  EXPECT_EQ(rec::WriteSkinModifier(s, 2), k.take());
  EXPECT_EQ(rec::WritePlaceholderModifier(11).size(), 4u + 25u);
  EXPECT_EQ(rec::WritePlaceholderModifier(7).size(), 4u);
}

}  // namespace
