// The global normal table: its 255 fixed normals (k3d_geometric_normals_table.cpp,
// generated) are taken on first use unless the configuration turns the table
// off, and given back at engine shutdown.

#include "base/config/cfg_text.h"
#include "visual/gom_registry.h"
#include "visual/k3d_geometric.h"

extern const i8 K3D_gai8_GlobalNormalTable[K3D_kGlobalNormalCount][3];

namespace {
const i8* gpi8_GlobalNormals = nullptr;
}  // namespace

const i8* K3D_pi8_GetGlobalNormals() {
  if (gpi8_GlobalNormals != nullptr) return gpi8_GlobalNormals;
  u32 found = 0;
  const u32 off = CFG_GetVal("K3D_NoGlobalNormalOnWii", &found);
  if (found && off != 0) return nullptr;
  gpi8_GlobalNormals = &K3D_gai8_GlobalNormalTable[0][0];
  return gpi8_GlobalNormals;
}

const i8* K3D_pi8_GlobalNormalsIfBuilt() { return gpi8_GlobalNormals; }

void K3D_DestroyGlobalNormals() { gpi8_GlobalNormals = nullptr; }
