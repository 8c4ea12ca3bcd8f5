#include "visual/gom_registry.h"

namespace {
u32 gu32_Registered = 0;
}

void GOM::RegisterAll() { gu32_Registered = 1; }
void GOM::UnRegisterAll() { gu32_Registered = 0; }
u32 GOM::u32_GetRegisteredCount() { return gu32_Registered; }
