// libFuzzer target: the readers of the stored texture, texture-data and font
// entries over a bounded copy of the input. The first byte picks the reader
// (0 texture, 1 texture data with the second byte as skipped levels, then
// laid out against a 4 x 4 texture, 2 a world's texture-data stream read by
// a texture list of five plain 4 x 4 textures with data keys 0x100 to 0x104
// and the second byte's skipped levels, anything else a font); a loaded font
// is asked for a few characters.

#include <memory>
#include <string>
#include <vector>

#include "base/bigfile/big_file.h"
#include "base/config/cfg_text.h"
#include "base/loader/loa_readers.h"
#include "base/loader/loa_stream.h"
#include "bigfile/bigfile_writer.h"
#include "fuzz/entry_fuzz_driver.h"
#include "streams/stream_builder.h"
#include "visual/materials/k3d_texture.h"
#include "visual/materials/k3d_texture_list.h"

namespace {

void Quiet(const char*) {}

constexpr u32 kWorldKey = 0x00F00D;

// The input as a world's texture stream, read by a list of five textures.
void ReadStream(const std::vector<u8>& content, u8 skipped) {
  bfw::Writer writer;
  if (!writer.Add(lsb::StreamEntry(kWorldKey, 1, LOA_kStreamTextures, content, false))) return;
  const std::string path = entryfuzz::Folder() + "/stream.bf";
  std::string error;
  if (!writer.Write(path, &error)) return;
  BIG_S_P4 big;
  if (big.b_Open(path.c_str(), 0, 1)) {
    K3D_texturelist list;
    list.Init();
    for (u32 i = 0; i < 5; ++i) {
      auto* t = new K3D_texture;
      t->mu32_Flags = K3D_kTexFlag_DataLoaded | K3D_kTexFlag_CreatedByCode;
      t->mu16_Width = t->mu16_Height = 4;
      t->mu8_MipCount = 3;
      t->mu8_FirstMip = static_cast<u8>(skipped % 3);
      t->mu32_DataKey = 0x100 + i;
      list.AddTex(t);
    }
    LOA_gu32_StreamVariant = 1;
    if (LOA_h_BeginStream(&big, kWorldKey, LOA_kStreamTextures) != 0) {
      list.u32_LoadBinData(&big);
      LOA_EndStream(&big);
    }
    LOA_gu32_StreamVariant = 0;
    for (u32 i = 0; i < list.u16_GetSlotCount(); ++i)
      if (K3D_texture* t = list.po_GetSlot(i)) {
        if (t->mpst_TexData != nullptr) __builtin_trap();  // the pass releases what it read
        list.DelTex(t);
      }
    list.Close();
    big.Destroy();
  }
  entryfuzz::RemoveFile(path);
  LOA_ClearReadFailed();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CFG_SetReportFunction(&Quiet);
  return entryfuzz::i_Start();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<u8> bytes(data + 2, data + size);
  const u32 n = static_cast<u32>(bytes.size());
  switch (data[0]) {
    case 0: {
      K3D_texture t;
      const u8* end = t.pu32_LoadFromBuffer(bytes.data(), n, 1);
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
    case 2: ReadStream(bytes, data[1]); break;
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
