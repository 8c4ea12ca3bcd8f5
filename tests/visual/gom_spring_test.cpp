// The spring: its stored record (versions 0 to 3, written field by field),
// refused when its weights or springs do not fit the mesh, and the
// simulation of both integrators: repeatable, pinned points still, zones
// pushing points out.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/timer/tim_frame_timer.h"
#include "gom_fixture.h"
#include "records/gom_writer.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "visual/gom_spring.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"
#include "visual/k3d_visual_instance.h"

namespace {

// Lets a unique_ptr release a modifier through its own Destroy() instead of a plain delete, so an
// early ASSERT return still frees it.
struct GomDeleter {
  void operator()(GOM* g) const { g->Destroy(); }
};
using GomPtr = std::unique_ptr<GOM, GomDeleter>;

// A record over `points` points: flags 0x10000, 2 iterations, zone
// selection 4, 5, 6 (version 3), gravity (0, 0, -9), wind (1, 0, 0),
// scalars 0.5 to 0.9 (and shape stiffness 7 from version 1), one weight per
// point (0.25 each), springs 0-1 and 1-2 of rest 1.5.
std::vector<u8> SpringBytes(u32 version, u32 weights, u32 secondEnd = 2) {
  // Fields are appended in stored order and the version decides which are present. With 3 weights
  // a version 0 record is 25 words (100 bytes), version 1 adds one word, version 2 another and
  // version 3 three more, which makes 120 bytes.
  rec::Writer w;
  w.U32(version).U32(0x10000).U32(2);
  if (version > 2) w.U32(4).U32(5).U32(6);
  w.F32(0).F32(0).F32(-9).F32(1).F32(0).F32(0);
  w.F32(0.5f).F32(0.6f).F32(0.7f).F32(0.8f).F32(0.9f);
  if (version >= 1) w.F32(7);
  // This word has no matching check on the loaded spring, but a reader that failed to step over it
  // would take 0xABCD as the weight count.
  if (version > 1) w.U32(0xABCD);
  w.U32(weights);
  for (u32 i = 0; i < weights; ++i) w.F32(0.25f);
  w.U32(2).U32(0).U32(1).F32(1.5f).U32(1).U32(secondEnd).F32(1.5f);
  return w.take();
}

using SpringRecord = gomtest::GomFixture;

TEST_F(SpringRecord, VersionsAndRefusals) {
  // Returns the modifier, or null when the record is refused, and puts the reader's field name in
  // `field`. The type is passed separately, so the bytes start at the version.
  auto read = [](const std::vector<u8>& bytes, u32 points, std::string* field) {
    GOM_Reader reader(bytes.data(), bytes.data() + bytes.size(), 0x99, points);
    GomPtr made(GOM::po_CreateFromBuffer(reader, GOM_spring::kType));
    *field = reader.pstr_Field();
    // A record that loads but leaves bytes unread must not pass as good: the replaced name breaks
    // the caller's check for an empty field.
    if (made != nullptr && reader.u64_Left() != 0) *field = "left over";
    return made;
  };
  std::string field;
  for (u32 version = 0; version <= 3; ++version) {
    SCOPED_TRACE(version);
    const std::vector<u8> bytes = SpringBytes(version, 3);
    GomPtr made = read(bytes, 3, &field);
    ASSERT_NE(made, nullptr) << field;
    EXPECT_EQ(field, "");
    const auto& s = static_cast<const GOM_spring&>(*made);
    EXPECT_EQ(s.mu32_Flags, 0x10000u);
    EXPECT_EQ(s.mu32_Iterations, 2u);
    // Versions below 3 store no zone selection, so the loaded spring must show its defaults: group
    // 0 and an include mask with all bits set. Shape stiffness likewise falls back to 50 in
    // version 0.
    EXPECT_EQ(s.mu32_ZoneGroup, version > 2 ? 4u : 0u);
    EXPECT_EQ(s.mu32_ZoneInclude, version > 2 ? 5u : 0xFFFFFFFFu);
    EXPECT_EQ(s.mst_Params.st_Gravity.z, -9.0f);
    EXPECT_EQ(s.mst_Params.st_Wind.x, 1.0f);
    EXPECT_EQ(s.mst_Params.f32_SpringDamping, 0.5f);
    EXPECT_EQ(s.mst_Params.f32_SpringStiffness, 0.6f);
    EXPECT_EQ(s.mst_Params.f32_Damping, 0.7f);
    EXPECT_EQ(s.mst_Params.f32_WindAmplitude, 0.8f);
    EXPECT_EQ(s.mst_Params.f32_Inertia, 0.9f);
    EXPECT_EQ(s.mst_Params.f32_ShapeStiffness, version >= 1 ? 7.0f : 50.0f);
    ASSERT_EQ(s.maf32_Weights.size(), 3u);
    EXPECT_EQ(s.maf32_Weights[2], 0.25f);
    ASSERT_EQ(s.mast_Springs.size(), 2u);
    EXPECT_EQ(s.mast_Springs[1].u32_B, 2u);
    EXPECT_EQ(s.mast_Springs[1].f32_Rest, 1.5f);
    // Tries every proper prefix of the record, from no bytes to one byte short. Each must give
    // null and a field name that starts with "spring", so a cut inside any field is reported, even
    // in the middle of a word.
    for (size_t n = 0; n < bytes.size(); ++n) {
      GomPtr cut = read(std::vector<u8>(bytes.begin(), bytes.begin() + static_cast<long>(n)), 3, &field);
      EXPECT_EQ(cut, nullptr) << n;
      EXPECT_EQ(field.rfind("spring", 0), 0u) << n << " " << field;
    }
  }
  // Each row breaks one rule and names the field that must be blamed. Point indices run from 0 to
  // points - 1, so with 3 points a spring end of 3 is the first invalid one.
  const struct {
    const char* what;
    std::vector<u8> bytes;
    u32 points;
    const char* field;
  } refused[] = {
      {"fewer weights than points", SpringBytes(3, 3), 4, "spring weight count"},
      {"no weights", SpringBytes(3, 0), 3, "spring weight count"},
      {"a spring end past the points", SpringBytes(3, 3, 3), 3, "spring point"},
      {"a newer version", SpringBytes(4, 3), 3, "spring version"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.bytes, c.points, &field), nullptr);
    EXPECT_EQ(field, c.field);
  }
}

// The record writer puts each field where the field-by-field fixture does,
// for every version, and what it writes loads through a mesh's modifier list.
TEST_F(SpringRecord, WriterMatchesTheFixture) {
  for (u32 version = 0; version <= 3; ++version) {
    SCOPED_TRACE(version);
    // The flags are not set here, so the byte comparison also requires the record's default flags
    // to be the fixture's 0x10000.
    rec::SpringRecord r;
    r.version = version;
    r.iterations = 2;
    // Zone values, shape stiffness and the skipped word are set for every version; the writer has
    // to leave out those the version does not store.
    r.zoneGroup = 4;
    r.zoneInclude = 5;
    r.zoneExclude = 6;
    r.gravity = {0, 0, -9};
    r.wind = {1, 0, 0};
    r.springDamping = 0.5f;
    r.springStiffness = 0.6f;
    r.damping = 0.7f;
    r.windAmplitude = 0.8f;
    r.inertia = 0.9f;
    r.shapeStiffness = 7;
    r.skipped = 0xABCD;
    r.weights.assign(3, 0.25f);
    r.springs = {{0, 1, 1.5f}, {1, 2, 1.5f}};
    // A modifier in a mesh's list is preceded by its type word, which SpringBytes leaves out, so
    // it is put in front here.
    std::vector<u8> expected = rec::Writer().U32(GOM_spring::kType).take();
    const std::vector<u8> body = SpringBytes(version, 3);
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(rec::WriteSpringModifier(r), expected);

    // The weight count must match the mesh's point count or the load is refused. The springs can
    // stay, since their highest end, 2, is still below 4.
    r.weights.assign(4, 0.25f);  // one per point of the quad
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    rec::AppendModifier(quad, rec::WriteSpringModifier(r));
    std::vector<u8> bytes = rec::WriteMesh(quad);
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
    // Loading advances the cursor; ending exactly at the buffer's end shows that the modifier was
    // read to its last byte.
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    const auto* s = static_cast<const GOM_spring*>(mesh.po_GetGOM(GOM_spring::kType, 0));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mu32_ZoneExclude, version > 2 ? 6u : 0u);
    EXPECT_EQ(s->mst_Params.f32_ShapeStiffness, version >= 1 ? 7.0f : 50.0f);
    EXPECT_EQ(s->maf32_Weights.size(), 4u);
    ASSERT_EQ(s->mast_Springs.size(), 2u);
    EXPECT_EQ(s->mast_Springs[1].u32_A, 1u);
  }
}

// A 4 x 4 sheet hanging from its top row (weights 0), springs between
// neighbours, simulated for 100 frames of 1/60 s.
class SpringSheet : public gomtest::GomFixture {
 protected:
  void SetUp() override {
    GomFixture::SetUp();
    // The frame time is a global, so TearDown puts the old value back for the tests that follow.
    savedDT = TIM_gf_DT;
    TIM_gf_DT = 1.0f / 60.0f;
    // Point index is row * 4 + col, at (col, 0, -row): point 13 is row 3, column 1, at (1, 0, -3).
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) mesh.AddPoint(static_cast<f32>(col), 0.0f, static_cast<f32>(-row));
  }
  void TearDown() override {
    TIM_gf_DT = savedDT;
    GomFixture::TearDown();
  }
  // Each call adds another spring to the same mesh with its own state for the instance, so a run
  // does not continue from where an earlier one ended.
  GOM_spring* Make(u32 flags, f32 weight) {
    auto* s = static_cast<GOM_spring*>(mesh.po_AddGOM(GOM_spring::kType));
    s->mu32_Flags = flags;
    s->mu32_Iterations = 3;
    for (u32 i = 0; i < 16; ++i) s->maf32_Weights[i] = i < 4 ? 0.0f : weight;
    for (u32 i = 0; i < 16; ++i) {
      // Links each point to its right and lower neighbours where they exist: point 5 gets 5-6 and
      // 5-9, point 7 only 7-11. That makes 12 + 12 springs, and the rest length equals the grid
      // spacing, so the sheet starts unstretched.
      if (i % 4 != 3) s->mast_Springs.push_back({i, i + 1, 1.0f});
      if (i < 12) s->mast_Springs.push_back({i, i + 4, 1.0f});
    }
    s->UseIt(&instance, 1);
    return s;
  }
  // `frames` displayed frames; the last draw's points.
  std::vector<MTH_tt_Vector3> Run(GOM_spring* s, u32 frames) {
    K3D_S& d = Display();
    std::vector<MTH_tt_Vector3> out;
    for (u32 f = 0; f < frames; ++f) {
      d.DrawInfosMaskAnd(~0x4u);
      d.mpo_CurrentVisualInstance = &instance;
      d.mu32_CurrentPointCount = 16;
      // Apply leaves the current points on the simulated ones, so every draw must be pointed back
      // at the mesh's own points first.
      d.mpt_CurrentPoints = &mesh.mo_Points[0];
      // The loop does not advance the display's frame counter; without this reset, later draws
      // would count as the same frame and not step.
      s->mu32_LastFrame = 0;  // a new frame each time
      s->Apply();
      out.assign(d.mpt_CurrentPoints, d.mpt_CurrentPoints + 16);
    }
    return out;
  }
  // Hashes the raw bytes of the coordinates, so equal hashes stand for bit-identical results with
  // no tolerance; even 0.0 and -0.0 differ.
  static u64 Hash(const std::vector<MTH_tt_Vector3>& points) {
    u64 h = 1469598103934665603ull;
    for (const MTH_tt_Vector3& p : points) {
      u8 bytes[12];
      std::memcpy(bytes, &p, 12);
      for (u8 b : bytes) h = (h ^ b) * 1099511628211ull;
    }
    return h;
  }

  K3D_geometric mesh;
  K3D_VisualInstance instance;
  f32 savedDT = 0.0f;
};

// Under gravity both integrators give the same points every run; the top
// row stays, the rest falls but is held by the springs.
TEST_F(SpringSheet, GravityIsRepeatable) {
  for (u32 verlet : {0u, GOM_spring::kFlagVerlet}) {
    SCOPED_TRACE(verlet);
    const std::vector<MTH_tt_Vector3> first = Run(Make(GOM_spring::kFlagGravity | verlet, 1.0f), 100);
    const std::vector<MTH_tt_Vector3> second = Run(Make(GOM_spring::kFlagGravity | verlet, 1.0f), 100);
    EXPECT_EQ(Hash(first), Hash(second));
    for (u32 i = 0; i < 16; ++i) {
      ASSERT_TRUE(std::isfinite(first[i].x) && std::isfinite(first[i].y) && std::isfinite(first[i].z)) << i;
      // Weight 0 must hold the top row exactly. The other points only get loose bounds: below
      // their start, but by less than 100 units, which catches a simulation that blows up.
      if (i < 4) {
        EXPECT_EQ(first[i].z, 0.0f) << i;
      } else {
        EXPECT_LT(first[i].z, mesh.mo_Points[i].z) << i;
        EXPECT_GT(first[i].z, mesh.mo_Points[i].z - 100.0f) << i;
      }
    }
    // Two draws in one frame step once.
    GOM_spring* s = Make(GOM_spring::kFlagGravity | verlet, 1.0f);
    Run(s, 2);
    auto positions = [&] {
      std::vector<MTH_tt_Vector3> p;
      for (const GOM_tt_SpringPoint& state : s->pst_GetInstance(&instance)->ast_Points) p.push_back(state.st_Position);
      return p;
    };
    const std::vector<MTH_tt_Vector3> once = positions();
    // Set up like a new draw, but mu32_LastFrame is left alone, so this Apply falls in the frame
    // already simulated. It must not move the state, yet must still make the simulated points
    // current.
    Display().mpt_CurrentPoints = &mesh.mo_Points[0];
    Display().DrawInfosMaskAnd(~0x4u);
    s->Apply();
    EXPECT_EQ(Hash(positions()), Hash(once));
    EXPECT_EQ(Hash({Display().mpt_CurrentPoints, Display().mpt_CurrentPoints + 16}), Hash(once));
  }
}

// Weights all 0: every point stays at its reset position.
TEST_F(SpringSheet, PinnedPointsStay) {
  for (u32 verlet : {0u, GOM_spring::kFlagVerlet}) {
    SCOPED_TRACE(verlet);
    // Gravity and shape forces are both switched on, so it is the zero weights that keep the
    // points still; the comparison is exact.
    const std::vector<MTH_tt_Vector3> out =
        Run(Make(GOM_spring::kFlagGravity | GOM_spring::kFlagShape | verlet, 0.0f), 20);
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(out[i].x, mesh.mo_Points[i].x) << i;
      EXPECT_EQ(out[i].z, mesh.mo_Points[i].z) << i;
    }
  }
}

// A sphere zone around a free point pushes it out to the zone's surface.
TEST_F(SpringSheet, SphereZonePushesPointsOut) {
  K3D_S& d = Display();
  // Point 13 at (1, 0, -3) lies 0.3 from this centre, inside the 0.5 radius. Pushed straight away
  // along -y it ends near y = 0.3 - 0.5 = -0.2. Its nearest neighbours are more than 1 unit from
  // the centre, so they stay outside.
  const MTH_tt_Vector3 centre = {1.0f, 0.3f, -3.0f};
  d.GZone_SetType(2, 0, 0);
  d.GZone_SetRadius(2, 0, 0.5f);
  d.GZone_SetPos(2, 0, &centre);
  d.GZone_SetMask(2, 0, 1);
  d.SetNumGZone(2, 1);
  GOM_spring* s = Make(GOM_spring::kFlagZones, 1.0f);
  // Without springs, and with no gravity flag, nothing pulls point 13 off the surface, so its
  // distance can be compared with the radius itself.
  s->mast_Springs.clear();
  // Must be the group the display's zone was set up in above.
  s->mu32_ZoneGroup = 2;
  const std::vector<MTH_tt_Vector3> out = Run(s, 1);
  const f32 dx = out[13].x - centre.x, dy = out[13].y - centre.y, dz = out[13].z - centre.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f, 1e-4f);
  EXPECT_LT(out[13].y, 0.0f) << "pushed away from the centre";
  EXPECT_EQ(out[0].x, 0.0f);
}

}  // namespace
