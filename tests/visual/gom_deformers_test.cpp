// The sinus, lattice and fur modifiers: their stored records (written field
// by field), refused when cut or inconsistent naming the field, and what
// they do to a draw's points or publish.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/timer/tim_frame_timer.h"
#include "gom_fixture.h"
#include "math/math_vectors.h"
#include "records/mesh_writer.h"
#include "records/record_writer.h"
#include "visual/gom_ffd.h"
#include "visual/gom_fur.h"
#include "visual/gom_sinus.h"
#include "visual/k3d_display.h"
#include "visual/k3d_geometric.h"

namespace {

using Deformers = gomtest::GomFixture;

struct GomDeleter {
  void operator()(GOM* g) const { g->Destroy(); }
};
using GomPtr = std::unique_ptr<GOM, GomDeleter>;

// Reads a record of that kind; the reader is kept for its failure.
struct Read {
  Read(const std::vector<u8>& b, u32 type, u32 points = 8)
      : bytes(b), reader(bytes.data(), bytes.data() + bytes.size(), 0x77, points) {
    made.reset(GOM::po_CreateFromBuffer(reader, type));
  }
  std::vector<u8> bytes;
  GOM_Reader reader;
  GomPtr made;
};

// Every shorter cut of a record is refused naming a field of that kind.
void ExpectCutsRefused(const std::vector<u8>& full, u32 type, const std::string& prefix) {
  for (size_t n = 0; n < full.size(); ++n) {
    Read r(std::vector<u8>(full.begin(), full.begin() + static_cast<long>(n)), type);
    EXPECT_EQ(r.made, nullptr) << n;
    EXPECT_EQ(std::string(r.reader.pstr_Field()).rfind(prefix, 0), 0u) << n << " " << r.reader.pstr_Field();
  }
}

// A sinus record: version, flags, x speed/amplitude/frequency 2, 3, 4; y and
// z 5..10; phases 0.1, 0.2, 0.3; curve keys 0; colour source 2.
std::vector<u8> SinusBytes(u32 version, u8 colourSource = 2) {
  rec::Writer w;
  w.U32(version).U32(0x30000).F32(2).F32(3).F32(4);
  if (version > 0) {
    w.F32(5).F32(6).F32(7).F32(8).F32(9).F32(10).F32(0.1f).F32(0.2f).F32(0.3f);
    if (version >= 2)
      for (int axis = 0; axis < 3; ++axis) {
        w.U32(0).U32(0).U32(0);
        if (version >= 4) w.U32(0);
      }
    if (version >= 3) w.U8(colourSource);
  }
  return w.take();
}

TEST_F(Deformers, SinusRecordsOfEachVersion) {
  for (u32 version : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(version);
    const std::vector<u8> bytes = SinusBytes(version);
    Read r(bytes, GOM_sinus::kType);
    ASSERT_NE(r.made, nullptr) << r.reader.pstr_Field() << " " << r.reader.pstr_Fault();
    EXPECT_EQ(r.reader.u64_Left(), 0u);
    const auto& s = static_cast<const GOM_sinus&>(*r.made);
    EXPECT_EQ(s.u32_GetType(), 0u);
    EXPECT_EQ(s.mu32_Flags, 0x30000u);
    EXPECT_EQ(s.mst_Speed.x, 2.0f);
    EXPECT_EQ(s.mst_Amplitude.x, 3.0f);
    EXPECT_EQ(s.mst_Frequency.x, 4.0f);
    if (version == 0) {  // y and z keep 1, the phases 0
      EXPECT_EQ(s.mst_Speed.y, 1.0f);
      EXPECT_EQ(s.mst_Amplitude.z, 1.0f);
      EXPECT_EQ(s.mst_Frequency.z, 1.0f);
      EXPECT_EQ(s.mst_InitialPhase.y, 0.0f);
    } else {
      EXPECT_EQ(s.mst_Speed.y, 5.0f);
      EXPECT_EQ(s.mst_Frequency.y, 7.0f);
      EXPECT_EQ(s.mst_Speed.z, 8.0f);
      EXPECT_EQ(s.mst_Frequency.z, 10.0f);
      EXPECT_EQ(s.mst_InitialPhase.z, 0.3f);
      EXPECT_EQ(s.mst_Phase.z, 0.3f);
    }
    EXPECT_EQ(s.mu8_ColorSource, version >= 3 ? 2 : 0);
    ExpectCutsRefused(bytes, GOM_sinus::kType, "sinus");
  }
  Read newer(SinusBytes(5), GOM_sinus::kType);
  EXPECT_EQ(newer.made, nullptr);
  EXPECT_STREQ(newer.reader.pstr_Field(), "sinus version");
  Read source(SinusBytes(3, 3), GOM_sinus::kType);
  EXPECT_EQ(source.made, nullptr);
  EXPECT_STREQ(source.reader.pstr_Field(), "sinus colour source");
}

class SinusDraw : public Deformers {
 protected:
  void SetUp() override {
    Deformers::SetUp();
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) mesh.AddPoint(0.0f, 0.7f * y - 0.9f, 1.3f * z + 0.2f);
    sinus.reset(GOM::po_GetPrototype(GOM_sinus::kType)->po_GetNewInstance(&mesh));
    s().mst_Speed = {0, 0, 0};
  }
  void TearDown() override {
    for (auto* curves : {s().mapt_DisplacementCurves, s().mapt_AmplitudeCurves})
      for (int a = 0; a < 3; ++a) curves[a] = nullptr;  // the test's own
    sinus.reset();
    Deformers::TearDown();
  }
  GOM_sinus& s() { return static_cast<GOM_sinus&>(*sinus); }
  // The mesh's points through the modifier, with these colours (none when
  // empty) as the display's current colours.
  std::vector<MTH_tt_Vector3> Draw(std::vector<u32> colours = {}) {
    K3D_S& d = Display();
    d.DrawInfosMaskAnd(~0x4u);
    d.DrawInfosMaskOr(0x40000);  // colours ready
    d.mu32_CurrentPointCount = mesh.mo_Points.u32_GetCount();
    d.mpt_CurrentPoints = &mesh.mo_Points[0];
    d.mpu32_CurrentColors = colours.empty() ? nullptr : colours.data();
    sinus->Apply();
    return {d.mpt_CurrentPoints, d.mpt_CurrentPoints + d.mu32_CurrentPointCount};
  }

  K3D_geometric mesh;
  GomPtr sinus;
};

// The wave on x over y and z against the sine itself (the table's step is
// 2 pi / 1024); frequency 0 and phase 0 move nothing.
TEST_F(SinusDraw, WaveOverTheOtherAxes) {
  s().mu32_Flags = GOM_sinus::kFlagX;
  s().mst_Frequency = {0, 1, 1};
  const std::vector<MTH_tt_Vector3> still = Draw();
  for (u32 i = 0; i < still.size(); ++i) EXPECT_EQ(still[i].x, 0.0f) << i;

  s().mst_Amplitude = {0.5f, 1, 1};
  s().mst_Frequency = {1.5f, 1, 1};
  s().mst_Phase = {4.0f, 0, 0};
  const std::vector<MTH_tt_Vector3> moved = Draw();
  for (u32 i = 0; i < moved.size(); ++i) {
    const MTH_tt_Vector3& p = mesh.mo_Points[i];
    const f64 expected = 0.5 * (std::sin(p.y * 1.5 + 4.0) + std::sin(p.z * 1.5 + 4.0));
    EXPECT_NEAR(moved[i].x, expected, 0.01) << i;
    EXPECT_EQ(moved[i].y, p.y);
    EXPECT_EQ(moved[i].z, p.z);
  }
}

// Weights from the colours' alpha: points at the weight's zero end stay
// unless a displacement curve moves every point by its weight.
TEST_F(SinusDraw, AlphaWeightsAndDisplacementCurves) {
  // Phase pi/2 and frequency 0: each sine is 1, the wave 2 A w.
  s().mst_Frequency = {0, 0, 0};
  s().mst_Phase = {1.5707964f, 1.5707964f, 0};
  const std::vector<u32> alphas = {1, 2, 254, 255, 1, 2, 254, 255, 0};
  std::vector<u32> colours;
  for (u32 a : alphas) colours.push_back(a << 24 | 0x123456);
  struct Case {
    const char* what;
    u32 flags;
    bool curves;
  };
  const Case cases[] = {{"weights", 0x110000, false},
                        {"inverted weights", 0x310000, false},
                        {"curves on x and y", 0x130000, true}};
  MTH_tt_Curve three{0, 1, 3, 3, 0, nullptr, 0, nullptr}, five{0, 1, 5, 5, 0, nullptr, 0, nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    s().mu32_Flags = c.flags;
    s().mapt_DisplacementCurves[0] = c.curves ? &three : nullptr;
    s().mapt_DisplacementCurves[1] = c.curves ? &five : nullptr;
    const std::vector<MTH_tt_Vector3> out = Draw(colours);
    for (u32 i = 0; i < alphas.size(); ++i) {
      const MTH_tt_Vector3& p = mesh.mo_Points[i];
      const bool invert = (c.flags & 0x200000) != 0;
      const f32 w = invert ? 1.0f - alphas[i] / 255.0f : alphas[i] / 255.0f;
      const bool still = !c.curves && (invert ? alphas[i] >= 254 : alphas[i] <= 1);
      const f32 dx = still ? 0.0f : c.curves ? 3.0f * w : 2.0f * w;
      const f32 dy = still || !c.curves ? 0.0f : 5.0f * w;
      EXPECT_NEAR(out[i].x - p.x, dx, 1e-4f) << i;
      EXPECT_NEAR(out[i].y - p.y, dy, 1e-4f) << i;
      EXPECT_EQ(out[i].z, p.z) << i;
    }
  }
}

// The phases advance by speed x 10 x dt once per displayed frame, not
// while paused; Reinit restores the start.
TEST_F(SinusDraw, StepsOncePerFrame) {
  const f32 savedDT = TIM_gf_DT;
  TIM_gf_DT = 0.5f;
  s().mu32_Flags = GOM_sinus::kFlagX;
  s().mst_Speed = {2, 0, 0};
  s().mst_InitialPhase = {0.25f, 0, 0};
  s().Reinit(nullptr);
  Draw();
  EXPECT_FLOAT_EQ(s().mst_Phase.x, 10.25f);
  EXPECT_FLOAT_EQ(s().mf32_Time, 0.5f);
  Draw();  // a second draw in the same frame
  EXPECT_FLOAT_EQ(s().mst_Phase.x, 10.25f);
  s().mu32_LastFrame = 0;  // as if a frame went by
  Display().SetK3DPause(1);
  Draw();
  EXPECT_FLOAT_EQ(s().mst_Phase.x, 10.25f);
  Display().SetK3DPause(0);
  Draw();
  EXPECT_FLOAT_EQ(s().mst_Phase.x, 20.25f);
  s().Reinit(nullptr);
  EXPECT_EQ(s().mst_Phase.x, 0.25f);
  EXPECT_EQ(s().mf32_Time, 0.0f);
  TIM_gf_DT = savedDT;
}

// The lattice record: version 0 keeps the defaults; version 1 sizes, box
// and points in (i ny + j) nz + k order; sizes outside 2-64 and cut records
// refused.
TEST_F(Deformers, LatticeRecords) {
  {
    rec::Writer w;
    w.U32(0).U32(0x4);
    Read r(w.take(), GOM_ffd::kType);
    ASSERT_NE(r.made, nullptr);
    auto& f = static_cast<GOM_ffd&>(*r.made);
    EXPECT_EQ(f.mast_Points.size(), 27u);
    EXPECT_EQ(f.pst_GetPoint(2, 2, 2)->z, 5.0f);
    EXPECT_EQ(f.pst_GetPoint(1, 0, 0)->x, 2.5f);
  }
  auto lattice = [](u32 nx, u32 ny, u32 nz) {
    rec::Writer w;
    w.U32(1).U32(0).U32(nx).U32(ny).U32(nz).F32(4).F32(5).F32(6).F32(-1).F32(-2).F32(-3);
    for (u32 n = 0; n < nx * ny * nz; ++n) w.F32(static_cast<f32>(n)).F32(0).F32(0);
    return w.take();
  };
  const std::vector<u8> bytes = lattice(2, 3, 4);
  Read r(bytes, GOM_ffd::kType);
  ASSERT_NE(r.made, nullptr);
  auto& f = static_cast<GOM_ffd&>(*r.made);
  EXPECT_EQ(f.mst_Max.z, 6.0f);
  EXPECT_EQ(f.mst_Min.y, -2.0f);
  EXPECT_EQ(f.pst_GetPoint(1, 2, 3)->x, 23.0f);
  EXPECT_EQ(f.pst_GetPoint(2, 0, 0), nullptr);
  ExpectCutsRefused(bytes, GOM_ffd::kType, "lattice");
  for (const auto& sizes : {std::vector<u32>{1, 3, 3}, {3, 65, 3}, {3, 3, 0}}) {
    Read bad(lattice(sizes[0], sizes[1], sizes[2]), GOM_ffd::kType);
    EXPECT_EQ(bad.made, nullptr);
    EXPECT_STREQ(bad.reader.pstr_Field(), "lattice size");
  }
}

// Bernstein weights by recurrence: each row sums to 1 up to 64 points and
// matches the binomial form.
TEST(FfdBernstein, RowsMatchTheBinomialForm) {
  f64 b[64];
  for (u32 n = 1; n <= 64; ++n) {
    GOM_FfdBernstein(b, n, 0.37);
    f64 sum = 0.0;
    for (u32 i = 0; i < n; ++i) sum += b[i];
    EXPECT_NEAR(sum, 1.0, 1e-12) << n;
  }
  GOM_FfdBernstein(b, 6, 0.3);
  const f64 binomial[6] = {1, 5, 10, 10, 5, 1};
  for (u32 i = 0; i < 6; ++i) EXPECT_NEAR(b[i], binomial[i] * std::pow(0.3, i) * std::pow(0.7, 5 - i), 1e-15) << i;
  GOM_FfdBernstein(b, 64, 0.5);
  EXPECT_NEAR(b[0], std::pow(0.5, 63), 1e-30);
}

// A regular lattice leaves every point inside its box where it is; a moved
// control point pulls the points by its weight; points outside stay.
TEST_F(Deformers, LatticeDeformsInsideTheBox) {
  GOM_ffd f;
  f.mst_Min = {-1, 0, 2};
  f.mst_Max = {3, 2, 6};
  f.BuildRegularLattice();
  const MTH_tt_Vector3 points[] = {{-1, 0, 2}, {3, 2, 6}, {0.3f, 1.7f, 2.5f}, {1, 1, 4}, {2.9f, 0.1f, 5.5f}};
  for (const MTH_tt_Vector3& p : points) {
    const MTH_tt_Vector3 q = f.st_Deform(p);
    EXPECT_NEAR(q.x, p.x, 1e-5f);
    EXPECT_NEAR(q.y, p.y, 1e-5f);
    EXPECT_NEAR(q.z, p.z, 1e-5f);
  }
  f.pst_GetPoint(1, 1, 1)->z += 8.0f;  // the centre, weight (1/2)^3 at the centre
  EXPECT_NEAR(f.st_Deform({1, 1, 4}).z, 5.0f, 1e-5f);
  const MTH_tt_Vector3 outside = f.st_Deform({3.5f, 1, 4});
  EXPECT_EQ(outside.x, 3.5f);
  EXPECT_EQ(outside.z, 4.0f);
}

// Fur: the record's fields in order, and the shells at camera distances.
TEST_F(Deformers, FurRecordAndShells) {
  rec::Writer w;
  w.U32(7).U32(0x2).U32(10).F32(4.0f).F32(-1).F32(-2).F32(10).F32(20);
  const std::vector<u8> bytes = w.take();
  Read r(bytes, GOM_fur::kType);
  ASSERT_NE(r.made, nullptr);
  auto& fur = static_cast<GOM_fur&>(*r.made);
  EXPECT_EQ(fur.mu32_Flags, 0x2u);
  EXPECT_EQ(fur.mu32_MaxShells, 10u);
  EXPECT_EQ(fur.mf32_ShellLength, 4.0f);
  EXPECT_EQ(fur.mf32_Near, 10.0f);
  EXPECT_EQ(fur.mf32_Far, 20.0f);
  ExpectCutsRefused(bytes, GOM_fur::kType, "fur");

  K3D_S& d = Display();
  const struct {
    f32 distance;
    u32 shells;
  } cases[] = {{15, 5}, {20, 0}, {25, 0}, {10, 10}, {2, 10}, {19.5f, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    d.mu32_FurShellCount = 99;
    fur.Publish(c.distance);
    EXPECT_EQ(fur.mu32_ShellCount, c.shells);
    EXPECT_EQ(d.mu32_FurShellCount, c.shells);
    if (c.shells != 0) {
      EXPECT_FLOAT_EQ(d.mf32_FurShellSpacing, 0.04f);
    }
  }
  fur.mf32_Near = 0.0f;  // no near distance: every shell
  fur.Publish(1000.0f);
  EXPECT_EQ(fur.mu32_ShellCount, 10u);
  // A stored maximum at the top of the range stays in it.
  fur.mu32_MaxShells = 0xFFFFFFFEu;
  fur.Publish(1000.0f);
  EXPECT_EQ(fur.mu32_ShellCount, 0xFFFFFFFEu);
}

// A sinus queues its curve keys; a mesh refused by a later record (a cut
// lattice) takes them back, so nothing writes into the freed modifier.
TEST_F(Deformers, RefusedMeshTakesBackTheSinusCurveReferences) {
  ASSERT_EQ(LOA_b_Init(), 1u);
  const u32 before = LOA_u32_PendingCount();
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut);
    rec::MeshRecord quad = rec::MeshRecord::Quad();
    rec::Writer w;
    w.U32(GOM_sinus::kType).U32(4).U32(0x10000).F32(1).F32(1).F32(1);
    for (int i = 0; i < 9; ++i) w.F32(1);
    for (u32 axis = 0; axis < 3; ++axis) w.U32(0x3000 + axis).U32(0).U32(0).U32(0);
    w.U8(0);
    w.U32(GOM_ffd::kType).U32(1).U32(0).U32(2).U32(2).U32(cut ? 70 : 2).F32(1).F32(1).F32(1).F32(0).F32(0).F32(0);
    for (int i = 0; i < 8 * 3; ++i) w.F32(0.5f);
    const std::vector<u8> records = w.take();
    quad.modifierRecords.insert(quad.modifierRecords.end(), records.begin(), records.end());
    std::vector<u8> bytes = rec::WriteMesh(quad);
    K3D_geometric mesh;
    u8* cursor = bytes.data();
    ASSERT_EQ(mesh.b_LoadFromBuffer(cursor, static_cast<u32>(bytes.size()), 1), 1u);
    if (cut) {
      EXPECT_EQ(mesh.mpo_FirstGOM, nullptr);
      EXPECT_EQ(LOA_u32_PendingCount(), before);
    } else {
      ASSERT_NE(mesh.po_GetGOM(GOM_sinus::kType, 0), nullptr);
      ASSERT_NE(mesh.po_GetGOM(GOM_ffd::kType, 0), nullptr);
      EXPECT_EQ(LOA_u32_PendingCount(), before + 3);
      LOA_DropPending(before);  // the test resolves nothing
    }
  }
  LOA_Destroy();
}

}  // namespace
