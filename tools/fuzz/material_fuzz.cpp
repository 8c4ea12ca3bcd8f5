// libFuzzer target: the stored material reader (inline and keyed forms),
// the stored sub-material reader and the material-list reader over bounded copies of the input, then the
// render masks, batch key and element choice of what was read, and the UV
// block reader with the matrices and copy of what it read, and the kind data
// of the multi-texture family and of the paint, brush, water, refraction and
// sprite kinds (the second byte picks the kind) with the
// render mask, copies and variables of what was read. References a keyed
// material, a UV block or a kind queues are dropped after each input.

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "base/config/cfg_text.h"
#include "base/loader/loa_loader.h"
#include "base/loader/loa_readers.h"
#include "fuzz/entry_fuzz_driver.h"
#include "visual/k3d_material.h"
#include "visual/k3d_material_list.h"
#include "visual/k3d_material_multitex.h"
#include "visual/k3d_uv_params.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int started = entryfuzz::i_Start();
  CFG_SetReportFunction(&Quiet);
  return started;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the reader, so that each sees every shape.
  const u32 reader = data[0] % 5u;
  const bool atomic = reader == 1;
  std::vector<char> bytes(data + 1, data + size);
  {
    LOA_ReadBufferScope bounds(bytes.data(), static_cast<u32>(bytes.size()));
    if (reader == 4 && !bytes.empty()) {
      // Kinds 1 to 6 and 9 to 11 of the family.
      static constexpr const char* kKinds[] = {"K3D_material_WiiMultiTex",   "K3D_material_WiiSimpleTex",
                                               "K3D_material_WiiChrome",     "K3D_material_WiiGlow",
                                               "K3D_material_WiiCartoon",    "K3D_material_WiiCartoonMultiTex",
                                               "K3D_material_WiiSubsurface", "K3D_material_WiiPaint",
                                               "K3D_material_WiiBrush",      "K3D_material_WiiRefraction",
                                               "K3D_material_WiiWater",      "K3D_material_SimpleSprite"};
      std::unique_ptr<K3D_material_template> t(
          K3D_material::spo_AllocTemplate(kKinds[static_cast<u8>(bytes[0]) % std::size(kKinds)]));
      if (t != nullptr && t->u32_LoadFromBuffer(bytes.data() + 1, 0x0D000005) != 0) {
        LOA_Reset();
        t->u32_ComputeRenderMask();
        K3D_tt_AlphaTestInfo info;
        t->GetAlphaTestInfo(&info);
        std::unique_ptr<K3D_material_template> copy(t->po_Clone(0));
        for (u32 layer : {0u, 1u, 3u, 0xFFFFFFFFu}) {
          t->SetSubTexVarInt(layer, 1, 0x80808080u);
          t->SetSubTexVarFloat(layer, 7, 45.0f, 1);
          t->SetSubTexVarFloat2(layer, 9, 0.5f, 0.5f, 1);
          t->i32_GetSubTexVarInt(layer, 21);
          t->ReinitSubTex(layer, 0xFFFFFFFFu);
        }
        t->EmptyCache();
        t->Reinit();
        t->SetVarFloat(0x100001, 3.0f);
        t->SetVarFloat(2, 0.5f);
        t->f32_GetVarFloat(2);
      }
    } else if (reader == 3) {
      K3D_material_tt_UVParams block;
      K3D_UVParams_Init(&block);
      K3D_UVParams_u32_Load(bytes.data(), &block, 0x0D000004);
      // The indirect texture's reference is dropped before the block goes.
      LOA_Reset();
      K3D_UVParams_u32_GetRenderMask(&block);
      for (u32 frame = 0; frame < 3; ++frame) K3D_UVParams_ComputeMatrix(&block);
      K3D_material_tt_UVParams copy;
      K3D_UVParams_Init(&copy);
      K3D_UVParams_Copy(&copy, &block);
      K3D_UVParams_Find(&copy, K3D_UVModifier::kTranslation, 1);
      K3D_UVParams_Destroy(&copy, 0);
      K3D_UVParams_Destroy(&block, 0);
    } else if (reader == 2) {
      K3D_MaterialList_b_LoadFromBuffer(bytes.data(), 0x0D000003);
      K3D_material_atomic sub;
      sub.mu16_Flags = 0x2000;
      sub.mu32_ListIndex = K3D_MaterialList_u32_GetCount() / 2u;
      sub.AfterLoading();
      K3D_MaterialList_Destroy();
    } else if (atomic) {
      K3D_material_atomic sub;
      sub.pc_LoadFromBuffer(bytes.data(), 0x0D000001);
      sub.u32_ComputeRenderMask();
      sub.SetVarInt(0xFFFFFFFF, 0x10000001, 0);
      sub.SetVarInt(0, 0x10000001, 1);
    } else {
      K3D_material* material = new K3D_material;
      material->pc_LoadFromBuffer(bytes.data(), 0x0D000002);
      // Keyed slots stay null: nothing is resolved here.
      LOA_Reset();
      material->AfterLoading();
      material->u32_ComputeRenderMask();
      for (u32 id = 0; id < 3; ++id) material->po_GetElementSub(id, static_cast<u16>(id * 40), nullptr);
      delete material;
    }
  }
  LOA_Reset();
  LOA_ClearReadFailed();
  return 0;
}
