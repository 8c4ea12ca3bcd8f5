// The particle model: its stored versions, upgrades, auto stop, phases and
// copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "effects/particle_writers.h"
#include "math/stored/math_curves.h"
#include "modifiers/effects/par_model.h"
#include "world/world_load_support.h"

namespace {

using Model = K3D_PArticleModel;

// The layout follows m.version, so one helper yields records of old, current and too new versions.
std::vector<uint8_t> ModelBytes(const effects::Model& m) {
  rec::Writer w;
  effects::WriteModel(w, m);
  return w.take();
}

// Both curve keys are fixed and only maxX varies. LoadCallbackSharesCurvesAndRefusesBadRecords
// later reads that value back as an emission duration.
std::vector<uint8_t> CurveBytes(float maxX) {
  effects::Curve c;
  c.maxX = maxX;
  c.keys = {{0, 0, 0, 0}, {1, 1, 0, 0}};
  c.kinds = {1, 0};
  rec::Writer w;
  effects::WriteCurve(w, c);
  return w.take();
}

bfw::Entry Entry(const char* name, uint32_t key, std::vector<uint8_t> data) {
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = std::move(data);
  return e;
}

// Two ways into the model: Read drives the parser directly on raw bytes, while LoadKey goes
// through the load callback with entries that a test has opened first. The parser tests need no
// entries.
class ParModelTest : public worldtest::LoadTest {
 protected:
  // Reads the bytes with pc_LoadFromBuffer; *end is 1 when the read ended
  // exactly at the end of the bytes.
  static char* Read(Model* model, std::vector<uint8_t>& bytes, bool* atEnd = nullptr) {
    // pc_LoadFromBuffer gets only a start pointer, so the buffer's size reaches it through this
    // scope alone. The scope has to stay alive until the read returns.
    LOA_ReadBufferScope scope(bytes.data(), static_cast<u32>(bytes.size()));
    char* begin = reinterpret_cast<char*>(bytes.data());
    char* c = model->pc_LoadFromBuffer(begin, nullptr, 0x123);
    // A refused read returns null, so for a non-empty record this also gives false.
    if (atEnd != nullptr) *atEnd = c == begin + bytes.size();
    return c;
  }
  Model* LoadKey(u32 key) { return Load<Model>(key, &Model::p_Callback_LoadParticleModel); }
  // A substring is enough, and reports from earlier loads in the same test also count, so the text
  // passed should name the entry's key.
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

// A model of that version whose every gated field holds a value other than
// its default.
effects::Model Marked(uint32_t version) {
  effects::Model m;
  m.version = version;
  m.maxParticles = 100;
  m.autoStopLoop = 0.25f;
  // With a pool of 100 this count is worth 25 / 100 = 0.25 loops, the same as autoStopLoop above.
  // Changing one of the three numbers breaks the shared expectation for old and new versions.
  m.autoStopCount = 25;
  m.emitDelay = 0.5f;
  m.trailEndColor = 0x11223344;
  m.tileRate = 3.0f;
  // Stored as min and max pairs per axis: X is 1 to 2, Y is 3 to 4 and Z is 5 to 6.
  m.rotSpeed = {1, 2, 3, 4, 5, 6};
  m.gravity = 9.0f;
  m.spawnShapeCode = 0;
  m.orientation = version >= 5 ? 7 : 4;  // before 5: the old code of a geometry particle
  m.type = 2;
  m.geomDrawFlags = 0x77;
  m.trailUVTiled = 1;
  m.spritePivot = {0.1f, 0.2f, 0.3f};
  m.cameraOffset = 2.5f;
  m.lodNear = 11.0f;
  // Above 255 on purpose: the model is expected to hold 255 in every version.
  m.trailLength = 300;
  m.trailAlphaMode = 3;
  m.trailUVLength = 0.4f;
  m.trailMaxLength = 7.0f;
  m.transferSub = {1, 2, 3, 4};
  m.emitLoopMode = 1;
  m.spriteMode = 5;
  m.finalColor = 0xFF00FF00;
  m.tilesX = 4;
  m.geomParam = 9;
  effects::Phase p;
  p.sizeMin = {1, 2, 3};
  p.sizeMax = {4, 5, 6};
  p.posCurveAxis = 2;
  p.uv = {1, 2, 3, 4, 5, 6, 7, 8};
  m.phases = {p};
  return m;
}

// The same marked record is written and read in each version from 0 to 16. Every expectation has
// the form "stored value from version N on, default or converted value before", so a new gated
// field needs a marked value in Marked and a line here.
TEST_F(ParModelTest, EveryVersionReadsItsGatedFieldsToTheEnd) {
  for (uint32_t v = 0; v <= 16; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    std::vector<uint8_t> bytes = ModelBytes(Marked(v));
    Model model;
    bool atEnd = false;
    ASSERT_NE(Read(&model, bytes, &atEnd), nullptr);
    // Ending exactly at the last byte shows that the reader skips just the fields the version
    // lacks. One field gated at the wrong version would shift everything after it.
    EXPECT_TRUE(atEnd);
    EXPECT_FLOAT_EQ(model.mf32_AutoStopLoop, v >= 2 ? 0.25f : 0.25f);  // 25 / 100 before version 2
    // From version 2 on the loop value comes from the record and the count stays 0 after the read.
    // Before that the stored count of 25 is kept and the loop value is worked out from it.
    EXPECT_EQ(model.mu32_AutoStopCount, v >= 2 ? 0u : 25u);
    EXPECT_FLOAT_EQ(model.mf32_EmitDelay, v >= 3 ? 0.5f : 0.0f);
    EXPECT_EQ(model.mu32_TrailEndColor, v >= 12 ? 0x11223344u : 0u);
    EXPECT_FLOAT_EQ(model.mf32_TileRate, v >= 4 ? 3.0f : 0.5f);
    // Before version 4 the Y and Z rotation ranges copy the X range.
    EXPECT_FLOAT_EQ(model.mf32_RotSpeedMinY, v >= 4 ? 3.0f : 1.0f);
    EXPECT_FLOAT_EQ(model.mf32_RotSpeedMaxZ, v >= 4 ? 6.0f : 2.0f);
    EXPECT_FLOAT_EQ(model.mf32_Gravity, v >= 9 ? 9.0f : 0.0f);
    EXPECT_EQ(model.me_Type, PAR_kTypeGeometry);
    // Before version 5 the stored code 4 is converted to orientation 3 and type 2. From version 5
    // on the 7 is taken as it stands and the type comes from its own field.
    EXPECT_EQ(static_cast<u32>(model.me_OrientType), v >= 5 ? 7u : 3u);
    EXPECT_EQ(model.mu32_GeomDrawFlags, v >= 5 ? 0x77u : 0x010C4271u);
    EXPECT_EQ(model.mb_TrailUVTiled, v >= 2 ? 1u : 0u);
    EXPECT_FLOAT_EQ(model.mv_SpritePivot.z, v >= 2 ? 0.3f : 0.0f);
    // Only the pivot's Z is gated. Y is in the record in every version.
    EXPECT_FLOAT_EQ(model.mv_SpritePivot.y, 0.2f);
    EXPECT_FLOAT_EQ(model.mf32_CameraOffset, v >= 13 ? 2.5f : 0.0f);
    EXPECT_FLOAT_EQ(model.mf32_LODNear, v >= 6 ? 11.0f : 10.0f);
    EXPECT_EQ(model.mu32_TrailLength, 255u);
    EXPECT_EQ(model.mu16_TrailAlphaMode, v >= 12 ? 3u : 0u);
    EXPECT_FLOAT_EQ(model.mf32_TrailUVLength, v >= 2 ? 0.4f : 0.1f);
    EXPECT_FLOAT_EQ(model.mf32_TrailMaxLength, v >= 16 ? 7.0f : 0.0f);
    EXPECT_EQ(model.mau8_TransferTargetSub[3], v >= 1 ? 4u : 0u);
    EXPECT_EQ(model.mu32_EmitLoopMode, v >= 10 ? 1u : 0u);
    EXPECT_EQ(model.mu32_SpriteMode, v >= 7 ? 5u : 1u);
    EXPECT_EQ(model.mu32_FinalColor, v >= 11 ? 0xFF00FF00u : 0u);
    EXPECT_EQ(model.mu16_TilesX, v >= 8 ? 4u : 1u);
    EXPECT_EQ(model.mu8_GeomParam, v >= 15 ? 9u : 1u);
    ASSERT_EQ(model.mu32_NumPhases, 1u);
    const PAR_tt_Phase& p = model.mpt_Phases[0];
    // Before version 4 a geometry model takes every size from X.
    EXPECT_FLOAT_EQ(p.mv_SizeMin.y, v >= 4 ? 2.0f : 1.0f);
    EXPECT_FLOAT_EQ(p.mv_SizeMax.z, v >= 4 ? 6.0f : 4.0f);
    EXPECT_EQ(p.mu16_PosCurveAxis, v >= 14 ? 2u : 0u);
    EXPECT_EQ(p.mu16_UVFlags, 8u);
    EXPECT_EQ(p.mau32_ColorMin[7], 0u);
  }
}

// Every proper prefix of a record has to be refused, down to no bytes at all. Versions 0, 5 and 16
// cover the oldest, a middle and the newest layout.
TEST_F(ParModelTest, EveryCutRecordIsRefused) {
  for (uint32_t v : {0u, 5u, 16u}) {
    effects::Model m = Marked(v);
    // A cylinder and three phases put cuts inside the shape data and inside later phases too, not
    // just in the fixed fields.
    m.spawnShapeCode = 9;
    m.phases.resize(3);
    const std::vector<uint8_t> whole = ModelBytes(m);
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
      Model model;
      ASSERT_EQ(Read(&model, cut), nullptr) << v << " " << n;
      ASSERT_TRUE(LOA_b_ReadFailed());
      // Cleared so that the next cut has to raise the failure flag itself. Otherwise the assertion
      // above could pass on a flag left by this one.
      LOA_ClearReadFailed();
      LOA_Reset();
    }
  }
}

TEST_F(ParModelTest, OldSpriteKeepsItsStoredYSizeAndNoZ) {
  effects::Model m = Marked(3);
  // Before version 5 this code decides the type as well, so the model becomes a sprite although
  // Marked sets type 2. Y then keeps its stored 2 and Z is 0 despite the stored 3, whereas a
  // geometry model would take both from X.
  m.orientation = 0;
  std::vector<uint8_t> bytes = ModelBytes(m);
  Model model;
  ASSERT_NE(Read(&model, bytes), nullptr);
  EXPECT_EQ(model.me_Type, PAR_kTypeSprite);
  EXPECT_FLOAT_EQ(model.mpt_Phases[0].mv_SizeMin.y, 2.0f);
  EXPECT_FLOAT_EQ(model.mpt_Phases[0].mv_SizeMin.z, 0.0f);
  EXPECT_FLOAT_EQ(model.mpt_Phases[0].mv_SizeMax.z, 0.0f);
}

TEST_F(ParModelTest, VersionOneAutoStopCountBecomesLoops) {
  struct Case {
    uint32_t pool;
    float loops;
  };
  // A pool of 100 gives 50 / 100 = 0.5 loops. A pool of 0 must not divide by zero: the result is
  // 50, as if the pool held one particle.
  for (const Case& c : {Case{100, 0.5f}, Case{0, 50.0f}}) {
    effects::Model m = Marked(1);
    m.maxParticles = c.pool;
    m.autoStopCount = 50;
    std::vector<uint8_t> bytes = ModelBytes(m);
    Model model;
    ASSERT_NE(Read(&model, bytes), nullptr);
    EXPECT_FLOAT_EQ(model.mf32_AutoStopLoop, c.loops);
  }
}

TEST_F(ParModelTest, AutoStopLoopSetsAtLeastOneParticle) {
  Model model;
  model.mu32_MaxParticles = 100;
  // 0.001 of 100 particles is 0.1, which would round down to no auto stop at all, so a loop value
  // above zero gives a count of at least 1. Exactly zero still gives 0.
  model.SetAutoStopLoop(0.001f);
  EXPECT_EQ(model.mu32_AutoStopCount, 1u);
  model.SetAutoStopLoop(0.0f);
  EXPECT_EQ(model.mu32_AutoStopCount, 0u);
  model.SetAutoStopLoop(2.0f);
  EXPECT_EQ(model.mu32_AutoStopCount, 200u);
  // The two setters keep both fields in step: 50 of 100 particles is half a loop. With a pool of
  // 0, further down, the same call leaves the count at 0.
  model.SetAutoStopCount(50);
  EXPECT_FLOAT_EQ(model.mf32_AutoStopLoop, 0.5f);
  EXPECT_EQ(model.mu32_AutoStopCount, 50u);
  model.mu32_MaxParticles = 0;
  model.SetAutoStopCount(50);
  EXPECT_EQ(model.mu32_AutoStopCount, 0u);
}

TEST_F(ParModelTest, OldCodesUpgrade) {
  struct Orient {
    u8 code;
    u32 orient, type;
  };
  for (const Orient& c : {Orient{4, 3, 2}, Orient{20, 3, 2}, Orient{5, 3, 3}, Orient{7, 1, 1}, Orient{11, 5, 0},
                          Orient{14, 11, 0}, Orient{18, 8, 0}, Orient{21, 99, 99}}) {
    // 99 is no result of a known code, so it shows whether the call wrote anything. Code 21 is
    // unknown and must leave both values alone.
    PAR_ORIENTTYPE orient{99};
    PAR_TYPE type{99};
    Model::patch_ConvertOldOrientationType(c.code, &orient, &type);
    EXPECT_EQ(static_cast<u32>(orient), c.orient) << int{c.code};
    EXPECT_EQ(static_cast<u32>(type), c.type) << int{c.code};
  }
  // Both tables are indexed by the old code, which packs a shape and an orientation together: code
  // 6 means shape 2 with orientation 2. The last entry, code 12, is unknown and leaves the 99s in
  // place.
  const u32 shapes[13] = {0, 1, 1, 1, 1, 2, 2, 2, 3, 5, 6, 4, 99};
  const u32 orients[13] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 0, 99};
  for (u8 code = 0; code < 13; ++code) {
    PAR_SHAPETYPE shape{99};
    PAR_ORIENTSHAPE orient{99};
    Model::patch_ConvertOldSpawnShapeType(code, &shape, &orient);
    EXPECT_EQ(static_cast<u32>(shape), shapes[code]) << int{code};
    EXPECT_EQ(static_cast<u32>(orient), orients[code]) << int{code};
  }
  // A new shape's code reads back as that shape.
  for (u32 s = 0; s <= 6; ++s) {
    u8 code = 0xEE;
    // Several old codes share a shape (1 to 4 all give shape 1), so only the shape is compared
    // after the round trip, not the orientation or the code itself.
    Model::patch_ConvertNewSpawnShapeType(code, PAR_SHAPETYPE{s});
    PAR_SHAPETYPE shape{99};
    PAR_ORIENTSHAPE orient{99};
    Model::patch_ConvertOldSpawnShapeType(code, &shape, &orient);
    EXPECT_EQ(static_cast<u32>(shape), s);
  }
  u8 code = 0xEE;
  // Shape 7 has no old code, so the output keeps the 0xEE it started with.
  Model::patch_ConvertNewSpawnShapeType(code, PAR_SHAPETYPE{7});
  EXPECT_EQ(code, 0xEE);
}

TEST_F(ParModelTest, InnerVolumeFollowsTheSpawnVolume) {
  // Box: half the min and max, the same centre, the inner size kept.
  effects::Model m = Marked(16);
  m.spawnShapeCode = 1;
  m.innerSize = 0.5f;
  // Minimum, maximum and centre. With an inner size of 0.5 the inner minimum Y is -4 * 0.5 = -2
  // and the inner maximum Z is 6 * 0.5 = 3, while the centre stays at 1.
  m.volumeBox = {{-2, -4, -6}, {2, 4, 6}, {1, 1, 1}};
  std::vector<uint8_t> bytes = ModelBytes(m);
  Model box;
  ASSERT_NE(Read(&box, bytes), nullptr);
  EXPECT_EQ(box.me_SpawnShape, PAR_kShapeBox);
  EXPECT_FLOAT_EQ(box.mst_InnerVolume.t_Box.t_Min.y, -2.0f);
  EXPECT_FLOAT_EQ(box.mst_InnerVolume.t_Box.t_Max.z, 3.0f);
  EXPECT_FLOAT_EQ(box.mst_InnerVolume.t_Box.t_Center.x, 1.0f);
  EXPECT_FLOAT_EQ(box.mst_SpawnVolume.t_Box.t_Max.z, 6.0f);
  EXPECT_FLOAT_EQ(box.mf32_InnerSize, 0.5f);
  // Cylinder: the inner radius is the inner size; the inner size itself is
  // not kept.
  m.spawnShapeCode = 9;
  // The inner size of 0.5 is still set from the box case. For a cylinder it is the inner radius
  // itself and not a factor, so the result is 0.5 and not 3 * 0.5 = 1.5.
  m.radius = 3.0f;
  m.height = 5.0f;
  m.centre = {0, 0, 7};
  bytes = ModelBytes(m);
  Model cyl;
  ASSERT_NE(Read(&cyl, bytes), nullptr);
  EXPECT_EQ(cyl.me_SpawnShape, PAR_kShapeCylinder);
  EXPECT_FLOAT_EQ(cyl.mst_SpawnVolume.t_Cylinder.f32_Height, 5.0f);
  EXPECT_FLOAT_EQ(cyl.mst_InnerVolume.t_Cylinder.f32_Radius, 0.5f);
  EXPECT_FLOAT_EQ(cyl.mst_InnerVolume.t_Cylinder.t_Center.z, 7.0f);
  EXPECT_FLOAT_EQ(cyl.mf32_InnerSize, 0.0f);
  // The constructor's volumes.
  Model fresh;
  EXPECT_FLOAT_EQ(fresh.mst_SpawnVolume.t_Cylinder.f32_Radius, 1.0f);
  EXPECT_FLOAT_EQ(fresh.mst_SpawnVolume.t_Cylinder.f32_Height, 2.0f);
  EXPECT_FLOAT_EQ(fresh.mst_InnerVolume.t_Sphere.f32_Radius, 0.0f);
}

TEST_F(ParModelTest, PhaseTable) {
  Model model;
  model.AddPhase();
  ASSERT_EQ(model.mu32_NumPhases, 1u);
  EXPECT_FLOAT_EQ(model.mpt_Phases[0].mf32_LifeMin, 0.8f);
  EXPECT_FLOAT_EQ(model.mpt_Phases[0].mv_SizeMax.z, 0.3f);
  EXPECT_EQ(model.mpt_Phases[0].mau32_ColorMax[7], 0xFF808080u);
  model.mpt_Phases[0].mu16_SubMaterial = 5;
  // With 0 as the second argument existing phases survive a resize. The phases added are blank,
  // with a life of 0, and do not get the 0.8 that AddPhase sets.
  ASSERT_EQ(model.SetNumPhase(3, 0), 1u);
  EXPECT_EQ(model.mpt_Phases[0].mu16_SubMaterial, 5u);
  EXPECT_FLOAT_EQ(model.mpt_Phases[2].mf32_LifeMax, 0.0f);
  // With 1 as the second argument the surviving phases are reset too: the sub material of 5 is
  // gone. Colours still start at 0xFF808080 and not at zero.
  ASSERT_EQ(model.SetNumPhase(2, 1), 1u);
  EXPECT_EQ(model.mpt_Phases[0].mu16_SubMaterial, 0u);
  EXPECT_FLOAT_EQ(model.mpt_Phases[1].mf32_LifeMax, 0.0f);
  EXPECT_EQ(model.mpt_Phases[1].mau32_ColorMin[0], 0xFF808080u);
  // Zero phases means no table at all, so pt_GetPhase has to return null even for index 0.
  model.SetNumPhase(0, 0);
  EXPECT_EQ(model.mpt_Phases, nullptr);
  EXPECT_EQ(model.mu32_NumPhases, 0u);
  EXPECT_EQ(model.pt_GetPhase(0), nullptr);
}

TEST_F(ParModelTest, LoadCallbackSharesCurvesAndRefusesBadRecords) {
  effects::Model good = Marked(16);
  // Key 0x100 is used twice, here and in the phase below, so that the test can see one shared
  // curve with two references.
  good.curveKeys[3] = 0x100;  // the rate curve
  good.phases[0].curveKeys[21] = 0x100;
  good.phases[0].extraCurveKeys[2] = 0x101;
  effects::Model bigPool = Marked(16);
  bigPool.maxParticles = 20000;
  std::vector<uint8_t> cut = ModelBytes(good);
  // The length matters: the cut has to fall in the group of fields that the report below names.
  cut.resize(100);  // after the first speed
  effects::Model tooManyPhases = Marked(16);
  // The count promises 1000 phases while the record holds one. It has to be refused before a table
  // of that size is trusted.
  tooManyPhases.phaseCount = 1000;
  Open({Entry("rate.crv", 0x100, CurveBytes(4.0f)),
        Entry("extra.crv", 0x101, CurveBytes(1.0f)),
        Entry("good.ptm", 0x200, ModelBytes(good)),
        Entry("pool.ptm", 0x201, ModelBytes(bigPool)),
        Entry("cut.ptm", 0x202, cut),
        Entry("phases.ptm", 0x203, ModelBytes(tooManyPhases)),
        Entry("future.ptm", 0x204, ModelBytes(Marked(17))),
        Entry("short.ptm", 0x205, std::vector<uint8_t>{1, 2})});

  Model* model = LoadKey(0x200);
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->mpt_RateCurve, nullptr);
  EXPECT_EQ(model->mpt_Phases[0].mapt_Curves[21], model->mpt_RateCurve);
  EXPECT_NE(model->mpt_Phases[0].mapt_ExtraCurves[2], nullptr);
  EXPECT_EQ(LOA_u32_GetRefCount(model->mpt_RateCurve), 2u);
  // The rate is set by hand, then Reinit takes the emission duration from the rate curve, whose
  // maxX is 4.
  model->mf32_Rate = 30.0f;
  model->Reinit(nullptr);
  EXPECT_FLOAT_EQ(model->mf32_EmitDuration, 4.0f);
  EXPECT_FLOAT_EQ(model->mf32_CurRate, 30.0f);

  // A copy shares the curves (one more reference each) and owns its phases.
  Model copy;
  // The inner size is the exception in b_Copy: the destination keeps its own 0.25, as checked
  // below.
  copy.mf32_InnerSize = 0.25f;
  ASSERT_EQ(copy.b_Copy(*model), 1u);
  // The model holds the curve twice, as its rate curve and in phase 0, so the copy adds two: 2 + 2
  // = 4. Clearing the copy gives both back.
  EXPECT_EQ(LOA_u32_GetRefCount(model->mpt_RateCurve), 4u);
  EXPECT_NE(copy.mpt_Phases, model->mpt_Phases);
  EXPECT_EQ(copy.mpt_Phases[0].mu16_UVFlags, 8u);
  EXPECT_FLOAT_EQ(copy.mf32_InnerSize, 0.25f);
  EXPECT_EQ(copy.mu32_TrailEndColor, 0x11223344u);
  copy.ClearParticleModel();
  EXPECT_EQ(LOA_u32_GetRefCount(model->mpt_RateCurve), 2u);

  Model* pool = LoadKey(0x201);
  ASSERT_NE(pool, nullptr);
  // An oversized pool of 20000 is cut to the limit, and the record still loads.
  EXPECT_EQ(pool->mu32_MaxParticles, PAR_kMaxParticles);
  pool->Destroy(1);
  EXPECT_EQ(LoadKey(0x202), nullptr);
  EXPECT_TRUE(Reported("$k202 refused: cut short at its speeds and angles"));
  EXPECT_EQ(LoadKey(0x203), nullptr);
  EXPECT_TRUE(Reported("$k203 refused: its phase count is larger than its record"));
  // A newer version and an entry too short for one: the defaults.
  for (u32 key : {0x204u, 0x205u}) {
    Model* d = LoadKey(key);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mu32_MaxParticles, 0u);
    EXPECT_EQ(d->mu32_NumPhases, 0u);
    EXPECT_FLOAT_EQ(d->mf32_Rate, 100.0f);
    d->Destroy(1);
  }
  EXPECT_EQ(LoadKey(0x999), nullptr);
  model->Destroy(1);
}

}  // namespace
