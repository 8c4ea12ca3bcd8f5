/*
 * Serialises an Image into TGA bytes: header, ID, colour map, then the rows in the order the
 * origin bit announces. Write sends the rows of run-length types through EncodeRunLength and
 * copies the others unchanged. PixelDataOffset repeats the layout arithmetic of Write, so the two
 * must change together.
 */
#include "tga_writer.h"

namespace tga {

namespace {
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
bool RunLengthType(uint8_t type) { return type >= 9 && type <= 11; }
}  // namespace

std::vector<uint8_t> EncodeRunLength(const uint8_t* pixels, size_t count, size_t pixelBytes) {
  std::vector<uint8_t> out;
  // Compares whole pixels, so a run needs every byte of the pixel to match, not just neighbouring
  // bytes.
  auto same = [&](size_t a, size_t b) {
    for (size_t k = 0; k < pixelBytes; ++k)
      if (pixels[a * pixelBytes + k] != pixels[b * pixelBytes + k]) return false;
    return true;
  };
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      // The low seven bits hold the count less one: a run of 2 gives 0x81, and the longest, 128,
      // gives 0xFF.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels + i * pixelBytes, pixels + (i + 1) * pixelBytes);
      i += run;
      continue;
    }
    // Literals up to the next pair of equal pixels.
    size_t literal = 1;
    // Pixel i differs from its successor or is the last, so it is a literal already. With pixels A
    // B B the scan stops at once, giving 0x00 A, then 0x81 B.
    while (i + literal < count && literal < 128 && !(i + literal + 1 < count && same(i + literal, i + literal + 1)))
      ++literal;
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), pixels + i * pixelBytes, pixels + (i + literal) * pixelBytes);
    i += literal;
  }
  return out;
}

// The map's bytes count even when mapEntryBits is 0, because Write appends them regardless.
size_t PixelDataOffset(const Image& image) { return 18 + image.id.size() + image.colourMap.size(); }

std::vector<uint8_t> Write(const Image& image) {
  std::vector<uint8_t> out;
  const bool hasMap = image.mapEntryBits != 0;
  const size_t entryBytes = (image.mapEntryBits + 7) / 8;
  out.push_back(static_cast<uint8_t>(image.id.size()));
  out.push_back(hasMap ? 1 : 0);
  out.push_back(image.type);
  Put16(out, 0);
  // The map length is in entries, not bytes: 768 bytes at 24 bits are 256 entries. Without a map
  // entryBytes is 0, so the test also avoids a division by zero.
  Put16(out, static_cast<uint16_t>(hasMap ? image.colourMap.size() / entryBytes : 0));
  out.push_back(image.mapEntryBits);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, image.width);
  Put16(out, image.height);
  out.push_back(image.depth);
  out.push_back(static_cast<uint8_t>((image.alphaBits & 0x0F) | (image.topFirst ? 0x20 : 0)));
  out.insert(out.end(), image.id.begin(), image.id.end());
  out.insert(out.end(), image.colourMap.begin(), image.colourMap.end());

  const size_t pixelBytes = image.depth / 8;
  const size_t rowBytes = pixelBytes * image.width;
  for (size_t r = 0; r < image.height; ++r) {
    // Bottom-origin files store the bottom row first.
    const size_t row = image.topFirst ? r : image.height - 1 - r;
    const uint8_t* p = image.pixels.data() + row * rowBytes;
    if (RunLengthType(image.type)) {
      // Encoding one row at a time keeps packets from crossing a row boundary.
      const std::vector<uint8_t> packets = EncodeRunLength(p, image.width, pixelBytes);
      out.insert(out.end(), packets.begin(), packets.end());
    } else {
      out.insert(out.end(), p, p + rowBytes);
    }
  }
  return out;
}

}  // namespace tga
