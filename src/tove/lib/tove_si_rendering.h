// The rendering entries of the system interface: what the kit asks while it
// draws a movie (two matrix stacks, colour, pixel handling, textures,
// gradients, vertex caches, masks) and what they ask of the player's
// tove::Renderer. Every function takes the player's SIContext; renderer
// failures are logged at level 8 and otherwise ignored.
#pragma once

#include "platform/flkit/flkit.h"
#include "platform/sys/types.h"
#include "tove/lib/tove_engine.h"

namespace tove {

struct RendererPrivate;

// The drawing state of the context's movie (null without one).
RendererPrivate* p_DrawingStateOf(const flkit::SIContext* context);

void SI_BeginRendering(flkit::SIContext* context);
void SI_EndRendering(flkit::SIContext* context);
void SI_PushMatrix(flkit::SIContext* context);
// Removes the current stack's top; an empty stack reads as the identity.
void SI_PopMatrix(flkit::SIContext* context);
// 0 the shape stack, 1 the fill stack; others: assertion, the fill stack.
void SI_SetFillMode(flkit::SIContext* context, u32 mode);
void SI_Translate(flkit::SIContext* context, f32 x, f32 y, f32 z);
void SI_Scale(flkit::SIContext* context, f32 x, f32 y, f32 z);
void SI_LoadScale(flkit::SIContext* context, f32 x, f32 y, f32 z);
void SI_MultAffine(flkit::SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty);
void SI_LoadAffine(flkit::SIContext* context, f32 a, f32 b, f32 c, f32 d, f32 tx, f32 ty);
void SI_SetColor(flkit::SIContext* context, u8 red, u8 green, u8 blue, u8 alpha);
void SI_SetPixelHandling(flkit::SIContext* context, i16 addRed, i16 addGreen, i16 addBlue, i16 addAlpha, u32 blend);
// The renderer's pixel-handling value of a kit blend mode (14 for others,
// after the assertion).
u32 u32_PixelHandlingOfBlendMode(u32 blend);
void SI_SetAddressingMode(flkit::SIContext* context, u32 modeU, u32 modeV);
void SI_ApplyTexture(flkit::SIContext* context, void* texture, u32 mode, bool shared);
void* SI_CreateTextureForSwf(flkit::SIContext* context, u32 width, u32 height, u32* memoryShortage);
void SI_FillTextureForSwf(flkit::SIContext* context, void* texture, u32 a, u32 b, u32 c, u32 format,
                          const void* pixels);
void SI_ReleaseSwfTexture(flkit::SIContext* context, void* texture);
// A shared gradient (a gradient cache entry holding one count for the
// kit), or null with the bytes that were missing.
void* SI_CreateGradient(flkit::SIContext* context, const flkit::KitGradient* gradient, u32* bytes);
void SI_ReleaseGradient(flkit::SIContext* context, void* gradient);
void SI_ApplyGradient(flkit::SIContext* context, void* gradient);
// The kit gradient as the library describes it (at most 15 stops).
GradientInfo GradientInfoOfKitGradient(const flkit::KitGradient& gradient);
void* SI_CreateVertexCache(flkit::SIContext* context, u32 vertexCount, u32* bytes, bool antiAliased, bool* xyFormat,
                           bool* rendererCache, bool* ownMemory);
void SI_DeleteVertexCache(flkit::SIContext* context, void* handler);
void SI_FeedVertexCache(flkit::SIContext* context, void* handler, const void* vertices, u32 vertexCount,
                        bool hasColour);
void SI_RenderVertexCache(flkit::SIContext* context, void* handler, u32 vertexCount, u32 mode, bool hasColour,
                          bool needsUV);
void SI_GetVertexCacheUsage(flkit::SIContext* context, bool* clientOver, bool* internalOver);
void SI_RenderBitmapList(flkit::SIContext* context);
void SI_StartMask(flkit::SIContext* context);
void SI_IncrementMask(flkit::SIContext* context);
void SI_EndMask(flkit::SIContext* context);
void SI_StartMasked(flkit::SIContext* context);
void SI_EndMasked(flkit::SIContext* context);

// Puts the entries above into the kit's table.
void FillRenderingEntries(flkit::SystemInterface& table);

}  // namespace tove
