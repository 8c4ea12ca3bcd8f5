/*
 * Turns a time into a current keyframe, a blend for the widget and a round of actions. SetTime and
 * Advance both pass through Update, which lets UpdateState pick the keyframe and feed the widget,
 * then calls RunKeyframeActions if the caller allowed it. m_currentKeyframe ties the steps
 * together: UpdateState writes it, the action loop watches it and Draw skips the element when it
 * is -1. The keyframe list must stay sorted because the search stops at the first later one. The
 * accessors near the top expose some fields as generic properties through two record tables.
 */
#include "velum/element.h"

#include "velum/displaystack.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Keyframe, ActionCaller)
VELUM_DEFINE_POOLED_BOUND_CLASS(Element, ActionCaller)
VELUM_DEFINE_POOLED_BOUND_CLASS(Focusable, Element)
ObjectTypeInfo PageFocusable::Type("PageFocusable", {&Focusable::GetStaticType});
MemoryPool<PageFocusable> PageFocusable::ms_pool(1, 0, nullptr);
VELUM_DEFINE_POOLED_BOUND_CLASS(Checkable, Focusable)
ObjectTypeInfo Radioable::Type("Radioable", {&Checkable::GetStaticType});
MemoryPool<Radioable> Radioable::ms_pool(1, 0, nullptr);

namespace {

// The frame index is stored in 16 bits, so a larger value would wrap: 65536 would be kept as 0.
constexpr Int32 kMaxUInt16 = 65535;

// An unchecked cast: the accessors below may only be called with an object of the type their table
// is bound to.
Keyframe* AsKeyframe(EngineObject* o) { return static_cast<Keyframe*>(o); }
Element* AsElement(EngineObject* o) { return static_cast<Element*>(o); }

// A keyframe without a parent, or whose parent is not an element, does not count as first, so its
// interpolation can be read and written freely.
bool IsFirstKeyframe(const Keyframe* keyframe) {
  const EngineObject* parent = keyframe->GetParent();
  const Element* element = parent != nullptr ? parent->As<Element>() : nullptr;
  return element != nullptr && element->GetNbKeyframe() > 0 && element->GetKeyframe(0) == keyframe;
}

RefPtr<AnonymousType> GetKeyframeFrameIndex(EngineObject* o, const AnonymousType*) {
  // Widened to Int32 so that the value read has the same type as the setter below expects.
  return MakeValue(Int32{AsKeyframe(o)->GetFrameIdx()});
}
void SetKeyframeFrameIndex(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsKeyframe(o)->SetFrameIdx(*v.As<Int32>());
}
RefPtr<AnonymousType> GetKeyframeInterpolation(EngineObject* o, const AnonymousType*) {
  const Keyframe* keyframe = AsKeyframe(o);
  // The first keyframe reports 0 whatever it stores. The stored type is kept and shows again if
  // the keyframe later moves behind another one.
  const Int32 type = IsFirstKeyframe(keyframe) ? 0 : keyframe->GetInterpolationType();
  return MakeValue(static_cast<Interpolation::TType>(type));
}
void SetKeyframeInterpolation(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  Keyframe* keyframe = AsKeyframe(o);
  if (IsFirstKeyframe(keyframe)) return;  // the first keyframe is reached without interpolation
  keyframe->SetInterpolationType(*v.As<Interpolation::TType>());
}

// The table starts with an empty record. It is included in the count of 3 given in InitBinding, so
// adding a property means raising that count too.
const Property kKeyframeRecords[] = {
    {},
    {genericproperty::INTERPOLATION_TYPE, Property::MARKED, GetKeyframeInterpolation, SetKeyframeInterpolation},
    {genericproperty::FRAME_INDEX, Property::MARKED, GetKeyframeFrameIndex, SetKeyframeFrameIndex},
};

RefPtr<AnonymousType> GetElementVisible(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsElement(o)->IsVisible());
}
void SetElementVisible(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsElement(o)->SetVisible(*v.As<bool>());
}
RefPtr<AnonymousType> GetElementMaskMode(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsElement(o)->GetMaskMode());
}
void SetElementMaskMode(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const MaskMode mode = *v.As<MaskMode>();
  // The value arrives through the generic property path, so the range is checked here; SetMaskMode
  // itself stores what it gets. NB_MASKMODE is already out of range.
  if (!VELUM_CHECK(mode >= NOMASK && mode < NB_MASKMODE)) return;
  AsElement(o)->SetMaskMode(mode);
}

const Property kElementRecords[] = {
    {},
    {genericproperty::MASKMODE, Property::MARKED, GetElementMaskMode, SetElementMaskMode},
    {genericproperty::VISIBLE, Property::MARKED, GetElementVisible, SetElementVisible},
};

}  // namespace

void Keyframe::InitBinding() { ms_binding = GenericPropertiesBinding(kKeyframeRecords, 3); }
void Element::InitBinding() { ms_binding = GenericPropertiesBinding(kElementRecords, 3); }

Keyframe::Keyframe(State* state) : m_state(state) {
  VELUM_ASSERT(state);
  if (m_state == nullptr) return;
  // A state belongs to one keyframe, which deletes it, so it must arrive without a parent.
  VELUM_ASSERT(m_state->GetParent() == 0);
  m_state->SetParent(this);
}

Keyframe::~Keyframe() { delete m_state; }

// An index out of range leaves the keyframe where it was. Within an element, moving frame 10 to 30
// in the list 0, 10, 20 gives 0, 20, 30.
void Keyframe::SetFrameIdx(Int32 frameIdx) {
  if (!VELUM_CHECK_AS(frameIdx >= 0 && frameIdx <= kMaxUInt16,
                      "frameIdx >= velum::VELUM_MIN_UINT16 && frameIdx <= velum::VELUM_MAX_UINT16"))
    return;
  EngineObject* parent = GetParent();
  Element* element = parent != nullptr ? parent->As<Element>() : nullptr;
  // Without an element there is no order to keep, so storing the number is enough.
  if (element == nullptr) {
    m_frameIndex = static_cast<UInt16>(frameIdx);
    return;
  }
  // Taken out and put back so that the element's order holds.
  element->RemoveKeyframe(this);
  m_frameIndex = static_cast<UInt16>(frameIdx);
  element->AddKeyframe(this);  // the place it left is free: the insert cannot fail
}

Element::~Element() {
  // Keyframes still listed die with the element. One taken out through RemoveKeyframe is no longer
  // here and stays with its new owner.
  for (Keyframe* keyframe : m_keyframes) delete keyframe;
  m_keyframes.release();
  m_drawHandlers.Clear();
  delete m_widget;
}

// Neither the keyframes nor the widget are copied, so the copied index may point past this
// element's own list; GetCurrentKeyframe allows for that.
void Element::CopyFrom(const EngineObject& other) {
  const Element* from = other.As<Element>();
  if (!VELUM_CHECK_AS(from != 0, "element != 0")) return;
  NamedObject::CopyFrom(other);
  m_currentKeyframe = from->m_currentKeyframe;
  SetCloneOnDuplication(from->GetCloneOnDuplication());
  SetVisible(from->IsVisible());
  m_maskMode = from->m_maskMode;
}

void Element::SetWidget(Widget* widget) {
  // The widget can be set only once. A refused widget is not adopted, so the caller still has to
  // destroy it.
  if (!VELUM_CHECK(m_widget == 0)) return;
  if (!VELUM_CHECK(widget != 0)) return;
  VELUM_ASSERT(widget->GetParent() != this);
  m_widget = widget;
  m_widget->SetParent(this);
}

bool Element::AddKeyframe(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe)) return false;
  // The current keyframe index has twelve bits.
  if (!VELUM_CHECK_AS(m_keyframes.size() < kMaxKeyframes, "m_keyframes.size() < 2047")) return false;
  // Finds the first place whose keyframe starts later. With frames 0, 10, 20, a new frame 15 stops
  // at 20 and goes in at position 2. Frame indices are meant to be unique, hence the assertion.
  std::size_t at = 0;
  while (at < m_keyframes.size() && m_keyframes[at]->GetFrameIdx() <= keyframe->GetFrameIdx()) {
    VELUM_ASSERT((m_keyframes[at])->GetFrameIdx() != keyframe->GetFrameIdx());
    ++at;
  }
  VELUM_ASSERT(keyframe->GetParent() == 0 || keyframe->GetParent() == this);
  // The parent is set only after the insert worked, so a refused keyframe is not left pointing at
  // an element that does not list it.
  if (!m_keyframes.insert(at, keyframe)) return false;
  keyframe->SetParent(this);
  return true;
}

Keyframe* Element::RemoveKeyframe(Keyframe* keyframe) {
  if (!VELUM_CHECK(keyframe != 0)) return nullptr;
  for (std::size_t i = 0; i < m_keyframes.size(); ++i) {
    if (m_keyframes[i] != keyframe) continue;
    m_keyframes.erase(i);
    VELUM_ASSERT(keyframe->GetParent() == this);
    // The parent is cleared because ownership goes back to the caller; SetFrameIdx relies on this
    // when it puts the keyframe back.
    keyframe->SetParent(nullptr);
    return keyframe;
  }
  VELUM_ASSERT_TEXT("!\"wrong element...\"");
  return nullptr;
}

void Element::ReserveKeyframes(Int32 count) {
  // A negative count would become a huge size when cast, so it is ignored along with zero.
  if (count > 0) m_keyframes.reserve(static_cast<std::size_t>(count));
}

Keyframe* Element::GetKeyframe(Int32 frame) const {
  if (!VELUM_CHECK(frame >= 0 && frame < GetNbKeyframe())) return nullptr;
  return m_keyframes[static_cast<std::size_t>(frame)];
}

// Searches in frame order, so with equal ids the earliest keyframe is found.
Keyframe* Element::FindKeyframe(Id keyframeId) const {
  for (Keyframe* keyframe : m_keyframes)
    if (keyframe->GetId() == keyframeId) return keyframe;
  return nullptr;
}

Keyframe* Element::GetCurrentKeyframe() const {
  // Adding or removing keyframes does not adjust the index, which is worked out again in
  // UpdateState. Until then it may lie past the end, so it is tested here.
  if (m_currentKeyframe < 0 || m_currentKeyframe >= GetNbKeyframe()) return nullptr;
  return m_keyframes[static_cast<std::size_t>(m_currentKeyframe)];
}

bool Element::SetVisible(bool visible) {
  if (IsVisible() == visible) return false;
  m_flags = static_cast<UInt8>(visible ? (m_flags | kVisible) : (m_flags & ~kVisible));
  return true;
}

void Element::SetCloneOnDuplication(bool clone) {
  m_flags = static_cast<UInt8>(clone ? (m_flags | kCloneOnDuplication) : (m_flags & ~kCloneOnDuplication));
}

// Stays at -1 when the list is empty or the first keyframe starts after the time. With 40 per
// frame and keyframes at frames 10 and 20, time 500 passes 400, stops at 800 and gives 0.
Int32 Element::FindKeyframeIndex(UInt32 time, UInt16 frameDuration) const {
  Int32 index = -1;
  for (std::size_t i = 0; i < m_keyframes.size(); ++i) {
    if (UInt32{m_keyframes[i]->GetFrameIdx()} * frameDuration > time) break;
    index = static_cast<Int32>(i);
  }
  return index;
}

bool Element::UpdateState(UInt32 time, UInt16 frameDuration, bool& changed) {
  const Int32 previous = m_currentKeyframe;
  m_currentKeyframe = static_cast<Int16>(FindKeyframeIndex(time, frameDuration));
  if (m_currentKeyframe == -1) {
    // Leaving the last known keyframe for the stretch before the first one counts as a change
    // once, not on later calls.
    changed = previous != -1;
    return false;
  }
  if (!VELUM_CHECK(m_currentKeyframe >= 0 && m_currentKeyframe < int(m_keyframes.size()))) return false;
  const Keyframe* current = m_keyframes[static_cast<std::size_t>(m_currentKeyframe)];
  InterpolationInfo ii;
  ii.m_from = current->GetState();
  if (static_cast<std::size_t>(m_currentKeyframe) + 1 < m_keyframes.size()) {
    const Keyframe* next = m_keyframes[static_cast<std::size_t>(m_currentKeyframe) + 1];
    const UInt32 start = UInt32{current->GetFrameIdx()} * frameDuration;
    const UInt32 end = UInt32{next->GetFrameIdx()} * frameDuration;
    // The search stopped at the next keyframe, so end is greater than time and the divisor cannot
    // be 0. The factor runs from 0 up to but not including 1: start 400, end 800 and time 500 give
    // 0.25.
    ii.m_timeFactor = static_cast<Float32>(time - start) / static_cast<Float32>(end - start);
    ii.m_to = next->GetState();
    ii.m_table = next->GetInterpolationType();
    // With an interpolation type other than 0 the blend moves with time, so each new time is a
    // change; with type 0 only a switch of keyframe is.
    changed = m_currentKeyframe != previous || ii.m_table != 0;
  } else {
    // There is nothing to blend towards after the last keyframe, so both ends are its own state
    // and the widget holds it.
    ii.m_timeFactor = 0.0f;
    ii.m_to = current->GetState();
    ii.m_table = 0;
    changed = m_currentKeyframe != previous;
  }
  if (m_widget != nullptr) m_widget->Interpolate(ii);
  return true;
}

bool Element::Update(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool execute) {
  // A repeated time does no work and runs no actions again. The start value of m_lastTime is the
  // largest UInt32, so a first call with time 0 is not mistaken for a repeat.
  if (time == m_lastTime) return false;
  m_lastTime = time;
  bool changed = false;
  if (UpdateState(time, frameDuration, changed) && execute) RunKeyframeActions(time, elapsed, frameDuration);
  return changed;
}

void Element::RunKeyframeActions(UInt32 time, UInt32 elapsed, UInt16 frameDuration) {
  // An elapsed time longer than the time would reach before 0: counted from 0.
  VELUM_ASSERT(Int32(time) - Int32(elapsed) >= 0);
  const UInt32 from = elapsed > time ? 0 : time - elapsed;
  Int32 first = -1;
  Int32 last = -1;
  for (std::size_t i = 0; i < m_keyframes.size(); ++i) {
    const UInt32 start = UInt32{m_keyframes[i]->GetFrameIdx()} * frameDuration;
    // After an advance, both ends of the span count: time 400 with elapsed 40 hits starts from 360
    // to 400. For a jump (elapsed 0), the time must fall within the keyframe's own frame: start
    // 400 with 40 per frame covers 400 to 439.
    const bool hit = elapsed > 0 ? (start >= from && start <= time) : (start <= time && time < start + frameDuration);
    if (!hit) continue;
    if (first < 0) first = static_cast<Int32>(i);
    last = static_cast<Int32>(i);
    if (elapsed == 0) break;
  }
  if (first < 0) return;
  // The count is read again on each round because an action may remove keyframes.
  for (Int32 i = first; i <= last && i < GetNbKeyframe(); ++i) {
    Keyframe* keyframe = m_keyframes[static_cast<std::size_t>(i)];
    if (!VELUM_CHECK(keyframe != 0)) continue;
    const Int16 before = m_currentKeyframe;
    ActionEvent event;
    // The event carries the keyframe's start time, not its position in the list: frame 10 at 40
    // per frame gives 400.
    event.m_index = static_cast<Int32>(UInt32{keyframe->GetFrameIdx()} * frameDuration);
    keyframe->ExecuteActions(&event);
    if (m_currentKeyframe != before) break;  // an action moved the timeline
  }
}

bool Element::SetTime(UInt32 time, UInt16 frameDuration, bool changed, UInt8 force) {
  // A hidden element keeps its old time and keyframe, and its widget is not told either. It
  // catches up at the next new time after it is shown.
  if (!IsVisible()) return true;
  // The elapsed time of 0 selects the jump rule in RunKeyframeActions, and the flag named changed
  // decides whether actions run at all.
  Update(time, 0, frameDuration, changed);
  if (m_widget != nullptr) m_widget->SetTime(time, changed, force);
  return true;
}

bool Element::Advance(UInt32 time, UInt32 elapsed, UInt16 frameDuration, bool changed) {
  if (!IsVisible()) return true;
  Update(time, elapsed, frameDuration, changed);
  if (m_widget != nullptr) m_widget->Advance(time, elapsed, changed);
  return true;
}

void Element::Draw() {
  // An index of -1 means the time lies before the first keyframe, so the widget has no state to
  // show yet.
  if (!IsVisible() || m_currentKeyframe == -1) return;
  // The mask mode is set before the handlers and the widget draw, so that it applies to both.
  if (DisplayStack::IsAvailable()) DisplayStack::S().SetMaskMode(m_maskMode);
  SendEvent(1, nullptr);
  m_drawHandlers.WalkBackwards([this](DrawHandler& handler) { return handler.OnDrawBegin(this); });
  if (m_widget != nullptr) m_widget->Draw();
  SendEvent(2, nullptr);
  m_drawHandlers.WalkBackwards([this](DrawHandler& handler) { return handler.OnDrawEnd(this); });
}

}  // namespace velum
