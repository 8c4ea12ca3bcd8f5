// libFuzzer target: the image decoders. The first byte picks the decoder:
//   0 TGA, 1 the TGA blocks scripts load by key (through their load
//   callback), 2 JPEG into a descriptor (bit 3 of the byte: alpha wanted),
//   3 JPEG header and rows into a caller's buffer, 4 PSD, 5 BHM, 6 DXT
//   blocks (the next two bytes: width and height - 1, the kind from bits 3-4
//   of the first), 7 DDS;
// the rest is the image file.

#include <vector>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "fuzz/entry_fuzz_driver.h"
#include "visual/materials/k3d_texture.h"

namespace {

void DecodeJpegRows(const uint8_t* data, uint32_t size) {
  GDK_gpu8_JPEGSource = data;
  GDK_gu32_JPEGSourceSize = size;
  GDK_tt_images_JPEG work{};
  GDK_images_JPEG_ReadHeader(&work);
  if (work.u32_Error == 0 && static_cast<uint64_t>(work.u32_Width) * work.u32_Height * 4 <= (1u << 22)) {
    std::vector<uint8_t> pixels(static_cast<size_t>(work.u32_Width) * work.u32_Height * 3 + 1);
    work.pu8_Pixels = pixels.data();
    work.u32_PixelsSize = static_cast<uint32_t>(pixels.size());
    GDK_images_JPEG_Decompress(&work);
  }
  GDK_gpu8_JPEGSource = nullptr;
  GDK_gu32_JPEGSourceSize = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return entryfuzz::i_Start(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 24)) return 0;
  const uint8_t choice = data[0];
  const uint8_t* file = data + 1;
  const uint32_t n = static_cast<uint32_t>(size - 1);
  GDK_tt_images_Desc desc{};
  switch (choice & 7) {
    case 0: GDK_images_TGA_b_LoadFromBuffer(file, n, &desc); break;
    case 1:
      entryfuzz::LoadEntry(file, n, K3D_texture::p_Callback_LoadTga, K3D_texture::DestroyTga);
      break;
    case 2: GDK_images_JPEG_b_LoadFromBuffer(file, n, &desc, (choice >> 3) & 1); break;
    case 3: DecodeJpegRows(file, n); break;
    case 4: GDK_images_PSD_b_LoadFromBuffer(file, n, &desc); break;
    case 5: GDK_images_BHM_b_LoadFromBuffer(file, n, &desc); break;
    case 6: {
      if (n < 2) break;
      const uint32_t width = file[0] + 1u;
      const uint32_t height = file[1] + 1u;
      const uint32_t kind = (choice >> 3) & 3;
      const uint32_t blocks = GDK_u32_DXTSize(width, height, kind);
      std::vector<uint8_t> stored(file + 2, file + n);
      stored.resize(blocks);
      std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
      GDK_DecompressDXT(stored.data(), kind, width, height, pixels.data());
      break;
    }
    default: GDK_images_DDS_b_LoadFromBuffer(file, n, &desc); break;
  }
  GDK_images_FreeDesc(&desc);
  return 0;
}
