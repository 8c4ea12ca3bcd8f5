/*
 * Supplies the default behaviour that concrete widgets inherit or override, and the table through
 * which the property system reads and writes a widget. Size, corners, hit test and anchor point
 * build on one another: GetCorners and HitTest call the virtual GetSize, and GetAnchorPoint works
 * from GetCorners, so overriding GetSize alters the results of the others. They depend on a state
 * handed over through SetState, which the widget then owns and deletes. The last two functions are
 * a pair that brackets drawing under a shifted and turned matrix.
 */
#include "velum/widget.h"

#include <cfloat>

#include "velum/drawing.h"
#include "velum/interpolationflags.h"

namespace velum {

ObjectTypeInfo Widget::Type("Widget", {&EngineObject::GetStaticType});
GenericPropertiesBinding Widget::ms_binding;

// For a class with a type and a pool but no property binding of its own; Placeholder, its one user
// here, answers with Widget's binding.
#define VELUM_WIDGET_STATICS(Name, Base)                    \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
VELUM_DEFINE_POOLED_BOUND_CLASS(Image, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(RectShape, Widget)
VELUM_WIDGET_STATICS(Placeholder, Widget)
VELUM_DEFINE_POOLED_BOUND_CLASS(AreaInstance, Widget)
#undef VELUM_WIDGET_STATICS

namespace {

// An unchecked cast, so the functions below may be handed nothing but widgets.
Widget* AsWidget(EngineObject* o) { return static_cast<Widget*>(o); }

RefPtr<AnonymousType> GetWidgetInputState(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsWidget(o)->GetInputState());
}
void SetWidgetInputState(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  // A value that holds no bool counts as false and switches the input state off.
  const bool* on = v.As<bool>();
  AsWidget(o)->SetInputState(on != nullptr && *on);
}
RefPtr<AnonymousType> GetWidgetBoundingBox(EngineObject* o, const AnonymousType*) {
  Rect box{};
  AsWidget(o)->GetBoundingBox(&box);
  return MakeValue(box);
}

const Property kWidgetRecords[] = {
    {},
    {genericproperty::INPUT_STATE, Property::MARKED, GetWidgetInputState, SetWidgetInputState},
    {genericproperty::BOUNDING_BOX, 0, GetWidgetBoundingBox, nullptr},
};

// The state's properties are reached through the widget.
EngineObject* BindWidgetState(EngineObject* o) { return AsWidget(o)->GetCurrentState(); }

// The host takes values over (or gives them back) through the widget.
bool SetWidgetOverride(EngineObject* o, const GenericProperty& property, UInt32 override) {
  // The mask is worked on as a local copy and stored back whatever ApplyOverride answers.
  UInt32 mask = AsWidget(o)->GetOverrideFlags();
  const bool applied = InterpolationFlags::ApplyOverride(mask, property, override);
  AsWidget(o)->SetOverrideFlags(mask);
  return applied;
}
UInt32 GetWidgetOverride(EngineObject* o, const GenericProperty& property) {
  return InterpolationFlags::QueryOverride(AsWidget(o)->GetOverrideFlags(), property);
}

}  // namespace

void Widget::InitBinding() {
  // The count includes the empty record at index 0, so two properties make 3; it must change
  // together with the table.
  ms_binding = GenericPropertiesBinding(kWidgetRecords, 3, BindWidgetState, SetWidgetOverride, GetWidgetOverride);
}

Widget::~Widget() { delete m_state; }

State* Widget::GetCurrentState() const {
  VELUM_ASSERT(m_state != 0);
  return m_state;
}

void Widget::SetState(State* state) {
  VELUM_ASSERT(m_state == 0);
  // Setting the same pointer again must not delete it, since it is stored again just below.
  if (m_state != nullptr && m_state != state) delete m_state;
  m_state = state;
  if (m_state == nullptr) return;
  // A state has one owning widget, whose destructor deletes it, so one that already has a parent
  // may not be passed.
  VELUM_ASSERT(m_state->GetParent() == 0);
  m_state->SetParent(this);
}

// Both widgets need a state beforehand. The contents are copied into the existing object and the
// pointer is not shared, so each destructor deletes its own state.
void Widget::CopyFrom(const EngineObject& other) {
  const Widget* from = other.As<Widget>();
  if (!VELUM_CHECK(from)) return;
  if (!VELUM_CHECK(m_state != 0) || !VELUM_CHECK_AS(from->m_state != nullptr, "m_state != 0")) return;
  m_state->CopyFrom(*from->m_state);
}

void Widget::Draw() {}

void Widget::GetSize(Int16* width, Int16* height) const {
  const State* state = GetCurrentState();
  if (state == nullptr || width == nullptr || height == nullptr) return;
  if (const RectState* rect = state->As<RectState>()) {
    const Point size = rect->GetSize();
    *width = size.x;
    *height = size.y;
  } else if (state->As<ScaleState>() != nullptr) {
    // Starts at zero because GetBoundingBox may leave the box untouched, which then yields a size
    // of 0 by 0.
    Rect box{};
    GetBoundingBox(&box);
    *width = static_cast<Int16>(box.right - box.left);
    *height = static_cast<Int16>(box.bottom - box.top);
  }
}

void Widget::GetCorners(Point corners[4]) const {
  Int16 w = 0, h = 0;
  GetSize(&w, &h);
  corners[0] = {0, 0};
  corners[1] = {w, 0};
  corners[2] = {0, h};
  corners[3] = {w, h};
  const State* state = GetCurrentState();
  const RotationState* transform = state != nullptr ? state->As<RotationState>() : nullptr;
  if (transform == nullptr) return;
  for (int i = 0; i < 4; ++i) transform->TransformPoint(&corners[i]);
}

bool Widget::HitTest(Point point) const {
  const State* state = GetCurrentState();
  if (state == nullptr) return false;
  // The point is taken back into the untransformed space, where the rectangle starts at (0, 0), so
  // plain comparisons are enough even for a turned widget.
  if (const RotationState* transform = state->As<RotationState>()) transform->InverseTransformPoint(&point);
  Int16 w = 0, h = 0;
  GetSize(&w, &h);
  // Orders the limits for a negative size: a width of -20 gives the range -20 to 0.
  const Int16 x0 = w < 0 ? w : Int16{0};
  const Int16 x1 = w < 0 ? Int16{0} : w;
  const Int16 y0 = h < 0 ? h : Int16{0};
  const Int16 y1 = h < 0 ? Int16{0} : h;
  return point.x >= x0 && point.x <= x1 && point.y >= y0 && point.y <= y1;
}

void Widget::GetBoundingBox(Rect* box) const {
  const State* state = GetCurrentState();
  if (state == nullptr || box == nullptr) return;
  if (const RectState* rect = state->As<RectState>()) *box = rect->GetRect();
}

Rect Widget::GetBounds() const {
  Rect box{};
  // The qualified call bypasses overrides, so an Image answers with its state's rectangle here and
  // not with its texture's size.
  Widget::GetBoundingBox(&box);
  return box;
}

void Widget::SetPlaying(bool, UInt8) {}
bool Widget::Advance(UInt32, UInt32, bool) { return false; }
bool Widget::SetTime(UInt32, bool, UInt8) { return false; }

void Widget::Interpolate(InterpolationInfo& ii) {
  // The mask has to be in the record before the state interpolates, as the record is what carries
  // it there.
  ii.m_overrideMask = m_overrideMask;
  if (State* state = GetCurrentState()) state->Interpolate(ii);
}

AreaLink* Widget::GetLink(UInt32) {
  // The base reports a link count of 0, so no index is valid here.
  VELUM_ASSERT(0);
  return nullptr;
}

const AreaLink* Widget::GetLink(UInt32) const {
  VELUM_ASSERT(0);
  return nullptr;
}

bool Widget::OnKeyPress(Element*, const Input&, InputData&) { return false; }
bool Widget::OnKeyRelease(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerPress(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerRelease(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerAction(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerMove(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerEnter(Element*, const Input&, InputData&) { return false; }
bool Widget::OnPointerLeave(Element*, const Input&, InputData&) { return false; }
void Widget::SyncFocusableState(Element*) {}
void Widget::OnFocusableStateChanged(Element*) {}
bool Widget::AcceptsFocus(UInt8, Element*) { return true; }

void Widget::GetAnchorPoint(Point* point) const {
  if (point == nullptr) return;
  Point corners[4];
  GetCorners(corners);
  // Seeded with the first corner and not with zeros, which would pull the point (0, 0) into the
  // union of a shifted widget.
  Rect box{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
  for (const Point& p : corners) box = box.Union(Rect{p.x, p.x, p.y, p.y});
  // Corners spanning 0 to 100 across and 0 to 40 down give x = 0 + 100 / 2 = 50 and y = 40 - 40 /
  // 4 = 30.
  point->x = static_cast<Int16>(box.left + static_cast<Int16>(box.right - box.left) / 2);
  point->y = static_cast<Int16>(box.bottom - static_cast<Int16>(box.bottom - box.top) / 4);
}

// Needs a matching EndTransform, or the pushed matrix stays on the stack. LoadMatrix comes last so
// that the render receives the finished matrix.
void DrawingObjects::BeginTransform(Float32 x, Float32 y, Float32 rotation, Point origin) const {
  matrices->Push();
  matrices->Translate(x, y, 0.0f);
  if (rotation < -FLT_EPSILON || rotation > FLT_EPSILON)
    matrices->Rotate(static_cast<Float32>(origin.x), static_cast<Float32>(origin.y), 0.0f, rotation);
  render->LoadMatrix();
}

void DrawingObjects::EndTransform() const {
  render->ResetMatrix();
  matrices->Pop();
}

}  // namespace velum
