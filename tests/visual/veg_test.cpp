// The vegetation visual: its chunk (fields, versions and refusals), the
// generators, the sprite-grass buffers and their wind update, the distance
// bands and the fade by sinking.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "math/bv/bv_bounding_volume.h"
#include "math/bv/bv_boxes.h"
#include "math/math_all.h"
#include "mesh_draw_fixture.h"
#include "report_capture.h"
#include "veg_fixture.h"
#include "vegetation/vegetation_writer.h"
#include "visual/geometry/k3d_vertex_buffer.h"
#include "visual/geometry/k3d_vertex_format.h"
#include "visual/k3d_mesh_list.h"
#include "visual/k3d_veg.h"

namespace {

using vegtest::Bytes;

// ---- Chunk fixtures, written field by field.

// A version-9 unit record with every field.
void UnitV9(Bytes& b, u32 geometryKey, u32 flags) {
  b.U32(9).U32(geometryKey).U32(flags);
  b.F32(0.25f);                  // size variation
  b.F32(1.5f).F32(0.75f);        // rotation range, second rotation range
  b.F32(2.0f).F32(0.125f);       // size, base offset
  b.U16(1).U16(2).U16(3).U16(4);  // sub-material ids
  b.U32(0xFF112233);             // colour
  b.F32(1.1f).F32(1.2f).F32(1.3f).F32(1.4f);  // part height factors
  b.U32(77);                     // RLI key
  // Crossed offsets 0 and 1, offsets 2 and 3, crossed scales 0 and 1,
  // spreads 0 and 1, second spreads 0 and 1.
  for (const f32 v : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f}) b.F32(v);
  b.F32(20.0f);                  // part-2 value
  b.F32(21.0f).F32(22.0f);       // part-3 rotation, part-3 value
}

// A version-0 unit record: no rotation ranges, one f32 and five f32
// dropped, no heights, RLI key or shapes.
void UnitV0(Bytes& b, u32 flags, f32 dropped = 99.0f) {
  b.U32(0).U32(0).U32(flags);
  b.F32(0.5f);             // size variation
  b.F32(3.0f).F32(0.25f);  // size, base offset
  b.F32(dropped);          // dropped (c < 8)
  for (int i = 0; i < 5; ++i) b.F32(dropped);  // dropped (c < 2)
  b.U16(5).U16(6).U16(7).U16(8);
  b.U32(0xFFABCDEF);
}

void Generator(Bytes& b, u32 version, u32 mode, u32 options, f32 density) {
  b.U32(version).U32(mode).U32(options);
  b.U8(0).U8(1).U8(2).U8(0);  // selectors: alpha, channel 0, 1, 2
  b.U32(5);                   // mask RLI key
  b.F32(density);
  if (version >= 1) b.U32(6);
  if (version > 1) b.U32(7);
}

void Settings(Bytes& b, u32 V) {
  b.U8(2);  // sort layer
  if (V > 15) b.U8(4);  // view index
  b.U32(0xC42F1);     // draw mask
  b.U8(3);            // light channel mask
  b.F32(2.5f).F32(0.2f);             // flutter frequency, amplitude
  b.F32(0.5f).F32(-2.0f).F32(0.0f);  // wind direction
  b.F32(1.0f).F32(3.0f);             // wind frequency, amplitude
  b.U32(0xFFFFFFFF).U32(0xFF).U32(0x1);  // zone group, include, exclude
  b.U32(0);                              // root visual key
}

void Distances(Bytes& b) {
  b.F32(500.0f).F32(100.0f).F32(20.0f).F32(5.0f).F32(1000.0f).F32(2000.0f);
  b.U32(0xFFFFFFFF);  // owner word: no support
}

// A whole chunk of version V with one version-9 unit (flags `flags`) and
// one version-0 unit.
std::vector<u8> TwoUnitChunk(u32 V, f32 dropped = 99.0f) {
  Bytes b;
  b.U32(2).U32(0);
  UnitV9(b, 0, 0x20 | 0x40 | 0x20000);
  UnitV0(b, 0x20 | 0x80, dropped);
  Settings(b, V);
  const u32 generators = V < 12 ? 8 : 2;
  for (u32 i = 0; i < generators; ++i) Generator(b, i == 0 ? 2 : 0, 1 + i % 2, i, 0.5f + static_cast<f32>(i));
  Distances(b);
  return b.b;
}

struct Loaded {
  u32* after;
  std::vector<std::string> reports;
};

Loaded Load(K3D_veg& veg, std::vector<u8>& bytes, u32 V) {
  k3dtest::gCapturedReports.clear();
  LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
  Loaded out{veg.LoadVegFromBuffer(reinterpret_cast<u32*>(bytes.data()), V, 0x4E), {}};
  out.reports = k3dtest::gCapturedReports;
  LOA_Reset();  // the queued fields belong to this vegetation
  return out;
}

class VegChunk : public k3dtest::ReportCapture {
 protected:
  void SetUp() override {
    ReportCapture::SetUp();
    ASSERT_EQ(BV_b_InitPools(), 1u);
  }
  void TearDown() override {
    BV_ReleasePools();
    ReportCapture::TearDown();
  }
};

TEST_F(VegChunk, ReadsEveryFieldOfBothUnitVersions) {
  std::vector<u8> bytes = TwoUnitChunk(16);
  K3D_veg veg;
  const Loaded r = Load(veg, bytes, 16);
  ASSERT_EQ(reinterpret_cast<u8*>(r.after), bytes.data() + bytes.size());
  EXPECT_TRUE(r.reports.empty());
  ASSERT_EQ(veg.mu32_UnitCount, 2u);
  const K3D_VegUnit& a = *veg.mapo_Units[0];
  EXPECT_EQ(a.mu32_Flags, 0x20u | 0x40u | 0x20000u);  // version 9 keeps its bands
  EXPECT_EQ(a.mf32_SizeVariation, 0.25f);
  EXPECT_EQ(a.mf32_RotationRange, 1.5f);
  EXPECT_EQ(a.mf32_RotationRange2, 0.75f);
  EXPECT_EQ(a.mf32_Size, 2.0f);
  EXPECT_EQ(a.mf32_BaseOffset, 0.125f);
  const f32 heights[4] = {1.1f, 1.2f, 1.3f, 1.4f};
  for (u32 p = 0; p < 4; ++p) {
    EXPECT_EQ(a.mast_Parts[p].u16_SubMaterial, p + 1);
    EXPECT_EQ(a.maf32_PartHeights[p], heights[p]) << p;
  }
  EXPECT_EQ(a.mu32_Colour, 0xFF112233u);
  EXPECT_EQ(a.mu32_RLIKey, 77u);
  // The stored order against the field order.
  const f32 shape[13] = {10, 14, 16, 18, 11, 15, 17, 19, 12, 13, 20, 21, 22};
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(a.maf32_Shape[i], shape[i]) << i;

  const K3D_VegUnit& b = *veg.mapo_Units[1];
  EXPECT_EQ(b.mu32_Flags, 0x20u | 0x80u | 0x70000u);  // version 0: every band
  EXPECT_EQ(b.mf32_SizeVariation, 0.5f);
  EXPECT_EQ(b.mf32_RotationRange, 0.0f);
  EXPECT_EQ(b.mf32_Size, 3.0f);
  EXPECT_EQ(b.mf32_BaseOffset, 0.25f);
  EXPECT_EQ(b.mast_Parts[3].u16_SubMaterial, 8u);
  EXPECT_EQ(b.mu32_Colour, 0xFFABCDEFu);
  EXPECT_EQ(b.maf32_PartHeights[2], 1.0f);
  EXPECT_EQ(b.mu32_RLIKey, 0u);
  EXPECT_EQ(b.maf32_Shape[K3D_VegUnit::kCrossedScale0], 1.0f);

  const K3D_vg_generator& g0 = a.mo_Generator;
  EXPECT_EQ(g0.mu32_Mode, 1u);
  EXPECT_EQ(g0.mu32_Options, 0u);
  EXPECT_EQ(g0.mau8_Selectors[1], 1u);
  EXPECT_EQ(g0.mau8_Selectors[2], 2u);
  EXPECT_EQ(g0.mu32_MaskRLI, 5u);
  EXPECT_EQ(g0.mf32_Density, 0.5f);
  EXPECT_EQ(g0.mu32_Color1RLI, 6u);
  EXPECT_EQ(g0.mu32_Color2RLI, 7u);
  const K3D_vg_generator& g1 = b.mo_Generator;  // version 0: no colour keys
  EXPECT_EQ(g1.mu32_Mode, 2u);
  EXPECT_EQ(g1.mu32_Options, 1u);
  EXPECT_EQ(g1.mf32_Density, 1.5f);
  EXPECT_EQ(g1.mu32_Color1RLI, 0u);

  EXPECT_EQ(veg.mo_Instance.mu8_SortLayer, 2u);
  EXPECT_EQ(veg.mo_Instance.mu8_RenderListOrder, 4u);
  EXPECT_EQ(veg.mo_Instance.mu32_DrawMask, 0xC42F1u);
  EXPECT_EQ(veg.mo_Instance.mu8_LightChannelMask, 3u);
  EXPECT_EQ(veg.mf32_FlutterFrequency, 2.5f);
  EXPECT_EQ(veg.mf32_FlutterAmplitude, 0.2f);
  EXPECT_EQ(veg.mst_WindDirection.y, -2.0f);
  EXPECT_EQ(veg.mf32_WindFrequency, 1.0f);
  EXPECT_EQ(veg.mf32_WindAmplitude, 3.0f);
  EXPECT_EQ(veg.mu32_ZoneInclude, 0xFFu);
  EXPECT_EQ(veg.mu32_ZoneExclude, 1u);
  EXPECT_EQ(veg.mf32_WindDistance, 500.0f);
  EXPECT_EQ(veg.mo_Instance.mf32_CullDistance, 100.0f);
  EXPECT_EQ(veg.mf32_FadeLength, 20.0f);
  EXPECT_EQ(veg.mf32_SinkDepth, 5.0f);
  EXPECT_EQ(veg.mf32_NearLimit, 1000.0f);
  EXPECT_EQ(veg.mf32_MiddleLimit, 2000.0f);
  EXPECT_EQ(veg.mi32_Owner, -1);
}

// Below version 16 there is no view index; below 12 eight generator records
// follow whatever the unit count: with two units the six surplus ones are
// read past and dropped, and the distances after them are still found.
TEST_F(VegChunk, OldVersionsAndSurplusGeneratorRecords) {
  for (const u32 V : {15u, 11u}) {
    SCOPED_TRACE(V);
    std::vector<u8> bytes = TwoUnitChunk(V);
    K3D_veg veg;
    const Loaded r = Load(veg, bytes, V);
    ASSERT_EQ(reinterpret_cast<u8*>(r.after), bytes.data() + bytes.size());
    EXPECT_EQ(veg.mo_Instance.mu8_RenderListOrder, 0u);
    EXPECT_EQ(veg.mo_Instance.mu32_DrawMask, 0xC42F1u);
    EXPECT_EQ(veg.mapo_Units[1]->mo_Generator.mf32_Density, 1.5f);
    EXPECT_EQ(veg.mf32_MiddleLimit, 2000.0f);
    if (V < 12) {
      ASSERT_TRUE(k3dtest::OneReportWith(r.reports, {"drops 6 generator records"}));
    } else {
      EXPECT_TRUE(r.reports.empty());
    }
  }
}

// Every cut of the chunk is refused with one report naming the vegetation's
// key and where it stopped; a unit count or a record that cannot fit is
// refused before anything is allocated for it.
TEST_F(VegChunk, RefusesCutAndOversizedChunks) {
  const std::vector<u8> whole = TwoUnitChunk(16);
  for (size_t size = 0; size < whole.size(); ++size) {
    std::vector<u8> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    K3D_veg veg;
    const Loaded r = Load(veg, bytes, 16);
    EXPECT_EQ(r.after, nullptr) << size;
    ASSERT_TRUE(k3dtest::OneReportWith(r.reports, {"vegetation $k4e"})) << size;
  }
  struct Case {
    const char* what;
    u32 units;
    u32 V;
    const char* field;
  };
  const Case cases[] = {
      {"a count far past the data", 0x40000000u, 16, "unit count"},
      {"one unit too many", 3u, 16, "unit count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes = TwoUnitChunk(c.V);
    std::memcpy(bytes.data(), &c.units, 4);
    K3D_veg veg;
    const Loaded r = Load(veg, bytes, c.V);
    EXPECT_EQ(r.after, nullptr);
    EXPECT_EQ(veg.mu32_UnitCount, 0u);
    ASSERT_TRUE(k3dtest::OneReportWith(r.reports, {c.field}));
  }
  // Counts that pass the first check, with records that still run past the
  // data: a third large unit record, the eighth generator record of an old
  // chunk, the distances.
  Bytes units;
  units.U32(3).U32(0);
  UnitV9(units, 0, 0x20);
  UnitV9(units, 0, 0x20);
  Bytes third;
  UnitV9(third, 0, 0x20);
  units.b.insert(units.b.end(), third.b.begin(), third.b.begin() + 100);
  Bytes generators;
  generators.U32(1).U32(0);
  UnitV0(generators, 0x20);
  Settings(generators, 11);
  for (int i = 0; i < 7; ++i) Generator(generators, 2, 1, 0, 1.0f);
  Bytes distances;
  distances.U32(1).U32(0);
  UnitV9(distances, 0, 0x20);
  Settings(distances, 16);
  Generator(distances, 2, 1, 0, 1.0f);
  struct Past {
    Bytes* bytes;
    u32 V;
    const char* field;
  };
  for (const Past& c : {Past{&units, 16, "unit record"}, Past{&generators, 11, "generator record"},
                        Past{&distances, 16, "distances"}}) {
    SCOPED_TRACE(c.field);
    K3D_veg veg;
    const Loaded r = Load(veg, c.bytes->b, c.V);
    EXPECT_EQ(r.after, nullptr);
    ASSERT_TRUE(k3dtest::OneReportWith(r.reports, {c.field}));
  }
}

// The writer gives the same bytes as the fixture written field by field
// (whose dropped fields hold 0), for each form of the chunk.
TEST(VegetationWriter, WritesTheChunkFieldByField) {
  rec::VegetationRecord r;
  r.units.resize(2);
  rec::VegetationUnit& a = r.units[0];
  a.flags = 0x20 | 0x40 | 0x20000;
  a.sizeVariation = 0.25f;
  a.rotationRange = 1.5f;
  a.rotationRange2 = 0.75f;
  a.size = 2.0f;
  a.baseOffset = 0.125f;
  a.subMaterials = {1, 2, 3, 4};
  a.colour = 0xFF112233;
  a.heights = {1.1f, 1.2f, 1.3f, 1.4f};
  a.rliKey = 77;
  a.shapes = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  a.part2Value = 20.0f;
  a.part3Rotation = 21.0f;
  a.part3Value = 22.0f;
  rec::VegetationUnit& b = r.units[1];
  b.version = 0;
  b.flags = 0x20 | 0x80;
  b.sizeVariation = 0.5f;
  b.size = 3.0f;
  b.baseOffset = 0.25f;
  b.subMaterials = {5, 6, 7, 8};
  b.colour = 0xFFABCDEF;
  r.sortLayer = 2;
  r.viewIndex = 4;
  r.lightChannels = 3;
  r.flutterFrequency = 2.5f;
  r.flutterAmplitude = 0.2f;
  r.windDirection = {0.5f, -2.0f, 0.0f};
  r.windFrequency = 1.0f;
  r.windAmplitude = 3.0f;
  r.zoneInclude = 0xFF;
  r.zoneExclude = 1;
  for (u32 i = 0; i < 8; ++i) {
    rec::VegetationGenerator g;
    g.version = i == 0 ? 2 : 0;
    g.mode = 1 + i % 2;
    g.options = i;
    g.selectors = {0, 1, 2, 0};
    g.maskKey = 5;
    g.density = 0.5f + static_cast<f32>(i);
    g.colour1Key = 6;
    g.colour2Key = 7;
    r.generators.push_back(g);
  }
  r.windDistance = 500.0f;
  r.visibleDistance = 100.0f;
  r.fadeLength = 20.0f;
  r.sinkDepth = 5.0f;
  r.nearLimit = 1000.0f;
  r.middleLimit = 2000.0f;
  for (const u32 V : {16u, 15u, 11u}) EXPECT_EQ(rec::VegetationWriter::Write(r, V), TwoUnitChunk(V, 0.0f)) << V;
}

// ---- Generation

// The per-vertex filter's noise recomputed in 64-bit arithmetic cut to 32.
f32 ReferenceNoise(u32 h) {
  const u64 m = (static_cast<u64>(h) ^ (static_cast<u64>(h) << 13)) & 0xFFFFFFFFu;
  const u64 inner = (m * m % (1ull << 32) * 15731u + 789221u) % (1ull << 32);
  const u64 v = ((m * inner) % (1ull << 32) + (1ull << 32) - 771171059u) % (1ull << 32);
  return 1.0f - static_cast<f32>(v & 0x7FFFFFFFu) / 1073741824.0f;
}

u64 PointHash(const std::vector<K3D_VertexGizmo>& points) {
  u64 h = 1469598103934665603ull;
  for (const K3D_VertexGizmo& p : points) {
    const auto* bytes = reinterpret_cast<const u8*>(&p);
    for (size_t i = 0; i < sizeof(p); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  }
  return h;
}

struct GenCase {
  u32 mode;
  u32 options;
  f32 density;
};

u32 gCallbacks = 0;

std::vector<K3D_VertexGizmo> Generate(K3D_geometric* mesh, const GenCase& c) {
  K3D_VegUnit unit;
  unit.mo_Generator.mu32_Mode = c.mode;
  unit.mo_Generator.mu32_Options = c.options;
  unit.mo_Generator.mf32_Density = c.density;
  gCallbacks = 0;
  unit.mo_Generator.Generate(&unit, nullptr, mesh, [](K3D_VegUnit*, void*) { ++gCallbacks; }, nullptr);
  EXPECT_EQ(gCallbacks, 1u);
  return unit.mo_Generator.mo_Points;
}

TEST(VegGeneration, NoiseIsTheIntegerNoise) {
  for (const u32 h : {0u, 1u, 2u, 3u, 100u, 1234u, 65535u, 0x7FFFFu}) EXPECT_EQ(K3D_vg_generator::f32_Noise(h), ReferenceNoise(h)) << h;
}

TEST(VegGeneration, PerVertexKeepsWhatTheNoiseAndDensityAllow) {
  MTH_Init();
  std::unique_ptr<K3D_geometric> grid(vegtest::po_MakeGrid(20, 1.0f));
  const u32 count = grid->mo_Points.u32_GetCount();
  EXPECT_EQ(Generate(grid.get(), {1, 0, 1.0f}).size(), count);
  u32 zero = 0;
  for (u32 h = 0; h < count; ++h) zero += ReferenceNoise(h) == 0.0f ? 1 : 0;
  EXPECT_EQ(Generate(grid.get(), {1, 0, 0.0f}).size(), zero);
  const std::vector<K3D_VertexGizmo> half = Generate(grid.get(), {1, 0, 0.5f});
  u32 kept = 0;
  for (u32 h = 0; h < count; ++h) kept += std::fabs(ReferenceNoise(h)) <= 0.5f ? 1 : 0;
  ASSERT_EQ(half.size(), kept);
  for (const K3D_VertexGizmo& p : half) {
    EXPECT_EQ(p.st_Position.z, 0.0f);
    MTH_tt_Vector3 n;
    MTH_Vec3UncompressNormal(&n, p.u32_Normal);
    EXPECT_EQ(n.z, 0.9375f);  // (0, 0, 1) packed: byte 248
    EXPECT_EQ(p.u8_Channel, 255u);
    EXPECT_EQ(p.u32_Color1, 0xFFFFFFFFu);  // no colour set
    u32 bits;
    std::memcpy(&bits, &p.st_Position.x, 4);
    EXPECT_EQ(p.u8_Random, bits & 0xFF);
  }
  // Other modes generate nothing.
  EXPECT_TRUE(Generate(grid.get(), {0, 0, 1.0f}).empty());
  EXPECT_TRUE(Generate(grid.get(), {3, 0, 1.0f}).empty());
}

// A mask set: a selector reading 1 drops the points whose channel is 0, one
// reading 2 gives the channel byte; colour sets give the point colours.
TEST(VegGeneration, MaskAndColourSets) {
  MTH_Init();
  std::unique_ptr<K3D_geometric> grid(vegtest::po_MakeGrid(3, 1.0f));
  const u32 count = grid->mo_Points.u32_GetCount();
  grid->AddRLI(5, "mask", 0, 0, K3D_e_rliPerPointNormal_Point);
  grid->AddRLI(6, "first", 0, 0, K3D_e_rliPerPointNormal_Point);
  ASSERT_EQ(grid->mo_RLI.size(), 2u);
  for (u32 h = 0; h < count; ++h) {
    // Channel 0 (low byte) is 0 on odd points; channel 1 carries h.
    grid->mo_RLI[0].mo_Colours[h] = 0xFF000000u | (h << 8) | (h % 2 == 0 ? 0x10u : 0u);
    grid->mo_RLI[1].mo_Colours[h] = 0xFF000000u + h;
  }
  K3D_VegUnit unit;
  K3D_vg_generator& g = unit.mo_Generator;
  g.mu32_Mode = 1;
  g.mf32_Density = 1.0f;
  g.mu32_MaskRLI = 5;
  g.mu32_Color1RLI = 6;
  g.mu32_Color2RLI = 9;  // no such set
  g.mau8_Selectors[1] = K3D_vg_generator::kSelectMask;
  g.mau8_Selectors[2] = K3D_vg_generator::kSelectValue;
  g.Generate(&unit, nullptr, grid.get(), nullptr, nullptr);
  ASSERT_EQ(g.mo_Points.size(), (count + 1) / 2);
  for (u32 i = 0; i < g.mo_Points.size(); ++i) {
    const u32 h = 2 * i;
    EXPECT_EQ(g.mo_Points[i].u8_Channel, h);
    EXPECT_EQ(g.mo_Points[i].u32_Color1, 0xFF000000u + h);
    EXPECT_EQ(g.mo_Points[i].u32_Color2, 0xFFFFFFFFu);
  }
  // A mask set the mesh lacks disables masking.
  g.mu32_MaskRLI = 8;
  g.Generate(&unit, nullptr, grid.get(), nullptr, nullptr);
  EXPECT_EQ(g.mo_Points.size(), count);
}

TEST(VegGeneration, PerTriangleCountsAndRepeatsExactly) {
  MTH_Init();
  std::unique_ptr<K3D_geometric> grid(vegtest::po_MakeGrid(10, 2.0f));
  const u32 triangles = grid->u32_GetNumberOfTriangles();
  ASSERT_EQ(triangles, 200u);
  // A fixed count: the density truncated, per triangle.
  const std::vector<K3D_VertexGizmo> fixed = Generate(grid.get(), {2, 1, 2.7f});
  ASSERT_EQ(fixed.size(), 2u * triangles);
  // Every point lies inside its triangle's cell, on the plane.
  for (size_t i = 0; i < fixed.size(); ++i) {
    const K3D_VertexGizmo& p = fixed[i];
    EXPECT_GE(p.st_Position.x, 0.0f);
    EXPECT_LE(p.st_Position.x, 20.0f);
    EXPECT_EQ(p.st_Position.z, 0.0f);
  }
  // Area driven: each triangle has area 2, so carry 2 x 3 x 0.33 = 1.98
  // per triangle; with density 1 every triangle gives one point.
  EXPECT_EQ(Generate(grid.get(), {2, 0, 1.0f}).size(), triangles);
  EXPECT_TRUE(Generate(grid.get(), {2, 0, -3.0f}).empty());
  // The same set every run.
  const u64 first = PointHash(Generate(grid.get(), {2, 0, 3.0f}));
  EXPECT_EQ(PointHash(Generate(grid.get(), {2, 0, 3.0f})), first);
  EXPECT_NE(PointHash(Generate(grid.get(), {2, 0, 2.0f})), first);
  // The first point of a fixed count takes the first table entry's
  // weights on the first triangle (corners 0, 1 and 12 of the grid).
  const K3D_tt_VegBarycentric& t = K3D_gat_VegBarycentric[0];
  EXPECT_NEAR(fixed[0].st_Position.x, t.f32_B * 2.0f + t.f32_C * 2.0f, 1e-5f);
  EXPECT_NEAR(fixed[0].st_Position.y, t.f32_C * 2.0f, 1e-5f);
}

TEST(VegGeneration, TenThousandPointsAtMost) {
  MTH_Init();
  std::unique_ptr<K3D_geometric> grid(vegtest::po_MakeGrid(10, 2.0f));
  EXPECT_EQ(Generate(grid.get(), {2, 1, 80.0f}).size(), K3D_kVegMaxPoints);
}

TEST(VegGeneration, BarycentricTableIsAWeightTable) {
  EXPECT_NEAR(K3D_gat_VegBarycentric[1].f32_A, 0.509286f, 1e-6f);
  EXPECT_NEAR(K3D_gat_VegBarycentric[2].f32_C, 0.173021f, 1e-6f);
  f32 mean[3] = {};
  for (const K3D_tt_VegBarycentric& t : K3D_gat_VegBarycentric) {
    EXPECT_GE(t.f32_A, 0.0f);
    EXPECT_GE(t.f32_B, 0.0f);
    EXPECT_GE(t.f32_C, 0.0f);
    EXPECT_NEAR(t.f32_A + t.f32_B + t.f32_C, 1.0f, 3e-6f);
    EXPECT_GE(t.u32_D, 1u);
    EXPECT_LE(t.u32_D, 255u);
    mean[0] += t.f32_A / 4096.0f;
    mean[1] += t.f32_B / 4096.0f;
    mean[2] += t.f32_C / 4096.0f;
  }
  for (const f32 m : mean) EXPECT_NEAR(m, 1.0f / 3.0f, 0.02f);
}

// ---- With a display: sprite buffers, mesh-list records, wind, bands.

class VegDraw : public drawtest::DrawFixture {
 protected:
  void TearDown() override {
    mo_Veg.reset();
    DrawFixture::TearDown();
  }
  // A vegetation over the grid mesh, kept by the fixture.
  K3D_veg& Veg(K3D_geometric* support) {
    mo_Veg = std::make_unique<K3D_veg>();
    mo_Veg->mpo_RootVisual = support;
    if (support->mpo_BoundingVolume == nullptr) {
      MTH_tt_Vector3 lo;
      MTH_tt_Vector3 hi;
      support->GetBounds(&lo, &hi);
      support->mpo_BoundingVolume = new BV_OOBox(lo, hi);
    }
    mo_Veg->AfterLoading(nullptr);
    return *mo_Veg;
  }
  static void Points(K3D_VegUnit& unit, u32 n, u8 random = 0x40) {
    unit.mo_Generator.mo_Points.clear();
    for (u32 i = 0; i < n; ++i) {
      K3D_VertexGizmo p{};
      p.st_Position = {static_cast<f32>(i), 0.0f, 0.0f};
      const MTH_tt_Vector3 up{0.0f, 0.0f, 1.0f};
      MTH_Vec3CompressNormal(&p.u32_Normal, &up);
      p.u8_Random = random;
      p.u8_Channel = 255;
      p.u32_Color1 = p.u32_Color2 = 0xFFFFFFFF;
      unit.mo_Generator.mo_Points.push_back(p);
    }
  }
  std::vector<u8> Read(K3D_VegUnit& unit) {
    void* data = nullptr;
    EXPECT_EQ(K3D_gpo_VBManager->LockStatic(unit.mpo_VertexBuffer, &data, 0), 1u);
    std::vector<u8> out(static_cast<const u8*>(data), static_cast<const u8*>(data) + unit.mpo_VertexBuffer->mu32_Size);
    K3D_gpo_VBManager->UnlockStatic(unit.mpo_VertexBuffer);
    return out;
  }
  std::unique_ptr<K3D_veg> mo_Veg;
};

TEST_F(VegDraw, IndexBufferOfTheSpriteVertices) {
  Create();
  K3D_VegUnit unit;
  EXPECT_EQ(unit.bSetNumPoints(400), 1u);
  ASSERT_EQ(unit.mpo_IBSet->u32_GetIndexBufferCount(), 1u);
  EXPECT_EQ(unit.mpo_IBSet->pGetIndexBuffer(0)->uGetIndexNumber(), 600u);
  EXPECT_EQ(unit.bSetNumPoints(400), 0u);
  unit.vClearPoints();
  EXPECT_EQ(unit.mu32_VertexCount, 0u);
  EXPECT_EQ(unit.mpo_IBSet->u32_GetIndexBufferCount(), 0u);
}

TEST_F(VegDraw, SpriteBufferSizes) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  struct Case {
    u32 flags;
    u32 points;
    u32 vertices;  // 0: no buffers
    u32 quads[4];
  };
  const Case cases[] = {
      {0x20 | 0x40 | 0x400, 10, 120, {30, 0, 0, 0}},
      {0x20 | 0x40 | 0x80 | 0x4000 | 0x100 | 0x200, 10, 240, {10, 30, 10, 10}},
      {0x20 | 0x40 | 0x400, 3334, 0, {0, 0, 0, 0}},  // 40008 vertices
      {0x20, 10, 0, {0, 0, 0, 0}},                  // no part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    unit.vClearPoints();
    unit.mu32_Flags = c.flags;
    Points(unit, c.points);
    K3D_gpo_VBManager->NextCPUFrame();
    veg.SPGRender(&unit);
    EXPECT_EQ(unit.mu32_VertexCount, c.vertices);
    for (u32 p = 0; p < 4; ++p) EXPECT_EQ(unit.mast_Parts[p].u16_QuadCount, c.quads[p]) << p;
    if (c.vertices == 0) continue;
    ASSERT_NE(unit.mpo_VertexBuffer, nullptr);
    EXPECT_GE(unit.mpo_VertexBuffer->mu32_Size, c.vertices * veg.mpo_VertexFormat->mu8_MainStride);
    ASSERT_EQ(unit.mpo_IBSet->u32_GetIndexBufferCount(), 1u);
    EXPECT_EQ(unit.mpo_IBSet->pGetIndexBuffer(0)->uGetIndexNumber(), c.vertices * 6 / 4);
    // Each part's region follows the previous one.
    u32 first = 0;
    for (u32 p = 0; p < 4; ++p) {
      EXPECT_EQ(unit.mpo_IBSet->t_GetElement(p).mu16_FirstIndex, first);
      EXPECT_EQ(unit.mpo_IBSet->t_GetElement(p).mu16_IndexCount, c.quads[p] * 6);
      first += c.quads[p] * 6;
    }
  }
}

// Part 0 upright on a flat point: the base corners at the point (moved by
// the base offset), the top corners two heights up; crossed quads spread
// their base along the forward axis.
TEST_F(VegDraw, SpriteQuadCorners) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.mf32_FlutterAmplitude = 0.0f;
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  unit.mu32_Flags = 0x20 | 0x40 | 0x70000;
  unit.mf32_Size = 2.0f;
  unit.mf32_BaseOffset = 0.5f;
  unit.mu32_Colour = 0x00123456;
  Points(unit, 1, 0);
  K3D_gpo_VBManager->NextCPUFrame();
  veg.SPGRender(&unit);
  ASSERT_EQ(unit.mu32_VertexCount, 4u);
  const std::vector<u8> v = Read(unit);
  const K3D_VertexFormat* f = veg.mpo_VertexFormat;
  auto pos = [&](u32 i) {
    MTH_tt_Vector3 p;
    std::memcpy(&p, v.data() + i * f->mu8_MainStride + f->mu8_PosOffset, 12);
    return p;
  };
  auto colour = [&](u32 i) {
    u32 c;
    std::memcpy(&c, v.data() + i * f->mu8_MainStride + f->mu8_ColorOffset, 4);
    return c;
  };
  // Normal (0, 0, 1) packs to bytes (128, 128, 248): z unpacks to 0.9375.
  MTH_tt_Vector3 n;
  const MTH_tt_Vector3 up{0.0f, 0.0f, 1.0f};
  u32 packed;
  MTH_Vec3CompressNormal(&packed, &up);
  MTH_Vec3UncompressNormal(&n, packed);
  // G = 2, c = P (G + b), corner 1 = c - h0 - t0, corner 2 = c - h1 + t1.
  EXPECT_NEAR(pos(0).z, n.z * 0.5f, 1e-5f);
  EXPECT_NEAR(pos(3).z, n.z * 0.5f, 1e-5f);
  EXPECT_NEAR(pos(1).z, n.z * 2.5f + 2.0f, 1e-4f);  // U normalised
  EXPECT_NEAR(pos(2).z, pos(1).z, 1e-5f);
  // Side S = (0, -1, 0) for an upright normal: the corners 2 s apart.
  EXPECT_NEAR(std::fabs(pos(0).y - pos(3).y), 4.0f, 1e-4f);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(colour(i), 0xFF123456u) << i;
}

// A wind step rewrites the top corners of upright quads only.
TEST_F(VegDraw, WindRewritesOnlyTheTopCorners) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(4, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  unit.mu32_Flags = 0x20 | 0x40 | 0x400 | 0x70000;
  unit.mo_Generator.mu32_Mode = 1;
  unit.mo_Generator.mf32_Density = 1.0f;
  veg.mst_WindDirection = {1.0f, 0.0f, 0.0f};
  veg.mf32_WindFrequency = 1.0f;
  veg.mf32_WindAmplitude = 0.0f;
  veg.mf32_FlutterAmplitude = 0.0f;
  veg.GenerateVeg();
  ASSERT_EQ(unit.mu32_VertexCount, 25u * 3u * 4u);
  const std::vector<u8> before = Read(unit);
  // Same CPU frame: the buffer was just written, nothing moves.
  veg.mf32_WindAmplitude = 0.5f;
  veg.mf32_WindTime = 1.0f;
  veg.UpdateVeg(1);
  EXPECT_EQ(Read(unit), before);
  K3D_gpo_VBManager->NextCPUFrame();
  veg.UpdateVeg(1);
  EXPECT_NE(veg.mst_WindVector.x, 0.0f);
  EXPECT_EQ(veg.mst_WindVector.y, 0.0f);
  const std::vector<u8> after = Read(unit);
  const u32 stride = veg.mpo_VertexFormat->mu8_MainStride;
  u32 moved = 0;
  for (u32 i = 0; i < unit.mu32_VertexCount; ++i) {
    const bool same = std::memcmp(before.data() + i * stride, after.data() + i * stride, stride) == 0;
    const u32 corner = i % 4;
    if (corner == 0 || corner == 3)
      EXPECT_TRUE(same) << i;
    else
      moved += same ? 0 : 1;
  }
  EXPECT_EQ(moved, unit.mu32_VertexCount / 2);
}

// Geometry mode: one record per point; a random byte of 0 gives neither a
// random size nor a random turn.
TEST_F(VegDraw, MeshListRecords) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_geometric* blade = Keep(drawtest::po_MakeQuad(0.5f, 0));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  unit.mu32_Flags = 0x1 | 0x4 | 0x70000;
  unit.mf32_Size = 2.0f;
  unit.mf32_SizeVariation = 1.0f;
  unit.mf32_RotationRange = 3.0f;
  unit.mu32_Colour = 0x80FFFFFF;
  unit.mpo_GeometryVisual = blade;
  Points(unit, 2, 0);
  unit.mo_Generator.mo_Points[1].u8_Random = 0x20;
  K3D_veg::VGCallbackGEO(&unit, &veg);
  unit.mpo_GeometryVisual = nullptr;
  ASSERT_NE(unit.mpo_MeshList, nullptr);
  ASSERT_EQ(unit.mpo_MeshList->u32_GetActiveCount(), 2u);
  EXPECT_EQ(unit.mpo_MeshList->mpo_Mesh, blade);
  const K3D_tt_MeshListInstance* r = unit.mpo_MeshList->pt_GetInstances();
  const f32 identity[3][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}};
  for (u32 i = 0; i < 3; ++i)
    for (u32 j = 0; j < 4; ++j) EXPECT_EQ(r[0].af32_Rows[i][j], identity[i][j]) << i << j;
  EXPECT_EQ(r[0].u32_Color, 0x80FFFFFFu);
  // Byte 0x20: r = 96 x 2 / 255; size 2 + r, turned by 3 r around z.
  const f32 rv = 192.0f / 255.0f;
  const f32 h = 2.0f + rv;
  EXPECT_NEAR(r[1].af32_Rows[2][2], h, 1e-5f);
  EXPECT_NEAR(r[1].af32_Rows[0][0], h * std::cos(3.0f * rv), 1e-5f);
  EXPECT_NEAR(std::fabs(r[1].af32_Rows[1][0]), h * std::sin(3.0f * rv), 1e-5f);
  EXPECT_EQ(r[1].af32_Rows[0][3], 1.0f);
  // No points: the list goes.
  unit.mo_Generator.mo_Points.clear();
  K3D_veg::VGCallbackGEO(&unit, &veg);
  EXPECT_EQ(unit.mpo_MeshList, nullptr);
}

// A unit of more vertices than the display's 20000 scratch entries grows
// the scratch arrays before its colours are set.
TEST_F(VegDraw, LargeSpriteUnitsGrowTheScratchArrays) {
  K3D_S& d = Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(1);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  unit.mu32_Flags = 0x20 | 0x40 | 0x70000;
  Points(unit, 6000);
  veg.SPGRender(&unit);
  ASSERT_EQ(unit.mu32_VertexCount, 24000u);
  unit.SetVegGeometry(veg.mpo_VertexFormat);
  EXPECT_GE(d.mo_RLIScratch.size(), 24000u);
  EXPECT_GE(d.mo_ColorScratch.size(), 24000u);
  EXPECT_GE(d.mo_PointBlock.size(), 24000u);
}

// A copy shares the support and the unit settings, starts without points
// and generates at its first draw.
TEST_F(VegDraw, DuplicateCopiesSettingsNotPoints) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(2);
  veg.mapo_Units[1]->mu32_Flags = 0x20 | 0x40 | 0x70000;
  veg.mapo_Units[1]->mast_Parts[2].u16_SubMaterial = 3;
  veg.mapo_Units[1]->mo_Generator.mu32_Mode = 1;
  veg.mapo_Units[1]->mo_Generator.mf32_Density = 1.0f;
  veg.mf32_SinkDepth = 4.0f;
  veg.mi32_Owner = 7;
  veg.mpo_SupportInstance = &veg.mo_Instance;
  veg.GenerateVeg();
  ASSERT_NE(veg.mapo_Units[1]->mu32_VertexCount, 0u);
  K3D_veg copy;
  veg.Duplicate(&copy);
  EXPECT_EQ(copy.mpo_RootVisual, grid);
  EXPECT_EQ(copy.mo_Instance.mpo_Visual, &copy);
  EXPECT_EQ(copy.mpo_SupportInstance, nullptr);
  EXPECT_EQ(copy.mu32_Regenerate, 1u);
  EXPECT_EQ(copy.mf32_SinkDepth, 4.0f);
  EXPECT_EQ(copy.mi32_Owner, 7);
  ASSERT_EQ(copy.mu32_UnitCount, 2u);
  const K3D_VegUnit& u = *copy.mapo_Units[1];
  EXPECT_EQ(u.mu32_Flags, 0x20u | 0x40u | 0x70000u);
  EXPECT_EQ(u.mast_Parts[2].u16_SubMaterial, 3u);
  EXPECT_EQ(u.mast_Parts[0].u16_QuadCount, 0u);
  EXPECT_EQ(u.mu32_VertexCount, 0u);
  EXPECT_TRUE(u.mo_Generator.mo_Points.empty());
  EXPECT_EQ(u.mo_Generator.mu32_Mode, 1u);
  EXPECT_NE(copy.mpo_BoundingVolume, veg.mpo_BoundingVolume);
  EXPECT_EQ(copy.mo_Instance.mpo_BV, copy.mpo_BoundingVolume);
  EXPECT_EQ(copy.mo_Instance.mpo_VertexFormat, copy.mpo_VertexFormat);
  copy.GenerateVeg();
  EXPECT_EQ(copy.mapo_Units[1]->mu32_VertexCount, veg.mapo_Units[1]->mu32_VertexCount);
  EXPECT_TRUE(veg.mapo_Units[0]->bAreParametersDefault());
  EXPECT_FALSE(copy.mapo_Units[1]->bAreParametersDefault());
  // Reinit starts the wind again.
  copy.mf32_WindTime = 3.0f;
  copy.Reinit(&copy.mo_Instance);
  EXPECT_EQ(copy.mf32_WindTime, 0.0f);
}

// Geometry mode through a generation and a draw: one record per vertex, and
// the unit's own instance made at the first draw with the unit's colour set
// and the drawn instance's placement.
TEST_F(VegDraw, GeometryUnitsDrawTheirMeshList) {
  K3D_S& d = Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_geometric* blade = Keep(drawtest::po_MakeQuad(0.5f, 0));
  K3D_veg& veg = Veg(grid);
  veg.CreateUnits(2);
  K3D_VegUnit& unit = *veg.mapo_Units[0];
  unit.mu32_Flags = 0x10000;
  unit.mu32_RLIKey = 5;
  unit.mpo_GeometryVisual = blade;
  unit.mo_Generator.mu32_Mode = 1;
  unit.mo_Generator.mf32_Density = 1.0f;
  veg.mapo_Units[1]->mpo_MeshList = std::make_unique<K3D_MeshList>();  // no geometry visual: dropped
  veg.GenerateVeg();
  ASSERT_NE(unit.mpo_MeshList, nullptr);
  EXPECT_EQ(unit.mpo_MeshList->u32_GetActiveCount(), 9u);
  EXPECT_EQ(veg.mapo_Units[1]->mpo_MeshList, nullptr);
  EXPECT_EQ(d.mpo_CurrentVisualInstance, nullptr);

  auto placed = drawtest::MakeInstance(grid, nullptr, {4.0f, 5.0f, 6.0f});
  d.mpo_VertexFormats->SetVertexFormat(&placed->mpo_VertexFormat, veg.mpo_VertexFormat);
  veg.DrawVeg(placed.get());
  ASSERT_NE(unit.mpo_UnitInstance, nullptr);
  const K3D_VisualInstance& ui = *unit.mpo_UnitInstance;
  EXPECT_EQ(ui.mu32_DrawMask, 0xC42F5u);
  EXPECT_EQ(ui.mai32_RLIRequest[0], 5);
  EXPECT_NE(ui.mu32_RenderMask & 0x40000000u, 0u);
  EXPECT_EQ(ui.mst_Matrix.t_Translation.y, 5.0f);
  EXPECT_EQ(d.mpo_CurrentVisualInstance, nullptr);
  // A unit out of the band is not drawn: its instance is not made.
  veg.mapo_Units[1]->mpo_MeshList = std::make_unique<K3D_MeshList>();
  veg.mapo_Units[1]->mu32_Flags = 0x20000;
  veg.DrawVeg(placed.get());
  EXPECT_EQ(veg.mapo_Units[1]->mpo_UnitInstance, nullptr);
  unit.mpo_GeometryVisual = nullptr;
}

TEST_F(VegDraw, BandsAndRenderMask) {
  Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  struct Band {
    f32 distance;
    u32 bit;
  };
  for (const Band& b : {Band{0.0f, 0x10000}, Band{100000.0f, 0x10000}, Band{150000.0f, 0x20000},
                        Band{200000.0f, 0x20000}, Band{200001.0f, 0x40000}})
    EXPECT_EQ(veg.u32_BandBit(b.distance), b.bit) << b.distance;

  veg.CreateUnits(2);
  veg.mapo_Units[0]->mu32_Flags = 0x20 | 0x40 | 0x10000;
  veg.mapo_Units[0]->mast_Parts[0].u16_SubMaterial = 5;  // past the count: the last one
  veg.mapo_Units[1]->mu32_Flags = 0x40 | 0x10000;        // geometry mode: nothing
  drawtest::OwnedMaterial none(0);
  veg.mo_Instance.mpo_Material = &none.mo_Material;
  EXPECT_EQ(veg.GetRenderMask(nullptr, nullptr), 0x2002u);
  drawtest::OwnedMaterial two(2);
  two.Sub(0).mu32_RenderMask = 0x100;
  two.Sub(1).mu32_RenderMask = 0x8;
  veg.mo_Instance.mpo_Material = &two.mo_Material;
  EXPECT_EQ(veg.GetRenderMask(nullptr, nullptr), 0x2002u | 0x100u | 0x8u);
  veg.mapo_Units[0]->mu32_Flags &= ~0x10000u;  // in no band
  EXPECT_EQ(veg.GetRenderMask(nullptr, nullptr), 0x2002u);
  veg.mo_Instance.mpo_Material = nullptr;
}

// Visible distance 100, fade 20, sink 5: from distance 80 the vegetation
// sinks, 0.5 at 90; beyond 100 nothing is drawn.
TEST_F(VegDraw, FadeBySinking) {
  K3D_S& d = Create();
  K3D_geometric* grid = Keep(vegtest::po_MakeGrid(2, 1.0f));
  K3D_veg& veg = Veg(grid);
  veg.mo_Instance.mf32_CullDistance = 100.0f;
  veg.mf32_FadeLength = 20.0f;
  veg.mf32_SinkDepth = 5.0f;
  MTH_tt_TrMatrix m{};
  MTH_TrMatrixSetIdentity(&m);
  m.t_Translation = {1.0f, 2.0f, 3.0f};
  veg.mo_Instance.SetMatrix(m);
  struct Case {
    f32 distance;
    f32 sink;
  };
  for (const Case& c : {Case{50.0f, 0.0f}, Case{80.0f, 0.0f}, Case{90.0f, 0.5f}, Case{100.0f, 1.0f}}) {
    SCOPED_TRACE(c.distance);
    veg.mf32_CurrentDistance = c.distance;
    EXPECT_FLOAT_EQ(veg.f32_SinkOffset(), c.sink);
    veg.DrawVeg(&veg.mo_Instance);
    if (c.distance > 80.0f) {
      EXPECT_FLOAT_EQ(veg.mst_SinkMatrix.t_Translation.z, 3.0f - c.sink);
      EXPECT_FLOAT_EQ(K3D::mst_VGRefMatrix.t_Translation.z, 3.0f - c.sink);
    } else {
      EXPECT_FLOAT_EQ(K3D::mst_VGRefMatrix.t_Translation.z, 3.0f);
    }
  }
  // Through Render: the camera on the default sight (+y) 150 units behind
  // the grid draws nothing; 90 units draws (the grid marked as drawn).
  for (const f32 back : {150.0f, 90.0f}) {
    MTH_tt_Matrix44 cam = *d.mo_Camera.pt_GetMatrix();
    cam.m30 = 1.0f;
    cam.m31 = -back;
    cam.m32 = 3.0f;
    d.mo_Camera.SetMatrix(&cam);
    grid->mu32_LastRenderFrame = 0xFFFFFFFF;
    veg.mu32_LastFrameNumber = 0xFFFFFFFF;
    veg.Render(&veg.mo_Instance);
    EXPECT_NEAR(veg.mf32_CurrentDistance, back + 2.0f, 1e-3f) << back;
    EXPECT_EQ(grid->mu32_LastRenderFrame != 0xFFFFFFFF, back < 100.0f) << back;
  }
}

}  // namespace
