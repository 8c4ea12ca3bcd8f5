// The particle modifier's stored record, one fixture per layout written byte
// by byte from the stored table, without the project's particle writers:
// what the writer and the loader could both misread is caught here. Below 42
// no emitter; 42 to 49 the legacy single emitter with its model embedded
// (one phase); 50 one emitter; 51 on the emitter table with its presence
// words.
//
// The keys the loader resolves (material, visuals, curves, the shared
// model) are known to it before the load, each at an object of its own, so
// each of those fields is checked by the object it lands on; the ray-cast
// and hand-over keys are kept as stored. Each record's last field ends at
// its last byte: the record one byte shorter is refused (the loader's own
// rule for a record cut short, par_load.cpp), so nothing is left unread.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/loader/loa_loader.h"
#include "math/stored/math_curves.h"
#include "modifiers/effects/par_model.h"
#include "modifiers/effects/par_modifier.h"
#include "modifiers/effects/par_test_support.h"
#include "visual/k3d_material.h"
#include "visual/k3d_visual.h"

namespace partable {
namespace {

using partest::ParTest;

// Little-endian bytes, appended field by field.
class Bytes {
 public:
  Bytes& U8(uint8_t v) {
    m_Bytes.push_back(v);
    return *this;
  }
  Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  Bytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  Bytes& F32(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return U32(u);
  }
  Bytes& Vector(float x, float y, float z) { return F32(x).F32(y).F32(z); }
  Bytes& Fill(size_t n, uint8_t v) {
    m_Bytes.insert(m_Bytes.end(), n, v);
    return *this;
  }
  // The common modifier header: control word, data version, engine type
  // (10, particles).
  Bytes& Header(uint16_t version) { return U32(0x5).U16(version).U16(10); }
  // A stored box: minimum, maximum, centre, one skipped word.
  Bytes& Box(const MTH_tt_Vector3& min, const MTH_tt_Vector3& max, const MTH_tt_Vector3& centre) {
    return Vector(min.x, min.y, min.z).Vector(max.x, max.y, max.z).Vector(centre.x, centre.y, centre.z).U32(0xEEEEEEEE);
  }
  // A stored transform (144 bytes): scaled 4x4 matrix, rotation 4x4 matrix,
  // row by row, translation, flag word.
  Bytes& TrMatrix(const float (&scaled)[16], const float (&rotation)[16], const MTH_tt_Vector3& t, uint32_t flags) {
    for (float f : scaled) F32(f);
    for (float f : rotation) F32(f);
    return Vector(t.x, t.y, t.z).U32(flags);
  }
  size_t size() const { return m_Bytes.size(); }
  const std::vector<uint8_t>& get() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Keys the records name.
constexpr u32 kMaterialKey = 0x0C00B001;
constexpr u32 kGeomVisualKey = 0x0C00B002;
constexpr u32 kEmitVisualKey = 0x0C00B003;
constexpr u32 kCurveKey = 0x0C00C000;  // curve i is kCurveKey + i
constexpr u32 kCurveCount = 12 + 2 + 5 + 14 + 4;

// Legacy record, curve numbers: the twelve model curves 0 to 11; in the
// phase, slots 3 and 4 take 12 and 13, slots 0, 2, 1, 5, 6 take 14 to 18,
// slots 8 to 21 take 19 to 32, the four hand-over curves 33 to 36.
constexpr u32 kPhaseCurve34 = 12;
constexpr u32 kPhaseCurve02156 = 14;
constexpr u32 kPhaseCurve8 = 19;
constexpr u32 kPhaseExtraCurve = 33;

class ParRecordTable : public ParTest {
 protected:
  PAR* LoadPar(u32 key) {
    PAR* par = Load<PAR>(key, &PAR::p_Callback_LoadPAR);
    if (par != nullptr) mo_Pars.push_back(par);
    return par;
  }
  // The material, the two visuals and the curves, known to the loader under
  // their keys; the fixture keeps one reference to each, so that the
  // modifiers' teardown never frees them.
  void KnowStandIns() {
    LOA_AddAddress(kMaterialKey, &mo_Material);
    LOA_AddAddress(kGeomVisualKey, &mo_GeomVisual);
    LOA_AddAddress(kEmitVisualKey, &mo_EmitVisual);
    for (u32 i = 0; i < kCurveCount; ++i) LOA_AddAddress(kCurveKey + i, &mat_Curves[i]);
  }
  MTH_tt_Curve* Curve(u32 i) { return &mat_Curves[i]; }

  static void ExpectIdentity(const MTH_tt_TrMatrix& m) {
    const f32* scaled = &m.t_Scaled.m00;
    const f32* rotation = &m.t_Rotation.m00;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(scaled[i], kIdentity[i]) << "scaled " << i;
      EXPECT_EQ(rotation[i], kIdentity[i]) << "rotation " << i;
    }
    EXPECT_EQ(m.t_Translation.x, 0.0f);
    EXPECT_EQ(m.t_Translation.y, 0.0f);
    EXPECT_EQ(m.t_Translation.z, 0.0f);
  }

  K3D_material mo_Material;
  K3D_visual mo_GeomVisual;
  K3D_visual mo_EmitVisual;
  MTH_tt_Curve mat_Curves[kCurveCount] = {};
};

// ---- Below 42: the header alone, no emitter.

std::vector<uint8_t> Version41() { return Bytes().Header(41).get(); }

// ---- 42 to 49: the legacy record (version 49: every gate of the table
// open), one phase whose skipped header has the 0xC0DEC0DE form with a
// header version other than 0 (its longest form).

std::vector<uint8_t> Version49() {
  Bytes b;
  b.Header(49);
  b.U32(0xDEADBEEF);                                         // 1  skipped
  b.U32(kMaterialKey);                                       // 2  material key
  b.U32(0x01001020).U32(40);                                 // 3  flags, pool size
  b.F32(12.5f);                                              // 4  rate
  b.F32(1.5f).F32(2.5f).F32(0.25f).F32(0.75f);               // 5  speed min, max, spread A, B
  b.F32(0.125f).F32(0.375f).F32(-1.0f).F32(1.0f);            //    rot speed min X, max X, angle min, max
  b.F32(0.5f);                                               // 6  inner size
  b.Vector(1, 2, -9).Vector(3, 4, -8);                       // 7  accel min, max
  b.U8(2);                                                   // 8  spawn-shape code 2: box, orient-shape 2
  b.U8(6);                                                   // 9  speed mode
  b.U8(0x11);                                                // 10 first render byte
  b.U8(9);                                                   // 11 orientation code 9: orientation 3, trace
  b.F32(1.25f).U32(5);                                       // 12 pre-warm time, burst count
  b.U32(kGeomVisualKey).U32(24).F32(50.0f);                  // 13 geometry visual, meta grid, meta A
  b.F32(0.625f);                                             // 14 meta B
  b.U32(16).F32(0.0625f);                                    // 15 trail length, spacing
  b.U16(3).U16(2);                                           // 16 trail width mode, colour mode
  b.U32(1);                                                  // 17 trail mode (v >= 46)
  b.F32(0.875f).F32(1.75f);                                  // 18 constraint parameters A, B
  b.U32(kEmitVisualKey).U32(0x33).F32(4.5f);                 // 19 emission visual, its parameter, auto-stop time
  b.U32(10);                                                 // 20 auto-stop count (loop 10 / 40)
  b.F32(0.625f).F32(1.5f).F32(2.5f);                         // 21 cramp ratio, tangent end, tangent start
  b.U8(0x22);                                                // 22 second render byte
  b.U32(0x44556677);                                         // 23 draw word (v >= 45)
  b.F32(0.3125f);                                            // 24 rotation radius
  b.F32(0.25f).F32(-0.5f);                                   // 25 sprite pivot X, Y (v >= 44)
  for (u32 i = 0; i < 12; ++i) b.U32(kCurveKey + i);         // 26 the twelve model curves
  b.U32(9).U32(11).U32(0).U32(2);                            // 27 transfer conditions
  b.U32(2);                                                  //    transfer mode
  b.U32(0x0C00E001).U32(0x0C00E002).U32(0).U32(0x0C00E004);  // transfer targets
  b.F32(0.5f);                                               // 28 follow factor
  b.Box({-2, -4, -6}, {2, 4, 6}, {0, 0, 1});                 // 29 spawn volume: a box
  for (u32 k = 0; k < 8; ++k) {                              // 30 constraints: kind, 16 parameters
    b.U32(0x10 + k);
    for (u32 j = 0; j < 16; ++j) b.U32(0x100 * (k + 1) + j);
  }
  b.U32(1);  // 31 phase count
  // 32 the phase: its skipped header...
  b.U32(0xEEEEEEEE).Fill(64, 0xEE).U32(0xEEEEEEEE).U32(0xEEEEEEEE);
  b.U32(0xC0DEC0DE).U32(1).U32(0xEEEEEEEE);  // magic, header version 1, one more word
  b.Fill(4 * 4 + 5 * 4 + 5 * 4, 0xEE);       // four u32, five f32, five u32
  b.Fill(5 * 4, 0xEE);                       // five more u32 (header version not 0)
  b.Fill(15 * 4, 0xEE);                      // fifteen f32
  // ... then its fields.
  b.U16(3).U16(0x41).F32(0.75f).F32(1.5f);                                // sub-material, flags, life min, max
  for (u32 i = 0; i < 8; ++i) b.U32(0x10000000 + i).U32(0x20000000 + i);  // colour pairs
  b.U32(kCurveKey + kPhaseCurve34).U32(kCurveKey + kPhaseCurve34 + 1);    // slots 3, 4
  b.F32(0.125f).F32(0.25f).F32(0.375f).F32(0.5f);                         // size min X, Y, max X, Y
  for (u32 i = 0; i < 5; ++i) b.U32(kCurveKey + kPhaseCurve02156 + i);    // slots 0, 2, 1, 5, 6
  for (u32 i = 0; i < 14; ++i) b.U32(kCurveKey + kPhaseCurve8 + i);       // slots 8 to 21
  for (u32 i = 0; i < 4; ++i) b.U32(kCurveKey + kPhaseExtraCurve + i);    // hand-over curves
  b.U16(2).U16(8).U16(4).U16(1).U16(3).U16(7).U16(5).U16(0x12);           // UV fields (v >= 43)
  b.U16(6).U16(9);                                                        // param C, param D
  b.Box({-10, -11, -12}, {10, 11, 12}, {0.5f, 0, 0});                     // 33 the emitter's box
  b.U32(0x0C00D049);                                                      // 34 ray-cast object key
  return b.get();
}

// ---- 50: one emitter.

std::vector<uint8_t> Version50(u32 modelKey) {
  Bytes b;
  b.Header(50);
  b.U8(0x31).U8(0x32).U32(0x33343536);  // first, second render byte, draw word
  b.U32(0x0C00D050);                    // ray-cast object key
  b.U32(modelKey);                      // model key
  return b.get();
}

// ---- 51 on: version 56 (every trailing field), three entries, presence
// words 1, 0, 1. Entry 0 is an emitter record of version 2 (with the render
// settings), entry 2 one of version 3 (without them) and no model.

constexpr float kScaled2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
constexpr float kQuarterTurn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::vector<uint8_t> Version56(u32 modelKey) {
  Bytes b;
  b.Header(56);
  b.U32(3);                                       // emitter count
  b.U32(1);                                       // entry 0 present
  b.U32(2).U32(0x205).U8(4);                      // e = 2, flags, id
  b.TrMatrix(kScaled2, kIdentity, {1, 2, 3}, 1);  // local matrix (e >= 1)
  b.U8(0x41).U8(0x42).U32(0x43444546);            // render bytes, draw word (e < 3)
  b.U32(0x0C00D561).U32(modelKey);                // ray-cast key, model key
  b.U32(0);                                       // entry 1 absent
  b.U32(1);                                       // entry 2 present
  b.U32(3).U32(0x9).U8(6);                        // e = 3, flags, id
  b.TrMatrix(kQuarterTurn, kQuarterTurn, {-5, 0, 7.5f}, 0);
  b.U32(0x0C00D563).U32(0);     // ray-cast key, no model
  b.U8(0x51).U32(0x52535455);   // v 52+: first render byte, draw word
  b.U32(0x80FF8040).F32(1.5f);  // v 53+: tint, object scale
  b.U32(0);                     // v 54+: fast (the constructor's is 1)
  b.U32(1);                     // v 55+: apply when drawn
  b.U8(0x57);                   // v 56+: third render byte
  return b.get();
}

struct Layout {
  const char* name;
  u32 key;
  std::vector<uint8_t> bytes;
  // Whether the record goes on after the header (then one byte less is
  // refused).
  bool lastByteIsAField;
  std::function<void(const PAR&)> check;
};

TEST_F(ParRecordTable, EachLayoutLoadsFieldByField) {
  K3D_PArticleModel* shared = Model(7);  // the loader knows it under its key
  const u32 modelKey = LOA_h_AddressSearchKey(shared, nullptr);
  ASSERT_NE(modelKey, 0u);

  const Layout layouts[] = {
      {"below 42: no emitter", 0x0C00A041, Version41(), false,
       [](const PAR& par) {
         EXPECT_EQ(par.mu16_Version, 41u);
         EXPECT_EQ(par.mu32_SubSystemNumber, 0u);
       }},
      {"42 to 49: legacy, model embedded", 0x0C00A049, Version49(), true,
       [this](const PAR& par) {
         EXPECT_EQ(par.mu16_Version, 49u);
         EXPECT_EQ(par.mb_Fast, 0u);
         EXPECT_EQ(par.mb_ApplyWhenDrawn, 0u);
         ASSERT_EQ(par.mu32_SubSystemNumber, 1u);
         const PAR_subsystem* e = par.po_SubSystem_Get(0);
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->mu32_Flags, 7u);  // default flags, id and matrix
         EXPECT_EQ(e->mu8_ID, 1u);
         ExpectIdentity(e->mst_LocalMatrix);
         EXPECT_EQ(e->mu32_RayCastKey, 0x0C00D049u);  // 34
         const K3D_PArticleModel* m = e->mpo_Model;
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(LOA_h_AddressSearchKey(const_cast<K3D_PArticleModel*>(m), nullptr), 0u);  // not a resource
         EXPECT_EQ(m->mpo_Material, &mo_Material);                                           // 2
         EXPECT_EQ(m->mu32_Flags, 0x01001020u);                                              // 3
         EXPECT_EQ(m->mu32_MaxParticles, 40u);
         EXPECT_EQ(m->mf32_Rate, 12.5f);  // 4
         EXPECT_EQ(m->mf32_CurRate, 12.5f);
         EXPECT_EQ(m->mf32_SpeedMin, 1.5f);  // 5
         EXPECT_EQ(m->mf32_SpeedMax, 2.5f);
         EXPECT_EQ(m->mf32_SpreadAngleA, 0.25f);
         EXPECT_EQ(m->mf32_SpreadAngleB, 0.75f);
         EXPECT_EQ(m->mf32_RotSpeedMinX, 0.125f);
         EXPECT_EQ(m->mf32_RotSpeedMaxX, 0.375f);
         EXPECT_EQ(m->mf32_AngleMin, -1.0f);
         EXPECT_EQ(m->mf32_AngleMax, 1.0f);
         EXPECT_EQ(m->mv_AccelMin.x, 1.0f);  // 7
         EXPECT_EQ(m->mv_AccelMin.y, 2.0f);
         EXPECT_EQ(m->mv_AccelMin.z, -9.0f);
         EXPECT_EQ(m->mv_AccelMax.x, 3.0f);
         EXPECT_EQ(m->mv_AccelMax.y, 4.0f);
         EXPECT_EQ(m->mv_AccelMax.z, -8.0f);
         EXPECT_EQ(m->mu8_SpawnShapeCode, 2u);  // 8
         EXPECT_EQ(m->me_SpawnShape, PAR_kShapeBox);
         EXPECT_EQ(static_cast<u32>(m->me_OrientShape), 2u);
         EXPECT_EQ(m->mu32_SpeedMode, 6u);                   // 9
         EXPECT_EQ(static_cast<u32>(m->me_OrientType), 3u);  // 11
         EXPECT_EQ(m->me_Type, PAR_kTypeTrace);
         EXPECT_EQ(m->mf32_PreWarmTime, 1.25f);  // 12
         EXPECT_EQ(m->mu32_BurstCount, 5u);
         EXPECT_EQ(m->mpo_GeomVisual, &mo_GeomVisual);  // 13
         EXPECT_EQ(m->mu32_MetaGridSize, 24u);
         EXPECT_EQ(m->mf32_MetaParamA, 50.0f);
         EXPECT_EQ(m->mf32_MetaParamB, 0.625f);  // 14
         EXPECT_EQ(m->mu32_TrailLength, 16u);    // 15
         EXPECT_EQ(m->mf32_TrailSpacing, 0.0625f);
         EXPECT_EQ(m->mu32_TrailWidthMode, 3u);  // 16
         EXPECT_EQ(m->mu16_TrailColorMode, 2u);
         EXPECT_EQ(m->mu32_TrailMode, 1u);             // 17
         EXPECT_EQ(m->mf32_ConstraintParamA, 0.875f);  // 18
         EXPECT_EQ(m->mf32_ConstraintParamB, 1.75f);
         EXPECT_EQ(m->mpo_EmitVisual, &mo_EmitVisual);  // 19
         EXPECT_EQ(m->mu32_EmitVisualParam, 0x33u);
         EXPECT_EQ(m->mf32_AutoStopTime, 4.5f);
         EXPECT_EQ(m->mu32_AutoStopCount, 10u);  // 20
         EXPECT_EQ(m->mf32_AutoStopLoop, 0.25f);
         EXPECT_EQ(m->mf32_CrampRatio, 0.625f);  // 21
         EXPECT_EQ(m->mf32_CrampTangentEnd, 1.5f);
         EXPECT_EQ(m->mf32_CrampTangentStart, 2.5f);
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte1, 0x11u);      // 10
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte2, 0x22u);      // 22
         EXPECT_EQ(par.mo_Renderer.mu32_DrawWord, 0x44556677u);  // 23
         EXPECT_EQ(m->mf32_RotationRadius, 0.3125f);             // 24
         EXPECT_EQ(m->mv_SpritePivot.x, 0.25f);                  // 25
         EXPECT_EQ(m->mv_SpritePivot.y, -0.5f);
         EXPECT_EQ(m->mv_SpritePivot.z, 0.0f);
         // 26, in the table's order.
         const MTH_tt_Curve* const modelCurves[12] = {m->mpt_DirCurveX,   m->mpt_DirCurveY,     m->mpt_DirCurveZ,
                                                      m->mpt_RateCurve,   m->mpt_SpeedCurve,    m->mpt_AccelCurve,
                                                      m->mpt_SpreadCurve, m->mpt_RotSpeedCurve, m->mpt_RateBySpeedCurve,
                                                      m->mpt_SizeCurveX,  m->mpt_SizeCurveY,    m->mpt_AlphaCurve};
         for (u32 i = 0; i < 12; ++i) EXPECT_EQ(modelCurves[i], Curve(i)) << "model curve " << i;
         const u32 conditions[4] = {9, 11, 0, 2};  // 27
         const u32 targets[4] = {0x0C00E001, 0x0C00E002, 0, 0x0C00E004};
         for (u32 i = 0; i < 4; ++i) {
           EXPECT_EQ(m->mau32_TransferCondition[i], conditions[i]) << i;
           EXPECT_EQ(m->mau32_TransferTargetPAR[i], targets[i]) << i;
           EXPECT_EQ(m->mau8_TransferTargetSub[i], 0u) << i;
         }
         EXPECT_EQ(m->mu32_TransferMode, 2u);
         EXPECT_EQ(m->mf32_FollowFactor, 0.5f);               // 28
         const MTH_tt_Box& spawn = m->mst_SpawnVolume.t_Box;  // 29
         EXPECT_EQ(spawn.t_Min.x, -2.0f);
         EXPECT_EQ(spawn.t_Min.z, -6.0f);
         EXPECT_EQ(spawn.t_Max.y, 4.0f);
         EXPECT_EQ(spawn.t_Center.z, 1.0f);
         const MTH_tt_Box& inner = m->mst_InnerVolume.t_Box;  // min and max times the inner size
         EXPECT_EQ(inner.t_Min.x, -1.0f);
         EXPECT_EQ(inner.t_Min.y, -2.0f);
         EXPECT_EQ(inner.t_Max.z, 3.0f);
         EXPECT_EQ(inner.t_Center.z, 1.0f);
         for (u32 k = 0; k < 8; ++k) {  // 30
           EXPECT_EQ(m->mast_Constraints[k].mu32_Kind, 0x10 + k) << k;
           for (u32 j = 0; j < 16; ++j) EXPECT_EQ(m->mast_Constraints[k].mau32_Params[j], 0x100 * (k + 1) + j);
         }
         ASSERT_EQ(m->mu32_NumPhases, 1u);          // 31
         const PAR_tt_Phase& p = m->mpt_Phases[0];  // 32
         EXPECT_EQ(p.mu16_SubMaterial, 3u);
         EXPECT_EQ(p.mu16_Flags, 0x41u);
         EXPECT_EQ(p.mf32_LifeMin, 0.75f);
         EXPECT_EQ(p.mf32_LifeMax, 1.5f);
         for (u32 i = 0; i < 8; ++i) {
           EXPECT_EQ(p.mau32_ColorMin[i], 0x10000000 + i) << i;
           EXPECT_EQ(p.mau32_ColorMax[i], 0x20000000 + i) << i;
         }
         EXPECT_EQ(p.mv_SizeMin.x, 0.125f);
         EXPECT_EQ(p.mv_SizeMin.y, 0.25f);
         EXPECT_EQ(p.mv_SizeMax.x, 0.375f);
         EXPECT_EQ(p.mv_SizeMax.y, 0.5f);
         EXPECT_EQ(p.mapt_Curves[3], Curve(kPhaseCurve34));
         EXPECT_EQ(p.mapt_Curves[4], Curve(kPhaseCurve34 + 1));
         const u32 slots[5] = {0, 2, 1, 5, 6};
         for (u32 i = 0; i < 5; ++i) EXPECT_EQ(p.mapt_Curves[slots[i]], Curve(kPhaseCurve02156 + i)) << slots[i];
         EXPECT_EQ(p.mapt_Curves[7], nullptr);
         for (u32 s = 8; s < 22; ++s) EXPECT_EQ(p.mapt_Curves[s], Curve(kPhaseCurve8 + s - 8)) << s;
         for (u32 i = 0; i < 4; ++i) EXPECT_EQ(p.mapt_ExtraCurves[i], Curve(kPhaseExtraCurve + i)) << i;
         EXPECT_EQ(p.mu16_UVAnimMode, 2u);
         EXPECT_EQ(p.mu16_UVTilesX, 8u);
         EXPECT_EQ(p.mu16_UVTilesY, 4u);
         EXPECT_EQ(p.mu16_UVStartX, 1u);
         EXPECT_EQ(p.mu16_UVStartY, 3u);
         EXPECT_EQ(p.mu16_UVParamA, 7u);
         EXPECT_EQ(p.mu16_UVParamB, 5u);
         EXPECT_EQ(p.mu16_UVFlags, 0x12u);
         EXPECT_EQ(p.mu16_ParamC, 6u);
         EXPECT_EQ(p.mu16_ParamD, 9u);
         EXPECT_EQ(m->mst_Box.t_Min.x, -10.0f);  // 33
         EXPECT_EQ(m->mst_Box.t_Min.z, -12.0f);
         EXPECT_EQ(m->mst_Box.t_Max.y, 11.0f);
         EXPECT_EQ(m->mst_Box.t_Center.x, 0.5f);
       }},
      {"50: one emitter", 0x0C00A050, Version50(modelKey), true,
       [shared](const PAR& par) {
         EXPECT_EQ(par.mu16_Version, 50u);
         EXPECT_EQ(par.mb_Fast, 0u);
         EXPECT_EQ(par.mb_ApplyWhenDrawn, 0u);
         ASSERT_EQ(par.mu32_SubSystemNumber, 1u);
         const PAR_subsystem* e = par.po_SubSystem_Get(0);
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->mu8_ID, 1u);
         EXPECT_EQ(e->mu32_Flags, 7u);
         ExpectIdentity(e->mst_LocalMatrix);
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte1, 0x31u);
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte2, 0x32u);
         EXPECT_EQ(par.mo_Renderer.mu32_DrawWord, 0x33343536u);
         EXPECT_EQ(e->mu32_RayCastKey, 0x0C00D050u);
         EXPECT_EQ(e->mpo_Model, shared);
       }},
      {"51 on: emitter table, presence 1, 0, 1", 0x0C00A056, Version56(modelKey), true,
       [shared](const PAR& par) {
         EXPECT_EQ(par.mu16_Version, 56u);
         ASSERT_EQ(par.mu32_SubSystemNumber, 3u);
         EXPECT_EQ(par.po_SubSystem_Get(1), nullptr);
         const PAR_subsystem* a = par.po_SubSystem_Get(0);
         const PAR_subsystem* b = par.po_SubSystem_Get(2);
         ASSERT_NE(a, nullptr);
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(a->mu32_Flags, 0x205u);
         EXPECT_EQ(a->mu8_ID, 4u);
         EXPECT_EQ(a->mst_LocalMatrix.t_Scaled.m00, 2.0f);
         EXPECT_EQ(a->mst_LocalMatrix.t_Scaled.m22, 2.0f);
         EXPECT_EQ(a->mst_LocalMatrix.t_Scaled.m33, 1.0f);
         EXPECT_EQ(a->mst_LocalMatrix.t_Rotation.m00, 1.0f);
         EXPECT_EQ(a->mst_LocalMatrix.t_Translation.x, 1.0f);
         EXPECT_EQ(a->mst_LocalMatrix.t_Translation.z, 3.0f);
         EXPECT_EQ(a->mst_LocalMatrix.u32_Flags, 1u);
         EXPECT_EQ(a->mu32_RayCastKey, 0x0C00D561u);
         EXPECT_EQ(a->mpo_Model, shared);
         EXPECT_EQ(b->mu32_Flags, 0x9u);
         EXPECT_EQ(b->mu8_ID, 6u);
         EXPECT_EQ(b->mst_LocalMatrix.t_Scaled.m01, 1.0f);
         EXPECT_EQ(b->mst_LocalMatrix.t_Scaled.m10, -1.0f);
         EXPECT_EQ(b->mst_LocalMatrix.t_Rotation.m01, 1.0f);
         EXPECT_EQ(b->mst_LocalMatrix.t_Translation.x, -5.0f);
         EXPECT_EQ(b->mst_LocalMatrix.t_Translation.z, 7.5f);
         EXPECT_EQ(b->mst_LocalMatrix.u32_Flags, 0u);
         EXPECT_EQ(b->mu32_RayCastKey, 0x0C00D563u);
         EXPECT_EQ(b->mpo_Model, nullptr);  // model key 0
         // The second render byte comes from entry 0's record alone; the first
         // and the draw word, read there too, are read again after the table.
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte2, 0x42u);
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte1, 0x51u);
         EXPECT_EQ(par.mo_Renderer.mu32_DrawWord, 0x52535455u);
         EXPECT_EQ(par.mu32_TintColor, 0x80FF8040u);
         EXPECT_EQ(par.mf32_ObjectScale, 1.5f);
         EXPECT_EQ(par.mb_Fast, 0u);
         EXPECT_EQ(par.mb_ApplyWhenDrawn, 1u);
         EXPECT_EQ(par.mo_Renderer.mu8_RenderByte3, 0x57u);
       }},
  };

  std::vector<bfw::Entry> entries;
  for (const Layout& l : layouts) {
    entries.push_back({});
    entries.back().name = "table.par";
    entries.back().key = l.key;
    entries.back().data = l.bytes;
    if (!l.lastByteIsAField) continue;
    entries.push_back({});
    entries.back().name = "short.par";
    entries.back().key = l.key + 0x1000;
    entries.back().data.assign(l.bytes.begin(), l.bytes.end() - 1);
  }
  Open(entries);
  KnowStandIns();

  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    PAR* par = LoadPar(l.key);
    ASSERT_NE(par, nullptr);
    l.check(*par);
    if (l.lastByteIsAField) {
      EXPECT_EQ(LoadPar(l.key + 0x1000), nullptr);
    }
  }
}

}  // namespace
}  // namespace partable
