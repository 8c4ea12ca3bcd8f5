// The static light geometry: the three meshes the lighting code draws light
// volumes with, built from the generated primitives (a sphere of 16 rings and
// 10 segments of radius 1, a capped cone of 16 segments of radius 1 and
// height 1, a box of size 2). Their normals are dropped; each keeps an 8-byte
// work record per point, zeroed.
#pragma once

#include <memory>
#include <vector>

#include "platform/sys/types.h"

class K3D_geometric;

class K3D_G1 {
 public:
  static constexpr u32 kSphere = 0;
  static constexpr u32 kCone = 1;
  static constexpr u32 kBox = 2;
  static constexpr u32 kMeshCount = 3;

  K3D_G1();
  ~K3D_G1();

  // Builds the three meshes (again, when they exist); 1, or 0 (none kept)
  // when one cannot be built.
  u32 CreateStaticLightGeometry();
  void DestroyStaticLightGeometry();
  // The mesh (kSphere, kCone, kBox), or null before creation.
  K3D_geometric* po_GetMesh(u32 which) const { return which < kMeshCount ? mapo_Meshes[which].get() : nullptr; }

  std::unique_ptr<K3D_geometric> mapo_Meshes[kMeshCount];
  std::vector<u64> mao_PointWork[kMeshCount];  // one zeroed 8-byte record per point
};
