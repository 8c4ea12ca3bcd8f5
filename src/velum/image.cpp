/*
 * Draws an image widget as a textured quad, with an optional shadow quad under it, and exposes its
 * blending, addressing and material as generic properties. Draw picks the material and takes the
 * colors from the current ImageState, then hands both quads to DrawQuad, which sets the render
 * state, transform, vertices and texture coordinates. When a state's m_actualSize is set, the size
 * comes from the material's texture instead of the state's rectangle; GetSize, Interpolate and
 * DrawQuad each follow that rule.
 */
#include <cmath>
#include <utility>

#include "velum/drawing.h"
#include "velum/material.h"
#include "velum/widget.h"

namespace velum {

namespace {

constexpr Float32 kImageDegreesToRadians = 0.017453292f;

Image* AsImage(EngineObject* o) { return static_cast<Image*>(o); }

// A value that holds another type gives T's default, so setting a property with a mismatched value
// resets it.
template <class T>
T ImageValueOr(const AnonymousType& value) {
  const T* held = value.As<T>();
  return held != nullptr ? *held : ValueTraits<T>::Default();
}

const Property kImageWidgetRecords[] = {
    {},
    {genericproperty::ADDRESSING_MODE_U, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsImage(o)->GetAddressingModeU()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsImage(o)->SetAddressingModeU(ImageValueOr<AddressingMode>(v));
     }},
    {genericproperty::ADDRESSING_MODE_V, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsImage(o)->GetAddressingModeV()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsImage(o)->SetAddressingModeV(ImageValueOr<AddressingMode>(v));
     }},
    {genericproperty::ALPHA_BLEND_FIRST, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsImage(o)->GetAlphaBlendFirst()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsImage(o)->SetAlphaBlendFirst(ImageValueOr<bool>(v));
     }},
    {genericproperty::BLENDING_MODE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsImage(o)->GetBlendingMode()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsImage(o)->SetBlendingMode(ImageValueOr<BlendingMode>(v));
     }},
    {genericproperty::MATERIAL_OBJECT, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       Material* material = AsImage(o)->GetMaterial();
       return MakeValue(material != nullptr ? static_cast<EngineObject*>(material) : kInvalidObject);
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       EngineObject* object = ImageValueOr<EngineObject*>(v);
       // Null objects are sorted out before As is called on them; an object that is not a Material
       // also ends up as null and clears the material.
       AsImage(o)->SetMaterial(IsNullObject(object) ? nullptr : object->As<Material>());
     }},
};

}  // namespace

// The count includes the empty first record: one empty row and five properties make 6, so a new
// row needs a new count.
void Image::InitBinding() { ms_binding = GenericPropertiesBinding(kImageWidgetRecords, 6); }

void Image::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const Image* from = other.As<Image>();
  // The Widget part is copied before this test, so a source of another type still gets that far.
  if (from == nullptr) return;
  m_material = from->m_material;
  SetBlendingMode(from->GetBlendingMode());
  m_alphaFirst = from->m_alphaFirst;
  SetAddressingModeU(from->GetAddressingModeU());
  SetAddressingModeV(from->GetAddressingModeV());
}

void Image::GetSize(Int16* width, Int16* height) const {
  const State* state = GetCurrentState();
  const ImageState* image = state != nullptr ? state->As<ImageState>() : nullptr;
  if (image == nullptr || !image->m_properties.m_actualSize) {
    Widget::GetSize(width, height);
    return;
  }
  // In this mode both pointers are needed: with one null, neither is written.
  if (width == nullptr || height == nullptr) return;
  Rect box{};
  GetBoundingBox(&box);
  *width = static_cast<Int16>(box.right - box.left);
  *height = static_cast<Int16>(box.bottom - box.top);
}

void Image::GetBoundingBox(Rect* box) const {
  if (!VELUM_CHECK(box)) return;
  *box = Rect{};
  if (m_material == nullptr) return;
  // Left and top stay 0, so right and bottom are the size itself: a texture 256 wide with scale
  // 0.5 gives 128.
  box->right = FloatToInt16(m_material->GetTextureWidth() * m_material->GetTextureScaleU());
  box->bottom = FloatToInt16(m_material->GetTextureHeight() * m_material->GetTextureScaleV());
}

void Image::Interpolate(InterpolationInfo& ii) {
  // The keyframe states are changed for the interpolation and given back
  // their rectangle and flag afterwards.
  ImageState* ends[2] = {
      ii.m_from != nullptr ? const_cast<ImageState*>(ii.m_from->As<ImageState>()) : nullptr,
      ii.m_to != nullptr ? const_cast<ImageState*>(ii.m_to->As<ImageState>()) : nullptr,
  };
  bool changed[2] = {false, false};
  Rect remembered[2];
  if ((ends[0] != nullptr && ends[0]->m_properties.m_actualSize) ||
      (ends[1] != nullptr && ends[1]->m_properties.m_actualSize)) {
    Rect box{};
    GetBoundingBox(&box);
    for (int i = 0; i < 2; ++i) {
      // If both ends are the same state, the second pass finds the flag already off and skips it;
      // otherwise it would remember the changed rectangle and restore the wrong one.
      if (ends[i] == nullptr || !ends[i]->m_properties.m_actualSize) continue;
      changed[i] = true;
      remembered[i] = ends[i]->GetRect();
      ends[i]->m_properties.m_actualSize = false;
      const Rect& own = remembered[i];
      // The top left corner stays and the texture size sets the rest: left 10 with a box 128 wide
      // gives right 138. Widget::Interpolate then works from the size that is really drawn.
      ends[i]->SetRect(Rect{own.left, static_cast<Int16>(own.left + (box.right - box.left)), own.top,
                            static_cast<Int16>(own.top + (box.bottom - box.top))});
    }
  }
  Widget::Interpolate(ii);
  for (int i = 0; i < 2; ++i) {
    if (!changed[i]) continue;
    ends[i]->m_properties.m_actualSize = true;
    ends[i]->SetRect(remembered[i]);
  }
}

void Image::Draw() {
  const DrawingObjects drawing;
  if (!drawing.Ready()) return;
  // An area instance's substitute material first.
  Material* material = drawing.display->GetMaterial();
  if (material == nullptr) material = m_material;
  if (material == nullptr) return;
  State* current = GetCurrentState();
  const ImageState* state = current != nullptr ? current->As<ImageState>() : nullptr;
  if (!VELUM_CHECK_AS(state != nullptr, "m_state != 0")) return;
  const ImageState::Properties& p = state->m_properties;
  // The shadow goes first so that the image covers it.
  if (p.m_shadowX != 0 || p.m_shadowY != 0) {
    QuadColors shadow;
    for (ScreenColor& c : shadow.corners) c = drawing.Tinted(p.m_shadowColor);
    const Float32 a = state->RotationState::m_properties.m_rotation * kImageDegreesToRadians;
    const Float32 ox = p.m_shadowX;
    const Float32 oy = p.m_shadowY;
    // Turns the offset with the image: (10, 0) at 90 degrees becomes (0, 10). The casts cut
    // fractions off toward zero.
    const Int32 dx = static_cast<Int32>(ox * std::cos(a) - oy * std::sin(a));
    const Int32 dy = static_cast<Int32>(ox * std::sin(a) + oy * std::cos(a));
    Rect moved = state->GetRect();
    moved.Move(Point{static_cast<Int16>(dx), static_cast<Int16>(dy)});
    DrawQuad(material, BLENDING_ONLY_ALPHA, false, moved, shadow);
  }
  QuadColors colors;
  for (int colorIdx = 0; colorIdx < 4; ++colorIdx) colors.corners[colorIdx] = drawing.Tinted(p.m_colors[colorIdx]);
  DrawQuad(material, GetBlendingMode(), GetAlphaBlendFirst(), state->GetRect(), colors);
}

void Image::DrawQuad(Material* material, BlendingMode mode, bool alphaFirst, const Rect& rect,
                     const QuadColors& colors) {
  const DrawingObjects drawing;
  if (material->GetTexture() == nullptr) return;
  if (!colors.AnyVisible() && !drawing.DrawTransparent()) return;
  // Used without a null check, because Draw returns early unless the current state is an
  // ImageState.
  const ImageState* state = GetCurrentState()->As<ImageState>();
  const ImageState::Properties& p = state->m_properties;
  Render& render = *drawing.render;
  render.SetPrimitive(&Image::Type);
  render.SetBlendingMode(mode, alphaFirst);
  render.SetAddressingMode(GetAddressingModeU(), GetAddressingModeV());
  render.SetMaskMode(drawing.display->GetMaskMode());
  const RotationState::Properties& turn = state->RotationState::m_properties;
  // The vertices below start at 0, 0, so the rectangle's corner has to come in through this
  // transform. The early returns all stand above this line, which keeps BeginTransform paired with
  // EndTransform.
  drawing.BeginTransform(rect.left, rect.top, turn.m_rotation, turn.m_origin);
  Float32 w = 0.0f, h = 0.0f;
  if (p.m_actualSize) {
    w = material->GetTextureWidth() * material->GetTextureScaleU();
    h = material->GetTextureHeight() * material->GetTextureScaleV();
  } else {
    w = static_cast<Float32>(rect.right - rect.left);
    h = static_cast<Float32>(rect.bottom - rect.top);
  }
  render.SetMaterial(material);
  const Float32 z = drawing.display->GetMaskValue();
  render.SetVertexPosition(0, 0.0f, 0.0f, z);
  render.SetVertexPosition(1, w, 0.0f, z);
  render.SetVertexPosition(2, w, h, z);
  render.SetVertexPosition(3, 0.0f, h, z);
  for (UInt32 i = 0; i < 4; ++i) render.SetVertexColor(i, colors.corners[i].ToWord());
  const Float32 su = material->GetTextureScaleU();
  const Float32 sv = material->GetTextureScaleV();
  Float32 uL = material->GetTextureOffsetU() + su * p.m_region.left;
  Float32 vT = material->GetTextureOffsetV() + sv * p.m_region.top;
  // The region's right and bottom act as extents added to left and top: with offset 0, scale 1,
  // left 0.25 and right 0.5, u runs from 0.25 to 0.75.
  Float32 uR = uL + su * p.m_region.right;
  Float32 vB = vT + sv * p.m_region.bottom;
  // Flipping swaps texture coordinates, not positions, so the quad stays in place.
  if (p.m_flipX) std::swap(uL, uR);
  if (p.m_flipY) std::swap(vT, vB);
  render.SetVertexUV(0, uL, vT);
  render.SetVertexUV(1, uR, vT);
  render.SetVertexUV(2, uR, vB);
  render.SetVertexUV(3, uL, vB);
  render.DrawQuad();
  drawing.EndTransform();
}

}  // namespace velum
