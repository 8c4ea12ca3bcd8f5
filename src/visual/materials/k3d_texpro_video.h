// Video textures: a procedural texture whose generator plays a video. Each
// decoded frame's Y, Cr, Cb (and alpha) planes are converted to RGB by a
// shader and drawn into the owner texture, or straight onto the current
// render target in background mode. K3D_texpro_video is the part that does
// not depend on the player: play state, options, frame rate, the UV
// rectangle and the time queries.
#pragma once

#include "platform/sys/types.h"
#include "visual/materials/k3d_texpro.h"

// Options.
inline constexpr u8 K3D_kVideoOption_CloseAtEnd = 0x01;
inline constexpr u8 K3D_kVideoOption_AutoPlay = 0x02;   // plays after a reinit; converts a frame once
inline constexpr u8 K3D_kVideoOption_Background = 0x04; // converts every update onto the current target
inline constexpr u8 K3D_kVideoOption_HoldAtEnd = 0x08;
inline constexpr u8 K3D_kVideoOption_NoConvert = 0x10;
// State bits.
inline constexpr u8 K3D_kVideoState_Playing = 0x01;
inline constexpr u8 K3D_kVideoState_Paused = 0x02;
inline constexpr u8 K3D_kVideoState_End = 0x04;

class K3D_texpro_video : public K3D_texpro {
 public:
  // Slot 12 with 0.
  void Close() override { Stop(0); }
  // The playback step: stop, hold or loop at the end, then decode and
  // convert while playing. 0 while the display renders in another mode or
  // while time stands still (unless mu32_RunWhilePaused).
  u32 u32_Update() override;
  u32 u32_GetTextureFlags() const override { return 0; }
  // Reinit: rewind, then play (option 0x02) or pause.
  void UpdateIfBound() override;

  virtual u32 b_IsDriven() = 0;
  virtual void Play() { mu8_State = static_cast<u8>((mu8_State | K3D_kVideoState_Playing) & ~K3D_kVideoState_Paused); }
  virtual u32 Stop(u32 /*arg*/) {
    mu8_State = 0;
    return 1;
  }
  virtual void SetFrameRate(u32 numerator, u32 divisor) = 0;
  virtual void Rewind() {
    mu8_State = static_cast<u8>(mu8_State & ~K3D_kVideoState_End);
    GotoFrame(1);
  }
  virtual void GotoFrame(i32 frame) = 0;
  virtual void DecodeStep() = 0;
  virtual void ConvertFrame() = 0;
  virtual u32 u32_GetWidth() = 0;
  virtual u32 u32_GetHeight() = 0;
  virtual u32 u32_GetFrameNum() = 0;
  virtual u32 u32_GetFrameCount() = 0;
  virtual void OnPause() = 0;
  virtual void OnResume() = 0;

  // Playing and not paused.
  u32 b_IsRunning() const {
    return (mu8_State & K3D_kVideoState_Playing) != 0 && (mu8_State & K3D_kVideoState_Paused) == 0 ? 1u : 0u;
  }
  u32 b_IsPaused() const { return (mu8_State & K3D_kVideoState_Paused) != 0 ? 1u : 0u; }
  // 0 when not playing; else pauses (once) and answers 1.
  u32 Pause();
  // Starts a stopped video or resumes a paused one; 1.
  u32 PlayOrResume();
  void ForcePlay() { PlayOrResume(); }
  // Seconds: frame count / rate; (frame - 1) / rate; frame / frame count.
  f32 f32_GetLength();
  f32 f32_GetTime();
  f32 f32_GetProgress();
  // The UV rectangle that fits the video to the display (modes 0, 1, 2).
  void ComputeAspectUV(u32 mode, const f32 scale[2], const f32 offset[2]);

  u32 mu32_RunWhilePaused = 0;
  u8 mu8_Options = K3D_kVideoOption_AutoPlay;
  u8 mu8_State = 0;
  u32 mu32_Converted = 0;
  f32 mf32_FrameRate = 60.0f;
  u32 mu32_FrameRateDiv = 0;
  u32 mu32_FrameRateNum = 0;
  u8 mu8_Options2 = 0;  // read and copied, no behaviour
  f32 mf32_U0 = 0.0f;
  f32 mf32_V0 = 0.0f;
  f32 mf32_U1 = 1.0f;
  f32 mf32_V1 = 1.0f;
};

// The display's current background video (null: none); set by the
// background-video modifier.
extern K3D_texpro_video* K3D_gpo_BgVideo;
