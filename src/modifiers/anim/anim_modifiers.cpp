#include "modifiers/anim/anim_modifiers.h"

u32 ACT_gu32_ForceLinks = 0;

void ACT::BeforeApply() {}
