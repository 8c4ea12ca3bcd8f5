// JPEG decoding and encoding over libjpeg.
//
// libjpeg reports errors through an error exit that must not return. Ours
// long-jumps back to the recovery point that each operation sets before its
// first library call; the operation then destroys its library object and
// reports the error. Between the recovery point and the library calls the
// glue holds only plain C records (no object with a destructor is skipped by
// the jump).
//
// The memory source ends at the byte count the caller gives: the library
// asking for more than the stream holds is an error (a truncated stream).
// Warnings (stray bytes between segments, corrupt entropy data that the
// library mends) are not errors: the picture decodes as the library reads it.
// The memory destination is bounded likewise: an encoder given no room is
// refused before it starts, and a stream that does not fit is an error.

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h
#include <jerror.h>

#include "base/images/gdk_images.h"
#include "base/images/gdk_pixels.h"
#include "base/memory/memory_arena.h"

const u8* GDK_gpu8_JPEGSource = nullptr;
u32 GDK_gu32_JPEGSourceSize = 0;
u32 GDK_gu32_JPEGCompressedSize = 0;

namespace {

struct ErrorManager {
  jpeg_error_mgr t_Library;  // first: the library's pointer to it is a pointer to this
  std::jmp_buf t_Recovery;
};

// The library's messages (its warnings among them) are not printed.
void PrintNothing(j_common_ptr) {}

jpeg_error_mgr* AttachErrors(ErrorManager* errors) {
  jpeg_error_mgr* library = jpeg_std_error(&errors->t_Library);
  library->error_exit = GDK_images_JPEG_ErrorExit;
  library->output_message = PrintNothing;
  return library;
}

// ---- Memory source over [GDK_gpu8_JPEGSource, + GDK_gu32_JPEGSourceSize)

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// Everything was handed over at once: more is never coming.
boolean FillInputBuffer(j_decompress_ptr info) {
  ERREXIT(info, JERR_INPUT_EOF);
  return FALSE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  if (static_cast<unsigned long>(count) > source->bytes_in_buffer) ERREXIT(info, JERR_INPUT_EOF);
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void AttachSource(j_decompress_ptr info, jpeg_source_mgr* source) {
  source->next_input_byte = GDK_gpu8_JPEGSource;
  source->bytes_in_buffer = GDK_gpu8_JPEGSource ? GDK_gu32_JPEGSourceSize : 0;
  source->init_source = InitSource;
  source->fill_input_buffer = FillInputBuffer;
  source->skip_input_data = SkipInputData;
  source->resync_to_restart = jpeg_resync_to_restart;
  source->term_source = TermSource;
  info->src = source;
}

// ---- Memory destination over [output, + output size)
//
// The library calls the buffer-full handler as soon as the last byte of the
// buffer is written, before it knows whether more follow. The handler then
// moves writing to a small spare block; a stream that puts anything there did
// not fit, which the termination (or a full spare block) reports.

struct Destination {
  jpeg_destination_mgr t_Library;  // first: the library's pointer to it is a pointer to this
  u32 b_InSpare;
  JOCTET au8_Spare[16];
};

void InitDestination(j_compress_ptr) {}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  Destination* d = reinterpret_cast<Destination*>(info->dest);
  if (d->b_InSpare) ERREXIT(info, JERR_BUFFER_SIZE);
  d->b_InSpare = 1;
  d->t_Library.next_output_byte = d->au8_Spare;
  d->t_Library.free_in_buffer = sizeof d->au8_Spare;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  const Destination* d = reinterpret_cast<const Destination*>(info->dest);
  if (d->b_InSpare && d->t_Library.free_in_buffer != sizeof d->au8_Spare) ERREXIT(info, JERR_BUFFER_SIZE);
}

// The opening both decoding operations share: create the decompressor over
// the module source, read the header (an image is required) and report the
// output size. Runs after the caller has set its recovery point; a library
// error jumps back there.
//
// The output size comes from the header alone: the library's working memory
// (for a progressive stream, coefficients of the whole image) is only taken
// once the caller has checked that size, so a header that claims a huge
// image costs nothing.
void ReadDecompressHeader(j_decompress_ptr info, jpeg_source_mgr* source, GDK_tt_images_JPEG* work) {
  jpeg_create_decompress(info);
  AttachSource(info, source);
  jpeg_read_header(info, TRUE);
  jpeg_calc_output_dimensions(info);
  work->u32_Width = info->output_width;
  work->u32_Height = info->output_height;
  work->u32_Components = static_cast<u32>(info->output_components);
}

}  // namespace

void GDK_images_JPEG_ErrorExit(jpeg_common_struct* common) {
  ErrorManager* errors = reinterpret_cast<ErrorManager*>(common->err);
  std::longjmp(errors->t_Recovery, 1);
}

void GDK_images_JPEG_ReadHeader(GDK_tt_images_JPEG* work) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  jpeg_source_mgr source;
  info.err = AttachErrors(&errors);
  if (setjmp(errors.t_Recovery)) {
    jpeg_destroy_decompress(&info);
    work->u32_Components = 0;
    work->u32_Error = 1;
    return;
  }
  ReadDecompressHeader(&info, &source, work);
  jpeg_destroy_decompress(&info);
  work->u32_Error = 0;
}

void GDK_images_JPEG_Decompress(GDK_tt_images_JPEG* work) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  jpeg_source_mgr source;
  info.err = AttachErrors(&errors);
  if (setjmp(errors.t_Recovery)) {
    jpeg_destroy_decompress(&info);
    work->u32_Error = 1;
    return;
  }
  ReadDecompressHeader(&info, &source, work);
  const u64 rowBytes64 = u64{info.output_width} * static_cast<u32>(info.output_components);
  if (!work->pu8_Pixels || rowBytes64 * info.output_height > work->u32_PixelsSize) ERREXIT(&info, JERR_BUFFER_SIZE);
  const u32 rowBytes = static_cast<u32>(rowBytes64);
  jpeg_start_decompress(&info);
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, rowBytes, 1);
  while (info.output_scanline < info.output_height) {
    const u32 y = info.output_scanline;
    if (jpeg_read_scanlines(&info, row, 1) != 1) ERREXIT(&info, JERR_INPUT_EOF);
    std::memcpy(work->pu8_Pixels + static_cast<std::size_t>(y) * rowBytes, row[0], rowBytes);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  work->u32_Error = 0;
}

void GDK_images_JPEG_Compress(GDK_tt_images_JPEG* work) {
  // The library writes a byte before it looks at the room left: a
  // destination without room is refused before it starts.
  if (work->pu8_Output == nullptr || work->u32_OutputSize == 0) {
    work->u32_Error = 1;
    return;
  }
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  ErrorManager errors;
  Destination destination;
  info.err = AttachErrors(&errors);
  if (setjmp(errors.t_Recovery)) {
    jpeg_destroy_compress(&info);
    work->u32_Error = 1;
    return;
  }
  jpeg_create_compress(&info);
  destination.b_InSpare = 0;
  destination.t_Library.next_output_byte = work->pu8_Output;
  destination.t_Library.free_in_buffer = work->u32_OutputSize;
  destination.t_Library.init_destination = InitDestination;
  destination.t_Library.empty_output_buffer = EmptyOutputBuffer;
  destination.t_Library.term_destination = TermDestination;
  info.dest = &destination.t_Library;

  info.image_width = work->u32_Width;
  info.image_height = work->u32_Height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  info.data_precision = 8;
  info.arith_code = static_cast<boolean>(work->u32_ArithmeticCoding);
  info.CCIR601_sampling = static_cast<boolean>(work->u32_CositedSampling);
  info.smoothing_factor = static_cast<int>(work->u32_Smoothing);
  info.optimize_coding = TRUE;
  info.dct_method = work->u32_Width > 320 && work->u32_Width <= 2000 ? JDCT_IFAST : JDCT_ISLOW;
  jpeg_set_quality(&info, work->i32_Quality, TRUE);
  jpeg_default_colorspace(&info);
  jpeg_start_compress(&info, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(work->u32_Width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = work->pu8_Pixels + info.next_scanline * rowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  GDK_gu32_JPEGCompressedSize =
      destination.b_InSpare ? work->u32_OutputSize : work->u32_OutputSize - static_cast<u32>(destination.t_Library.free_in_buffer);
  jpeg_destroy_compress(&info);
  work->u32_Error = 0;
}

u32 GDK_images_JPEG_b_LoadFromBuffer(const u8* data, u32 size, GDK_tt_images_Desc* desc, u32 alphaWanted) {
  GDK_tt_images_JPEG work;
  std::memset(&work, 0, sizeof work);
  GDK_gpu8_JPEGSource = data;
  GDK_gu32_JPEGSourceSize = size;
  GDK_images_JPEG_ReadHeader(&work);

  // The header's sizes and bits per pixel stay in the descriptor when the
  // load fails below (a refused header leaves zeros).
  desc->pu8_Palette = nullptr;
  desc->pu8_Pixels = nullptr;
  desc->u16_PaletteCount = 0;
  desc->u8_PaletteBits = 0;
  if (work.u32_Width > 0xFFFF || work.u32_Height > 0xFFFF) return 0;
  const u32 width = work.u32_Width, height = work.u32_Height;
  desc->u16_Width = static_cast<u16>(width);
  desc->u16_Height = static_cast<u16>(height);
  desc->u8_BitsPerPixel = static_cast<u8>(work.u32_Components * 8);
  if (work.u32_Error || (work.u32_Components != 1 && work.u32_Components != 3)) return 0;
  if (!width || !height) return 0;

  const u32 pixelBytes = alphaWanted ? 4 : 3;
  const u64 bytes = u64{pixelBytes} * width * height;
  if (bytes > 0xFFFFFFFFu) return 0;
  u8* pixels = static_cast<u8*>(MEM_gpo_Main->p_Alloc(static_cast<u32>(bytes)));
  if (!pixels) return 0;
  const u32 components = work.u32_Components;
  work.pu8_Pixels = pixels;
  work.u32_PixelsSize = static_cast<u32>(bytes);
  GDK_gpu8_JPEGSource = data;
  GDK_gu32_JPEGSourceSize = size;
  GDK_images_JPEG_Decompress(&work);
  if (work.u32_Error || work.u32_Components != components || work.u32_Width != width || work.u32_Height != height) {
    MEM_gpo_Main->Free(pixels);
    return 0;
  }

  // Grey streams are widened to three equal bytes.
  if (components == 1) GDK_GreyToRGB24(pixels, pixels, width, height);
  desc->u8_BitsPerPixel = 24;
  // Top row first, red first -> bottom row first, blue first.
  GDK_FlipVerticalSwapRB24(pixels, pixels, width, height);
  if (alphaWanted) GDK_ExpandRGBToRGBA(pixels, pixels, width * height);
  desc->pu8_Pixels = pixels;
  return 1;
}
