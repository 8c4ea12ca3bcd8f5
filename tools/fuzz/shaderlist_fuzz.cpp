// libFuzzer target: shader lists. The first byte picks the reader: even, the
// rest is shader-list source text run through the preprocessing and the
// parser (the compiler has its own targets); odd, the rest is a precompiled
// block read with the list's bounded loader.

#include <cstdint>
#include <string>
#include <vector>

#include "base/config/cfg_text.h"
#include "visual/shaders/k3d_shader_list.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  K3D_ShaderList list;
  if ((data[0] & 1) == 0) {
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    char* preprocessed = nullptr;
    char* error = nullptr;
    list.InitParamFromSource(text.c_str(), &preprocessed, &error);
    if (preprocessed != nullptr) list.CheckError(&error);
    K3D_ShaderList::FreeText(preprocessed);
    K3D_ShaderList::FreeText(error);
    for (u16 i = 0; i < list.u16_GetNbrTechniques(); ++i) {
      const SL_Technique* t = list.po_GetTechnique(i);
      if (t->ao_VS.size() != t->u16_NbVSPerm || t->ao_PS.size() != t->u16_NbPSPerm) __builtin_trap();
      if (!t->au8_VSMask.empty() && t->au8_VSMask.size() != t->ao_VS.size()) __builtin_trap();
      if (!t->au8_PSMask.empty() && t->au8_PSMask.size() != t->ao_PS.size()) __builtin_trap();
    }
  } else {
    const std::vector<u8> bytes(data + 1, data + size);
    const u8* end = list.Load(bytes.data(), static_cast<u32>(bytes.size()), 0x5EED);
    if (end != nullptr && (end < bytes.data() || end > bytes.data() + bytes.size())) __builtin_trap();
  }
  return 0;
}
