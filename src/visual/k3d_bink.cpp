#include "visual/k3d_bink.h"

namespace {
K3D_tt_BinkVideo gast_Videos[K3D_kBinkVideoMax];
}  // namespace

K3D_tt_BinkVideo* K3D_BinkVideoAdd(u32 key, f32 length, u32 entryCount) {
  if (key == 0 || K3D_BinkTexproGet(key) != nullptr) return nullptr;
  for (K3D_tt_BinkVideo& v : gast_Videos) {
    if (v.u32_Key != 0) continue;
    v = K3D_tt_BinkVideo{};
    v.u32_Key = key;
    v.f32_Length = length;
    v.u32_EntryCount = entryCount;
    return &v;
  }
  return nullptr;
}

void K3D_BinkVideosClear() {
  for (K3D_tt_BinkVideo& v : gast_Videos) v = K3D_tt_BinkVideo{};
}

K3D_tt_BinkVideo* K3D_BinkTexproGet(u32 key) {
  if (key == 0) return nullptr;
  for (K3D_tt_BinkVideo& v : gast_Videos)
    if (v.u32_Key == key) return &v;
  return nullptr;
}

u32 K3D_BinkPlay(u32 key) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr) return 0;
  v->b_Playing = 1;
  v->b_Paused = 0;
  return 1;
}

u32 K3D_BinkForcePlay(u32 key) { return K3D_BinkPlay(key); }

u32 K3D_BinkPause(u32 key) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr) return 0;
  v->b_Paused = 1;
  return 1;
}

u32 K3D_BinkIsInPause(u32 key) {
  const K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  return v != nullptr ? v->b_Paused : 0;
}

u32 K3D_BinkGoto(u32 key, i32 frame) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr) return 0;
  v->i32_Frame = frame;
  return 1;
}

u32 K3D_BinkLengthGet(u32 key, f32* length) {
  const K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr) return 0;
  *length = v->f32_Length;
  return 1;
}

u32 K3D_BinkStopIfRunning(u32 key) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr || v->b_Background == 0 || v->b_Playing == 0) return 0;
  v->b_Playing = 0;
  return 1;
}

u32 K3D_BinkSwitchToKey(u32 key, u32 videoKey) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr) return 0;
  v->u32_VideoKey = videoKey;
  return 1;
}

u32 K3D_BinkSwitch(u32 key, i32 entry) {
  K3D_tt_BinkVideo* v = K3D_BinkTexproGet(key);
  if (v == nullptr || entry < 0 || static_cast<u32>(entry) >= v->u32_EntryCount) return 0;
  v->i32_Entry = entry;
  return 1;
}
