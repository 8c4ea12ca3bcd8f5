// The skin: its stored record (versions 5 to 10, written field by field),
// the weight reduction and stitching tables, the level choice, the gizmo
// array, and a two-bone cylinder bent by both paths against a transform the
// test computes itself.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gom_fixture.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "report_capture.h"
#include "visual/gom_morph.h"
#include "visual/gom_skin.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual.h"
#include "visual/k3d_visual_instance.h"

namespace {

std::vector<std::string>& gReports = k3dtest::gCapturedReports;

using Skin = gomtest::GomFixture;

const rec::Mat44 kIdentity44 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One stored list: bone, weights (weight, vertex), identity reference.
struct StoredList {
  u16 bone;
  std::vector<std::pair<f32, u16>> weights;
};

// The record after the type id up to the lists, written from the table.
void Head(rec::Writer& w, u32 version, u32 flags, u8 bones, const std::vector<StoredList>& lists) {
  w.U32(version).U32(flags).U8(0xAB, rec::kModeNotIn23).U8(bones).U16(static_cast<u16>(lists.size()));
  for (const StoredList& l : lists) {
    w.U16(l.bone).U16(static_cast<u16>(l.weights.size())).Matrix44(kIdentity44);
    for (const auto& [weight, vertex] : l.weights) w.F32(weight).U16(vertex);
  }
}
// The tail: an obsolete word, k matrices of 64 bytes.
void Tail(rec::Writer& w, u32 matrices) {
  w.U32(0, rec::kModeNotIn23).U32(matrices);
  for (u32 i = 0; i < matrices; ++i) w.Matrix44(kIdentity44, rec::kModeNotIn23);
}
void Level(rec::Writer& w, f32 stitch, f32 threshold, f32 merge, u32 flags, f32 distance) {
  w.F32(stitch).F32(threshold).F32(merge).U32(flags).F32(distance);
}

// Reads one skin record; null with the reader's fault when refused.
std::unique_ptr<GOM_skin, void (*)(GOM_skin*)> Read(const std::vector<u8>& bytes, u32 points, u32 variant = 1,
                                                    size_t* used = nullptr, std::string* fault = nullptr) {
  GOM_Reader reader(bytes.data(), bytes.data() + bytes.size(), 0x77, points, variant);
  GOM* made = GOM::po_CreateFromBuffer(reader, GOM_skin::kType);
  if (used != nullptr) *used = static_cast<size_t>(reader.p_Cursor() - bytes.data());
  if (fault != nullptr) *fault = std::string(reader.pstr_Field()) + " " + reader.pstr_Fault();
  return {static_cast<GOM_skin*>(made), [](GOM_skin* s) {
            if (s != nullptr) s->Destroy();
          }};
}

const std::vector<StoredList> kTwoLists = {{0, {{1.0f, 0}, {0.5f, 1}}}, {1, {{0.5f, 1}, {1.0f, 2}}}};

// Every stored version reads to its settings; the first stored list is the
// last list; every cut of a record is refused.
TEST_F(Skin, StoredVersionsReadToTheirSettings) {
  struct Case {
    u32 version;
    u8 bones;
    u8 expectBones;
    u32 expectFlags0;  // level 0's flag word
    f32 stitch0, threshold0, merge0;
    i8 bias;
  };
  const Case cases[] = {
      {5, 0, 3, 0x10002 | 0x280000, 0.25f, 0.0f, 0.0f, 1}, {6, 5, 3, 0x10002 | 0x280000, 0.5f, 0.0f, 0.0f, 1},
      {7, 2, 2, 0x10002, 0.375f, 0.125f, 0.0625f, 1},      {8, 4, 4, 0x10000, 0.125f, 0.0f, 0.0f, 1},
      {9, 1, 1, 0x10002, 0.125f, 0.0f, 0.0f, -2},          {10, 3, 3, 0x10002, 0.125f, 0.25f, 0.5f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    for (u32 variant : {1u, 2u, 3u}) {
      SCOPED_TRACE(variant);
      rec::Writer w(variant);
      Head(w, c.version, 0x10002, c.bones, kTwoLists);
      if (c.version == 6 || c.version == 7) w.F32(0.5f);
      if (c.version == 7) w.F32(0.9f).F32(0.375f).F32(0.125f).F32(0.0625f);
      if (c.version >= 9) w.U8(5).U8(7).U8(static_cast<u8>(c.bias));
      if (c.version >= 8) {
        w.U8(c.version == 10 ? 2 : 0xEE);  // before 10 four levels whatever the byte
        Level(w, 0.125f, c.version == 10 ? 0.25f : 0.0f, c.version == 10 ? 0.5f : 0.0f,
              c.version == 8 ? 0x10000 : 0x10003, 10.0f);
        Level(w, 0.25f, 0.0f, 0.0f, 0x10002, 20.0f);
        if (c.version < 10) {
          Level(w, 0.25f, 0.0f, 0.0f, 0x10002, 0.0f);
          Level(w, 0.25f, 0.0f, 0.0f, c.version == 9 ? 0x10001 : 0x10000, 0.0f);
        }
      }
      Tail(w, 2);
      std::vector<u8> bytes = w.take();
      bytes.push_back(0x5A);  // what follows the record
      size_t used = 0;
      auto skin = Read(bytes, 3, variant, &used);
      ASSERT_NE(skin, nullptr);
      EXPECT_EQ(used, bytes.size() - 1);
      EXPECT_EQ(skin->mu8_BonesPerVertex, c.expectBones);
      ASSERT_EQ(skin->mo_Lists.size(), 2u);
      EXPECT_EQ(skin->mo_Lists[0]->u16_Bone, 1);  // stored last
      EXPECT_EQ(skin->mo_Lists[1]->u16_Bone, 0);
      EXPECT_EQ(skin->mo_Lists[1]->ast_Weights.size(), 2u + 4u);  // four zero entries after
      EXPECT_EQ(skin->mu32_SkinnedVertexCount, 3u);
      const SKIN_tt_LOD& l0 = skin->mast_Levels[0];
      EXPECT_EQ(l0.u32_Flags, c.expectFlags0 & ~1u);
      EXPECT_EQ(l0.f32_StitchTolerance, c.stitch0);
      EXPECT_EQ(l0.f32_WeightThreshold, c.threshold0);
      EXPECT_EQ(l0.f32_MergeTolerance, c.merge0);
      EXPECT_EQ(skin->mi8_ShadowLevelBias, c.bias);
      // Stitched levels carry their records; the current flag word has no
      // stitched bit until a level is selected.
      EXPECT_EQ(!l0.st_Stitch.ast_Records.empty(), (l0.u32_Flags & GOM_skin::kFlagStitched) != 0);
      EXPECT_EQ(skin->mu32_Flags & GOM_skin::kFlagStitched, 0u);
      if (c.version >= 8) {
        EXPECT_EQ(skin->mast_Levels[0].f32_Distance, 10.0f);
        EXPECT_EQ(skin->mast_Levels[1].f32_Distance, 20.0f);
        // The current settings are level 0's, unstitched, with bit 0 of
        // the last level read (its flag word as stored).
        EXPECT_EQ(skin->mu32_Flags, c.version == 9 ? 0x10001u : 0x10000u);
      }
      // Every cut of the record is refused, whatever the field it hits.
      for (size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
        const std::vector<u8> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        std::string fault;
        EXPECT_EQ(Read(part, 3, variant, nullptr, &fault), nullptr) << cut;
        EXPECT_TRUE(fault.find("runs past the end") != std::string::npos ||
                    fault.find("exceeds the entry") != std::string::npos)
            << cut << ": " << fault;
      }
    }
  }
  EXPECT_TRUE(gReports.empty()) << gReports[0];
}

// Faults read soundly: level records beyond four read and dropped, weights
// naming a vertex past the point count dropped (both reported), a version
// above 10 refused.
TEST_F(Skin, LevelsBeyondFourAndWeightsPastThePointsAreDropped) {
  rec::Writer w;
  Head(w, 10, 0, 3, {{0, {{1.0f, 0}, {1.0f, 9}}}, {1, {{1.0f, 1}}}});
  w.U8(1).U8(1).U8(1).U8(6);
  for (u32 i = 0; i < 6; ++i) Level(w, 0.25f, 0.0f, 0.0f, 0x10000, 10.0f * static_cast<f32>(i + 1));
  Tail(w, 0);
  size_t used = 0;
  const std::vector<u8> bytes = w.take();
  auto skin = Read(bytes, 4, 1, &used);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(skin->mast_Levels[3].f32_Distance, 40.0f);
  EXPECT_EQ(skin->mo_Lists[1]->u16_WeightCount, 1u);  // vertex 9 of 4 points dropped
  EXPECT_EQ(skin->mu32_SkinnedVertexCount, 2u);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_NE(gReports[0].find("00000077: skin weights 1 name a vertex past the point count 4"), std::string::npos)
      << gReports[0];
  EXPECT_NE(gReports[1].find("skin level count 6 is above 4"), std::string::npos) << gReports[1];

  rec::Writer newer;
  Head(newer, 11, 0, 3, kTwoLists);
  std::string fault;
  EXPECT_EQ(Read(newer.take(), 3, 1, nullptr, &fault), nullptr);
  EXPECT_EQ(fault, "skin record version 11 is newer than 10");
}

// A skin of the lists given in code, each with an identity reference.
GOM_skin* po_MakeSkin(K3D_geometric& mesh, const std::vector<StoredList>& lists, u8 bones = 3) {
  auto* skin = static_cast<GOM_skin*>(mesh.po_AddGOM(GOM_skin::kType));
  skin->mu8_BonesPerVertex = bones;
  for (const StoredList& l : lists) {
    auto list = std::make_unique<SKIN_tt_VertexPonderationList>();
    list->u16_Bone = l.bone;
    MTH_Matrix44SetIdentity(&list->st_BoneReference);
    for (const auto& [weight, vertex] : l.weights) list->ast_Weights.push_back(SKIN_tt_Weight{weight, vertex});
    list->u16_WeightCount = static_cast<u16>(l.weights.size());
    list->ast_Weights.resize(list->u16_WeightCount + 4u, SKIN_tt_Weight{0.0f, 0});
    skin->mo_Lists.push_back(std::move(list));
  }
  skin->UpdateSkinnedVertices();
  return skin;
}

// Weight reduction: at most 8 weights considered in list order, the
// smallest dropped down to the bones per vertex, the rest normalised; a
// vertex whose weights sum to 0 names no bone (it keeps its rest place).
TEST_F(Skin, VerticesKeepTheirStrongestWeightsNormalised) {
  K3D_geometric mesh;
  // Vertex 0: nine lists of weights 0.9, 0.1, 0.1 ... (the ninth, 0.95, is
  // past the first eight); vertex 1: (0.2, 0.5, 0.3); vertex 2: zero sum.
  std::vector<StoredList> lists;
  for (u16 i = 0; i < 9; ++i) lists.push_back({i, {{i == 0 ? 0.9f : i == 8 ? 0.95f : 0.1f, 0}}});
  lists[0].weights.push_back({0.2f, 1});
  lists[1].weights.push_back({0.5f, 1});
  lists[2].weights.push_back({0.3f, 1});
  lists[3].weights.push_back({0.0f, 2});
  GOM_skin* skin = po_MakeSkin(mesh, lists);

  const std::vector<SKIN_tt_VertexWork> eight = skin->ComputeVerticesPonderation(4);
  ASSERT_EQ(eight.size(), 3u);
  EXPECT_EQ(eight[0].u8_Count, 4);
  EXPECT_EQ(eight[0].au8_Lists[0], 0);  // the 0.95 of list 8 never counted
  for (u32 k = 0; k < 4; ++k) EXPECT_NE(eight[0].au8_Lists[k], 8) << k;
  EXPECT_NEAR(eight[0].af32_Weights[0], 0.9f / 1.2f, 1e-6);

  const std::vector<SKIN_tt_VertexWork> two = skin->ComputeVerticesPonderation(2);
  EXPECT_EQ(two[1].u8_Count, 2);
  // 0.2 (list 0) dropped: the last entry (0.3, list 2) takes its place.
  EXPECT_EQ(two[1].au8_Lists[0], 2);
  EXPECT_NEAR(two[1].af32_Weights[0], 0.375f, 1e-6);
  EXPECT_EQ(two[1].au8_Lists[1], 1);
  EXPECT_NEAR(two[1].af32_Weights[1], 0.625f, 1e-6);
  EXPECT_EQ(two[2].au8_Lists[0], 0xFF);
  EXPECT_EQ(two[2].af32_Weights[0], 1.0f);
}

// Stitching: vertices whose weights on the same bones differ by 0.2 share a
// record under the tolerance 0.25, not under 0.1; the mean option averages
// the record's weights; the second merge sorts entries by list and merges
// records within the merge tolerance.
TEST_F(Skin, StitchRecordsShareWithinTheTolerance) {
  K3D_geometric mesh;
  GOM_skin* skin =
      po_MakeSkin(mesh, {{0, {{0.6f, 0}, {0.4f, 1}, {0.0f, 2}}}, {1, {{0.4f, 0}, {0.6f, 1}, {1.0f, 2}}}}, 2);
  struct Case {
    f32 tolerance;
    u32 flags;
    u32 records;
    f32 weight0;  // record 0's first weight
  };
  const Case cases[] = {
      {0.25f, 0, 2, 0.6f},
      {0.1f, 0, 3, 0.6f},
      {0.25f, GOM_skin::kFlagMeanWeights, 2, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    skin->mf32_StitchTolerance = c.tolerance;
    skin->GenerateStitchList(c.flags, nullptr);
    const SKIN_tt_StitchData* s = skin->pt_GetCurrentStitch();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ast_Records.size(), c.records);
    ASSERT_EQ(s->au16_VertexRecords.size(), 3u);
    EXPECT_EQ(s->au16_VertexRecords[1], c.records == 2 ? 0 : 1);
    EXPECT_NEAR(s->ast_Records[0].af32_Weights[0], c.weight0, 1e-6);
  }
  // Second merge with threshold 0.5: vertex 0 keeps (list 0, 1), vertices 1
  // and 2 (list 1, 1) once their zero entries are sorted last: they merge.
  skin->mf32_StitchTolerance = 0.01f;
  skin->mf32_WeightThreshold = 0.5f;
  skin->GenerateStitchList(GOM_skin::kFlagSecondMerge, nullptr);
  const SKIN_tt_StitchData* s = skin->pt_GetCurrentStitch();
  ASSERT_EQ(s->ast_Records.size(), 2u);
  EXPECT_EQ(s->au16_VertexRecords[1], s->au16_VertexRecords[2]);
  EXPECT_EQ(s->ast_Records[1].au8_Lists[0], 1);
  EXPECT_EQ(s->ast_Records[1].af32_Weights[0], 1.0f);
  EXPECT_EQ(s->ast_Records[1].au8_Lists[1], 0);  // the dropped entry names list 0 again
  EXPECT_EQ(s->ast_Records[1].af32_Weights[1], 0.0f);
}

// The level choice by distance, with the shadow-fill bias; a level other
// than 0 with distance 0 is never stitched nor selected; more than 256
// lists stay per bone.
TEST_F(Skin, LevelsChosenByDistance) {
  K3D_geometric mesh;
  GOM_skin* skin = po_MakeSkin(mesh, kTwoLists);
  const f32 distances[4] = {10.0f, 20.0f, 0.0f, 0.0f};
  for (u32 i = 0; i < 4; ++i) skin->mast_Levels[i].f32_Distance = distances[i];
  struct Case {
    f32 d;
    u32 shadow;
    u8 level;
  };
  for (const Case& c : {Case{5, 0, 0}, Case{15, 0, 1}, Case{30, 0, 1}, Case{5, 1, 1}, Case{15, 1, 1}})
    EXPECT_EQ(skin->u8_LevelForDistance(c.d, c.shadow), c.level) << c.d << " " << c.shadow;
  skin->mi8_ShadowLevelBias = -3;
  EXPECT_EQ(skin->u8_LevelForDistance(15, 1), 0);

  // Stored: levels 0 and 2 stitched, level 2 of distance 0 left per bone.
  rec::Writer w;
  Head(w, 10, 0, 3, kTwoLists);
  w.U8(1).U8(1).U8(1).U8(3);
  Level(w, 0.25f, 0, 0, 0x10002, 10.0f);
  Level(w, 0.25f, 0, 0, 0x10000, 20.0f);
  Level(w, 0.25f, 0, 0, 0x10002, 0.0f);
  Tail(w, 0);
  auto stored = Read(w.take(), 3);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored->mast_Levels[0].u32_Flags & GOM_skin::kFlagStitched, 0u);
  EXPECT_EQ(stored->mast_Levels[2].u32_Flags & GOM_skin::kFlagStitched, 0u);
  EXPECT_TRUE(stored->mast_Levels[2].st_Stitch.ast_Records.empty());
  EXPECT_EQ(stored->u8_LevelForDistance(1000.0f, 0), 1);

  std::vector<StoredList> many;
  for (u32 i = 0; i < 257; ++i) many.push_back({static_cast<u16>(i), {{1.0f, static_cast<u16>(i)}}});
  rec::Writer big;
  Head(big, 5, 0x10002, 1, many);
  Tail(big, 0);
  auto wide = Read(big.take(), 300);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->mast_Levels[0].u32_Flags & GOM_skin::kFlagStitched, 0u);
}

// ---- The two-bone cylinder

// A 4 x 4 row-vector affine matrix in double: rows 0-2 the axes, row 3 the
// translation.
struct Affine {
  double m[4][3];
  static Affine From(const MTH_tt_Matrix44& a) {
    const f32* f = &a.m00;
    Affine r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = f[i * 4 + j];
    return r;
  }
  Affine Then(const Affine& b) const {
    Affine r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = i == 3 ? b.m[3][j] : 0.0;
        for (int k = 0; k < 3; ++k) s += m[i][k] * b.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  void Apply(const double p[3], double out[3], bool point) const {
    for (int j = 0; j < 3; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + (point ? m[3][j] : 0.0);
  }
};

MTH_tt_Matrix44 Translation(f32 x, f32 y, f32 z) {
  MTH_tt_Matrix44 m{};
  MTH_Matrix44SetIdentity(&m);
  m.m30 = x;
  m.m31 = y;
  m.m32 = z;
  return m;
}

// Rotation of `angle` about z, then a translation.
MTH_tt_Matrix44 RotZ(f32 angle, f32 x, f32 y, f32 z) {
  MTH_tt_Matrix44 m = Translation(x, y, z);
  m.m00 = std::cos(angle);
  m.m01 = std::sin(angle);
  m.m10 = -std::sin(angle);
  m.m11 = std::cos(angle);
  return m;
}

class Cylinder : public Skin {
 protected:
  static constexpr u32 kAround = 8;
  static constexpr u32 kRings = 5;
  void SetUp() override {
    Skin::SetUp();
    for (u32 r = 0; r < kRings; ++r)
      for (u32 a = 0; a < kAround; ++a) {
        const f32 t = 6.2831853f * static_cast<f32>(a) / kAround;
        mo_Points.push_back({0.3f * std::cos(t), 0.5f * static_cast<f32>(r), 0.3f * std::sin(t)});
        mo_Normals.push_back({std::cos(t), 0.0f, std::sin(t)});
      }
    // Bone 3 at the base, bone 7 at height 1 (rest transform a translation
    // by 1: its reference matrix the inverse).
    for (const MTH_tt_Vector3& p : mo_Points) mesh.b_AddPoint(p);
    skin = po_MakeSkin(mesh, {{3, {}}, {7, {}}});
    skin->mo_Lists[1]->st_BoneReference = Translation(0, -1, 0);
    for (u32 v = 0; v < mo_Points.size(); ++v) {
      const f32 w1 = std::fmin(1.0f, std::fmax(0.0f, mo_Points[v].y - 0.5f));
      for (u32 l = 0; l < 2; ++l) {
        const f32 w = l == 0 ? 1.0f - w1 : w1;
        if (w == 0.0f) continue;
        auto& list = *skin->mo_Lists[l];
        list.ast_Weights.insert(list.ast_Weights.begin() + list.u16_WeightCount,
                                SKIN_tt_Weight{w, static_cast<u16>(v)});
        ++list.u16_WeightCount;
      }
    }
    skin->UpdateSkinnedVertices();
    skin->GenerateStitchList(skin->mu32_Flags, nullptr);
    skin->RecordLOD(0);
    // The skeleton's array: bone 3 unmoved, bone 7 turned by 45 degrees
    // about z at height 1; the skeleton object stands at x = 5.
    gizmos.mau8_Index[3] = 1;
    gizmos.mau8_Index[7] = 0;
    gizmos.SetGizmosNumber(2);
    gizmos.mast_Matrices[1] = Translation(0, 0, 0);
    gizmos.mast_Matrices[0] = RotZ(0.7853982f, 0, 1, 0);
    MTH_TrMatrixSetIdentity(&gizmos.mst_OwnerMatrix);
    gizmos.mst_OwnerMatrix.t_Translation = MTH_tt_Vector3{5, 0, 0};
    gizmos.mau16_Words[0] = gizmos.mau16_Words[1] = 3;
    gizmos.LinkClientInstance(&instance);
    instance.mst_Matrix = Identity();
  }
  void TearDown() override {
    gizmos.UnlinkClientInstance(&instance);
    Skin::TearDown();
  }
  // Publishes the mesh's arrays as the mesh draw does.
  void Publish(K3D_S& d) {
    d.DrawInfosMaskAnd(0xF3F9F7E3 & ~0x1800000u);
    d.mpo_CurrentVisualInstance = &instance;
    d.mpo_CurrentGeometric = &mesh;
    d.mpt_CurrentMatrix = &instance.mst_Matrix;
    d.mu32_CurrentPointCount = static_cast<u32>(mo_Points.size());
    d.mpt_CurrentPoints = mo_Points.data();
    d.mu32_CurrentNormalCount = static_cast<u32>(mo_Normals.size());
    d.mpt_CurrentNormals = mo_Normals.data();
  }
  // The skinned point (or normal) the test computes: sum of w x (p x
  // reference x gizmo).
  MTH_tt_Vector3 Expected(u32 v, bool point) const {
    double sum[3] = {0, 0, 0};
    const MTH_tt_Vector3 src = point ? mo_Points[v] : mo_Normals[v];
    const double p[3] = {src.x, src.y, src.z};
    for (const auto& list : skin->mo_Lists)
      for (u32 j = 0; j < list->u16_WeightCount; ++j) {
        if (list->ast_Weights[j].u16_Vertex != v) continue;
        const Affine b =
            Affine::From(list->st_BoneReference).Then(Affine::From(*gizmos.pt_GetBoneMatrix(list->u16_Bone)));
        double out[3];
        b.Apply(p, out, point);
        for (int k = 0; k < 3; ++k) sum[k] += list->ast_Weights[j].f32_Weight * out[k];
      }
    return {static_cast<f32>(sum[0]), static_cast<f32>(sum[1]), static_cast<f32>(sum[2])};
  }

  std::vector<MTH_tt_Vector3> mo_Points, mo_Normals;
  K3D_geometric mesh;
  GOM_skin* skin = nullptr;
  K3D_GizmosArray gizmos;
  K3D_VisualInstance instance;
};

// Both paths bend the cylinder as the test computes (and agree within
// 1e-5); the draw then uses the array's reference matrix.
TEST_F(Cylinder, BothPathsBendTheCylinderAlike) {
  K3D_S& d = Display();
  std::vector<MTH_tt_Vector3> results[2];
  for (u32 stitched : {0u, 1u}) {
    SCOPED_TRACE(stitched);
    skin->SelectLOD(0);
    if (!stitched) skin->mu32_Flags &= ~GOM_skin::kFlagStitched;
    Publish(d);
    ASSERT_EQ(skin->b_Applyable(), 1u);
    mesh.ApplyGeometryModifiers(0);
    ASSERT_NE(d.u32_GetDrawInfosMask() & 0x800000, 0u);
    ASSERT_NE(d.u32_GetDrawInfosMask() & 0x1000000, 0u);
    ASSERT_EQ(d.mpt_CurrentPoints, d.mpt_PointOutput);
    EXPECT_EQ(d.mpt_CurrentMatrix, &gizmos.mst_OwnerMatrix);
    for (u32 v = 0; v < mo_Points.size(); ++v) {
      const MTH_tt_Vector3 e = Expected(v, true);
      EXPECT_NEAR(d.mpt_CurrentPoints[v].x, e.x, 2e-6) << v;
      EXPECT_NEAR(d.mpt_CurrentPoints[v].y, e.y, 2e-6) << v;
      EXPECT_NEAR(d.mpt_CurrentPoints[v].z, e.z, 2e-6) << v;
      results[stitched].push_back(d.mpt_CurrentPoints[v]);
    }
    // The top ring turned by 45 degrees about (0, 1, 0): x of a point at
    // (0.3, 2, 0) becomes 0.3 cos - 1 sin.
    EXPECT_NEAR(d.mpt_CurrentPoints[4 * kAround].x, 0.3f * 0.7071068f - 0.7071068f, 1e-5);
    // Normals turned by the same matrices (the per-bone path renormalises).
    const MTH_tt_Vector3 n = Expected(3 * kAround, false);
    const f32 len = stitched ? 1.0f : std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    EXPECT_NEAR(d.mpt_CurrentNormals[3 * kAround].x, n.x / len, 1e-5);
    EXPECT_NEAR(d.mpt_CurrentNormals[3 * kAround].y, n.y / len, 1e-5);
  }
  for (u32 v = 0; v < mo_Points.size(); ++v) {
    EXPECT_NEAR(results[0][v].x, results[1][v].x, 1e-5) << v;
    EXPECT_NEAR(results[0][v].y, results[1][v].y, 1e-5) << v;
    EXPECT_NEAR(results[0][v].z, results[1][v].z, 1e-5) << v;
  }
  // Without a gizmo array the instance draws undeformed.
  gizmos.UnlinkClientInstance(&instance);
  EXPECT_EQ(skin->b_Applyable(), 0u);
}

// A morph ahead of the skin copies the points once; the skin reads that
// copy (through its spare buffer) and its result is the bent morphed
// shape; a point no weight moves keeps its place on both paths; with
// unequal point and normal counts the per-bone path leaves the normals.
TEST_F(Cylinder, MorphAheadOfTheSkinAndPointsWithoutWeights) {
  K3D_S& d = Display();
  // Unchain the skin, put a morph first, then the skin again.
  mesh.mpo_FirstGOM = nullptr;
  auto* morph = static_cast<GOM_morph*>(mesh.po_AddGOM(GOM_morph::kType));
  morph->mpo_Next = skin;
  MORPH_tt_Target lift;
  lift.au32_Indices = {0};
  lift.ast_Offsets = {{0.0f, 0.25f, 0.0f}};
  morph->mast_Targets.push_back(lift);
  morph->UseIt(&instance, 1);
  morph->pt_GetInstance(&instance)->au32_Targets[0] = 0;
  morph->pt_GetInstance(&instance)->af32_Weights[0] = 1.0f;
  // Two points no weight moves: one past the weighted ones, one before it
  // whose weights sum to 0.
  for (const MTH_tt_Vector3& p : {MTH_tt_Vector3{1.0f, 3.0f, 1.0f}, MTH_tt_Vector3{1.0f, 3.0f, 1.0f}}) {
    mesh.b_AddPoint(p);
    mo_Points.push_back(p);
    mo_Normals.push_back({0.0f, 1.0f, 0.0f});
  }
  const u16 zeroSum = static_cast<u16>(mo_Points.size() - 2);
  auto& first = *skin->mo_Lists[0];
  first.ast_Weights.insert(first.ast_Weights.begin() + first.u16_WeightCount++, SKIN_tt_Weight{0.0f, zeroSum});
  skin->UpdateSkinnedVertices();
  skin->GenerateStitchList(GOM_skin::kFlagNormals | GOM_skin::kFlagStitched, nullptr);
  skin->RecordLOD(0);
  const MTH_tt_Vector3 lifted = {mo_Points[0].x, mo_Points[0].y + 0.25f, mo_Points[0].z};
  for (u32 stitched : {0u, 1u}) {
    SCOPED_TRACE(stitched);
    skin->SelectLOD(0);
    if (!stitched) skin->mu32_Flags &= ~GOM_skin::kFlagStitched;
    Publish(d);
    mesh.ApplyGeometryModifiers(0);
    const MTH_tt_Vector3 base = mo_Points[0];
    mo_Points[0] = lifted;
    const MTH_tt_Vector3 e = Expected(0, true);
    mo_Points[0] = base;
    EXPECT_NEAR(d.mpt_CurrentPoints[0].y, e.y, 1e-6);
    EXPECT_EQ(mo_Points[0].y, 0.0f);  // the mesh's own points untouched
    for (const u32 v : {static_cast<u32>(zeroSum), static_cast<u32>(zeroSum) + 1u}) {
      EXPECT_EQ(d.mpt_CurrentPoints[v].x, 1.0f) << v;
      EXPECT_EQ(d.mpt_CurrentPoints[v].y, 3.0f) << v;
      EXPECT_EQ(d.mpt_CurrentNormals[v].y, 1.0f) << v;
    }
  }
  // Per bone with one normal fewer than points: normals left as they are.
  skin->SelectLOD(0);
  skin->mu32_Flags &= ~GOM_skin::kFlagStitched;
  Publish(d);
  d.mu32_CurrentNormalCount = static_cast<u32>(mo_Normals.size()) - 1;
  mesh.ApplyGeometryModifiers(0);
  EXPECT_EQ(d.mpt_CurrentNormals, mo_Normals.data());
  EXPECT_EQ(d.u32_GetDrawInfosMask() & 0x1000000, 0u);
  morph->UseIt(&instance, 0);
}

// The gizmo array: links, the reference-space computation, slots 0xFF and
// bone numbers past the slots.
TEST_F(Skin, GizmoArrayLinksAndComputes) {
  K3D_VisualInstance a, b;
  {
    K3D_GizmosArray gizmos;
    gizmos.LinkClientInstance(&a);
    gizmos.LinkClientInstance(&b);
    gizmos.LinkClientInstance(&a);
    EXPECT_EQ(gizmos.u32_GetClientCount(), 2u);
    gizmos.UnlinkClientInstance(&a);
    EXPECT_EQ(a.mpo_Gizmos, nullptr);
    gizmos.LinkClientInstance(&a);  // takes the free entry
    EXPECT_EQ(gizmos.u32_GetClientCount(), 2u);

    gizmos.SetGizmosNumber(1);
    gizmos.mau8_Index[4] = 0;
    gizmos.mast_Matrices[0] = Translation(1, 2, 3);
    MTH_TrMatrixSetIdentity(&gizmos.mst_OwnerMatrix);
    gizmos.mst_OwnerMatrix.t_Translation = MTH_tt_Vector3{1, 0, 0};
    gizmos.Compute(1);
    EXPECT_EQ(gizmos.mau16_Words[1], 3);
    EXPECT_EQ(gizmos.mast_Matrices[0].m30, 0.0f);  // expressed in the reference space
    gizmos.mast_Matrices[0].m30 = 9.0f;
    gizmos.Compute(1);  // done already: nothing
    MTH_tt_Vector3* position = nullptr;
    ASSERT_EQ(gizmos.b_GetGizmosPositionPtr(4, &position), 1u);
    EXPECT_EQ(position->x, 9.0f);
    MTH_tt_Matrix44 copy{};
    EXPECT_EQ(gizmos.b_CopyGizmos2Matrix44(static_cast<u8>(4), &copy), 1u);
    EXPECT_EQ(copy.m33, 0.0f);
    EXPECT_EQ(gizmos.b_CopyGizmos2Matrix44(static_cast<u8>(5), &copy), 0u);
    MTH_tt_Matrix44* none = nullptr;
    EXPECT_EQ(gizmos.b_GetGizmosMatrixPtr(256 + 4, &none), 0u);
  }
  // The array's end clears its clients' links.
  EXPECT_EQ(a.mpo_Gizmos, nullptr);
  EXPECT_EQ(b.mpo_Gizmos, nullptr);
}

}  // namespace
