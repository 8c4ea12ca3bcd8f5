// The background-video modifier (engine type 46, ".bvo"): plays a video
// behind the scene. It owns a procedural texture whose generator is a video
// player (visual/materials/k3d_texpro_bink.h), keeps a list of video keys
// that scripts choose from by index, hands the video to the display every
// frame (background video, viewport mask, background flag), fits the
// picture to the screen and can drive the tracks of an event modifier with
// the video's time so that animations follow the film.
//
// Stored record after the common modifier header (data version v):
//   the video generator's parameter block (its first video becomes the
//   generator's current one);
//   f32 offset u, f32 offset v, f32 scale u, f32 scale v; u8 fit mode;
//   v = 0: one u8, skipped;
//   u8 viewport mask;
//   v >= 1: u32 sync object key, u32 sync rank (of the object's event
//           modifiers);
//   v >= 2: u8 no-background flag;
//   v >= 3: u32 count n, n u32 video keys (below 3 the list takes the
//           generator's current video);
//   v >= 4: u8 auto-play.
// The generator's current video is cleared: the video starts closed.
#pragma once

#include <vector>

#include "world/mdf_modifier.h"

class K3D_texpro_bink;
class K3D_texture;
struct LOA_tt_Ref;

class BVO : public MDF {
 public:
  static constexpr u16 kEngineType = 46;
  // The generator's control byte: play after a reinit; background mode.
  static constexpr u8 kControlAutoPlay = 0x02;
  static constexpr u8 kControlBackground = 0x04;

  BVO() { SetType(kEngineType); }
  ~BVO() override;

  // Nothing while kept or while the loader still holds the record; else the
  // texture (with its generator) goes and the list is freed.
  void Destroy(u32 free, u32 keep) override;
  // With auto-play the first listed video opens and plays, else the video
  // closes; then the generator re-evaluates its play state.
  void Reinit() override;
  u32 u32_GetAbleFlags() override { return MDF_kAbleApplyAlways; }
  void RegisterScript() override;
  // Nothing while the display renders through a viewpoint; else the
  // picture is fitted and the synchronised event tracks follow the video,
  // and the display gets the video, the viewports and the background flag.
  void ApplyAlways() override;
  MDF* po_GetNewInstance(OBJ* owner, MDF* reuse) override;
  MDF* po_Duplicate(OBJ* owner, u32 mode, MDF* reuse) override;
  u32 Load(OBJ* owner, u32 key, void** slot) override;
  // The stream is reset and the texture joins the display's list.
  void AfterLoading() override;

  // A new modifier for the owner with a closed video generator (control 2
  // with auto-play, plus the background bit).
  static BVO* po_Make(OBJ* owner, BVO* reuse, u8 autoPlay);
  // Reads the record; null when the entry, its header or the record is
  // refused (reported with the key and the field).
  static void* p_Callback_LoadBVO(LOA_tt_Ref* ref);
  char* pc_LoadRecord(char* cursor, u32 key);

  // Plays video `index` of the list: 0 without generator, for an index
  // outside the list (reported) and for an empty entry; else 1.
  u32 b_Run(i32 index);

  // The frame number last synchronised by any background video.
  static u32 su32_LastSyncFrame;

  K3D_texpro_bink* mpo_Video = nullptr;  // owned by mpo_Texture
  K3D_texture* mpo_Texture = nullptr;    // owned
  f32 mf_OffsetU = 0.0f, mf_OffsetV = 0.0f;
  f32 mf_ScaleU = 1.0f, mf_ScaleV = 1.0f;
  u8 mu8_FitMode = 2;
  u8 mu8_Viewports = 255;
  u32 mh_SyncObject = 0;
  u32 mu32_SyncRank = 0;
  u8 mu8_NoBackground = 0;
  std::vector<u32> mao_Videos;
  u8 mu8_AutoPlay = 0;

 private:
  void MakeVideo(u8 autoPlay);
  void DropVideo();
  void Sync();
};

// The script natives, acting on the current background video.
i32 BVO_IsRunning_C(BVO* bvo);
i32 BVO_Run_C(BVO* bvo, i32 index);
i32 BVO_Pause_C(BVO* bvo);
i32 BVO_Stop_C(BVO* bvo, i32 unused);
i32 BVO_NoOp_C(BVO* bvo, i32 unused);
i32 BVO_ZeroGet_C(BVO* bvo);
i32 BVO_IsPaused_C(BVO* bvo);
f32 BVO_CursorGet_C(BVO* bvo);
f32 BVO_LengthGet_C(BVO* bvo);
i32 BVO_FrameGet_C(BVO* bvo);
void BVO_Resume_C(BVO* bvo);
