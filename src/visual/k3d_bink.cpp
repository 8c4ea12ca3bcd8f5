/*
 * Lets callers that hold only a texture key control the video playing in that texture. Each call
 * looks the key up again through K3D_BinkTexproGet, keeps no pointer afterwards, and gives 0 when
 * the lookup yields null. Otherwise it hands the request to the generator, though stopping and
 * switching by entry check further conditions first.
 */
#include "visual/k3d_bink.h"

#include <cstring>

#include "visual/materials/k3d_texpro_bink.h"
#include "visual/materials/k3d_texture.h"

K3D_texpro_bink* K3D_BinkTexproGet(u32 key) {
  if (K3D_texpro::po_GetBig() == nullptr) return nullptr;
  K3D_texture* texture = K3D_texture::po_FindLoaded(key);
  if (texture == nullptr || (texture->mu32_Flags & K3D_kTexFlag_Procedural) == 0 || texture->mp_Procedural == nullptr)
    return nullptr;
  // This comparison is what makes the downcast below valid: procedural textures can carry other
  // generators, and a static_cast checks nothing at run time.
  if (std::strcmp(texture->mp_Procedural->pz_GetName(), "Bink Player") != 0) return nullptr;
  return static_cast<K3D_texpro_bink*>(texture->mp_Procedural);
}

u32 K3D_BinkPlay(u32 key) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  video->PlayOrResume();
  return 1;
}

u32 K3D_BinkForcePlay(u32 key) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  video->ForcePlay();
  return 1;
}

u32 K3D_BinkPause(u32 key) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  video->Pause();
  return 1;
}

u32 K3D_BinkIsInPause(u32 key) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  return video != nullptr ? video->b_IsPaused() : 0u;
}

u32 K3D_BinkGoto(u32 key, i32 frame) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  video->GotoFrame(frame);
  return 1;
}

u32 K3D_BinkLengthGet(u32 key, f32* length) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  if (length != nullptr) *length = video->f32_GetLength();
  return 1;
}

u32 K3D_BinkStopIfRunning(u32 key) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr || video != K3D_gpo_BgVideo || video->b_IsRunning() == 0) return 0;
  video->Stop(0);
  return 1;
}

u32 K3D_BinkSwitchToKey(u32 key, u32 videoKey) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  if (video == nullptr) return 0;
  // The result of b_Open is not passed on, so 1 means only that the generator was found.
  video->b_Open(videoKey);
  return 1;
}

u32 K3D_BinkSwitch(u32 key, i32 entry) {
  K3D_texpro_bink* video = K3D_BinkTexproGet(key);
  // A list of three keys accepts entries 0 to 2, and an empty list accepts none.
  if (video == nullptr || entry < 0 || static_cast<u32>(entry) >= video->mau32_Keys.size()) return 0;
  video->b_Open(video->mau32_Keys[static_cast<u32>(entry)]);
  return 1;
}
