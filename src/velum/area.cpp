/*
 * Runs an ordered list of elements on a millisecond clock and derives from it the frame index that
 * tells them when a frame changes. Time is set outright or moved by elapsed steps; both ways go
 * through one frame step, then hand the time, frame duration and change flag to each element in
 * list order. The property accessors wrap the same methods for the generic property table. Adding,
 * inserting and removing keep the list, the set of element types and each element's parent in
 * step. Frame steps divide by the frame duration, so it must not be 0.
 */
#include "velum/area.h"

#include "velum/package.h"
#include "velum/page.h"
#include "velum/render.h"

namespace velum {

VELUM_DEFINE_POOLED_BOUND_CLASS(Area, ActionCaller)

namespace {

constexpr Int32 VELUM_MAX_UINT16 = 65535;
constexpr Rect kDefaultStaticBox{0, 100, 0, 100};

Area* AsArea(EngineObject* object) { return static_cast<Area*>(object); }

// Whole-number division: a duration of 30 ms reads as 33, and one above 1000 ms reads as 0.
RefPtr<AnonymousType> GetFrameRate(EngineObject* o, const AnonymousType*) {
  return MakeValue(Int32{1000 / AsArea(o)->GetFrameDuration()});
}
// The duration is rounded down, so a rate can read back differently: 400 stores 1000 / 400 = 2 ms,
// which reads as 500, while 30 stores 33 ms and reads as 30.
void SetFrameRate(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const Int32 frameRate = *v.As<Int32>();
  // A rate of 0 or below, or above 1000, would divide by zero or store a
  // duration of 0: refused.
  if (!VELUM_CHECK(frameRate > 0 && frameRate <= 1000)) return;
  if (!VELUM_CHECK((1000 / frameRate) < VELUM_MAX_UINT16)) return;
  // Stored directly: the package's smallest duration is not recomputed.
  AsArea(o)->SetFrameDurationDirect(static_cast<UInt16>(1000 / frameRate));
}
RefPtr<AnonymousType> GetStaticBox(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsArea(o)->GetStaticBoundingBox());
}
void SetStaticBox(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  const Rect* box = v.As<Rect>();
  AsArea(o)->SetStaticBoundingBox(box != nullptr ? *box : ValueTraits<Rect>::Default());
}
RefPtr<AnonymousType> GetBox(EngineObject* o, const AnonymousType*) {
  return MakeValue(AsArea(o)->GetBoundingBox(false));
}
RefPtr<AnonymousType> GetBoxType(EngineObject* o, const AnonymousType*) {
  return MakeValue(!AsArea(o)->HasStaticBoundingBox());
}
// True means computed: storing the default Rect is how an area records that it has no static box.
// False freezes the present box; a static box already set comes back unchanged from
// GetBoundingBox.
void SetBoxType(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  Area* area = AsArea(o);
  if (*v.As<bool>()) {
    area->SetStaticBoundingBox(Rect{});
    return;
  }
  const Rect computed = area->GetBoundingBox(false);
  // An empty result would count as no static box and leave the type computed, so the default box
  // replaces it.
  area->SetStaticBoundingBox(computed == Rect{} ? kDefaultStaticBox : computed);
}
RefPtr<AnonymousType> GetTime(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<Int32>(AsArea(o)->GetCurrentTime()));
}
void SetTime(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsArea(o)->SetCurrentFrame(static_cast<UInt32>(*v.As<Int32>()), true);
}
// Worked out from the time, because the kept index can be -1 after a silent step.
RefPtr<AnonymousType> GetFrameIndex(EngineObject* o, const AnonymousType*) {
  return MakeValue(static_cast<Int32>(AsArea(o)->GetCurrentTime() / AsArea(o)->GetFrameDuration()));
}
void SetFrameIndex(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  Area* area = AsArea(o);
  // Moves to the start of the frame: index 3 at 100 ms per frame sets the time to 300.
  area->SetCurrentFrame(area->GetFrameDuration() * static_cast<UInt32>(*v.As<Int32>()), true);
}
RefPtr<AnonymousType> GetPlaying(EngineObject* o, const AnonymousType*) { return MakeValue(AsArea(o)->IsPlaying()); }
void SetPlaying(EngineObject* o, const AnonymousType& v, const AnonymousType*) {
  AsArea(o)->SetPlaying(*v.As<bool>(), 0);
}

// The empty first record counts towards the 8 passed in InitBinding, so a new record must raise
// that number.
const Property kAreaRecords[] = {
    {},
    {genericproperty::FRAME_RATE, Property::MARKED, GetFrameRate, SetFrameRate},
    {genericproperty::STATIC_BOUNDING_BOX, Property::MARKED, GetStaticBox, SetStaticBox},
    {genericproperty::BOUNDING_BOX, 0, GetBox, nullptr},
    {genericproperty::BOUNDING_BOX_TYPE, Property::MARKED, GetBoxType, SetBoxType},
    {genericproperty::CURRENT_TIME, 0, GetTime, SetTime},
    {genericproperty::CURRENT_FRAME_INDEX, 0, GetFrameIndex, SetFrameIndex},
    {genericproperty::PLAYING, 0, GetPlaying, SetPlaying},
};

}  // namespace

void Area::InitBinding() { ms_binding = GenericPropertiesBinding(kAreaRecords, 8); }

Area::Area() {
  // This silent step leaves the frame index at -1, so the first notifying step reports frame 0 as
  // a change.
  SetCurrentFrame(0, false, 0);
  m_staticBoundingBox = kDefaultStaticBox;
}

Area::~Area() {
  for (Element* element : m_elements) delete element;
  m_elements.release();
  m_handlers.Clear();
}

void Area::CopyFrom(const EngineObject& other) {
  NamedObject::CopyFrom(other);
  const Area* from = other.As<Area>();
  if (from == nullptr) return;
  SetPlaying(from->IsPlaying(), 0);
  // Must come before the time is set, since SetCurrentFrame divides by this duration.
  SetFrameDuration(from->m_frameDuration);
  SetCurrentFrame(from->m_currentTime, false, 0);
  m_staticBoundingBox = from->m_staticBoundingBox;
  SetVisibility(from->IsVisible(), false);
  m_sourceAreaId = from->m_sourceAreaId;
}

// With 100 ms frames, time 250 is frame 2. Coming from index 1, a notifying step stores 2 and
// returns true; a silent one stores -1 and returns false, so the next notifying step reports a
// change even within the same frame.
bool Area::StepFrameIndex(bool notify) {
  const Int32 frame = static_cast<Int32>(m_currentTime / m_frameDuration);
  if (frame == m_currentFrameIndex) return false;
  m_currentFrameIndex = notify ? frame : -1;
  return notify;
}

bool Area::SetCurrentFrame(UInt32 time, bool notify, UInt8 force) {
  m_currentTime = time;
  const bool changed = StepFrameIndex(notify);
  bool any = false;
  // No early exit: each element must receive the time, even after one has reported a change.
  for (Element* element : m_elements)
    if (element->SetTime(time, m_frameDuration, changed, force)) any = true;
  return any;
}

bool Area::Update(UInt32 elapsed) {
  if (m_playing != 0) m_currentTime += elapsed;
  // While stopped, the time stands still and the step is silent, yet elements still advance with
  // the elapsed time.
  const bool changed = StepFrameIndex(m_playing != 0);
  bool any = false;
  for (Element* element : m_elements)
    if (element->Advance(m_currentTime, elapsed, m_frameDuration, changed)) any = true;
  return any;
}

void Area::SetPlaying(bool playing, UInt8 extra) {
  // Widgets hear only of real changes; repeating the present state does nothing.
  if ((m_playing != 0) == playing) return;
  m_playing = playing ? 1 : 0;
  for (Element* element : m_elements)
    if (Widget* widget = element->GetWidget()) widget->SetPlaying(playing, extra);
}

void Area::SetFrameDuration(UInt16 ms) {
  SetFrameDurationDirect(ms);
  if (EngineObject* parent = GetParent())
    if (Package* package = parent->As<Package>()) package->UpdateSmallestFrameDuration();
}

void Area::SetFrameDurationDirect(UInt16 ms) {
  // A duration of 0 would divide by zero in every frame step.
  if (!VELUM_CHECK(ms != 0)) return;
  m_frameDuration = ms;
}

// Visibility is bit 0 and the other flag bits are kept. The result tells whether the area's own
// flag changed; elements are set on request even when it did not.
bool Area::SetVisibility(bool visible, bool elements) {
  const bool changed = IsVisible() != visible;
  m_flags = static_cast<UInt8>(visible ? (m_flags | 1u) : (m_flags & ~1u));
  if (elements)
    for (Element* element : m_elements) element->SetVisible(visible);
  return changed;
}

void Area::Draw() { DrawThrough(nullptr); }

// Both events and both handler walks happen for a hidden area too; only the elements are skipped.
void Area::DrawThrough(AreaInstance* instance) {
  SendEvent(1, nullptr);
  m_handlers.WalkBackwards([this](AreaHandler& handler) { return handler.OnDrawBegin(this); });
  if (IsVisible()) {
    // Moves the static box's top left corner to the origin: left 20 and top 30 translate by -20,
    // -30. A page drawn without an instance is not shifted. The decision is kept in a constant so
    // that the Pop matches the Push.
    const bool translate = HasStaticBoundingBox() && (instance != nullptr || As<Page>() == nullptr) &&
                           MatrixStack::IsAvailable();
    if (translate) {
      MatrixStack::S().Push();
      MatrixStack::S().Translate(-Float32(m_staticBoundingBox.left), -Float32(m_staticBoundingBox.top), 0.0f);
    }
    for (Element* element : m_elements) {
      // The instance's context must surround the element's own drawing, and is taken off before
      // the next element.
      if (instance != nullptr) instance->PushElementContext(element);
      element->Draw();
      if (instance != nullptr) instance->PopElementContext();
    }
    if (translate) MatrixStack::S().Pop();
  }
  SendEvent(2, nullptr);
  m_handlers.WalkBackwards([this](AreaHandler& handler) { return handler.OnDrawEnd(this); });
}

Element* Area::GetElement(Int32 iElementIdx) const {
  if (!VELUM_CHECK_AS(iElementIdx >= 0 && iElementIdx < static_cast<Int32>(m_elements.size()),
                      "iElementIdx >= 0 && iElementIdx < (int)m_elements.size()"))
    return nullptr;
  return m_elements[static_cast<std::size_t>(iElementIdx)];
}

Int32 Area::GetElementIndex(const Element* element) const {
  if (!VELUM_CHECK(element != 0)) return -1;
  for (std::size_t i = 0; i < m_elements.size(); ++i)
    if (m_elements[i] == element) return static_cast<Int32>(i);
  return -1;
}

// When several elements share an id, the first in list order is found.
Element* Area::FindElement(Id elementId) const {
  if (!VELUM_CHECK(elementId.IsValid())) return nullptr;
  for (Element* element : m_elements)
    if (element->GetId() == elementId) return element;
  return nullptr;
}

Keyframe* Area::FindKeyframe(Id keyframeId) const {
  if (!VELUM_CHECK(keyframeId.IsValid())) return nullptr;
  for (Element* element : m_elements)
    if (Keyframe* keyframe = element->FindKeyframe(keyframeId)) return keyframe;
  return nullptr;
}

void Area::ReserveElements(Int32 n) {
  if (n > 0) m_elements.reserve(static_cast<std::size_t>(n));
}

void Area::AddElement(Element* element) {
  if (!VELUM_CHECK(element)) return;
  // A second element of one id is reported and listed all the same.
  if (VELUM_CHECK(element->GetId().IsValid())) VELUM_ASSERT(!FindElement(element->GetId()));
  // When the list cannot grow, the element's parent and the type set stay untouched.
  if (!m_elements.push_back(element)) return;
  m_elementTypes.Add(element->GetType());
  Attach(element);
}

void Area::InsertElement(Element* element, Int32 elementIndex) {
  if (!VELUM_CHECK(element != 0)) return;
  if (!VELUM_CHECK(elementIndex >= 0)) return;
  // An index equal to the size appends: with 3 elements, 0 to 3 are accepted.
  if (!VELUM_CHECK(elementIndex <= int(m_elements.size()))) return;
  if (VELUM_CHECK(element->GetId().IsValid())) VELUM_ASSERT(!FindElement(element->GetId()));
  if (!m_elements.insert(static_cast<std::size_t>(elementIndex), element)) return;
  m_elementTypes.Add(element->GetType());
  Attach(element);
}

// Nothing is deleted here; after a true result the element is no longer in this area's list.
bool Area::RemoveElement(Element* element) {
  if (!VELUM_CHECK(element)) return false;
  const Int32 index = GetElementIndex(element);
  if (index < 0) return false;
  m_elements.erase(static_cast<std::size_t>(index));
  m_elementTypes.Remove(element->GetType());
  Detach(element);
  return true;
}

// A parentless element takes this area as parent. One whose parent is the source area keeps it;
// any other parent is reported and then replaced.
void Area::Attach(Element* element) {
  EngineObject* parent = element->GetParent();
  if (parent == nullptr) {
    element->SetParent(this);
    return;
  }
  const Area* parentArea = parent->As<Area>();
  if (parentArea != nullptr && parentArea != this && m_sourceAreaId.IsValid() &&
      parentArea->GetId() == m_sourceAreaId)
    return;  // listed here, owned by the area it was duplicated from
  VELUM_ASSERT(false);
  element->SetParent(this);
}

// Mirrors Attach: an element still parented to the source area keeps that parent. Otherwise the
// parent is cleared, after a report if it was not this area.
void Area::Detach(Element* element) {
  EngineObject* parent = element->GetParent();
  if (parent != this) {
    const Area* parentArea = parent != nullptr ? parent->As<Area>() : nullptr;
    if (parentArea != nullptr && m_sourceAreaId.IsValid() && parentArea->GetId() == m_sourceAreaId) return;
    VELUM_ASSERT_TEXT("elementParent == this");
  }
  element->SetParent(nullptr);
}

bool Area::HasStaticBoundingBox() const { return !(m_staticBoundingBox == Rect{}); }

Rect Area::GetBoundingBox(bool startEmpty) const {
  if (HasStaticBoundingBox()) return m_staticBoundingBox;
  Rect box{};
  // Without this start the union always includes the origin: a widget with left 10, top 20, right
  // 50 and bottom 60 gives left 0 and top 0. With it, the box begins at 10, 20.
  if (startEmpty) box = Rect{32767, 0, 32767, 0};
  for (const Element* element : m_elements) {
    const Widget* widget = element->GetWidget();
    if (widget == nullptr) continue;
    const Rect bounds = widget->GetBounds();
    if (bounds.left < box.left) box.left = bounds.left;
    if (bounds.top < box.top) box.top = bounds.top;
    if (bounds.right > box.right) box.right = bounds.right;
    if (bounds.bottom > box.bottom) box.bottom = bounds.bottom;
  }
  // An edge still at its start value was lowered by no widget, as with an empty list; both left
  // and top then return to 0.
  if (box.left == 32767 || box.top == 32767) {
    box.left = 0;
    box.top = 0;
  }
  return box;
}

}  // namespace velum
