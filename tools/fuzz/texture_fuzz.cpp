// libFuzzer target: the readers of the stored texture, texture-data and font
// entries over a bounded copy of the input. The first byte picks the reader
// (0 texture, 1 texture data with the second byte as skipped levels, then
// laid out against a 4 x 4 texture, anything else a font); a loaded font is
// asked for a few characters.

#include <memory>
#include <vector>

#include "base/config/cfg_text.h"
#include "visual/k3d_texture.h"

namespace {

void Quiet(const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<u8> bytes(data + 2, data + size);
  const u32 n = static_cast<u32>(bytes.size());
  switch (data[0]) {
    case 0: {
      K3D_texture t;
      const u8* end = t.pu8_LoadFromBuffer(bytes.data(), n, 1);
      if (end != nullptr && (end < bytes.data() || end > bytes.data() + n)) __builtin_trap();
      if (end != nullptr) (void)t.u32_GetMemNeeded(0, 1);
      t.DropProcedural();
      break;
    }
    case 1: {
      K3D_texture_tt_texdata texdata;
      if (K3D_texture::LoadTexDataFromBuffer(&texdata, bytes.data(), n, data[1], 1) != 0) {
        K3D_texture t;
        t.mu16_Width = t.mu16_Height = 4;
        t.mu8_Format = texdata.u8_Format;
        t.mu8_MipCount = 3;
        t.mu8_FirstMip = data[1] % 3;
        if (texdata.u8_Flags & 1) t.mu32_Flags |= K3D_kTexFlag_CubeOrTarget;
        (void)t.FlattenTexData(texdata);
      }
      break;
    }
    default: {
      std::unique_ptr<K3D_texture_tt_FontDesc> font(K3D_texture::pst_LoadFontFromBuffer(bytes.data(), n, 1));
      if (font != nullptr) {
        K3D_texture t;
        t.mpst_Font = font.get();
        for (const char16_t c : {u'A', u'\0', u'\xFF', u'\u263A', u'\xFFFF'}) (void)t.b_IsCharInFont(c);
        t.mpst_Font = nullptr;
      }
      break;
    }
  }
  return 0;
}
