#include "visual/k3d_display.h"

K3D_S* K3D_gpo_Display = nullptr;
