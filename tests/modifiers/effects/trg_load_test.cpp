// The trail generator's stored record: every mode through the version
// gates, and refused records. The records are laid down field by field from
// the stored table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modifiers/effects/trg_test_support.h"
#include "effects/trail_writers.h"
#include "records/record_writer.h"

namespace {

using trgtest::TrgTest;

// Builds trail records byte by byte, opens them as loader entries and loads each by key, checking
// either the fields that result or the reason for the refusal. TrgRecord lays down the bytes for
// one version and mode, TrgEntry wraps them, and LoadTrg runs them through the loader callback.
// Report finds the refusal text by the same key, so keys must stay unique within a test and
// entries must be opened before they are loaded.
constexpr u16 kTrgType = 39;
constexpr MTH_tt_Vector3 kBoxMin = {-1, -2, -3}, kBoxMax = {4, 5, 6}, kBoxCentre = {7, 8, 9};

// The defaults give a valid record: segments join points 0-1 and 1-2. Keep segments below points
// unless a refusal is wanted, because segment i names point i + 1.
struct Profile {
  u32 points = 3, segments = 2, slices = 4;
  u32 badSecond = 0;  // when not 0, the second point of segment 1
  u32 countWord = 0;  // when not 0, the point count stored (the points written stay `points`)
};

// A ".trg" record of that data version whose stored mode word is `stored`
// (0-based below version 3). Every field carries a value of its own.
std::vector<uint8_t> TrgRecord(u16 v, u32 stored, const Profile& profile = {}) {
  rec::Writer w;
  w.U32(0xF).U16(v).U16(kTrgType);  // common header, short form
  w.U32(stored);
  // Version 2 stores the mode from 0, so a stored 0 means mode 1; from version 3 the word is the
  // mode itself.
  const u32 mode = v < 3 ? stored + 1 : stored;
  if (v >= 2) w.U16(1).U8(2);
  // Fields follow record order, not version order: the byte added in version 12 sits before the
  // word added in version 7. Swapping them would shift every later field.
  if (v >= 12) w.U8(5);
  if (v >= 7) w.U32(0x1234);
  switch (mode) {
    case 1:
      w.U32(6).F32(0.5f).F32(0.75f);
      if (v >= 3) w.U32(TRG_kRectRecomputeNormal);
      if (v >= 6) w.F32(0.25f).F32(9.0f).U32(0x80FF0000);
      break;
    case 2:
      w.U32(12).F32(2.0f).F32(0.3f).F32(0.4f);
      if (v >= 3) w.U32(TRG_kSkidAlphaCurve);
      if (v >= 4) w.U32(1);
      if (v >= 5) w.U32(0);  // no alpha curve
      if (v >= 6) w.U32(0xFF00FF00);
      if (v >= 11) w.U32(0);  // no width curve
      break;
    case 3:
      // Before version 10 a profiler record has no bytes of its own, and the box follows directly.
      if (v < 10) break;
      w.U32(1).U32(TRG_kProfileLine);
      w.Vector3({0.1f, 0.2f, 0.3f}).F32(-50.0f).F32(2.5f).Vector3({0, 1, 0});
      w.F32(0).F32(0).F32(1).F32(0);
      w.Vector3({1, 0, 0}).Vector3({0, 1, 0}).Vector3({0, 0, 1}).Vector3({10, 20, 30});
      w.U16(6).U32(0).U32(1).U32(1);
      // The point count can be made to disagree with the points written below, to test the check
      // of counts against the record's size.
      w.U32(profile.slices).U32(profile.segments).U32(profile.countWord != 0 ? profile.countWord : profile.points);
      for (u32 i = 0; i < profile.points; ++i) {
        const f32 x = static_cast<f32>(i);
        w.Vector3({x, 0, 0}).Vector3({0, 0, 1}).Vector3({0, 0, 0}).Vector3({0, 0, 0}).Vector3({0, 0, 0});
        w.F32(-5.0f).U32(0xFF000000 | i).U32(i);
      }
      for (u32 i = 0; i < profile.segments; ++i) {
        // Replaces the end of segment 1 only, so the refusal can be checked for naming the right
        // segment.
        const u32 second = i == 1 && profile.badSecond != 0 ? profile.badSecond : i + 1;
        w.U32(i).U32(second).F32(0.5f * static_cast<f32>(i)).F32(0.5f * static_cast<f32>(i + 1));
      }
      break;
    case 4:
      if (v < 8) break;
      w.U32(TRG_kXMenCentred).F32(0.01f).U32(5).U32(2).U32(1).U32(0xFF336699);
      for (u32 r = 0; r < 2; ++r) {
        w.U32(10 + r).F32(2.0f + static_cast<f32>(r));
        if (v >= 9) w.Vector3({static_cast<f32>(r), 0, 0}).Vector3({0, 0, 1});
      }
      break;
    default: break;
  }
  // The box has the same layout in every version and follows the mode's part, so a gate that reads
  // too many or too few bytes shows up as wrong box values.
  w.Vector3({kBoxMin.x, kBoxMin.y, kBoxMin.z}).Vector3({kBoxMax.x, kBoxMax.y, kBoxMax.z});
  w.Vector3({kBoxCentre.x, kBoxCentre.y, kBoxCentre.z}).U32(0);
  w.U32(0);  // no material
  if (v < 3) w.U32(0);
  return w.take();
}

bfw::Entry TrgEntry(u32 key, std::vector<uint8_t> data) {
  bfw::Entry e;
  e.name = "trail" + std::to_string(key) + ".trg";
  e.key = key;
  e.data = std::move(data);
  return e;
}

class TrgLoadTest : public TrgTest {
 protected:
  // Returns null for a refused record; only trails that loaded join the fixture's list.
  TRG* LoadTrg(u32 key) {
    TRG* t = Load<TRG>(key, &TRG::p_Callback_LoadTRG);
    if (t != nullptr) mo_Trails.push_back(t);
    return t;
  }
  static std::string Report(u32 key) {
    char prefix[64];
    // The text after the key is part of the match, so key 0x90 cannot pick up a report about
    // 0x900.
    std::snprintf(prefix, sizeof prefix, "[TRG]ERR0001: trail $k%x refused: ", key);
    for (const std::string& r : worldtest::Reports())
      if (r.rfind(prefix, 0) == 0) return r.substr(std::string(prefix).size());
    return {};
  }
};

TEST_F(TrgLoadTest, EveryModeThroughTheVersionGates) {
  std::vector<bfw::Entry> entries;
  u32 key = 0x700;
  for (u16 v = 2; v <= 12; ++v)
    for (u32 mode = 1; mode <= 4; ++mode) entries.push_back(TrgEntry(key++, TrgRecord(v, v < 3 ? mode - 1 : mode)));
  Open(entries);
  // Rewound so that the loops below meet the keys in the order they were handed out: 11 versions
  // of 4 modes, 0x700 to 0x72B.
  key = 0x700;
  for (u16 v = 2; v <= 12; ++v) {
    for (u32 mode = 1; mode <= 4; ++mode, ++key) {
      SCOPED_TRACE("version " + std::to_string(v) + " mode " + std::to_string(mode));
      TRG* t = LoadTrg(key);
      ASSERT_NE(t, nullptr) << Report(key);
      EXPECT_EQ(t->u32_GetMode(), mode);
      EXPECT_EQ(t->mu16_MaterialIndex, 1u);
      EXPECT_EQ(t->mo_Renderer.mo_Instance.mu8_SortLayer, 2u);
      EXPECT_EQ(t->mo_Renderer.mu8_ViewIndex, v >= 12 ? 5u : 0u);
      EXPECT_EQ(t->mo_Renderer.mo_Instance.mu32_DrawMask, v >= 7 ? 0x1234u : K3D_TRG::kDrawMask);
      // The box is read after the mode's record: each gate took its bytes.
      const MTH_tt_Box& box = t->mo_Renderer.mst_Box;
      EXPECT_EQ(box.t_Min.y, kBoxMin.y);
      EXPECT_EQ(box.t_Max.z, kBoxMax.z);
      EXPECT_EQ(box.t_Center.x, kBoxCentre.x);
      // The accessors return null for a trail of another mode, so each block below checks its own
      // mode only.
      if (const TRG_tt_RectangleData* d = t->pt_Rectangles()) {
        EXPECT_EQ(d->u32_Capacity, 6u);
        EXPECT_EQ(d->f32_Height, 0.75f);
        EXPECT_EQ(d->u32_Flags, v >= 3 ? TRG_kRectRecomputeNormal : 0u);
        // Below version 6 the record holds no fade, life or colour, and the trail keeps its
        // defaults of 0.5, 60 and white.
        EXPECT_EQ(d->f32_Fade, v >= 6 ? 0.25f : 0.5f);
        EXPECT_EQ(d->f32_Life, v >= 6 ? 9.0f : 60.0f);
        EXPECT_EQ(d->u32_Color, v >= 6 ? 0x80FF0000u : 0xFFFFFFFFu);
      }
      if (const TRG_tt_SkidData* d = t->pt_Skid()) {
        EXPECT_EQ(d->u32_Capacity, 12u);
        EXPECT_NE(d->pst_Points, nullptr);
        EXPECT_EQ(d->f32_TextureLength, 2.0f);
        EXPECT_EQ(d->f32_MinDistance, 0.3f);
        EXPECT_EQ(d->f32_Width, 0.4f);
        EXPECT_EQ(d->u32_Flags, v >= 3 ? TRG_kSkidAlphaCurve : 0u);
        EXPECT_EQ(d->u32_TextureMode, v >= 4 ? 1u : 0u);
        EXPECT_EQ(d->u32_Color, v >= 6 ? 0xFF00FF00u : 0xFFFFFFFFu);
      }
      if (const TRG_tt_ProfilerData* d = t->pt_Profiler()) {
        EXPECT_EQ(d->u32_HasProfile, v >= 10 ? 1u : 0u);
        if (v >= 10) {
          EXPECT_EQ(d->u32_Kind, TRG_kProfileLine);
          EXPECT_EQ(d->f32_Gravity, -50.0f);
          EXPECT_EQ(d->st_FrameOrigin.z, 30.0f);
          EXPECT_EQ(d->u16_VSteps, 6u);
          EXPECT_EQ(d->u32_PerSegmentVertices, 1u);
          // Working counts are the stored ones; the buffers are made and
          // the stored profile committed.
          EXPECT_EQ(d->u32_PointCount, 3u);
          EXPECT_EQ(d->u32_SegmentCount, 2u);
          EXPECT_EQ(d->u32_SliceCount, 4u);
          EXPECT_EQ(d->u32_Active, 1u);
          EXPECT_EQ(d->pst_Points[2].u32_Color, 0xFF000002u);
          EXPECT_EQ(d->pst_Points[1].st_Velocity.z, 1.0f);
          // Segment i ends at 0.5 x (i + 1), so segment 1 ends at 1.0.
          EXPECT_EQ(d->pst_Segments[1].f32_U1, 1.0f);
        } else {
          EXPECT_EQ(d->u32_Active, 0u);
        }
      }
      if (const TRG_tt_XMenData* d = t->pt_XMen()) {
        if (v >= 8) {
          EXPECT_EQ(d->u32_Flags, TRG_kXMenCentred);
          EXPECT_EQ(d->f32_Period, 0.01f);
          EXPECT_EQ(d->u32_Exponent, 5u);
          EXPECT_EQ(d->u32_RibbonCount, 2u);
          EXPECT_EQ(d->u32_WidthMode, 1u);
          EXPECT_EQ(d->pst_Ribbons[1].u32_Bone, 11u);
          EXPECT_EQ(d->pst_Ribbons[1].f32_Length, 3.0f);
          // Version 8 stores ribbons without offset and direction, which then stay zero.
          EXPECT_EQ(d->pst_Ribbons[1].st_Offset.x, v >= 9 ? 1.0f : 0.0f);
          EXPECT_EQ(d->pst_Ribbons[1].st_Direction.z, v >= 9 ? 1.0f : 0.0f);
        } else {
          // Below version 8 nothing is stored for the ribbons, so the defaults apply: one ribbon,
          // exponent 3.
          EXPECT_EQ(d->u32_RibbonCount, 1u);
          EXPECT_EQ(d->u32_Exponent, 3u);
        }
      }
    }
  }
}

TEST_F(TrgLoadTest, RecordsCutShortAreRefusedNamingTheField) {
  struct Case {
    u32 mode;
    const char* fault;  // what a cut inside the mode's record reports
  };
  // Modes 3 and 4 compare their counts with the bytes left before reading the items, so a cut
  // there is reported as a count that is too large.
  const Case cases[] = {{1, "cut short at its rectangle record"},
                        {2, "cut short at its skid record"},
                        {3, "its point count 3 is larger than its record"},
                        {4, "its ribbon count 2 is larger than its record"}};
  std::vector<bfw::Entry> entries;
  std::vector<std::pair<u32, size_t>> cuts;  // key, bytes kept
  u32 key = 0x900;
  for (const Case& c : cases) {
    const std::vector<uint8_t> full = TrgRecord(12, c.mode);
    // Starts at 8 bytes, the size of the common header, and stops one byte short of the full
    // record, so each length in between must be refused.
    for (size_t keep = 8; keep < full.size(); ++keep) {
      entries.push_back(TrgEntry(key, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(keep))));
      cuts.push_back({key++, keep});
    }
  }
  Open(entries);
  for (const auto& [k, keep] : cuts) {
    EXPECT_EQ(LoadTrg(k), nullptr) << "cut at " << keep;
    // Clears the loader's read failure, so that one refusal does not carry over into the next
    // load.
    LOA_ClearReadFailed();
  }
  // Where the cuts land: the mode word, and inside each mode's record.
  EXPECT_EQ(Report(0x900), "cut short at its mode\n");
  for (const Case& c : cases) {
    bool named = false;
    // Cuts of one mode can fail at different fields, so it is enough that one of them gives
    // exactly this fault.
    for (const auto& [k, keep] : cuts)
      named = named || Report(k) == std::string(c.fault) + "\n";
    EXPECT_TRUE(named) << c.fault;
  }
}

TEST_F(TrgLoadTest, BadCountsAndSegmentsAreRefused) {
  Profile badSegment;
  badSegment.badSecond = 3;  // points 0 to 2
  Profile tooLarge;
  tooLarge.points = 2;
  tooLarge.segments = 1;
  // Two points on each of 40000 slices make 80000 vertices, more than a 16-bit index can address.
  tooLarge.slices = 40000;
  Profile pastRecord;
  pastRecord.countWord = 1000;
  rec::Writer bigMode;
  // The record ends right after the mode word, so the unknown mode has to be refused before
  // anything further is read.
  bigMode.U32(0xF).U16(12).U16(kTrgType).U32(5);
  Open({TrgEntry(0xA01, TrgRecord(12, 3, badSegment)), TrgEntry(0xA02, TrgRecord(12, 3, tooLarge)),
        TrgEntry(0xA03, TrgRecord(12, 3, pastRecord)), TrgEntry(0xA04, bigMode.take())});
  struct Case {
    u32 key;
    const char* fault;
  };
  for (const Case& c : {Case{0xA01, "its segment 1 names a point past the point count\n"},
                        Case{0xA02, "its profile of 80000 vertices is above 65535\n"},
                        Case{0xA03, "its point count 1000 is larger than its record\n"},
                        Case{0xA04, "its mode 5 is unknown\n"}}) {
    EXPECT_EQ(LoadTrg(c.key), nullptr) << c.fault;
    LOA_ClearReadFailed();
    EXPECT_EQ(Report(c.key), c.fault);
  }
}

// The content writer's records (the fuzz seeds and the demo's) load in every
// mode and version.
TEST_F(TrgLoadTest, WriterRecordsLoad) {
  std::vector<bfw::Entry> entries;
  u32 key = 0xB00;
  for (uint16_t v = 2; v <= 12; ++v)
    for (uint32_t mode = 1; mode <= 4; ++mode) {
      effects::Trail t;
      t.version = v;
      // The mode is given from 1 for version 2 as well, unlike in TrgRecord; the check below
      // expects the same number back.
      t.mode = mode;
      t.points.resize(4);
      // Two separate segments, both within the four points, so the profile is valid without being
      // a single line.
      t.segments = {{0, 1, 0, 1}, {2, 3, 0, 1}};
      t.ribbons.resize(3);
      rec::Writer w;
      effects::WriteTrail(w, t);
      entries.push_back(TrgEntry(key++, w.take()));
    }
  Open(entries);
  for (u32 k = 0xB00; k < key; ++k) {
    TRG* t = LoadTrg(k);
    ASSERT_NE(t, nullptr) << std::hex << k << " " << Report(k);
    // Keys run through the four modes within each version: 0xB05 is 5 past the start, and 5 % 4 +
    // 1 gives mode 2.
    EXPECT_EQ(t->u32_GetMode(), (k - 0xB00) % 4 + 1);
  }
}

}  // namespace
