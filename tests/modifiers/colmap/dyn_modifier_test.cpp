// The dynamics modifier: its ".dyn" record written field by field, the
// constructor and reinit, volumes, reports, the un-collide list and the
// contact response.

#include "modifiers/collision/dyn_modifier.h"
#include "base/timer/tim_frame_timer.h"
#include "cob_test_support.h"
#include "collision/coi_writer.h"
#include "collision/dyn_writer.h"
#include "modifiers/collision/script/dyn_script.h"

namespace coltest {
namespace {

using V = V3;

using DynRecord = ColTest;
constexpr u32 kDyn = 0x0C004000;

// The common header of a ".dyn": control word, data version, type 21.
rec::Writer Head(u16 version) {
  rec::Writer w;
  w.U32(0x0F).U16(version).U16(21);
  return w;
}
// The fields every version has after the leading word: MaxRec, four
// reserved floats and the wall cosine.
void Middle(rec::Writer& w, u8 maxRec, f32 wallCos) { w.U8(maxRec).F32(0).F32(0).F32(0).F32(0).F32(wallCos); }

TEST_F(DynRecord, VersionsReadTheirFields) {
  // v0: no leading word, no step, one sphere (radius, centre, reserved).
  rec::Writer v0 = Head(0);
  Middle(v0, 3, 0.25f);
  v0.U32(0).U32(0).U8(0).U8(0x5).F32(0.75f).F32(1).F32(2).F32(3).U32(0);
  // v2: leading word, max step, still one volume (a box: min, max, centre).
  rec::Writer v2 = Head(2);
  v2.U32(0xDEAD);
  Middle(v2, 4, 0.5f);
  v2.F32(0.3f).U32(0).U32(0).U8(1).U8(0);
  v2.F32(-1).F32(-2).F32(-3).F32(1).F32(2).F32(3).F32(0).F32(0).F32(1).U32(0);
  // v3: a count of three: an ellipsoid, a type-7 volume (two bytes only), a
  // sphere.
  rec::Writer v3 = Head(3);
  v3.U32(0);
  Middle(v3, 6, 0.5f);
  v3.F32(0.2f).U32(0).U32(0).U32(3);
  v3.U8(2).U8(0).F32(1).F32(2).F32(3).F32(0).F32(0).F32(0).U32(0);
  v3.U8(7).U8(0x40);
  v3.U8(0).U8(0).F32(0.5f).F32(0).F32(0).F32(0).U32(0);
  Open({wtool::MakeEntry("a.dyn", kDyn, v0.take()), wtool::MakeEntry("b.dyn", kDyn + 1, v2.take()),
        wtool::MakeEntry("c.dyn", kDyn + 2, v3.take())});

  std::unique_ptr<DYN> a(Load<DYN>(kDyn, DYN::p_Callback_LoadDYN));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mu8_MaxRec, 3u);
  EXPECT_EQ(a->mf32_WallCosAngle, 0.25f);
  EXPECT_EQ(a->mf32_MaxStep, 0.0f);
  ASSERT_EQ(a->mo_ZDM.size(), 1u);
  EXPECT_EQ(a->mo_ZDM[0].af32_Shape[0], 0.75f);
  EXPECT_EQ(a->mo_ZDM[0].st_Centre.z, 3.0f);
  EXPECT_EQ(a->mo_ZDM[0].u8_Flags, 0x5u);

  std::unique_ptr<DYN> b(Load<DYN>(kDyn + 1, DYN::p_Callback_LoadDYN));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mf32_MaxStep, 0.3f);
  ASSERT_EQ(b->mo_ZDM.size(), 1u);
  EXPECT_EQ(b->mo_ZDM[0].u8_Type, DYN_kZDMBox);
  EXPECT_EQ(b->mo_ZDM[0].af32_Shape[1], -2.0f);
  EXPECT_EQ(b->mo_ZDM[0].af32_Shape[5], 3.0f);
  EXPECT_EQ(b->mo_ZDM[0].st_Centre.z, 1.0f);
  EXPECT_FLOAT_EQ(b->f32_ZDMSizeGet(0), 6.0f);

  std::unique_ptr<DYN> c(Load<DYN>(kDyn + 2, DYN::p_Callback_LoadDYN));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mo_ZDM.size(), 3u);
  EXPECT_EQ(c->mo_ZDM[0].af32_Shape[2], 3.0f);
  EXPECT_EQ(c->mo_ZDM[1].u8_Type, 7u);
  EXPECT_EQ(c->mo_ZDM[1].u8_Flags, 0x40u);
  EXPECT_EQ(c->mo_ZDM[1].af32_Shape[0], 0.0f);
  EXPECT_EQ(c->mo_ZDM[2].af32_Shape[0], 0.5f);
  EXPECT_EQ(c->f32_ZDMSizeGet(1), -1.0f);
  // A duplicate leaves the type-7 volume out.
  OBJ* owner = Owner({0, 0, 0});
  std::unique_ptr<DYN> copy(static_cast<DYN*>(c->po_Duplicate(owner, 0, nullptr)));
  EXPECT_EQ(copy->mo_ZDM.size(), 2u);
  EXPECT_EQ(copy->mo_ZDM[1].af32_Shape[0], 0.5f);
  COB_RemoveFromSpace0(&copy->mpo_SnPRef, 1);
}

TEST_F(DynRecord, TheWriterMakesWhatTheLoaderReads) {
  coltool::DynValues v;
  v.maxStep = 0.4f;
  v.volumes = {coltool::DynVolume{}, coltool::DynVolume{}};
  v.volumes[1].type = 2;
  rec::Writer w;
  coltool::WriteDyn(w, v);
  Open({wtool::MakeEntry("w.dyn", kDyn, w.take())});
  std::unique_ptr<DYN> d(Load<DYN>(kDyn, DYN::p_Callback_LoadDYN));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mf32_MaxStep, 0.4f);
  ASSERT_EQ(d->mo_ZDM.size(), 2u);
  EXPECT_EQ(d->mo_ZDM[1].af32_Shape[2], 1.0f);
}

TEST_F(DynRecord, CutRecordsAndCountsPastTheEntryAreRefused) {
  coltool::DynValues full;
  rec::Writer whole;
  coltool::WriteDyn(whole, full);
  std::vector<uint8_t> cut = whole.take();
  cut.resize(cut.size() - 6);  // inside the sphere
  rec::Writer early = Head(3);
  early.U32(0).U8(5).F32(0);  // stops inside the reserved floats
  coltool::DynValues many;
  many.countOverride = 0x40000000;
  rec::Writer past;
  coltool::WriteDyn(past, many);
  Open({wtool::MakeEntry("cut.dyn", kDyn, cut), wtool::MakeEntry("early.dyn", kDyn + 1, early.take()),
        wtool::MakeEntry("past.dyn", kDyn + 2, past.take())});
  EXPECT_EQ(Load<DYN>(kDyn, DYN::p_Callback_LoadDYN), nullptr);
  EXPECT_TRUE(Reported("[DYN]ERR0001: dynamics $k" + std::string("c004000: record cut short at a sphere volume")));
  EXPECT_EQ(Load<DYN>(kDyn + 1, DYN::p_Callback_LoadDYN), nullptr);
  EXPECT_TRUE(Reported("c004001: record cut short at the reserved floats"));
  EXPECT_EQ(Load<DYN>(kDyn + 2, DYN::p_Callback_LoadDYN), nullptr);
  EXPECT_TRUE(Reported("[DYN]ERR0002: dynamics $kc004002: 1073741824 volumes run past the entry"));
}

using DynModifier = ColTest;

TEST_F(DynModifier, DefaultsAndReinit) {
  DYN d;
  EXPECT_EQ(d.u16_GetType(), 21u);
  EXPECT_EQ(d.mf32_Mass, 1.0f);
  EXPECT_EQ(d.mst_Gravity.z, -9.81f);
  EXPECT_EQ(d.mf32_WallCosAngle, 0.5f);
  EXPECT_EQ(d.mf32_TimeToStop, 1.0f);
  EXPECT_EQ(d.mu8_MaxRec, 5u);
  EXPECT_EQ(d.mu32_Flags, 0u);
  EXPECT_EQ(d.mf32_MaxStep, 0.0f);
  EXPECT_EQ(d.u32_GetAbleFlags(), 0x50u);

  d.mf32_Mass = 3.0f;
  d.mf32_TimeToStop = 2.0f;
  d.mst_Speed = {1, 2, 3};
  d.mst_Traction = {4, 5, 6};
  d.mst_Gravity = {0, 0, 0};
  d.mu32_Flags = DYN_kFlagLocalFrame;
  d.mf32_MaxStep = 0.25f;
  d.u32_AddZDM(DYN_kZDMSphere, 1);
  d.UnColAdd(Owner({0, 0, 0}));
  d.Reinit();
  EXPECT_EQ(d.mf32_Mass, 3.0f);
  EXPECT_EQ(d.mf32_TimeToStop, 2.0f);
  EXPECT_EQ(d.mst_Speed.z, 0.0f);
  EXPECT_EQ(d.mst_Traction.x, 0.0f);
  EXPECT_EQ(d.mst_Gravity.z, -9.81f);
  EXPECT_EQ(d.mu32_Flags, 0u);
  EXPECT_EQ(d.mf32_MaxStep, 0.25f);
  EXPECT_EQ(d.mo_ZDM.size(), 1u);
  EXPECT_TRUE(d.mo_UnCol.empty());
}

TEST_F(DynModifier, VolumesAndTheirBox) {
  DYN d;
  d.mpo_Owner = Owner({0, 0, 0});
  MTH_tt_Box box{};
  d.ComputeBox(&box);
  EXPECT_EQ(box.t_Min.x, -100.0f);  // no volume
  EXPECT_EQ(box.t_Max.z, 100.0f);
  const u32 s = d.u32_AddZDM(DYN_kZDMSphere, 1);
  const u32 b = d.u32_AddZDM(DYN_kZDMBox, 1);
  const u32 e = d.u32_AddZDM(DYN_kZDMEllipsoid, 1);
  const u32 z = d.u32_AddZDM(DYN_kZDMBox, 0);
  EXPECT_EQ(d.mo_ZDM[s].af32_Shape[0], 1.0f);
  EXPECT_EQ(d.mo_ZDM[b].af32_Shape[0], -0.5f);
  EXPECT_EQ(d.mo_ZDM[e].af32_Shape[2], 1.0f);
  EXPECT_EQ(d.mo_ZDM[z].af32_Shape[3], 0.0f);
  // A box sized around a centre keeps its corners as offsets.
  const V centre{1, 1, 1}, size{2, 4, 6};
  d.ZDMLocalPosSet(static_cast<i32>(b), &centre);
  d.ZDMSizeSet(static_cast<i32>(b), &size);
  EXPECT_EQ(d.mo_ZDM[b].af32_Shape[0], -1.0f);
  EXPECT_EQ(d.mo_ZDM[b].af32_Shape[5], 3.0f);
  EXPECT_EQ(d.f32_ZDMSizeGet(static_cast<i32>(b)), 6.0f);
  // Indices outside the array, negative ones included, do nothing.
  for (i32 bad : {-1, 4, 1000}) {
    EXPECT_EQ(d.f32_ZDMSizeGet(bad), -1.0f);
    d.ZDMSizeSet(bad, &size);
    V out{7, 7, 7};
    d.ZDMLocalPosGet(bad, &out);
    EXPECT_EQ(out.x, 7.0f);
  }
  // A small sphere far from the origin: the union still reaches back to
  // 100 on that axis (it starts at min +100, max -100).
  DYN far;
  far.mpo_Owner = d.mpo_Owner;
  far.u32_AddZDM(DYN_kZDMSphere, 1);
  const V away{300, 0, 0};
  far.ZDMLocalPosSet(0, &away);
  far.ComputeBox(&box);
  EXPECT_EQ(box.t_Min.x, 100.0f);
  EXPECT_EQ(box.t_Max.x, 301.0f);
  EXPECT_EQ(box.t_Min.y, -1.0f);
}

TEST_F(DynModifier, ReportsSelectedListAndPurge) {
  OBJ* mapOwner = Owner({0, 0, 0});
  COB* live = Map(mapOwner, Box(1));
  DYN d;
  int gone = 0;
  auto add = [&](u32 flags, MDF* hit) {
    DYN_tt_Report r{};
    r.u32_Flags = flags;
    r.po_Hit = hit;
    r.i32_Volume = static_cast<i32>(d.mo_Reports.size());
    d.pt_AddReport(r);
  };
  add(DYN_kReportGround, live);
  add(DYN_kReportWall, reinterpret_cast<MDF*>(&gone));  // a map that is gone
  add(DYN_kReportGround, live);
  add(DYN_kReportWall, live);
  d.SelectReport(0);
  d.SelectReport(1);
  d.SelectReport(2);
  d.SelectReport(3);
  d.SelectReport(3);  // twice: once
  EXPECT_EQ(d.mi32_SelectedCount, 4);
  EXPECT_EQ(d.i32_SelectedCount(DYN_kReportWall), 2);
  EXPECT_EQ(d.pt_FindReport(1, DYN_kReportGround)->i32_Volume, 0);
  EXPECT_EQ(d.pt_FindReport(5, 3), nullptr);
  V v{};
  f32 f = 5;
  i32 i = 0;
  d.ReportGet(0, 3, 207, &v, &f, &i);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(f, 0.0f);
  d.ReportGet(0, 3, 99, &v, &f, &i);
  EXPECT_EQ(i, 0);
  // The report on the gone map goes; the others keep their order with
  // renumbered links.
  d.PurgeDeadReports();
  ASSERT_EQ(d.mo_Reports.size(), 3u);
  EXPECT_EQ(d.mi32_SelectedCount, 3);
  EXPECT_EQ(d.pt_FindReport(0, 3)->i32_Volume, 3);
  EXPECT_EQ(d.pt_FindReport(1, 3)->i32_Volume, 2);
  EXPECT_EQ(d.pt_FindReport(2, 3)->i32_Volume, 0);
  EXPECT_EQ(d.mi32_SelectedTail, 0);
}

TEST_F(DynModifier, UnCollideListAddsAndRemovesInPairs) {
  DYN d;
  OBJ* a = Owner({0, 0, 0});
  OBJ* b = Owner({1, 0, 0});
  d.UnColAdd(nullptr);
  EXPECT_TRUE(d.mo_UnCol.empty());
  EXPECT_EQ(d.u32_UnColRemove(a), 0u);
  for (int i = 0; i < 6; ++i) d.UnColAdd(i % 2 == 0 ? a : b);
  EXPECT_EQ(d.mo_UnCol.size(), 6u);
  EXPECT_EQ(d.u32_UnColRemove(b), 1u);
  EXPECT_EQ(d.mo_UnCol[1], b);  // the last entry moved into its place
  EXPECT_EQ(d.mo_UnCol.size(), 5u);
  EXPECT_EQ(d.u32_UnColRemove(Owner({2, 0, 0})), 5u);  // absent: the count
  EXPECT_EQ(d.b_IsUnCol(a), 1u);
}

// The contact response: restitution, friction, mirroring, walls that do
// not lift, and the stop timer.
TEST_F(DynModifier, ContactResponse) {
  COB_tt_GameMaterial_ half{};
  half.f32_FactorA = 1.0f;
  half.f32_FactorB = 0.5f;
  struct Case {
    const char* name;
    V speed;
    V normal;
    u32 flags;
    const COB_tt_GameMaterial_* material;
    V want;
  } cases[] = {
      {"ground, no bounce", {2, 0, -3}, {0, 0, 1}, DYN_kReportGround, nullptr, {2, 0, 0}},
      {"ground, half bounce", {2, 0, -4}, {0, 0, 1}, DYN_kReportGround, &half, {2, 0, 2}},
      {"leaving: mirrored back", {0, 0, 2}, {0, 0, 1}, DYN_kReportGround, nullptr, {0, 0, -2}},
  };
  for (const Case& c : cases) {
    DYN d;
    d.mst_Speed = c.speed;
    DYN_tt_Report r{};
    r.u32_Flags = c.flags;
    r.st_ContactNormal = c.normal;
    r.pt_Primary = c.material;
    d.ApplyContactResponse(&r);
    EXPECT_NEAR(d.mst_Speed.x, c.want.x, 1e-5f) << c.name;
    EXPECT_NEAR(d.mst_Speed.z, c.want.z, 1e-5f) << c.name;
  }
  // A sloped wall never raises the vertical speed.
  DYN w;
  w.mst_Speed = {0, 3, -1};
  DYN_tt_Report slope{};
  slope.u32_Flags = DYN_kReportWall;
  slope.st_ContactNormal = {0, -0.7071068f, -0.7071068f};
  w.ApplyContactResponse(&slope);
  EXPECT_LE(w.mst_Speed.z, -1.0f + 1e-5f);

  // The stop timer: below both thresholds the tangential factor falls
  // linearly to 0 over TimeToStop; a push resets it.
  DYN s;
  s.mf32_MinSpeed = 0.5f;
  s.mf32_MinTraction = 0.1f;
  s.mf32_TimeToStop = 1.0f;
  DYN_tt_Report ground{};
  ground.u32_Flags = DYN_kReportGround;
  ground.st_ContactNormal = {0, 0, 1};
  const f32 dt = TIM_gf_DT;
  TIM_gf_DT = 0.25f;
  s.mst_Speed = {0.4f, 0, 0};
  s.ApplyContactResponse(&ground);
  EXPECT_NEAR(s.mst_Speed.x, 0.3f, 1e-5f);  // 0.4 x 0.75
  for (int i = 0; i < 3; ++i) s.ApplyContactResponse(&ground);
  EXPECT_EQ(s.mst_Speed.x, 0.0f);
  s.mst_Traction = {1, 0, 0};
  s.mst_Speed = {0.4f, 0, 0};
  s.ApplyContactResponse(&ground);
  EXPECT_EQ(s.mf32_StopTimer, 0.0f);
  EXPECT_NEAR(s.mst_Speed.x, 0.4f, 1e-6f);
  TIM_gf_DT = dt;
}

// The script functions' own rules: MaxRec keeps 8 bits, the float report
// getter always answers 0, indices at the count answer -1, and un-collide
// adds and removes on both sides.
TEST_F(DynModifier, ScriptFunctions) {
  OBJ* a = Owner({0, 0, 0});
  OBJ* b = Owner({1, 0, 0});
  OBJ* c = Owner({2, 0, 0});
  DYN* da = DYN::po_Create(a, nullptr);
  DYN* db = DYN::po_Create(b, nullptr);
  a->ModifierListInsert(da);
  b->ModifierListInsert(db);
  DYN_MaxRecSet_C(da, 300);
  EXPECT_EQ(da->mu8_MaxRec, 44u);
  da->u32_AddZDM(DYN_kZDMSphere, 1);
  EXPECT_EQ(DYN_ZDMFlagsGet_C(da, 1), -1);
  EXPECT_EQ(DYN_ZDMTypeGet_C(da, 1), -1);
  EXPECT_EQ(DYN_ZDMSizeGet_C(da, 1), -1.0f);
  EXPECT_EQ(DYN_ZDMTypeGet_C(da, 0), 0);
  DYN_ZDMFlagsSet_C(da, 0, 0x3, 0x1);
  EXPECT_EQ(DYN_ZDMFlagsGet_C(da, 0), 0x2);
  DYN_tt_Report r{};
  r.u32_Flags = DYN_kReportGround;
  r.i32_Volume = 4;
  da->pt_AddReport(r);
  da->SelectReport(0);
  for (i32 type : {0, 200, 207}) EXPECT_EQ(DYN_ReportGetF_C(da, 0, 3, type), 0.0f);
  EXPECT_EQ(DYN_ReportGetI_C(da, 0, 2, 207), 4);
  EXPECT_EQ(DYN_ReportGetI_C(da, 0, 1, 207), 0);  // no wall report
  EXPECT_EQ(DYN_GroundReportNumberGet_C(da), 1);
  EXPECT_EQ(DYN_WallReportNumberGet_C(da), 0);

  DYN_UnColAdd_C(da, c);  // no dynamics on c: only this list
  EXPECT_EQ(da->mo_UnCol.size(), 1u);
  DYN_UnColAdd_C(da, b);
  DYN_UnColAdd_C(da, b);
  EXPECT_EQ(da->mo_UnCol.size(), 3u);
  EXPECT_EQ(db->mo_UnCol.size(), 2u);
  EXPECT_EQ(db->mo_UnCol[0], a);
  DYN_UnColRemove_C(da, b);
  EXPECT_EQ(da->mo_UnCol.size(), 2u);
  EXPECT_EQ(db->mo_UnCol.size(), 1u);
  a->ModifierListRemove(da);
  b->ModifierListRemove(db);
  delete da;
  delete db;
}

// The riders bit of a collision map (objects standing on it become its
// children) comes only from version 27 control words.
TEST_F(DynRecord, RidersBitOnlyFromVersion27) {
  constexpr u32 kMapKey = 0x0C004100;
  std::vector<bfw::Entry> entries;
  for (u16 version : {26, 27}) {
    coltool::CoiValues v;
    v.version = version;
    v.control = 0xF | COB_kControlParentsRiders;
    rec::Writer w;
    coltool::WriteCoi(w, v);
    entries.push_back(wtool::MakeEntry(version == 26 ? "a.coi" : "b.coi", kMapKey + version, w.take()));
  }
  Open(entries);
  COB* old = Load<COB>(kMapKey + 26, COB::p_Callback_LoadCOB);
  COB* current = Load<COB>(kMapKey + 27, COB::p_Callback_LoadCOB);
  ASSERT_NE(old, nullptr);
  ASSERT_NE(current, nullptr);
  mo_Maps.push_back(old);
  mo_Maps.push_back(current);
  EXPECT_EQ(old->mu32_Control & COB_kControlParentsRiders, 0u);
  EXPECT_NE(current->mu32_Control & COB_kControlParentsRiders, 0u);
}

}  // namespace
}  // namespace coltest
