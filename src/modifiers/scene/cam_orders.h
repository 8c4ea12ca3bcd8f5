// Camera orders: short camera effects driven by time. Orient-to turns the
// camera towards an object (keeping its roll, blending in over a part of
// the order); rumble shakes it about its three axes with drawn phases and a
// fade-in and fade-out; shake jolts it along an axis and pitches, yaws and
// rolls it with an attack and a decay. An order works on the camera of an
// engine view or, with its object flag, on the object of the event that
// plays it. Scripts create and apply them by handle (the engine keeps them
// in its camera-effect list); camera keys of track lists load them and
// apply them while they play.
//
// Each apply starts from the target's current transform and adds its effect
// on top; only the first-apply flag and the drawn values carry from one
// apply to the next. An order applies nothing when its duration is not
// above 0, and never writes a matrix that is not finite.
#pragma once

#include <memory>

#include "engine/records/vid_camfx.h"
#include "math/math_records.h"
#include "platform/sys/types.h"

class OBJ;
struct EVE_tt_ListParams;
struct EVE_tt_Param;
struct MTH_tt_Curve;

// Kinds, as EVE::CameraOrderEvent_CreateOrder takes them.
inline constexpr u32 CAM_kOrderOrientTo = 1;
inline constexpr u32 CAM_kOrderRumble = 2;
inline constexpr u32 CAM_kOrderShake = 3;

class CAMOrder : public ViD_CamFX {
 public:
  explicit CAMOrder(u32 kind) : mu32_Kind(kind) {}
  // defaults != 0 sets the default parameters; state != 0 restarts the
  // running state.
  void Reset(u32 defaults, u32 state);
  // Applies the order at `time` within `duration` (seconds) to view `view`
  // or to the event's object (param->po_Target): the playing list's
  // parameters and track parameter, both null from the scripts.
  virtual void Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration, u16 view) = 0;
  // Reads the order's stored parameters: the advanced cursor, or null when
  // they are cut short (reported with the field; the typed readers'
  // failure mark is then set).
  virtual char* pu32_Load(char* cursor) = 0;
  // Resolves the stored object keys once loading is done.
  virtual void Resolve(u32) {}
  // A new order of the same kind with copies of the parameters and the
  // running state.
  virtual CAMOrder* po_Clone() const = 0;
  virtual void SetDefaults() = 0;
  // Restarts the running state: drawn values are drawn again at the next
  // apply.
  virtual void ResetState();

  u32 u32_GetKind() const { return mu32_Kind; }

  // The last apply, for inspection: how many applies since the state was
  // restarted, with the last time, duration and view.
  u32 mu32_ApplyCount = 0;
  f32 mf32_LastT1 = 0.0f;
  f32 mf32_LastT2 = 0.0f;
  u16 mu16_LastView = 0;

 protected:
  CAMOrder(const CAMOrder&) = default;
  CAMOrder& operator=(const CAMOrder&) = default;
  void NoteApply(f32 time, f32 duration, u16 view);

 private:
  u32 mu32_Kind;
};

struct CAM_tt_CurveFree {
  void operator()(MTH_tt_Curve* curve) const;
};

class CAMOrder_OrientTo : public CAMOrder {
 public:
  CAMOrder_OrientTo() : CAMOrder(CAM_kOrderOrientTo) {}
  CAMOrder_OrientTo(const CAMOrder_OrientTo&) = delete;
  CAMOrder_OrientTo& operator=(const CAMOrder_OrientTo&) = delete;
  void Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration, u16 view) override;
  // Stored form: u32 version v; u32 aim key; u32 bone (v >= 2); u32 frame
  // kind; three f32 offset when the frame kind is not 0 or v < 2; u8 blend;
  // u32 curve present, then the curve; u32 flags (v >= 3).
  char* pu32_Load(char* cursor) override;
  void Resolve(u32 parameter) override;
  // The copy owns a copy of the blend curve.
  CAMOrder* po_Clone() const override;
  void SetDefaults() override;

  OBJ* mpo_Aim = nullptr;
  u32 mu32_AimKey = 0;  // the stored key, until resolved
  u32 mu32_Bone = 0;    // bit 31: the low 16 bits number a bone of the aim's skeleton
  // 0 the aim's position; 1 the offset in the aim's frame; 2 the offset in
  // the frame looking from the camera at the aim.
  u32 mu32_Frame = 0;
  MTH_tt_Vector3 mt_Offset{};
  u8 mu8_Blend = 50;  // percent of the duration; 0 turns at once
  std::unique_ptr<MTH_tt_Curve, CAM_tt_CurveFree> mpt_BlendCurve;
  u32 mu32_Flags = 0;  // bit 0: orient the event's object
};

class CAMOrder_Rumble : public CAMOrder {
 public:
  CAMOrder_Rumble() : CAMOrder(CAM_kOrderRumble) {}
  void Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration, u16 view) override;
  // Stored form: u32 version v; u32 begin, end; three f32 frequencies;
  // three f32 amplitudes; u32 random, noise; u32 flags (v >= 2).
  char* pu32_Load(char* cursor) override;
  CAMOrder* po_Clone() const override { return new CAMOrder_Rumble(*this); }
  void SetDefaults() override;
  void ResetState() override;

  u32 mu32_Begin = 20;  // fade-in, percent of the duration
  u32 mu32_End = 20;    // fade-out, percent of the duration
  f32 maf_Frequency[3] = {6.0f, 3.0f, 7.0f};   // per second, about X, Y, Z
  f32 maf_Amplitude[3] = {0.15f, 0.2f, 0.25f};  // degrees
  u32 mu32_Random = 15;                         // variation, percent
  u32 mu32_Noise = 40;                          // weight of the fast component, percent
  u32 mu32_Flags = 0;                           // bit 0: rumble the event's object
  // Running state.
  u32 mu32_FirstApply = 1;
  f32 maf_EffFrequency[3] = {};  // multiplied by the duration
  f32 maf_EffAmplitude[3] = {};
  f32 maf_Phase[3] = {};

 private:
  CAMOrder_Rumble(const CAMOrder_Rumble&) = default;
};

class CAMOrder_Shake : public CAMOrder {
 public:
  CAMOrder_Shake() : CAMOrder(CAM_kOrderShake) {}
  void Apply(EVE_tt_ListParams* params, EVE_tt_Param* param, f32 time, f32 duration, u16 view) override;
  // Stored form: u32 version (not used); u32 flags; three f32 axis; four
  // f32 frequencies; four f32 amplitudes; u32 random.
  char* pu32_Load(char* cursor) override;
  CAMOrder* po_Clone() const override { return new CAMOrder_Shake(*this); }
  void SetDefaults() override;
  void ResetState() override;

  static constexpr u32 kMove = 0x1;
  static constexpr u32 kPitch = 0x2;
  static constexpr u32 kYaw = 0x4;
  static constexpr u32 kRoll = 0x8;
  static constexpr u32 kObject = 0x10;

  u32 mu32_Flags = kMove | kPitch | kYaw | kRoll;
  MTH_tt_Vector3 mt_Axis{0.0f, 0.0f, -1.0f};  // in the target's frame
  // The move and the X, Y, Z rotations: cycles over the decay per second
  // of the duration; world units and degrees.
  f32 maf_Frequency[4] = {3.0f, 2.0f, 2.0f, 2.0f};
  f32 maf_Amplitude[4] = {0.25f, 2.5f, 3.0f, 2.5f};
  u32 mu32_Random = 20;
  // Running state.
  u32 mu32_FirstApply = 1;
  MTH_tt_Vector3 mt_JitterAxis{};
  f32 maf_EffFrequency[4] = {};  // multiplied by the duration
  f32 maf_EffAmplitude[4] = {};

 private:
  CAMOrder_Shake(const CAMOrder_Shake&) = default;
};

// Installs the camera orders' operations the camera keys of track lists use
// (EVE::mst_CameraOrderOps); called by start-up.
void SCN_InstallHooks();
