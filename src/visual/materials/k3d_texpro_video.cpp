/*
 * Runs the play state of a video texture, leaving decoding, converting and seeking to virtual
 * methods. The update deals with a reached end first, then decodes, then converts, and the bits of
 * mu8_State carry the decisions from one call to the next. A paused video keeps its Playing bit,
 * which tells it from a stopped one. The rest turns frame numbers into times and fits the picture
 * to the display.
 */
#include "visual/materials/k3d_texpro_video.h"

#include "base/timer/tim_frame_timer.h"
#include "visual/materials/k3d_texture_display.h"

K3D_texpro_video* K3D_gpo_BgVideo = nullptr;

u32 K3D_texpro_video::u32_Update() {
  if (b_IsDriven() != 0) return 1;
  const K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  if (display != nullptr && display->u32_GetRenderMode() != K3D_kRenderModeViewport) return 0;
  if (TIM_gf_DT == 0.0f && mu32_RunWhilePaused == 0) return 0;
  if (mu8_State & K3D_kVideoState_End) {
    if (mu8_Options & K3D_kVideoOption_CloseAtEnd) {
      Stop(0);
      return 1;
    }
    if (mu8_Options & K3D_kVideoOption_HoldAtEnd) {
      // Playing stays set here; the End bit is cleared so that the next update after a resume does
      // not pause again.
      Pause();
      mu8_State = static_cast<u8>(mu8_State & ~K3D_kVideoState_End);
    } else {
      Rewind();
    }
  }
  if (mu8_State & K3D_kVideoState_Playing) {
    DecodeStep();
    // DecodeStep is virtual and may end playback, so Playing is tested a second time before
    // converting.
    if ((mu8_Options & K3D_kVideoOption_NoConvert) == 0 && (mu8_State & K3D_kVideoState_Playing) != 0) {
      if (mu8_Options & K3D_kVideoOption_Background) {
        ConvertFrame();
      } else if (mu32_Converted == 0) {
        ConvertFrame();
        // Only AutoPlay sets this flag, which then holds back further conversions; resuming in
        // PlayOrResume clears it.
        if (mu8_Options & K3D_kVideoOption_AutoPlay) mu32_Converted = 1;
      }
    }
  }
  return 1;
}

void K3D_texpro_video::UpdateIfBound() {
  Rewind();
  if (mu8_Options & K3D_kVideoOption_AutoPlay) {
    PlayOrResume();
  } else if (b_IsRunning()) {
    mu8_State |= K3D_kVideoState_Paused;
    OnPause();
  }
}

u32 K3D_texpro_video::Pause() {
  if ((mu8_State & K3D_kVideoState_Playing) == 0) return 0;
  if ((mu8_State & K3D_kVideoState_Paused) == 0) {
    mu8_State |= K3D_kVideoState_Paused;
    OnPause();
  }
  return 1;
}

u32 K3D_texpro_video::PlayOrResume() {
  if ((mu8_State & K3D_kVideoState_Playing) == 0) {
    Play();
  } else if (mu8_State & K3D_kVideoState_Paused) {
    mu8_State = static_cast<u8>(mu8_State & ~K3D_kVideoState_Paused);
    OnResume();
    mu32_Converted = 0;
  }
  return 1;
}

f32 K3D_texpro_video::f32_GetLength() { return static_cast<f32>(u32_GetFrameCount()) / mf32_FrameRate; }

f32 K3D_texpro_video::f32_GetTime() {
  // Frames count from 1: at 60 frames per second frame 1 is at 0 s and frame 31 at 0.5 s.
  return (static_cast<f32>(u32_GetFrameNum()) - 1.0f) / mf32_FrameRate;
}

f32 K3D_texpro_video::f32_GetProgress() {
  const u32 count = u32_GetFrameCount();
  return count == 0 ? 0.0f : static_cast<f32>(u32_GetFrameNum()) / static_cast<f32>(count);
}

void K3D_texpro_video::ComputeAspectUV(u32 mode, const f32 scale[2], const f32 offset[2]) {
  const K3D_TextureDisplay* display = K3D_po_TextureDisplay();
  const f32 displayWidth = display != nullptr ? static_cast<f32>(display->u32_GetScreenWidth()) : 0.0f;
  const f32 ratio = display != nullptr ? display->f32_GetScreenRatio() : 1.0f;
  // Without a video size (closed) or a display width: the whole picture,
  // not a division by 0.
  if (u32_GetWidth() == 0 || u32_GetHeight() == 0 || !(displayWidth > 0.0f) || !(ratio > 0.0f)) {
    mf32_U0 = mf32_V0 = 0.0f;
    mf32_U1 = mf32_V1 = 1.0f;
    return;
  }
  const f32 t = displayWidth / static_cast<f32>(u32_GetWidth());
  const f32 r = displayWidth / (static_cast<f32>(u32_GetHeight()) * ratio);
  // Mode 2 picks the mode whose computed side stays within 1 at scale 1. A 640 x 480 video on a
  // display 1920 wide with ratio 16/9 gives t = 3 and r = 2.25, hence mode 1 with w = 0.75 and U
  // from 0.125 to 0.875.
  if (mode == 2) mode = r <= t ? 1u : 0u;
  f32 w = 1.0f, h = 1.0f;
  if (mode == 0) {
    h = scale[1] * t / r;
    const f32 b = 0.5f - scale[0] * 0.5f;
    w = 1.0f - 2.0f * b;
    mf32_U0 = offset[0] + b;
    mf32_V0 = (1.0f - h) * 0.5f + offset[1];
  } else if (mode == 1) {
    const f32 b = 0.5f - scale[1] * 0.5f;
    w = scale[0] * r / t;
    h = 1.0f - 2.0f * b;
    mf32_U0 = (1.0f - w) * 0.5f + offset[0];
    mf32_V0 = offset[1] + b;
  } else {
    mf32_U0 = mf32_V0 = 0.0f;
  }
  mf32_U1 = mf32_U0 + w;
  mf32_V1 = mf32_V0 + h;
}
