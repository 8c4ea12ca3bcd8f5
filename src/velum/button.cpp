/*
 * Maps the visual states of buttons and check boxes to start frames on their own timeline, and
 * draws a cursor shifted by an offset. One list, filled by the constructors and indexed by state
 * number, holds the frames. Generic properties read and write it through `GetTiming` and
 * `SetTiming`, while `GotoState` multiplies an entry by the frame duration to get the time to jump
 * to. `SetPlaying` then uses `GetNextStateTime` to find where that state ends and starts only the
 * widgets that belong to it.
 */
#include "velum/button.h"

#include "velum/render.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Button, Area)
VELUM_DEFINE_POOLED_BOUND_CLASS(CheckBox, Button)
VELUM_DEFINE_POOLED_BOUND_CLASS(Cursor, Area)

namespace {

// The cast is unchecked. A `CheckBox` may pass through it too, since it derives from `Button` and
// keeps its states in the same list.
Button* AsButton(EngineObject* o) { return static_cast<Button*>(o); }

// The state a frame-index property's parameter names: a value of the
// state enumeration, `NB_STATES` when it is empty; a state outside
// [low, high) is reported with the text.
template <class StateType>
bool StateOfParameter(const AnonymousType* parameter, Int32 low, const char* rangeText, Int32& state) {
  // `NB_STATES` lies just past the accepted range, so a missing parameter fails the final check
  // and the caller gets false.
  state = StateType::NB_STATES;
  if (parameter != nullptr) {
    const auto* value = parameter->As<StateType>();
    if (!VELUM_CHECK_AS(value != nullptr, "GetDataType() == SpecificType<ClassType>::Type")) return false;
    state = static_cast<Int32>(*value);
  }
  return VELUM_CHECK_AS(state >= low && state < static_cast<Int32>(StateType::NB_STATES), rangeText);
}

// These are named variables because a template argument can be the address of a static object but
// not a string literal.
constexpr const char* kFocusableRange = "stateIndex >= focusableState::E_ENABLED && stateIndex < focusableState::NB_STATES";
constexpr const char* kCheckableRange =
    "stateIndex >= checkableState::E_CHECKED_ENABLED && stateIndex < checkableState::NB_STATES";

template <class StateType, Int32 low, const char* const* rangeText>
RefPtr<AnonymousType> GetStateTiming(EngineObject* o, const AnonymousType* parameter) {
  Int32 state = 0;
  // A rejected state reads as frame 0; the setter below leaves the list untouched in that case.
  if (!StateOfParameter<StateType>(parameter, low, *rangeText, state)) return MakeValue(Int32{0});
  return MakeValue(static_cast<Int32>(AsButton(o)->GetTiming(static_cast<UInt32>(state))));
}
template <class StateType, Int32 low, const char* const* rangeText>
void SetStateTiming(EngineObject* o, const AnonymousType& v, const AnonymousType* parameter) {
  Int32 state = 0;
  if (!StateOfParameter<StateType>(parameter, low, *rangeText, state)) return;
  const Int32* frameIndex = v.As<Int32>();
  AsButton(o)->SetTiming(static_cast<UInt32>(state), frameIndex != nullptr ? static_cast<UInt32>(*frameIndex) : 0);
}

// Slot 0 stays empty and is included in the count of 2 given to `InitBinding`, so a new record
// needs that count raised as well.
const Property kButtonRecords[] = {
    {},
    {genericproperty::FOCUSABLE_FRAME_INDEX, 0,
     GetStateTiming<focusableState::Type, focusableState::E_ENABLED, &kFocusableRange>,
     SetStateTiming<focusableState::Type, focusableState::E_ENABLED, &kFocusableRange>},
};
const Property kCheckBoxRecords[] = {
    {},
    {genericproperty::CHECKABLE_FRAME_INDEX, 0,
     GetStateTiming<checkableState::Type, checkableState::E_CHECKED_ENABLED, &kCheckableRange>,
     SetStateTiming<checkableState::Type, checkableState::E_CHECKED_ENABLED, &kCheckableRange>},
};

RefPtr<AnonymousType> CursorGetHotSpot(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<Cursor*>(o)->GetHotSpot());
}
void CursorSetHotSpot(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const Point* point = v.As<Point>();
  static_cast<Cursor*>(o)->SetHotSpot(point != nullptr ? *point : Point{});
}
const Property kCursorRecords[] = {
    {},
    {genericproperty::HOTSPOT, Property::MARKED, CursorGetHotSpot, CursorSetHotSpot},
};

}  // namespace

void Button::InitBinding() { ms_binding = GenericPropertiesBinding(kButtonRecords, 2); }
void CheckBox::InitBinding() { ms_binding = GenericPropertiesBinding(kCheckBoxRecords, 2); }
void Cursor::InitBinding() { ms_binding = GenericPropertiesBinding(kCursorRecords, 2); }

Button::Button() {
  // Six states, ten frames apart: 0, 10, 20, 30, 40, 50.
  for (UInt32 frame = 0; frame < 60; frame += 10) m_timings.push_back(frame);
  VELUM_CHECK(m_timings.size() == focusableState::NB_STATES);
}

CheckBox::CheckBox() {
  // The `Button` constructor has already run, so these six entries (60 to 110) land at indices 6
  // to 11, giving twelve in all.
  for (UInt32 frame = 60; frame < 120; frame += 10) m_timings.push_back(frame);
  VELUM_CHECK(m_timings.size() == checkableState::NB_STATES);
}

void Button::CopyFrom(const EngineObject& other) {
  Area::CopyFrom(other);
  const Button* from = other.As<Button>();
  if (from == nullptr) return;
  // The constructor has already filled in defaults; without clearing, the copied frames would be
  // appended after them.
  m_timings.clear();
  for (UInt32 timing : from->m_timings) m_timings.push_back(timing);
}

UInt32 Button::GetTiming(UInt32 index) const {
  if (!VELUM_CHECK(index < m_timings.size())) return 0;
  return m_timings[index];
}

void Button::SetTiming(UInt32 index, UInt32 frameIndex) {
  if (!VELUM_CHECK(index < m_timings.size())) return;
  m_timings[index] = frameIndex;
}

bool Button::GotoState(Int32 stateIndex, bool notify, bool force) {
  if (!VELUM_CHECK(stateIndex >= 0) ||
      !VELUM_CHECK_AS(stateIndex < static_cast<Int32>(m_timings.size()), "stateIndex < int(m_timings.size())"))
    return false;
  const UInt32 time = UInt32{GetFrameDuration()} * m_timings[static_cast<UInt32>(stateIndex)];
  // The time has to move before `SetPlaying`, which picks the widgets to start from the current
  // time. With `force` false, or when the button is already at that time, only `SetCurrentFrame`
  // runs.
  if (time != GetCurrentTime() && force) {
    SetCurrentTimeDirect(time);
    SetCurrentFrameIndex(-1);
    SetPlaying(true, 1);
  }
  return SetCurrentFrame(time, notify, 1);
}

// Finds the earliest state start strictly after `time`. The whole list is scanned because
// `SetTiming` can leave it unsorted. With default button timings and a frame duration of 40, time
// 800 (frame 20) gives 1200, while 2000 (frame 50) has no successor and comes back unchanged.
UInt32 Button::GetNextStateTime(UInt32 time) const {
  bool found = false;
  UInt32 next = time;
  for (UInt32 timing : m_timings) {
    const UInt32 start = UInt32{GetFrameDuration()} * timing;
    if (start > time && (!found || start < next)) {
      next = start;
      found = true;
    }
  }
  return next;
}

void Button::SetPlaying(bool playing, UInt8 extra) {
  if (!playing) {
    if (extra == 0) {
      Area::SetPlaying(false, 0);
      return;
    }
    // A non-zero `extra` bypasses `Area::SetPlaying`: the flag is cleared here and each element's
    // widget is stopped directly.
    SetPlayingFlag(false);
    for (UInt32 i = 0; i < GetElementCount(); ++i)
      if (Widget* widget = GetElement(static_cast<Int32>(i))->GetWidget()) widget->SetPlaying(false, 1);
    return;
  }
  if (IsPlaying()) return;
  // Only the widgets whose animation begins inside the current state's segment start.
  const UInt32 current = GetCurrentTime();
  SetPlayingFlag(true);
  const UInt32 segmentEnd = GetNextStateTime(current);
  // The segment includes its start and excludes its end. From 800 to 1200, a keyframe at 1000
  // belongs and one at 1200 belongs to the next state. An end equal to `current` means no later
  // state exists, so the segment is open-ended.
  const auto inSegment = [&](UInt32 time) {
    return current <= time && (segmentEnd == current || time < segmentEnd);
  };
  const UInt32 frameDuration = GetFrameDuration();
  for (UInt32 i = 0; i < GetElementCount(); ++i) {
    Element* element = GetElement(static_cast<Int32>(i));
    if (!VELUM_CHECK(element != 0)) continue;
    Widget* widget = element->GetWidget();
    if (element->GetNbKeyframe() > 0) {
      for (Int32 k = 0; k < element->GetNbKeyframe(); ++k) {
        const Keyframe* keyframe = element->GetKeyframe(k);
        if (!VELUM_CHECK_AS(keyframe != nullptr, "keyframe")) continue;
        if (inSegment(frameDuration * keyframe->GetFrameIdx())) {
          if (widget != nullptr) widget->SetPlaying(true, 1);
          // One keyframe inside the segment is enough; leaving the loop keeps the widget from
          // being started again.
          break;
        }
      }
      continue;
    }
    AreaInstance* instance = widget != nullptr ? widget->As<AreaInstance>() : nullptr;
    if (instance != nullptr && instance->GetLink()->GetArea() != nullptr && inSegment(instance->GetInstanceTime())) {
      instance->SetPlaying(true, 1);
      return;  // starting a keyframe-less instance ends the walk
    }
  }
}

void Cursor::CopyFrom(const EngineObject& other) {
  Area::CopyFrom(other);
  if (const Cursor* from = other.As<Cursor>()) m_offset = from->m_offset;
}

void Cursor::Draw() {
  // Without a matrix stack the area is drawn with no offset applied.
  if (!MatrixStack::IsAvailable()) {
    Area::Draw();
    return;
  }
  // Push and pop enclose the translation so that it does not carry over to whatever is drawn next.
  MatrixStack::S().Push();
  MatrixStack::S().Translate(static_cast<Float32>(m_offset.x), static_cast<Float32>(m_offset.y), 0.0f);
  Area::Draw();
  MatrixStack::S().Pop();
}

}  // namespace velum
