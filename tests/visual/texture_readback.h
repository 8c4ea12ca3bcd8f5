// Reads a texture's level back from its device texture through the
// texture's own read lock, row by row at the lock's pitch.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "visual/k3d_texture.h"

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

}  // namespace k3dtest
