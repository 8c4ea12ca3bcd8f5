// The sinus: the geometry modifier that moves points along each selected
// axis by two sine waves running over the other two axes (swaying plants,
// flags, wobbling liquids), with phases advancing once per displayed frame,
// optional curves for every parameter and optional weights from the alpha
// of a vertex-colour set.
#pragma once

#include "visual/gom_registry.h"

struct MTH_tt_Curve;

class GOM_sinus : public GOM {
 public:
  static constexpr u32 kType = 0;
  // Flag bits: the axes moved, weights from the colour alpha, that weight
  // inverted.
  static constexpr u32 kFlagX = 0x10000;
  static constexpr u32 kFlagY = 0x20000;
  static constexpr u32 kFlagZ = 0x40000;
  static constexpr u32 kFlagAlphaWeight = 0x100000;
  static constexpr u32 kFlagInvertWeight = 0x200000;

  GOM* po_CreateFromBuffer(GOM_Reader& reader) const override { return GOM_po_ReadNew<GOM_sinus>(reader); }
  GOM* po_GetNewInstance(K3D_geometric* owner) const override;
  GOM* po_Duplicate() const override;
  u32 u32_GetType() const override { return kType; }
  // Current phase back to the initial phase, time 0.
  void Reinit(K3D_VisualInstance* instance) override;
  // Releases the curves and deletes the modifier.
  void Destroy() override;
  void Apply() override;
  u32 GetVertexComponents() const override { return 0x100000; }

  // Reads the stored record (after the type id); the curves are queued
  // only once the whole record is accepted.
  u32 b_Read(GOM_Reader& r);

  // ---- Fields after the base (axis order x, y, z).
  MTH_tt_Vector3 mst_InitialPhase = {0.0f, 0.0f, 0.0f};
  MTH_tt_Vector3 mst_Phase = {0.0f, 0.0f, 0.0f};
  MTH_tt_Vector3 mst_Speed = {1.0f, 1.0f, 1.0f};
  MTH_tt_Vector3 mst_Amplitude = {1.0f, 1.0f, 1.0f};
  MTH_tt_Vector3 mst_Frequency = {1.0f, 1.0f, 1.0f};
  MTH_tt_Curve* mapt_AmplitudeCurves[3] = {};
  MTH_tt_Curve* mapt_FrequencyCurves[3] = {};
  MTH_tt_Curve* mapt_SpeedCurves[3] = {};
  MTH_tt_Curve* mapt_DisplacementCurves[3] = {};
  f32 mf32_Time = 0.0f;
  u32 mu32_LastFrame = 0;
  // 0 the display's current colours; 1 and 2 the owner's colour set that
  // the instance's first or second selection names.
  u8 mu8_ColorSource = 0;
};

// The time step of a deformer that advances once per displayed frame: 0
// when the display is paused or `lastFrame` is the current frame number
// (then kept), else the frame time (and `lastFrame` becomes the frame
// number).
f32 GOM_f32_FrameStep(u32& lastFrame);
