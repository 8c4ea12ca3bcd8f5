// The static light geometry built from the generated primitives.

#include "visual/k3d_light_geometry.h"

#include "visual/k3d_geometric.h"

K3D_G1::K3D_G1() = default;

K3D_G1::~K3D_G1() { DestroyStaticLightGeometry(); }

u32 K3D_G1::CreateStaticLightGeometry() {
  DestroyStaticLightGeometry();
  for (u32 i = 0; i < kMeshCount; ++i) mapo_Meshes[i] = std::make_unique<K3D_geometric>();
  // The && chain stops at the first primitive that fails, so the meshes after it stay unbuilt and
  // the branch below frees all three.
  const u32 built = mapo_Meshes[kSphere]->b_CreateSphere(16, 10, 1.0f) &&
                    mapo_Meshes[kCone]->b_CreateCone(16, 1.0f, 1.0f, 1) && mapo_Meshes[kBox]->b_CreateBox(2.0f);
  if (!built) {
    DestroyStaticLightGeometry();
    return 0;
  }
  for (u32 i = 0; i < kMeshCount; ++i) {
    K3D_geometric& mesh = *mapo_Meshes[i];
    // Swapping with an empty vector releases the normals' storage, which clear() need not do.
    std::vector<MTH_tt_Vector3>().swap(mesh.mo_Normals);
    // Sized only now, because the point count is known once the mesh is built.
    mao_PointWork[i].assign(mesh.mo_Points.u32_GetCount(), 0);
  }
  return 1;
}

void K3D_G1::DestroyStaticLightGeometry() {
  for (u32 i = 0; i < kMeshCount; ++i) {
    mapo_Meshes[i].reset();
    std::vector<u64>().swap(mao_PointWork[i]);
  }
}
