// The global-zone modifier: records of every data version written field by
// field, refused records, the wandering strength, the zone published into
// the display's table, and the two adding script functions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_all.h"
#include "modifiers/scene/gz_global_zone.h"
#include "platform/sys/random.h"
#include "records/record_writer.h"
#include "visual/k3d_display.h"
#include "world/gz_writer.h"
#include "world/obj_object.h"
#include "world/world_load_support.h"

namespace {

// Checks GZ from its stored record to the zone it publishes: records of versions 0 to 6 go through
// pc_LoadRecord, and Apply adds live zones to the display's group tables. The script functions add
// to the same tables, where group numbers stop at 31 and a group holds at most 32 zones. Results
// depend on global state, so the fixture installs its own display, time step and random seed
// before each test. The display and the time step are put back afterwards.
constexpr u32 kGzKey = 0x0C003600;

class GzTest : public worldtest::LoadTest {
 protected:
  void SetUp() override {
    LoadTest::SetUp();
    MTH_Init();
    // Kept for TearDown: the test's display is freed with the fixture, so the global must not go
    // on pointing to it.
    mpo_Saved = K3D_gpo_Display;
    mpo_Display = std::make_unique<K3D_S>();
    K3D_gpo_Display = mpo_Display.get();
    mf32_SavedDT = TIM_gf_DT;
    // With this step a rate of 10 gives a factor of 1 and a rate of 5 gives 0.5, which the
    // strength test relies on.
    TIM_gf_DT = 0.1f;
    // A fixed seed makes the random draws repeat from run to run.
    sys::SeedRand(7);
  }
  void TearDown() override {
    // Modifiers local to a test body are already destroyed here, so none of them outlives its
    // owner.
    for (OBJ* o : mo_Objects) delete o;
    K3D_gpo_Display = mpo_Saved;
    TIM_gf_DT = mf32_SavedDT;
    LoadTest::TearDown();
  }
  static bool Reported(const std::string& text) {
    // Looks for a substring, so callers pass only the part of the message they care about.
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  // The record body (after the header) the writer gives for `v`; read into
  // `gz`. The bytes read, or -1 when refused.
  static long Read(GZ& gz, const wtool::GzValues& v, size_t cut = 0) {
    // `cut` removes that many bytes from the end, which leaves the version and the earlier fields
    // intact.
    rec::Writer w;
    wtool::WriteGz(w, v);
    std::vector<uint8_t> bytes = w.take();
    bytes.erase(bytes.begin(), bytes.begin() + 8);  // the short header
    bytes.resize(bytes.size() - cut);
    // The version went away with the header, yet it decides which fields are read, so it is set by
    // hand.
    gz.mu16_Version = v.version;
    // pc_LoadRecord gets only a start pointer. The buffer's length reaches it through this scope,
    // which must stay alive during the call.
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* end = gz.pc_LoadRecord(begin, kGzKey);
    return end == nullptr ? -1 : end - begin;
  }
  OBJ* Object(MTH_tt_Vector3 at = {0, 0, 0}) {
    OBJ* o = new OBJ;
    o->b_Create(0, nullptr);
    o->SetMatrixTranslation(&at, 0, 0);
    // The fixture owns the object from here on, so tests must not delete it.
    mo_Objects.push_back(o);
    return o;
  }
  K3D& Display() { return *mpo_Display; }

  std::unique_ptr<K3D_S> mpo_Display;
  K3D_S* mpo_Saved = nullptr;
  std::vector<OBJ*> mo_Objects;
  f32 mf32_SavedDT = 0.0f;
};

TEST_F(GzTest, EveryVersionReadsItsFieldsAndKeepsTheDefaultsOfTheOthers) {
  wtool::GzValues v;
  v.zoneType = 3;
  v.radius = 4;
  v.length = 5;
  v.mask = 6;
  v.points = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
  v.group = 7;
  v.offset = {1, 1, 1};
  v.forceFlags = 1;
  v.forceKind = 1;
  v.rate = 3;
  v.strengthLow = 2;
  v.strengthHigh = 4;
  v.periodShort = 8;
  v.periodLong = 9;
  // Bytes after the header: 16, then 48 (v2), 4 (v3), 28 (v4), 12 (v5), 12 (v6).
  const long sizes[7] = {16, 16, 64, 68, 96, 108, 120};
  // The sizes are running sums: 16, 16 + 48 = 64, then 68, 96, 108 and 120. Versions 0 and 1 both
  // hold the shape alone.
  for (u16 version = 0; version <= 6; ++version) {
    SCOPED_TRACE(version);
    v.version = version;
    GZ gz;
    ASSERT_EQ(Read(gz, v), sizes[version]);
    EXPECT_EQ(gz.mu32_ZoneType, 3u);
    EXPECT_EQ(gz.mf32_Radius, 4.0f);
    EXPECT_EQ(gz.mu32_Mask, 6u);
    // The last coordinate of the last point is checked, so a read that stops early among the
    // points would show.
    EXPECT_EQ(gz.mast_Points[3].z, version >= 2 ? 12.0f : 0.0f);
    EXPECT_EQ(gz.mu32_Group, version >= 3 ? 7u : 0u);
    EXPECT_EQ(gz.mv_Offset.x, version >= 5 ? 1.0f : 0.0f);
    EXPECT_EQ(gz.mst_Force.u32_Flags, version >= 4 ? 1u : 0u);
    EXPECT_EQ(gz.mf32_Rate, version >= 4 ? 3.0f : 1.0f);
    EXPECT_EQ(gz.maf32_StrengthRange[0], version >= 4 ? 2.0f : -0.1f);
    EXPECT_EQ(gz.maf32_PeriodRange[1], version >= 4 ? 9.0f : 1.0f);
  }
}

TEST_F(GzTest, RecordsCutShortAreRefusedNamingTheField) {
  // A cut must land inside the field it names. Version 5 has 108 bytes, and 108 - 30 = 78 falls in
  // the offset at 68 to 79, because the offset is stored before the 28 bytes of force settings.
  const struct {
    u16 version;
    size_t cut;
    const char* field;
  } cases[] = {{1, 1, "shape"}, {2, 4, "points"}, {3, 2, "group"}, {4, 1, "force"}, {5, 30, "offset"},
               {6, 3, "version-6 words"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    worldtest::Reports().clear();
    wtool::GzValues v;
    v.version = c.version;
    GZ gz;
    EXPECT_EQ(Read(gz, v, c.cut), -1);
    EXPECT_TRUE(Reported(std::string("$k") + "c003600 is cut short at its " + c.field)) << c.field;
  }
}

TEST_F(GzTest, StrengthWandersOnlyWithTheForceFlag) {
  GZ gz;
  gz.mpo_Owner = Object();
  gz.maf32_StrengthRange[0] = 1.0f;
  gz.maf32_StrengthRange[1] = 3.0f;
  // Draws a starting strength from the range even though the force flag is clear.
  gz.Reinit();
  const f32 first = gz.mst_Force.f32_Strength;
  EXPECT_GE(first, 1.0f);
  EXPECT_LE(first, 3.0f);
  // Twenty steps of 0.1 s last longer than the default longest period of 1 s, so a wandering
  // strength would have had time to change.
  for (int i = 0; i < 20; ++i) gz.Apply();
  EXPECT_EQ(gz.mst_Force.f32_Strength, first);
  // With the flag and rate x dt >= 1 the strength jumps to each new target.
  gz.mst_Force.u32_Flags = 1;
  gz.mf32_Rate = 10.0f;
  // Equal ends make the drawn period exactly 0.05. That is shorter than the 0.1 s step, so each
  // Apply below picks a new target.
  gz.maf32_PeriodRange[0] = gz.maf32_PeriodRange[1] = 0.05f;
  gz.Apply();
  EXPECT_EQ(gz.mst_Force.f32_Strength, gz.mf32_Target);
  EXPECT_EQ(gz.mf32_Timer, 0.05f);
  // A slower rate moves part of the way: rate x dt = 0.5.
  gz.mf32_Rate = 5.0f;
  const f32 before = gz.mst_Force.f32_Strength;
  gz.Apply();
  // The target is read after the call, because Apply replaces it before moving the strength
  // towards it.
  EXPECT_FLOAT_EQ(gz.mst_Force.f32_Strength, before + (gz.mf32_Target - before) * 0.5f);
}

TEST_F(GzTest, PublishesItsZoneIntoTheTable) {
  OBJ* owner = Object({10, 0, 0});
  GZ sphere;
  sphere.mpo_Owner = owner;
  // Beyond the last group on purpose: the field itself is brought down to 31, and the zone is
  // found there.
  sphere.mu32_Group = 40;
  sphere.mf32_Radius = 2.5f;
  sphere.mu32_Mask = 0x6;
  sphere.mv_Offset = {0, 1, 0};
  sphere.mst_Force = {1, 0, 0.0f};
  sphere.Reinit();
  // Empties the groups, so that index 0 of group 31 is the zone published next.
  Display().ClearGZoneCounts();
  sphere.Apply();
  EXPECT_EQ(sphere.mu32_Group, 31u);
  ASSERT_EQ(Display().u32_GetNumGZone(31), 1u);
  const K3D_tt_GZone& z = *Display().GZone_pt_GetGZone(31, 0);
  EXPECT_EQ(z.u32_Type, 0u);
  EXPECT_EQ(z.f32_Radius, 2.5f);
  EXPECT_EQ(z.u32_Mask, 0x6u);
  // The owner's place (10, 0, 0) plus the offset (0, 1, 0) gives (10, 1, 0).
  EXPECT_EQ(z.st_Position.x, 10.0f);
  EXPECT_EQ(z.st_Position.y, 1.0f);
  EXPECT_EQ(z.st_Direction.z, 1.0f);
  EXPECT_EQ(z.st_Force.u32_Flags, 1u);
  // A box: three edge ends from the first point's lengths.
  GZ box;
  box.mpo_Owner = owner;
  box.mu32_ZoneType = 3;
  // The lengths run along the owner's axes from (10, 0, 0), so the coordinates checked are 10 + 1
  // = 11, 2 and 3.
  box.mast_Points[0] = {1, 2, 3};
  box.Apply();
  const K3D_tt_GZone& b = *Display().GZone_pt_GetGZone(0, 0);
  EXPECT_EQ(b.u32_Type, 3u);
  EXPECT_EQ(b.ast_Points[0].x, 11.0f);
  EXPECT_EQ(b.ast_Points[1].y, 2.0f);
  EXPECT_EQ(b.ast_Points[2].z, 3.0f);
  // A frame without time keeps the table: the zone goes after those there,
  // and a full group takes no more.
  TIM_gf_DT = 0.0f;
  Display().BeforeEngine();
  // One zone is already in the group, so 31 of these calls find room and the other nine add
  // nothing.
  for (int i = 0; i < 40; ++i) sphere.Apply();
  EXPECT_EQ(Display().u32_GetNumGZone(31), 32u);
  TIM_gf_DT = 0.1f;
  // With time passing again, the same call empties the group.
  Display().BeforeEngine();
  EXPECT_EQ(Display().u32_GetNumGZone(31), 0u);
}

TEST_F(GzTest, ScriptZonesClampTheGroupAndStopAtAFullGroup) {
  // The direction has length 4 but is stored at unit length. The capsule's own length comes from
  // the separate argument 3.
  MTH_tt_Vector3 at{1, 2, 3}, dir{0, 0, 4};
  GZ_AddGSphere_C(2, &at, 1.5f, 0);
  GZ_AddGCapsule_C(2, &at, &dir, 3.0f, 0.5f, 8);
  ASSERT_EQ(Display().u32_GetNumGZone(2), 2u);
  const K3D_tt_GZone& s = *Display().GZone_pt_GetGZone(2, 0);
  // A mask of 0 given by the script becomes all bits set, while the capsule's 8 is kept as it is.
  EXPECT_EQ(s.u32_Mask, 0xFFFFFFFFu);
  EXPECT_EQ(s.st_Force.u32_Flags, 0u);
  const K3D_tt_GZone& c = *Display().GZone_pt_GetGZone(2, 1);
  EXPECT_EQ(c.u32_Type, 1u);
  EXPECT_EQ(c.f32_Length, 3.0f);
  EXPECT_EQ(c.st_Direction.z, 1.0f);
  EXPECT_EQ(c.u32_Mask, 8u);
  // Group 99 is lowered to 31, which stops at 32 zones out of the forty asked for.
  for (int i = 0; i < 40; ++i) GZ_AddGSphere_C(99, &at, 1.0f, 0);
  EXPECT_EQ(Display().u32_GetNumGZone(31), 32u);
  GZ gz;
  MTH_tt_Vector3 offset{4, 5, 6};
  GZ_OffsetPosSet_C(&gz, &offset);
  EXPECT_EQ(gz.mv_Offset.y, 5.0f);
}

}  // namespace
