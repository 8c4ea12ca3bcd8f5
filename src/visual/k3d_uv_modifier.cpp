/*
 * Animates texture coordinates with small 2 x 4 affine transforms. A modifier is created by class
 * name, then u32_Load reads the common header, lets the kind read its own values and calls Reinit
 * to rebuild the running state. Apply advances that state at most once per stamp and composes the
 * resulting transform into the caller's matrix, so several modifiers can be chained on one matrix.
 * Changing loaded values without Reinit can leave offsets, angles or countdowns out of step with
 * them.
 */
#include "visual/k3d_uv_modifier.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/loader/loa_readers.h"
#include "math/math_vectors.h"
#include "visual/k3d_display.h"

namespace {

constexpr f32 kTurn = 6.2831855f;
constexpr f32 kDegreesToRadians = 0.017453292f;

// Brings a phase into one turn, so a growing time still gives a small angle to the sine and the
// table.
f32 f32_WrapPhase(f32 x) { return MTH_f32_PositiveModulo(x, kTurn); }

// Cosine and sine of an angle in degrees from the table.
void DegreesCosSin(f32 degrees, f32* c, f32* s) { MTH_OptCosSin(f32_WrapPhase(degrees * kDegreesToRadians), c, s); }

f32 f32_UVRead(char** c) { return LOA_f32_Read(c, LOA_kModeAlways); }
u32 u32_UVRead(char** c) { return LOA_u32_Read(c, LOA_kModeAlways); }
u16 u16_UVRead(char** c) { return LOA_u16_Read(c, LOA_kModeAlways); }

// Row U is a[0..3], row V is a[4..7]: u' = a0 u + a1 v + a3 and v' = a4 u + a5 v + a7. The third
// column is unused and kept at zero.
void SetAffine(f32* a, f32 a0, f32 a1, f32 a3, f32 a4, f32 a5, f32 a7) {
  a[0] = a0;
  a[1] = a1;
  a[2] = 0.0f;
  a[3] = a3;
  a[4] = a4;
  a[5] = a5;
  a[6] = 0.0f;
  a[7] = a7;
}

template <class T>
K3D_UVModifier* po_Copy(const T& from) {
  // The copy carries the running state too, so a duplicate goes on from the same moment; null when
  // memory runs out.
  return new (std::nothrow) T(from);
}

}  // namespace

// Computes a x m, so the transform already in m acts first and a after it. Everything is worked
// out before m is written because m is also an input. With m moving U by 0.5 and a scaling it by
// 2, r3 = 2 x 0.5 = 1.
void K3D_UVModifier_Compose(const f32* a, f32* m) {
  const f32 r0 = a[0] * m[0] + a[1] * m[4];
  const f32 r1 = a[0] * m[1] + a[1] * m[5];
  const f32 r3 = a[0] * m[3] + a[1] * m[7] + a[3];
  const f32 r4 = a[4] * m[0] + a[5] * m[4];
  const f32 r5 = a[4] * m[1] + a[5] * m[5];
  const f32 r7 = a[4] * m[3] + a[5] * m[7] + a[7];
  SetAffine(m, r0, r1, r3, r4, r5, r7);
}

// ---- Base.

u32 K3D_UVModifier::u32_Load(const u8* record) {
  // The typed readers take a mutable cursor but never write through it.
  char* c = reinterpret_cast<char*>(const_cast<u8*>(record));
  (void)u32_UVRead(&c);  // the type: the kind is known from its class name
  mu32_Enabled = u32_UVRead(&c);
  const u32 subVersion = u32_UVRead(&c);
  LoadData(&c, subVersion);
  Reinit();
  // The bytes read, so a caller can step to what follows: 24 for a translation, 12 of header and
  // 12 of values.
  return static_cast<u32>(c - reinterpret_cast<char*>(const_cast<u8*>(record)));
}

// Repeated calls with one stamp move a modifier only once. A pause returns before the stamp is
// stored, so the same stamp can still advance it once the pause ends.
bool K3D_UVModifier::b_CanUpdate(u32 stamp) {
  if (stamp == mu32_LastStamp) return false;
  if (K3D_gpo_Display != nullptr && K3D_gpo_Display->IsK3DPause() != 0) return false;
  mu32_LastStamp = stamp;
  return true;
}

void K3D_UVModifier::Apply(f32 dt, u32 stamp, f32* matrix) {
  if (b_CanUpdate(stamp)) Advance(dt);
  f32 a[8];
  GetTransform(a);
  K3D_UVModifier_Compose(a, matrix);
}

// ---- Translation.

K3D_UVModifier_Translation::K3D_UVModifier_Translation() : K3D_UVModifier(kTranslation) { Reinit(); }

// Flag bit 0 animates U and bit 1 animates V. An animated value is a speed and its offset starts
// at 0; otherwise the value is the offset itself.
void K3D_UVModifier_Translation::Reinit() {
  mf32_OffsetU = (mu32_Flags & 1u) != 0 ? 0.0f : mf32_ValueU;
  mf32_OffsetV = (mu32_Flags & 2u) != 0 ? 0.0f : mf32_ValueV;
}

void K3D_UVModifier_Translation::Reset() {
  mf32_ValueU = mf32_ValueV = 0.0f;
  mu32_Flags = 0;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_Translation::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_Translation::LoadData(char** c, u32) {
  mf32_ValueU = f32_UVRead(c);
  mf32_ValueV = f32_UVRead(c);
  mu32_Flags = u32_UVRead(c);
}

void K3D_UVModifier_Translation::Advance(f32 dt) {
  if (mu32_Flags & 1u) mf32_OffsetU += dt * mf32_ValueU;
  if (mu32_Flags & 2u) mf32_OffsetV += dt * mf32_ValueV;
}

void K3D_UVModifier_Translation::GetTransform(f32* a) const { SetAffine(a, 1, 0, mf32_OffsetU, 0, 1, mf32_OffsetV); }

// ---- Scale.

K3D_UVModifier_Scale::K3D_UVModifier_Scale() : K3D_UVModifier(kScale) { Reinit(); }

void K3D_UVModifier_Scale::Reset() {
  mf32_ScaleU = mf32_ScaleV = 1.0f;
  mf32_CentreU = mf32_CentreV = 0.0f;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_Scale::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_Scale::LoadData(char** c, u32 subVersion) {
  mf32_ScaleU = f32_UVRead(c);
  mf32_ScaleV = f32_UVRead(c);
  // Records of sub-version 1 or lower hold no centre; the current one stays.
  if (subVersion > 1) {
    mf32_CentreU = f32_UVRead(c);
    mf32_CentreV = f32_UVRead(c);
  }
}

void K3D_UVModifier_Scale::GetTransform(f32* a) const {
  // Gives u' = (u - centre) x scale, so the centre lands on 0: with scale 2 and centre 0.5, u = 1
  // gives 1.
  SetAffine(a, mf32_ScaleU, 0, -mf32_CentreU * mf32_ScaleU, 0, mf32_ScaleV, -mf32_CentreV * mf32_ScaleV);
}

// ---- Rotation.

K3D_UVModifier_Rotation::K3D_UVModifier_Rotation() : K3D_UVModifier(kRotation) { Reinit(); }

// Cosine and sine are kept beside the angle for GetTransform, so each change of angle has to be
// followed by this call.
void K3D_UVModifier_Rotation::UpdateCosSin() { DegreesCosSin(mf32_Angle, &mf32_Cos, &mf32_Sin); }

void K3D_UVModifier_Rotation::Reinit() {
  // Animated, the value is a speed and the turn starts from 0 (as the
  // translation's offsets do).
  mf32_Angle = (mu32_Flags & 1u) != 0 ? 0.0f : mf32_Value;
  UpdateCosSin();
}

void K3D_UVModifier_Rotation::Reset() {
  mf32_Value = 0.0f;
  mf32_CentreU = mf32_CentreV = 0.0f;
  mu32_Flags = 0;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_Rotation::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_Rotation::LoadData(char** c, u32 subVersion) {
  mf32_Value = f32_UVRead(c);
  if (subVersion > 1) {
    mf32_CentreU = f32_UVRead(c);
    mf32_CentreV = f32_UVRead(c);
  }
  mu32_Flags = u32_UVRead(c);
}

void K3D_UVModifier_Rotation::Advance(f32 dt) {
  if ((mu32_Flags & 1u) == 0) return;
  const f32 angle = mf32_Value * dt + mf32_Angle;
  // Floor rather than truncation keeps the angle within one turn for negative speeds too: -30
  // becomes -30 + 360 = 330.
  mf32_Angle = angle - std::floor(angle / 360.0f) * 360.0f;
  UpdateCosSin();
}

void K3D_UVModifier_Rotation::GetTransform(f32* a) const {
  const f32 c = mf32_Cos, s = mf32_Sin, cu = mf32_CentreU, cv = mf32_CentreV;
  // Turns about the centre and adds it back, so the centre stays where it is.
  SetAffine(a, c, -s, cu - c * cu + s * cv, s, c, cv - s * cu - c * cv);
}

// ---- Tile animations.

K3D_UVModifier_TileAnimation::K3D_UVModifier_TileAnimation() : K3D_UVModifier(kTileAnimation) { Reinit(); }

void K3D_UVModifier_TileAnimation::InitSheet() {
  // A sheet of no column or row shows one tile of the whole texture.
  mf32_StepU = 1.0f / static_cast<f32>(mu16_Columns != 0 ? mu16_Columns : 1);
  mf32_StepV = 1.0f / static_cast<f32>(mu16_Rows != 0 ? mu16_Rows : 1);
  // Tile 0 has V offset 1, not 0, and later rows count down from there.
  SetAffine(maf32_Tile, mf32_StepU, 0, 0, 0, mf32_StepV, 1);
}

void K3D_UVModifier_TileAnimation::Reinit() {
  InitSheet();
  mf32_Countdown = std::fabs(mf32_FrameTime);
}

void K3D_UVModifier_TileAnimation::Reset() {
  mu16_Columns = mu16_Rows = 4;
  mf32_FrameTime = 0.5f;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_TileAnimation::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_TileAnimation::SetFrameTime(f32 t) {
  mf32_FrameTime = t;
  mf32_Countdown = std::fabs(t);
}

u32 K3D_UVModifier_TileAnimation::u32_SetTile(u32 n) {
  const u32 columns = mu16_Columns != 0 ? mu16_Columns : 1u;
  const u32 rows = mu16_Rows != 0 ? mu16_Rows : 1u;
  // Tiles run along the rows; a number past the end picks the last one. In a 4 x 4 sheet n = 6 is
  // row 1, column 2, giving offsets 0.5 and 1 - 0.25 = 0.75.
  u32 row = rows - 1u, column = columns - 1u;
  if (n <= columns * rows - 1u) {
    row = n / columns;
    column = n % columns;
  }
  maf32_Tile[3] = mf32_StepU * static_cast<f32>(column);
  maf32_Tile[7] = 1.0f - mf32_StepV * static_cast<f32>(row);
  mf32_Countdown = std::fabs(mf32_FrameTime);
  return row;
}

void K3D_UVModifier_TileAnimation::LoadData(char** c, u32) {
  mu16_Columns = u16_UVRead(c);
  mu16_Rows = u16_UVRead(c);
  mf32_FrameTime = f32_UVRead(c);
}

void K3D_UVModifier_TileAnimation::StepForward() {
  f32& u = maf32_Tile[3];
  f32& v = maf32_Tile[7];
  u += mf32_StepU;
  // Past the last column, go to the start of the next row; after the last row V returns to 1. With
  // 4 rows V runs 1, 0.75, 0.5, 0.25.
  if (u >= 1.0f) {
    u = 0.0f;
    v -= mf32_StepV;
    if (v <= 0.0f) v = 1.0f;
  }
}

void K3D_UVModifier_TileAnimation::StepBackward() {
  f32& u = maf32_Tile[3];
  f32& v = maf32_Tile[7];
  u -= mf32_StepU;
  if (u <= 0.0f) {
    u = 1.0f;
    v += mf32_StepV;
    if (v >= 1.0f) v = 0.0f;
  }
}

void K3D_UVModifier_TileAnimation::Advance(f32 dt) {
  mf32_Countdown -= dt;
  // At most one tile per call, however large dt is.
  if (mf32_Countdown > 0.0f) return;
  mf32_Countdown = std::fabs(mf32_FrameTime) - mf32_Countdown;
  if (mf32_FrameTime >= 0.0f)
    StepForward();
  else
    StepBackward();
}

void K3D_UVModifier_TileAnimation::GetTransform(f32* a) const { std::memcpy(a, maf32_Tile, sizeof maf32_Tile); }

K3D_UVModifier_TileAnimationFixedDT::K3D_UVModifier_TileAnimationFixedDT()
    : K3D_UVModifier_TileAnimation(kTileAnimationFixedDT) {
  // Called again because the base constructor runs its own Reinit, not this class's, and the frame
  // countdown would not start from mu32_FramesPerTile.
  Reinit();
}

void K3D_UVModifier_TileAnimationFixedDT::Reinit() {
  InitSheet();
  mu32_FrameCountdown = mu32_FramesPerTile;
}

void K3D_UVModifier_TileAnimationFixedDT::Reset() {
  mu16_Columns = mu16_Rows = 4;
  mu32_FramesPerTile = 30;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_TileAnimationFixedDT::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_TileAnimationFixedDT::LoadData(char** c, u32) {
  mu16_Columns = u16_UVRead(c);
  mu16_Rows = u16_UVRead(c);
  mu32_FramesPerTile = u32_UVRead(c);
}

void K3D_UVModifier_TileAnimationFixedDT::Advance(f32) {
  // Counts Advance calls and ignores dt. With 30 frames per tile, 29 calls count down to 1 and the
  // 30th steps; 0 and 1 both step on every call.
  if (mu32_FrameCountdown >= 2) {
    --mu32_FrameCountdown;
    return;
  }
  mu32_FrameCountdown = mu32_FramesPerTile;
  StepForward();
}

// ---- Sine-driven kinds.

const char* const K3D_UVModifier_SinusTranslation::kClassName = "K3D_UVModifier_Sinus";

K3D_UVModifier_SinusTranslation::K3D_UVModifier_SinusTranslation() : K3D_UVModifier(kSinusTranslation) { Reinit(); }

void K3D_UVModifier_SinusTranslation::Reinit() {
  mf32_Time = 0.0f;
  mf32_OffsetU = mf32_AmplitudeU * std::sin(mf32_FrequencyU * 0.0f);
  mf32_OffsetV = mf32_AmplitudeV * std::sin(mf32_FrequencyV * 0.0f);
}

void K3D_UVModifier_SinusTranslation::Reset() {
  mf32_AmplitudeU = mf32_FrequencyU = mf32_AmplitudeV = mf32_FrequencyV = 1.0f;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_SinusTranslation::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_SinusTranslation::LoadData(char** c, u32) {
  mf32_AmplitudeU = f32_UVRead(c);
  mf32_FrequencyU = f32_UVRead(c);
  mf32_AmplitudeV = f32_UVRead(c);
  mf32_FrequencyV = f32_UVRead(c);
}

void K3D_UVModifier_SinusTranslation::Advance(f32 dt) {
  mf32_Time += dt;
  // The frequency is in radians per unit of time, so 1 gives a full swing in about 6.28 units; the
  // offset stays within plus or minus the amplitude.
  mf32_OffsetU = std::sin(f32_WrapPhase(mf32_FrequencyU * mf32_Time)) * mf32_AmplitudeU;
  mf32_OffsetV = std::sin(f32_WrapPhase(mf32_FrequencyV * mf32_Time)) * mf32_AmplitudeV;
}

void K3D_UVModifier_SinusTranslation::GetTransform(f32* a) const { SetAffine(a, 1, 0, mf32_OffsetU, 0, 1, mf32_OffsetV); }

K3D_UVModifier_SinusRotation::K3D_UVModifier_SinusRotation() : K3D_UVModifier(kSinusRotation) { Reinit(); }

void K3D_UVModifier_SinusRotation::Reinit() {
  mf32_Time = 0.0f;
  mf32_Angle = 0.0f;
  DegreesCosSin(0.0f, &mf32_Cos, &mf32_Sin);
}

void K3D_UVModifier_SinusRotation::Reset() {
  mf32_Amplitude = mf32_Frequency = 1.0f;
  mf32_CentreU = mf32_CentreV = 0.5f;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_SinusRotation::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_SinusRotation::LoadData(char** c, u32) {
  mf32_Amplitude = f32_UVRead(c);
  mf32_Frequency = f32_UVRead(c);
  mf32_CentreU = f32_UVRead(c);
  mf32_CentreV = f32_UVRead(c);
}

void K3D_UVModifier_SinusRotation::Advance(f32 dt) {
  mf32_Time += dt;
  // The amplitude is in degrees: 30 swings between -30 and 30.
  mf32_Angle = std::sin(f32_WrapPhase(mf32_Time * mf32_Frequency)) * mf32_Amplitude;
  DegreesCosSin(mf32_Angle, &mf32_Cos, &mf32_Sin);
}

void K3D_UVModifier_SinusRotation::GetTransform(f32* a) const {
  const f32 c = mf32_Cos, s = mf32_Sin, cu = mf32_CentreU, cv = mf32_CentreV;
  SetAffine(a, c, -s, s * cv - c * cu, s, c, -s * cu - c * cv);
}

K3D_UVModifier_SinusScale::K3D_UVModifier_SinusScale() : K3D_UVModifier(kSinusScale) { Reinit(); }

void K3D_UVModifier_SinusScale::Reinit() {
  mf32_Time = 0.0f;
  mf32_ScaleU = mf32_ScaleV = 1.0f;
}

void K3D_UVModifier_SinusScale::Reset() {
  mf32_AmplitudeU = mf32_AmplitudeV = mf32_FrequencyU = mf32_FrequencyV = 1.0f;
  mf32_CentreU = mf32_CentreV = 0.0f;
  Reinit();
}

K3D_UVModifier* K3D_UVModifier_SinusScale::po_Duplicate() const { return po_Copy(*this); }

void K3D_UVModifier_SinusScale::LoadData(char** c, u32) {
  // Both amplitudes come before both frequencies here, whereas the sine translation alternates
  // them per axis.
  mf32_AmplitudeU = f32_UVRead(c);
  mf32_AmplitudeV = f32_UVRead(c);
  mf32_FrequencyU = f32_UVRead(c);
  mf32_FrequencyV = f32_UVRead(c);
  mf32_CentreU = f32_UVRead(c);
  mf32_CentreV = f32_UVRead(c);
}

void K3D_UVModifier_SinusScale::Advance(f32 dt) {
  mf32_Time += dt;
  // Swings around 1: amplitude 0.25 gives 0.75 to 1.25, and an amplitude above 1 takes the scale
  // below zero at times, which mirrors the texture.
  mf32_ScaleU = std::sin(f32_WrapPhase(mf32_Time * mf32_FrequencyU)) * mf32_AmplitudeU + 1.0f;
  mf32_ScaleV = std::sin(f32_WrapPhase(mf32_Time * mf32_FrequencyV)) * mf32_AmplitudeV + 1.0f;
}

void K3D_UVModifier_SinusScale::GetTransform(f32* a) const {
  SetAffine(a, mf32_ScaleU, 0, -mf32_CentreU * mf32_ScaleU, 0, mf32_ScaleV, -mf32_CentreV * mf32_ScaleV);
}

// ---- Creation by class name.

namespace {
template <class T>
K3D_UVModifier* po_NewModifier() {
  return new (std::nothrow) T;
}

struct UVModifierKind {
  const char* pstr_Name;
  K3D_UVModifier* (*pfn_New)();
};

// In the order the names are compared.
const UVModifierKind kUVModifierKinds[] = {
    {"K3D_UVModifier_Translation", &po_NewModifier<K3D_UVModifier_Translation>},
    {"K3D_UVModifier_Rotation", &po_NewModifier<K3D_UVModifier_Rotation>},
    {"K3D_UVModifier_Scale", &po_NewModifier<K3D_UVModifier_Scale>},
    {K3D_UVModifier_SinusTranslation::kClassName, &po_NewModifier<K3D_UVModifier_SinusTranslation>},
    {"K3D_UVModifier_SinusRotation", &po_NewModifier<K3D_UVModifier_SinusRotation>},
    {"K3D_UVModifier_SinusScale", &po_NewModifier<K3D_UVModifier_SinusScale>},
    {"K3D_UVModifier_TileAnimation", &po_NewModifier<K3D_UVModifier_TileAnimation>},
    {"K3D_UVModifier_TileAnimationFixedDT", &po_NewModifier<K3D_UVModifier_TileAnimationFixedDT>},
};
}  // namespace

K3D_UVModifier* K3D_UVModifier_po_CreateByName(const char* name) {
  if (name == nullptr) return nullptr;
  // Names are compared whole and with case, so the tile animation name does not catch its FixedDT
  // variant. "K3D_UVModifier_Sinus" makes the sine translation. An unknown name gives null, as
  // does a failed allocation.
  for (const UVModifierKind& kind : kUVModifierKinds)
    if (std::strcmp(kind.pstr_Name, name) == 0) return kind.pfn_New();
  return nullptr;
}
