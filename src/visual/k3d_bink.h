// Script control of video textures by texture key. Until video textures are
// loaded by the texture list, the videos are records entered by
// K3D_BinkVideoAdd; each operation finds the record by key and does nothing
// (result 0) when the key names none.
#pragma once

#include "platform/sys/types.h"

struct K3D_tt_BinkVideo {
  u32 u32_Key = 0;
  u32 b_Playing = 0;
  u32 b_Paused = 0;
  u32 b_Background = 0;    // the display's current background video
  i32 i32_Frame = 0;       // the frame last jumped to
  f32 f32_Length = 0.0f;   // seconds
  u32 u32_VideoKey = 0;    // the video file switched to by key
  i32 i32_Entry = -1;      // the entry of the file list switched to
  u32 u32_EntryCount = 0;  // files in the texture's list
};

inline constexpr u32 K3D_kBinkVideoMax = 16;

// Enters a video texture under its key (null when the table is full or the
// key is 0 or taken); K3D_BinkVideosClear forgets all of them.
K3D_tt_BinkVideo* K3D_BinkVideoAdd(u32 key, f32 length, u32 entryCount);
void K3D_BinkVideosClear();
// The video texture behind a key, or null.
K3D_tt_BinkVideo* K3D_BinkTexproGet(u32 key);

// 1 when the key names a video texture, else 0 (and nothing is done).
u32 K3D_BinkPlay(u32 key);
u32 K3D_BinkForcePlay(u32 key);
u32 K3D_BinkPause(u32 key);
u32 K3D_BinkIsInPause(u32 key);
u32 K3D_BinkGoto(u32 key, i32 frame);
// Writes the length in seconds; nothing is written for an unknown key.
u32 K3D_BinkLengthGet(u32 key, f32* length);
// Stops the video when it is the running background video: 1 then, else 0.
u32 K3D_BinkStopIfRunning(u32 key);
u32 K3D_BinkSwitchToKey(u32 key, u32 videoKey);
// An entry outside the texture's file list switches nothing (result 0).
u32 K3D_BinkSwitch(u32 key, i32 entry);
