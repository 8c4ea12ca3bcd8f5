// Drawing the strings and segments of one render pass.

#include <cmath>

#include "debug/str_internal.h"
#include "math/math_rotations.h"
#include "math/math_vectors.h"
#include "math/math_transforms.h"
#include "visual/k3d_2d_renderer.h"
#include "visual/k3d_display.h"
#include "visual/k3d_material.h"

namespace {

// Draws one pass of the string state onto a display. STR_Render narrows the visible groups for the
// pass, then walks the orders from 0 to 255 and sends matching slots to the display's 2D batcher.
// Strings without a transform belong to the screen pass, strings with one to the world passes;
// segments come after the strings and in the screen pass alone. For each string the origin or
// matrix is set first, then the glyphs are emitted, laid out and sent, so one string's placement
// is in force for its own list.
constexpr u32 kOrders = 256;

// Hidden wins over shown. The group is checked against 32 before the shift, because shifting a u32
// by 32 or more is undefined; group 5 tests bit 0x20 of the mask.
u32 b_Drawable(u32 flags, u32 group, u32 view, u32 mask, u32 engineView) {
  if ((flags & STR_kShown) == 0 || (flags & STR_kHidden) != 0) return 0;
  if (group >= 32 || (mask & (1u << group)) == 0) return 0;
  return view == engineView ? 1u : 0u;
}

// Order 0 gives depth 1.0, order 51 gives 0.8 and order 255 gives 0.0, so what is drawn later also
// has the smaller depth.
f32 f32_Depth(u32 order) { return 1.0f - static_cast<f32>(order) / 255.0f; }

// Sets the batcher's matrix for a world string: the string's transform (or a
// rotation facing the camera in its place), the position through it (or
// added to its translation), and the X and Y axes negated.
void SetWorldMatrix(const STR_tt_String& slot, const K3D* display, K3D_2DRenderer* batcher) {
  // A copy, so the sign flips below leave the string's own transform alone. The pointer is not
  // null here, since the world passes skip strings without a transform.
  MTH_tt_TrMatrix t = *slot.pst_Transform;
  const MTH_tt_Vector3 position = {slot.f32_X, slot.f32_Y, slot.f32_Z};
  MTH_tt_Vector3 at;
  if ((slot.u8_WorldFlags & STR_kWorldTransformPosition) != 0) {
    MTH_TrMatrixVertex3Transform(&at, &t, &position);
  } else {
    MTH_Vec3Add(&at, &t.t_Translation, &position);
  }
  if ((slot.u8_WorldFlags & STR_kWorldFaceCamera) != 0) {
    const MTH_tt_Matrix44& camera = display->mo_Camera.mst_Matrix;
    const MTH_tt_Vector3 forward = {camera.m20, camera.m21, camera.m22};
    const MTH_tt_Vector3 down = {-camera.m10, -camera.m11, -camera.m12};
    MTH_tt_Matrix44 rotation;
    MTH_Matrix44MakeRotUsingZ(&rotation, &forward, &down);
    // The identity drops the string's own rotation and translation, which is why the position has
    // to be worked out before this point.
    MTH_TrMatrixSetIdentity(&t);
    MTH_TrMatrixSetRotation(&t, &rotation);
  }
  if ((slot.u8_WorldFlags & STR_kWorldDepthRef) != 0) {
    // The depth reference: the string's distance along the camera's view.
    const MTH_tt_Matrix44& camera = display->mo_Camera.mst_Matrix;
    // A dot product of the offset from the camera with the camera's third row: offset (2, 3, 10)
    // and row (0, 0, 1) give 10.
    batcher->mf32_DepthRef = (at.x - camera.m30) * camera.m20 + (at.y - camera.m31) * camera.m21 +
                             (at.z - camera.m32) * camera.m22;
  }
  // Both matrices are flipped so that they stay in agreement. Negating two axes amounts to a half
  // turn about the third, so handedness is kept.
  for (MTH_tt_Matrix44* m : {&t.t_Scaled, &t.t_Rotation}) {
    m->m00 = -m->m00;
    m->m01 = -m->m01;
    m->m02 = -m->m02;
    m->m10 = -m->m10;
    m->m11 = -m->m11;
    m->m12 = -m->m12;
  }
  t.t_Translation = at;
  batcher->mst_Matrix = t;
}

void DrawString(STR_tt_State* s, STR_tt_String& slot, const K3D* display, K3D_2DRenderer* batcher, u32 screen) {
  if (screen) {
    // Screen positions are fractions of the screen: 0.5 on a width of 1280 puts the origin at 640.
    batcher->mf32_OriginX = slot.f32_X * static_cast<f32>(display->u32_GetScreenWidth());
    batcher->mf32_OriginY = slot.f32_Y * static_cast<f32>(display->u32_GetScreenHeight());
    batcher->mf32_OriginZ = 0.0f;
    batcher->mf32_Depth = f32_Depth(slot.u8_Order);
  } else {
    SetWorldMatrix(slot, display, batcher);
  }
  const u32 first = STR_EmitText(&slot, s->pw_Pool + slot.u16_TextOffset, batcher);
  // Layout needs the index returned by the emission, so it can only follow it, and it must be done
  // before the list is sent.
  STR_Layout(&slot, batcher, first);
  batcher->SendList();
}

void DrawSegment(STR_tt_State* s, const STR_tt_Segment& segment, const K3D* display, K3D_2DRenderer* batcher) {
  const K3D_tt_FontData* font =
      segment.u8_Font < s->u16_SubMaterialCount && s->ppt_Fonts != nullptr ? s->ppt_Fonts[segment.u8_Font] : nullptr;
  if (font == nullptr) return;
  const MTH_tt_Vector4* g = font->pst_GetGlyph(segment.u16_Glyph);
  if (g == nullptr) return;
  const f32 width = static_cast<f32>(display->u32_GetScreenWidth());
  const f32 height = static_cast<f32>(display->u32_GetScreenHeight());
  // Segment y runs upward.
  const f32 x0 = segment.f32_StartX * width;
  const f32 y0 = (1.0f - segment.f32_StartY) * height;
  const f32 x1 = segment.f32_EndX * width;
  const f32 y1 = (1.0f - segment.f32_EndY) * height;
  const f64 dx = static_cast<f64>(x1) - x0;
  const f64 dy = static_cast<f64>(y1) - y0;
  const f64 length = std::sqrt(dx * dx + dy * dy);
  // Start and end on the same pixel position give no direction, and the divisions below would be
  // by zero.
  if (length == 0.0) return;
  const f64 half = static_cast<f64>(segment.f32_Width) * 0.5;
  // Half the width along the normal of the segment. From (100, 50) to (200, 50) with width 4 the
  // offset is (0, 2), so the quad spans y 48 to 52.
  const f32 nx = static_cast<f32>(-dy / length * half);
  const f32 ny = static_cast<f32>(dx / length * half);
  const f32 z = f32_Depth(segment.u8_Order);
  const MTH_tt_Vector3 corners[4] = {
      {x0 + nx, y0 + ny, z}, {x1 + nx, y1 + ny, z}, {x1 - nx, y1 - ny, z}, {x0 - nx, y0 - ny, z}};
  const u32 c = segment.u32_Color;
  batcher->AddDirectQuad(corners, 1.0f, g[0].x, g[0].z, g[0].y, g[0].w, c, c, c, c, s->po_FontMaterial,
                         segment.u8_Font);
}

}  // namespace

void STR_Render(K3D* display, u32 screenPass, u32 debugViewport) {
  STR_tt_State* s = STR_gpt_State;
  if (s == nullptr || (s->u32_Flags & STR_kStateInitialised) == 0 || display == nullptr) return;
  K3D_2DRenderer* batcher = K3D_po_Get2DRenderer(display);
  u32 mask = s->u32_VisibleMask;
  if (screenPass) {
    batcher->mu32_PassFlags = K3D_k2DPassScreen;
  } else if (debugViewport) {
    batcher->mu32_PassFlags = K3D_k2DPassWorld | K3D_k2DPassDebugViewport;
    // The debug groups split the world strings between the two world passes: visible 0x0F with
    // debug 0x0C leaves 0x0C here and 0x03 in the plain world pass.
    mask &= s->u32_DebugMask;
  } else {
    batcher->mu32_PassFlags = K3D_k2DPassWorld;
    mask &= ~s->u32_DebugMask;
  }
  if (s->po_FontMaterial != nullptr) {
    s->f32_RefWidth = static_cast<f32>(display->u32_GetScreenWidth());
    s->f32_RefHeight = static_cast<f32>(display->u32_GetScreenHeight());
    s->f32_RatioX = s->f32_RefWidth / STR_kReferenceWidth;
    // The vertical ratio repeats the horizontal one, so a change of aspect ratio does not stretch
    // the text.
    s->f32_RatioY = s->f32_RatioX;
  }
  const u32 engineView = display->u32_GetEngineViewNum();

  // Strings by ascending order; equal orders in slot order.
  for (u32 order = 0; order < kOrders; ++order) {
    for (u32 i = 0; i < s->u16_StringCount; ++i) {
      STR_tt_String& slot = s->pst_Strings[i];
      if (slot.u8_Order != order) continue;
      // True when the string belongs to the other kind of pass: a missing transform in a world
      // pass, or a present one in the screen pass.
      if ((slot.pst_Transform == nullptr) != (screenPass != 0)) continue;
      if (!b_Drawable(slot.u32_Flags, slot.u8_Group, slot.u8_View, mask, engineView)) continue;
      DrawString(s, slot, display, batcher, screenPass);
    }
  }
  if (screenPass) {
    // A second walk, so a segment of order 0 is still submitted after a string of order 255.
    for (u32 order = 0; order < kOrders; ++order) {
      for (u32 i = 0; i < s->u16_SegmentCount; ++i) {
        const STR_tt_Segment& segment = s->pst_Segments[i];
        if (segment.u8_Order != order) continue;
        if (!b_Drawable(segment.u32_Flags, segment.u8_Group, segment.u8_View, mask, engineView)) continue;
        DrawSegment(s, segment, display, batcher);
      }
    }
  }
  batcher->mu32_PassFlags = 0;
}
