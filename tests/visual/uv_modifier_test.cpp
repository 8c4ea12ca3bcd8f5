// UV modifiers: a scroll, a rotation and a tile animation composed over
// many frames against a double-precision reference, the once-per-frame and
// pause rules, the tile sheet stepping, creation by class name and the
// stored records (written field by field).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/loader/loa_readers.h"
#include "base/timer/tim_frame_timer.h"
#include "math/math_records.h"
#include "records/material_writer.h"
#include "records/record_writer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_uv_modifier.h"
#include "visual/k3d_uv_params.h"

namespace {

// A display whose frame counter the test moves.
class FrameDisplay : public K3D_S {
 public:
  // The base class keeps this counter, and the tests advance it by hand in place of a real frame
  // loop. Modifiers step only when it changes, so a missed call leaves every offset where it was.
  void NextFrame() { ++mu32_FrameCounter; }
};

class UVModifiers : public ::testing::Test {
 protected:
  void SetUp() override { MTH_Init(); }
  // The frame step is a global, so it goes back to 0 after each test; otherwise the 0.125 s set by
  // one test would carry over into the next.
  void TearDown() override { TIM_gf_DT = 0.0f; }
};

// A 2D affine transform in double: (u, v) -> (a u + b v + c, d u + e v + f).
struct Affine {
  // The defaults are the identity: a and e are 1, the rest 0.
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
  // This applied after m.
  Affine After(const Affine& m) const {
    // Substitutes m's result into this transform: the linear parts multiply, and m's offset (c, f)
    // passes through this linear part before this offset is added. Swapping the operands gives a
    // different result as soon as a rotation or scale is involved.
    return {a * m.a + b * m.d, a * m.b + b * m.e, a * m.c + b * m.f + c,
            d * m.a + e * m.d, d * m.b + e * m.e, d * m.c + e * m.f + f};
  }
};

// Two rows of four: the linear part sits in the first two columns and the offsets at [3] for U and
// [7] for V, which is why the tests read those two elements.
const f32 kIdentity24[8] = {1, 0, 0, 0, 0, 1, 0, 0};

// Runs the modifiers beside an independent double model of the same motion and compares both
// outputs on each frame. 40 frames are enough to pass the wraps: at 11.25 degrees a frame and two
// frames a tile, frame 32 completes both a full turn and the 16-tile sheet.
TEST_F(UVModifiers, ScrollRotationAndTilesOverFramesMatchADoubleReference) {
  FrameDisplay display;
  K3D_material_tt_UVParams block;
  K3D_UVParams_Init(&block);
  auto* scroll = new K3D_UVModifier_Translation;
  scroll->mf32_ValueU = 0.3f;
  scroll->mf32_ValueV = -0.2f;
  // Bit 0 animates U and bit 1 animates V, so 3 scrolls both. For an animated axis the value is a
  // speed per second.
  scroll->mu32_Flags = 3;
  // Call after the value and flags are set, since the starting offset depends on both: 0 for an
  // animated axis, the value itself for a still one.
  scroll->Reinit();
  auto* turn = new K3D_UVModifier_Rotation;
  turn->mf32_Value = 90.0f;  // degrees per second
  turn->mf32_CentreU = turn->mf32_CentreV = 0.5f;
  turn->mu32_Flags = 1;
  turn->Reinit();
  auto* tiles = new K3D_UVModifier_TileAnimation;
  tiles->SetFrameTime(0.25f);
  // The block's smart pointers take ownership of the raw pointers here. Slot order is the order of
  // application, so moving a modifier to another slot changes the expected matrix.
  block.mapo_Modifiers[0].reset(scroll);
  block.mapo_Modifiers[1].reset(turn);
  block.mapo_Modifiers[2].reset(tiles);
  block.mu8_ModifierCount = 3;

  // 0.125 is exact in binary and divides the 0.25 s frame time, so the float and double countdowns
  // reach 0 on the same frame. A step such as 0.1 could make the two sides change tile a frame
  // apart.
  const double dt = 0.125;
  double offU = 0, offV = 0, angle = 0, countdown = 0.25, tileU = 0, tileV = 1;
  TIM_gf_DT = static_cast<f32>(dt);
  for (int frame = 1; frame <= 40; ++frame) {
    SCOPED_TRACE(frame);
    display.NextFrame();
    offU += dt * 0.3;
    offV += dt * -0.2;
    angle = std::fmod(angle + 90.0 * dt, 360.0);
    countdown -= dt;
    if (countdown <= 0) {
      // With these steps the countdown is exactly 0 here, so it restarts at 0.25 and each tile
      // lasts two frames.
      countdown = 0.25 - countdown;
      tileU += 0.25;
      if (tileU >= 1) {
        tileU = 0;
        tileV -= 0.25;
        // Rows run 1, 0.75, 0.5, 0.25; the next subtraction gives 0, which restarts the sheet at
        // 1.
        if (tileV <= 0) tileV = 1;
      }
    }
    const double r = angle * M_PI / 180.0, cs = std::cos(r), sn = std::sin(r);
    const Affine t{1, 0, offU, 0, 1, offV};
    // Rotation about (0.5, 0.5): the offset is the centre minus the rotated centre, so the centre
    // maps to itself.
    const Affine rot{cs, -sn, 0.5 - cs * 0.5 + sn * 0.5, sn, cs, 0.5 - sn * 0.5 - cs * 0.5};
    const Affine tile{0.25, 0, tileU, 0, 0.25, tileV};
    // Scroll first, then rotation, then tile, matching slots 0, 1 and 2.
    const Affine m = tile.After(rot.After(t));
    // Applied twice in one frame: the second pass does not advance.
    K3D_UVParams_ComputeMatrix(&block);
    K3D_UVParams_ComputeMatrix(&block);
    const MTH_tt_Matrix44& out = display.mst_UVMdfMatrix;
    // The 4x4 is laid out for row vectors: the U and V results are the first two columns and the
    // offsets fill the last row.
    const double expected[16] = {m.a, m.d, 0, 0, m.b, m.e, 0, 0, 0, 0, 1, 0, m.c, m.f, 0, 1};
    const f32* got = &out.m00;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], expected[i], 2e-5) << "element " << i;
    // The block keeps the same transform as two rows of four, transposed against the display's
    // matrix, with the offsets at [3] and [7].
    const double cached[8] = {m.a, m.b, 0, m.c, m.d, m.e, 0, m.f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(block.maf32_Matrix[i], cached[i], 2e-5) << "cached " << i;
  }
  K3D_UVParams_Destroy(&block, 0);
}

// Calls Apply directly with chosen stamps, so the advance rule is tested apart from the frame
// counter. The display is still needed, because the pause is set through it.
TEST_F(UVModifiers, AdvanceOncePerStampAndNeverWhilePaused) {
  FrameDisplay display;
  K3D_UVModifier_Translation scroll;
  scroll.mf32_ValueU = 1.0f;
  scroll.mu32_Flags = 1;
  scroll.Reinit();
  f32 m[8];
  std::memcpy(m, kIdentity24, sizeof m);
  scroll.Apply(0.5f, 7, m);
  // Apply composes onto the matrix it is given. Without this reset the second call would add 0.5
  // to the earlier 0.5, and m[3] would read 1.
  std::memcpy(m, kIdentity24, sizeof m);
  scroll.Apply(0.5f, 7, m);
  EXPECT_FLOAT_EQ(scroll.mf32_OffsetU, 0.5f) << "one advance per stamp";
  EXPECT_FLOAT_EQ(m[3], 0.5f) << "the transform is composed on every apply";
  display.SetK3DPause(1);
  std::memcpy(m, kIdentity24, sizeof m);
  scroll.Apply(0.5f, 8, m);
  EXPECT_FLOAT_EQ(scroll.mf32_OffsetU, 0.5f) << "paused";
  EXPECT_FLOAT_EQ(m[3], 0.5f) << "composed while paused";
  display.SetK3DPause(0);
  // Stamp 8 again: the paused call must not have recorded it, or this call would count as a repeat
  // and the offset would stay at 0.5.
  scroll.Apply(0.5f, 8, m);
  EXPECT_FLOAT_EQ(scroll.mf32_OffsetU, 1.0f) << "the stamp seen while paused still advances";
}

TEST_F(UVModifiers, TileSheetsStepSelectAndDuplicate) {
  // Forward: one step per apply when the time step equals the frame time.
  K3D_UVModifier_TileAnimation tiles;
  EXPECT_FLOAT_EQ(tiles.maf32_Tile[3], 0.0f);
  EXPECT_FLOAT_EQ(tiles.maf32_Tile[7], 1.0f) << "tile (0, 0) shows offset V 1";
  struct Step {
    // Step counts are running totals, as `done` carries over between cases. With four columns,
    // step 4 returns U to 0 and lowers V by 0.25; step 15 is the last tile (0.75, 0.25) and step
    // 16 is the first again.
    int steps;
    f32 u, v;
  } forward[] = {{1, 0.25f, 1.0f}, {3, 0.75f, 1.0f}, {4, 0.0f, 0.75f}, {15, 0.75f, 0.25f}, {16, 0.0f, 1.0f}};
  u32 stamp = 0;
  int done = 0;
  f32 m[8];
  for (const Step& s : forward) {
    for (; done < s.steps; ++done) tiles.Apply(0.5f, ++stamp, m);
    EXPECT_FLOAT_EQ(tiles.maf32_Tile[3], s.u) << s.steps << " steps";
    EXPECT_FLOAT_EQ(tiles.maf32_Tile[7], s.v) << s.steps << " steps";
  }
  // A half step does nothing; the rest of the frame time then steps.
  tiles.Apply(0.25f, ++stamp, m);
  EXPECT_FLOAT_EQ(tiles.maf32_Tile[3], 0.0f);
  tiles.Apply(0.25f, ++stamp, m);
  EXPECT_FLOAT_EQ(tiles.maf32_Tile[3], 0.25f);

  // Backward from the first tile wraps U to 1 and V to 0.
  K3D_UVModifier_TileAnimation back;
  // The sign of the frame time sets the direction and its magnitude the duration, so -0.5 still
  // steps after 0.5 s.
  back.SetFrameTime(-0.5f);
  back.Apply(0.5f, 1, m);
  EXPECT_FLOAT_EQ(back.maf32_Tile[3], 1.0f);
  EXPECT_FLOAT_EQ(back.maf32_Tile[7], 0.0f);
  back.Apply(0.5f, 2, m);
  EXPECT_FLOAT_EQ(back.maf32_Tile[3], 0.75f);

  // Selecting a tile: past the last gives the last.
  struct Select {
    // Tiles count along the rows, and the call returns the row: 6 is row 1, column 2, so U is 2 x
    // 0.25 = 0.5 and V is 1 - 0.25 = 0.75. 100 is held to 15.
    u32 n, row;
    f32 u, v;
  } selects[] = {{0, 0, 0.0f, 1.0f}, {6, 1, 0.5f, 0.75f}, {15, 3, 0.75f, 0.25f}, {100, 3, 0.75f, 0.25f}};
  for (const Select& s : selects) {
    EXPECT_EQ(tiles.u32_SetTile(s.n), s.row) << s.n;
    EXPECT_FLOAT_EQ(tiles.maf32_Tile[3], s.u) << s.n;
    EXPECT_FLOAT_EQ(tiles.maf32_Tile[7], s.v) << s.n;
    EXPECT_FLOAT_EQ(tiles.mf32_Countdown, 0.5f) << s.n;
  }

  // Fixed steps: the 30th advance after the reset steps, then every 30th.
  K3D_UVModifier_TileAnimationFixedDT fixed;
  const struct {
    int advances;
    f32 u;
  } fixedSteps[] = {{29, 0.0f}, {30, 0.25f}, {59, 0.25f}, {60, 0.5f}};
  // The count restarts because `fixed` is a new modifier with its own countdown.
  done = 0;
  for (const auto& s : fixedSteps) {
    // The 10 s step is far longer than any tile time and must have no effect, as only calls count.
    // Each call needs a new stamp; stamp 0 already counts as the first advance.
    for (; done < s.advances; ++done) fixed.Apply(10.0f, static_cast<u32>(done), m);
    EXPECT_FLOAT_EQ(fixed.maf32_Tile[3], s.u) << s.advances << " advances";
  }

  // A duplicate carries the running state.
  std::unique_ptr<K3D_UVModifier> copy(fixed.po_Duplicate());
  // The cast shows that the copy made through the base pointer keeps its concrete type.
  auto* f = dynamic_cast<K3D_UVModifier_TileAnimationFixedDT*>(copy.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mu32_FrameCountdown, fixed.mu32_FrameCountdown);
  EXPECT_EQ(f->mu32_LastStamp, fixed.mu32_LastStamp);
  EXPECT_FLOAT_EQ(f->maf32_Tile[3], 0.5f);
}

TEST_F(UVModifiers, RotationWrapsAndSinesSwing) {
  K3D_UVModifier_Rotation turn;
  turn.mf32_Value = 90.0f;
  turn.mu32_Flags = 1;
  turn.Reinit();
  f32 m[8];
  // Each call turns 22.5 degrees, which floats hold exactly, so 16 calls sum to exactly 360 and
  // the wrapped angle can be compared with 0.
  for (u32 frame = 0; frame < 16; ++frame) turn.Apply(0.25f, frame, m);
  EXPECT_FLOAT_EQ(turn.mf32_Angle, 0.0f) << "360 degrees after 4 s wraps to 0";
  EXPECT_FLOAT_EQ(turn.mf32_Cos, 1.0f);

  // Sines: a quarter period at frequency 1 puts each at its amplitude.
  const f32 quarter = 6.2831855f / 4.0f;
  K3D_UVModifier_SinusTranslation sine;
  sine.mf32_AmplitudeU = 0.5f;
  sine.mf32_AmplitudeV = -2.0f;
  std::memcpy(m, kIdentity24, sizeof m);
  sine.Apply(quarter, 1, m);
  EXPECT_NEAR(m[3], 0.5f, 1e-6);
  EXPECT_NEAR(m[7], -2.0f, 1e-6);
  K3D_UVModifier_SinusScale scale;
  scale.mf32_CentreU = 0.5f;
  std::memcpy(m, kIdentity24, sizeof m);
  scale.Apply(quarter, 1, m);
  EXPECT_NEAR(m[0], 2.0f, 1e-6);
  // The offset is -0.5 x 2 = -1: the centre goes to the origin before scaling and is not moved
  // back, which would have given -0.5.
  EXPECT_NEAR(m[3], -1.0f, 1e-6) << "about centre U 0.5";
  K3D_UVModifier_SinusRotation swing;
  swing.mf32_Amplitude = 90.0f;
  std::memcpy(m, kIdentity24, sizeof m);
  swing.Apply(quarter, 1, m);
  // 90 degrees about (0.5, 0.5) without moving the centre back.
  const f32 expected[8] = {0, -1, 0, 0.5f, 1, 0, 0, -0.5f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << i;
}

// Lookup is by exact, case-sensitive name. The sine translation answers to "K3D_UVModifier_Sinus",
// so its C++ class name finds nothing, and neither does a name with a trailing space.
TEST_F(UVModifiers, CreationByExactClassName) {
  struct Case {
    const char* name;
    u32 type;  // 0: nothing created
  } cases[] = {
      {"K3D_UVModifier_Translation", K3D_UVModifier::kTranslation},
      {"K3D_UVModifier_Rotation", K3D_UVModifier::kRotation},
      {"K3D_UVModifier_Scale", K3D_UVModifier::kScale},
      {"K3D_UVModifier_Sinus", K3D_UVModifier::kSinusTranslation},
      {"K3D_UVModifier_SinusRotation", K3D_UVModifier::kSinusRotation},
      {"K3D_UVModifier_SinusScale", K3D_UVModifier::kSinusScale},
      {"K3D_UVModifier_TileAnimation", K3D_UVModifier::kTileAnimation},
      {"K3D_UVModifier_TileAnimationFixedDT", K3D_UVModifier::kTileAnimationFixedDT},
      {"K3D_UVModifier_SinusTranslation", 0},
      {"k3d_uvmodifier_scale", 0},
      {"K3D_UVModifier_Scale ", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<K3D_UVModifier> m(K3D_UVModifier_po_CreateByName(c.name));
    if (c.type == 0) {
      EXPECT_EQ(m, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->mu32_Type, c.type) << c.name;
    EXPECT_STREQ(m->pstr_GetClassName(), c.name);
    EXPECT_EQ(m->mu32_Enabled, 1u);
    // This stamp marks a modifier that has not advanced yet, so a first frame numbered 0 is not
    // taken for a repeat.
    EXPECT_EQ(m->mu32_LastStamp, 0xFFFFFFFFu);
  }
}

TEST_F(UVModifiers, StoredRecordsReadFieldByField) {
  struct Case {
    rec::UVModifierRecord record;
    std::vector<u8> bytes;  // written by hand below
    // Expected u32_GetUVParamsFlags: 2 when the modifier changes over time, 0 when its transform
    // stays fixed.
    u32 animated;
  };
  // Every record opens with these three words. The class name is not among them, so the object
  // must be created by name before its bytes are loaded.
  const auto head = [](rec::Writer& w, u32 type, u32 enabled, u32 sub) { w.U32(type).U32(enabled).U32(sub); };
  std::vector<Case> cases;
  {
    rec::Writer w;
    head(w, 1, 1, 1);
    w.F32(0.25f).F32(-0.5f).U32(2);
    cases.push_back({{"K3D_UVModifier_Translation", 1, 1, 1, {0.25f, -0.5f}, 2}, w.take(), 2});
  }
  {
    rec::Writer w;  // sub-version 1: no centre
    head(w, 3, 0, 1);
    w.F32(45.0f).U32(0);
    cases.push_back({{"K3D_UVModifier_Rotation", 3, 0, 1, {45.0f}, 0}, w.take(), 0});
  }
  {
    rec::Writer w;
    head(w, 3, 1, 2);
    // Sub-version 2 puts the centre before the flags, moving them from byte 16 to byte 24. Reading
    // it as sub-version 1 would take the centre U for the flags.
    w.F32(30.0f).F32(0.5f).F32(0.25f).U32(1);
    cases.push_back({{"K3D_UVModifier_Rotation", 3, 1, 2, {30.0f, 0.5f, 0.25f}, 1}, w.take(), 2});
  }
  {
    rec::Writer w;  // sub-version 1: no centre
    head(w, 2, 1, 1);
    w.F32(2.0f).F32(3.0f);
    cases.push_back({{"K3D_UVModifier_Scale", 2, 1, 1, {2.0f, 3.0f}}, w.take(), 0});
  }
  {
    rec::Writer w;
    head(w, 2, 1, 2);
    w.F32(2.0f).F32(3.0f).F32(0.5f).F32(0.5f);
    cases.push_back({{"K3D_UVModifier_Scale", 2, 1, 2, {2.0f, 3.0f, 0.5f, 0.5f}}, w.take(), 0});
  }
  {
    rec::Writer w;
    head(w, 4, 1, 1);
    // Columns and rows are 16-bit and share one word; the signed frame time follows.
    w.U16(8).U16(2).F32(-0.1f);
    rec::UVModifierRecord r{"K3D_UVModifier_TileAnimation", 4, 1, 1, {-0.1f}};
    r.columns = 8;
    r.rows = 2;
    cases.push_back({r, w.take(), 2});
  }
  {
    rec::Writer w;
    head(w, 8, 1, 1);
    w.U16(2).U16(2).U32(5);
    rec::UVModifierRecord r{"K3D_UVModifier_TileAnimationFixedDT", 8, 1, 1, {}};
    r.columns = r.rows = 2;
    r.framesPerTile = 5;
    cases.push_back({r, w.take(), 2});
  }
  {
    rec::Writer w;
    head(w, 5, 1, 1);
    w.F32(0.1f).F32(2.0f).F32(0.2f).F32(3.0f);
    cases.push_back({{"K3D_UVModifier_Sinus", 5, 1, 1, {0.1f, 2.0f, 0.2f, 3.0f}}, w.take(), 2});
  }
  {
    rec::Writer w;
    head(w, 6, 1, 1);
    w.F32(10.0f).F32(0.5f).F32(0.4f).F32(0.6f);
    cases.push_back({{"K3D_UVModifier_SinusRotation", 6, 1, 1, {10.0f, 0.5f, 0.4f, 0.6f}}, w.take(), 2});
  }
  {
    rec::Writer w;
    head(w, 7, 1, 1);
    // Both amplitudes come first, then both frequencies, then the centre, unlike the sine
    // translation record, which pairs each amplitude with its frequency.
    w.F32(0.1f).F32(0.2f).F32(1.0f).F32(2.0f).F32(0.5f).F32(0.5f);
    cases.push_back({{"K3D_UVModifier_SinusScale", 7, 1, 1, {0.1f, 0.2f, 1.0f, 2.0f, 0.5f, 0.5f}}, w.take(), 2});
  }
  for (Case& c : cases) {
    const std::string& name = c.record.className;
    SCOPED_TRACE(name + " sub-version " + std::to_string(c.record.subVersion));
    rec::Writer tool;
    rec::WriteUVModifier(tool, c.record);
    // Comparing with bytes written by hand keeps the writer and the loader from agreeing on the
    // same wrong layout.
    EXPECT_EQ(tool.bytes(), c.bytes) << "the writer against the hand-written record";
    std::unique_ptr<K3D_UVModifier> m(K3D_UVModifier_po_CreateByName(name.c_str()));
    ASSERT_NE(m, nullptr);
    u32 used = 0;
    {
      LOA_ReadBufferScope scope(c.bytes.data(), static_cast<u32>(c.bytes.size()));
      // The failure flag outlives a single load, so it is cleared first; an earlier failure would
      // otherwise be blamed on this record.
      LOA_ClearReadFailed();
      used = m->u32_Load(c.bytes.data());
      EXPECT_EQ(LOA_b_ReadFailed(), 0u);
    }
    // The loader must report the exact record size, which catches a field skipped or read for the
    // wrong sub-version.
    EXPECT_EQ(used, c.bytes.size());
    EXPECT_EQ(m->mu32_Enabled, c.record.enabled);
    EXPECT_EQ(m->u32_GetUVParamsFlags(), c.animated);
    const std::vector<float>& v = c.record.values;
    if (auto* t = dynamic_cast<K3D_UVModifier_Translation*>(m.get())) {
      EXPECT_EQ(t->mf32_ValueU, v[0]);
      EXPECT_EQ(t->mf32_ValueV, v[1]);
      EXPECT_EQ(t->mu32_Flags, c.record.flags);
      EXPECT_EQ(t->mf32_OffsetU, v[0]) << "U not animated: the offset is the value";
      EXPECT_EQ(t->mf32_OffsetV, 0.0f) << "V animated: the offset starts at 0";
    } else if (auto* r = dynamic_cast<K3D_UVModifier_Rotation*>(m.get())) {
      EXPECT_EQ(r->mf32_Value, v[0]);
      // A still rotation uses its value as the angle, 45 degrees here; an animated one uses it as
      // a speed and starts from 0.
      EXPECT_EQ(r->mf32_Angle, c.record.flags == 0 ? v[0] : 0.0f) << "animated: from 0";
      EXPECT_EQ(r->mf32_CentreU, v.size() > 1 ? v[1] : 0.0f);
      EXPECT_EQ(r->mf32_CentreV, v.size() > 1 ? v[2] : 0.0f);
      EXPECT_EQ(r->mu32_Flags, c.record.flags);
    } else if (auto* s = dynamic_cast<K3D_UVModifier_Scale*>(m.get())) {
      EXPECT_EQ(s->mf32_ScaleU, v[0]);
      EXPECT_EQ(s->mf32_ScaleV, v[1]);
      EXPECT_EQ(s->mf32_CentreU, v.size() > 2 ? v[2] : 0.0f);
    } else if (auto* x = dynamic_cast<K3D_UVModifier_TileAnimationFixedDT*>(m.get())) {
      // Keep this branch ahead of the TileAnimation one: a cast to a base class also succeeds, and
      // the checks there expect 8 columns where this record has 2.
      EXPECT_EQ(x->mu16_Columns, 2u);
      EXPECT_EQ(x->mu32_FramesPerTile, 5u);
      EXPECT_EQ(x->mu32_FrameCountdown, 5u);
      EXPECT_EQ(x->mf32_StepU, 0.5f);
    } else if (auto* ta = dynamic_cast<K3D_UVModifier_TileAnimation*>(m.get())) {
      EXPECT_EQ(ta->mu16_Columns, 8u);
      EXPECT_EQ(ta->mu16_Rows, 2u);
      EXPECT_EQ(ta->mf32_FrameTime, -0.1f);
      // The countdown takes the magnitude of the frame time, so backward play at -0.1 still waits
      // 0.1 s.
      EXPECT_EQ(ta->mf32_Countdown, 0.1f);
      EXPECT_EQ(ta->mf32_StepU, 0.125f);
    } else if (auto* st = dynamic_cast<K3D_UVModifier_SinusTranslation*>(m.get())) {
      EXPECT_EQ(st->mf32_AmplitudeU, v[0]);
      EXPECT_EQ(st->mf32_FrequencyU, v[1]);
      EXPECT_EQ(st->mf32_AmplitudeV, v[2]);
      EXPECT_EQ(st->mf32_FrequencyV, v[3]);
    } else if (auto* sr = dynamic_cast<K3D_UVModifier_SinusRotation*>(m.get())) {
      EXPECT_EQ(sr->mf32_Amplitude, v[0]);
      EXPECT_EQ(sr->mf32_CentreV, v[3]);
    } else if (auto* ss = dynamic_cast<K3D_UVModifier_SinusScale*>(m.get())) {
      EXPECT_EQ(ss->mf32_AmplitudeV, v[1]);
      EXPECT_EQ(ss->mf32_FrequencyU, v[2]);
      EXPECT_EQ(ss->mf32_CentreU, v[4]);
      EXPECT_EQ(ss->mf32_CentreV, v[5]);
    }
  }
}

}  // namespace
