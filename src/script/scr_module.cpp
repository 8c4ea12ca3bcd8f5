#include "script/scr_module.h"

TOOsarray SCR_go_KeyHandlers;
SCR SCR_go_Universe;

u32 SCR_b_Init() {
  return SCR_go_KeyHandlers.b_Create(static_cast<u32>(sizeof(SCR_tt_KeyHandler_)), 100, 0);
}

void SCR_Destroy() {
  SCR_go_KeyHandlers.SetFastMode(0);
  SCR_go_KeyHandlers.Destroy();
}

void SCR_ApplyUniverse() { SCR_go_Universe.Apply(); }
