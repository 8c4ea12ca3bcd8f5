// Where presented frames go besides the device's own store: PNG files and
// the platform/window window of the frame.

#include <png.h>

#include <vector>

#include "platform/gfx/device_impl.h"
#include "platform/window/window.h"

namespace gfx::detail {

bool b_WritePng(const std::string& path, const PresentedImage& image) {
  if (image.width == 0 || image.height == 0) return false;
  std::vector<u8> rgb(static_cast<size_t>(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const u32 colour = image.pixels[i];
    rgb[i * 3 + 0] = static_cast<u8>(colour >> 16);
    rgb[i * 3 + 1] = static_cast<u8>(colour >> 8);
    rgb[i * 3 + 2] = static_cast<u8>(colour);
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  const bool written = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return written;
}

bool b_PresentToWindow(u32 window, i32 x, i32 y, const PresentedImage& image) {
  wnd::Window* target = wnd::po_WindowFromId(window);
  if (target == nullptr) return false;
  // The window takes colours as red in bits 0-7, green 8-15, blue 16-23.
  std::vector<u32> pixels(image.pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const u32 colour = image.pixels[i];
    pixels[i] = ((colour >> 16) & 0xFFu) | (colour & 0xFF00u) | ((colour & 0xFFu) << 16);
  }
  return target->b_PresentPixels(x, y, pixels.data(), static_cast<i32>(image.width), static_cast<i32>(image.height),
                                 static_cast<i32>(image.width));
}

}  // namespace gfx::detail
