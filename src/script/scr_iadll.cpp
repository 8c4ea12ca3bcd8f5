// The plug-in record of a script instance. The plug-in manager loads the
// AI plug-in a model names and gives the record its model; until then the
// record stays empty and its calls do nothing.

#include "script/scr_modifier.h"

void SCR_IADll::Init(SCR*) {
  p_Manager = nullptr;
  p_Model = nullptr;
  u32_State = 0;
  u32_Spare = 0;
}

void SCR_IADll::Reinit() {}

void SCR_IADll::Release() {
  p_Model = nullptr;
  u32_State = 0;
}
