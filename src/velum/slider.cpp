#include "velum/slider.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "velum/button.h"
#include "velum/drawing.h"
#include "velum/focusable.h"
#include "velum/package.h"
#include "velum/page.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Slider, Widget)

namespace {

Slider* AsSlider(EngineObject* o) { return static_cast<Slider*>(o); }

template <class T>
const T* SliderValue(const AnonymousType& value) {
  return value.As<T>();
}

EngineObject* SliderObjectOf(const AnonymousType& value) {
  EngineObject* const* object = value.As<EngineObject*>();
  return object != nullptr && !IsNullObject(*object) ? *object : nullptr;
}

RefPtr<AnonymousType> SliderObjectValue(EngineObject* object) {
  return MakeValue(object != nullptr ? object : kInvalidObject);
}

// A part's area as an object value; set from an area (its package found
// through its parent), a null object or an empty value clearing the link.
template <UInt32 index>
RefPtr<AnonymousType> GetPartObject(EngineObject* o, const AnonymousType*) {
  return SliderObjectValue(AsSlider(o)->GetLink(index)->GetArea());
}
template <UInt32 index>
void SetPartObject(EngineObject* o, const AnonymousType& value, const AnonymousType*) {
  EngineObject* object = SliderObjectOf(value);
  Area* area = object != nullptr ? object->As<Area>() : nullptr;
  EngineObject* parent = area != nullptr ? area->GetParent() : nullptr;
  Package* package = parent != nullptr ? parent->As<Package>() : nullptr;
  AsSlider(o)->GetLink(index)->SetTargets(package, area);
}
template <UInt32 index>
RefPtr<AnonymousType> GetPartTiming(EngineObject* o, const AnonymousType*) {
  const TimingStrategy* strategy = AsSlider(o)->GetLink(index)->GetTimingStrategy();
  return MakeValue(TimingStrategyType{strategy != nullptr ? strategy->GetType() : nullptr});
}
template <UInt32 index>
void SetPartTiming(EngineObject* o, const AnonymousType& value, const AnonymousType*) {
  const TimingStrategyType* type = value.As<TimingStrategyType>();
  if (type != nullptr && *type != nullptr) AsSlider(o)->GetLink(index)->SetTimingStrategy(*type);
}

const Property kSliderRecords[] = {
    {},
    {genericproperty::ORIENTATION, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       return MakeValue(static_cast<Orientation::Type>(AsSlider(o)->GetOrientation()));
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const auto* held = SliderValue<Orientation::Type>(v);
       AsSlider(o)->SetOrientation(held != nullptr ? *held : ValueTraits<Orientation::Type>::Default());
     }},
    {genericproperty::ORDER, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(static_cast<Order::Type>(AsSlider(o)->GetOrder())); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const auto* held = SliderValue<Order::Type>(v);
       AsSlider(o)->SetOrder(held != nullptr ? *held : ValueTraits<Order::Type>::Default());
     }},
    {genericproperty::SLIDER_MARGIN, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsSlider(o)->GetMargin()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const Int32* held = SliderValue<Int32>(v);
       AsSlider(o)->SetMargin(held != nullptr ? *held : INT32_MIN);
     }},
    {genericproperty::RANGE_MIN, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsSlider(o)->GetMinimum()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const Int32* held = SliderValue<Int32>(v);
       AsSlider(o)->SetRange(held != nullptr ? *held : 0, AsSlider(o)->GetMaximum());
     }},
    {genericproperty::RANGE_MAX, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsSlider(o)->GetMaximum()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const Int32* held = SliderValue<Int32>(v);
       AsSlider(o)->SetRange(AsSlider(o)->GetMinimum(), held != nullptr ? *held : 0);
     }},
    {genericproperty::SLIDER_SNAPPING, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) { return MakeValue(AsSlider(o)->IsSnapping()); },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const bool* held = SliderValue<bool>(v);
       AsSlider(o)->SetSnapping(held != nullptr && *held);
     }},
    {genericproperty::CURRENT_VALUE, Property::MARKED,
     [](EngineObject* o, const AnonymousType*) {
       return MakeValue(static_cast<Float32>(AsSlider(o)->GetRoundedValue()));
     },
     [](EngineObject* o, const AnonymousType& v, const AnonymousType*) {
       const Float32* held = SliderValue<Float32>(v);
       AsSlider(o)->SetValue(held != nullptr ? *held : 0.0f);
     }},
    {genericproperty::HEADER_OBJECT, Property::MARKED, GetPartObject<0>, SetPartObject<0>},
    {genericproperty::HEADER_OBJECT_TIMING, Property::MARKED, GetPartTiming<0>, SetPartTiming<0>},
    {genericproperty::FOOTER_OBJECT, Property::MARKED, GetPartObject<1>, SetPartObject<1>},
    {genericproperty::FOOTER_OBJECT_TIMING, Property::MARKED, GetPartTiming<1>, SetPartTiming<1>},
    {genericproperty::KNOB_OBJECT, Property::MARKED, GetPartObject<2>, SetPartObject<2>},
    {genericproperty::KNOB_OBJECT_TIMING, Property::MARKED, GetPartTiming<2>, SetPartTiming<2>},
    {genericproperty::TRACK_OBJECT, Property::MARKED, GetPartObject<3>, SetPartObject<3>},
    {genericproperty::TRACK_OBJECT_TIMING, Property::MARKED, GetPartTiming<3>, SetPartTiming<3>},
};

constexpr UInt32 kSliderMainButton = 1;
constexpr Int32 kFocusEnabled = 0;
constexpr Int32 kFocusPressed = 1;
constexpr Int32 kFocusDisabled = 2;
constexpr Int32 kFocusSelected = 3;
constexpr Int32 kFocusOver = 4;
constexpr Int32 kFocusOverSelected = 5;

bool IsSliderKeyOf(UInt32 key, const KeyInput& input) {
  return KeyMapper::IsAvailable() && KeyMapper::S().IsSliderKey(key, &input.m_keyCode);
}

Int16 SliderHalf(Int32 v) { return static_cast<Int16>(v / 2); }

// In 64 bits: the margin may hold any 32-bit value (an empty one is the
// smallest), so sums with it do not overflow; the rectangle keeps 16 bits.
Rect SliderPlaced(const Rect& size, std::int64_t left, std::int64_t top) {
  return Rect{static_cast<Int16>(left), static_cast<Int16>(left + (size.right - size.left)), static_cast<Int16>(top),
              static_cast<Int16>(top + (size.bottom - size.top))};
}

}  // namespace

void Slider::InitBinding() { ms_binding = GenericPropertiesBinding(kSliderRecords, 16); }

Slider::Slider() {
  m_header.SetParent(this);
  m_footer.SetParent(this);
  m_knob.SetParent(this);
  m_track.SetParent(this);
}

Slider::~Slider() = default;

Int32 Slider::Nearest(Float32 value) {
  const double v = static_cast<double>(value) + 0.5;
  if (!(v > static_cast<double>(INT32_MIN))) return INT32_MIN;  // also NaN
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<Int32>(v);
}

void Slider::CopyFrom(const EngineObject& other) {
  Widget::CopyFrom(other);
  const Slider* from = other.As<Slider>();
  if (from == nullptr) return;
  m_margin = from->m_margin;
  m_order = from->m_order;
  SetSnapping(from->IsSnapping());
  m_minimum = from->m_minimum;
  m_maximum = from->m_maximum;
  m_value = from->m_value;
  m_orientation = from->m_orientation;
}

AreaLink* Slider::GetLink(UInt32 index) {
  switch (index) {
    case 0: return &m_header;
    case 1: return &m_footer;
    case 2: return &m_knob;
    case 3: return &m_track;
    default: VELUM_ASSERT_TEXT("0"); return nullptr;
  }
}

const AreaLink* Slider::GetLink(UInt32 index) const { return const_cast<Slider*>(this)->GetLink(index); }

AreaLink* Slider::LinkOf(Int32 part) {
  return part >= PART_HEADER && part <= PART_TRACK ? GetLink(static_cast<UInt32>(part - 1)) : nullptr;
}

Rect Slider::GetPartRect(Int32 part) const {
  return part >= PART_HEADER && part <= PART_TRACK ? m_rects[part - 1] : Rect{};
}

const InstanceTiming& Slider::GetPartTiming(Int32 part) const {
  static const InstanceTiming kNone;
  return part >= PART_HEADER && part <= PART_TRACK ? m_timings[part - 1] : kNone;
}

Int32 Slider::HighEnd() const {
  const bool headerHigh = IsVertical() ? m_order == 0 : m_order == 1;
  return headerHigh ? PART_HEADER : PART_FOOTER;
}

Float32 Slider::ShownValue() const { return IsSnapping() ? static_cast<Float32>(Nearest(m_value)) : m_value; }

bool Slider::CanIncrease() const { return ShownValue() < static_cast<Float32>(m_maximum); }
bool Slider::CanDecrease() const { return ShownValue() > static_cast<Float32>(m_minimum); }

void Slider::RefreshEnds(bool couldIncrease, bool couldDecrease, bool animate) {
  if (!CanIncrease() || !couldIncrease) RefreshPart(HighEnd(), animate);
  if (!CanDecrease() || !couldDecrease) RefreshPart(LowEnd(), animate);
}

void Slider::SetValue(Float32 value) {
  if (value == m_value) return;
  const bool couldIncrease = CanIncrease();
  const bool couldDecrease = CanDecrease();
  m_value = value;
  RefreshEnds(couldIncrease, couldDecrease, true);
}

void Slider::Increment() {
  const Float32 next = m_value + 1.0f;
  const Float32 maximum = static_cast<Float32>(m_maximum);
  SetValue(next < maximum ? next : maximum);
}

void Slider::Decrement() {
  const Float32 next = m_value - 1.0f;
  const Float32 minimum = static_cast<Float32>(m_minimum);
  SetValue(next > minimum ? next : minimum);
}

void Slider::SetRange(Int32 minimum, Int32 maximum) {
  VELUM_CHECK_AS(minimum <= maximum, "min <= max");
  const bool couldIncrease = CanIncrease();
  const bool couldDecrease = CanDecrease();
  m_minimum = minimum;
  // In 64 bits: the full 32-bit span does not overflow.
  const bool active = std::int64_t{maximum} - std::int64_t{minimum} > 0;
  m_stateFlags = static_cast<UInt8>(active ? m_stateFlags | kActive : m_stateFlags & ~kActive);
  m_maximum = maximum;
  if (static_cast<Float32>(maximum) < m_value)
    SetValue(static_cast<Float32>(maximum));
  else if (m_value < static_cast<Float32>(minimum))
    SetValue(static_cast<Float32>(minimum));
  RefreshEnds(couldIncrease, couldDecrease, true);
  RefreshPart(PART_KNOB, true);
}

void Slider::Layout() const {
  Rect sizes[4];
  for (UInt32 i = 0; i < 4; ++i) {
    const Area* area = GetLink(i)->GetArea();
    sizes[i] = area != nullptr ? area->GetBoundingBox(false) : Rect{};
  }
  const Rect& header = sizes[0];
  const Rect& footer = sizes[1];
  const Rect& knob = sizes[2];
  const Rect& track = sizes[3];
  const std::int64_t range = std::int64_t{m_maximum} - std::int64_t{m_minimum};
  VELUM_CHECK_AS(range >= 0, "rangeSize >= 0");
  const State* state = GetState();
  const Point position = state != nullptr ? state->GetPosition() : Point{};
  auto width = [](const Rect& r) { return Int32{r.right} - r.left; };
  auto height = [](const Rect& r) { return Int32{r.bottom} - r.top; };

  Rect placed[4];
  std::int64_t sliding = 0;
  if (!IsVertical()) {
    Int32 u = 0;
    for (const Rect& r : sizes) u = height(r) > u ? height(r) : u;
    placed[0] = SliderPlaced(header, position.x, position.y + SliderHalf(u - height(header)));
    placed[3] = SliderPlaced(track, placed[0].right, position.y + SliderHalf(u - height(track)));
    placed[1] = SliderPlaced(footer, placed[3].right, position.y + SliderHalf(u - height(footer)));
    sliding = std::int64_t{width(track)} - width(knob) - 2 * std::int64_t{m_margin};
    VELUM_CHECK_AS(sliding >= 0, "slidingAreaSize >= 0");
  } else {
    Int32 u = 0;
    for (const Rect& r : sizes) u = width(r) > u ? width(r) : u;
    placed[0] = SliderPlaced(header, position.x + SliderHalf(u - width(header)), position.y);
    placed[3] = SliderPlaced(track, position.x + SliderHalf(u - width(track)), placed[0].bottom);
    placed[1] = SliderPlaced(footer, position.x + SliderHalf(u - width(footer)), placed[3].bottom);
    sliding = std::int64_t{height(track)} - height(knob) - 2 * std::int64_t{m_margin};
  }

  Float32 v = ShownValue();
  if (v < 0.0f) v = 0.0f;
  std::int64_t p = 0;
  if (range > 0) {
    const Float32 f = (v - static_cast<Float32>(m_minimum)) * static_cast<Float32>(sliding) / static_cast<Float32>(range);
    p = std::isfinite(f) && std::fabs(f) < 1.0e18f ? static_cast<std::int64_t>(f) : 0;
  }
  if ((!IsVertical() && m_order == 1) || (IsVertical() && m_order == 0)) p = sliding - p;

  if (!IsVertical()) {
    Int32 u = 0;
    for (const Rect& r : sizes) u = height(r) > u ? height(r) : u;
    placed[2] = SliderPlaced(knob, std::int64_t{m_margin} + p + placed[3].left, position.y + SliderHalf(u - height(knob)));
  } else {
    Int32 u = 0;
    for (const Rect& r : sizes) u = width(r) > u ? width(r) : u;
    placed[2] = SliderPlaced(knob, position.x + SliderHalf(u - width(knob)), std::int64_t{m_margin} + p + placed[3].top);
  }
  for (int i = 0; i < 4; ++i)
    if (!(m_rects[i] == placed[i])) m_rects[i] = placed[i];
}

Float32 Slider::ValueFromPoint(Point point) const {
  const Rect& knob = m_rects[2];
  const Rect& t = m_rects[3];
  const Float32 r = static_cast<Float32>(std::int64_t{m_maximum} - std::int64_t{m_minimum});
  const Float32 minimum = static_cast<Float32>(m_minimum);
  const Float32 maximum = static_cast<Float32>(m_maximum);
  if (!IsVertical()) {
    const std::int64_t k = (Int32{knob.right} - knob.left) / 2 + std::int64_t{m_margin};
    const std::int64_t start = t.left + k;
    if (point.x < start) return m_order == 1 ? maximum : minimum;
    if (point.x > t.right - k) return m_order == 1 ? minimum : maximum;
    const std::int64_t length = (Int32{t.right} - t.left) - 2 * k;
    if (length <= 0) return minimum;  // the knob has no room to move
    const Float32 f = static_cast<Float32>(point.x - start) * r / static_cast<Float32>(length);
    return m_order == 0 ? minimum + f : r - f + minimum;
  }
  const std::int64_t k = (Int32{knob.bottom} - knob.top) / 2 + std::int64_t{m_margin};
  const std::int64_t start = t.top + k;
  if (point.y < start) return m_order == 1 ? minimum : maximum;
  if (point.y > t.bottom - k) return m_order == 1 ? maximum : minimum;
  const std::int64_t length = (Int32{t.bottom} - t.top) - 2 * k;
  if (length <= 0) return minimum;
  const Float32 f = static_cast<Float32>(point.y - start) * r / static_cast<Float32>(length);
  return m_order == 1 ? minimum + f : r - f + minimum;
}

Point Slider::ToSliderSpace(Point point) const {
  const State* state = GetState();
  if (state == nullptr) return point;
  if (const RotationState* turned = state->As<RotationState>()) turned->InverseTransformPoint(&point);
  const Point position = state->GetPosition();
  return Point{static_cast<Int16>(point.x + position.x), static_cast<Int16>(point.y + position.y)};
}

Int32 Slider::HitTestPart(Point point) const {
  if (!IsActive()) return PART_NONE;
  const Point p = ToSliderSpace(point);
  for (Int32 part = PART_HEADER; part <= PART_TRACK; ++part)
    if (m_rects[part - 1].Contains(p)) return part;
  return PART_NONE;
}

void Slider::RefreshPart(Int32 part, bool animate) {
  AreaLink* link = LinkOf(part);
  if (link == nullptr) return;
  Area* area = link->GetArea();
  Button* button = area != nullptr ? area->As<Button>() : nullptr;
  if (button == nullptr) return;
  const bool active = IsActive();
  const bool selected = (m_stateFlags & kSelected) != 0;
  bool over = false;
  for (UInt32 c = 0; c < 8; ++c) over = over || m_partUnder[c] == part;
  Int32 state = kFocusEnabled;
  if (part == PART_KNOB) {
    if (!active)
      state = kFocusDisabled;
    else if (m_pressedPart == part)
      state = kFocusPressed;
    else if (over)
      state = selected ? kFocusOverSelected : kFocusOver;
    else if (selected)
      state = kFocusSelected;
  } else {
    bool movable = active;
    if (part == HighEnd()) movable = movable && CanIncrease();
    if (part == LowEnd()) movable = movable && CanDecrease();
    if (!movable)
      state = kFocusDisabled;
    else if (m_pressedPart == part)
      state = kFocusPressed;
    else if (over)
      state = kFocusOver;
  }
  const TimingStrategy* strategy = link->GetTimingStrategy();
  button->GotoState(state, animate, strategy != nullptr && strategy->RunsByItself());
  InstanceTiming& record = m_timings[part - 1];
  record.m_time = button->GetCurrentTime();
  record.m_frameIndex = button->GetCurrentFrameIndex();
  record.m_playing = button->IsPlaying() ? 1 : 0;
}

void Slider::SyncFocusableState(Element*) {
  RefreshPart(PART_TRACK, false);
  RefreshPart(PART_HEADER, false);
  RefreshPart(PART_FOOTER, false);
  RefreshPart(PART_KNOB, false);
}

void Slider::OnFocusableStateChanged(Element* element) {
  const Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
  if (!VELUM_CHECK_AS(focusable != nullptr, "pFocusable")) return;
  const UInt8 before = m_stateFlags;
  const bool selected = focusable->IsSelected(InputType::ANY_CONTROLLER);
  const bool active = focusable->IsEnabled() && m_maximum > m_minimum;
  m_stateFlags = static_cast<UInt8>(selected ? m_stateFlags | kSelected : m_stateFlags & ~kSelected);
  m_stateFlags = static_cast<UInt8>(active ? m_stateFlags | kActive : m_stateFlags & ~kActive);
  const UInt8 changed = static_cast<UInt8>(before ^ m_stateFlags);
  if ((changed & kSelected) != 0) RefreshPart(PART_KNOB, true);
  if ((changed & kActive) != 0) {
    RefreshPart(PART_TRACK, true);
    RefreshPart(PART_HEADER, true);
    RefreshPart(PART_FOOTER, true);
    if ((changed & kSelected) == 0) RefreshPart(PART_KNOB, true);
  }
}

void Slider::GetAnchorPoint(Point* point) const {
  if (point == nullptr) return;
  Layout();
  const Rect& knob = m_rects[2];
  *point = Point{static_cast<Int16>(knob.left + (knob.right - knob.left) / 2),
                 static_cast<Int16>(knob.bottom - (knob.bottom - knob.top) / 4)};
}

void Slider::GetBoundingBox(Rect* box) const {
  if (!VELUM_CHECK(box)) return;
  Layout();
  Rect all = m_rects[0].Union(m_rects[3]).Union(m_rects[1]).Union(m_rects[2]);
  const State* state = GetState();
  const Point position = state != nullptr ? state->GetPosition() : Point{};
  all.Move(Point{static_cast<Int16>(-position.x), static_cast<Int16>(-position.y)});
  *box = all;
}

bool Slider::Advance(UInt32 time, UInt32 elapsed, bool changed) {
  static const char* const kTexts[] = {"m_headerLink.GetTimingStrategy() != 0", "m_footerLink.GetTimingStrategy() != 0",
                                       "m_knobLink.GetTimingStrategy() != 0", "m_trackLink.GetTimingStrategy() != 0"};
  for (Int32 part : {PART_HEADER, PART_TRACK, PART_KNOB, PART_FOOTER}) {
    AreaLink* link = LinkOf(part);
    Area* area = link->GetArea();
    if (area == nullptr) continue;
    TimingStrategy* strategy = link->GetTimingStrategy();
    if (!VELUM_CHECK_AS(strategy != nullptr, kTexts[part - 1])) continue;
    strategy->UpdateInstance(m_timings[part - 1], area, time, elapsed, changed);
  }
  return true;
}

void Slider::Draw() {
  const DrawingObjects drawing;
  if (!drawing.Ready()) return;
  const State* state = GetCurrentState();
  if (state == nullptr) return;
  const ScreenColor color = state->m_properties.m_color;
  if (color.ToWord() < 0x1000000u && !drawing.DrawTransparent()) return;
  Layout();
  if ((m_stateFlags & kRefreshEnds) != 0) {
    RefreshPart(PART_HEADER, true);
    RefreshPart(PART_FOOTER, true);
    m_stateFlags = static_cast<UInt8>(m_stateFlags & ~kRefreshEnds);
  }
  MatrixStack& matrices = *drawing.matrices;
  DisplayStack& display = *drawing.display;
  const Point position = state->GetPosition();
  matrices.Push();
  matrices.Translate(position.x, position.y, 0.0f);
  if (const RotationState* turned = state->As<RotationState>()) {
    const Float32 angle = turned->RotationState::m_properties.m_rotation;
    const Point origin = turned->RotationState::m_properties.m_origin;
    if (std::fabs(angle) > FLT_EPSILON) matrices.Rotate(origin.x, origin.y, 0.0f, angle);
  }
  if (const ScaleState* scaled = state->As<ScaleState>()) {
    const Float32 sx = scaled->ScaleState::m_properties.m_scaleX;
    const Float32 sy = scaled->ScaleState::m_properties.m_scaleY;
    if (std::fabs(sx - 1.0f) > FLT_EPSILON || std::fabs(sy - 1.0f) > FLT_EPSILON) matrices.Scale(sx, sy, 1.0f);
  }
  display.PushColor();
  display.ModulateColor(color);
  for (Int32 part : {PART_HEADER, PART_FOOTER, PART_TRACK, PART_KNOB}) {
    if (part == PART_KNOB && !IsActive()) continue;
    Area* area = LinkOf(part)->GetArea();
    if (area == nullptr) continue;
    area->SetCurrentFrame(m_timings[part - 1].m_time, false, 0);
    const Rect& r = m_rects[part - 1];
    matrices.Push();
    matrices.Translate(static_cast<Float32>(r.left - position.x), static_cast<Float32>(r.top - position.y), 0.0f);
    display.PushMaskMode();
    area->Draw();
    display.PopMaskMode();
    matrices.Pop();
  }
  display.PopColor();
  matrices.Pop();
}

void Slider::SetPartUnder(UInt8 controller, Int32 part) {
  Int32& under = m_partUnder[ControllerSlot(controller)];
  if (under == part) return;
  const Int32 old = under;
  under = part;
  RefreshPart(old, true);
  RefreshPart(part, true);
}

void Slider::SetPressed(Element* element, UInt8 controller, Int32 part, PressKind kind) {
  if (m_pressedPart != part) {
    const Int32 old = m_pressedPart;
    m_pressedPart = part;
    RefreshPart(old, true);
    RefreshPart(part, true);
  }
  const UInt8 holder = part != PART_NONE ? controller : UInt8{8};
  if (kind == PRESS_KEY) {
    VELUM_CHECK_AS(m_mouseDownController == InputType::MAX_CONTROLLERS,
                   "m_mouseDownController == InputType::NO_CONTROLLER");
    m_keyDownController = holder;
  } else {
    VELUM_CHECK_AS(m_keyDownController == InputType::MAX_CONTROLLERS, "m_keyDownController == InputType::NO_CONTROLLER");
    m_mouseDownController = holder;
  }
  if (Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr)
    focusable->SetPressed(controller, part != PART_NONE);
}

void Slider::NotifyIfChanged(Element* element, Int32 before, const KeyInput* key, const PointerInput* pointer,
                             InputData& data) {
  if (GetRoundedValue() == before) return;
  ActionEvent event;
  event.m_keyInput = key;
  if (pointer != nullptr) event.m_pointerInput = *pointer;
  element->SendEvent(15, &event);
  if (Focusable* focusable = element->As<Focusable>()) focusable->Validate();
  data.Set(InputData::kRefresh);
}

bool Slider::OnKeyPress(Element* element, const Input& input, InputData& data) {
  if (!VELUM_CHECK(element)) return false;
  const auto& key = static_cast<const KeyInput&>(input);
  const Int32 before = GetRoundedValue();
  const bool vertical = IsVertical();
  const bool order0 = m_order == 0;
  const bool order1 = m_order == 1;
  // Up, down, left and right: the move along the slider, or the selection's.
  struct Step {
    UInt32 key;
    bool axis;          // the key runs along the slider
    bool increaseWhen;  // the order whose step increases
  };
  const Step steps[] = {
      {KeyMapper::SLIDER_UP, vertical, true},      // vertical order 0 increases
      {KeyMapper::SLIDER_DOWN, vertical, false},   // vertical order 1 increases
      {KeyMapper::SLIDER_LEFT, !vertical, false},  // horizontal order 1 increases
      {KeyMapper::SLIDER_RIGHT, !vertical, true},  // horizontal order 0 increases
  };
  for (const Step& step : steps) {
    if (!IsSliderKeyOf(step.key, key)) continue;
    const bool increasing = step.increaseWhen ? order0 : order1;
    const bool decreasing = step.increaseWhen ? order1 : order0;
    if (step.axis && increasing && CanIncrease())
      Increment();
    else if (step.axis && decreasing && CanDecrease())
      Decrement();
    else {
      data.Set(InputData::kMove);
      data.m_direction = step.key;
    }
    NotifyIfChanged(element, before, &key, nullptr, data);
    return true;
  }
  const bool maximumFirst = (vertical && order0) || (!vertical && order1);
  if (IsSliderKeyOf(KeyMapper::SLIDER_HOME, key) || IsSliderKeyOf(KeyMapper::SLIDER_END, key)) {
    const bool first = IsSliderKeyOf(KeyMapper::SLIDER_HOME, key);
    SetValue(static_cast<Float32>(first == maximumFirst ? m_maximum : m_minimum));
    NotifyIfChanged(element, before, &key, nullptr, data);
    return true;
  }
  if (IsSliderKeyOf(KeyMapper::SLIDER_VALIDATE, key) || IsSliderKeyOf(KeyMapper::SLIDER_CANCEL, key)) {
    const Focusable* focusable = element->As<Focusable>();
    const Page* page = focusable != nullptr ? focusable->GetParentPage() : nullptr;
    if (page != nullptr && page->IsElementIdle(element, &key)) {
      data.Set(InputData::kCapture);
      data.Set(InputData::kChangeCapture);
      SetPressed(element, key.m_controller, PART_KNOB, PRESS_KEY);
    }
    return true;
  }
  return false;
}

bool Slider::OnKeyRelease(Element* element, const Input& input, InputData& data) {
  const auto& key = static_cast<const KeyInput&>(input);
  const bool validate = IsSliderKeyOf(KeyMapper::SLIDER_VALIDATE, key);
  if (!validate && !IsSliderKeyOf(KeyMapper::SLIDER_CANCEL, key)) return false;
  data.Set(InputData::kCapture, false);
  data.Set(InputData::kChangeCapture);
  SetPressed(element, key.m_controller, PART_NONE, PRESS_KEY);
  if (data.Has(InputData::kMadeUp)) return true;
  if (Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr) {
    if (validate)
      focusable->Validate();
    else
      focusable->Cancel();
  }
  return true;
}

bool Slider::OnPointerPress(Element* element, const Input& input, InputData& data) {
  const auto& pointer = static_cast<const PointerInput&>(input);
  if ((pointer.m_buttonCode & kSliderMainButton) == 0) return false;
  if (!VELUM_CHECK(element)) return false;
  const UInt8 controller = pointer.m_controller;
  if (m_mouseDownController > 7) {
    const Int32 before = GetRoundedValue();
    Int32 part = m_partUnder[ControllerSlot(controller)];
    switch (part) {
      case PART_HEADER:
        if (HighEnd() == PART_HEADER) Increment(); else Decrement();
        break;
      case PART_FOOTER:
        if (HighEnd() == PART_FOOTER) Increment(); else Decrement();
        break;
      case PART_KNOB: {
        Point grab{-1, -1};
        if (IsActive()) {
          const Point p = ToSliderSpace(pointer.m_position);
          for (const Rect& r : m_rects) {
            if (!r.Contains(p)) continue;
            grab = Point{static_cast<Int16>(p.x - (r.left + r.right) / 2), static_cast<Int16>(p.y - (r.top + r.bottom) / 2)};
            break;
          }
        }
        m_grabOffset = grab;
        break;
      }
      case PART_TRACK:
        Layout();
        SetValueFromPoint(ToSliderSpace(pointer.m_position));
        part = PART_KNOB;  // a drag starts
        break;
      default: break;
    }
    NotifyIfChanged(element, before, nullptr, &pointer, data);
    SetPressed(element, controller, part, PRESS_POINTER);
  } else if (m_mouseDownController == controller) {
    VELUM_ASSERT_TEXT("m_mouseDownController != input.GetInputController()");
  }
  return true;
}

bool Slider::OnPointerRelease(Element* element, const Input& input, InputData& data) {
  const auto& pointer = static_cast<const PointerInput&>(input);
  if ((pointer.m_buttonCode & kSliderMainButton) == 0) return false;
  const UInt8 controller = pointer.m_controller;
  if (!data.Has(InputData::kMadeUp) && m_pressedPart != PART_NONE &&
      m_pressedPart == m_partUnder[ControllerSlot(controller)] && controller == m_mouseDownController)
    data.Set(InputData::kSelect);
  SetPressed(element, controller, PART_NONE, PRESS_POINTER);
  m_grabOffset = Point{0, 0};
  return true;
}

bool Slider::OnPointerMove(Element* element, const Input& input, InputData& data) {
  if (!VELUM_CHECK(element)) return false;
  const auto& pointer = static_cast<const PointerInput&>(input);
  const UInt8 controller = pointer.m_controller;
  Layout();
  Int32 part = HitTestPart(pointer.m_position);
  if (controller == m_mouseDownController) {
    if (part != m_pressedPart) part = PART_NONE;
    if (m_pressedPart == PART_KNOB) {
      const Int32 before = GetRoundedValue();
      const Point p = ToSliderSpace(pointer.m_position);
      SetValueFromPoint(Point{static_cast<Int16>(p.x - m_grabOffset.x), static_cast<Int16>(p.y - m_grabOffset.y)});
      NotifyIfChanged(element, before, nullptr, &pointer, data);
    }
  }
  SetPartUnder(controller, part);
  if (Focusable* focusable = element->As<Focusable>()) focusable->SetOver(controller, part != PART_NONE);
  return true;
}

bool Slider::OnPointerLeave(Element* element, const Input& input, InputData&) {
  SetPartUnder(input.m_controller, PART_NONE);
  if (Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr)
    focusable->SetOver(input.m_controller, false);
  return true;
}

}  // namespace velum
