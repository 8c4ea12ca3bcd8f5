// Script control of video textures by texture key: each call finds the
// texture's "Bink Player" generator and answers 0 (doing nothing) when there
// is none.
#pragma once

#include "platform/sys/types.h"

class K3D_texpro_bink;

// Null when no generator bigfile is set yet, the key has no loaded texture,
// the texture is not procedural or its generator is not "Bink Player".
K3D_texpro_bink* K3D_BinkTexproGet(u32 key);

// 1 when the key names a video texture, else 0.
u32 K3D_BinkPlay(u32 key);
u32 K3D_BinkForcePlay(u32 key);
u32 K3D_BinkPause(u32 key);
// The paused bit (0 without generator).
u32 K3D_BinkIsInPause(u32 key);
u32 K3D_BinkGoto(u32 key, i32 frame);
// Writes the length in seconds; nothing is written without generator.
u32 K3D_BinkLengthGet(u32 key, f32* length);
// Stops the video when it is the display's running background video: 1
// then, else 0.
u32 K3D_BinkStopIfRunning(u32 key);
u32 K3D_BinkSwitchToKey(u32 key, u32 videoKey);
// An entry outside the texture's key list switches nothing (result 0).
u32 K3D_BinkSwitch(u32 key, i32 entry);
