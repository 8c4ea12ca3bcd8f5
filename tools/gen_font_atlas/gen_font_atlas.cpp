// Makes the driver's built-in debug font: the 96 characters 32 to 127 of a
// monospaced font rendered into boxes of 8 x 21 pixels, 32 to a row, in a
// 256 x 256 atlas of 8-bit coverage, and writes it as a C++ source (header
// words, glyph table in texture coordinates, the bitmap rows that hold
// glyphs). The output is checked in; run again only to change the font.
//
//   gen_font_atlas FONT.ttf OUTPUT.cpp

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 256, kBoxWidth = 8, kBoxHeight = 21, kCellHeight = 19, kPixelHeight = 13, kBaseline = 15;
constexpr int kPerRow = kSize / kBoxWidth, kGlyphs = 96;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gen_font_atlas FONT.ttf OUTPUT.cpp\n");
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
      FT_Set_Pixel_Sizes(face, 0, kPixelHeight) != 0) {
    std::fprintf(stderr, "gen_font_atlas: cannot load %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> atlas(kSize * kSize, 0);
  for (int g = 0; g < kGlyphs; ++g) {
    const int left = (g % kPerRow) * kBoxWidth, top = (g / kPerRow) * kBoxHeight;
    if (FT_Load_Char(face, static_cast<FT_ULong>(32 + g), FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& b = face->glyph->bitmap;
    for (unsigned y = 0; y < b.rows; ++y)
      for (unsigned x = 0; x < b.width; ++x) {
        const int px = left + face->glyph->bitmap_left + static_cast<int>(x);
        const int py = top + kBaseline - face->glyph->bitmap_top + static_cast<int>(y);
        if (px < left || px >= left + kBoxWidth || py < top || py >= top + kBoxHeight) continue;
        atlas[static_cast<size_t>(py * kSize + px)] = b.buffer[y * static_cast<unsigned>(b.pitch) + x];
      }
  }
  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(out,
               "// The built-in debug font, made by tools/gen_font_atlas from DejaVu Sans Mono\n"
               "// (fonts-dejavu-core): do not edit.\n"
               "#include \"driver/grd_debug_font.h\"\n\n"
               "const u16 GRD_gau16_DebugFontHeader[4] = {8, %d, %d, %d};\n\n"
               "const f32 GRD_gaf32_DebugFontGlyphs[96][4] = {\n",
               kCellHeight, kSize, kSize);
  for (int g = 0; g < kGlyphs; ++g) {
    const int left = (g % kPerRow) * kBoxWidth, top = (g / kPerRow) * kBoxHeight;
    std::fprintf(out, "    {%.6ff, %.6ff, %.6ff, %.6ff},\n", left / 256.0, top / 256.0, (left + kBoxWidth) / 256.0,
                 (top + kBoxHeight) / 256.0);
  }
  std::fprintf(out, "};\n\n// Rows below the glyphs are zero.\nconst u8 GRD_gau8_DebugFontBitmap[65536] = {\n");
  const int usedRows = ((kGlyphs + kPerRow - 1) / kPerRow) * kBoxHeight;
  for (int i = 0; i < usedRows * kSize; ++i)
    std::fprintf(out, "%s%d,%s", i % 32 == 0 ? "    " : "", atlas[static_cast<size_t>(i)], i % 32 == 31 ? "\n" : "");
  std::fprintf(out, "};\n");
  std::fclose(out);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}
