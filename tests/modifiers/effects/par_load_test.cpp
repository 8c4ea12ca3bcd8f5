// The particle modifier's stored record in its four layouts.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "anim/anim_writers.h"
#include "effects/particle_writers.h"
#include "modifiers/effects/par_test_support.h"

namespace {

using partest::ParTest;

// Builds particle modifier records with the project's own writers, opens them as keyed entries and
// loads each through PAR's load callback, then compares the loaded modifier with what was written.
// Records that refer to a model by key share the one entry stored under this key, while the legacy
// ones carry their model inside. Entries have to be opened before a key is loaded, and the tests
// call AfterLoading before Reinit. The later tests damage such records and expect null, or a
// modifier that can still be run.
constexpr u32 kModelKey = 0x300;

bfw::Entry ParEntry(const char* name, uint32_t key, std::vector<uint8_t> data) {
  bfw::Entry e;
  e.name = name;
  e.key = key;
  e.data = std::move(data);
  return e;
}

std::vector<uint8_t> ParBytes(const effects::Par& par) {
  rec::Writer w;
  effects::WritePar(w, par);
  return w.take();
}

// Seven particles and two phases are the marks the layout test looks for: the 7 shows that the
// model was found by its key, the 2 that the emitter was linked to it.
std::vector<uint8_t> SmallModel() {
  effects::Model m;
  m.maxParticles = 7;
  m.phases.resize(2);
  rec::Writer w;
  effects::WriteModel(w, m);
  return w.take();
}

// Samples the matrix instead of comparing all of it. The translation (1, 2, 3) of EmitterRecord
// fails on both x and z, so a stored matrix can't pass for the default one.
bool Identity(const MTH_tt_TrMatrix& m) {
  return m.t_Scaled.m00 == 1.0f && m.t_Scaled.m11 == 1.0f && m.t_Scaled.m22 == 1.0f && m.t_Scaled.m01 == 0.0f &&
         m.t_Translation.x == 0.0f && m.t_Translation.z == 0.0f;
}

class ParLoadTest : public ParTest {
 protected:
  // Returns null for a refused record, which the tests check for; only a modifier that did load
  // joins the fixture's list.
  PAR* LoadPar(u32 key) {
    PAR* par = Load<PAR>(key, &PAR::p_Callback_LoadPAR);
    if (par != nullptr) mo_Pars.push_back(par);
    return par;
  }
  // Searches every report held so far for a part of the text. The expected texts therefore include
  // the key, so that one record's refusal can't stand in for another's.
  static bool Reported(const std::string& text) {
    for (const std::string& r : worldtest::Reports())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

// The version decides which of these fields reach the loaded emitter. The same id 9 comes back as
// 1 from a version 0 record and as 9 from version 2.
effects::Emitter EmitterRecord(uint32_t version, uint8_t id) {
  effects::Emitter e;
  e.version = version;
  e.flags = 0x205;
  e.id = id;
  e.translation = {1, 2, 3};
  e.renderByte1 = 4;
  e.drawWord = 0x55;
  e.modelKey = kModelKey;
  return e;
}

TEST_F(ParLoadTest, LayoutsByDataVersion) {
  effects::Par v41;
  v41.version = 41;
  effects::Par v50;
  v50.version = 50;
  v50.renderByte1 = 3;
  v50.renderByte2 = 4;
  v50.drawWord = 0x99;
  v50.modelKey = kModelKey;
  effects::Par v51;
  v51.version = 51;
  // The empty middle entry must keep its slot: the count stays 3, slot 1 is null and the last
  // emitter is still found at index 2.
  v51.emitters = {{EmitterRecord(0, 9)}, {}, {EmitterRecord(2, 9)}};
  effects::Par v56;
  v56.version = 60;  // read as 56
  v56.emitters = {{EmitterRecord(3, 6)}};
  v56.renderByte1 = 8;
  v56.renderByte3 = 2;
  v56.drawWord = 0x77;
  v56.tint = 0x80FFFFFF;
  v56.objectScale = 2.5f;
  v56.fast = 0;
  v56.applyWhenDrawn = 1;
  // The copy keeps renderByte3 at 2 and applyWhenDrawn at 1, so the zeros expected after loading
  // show that version 53 doesn't deliver these fields.
  effects::Par v53 = v56;
  v53.version = 53;
  Open({ParEntry("model.ptm", kModelKey, SmallModel()), ParEntry("a.par", 0x401, ParBytes(v41)),
        ParEntry("b.par", 0x402, ParBytes(v50)), ParEntry("c.par", 0x403, ParBytes(v51)),
        ParEntry("d.par", 0x404, ParBytes(v56)), ParEntry("e.par", 0x405, ParBytes(v53))});

  // A version 41 record is accepted, but gives a modifier without emitters.
  PAR* none = LoadPar(0x401);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->mu32_SubSystemNumber, 0u);

  PAR* single = LoadPar(0x402);
  ASSERT_NE(single, nullptr);
  ASSERT_EQ(single->mu32_SubSystemNumber, 1u);
  // Version 50 has no emitter table. The loader makes one emitter with id 1, flags 7 and an
  // identity matrix, and gives it the model named by the record's own key.
  const PAR_subsystem* e = single->po_SubSystem_Get(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mu8_ID, 1u);
  EXPECT_EQ(e->mu32_Flags, 7u);
  EXPECT_TRUE(Identity(e->mst_LocalMatrix));
  ASSERT_NE(e->mpo_Model, nullptr);
  EXPECT_EQ(e->mpo_Model->mu32_MaxParticles, 7u);
  EXPECT_EQ(single->mb_Fast, 0u);
  EXPECT_EQ(single->mo_Renderer.mu8_RenderByte2, 4u);
  EXPECT_EQ(single->mo_Renderer.mu32_DrawWord, 0x99u);

  PAR* table = LoadPar(0x403);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->mu32_SubSystemNumber, 3u);
  ASSERT_NE(table->po_SubSystem_Get(0), nullptr);
  EXPECT_EQ(table->po_SubSystem_Get(1), nullptr);
  ASSERT_NE(table->po_SubSystem_Get(2), nullptr);
  // Emitter record version 0: no id, no matrix; version 2: both.
  EXPECT_EQ(table->po_SubSystem_Get(0)->mu8_ID, 1u);
  EXPECT_TRUE(Identity(table->po_SubSystem_Get(0)->mst_LocalMatrix));
  EXPECT_EQ(table->po_SubSystem_Get(2)->mu8_ID, 9u);
  EXPECT_FLOAT_EQ(table->po_SubSystem_Get(2)->mst_LocalMatrix.t_Translation.z, 3.0f);
  EXPECT_EQ(table->po_SubSystem_Get(2)->mu32_Flags, 0x205u);
  EXPECT_EQ(table->mo_Renderer.mu32_DrawWord, 0x55u);  // from the emitter records before version 3
  EXPECT_EQ(table->mb_Fast, 0u);
  // Both records name the same model key, and their emitters point to one model object, not to a
  // copy each. A change made through one is seen by the other.
  EXPECT_EQ(table->po_SubSystem_Get(2)->mpo_Model, table->po_SubSystem_Get(0)->mpo_Model);

  PAR* late = LoadPar(0x404);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->po_SubSystem_Get(0)->mu8_ID, 6u);
  EXPECT_EQ(late->mo_Renderer.mu8_RenderByte1, 8u);
  EXPECT_EQ(late->mo_Renderer.mu8_RenderByte3, 2u);
  EXPECT_EQ(late->mo_Renderer.mu32_DrawWord, 0x77u);
  EXPECT_EQ(late->mu32_TintColor, 0x80FFFFFFu);
  EXPECT_FLOAT_EQ(late->mf32_ObjectScale, 2.5f);
  EXPECT_EQ(late->mb_Fast, 0u);
  EXPECT_EQ(late->mb_ApplyWhenDrawn, 1u);

  PAR* v53Par = LoadPar(0x405);
  ASSERT_NE(v53Par, nullptr);
  EXPECT_EQ(v53Par->mu32_TintColor, 0x80FFFFFFu);
  EXPECT_EQ(v53Par->mb_Fast, 0u);  // not stored before 54
  EXPECT_EQ(v53Par->mb_ApplyWhenDrawn, 0u);
  EXPECT_EQ(v53Par->mo_Renderer.mu8_RenderByte3, 0u);

  // After loading the emitters link their models.
  table->AfterLoading();
  table->Reinit();
  EXPECT_EQ(table->po_SubSystem_Get(2)->mo_Elem.u32_GetPhaseCount(), 2u);
  // Renderer elements use the emitter slot numbers, so the empty slot 1 has no element. Element 2
  // is the one inside emitter 2, not a copy.
  EXPECT_EQ(table->mo_Renderer.po_GetElement(1), nullptr);
  EXPECT_EQ(table->mo_Renderer.po_GetElement(2), &table->po_SubSystem_Get(2)->mo_Elem);
}

// A legacy record whose every gated field is set.
effects::Par Legacy(uint16_t version) {
  effects::Par par;
  par.version = version;
  effects::Model& m = par.legacy;
  m.flags = 0x1001;
  m.maxParticles = 40;
  m.rate = 12.0f;
  m.rotSpeed = {0.5f, 0.75f};
  m.accelMax = {0, 0, -9};
  m.spawnShapeCode = 1;
  // With the box below reaching from -2 to 2, the inner size 0.5 gives an inner volume that ends
  // at 2 * 0.5 = 1.
  m.innerSize = 0.5f;
  m.volumeBox = {{-2, -2, -2}, {2, 2, 2}, {0, 0, 0}};
  m.orientation = 20;  // an old geometry code
  m.trailMode = 2;
  // Comes back as a share of the maximum particle count: 20 / 40 = 0.5 loops.
  m.autoStopCount = 20;
  m.spritePivot = {0.25f, 0.5f, 0};
  m.transferCondition = {9, 0, 0, 0};
  m.constraints[7].kind = 3;
  m.box = {{-3, -3, -3}, {3, 3, 3}, {0, 0, 0}};
  effects::Phase p;
  p.subMaterial = 2;
  p.sizeMin = {1, 2, 0};
  p.uv = {1, 4, 4, 0, 0, 3, 3, 0};
  p.paramD = 5;
  // Two equal phases let the test check the second one, which is read correctly only if the first
  // was read at its full length.
  m.phases = {p, p};
  par.legacyHeaders = {{true, 1}, {false, 0}};
  par.renderByte1 = 6;
  par.renderByte2 = 7;
  par.drawWord = 0x42;
  par.rayCastKey = 0;
  return par;
}

TEST_F(ParLoadTest, LegacyRecordsEmbedTheirModel) {
  std::vector<bfw::Entry> entries;
  // Each version gets its own key, from 0x52A for 42 to 0x531 for 49, and the same field values.
  // Differences after loading therefore come from the version alone.
  for (uint16_t v = 42; v <= 49; ++v) entries.push_back(ParEntry("legacy.par", 0x500u + v, ParBytes(Legacy(v))));
  Open(entries);
  for (uint16_t v = 42; v <= 49; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    PAR* par = LoadPar(0x500u + v);
    ASSERT_NE(par, nullptr);
    ASSERT_EQ(par->mu32_SubSystemNumber, 1u);
    const K3D_PArticleModel* m = par->po_SubSystem_Get(0)->mpo_Model;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(par->mb_Fast, 0u);
    EXPECT_EQ(m->mu32_Flags, 0x1001u);
    EXPECT_FLOAT_EQ(m->mf32_CurRate, 12.0f);
    EXPECT_FLOAT_EQ(m->mf32_RotSpeedMaxX, 0.75f);
    EXPECT_FLOAT_EQ(m->mv_AccelMax.z, -9.0f);
    EXPECT_EQ(m->me_Type, PAR_kTypeGeometry);
    // The single old code 20 yields two settings: the geometry type above and orientation 3 here.
    EXPECT_EQ(static_cast<u32>(m->me_OrientType), 3u);
    EXPECT_FLOAT_EQ(m->mst_InnerVolume.t_Box.t_Max.x, 1.0f);
    // Fields that a version lacks take defaults. Tiles count from 43 on, the sprite pivot from 44,
    // the draw word from 45 and the trail mode from 46; a version 44 record thus has its pivot but
    // trail mode 0.
    EXPECT_EQ(m->mu32_TrailMode, v >= 46 ? 2u : 0u);
    EXPECT_FLOAT_EQ(m->mf32_AutoStopLoop, 0.5f);
    EXPECT_EQ(par->mo_Renderer.mu8_RenderByte1, 6u);
    EXPECT_EQ(par->mo_Renderer.mu8_RenderByte2, 7u);
    EXPECT_EQ(par->mo_Renderer.mu32_DrawWord, v >= 45 ? 0x42u : 0u);
    EXPECT_FLOAT_EQ(m->mv_SpritePivot.y, v >= 44 ? 0.5f : 0.0f);
    EXPECT_EQ(m->mau32_TransferCondition[0], 9u);
    EXPECT_EQ(m->mast_Constraints[7].mu32_Kind, 3u);
    ASSERT_EQ(m->mu32_NumPhases, 2u);
    const PAR_tt_Phase& p = m->mpt_Phases[1];
    EXPECT_EQ(p.mu16_SubMaterial, 2u);
    EXPECT_FLOAT_EQ(p.mv_SizeMin.y, 2.0f);
    EXPECT_FLOAT_EQ(p.mv_SizeMin.z, 0.0f);
    EXPECT_EQ(p.mu16_UVTilesX, v >= 43 ? 4u : 1u);
    EXPECT_EQ(p.mu16_UVParamB, v >= 43 ? 3u : 0u);
    EXPECT_EQ(p.mu16_ParamD, 5u);
    EXPECT_FLOAT_EQ(m->mst_Box.t_Max.y, 3.0f);  // read after the phases
  }
}

TEST_F(ParLoadTest, BadRecordsAreRefused) {
  effects::Par cut;
  cut.version = 56;
  cut.emitters = {{EmitterRecord(3, 1)}, {EmitterRecord(3, 2)}};
  std::vector<uint8_t> cutBytes = ParBytes(cut);
  // Three bytes off the end leave both emitters whole and cut into the render settings, which is
  // the place the report must name.
  cutBytes.resize(cutBytes.size() - 3);
  rec::Writer huge;
  animtool::WriteModifierHeader(huge, 0xF, 56, 10);
  // The count claims 0x10000000 emitters, but a single word follows it.
  huge.U32(0x10000000u).U32(0);
  std::vector<uint8_t> legacyCut = ParBytes(Legacy(47));
  legacyCut.resize(legacyCut.size() / 2);
  effects::Par manyPhases = Legacy(47);
  // Overrides the written count while the record still holds two phases.
  manyPhases.legacy.phaseCount = 100000;
  std::vector<uint8_t> wrongType = ParBytes(Legacy(47));
  wrongType[6] = 77;  // an engine type the registry does not hold
  Open({ParEntry("cut.par", 0x601, cutBytes), ParEntry("huge.par", 0x602, huge.take()),
        ParEntry("legacy.par", 0x603, legacyCut), ParEntry("phases.par", 0x604, ParBytes(manyPhases)),
        ParEntry("type.par", 0x605, wrongType)});
  EXPECT_EQ(LoadPar(0x601), nullptr);
  EXPECT_TRUE(Reported("$k601 refused: cut short at its render settings"));
  EXPECT_EQ(LoadPar(0x602), nullptr);
  EXPECT_TRUE(Reported("$k602 refused: its emitter count is larger than its record"));
  EXPECT_EQ(LoadPar(0x603), nullptr);
  EXPECT_TRUE(Reported("$k603 refused"));
  EXPECT_EQ(LoadPar(0x604), nullptr);
  EXPECT_TRUE(Reported("$k604 refused: its phase count is larger than its record"));
  EXPECT_EQ(LoadPar(0x605), nullptr);
}

// Every record cut at every byte is refused without reading past its end
// (the checked build's sanitizers watch the reads), and so is every record
// with one byte changed that then loads, after-loads and applies.
TEST_F(ParLoadTest, CutAndChangedRecordsStayInsideTheirBytes) {
  effects::Par table;
  table.version = 56;
  table.emitters = {{EmitterRecord(3, 1)}, {}, {EmitterRecord(1, 2)}};
  const std::vector<std::vector<uint8_t>> records = {ParBytes(table), ParBytes(Legacy(49)), ParBytes(Legacy(42))};
  std::vector<bfw::Entry> entries;
  u32 key = 0x10000;
  for (const std::vector<uint8_t>& record : records) {
    // Starts at 8 so that the leading bytes, with the engine type at offset 6, stay intact. It
    // stops before the full size, so no complete record is among those that must be refused.
    for (size_t n = 8; n < record.size(); n += 1) {
      entries.push_back(ParEntry("cut.par", key++, std::vector<uint8_t>(record.begin(), record.begin() + n)));
    }
  }
  // Keys below this mark are cut records and must give null; those from here on are changed
  // records and may load.
  const u32 cutEnd = key;
  // A fixed seed repeats the same number sequence, so a failing key can be tried again.
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> changed = records[static_cast<size_t>(i) % records.size()];
    // The index runs from 8 to the last byte. The new value may equal the old one, which leaves a
    // valid record.
    changed[8 + random() % (changed.size() - 8)] = static_cast<uint8_t>(random());
    entries.push_back(ParEntry("changed.par", key++, changed));
  }
  Open(entries);
  for (u32 k = 0x10000; k < cutEnd; ++k) ASSERT_EQ(LoadPar(k), nullptr) << std::hex << k;
  for (u32 k = cutEnd; k < key; ++k) {
    PAR* par = LoadPar(k);
    // Refusal is a valid outcome for a changed record. One that loads must also get through
    // linking, reinitialising and both apply calls, where a bad count or index would first be
    // used.
    if (par == nullptr) continue;
    par->AfterLoading();
    par->Reinit();
    par->Apply();
    par->ApplyAlways();
  }
}

}  // namespace
