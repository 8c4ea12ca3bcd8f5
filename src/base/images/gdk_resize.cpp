// Nearest-pixel and area-weighted resizing of 32-bit pixel arrays.

#include <algorithm>
#include <cstring>

#include "base/images/gdk_pixels.h"
#include "base/memory/memory_arena.h"

namespace {

void NearestInto(u32* destination, u32 width, u32 height, const u32* source, u32 sourceWidth, u32 sourceHeight) {
  const f32 stepX = static_cast<f32>(sourceWidth) / static_cast<f32>(width);
  const f32 stepY = static_cast<f32>(sourceHeight) / static_cast<f32>(height);
  f32 rowPosition = 0.0f;
  for (u32 y = 0; y < height; ++y, rowPosition += stepY) {
    // Accumulated rounding must not carry a position onto the next row.
    const u32 row = std::min(static_cast<u32>(rowPosition), sourceHeight - 1);
    const u32* in = source + static_cast<std::size_t>(row) * sourceWidth;
    u32* out = destination + static_cast<std::size_t>(y) * width;
    f32 columnPosition = 0.0f;
    for (u32 x = 0; x < width; ++x, columnPosition += stepX)
      out[x] = in[std::min(static_cast<u32>(columnPosition), sourceWidth - 1)];
  }
}

// One destination column (or row) of the area resize: the source pixels
// first..last it covers and the 8-bit-fraction weights of the two ends.
struct AreaWeight {
  u32 u32_First;
  u32 u32_FirstWeight;
  u32 u32_Last;
  u32 u32_LastWeight;
};

void BuildWeights(AreaWeight* table, u32 count, u32 step, u32 sourceSize) {
  u32 p = 0;
  for (u32 k = 0; k < count; ++k, p += step) {
    AreaWeight& e = table[k];
    e.u32_First = p >> 8;
    e.u32_Last = (p + step) >> 8;
    e.u32_FirstWeight = e.u32_First == e.u32_Last ? ((p + step) & 0xFF) - (p & 0xFF) : 256 - (p & 0xFF);
    e.u32_LastWeight = (p + step) & 0xFF;
  }
  // The integer step loses a little: the last entry always reaches the last
  // source pixel, with the weight a full byte holds.
  table[count - 1].u32_Last = sourceSize - 1;
  table[count - 1].u32_LastWeight = 255;
}

inline u32 WeightAt(const AreaWeight& e, u32 i) {
  if (i == e.u32_First) return e.u32_FirstWeight;
  if (i == e.u32_Last) return e.u32_LastWeight;
  return 256;
}

}  // namespace

void GDK_ResizeNearest32(u32* destination, u32 width, u32 height, const u32* source, u32 sourceWidth,
                         u32 sourceHeight) {
  if (!width || !height || !sourceWidth || !sourceHeight) return;
  if (destination != source) {
    NearestInto(destination, width, height, source, sourceWidth, sourceHeight);
    return;
  }
  if (width == sourceWidth && height == sourceHeight) return;
  const u64 bytes = u64{width} * height * 4;
  if (bytes > 0xFFFFFFFFu) return;
  u32* block = static_cast<u32*>(MEM_gpo_Main->p_AllocTmp(static_cast<u32>(bytes)));
  if (!block) return;
  NearestInto(block, width, height, source, sourceWidth, sourceHeight);
  std::memcpy(destination, block, bytes);
  MEM_gpo_Main->FreeTmp(block);
}

void GDK_ResizeArea32(u32* destination, u32 width, u32 height, const u32* source, u32 sourceWidth,
                      u32 sourceHeight) {
  // Sizes are 16-bit: the 8.8 positions of the weight tables then fit 32 bits.
  if (!width || !height || !sourceWidth || !sourceHeight) return;
  if (width > 0xFFFF || height > 0xFFFF || sourceWidth > 0xFFFF || sourceHeight > 0xFFFF) return;
  if (width == sourceWidth && height == sourceHeight) {
    std::memmove(destination, source, static_cast<std::size_t>(width) * height * 4);
    return;
  }

  // Reductions by 256 or more do not fit the 8.8 steps: halve the source
  // first (in a block of our own, halved again in place as often as needed).
  u32* halved = nullptr;
  u32 stepX = 0, stepY = 0;
  for (;;) {
    stepX = sourceWidth * 256 / width;
    stepY = sourceHeight * 256 / height;
    if (stepX < 0x10000 && stepY < 0x10000) break;
    if (!halved) {
      const u32 bytes = (stepX >= 0x10000 ? sourceWidth / 2 * sourceHeight : sourceWidth * (sourceHeight / 2)) * 4;
      halved = static_cast<u32*>(MEM_gpo_Main->p_Alloc(bytes));
      if (!halved) return;
    }
    if (stepX >= 0x10000) {
      GDK_HalveWidth32(source, halved, sourceWidth, sourceHeight);
      sourceWidth /= 2;
    } else {
      GDK_HalveHeight32(source, halved, sourceWidth, sourceHeight);
      sourceHeight /= 2;
    }
    source = halved;
  }

  AreaWeight* columns = static_cast<AreaWeight*>(MEM_gpo_Main->p_Alloc(width * sizeof(AreaWeight)));
  AreaWeight* rows = static_cast<AreaWeight*>(MEM_gpo_Main->p_Alloc(height * sizeof(AreaWeight)));
  if (columns && rows) {
    BuildWeights(columns, width, stepX, sourceWidth);
    BuildWeights(rows, height, stepY, sourceHeight);
    const u64 divisor = u64{stepX} * stepY;
    for (u32 y = 0; y < height; ++y) {
      const AreaWeight& r = rows[y];
      for (u32 x = 0; x < width; ++x) {
        const AreaWeight& c = columns[x];
        // 64-bit sums: exact however many source pixels one pixel covers.
        u64 sums[4] = {0, 0, 0, 0};
        for (u32 sy = r.u32_First; sy <= r.u32_Last; ++sy) {
          const u64 wy = WeightAt(r, sy);
          const u32* in = source + static_cast<std::size_t>(sy) * sourceWidth;
          for (u32 sx = c.u32_First; sx <= c.u32_Last; ++sx) {
            const u64 w = wy * WeightAt(c, sx);
            const u32 pixel = in[sx];
            for (u32 k = 0; k < 4; ++k) sums[k] += w * ((pixel >> (8 * k)) & 0xFF);
          }
        }
        u32 out = 0;
        // The last entry's weights may exceed its step on large enlargements;
        // a byte never wraps.
        for (u32 k = 0; k < 4; ++k) out |= static_cast<u32>(std::min<u64>(sums[k] / divisor, 255)) << (8 * k);
        destination[static_cast<std::size_t>(y) * width + x] = out;
      }
    }
  }
  MEM_gpo_Main->Free(columns);
  MEM_gpo_Main->Free(rows);
  MEM_gpo_Main->Free(halved);
}
