#include <cstdio>

#include "driver/grd_debug_text.h"
#include "driver/grd_driver.h"
#include "driver/grd_shader.h"

u32 GRD_u32_MRTMacros(u32 count) {
  static constexpr u32 kMasks[5] = {0, GRD_kMacro_USE_MRT0, GRD_kMacro_USE_MRT0 | GRD_kMacro_USE_MRT1,
                                    GRD_kMacro_USE_MRT0 | GRD_kMacro_USE_MRT1 | GRD_kMacro_USE_MRT2,
                                    GRD_kMacro_USE_MRT0 | GRD_kMacro_USE_MRT1 | GRD_kMacro_USE_MRT2 | GRD_kMacro_USE_MRT3};
  return kMasks[count < 5 ? count : 4];
}

u32 GRD_Shader::Init(const GRD_ShaderKey& key) {
  mt_Key = key;
  mpo_VertexShader = nullptr;
  mpo_PixelShader = nullptr;
  if (GRD_gpo_Driver != nullptr && GRD_gpo_Driver->po_GetShaderDatabase() != nullptr)
    GRD_gpo_Driver->po_GetShaderDatabase()->CountResolve();
  return 0;
}

void GRD_DebugText::Print(f32 x, f32 y, u32 color, u32 color2, const char* text) {
  if (mu32_Count >= kMaxLines) return;
  Line& line = mat_Lines[mu32_Count++];
  line.f32_X = x;
  line.f32_Y = y;
  line.u32_Color = color;
  line.u32_Color2 = color2;
  std::snprintf(line.az_Text, sizeof line.az_Text, "%s", text);
}
