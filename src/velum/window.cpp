/*
 * Draws a resizable frame from a centre, four corners and four edges, each a section with its own
 * material. Draw moves the matrix to the state rectangle's top left, has ComputeInsets measure the
 * frame's thickness, then sends each section through its corner, edge or centre routine; these
 * place a rectangle and end in DrawSectionQuad. One WindowDrawInfo travels through the whole pass:
 * its insets are computed once, while its flip and turn fields are rewritten for each section and
 * must be set before that section's size is asked for. Corners keep their texture's size, whereas
 * edges and centre are stretched or tiled over what remains.
 */
#include "velum/window.h"

#include <cfloat>
#include <utility>

#include "velum/drawing.h"
#include "velum/material.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Window, Widget)

namespace {

Window* AsWindow(EngineObject* o) { return static_cast<Window*>(o); }

// A value of another type than bool reads as false.
bool WindowBoolOf(const AnonymousType& v) {
  const bool* held = v.As<bool>();
  return held != nullptr && *held;
}

const Property kWindowRecords[] = {
    {},
    {genericproperty::SINGLE_CORNER, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsWindow(o)->GetSingleCorner()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       AsWindow(o)->SetSingleCorner(WindowBoolOf(v));
     }},
    {genericproperty::SINGLE_EDGE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsWindow(o)->GetSingleEdge()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) { AsWindow(o)->SetSingleEdge(WindowBoolOf(v)); }},
};

Int32 WindowMin(Int32 a, Int32 b) { return a < b ? a : b; }
Int16 WindowMax3(Int16 a, Int16 b, Int16 c) {
  const Int16 ab = a > b ? a : b;
  return ab > c ? ab : c;
}

// Narrows to 16 bits, so callers do their sums in Int32 and the results must fit an Int16.
Rect WindowRect(Int32 left, Int32 right, Int32 top, Int32 bottom) {
  return Rect{static_cast<Int16>(left), static_cast<Int16>(right), static_cast<Int16>(top), static_cast<Int16>(bottom)};
}

// Null means there is nothing to draw from. WindowWidth and WindowHeight cast without a test and
// rely on this having succeeded first.
const RectState* WindowStateOf(const Window& window) {
  const State* state = window.GetState();
  if (!VELUM_CHECK_AS(state != nullptr, "m_state != 0")) return nullptr;
  const RectState* rect = state->As<RectState>();
  VELUM_CHECK_AS(rect != nullptr, "state != 0");
  return rect;
}

// The state rectangle's extent (the draw checked the state first).
Int32 WindowWidth(const Window& window) {
  const Rect& box = static_cast<const RectState*>(window.GetState())->GetRect();
  return Int32{box.right} - box.left;
}
Int32 WindowHeight(const Window& window) {
  const Rect& box = static_cast<const RectState*>(window.GetState())->GetRect();
  return Int32{box.bottom} - box.top;
}

}  // namespace

// The 3 counts the empty leading record as well as the two properties.
void Window::InitBinding() { ms_binding = GenericPropertiesBinding(kWindowRecords, 3); }

Window::Window() {
  // The type stored in a section equals its index. GetSectionTransform and the switches in
  // DrawCorner and DrawEdge depend on that to know which place a section fills.
  for (UInt32 i = 0; i < NB_SECTIONS; ++i) GetSection(i)->SetSectionType(static_cast<Int32>(i));
}

Window::~Window() = default;

WindowSection* Window::GetSection(UInt32 index) {
  if (index == CENTRE) return &m_centre;
  // The comparisons rely on the order of the indices: corners run from TOP_LEFT to BOTTOM_RIGHT,
  // and edges follow from TOP to BOTTOM. Reordering them would pick the wrong array or run past
  // its end.
  if (index <= BOTTOM_RIGHT) return &m_corners[index - TOP_LEFT];
  if (index <= BOTTOM) return &m_edges[index - TOP];
  VELUM_ASSERT_TEXT("false");
  return nullptr;
}

const WindowSection* Window::GetSection(UInt32 index) const { return const_cast<Window*>(this)->GetSection(index); }

void Window::SetParent(EngineObject* parent) {
  Widget::SetParent(parent);
  // Sections get the window's parent, not the window itself, as theirs, so they have to be updated
  // whenever it changes.
  for (UInt32 i = 0; i < NB_SECTIONS; ++i) GetSection(i)->SetParent(parent);
}

void Window::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const Window* from = other.As<Window>();
  // Another kind of widget can still be the source: its state has been copied by then, and the
  // sections and both flags stay as they are.
  if (from == nullptr) return;
  // The qualified call copies just the NamedObject part of each section and bypasses any override
  // in the section's class.
  for (UInt32 i = 0; i < NB_SECTIONS; ++i) GetSection(i)->NamedObject::CopyFrom(*from->GetSection(i));
  m_singleCorner = from->m_singleCorner;
  m_singleEdge = from->m_singleEdge;
}

// Starts from the section's own flags, then replaces them when one drawing serves for the four
// corners or the four edges. Only the flip and turn fields of the record are written, so insets
// already computed survive.
void Window::GetSectionTransform(const WindowSection& section, WindowDrawInfo& info) const {
  info.flipX = section.HasFlag(WindowSection::kFlipX);
  info.flipY = section.HasFlag(WindowSection::kFlipY);
  info.rotate = section.HasFlag(WindowSection::kRotate);
  const Int32 type = section.GetSectionType();
  if (m_singleCorner && section.IsCorner()) {
    // The top-left corner is the reference drawing.
    info.rotate = false;
    info.flipX = type == TOP_RIGHT || type == BOTTOM_RIGHT;
    info.flipY = type == BOTTOM_LEFT || type == BOTTOM_RIGHT;
  } else if (m_singleEdge && section.IsEdge()) {
    // The left edge is the reference drawing.
    info.flipY = false;
    // The flip is applied before the clockwise turn. For the bottom edge it moves the left
    // drawing's outer side to the right, and the turn then brings it to the bottom; the top edge
    // needs the turn alone.
    info.flipX = type == RIGHT || type == BOTTOM;
    info.rotate = type == TOP || type == BOTTOM;
  }
}

Point Window::GetSectionSize(const WindowSection& section, const WindowDrawInfo& info) {
  const Material* material = section.GetMaterial();
  if (material == nullptr) return Point{};
  const Point size = material->GetPixelSize();
  // A quarter turn exchanges the extents: a left edge drawing of 16 by 64 measures 64 by 16 when
  // it serves as the top edge.
  return info.rotate ? Point{size.y, size.x} : size;
}

// Uses the record's flip and turn fields as scratch space, leaving those of the last section
// behind; Draw sets them again for each section. The centre is left out because it adds nothing to
// the frame's thickness.
void Window::ComputeInsets(WindowDrawInfo& info) const {
  Point sizes[NB_SECTIONS];
  for (UInt32 i = TOP_LEFT; i < NB_SECTIONS; ++i) {
    GetSectionTransform(*GetSection(i), info);
    sizes[i] = GetSectionSize(*GetSection(i), info);
  }
  // The thickest of the three sections on a side decides. With corners 16 and 12 wide and an edge
  // 8 wide the left inset is 16, so the top edge and the centre start at 16. A section without a
  // material counts as 0.
  info.left = WindowMax3(sizes[TOP_LEFT].x, sizes[BOTTOM_LEFT].x, sizes[LEFT].x);
  info.top = WindowMax3(sizes[TOP_LEFT].y, sizes[TOP_RIGHT].y, sizes[TOP].y);
  info.right = WindowMax3(sizes[TOP_RIGHT].x, sizes[BOTTOM_RIGHT].x, sizes[RIGHT].x);
  info.bottom = WindowMax3(sizes[BOTTOM_LEFT].y, sizes[BOTTOM_RIGHT].y, sizes[BOTTOM].y);
}

void Window::Draw() {
  const RectState* state = WindowStateOf(*this);
  if (state == nullptr) return;
  const DrawingObjects drawing;
  // Both early returns come before the first push, which keeps the matrix and colour stacks
  // balanced.
  if (!drawing.Ready()) return;
  const Rect& box = state->GetRect();
  const RotationState::Properties& turn = state->RotationState::m_properties;
  drawing.matrices->Push();
  drawing.matrices->Translate(box.left, box.top, 0.0f);
  if (turn.m_rotation < -FLT_EPSILON || turn.m_rotation > FLT_EPSILON)
    drawing.matrices->Rotate(turn.m_origin.x, turn.m_origin.y, 0.0f, turn.m_rotation);
  drawing.display->PushColor();
  drawing.display->ModulateColor(state->State::m_properties.m_color);
  drawing.render->SetPrimitive(&Window::Type);
  WindowDrawInfo info;
  // Has to precede the loop, since DrawEdge and DrawCentre read the insets of the whole frame.
  ComputeInsets(info);
  for (UInt32 i = 0; i < NB_SECTIONS; ++i) {
    const WindowSection& section = *GetSection(i);
    GetSectionTransform(section, info);
    const Point size = GetSectionSize(section, info);
    if (section.IsCorner())
      DrawCorner(section, info, size.x, size.y);
    else if (section.IsEdge())
      DrawEdge(section, info, size.x, size.y);
    else
      DrawCentre(section, info, size.x, size.y);
  }
  drawing.display->PopColor();
  drawing.matrices->Pop();
}

// Places the corner relative to the window's top left, where Draw has moved the matrix. In a
// window 200 wide, a right corner 16 wide covers 184 to 200.
void Window::DrawCorner(const WindowSection& section, const WindowDrawInfo& info, Int16 w, Int16 h) {
  if (section.GetMaterial() == nullptr) return;
  const Int32 W = WindowWidth(*this);
  const Int32 H = WindowHeight(*this);
  Rect rect;
  switch (section.GetSectionType()) {
    case TOP_LEFT: rect = WindowRect(0, w, 0, h); break;
    case TOP_RIGHT: rect = WindowRect(W - w, W, 0, h); break;
    case BOTTOM_LEFT: rect = WindowRect(0, w, H - h, H); break;
    case BOTTOM_RIGHT: rect = WindowRect(W - w, W, H - h, H); break;
    default: VELUM_ASSERT_TEXT("false"); return;
  }
  DrawSectionQuad(section, rect, false, info);
}

// An edge keeps its own thickness and fills the length between the insets: 200 wide with insets of
// 16 on both sides, the top edge runs from 16 to 184.
void Window::DrawEdge(const WindowSection& section, const WindowDrawInfo& info, Int16 w, Int16 h) {
  if (section.GetMaterial() == nullptr) return;
  const Int32 W = WindowWidth(*this);
  const Int32 H = WindowHeight(*this);
  Rect rect;
  switch (section.GetSectionType()) {
    case TOP: rect = WindowRect(info.left, W - info.right, 0, h); break;
    case LEFT: rect = WindowRect(0, w, info.top, H - info.bottom); break;
    case RIGHT: rect = WindowRect(W - w, W, info.top, H - info.bottom); break;
    case BOTTOM: rect = WindowRect(info.left, W - info.right, H - h, H); break;
    default: VELUM_ASSERT_TEXT("false"); return;
  }
  DrawStretchable(section, info, rect);
}

// The section's own size is not used for placing, as the centre takes whatever the four insets
// leave.
void Window::DrawCentre(const WindowSection& section, const WindowDrawInfo& info, Int16, Int16) {
  if (section.GetMaterial() == nullptr) return;
  const Int32 W = WindowWidth(*this);
  const Int32 H = WindowHeight(*this);
  DrawStretchable(section, info, WindowRect(info.left, W - info.right, info.top, H - info.bottom));
}

void Window::DrawStretchable(const WindowSection& section, const WindowDrawInfo& info, const Rect& rect) {
  // A section that is not a StretchableWindowSection is treated like one with mode 0: a single
  // quad pulled over the whole place.
  const auto* stretchable = section.As<StretchableWindowSection>();
  if (stretchable == nullptr || stretchable->GetStretchMode() == 0)
    DrawSectionQuad(section, rect, true, info);
  else
    DrawTiled(section, info, rect);
}

void Window::DrawTiled(const WindowSection& section, const WindowDrawInfo& info, const Rect& rect) {
  const Point size = GetSectionSize(section, info);
  // A section with no extent gives the tiling no step: nothing is drawn.
  if (size.x <= 0 || size.y <= 0) return;
  // The step is the section's size, limited to the place. Over 0 to 100, a size of 40 gives tiles
  // at 0-40, 40-80 and 80-100.
  const Int32 stepX = WindowMin(rect.left + size.x, rect.right) - rect.left;
  const Int32 stepY = WindowMin(rect.top + size.y, rect.bottom) - rect.top;
  // Besides having nothing to cover, a step of zero would keep the loops below from ever ending.
  if (stepX <= 0 || stepY <= 0) return;  // an empty or reversed place
  for (Int32 left = rect.left; left < rect.right; left += stepX) {
    for (Int32 top = rect.top; top < rect.bottom; top += stepY) {
      const Rect tile = WindowRect(left, WindowMin(left + stepX, rect.right), top, WindowMin(top + stepY, rect.bottom));
      // Passing false for stretched makes a shortened last tile show part of the texture instead
      // of squeezing the whole into it.
      DrawSectionQuad(section, tile, false, info);
    }
  }
}

// The material must not be null, as its region is read below; the corner, edge and centre routines
// return early without one. The rectangle is relative to the window, and the vertices are relative
// to the rectangle.
void Window::DrawSectionQuad(const WindowSection& section, const Rect& rect, bool stretched, const WindowDrawInfo& info) {
  const DrawingObjects drawing;
  Material* material = section.GetMaterial();
  const Point size = GetSectionSize(section, info);
  const Float32 w = size.x;
  const Float32 h = size.y;
  Render& render = *drawing.render;
  DisplayStack& display = *drawing.display;
  drawing.matrices->Push();
  drawing.matrices->Translate(rect.left, rect.top, 0.0f);
  render.LoadMatrix();
  render.SetBlendingMode(static_cast<BlendingMode>(section.GetBlendingMode()),
                         section.HasFlag(WindowSection::kAlphaFirst));
  render.SetAddressingMode(ADDRESSING_CLAMP, ADDRESSING_CLAMP);
  render.SetMaskMode(display.GetMaskMode());
  const Float32 qw = static_cast<Float32>(Int32{rect.right} - rect.left);
  const Float32 qh = static_cast<Float32>(Int32{rect.bottom} - rect.top);
  render.SetMaterial(material);
  // The display's mask value travels as the depth of the four vertices.
  const Float32 z = display.GetMaskValue();
  render.SetVertexPosition(0, 0.0f, 0.0f, z);
  render.SetVertexPosition(1, qw, 0.0f, z);
  render.SetVertexPosition(2, qw, qh, z);
  render.SetVertexPosition(3, 0.0f, qh, z);

  const ScreenColor tint = GetState()->m_properties.m_color;
  const bool tinted = tint.ToWord() != 0xFFFFFFFFu;
  if (tinted) {
    display.PushColor();
    display.ModulateColor(tint);
  }
  // Read while the tint is still on the colour stack, so it has to stay ahead of the PopColor
  // below.
  const UInt32 color = display.GetColor().ToWord();
  for (UInt32 i = 0; i < 4; ++i) render.SetVertexColor(i, color);
  if (tinted) display.PopColor();

  const Region& region = material->GetRegion();
  struct UV {
    Float32 u, v;
  };
  // The region's right and bottom are used as extents, not positions: left 0.25 with right 0.5
  // spans u from 0.25 to 0.75. The order is clockwise from the top left, matching the vertices
  // above.
  UV uv[4] = {{region.left, region.top},
              {region.left + region.right, region.top},
              {region.left + region.right, region.top + region.bottom},
              {region.left, region.top + region.bottom}};
  // Flips come before the turn, as GetSectionTransform expects; exchanging the steps would put a
  // turned and flipped edge the wrong way round.
  if (info.flipX) {
    std::swap(uv[0], uv[1]);
    std::swap(uv[3], uv[2]);
  }
  if (info.flipY) {
    std::swap(uv[0], uv[3]);
    std::swap(uv[1], uv[2]);
  }
  if (info.rotate) {  // a quarter turn clockwise
    const UV last = uv[3];
    uv[3] = uv[2];
    uv[2] = uv[1];
    uv[1] = uv[0];
    uv[0] = last;
  }
  // Unstretched, only the part of the texture that fits is shown, from the
  // quad's top left and unscaled; the cuts are taken against the drawn
  // size, whose extents are already exchanged for a turned section.
  if (!stretched && w > 0.0f && h > 0.0f) {
    // Moves one coordinate of vertex `to` towards that of vertex `from`.
    const auto cut = [&uv](Float32 UV::*axis, int from, int to, Float32 r) {
      uv[to].*axis = uv[from].*axis + (uv[to].*axis - uv[from].*axis) * r;
    };
    // The tile 80-100 of a section 40 wide has qw / w = 20 / 40, so its right vertices move
    // halfway back towards the left ones. A quad at least as large as the section is not cut.
    if (qw < w) {  // across the quad: u, or v once turned
      Float32 UV::*axis = info.rotate ? &UV::v : &UV::u;
      cut(axis, 0, 1, qw / w);
      cut(axis, 3, 2, qw / w);
    }
    if (qh < h) {  // down the quad: v, or u once turned
      Float32 UV::*axis = info.rotate ? &UV::u : &UV::v;
      cut(axis, 1, 2, qh / h);
      cut(axis, 0, 3, qh / h);
    }
  }
  for (UInt32 i = 0; i < 4; ++i) render.SetVertexUV(i, uv[i].u, uv[i].v);
  render.DrawQuad();
  // Undoes the LoadMatrix and Push made above, so the next section starts again from the window's
  // matrix.
  render.ResetMatrix();
  drawing.matrices->Pop();
}

}  // namespace velum
