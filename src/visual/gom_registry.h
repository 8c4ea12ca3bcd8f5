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

// Frees the global quantised normal table (none is built yet).
void K3D_DestroyGlobalNormals();
