// The geometry-modifier kinds and the global normal table of the renderer's
// geometry subsystem: only the calls the engine makes at its creation and
// destruction. With no geometry modifier built yet the kind table is empty.
#pragma once

#include "platform/sys/types.h"

class GOM {
 public:
  // Fills the geometry-modifier kind table.
  static void RegisterAll();
  // Destroys the prototype of each kind.
  static void UnRegisterAll();
  static u32 u32_GetRegisteredCount();
};

// Gives back the global normal table (k3d_geometric.h); the next use takes
// it again.
void K3D_DestroyGlobalNormals();
