/*
 * Compresses a pixel block to a JPEG stream in memory. Write owns the result and the library's
 * output block, while Encode drives libjpeg and turns its fatal errors into a false return by way
 * of longjmp.
 */
#include "jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace jpegw {

namespace {
// The library's struct must stay the first member: ErrorExit gets a pointer to it and casts that
// back to Errors.
struct Errors {
  jpeg_error_mgr library;
  std::jmp_buf recovery;
};
// libjpeg requires that error_exit does not return, and its default ends the process; this one
// jumps back into Encode.
void ErrorExit(j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->recovery, 1); }
void Quiet(j_common_ptr) {}

// Plain C state only between setjmp and the library calls: the stream goes
// to a malloc'd block that the caller copies out.
bool Encode(const uint8_t* pixels, uint32_t width, uint32_t height, const Options& o, unsigned char** out,
            unsigned long* size) {
  jpeg_compress_struct info;
  // Zeroed so that jpeg_destroy_compress finds no memory manager if the error comes from
  // jpeg_create_compress itself.
  std::memset(&info, 0, sizeof info);
  Errors errors;
  info.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = ErrorExit;
  errors.library.output_message = Quiet;
  if (setjmp(errors.recovery)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = o.components;
  info.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 4 ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space, so that is set first; it also resets the coding options, so those come
  // after.
  jpeg_set_defaults(&info);
  info.optimize_coding = o.optimize ? TRUE : FALSE;
  info.dct_method = o.fastDct ? JDCT_IFAST : JDCT_ISLOW;
  jpeg_set_quality(&info, o.quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * o.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(pixels) + info.next_scanline * rowBytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}
}  // namespace

std::vector<uint8_t> Write(const uint8_t* pixels, uint32_t width, uint32_t height, const Options& options) {
  unsigned char* block = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> result;
  if (Encode(pixels, width, height, options, &block, &size)) result.assign(block, block + size);
  std::free(block);
  return result;
}

}  // namespace jpegw
