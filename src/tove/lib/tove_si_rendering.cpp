/*
 * Implements the drawing side of the table through which the kit calls its host, turning kit calls
 * into calls on the player's renderer and factory. An entry that draws first resolves its context
 * to a player, renderer and per-movie drawing state, and does no drawing when the context has no
 * movie. SI_BeginRendering and SI_EndRendering bracket a frame: between them the renderer can
 * reach the drawing state, whose two matrix stacks, applied-texture and applied-gradient flags and
 * queued bitmap list the other entries change. Vertex caches are created, fed, then rendered, with
 * texture coordinates worked out at render time from the fill matrix. Renderer failures are logged
 * and the frame goes on.
 */
#include "tove/lib/tove_si_rendering.h"

#include <atomic>
#include <cstring>

#include "tove/lib/tove_gradient.h"
#include "tove/lib/tove_movie.h"
#include "tove/lib/tove_player_private.h"
#include "tove/lib/tove_renderer_private.h"
#include "tove/lib/tove_shared_cache.h"
#include "tove/lib/tove_system_interface.h"

namespace tove {

namespace {

// Shared by the players of the process, so the performance hint in SI_CreateVertexCache is tied to
// one flag and not to a player or a cache.
std::atomic<bool> g_renderingNoXY32Once{false};

constexpr const char* kRenderingNullCache =
    "Internal error when trying to delete a vertex cache. The cache pointer was null";

// What a rendering entry works on: the player, its movie and renderer.
struct RenderingTarget {
  PlayerPrivate* p_Owner = nullptr;
  Movie* p_Movie = nullptr;
  Renderer* p_Renderer = nullptr;
  RendererPrivate* p_State = nullptr;
  // Testing the owner is enough: RenderingTargetOf sets it together with the renderer and the
  // state, or leaves the whole target null when the context has no movie.
  explicit operator bool() const { return p_Owner != nullptr; }
};

RenderingTarget RenderingTargetOf(const flkit::SIContext* context) {
  RenderingTarget target;
  target.p_Movie = p_MovieOfContext(context);
  if (target.p_Movie == nullptr) return target;
  target.p_Owner = target.p_Movie->p_GetOwner();
  target.p_Renderer = target.p_Owner->mp_Renderer;
  target.p_State = &target.p_Movie->m_Drawing;
  return target;
}

// Logs a renderer failure: "Renderer::<operation> associated to player ..".
void RenderingCheck(const RenderingTarget& target, Result result, const char* operation) {
  // A failed result is logged and goes no further, so callers carry on with their own bookkeeping
  // whatever the renderer answered.
  if (result.IsSuccess()) return;
  Log(LogLevel::ERROR, "Renderer::%s associated to player %s (id: %u) failed.\n", operation,
      target.p_Owner->pz_GetName(), target.p_Owner->mu32_Id);
}

// The file and line reported are those of this helper, so the expression and message must be
// distinct enough to tell which check failed.
void RenderingAssert(const char* expression, const char* message) {
  ToveWisp::ReportAssert(expression, message, __FILE__, static_cast<u32>(__LINE__));
}

bool RenderingCheckHandler(const void* handler) {
  if (handler != nullptr) return true;
  RenderingAssert("voidVertexCacheHandler != 0", kRenderingNullCache);
  return false;
}

// The vertices to use of a cache: at most its own count.
u32 RenderingClampCount(const VertexCacheHandler& handler, u32 count) {
  // With a cache made for 100 vertices, a request for 120 is reported and cut to 100. This keeps
  // the loops of SI_FeedVertexCache and SI_RenderVertexCache inside the block allocated for the
  // cache.
  if (count <= handler.u32_VertexCount) return count;
  TOVE_INTERNAL_ERROR("vertexCount <= cache vertex count");
  return handler.u32_VertexCount;
}

// Kit vertices (x, y and, with colour, four colour bytes) into the cache's
// format; texture coordinates are left as they are.
bool RenderingConvert(VertexFormat format, const void* source, u32 count, bool hasColour, u8* target) {
  // The target must have room for count vertices of the given format. A format with colour also
  // needs a coloured source, since the copy reads four bytes past the position; SI_FeedVertexCache
  // refuses the other combination beforehand.
  const u32 size = u32_VertexSize(format);
  if (size == 0) {
    RenderingAssert("format < 4", "Internal error: unsupported vertex format in SI_FeedVertexCache.\n");
    return false;
  }
  // A kit vertex is two 4-byte coordinates, plus four colour bytes when coloured, so coloured
  // vertex 3 starts at byte 36 and an uncoloured one at byte 24.
  const u32 sourceSize = hasColour ? 12 : 8;
  const u8* in = static_cast<const u8*>(source);
  // Texture coordinates sit between position and colour: x, y, u and v take 16 bytes, so colour
  // follows at 16, or at 8 when the format has no u and v.
  const u32 colourAt = b_HasTextureCoordinates(format) ? 16 : 8;
  for (u32 i = 0; i < count; ++i) {
    u8* out = target + i * size;
    std::memcpy(out, in + i * sourceSize, 8);
    if (b_HasColour(format)) std::memcpy(out + colourAt, in + i * sourceSize + 8, 4);
  }
  return true;
}

// Works on whichever stack mp_Current points to, so the same kit call moves the shape or its fill
// depending on the last SI_SetFillMode.
void RenderingMultiply(flkit::SIContext* context, const Matrix44& matrix) {
  RenderingTarget target = RenderingTargetOf(context);
  if (target) target.p_State->mp_Current->Multiply(matrix);
}

// Unlike RenderingMultiply, this replaces the current matrix and drops what was accumulated in it.
void RenderingLoad(flkit::SIContext* context, const Matrix44& matrix) {
  RenderingTarget target = RenderingTargetOf(context);
  if (target) target.p_State->mp_Current->Load(matrix);
}

// Builds the payload of a gradient cache entry on behalf of SI_CreateGradient. The entry is filled
// in after a successful build; on failure the gradient goes back to its factory and the entry is
// left untouched. Build can leave a byte count in bytes, which the caller reads to tell lack of
// memory from other errors.
Result RenderingBuildGradient(const GradientInfo& info, GradientCache::Entry& entry, u32* bytes) {
  Factory* factory = Engine::GetFactory();
  Gradient* gradient = factory->CreateGradient();
  if (gradient == nullptr) {
    Log(LogLevel::ERROR, "The Gradient pointer returned by your factory is NULL.  Color red will be applied.\n");
    return -14;
  }
  if (!gradient->Build(info, bytes).IsSuccess()) {
    Log(LogLevel::ERROR, "Gradient::Build() returned an error.  Color red will be applied.\n");
    factory->ReleaseGradient(gradient);
    return -1;
  }
  // The factory is kept beside the gradient so that the entry records which factory made the
  // object.
  entry.m_Payload.p_Factory = factory;
  entry.m_Payload.p_Object = gradient;
  return 0;
}

}  // namespace

// Null when the context has no movie, so callers must check the result.
RendererPrivate* p_DrawingStateOf(const flkit::SIContext* context) { return RenderingTargetOf(context).p_State; }

// ---- Rendering and matrices ----

void SI_BeginRendering(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  RendererPrivate& state = *target.p_State;
  // Lends the movie's drawing state to the renderer until SI_EndRendering sets the pointer back to
  // null. It is set before the renderer's own BeginRendering so that the state is already
  // reachable there.
  target.p_Renderer->mp_State = &state;
  if (state.GetBatchBufferUsedCount() != 0)
    RenderingAssert("GetRendererPrivate(pMMObj).GetBatchBufferUsedCount() == 0",
                    "Error in quad batch handling. The batch hasn't been flushed.");
  const i16 x = target.p_Owner->ai16_ViewportOrigin[0];
  const i16 y = target.p_Owner->ai16_ViewportOrigin[1];
  // The frame starts on the shape stack with a copy of its top pushed. The viewport origin and the
  // scale below change that copy, and the Pop in SI_EndRendering brings back the matrix from
  // before the frame.
  state.mp_Current = &state.m_ShapeStack;
  state.m_ShapeStack.Push(state.m_ShapeStack.GetTop());
  // Kit coordinates are quarter pixels.
  state.m_ShapeStack.Multiply(Matrix44::Translation(x, y, 0.0f));
  // For example, 400 kit units across become 100 pixels. Depth is left unscaled.
  state.m_ShapeStack.Multiply(Matrix44::Scale(0.25f, 0.25f, 1.0f));
  RenderingCheck(target, target.p_Renderer->BeginRendering(target.p_Owner->mp_Owner), "BeginRendering");
}

void SI_EndRendering(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // Bitmaps still queued must reach the renderer before it is told that the frame is over.
  SI_RenderBitmapList(context);
  RenderingCheck(target, target.p_Renderer->EndRendering(), "EndRendering");
  RendererPrivate& state = *target.p_State;
  // The kit may have left the fill stack selected. The shape stack is made current again before
  // the matrix pushed by SI_BeginRendering is popped from it; pushes and pops in between have to
  // balance for that to be the right one.
  state.mp_Current = &state.m_ShapeStack;
  state.m_ShapeStack.Pop();
  target.p_Renderer->mp_State = nullptr;
}

void SI_PushMatrix(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  // Pushes a copy of the top, so later multiplications build on the present matrix and
  // SI_PopMatrix undoes them together.
  if (target) target.p_State->mp_Current->Push(target.p_State->mp_Current->GetTop());
}

void SI_PopMatrix(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (target) target.p_State->mp_Current->Pop();
}

void SI_SetFillMode(flkit::SIContext* context, u32 mode) {
  RenderingTarget target = RenderingTargetOf(context);
  if (mode > 1) TOVE_INTERNAL_ERROR("fillMode < 2");
  // Mode 0 selects the shape stack and other values the fill stack, including an invalid one after
  // it has been reported. The choice lasts until the next call here or the start or end of a
  // frame.
  if (target) target.p_State->mp_Current = mode == 0 ? &target.p_State->m_ShapeStack : &target.p_State->m_FillStack;
}

void SI_Translate(flkit::SIContext* context, f32 x, f32 y, f32 z) {
  RenderingMultiply(context, Matrix44::Translation(x, y, z));
}
void SI_Scale(flkit::SIContext* context, f32 x, f32 y, f32 z) { RenderingMultiply(context, Matrix44::Scale(x, y, z)); }
void SI_LoadScale(flkit::SIContext* context, f32 x, f32 y, f32 z) { RenderingLoad(context, Matrix44::Scale(x, y, z)); }
void SI_MultAffine(flkit::SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty) {
  RenderingMultiply(context, Matrix44::Affine(a, b, c, d, tx, ty));
}
void SI_LoadAffine(flkit::SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty) {
  RenderingLoad(context, Matrix44::Affine(a, b, c, d, tx, ty));
}

// ---- Colour, pixel handling, textures ----

void SI_SetColor(flkit::SIContext* context, u8 red, u8 green, u8 blue, u8 alpha) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // The colour is kept as bytes in the drawing state as well as sent to the renderer as one word.
  u8* colour = target.p_State->au8_Colour;
  colour[0] = red;
  colour[1] = green;
  colour[2] = blue;
  colour[3] = alpha;
  // Red takes the lowest byte and alpha the highest: red 255, green 128, blue 0, alpha 255 gives
  // 0xFF0080FF. The casts to u32 come before the shifts because a u8 is promoted to int, where 255
  // shifted by 24 would not fit.
  const u32 word = red | static_cast<u32>(green) << 8 | static_cast<u32>(blue) << 16 | static_cast<u32>(alpha) << 24;
  RenderingCheck(target, target.p_Renderer->SetColor(word), "SetColor");
}

u32 u32_PixelHandlingOfBlendMode(u32 blend) {
  // Indexed by the kit's blend mode: mode 2 gives 3 and mode 12 gives 6. The table uses the values
  // 0 to 13 once each, so the 14 returned for an unknown mode cannot be mistaken for a real one.
  static const u32 kRenderingPixelHandling[14] = {0, 1, 3, 5, 4, 2, 8, 9, 10, 11, 12, 13, 6, 7};
  if (blend < 14) return kRenderingPixelHandling[blend];
  TOVE_INTERNAL_ERROR("blend mode < 14");
  return 14;
}

void SI_SetPixelHandling(flkit::SIContext* context, i16 addRed, i16 addGreen, i16 addBlue, i16 addAlpha, u32 blend) {
  RenderingTarget target = RenderingTargetOf(context);
  // Translated before the target is checked, so an unknown blend mode is reported even when the
  // context has no movie.
  const u32 value = u32_PixelHandlingOfBlendMode(blend);
  if (!target) return;
  // The kit scales the colour by its multipliers itself; only the add terms
  // travel here.
  constexpr f32 kUnit = 1.0f / 255.0f;
  // Comes to 0.99609375, just under one.
  constexpr f32 kMultiplier = 255.0f * (1.0f / 256.0f);
  // Add terms come first, then multipliers, each group in the order red, green, blue, alpha. The
  // add terms are signed and scaled by 1/255, so 51 becomes 0.2 and -255 becomes -1.
  const f32 transform[8] = {addRed * kUnit, addGreen * kUnit, addBlue * kUnit, addAlpha * kUnit,
                            kMultiplier,    kMultiplier,      kMultiplier,     kMultiplier};
  RenderingCheck(target, target.p_Renderer->SetPixelHandling(transform, value), "SetPixelHandling");
}

void SI_SetAddressingMode(flkit::SIContext* context, u32 modeU, u32 modeV) {
  RenderingTarget target = RenderingTargetOf(context);
  u32 modes[2] = {modeU, modeV};
  for (u32& mode : modes) {
    // Modes 0 and 1 pass through unchanged. Anything higher is reported and sent on as 2, so the
    // renderer sees a single value for unknown modes.
    if (mode > 1) {
      TOVE_INTERNAL_ERROR("addressing mode < 2");
      mode = 2;
    }
  }
  if (target) RenderingCheck(target, target.p_Renderer->SetAddressingMode(modes[0], modes[1]), "SetAdressingMode");
}

void SI_ApplyTexture(flkit::SIContext* context, void* texture, u32 mode, bool shared) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  Texture* applied = static_cast<Texture*>(texture);
  // A shared texture is a cache entry and has to be unwrapped to reach the Texture, while one from
  // SI_CreateTextureForSwf is the Texture itself. The flag must match the pointer, since the void
  // pointer carries no type to check.
  if (shared && texture != nullptr) applied = static_cast<TextureCache::Entry*>(texture)->m_Payload.p_Object;
  // SI_RenderVertexCache reads this flag to decide whether texture coordinates are needed, so
  // applying null must clear it.
  target.p_State->mu8_TextureApplied = applied != nullptr ? 1 : 0;
  RenderingCheck(target, target.p_Renderer->ApplyTexture(applied, mode), "ApplyTexture");
}

void* SI_CreateTextureForSwf(flkit::SIContext* context, u32 width, u32 height, u32* memoryShortage) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  const char* name = owner != nullptr ? owner->pz_GetName() : "";
  u32 shortage = 0;
  Factory* factory = Engine::GetFactory();
  Texture* texture = factory->CreateTexture();
  if (texture == nullptr) {
    Log(LogLevel::ERROR,
        "The Texture pointer returned by your factory is NULL for player %s.  Color red will be applied.\n", name);
  } else if (!texture->CreateForSwf(width, height, &shortage).IsSuccess()) {
    // A null result has two meanings for the kit. With a shortage of 0 the creation simply failed;
    // with a nonzero shortage, passed out through memoryShortage, memory was lacking and a new
    // attempt can follow once some is freed.
    if (shortage == 0) {
      Log(LogLevel::ERROR, "Texture::CreateForSwf() returned an error for player %s.  Color red will be applied.\n",
          name);
    } else {
      Log(LogLevel::TRACE,
          "Texture::CreateForSwf() failed due to to lack of memory for player %s. Tove will try to free up some "
          "memory space then try again.\n",
          name);
    }
    factory->ReleaseTexture(texture);
    texture = nullptr;
  }
  if (memoryShortage != nullptr) *memoryShortage = shortage;
  return texture;
}

void SI_FillTextureForSwf(flkit::SIContext*, void* texture, u32 a, u32 b, u32 c, u32 format, const void* pixels) {
  // Creation can return null, in which case there is nothing to fill.
  if (texture == nullptr) return;
  // Formats 0 and 1 pass through; a higher one is reported and handed on as 2.
  if (format > 1) {
    TOVE_INTERNAL_ERROR("pixel format < 2");
    format = 2;
  }
  static_cast<Texture*>(texture)->FillForSwf(a, b, c, format, pixels);
}

void SI_ReleaseSwfTexture(flkit::SIContext*, void* texture) {
  // The texture goes back to the engine's current factory, which has to be the one that created
  // it.
  Engine::GetFactory()->ReleaseTexture(static_cast<Texture*>(texture));
}

// ---- Gradients ----

GradientInfo GradientInfoOfKitGradient(const flkit::KitGradient& gradient) {
  GradientInfo info;
  // GetData needs fewer than 16 stops.
  const u8 count =
      gradient.u8_Count < GradientInfo::MAX_COLOR_COUNT ? gradient.u8_Count : GradientInfo::MAX_COLOR_COUNT - 1;
  // Stops past the limit are dropped and the count is lowered to match. A kit count equal to
  // MAX_COLOR_COUNT already loses its last stop.
  info.u8_ColorCount = count;
  for (u32 i = 0; i < count; ++i) {
    info.au8_Ratios[i] = gradient.au8_Ratios[i];
    info.a_Colors[i] = {gradient.au8_Colors[i][0], gradient.au8_Colors[i][1], gradient.au8_Colors[i][2],
                        gradient.au8_Colors[i][3]};
  }
  // An unsupported style is reported and info keeps the style it was constructed with.
  if (gradient.u8_Style <= 2) {
    info.u32_Style = gradient.u8_Style;
  } else {
    RenderingAssert("style < 3", "Internal error: unsupported gradient style.\n");
  }
  return info;
}

void* SI_CreateGradient(flkit::SIContext* context, const flkit::KitGradient* gradient, u32* bytes) {
  // Written by the build callback through its captured reference. It stays 0 when no build runs or
  // when the failure has nothing to do with memory.
  u32 needed = 0;
  // A null gradient takes the same failure path as missing shared resources: no entry, an error in
  // the log and a null result.
  SharedResources* resources = gradient != nullptr ? SharedResources::p_Get() : nullptr;
  GradientCache::Entry* shared = nullptr;
  if (resources != nullptr) {
    const GradientInfo info = GradientInfoOfKitGradient(*gradient);
    GradientCache::Handle handle;
    const Result built = resources->GetGradients().Acquire(
        info, handle, [&](GradientCache::Entry& entry) { return RenderingBuildGradient(info, entry, &needed); });
    if (built.IsSuccess()) {
      // One count for the kit, given back through SI_ReleaseGradient.
      shared = handle.p_Get();
      // The local handle gives up its own count when it goes out of scope, so the pointer returned
      // to the kit needs a count of its own to keep the entry alive.
      shared->mi32_Count.fetch_add(1);
    }
  }
  if (shared == nullptr) {
    PlayerPrivate* owner = p_PlayerOfContext(context);
    const char* name = owner != nullptr ? owner->pz_GetName() : "";
    if (needed != 0) {
      Log(LogLevel::TRACE,
          "Failed  associated to player %s failed due to to lack of memory. Tove will try to free up some memory "
          "space then try again.\n",
          name);
    } else {
      Log(LogLevel::ERROR, "Failed to build gradient associated to player %s failed.\n", name);
    }
  }
  // Success reports 0 bytes. On failure, a nonzero value tells the kit how much memory was wanted.
  if (bytes != nullptr) *bytes = shared == nullptr ? needed : 0;
  return shared;
}

void SI_ReleaseGradient(flkit::SIContext* context, void* gradient) {
  Movie* movie = p_MovieOfContext(context);
  auto* entry = static_cast<GradientCache::Entry*>(gradient);
  if (movie != nullptr) {
    // With a movie, the release is handed to it as a request. Without one, the entry is released
    // at once through the cache pointer it carries, which needs neither a player nor a context.
    movie->RequestGradientRelease(entry);
  } else if (entry != nullptr) {
    entry->mp_Cache->Release(entry);
  }
}

void SI_ApplyGradient(flkit::SIContext* context, void* gradient) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  auto* entry = static_cast<GradientCache::Entry*>(gradient);
  // Read by SI_RenderVertexCache in the same way as the texture flag: a null gradient clears it
  // and no coordinates are computed on its account.
  target.p_State->mu8_GradientApplied = entry != nullptr ? 1 : 0;
  if (!target.p_Renderer->ApplyGradient(entry != nullptr ? entry->m_Payload.p_Object : nullptr).IsSuccess())
    Log(LogLevel::ERROR, "Renderer::ApplyGradient associated to player %s failed.\n", target.p_Owner->pz_GetName());
}

// ---- Vertex caches ----

void* SI_CreateVertexCache(flkit::SIContext* context, u32 vertexCount, u32* bytes, bool antiAliased, bool* xyFormat,
                           bool* rendererCache, bool* ownMemory) {
  bool xy = false;
  bool backed = false;
  bool own = false;
  u32 reported = 0;
  void* result = nullptr;
  RenderingTarget target = RenderingTargetOf(context);
  if (target) {
    Renderer& renderer = *target.p_Renderer;
    PlayerPrivate& owner = *target.p_Owner;
    // Starts from the format with texture coordinates, which suits any fill, and moves to the
    // smaller position format further down when the renderer supports it and the cache is large
    // enough.
    VertexFormat format = antiAliased ? VERTEX_XY32UV32C32 : VERTEX_XY32UV32;
    if (!renderer.SupportsVertexFormat(VERTEX_XY32)) {
      LogOnce(g_renderingNoXY32Once, LogLevel::PERFORMANCE,
              "Renderer::VERTEX_XY32 vertex format is not supported in your renderer.  If you have solid color or "
              "mask objects in your scene, you could improve performance by implementing the Renderer::VERTEX_XY32 "
              "vertex format.");
    } else if (vertexCount > renderer.GetXYFormatMinVertexCount()) {
      format = antiAliased ? VERTEX_XY32C32 : VERTEX_XY32;
      // The comparison is strict: with a minimum of 50, a cache of 50 vertices keeps texture
      // coordinates and one of 51 goes without. The kit learns of the choice through xyFormat.
      xy = true;
    }
    // Multiplied in 64 bits so that a huge vertex count shows up as too large instead of wrapping
    // round to a small size.
    const u64 size = static_cast<u64>(vertexCount) * u32_VertexSize(format);
    StubPtr<VertexCacheHandler> handler = MakeStub<VertexCacheHandler>(owner.mp_Owner, TOVE_SOURCE_LOCATION);
    // A size beyond 32 bits gives no cache and 0 bytes.
    if (handler && size <= 0xFFFFFFFFu) {
      handler->e_Format = format;
      handler->u32_VertexCount = vertexCount;
      const u32 copyBytes = static_cast<u32>(size);
      // Small caches, and those of a player with vertex caching turned off, are drawn directly
      // from memory kept here.
      const bool cached = owner.IsVertexCacheEnabled() && vertexCount >= owner.mu32_VertexCacheMinimum;
      // A copy on this side is needed in two cases: for direct drawing, which has no other
      // storage, and for formats with texture coordinates, which SI_RenderVertexCache rewrites in
      // place. A renderer cache with positions alone needs no copy.
      if (!cached || b_HasTextureCoordinates(format)) {
        if (cached)
          Log(LogLevel::TRACE,
              "Creating vertex cache with an UV32 vertex format. This can be very slow, as the cache could be fed "
              "frequently to update UV. You should try to implement the XY32 vertex format.\n");
        handler->m_Vertices = StubBlock(copyBytes, 8, owner.mp_Owner, TOVE_SOURCE_LOCATION);
        if (handler->m_Vertices.p_Get() != nullptr) {
          handler->u32_VertexBytes = copyBytes;
          // SI_DeleteVertexCache takes the same number off again, and SI_GetVertexCacheUsage
          // compares the total with the player's threshold.
          owner.mu32_InternalVertexBytes += copyBytes;
          own = true;
        }
      }
      if (cached) {
        handler->u32_Handle = renderer.CreateVertexCache(vertexCount, format, &handler->u32_HandleBytes);
        // Taken before the handle is checked, because after a failure a nonzero size is what marks
        // a lack of memory.
        reported = handler->u32_HandleBytes;
        if (handler->u32_Handle != 0) {
          owner.mu32_VertexCacheBytes += handler->u32_HandleBytes;
          backed = true;
        }
      } else {
        handler->u8_Direct = 1;
        reported = copyBytes;
      }
      // Either kind of storage is enough to hand the cache to the kit, which then owns the handler
      // until SI_DeleteVertexCache. With neither, the StubPtr frees the handler at the end of this
      // block.
      if (own || backed) result = handler.release();
    }
    if (result == nullptr) {
      own = backed = false;
      if (reported == 0) {
        Log(LogLevel::ERROR, "Renderer::CreateVertexCache associated to player %s (id: %u) failed.\n",
            owner.pz_GetName(), owner.mu32_Id);
      } else {
        Log(LogLevel::TRACE,
            "Renderer::CreateVertexCache associated to player %s (id: %u) failed due to to lack of memory. Tove will "
            "try to free up some memory space then try again.\n",
            owner.pz_GetName(), owner.mu32_Id);
      }
    }
  }
  if (bytes != nullptr) *bytes = reported;
  if (xyFormat != nullptr) *xyFormat = xy;
  if (rendererCache != nullptr) *rendererCache = backed;
  if (ownMemory != nullptr) *ownMemory = own;
  return result;
}

void SI_DeleteVertexCache(flkit::SIContext* context, void* cache) {
  if (!RenderingCheckHandler(cache)) return;
  // Takes ownership back from the kit, so the handler is freed on leaving, with or without a
  // movie.
  StubPtr<VertexCacheHandler> handler(static_cast<VertexCacheHandler*>(cache));
  RenderingTarget target = RenderingTargetOf(context);
  if (handler->m_Vertices.p_Get() != nullptr && target)
    target.p_Owner->mu32_InternalVertexBytes -= handler->u32_VertexBytes;
  handler->m_Vertices = StubBlock();
  // A cache the renderer never made has nothing to delete.
  if (handler->u8_Direct == 0 && handler->u32_Handle != 0 && target)
    target.p_Movie->RequestCacheDeletion(handler->u32_Handle, handler->u32_HandleBytes);
}

void SI_FeedVertexCache(flkit::SIContext* context, void* cache, const void* vertices, u32 vertexCount, bool hasColour) {
  if (!RenderingCheckHandler(cache)) return;
  VertexCacheHandler& handler = *static_cast<VertexCacheHandler*>(cache);
  const u32 count = RenderingClampCount(handler, vertexCount);
  // Uncoloured kit vertices are 8 bytes long, so reading colour from them would take bytes of the
  // next vertex or run past the end of the data.
  if (b_HasColour(handler.e_Format) && !hasColour) {
    RenderingAssert("hasColor == true",
                    "Internal error due to a try to feed an antialiased vertex cache with non antialiased data");
    return;
  }
  u8* copy = static_cast<u8*>(handler.m_Vertices.p_Get());
  // Direct caches and those with texture coordinates are converted into the copy. A direct cache
  // is then finished, as SI_RenderVertexCache draws from that copy and the renderer has nothing to
  // receive yet.
  if (handler.u8_Direct != 0 || b_HasTextureCoordinates(handler.e_Format)) {
    if (copy == nullptr || !RenderingConvert(handler.e_Format, vertices, count, hasColour, copy)) return;
    if (handler.u8_Direct != 0) return;
  }
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // A format with texture coordinates is fed from the converted copy, whose u and v are filled in
  // at render time. A position format is fed straight from the kit's data.
  const void* fed = b_HasTextureCoordinates(handler.e_Format) ? copy : vertices;
  RenderingCheck(target, target.p_Renderer->FeedVertexCache(handler.u32_Handle, fed, 0, count, handler.e_Format),
                 "FeedVertexCache");
}

void SI_RenderVertexCache(flkit::SIContext* context, void* cache, u32 vertexCount, u32 mode, bool hasColour,
                          bool needsUV) {
  if (!RenderingCheckHandler(cache)) return;
  VertexCacheHandler& handler = *static_cast<VertexCacheHandler*>(cache);
  const u32 count = RenderingClampCount(handler, vertexCount);
  u32 drawingMode = 0;
  if (mode != 0) {
    TOVE_INTERNAL_ERROR("mode == 0");
    drawingMode = 2;
  }
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  u8* copy = static_cast<u8*>(handler.m_Vertices.p_Get());
  bool computed = false;
  // Coordinates are computed if the kit asks for them, the format and the copy have room for them,
  // and a texture or gradient is applied. Otherwise those already in the copy stay as they are.
  if (needsUV && b_HasTextureCoordinates(handler.e_Format) && copy != nullptr &&
      (target.p_State->mu8_TextureApplied != 0 || target.p_State->mu8_GradientApplied != 0)) {
    if (handler.e_Format == VERTEX_XY32UV32C32 && !hasColour)
      RenderingAssert("hasColor == true", "Using colored vertex format with a non colored shape.");
    const RendererPrivate* state = target.p_Renderer->mp_State;
    // The drawing state is lent to the renderer between SI_BeginRendering and SI_EndRendering;
    // outside a frame the identity is used, and u and v equal x and y.
    const Matrix44 fill = state != nullptr ? state->GetFillMatrix() : Matrix44::Identity();
    const u32 size = u32_VertexSize(handler.e_Format);
    for (u32 i = 0; i < count; ++i) {
      // Covers x, y, u and v, the first 16 bytes of the vertex. Colour bytes behind them are not
      // touched, and the position is written back unchanged, so the next render can compute afresh
      // from it.
      f32 vertex[4];
      std::memcpy(vertex, copy + i * size, sizeof(vertex));
      // Applies the fill matrix to the position with z and w taken as 1. With a scale of 0.5, an
      // offset of 3 in the last column and zeros elsewhere in the row, x = 10 gives u = 8.
      vertex[2] = fill.At(0, 0) * vertex[0] + fill.At(0, 1) * vertex[1] + fill.At(0, 2) + fill.At(0, 3);
      vertex[3] = fill.At(1, 0) * vertex[0] + fill.At(1, 1) * vertex[1] + fill.At(1, 2) + fill.At(1, 3);
      std::memcpy(copy + i * size, vertex, sizeof(vertex));
    }
    computed = true;
  }
  Renderer& renderer = *target.p_Renderer;
  if (handler.u8_Direct != 0) {
    // Bitmaps queued earlier are drawn first, so that this shape comes after them in the order the
    // kit asked for.
    SI_RenderBitmapList(context);
    RenderingCheck(target, renderer.RenderDirect(copy, count, handler.e_Format, drawingMode), "RenderDirect");
    return;
  }
  // The renderer's cache still holds the coordinates of the last feed, so the changed copy has to
  // be sent before the cache is drawn.
  if (computed)
    RenderingCheck(target, renderer.FeedVertexCache(handler.u32_Handle, copy, 0, count, handler.e_Format),
                   "FeedVertexCache");
  SI_RenderBitmapList(context);
  RenderingCheck(target, renderer.RenderVertexCache(handler.u32_Handle, 0, count, handler.e_Format, drawingMode),
                 "RenderVertexCache");
}

void SI_GetVertexCacheUsage(flkit::SIContext* context, bool* clientOver, bool* internalOver) {
  PlayerPrivate* owner = p_PlayerOfContext(context);
  // Usage equal to the threshold does not count as over, and without a player both answers are
  // false. Either pointer may be null if the kit does not want that answer.
  if (clientOver != nullptr)
    *clientOver = owner != nullptr && owner->mu32_VertexCacheBytes > owner->mu32_ClientThreshold;
  if (internalOver != nullptr)
    *internalOver = owner != nullptr && owner->mu32_InternalVertexBytes > owner->mu32_InternalThreshold;
}

// ---- Bitmap list and masks ----

void SI_RenderBitmapList(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  // An empty list costs no renderer call, which lets other entries flush freely before they draw
  // or change the mask.
  if (!target || target.p_State->mu32_BitmapCount == 0) return;
  RendererPrivate& state = *target.p_State;
  RenderingCheck(target, target.p_Renderer->RenderBitmapList(state.au8_BitmapList, state.mu32_BitmapCount),
                 "RenderBitmapList");
  // Emptied even if the renderer failed, so the same bitmaps are not sent again by the next flush.
  state.mu32_BitmapCount = 0;
}

void SI_StartMask(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // Bitmaps queued before the mask belong to the scene and must be drawn before the renderer
  // starts taking drawing as mask shape.
  SI_RenderBitmapList(context);
  RenderingCheck(target, target.p_Renderer->StartMask(), "StartMask");
}

void SI_IncrementMask(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (target) RenderingCheck(target, target.p_Renderer->IncrementMask(), "IncrementMask");
}

void SI_EndMask(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // Bitmaps queued while the mask was being defined are part of it, so they are sent before the
  // renderer closes it.
  SI_RenderBitmapList(context);
  RenderingCheck(target, target.p_Renderer->EndMask(), "EndMask");
}

void SI_StartMasked(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  // Does not flush: a bitmap still queued at this point is drawn by a later flush, at the latest
  // the one in SI_EndMasked.
  if (target) RenderingCheck(target, target.p_Renderer->StartMasked(), "StartMasked");
}

void SI_EndMasked(flkit::SIContext* context) {
  RenderingTarget target = RenderingTargetOf(context);
  if (!target) return;
  // Queued bitmaps have to be drawn while the mask still applies to them.
  SI_RenderBitmapList(context);
  RenderingCheck(target, target.p_Renderer->EndMasked(), "MaskedEnd");
}

// The kit reaches these functions through the table, so a new rendering entry has to be assigned
// here to take effect. Other fields of the table are left as they were.
void FillRenderingEntries(flkit::SystemInterface& t) {
  t.SI_BeginRendering = SI_BeginRendering;
  t.SI_EndRendering = SI_EndRendering;
  t.SI_CreateVertexCache = SI_CreateVertexCache;
  t.SI_DeleteVertexCache = SI_DeleteVertexCache;
  t.SI_FeedVertexCache = SI_FeedVertexCache;
  t.SI_RenderVertexCache = SI_RenderVertexCache;
  t.SI_GetVertexCacheUsage = SI_GetVertexCacheUsage;
  t.SI_SetColor = SI_SetColor;
  t.SI_SetPixelHandling = SI_SetPixelHandling;
  t.SI_PopMatrix = SI_PopMatrix;
  t.SI_PushMatrix = SI_PushMatrix;
  t.SI_Scale = SI_Scale;
  t.SI_Translate = SI_Translate;
  t.SI_LoadScale = SI_LoadScale;
  t.SI_LoadAffine = SI_LoadAffine;
  t.SI_SetFillMode = SI_SetFillMode;
  t.SI_MultAffine = SI_MultAffine;
  t.SI_ReleaseSwfTexture = SI_ReleaseSwfTexture;
  t.SI_CreateTextureForSwf = SI_CreateTextureForSwf;
  t.SI_ApplyTexture = SI_ApplyTexture;
  t.SI_FillTextureForSwf = SI_FillTextureForSwf;
  t.SI_SetAddressingMode = SI_SetAddressingMode;
  t.SI_RenderBitmapList = SI_RenderBitmapList;
  t.SI_CreateGradient = SI_CreateGradient;
  t.SI_ReleaseGradient = SI_ReleaseGradient;
  t.SI_ApplyGradient = SI_ApplyGradient;
  t.SI_StartMask = SI_StartMask;
  t.SI_IncrementMask = SI_IncrementMask;
  t.SI_EndMask = SI_EndMask;
  t.SI_StartMasked = SI_StartMasked;
  t.SI_EndMasked = SI_EndMasked;
}

}  // namespace tove
