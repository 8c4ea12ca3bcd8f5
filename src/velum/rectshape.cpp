/*
 * Draws a rectangle with an optional fill, outline and shadow, and exposes its blending mode and
 * two flags as generic properties. Draw takes geometry and colours from the current
 * RectShapeState, the flags from the widget, and builds everything from untextured quads through
 * DrawColorQuad. Between BeginTransform and EndTransform the coordinates are relative to the
 * rectangle's top left corner.
 */
#include "velum/drawing.h"
#include "velum/widget.h"

namespace velum {

namespace {

// The cast is unchecked, so the records below may only be used with RectShape objects.
RectShape* AsShape(EngineObject* o) { return static_cast<RectShape*>(o); }

const Property kRectShapeWidgetRecords[] = {
    {},
    {genericproperty::BLENDING_MODE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsShape(o)->GetBlendingMode()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       // A value of another type gives null here and falls back to the default mode; the two flags
       // fall back to false in the same way.
       const BlendingMode* mode = v.As<BlendingMode>();
       AsShape(o)->SetBlendingMode(mode != nullptr ? *mode : ValueTraits<BlendingMode>::Default());
     }},
    {genericproperty::OUTLINE_FLAG, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsShape(o)->IsOutlined()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const bool* on = v.As<bool>();
       AsShape(o)->SetOutlined(on != nullptr && *on);
     }},
    {genericproperty::FILLED_FLAG, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsShape(o)->IsFilled()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const bool* on = v.As<bool>();
       AsShape(o)->SetFilled(on != nullptr && *on);
     }},
};

QuadColors Uniform(ScreenColor c) { return QuadColors{{c, c, c, c}}; }

}  // namespace

// The count includes the empty first record, so a new row in the table must raise it.
void RectShape::InitBinding() { ms_binding = GenericPropertiesBinding(kRectShapeWidgetRecords, 4); }

// An object of another class still gets the Widget part copied, while the shape's own fields stay
// as they are.
void RectShape::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const RectShape* from = other.As<RectShape>();
  if (from == nullptr) return;
  SetOutlined(from->IsOutlined());
  SetFilled(from->IsFilled());
  m_blendingMode = from->m_blendingMode;
}

void RectShape::DrawColorQuad(BlendingMode mode, Float32 left, Float32 right, Float32 top, Float32 bottom,
                              const QuadColors& colors) {
  const DrawingObjects drawing;
  // Fully transparent quads are skipped unless the drawing objects ask for them.
  if (!colors.AnyVisible() && !drawing.DrawTransparent()) return;
  Render& render = *drawing.render;
  render.SetBlendingMode(mode, false);
  render.SetMaskMode(drawing.display->GetMaskMode());
  render.SetMaterial(nullptr);
  const Float32 z = drawing.display->GetMaskValue();
  // The vertices run top left, top right, bottom right, bottom left, and corners[0] to corners[3]
  // follow the same order.
  render.SetVertexPosition(0, left, top, z);
  render.SetVertexPosition(1, right, top, z);
  render.SetVertexPosition(2, right, bottom, z);
  render.SetVertexPosition(3, left, bottom, z);
  for (UInt32 i = 0; i < 4; ++i) render.SetVertexColor(i, colors.corners[i].ToWord());
  render.DrawQuad();
}

// The top and bottom bands take the full width and the side bands fit between them, so no corner
// is blended twice. For 100 by 50 with w 4, the sides run from y 4 to 46. This needs both
// dimensions to be at least 2w.
void RectShape::DrawOutline(ScreenColor color, Float32 w, Float32 left, Float32 right, Float32 top,
                            Float32 bottom) {
  const QuadColors band = Uniform(color);
  const BlendingMode mode = GetBlendingMode();
  DrawColorQuad(mode, left, right, top, top + w, band);
  DrawColorQuad(mode, right - w, right, top + w, bottom - w, band);
  DrawColorQuad(mode, left, right, bottom - w, bottom, band);
  DrawColorQuad(mode, left, left + w, top + w, bottom - w, band);
}

void RectShape::Draw() {
  const DrawingObjects drawing;
  State* current = GetCurrentState();
  const RectShapeState* state = current != nullptr ? current->As<RectShapeState>() : nullptr;
  if (!VELUM_CHECK_AS(state != nullptr, "m_state != 0")) return;
  if (!drawing.Ready()) return;
  drawing.render->SetPrimitive(&RectShape::Type);
  const Rect& r = state->GetRect();
  const RotationState::Properties& turn = state->RotationState::m_properties;
  drawing.BeginTransform(r.left, r.top, turn.m_rotation, turn.m_origin);
  const Float32 W = static_cast<Float32>(r.right - r.left);
  const Float32 H = static_cast<Float32>(r.bottom - r.top);
  const RectShapeState::Properties& p = state->m_properties;
  const Float32 w = IsOutlined() ? static_cast<Float32>(p.m_outlineWeight) : 0.0f;
  // The shadow comes first so that the shape covers it. A filled shape casts a solid one, an
  // outlined one without fill only the four bands; two zero offsets mean no shadow.
  if (p.m_shadowX != 0 || p.m_shadowY != 0) {
    const Float32 ox = p.m_shadowX;
    const Float32 oy = p.m_shadowY;
    const ScreenColor shadow = drawing.Tinted(p.m_shadowColor);
    if (IsFilled())
      DrawColorQuad(BLENDING_ONLY_ALPHA, ox, ox + W, oy, oy + H, Uniform(shadow));
    else if (IsOutlined())
      DrawOutline(shadow, w, ox, ox + W, oy, oy + H);
  }
  if (IsFilled()) {
    QuadColors colors;
    for (int colorIdx = 0; colorIdx < 4; ++colorIdx) colors.corners[colorIdx] = drawing.Tinted(p.m_colors[colorIdx]);
    // The fill stops at the inner edge of the outline, so the two don't blend over each other: 100
    // by 50 with w 4 fills x 4 to 96 and y 4 to 46.
    if (IsOutlined())
      DrawColorQuad(GetBlendingMode(), w, W - w, w, H - w, colors);
    else
      DrawColorQuad(GetBlendingMode(), 0.0f, W, 0.0f, H, colors);
  }
  if (IsOutlined()) DrawOutline(drawing.Tinted(p.m_outlineColor), w, 0.0f, W, 0.0f, H);
  drawing.EndTransform();
}

}  // namespace velum
