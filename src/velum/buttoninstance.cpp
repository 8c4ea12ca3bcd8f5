/*
 * Gives one shared area a separate play position per instance, and turns key and pointer input
 * into changes of a focusable element. Input handlers set the pressed and over flags on the
 * element and leave requests in `InputData`; they do not touch the artwork. `FollowState` then
 * reads the element's state, moves the shown button there and records its time, the segment end
 * and the playing flag. `Advance` carries that record forward, and drawing or measuring first
 * writes it into the area, because another instance may have left its own time there.
 */
#include "velum/buttoninstance.h"

#include <cstdint>

#include "velum/focusable.h"
#include "velum/page.h"
#include "velum/render.h"

namespace velum {

// The second constructor argument and the pool follow the class name, so a new instance class
// needs one line here with its direct base.
#define VELUM_INSTANCE_STATICS(Name, Base)                  \
  ObjectTypeInfo Name::Type(#Name, {&Base::GetStaticType}); \
  MemoryPool<Name> Name::ms_pool(1, 0, nullptr);
VELUM_INSTANCE_STATICS(AutonomousAreaInstance, AreaInstance)
VELUM_INSTANCE_STATICS(ButtonInstance, AutonomousAreaInstance)
VELUM_INSTANCE_STATICS(CheckBoxInstance, ButtonInstance)
VELUM_INSTANCE_STATICS(RadioButtonInstance, CheckBoxInstance)
#undef VELUM_INSTANCE_STATICS

namespace {

// An exact type comparison: a class derived from the event-triggered strategy does not match, and
// a null strategy counts as not event-triggered.
bool IsEventTriggered(const TimingStrategy* strategy) {
  return strategy != nullptr && strategy->GetType() == &EventTriggeredTimingStrategy::Type;
}

// The focusable element an input handler acts on (reported when there is none).
Focusable* FocusableOf(Element* element) {
  // Null has two causes here: no element, which is reported, or an element that is not focusable,
  // which passes silently.
  if (!VELUM_CHECK_AS(element != nullptr, "element")) return nullptr;
  return element->As<Focusable>();
}

// Without a key mapper no key matches, so both key handlers answer false. The availability test
// has to come before `S()`.
bool IsSemanticKey(UInt32 key, const KeyInput& input) {
  return KeyMapper::IsAvailable() && KeyMapper::S().IsKey(key, &input.m_keyCode);
}

// A bit mask: a button code of 3 includes the main button (3 & 1 = 1), a code of 2 does not.
constexpr UInt32 kMainButton = 1;

}  // namespace

// ---- Autonomous instances.

AutonomousAreaInstance::AutonomousAreaInstance() { m_areaLink.SetTimingStrategy(&TickTimingStrategy::Type); }

// Const although it moves the area's frame, since the area belongs to the link and may be shown by
// other instances. That sharing is why drawing, size and corners each call it first.
void AutonomousAreaInstance::ApplyOwnTime() const {
  Area* area = m_areaLink.GetArea();
  if (area == nullptr) return;
  const TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
  if (!VELUM_CHECK_AS(strategy != nullptr, "GetLink()->GetTimingStrategy() != 0")) return;
  if (IsEventTriggered(strategy)) return;
  area->SetCurrentFrame(ApplyInstanceOffset(m_timing.m_time), false, 0);
}

void AutonomousAreaInstance::Draw() {
  ApplyOwnTime();
  AreaInstance::Draw();
}

void AutonomousAreaInstance::GetSize(Int16* width, Int16* height) const {
  ApplyOwnTime();
  AreaInstance::GetSize(width, height);
}

void AutonomousAreaInstance::GetCorners(Point corners[4]) const {
  ApplyOwnTime();
  AreaInstance::GetCorners(corners);
}

void AutonomousAreaInstance::SetPlaying(bool playing, UInt8 extra) {
  TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
  if (!VELUM_CHECK_AS(strategy != nullptr, "GetLink()->GetTimingStrategy()")) return;
  Area* area = m_areaLink.GetArea();
  if (area == nullptr) return;
  if (extra == 0 && IsEventTriggered(strategy)) return;
  strategy->SetPlaying(area, playing);
}

// False means there is no strategy; a link without an area has nothing to play and still answers
// true.
bool AutonomousAreaInstance::Advance(UInt32 time, UInt32 elapsed, bool changed) {
  TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
  if (!VELUM_CHECK_AS(strategy != nullptr, "GetLink()->GetTimingStrategy()")) return false;
  Area* area = m_areaLink.GetArea();
  if (area == nullptr) return true;
  // The strategy works on a copy whose time includes the offset, while `m_timing` stays without
  // it.
  InstanceTiming record = m_timing;
  record.m_time = ApplyInstanceOffset(m_timing.m_time);
  const UInt32 offset = GetInstanceTime();
  // A sum that is negative when read as signed lies before the area's start, and that stretch is
  // taken off the elapsed time. With a shifted time of -20, 50 elapsed becomes 30 and 15 becomes
  // 0. The 64-bit sum keeps the negative result from wrapping.
  if (static_cast<Int32>(offset + m_timing.m_time) < 0) {
    const std::int64_t counted = std::int64_t{elapsed} + std::int64_t{static_cast<Int32>(record.m_time)};
    elapsed = counted < 0 ? 0 : static_cast<UInt32>(counted);
  }
  strategy->UpdateInstance(record, area, ApplyInstanceOffset(time), elapsed, changed);
  m_timing = record;
  // Takes off the offset read before the update: an end time of 25 with offset 5 is kept as 20.
  // Unsigned wrap-around makes this work for negative offsets too.
  m_timing.m_time = record.m_time - offset;
  return true;
}

// ---- Button instances.

bool ButtonInstance::Advance(UInt32 time, UInt32 elapsed, bool changed) {
  const UInt32 own = m_timing.m_time;
  // At time 8 with the segment ending at 10, 1 elapsed plays on and 2 stops. When no later state
  // exists the recorded end equals the start time, so this test does not stop that segment.
  if (m_timing.m_playing != 0 && own < m_segmentEnd && std::uint64_t{m_segmentEnd} <= std::uint64_t{own} + elapsed)
    m_timing.m_playing = 0;
  return AutonomousAreaInstance::Advance(time, elapsed, changed);
}

void ButtonInstance::FollowState(Element* element, bool notify) {
  const Focusable* focusable = element != nullptr ? element->As<Focusable>() : nullptr;
  if (!VELUM_CHECK(focusable != 0)) return;
  Area* area = m_areaLink.GetArea();
  Button* button = area != nullptr ? area->As<Button>() : nullptr;
  if (button == nullptr) return;
  const TimingStrategy* strategy = m_areaLink.GetTimingStrategy();
  const bool force = strategy != nullptr && strategy->RunsByItself();
  button->GotoState(focusable->GetState(), notify, force);
  // Read back after the jump, as the button decides its time and playing flag. With the default
  // timings, a jump to 10 records time 10 and segment end 20.
  m_timing.m_time = button->GetCurrentTime();
  m_segmentEnd = button->GetNextStateTime(button->GetCurrentTime());
  m_timing.m_playing = button->IsPlaying() ? 1 : 0;
}

void ButtonInstance::SyncFocusableState(Element* element) { FollowState(element, false); }
void ButtonInstance::OnFocusableStateChanged(Element* element) { FollowState(element, true); }

bool ButtonInstance::OnKeyPress(Element* element, const Input& input, InputData& data) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  const auto& key = static_cast<const KeyInput&>(input);
  // Relies on the four direction keys having consecutive values from up to right; the first match
  // wins.
  for (UInt32 direction = KeyMapper::KEY_UP; direction <= KeyMapper::KEY_RIGHT; ++direction) {
    if (!IsSemanticKey(direction, key)) continue;
    data.Set(InputData::kMove);
    data.m_direction = direction;
    return true;
  }
  if (!IsSemanticKey(KeyMapper::KEY_VALIDATE, key) && !IsSemanticKey(KeyMapper::KEY_CANCEL, key)) return false;
  const Page* page = focusable->GetParentPage();
  // The key counts as handled even when the page is absent or the element is busy; it then causes
  // no press.
  if (page != nullptr && page->IsElementIdle(element, &key)) {
    data.Set(InputData::kCapture);
    data.Set(InputData::kChangeCapture);
    focusable->SetPressed(key.m_controller, true);
  }
  return true;
}

bool ButtonInstance::OnKeyRelease(Element* element, const Input& input, InputData& data) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  const auto& key = static_cast<const KeyInput&>(input);
  const bool validate = IsSemanticKey(KeyMapper::KEY_VALIDATE, key);
  if (!validate && !IsSemanticKey(KeyMapper::KEY_CANCEL, key)) return false;
  data.Set(InputData::kCapture, false);
  data.Set(InputData::kChangeCapture);
  focusable->SetPressed(key.m_controller, false);
  // A made-up release undoes the press and the capture without validating or cancelling.
  if (data.Has(InputData::kMadeUp)) return true;
  if (validate)
    focusable->Validate();
  else
    focusable->Cancel();
  return true;
}

bool ButtonInstance::OnPointerPress(Element* element, const Input& input, InputData&) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  const auto& pointer = static_cast<const PointerInput&>(input);
  if ((pointer.m_buttonCode & kMainButton) == 0) return false;
  focusable->SetPressed(pointer.m_controller, true);
  return true;
}

bool ButtonInstance::ReleaseMainButton(Element* element, const Input& input) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  const auto& pointer = static_cast<const PointerInput&>(input);
  if ((pointer.m_buttonCode & kMainButton) == 0) return false;
  focusable->SetPressed(pointer.m_controller, false);
  return true;
}

bool ButtonInstance::OnPointerRelease(Element* element, const Input& input, InputData& data) {
  if (!ReleaseMainButton(element, input)) return false;
  // The unchecked `As` holds because `ReleaseMainButton` answers true for focusable elements
  // alone.
  if (!data.Has(InputData::kMadeUp) && !element->As<Focusable>()->IsOver(input.m_controller))
    data.Set(InputData::kRefresh);
  return true;
}

bool ButtonInstance::OnPointerEnter(Element* element, const Input& input, InputData&) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  focusable->SetOver(input.m_controller, true);
  return true;
}

bool ButtonInstance::OnPointerLeave(Element* element, const Input& input, InputData&) {
  Focusable* focusable = FocusableOf(element);
  if (focusable == nullptr) return false;
  focusable->SetOver(input.m_controller, false);
  return true;
}

// ---- Check-box instances.

bool CheckBoxInstance::OnPointerRelease(Element* element, const Input& input, InputData& data) {
  if (!ReleaseMainButton(element, input)) return false;
  if (data.Has(InputData::kMadeUp)) return true;
  Focusable* focusable = element->As<Focusable>();
  const UInt8 controller = input.m_controller;
  if (!focusable->IsOver(controller)) {
    data.Set(InputData::kRefresh);
    return true;
  }
  const Page* page = focusable->GetParentPage();
  // Without a page the selection cannot be compared, so selecting is requested as well.
  if (page == nullptr || page->GetControllerRecord(controller).m_selectedElement != focusable)
    data.Set(InputData::kSelect);
  focusable->Validate();
  return true;
}

}  // namespace velum
