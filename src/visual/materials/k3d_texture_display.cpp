/*
 * Sets the shared load switches to off and leaves the display hook empty.
 */
#include "visual/materials/k3d_texture_display.h"

volatile u32 K3D_TextureDisplay::mb_AbortLoading = 0;
u32 K3D_TextureDisplay::mu32_TextureLoadLock = 0;

K3D_TextureDisplay* (*K3D_gpfn_TextureDisplay)() = nullptr;
