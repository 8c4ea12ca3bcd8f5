// Clear, GetRenderTargetData, UpdateTexture and the mipmap generation of
// AUTOGENMIPMAP textures: memory operations on the objects' storage.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/gfx/device_impl.h"
#include "platform/gfx/surface_fill.h"

namespace gfx::detail {
namespace {

// Clears, copies and box-filters pixels directly in the storage of surfaces and textures. Clear
// checks its arguments, has PlanFill turn each bound surface into a SurfaceFill, and then either
// hands the list to the backend's queue or flushes and runs the fills itself. GetRenderTargetData
// and UpdateTexture call FlushFor on both storages before they copy bytes between objects of equal
// format, without converting pixels. UpdateTexture also runs GenerateMipMaps when the destination
// derives its lower levels. Each level written here is followed by a Touch on its storage.
Rect Intersect(const Rect& a, const Rect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Also true for inverted rectangles, which Intersect returns for inputs that do not meet:
// {0,0,10,10} and {20,0,30,10} give {20,0,10,10}, where left exceeds right.
bool b_Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

}  // namespace

// The rectangle is in pixels of the surface, not relative to area, and may reach outside area
// because it is clipped first. The plan itself stays unchanged, so one plan can be run piece by
// piece.
void SurfaceFill::FillRect(i32 left, i32 top, i32 right, i32 bottom) const {
  left = std::max(left, area.left);
  top = std::max(top, area.top);
  right = std::min(right, area.right);
  bottom = std::min(bottom, area.bottom);
  // Only the width needs a test: a negative one would become a huge size_t below, while an empty
  // height just never enters the loop.
  if (left >= right) return;
  const size_t bytes = static_cast<size_t>(right - left) * pixelBytes;
  for (i32 y = top; y < bottom; ++y) {
    u8* at = data + static_cast<size_t>(y) * pitch + static_cast<size_t>(left) * pixelBytes;
    if (whole) {
      // The copy starts at the beginning of row whatever left is. It stays inside row because the
      // clipped width cannot exceed the width of area, for which PlanFill sized it.
      std::memcpy(at, row.data(), bytes);  // every pixel of the row is the same
      continue;
    }
    // Four-byte pixels are merged as one word. Pixel and masks are all loaded with memcpy, so byte
    // order does not matter and the address needs no alignment.
    if (pixelBytes == 4) {
      u32 set, keep;
      std::memcpy(&set, written, 4);
      std::memcpy(&keep, kept, 4);
      for (i32 x = left; x < right; ++x, at += 4) {
        u32 word;
        std::memcpy(&word, at, 4);
        // With keep 0xFF000000 and set 0x00123456, an old 0xAB999999 becomes 0xAB123456.
        word = (word & keep) | set;
        std::memcpy(at, &word, 4);
      }
      continue;
    }
    for (i32 x = left; x < right; ++x, at += pixelBytes) {
      for (u32 b = 0; b < pixelBytes; ++b) at[b] = static_cast<u8>((at[b] & kept[b]) | written[b]);
    }
  }
}

// A clear writes one pixel value everywhere unless it keeps part of each
// pixel: the value is encoded once, over two different old pixels to find
// out which bits it writes (a merge per pixel in place of encoding the same
// depth again: a depth clear of a D24S8 surface was a twentieth of a
// two-pass blur frame).
std::optional<SurfaceFill> PlanFill(SurfaceImpl& surface, const Rect& area, u32 flags, u32 colour, f32 z, u32 stencil) {
  const LevelLayout& layout = surface.Layout();
  SurfaceFill fill;
  // A viewport can be larger than a bound surface, so the area is cut to this level's size before
  // any address is computed from it.
  fill.area = Intersect(area, {0, 0, static_cast<i32>(layout.width), static_cast<i32>(layout.height)});
  fill.data = surface.p_Data();
  // No plan means nothing to write here; Clear skips such a surface and still succeeds.
  if (b_Empty(fill.area) || fill.data == nullptr) return std::nullopt;
  const Format format = surface.Storage().e_Stored();
  const FormatInfo& info = *po_FindFormat(format);
  fill.pixelBytes = u32_PixelBytes(format);
  if (fill.pixelBytes == 0) return std::nullopt;
  fill.pitch = layout.pitch;
  fill.surface = &surface;
  // The scratch pixels hold 16 bytes, so pixelBytes must not be larger than that.
  u8 pixel[16];
  if ((flags & gfx::Clear::Target) != 0) {
    if (!info.colour) return std::nullopt;
    EncodeColour(format, ColourFromD3D(colour), pixel);
  } else {
    const bool writeDepth = (flags & gfx::Clear::ZBuffer) != 0;
    const bool writeStencil = (flags & gfx::Clear::Stencil) != 0;
    u8 other[16];
    // A bit the encoder writes comes out equal over both backgrounds; a bit it leaves alone stays
    // 0 in one and 1 in the other.
    std::memset(pixel, 0x00, sizeof(pixel));
    std::memset(other, 0xFF, sizeof(other));
    EncodeDepthStencil(format, z, stencil, writeDepth, writeStencil, pixel);
    EncodeDepthStencil(format, z, stencil, writeDepth, writeStencil, other);
    fill.whole = std::memcmp(pixel, other, fill.pixelBytes) == 0;
    if (!fill.whole) {
      // The bits the two encodings agree on are written, the others kept.
      for (u32 b = 0; b < fill.pixelBytes; ++b) {
        // If only the low four bits are written, with value 5, the encodings are 0x05 and 0xF5:
        // the XOR keeps 0xF0 and the AND writes 0x05. The two masks never share a bit, so FillRect
        // can join them with an OR.
        fill.kept[b] = static_cast<u8>(pixel[b] ^ other[b]);
        fill.written[b] = static_cast<u8>(pixel[b] & other[b]);
      }
      return fill;
    }
  }
  // One row as wide as the clipped area is built in advance, so FillRect needs a single memcpy per
  // line.
  fill.row.resize(static_cast<size_t>(fill.area.right - fill.area.left) * fill.pixelBytes);
  for (size_t at = 0; at < fill.row.size(); at += fill.pixelBytes) std::memcpy(&fill.row[at], pixel, fill.pixelBytes);
  return fill;
}

Result DeviceImpl::Clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) {
  CallGuard guard(*this);
  const auto done = [&](Result result) { return Done(Op::Clear, result, {flags, colour, stencil}, {z}); };
  constexpr u32 kAll = gfx::Clear::Target | gfx::Clear::ZBuffer | gfx::Clear::Stencil;
  // Rectangles are not supported.
  if (count != 0 || rects != nullptr || flags == 0 || (flags & ~kAll) != 0) return done(InvalidCall);
  SurfaceImpl* depth = m_State.depthStencil;
  if ((flags & (gfx::Clear::ZBuffer | gfx::Clear::Stencil)) != 0 && depth == nullptr) return done(InvalidCall);
  // The test before this one has already turned away a null depth surface, so depth can be
  // dereferenced here.
  if ((flags & gfx::Clear::Stencil) != 0 && !po_FindFormat(depth->Storage().e_Stored())->stencil) {
    return done(InvalidCall);
  }
  // Written as a negated range so that NaN is refused too: both comparisons are false for it.
  if ((flags & gfx::Clear::ZBuffer) != 0 && !(z >= 0.0f && z <= 1.0f)) return done(InvalidCall);
  // Argument errors are reported in every health state; a valid clear on a device that is not
  // operational returns Ok and writes nothing.
  if (me_Health != Health::Operational) return done(Ok);
  // The viewport, cut by the scissor when the scissor test is on, then by
  // each surface.
  const Viewport& v = m_State.viewport;
  // Right and bottom are exclusive: X 10 with Width 100 covers columns 10 to 109.
  Rect area{static_cast<i32>(v.X), static_cast<i32>(v.Y), static_cast<i32>(v.X + v.Width),
            static_cast<i32>(v.Y + v.Height)};
  if (m_State.renderStates[static_cast<u32>(RS::ScissorTestEnable)] != 0) area = Intersect(area, m_State.scissor);
  std::vector<SurfaceFill> fills;
  if ((flags & gfx::Clear::Target) != 0) {
    for (SurfaceImpl* target : m_State.targets) {
      if (target == nullptr) continue;
      if (auto fill = PlanFill(*target, area, gfx::Clear::Target, colour, z, stencil)) fills.push_back(*fill);
    }
  }
  if ((flags & (gfx::Clear::ZBuffer | gfx::Clear::Stencil)) != 0) {
    // Target must be masked out, since PlanFill tests it first and would take the colour path for
    // the depth surface.
    if (auto fill = PlanFill(*depth, area, flags & ~gfx::Clear::Target, colour, z, stencil)) fills.push_back(*fill);
  }
  // Queued after the draws before it (the tiles' workers then fill their
  // part of each surface), else filled here once they are done.
  if (const SurfaceImpl* target0 = m_State.targets[0];
      target0 != nullptr && m_Backend->b_QueueClear(fills, target0->Layout().width, target0->Layout().height)) {
    // The backend has taken over the fills, so the flush, the filling and the Touch calls below
    // are skipped.
    return done(Ok);
  }
  Flush();
  for (const SurfaceFill& fill : fills) {
    fill.FillArea();
    fill.surface->Storage().Touch(fill.surface->mu32_Face, fill.surface->mu32_Level);
  }
  return done(Ok);
}

Result DeviceImpl::GetRenderTargetData(Surface* renderTarget, Surface* destination) {
  CallGuard guard(*this);
  SurfaceImpl* source = po_Mine<SurfaceImpl>(renderTarget);
  SurfaceImpl* dest = po_Mine<SurfaceImpl>(destination);
  const auto done = [&](Result result) {
    return Done(Op::GetRenderTargetData, result,
                {source != nullptr ? source->mu32_Id : 0, dest != nullptr ? dest->mu32_Id : 0});
  };
  if (source == nullptr || dest == nullptr || source == dest) return done(InvalidCall);
  const SurfaceDesc from = source->Desc();
  const SurfaceDesc to = dest->Desc();
  if ((from.Usage & Usage::RenderTarget) == 0 || to.Pool != Pool::SystemMem || from.Width != to.Width ||
      from.Height != to.Height || from.Format != to.Format) {
    return done(InvalidCall);
  }
  if (source->Storage().b_Locked(source->mu32_Face, source->mu32_Level) ||
      dest->Storage().b_Locked(dest->mu32_Face, dest->mu32_Level)) {
    return done(InvalidCall);
  }
  // Clear can return Ok here, but this call hands data back: an Ok would pass off old bytes in the
  // destination as the picture.
  if (me_Health != Health::Operational) return done(DeviceLost);
  FlushFor(source->Storage());
  FlushFor(dest->Storage());
  const LevelLayout& layout = source->Layout();
  // A single copy covers all rows because equal size and format, checked above, are relied on to
  // give both surfaces the same pitch.
  if (source->p_Data() != nullptr) std::memcpy(dest->p_Data(), source->p_Data(), layout.slicePitch);
  dest->Storage().Touch(dest->mu32_Face, dest->mu32_Level);
  return done(Ok);
}

Result DeviceImpl::UpdateTexture(BaseTexture* source, BaseTexture* destination) {
  CallGuard guard(*this);
  ObjectBase* from = po_Base(source);
  ObjectBase* to = po_Base(destination);
  const auto done = [&](Result result) {
    return Done(Op::UpdateTexture, result, {from != nullptr ? from->mu32_Id : 0, to != nullptr ? to->mu32_Id : 0});
  };
  if (from == nullptr || to == nullptr || from->mpo_Texture == nullptr || to->mpo_Texture == nullptr ||
      from->me_Kind != to->me_Kind || from->me_Pool != Pool::SystemMem || to->me_Pool != Pool::Default) {
    return done(InvalidCall);
  }
  PixelStorage& src = from->mpo_Texture->storage;
  PixelStorage& dst = to->mpo_Texture->storage;
  if (src.e_Format() != dst.e_Format() || src.b_AnyLocked() || dst.b_AnyLocked()) return done(InvalidCall);
  // The destination's levels come from the source level of the same size
  // on; an AUTOGENMIPMAP destination takes level 0 and makes the rest.
  const bool autoGen = to->mpo_Texture->autoGenMipMap;
  const u32 copied = autoGen ? 1 : dst.u32_Levels();
  const LevelLayout& top = dst.Level(0);
  u32 skip = 0;
  // For a source of 256x256 with 9 levels and a destination of 64x64 with 7, skip stops at 2, and
  // 2 + 7 = 9 levels are enough.
  while (skip < src.u32_Levels() && (src.Level(skip).width != top.width || src.Level(skip).height != top.height ||
                                     src.Level(skip).depth != top.depth)) {
    ++skip;
  }
  // Also catches a source without a level of matching size: skip then equals its level count, and
  // copied is at least 1.
  if (skip + copied > src.u32_Levels()) return done(InvalidCall);
  FlushFor(src);
  FlushFor(dst);
  for (u32 face = 0; face < dst.u32_Faces(); ++face) {
    for (u32 level = 0; level < copied; ++level) {
      std::memcpy(dst.p_Data(face, level), src.p_Data(face, skip + level), dst.Level(level).bytes);
      dst.Touch(face, level);
    }
    // Must follow the copy of level 0 for this face, which the filter reads as its input.
    if (autoGen) GenerateMipMaps(*to->mpo_Texture, face);
  }
  return done(Ok);
}

void DeviceImpl::GenerateMipMaps(TextureData& texture, u32 face) {
  PixelStorage& storage = texture.storage;
  const Format format = storage.e_Stored();
  const u32 pixelBytes = u32_PixelBytes(format);
  if (!po_FindFormat(format)->colour || pixelBytes == 0) return;
  // Levels are built in ascending order because each one is filtered from the level just above it,
  // not from level 0.
  for (u32 level = 1; level < storage.u32_Levels(); ++level) {
    const LevelLayout& from = storage.Level(level - 1);
    const LevelLayout& to = storage.Level(level);
    const u8* source = storage.p_Data(face, level - 1);
    u8* dest = storage.p_Data(face, level);
    // 2x2 box filter; an edge of 1 repeats its pixel.
    for (u32 y = 0; y < to.height; ++y) {
      // The clamp keeps reads inside the source. Going from 4x1 to 2x1, y0 and y1 are both 0, so
      // pixels a and b are each summed twice and a quarter of the sum is (a + b) / 2.
      const u32 y0 = std::min(y * 2, from.height - 1);
      const u32 y1 = std::min(y * 2 + 1, from.height - 1);
      for (u32 x = 0; x < to.width; ++x) {
        const u32 x0 = std::min(x * 2, from.width - 1);
        const u32 x1 = std::min(x * 2 + 1, from.width - 1);
        Colour sum{0.0f, 0.0f, 0.0f, 0.0f};
        for (const auto& [sx, sy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
          const Colour c = DecodeColour(format, source + static_cast<size_t>(sy) * from.pitch + sx * pixelBytes);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
        }
        EncodeColour(format, {sum.r * 0.25f, sum.g * 0.25f, sum.b * 0.25f, sum.a * 0.25f},
                     dest + static_cast<size_t>(y) * to.pitch + x * pixelBytes);
      }
    }
    storage.Touch(face, level);
  }
}

}  // namespace gfx::detail
