// Reads a texture's level back from its device texture through the
// texture's own read lock, row by row at the lock's pitch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/grd_driver.h"
#include "driver/grd_texture.h"
#include "visual/materials/k3d_texture.h"

namespace k3dtest {

// `rows` rows of `rowBytes` of a level and face (empty with a failure when
// the texture cannot be locked).
inline std::vector<u8> ReadLevel(K3D_texture& t, u32 level, u32 face, u32 rows, u32 rowBytes) {
  std::vector<u8> out(static_cast<size_t>(rows) * rowBytes);
  void* bits = nullptr;
  u32 pitch = 0;
  EXPECT_EQ(t.b_Lock(&bits, &pitch, level, 0, face), 1u);
  if (bits == nullptr) return {};
  for (u32 r = 0; r < rows; ++r) std::memcpy(&out[static_cast<size_t>(r) * rowBytes], static_cast<u8*>(bits) + static_cast<size_t>(r) * pitch, rowBytes);
  t.Unlock();
  return out;
}

// Pixels of a render target's level 0 read back through a system-memory
// copy, 4 bytes a pixel in device order (empty when the copy fails).
inline std::vector<u8> ReadTarget(GRD_BaseTexture* target, u32 width, u32 height) {
  std::vector<u8> out;
  GRD_BaseTexture* copy = GRD_po_CreateTexture(width, height, 0, 1, GRD_kTexture_SystemMem);
  if (copy == nullptr) return out;
  if (GRD_gpo_Driver->b_GetRenderTargetData(target, copy, 0) != 0) {
    GRD_tt_TextureLockInfo lock(GRD_kTextureLock_ReadOnly, 0, 0);
    if (copy->b_Lock(&lock) != 0) {
      out.resize(static_cast<size_t>(width) * height * 4);
      for (u32 y = 0; y < height; ++y)
        std::memcpy(out.data() + y * width * 4, static_cast<const u8*>(lock.p_Data) + y * lock.u32_Pitch, width * 4);
      copy->Unlock(lock);
    }
  }
  copy->Release();
  return out;
}

}  // namespace k3dtest
