/*
 * Serialises an Image into PSD bytes, section by section. Write appends the sections in file order
 * and notes where they begin; StoredRow turns one row of samples into file bytes, and PackBits
 * compresses such a row when compression is 1. The header fields are written as given and not
 * compared with the planes, so keeping them consistent is up to the caller.
 */
#include "psd_writer.h"

namespace psd {

namespace {
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void PutBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// One row of a plane as stored.
std::vector<uint8_t> StoredRow(const Image& image, const std::vector<uint16_t>& plane, uint32_t row) {
  std::vector<uint8_t> out;
  const uint16_t* s = plane.data() + static_cast<size_t>(row) * image.width;
  if (image.depth == 1) {
    // Rounds up to whole bytes: a row of 10 pixels takes 2, and the 6 spare low bits of the second
    // stay 0.
    out.assign((image.width + 7) / 8, 0);
    for (uint32_t x = 0; x < image.width; ++x)
      if (s[x]) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  } else {
    for (uint32_t x = 0; x < image.width; ++x) {
      if (image.depth == 16) out.push_back(static_cast<uint8_t>(s[x] >> 8));
      out.push_back(static_cast<uint8_t>(s[x]));
    }
  }
  return out;
}
}  // namespace

std::vector<uint8_t> PackBits(const uint8_t* bytes, size_t count) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    // Stopping at 128 keeps the repeat byte between 129 and 254; 128 itself is a no-op in
    // PackBits.
    size_t run = 1;
    while (i + run < count && run < 128 && bytes[i + run] == bytes[i]) ++run;
    // A pair is left to the literals, since a repeat packet would take two bytes as well. Example:
    // 5 5 5 7 becomes 254 5, then 0 7.
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(bytes[i]);
      i += run;
      continue;
    }
    // Literals up to the next run of three.
    size_t literal = 0;
    // The first pass cannot break, because a run of three at i was handled above; literal is thus
    // at least 1 and literal - 1 does not wrap.
    while (i + literal < count && literal < 128) {
      const size_t j = i + literal;
      if (j + 2 < count && bytes[j] == bytes[j + 1] && bytes[j] == bytes[j + 2]) break;
      ++literal;
    }
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), bytes + i, bytes + i + literal);
    i += literal;
  }
  return out;
}

std::vector<uint8_t> IndexedColourData(const std::vector<uint8_t>& rgbEntries) {
  std::vector<uint8_t> out(768, 0);
  // Entries past 256 and an incomplete last triple are ignored; entries not supplied stay black.
  for (size_t i = 0; i < 256 && 3 * i + 2 < rgbEntries.size(); ++i) {
    out[i] = rgbEntries[3 * i];
    out[256 + i] = rgbEntries[3 * i + 1];
    out[512 + i] = rgbEntries[3 * i + 2];
  }
  return out;
}

std::vector<uint8_t> Write(const Image& image, Layout* layout) {
  Layout where;
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16(out, image.version);
  out.insert(out.end(), 6, 0);
  Put16(out, image.channels);
  Put32(out, image.height);
  Put32(out, image.width);
  Put16(out, image.depth);
  Put16(out, image.mode);

  where.colourModeData = out.size();
  Put32(out, static_cast<uint32_t>(image.colourModeData.size()));
  PutBytes(out, image.colourModeData);

  // Collected apart from the output because the section's length has to be written before its
  // contents.
  std::vector<uint8_t> section;
  for (const Resource& r : image.resources) {
    section.insert(section.end(), {'8', 'B', 'I', 'M'});
    Put16(section, r.id);
    section.push_back(static_cast<uint8_t>(r.name.size()));
    section.insert(section.end(), r.name.begin(), r.name.end());
    // The length byte counts towards the even total: an empty name gets one pad byte, "abc" gets
    // none.
    if ((1 + r.name.size()) % 2) section.push_back(0);
    // The stored size leaves out the pad byte that follows data of odd length.
    Put32(section, static_cast<uint32_t>(r.data.size()));
    PutBytes(section, r.data);
    if (r.data.size() % 2) section.push_back(0);
  }
  PutBytes(section, image.resourceTail);
  where.resources = out.size();
  Put32(out, static_cast<uint32_t>(section.size()));
  PutBytes(out, section);

  where.layers = out.size();
  Put32(out, static_cast<uint32_t>(image.layerData.size()));
  PutBytes(out, image.layerData);

  where.imageData = out.size();
  Put16(out, image.compression);
  if (image.compression == 1) {
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& plane : image.planes)
      for (uint32_t y = 0; y < image.height; ++y) {
        const std::vector<uint8_t> row = StoredRow(image, plane, y);
        rows.push_back(PackBits(row.data(), row.size()));
      }
    // The counts for the rows of all planes come before any packed data, which is why the rows are
    // packed and kept first.
    for (const auto& row : rows) Put16(out, static_cast<uint32_t>(row.size()));
    for (const auto& row : rows) PutBytes(out, row);
  } else {
    for (const auto& plane : image.planes)
      for (uint32_t y = 0; y < image.height; ++y) PutBytes(out, StoredRow(image, plane, y));
  }
  if (layout) *layout = where;
  return out;
}

}  // namespace psd
