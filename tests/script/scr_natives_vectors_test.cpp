// Vector, matrix, curve and average natives, colours and TGA pixels, called
// through their registered rows.

#include <cmath>
#include <cstring>
#include <vector>

#include "base/memory/memory_arena.h"
#include "base/timer/tim_frame_timer.h"
#include "images/tga_writer.h"
#include "native_call.h"
#include "script/scr_natives.h"
#include "script_test_support.h"
#include "visual/materials/k3d_texture.h"

using scripttest::At;
using scripttest::NativeCall;

namespace {

u32 Key(u32 id) { return SCR_u32_Key(id, 0); }
using V3 = MTH_tt_Vector3;

// Registers the natives anew for each test. The tests look up rows by key, which works once
// SCR_EndRegistration has accepted the table.
class ScriptNativesVec : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    SCR_BeginRegistration();
    SCR::RegisterFunctions();
    ASSERT_EQ(SCR_EndRegistration(), 1u);
  }
};

// Compares each component with an absolute tolerance of 1e-5. The checks are not fatal, so one
// failure still shows the other components and the cases after it.
void ExpectVec(const V3& got, const V3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The empty braces zero the whole matrix before the diagonal is set. Row 3, m30 to m32, is where
// the tests below put a position.
MTH_tt_Matrix44 Identity() {
  MTH_tt_Matrix44 m{};
  m.m00 = m.m11 = m.m22 = m.m33 = 1.0f;
  return m;
}

TEST_F(ScriptNativesVec, VectorResults) {
  // The order of the operands matters: y cross x would give -1 on z.
  ExpectVec(NativeCall<V3>(Key(0x1fd7), V3{1, 0, 0}, V3{0, 1, 0}), {0, 0, 1}, "cross product");
  ExpectVec(NativeCall<V3>(Key(0x1fd9), V3{0, 0, 0}), {0, 0, 0}, "a zero vector normalises to zero");
  ExpectVec(NativeCall<V3>(Key(0x1fd9), V3{0, 3, 4}), {0, 0.6f, 0.8f}, "normalise");
  ExpectVec(NativeCall<V3>(Key(0x1fdf), V3{1, 1, 1}, V3{3, 5, 7}, 1.5f), {3, 5, 7}, "blend above 1 gives b");
  ExpectVec(NativeCall<V3>(Key(0x1fdf), V3{1, 1, 1}, V3{3, 5, 7}, -1.0f), {1, 1, 1}, "blend below 0 gives a");
  ExpectVec(NativeCall<V3>(Key(0x1fdf), V3{1, 1, 1}, V3{3, 5, 7}, 0.5f), {2, 3, 4}, "blend");
  // The normal has length 2, so the native must divide by its squared length. The dot product is
  // 6, 6 / 4 * 2 = 3 is taken from z, and 0 remains. Without the division z would end at -9.
  ExpectVec(NativeCall<V3>(Key(0x1fea), V3{1, 2, 3}, V3{0, 0, 2}), {1, 2, 0}, "projection on a plane");
  ExpectVec(NativeCall<V3>(Key(0x1fea), V3{1, 2, 3}, V3{0, 0, 0}), {1, 2, 3}, "a zero normal leaves v");
  ExpectVec(NativeCall<V3>(Key(0x1feb), V3{1, 2, 3}, V3{0, 0, 0}), {0, 0, 0}, "a zero direction gives zero");
  // Again the direction is not of unit length: the dot product is 2, and 2 / 4 * 2 = 1 on x.
  ExpectVec(NativeCall<V3>(Key(0x1feb), V3{1, 2, 3}, V3{2, 0, 0}), {1, 0, 0}, "projection on a segment");
  const V3 rotated = NativeCall<V3>(Key(0x1fe6), V3{1, 2, 3}, -6.2831854820251465f, V3{0, 0, 1});
  ExpectVec(rotated, {1, 2, 3}, "a turn by -2 pi wraps to 2 pi");
  // The sums are 4 + 10 + 18 = 32 for the dot product and 9 + 16 + 144 = 169 for the length 13.
  // The last two natives see the difference (3, 4, 0) and give the distance 5 and its square 25.
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1fd6), V3{1, 2, 3}, V3{4, 5, 6}), 32.0f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1fd8), V3{3, 4, 12}), 13.0f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1fe9), V3{1, 1, 1}, V3{4, 5, 1}), 5.0f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1ff7), V3{1, 1, 1}, V3{4, 5, 1}), 25.0f);
}

TEST_F(ScriptNativesVec, VectorTests) {
  struct Case {
    u32 id;
    V3 v;
    // Used by the 0x1fed rows alone. The other rows carry a 0 that is never passed.
    f32 tol;
    i32 want;
  };
  const f32 inf = std::numeric_limits<f32>::infinity();
  // 0x1fdc is an exact test that accepts -0.0. It must reject 1e-30, whose square underflows to 0
  // in a float, so a test on the squared length would get it wrong. 0x1fec accepts components up
  // to 0.0001 either way. 0x1fed takes its tolerance as an argument, includes the limit itself,
  // and rejects everything tried with a negative one. 0x1fee rejects an infinite component.
  const Case cases[] = {
      {0x1fdc, {-0.0f, 0, 0}, 0, 1},   {0x1fdc, {0, 1e-30f, 0}, 0, 0}, {0x1fec, {0.0001f, -0.0001f, 0}, 0, 1},
      {0x1fec, {0, 0, 0.0002f}, 0, 0}, {0x1fed, {0.1f, 0, 0}, -1, 0},  {0x1fed, {0.1f, -0.2f, 0}, 0.2f, 1},
      {0x1fee, {0, inf, 0}, 0, 0},     {0x1fee, {1, 2, 3}, 0, 1},
  };
  for (const Case& c : cases) {
    // A native removes just the operands it declares, so the tolerance goes to 0x1fed alone.
    // Passed to the others, it would stay behind on the stacks.
    const i32 got = c.id == 0x1fed ? NativeCall<i32>(Key(c.id), c.v, c.tol) : NativeCall<i32>(Key(c.id), c.v);
    EXPECT_EQ(got, c.want) << std::hex << c.id << std::dec << " (" << c.v.x << ", " << c.v.y << ", " << c.v.z << ")";
  }
  // Called directly and not through a row, to check that a null pointer is answered with 0 and not
  // read.
  EXPECT_EQ(MTH_VecIsValid_C(nullptr), 0);
}

TEST_F(ScriptNativesVec, SetFormsChangeTheVariable) {
  // These natives write through the reference, so each call on v works on what the last one left:
  // (3, 4, 12) becomes (3, 4, 0) and then (6, 8, 0). The first returns 9 + 16 = 25, the squared
  // length without z.
  V3 v{3, 4, 12};
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1fef), At(&v, 12)), 25.0f);
  ExpectVec(v, {3, 4, 0}, "horizontal set");
  // A zero vector has no direction to stretch, so it must come back unchanged and not as the
  // result of a division by 0.
  V3 z{0, 0, 0};
  NativeCall(Key(0x1fdd), At(&z, 12), 5.0f);
  ExpectVec(z, {0, 0, 0}, "a zero vector keeps no length");
  NativeCall(Key(0x1fdd), At(&v, 12), 10.0f);
  ExpectVec(v, {6, 8, 0}, "set norm");
  // The tie 2.5 goes to 2 and not up to 3, and -2.6 goes to the nearest step, -3.
  V3 r{2.5f, -2.6f, 0.74f};
  NativeCall(Key(0x1fe7), At(&r, 12), 1.0f);
  ExpectVec(r, {2, -3, 1}, "round");
  // The divisor is the length of x and y, which is 5. The z component is dropped and does not
  // count towards it.
  V3 h{3, 4, 5};
  NativeCall(Key(0x1fdb), At(&h, 12));
  ExpectVec(h, {0.6f, 0.8f, 0}, "horizontal normalise");
  NativeCall(Key(0x1fde), At(&h, 12));
  ExpectVec(h, {0, 0, 0}, "set null");

  // The frame time is a global that outlives this test, so it is put back after the two blends.
  const f32 dt = TIM_gf_DT;
  TIM_gf_DT = 0.5f;
  V3 a{0, 0, 0};
  V3 target{2, 4, 6};
  // The blend weight is factor times frame time: 1 * 0.5 goes half way. In the next call 10 * 0.5
  // = 5 is cut to 1, which lands on the target and not beyond it.
  NativeCall(Key(0x1ff0), At(&a, 12), At(&target, 12), 1.0f);
  ExpectVec(a, {1, 2, 3}, "blend by the frame time");
  NativeCall(Key(0x1ff0), At(&a, 12), At(&target, 12), 10.0f);
  ExpectVec(a, target, "a factor above 1 snaps to the target");
  TIM_gf_DT = dt;

  // The axis has length 2 on purpose, so that its normalisation in place can be seen.
  V3 axis{0, 0, 2};
  const V3 inside = NativeCall<V3>(Key(0x1fe8), V3{0, 0, 1}, At(&axis, 12), 0.5f);
  ExpectVec(inside, {0, 0, 1}, "inside the cone");
  ExpectVec(axis, {0, 0, 1}, "the axis is normalised in place");
}

TEST_F(ScriptNativesVec, Matrices) {
  MTH_tt_Matrix44 translate = Identity();
  translate.m30 = 1.0f;
  MTH_tt_Matrix44 turn = Identity();  // 90 degrees about Z: x -> y
  turn.m00 = 0.0f;
  turn.m01 = 1.0f;
  turn.m10 = -1.0f;
  turn.m11 = 0.0f;
  // Points are row vectors, so the left matrix acts first: the offset (1, 0, 0) is turned to (0,
  // 1, 0). With the operands swapped, the offset would stay on x.
  const MTH_tt_Matrix44 product = NativeCall<MTH_tt_Matrix44>(Key(0x209f), translate, turn);
  ExpectVec({product.m30, product.m31, product.m32}, {0, 1, 0}, "translate, then rotate");
  EXPECT_EQ(product.m33, 1.0f);

  MTH_tt_Matrix44 m = turn;
  m.m30 = 1.0f;
  m.m31 = 2.0f;
  // Column 3 of a plain transform is 0 here. The odd value marks it, so the rotation native can be
  // seen to copy it.
  m.m23 = 0.5f;
  // The rotation is inverted by transposing, which holds for an orthonormal matrix. The position
  // (1, 2, 0) through the transposed rotation is (2, -1, 0), negated (-2, 1, 0).
  const MTH_tt_Matrix44 inverse = NativeCall<MTH_tt_Matrix44>(Key(0x209e), m);
  EXPECT_FLOAT_EQ(inverse.m01, -1.0f);
  EXPECT_FLOAT_EQ(inverse.m10, 1.0f);
  ExpectVec({inverse.m30, inverse.m31, inverse.m32}, {-2, 1, 0}, "-p times the transposed rotation");
  const MTH_tt_Matrix44 rotation = NativeCall<MTH_tt_Matrix44>(Key(0x20a3), m);
  EXPECT_EQ(rotation.m23, 0.5f) << "column 3 is copied";
  ExpectVec({rotation.m30, rotation.m31, rotation.m32}, {0, 0, 0}, "no position");

  ExpectVec(NativeCall<V3>(Key(0x20a1), m), {1, 2, 0}, "position");
  // The sight direction is row 1 of the matrix, here (-1, 0, 0). The setter 0x20ad below writes
  // the same row, which is why its z shows up in m12.
  ExpectVec(NativeCall<V3>(Key(0x20aa), m), {-1, 0, 0}, "sight");
  ExpectVec(NativeCall<V3>(Key(0x20b0), m, V3{1, 0, 0}), {0, 1, 0}, "transform a vector");
  // A vertex gets the position added after the turn, (0, 1, 0) + (1, 2, 0) = (1, 3, 0), whereas
  // the vector above is just turned.
  ExpectVec(NativeCall<V3>(Key(0x20b1), m, V3{1, 0, 0}), {1, 3, 0}, "transform a vertex");
  MTH_tt_Matrix44 target = Identity();
  NativeCall(Key(0x20a2), At(&target, 64), V3{7, 8, 9});
  NativeCall(Key(0x20ad), At(&target, 64), V3{0, 0, 1});
  EXPECT_EQ(target.m30, 7.0f);
  EXPECT_EQ(target.m12, 1.0f);
  // Changes the rotation part of the target, which still holds the position 7 written above. That
  // leftover value shows that row 3 is not overwritten.
  NativeCall(Key(0x20a4), At(&target, 64), At(&turn, 64));
  EXPECT_EQ(target.m01, 1.0f);
  EXPECT_EQ(target.m30, 7.0f) << "the position is kept";
  NativeCall(Key(0x20a0), At(&target, 64));
  EXPECT_EQ(target.m30, 0.0f);

  MTH_tt_Matrix44 a = Identity();
  MTH_tt_Matrix44 b = Identity();
  b.m30 = 4.0f;
  // A factor of 2 counts as 1. Without the limit the position would run past b to 8.
  const MTH_tt_Matrix44 blended = NativeCall<MTH_tt_Matrix44>(Key(0x20af), a, b, 2.0f);
  EXPECT_FLOAT_EQ(blended.m30, 4.0f) << "the position blend is clamped";
}

TEST_F(ScriptNativesVec, Curves) {
  // Two keys of five floats each. The first two floats are fractions of the curve's ranges.
  f32 keys[10] = {0.5f, 0.25f, 0, 0, 0, 1, 1, 0, 0, 0};
  // The natives take the curve as a 32-bit address. It is given back to the same arena at the end,
  // while the keys stay in a local array that must live as long as the curve is used.
  MTH_tt_Curve* curve = static_cast<MTH_tt_Curve*>(MEM_gpo_Main->p_Alloc(sizeof(MTH_tt_Curve)));
  *curve = MTH_tt_Curve{10, 20, 0, 2, 10, keys, 0, nullptr};
  const u32 slot = sys::ToU32(curve);
  // Fractions are scaled into the ranges 10 to 20 and 0 to 2: 10 + 0.5 * 10 = 15 and 0 + 0.25 * 2
  // = 0.5.
  ExpectVec(NativeCall<V3>(Key(0x202d), slot, i32{0}), {15, 0.5f, 0}, "key 0");
  // Ten floats make two keys, so 2 is the first index outside and must be refused.
  ExpectVec(NativeCall<V3>(Key(0x202d), slot, i32{2}), {0, 0, 0}, "beyond the keys");
  ExpectVec(NativeCall<V3>(Key(0x202d), slot, i32{-1}), {0, 0, 0}, "negative index");
  ExpectVec(NativeCall<V3>(Key(0x202d), u32{0}, i32{0}), {0, 0, 0}, "null curve");
  EXPECT_EQ(NativeCall<f32>(Key(0x2027), slot), 10.0f);
  EXPECT_EQ(NativeCall<f32>(Key(0x2029), slot), 20.0f);
  EXPECT_EQ(NativeCall<f32>(Key(0x202a), slot), 2.0f);
  // With a null curve the readers return 0. The last call, on the real curve, has no result and
  // just has to return.
  EXPECT_EQ(NativeCall<f32>(Key(0x2028), u32{0}), 0.0f);
  EXPECT_EQ(NativeCall<f32>(Key(0x2024), u32{0}, 1.0f), 0.0f);
  EXPECT_EQ(NativeCall<u32>(Key(0x202f), u32{0}, 1.0f), 0u);
  NativeCall(Key(0x2032), slot, 1.0f, i32{1}, i32{2});
  MEM_gpo_Main->Free(curve);
}

TEST_F(ScriptNativesVec, Averages) {
  // The record keeps the average in x, the latest sample in y and the time step in z.
  V3 r{};
  NativeCall(Key(0x1ff5), At(&r, 12), 2.0f);
  EXPECT_FLOAT_EQ(NativeCall<f32>(Key(0x1ff6), At(&r, 12), 0.5f, 2.0f, 1.0f), 2.0f);
  ExpectVec(r, {2, 2, 0.5f}, "record after one steady sample");
  // A window below the step counts as one step: the average follows the
  // mean of the two samples.
  EXPECT_FLOAT_EQ(MTH_AvgUpdate_C(&r, 0.5f, 4.0f, 0.1f), 3.0f);
  ExpectVec(r, {3, 4, 0.5f}, "record after a window below one step");
  // The step is 0 too, so raising the window to one step still leaves 0 as the divisor.
  EXPECT_FALSE(std::isfinite(MTH_AvgUpdate_C(&r, 0.0f, 1.0f, 0.0f))) << "a window of 0 divides by 0";
}

TEST_F(ScriptNativesVec, Triangles) {
  // The point lies inside the triangle, as 0.2 + 0.2 is below 1. The two calls differ in the
  // normal alone, and a zero normal must give 0.
  EXPECT_EQ(NativeCall<i32>(Key(0x1ff4), V3{0.2f, 0.2f, 0}, V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 0}), 0);
  EXPECT_EQ(NativeCall<i32>(Key(0x1ff4), V3{0.2f, 0.2f, 0}, V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}), 1);
  // The first triangle has a corner at the centre of the box. The second starts at 5 on each axis,
  // beyond the box limit of 1.
  EXPECT_EQ(NativeCall<i32>(Key(0x1ff3), V3{0, 0, 0}, V3{1, 0, 0}, V3{0, 1, 0}, V3{-1, -1, -1}, V3{1, 1, 1}), 1);
  EXPECT_EQ(NativeCall<i32>(Key(0x1ff3), V3{5, 5, 5}, V3{6, 5, 5}, V3{5, 6, 5}, V3{-1, -1, -1}, V3{1, 1, 1}), 0);
}

// ---- Colours and TGA pixels.

TEST_F(ScriptNativesVec, Colours) {
  // Channels keep their low byte and are not limited to 255: 300 is 0x12C, which leaves 0x2C = 44.
  const u32 c = NativeCall<u32>(Key(0x1c20), i32{300}, i32{0}, i32{0}, i32{255});
  EXPECT_EQ(NativeCall<i32>(Key(0x1c21), c), 44);
  EXPECT_EQ(NativeCall<i32>(Key(0x1c24), c), 255);
  // Alpha is the top byte and must be read unsigned. A signed shift would turn 0x80 into a
  // negative number.
  EXPECT_EQ(NativeCall<i32>(Key(0x1c24), u32{0x80000000}), 128);
  EXPECT_EQ(NativeCall<i32>(Key(0x1c22), u32{0x00123456}), 0x34);
  EXPECT_EQ(NativeCall<i32>(Key(0x1c23), u32{0x00123456}), 0x12);
  EXPECT_EQ(NativeCall<u32>(Key(0x1c26)), 0xFFFFFFFFu);
  EXPECT_EQ(NativeCall<u32>(Key(0x1c27)), 0xFF000000u);
  struct Case {
    u32 a, b;
    f32 t;
    u32 want;
  };
  // Factors below 0 give a, and both 7.0 and 0.99 give b unchanged. In between the arithmetic
  // loses a little: blending 0xFF with 0xFF yields 0xF7. These exact values are expected, so a
  // more precise blend would fail here.
  const Case cases[] = {
      {0x11223344, 0xAABBCCDD, -1.0f, 0x11223344}, {0x11223344, 0xAABBCCDD, 0.99f, 0xAABBCCDD},
      {0x11223344, 0xAABBCCDD, 7.0f, 0xAABBCCDD},  {0xFF000000, 0xFFFFFFFF, 0.5f, 0xF77F7F7F},
      {0xFFFFFFFF, 0xFFFFFFFF, 0.5f, 0xF7F7F7F7},
  };
  for (const Case& k : cases) EXPECT_EQ(NativeCall<u32>(Key(0x1c25), k.a, k.b, k.t), k.want) << std::hex << k.a;
}

// A 32-bit TGA from the fixture writer, 3 x 2 pixels, loaded as the image
// loader does.
std::vector<u8> TgaFile() {
  tga::Image image;
  image.width = 3;
  image.height = 2;
  image.depth = 32;
  image.alphaBits = 8;
  // Each byte tells both its channel and its pixel: the first channel starts at 16, the next at
  // 32, 48 and 64, and the pixel number is added.
  for (u8 i = 0; i < 6; ++i)
    for (u8 b : {u8(16 + i), u8(32 + i), u8(48 + i), u8(64 + i)}) image.pixels.push_back(b);
  return tga::Write(image);
}

TEST_F(ScriptNativesVec, TgaPixels) {
  const std::vector<u8> file = TgaFile();
  // The block belongs to the caller, who gives it back to MEM_gpo_Main at the end of the test.
  u8* block = static_cast<u8*>(K3D_texture::p_TgaBlockFromBuffer(file.data(), static_cast<u32>(file.size())));
  ASSERT_NE(block, nullptr);
  const u32 slot = sys::ToU32(block);
  EXPECT_EQ(NativeCall<i32>(Key(0x2134), slot), 3);
  EXPECT_EQ(NativeCall<i32>(Key(0x2135), slot), 2);
  // Rows are stored bottom first: y = 0 is the writer's second row.
  const u32 pixel = NativeCall<u32>(Key(0x2136), slot, i32{0}, i32{1});
  EXPECT_EQ(COLOR_GetRed_C(pixel), 16) << "the blue byte reads as red";
  EXPECT_EQ(COLOR_GetAlpha_C(pixel), 64);
  // Row y = 0 is the writer's second row, so x = 2 there is pixel 3 + 2 = 5, whose first byte is
  // 16 + 5 = 21.
  EXPECT_EQ(COLOR_GetRed_C(NativeCall<u32>(Key(0x2136), slot, i32{2}, i32{0})), 16 + 5);
  // The pixel is written and read back as a whole word, so no channel may be swapped or lost on
  // the way.
  NativeCall(Key(0x2137), slot, i32{1}, i32{1}, u32{0xCAFEF00D});
  EXPECT_EQ(NativeCall<u32>(Key(0x2136), slot, i32{1}, i32{1}), 0xCAFEF00Du);
  // Outside the image and a null image: 0, nothing written.
  EXPECT_EQ(NativeCall<u32>(Key(0x2136), slot, i32{3}, i32{0}), 0u);
  EXPECT_EQ(NativeCall<u32>(Key(0x2136), slot, i32{0}, i32{-1}), 0u);
  // With a height of 2, y = 2 is the first row outside. The write must be dropped, as it would
  // land behind the pixels.
  NativeCall(Key(0x2137), slot, i32{0}, i32{2}, u32{1});
  EXPECT_EQ(NativeCall<i32>(Key(0x2134), u32{0}), 0);
  EXPECT_EQ(NativeCall<u32>(Key(0x2136), u32{0}, i32{0}, i32{0}), 0u);
  NativeCall(Key(0x2137), u32{0}, i32{0}, i32{0}, u32{1});
  MEM_gpo_Main->Free(block);
}

TEST_F(ScriptNativesVec, CorruptTgaFilesAreRefused) {
  // Each case starts from this valid file and spoils one thing, so a refusal can be put down to
  // that change.
  const std::vector<u8> good = TgaFile();
  struct Case {
    const char* what;
    std::vector<u8> file;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated pixels", std::vector<u8>(good.begin(), good.end() - 5)});
  // A TGA header has 18 bytes, so 10 bytes end before the size and depth fields.
  cases.push_back({"header only in part", std::vector<u8>(good.begin(), good.begin() + 10)});
  std::vector<u8> depth = good;
  // Byte 16 of the header holds the bits per pixel.
  depth[16] = 24;
  cases.push_back({"not 32 bits", depth});
  std::vector<u8> huge = good;
  // Bytes 12 and 13 are the width, low byte first. The header now claims 65535 x 2 pixels, or
  // 524280 bytes, while the image has 24.
  huge[12] = huge[13] = 0xFF;
  cases.push_back({"dimensions past the data", huge});
  std::vector<u8> grey = good;
  // Byte 2 is the image type, and 3 stands for uncompressed grey.
  grey[2] = 3;
  cases.push_back({"grey image type", grey});
  for (const Case& c : cases)
    EXPECT_EQ(K3D_texture::p_TgaBlockFromBuffer(c.file.data(), static_cast<u32>(c.file.size())), nullptr) << c.what;
  // The size looks usable, so the null pointer itself has to be checked.
  EXPECT_EQ(K3D_texture::p_TgaBlockFromBuffer(nullptr, 100), nullptr);
}

}  // namespace
