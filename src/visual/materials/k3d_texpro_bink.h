// "Bink Player": the video texture kind (stored kind index 1) that plays
// videos of the bigfile (or of its "bik" shadow bigfile) through the video
// library (platform/video/bink.h). The library decodes into CPU-writable
// plane textures (two sets); a finished frame is copied to the display plane
// textures that the conversion shader ("core/Bink.fx") reads.
#pragma once

#include <string>
#include <vector>

#include "platform/sys/file.h"
#include "platform/sys/types.h"
#include "platform/video/bink.h"
#include "visual/materials/k3d_texpro_video.h"

class K3D_texture;

class K3D_texpro_bink : public K3D_texpro_video {
 public:
  ~K3D_texpro_bink() override;
  K3D_texpro* po_Create(BIG* bigfile, K3D_texture* texture) override;
  const char* pz_GetName() const override { return "Bink Player"; }
  // u32 W; options, second options, two ignored bytes; a u8 key count when
  // W != 0 (else one key); the keys. Null when the block runs past the end.
  const u8* pu32_LoadParams(const u8* cursor, const u8* end) override;

  u32 b_IsDriven() override { return 0; }
  // Opens the current key when needed and starts decoding.
  void Play() override;
  // Closes the video (file, handle, plane textures); 1.
  u32 Stop(u32 arg) override;
  // Reopens at the same frame with another rate (changes below 0.0001
  // frames a second are ignored).
  void SetFrameRate(u32 numerator, u32 divisor) override;
  void GotoFrame(i32 frame) override;
  void DecodeStep() override;
  void ConvertFrame() override;
  u32 u32_GetWidth() override { return mh_Bink != nullptr ? mh_Bink->u32_Width : 0u; }
  u32 u32_GetHeight() override { return mh_Bink != nullptr ? mh_Bink->u32_Height : 0u; }
  u32 u32_GetFrameNum() override { return mh_Bink != nullptr ? mh_Bink->u32_FrameNum : 0u; }
  u32 u32_GetFrameCount() override { return mh_Bink != nullptr ? mh_Bink->u32_Frames : 0u; }
  void OnPause() override {
    if (mh_Bink != nullptr) BinkPause(mh_Bink, 1);
  }
  void OnResume() override {
    if (mh_Bink != nullptr) BinkPause(mh_Bink, 0);
  }

  // Switches to another video key: the current video is closed first. 1 on
  // success or when nothing had to be opened, 0 when the open failed.
  u32 b_Open(u32 key);

  // Starts the video library once per run: the effect lookup, memory, the
  // two decode threads and the sound system. StopSystem stops and joins the
  // threads (the display's destruction).
  static void StartSystem();
  static void StopSystem();

  u32 mu32_Key = 0;
  std::vector<u32> mau32_Keys;
  HBINK mh_Bink = nullptr;
  BinkFrameBuffers mt_FrameBuffers;
  K3D_texture* mapo_Decode[2][4] = {};  // owned
  K3D_texture* mapo_Display[4] = {};    // owned
  sys::FileHandle mh_File = sys::kInvalidFileHandle;
  // Conversions drawn (or, without a driver, that would have been).
  u32 mu32_Conversions = 0;

 private:
  // Opens mu32_Key; false with *error when the file or the library refuses.
  bool b_OpenVideo(std::string* error);
  void CreatePlaneTextures();
  void DestroyPlaneTextures();
  // Locks every decode texture (the current set's with `normal`), puts the
  // pointers into the description and registers it; Unlock ends the locks.
  void LockDecodeTextures(u32 normal);
  void UnlockDecodeTextures();
  // The current set's decode planes into the display planes.
  void CopyToDisplay();
  // A decode of the current frame on the caller, to its end.
  void DecodeNow();
  void Draw(f32 u0, f32 v0, f32 u1, f32 v1);
};

// The ERR0001 text for a key, as handed to the reporting sink.
std::string K3D_BinkErrorText(const char* error, u32 key);
