// UV modifiers: the steps of a texture layer's UV transform. Each modifier
// composes a 2D affine transform onto a running UV matrix and, for the
// animated kinds, advances its animation at most once per display frame.
//
// UV matrix: 2 x 4 floats, row-major; row 0 (a0..a3) gives u, row 1
// (a4..a7) gives v: (u, v) -> (a0 u + a1 v + a3, a4 u + a5 v + a7); a2 and a6
// stay 0.
//
// Stored record of a modifier (little-endian): u32 type (ignored: the kind
// comes from the class name that precedes the record), u32 enabled, u32
// sub-version, then the kind's data (see each kind). Records are read
// through the loader's typed readers: a record cut short reads zeroes and
// sets the loader's failure mark, which the caller checks.
#pragma once

#include "platform/sys/types.h"

// M := A M (A applied after M); a2 and a6 of the result are 0.
void K3D_UVModifier_Compose(const f32* a, f32* m);

class K3D_UVModifier {
 public:
  enum : u32 {
    kTranslation = 1,
    kScale = 2,
    kRotation = 3,
    kTileAnimation = 4,
    kSinusTranslation = 5,
    kSinusRotation = 6,
    kSinusScale = 7,
    kTileAnimationFixedDT = 8,
  };
  // u32_GetUVParamsFlags of an animated modifier.
  static constexpr u32 kFlagAnimated = 2;

  virtual ~K3D_UVModifier() = default;
  // 2 when the modifier animates, else 0.
  virtual u32 u32_GetUVParamsFlags() const { return 0; }
  // Reads the stored record at `record`, then Reinit; the bytes consumed (0
  // while a load stream is open: the readers then leave the cursor).
  u32 u32_Load(const u8* record);
  // Advances once per stamp (see b_CanUpdate), then composes the kind's
  // transform onto `matrix`.
  void Apply(f32 dt, u32 stamp, f32* matrix);
  virtual const char* pstr_GetClassName() const = 0;
  // Derived members from the parameters; the animation restarts.
  virtual void Reinit() {}
  // Construction parameters, then Reinit.
  virtual void Reset() = 0;
  // A copy of every member, running state included; null when allocation
  // fails.
  virtual K3D_UVModifier* po_Duplicate() const = 0;

  // False when the stamp is the last one or the display is paused;
  // otherwise the stamp is kept and true.
  bool b_CanUpdate(u32 stamp);

  u32 mu32_Enabled = 1;
  u32 mu32_Type;
  u32 mu32_LastStamp = 0xFFFFFFFFu;

 protected:
  explicit K3D_UVModifier(u32 type) : mu32_Type(type) {}
  // The kind's data of the stored record.
  virtual void LoadData(char** cursor, u32 subVersion) = 0;
  // One step of the animation (animated kinds).
  virtual void Advance(f32 dt) { (void)dt; }
  // The kind's transform A.
  virtual void GetTransform(f32* a) const = 0;
};

// Offsets; bit 0 of the flags animates U (value U is then a speed per
// second), bit 1 V. Record: f32 value U, f32 value V, u32 flags.
class K3D_UVModifier_Translation : public K3D_UVModifier {
 public:
  K3D_UVModifier_Translation();
  u32 u32_GetUVParamsFlags() const override { return (mu32_Flags & 3u) != 0 ? kFlagAnimated : 0u; }
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_Translation"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_ValueU = 0.0f;
  f32 mf32_ValueV = 0.0f;
  u32 mu32_Flags = 0;
  f32 mf32_OffsetU = 0.0f;
  f32 mf32_OffsetV = 0.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
};

// A scale about a centre. Record: f32 scale U, f32 scale V; from
// sub-version 2 f32 centre U, f32 centre V.
class K3D_UVModifier_Scale : public K3D_UVModifier {
 public:
  K3D_UVModifier_Scale();
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_Scale"; }
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_ScaleU = 1.0f;
  f32 mf32_ScaleV = 1.0f;
  f32 mf32_CentreU = 0.0f;
  f32 mf32_CentreV = 0.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void GetTransform(f32* a) const override;
};

// A rotation about a centre: an angle in degrees, or with flag bit 0 a
// speed in degrees per second. Record: f32 value; from sub-version 2 f32
// centre U, f32 centre V; u32 flags.
class K3D_UVModifier_Rotation : public K3D_UVModifier {
 public:
  K3D_UVModifier_Rotation();
  u32 u32_GetUVParamsFlags() const override { return (mu32_Flags & 1u) != 0 ? kFlagAnimated : 0u; }
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_Rotation"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_Value = 0.0f;
  f32 mf32_CentreU = 0.0f;
  f32 mf32_CentreV = 0.0f;
  u32 mu32_Flags = 0;
  f32 mf32_Angle = 0.0f;
  f32 mf32_Sin = 0.0f;
  f32 mf32_Cos = 1.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
  void UpdateCosSin();
};

// A sprite sheet of columns x rows tiles shown in turn, one tile per
// |frame time| seconds (a negative frame time plays backwards). The tile
// matrix's a3 and a7 are the offsets of the tile shown (offset V 1 for the
// first row). Record: u16 columns, u16 rows, f32 frame time.
class K3D_UVModifier_TileAnimation : public K3D_UVModifier {
 public:
  K3D_UVModifier_TileAnimation();
  u32 u32_GetUVParamsFlags() const override { return kFlagAnimated; }
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_TileAnimation"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  // Frame time := t, countdown := |t|.
  void SetFrameTime(f32 t);
  // Shows tile n (past the last: the last tile); the countdown restarts.
  // Returns the tile's row.
  u32 u32_SetTile(u32 n);

  u16 mu16_Columns = 4;
  u16 mu16_Rows = 4;
  f32 mf32_FrameTime = 0.5f;
  f32 mf32_Countdown = 0.0f;
  f32 maf32_Tile[8] = {};
  f32 mf32_StepU = 0.0f;
  f32 mf32_StepV = 0.0f;

 protected:
  explicit K3D_UVModifier_TileAnimation(u32 type) : K3D_UVModifier(type) {}
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
  // Steps and the first tile from the sheet's size.
  void InitSheet();
  void StepForward();
  void StepBackward();
};

// A tile animation stepping once every `frames per tile` advances,
// whatever the time step. Record: u16 columns, u16 rows, u32 frames per
// tile.
class K3D_UVModifier_TileAnimationFixedDT : public K3D_UVModifier_TileAnimation {
 public:
  K3D_UVModifier_TileAnimationFixedDT();
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_TileAnimationFixedDT"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  u32 mu32_FramesPerTile = 30;
  u32 mu32_FrameCountdown = 0;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
};

// Offsets swinging along sines of the time. Its stored class name is
// "K3D_UVModifier_Sinus". Record: f32 amplitude U, frequency U, amplitude
// V, frequency V.
class K3D_UVModifier_SinusTranslation : public K3D_UVModifier {
 public:
  static const char* const kClassName;

  K3D_UVModifier_SinusTranslation();
  u32 u32_GetUVParamsFlags() const override { return kFlagAnimated; }
  const char* pstr_GetClassName() const override { return kClassName; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_AmplitudeU = 1.0f;
  f32 mf32_FrequencyU = 1.0f;
  f32 mf32_AmplitudeV = 1.0f;
  f32 mf32_FrequencyV = 1.0f;
  f32 mf32_Time = 0.0f;
  f32 mf32_OffsetU = 0.0f;
  f32 mf32_OffsetV = 0.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
};

// An angle (degrees) swinging along a sine of the time, turning about the
// centre without moving it back. Record: f32 amplitude, frequency, centre
// U, centre V.
class K3D_UVModifier_SinusRotation : public K3D_UVModifier {
 public:
  K3D_UVModifier_SinusRotation();
  u32 u32_GetUVParamsFlags() const override { return kFlagAnimated; }
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_SinusRotation"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_Amplitude = 1.0f;
  f32 mf32_Frequency = 1.0f;
  f32 mf32_CentreU = 0.5f;
  f32 mf32_CentreV = 0.5f;
  f32 mf32_Time = 0.0f;
  f32 mf32_Angle = 0.0f;
  f32 mf32_Sin = 0.0f;
  f32 mf32_Cos = 1.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
};

// Scales of 1 + amplitude x a sine of the time, about a centre. Record: f32
// amplitude U, amplitude V, frequency U, frequency V, centre U, centre V.
class K3D_UVModifier_SinusScale : public K3D_UVModifier {
 public:
  K3D_UVModifier_SinusScale();
  u32 u32_GetUVParamsFlags() const override { return kFlagAnimated; }
  const char* pstr_GetClassName() const override { return "K3D_UVModifier_SinusScale"; }
  void Reinit() override;
  void Reset() override;
  K3D_UVModifier* po_Duplicate() const override;

  f32 mf32_AmplitudeU = 1.0f;
  f32 mf32_AmplitudeV = 1.0f;
  f32 mf32_FrequencyU = 1.0f;
  f32 mf32_FrequencyV = 1.0f;
  f32 mf32_CentreU = 0.0f;
  f32 mf32_CentreV = 0.0f;
  f32 mf32_Time = 0.0f;
  f32 mf32_ScaleU = 1.0f;
  f32 mf32_ScaleV = 1.0f;

 protected:
  void LoadData(char** cursor, u32 subVersion) override;
  void Advance(f32 dt) override;
  void GetTransform(f32* a) const override;
};

// A new modifier of the kind whose class name equals `name` exactly; null
// for any other name.
K3D_UVModifier* K3D_UVModifier_po_CreateByName(const char* name);
